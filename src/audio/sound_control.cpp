#include "audio/sound_control.h"

#include <algorithm>

#include "audio/audio_state.h"
#include "base/error.h"
#include "shell/app.h"

namespace cvk {

namespace {

// Runs `body`; a failure goes to the error routine under `procedure`.
template <typename Body>
void Trapped(App& app, const char* procedure, Body body) {
    try {
        body();
    } catch (const std::exception&) {
        if (!app.audio.onError) throw;
        const TrappedError e = TrapCurrentException();
        app.audio.onError(e.number, e.description, procedure);
    }
}

}  // namespace

void SoundMain(App& app, const std::function<void()>& hiddenSound) {
    Trapped(app, "SoundMain", [&] {
        if (hiddenSound) hiddenSound();
        if (app.audio.mixer) app.audio.mixer->collectRetired();
    });
}

void SoundPause(App& app) {
    Trapped(app, "SoundPause", [&] {
        for (clsSoundBuffer& s : app.chart.sounds) s.pause(false);
    });
}

void SoundResume(App& app) {
    for (clsSoundBuffer& s : app.chart.sounds)
        if (s.isPaused()) s.play(0, 8192);
}

void SoundStop(App& app) {
    Trapped(app, "SoundStop", [&] {
        for (clsSoundBuffer& s : app.chart.sounds) s.stopForce();
    });
}

namespace {

constexpr double kProvisionalDelay_ms = 10000.0;

double FramesPerChartMs(const App& app) {
    const double rate = app.settings.playSpeed > 0 ? app.settings.playSpeed * 0.01 : 1.0;
    return app.audio.mixer->output_rate_hz() / 1000.0 / rate;
}

}  // namespace

void AnchorSchedule(App& app, bool provisional) {
    AudioState& audio = app.audio;
    if (!audio.mixer) return;
    SoundSchedule& s = audio.schedule;
    const double outMs = audio.mixer->output_rate_hz() / 1000.0;
    // Live: a frame reached up to two frame periods late, whose commands the
    // callback takes up to one device period later, is still ahead of its
    // sample.
    s.delayFrames = audio.device == 0
                        ? 0
                        : static_cast<uint64_t>(2.0 * double(app.shell.framePeriod) * outMs + 0.5) +
                              audio.deviceFrames;
    s.framesPerMs = FramesPerChartMs(app);
    s.anchorMs = app.play.nowTime.toDouble();
    s.anchorFrame = double(audio.mixer->outputClock() + s.delayFrames) +
                    (provisional ? kProvisionalDelay_ms * outMs : 0.0);
    s.anchored = !provisional;
    s.catchingUp = false;
}

void KeepScheduleInStep(App& app) {
    AudioState& audio = app.audio;
    SoundSchedule& s = audio.schedule;
    if (!audio.mixer || !s.anchored || audio.device == 0) return;
    const double now = app.play.nowTime.toDouble();
    const uint64_t out = audio.mixer->outputClock();
    const double wanted = double(out + s.delayFrames);
    const double e = s.anchorFrame + (now - s.anchorMs) * s.framesPerMs - wanted;
    const double lateBound = -0.5 * double(s.delayFrames - audio.deviceFrames);
    const double earlyBound = double(audio.mixer->output_rate_hz());
    if (e < lateBound) {
        // Later: every waiting start moves later with the schedule, none is lost.
        s.anchorFrame -= e;
        s.catchingUp = false;
        ++s.corrections;
        RestampSounds(app);
        return;
    }
    if (!s.catchingUp) {
        if (e <= earlyBound) return;
        // Earlier, best in a silence: nothing sounds and no start waits, so
        // the move only shortens that silence.
        bool silent = true;
        for (const clsSoundBuffer& b : app.chart.sounds)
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
    for (const clsSoundBuffer& b : app.chart.sounds)
        if (b.waitingStamp(out, stamp)) room = std::min(room, double(stamp) - double(safe));
    const double move = std::max(0.0, room);
    s.catchingUp = e - move >= 1.0;
    if (move <= 0.0) return;
    s.anchorFrame -= move;
    RestampSounds(app);
}

void RestampSounds(App& app) {
    for (clsSoundBuffer& s : app.chart.sounds) s.restamp();
}

void ChangeFrequency(App& app) {
    Trapped(app, "ChangeFrequency", [&] {
        Settings& st = app.settings;
        if (st.playSpeed > st.freqPercentMax) st.playSpeed = st.freqPercentMax;
        uint64_t at = 0;
        if (st.exactTiming && app.audio.mixer) {
            // The new speed from the sample of the chart time now on: the
            // schedule turns there and the voices re-tune there. The starts
            // still waiting keep their stamps: their objects' times lie
            // before now, where the old speed held.
            SoundSchedule& sc = app.audio.schedule;
            const double now = app.play.nowTime.toDouble();
            sc.anchorFrame += (now - sc.anchorMs) * sc.framesPerMs;
            sc.anchorMs = now;
            sc.framesPerMs = FramesPerChartMs(app);
            if (sc.anchored) at = sc.stampOf(now);
        }
        for (clsSoundBuffer& s : app.chart.sounds)
            s.setFrequency(static_cast<float>(st.playSpeed), at);
    });
}

void ChangeVolume(App& app) {
    Trapped(app, "ChangeVolume", [&] {
        for (clsSoundBuffer& s : app.chart.sounds) s.changeVolume();
    });
}

}  // namespace cvk
