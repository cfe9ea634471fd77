// The keyboard phase on a virtual clock: auto-repeat waits, every key of the
// map with its steps, cycles and limits, reload by holding Space, quitting,
// and an inactive window.
#include <gtest/gtest.h>

#include "play_fixture.h"
#include "support/stub_window.h"

namespace cvk::test {
namespace {

class TopmostWindow : public StubWindow {
  public:
    void setTopmost(bool on) override {
        topmost = on;
        ++calls;
    }
    bool topmost = false;
    int calls = 0;
};

class Keys : public PlayFixture {
  protected:
    Keys() {
        app.platform.window = &window;
        app.playHooks.setLayout = [this] { ++layouts; };
    }
    // The key goes down for one frame and up in the next.
    void tap(int vk) {
        keys.held.insert(vk);
        keyFrame(16);
        keys.held.erase(vk);
        keyFrame(16);
    }
    TopmostWindow window;
    int layouts = 0;
};

// Holding 2: the times between presses, for frames of 1 ms and of 16 ms. A
// repeat fires once the key has been held for its wait and is seen as a new
// press by the next frame's poll.
TEST_F(Keys, HeldKeyRepeatsAfterShrinkingWaits) {
    const int32_t waits[] = {250, 192, 148, 114, 88, 68, 52, 50, 50, 50};
    for (uint32_t period : {1u, 16u}) {
        SCOPED_TRACE("frames of " + std::to_string(period) + " ms");
        app.settings.hiSpeed = 1.0f;
        keys.held = {50};
        std::vector<uint32_t> pressTimes;
        std::vector<int32_t> waitAfterPress;
        for (uint32_t t = 0; t <= 2000; t += period) {
            keyFrame(period);
            if (app.play.keys.keyPressed[50]) {
                pressTimes.push_back(clock.timeGetTime());
                waitAfterPress.push_back(app.play.keys.keyRepeatWait[50]);
            }
        }
        ASSERT_GE(pressTimes.size(), 11u);
        for (size_t i = 0; i < 10; ++i) {
            const uint32_t frames = (static_cast<uint32_t>(waits[i]) + period - 1) / period + 1;
            EXPECT_EQ(pressTimes[i + 1] - pressTimes[i], frames * period) << "repeat " << i;
        }
        // Each press steps hiSpeed; no upper bound.
        EXPECT_FLOAT_EQ(app.settings.hiSpeed, 1.0f + 0.25f * float(pressTimes.size()));
        keys.held.clear();
        keyFrame(period);
        EXPECT_EQ(app.play.keys.keyRepeatWait[50], 250);
    }
}

// A key already held when the keyboard is first read waits the first 250 ms
// like any other press.
TEST_F(Keys, KeyHeldFromTheFirstFrameWaitsTheFirstRepeat) {
    keys.held = {50};
    for (int f = 0; f < 17; ++f) keyFrame(16);  // pressed in the first; 256 ms held in the last
    EXPECT_EQ(app.settings.hiSpeed, 1.25f);
    keyFrame(16);
    EXPECT_EQ(app.settings.hiSpeed, 1.5f);
}

TEST_F(Keys, ScrollSpeedSteps) {
    struct Case {
        float start;
        std::vector<int> taps;
        float result;
    } cases[] = {
        {1.0f, {50}, 1.25f},      {1.0f, {98}, 1.25f},   // main row and numeric pad
        {1.0f, {49}, 0.75f},      {0.3f, {49}, 0.0f},    // 0.05 snaps down to 0
        {0.3f, {49, 50}, 0.25f},  {0.25f, {49}, 0.25f},  // 0.25 does not step down
        {1.3f, {50}, 1.5f},       {2.6f, {97}, 2.25f},   // snapped to the 0.25 grid
        {20.0f, {50, 50}, 20.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        app.settings.hiSpeed = c.start;
        for (int vk : c.taps) tap(vk);
        EXPECT_FLOAT_EQ(app.settings.hiSpeed, c.result);
    }
}

TEST_F(Keys, HoldingOneAndTwoWalksScrollSpeedBackToOne) {
    struct Case {
        float start;
        int frames;
    } cases[] = {{3.0f, 8}, {0.5f, 2}, {1.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        app.settings.hiSpeed = c.start;
        keys.held = {49, 98};  // either row for each key
        for (int f = 0; f < c.frames; ++f) {
            EXPECT_NE(app.settings.hiSpeed, 1.0f) << f;
            keyFrame(16);
        }
        EXPECT_EQ(app.settings.hiSpeed, 1.0f);
        keyFrame(16);
        EXPECT_EQ(app.settings.hiSpeed, 1.0f);
        EXPECT_EQ(app.play.keys.keyRepeatWait[49], 250);
        EXPECT_EQ(app.play.keys.keyRepeatWait[50], 250);
        keys.held.clear();
        keyFrame(16);
    }
}

TEST_F(Keys, PlaybackRateStepsWithinItsLimitsAndRetunesEverySound) {
    writeRamp("a.wav", 100);
    ASSERT_TRUE(app.chart.sounds[7].init(folder.file("a.wav")));
    const int voice = app.chart.sounds[7].voice();
    struct Case {
        int32_t start, limit;
        std::vector<int> taps;
        int32_t result;
    } cases[] = {
        {100, 200, {52}, 105}, {100, 200, {100}, 105}, {100, 200, {51}, 95},
        {200, 200, {52}, 200}, {25, 200, {51}, 25},    {30, 200, {51, 51}, 25},
        {220, 225, {52}, 225}, {225, 225, {52}, 225},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " limit " + std::to_string(c.limit));
        app.settings.playSpeed = c.start;
        app.settings.freqPercentMax = c.limit;
        for (int vk : c.taps) tap(vk);
        EXPECT_EQ(app.settings.playSpeed, c.result);
        if (c.result != c.start) {
            EXPECT_EQ(app.audio.mixer->frequency(voice),
                      static_cast<uint32_t>(RoundHalfEven(c.result * 441.0)));
        }
    }
    app.settings.playSpeed = 150;
    keys.held = {51, 100};
    for (int f = 0; f < 10; ++f) keyFrame(16);
    EXPECT_EQ(app.settings.playSpeed, 100);
    EXPECT_EQ(app.audio.mixer->frequency(voice), 44100u);
    keyFrame(16);
    EXPECT_EQ(app.settings.playSpeed, 100);
    EXPECT_EQ(app.play.keys.keyRepeatWait[51], 250);
}

TEST_F(Keys, OptionCycles) {
    struct Case {
        int vk;
        int32_t Settings::*field;
        std::vector<int32_t> values;  // the start, then after each tap
    } cases[] = {
        {53, &Settings::bgaMode, {3, 4, 0, 1, 2, 3}},
        {102, &Settings::effectMode, {7, 0, 1, 3, 7, 0}},
        {54, &Settings::effectMode, {2, 5, 0}},
        {57, &Settings::infoMode, {1, 6, 7, 0, 1}},
        {105, &Settings::infoMode, {2, 0}},
        {112, &Settings::autoPlay, {3, 4, 7, 2, 1, 3}},
        {112, &Settings::autoPlay, {5, 3}},
        {56, &Settings::skinType, {0, 1, 2, 3, 0}},  // no fifth skin: up to 3
        {104, &Settings::skinType, {9, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vk);
        app.settings.*c.field = c.values[0];
        for (size_t i = 1; i < c.values.size(); ++i) {
            tap(c.vk);
            EXPECT_EQ(app.settings.*c.field, c.values[i]) << "tap " << i;
        }
    }
    EXPECT_EQ(layouts, 5);  // each skin change lays the screen out again
}

TEST_F(Keys, TogglesPauseAndDebugPanel) {
    loadChart("#BPM 120\n#00211:01\n");
    tap(55);
    EXPECT_TRUE(app.settings.alwaysOnTop);
    EXPECT_TRUE(window.topmost);
    tap(103);
    EXPECT_FALSE(window.topmost);
    EXPECT_EQ(window.calls, 2);

    const bool separate = app.settings.autoSeparate;
    tap(113);
    EXPECT_NE(app.settings.autoSeparate, separate);
    EXPECT_EQ(layouts, 1);

    tap(17);
    EXPECT_TRUE(app.play.debugPanel);
    tap(17);
    EXPECT_FALSE(app.play.debugPanel);

    tap(48);
    EXPECT_EQ(app.play.playState, kStatePaused);
    tap(96);
    EXPECT_EQ(app.play.playState, kStatePlaying);
}

TEST_F(Keys, MuteBitsReachTheSoundsAtOnce) {
    writeRamp("a.wav", 100);
    ASSERT_TRUE(app.chart.sounds[7].init(folder.file("a.wav")));
    app.chart.sounds[7].play(2, 8192);  // a background sound at full volume
    const int voice = app.chart.sounds[7].voice();
    EXPECT_EQ(app.audio.mixer->volume(voice), 0);
    app.settings.autoPlay = 3;
    tap(112);  // 4: mines only
    EXPECT_EQ(app.audio.mixer->volume(voice), Mixer::kSilence_cB);
}

TEST_F(Keys, SeekKeys) {
    std::string text = "#TITLE t\n#BPM 120\n";
    for (int m = 0; m < 12; ++m)
        text += "#" + std::string(m < 10 ? "00" : "0") + std::to_string(m) + "11:01\n";
    loadChart(text);
    ASSERT_EQ(app.chart.lastMeasure, 11);
    struct Step {
        int vk;
        int32_t measure;
    } steps[] = {{40, 1}, {34, 5}, {38, 4}, {33, 0}, {38, 0}, {35, 11}, {34, 11}, {36, 0}};
    for (const Step& s : steps) {
        tap(s.vk);
        EXPECT_EQ(app.play.nowMeasure, s.measure) << "key " << s.vk;
        EXPECT_EQ(app.play.nowTime, app.chart.measures[size_t(s.measure)].startTime);
    }
}

TEST_F(Keys, HoldingSpaceReloadsOncePerHold) {
    app.settings.chartPath = folder.file("chart.bme");
    app.play.playState = kStatePlaying;
    keys.held = {32};
    int reloads = 0;
    auto countFrames = [&](int frames) {
        for (int f = 0; f < frames; ++f) {
            keyFrame(16);
            if (app.play.playState == kStateLoadRequested) {
                ++reloads;
                app.play.playState = kStatePlaying;
            }
        }
    };
    countFrames(31);  // 480 ms held
    EXPECT_EQ(reloads, 0);
    countFrames(2);
    EXPECT_EQ(reloads, 1);
    countFrames(160);  // held for 3 s in all
    EXPECT_EQ(reloads, 1);
    keys.held.clear();
    countFrames(1);
    keys.held = {32};
    countFrames(40);
    EXPECT_EQ(reloads, 2);

    // Without a chart nothing is requested, but the hold is used up.
    app.settings.chartPath.clear();
    keys.held.clear();
    countFrames(1);
    keys.held = {32};
    countFrames(40);
    EXPECT_EQ(reloads, 2);
    EXPECT_TRUE(app.play.keys.reloadLatch);
}

TEST_F(Keys, InactiveWindowIgnoresKeysButTypedWordsStillRun) {
    int hiddenCalls = 0;
    app.playHooks.hiddenKeyInput = [&] { ++hiddenCalls; };
    keys.active = false;
    keys.held = {27, 50, 17};
    keyFrame(16);
    keyFrame(16);
    EXPECT_EQ(app.settings.hiSpeed, 1.0f);
    EXPECT_FALSE(app.play.debugPanel);
    EXPECT_FALSE(app.play.keys.keyDown[27]);
    EXPECT_EQ(hiddenCalls, 2);
    keys.active = true;
    keys.held = {50};
    keyFrame(16);
    EXPECT_EQ(app.settings.hiSpeed, 1.25f);
    EXPECT_EQ(hiddenCalls, 3);
}

TEST_F(Keys, EscapeQuits) {
    keys.held = {27};
    try {
        keyFrame(16);
        ADD_FAILURE() << "Esc did not quit";
    } catch (const ProcessExit& e) {
        EXPECT_EQ(e.code, 0);
    }
}

}  // namespace
}  // namespace cvk::test
