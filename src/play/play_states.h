#pragma once
// What the play procedures read and write, assembled by their caller (the
// shell's wiring, the tools, a test), and the hooks they call out through.
#include <functional>

#include "audio/audio_state.h"
#include "audio/sound_control.h"
#include "base/error.h"
#include "base/settings.h"
#include "chart/chart_model.h"
#include "layers/draw_surface.h"
#include "platform/platform.h"
#include "play/play_state.h"

namespace cvk {

// Seams the play procedures call out through, wired by the shell (and the
// tools); each may be empty.
struct PlayHooks {
    // The player's load of settings.chartPath (LoadBMS), in play state 1.
    std::function<void()> loadChart;
    // The layout redone after a display option changed.
    std::function<void()> setLayout;
    // The hidden modes' parts of the phases: after the object walk (the
    // position's change this frame), in the keyboard phase, when a chart
    // toggle scatters the figures anew, when a lane note is played, and when
    // the chart ends.
    std::function<void(Fixed delta)> hiddenCount;
    std::function<void()> hiddenKeyInput;
    std::function<void()> initSiromaru;
    std::function<void()> restartHarlemShake;
    std::function<void()> saveScore;
};

struct PlayStates {
    PlayState& play;
    ChartModel& chart;
    Settings& settings;
    AudioState& audio;
    HiddenModes& hiddenModes;
    IKeySource* keys;      // may be null: no keys are read
    IWindow* window;       // may be null
    float framePeriod_ms;  // the frame loop's period
    // The fifth skin's layer (null or empty: four skins to switch through).
    const clsDrawSurface* fifthSkin;
    const PlayHooks& hooks;
    const FatalReport& fatal;

    // The sound commands' view of the same states.
    SoundStates sound() const {
        return {audio, chart.sounds, settings, play.nowTime, framePeriod_ms, fatal};
    }
};

}  // namespace cvk
