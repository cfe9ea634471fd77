#include "audio/sound_control.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "audio/audio_state.h"
#include "base/error.h"

namespace cvk {

void SoundMain(AudioState& audio, const FatalReport& fatal,
               const std::function<void()>& hiddenSound) {
    RunProcedure(fatal, "SoundMain", [&] {
        if (hiddenSound) hiddenSound();
        if (audio.mixer) audio.mixer->collectRetired();
    });
}

void SoundPause(std::span<clsSoundBuffer> sounds, const FatalReport& fatal) {
    RunProcedure(fatal, "SoundPause", [&] {
        for (clsSoundBuffer& s : sounds) s.pause(false);
    });
}

void SoundResume(std::span<clsSoundBuffer> sounds) {
    for (clsSoundBuffer& s : sounds)
        if (s.isPaused()) s.play(0, 8192);
}

void SoundStop(std::span<clsSoundBuffer> sounds, const FatalReport& fatal) {
    RunProcedure(fatal, "SoundStop", [&] {
        for (clsSoundBuffer& s : sounds) s.stopForce();
    });
}

namespace {

constexpr double kProvisionalDelay_ms = 10000.0;

double NominalFramesPerChartMs(const SoundStates& st) {
    const double rate = st.settings.playSpeed > 0 ? st.settings.playSpeed * 0.01 : 1.0;
    return st.audio.mixer->output_rate_hz() / 1000.0 / rate;
}

// The schedule's rate: the speed's, less the output's measured drift (live).
double FramesPerChartMs(const SoundStates& st) {
    const double trim = st.audio.device == 0 ? 0.0 : st.audio.schedule.rateTrim;
    return NominalFramesPerChartMs(st) * (1.0 - trim);
}

constexpr double kTrimWindow_ms = 2000.0;
constexpr double kMaxTrim = 0.1;

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Where chart time now should sound: on the frame heard at this frame's
// present, less the sound path after the device.
double WantedFrame(const AudioState& audio) {
    const SoundSchedule& s = audio.schedule;
    return HeardFrame(audio) + s.presentFrames - double(s.latencyFrames);
}

// No start or stop waits for a frame the output has not reached.
bool NothingWaits(std::span<const clsSoundBuffer> sounds, uint64_t out) {
    uint64_t stamp = 0;
    for (const clsSoundBuffer& b : sounds)
        if (b.waitingStamp(out, stamp)) return false;
    return true;
}

}  // namespace

double HeardFrame(const AudioState& audio) {
    if (!audio.mixer) return 0.0;
    const double mixed = double(audio.mixer->outputClock());
    uint64_t clock = 0;
    int64_t ns = 0;
    if (audio.device == 0 || !audio.timeline.last(clock, ns)) return mixed;
    // The device plays each block over the period after it took it.
    const double period = double(audio.deviceFrames);
    const double since = double(SteadyNs() - ns) * 1e-9 * double(audio.mixer->output_rate_hz());
    return double(clock) - period + std::clamp(since, 0.0, period);
}

void NotePresent(AudioState& audio, double frames, double longest_ms) {
    SoundSchedule& s = audio.schedule;
    if (audio.device == 0 || !audio.mixer || !(frames >= 0.0)) return;
    if (frames > longest_ms * audio.mixer->output_rate_hz() / 1000.0) return;
    s.presentFrames += (frames - s.presentFrames) * 0.125;
}

void AnchorSchedule(const SoundStates& st, bool provisional, double earliest_ms) {
    AudioState& audio = st.audio;
    if (!audio.mixer) return;
    SoundSchedule& s = audio.schedule;
    const double outFramesPerMs = audio.mixer->output_rate_hz() / 1000.0;
    if (audio.device == 0) {
        s.leadFrames = s.latencyFrames = 0;
        s.presentFrames = 0.0;
    } else {
        // A frame up to two frame periods late, whose commands the callback
        // takes up to one device period later, still finds its starts ahead
        // of the block being mixed; the output heard lags that block by up
        // to one more period.
        s.leadFrames =
            static_cast<uint64_t>(2.0 * double(st.framePeriod_ms) * outFramesPerMs + 0.5) +
            2 * uint64_t{audio.deviceFrames};
        s.latencyFrames = static_cast<uint64_t>(
            std::clamp(st.settings.audioLatency_ms, 0, kMaxAudioLatency_ms) * outFramesPerMs + 0.5);
    }
    s.framesPerMs = FramesPerChartMs(st);
    s.anchor_ms = st.nowTime.toDouble();
    const double out = double(audio.mixer->outputClock());
    // Live, the sounds due now are stamped at once: never before the block
    // after the one being mixed, the first the callback takes them for.
    // Until the next move of the schedule they come that much after their
    // pictures.
    const double ahead_ms = earliest_ms <= -1e299 ? 0.0 : earliest_ms - s.anchor_ms;
    const double safe = out + double(audio.deviceFrames) - ahead_ms * s.framesPerMs;
    s.anchorFrame = (audio.device == 0 ? out : std::max(WantedFrame(audio), safe)) +
                    (provisional ? kProvisionalDelay_ms * outFramesPerMs : 0.0);
    s.anchored = !provisional;
    s.catchingUp = false;
    s.trimWindow = s.trimDue = false;  // a pause or a load lies between: measure anew
}

void KeepScheduleInStep(const SoundStates& st) {
    AudioState& audio = st.audio;
    SoundSchedule& s = audio.schedule;
    if (!audio.mixer || !s.anchored || audio.device == 0) return;
    const double now = st.nowTime.toDouble();
    const uint64_t out = audio.mixer->outputClock();
    // e > 0: the sounds come after their pictures; e < 0: before them.
    const double e = s.anchorFrame + (now - s.anchor_ms) * s.framesPerMs - WantedFrame(audio);
    const double outFramesPerMs = audio.mixer->output_rate_hz() / 1000.0;
    // Moved while no start waits, a step of the schedule moves only the
    // starts still to be stamped: a silence or a sound's tail gets shorter
    // or longer. Beyond a frame period it moves at once.
    const double quietBound = outFramesPerMs;
    const double forceBound = double(st.framePeriod_ms) * outFramesPerMs;
    // The output's rate against the chart clock, window by window.
    const double heard = HeardFrame(audio);
    if (!s.trimWindow) {
        s.trimWindow = true;
        s.trimFrom_ms = now;
        s.trimFromHeard = heard;
    } else if (now - s.trimFrom_ms >= kTrimWindow_ms) {
        const double ratio =
            (heard - s.trimFromHeard) / ((now - s.trimFrom_ms) * NominalFramesPerChartMs(st));
        s.rateTrim = std::clamp(1.0 - ratio, -kMaxTrim, kMaxTrim);
        s.trimDue = true;
        s.trimFrom_ms = now;
        s.trimFromHeard = heard;
    }
    const double size = std::fabs(e);
    const bool quiet = size <= quietBound && !s.catchingUp;
    if (quiet && !s.trimDue) return;
    if (!s.catchingUp && NothingWaits(st.sounds, out)) {
        if (s.trimDue) {
            // The new rate from chart time now on; no start waits to move.
            s.anchorFrame += (now - s.anchor_ms) * s.framesPerMs;
            s.anchor_ms = now;
            s.framesPerMs = FramesPerChartMs(st);
            s.trimDue = false;
        }
        if (quiet) return;
        s.anchorFrame -= e;
        ++s.corrections;
        return;
    }
    if (quiet) return;
    if (e < 0.0) {
        if (size <= forceBound) return;
        // Later: every waiting start moves later with the schedule, none is lost.
        s.anchorFrame -= e;
        s.catchingUp = false;
        ++s.corrections;
        RestampSounds(st.sounds);
        return;
    }
    if (!s.catchingUp) {
        if (size <= forceBound) return;
        ++s.corrections;
        s.catchingUp = true;
    }
    // Earlier while sounds wait: the move takes the room before the first
    // waiting start, frame by frame, so the waiting starts come closer
    // together until the chart time now is back on its present. A start
    // moved onto a frame the callback has mixed would begin far into its
    // sound, or not at all.
    double room = e;
    uint64_t stamp = 0;
    const uint64_t safe = out + audio.deviceFrames;
    for (const clsSoundBuffer& b : st.sounds)
        if (b.waitingStamp(out, stamp)) room = std::min(room, double(stamp) - double(safe));
    const double move = std::max(0.0, room);
    s.catchingUp = e - move >= 1.0;
    if (move <= 0.0) return;
    s.anchorFrame -= move;
    RestampSounds(st.sounds);
}

void RestampSounds(std::span<clsSoundBuffer> sounds) {
    for (clsSoundBuffer& s : sounds) s.restamp();
}

void ChangeFrequency(const SoundStates& st) {
    RunProcedure(st.fatal, "ChangeFrequency", [&] {
        Settings& set = st.settings;
        if (set.playSpeed > set.freqPercentMax) set.playSpeed = set.freqPercentMax;
        uint64_t at = 0;
        bool restamp = false;
        if (set.exactTiming && st.audio.mixer) {
            // The new speed from the sample of the chart time now on: the
            // schedule turns there and the voices re-tune there. The starts
            // stamped ahead of now move to where the new speed puts them.
            SoundSchedule& sc = st.audio.schedule;
            const double now = st.nowTime.toDouble();
            sc.anchorFrame += (now - sc.anchor_ms) * sc.framesPerMs;
            sc.anchor_ms = now;
            sc.framesPerMs = FramesPerChartMs(st);
            sc.trimWindow = sc.trimDue = false;  // the window's rate was the old speed's
            if (sc.anchored) at = sc.stampOf(now), restamp = true;
        }
        for (clsSoundBuffer& s : st.sounds) s.setFrequency(static_cast<float>(set.playSpeed), at);
        if (restamp) RestampSounds(st.sounds);
    });
}

void ChangeVolume(std::span<clsSoundBuffer> sounds, const FatalReport& fatal) {
    RunProcedure(fatal, "ChangeVolume", [&] {
        for (clsSoundBuffer& s : sounds) s.changeVolume();
    });
}

}  // namespace cvk
