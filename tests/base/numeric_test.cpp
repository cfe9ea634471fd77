#include "base/numeric.h"

#include <gtest/gtest.h>

namespace cvk {
namespace {

TEST(Numeric, RoundHalfEvenTable) {
    struct Case {
        double in, out;
    } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.5, 0}, {1.5, 2},
                 {2.4999, 2}, {2.5001, 3}, {-0.5, 0}, {7, 7}};
    for (const Case& c : cases) EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
}

TEST(Numeric, CheckedConversionsRaiseOverflow) {
    EXPECT_EQ(ToByte(255.4), 255);
    EXPECT_EQ(ToInt16(-32768.4), -32768);
    EXPECT_EQ(ToInt32(2147483647.0), 2147483647);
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

TEST(Numeric, FixedRoundsToFourDecimalsAndPrintsExactly) {
    EXPECT_EQ(Fixed::FromDouble(2000.00005).raw, 20000000);    // half to even
    EXPECT_EQ(Fixed::FromDouble(2000.000151).raw, 20000002);
    EXPECT_EQ(FormatFixed(Fixed::FromRaw(20000001)), "2000.0001");
    EXPECT_EQ(FormatFixed(Fixed::FromRaw(-5000)), "-0.5000");
    EXPECT_EQ(FormatFixed(kTimeNotComputed), "922337203685477.0000");
    EXPECT_THROW(Fixed::FromDouble(1e300), RuntimeError);
    EXPECT_THROW(kTimeNotComputed + Fixed::FromInt(1000), RuntimeError);
}

}  // namespace
}  // namespace cvk
