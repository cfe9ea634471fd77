/*
 * Checks the hidden play modes: how typed words and marker files switch the run-wide bits in
 * hiddenFlags, and what the modes do to lane panning, the window's position and the drawn figures.
 * Type and Enter feed HiddenKeyInput one simulated frame at a time; the later tests mostly fill an
 * App and hand it through HiddenStatesOf to the count or draw phase. A chart's own modes sit apart
 * in chartHiddenFlags, so which of the two words a test sets matters. Time comes from a
 * VirtualClock and the window is a stub that records its position, so nothing waits or needs a
 * display.
 */
#include "hidden/hidden_modes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/timer.h"
#include "shell/app.h"
#include "shell/module_states.h"
#include "support/stub_window.h"

namespace cvk {
namespace {

namespace fs = std::filesystem;

// One frame of keyboard input, indexed by key code: 16 is Shift, 13 is Enter, 96 to 105 are the
// number pad. The braces clear both arrays, so a frame holds just the keys a helper sets.
struct Keys {
    std::array<bool, 256> down{}, pressed{};
};

// Types `text` with Shift held, one key per frame, then optionally Enter.
void Type(HiddenState& h, const std::string& text, bool shift = true) {
    // Each character gets a fresh frame. The character itself serves as the key code, which fits
    // capital letters and digits but not lower case.
    for (char c : text) {
        Keys k;
        k.down[16] = shift;
        k.pressed[size_t(static_cast<unsigned char>(c))] = true;
        HiddenKeyInput(h, k.down, k.pressed);
    }
}
// Shift is up by default here, unlike in Type: collecting letters needs it, acting on them does
// not.
void Enter(HiddenState& h, bool shift = false) {
    Keys k;
    k.down[16] = shift;
    k.pressed[13] = true;
    HiddenKeyInput(h, k.down, k.pressed);
}

// The cases fix two rules of the typed text: a word counts only at its end (XSIROMARU matches,
// SIROMARUX does not), and Enter leaves the text in place, so a second Enter flips the same bit
// back.
TEST(TypedWords, FlipTheirModes) {
    struct Case {
        const char* name;
        int32_t before;
        std::function<void(HiddenState&)> keys;
        int32_t after;
    } cases[] = {
        {"a word flips its bit", 0, [](HiddenState& h) { Type(h, "SAVESCORE"), Enter(h); }, 2},
        {"twice SIROMARU is off again", 0,
         [](HiddenState& h) { Type(h, "SIROMARU"), Enter(h), Enter(h); }, 0},
        {"OFF clears every run-wide mode", 2 | 16 | 2048,
         [](HiddenState& h) { Type(h, "OFF"), Enter(h); }, 0},
        {"a letter before the word still counts", 0,
         [](HiddenState& h) { Type(h, "XSIROMARU"), Enter(h); }, 16},
        {"a letter after the word does not", 0,
         [](HiddenState& h) { Type(h, "SIROMARUX"), Enter(h); }, 0},
        {"keys without Shift are not collected", 0,
         [](HiddenState& h) { Type(h, "SURROUND", false), Enter(h); }, 0},
        {"Enter without Shift acts on what was typed", 0,
         [](HiddenState& h) { Type(h, "SURROUND"), Enter(h, false); }, 256},
        {"Enter with Shift acts too", 0,
         [](HiddenState& h) { Type(h, "HARLEMSHAKE"), Enter(h, true); }, 128},
        {"the number pad types digits", 0,
         [](HiddenState& h) {
             Keys k;
             k.down[16] = true;
             k.pressed[96 + 5] = true;
             HiddenKeyInput(h, k.down, k.pressed);
             EXPECT_EQ(h.typedKeys.back(), '5');
         },
         0},
        {"only the last 16 characters are kept", 0,
         [](HiddenState& h) {
             // 21 letters go in, so the first five, A to E, drop out and F to U remain.
             Type(h, "ABCDEFGHIJKLMNOPQRSTU");
             EXPECT_EQ(h.typedKeys, "FGHIJKLMNOPQRSTU");
         },
         0},
    };
    for (const Case& c : cases) {
        HiddenState h;
        h.hiddenFlags = c.before;
        // A non-zero start value makes a stray clear or flip of the chart's word show up.
        h.chartHiddenFlags = 32;
        c.keys(h);
        EXPECT_EQ(h.hiddenFlags, c.after) << c.name;
        EXPECT_EQ(h.chartHiddenFlags, 32) << c.name << ": words never touch the chart's modes";
    }
}

// The name depends only on the process id, so two of these alive at once would share one folder,
// and the first to go would delete it for both.
struct MarkerFolder {
    fs::path dir = fs::temp_directory_path() / ("cvk-hidden-" + std::to_string(::getpid()));
    MarkerFolder() { fs::create_directories(dir); }
    ~MarkerFolder() { fs::remove_all(dir); }
    void touch(const std::string& name) const { std::ofstream(dir / fs::u8path(name)) << ""; }
};

// A row lists the files present, then the expected hiddenFlags and autoPlay. Only one marker
// changes autoPlay, from 3 to 7, which adds bit 4.
TEST(MarkerFiles, SwitchModesInTheirOrder) {
    struct Case {
        std::vector<std::string> files;
        int32_t flags;
        int32_t autoPlay;
    } cases[] = {
        {{}, 0, 3},
        {{"bm98.exe", "while.dll", "bread.crust"}, 2 | 8 | 16, 3},
        {{"strikesback.mp3"}, 32, 3},
        {{"namazu.cgi", "strikesback.mp3"}, 64, 3},  // namazu.cgi wins over the MP3 marker
        {{"cvkchallenge.bms", "dosukoi5.1.wav"}, 512 | 256, 3},
        {{"まいんちゃんと"}, 1024, 7},
        {{"毎日ちゃんと"}, 2048, 3},
        {{"BM98.EXE"}, 0, 3},  // exactly that name
    };
    for (const Case& c : cases) {
        // Made inside the loop so that its destructor empties the disk before the next row; a
        // leftover marker would add its bit there.
        MarkerFolder folder;
        for (const std::string& f : c.files) folder.touch(f);
        App app;
        VirtualClock clock(1234);
        app.platform.clock = &clock;
        app.shell.appPath = folder.dir.string() + "/";
        CheckHiddenFiles(HiddenStatesOf(app));
        EXPECT_EQ(app.hidden.hiddenFlags, c.flags) << testing::PrintToString(c.files);
        EXPECT_EQ(app.settings.autoPlay, c.autoPlay);
        // The timer and the 461 figures are expected in every row, even the one without markers.
        ASSERT_TRUE(app.hidden.harlemTimer);
        EXPECT_EQ(app.hidden.siromaruSprites.size(), 461u);
        ReleaseHidden(HiddenStatesOf(app));
        EXPECT_FALSE(app.hidden.harlemTimer);
    }
}

TEST(CheckHiddenFiles, AnInstalledCopyLooksInItsConfigurationFolder) {
    MarkerFolder config;  // (one folder per process: the data folder is made apart)
    config.touch("bm98.exe");
    const fs::path data = config.dir.string() + "-data";
    fs::create_directories(data);
    std::ofstream(data / "while.dll") << "";
    App app;
    VirtualClock clock(1);
    app.platform.clock = &clock;
    app.shell.appPath = data.string() + "/";
    app.shell.configPath = config.dir.string() + "/";
    CheckHiddenFiles(HiddenStatesOf(app));
    // Exactly 2 means bm98.exe alone was seen: had the data folder been searched too, while.dll
    // would have added its own bit.
    EXPECT_EQ(app.hidden.hiddenFlags, 2);
    ReleaseHidden(HiddenStatesOf(app));
    fs::remove_all(data);
}

TEST(Surround, PansByLaneColumn) {
    HiddenState h;
    // Player-1 scratch on the left: lanes 9 to 15 move one column right, lane 17 is column 9
    // and lane 16 keeps its own.
    SurroundPan(h, 1, 0);
    // Pan is -100 + 25 x (column - 9). Lane 9 in column 10 gives -75, lane 17 in column 9 gives
    // -100, and lanes 15 and 16 share column 16 at 75.
    const float expected[] = {-75, -50, -25, 0, 25, 50, 75, 75, -100};  // lanes 9 to 17
    for (int l = 9; l <= 17; ++l) EXPECT_FLOAT_EQ(h.lanePan[size_t(l)], expected[l - 9]) << l;
    for (int l = 18; l <= 26; ++l) EXPECT_FLOAT_EQ(h.lanePan[size_t(l)], 100.0f) << l;

    SurroundPan(h, 1, 1);  // scratch on the right: columns are the lane numbers
    for (int l = 9; l <= 17; ++l) EXPECT_FLOAT_EQ(h.lanePan[size_t(l)], -100.0f + 25.0f * (l - 9));

    SurroundHard(h, 0);
    for (int l = 9; l <= 26; ++l) EXPECT_EQ(h.lanePan[size_t(l)], l <= 17 ? -100.0f : 100.0f) << l;
}

TEST(Surround, CountPhaseSetsPansOnlyWhileTheModeIsOn) {
    App app;
    app.chart.player = 1;
    app.hidden.chartHiddenFlags = kHiddenSurround;
    HiddenCount(HiddenStatesOf(app), Fixed{});
    EXPECT_FLOAT_EQ(app.hidden.lanePan[17], -100.0f);
    // The pans are still set from the first call, so the second one has to zero them, not merely
    // leave them alone.
    app.hidden.chartHiddenFlags = 0;
    HiddenCount(HiddenStatesOf(app), Fixed{});
    for (float p : app.hidden.lanePan) EXPECT_EQ(p, 0.0f);
}

TEST(HarlemShake, SwaysForHalfASecond) {
    // The sway makes four full swings in 500 ms, 125 ms each: 31.25 ms is a quarter swing, the
    // peak of 128 twips, and 250 ms is a zero crossing. At 500 ms the result is compared exactly,
    // because the sway is cut off there.
    EXPECT_NEAR(HarlemShakeOffset(31.25f), 128.0f, 1e-3);
    EXPECT_NEAR(HarlemShakeOffset(250.0f), 0.0f, 1e-3);
    EXPECT_EQ(HarlemShakeOffset(500.0f), 0.0f);
}

// Remembers where it was put and counts the moves, so a test can tell no move from a move to the
// same place. The client and screen heights feed the wrap in the StrikesBack test.
class MovingWindow : public test::StubWindow {
  public:
    void getPosition(int& x, int& y) const override { x = x_, y = y_; }
    void setPosition(int x, int y) override { x_ = x, y_ = y, ++moves; }
    void getClientSize(int& w, int& h) const override { w = 587, h = 256; }
    void getScreenSize(int& w, int& h) const override { w = 1920, h = 1080; }
    int x_ = 100, y_ = 300, moves = 0;
};

TEST(HarlemShake, MovesTheWindowSidewaysAfterARestart) {
    App app;
    VirtualClock clock;
    MovingWindow window;
    app.platform.clock = &clock;
    app.platform.window = &window;
    app.hidden.harlemTimer = std::make_unique<clsTimer>(&clock);
    app.hidden.chartHiddenFlags = kHiddenHarlemShake;
    RestartHarlemShake(HiddenStatesOf(app));
    clock.advance(31);  // 128 x sin(31/500 x 8 pi) twips, about 8.5 pixels
    HiddenCount(HiddenStatesOf(app), Fixed{});
    EXPECT_EQ(window.x_, 100 + 9);
    // The timer now stands at 631 ms, past the end of the sway.
    clock.advance(600);
    const int moves = window.moves;
    HiddenCount(HiddenStatesOf(app), Fixed{});
    EXPECT_EQ(window.moves, moves) << "nothing after 500 ms";
}

TEST(StrikesBack, WindowClimbsAsTheNotesFallAndWrapsFromTheBottom) {
    App app;
    MovingWindow window;
    app.platform.window = &window;
    app.settings.hiSpeed = 1.5f;
    app.hidden.hiddenFlags = kHiddenStrikesBack;
    // 0.3 tick x 15 twips x 1.5 = 6.75 twips a frame: the fractions carry over.
    for (int i = 0; i < 20; ++i) HiddenCount(HiddenStatesOf(app), Fixed::FromRaw(-3000));
    // One frame's 6.75 twips is less than half a pixel of 15 twips, so rounding each frame by
    // itself would never move the window. Summed, 20 x 6.75 = 135 twips make 9 pixels.
    EXPECT_EQ(window.y_, 300 - 9);  // 135 twips
    window.y_ = -250;
    HiddenCount(HiddenStatesOf(app), Fixed::FromInt(-10));  // 225 twips up: past its own height
    // 15 pixels up from -250 is -265, above -256 where the window has fully left the screen, so
    // screen height plus window height is added: 1071.
    EXPECT_EQ(window.y_, 1080 + 256 - 250 - 15);
}

class CountingLayer : public clsDrawSurface {
  public:
    void draw(int32_t, int32_t, Rect&) override { ++draws; }
    int draws = 0;
};

// The run-wide mode draws all 461 figures whatever the chart sets; the smaller 47 appears when the
// chart sets both bits and the run-wide mode is off.
TEST(Siromaru, DrawsAllFiguresOrFortySevenUnderTheChartsShake) {
    struct Case {
        int32_t flags, chartFlags;
        int draws;
    } cases[] = {
        {kHiddenSiromaru, 0, 461},
        {0, kHiddenSiromaru | kHiddenHarlemShake, 47},  // mode 16 not unlocked
        {kHiddenSiromaru, kHiddenHarlemShake, 461},
        {0, 0, 0},
    };
    for (const Case& c : cases) {
        App app;
        InitSiromaru(HiddenStatesOf(app));
        auto layer = std::make_unique<CountingLayer>();
        // Taken before the move: the App owns the layer from then on, and the pointer stays good
        // as long as it keeps it.
        CountingLayer* counter = layer.get();
        app.hidden.siromaruSurface = std::move(layer);
        app.hidden.hiddenFlags = c.flags;
        app.hidden.chartHiddenFlags = c.chartFlags;
        HiddenDraw(HiddenStatesOf(app));
        EXPECT_EQ(counter->draws, c.draws);
    }
}

TEST(Siromaru, SortOrdersByHeight) {
    std::vector<SiromaruSprite> s(9);
    const float ys[] = {5, -3, 5, 100, 0, 2.5f, -40, 5, 7};
    for (size_t i = 0; i < s.size(); ++i) s[i].y = ys[i];
    // Both bounds are inclusive, so 8 is the last index of nine. The heights include negatives, a
    // fraction and 5 three times; equal neighbours pass the check.
    SortSiromaru(s, 0, 8);
    for (size_t i = 1; i < s.size(); ++i) EXPECT_LE(s[i - 1].y, s[i].y);
}

TEST(Siromaru, FiguresWalkOnlyInTheirWalkingFramesAndWrapWhilePlaying) {
    App app;
    app.hidden.hiddenFlags = kHiddenSiromaru;
    InitSiromaru(HiddenStatesOf(app));
    SiromaruSprite& s = app.hidden.siromaruSprites[0];
    for (SiromaruSprite& o : app.hidden.siromaruSprites) o.y = 1000.0f;  // sort s first
    s = SiromaruSprite{590.0f, 10.0f, 0, 12};  // frame 2: walking, phase 0 is to the right
    app.play.playState = kStatePlaying;
    app.settings.playSpeed = 100;
    app.settings.hiSpeed = 2.0f;
    HiddenDraw(HiddenStatesOf(app));
    // Looked up again by slot, since drawing reorders the figures by height; y = 10 against 1000
    // for the others keeps this one in slot 0.
    SiromaruSprite& after = app.hidden.siromaruSprites[0];
    EXPECT_EQ(after.frame, 13);
    EXPECT_EQ(after.x, -32.0f) << "walked past the right edge and wrapped";
}

}  // namespace
}  // namespace cvk
