#pragma once
// clsSoundBuffer: one playable sound, a file decoded completely into memory and
// handed to the mixer as one voice, with frequency, volume and pan control.
// Playing it again while it sounds cuts it off and starts it again.
//
// Threads: main thread only. The voice it drives plays on the audio thread
// (see mixer.h); the decoded data is shared with it through shared_ptr, so
// clear() never frees data the audio thread is reading.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/numeric.h"

namespace cvk {

class clsFileFinder;
class Mixer;
class PcmData;
struct AudioState;
struct Settings;

// The device's wave format record.
struct WaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
    uint32_t extra = 0;
    friend bool operator==(const WaveFormat&, const WaveFormat&) = default;
};

// A sound file decoded into the data the mixer plays, not yet given to a
// voice. Made by DecodeSoundFile on any thread; handed to a slot by
// clsSoundBuffer::installDecoded on the main thread.
struct DecodedSound {
    std::shared_ptr<PcmData> pcm;
    WaveFormat format;
    float length_ms = 0.0f;
};

// Decodes the file at `path` completely into `out` (a plain buffer; no device
// is touched, so any thread may call it). False when the file does not decode
// or its format is one the device refuses (16-bit mono or stereo at 100 ...
// 100000 Hz only), or when `cancel` is set while it decodes; `refusal` (may
// be null) then gets the reason.
bool DecodeSoundFile(const std::string& path, DecodedSound& out,
                     const std::atomic<bool>* cancel = nullptr, std::string* refusal = nullptr);

// Natural log of x divided by the natural log of 10.
double Log10(double x);
// Percent (0 ... 100) to an attenuation in hundredths of a decibel: 50 gives -602.
int32_t VolumeToAttenuation(float per);
// Pan percent (-100 left ... 100 right) to the device's pan: -50 gives -602.
int32_t PanFromPercent(float per);

class clsSoundBuffer {
  public:
    clsSoundBuffer() = default;
    clsSoundBuffer(const clsSoundBuffer&) = delete;
    clsSoundBuffer& operator=(const clsSoundBuffer&) = delete;
    // Moved as the sound table grows for a chart's slices: the voice goes
    // with it (the one moved from is left for destruction only).
    clsSoundBuffer(clsSoundBuffer&&) noexcept = default;
    clsSoundBuffer& operator=(clsSoundBuffer&&) noexcept = default;

    // Connects the buffer to the sound device and to what play() reads: the
    // volume settings, the chart clock `nowTime`, and the per-lane pan table
    // (indexed by lane number; lanes outside it, or an empty table, pan to
    // the centre). Called once per slot at start-up; takes a voice of the
    // mixer, and keeps it when called again for the same mixer. The records
    // passed must outlive the buffer's use.
    void bindDevice(AudioState& audio, const Settings& settings, const Fixed& nowTime,
                    std::span<const float> lanePan = {});
    // bindDevice with what `other` is bound to (nothing when it is not
    // bound): a sound of a bmson chart beyond the slots.
    void bindLike(const clsSoundBuffer& other);

    bool init(const std::string& fileName);
    bool initFromFile(const clsFileFinder& file, bool blnForceReload = false);
    // What init does once the file is decoded: the slot is cleared, then
    // takes `sound` into its voice; loadedName = `origin`, initialized. False
    // (the slot empty) when the device refuses it. Main thread.
    bool installDecoded(DecodedSound sound, const std::string& origin);
    // Makes this buffer frames `first` ... `first` + `frames` of `whole`'s
    // sound (a bmson slice), bound like `whole` to the device, the settings,
    // the chart clock and the lane pans, on a voice of its own. It then plays,
    // seeks, pauses and changes speed, volume and pan as any sound. False (and
    // empty) when `whole` holds no sound, the range leaves it or the mixer
    // has no voice left.
    bool installSlice(const clsSoundBuffer& whole, uint32_t first, uint32_t frames);
    void clear();
    // clear(), then gives the voice back to its mixer (a slice dropped by the
    // next load); the buffer is unbound afterwards.
    void releaseVoice();
    void Reset();
    void play(int32_t ch = 0, int32_t attr = 0);
    // The sound of an object at chart time `objectTime`. With exact timing
    // (Settings::exactTiming) it starts on the output sample of that time
    // (see SoundSchedule), or, when that sample has passed, at once and as far
    // into the sound as it is late; `startTime` is the object's time.
    // Otherwise it is play() from the position set before.
    void schedule(int32_t ch, int32_t attr, Fixed objectTime);
    // Moves a start still waiting for its sample to where the schedule now
    // puts its chart time (after the speed or the schedule's anchor changed).
    void restamp();
    // The output frame of the voice's first stamped start or stop at
    // `outputNow` or later, or false when none waits.
    bool waitingStamp(uint64_t outputNow, uint64_t& stamp) const;
    void pause(bool force = false);
    void stopForce();
    bool isInitialized() const { return initialized_; }
    bool isPlaying() const;
    bool isPaused() const { return paused_; }
    void setPosition(Fixed msTime);
    // `at`: the output frame of the change (0: at once).
    void setFrequency(float per, uint64_t at = 0);
    void changeVolume();
    void setPan(float per);
    WaveFormat Format() const { return initialized_ ? waveFormat_ : WaveFormat{}; }
    float Length() const { return length_ms_; }
    const std::string& loadedName() const { return loadedName_; }
    // Why the last init or installDecoded failed; empty after a success.
    const std::string& refusal() const { return refusal_; }
    // Whether a device is there to take decoded data (bound to the current mixer).
    bool hasDevice() const;

    // Read-only views for the channel commands and tests.
    int32_t playChannel() const { return playChannel_; }
    int32_t playAttr() const { return playAttr_; }
    Fixed startTime() const { return startTime_; }
    int32_t resumeOffset() const { return resumeOffset_; }
    int voice() const { return voice_; }
    const PcmData* pcmData() const { return buffer_.get(); }
    // Frames of the sound it holds (0: none).
    uint32_t frameCount() const;

  private:
    void begin(int32_t ch, int32_t attr, const Fixed* objectTime);
    bool exact() const;
    void applyVolume(float per);
    // The volume rule: the percent changeVolume applies for playChannel_ and
    // playAttr_ under the current settings.
    float volumeRule() const;
    Mixer& mixer() const;  // raises Invalid procedure call when the device is gone
    Fixed nowTime() const;

    AudioState* audio_ = nullptr;
    const Settings* settings_ = nullptr;
    const Fixed* nowTime_ = nullptr;
    std::span<const float> lanePan_;
    uint64_t boundGeneration_ = 0;  // Mixer::generation() of the mixer voice_ belongs to; 0: none
    int voice_ = -1;

    std::shared_ptr<const PcmData> buffer_;
    std::string loadedName_;
    std::string refusal_;
    WaveFormat waveFormat_;
    float length_ms_ = 0.0f;
    bool initialized_ = false;
    bool paused_ = false;
    int32_t playChannel_ = 0;
    int32_t playAttr_ = 8192;
    Fixed startTime_;
    int32_t resumeOffset_ = 0;
    bool queued_ = false;    // a start was stamped (it may be sounding already)
    double queuedMs_ = 0.0;  // the chart time of that stamp
    // The chart times of the starts given since the sound last began from a
    // set position, oldest first (the last is startTime_): with exact timing
    // the play stamps starts ahead of the chart clock, so the one heard now
    // is the latest not after it.
    static constexpr int kKeptStarts = 8;
    struct StartRecord {
        Fixed time;
        bool object = false;  // an object's start, stamped for its own time
    };
    std::array<StartRecord, kKeptStarts> starts_{};
    int startCount_ = 0;
    void noteStart(Fixed chartTime, bool fresh);
};

}  // namespace cvk
