#include "audio/sound_control.h"

#include <algorithm>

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

double FramesPerChartMs(const SoundStates& st) {
    const double rate = st.settings.playSpeed > 0 ? st.settings.playSpeed * 0.01 : 1.0;
    return st.audio.mixer->output_rate_hz() / 1000.0 / rate;
}

}  // namespace

void AnchorSchedule(const SoundStates& st, bool provisional) {
    AudioState& audio = st.audio;
    if (!audio.mixer) return;
    SoundSchedule& s = audio.schedule;
    const double outFramesPerMs = audio.mixer->output_rate_hz() / 1000.0;
    // Live: a frame reached up to two frame periods late, whose commands the
    // callback takes up to one device period later, is still ahead of its
    // sample.
    s.delayFrames =
        audio.device == 0
            ? 0
            : static_cast<uint64_t>(2.0 * double(st.framePeriod_ms) * outFramesPerMs + 0.5) +
                  audio.deviceFrames;
    s.framesPerMs = FramesPerChartMs(st);
    s.anchor_ms = st.nowTime.toDouble();
    s.anchorFrame = double(audio.mixer->outputClock() + s.delayFrames) +
                    (provisional ? kProvisionalDelay_ms * outFramesPerMs : 0.0);
    s.anchored = !provisional;
    s.catchingUp = false;
}

void KeepScheduleInStep(const SoundStates& st) {
    AudioState& audio = st.audio;
    SoundSchedule& s = audio.schedule;
    if (!audio.mixer || !s.anchored || audio.device == 0) return;
    const double now = st.nowTime.toDouble();
    const uint64_t out = audio.mixer->outputClock();
    const double wanted = double(out + s.delayFrames);
    const double e = s.anchorFrame + (now - s.anchor_ms) * s.framesPerMs - wanted;
    const double lateBound = -0.5 * double(s.delayFrames - audio.deviceFrames);
    const double earlyBound = double(audio.mixer->output_rate_hz());
    if (e < lateBound) {
        // Later: every waiting start moves later with the schedule, none is lost.
        s.anchorFrame -= e;
        s.catchingUp = false;
        ++s.corrections;
        RestampSounds(st.sounds);
        return;
    }
    if (!s.catchingUp) {
        if (e <= earlyBound) return;
        // Earlier, best in a silence: nothing sounds and no start waits, so
        // the move only shortens that silence.
        bool silent = true;
        for (const clsSoundBuffer& b : st.sounds)
            if (b.isPlaying()) {
                silent = false;
                break;
            }
        if (!silent && e <= 2.0 * earlyBound) return;
        ++s.corrections;
        if (silent) {
            s.anchorFrame -= e;
            return;
        }
        s.catchingUp = true;
    }
    // No silence came: the move takes the room before the first waiting
    // start, frame by frame, so the waiting starts come closer together
    // until the chart time now is back on the present plus the delay. A
    // start moved onto a frame the callback has mixed would begin far into
    // its sound, or not at all.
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
        if (set.exactTiming && st.audio.mixer) {
            // The new speed from the sample of the chart time now on: the
            // schedule turns there and the voices re-tune there. The starts
            // still waiting keep their stamps: their objects' times lie
            // before now, where the old speed held.
            SoundSchedule& sc = st.audio.schedule;
            const double now = st.nowTime.toDouble();
            sc.anchorFrame += (now - sc.anchor_ms) * sc.framesPerMs;
            sc.anchor_ms = now;
            sc.framesPerMs = FramesPerChartMs(st);
            if (sc.anchored) at = sc.stampOf(now);
        }
        for (clsSoundBuffer& s : st.sounds) s.setFrequency(static_cast<float>(set.playSpeed), at);
    });
}

void ChangeVolume(std::span<clsSoundBuffer> sounds, const FatalReport& fatal) {
    RunProcedure(fatal, "ChangeVolume", [&] {
        for (clsSoundBuffer& s : sounds) s.changeVolume();
    });
}

}  // namespace cvk
