#pragma once
// An application object for driving the play engine frame by frame: a
// virtual clock behind every stopwatch, the 1296 sound slots bound to an
// offline mixer at 44.1 kHz, a key source the test holds keys on, an exit
// that throws ProcessExit, and a temporary chart folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "audio/audio_fixtures.h"
#include "audio/sound_device.h"
#include "chart/chart_loader.h"
#include "platform/timer.h"
#include "play/key_input.h"
#include "play/play_engine.h"
#include "shell/app.h"
#include "shell/module_states.h"
#include "shell/shutdown.h"
#include "shell/wiring.h"

namespace cvk::test {

class HeldKeys : public IKeySource {
  public:
    bool isKeyDown(int vk) override { return held.count(vk) != 0; }
    bool isWindowActive() override { return active; }
    std::set<int> held;
    bool active = true;
};

inline constexpr uint32_t kRate_hz = 44100;

class PlayFixture : public ::testing::Test {
  protected:
    PlayFixture() {
        app.platform.clock = &clock;
        app.platform.keys = &keys;
        app.platform.exit = [](int code) { throw ProcessExit{code}; };
        app.platform.programFolder = folder.file("");
        app.shell.appPath = folder.file("");
        ShellState& s = app.shell;
        for (clsTimer* t : {&s.fpsTimer, &s.phaseTimer}) t->setClock(&clock);
        setPlayClocks();
        OpenOfflineSound(SoundStatesOf(app), kRate_hz, app.hidden.lanePan);
        app.settings.volume = 100;  // full volume: the mixer copies samples bit for bit
        // Frame-quantised starts unless a test asks for exact ones.
        app.settings.exactTiming = false;
        app.fatal = [this](int32_t n, const std::string& d, const char* p) {
            ShutDown(app, n, d, p);
        };
        // The load in play state 1 with its play side, as the player wires
        // it; the speed is left as the load found it.
        WireChartLoad(app);
        app.chartHooks.applyPlaySpeed = {};
        app.playHooks.loadChart = [this] { LoadBMS(ChartLoadStatesOf(app)); };
    }
    ~PlayFixture() override { ReleaseSounds(app.audio, app.chart.sounds); }

    void setPlayClocks() {
        PlayState& p = app.play;
        for (clsTimer* t : {&p.playTimer, &p.frameTimer, &p.pauseTimer}) t->setClock(&clock);
        for (clsTimer& t : p.keyTimers) t.setClock(&clock);
    }
    PlayStates states() { return PlayStatesOf(app); }

    // A mono 16-bit WAV at 44.1 kHz in the chart folder whose samples differ
    // from frame to frame, so the point a sound starts from shows.
    std::vector<int16_t> writeRamp(const std::string& name, int frames) {
        std::vector<int16_t> samples = cvk::testing::Ramp(frames, 1);
        EXPECT_TRUE(cvk::testing::WriteSound(folder.file(name), SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                             kRate_hz, 1, samples));
        return samples;
    }

    // Loads chart text as the player's load does (reset, read, format
    // reduction, ordering and timing), then starts play at chart time 0.
    void loadChart(const std::string& text) {
        app.settings.chartPath = folder.file("chart.bme");
        app.play.playState = kStatePlaying;
        ResetChartModel(ChartLoadStatesOf(app));
        ResetPlay();
        app.play.playState = kStatePlaying;
        ASSERT_GT(LoadBMSText(ChartLoadStatesOf(app), text), 0);
        app.chart.chartFormat = ReduceFormat(app.chart.chartFormat);
        LoadBMSSort(ChartLoadStatesOf(app));
        startPlay();
    }
    // A fresh play record, its stopwatches on the virtual clock.
    void ResetPlay() {
        app.play = PlayState();
        setPlayClocks();
    }
    void startPlay() {
        app.play.playState = kStatePlaying;
        app.play.playTimer.Reset();
        app.play.frameTimer.Reset();
    }

    // One play phase after `ms` of real time.
    void frame(uint32_t ms) {
        clock.advance(ms);
        CountMain(states());
    }
    // Frames of `step` ms until `total` ms have passed.
    void run(uint32_t total, uint32_t step) {
        for (uint32_t t = 0; t < total; t += step) frame(std::min(step, total - t));
    }
    void keyFrame(uint32_t ms) {
        clock.advance(ms);
        KeyMain(states());
    }

    std::vector<int16_t> render(uint32_t frames) {
        std::vector<int16_t> out(size_t{frames} * 2);
        app.audio.mixer->render(out.data(), frames);
        return out;
    }

    const ChartObject* firstOfKind(int32_t kind) const {
        for (const ChartObject& o : app.chart.chartObjects)
            if (o.kind == kind && IsLaneChannel(o.channel)) return &o;
        return nullptr;
    }
    const JudgeDisplay& side1() const { return app.play.judgeDisplays[0]; }

    cvk::testing::TempFolder folder;
    VirtualClock clock{5000};
    HeldKeys keys;
    App app;
};

}  // namespace cvk::test
