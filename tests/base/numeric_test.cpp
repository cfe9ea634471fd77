/*
 * Pins down rounding, checked conversions, four-decimal fixed-point values, and the parsing and
 * printing of decimals, mostly through tables of inputs and results. RoundHalfEven is first fixed
 * by its own table and then serves as the reference for the integer conversions. Values that do
 * not fit are expected to raise RuntimeError, except in ParseDecimal, which reports them through
 * its result.
 */
#include "base/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace cvk {
namespace {

TEST(Numeric, RoundHalfEvenTable) {
    struct Case {
        double in, out;
    } cases[] = {{2.5, 2}, {3.5, 4},    {-2.5, -2},  {-3.5, -4}, {0.5, 0},
                 {1.5, 2}, {2.4999, 2}, {2.5001, 3}, {-0.5, 0},  {7, 7}};
    // Zeros compare equal whatever their sign, so -0.5 passes with either 0 or -0.
    for (const Case& c : cases) EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
}

TEST(Numeric, CheckedConversionsRaiseOverflow) {
    // The range applies to the rounded value: 255.4 becomes 255 and fits.
    EXPECT_EQ(ToByte(255.4), 255);
    EXPECT_EQ(ToInt16(-32768.4), -32768);
    EXPECT_EQ(ToInt32(2147483647.0), 2147483647);
    // -0.6 rounds to -1 and is out of range, whereas -0.5 would round to 0.
    for (double bad : {256.0, -0.6}) {
        try {
            ToByte(bad);
            ADD_FAILURE() << bad;
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), kErrOverflow);
            EXPECT_EQ(e.description(), "Overflow");
        }
    }
    EXPECT_THROW(ToInt16(32767.5), RuntimeError);  // rounds to 32768
    EXPECT_THROW(NarrowInt16(40000), RuntimeError);
}

// The integer conversions round exactly as RoundHalfEven does, on both sides
// of every half, on either sign and at the ends of the 32-bit range.
TEST(Numeric, ConversionsRoundAsRoundHalfEven) {
    // Ends of the range and extremes: -2147483648.5 rounds to the even -2147483648 and still fits,
    // and 4503599627370495.5 is the largest double with a half.
    std::vector<double> values = {-0.0,   2147483647.4, -2147483648.4,     -2147483648.5,
                                  1e-300, -1e-300,      4503599627370495.5};
    // Quarter steps from -10.25 to 10.25, each with the nearest double on either side, so values
    // just off a half are covered.
    for (int k = -41; k <= 41; ++k) {
        const double v = k / 4.0;
        values.insert(values.end(), {v, std::nextafter(v, 1e9), std::nextafter(v, -1e9)});
    }
    for (double v : values) {
        const double r = RoundHalfEven(v);
        if (r >= -2147483648.0 && r <= 2147483647.0) {
            EXPECT_EQ(ToInt32(v), static_cast<int32_t>(r)) << v;
        } else {
            EXPECT_THROW(ToInt32(v), RuntimeError) << v;
        }
        if (r >= -32768.0 && r <= 32767.0) {
            EXPECT_EQ(ToInt16(v), static_cast<int16_t>(r)) << v;
        }
    }
    EXPECT_THROW(ToInt32(2147483647.5), RuntimeError);  // rounds to 2^31
    // NaN compares false with both limits, so a check that only asks "below or above" would let it
    // through.
    EXPECT_THROW(ToInt32(std::nan("")), RuntimeError);
}

TEST(Numeric, FixedRoundsToFourDecimalsAndPrintsExactly) {
    // Scaled by 10000 this is 20000000.5, halfway between two raw values.
    EXPECT_EQ(Fixed::FromDouble(2000.00005).raw, 20000000);  // half to even
    EXPECT_EQ(Fixed::FromDouble(2000.000151).raw, 20000002);
    EXPECT_EQ(FormatFixed(Fixed::FromRaw(20000001)), "2000.0001");
    // The integer part is 0 here, so the sign cannot come from it.
    EXPECT_EQ(FormatFixed(Fixed::FromRaw(-5000)), "-0.5000");
    EXPECT_EQ(FormatFixed(kTimeNotComputed), "922337203685477.0000");
    EXPECT_THROW(Fixed::FromDouble(1e300), RuntimeError);
    // The raw value 9223372036854770000 lies 5807 below the signed 64-bit maximum, and 1000 adds
    // 10000000.
    EXPECT_THROW(kTimeNotComputed + Fixed::FromInt(1000), RuntimeError);
}

TEST(Numeric, ParseDecimalTellsUnderflowFromOverflow) {
    // Too large gives an infinity and too small gives 0, both accepted. The exponent alone does
    // not decide: 0.001e311 is 1e308 and fits, while 1000e-327 is 1e-324 and rounds to 0.
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"12.5", true, 12.5},
        {".3", true, 0.3},
        {"-2e3", true, -2000},
        {"1e-400", true, 0},
        {"-1e-400", true, 0},
        {"0.0001e-320", true, 0},
        {"1e400", true, HUGE_VAL},
        {"-1e400", true, -HUGE_VAL},
        {"0.001e311", true, 1e308},
        {"0.0001e312", true, 1e308},
        {"1000e-327", true, 0},
        {"1e99999999999999999999", true, HUGE_VAL},
        {"1e-99999999999999999999", true, 0},
        {"", false, 0},
        {"+1", false, 0},
        {"1x", false, 0},
        {"inf", false, 0},
        {"0x10", false, 0},
        {"-nan", false, 0},
        {"-", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No row expects -7, so an accepted text that leaves v unset is noticed.
        double v = -7.0;
        EXPECT_EQ(ParseDecimal(c.text, v), c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value);
        }
    }
}

TEST(Numeric, GeneralNumbersAndDecimalMasks) {
    // digits counts significant digits: 1e15 needs 16 and switches to an exponent, while
    // 123456789012345 just fits. Trailing zeros are dropped.
    struct General {
        double v;
        int digits;
        const char* text;
    } general[] = {
        {0, 15, "0"},
        {3, 15, "3"},
        {2.5, 15, "2.5"},
        {-0.25, 15, "-0.25"},
        {1e-5, 15, "1E-05"},
        {0.0001, 15, "0.0001"},
        {1e20, 15, "1E+20"},
        {123456789012345, 15, "123456789012345"},
        {1e15, 15, "1E+15"},
        {double(60.06f), 15, "60.060001373291"},
        {double(60.06f), 7, "60.06"},
        {1.0 / 3, 15, "0.333333333333333"},
    };
    for (const General& g : general) EXPECT_EQ(FormatGeneralNumber(g.v, g.digits), g.text) << g.v;

    // Halves move away from zero here, so 1.125 gives 1.13 and not 1.12. 2.675 gives 2.68 although
    // its double lies slightly below the half. minInt 0 omits a leading zero, and a negative value
    // that rounds to zero loses its sign.
    struct Mask {
        double v;
        int decimals, minInt;
        const char* text;
    } masks[] = {
        {1.125, 2, 1, "1.13"},   {0.125, 2, 0, ".13"},
        {50.25, 1, 1, "50.3"},   {2.675, 2, 1, "2.68"},
        {-1.125, 2, 1, "-1.13"}, {0, 2, 1, "0.00"},
        {0, 2, 0, ".00"},        {0.75, 2, 0, ".75"},
        {0.999, 2, 0, "1.00"},   {99.96, 1, 1, "100.0"},
        {59.94, 2, 1, "59.94"},  {0.004, 2, 1, "0.00"},
        {0.005, 2, 1, "0.01"},   {0.0004, 2, 1, "0.00"},
        {-0.001, 2, 1, "0.00"},  {1e20, 1, 1, "100000000000000000000.0"},
        {123.456, 0, 1, "123"},  {double(0.3f), 2, 0, ".30"},
    };
    for (const Mask& m : masks)
        EXPECT_EQ(FormatDecimals(m.v, m.decimals, m.minInt), m.text) << m.v << " " << m.decimals;
}

}  // namespace
}  // namespace cvk
