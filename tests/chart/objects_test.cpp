/*
 * Checks how data lines of a chart become entries in the object list, before any sorting. A
 * channel id is read as a base 36 number and mapped to a channel code and a kind, and each
 * non-zero pair of characters after the colon then becomes an object. Most tests load a small text
 * unsorted, because sorting rewrites positions, links and long-note kinds and removes duplicates.
 * The rest covers measure lengths, rejected measures and ids, and the growth of the list.
 */
#include <gtest/gtest.h>

#include "chart_test_util.h"

namespace cvk {
namespace {

using test::LoadText;
using test::Opt;

// Lanes 11, 51 and D1 share code 9 and differ only in kind: 8192, 16384 and -32768. The second
// digit does not map in sequence, as 16 gives 17 while 18 gives 14. Code 0 means the channel makes
// no object.
TEST(ChartObjects, ChannelMap) {
    struct Case {
        const char* channel;
        int16_t code;
        int32_t kind;
    } cases[] = {
        {"01", 2, 8192},   {"02", 3, 8192},   {"03", 27, 8192},   {"04", 4, 8192},
        {"06", 6, 8192},   {"07", 7, 8192},   {"08", 28, 8192},   {"09", 29, 8192},
        {"11", 9, 8192},   {"15", 13, 8192},  {"16", 17, 8192},   {"18", 14, 8192},
        {"19", 15, 8192},  {"21", 18, 8192},  {"26", 26, 8192},   {"28", 23, 8192},
        {"29", 24, 8192},  {"51", 9, 16384},  {"56", 17, 16384},  {"69", 24, 16384},
        {"D1", 9, -32768}, {"d1", 9, -32768}, {"E6", 26, -32768}, {"05", 0, 0},
        {"17", 0, 0},      {"27", 0, 0},      {"31", 0, 0},       {"49", 0, 0},
        {"57", 0, 0},      {"67", 0, 0},      {"D7", 0, 0},       {"E7", 0, 0},
        {"10", 0, 0},      {"1A", 0, 0},      {"00", 0, 0},       {"F1", 0, 0},
        {"!1", 0, 0},
    };
    for (const Case& c : cases) {
        int32_t kind = 0;
        EXPECT_EQ(MapChannel(Base36ToLong(c.channel), kind), c.code) << c.channel;
        // For an unmapped channel only the zero code is checked; what is left in kind is not part
        // of the contract tested here.
        if (c.code != 0) {
            EXPECT_EQ(kind, c.kind) << c.channel;
        }
    }
}

TEST(ChartObjects, DataLines) {
    auto c = LoadText(
        "#00111:0A000B00\n"  // two notes at slots 0 and 2 of 4
        "#00111:0A0\n"       // odd last character ignored: one note, slot 0 of 1
        "#0011199:01\n"      // characters after the sixth ignored
        "#00117:01\n#00127:01\n#00131:01\n#00105:01\n"  // nothing
        "#00203:78FFZZ00\n"                             // tempo 120 and 255; ZZ is not hexadecimal
        "#00351:0101\n#004D6:05\n",
        Opt().unsorted());
    const ChartModel& m = c.chart();
    // The nine are two, one and one from the first three lines, two tempos, two long-note objects
    // and one mine. The assertion must stop the test here, since the indexing below reaches o[8].
    ASSERT_EQ(m.objectCount, 9);
    const ChartObject* o = m.chartObjects.data();
    EXPECT_EQ(o[0].value, 10);
    EXPECT_EQ(o[0].position, Fixed::FromInt(0));
    // Before sorting, position holds the slot index and link the number of slots in the line.
    // Sorting needs both to work out the tick: slot 1 of 4 in measure 1 becomes 192 + 192 / 4 =
    // 240.
    EXPECT_EQ(o[0].link, 4);
    EXPECT_EQ(o[1].value, 11);
    EXPECT_EQ(o[1].position, Fixed::FromInt(2));
    EXPECT_EQ(o[2].link, 1);
    EXPECT_EQ(o[3].channel, 9);
    EXPECT_EQ(o[3].measure, 1);
    EXPECT_EQ(o[4].channel, kChBpmDirect);
    // Channel 03 values are hexadecimal, so 78 gives 7 x 16 + 8 = 120, while note ids are base 36.
    EXPECT_EQ(o[4].value, 120);
    EXPECT_EQ(o[5].value, 255);
    EXPECT_EQ(o[6].kind, kKindLongStart);
    EXPECT_EQ(o[8].kind, kKindMine);
    EXPECT_EQ(o[8].channel, 17);
    EXPECT_EQ(o[8].value, 5);
    EXPECT_EQ(m.lastMeasure, 4);
    // Four ordinary notes and both objects of channel 51. Each of those is still a start here;
    // sorting turns the second into an end and counts the pair once.
    EXPECT_EQ(m.noteCount[0], 6);  // the mine does not count
    EXPECT_TRUE(o[0].pending);
}

// A length is a factor of the 192-tick measure, so 0.75 gives 144. Zero, negative and non-numeric
// factors leave the default 192 in place.
TEST(ChartObjects, MeasureLengths) {
    auto c = LoadText(
        "#00102:0.75\n#00202:0.5\n#00302:0\n#00402:-1\n#00502:x\n#00602:2\n#00602:1.5\n#00111:01\n",
        Opt().unsorted());
    const auto& ms = c.chart().measures;
    EXPECT_EQ(ms[1].length, Fixed::FromInt(144));
    EXPECT_EQ(ms[2].length, Fixed::FromInt(96));
    EXPECT_EQ(ms[3].length, Fixed::FromInt(192));
    EXPECT_EQ(ms[4].length, Fixed::FromInt(192));
    EXPECT_EQ(ms[5].length, Fixed::FromInt(192));
    EXPECT_EQ(ms[6].length, Fixed::FromInt(288));  // the last one wins
}

TEST(ChartObjects, OutOfRangeMeasuresAndOddIdsAreIgnored) {
    auto c = LoadText("#-0111:01\n#+0111:01\n#1e511:01\n#ABC11:01\n#00111:!1-1\n#00111:1!\n",
                      Opt().unsorted());
    // Only "1!" decodes to a positive id (36 - 15); "!1" and "-1" are negative.
    // "+01" reads as measure 1 and "ABC" as measure 0 (no number); -1 and
    // 100000 have no place in the measure table.
    ASSERT_EQ(c.chart().objectCount, 3);
    EXPECT_EQ(c.chart().chartObjects[0].measure, 1);
    EXPECT_EQ(c.chart().chartObjects[1].measure, 0);
    // The character "!" counts as -15, its distance from "0", so "1!" is 1 x 36 - 15 = 21.
    EXPECT_EQ(c.chart().chartObjects[2].value, 21);
}

TEST(ChartObjects, ListGrowsByDoubling) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "#00101:01\n";
    auto c = LoadText(text, Opt().unsorted());
    EXPECT_EQ(c.chart().objectCount, 5000);
    // The size is one more than the upper bound that the load returns. 5000 objects do not fit
    // under 4096, which forces the step to 8192.
    EXPECT_EQ(c.chart().chartObjects.size(), 8193u);  // 1024 -> 2048 -> 4096 -> 8192
    EXPECT_EQ(c.result, 8192);
}

}  // namespace
}  // namespace cvk
