#include "shell/wiring.h"

#include <cstdio>

#include "audio/sound_control.h"
#include "audio/sound_device.h"
#include "chart/chart_loader.h"
#include "chart/chart_model.h"
#include "hidden/hidden_modes.h"
#include "hidden/score_record.h"
#include "play/key_input.h"
#include "play/play_engine.h"
#include "play/play_seek.h"
#include "render/frame.h"
#include "render/layout.h"
#include "shell/app.h"
#include "shell/command_line.h"
#include "shell/module_states.h"
#include "shell/shutdown.h"

namespace cvk {

namespace {

// The program's own pictures, then a still-image layer in every image slot.
void InitLayers(App& app) {
    InitRenderLayers(RenderStatesOf(app), app.shell.appPath);
    const ChartLoadStates chart = ChartLoadStatesOf(app);
    for (auto& slot : app.chart.images) slot = NewChartStillLayer(chart);
}

void ReleaseImages(App& app) {
    for (auto& slot : app.chart.images)
        if (slot) slot->clear();
    RenderState& r = app.render;
    for (clsDrawSurface* layer : {r.titleLayer.get(), r.fontLayer.get()})
        if (layer) layer->clear();
    for (auto& skin : r.skinLayers)
        if (skin) skin->clear();
}

void Draw(App& app) {
    RunTrapped(app, "DrawMain", [&] { DrawMain(RenderStatesOf(app)); });
}

}  // namespace

void WireModules(App& app) {
    ShellHooks& hooks = app.shell.hooks;
    hooks.fillLaneFormats = [](App& a) { FillLaneFormats(a.chart.laneFormats); };
    hooks.setLayout = [](App& a) { SetLayout(RenderStatesOf(a)); };
    hooks.initLayers = InitLayers;
    hooks.drawMain = Draw;
    hooks.releaseImages = ReleaseImages;
    hooks.keyMain = [](App& a) { KeyMain(PlayStatesOf(a)); };
    hooks.countMain = [](App& a) { CountMain(PlayStatesOf(a)); };
    hooks.soundMain = [](App& a) {
        SoundMain(a.audio, a.fatal, [&a] { HiddenSound(HiddenStatesOf(a)); });
    };
    // No decode of a chart may outlive the end: the pool's jobs go first.
    hooks.releaseSounds = [](App& a) {
        AbandonChartMedia(ChartLoadStatesOf(a));
        ReleaseSounds(a.audio, a.chart.sounds);
    };
    hooks.readCmdLine = [](App& a, std::string& line) { return ReadCmdLine(a, line); };
    WireWindowEvents(app);
    // Every module reports its fatal failures, and the play phases the quit
    // by Esc or the end of a -SP play, to ShutDown.
    app.fatal = [&app](int32_t number, const std::string& description, const char* proc) {
        ShutDown(app, number, description, proc);
    };

    WireChartLoad(app);
    // The loader: window events between lines while a chart is read, the
    // playback speed re-applied to every sound once the chart's sounds are
    // loaded.
    ChartLoadHooks& load = app.chartHooks;
    load.pumpMessages = [&app] {
        if (app.platform.window) app.platform.window->pumpEvents(app.shell.events);
    };
    // While the chart's media files decode, the back buffer shows how far.
    load.showProgress = [&app](int32_t done, int32_t named, const std::string& current) {
        DrawLoadProgress(RenderStatesOf(app), done, named, current);
    };
    // A chart refused as a whole says why on standard error (what a load
    // left out is in the load's summary line).
    load.reportLoad = [&app] {
        const ChartModel& c = app.chart;
        if (!c.loadError.empty())
            std::fprintf(stderr, "corvink: %s: %s\n", app.settings.chartPath.c_str(),
                         c.loadError.c_str());
    };
    // A load leaves the layout and the title line to the drawing.
    load.layOut = [&app] {
        SetLayout(RenderStatesOf(app));
        if (app.render.titleLayer) app.render.titleLayer->initText(app.chart.displayTitle);
    };
    app.playHooks.loadChart = [&app] { LoadBMS(ChartLoadStatesOf(app)); };
    app.playHooks.setLayout = [&app] { SetLayout(RenderStatesOf(app)); };

    // The hidden modes: marker files at start-up, their hooks in the phases,
    // the drawing over the finished frame, the release at shutdown.
    hooks.checkHiddenFiles = [](App& a) { CheckHiddenFiles(HiddenStatesOf(a)); };
    hooks.releaseHidden = [](App& a) { ReleaseHidden(HiddenStatesOf(a)); };
    WireHiddenModes(app);
    app.render.drawHidden = [&app] { HiddenDraw(HiddenStatesOf(app)); };
}

void WireChartLoad(App& app) {
    ChartLoadHooks& load = app.chartHooks;
    load.loadRequested = [&app] { return app.play.playState == kStateLoadRequested; };
    load.applyPlaySpeed = [&app] { ChangeFrequency(SoundStatesOf(app)); };
    load.startPlay = [&app] {
        PlayState& play = app.play;
        play.playState = kStatePlaying;
        ResetPlayDisplay(play, app.chart);
        app.hidden.chartHiddenFlags = 0;
        play.nowTime = play.nowPos = play.stopRemain = Fixed{};
        if (app.settings.exactTiming) AnchorSchedule(SoundStatesOf(app), true);
        play.playFrames = play.firstPending = play.soundAhead = play.nowMeasure = 0;
    };
    load.nothingToPlay = [&app] { app.play.playState = kStateIdle; };
    load.seekToStart = [&app] {
        if (app.play.startMeasure != 0) SeekBMS(PlayStatesOf(app), app.play.startMeasure);
    };
    load.startPlayClock = [&app] {
        app.play.playTimer.Reset();
        app.play.frameTimer.Reset();
    };
}

void WireHiddenModes(App& app) {
    PlayHooks& play = app.playHooks;
    play.hiddenCount = [&app](Fixed delta) { HiddenCount(HiddenStatesOf(app), delta); };
    play.hiddenKeyInput = [&app] {
        // While the window is inactive the keyboard is not polled and its
        // tables keep the last active frame; the typed words see every key
        // released then, so a key held across a change of focus is not
        // pressed again on every frame (Enter would flip a mode each frame).
        static const std::array<bool, 256> released{};
        if (app.platform.keys && !app.platform.keys->isWindowActive()) {
            HiddenKeyInput(app.hidden, released, released);
            return;
        }
        HiddenKeyInput(app.hidden, app.play.keys.keyDown, app.play.keys.keyPressed);
    };
    play.initSiromaru = [&app] { InitSiromaru(HiddenStatesOf(app)); };
    play.restartHarlemShake = [&app] { RestartHarlemShake(HiddenStatesOf(app)); };
    play.saveScore = [&app] { SaveScore(app.hidden, app.chart, app.play, app.settings); };
}

}  // namespace cvk
