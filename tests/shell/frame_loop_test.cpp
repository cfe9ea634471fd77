/*
 * Checks start-up, frame pacing, timing statistics and fatal exits against a virtual clock, so
 * that times are exact and no test has to wait. The fixture's fake window and the test hooks write
 * call names to one log, which is compared as the order of steps. StartUp runs first and sets the
 * frame rate, BeginFrameLoop derives the period from it, and RunFrame then uses that loop for each
 * frame. Hooks advance the clock to stand for work. Program exits are caught by ExpectExit and
 * compared as exit codes, next to the message boxes and files they leave behind.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "shell/shutdown.h"
#include "shell/startup.h"
#include "shell_fixture.h"

namespace cvk::test {
namespace {

TEST(Stopwatch, MeasuresAcrossTheClockWrap) {
    VirtualClock clock(0xFFFFFFF0u);
    clsTimer t(&clock);
    // The elapsed time must come from an unsigned 32-bit difference: 0x10 - 0xFFFFFFF0 is 0x20
    // modulo 2^32, so 32 ms, where a signed or wider subtraction would go negative.
    clock.advance(0x20);  // the clock wraps to 0x10
    EXPECT_EQ(clock.timeGetTime(), 0x10u);
    EXPECT_EQ(t.GetElapsedTime(), 32);
    // Add consumes exactly the measured interval, also across the wrap.
    t.Add(30);
    EXPECT_EQ(t.GetElapsedTime(), 2);
    t.Reset();
    EXPECT_EQ(t.GetElapsedTime(), 0);
    // A stopwatch without a clock reads 0.
    clsTimer idle;
    EXPECT_EQ(idle.GetElapsedTime(), 0);
}

class FrameLoopTest : public ShellFixture {
  protected:
    void Start() {
        StartUp(*app, "");
        // StartUp logs its own steps, so they are dropped here and a test sees just the calls its
        // frames make. A test of the start-up order has to call StartUp directly.
        log.clear();
    }
};

TEST_F(FrameLoopTest, FpsStaysOneUntilHalfASecondHasPassed) {
    Start();
    ShellState& s = app->shell;
    s.fpsTimer.Reset();
    // 29 steps of 17 ms give 493 ms, the last multiple of 17 below the 500 ms limit.
    for (int i = 0; i < 29; ++i) {
        clock.advance(17);
        s.sumAllTime += 10;
        CheckFPS(*app);
    }
    // 493 ms: nothing computed yet.
    EXPECT_FLOAT_EQ(s.fps, 1.0f);
    EXPECT_EQ(s.avgAllTime, 0);
    // The count begins at 1, so 29 calls bring it to 30. The call that closes the period divides
    // by this 30 and does not count itself first, hence exactly 60 fps below.
    EXPECT_EQ(s.fpsFrames, 30);
    clock.advance(7);  // 500 ms
    s.sumAllTime += 10;
    CheckFPS(*app);
    EXPECT_FLOAT_EQ(s.fps, 60.0f);  // 30 frames in 0.5 s
    // 2 x 300 / 60 = 10 ms per frame.
    EXPECT_EQ(s.avgAllTime, 10);
    EXPECT_EQ(s.sumAllTime, 0);
    EXPECT_EQ(s.fpsFrames, 1);  // the new period starts counting at 1
}

// The average is 2 x sum / fps. Over a period of exactly half a second, fps / 2 equals the number
// of frames and the result is the true mean; a longer period inflates it.
TEST_F(FrameLoopTest, AveragesDivideByFpsNotByFrames) {
    Start();
    ShellState& s = app->shell;
    s.fpsTimer.Reset();
    s.fpsFrames = 10;
    s.sumKeyTime = 100;
    s.sumCountTime = 3;
    s.sumSoundTime = 5;
    s.sumDrawTime = 1;
    clock.advance(1000);  // a long period: 10 frames in 1 s
    CheckFPS(*app);
    EXPECT_FLOAT_EQ(s.fps, 10.0f);
    EXPECT_EQ(s.avgKeyTime, 20);   // 2 x 100 / 10, twice the mean per frame
    EXPECT_EQ(s.avgCountTime, 1);  // 0.6 -> 1
    EXPECT_EQ(s.avgSoundTime, 1);  // 1.0
    EXPECT_EQ(s.avgDrawTime, 0);   // 0.2 -> 0
    // 8 frames in 500 ms make 16 fps. Setting the count directly replaces running that many
    // frames.
    s.fpsFrames = 8;
    s.sumCountTime = 10;
    clock.advance(500);  // 16 fps: 2 x 10 / 16 = 1.25 -> 1
    CheckFPS(*app);
    EXPECT_EQ(s.avgCountTime, 1);
    s.fpsFrames = 4;
    s.sumCountTime = 5;
    clock.advance(500);  // 8 fps: 2 x 5 / 8 = 1.25; and 2 x 2 / 8 = 0.5 -> 0 (half to even)
    s.sumDrawTime = 2;
    CheckFPS(*app);
    // 0.5 is the tie that tells the rounding modes apart: half to even gives 0, half up would give
    // 1.
    EXPECT_EQ(s.avgDrawTime, 0);
}

TEST_F(FrameLoopTest, PacingSleepsOutThePeriodOrGoesOnAtOnce) {
    // The rate has to be set before Start, because StartUp works out frameRate and framePeriod_ms
    // from it.
    window.rate = 0;  // unknown refresh rate: 60 Hz
    Start();
    EXPECT_EQ(app->shell.frameRate, 60);
    EXPECT_NEAR(app->shell.framePeriod_ms, 16.67f, 0.01f);
    FrameLoop loop = BeginFrameLoop(*app);
    // The period is cut to whole milliseconds, 16.67 to 16, not rounded to 17.
    EXPECT_EQ(loop.period_ms, 16);

    int phaseCost = 5;
    // The hook holds phaseCost by reference, so each later assignment changes the cost of the next
    // frame without a new hook.
    app->shell.hooks.drawMain = [&](App&) { clock.advance(phaseCost); };
    clock.slept_ms = 0;
    RunFrame(*app, loop);
    EXPECT_EQ(clock.slept_ms, 11u);  // 16 - 5

    phaseCost = 40;  // an overrun: no sleep, no catch-up next time
    clock.slept_ms = 0;
    RunFrame(*app, loop);
    EXPECT_EQ(clock.slept_ms, 0u);
    phaseCost = 16;
    RunFrame(*app, loop);
    EXPECT_EQ(clock.slept_ms, 0u);
    // This frame shows that lost time is dropped. The 40 ms frame ended 24 ms late; with fixed
    // deadlines this one would still be 9 ms late and could not sleep, but it sleeps 16 - 1 = 15.
    phaseCost = 1;
    RunFrame(*app, loop);
    EXPECT_EQ(clock.slept_ms, 15u);

    // With VSYNC the frame waits for the blank and never sleeps.
    app->settings.vsync = true;
    // The frame still costs 1 ms, so without VSYNC it would sleep 15 ms again. The same loop
    // object is kept: the setting takes effect without another BeginFrameLoop.
    clock.slept_ms = 0;
    log.clear();
    RunFrame(*app, loop);
    EXPECT_EQ(clock.slept_ms, 0u);
    EXPECT_EQ(log, (std::vector<std::string>{"pump", "vblank"}));
}

TEST_F(FrameLoopTest, PhasesRunInOrderAndEachFillsItsOwnSum) {
    window.rate = 144;
    Start();
    FrameLoop loop = BeginFrameLoop(*app);
    EXPECT_EQ(loop.period_ms, 6);
    ShellHooks& h = app->shell.hooks;
    // The four costs differ, so time booked to the wrong sum would show. Together they take 10 ms,
    // more than the 6 ms period, so no sleep plays a part in this frame.
    h.keyMain = [&](App&) { log.push_back("key"), clock.advance(1); };
    h.countMain = [&](App&) { log.push_back("count"), clock.advance(2); };
    h.soundMain = [&](App&) { log.push_back("sound"), clock.advance(3); };
    h.drawMain = [&](App&) { log.push_back("draw"), clock.advance(4); };
    window.closeOnNextPump = false;
    app->shell.fpsTimer.Reset();
    RunFrame(*app, loop);
    EXPECT_EQ(log, (std::vector<std::string>{"pump", "key", "count", "sound", "draw"}));
    const ShellState& s = app->shell;
    EXPECT_EQ(s.sumKeyTime, 1);
    EXPECT_EQ(s.sumCountTime, 2);
    EXPECT_EQ(s.sumSoundTime, 3);
    EXPECT_EQ(s.sumDrawTime, 4);
    EXPECT_EQ(s.sumAllTime, 10);
}

TEST_F(FrameLoopTest, ACloseRequestBetweenFramesIsAnOrderlyQuit) {
    Start();
    FrameLoop loop = BeginFrameLoop(*app);
    bool drawn = false;
    app->shell.hooks.drawMain = [&](App&) { drawn = true; };
    window.closeOnNextPump = true;
    // The pump comes before the phases, so a close request ends the program with code 0 before
    // drawMain is reached, with no message box and no error.txt.
    EXPECT_EQ(ExpectExit([&] { RunFrame(*app, loop); }), 0);
    EXPECT_FALSE(drawn);
    EXPECT_TRUE(box.shown.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "error.txt"));
    EXPECT_NE(iniText().find("Key=\"Corvink\""), std::string::npos);
}

TEST_F(FrameLoopTest, AFailingPhaseEndsTheProgramNamingMain) {
    Start();
    FrameLoop loop = BeginFrameLoop(*app);
    app->shell.hooks.countMain = [](App&) { RaiseError(kErrDivisionByZero); };
    // Main's trap catches what a phase lets through.
    app->shell.hooks.keyMain = nullptr;
    // RunFrame does not handle the error itself. It passes up to RunTrapped, whose name argument
    // "Main" becomes the place named in the message, and the exit code is 1.
    EXPECT_EQ(ExpectExit([&] { RunTrapped(*app, "Main", [&] { RunFrame(*app, loop); }); }), 1);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_NE(box.shown[0].text.find("「ErrorNo.11 Division by zero @Main」"), std::string::npos);
}

TEST_F(FrameLoopTest, StartUpRunsItsStepsInOrder) {
    ShellHooks& h = app->shell.hooks;
    // The inner lambda copies the name pointer, since the parameter is gone once step returns; a
    // capture by reference would dangle when the hook runs.
    auto step = [&](const char* name) { return [this, name](App&) { log.push_back(name); }; };
    // False means no other copy is running, so start-up goes on; true would end it at this first
    // step.
    h.findRunningCopy = [&](App&) {
        log.push_back("findRunningCopy");
        return false;
    };
    h.fillLaneFormats = step("fillLaneFormats");
    h.setLayout = step("setLayout");
    h.initLayers = step("initLayers");
    h.initSoundDevice = [&](App&) {
        log.push_back("initSoundDevice");
        return true;
    };
    h.checkHiddenFiles = step("checkHiddenFiles");
    std::string seen;
    h.readCmdLine = [&](App&, std::string& line) {
        log.push_back("readCmdLine");
        seen = line;
        return false;
    };
    StartUp(*app, "  \"my song.bms\" -N12  ");
    const std::vector<std::string> expected = {
        "findRunningCopy", "create", "fillLaneFormats",
        // LoadConfig: a first start writes the defaults and reads them again
        "setLayout", "createDisplay", "initLayers", "initSoundDevice", "checkHiddenFiles",
        "readCmdLine", "show", "vblank"};
    EXPECT_EQ(log, expected);
    // Blanks around the command line are trimmed before the hook sees it, while the quotes and the
    // blank inside them stay.
    EXPECT_EQ(seen, "\"my song.bms\" -N12");
    const ShellState& s = app->shell;
    EXPECT_EQ(s.baseCaption, "Corvink 0.1.0");
    EXPECT_EQ(window.caption(), "Corvink 0.1.0");
    EXPECT_EQ(s.appPath, dir.string() + "/");
    EXPECT_EQ(ProgramFile(*app, "image\\font.png"), dir.string() + "/image/font.png");
    EXPECT_FLOAT_EQ(app->render.sinTable[0], 0.0f);
    // The table divides a full turn into 256 steps: index 64 is a quarter turn with sine 1, and
    // 192 is three quarters with sine -1.
    EXPECT_FLOAT_EQ(app->render.sinTable[64], 1.0f);
    EXPECT_NEAR(app->render.sinTable[192], -1.0f, 1e-6);
    EXPECT_EQ(app->chart.judgeRank, 3);
    EXPECT_EQ(app->chart.playLevel, "0");
    EXPECT_EQ(app->display.backBuffer.width, 587);
    EXPECT_EQ(app->display.backBuffer.height, 256);
    // The stopwatches run on the application's clock.
    clock.advance(25);
    // A stopwatch without a clock reads 0, so 25 proves that StartUp connected even the timer at
    // index 255.
    EXPECT_EQ(app->play.keyTimers[255].GetElapsedTime(), 25);
    EXPECT_EQ(app->play.playTimer.GetElapsedTime(), 25);
}

TEST_F(FrameLoopTest, ASecondStartEndsAtOnceWithoutWindowOrSettings) {
    app->shell.hooks.findRunningCopy = [](App&) { return true; };
    EXPECT_EQ(ExpectExit([&] { StartUp(*app, "x.bms"); }), 0);
    EXPECT_TRUE(log.empty());  // no window created
    EXPECT_FALSE(std::filesystem::exists(ini()));
}

TEST_F(FrameLoopTest, DeviceFailuresAreFatalWithTheirOwnNumbers) {
    struct Case {
        bool displayOk, soundOk;
        const char* boxLine;
    };
    // Both cases run on the same fixture and folder, so the box list is cleared each time while
    // error.txt gathers both failures. The checks after the loop thus also show that a new entry
    // does not replace the earlier one.
    for (const Case& c : {Case{false, true, "「ErrorNo.-2 DirectDraw init failed. @StartUp」"},
                          Case{true, false, "「ErrorNo.-3 DirectSound init failed. @StartUp」"}}) {
        SCOPED_TRACE(c.boxLine);
        box.shown.clear();
        window.displayOk = c.displayOk;
        app->shell.hooks.initSoundDevice = [&](App&) { return c.soundOk; };
        EXPECT_EQ(ExpectExit([&] { StartUp(*app, ""); }), 1);
        ASSERT_EQ(box.shown.size(), 1u);
        EXPECT_EQ(box.shown[0].title, "Corvink 0.1.0");
        EXPECT_NE(box.shown[0].text.find(c.boxLine), std::string::npos);
    }
    const std::string log = ReadFile(dir / "error.txt");
    EXPECT_NE(log.find("ErrorNo.-2 DirectDraw init failed. @StartUp/Corvink0.1.0\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("ErrorNo.-3 DirectSound init failed. @StartUp/Corvink0.1.0\r\n"),
              std::string::npos);
}

TEST_F(FrameLoopTest, NoWindowSystemEndsWithMinusOneAndKeepsTheSettings) {
    const std::string kept = "[Main]\r\nKey=\"Corvink\"\r\nX=3000\r\nY=1500\r\n";
    WriteFile(ini(), kept);
    window.systemOk = false;
    app->shell.baseCaption = "Corvink 0.1.0";
    // -1 is the error number in the message; the exit code is 1, as for the other fatal errors.
    EXPECT_EQ(ExpectExit([&] { StartUp(*app, ""); }), 1);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_NE(box.shown[0].text.find("「ErrorNo.-1 DirectX init failed. @StartUp」"),
              std::string::npos);
    EXPECT_NE(ReadFile(dir / "error.txt").find("ErrorNo.-1 DirectX init failed. @StartUp"),
              std::string::npos);
    // The failure comes before anything is written back, so the file must match byte for byte,
    // including the X and Y values.
    EXPECT_EQ(iniText(), kept);
    EXPECT_EQ(std::count(log.begin(), log.end(), "createDisplay"), 0);
}

TEST_F(FrameLoopTest, FrameRateIsAtLeastSixty) {
    for (auto [reported, expected] : {std::pair{0, 60}, {59, 60}, {60, 60}, {75, 75}, {144, 144}}) {
        window.rate = reported;
        EXPECT_EQ(GetFrameRate(*app), expected) << reported;
    }
    // A refresh rate query that throws must not stop the program: GetFrameRate falls back to 60,
    // as it does for a reported rate of 0.
    struct FailingQuery : FakeWindow {
        using FakeWindow::FakeWindow;
        int refreshRate() override { throw std::runtime_error("no display mode"); }
    } failing(&log);
    app->platform.window = &failing;
    EXPECT_EQ(GetFrameRate(*app), 60);
}

TEST_F(FrameLoopTest, AnInstalledCopyKeepsItsOwnFilesInTheConfigurationFolder) {
    const std::filesystem::path config = dir / "config";
    std::filesystem::create_directory(config);
    app->platform.configFolder = config.string();  // without the trailing "/"
    // Failing at the display makes one run produce both files: the default settings are written
    // before the display is created, and the failure then writes error.txt.
    window.displayOk = false;                      // a fatal error, logged
    EXPECT_EQ(ExpectExit([&] { StartUp(*app, ""); }), 1);
    EXPECT_EQ(app->shell.configPath, config.string() + "/");
    EXPECT_EQ(app->shell.appPath, dir.string() + "/");  // the data stay in the program folder
    EXPECT_NE(ReadFile(config / "cvk.ini").find("Key=\"Corvink\""), std::string::npos);
    EXPECT_NE(ReadFile(config / "error.txt").find("ErrorNo.-2"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "cvk.ini"));
    EXPECT_FALSE(std::filesystem::exists(dir / "error.txt"));
}

}  // namespace
}  // namespace cvk::test
