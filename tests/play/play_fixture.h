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
#include "shell/shutdown.h"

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
        for (clsTimer* t : {&s.fpsTimer, &s.phaseTimer, &s.playTimer, &s.frameTimer, &s.pauseTimer})
            t->setClock(&clock);
        for (clsTimer& t : s.keyTimers) t.setClock(&clock);
        OpenOfflineSound(app, kRate_hz, app.hidden.lanePan);
        app.settings.volume = 100;  // full volume: the mixer copies samples bit for bit
        // Frame-quantised starts unless a test asks for exact ones.
        app.settings.exactTiming = false;
        app.chart.load.hooks.shutDown = [this](int32_t n, const std::string& d, const char* p) {
            ShutDown(app, n, d, p);
        };
    }
    ~PlayFixture() override { ReleaseSounds(app); }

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
        ResetChartModel(app);
        ResetPlay();
        app.play.playState = kStatePlaying;
        ASSERT_GT(LoadBMSText(app, text), 0);
        app.chart.chartFormat = ReduceFormat(app.chart.chartFormat);
        LoadBMSSort(app);
        startPlay();
    }
    // A fresh play record (the program's end is the loader's hook and stays wired).
    void ResetPlay() { app.play = PlayState{}; }
    void startPlay() {
        app.play.playState = kStatePlaying;
        app.shell.playTimer.Reset();
        app.shell.frameTimer.Reset();
    }

    // One play phase after `ms` of real time.
    void frame(uint32_t ms) {
        clock.advance(ms);
        CountMain(app);
    }
    // Frames of `step` ms until `total` ms have passed.
    void run(uint32_t total, uint32_t step) {
        for (uint32_t t = 0; t < total; t += step) frame(std::min(step, total - t));
    }
    void keyFrame(uint32_t ms) {
        clock.advance(ms);
        KeyMain(app);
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
