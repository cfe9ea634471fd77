#pragma once
// The sound device: the mixer, the SDL output it plays through, and the
// schedule that puts chart times on the output clock.
//
// Threads: the main thread owns this record. Only the mixer's render() runs on
// SDL's audio thread (see mixer.h); the SDL device is opened and closed on the
// main thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/mixer.h"

namespace cvk {

inline constexpr int kSoundSlotCount = 1296;
// Voices beyond the slots for a bmson chart: one for each of its sound
// slices and for each of its channel files past the 1295th (a real chart has
// 4032 slices). The mixer makes a voice's state (about 1.5 KB) only when it
// hands it out, so this bounds what one chart may take (some 400 MB), not
// what every chart costs; the slices past it are silent, and the load
// summary says how many.
inline constexpr int kSliceVoiceCount = 262144;

// Where chart time lies on the output clock (Mixer::outputClock), for sounds
// started on their own sample: chart time `anchor_ms` sounds at output frame
// `anchorFrame`, and the chart moves `rate` ms per ms of output. Set when a
// play starts, resumes or changes speed, and after every seek. Live, chart
// time now goes on the output frame heard when the frame now being made is
// presented (the output heard now, plus the time the frame takes to its
// present, less the latency of the sound path after the device), so a note
// is heard when it is drawn on the judgement line; the play then stamps the
// sounds of the objects due within `leadFrames` of output ahead of the chart
// clock, so each is stamped before the device mixes its sample. Main thread
// only.
struct SoundSchedule {
    bool anchored = false;  // false: provisional, re-set by the next play frame
    double anchor_ms = 0.0;
    double anchorFrame = 0.0;
    double framesPerMs = 44.1;  // output frames per chart ms: rate_hz / 1000 / rate
    // Live: how far ahead of the output a start must be stamped to be safe
    // from a frame up to two frame periods late whose commands the callback
    // takes up to one device period later, while the output heard lags the
    // frames mixed by up to one more (0 offline).
    uint64_t leadFrames = 0;
    // Live: the sound path after the device ([Main] AudioLatency), frames.
    uint64_t latencyFrames = 0;
    // Live: the output frames from a frame's play phase to its present
    // (smoothed over the frames; NotePresent).
    double presentFrames = 0.0;
    int64_t corrections = 0;  // times the output clock had drifted too far and the schedule moved
    // Live: how much slower than the chart clock the output runs (a fraction;
    // negative: faster), measured over windows of two seconds of play; the
    // schedule's rate is the speed's less that fraction, so the starts keep
    // with the presents between moves. At most 10 %.
    double rateTrim = 0.0;
    bool trimWindow = false;  // a window is being measured
    double trimFrom_ms = 0.0, trimFromHeard = 0.0;
    bool trimDue = false;  // a new rate waits for a frame where no start waits
    // Moving the schedule earlier, frame by frame, as far as the starts
    // still waiting allow, until the chart time now is back on its present.
    bool catchingUp = false;
    // The output frame on which chart time `chart_ms` sounds (never below 0).
    uint64_t stampOf(double chart_ms) const {
        const double f = anchorFrame + (chart_ms - anchor_ms) * framesPerMs;
        return f <= 0.0 ? 0 : static_cast<uint64_t>(f + 0.5);
    }
    // Chart ms ahead of the clock whose sounds are stamped now: the lead,
    // less what the present adds, plus the latency (never below 0).
    double aheadMs() const {
        const double f = double(leadFrames) + double(latencyFrames) - presentFrames;
        return f <= 0.0 || framesPerMs <= 0.0 ? 0.0 : f / framesPerMs;
    }
};

// When the device last took a block: the output clock after it and the
// steady clock's nanoseconds then. Written by the audio callback, read by the
// main thread (a sequence count makes the pair whole).
class OutputTimeline {
  public:
    // Audio thread: after each block. An odd count marks a write under way;
    // a reader that sees the count change reads again.
    void blockDone(uint64_t clock, int64_t ns) {
        seq_.fetch_add(1, std::memory_order_acq_rel);
        clock_.store(clock, std::memory_order_release);
        ns_.store(ns, std::memory_order_release);
        seq_.fetch_add(1, std::memory_order_release);
    }
    // Any thread: false until the first block.
    bool last(uint64_t& clock, int64_t& ns) const {
        for (;;) {
            const uint32_t a = seq_.load(std::memory_order_acquire);
            clock = clock_.load(std::memory_order_acquire);
            ns = ns_.load(std::memory_order_acquire);
            if ((a & 1u) == 0 && seq_.load(std::memory_order_acquire) == a) return a != 0;
        }
    }
    void clear() { seq_.store(0, std::memory_order_release); }

  private:
    std::atomic<uint32_t> seq_{0};
    std::atomic<uint64_t> clock_{0};
    std::atomic<int64_t> ns_{0};
};

struct AudioState {
    // Null until InitSoundDevice (or OpenOfflineSound) and after ReleaseSounds.
    std::unique_ptr<Mixer> mixer;
    uint32_t device = 0;        // SDL_AudioDeviceID; 0 when rendering offline or closed
    uint32_t deviceFrames = 0;  // the device's buffer (its period), frames; 0 offline
    SoundSchedule schedule;
    OutputTimeline timeline;
    bool sdlAudioStarted = false;
    // Why InitSoundDevice found no device (SDL's driver and error text);
    // empty after a device opened.
    std::string openError;
    // Closes the output device the mixer plays to, before the mixer goes
    // (set by the one that opened it; empty offline).
    std::function<void()> closeOutput;
    // With `recordStarts` (the player's frame log is on), the chart times of
    // the objects whose sounds were started since the frame loop last
    // emptied `started_ms`.
    bool recordStarts = false;
    std::vector<double> started_ms;
    // The output clock when the device was last closed: every frame the
    // mixer made went out (0: never closed).
    uint64_t closedOutputFrames = 0;
};

}  // namespace cvk
