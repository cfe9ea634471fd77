// Broken and hostile chart text: the loader either reads it (ignoring what
// it cannot use) or ends with the fault the player reports; it never crashes
// or hangs.
#include <gtest/gtest.h>

#include <random>

#include "chart_test_util.h"

namespace cvk {
namespace {

using test::LoadText;
using test::Opt;

// Reads and, when there are objects, orders the text; a fault must come as
// a ProcedureError naming a loading procedure.
void LoadSurvives(const std::string& text) {
    try {
        auto c = LoadText(text);
        for (const ChartObject& o : c.chart().chartObjects) {
            if (o.channel == 0) continue;
            ASSERT_GE(o.measure, 0);
            ASSERT_LE(o.measure, 1000);
        }
    } catch (const ProcedureError& e) {
        EXPECT_FALSE(e.procedure().empty());
    }
}

TEST(ChartBadInput, RandomBytes) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 8; ++round) {
        std::string text(256 * 1024, '\0');
        for (char& ch : text) ch = static_cast<char>(rng());
        LoadSurvives(text);
        // Chart-shaped noise: '#' and line ends sprinkled among digits and letters.
        static const char kAlphabet[] = "#0123456789ABZz:. \r\n-&H!";
        for (char& ch : text) ch = kAlphabet[rng() % (sizeof kAlphabet - 1)];
        LoadSurvives(text);
    }
}

TEST(ChartBadInput, HugeSingleLines) {
    const size_t big = 50u * 1024 * 1024;
    {
        auto c = LoadText("#TITLE " + std::string(big, 'a') + "\n#00111:01\n", Opt().unsorted());
        EXPECT_EQ(c.chart().title.size(), big);
    }
    {
        std::string line(big, 'x');
        line[0] = '#';
        auto c = LoadText(line, Opt().unsorted());
        EXPECT_EQ(c.result, 0);
    }
    {
        auto c = LoadText(std::string(big, 'q'), Opt().unsorted());  // no '#': a comment
        EXPECT_EQ(c.result, 0);
    }
}

TEST(ChartBadInput, LongDataLines) {
    std::string values;
    for (int i = 0; i < 50000; ++i) values += "01";
    auto c = LoadText("#00111:" + values + "\n#00212:" + values + "0\n");
    EXPECT_EQ(c.chart().noteCount[0], 100000);
    EXPECT_EQ(c.onChannel(9)[1].position - c.onChannel(9)[0].position,
              Fixed::FromDouble(192.0 / 50000));
}

TEST(ChartBadInput, DeeplyNestedBlocks) {
    std::string text = "#RANDOM 1\n";  // every level draws 1, so every #IF 1 holds
    for (int i = 0; i < 200000; ++i) text += "#IF 1\n#RANDOM 1\n";
    text += "#00111:01\n";
    for (int i = 0; i < 100000; ++i) text += "#ENDIF\n";
    auto c = LoadText(text, Opt().unsorted());
    EXPECT_EQ(c.chart().objectCount, 1);
    EXPECT_GT(c.chart().randomStack.size(), 1u);
    // Nested levels inside a false block stay inactive however deep they go.
    std::string f = "#RANDOM 2\n#IF 2\n";
    for (int i = 0; i < 1000; ++i) f += "#RANDOM 1\n#IF 1\n";
    f += "#00111:01\n";
    EXPECT_EQ(LoadText(f, Opt().force({1}).unsorted()).result, 0);
}

TEST(ChartBadInput, PunctuationIdsAndChannels) {
    auto c = LoadText(
        "#WAV!! a.wav\n#BMP.. b.png\n#BPM-- 5\n#STOP** 4\n#BGA## 01 0 0 1 1 0 0\n"
        "#001!1:01\n#001-1:01\n#00111:..\n#00111:-!\n#00108:!!\n#00109:**\n#LNOBJ !!\n#00111:01\n");
    EXPECT_EQ(c.chart().noteCount[0], 1);
    EXPECT_EQ(c.onChannel(9).size(), 1u);
    for (const auto& r : c.app->chartTool.soundRecords) EXPECT_FALSE(r.named);
}

TEST(ChartBadInput, NumbersThatDoNotFitAreFaults) {
    // The player reports these through its fault routine.
    struct Case {
        const char* text;
        const char* procedure;
    } cases[] = {
        {"#BPM 1e39\n", "LoadBMSHeader"},
        {"#RANDOM 1e300\n", "LoadBMSLine"},
        {"#BGA01 01 1e10 0 0 0 0 0\n", "LoadBMSHeader"},
        {"#BPM 1e-40\n#00111:01\n", "PlayTimeCount"},
    };
    for (const Case& k : cases) {
        try {
            LoadText(k.text);
            ADD_FAILURE() << k.text;
        } catch (const ProcedureError& e) {
            EXPECT_EQ(e.procedure(), k.procedure) << k.text;
        }
    }
    // A measure length too small for four decimals makes a zero-length measure.
    auto c = LoadText("#00102:0.0000000001\n#00211:01\n");
    EXPECT_EQ(c.chart().measures[1].length, Fixed{});
}

}  // namespace
}  // namespace cvk
