/*
 * Checks how the program ends: the wording of error entries, the order of the release steps, the
 * exit code, and what reaches error.txt, the message box and cvk.ini. The tests enter through
 * ShutDown itself or through Form_QueryUnload, StartUp and RunTrapped, which lead to the same end.
 * The hooks write to the log that FakeWindow also uses, so one comparison covers the order across
 * both. A quiet end gives code 0, a reported error 1.
 */
#include "shell/shutdown.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "shell/startup.h"
#include "shell_fixture.h"
#include "support/fifo_guard.h"

namespace cvk::test {
namespace {

TEST(ErrorLog, LineHasPrintZonesOf14ColumnsAndEndsInCrLf) {
    EXPECT_EQ(ErrorEntryText(-3, "DirectSound init failed.", "StartUp"),
              "ErrorNo.-3 DirectSound init failed. @StartUp/Corvink0.1.0");
    // The 10-character date gets 4 spaces and the 8-character time 6, so the entry starts at
    // column 28.
    EXPECT_EQ(ErrorLogLine("2026/12/19", "03:05:37", "E"), "2026/12/19    03:05:37      E\r\n");
    // A field of exactly 14 columns fills a zone; the next one begins 14 later.
    EXPECT_EQ(ErrorLogLine("12345678901234", "1", "E"),
              "12345678901234              1             E\r\n");
    // Columns count characters, not bytes.
    EXPECT_EQ(ErrorLogLine("2026年12月19日", "3時05分", "E"),
              "2026年12月19日   3時05分         E\r\n");
    std::string date, time;
    // Local time depends on the machine, so only the presence of the texts is checked.
    LocalDateTimeTexts(0, date, time);
    EXPECT_FALSE(date.empty());
    EXPECT_FALSE(time.empty());
}

TEST(ErrorLog, MessageBoxText) {
    // Unlike the log entry, the quoted part carries no program name and version after the
    // procedure.
    EXPECT_EQ(FatalMessageText(-2, "DirectDraw init failed.", "StartUp"),
              "予期せぬエラーが発生したので強制終了します。\r\n"
              "エラーの詳細はerror.txtを参照してください。\r\n"
              "「ErrorNo.-2 DirectDraw init failed. @StartUp」");
}

class ShutDownTest : public ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        app->shell.baseCaption = "Corvink 0.1.0";
        ShellHooks& h = app->shell.hooks;
        h.unSubClass = [this](App&) { log.push_back("unSubClass"); };
        h.releaseHidden = [this](App&) { log.push_back("releaseHidden"); };
        h.releaseSounds = [this](App&) { log.push_back("releaseSounds"); };
        h.releaseImages = [this](App&) { log.push_back("releaseImages"); };
        // On the virtual clock, so that a test can move time and see whether the timer still
        // follows.
        app->play.playTimer.setClock(&clock);
        // As if start-up had got as far as reading the settings, the state in which ShutDown saves
        // them.
        app->settings.configReadStarted = true;
    }
};

TEST_F(ShutDownTest, OrderlyQuitReleasesInOrderSavesAndShowsNothing) {
    app->settings.bgaMode = 1;
    EXPECT_EQ(ExpectExit([&] { Form_QueryUnload(*app); }), 0);
    // The whole log is compared, so an extra step such as "show" would fail here too.
    EXPECT_EQ(log, (std::vector<std::string>{"unSubClass", "releaseHidden", "releaseSounds",
                                             "releaseImages", "releaseDisplay"}));
    EXPECT_NE(iniText().find("BGA=1\r\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "error.txt"));
    EXPECT_TRUE(box.shown.empty());
    // Time moves first, so the reading of 0 cannot come from a clock that stood still.
    clock.advance(50);
    EXPECT_EQ(app->play.playTimer.GetElapsedTime(), 0);  // released
}

TEST_F(ShutDownTest, EmptyTextsMeanAQuietEnd) {
    // Each call lacks one part of a report: the text, the procedure, then a nonzero number. One
    // App serves all three because the exit only throws.
    EXPECT_EQ(ExpectExit([&] { ShutDown(*app, 13, "", "LoadConfig"); }), 0);
    EXPECT_EQ(ExpectExit([&] { ShutDown(*app, 13, "Type mismatch", ""); }), 0);
    EXPECT_EQ(ExpectExit([&] { ShutDown(*app, 0, "x", "y"); }), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "error.txt"));
    EXPECT_TRUE(box.shown.empty());
}

TEST_F(ShutDownTest, AFatalErrorIsLoggedAndShownEvenWhenStepsFail) {
    // Two kinds of failure, a program error and a plain standard exception; neither may stop the
    // later steps or replace the error being reported.
    app->shell.hooks.releaseSounds = [](App&) { RaiseError(kErrSubscript); };
    app->shell.hooks.releaseImages = [](App&) { throw std::runtime_error("broken"); };
    EXPECT_EQ(ExpectExit([&] { ShutDown(*app, -2, "DirectDraw init failed.", "StartUp"); }), 1);
    EXPECT_EQ(ExpectExit([&] { ShutDown(*app, 6, "Overflow", "CountPlay"); }), 1);
    // Two runs, two lines; the file grows.
    const std::string text = ReadFile(dir / "error.txt");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    const std::size_t second = text.find("\r\n") + 2;
    const std::string first = text.substr(0, second);
    // Only the end is compared, since the date and time in front vary.
    EXPECT_TRUE(first.ends_with("ErrorNo.-2 DirectDraw init failed. @StartUp/Corvink0.1.0\r\n"));
    EXPECT_TRUE(text.substr(second).ends_with("ErrorNo.6 Overflow @CountPlay/Corvink0.1.0\r\n"));
    // The date and time fields end on 14-column boundaries.
    const std::size_t entry = first.find("ErrorNo.");
    // With a date like 2026/12/19 and a time like 03:05:37 the entry is at 28. The offset is in
    // bytes, so it equals the column only while both texts are ASCII.
    EXPECT_EQ(entry % 14, 0u);
    EXPECT_EQ(first[entry - 1], ' ');
    EXPECT_NE(first[0], ' ');
    ASSERT_EQ(box.shown.size(), 2u);
    EXPECT_EQ(box.shown[0].title, "Corvink 0.1.0");
    EXPECT_EQ(box.shown[0].text, FatalMessageText(-2, "DirectDraw init failed.", "StartUp"));
    // The window is shown before the box, and the settings were still saved.
    EXPECT_NE(std::find(log.begin(), log.end(), "show"), log.end());
    EXPECT_NE(iniText().find("Key=\"Corvink\""), std::string::npos);
}

TEST_F(ShutDownTest, AFailureBeforeTheSettingsWereReadLeavesTheFileAlone) {
    const std::string user = "[Main]\r\nKey=\"Corvink\"\r\n[Option]\r\nHS=3.5\r\nBGA=0\r\n";
    WriteFile(ini(), user);
    window.displayOk = true;
    // Undoes the configReadStarted set in SetUp.
    app->settings = Settings{};
    // The window cannot be created: start-up ends before LoadConfig.
    struct NoWindow : FakeWindow {
        using FakeWindow::FakeWindow;
        void create(int, int) override { throw RuntimeError(kErrInvalidCall, "No video device"); }
    } broken(&log);
    app->platform.window = &broken;
    EXPECT_EQ(ExpectExit([&] { StartUp(*app, ""); }), 1);
    // The full text is compared, so a save that merely reformatted the file would fail as well.
    EXPECT_EQ(iniText(), user);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_TRUE(box.shown[0].text.ends_with("「ErrorNo.5 No video device @StartUp」"));
}

TEST_F(ShutDownTest, UnwritableFilesAreSkipped) {
    // A regular file used as a folder makes every path below it fail to open, even for root, whom
    // permission bits would not stop.
    WriteFile(dir / "plain", "x");
    app->shell.appPath = (dir / "plain").string() + "/";
    EXPECT_EQ(ExpectExit([&] { ShutDown(*app, 9, "Subscript out of range", "DrawMain"); }), 1);
    ASSERT_EQ(box.shown.size(), 1u);  // errors are still shown
}

// A FIFO named error.txt with no reader: the line is not written, and the
// box still comes at once.
TEST_F(ShutDownTest, AFifoNamedErrorTxtIsSkippedWithoutWaiting) {
    const std::string fifo = (dir / "error.txt").string();
    ASSERT_TRUE(MakeFifo(fifo));
    int code = -1;
    // ExpectExit sits inside the guarded body, so ProcessExit is caught there and the count is
    // still returned. 0 means the watcher's grace period never ran out.
    EXPECT_EQ(
        TimesBlockedOnFifo(
            fifo, [&] { code = ExpectExit([&] { ShutDown(*app, 6, "Overflow", "CountPlay"); }); }),
        0);
    EXPECT_EQ(code, 1);
    ASSERT_EQ(box.shown.size(), 1u);
    // Still a FIFO: it was not replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST_F(ShutDownTest, TrapsReportTheFailureWithTheProcedureName) {
    EXPECT_EQ(ExpectExit([&] { RunTrapped(*app, "KeyMain", [] { RaiseError(kErrOverflow); }); }),
              1);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_TRUE(box.shown[0].text.ends_with("「ErrorNo.6 Overflow @KeyMain」"));
    // Nothing failing: the body just runs.
    int ran = 0;
    // No ExpectExit here: a ProcessExit would escape and fail the test.
    RunTrapped(*app, "KeyMain", [&] { ++ran; });
    EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace cvk::test
