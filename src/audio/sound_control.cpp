#include "audio/sound_control.h"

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

void ChangeFrequency(App& app) {
    Trapped(app, "ChangeFrequency", [&] {
        Settings& st = app.settings;
        if (st.playSpeed > st.freqPercentMax) st.playSpeed = st.freqPercentMax;
        for (clsSoundBuffer& s : app.chart.sounds) s.setFrequency(static_cast<float>(st.playSpeed));
    });
}

void ChangeVolume(App& app) {
    Trapped(app, "ChangeVolume", [&] {
        for (clsSoundBuffer& s : app.chart.sounds) s.changeVolume();
    });
}

}  // namespace cvk
