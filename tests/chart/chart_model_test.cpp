/*
 * Pins down how the chart model parses numbers, handles base-36 ids, counts notes and picks a key
 * format, largely through tables of input and expected result. The counting test runs hand-built
 * objects through CountNote and then DeleteObject on one model, so its steps depend on their
 * order. The format test fills a table of lane masks, ANDs a starting set with the masks of the
 * lanes used, and has ReduceFormat and FormatName turn what is left into a name.
 */
#include "chart/chart_model.h"

#include <gtest/gtest.h>

namespace cvk {
namespace {

// Blanks are dropped even between digits ("1 2" is 12), and text without a leading number gives 0.
// E or D starts an exponent, which is ignored when it has no digits. Hex FFFF reads as a signed
// 16-bit value, -1, while 10000 with its fifth digit is 65536.
TEST(ChartModel, LeadingNumberTable) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"", 0},
        {"abc", 0},
        {"12", 12},
        {"1 2", 12},
        {" \t\n7", 7},
        {"-3.5x", -3.5},
        {"+4", 4},
        {"--4", 0},
        {".5", 0.5},
        {"1.2.3", 1.2},
        {"1e3", 1000},
        {"2D2", 200},
        {"1E", 1},
        {"1e+", 1},
        {"3e-1", 0.3},
        {"&HFF", 255},
        {"&h7f", 127},
        {"&H78", 120},
        {"&HZZ", 0},
        {"&HFFFF", -1},
        {"&H10000", 65536},
        {"&H", 0},
        {"0.75", 0.75},
        {"120abc", 120},
        {"1e-400", 0},
        {"-", 0},
        {"007", 7},
        {"1,5", 1},
        // Zeros before the first significant exponent digit do not count.
        {"1E0000000000002", 100},
        {"5e-00000000000001", 0.5},
        {"3e000", 3},
        {"1e-0000000000000400", 0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(LeadingNumber(c.text), c.value) << c.text;
    // Too large a value throws, whereas too small a one quietly becomes 0, as 1e-400 does in the
    // table. The nine hex digits below need more than 32 bits.
    EXPECT_THROW(LeadingNumber("1e400"), RuntimeError);
    EXPECT_THROW(LeadingNumber("1e0000000000000400"), RuntimeError);
    EXPECT_THROW(LeadingNumber("&H123456789"), RuntimeError);
    // A hundred thousand digits still read (and overflow cleanly).
    EXPECT_THROW(LeadingNumber(std::string(100000, '9')), RuntimeError);
    EXPECT_DOUBLE_EQ(LeadingNumber("0." + std::string(100000, '0') + "1"), 0.0);
}

// Each character adds its digit times a power of 36: "1Z" is 1 * 36 + 35 = 71. Characters that are
// no digit or letter are not rejected: '!' counts as -15, so "!0" is -15 * 36 = -540. "ZZZZZZ"
// would be 2176782335, beyond int32_t, and gives 0.
TEST(ChartModel, Base36Table) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"00", 0},    {"01", 1},           {"0Z", 35},    {"0z", 35}, {"10", 36},
        {"ZZ", 1295}, {"zz", 1295},        {"", 0},       {"A", 10},  {"0!", -15},
        {"!0", -540}, {"ZZZZZ", 60466175}, {"ZZZZZZ", 0},  // six characters no longer fit
        {"1Z", 71},
    };
    for (const Case& c : cases) EXPECT_EQ(Base36ToLong(c.text), c.value) << c.text;
    // For these characters the digit is the distance from '0' (48), with the remainder by 36
    // keeping its sign: ' ' gives 32 - 48 = -16 and '~' gives 78 % 36 = 6.
    EXPECT_EQ(Base36Digit('/'), -1);
    EXPECT_EQ(Base36Digit(' '), -16);
    EXPECT_EQ(Base36Digit('~'), (126 - 48) % 36);
    EXPECT_EQ(Base36Char(0), '0');
    EXPECT_EQ(Base36Char(10), 'A');
    EXPECT_EQ(Base36Char(35), 'Z');
    EXPECT_EQ(ToBase36(7, 2), "07");
    EXPECT_EQ(ToBase36(4, 2), "04");
    EXPECT_EQ(ToBase36(1295, 2), "ZZ");
    EXPECT_EQ(ToBase36(1296, 2), "00");  // rightmost width characters
    EXPECT_EQ(ToBase36(36, 4), "0010");
    EXPECT_EQ(ToBase36(0, 0), "");
    int32_t a = 1, b = 2;
    SwapLong(a, b);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1);
}

TEST(ChartModel, CountAndDelete) {
    ChartModel chart;
    ChartObject note{kTrue16, 9, kKindNormal, 1, {}, {}, 5, 1, 0};
    ChartObject note2{kTrue16, 20, kKindLongStart, 1, {}, {}, 5, 2, 0};
    ChartObject mine{kTrue16, 9, kKindMine, 1, {}, {}, 5, 1, 0};
    ChartObject bar{kTrue16, 1, 0, 1, {}, {}, 0, 0, 0};
    ChartObject hidden{kTrue16, 9, kKindInvisible, 1, {}, {}, 5, 1, 0};
    // Slot 0 is the total; the note on channel 9 goes to slot 1 and the long start on channel 20
    // to slot 2. The mine, the bar and the invisible object add nothing, so deleting the first two
    // must not lower a count either.
    for (const ChartObject* o : {&note, &note2, &mine, &bar, &hidden}) CountNote(chart, *o);
    EXPECT_EQ(chart.noteCount, (std::array<int32_t, 3>{2, 1, 1}));
    DeleteObject(chart, mine);
    DeleteObject(chart, bar);
    EXPECT_EQ(chart.noteCount, (std::array<int32_t, 3>{2, 1, 1}));
    DeleteObject(chart, note2);
    EXPECT_EQ(chart.noteCount, (std::array<int32_t, 3>{1, 1, 0}));
    // DeleteObject clears the object where it stands. Channel 0 is what marks it as deleted to
    // loops over the list.
    EXPECT_EQ(note2.channel, 0);
    EXPECT_EQ(note2.kind, 0);
    EXPECT_EQ(note2.pending, 0);
    EXPECT_EQ(note2.value, 0);
    EXPECT_EQ(note2.link, 0);
    EXPECT_EQ(note2.position.raw, 0);
}

TEST(ChartModel, FormatsFromLanes) {
    std::array<int32_t, 18> lf{};
    FillLaneFormats(lf);
    EXPECT_EQ(lf[0], 32767);
    EXPECT_EQ(lf[5], 32754);
    EXPECT_EQ(lf[7], 192);
    EXPECT_EQ(lf[8], 32763);
    EXPECT_EQ(lf[9], 32767 & ~(1 | 2 | 4 | 64));
    EXPECT_EQ(lf[10], 32767 & ~(1 | 2 | 64));
    // Each mask holds the formats that allow a lane, and index 0 is lane 9. Start 196 is 128 + 64
    // + 4; lane 16 has mask 192, which removes the 4, so "PMS" turns into "PMS (BME-type)".
    auto withLanes = [&](int32_t start, std::initializer_list<int> lanes) {
        int32_t f = start;
        for (int lane : lanes) f &= lf[static_cast<size_t>(lane - 9)];
        return std::string(FormatName(ReduceFormat(f)));
    };
    // Starting sets of .bms, .bme and .pms files with no lane note.
    EXPECT_EQ(withLanes(32767, {}), "5KEYS");
    EXPECT_EQ(withLanes(32758, {}), "7KEYS");
    EXPECT_EQ(withLanes(196, {}), "PMS");
    // Channels 11-15 and 22-25 (lanes 9-13, 19-22) only: PMS.
    EXPECT_EQ(withLanes(32767, {9, 10, 11, 12, 13, 19, 20, 21, 22}), "PMS");
    EXPECT_EQ(withLanes(32767, {9, 10, 11, 12, 13, 19, 20, 21, 22, 17}), "10KEYS");
    EXPECT_EQ(withLanes(32767, {9, 10, 11, 12, 13, 19, 20, 21, 22, 14}), "14KEYS");
    EXPECT_EQ(withLanes(32767, {9, 14, 15, 17}), "7KEYS");
    EXPECT_EQ(withLanes(32767, {9, 17, 18, 26}), "10KEYS");
    EXPECT_EQ(withLanes(32, {9, 26}), "OCT/FP");
    EXPECT_EQ(withLanes(196, {16}), "PMS (BME-type)");
    EXPECT_EQ(withLanes(196, {16, 25}), "PMS (Double)");
    EXPECT_EQ(ReduceFormat(0), 0);
    EXPECT_STREQ(FormatName(0), "?");
    EXPECT_STREQ(FormatName(256), "?");
}

}  // namespace
}  // namespace cvk
