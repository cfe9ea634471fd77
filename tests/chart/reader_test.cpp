#include <gtest/gtest.h>

#include <set>

#include "chart/chart_util.h"
#include "chart_test_util.h"
#include "platform/timer.h"
#include "support/stub_window.h"

namespace cvk {
namespace {

using test::LoadOptions;
using test::LoadText;
using test::Opt;

TEST(ChartReader, LineEndsAreAllAlike) {
    const char* body[] = {"#TITLE T", "#00111:01020304", "#00212:0A"};
    std::string crlf, cr, lf, mixed;
    for (const char* l : body)
        crlf += std::string(l) + "\r\n", cr += std::string(l) + "\r", lf += std::string(l) + "\n";
    mixed = std::string(body[0]) + "\r\n" + body[1] + "\r" + body[2] + "\n";
    for (const std::string& text : {crlf, cr, lf, mixed}) {
        auto c = LoadText(text, Opt().unsorted());
        EXPECT_EQ(c.chart().title, "T");
        EXPECT_EQ(c.chart().objectCount, 5);
        EXPECT_EQ(c.result, 1024);  // upper bound of the unsorted list
    }
}

TEST(ChartReader, CommandAndParameterCutting) {
    struct Case {
        const char* line;
        const char* title;
    } cases[] = {
        {"#TITLE My Song", "My Song"},
        {"   #TITLE  My Song  ", " My Song"},  // the line is trimmed, then one separator goes
        {"#title:A:B", "A:B"},
        {"#TITLE", ""},
        {"#TITLE\tX", "unset"},  // a tab does not separate
        {"#TITLE2 X", "unset"},
        {"TITLE X", "unset"},
        {"\t#TITLE X", "unset"},  // tabs are not trimmed: not a command
    };
    for (const Case& c : cases) {
        auto r = LoadText(std::string("#TITLE unset\n") + c.line + "\n", Opt().unsorted());
        EXPECT_EQ(r.chart().title, c.title) << c.line;
    }
}

TEST(ChartReader, WorkedNestingOfRandomBlocks) {
    test::ChartHarness app;
    ResetChartModel(app);
    app.chartTool.forcedRandomValues = {1, 3};
    struct Step {
        const char* line;
        std::vector<RandomLevel> stack;
    } steps[] = {
        {"#RANDOM 2", {{1, -1, 0}}},
        {"#IF 1", {{1, -1, -1}}},
        {"#RANDOM 3", {{1, -1, -1}, {3, -1, 0}}},
        {"#IF 2", {{1, -1, -1}, {3, 0, -1}}},
        {"#ENDIF", {{1, -1, -1}, {3, -1, 0}}},
        {"#ENDIF", {{1, -1, 0}}},
        {"#ENDIF", {{1, -1, 0}}},  // nothing open: unchanged
    };
    for (const Step& s : steps) {
        LoadBMSLine(app, s.line);
        ASSERT_EQ(app.chart.randomStack.size(), s.stack.size()) << s.line;
        for (size_t i = 0; i < s.stack.size(); ++i) {
            EXPECT_EQ(app.chart.randomStack[i].value, s.stack[i].value) << s.line << " " << i;
            EXPECT_EQ(app.chart.randomStack[i].active, s.stack[i].active) << s.line << " " << i;
            EXPECT_EQ(app.chart.randomStack[i].inIf, s.stack[i].inIf) << s.line << " " << i;
        }
    }
    EXPECT_EQ(app.chart.randomTrace, ">1/2>3/3");
}

TEST(ChartReader, ControlCommandSpellings) {
    // #random in lower case draws; #IF2 is not an #IF; #END IF closes;
    // #END alone and #ENDRANDOM are ignored.
    auto c = LoadText(
        "#random 4\n#IF2\n#IF 3\n#TITLE three\n#END IF\n#IF 2\n#TITLE two\n#END\n#ENDRANDOM\n"
        "#GENRE still in two\n#ENDIF\n#ARTIST after\n#00111:01\n",
        Opt().force({3}).unsorted());
    EXPECT_EQ(c.chart().title, "three");
    EXPECT_EQ(c.chart().genre, "");
    EXPECT_EQ(c.chart().artist, "after");
    EXPECT_EQ(c.chart().randomTrace, ">3/4");
    auto r = LoadText("#RONDAM 2\n#IF 2\n#TITLE rondam\n#ENDIF\n#00111:01\n", Opt().force({2}));
    EXPECT_EQ(r.chart().title, "rondam");
}

TEST(ChartReader, FalseBlocksSkipHeaderAndDataLines) {
    auto c = LoadText("#RANDOM 2\n#IF 2\n#TITLE no\n#WAV01 a.wav\n#00111:01\n#ENDIF\n",
                      Opt().force({1}).unsorted());
    EXPECT_EQ(c.chart().title, "");
    EXPECT_FALSE(c.app->chartTool.soundRecords[1].named);
    EXPECT_EQ(c.result, 0);    // every line lay in a false block: no object
    EXPECT_TRUE(c.app->idle);  // play goes idle
}

TEST(ChartReader, RepeatedDrawsReplaceAndTrace) {
    auto c = LoadText("#RANDOM 2\n#RANDOM 2\n#IF 1\n#00111:01\n#ENDIF\n", Opt().force({2, 1}));
    EXPECT_EQ(c.chart().randomTrace, ">2/2>1/2");
    EXPECT_EQ(c.chart().noteCount[0], 1);
    // Ranges written as decimals keep their form in the trace.
    auto d = LoadText("#RANDOM 2.5\n#00111:01\n", Opt().force({2}));
    EXPECT_EQ(d.chart().randomTrace, ">2/2.5");
}

TEST(ChartReader, DrawsStayInRange) {
    // Range 0 or not a number always draws 1; a negative range N draws N+1..1.
    for (const char* range : {"0", "abc"}) {
        auto c = LoadText(std::string("#RANDOM ") + range + "\n#00111:01\n", Opt().unsorted());
        EXPECT_EQ(c.chart().randomStack[0].value, 1) << range;
    }
    std::set<int32_t> seen3, seenNeg;
    test::ChartHarness app;
    ResetChartModel(app);
    for (int i = 0; i < 400; ++i) {
        LoadBMSLine(app, "#RANDOM 3");
        seen3.insert(app.chart.randomStack[0].value);
        LoadBMSLine(app, "#RANDOM -3");
        seenNeg.insert(app.chart.randomStack[0].value);
    }
    EXPECT_EQ(seen3, (std::set<int32_t>{1, 2, 3}));
    // N + 1 to 1, where 1 needs a draw of exactly 0.
    EXPECT_TRUE(seenNeg.count(-2) && seenNeg.count(-1) && seenNeg.count(0));
    EXPECT_GE(*seenNeg.begin(), -2);
    EXPECT_LE(*seenNeg.rbegin(), 1);
}

TEST(ChartReader, TitleLine) {
    EXPECT_EQ(LoadText("#GENRE Trance\n#TITLE Sky\n#00111:01\n").chart().displayTitle,
              "[Trance] Sky / Unknown Artist ");
    EXPECT_EQ(LoadText("#ARTIST A\n#00111:01\n").chart().displayTitle, "No Title / A ");
}

// A window that records its caption.
class CaptionWindow : public test::StubWindow {
  public:
    std::string text;
    void setCaption(const std::string& c) override { text = c; }
    std::string caption() const override { return text; }
};

// A clock that moves one millisecond every time it is read.
class TickingClock : public IClock {
  public:
    uint32_t now = 0;
    uint32_t timeGetTime() override { return now++; }
    void sleep(uint32_t ms) override { now += ms; }
};

TEST(ChartReader, PumpsAtMostEveryFewMillisecondsAndShowsProgress) {
    test::ChartHarness app;
    CaptionWindow window;
    TickingClock clock;
    app.window = &window;
    app.clock = &clock;
    window.text = "Corvink - Now Loading";
    ResetChartModel(app);
    int pumps = 0;
    app.hooks.pumpMessages = [&] { ++pumps; };
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "#00111:01\n";
    EXPECT_GT(LoadBMSText(app, text), 0);
    // The clock moves about 2 ms per line (pump check and progress ticker).
    EXPECT_GT(pumps, 3000 / 8);
    EXPECT_LT(pumps, 3000);
    EXPECT_EQ(window.text.rfind("Corvink - Now Loading...", 0), 0u) << window.text;
    EXPECT_EQ(window.text.substr(window.text.size() - 9), "\xE2\x97\x8F\xE2\x96\xBC\xE2\x97\x8F");
}

TEST(ChartReader, NewLoadRequestAbandonsTheRead) {
    test::ChartHarness app;  // no clock: pumps every 1024 lines
    ResetChartModel(app);
    bool requested = false;
    app.hooks.pumpMessages = [&] { requested = true; };
    app.hooks.loadRequested = [&] { return requested; };
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "#00111:01\n";
    EXPECT_EQ(LoadBMSText(app, text), 0);
    EXPECT_EQ(app.chart.objectCount, 1023);
}

TEST(ChartReader, TextDecoding) {
    // Shift_JIS "テスト" and the same in UTF-8, with and without a mark.
    const std::string sjis = "#TITLE \x83\x65\x83\x58\x83\x67\n#00111:01\n";
    const std::string utf8 = "#TITLE \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\n#00111:01\n";
    EXPECT_EQ(LoadText(sjis).chart().title, "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88");
    EXPECT_EQ(LoadText(utf8).chart().title, "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88");
    EXPECT_EQ(LoadText("\xEF\xBB\xBF" + utf8).chart().title,
              "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88");
    // A file with a UTF-8 mark stays UTF-8; stray bytes in it become "?".
    EXPECT_EQ(DecodeChartText("\xEF\xBB\xBF"
                              "a\xFF\xE3\x83\x86"),
              "a?\xE3\x83\x86");
    // Half-width katakana and a byte that is no character in either.
    EXPECT_EQ(DecodeChartText("\xB1\x80"), "\xEF\xBD\xB1?");
}

TEST(ChartReader, EarthquakeCollectsObeyedLines) {
    auto c = LoadText("#RANDOM 2\n#IF 1\n#TITLE a\n#ENDIF\n#IF 2\n#TITLE b\n#ENDIF\n#00111:01\n",
                      Opt().force({2}).unsorted().hidden(kHiddenEarthquake));
    EXPECT_EQ(c.chart().resolvedLines, "#TITLE b\r\n#00111:01\r\n");
    auto d = LoadText("#TITLE b\n#00111:01\n", Opt().unsorted());
    EXPECT_EQ(d.chart().resolvedLines, "");
}

}  // namespace
}  // namespace cvk
