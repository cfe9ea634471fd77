#include "shell/wiring.h"

#include "audio/sound_control.h"
#include "audio/sound_device.h"
#include "chart/chart_loader.h"
#include "chart/chart_model.h"
#include "hidden/hidden_modes.h"
#include "hidden/score_record.h"
#include "play/key_input.h"
#include "play/play_engine.h"
#include "render/frame.h"
#include "render/layout.h"
#include "shell/app.h"
#include "shell/command_line.h"
#include "shell/shutdown.h"

namespace cvk {

namespace {

// The program's own pictures, then a still-image layer in every image slot.
void InitLayers(App& app) {
    InitRenderLayers(app, app.shell.appPath);
    for (auto& slot : app.chart.images) slot = NewChartStillLayer(app);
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
    RunTrapped(app, "DrawMain", [&] { DrawMain(app); });
}

}  // namespace

void WireModules(App& app) {
    ShellHooks& hooks = app.shell.hooks;
    hooks.fillLaneFormats = [](App& a) { FillLaneFormats(a.chart.laneFormats); };
    hooks.setLayout = [](App& a) { SetLayout(a); };
    hooks.initLayers = InitLayers;
    hooks.drawMain = Draw;
    hooks.releaseImages = ReleaseImages;
    // Sounds started on a lane take their pan from the hidden modes' lane table.
    hooks.initSoundDevice = [](App& a) { return InitSoundDevice(a, a.hidden.lanePan); };
    hooks.keyMain = KeyMain;
    hooks.countMain = CountMain;
    hooks.soundMain = [](App& a) { SoundMain(a, [&a] { HiddenSound(a); }); };
    // No decode of a chart may outlive the end: the pool's jobs go first.
    hooks.releaseSounds = [](App& a) {
        AbandonChartMedia(a);
        ReleaseSounds(a);
    };
    hooks.readCmdLine = [](App& a, std::string& line) { return ReadCmdLine(a, line); };
    WireWindowEvents(app);
    // The named drawing and sound procedures report their failures as fatal errors.
    auto fatal = [&app](int32_t number, const std::string& description, const char* proc) {
        ShutDown(app, number, description, proc);
    };
    app.render.fatal = fatal;
    app.audio.onError = fatal;

    // The loader: window events between lines while a chart is read, the
    // playback speed re-applied to every sound once the chart's sounds are
    // loaded, and the program's end for a fault or a finished -SP play.
    ChartLoadHooks& load = app.chart.load.hooks;
    load.pumpMessages = [&app] {
        if (app.platform.window) app.platform.window->pumpEvents(app.shell.events);
    };
    load.applyPlaySpeed = [&app] { ChangeFrequency(app); };
    // While the chart's media files decode, the back buffer shows how far.
    load.showProgress = [&app](int32_t done, int32_t named, const std::string& current) {
        DrawLoadProgress(app, done, named, current);
    };
    // The play and keyboard phases hand their fatal errors and the quit by
    // Esc to the same hook.
    load.shutDown = fatal;

    // The hidden modes: marker files at start-up, their hooks in the phases,
    // the drawing over the finished frame, the release at shutdown.
    hooks.checkHiddenFiles = CheckHiddenFiles;
    hooks.releaseHidden = ReleaseHidden;
    HiddenHooks& hidden = app.hidden.hooks;
    hidden.hiddenCount = HiddenCount;
    hidden.hiddenKeyInput = [](App& a) {
        // While the window is inactive the keyboard is not polled and its
        // tables keep the last active frame; the typed words see every key
        // released then, so a key held across a change of focus is not
        // pressed again on every frame (Enter would flip a mode each frame).
        static const std::array<bool, 256> released{};
        if (a.platform.keys && !a.platform.keys->isWindowActive()) {
            HiddenKeyInput(a.hidden, released, released);
            return;
        }
        HiddenKeyInput(a.hidden, a.play.keys.keyDown, a.play.keys.keyPressed);
    };
    hidden.initSiromaru = InitSiromaru;
    hidden.restartHarlemShake = RestartHarlemShake;
    hidden.saveScore = SaveScore;
    app.render.drawHidden = HiddenDraw;
}

}  // namespace cvk
