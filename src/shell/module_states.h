#pragma once
// The module states each lower module's procedures take, assembled from the
// application object. Only the shell and the tools see the App; every module
// below them gets these references and nothing more.
#include "audio/sound_control.h"
#include "chart/chart_loader.h"
#include "hidden/hidden_modes.h"
#include "play/play_states.h"
#include "render/render_state.h"
#include "shell/app.h"

namespace cvk {

inline ChartLoadStates ChartLoadStatesOf(App& app) {
    return {app.chart,
            app.chartTool,
            app.settings,
            app.hidden,
            app.display.backBuffer,
            app.platform.clock,
            app.platform.window,
            app.shell.appPath,
            app.shell.baseCaption,
            app.chartHooks,
            app.fatal};
}

inline SoundStates SoundStatesOf(App& app) {
    return {app.audio,        app.chart.sounds,         app.settings,
            app.play.nowTime, app.shell.framePeriod_ms, app.fatal};
}

inline PlayStates PlayStatesOf(App& app) {
    return {app.play,
            app.chart,
            app.settings,
            app.audio,
            app.hidden,
            app.platform.keys,
            app.platform.window,
            app.shell.framePeriod_ms,
            app.render.skinLayers[4].get(),
            app.playHooks,
            app.fatal};
}

inline HiddenStates HiddenStatesOf(App& app) {
    // The marker files sit with the program's own files: beside the
    // executable when run in place, in the configuration folder when installed.
    const std::string& markerFolder =
        app.shell.configPath.empty() ? app.shell.appPath : app.shell.configPath;
    return {app.hidden,         app.play,
            app.chart,          app.settings,
            app.audio,          app.display.backBuffer,
            app.platform.clock, app.platform.window,
            markerFolder,       app.render.sinTable};
}

inline RenderStates RenderStatesOf(App& app) {
    const ShellState& sh = app.shell;
    return {app.render,
            app.display,
            app.chart,
            app.play,
            app.settings,
            app.platform.clock,
            app.platform.window,
            FrameTimes{sh.avgKeyTime, sh.avgCountTime, sh.avgSoundTime, sh.avgDrawTime,
                       sh.avgAllTime, sh.fps},
            app.fatal};
}

}  // namespace cvk
