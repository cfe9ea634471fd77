// The command line: tokenizer, switches, chart paths, hand-off text, drops.
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "audio/audio_fixtures.h"
#include "audio/sound_device.h"
#include "shell/module_states.h"
#include "shell/shell_fixture.h"

namespace cvk::test {
namespace {

namespace fs = std::filesystem;

TEST(SplitCmdLine, Table) {
    struct Case {
        std::string line;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"a b", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a  b", {"a", "", "b"}},          // two spaces: an empty token
        {"", {""}},                        // one empty token to start with
        {"\"\"", {""}},                    // quotes vanish
        {"a\"b c\"d", {"ab cd"}},          // a quote toggles inside a token
        {"\"unclosed x", {"unclosed x"}},  // the quote state simply stays on
        {"a\tb", {"a\tb"}},                // only the space separates
        {" a ", {"", "a", ""}},            // the caller trims; blanks here make tokens
        {"-P -N0 \"/x/y z.bms\"", {"-P", "-N0", "/x/y z.bms"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitCmdLine(c.line), c.tokens) << c.line;
}

TEST(HasChartExtension, Table) {
    for (const char* ok :
         {"a.bms", "A.BME", "x/y.Bml", "z.pms", "t.TMP", ".bms", "a.bmson", "b c.BMSON", ".bmson"})
        EXPECT_TRUE(HasChartExtension(ok)) << ok;
    for (const char* no : {"a.bms ", "a.bmsx", "a.wav", "bms", "", "a.bm", "a.bmson ", "a.json"})
        EXPECT_FALSE(HasChartExtension(no)) << no;
}

TEST(JoinCommandLine, QuotesArgumentsWithSpaces) {
    const char* argv[] = {"corvink", "-P", "-N12", "/a b/c d.bms", "", "x"};
    EXPECT_EQ(JoinCommandLine(6, argv), "-P -N12 \"/a b/c d.bms\"  x");
    const char* none[] = {"corvink"};
    EXPECT_EQ(JoinCommandLine(1, none), "");
    // What the join gives, the tokenizer takes back apart.
    EXPECT_EQ(SplitCmdLine(JoinCommandLine(6, argv)),
              (std::vector<std::string>{"-P", "-N12", "/a b/c d.bms", "", "x"}));
}

class CommandLine : public ShellFixture {
  protected:
    std::string Chart(const std::string& name) {
        const fs::path p = dir / name;
        fs::create_directories(p.parent_path());
        WriteFile(p, "#TITLE t\r\n");
        return p.string();
    }
    bool Read(std::string line) { return ReadCmdLine(*app, line); }
    int32_t& state() { return app->play.playState; }
    int32_t& measure() { return app->play.startMeasure; }
};

TEST_F(CommandLine, MeasureSwitchTable) {
    struct Case {
        const char* line;
        int32_t measure;  // startMeasure afterwards, from 77 before
    };
    const Case cases[] = {
        {"-N0", 0},     {"-N12", 12},      {"-n12", 12},    {"-N999", 999},    {"-N1000", 0},
        {"-N12345", 0}, {"-N5X", 5},       {"-N0999.6", 0}, {"-N0999.4", 999}, {"-N", 0},
        {"-NA", 0},     {"-N-5", 0},       {"-N9999", 0},   {"-N012", 12},     {"-N2.5", 2},
        {"-N3.5", 4},   {"-N999.5", 0},  // above "N999" in code order
        {"-N7 -N8", 8}, {"-N7 -N1000", 7},
    };
    for (const Case& c : cases) {
        measure() = 77;
        Read(c.line);
        EXPECT_EQ(measure(), c.measure) << c.line;
    }
    // An empty line changes nothing, the measure included.
    measure() = 77;
    EXPECT_FALSE(Read(""));
    EXPECT_EQ(measure(), 77);
}

TEST_F(CommandLine, PlaySwitchTable) {
    struct Case {
        int32_t before;
        const char* line;
        int32_t after;
    };
    const Case cases[] = {
        {kStateIdle, "-P", kStatePlaying},
        {kStatePaused, "-P", kStatePlaying},  // continues at once
        {kStateLoadRequested, "-p", kStateLoadRequested},
        {kStateEnding, "-P", kStatePlaying},
        {kStateIdle, "-S", kStateIdle},  // stop while idle stays idle
        {kStatePlaying, "-s", kStateEnding},
        {kStatePaused, "-S", kStateEnding},
        {kStateLoadRequested, "-S", kStateEnding},
        {kStatePlaying, "-S -P", kStatePlaying},  // in the order they stand
        {kStatePlaying, "-P -S", kStateEnding},
        {kStatePlaying, "-X -PP - --P", kStatePlaying},  // unknown switches: nothing
    };
    for (const Case& c : cases) {
        state() = c.before;
        EXPECT_FALSE(Read(c.line)) << c.line;
        EXPECT_EQ(state(), c.after) << c.before << " " << c.line;
    }
}

TEST_F(CommandLine, FlagSwitches) {
    Read("-sp");
    EXPECT_TRUE(app->settings.singlePlay);
    EXPECT_FALSE(app->settings.forceReload);
    Read("-Fr");
    EXPECT_TRUE(app->settings.forceReload);
}

TEST_F(CommandLine, QuitSwitchEndsTheProgramQuietly) {
    EXPECT_EQ(ExpectExit([&] { Read("-P -q -N5"); }), 0);
    EXPECT_FALSE(fs::exists(dir / "error.txt"));
    EXPECT_TRUE(box.shown.empty());
}

TEST_F(CommandLine, StopSwitchStopsEverySoundWhileIdle) {
    testing::TempFolder tmp;
    const std::string wav = tmp.file("tone.wav");
    ASSERT_TRUE(testing::WriteSound(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1,
                                    testing::Sine(44100, 1, 440, 44100, 0.5)));
    OpenOfflineSound(SoundStatesOf(*app), 44100);
    clsSoundBuffer& s = app->chart.sounds[5];
    ASSERT_TRUE(s.init(wav));
    s.play();
    ASSERT_TRUE(s.isPlaying());
    Read("-S");
    EXPECT_FALSE(s.isPlaying());
    EXPECT_EQ(state(), kStateIdle);
    ReleaseSounds(app->audio, app->chart.sounds);
}

TEST_F(CommandLine, ChartPaths) {
    const std::string spaced = Chart("my songs/song.bms");
    const std::string plain = Chart("a.BME");
    const std::string other = Chart("b.pms");
    WriteFile(dir / "notes.txt", "x");
    fs::create_directories(dir / "folder.bms");

    // Without quotes the path with a space is split and not found.
    EXPECT_FALSE(Read(spaced));
    EXPECT_EQ(state(), kStateIdle);
    EXPECT_TRUE(Read("\"" + spaced + "\""));
    EXPECT_EQ(app->settings.chartPath, spaced);
    EXPECT_EQ(state(), kStateLoadRequested);

    // A trailing space after the extension inside the quotes: no chart.
    state() = kStateIdle;
    EXPECT_FALSE(Read("\"" + plain + " \""));
    // Missing file, other extension, a folder with a chart's name, a wildcard.
    EXPECT_FALSE(Read((dir / "missing.bms").string()));
    EXPECT_FALSE(Read((dir / "notes.txt").string()));
    EXPECT_FALSE(Read((dir / "folder.bms").string()));
    EXPECT_FALSE(Read((dir / "*.BME").string()));
    EXPECT_EQ(state(), kStateIdle);
    EXPECT_EQ(app->settings.chartPath, spaced);

    // The last path wins; a -N after the path still applies.
    EXPECT_TRUE(Read(plain + " " + other + " -N12"));
    EXPECT_EQ(app->settings.chartPath, other);
    EXPECT_EQ(measure(), 12);
    // A new line starts from measure 0 again.
    EXPECT_TRUE(Read(plain));
    EXPECT_EQ(measure(), 0);
    // -P after a path keeps the load request.
    EXPECT_TRUE(Read("-P " + other + " -P"));
    EXPECT_EQ(state(), kStateLoadRequested);
}

TEST_F(CommandLine, HandOffTextIsCutAtNulAndTrimmed) {
    const std::string chart = Chart("x y.bml");
    ReceiveHandOff(*app, std::string("  -N3 \"") + chart + "\"  " + std::string("\0\0\0-N9", 6));
    EXPECT_EQ(app->settings.chartPath, chart);
    EXPECT_EQ(measure(), 3);
    EXPECT_EQ(state(), kStateLoadRequested);
}

// The process's own arguments travel as a list: a file name holding a double
// quote reaches the token reader whole, at start-up
// and handed to a running copy alike; typed text still goes through the
// tokenizer.
TEST_F(CommandLine, ArgumentsComeWholeThroughTheListText) {
    const std::string quoted = Chart("say \"hi\" .bms");
    const std::string other = Chart("\"a\".bme");
    const char* argv[] = {"corvink", quoted.c_str(), "-N4", ""};
    const std::string list = ArgumentListText(4, argv);
    std::vector<std::string> args;
    ASSERT_TRUE(SplitArgumentList(list, args));
    EXPECT_EQ(args, (std::vector<std::string>{quoted, "-N4", ""}));
    EXPECT_FALSE(SplitArgumentList("-N4 " + quoted, args));
    EXPECT_EQ(ArgumentListText(1, argv), "");

    std::string line = list;
    EXPECT_TRUE(ReadCmdLine(*app, line));
    EXPECT_EQ(app->settings.chartPath, quoted);
    EXPECT_EQ(measure(), 4);
    state() = kStateIdle;
    const char* otherArgv[] = {"corvink", other.c_str()};
    EXPECT_TRUE(ReceiveHandOff(*app, ArgumentListText(2, otherArgv)).usable);
    EXPECT_EQ(app->settings.chartPath, other);
    EXPECT_EQ(state(), kStateLoadRequested);
    // Joined into one text, the quote toggles quoting and the name is lost.
    state() = kStateIdle;
    EXPECT_FALSE(Read(JoinCommandLine(2, argv)));
    EXPECT_EQ(state(), kStateIdle);
}

// The verdict that goes back to the second start: usable when a token was a
// chart or a known switch.
TEST_F(CommandLine, HandOffIsUsableWithAChartOrAKnownSwitch) {
    const std::string chart = Chart("ok.bms");
    const struct {
        std::string line;
        bool usable;
    } cases[] = {
        {chart, true},
        {"-p", true},
        {"-N5X", true},  // the measure switch's text test
        {"-fr -SP", true},
        {"", false},
        {"   ", false},
        {"-X -N1000 -", false},
        {"-N9\n\n9E99999/", false},  // passes the text test, overflows: dropped, no crash
        {(dir / "missing.bms").string(), false},
        {(dir / "readme.txt").string(), false},
    };
    for (const auto& c : cases) {
        const HandOffResult r = ReceiveHandOff(*app, c.line);
        EXPECT_EQ(r.usable, c.usable) << "\"" << c.line << "\"";
        EXPECT_EQ(r.reason.empty(), c.usable) << "\"" << c.line << "\"";
    }
}

TEST_F(CommandLine, DropOpensTheFirstChartFromMeasureZero) {
    const std::string first = Chart("one.bms");
    const std::string second = Chart("two \"quoted\".bme");
    measure() = 40;
    Form_OLEDragDrop(*app, {(dir / "readme.txt").string(), second, first});
    EXPECT_EQ(app->settings.chartPath, second);
    EXPECT_EQ(measure(), 0);
    EXPECT_EQ(state(), kStateLoadRequested);
}

TEST_F(CommandLine, DroppedFileNamedLikeASwitchIsNotASwitch) {
    WriteFile(dir / "-Q", "x");
    state() = kStatePlaying;
    Form_OLEDragDrop(*app, {"-Q", "-S"});
    EXPECT_EQ(state(), kStatePlaying);
}

}  // namespace
}  // namespace cvk::test
