// The main window's events on a running chart: the wheel, a move by the
// title bar, the open dialog; and the dialog program started without a shell.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/file_chooser.h"
#include "play/play_fixture.h"
#include "play/play_seek.h"
#include "shell/command_line.h"

namespace cvk::test {
namespace {

namespace fs = std::filesystem;

// Eight measures of one background note each.
std::string EightMeasures() {
    std::string text = "#BPM 120\n#WAV01 a.wav\n";
    for (int m = 0; m < 8; ++m) text += "#00" + std::to_string(m) + "01:01\n";
    return text;
}

class ScriptedChooser : public IFileChooser {
  public:
    bool chooseExistingFile(const std::string& title, const std::string& preset,
                            const std::vector<FileFilter>& filters, std::string& out,
                            const std::function<void()>&) override {
        ++shown;
        if (state) stateWhenShown = *state;
        lastTitle = title;
        lastPreset = preset;
        lastFilters = filters;
        if (answer.empty()) return false;
        out = answer;
        return true;
    }
    int shown = 0;
    const int32_t* state = nullptr;
    int32_t stateWhenShown = -1;
    std::string answer, lastTitle, lastPreset;
    std::vector<FileFilter> lastFilters;
};

class WindowEvents : public PlayFixture {
  protected:
    void SetUp() override {
        writeRamp("a.wav", 100);
        loadChart(EightMeasures());
        app.platform.fileChooser = &chooser;
        chooser.state = &app.play.playState;
        app.shell.baseCaption = "Corvink 0.1.0";
    }
    ScriptedChooser chooser;
};

TEST_F(WindowEvents, WheelSeeksOneMeasurePerNotch) {
    SeekBMS(PlayStatesOf(app), 3);
    ASSERT_EQ(app.play.nowMeasure, 3);
    Form_MouseWheel(app, 1);  // away from the user: back
    EXPECT_EQ(app.play.nowMeasure, 2);
    Form_MouseWheel(app, -3);  // three notches toward the user in one event
    EXPECT_EQ(app.play.nowMeasure, 5);
    Form_MouseWheel(app, 0);
    EXPECT_EQ(app.play.nowMeasure, 5);
    // Also while paused; the seek keeps the measure inside the chart.
    PausePlay(PlayStatesOf(app));
    Form_MouseWheel(app, 9);
    EXPECT_EQ(app.play.nowMeasure, 0);
}

TEST_F(WindowEvents, TitleBarMovePausesAndThePointerResumes) {
    Form_TitleBarDrag(app);
    EXPECT_EQ(app.play.playState, kStatePaused);
    EXPECT_TRUE(app.play.menuPaused);
    Form_TitleBarDrag(app);  // more move events while paused change nothing
    Form_TitleBarRelease(app);
    EXPECT_EQ(app.play.playState, kStatePlaying);
    EXPECT_FALSE(app.play.menuPaused);

    // A pause made with the 0 key is never undone by the window.
    PausePlay(PlayStatesOf(app));
    Form_TitleBarDrag(app);
    Form_TitleBarRelease(app);
    EXPECT_EQ(app.play.playState, kStatePaused);

    // A drag while idle pauses nothing, and its release starts nothing.
    app.play.playState = kStateIdle;
    Form_TitleBarDrag(app);
    Form_TitleBarRelease(app);
    EXPECT_EQ(app.play.playState, kStateIdle);
    EXPECT_FALSE(app.play.menuPaused);
}

TEST_F(WindowEvents, OpenDialogRequestsTheChosenChartOrThePreviousOne) {
    const std::string previous = app.settings.chartPath;
    std::ofstream(previous) << "#TITLE x\n";
    const std::string other = folder.file("other.bms");
    std::ofstream(other) << "#TITLE y\n";
    app.play.startMeasure = 6;
    chooser.answer = other;
    Form_DblClick(app);
    EXPECT_EQ(chooser.shown, 1);
    EXPECT_EQ(chooser.lastPreset, previous);  // the last chart preselected
    ASSERT_EQ(chooser.lastFilters.size(), 2u);
    EXPECT_EQ(chooser.lastFilters[0].name, "BMS files (*.bms,*.bme,*.bml,*.pms,*.bmson)");
    EXPECT_EQ(chooser.lastFilters[0].patterns.back(), "*.bmson");
    EXPECT_EQ(app.settings.chartPath, other);
    EXPECT_EQ(app.play.startMeasure, 0);
    EXPECT_EQ(app.play.playState, kStateLoadRequested);

    // Cancelled while playing: paused first, then the same chart again from 0.
    loadChart(EightMeasures());
    app.settings.chartPath = other;
    chooser.answer.clear();
    SeekBMS(PlayStatesOf(app), 4);
    Form_DblClick(app);
    EXPECT_EQ(chooser.stateWhenShown, kStatePaused);
    EXPECT_EQ(app.settings.chartPath, other);
    EXPECT_EQ(app.play.playState, kStateLoadRequested);
    EXPECT_EQ(app.play.startMeasure, 0);

    // A preset that no longer exists opens its folder; no folder: the program folder.
    app.settings.chartPath = folder.file("gone.bms");
    Form_DblClick(app);
    EXPECT_EQ(chooser.lastPreset, folder.file(""));
    app.settings.chartPath = "/no/such/folder/x.bms";
    app.shell.appPath = "/prog/";
    Form_DblClick(app);
    EXPECT_EQ(chooser.lastPreset, "/prog/");
}

TEST(ZenityFileChooser, ArgumentsAndAnswerPassWithoutAShell) {
    cvk::testing::TempFolder tmp;
    const std::string chart = tmp.file("a b $(x) 'q\".bms");
    std::ofstream(chart) << "x";
    // A stand-in for zenity that records its arguments one per line and
    // answers with the chart's path.
    const std::string script = tmp.file("chooser");
    {
        std::ofstream s(script);
        s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n"
             "sleep \"${CVK_DELAY:-0}\" & echo $! > \"$0.child\"; wait $!\n"
             "printf '%s\\n' \"$CVK_ANSWER\"\n"
             "exit \"${CVK_STATUS:-0}\"\n";
    }
    chmod(script.c_str(), 0755);
    ZenityFileChooser chooser(script);
    const std::vector<FileFilter> filters = {{"BMS", {"*.bms", "*.pms"}}, {"All", {"*"}}};
    setenv("CVK_ANSWER", chart.c_str(), 1);
    std::string chosen;
    ASSERT_TRUE(chooser.chooseExistingFile("T i", "/start dir/", filters, chosen));
    EXPECT_EQ(chosen, chart);
    std::ifstream in(script + ".args");
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);) args.push_back(line);
    EXPECT_EQ(args, (std::vector<std::string>{
                        "--file-selection", "--title=T i", "--filename=/start dir/",
                        "--file-filter=BMS | *.bms *.BMS *.pms *.PMS", "--file-filter=All | *"}));
    // While the dialog is open, the caller's waiting step keeps running.
    setenv("CVK_DELAY", "0.3", 1);
    int waits = 0;
    ASSERT_TRUE(chooser.chooseExistingFile("T", "", filters, chosen, [&] { ++waits; }));
    EXPECT_GE(waits, 3);
    // The program ending while the dialog is open ends the dialog too.
    setenv("CVK_DELAY", "20", 1);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_THROW(chooser.chooseExistingFile("T", "", filters, chosen, [] { throw ProcessExit{0}; }),
                 ProcessExit);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    unsetenv("CVK_DELAY");
    // And what it started (here the stand-in's sleep) ends with it.
    std::string child;
    std::ifstream(script + ".child") >> child;
    ASSERT_FALSE(child.empty());
    auto gone = [&] {
        std::ifstream stat("/proc/" + child + "/stat");
        std::string pid, name, state;
        return !(stat >> pid >> name >> state) || state == "Z";  // a zombie has ended
    };
    for (int i = 0; i < 200 && !gone(); ++i) usleep(10000);
    EXPECT_TRUE(gone()) << "the dialog's child " << child << " outlived it";
    // Cancelled (status 1), or an answer that is no existing file: nothing chosen.
    setenv("CVK_STATUS", "1", 1);
    EXPECT_FALSE(chooser.chooseExistingFile("T", "", filters, chosen));
    setenv("CVK_STATUS", "0", 1);
    setenv("CVK_ANSWER", tmp.file("missing.bms").c_str(), 1);
    EXPECT_FALSE(chooser.chooseExistingFile("T", "", filters, chosen));
    unsetenv("CVK_ANSWER");
    unsetenv("CVK_STATUS");
    EXPECT_FALSE(ZenityFileChooser(tmp.file("no-such-program"))
                     .chooseExistingFile("T", "", filters, chosen));
}

}  // namespace
}  // namespace cvk::test
