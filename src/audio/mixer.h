#pragma once
// The mixer that stands in for the sound device: one voice per sound buffer,
// each with its own start position, playing status, volume and pan in
// hundredths of a decibel, and playback frequency. Voices at the output rate
// are copied; the others add into a bus per step that a windowed-sinc
// interpolator resamples to the output rate once (voices re-tuned while they
// sound, and those beyond the buses, are resampled one by one). A voice is one
// sound: a restart cuts the sound it was playing. The sum is saturated to
// stereo 16-bit.
//
// Threads: every public operation except render() belongs to the controlling
// thread (the main thread). render() belongs to the output thread (SDL's audio
// callback), or to the controlling thread itself when the mixer renders
// offline. The controlling thread writes a voice's wanted state under a mutex
// held for O(1) work and marks the voice dirty; render() picks up the dirty
// voices with try_lock (so the output thread never waits: if the lock is busy
// the changes are taken one callback later) and copies them into its own
// private voice records. The output thread reports the end of a voice through
// an atomic per voice. It never allocates, decodes or frees sample data.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/sound_decoder.h"

namespace cvk {

// Decoded sound data as the mixer plays it: interleaved signed 16-bit frames
// (one or two channels) with silent padding on both sides, so the interpolator
// reads past either end without a bounds check. Written once by its creator,
// then shared read-only (shared_ptr<const PcmData>) between the sound buffer
// on the main thread and the voice on the output thread.
class PcmData {
  public:
    static constexpr uint32_t kPadFrames = 128;
    // Throws std::bad_alloc when the memory is not there.
    static std::shared_ptr<PcmData> Create(uint32_t frames, uint16_t channels, uint32_t rate_hz);
    // Takes `storage` as it is: kPadFrames silent frames, `frames` frames of
    // data, kPadFrames silent frames (what clsSoundDecoder::soundTakePadded
    // gives for kPadFrames), so a decoded sound is not copied again.
    // `channels` is 1 or 2 and the size must match.
    static std::shared_ptr<PcmData> Adopt(SampleVector storage, uint32_t frames, uint16_t channels,
                                          uint32_t rate_hz);
    // Frames `first` ... `first` + `frames` of `whole`, without a copy (a
    // bmson sound slice). The interpolator's reach past either end reads the
    // neighbouring frames of the whole (or its padding), so a slice that
    // continues another plays on exactly where that one stopped. Null when
    // the range leaves `whole`.
    static std::shared_ptr<const PcmData> Slice(std::shared_ptr<const PcmData> whole,
                                                uint32_t first, uint32_t frames);

    int16_t* data() { return storage_.data() + kPadFrames * channels_; }
    const int16_t* data() const {
        return whole_ ? whole_->data() + size_t(first_) * channels_
                      : storage_.data() + kPadFrames * channels_;
    }
    uint32_t frames() const { return frames_; }
    uint16_t channels() const { return channels_; }
    uint32_t rate_hz() const { return rate_hz_; }

  private:
    PcmData(uint32_t frames, uint16_t channels, uint32_t rate_hz);
    PcmData(SampleVector storage, uint32_t frames, uint16_t channels, uint32_t rate_hz);
    SampleVector storage_;
    std::shared_ptr<const PcmData> whole_;  // a slice's file; its storage_ is empty
    uint32_t first_ = 0;
    uint32_t frames_;
    uint16_t channels_;
    uint32_t rate_hz_;
};

// Interpolation filters for one range of resampling steps: a Kaiser-windowed
// sinc, 2^(32 - phaseShift) phases, `taps` coefficients per phase (a multiple of 8), and for
// each phase the difference to the next phase's row, so a position between
// two phases gets the coefficients on the straight line between them. A
// voice's own filter and the longer one of a bus come in pairs (`bus`). Built
// on the controlling thread, immutable afterwards, read by the output thread.
struct FilterBank {
    int taps = 0;
    int phaseShift = 24;  // a 32-bit fraction's bits below the phase's
    uint64_t betweenMask = 0;
    float betweenScale = 0.0f;
    // [phase][taps], and one row more: the first phase's one frame later,
    // so that every phase has a next row to interpolate towards. In `store`,
    // from its first 64-byte boundary on.
    float* coef = nullptr;
    std::vector<float> store;
    // The same range's longer filter, for a bus (set on a voice's filter).
    const FilterBank* bus = nullptr;
};

class Mixer {
  public:
    static constexpr int32_t kSilence_cB = -10000;  // hundredths of a decibel
    static constexpr uint32_t kMinFrequency_hz = 100;
    static constexpr uint32_t kMaxFrequency_hz = 100000;
    static constexpr int kBankCount = 256;  // filter ranges of steps (see mixer.cpp)

    // `voice_count`: the most voices acquireVoice hands out. Their state is
    // made as they are handed out, kVoiceBlock at a time, so a mixer that may
    // take a great many costs only what it has handed out.
    Mixer(uint32_t output_rate_hz, int voice_count);
    static constexpr int kVoiceBlock = 1024;
    // Tests compare the processor-specific interpolation loops with the plain
    // ones. Controlling thread, before any render() runs.
    void useWideLoops(bool on);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    uint32_t output_rate_hz() const { return output_rate_hz_; }
    // A number no other mixer of this process has had (from 1 up): voices
    // are bound to it, never to the mixer's address, which a later mixer may
    // reuse.
    uint64_t generation() const { return generation_; }
    int voiceCount() const { return voiceCount_; }
    // Hands out voice numbers: released ones first, then 0, 1, 2, ...; -1
    // when all are taken (or there is no memory for another block of them).
    int acquireVoice();
    // Gives back a voice (its data dropped and stopped) for a later acquire.
    void releaseVoice(int voice);

    // --- controlling thread ---
    // Gives the voice new data (or none) and stops it; frequency returns to
    // the data's own rate. Volume and pan stay.
    void setBuffer(int voice, std::shared_ptr<const PcmData> pcm);
    // Starts the voice from `start_frame` (stopping it first if it sounds).
    void play(int voice, uint32_t start_frame) { playAt(voice, start_frame, 0); }
    void stop(int voice) { stopAt(voice, 0); }
    // Stamped forms: the command takes effect at output frame `at` (see
    // outputClock()), inside whichever block holds that frame. A stamp of 0 or
    // one already past applies at the start of the next block; a start that
    // applies after its stamp begins that many output frames into its sound,
    // so it sounds as if it had started on time. A play or stop cancels the
    // commands waiting for its frame or a later one; those due before it
    // still happen (a retrigger stamped after a waiting start cuts that
    // sound on its own frame). Up to 8 wait per voice.
    void playAt(int voice, uint32_t start_frame, uint64_t at);
    // A start that brings its own volume and pan: the voice keeps its old
    // ones until that start is heard (a restart cuts the old sound with the
    // levels it had). volume() and pan() give the new ones at once.
    void playAt(int voice, uint32_t start_frame, uint64_t at, int32_t volume_cB, int32_t pan_cB);
    void stopAt(int voice, uint64_t at);
    // Moves the latest start still waiting for its frame (if any) to frame
    // `at`, and the voice's commands waiting before it by as many frames
    // (the schedule they were all stamped on has moved); a voice already
    // started is left alone.
    void restamp(int voice, uint64_t at);
    // The frame of the voice's first play or stop stamped at `from` or later
    // (one the output thread may not have reached); false when none is.
    bool nextWaiting(int voice, uint64_t from, uint64_t& at) const;
    // True from play() (a stamped start included) until the data has run out
    // or stop() is called.
    bool isPlaying(int voice) const;
    // At once (at the next block), for the sound playing and for the starts
    // still waiting (a volume change keeps a waiting start's pan, and the
    // other way round).
    void setVolume(int voice, int32_t attenuation_cB);  // -10000 ... 0
    void setPan(int voice, int32_t pan_cB);             // -10000 (left only) ... 10000 (right only)
    void setFrequency(int voice, uint32_t rate_hz) { setFrequencyAt(voice, rate_hz, 0); }
    // Re-tunes at output frame `at` (0 or past: at the next block). Up to 8
    // re-tunes wait per voice in frame order; a new one replaces those due on
    // its frame or later.
    void setFrequencyAt(int voice, uint32_t rate_hz, uint64_t at);  // clamped to 100 ... 100000
    int32_t volume(int voice) const;      // as last set, hundredths of a decibel
    int32_t pan(int voice) const;         // as last set, hundredths of a decibel
    uint32_t frequency(int voice) const;  // as last set (after clamping), Hz
    // Frees data the output thread has let go of. Cheap; call once per frame.
    void collectRetired();

    // The output clock: frames render() has produced since the mixer was
    // made (the device's running count). Any thread.
    uint64_t outputClock() const { return played_.load(std::memory_order_acquire); }

    // --- output thread (or the controlling thread when rendering offline) ---
    // Mixes `frames` stereo frames (interleaved L R, signed 16-bit). Stamped
    // commands due inside the block take effect at their own frame: the block
    // is mixed in pieces that end at each stamp.
    void render(int16_t* out, uint32_t frames);

  private:
    struct Control;  // wanted state, written by the controlling thread
    struct Run;      // playing state, private to the output thread
    struct Group;    // a bus shared by the voices of one step, output thread only
    // A play (or a stop) and the output frame it is due on.
    struct Cmd {
        uint32_t gen = 0;
        bool play = false;
        bool levels = false;  // a start with its own volume and pan
        uint32_t start = 0;
        uint64_t at = 0;
        int32_t volume_cB = 0;
        int32_t pan_cB = 0;
    };
    static constexpr int kMaxWaiting = 8;  // commands waiting per voice
    struct CmdList {
        std::array<Cmd, kMaxWaiting> cmd{};
        int n = 0;
        // Adds `c` in frame order; the commands due on or after its frame are
        // dropped (a stop, or a start stamped no later, replaces them). When
        // full, the earliest goes.
        void add(const Cmd& c);
        // Moves command `gen` to frame `at` and every one before it by the
        // same number of frames; the later ones stay.
        void shiftUpTo(uint32_t gen, uint64_t at);
    };

    // A re-tune and the output frame it is due on; the re-tunes of a voice
    // wait in frame order, a new one replacing those due on its frame or
    // later (a bend given every frame, each a little ahead of the output,
    // keeps every step). When full, the earliest goes.
    struct Retune {
        uint64_t step = 0;
        const FilterBank* bank = nullptr;
        uint64_t at = 0;
    };
    struct RetuneList {
        std::array<Retune, kMaxWaiting> tune{};
        int n = 0;
        void add(const Retune& t);
    };

    const FilterBank* bankFor(uint64_t step);
    const FilterBank* unitBank_ = nullptr;  // the filter of a voice at the output rate
    void markDirty(int voice);
    void playCmd(int voice, uint32_t start_frame, uint64_t at, bool levels, int32_t volume_cB,
                 int32_t pan_cB);
    void takeChanges();
    // Applies the waiting commands due at output frame `now`; returns the
    // frame of the next one still waiting (UINT64_MAX: none).
    uint64_t applyDue(uint64_t now);
    static constexpr int kGroupCount = 32;
    // Per bus, the frame from which the frames the voices added are taken out
    // again and added anew by the voices still in it (INT64_MAX: none).
    using CutFrames = std::array<int64_t, kGroupCount>;
    static CutFrames NoCuts() {
        CutFrames c;
        c.fill(INT64_MAX);
        return c;
    }
    void applyTransport(Run& r, int voice, const Cmd& c, uint64_t now, CutFrames& cut);
    void applyStep(Run& r, uint64_t now, CutFrames& cut);
    void enqueue(Run& r, int voice);
    void mixVoice(Run& run, int voice, float* acc, uint32_t frames);
    void placeVoice(Run& r, bool restart, CutFrames& cut);
    void leaveGroup(Run& r);
    void refillAhead(const CutFrames& cut);
    int groupFor(uint64_t step, const FilterBank* bank, uint64_t pos);
    void mixIntoGroup(Run& r, int voice, Group& G, int64_t need, int64_t after);
    struct VoiceBlock;  // the state of kVoiceBlock voices
    // A voice handed out (std::out_of_range for any other). Controlling
    // thread only.
    Control& control(int voice);
    const Control& control(int voice) const;
    // Output thread (and the controlling thread for `ended`): a voice it
    // learnt of from the dirty list, so after its block was made.
    Run& run(int voice);
    std::atomic<uint32_t>& ended(int voice) const;

    const uint32_t output_rate_hz_;
    const int voiceCount_;
    const uint64_t generation_;
    bool useAvx2_ = false;  // the processor has AVX2 and FMA: the wider interpolation loops
    int nextVoice_ = 0;
    std::vector<int> freeVoices_;  // controlling thread

    std::mutex mutex_;  // guards Control::pcm/retired and the dirty and retired lists
    // One entry per kVoiceBlock voices, all made empty at construction (so
    // the table never moves); an entry is filled by the controlling thread
    // when it hands out the block's first voice, before any change to the
    // voice reaches the output thread through the dirty list (under mutex_),
    // and stays until the mixer goes. A voice's Run part is the output
    // thread's only.
    std::vector<std::unique_ptr<VoiceBlock>> blocks_;
    std::vector<int32_t> dirtyList_;
    std::vector<int32_t> retiredList_;
    std::vector<int32_t>
        waiting_;  // output thread only: voices with a command waiting for its frame
    // Output thread only: every voice sounding (and some that have just
    // ended), in voice order, so a block looks at no idle voice however many
    // are handed out and mixes them in the same order as ever.
    std::vector<int32_t> sounding_;
    uint64_t clock_ = 0;               // output thread only: frames rendered
    std::atomic<uint64_t> played_{0};  // clock_, published for the controlling thread
    std::vector<float> mixBuffer_;     // output thread only
    std::vector<float> scratch_;       // output thread only: a voice's frames as floats
    std::vector<Group> groups_;        // output thread only

    // Built on the controlling thread, never freed before the mixer; handed to
    // the output thread through the mutex with the voice state.
    std::array<std::unique_ptr<FilterBank>, kBankCount> banks_;     // a voice's own
    std::array<std::unique_ptr<FilterBank>, kBankCount> busBanks_;  // a bus's
};

}  // namespace cvk
