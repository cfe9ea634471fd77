#include "audio/sound_control.h"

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
}

void KeepScheduleInStep(App& app) {
    AudioState& audio = app.audio;
    SoundSchedule& s = audio.schedule;
    if (!audio.mixer || !s.anchored || audio.device == 0) return;
    const double now = app.play.nowTime.toDouble();
    const double wanted = double(audio.mixer->outputClock() + s.delayFrames);
    const double e = s.anchorFrame + (now - s.anchorMs) * s.framesPerMs - wanted;
    const double lateBound = -0.5 * double(s.delayFrames - audio.deviceFrames);
    const double earlyBound = double(audio.mixer->output_rate_hz());
    if (e >= lateBound && e <= earlyBound) return;
    s.anchorFrame -= e;
    ++s.corrections;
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
