/*
 * Checks how ClipRects trims a destination to the screen and a source to its picture while keeping
 * the two in proportion, and how a layer without a picture behaves. The table drives a single
 * parameterized test: each row gives both rectangles, the picture size, the expected return value
 * and, for success, the trimmed rectangles. The last test calls a bare clsDrawSurface directly and
 * expects no effect.
 */
#include <gtest/gtest.h>

#include "gfx/surface.h"
#include "layers/draw_surface.h"

namespace cvk {
namespace {

struct ClipCase {
    const char* name;
    // The four numbers are left, top, right and bottom edges, not a position and size: {570, 0,
    // 602, 32} is 32 wide.
    Rect dest, src;
    int32_t srcWidth, srcHeight;
    bool result;
    Rect wantDest, wantSrc;  // checked only when result is true
};

// The expected edges put the screen at 587 x 256. Trimming one rectangle trims the other by its
// share: at double size, 20 columns off the left take 20 / 2 = 10 from the source. A pair is
// refused when the scale rounds to 0 at the left or top (50 / 100 = 0.5 gives 0), or when a size
// such as 10 - INT32_MIN does not fit 32 bits.
const ClipCase kClipCases[] = {
    {"left of screen",
     {-10, 0, 90, 100},
     {0, 0, 100, 100},
     100,
     100,
     true,
     {0, 0, 90, 100},
     {10, 0, 100, 100}},
    {"scale rounds to 0 left of screen",
     {-10, 0, 40, 100},
     {0, 0, 100, 100},
     100,
     100,
     false,
     {},
     {}},
    {"inside stays",
     {10, 20, 42, 52},
     {0, 0, 32, 32},
     32,
     32,
     true,
     {10, 20, 42, 52},
     {0, 0, 32, 32}},
    {"right edge",
     {570, 0, 602, 32},
     {0, 0, 32, 32},
     32,
     32,
     true,
     {570, 0, 587, 32},
     {0, 0, 17, 32}},
    {"bottom edge",
     {0, 240, 32, 272},
     {0, 0, 32, 32},
     32,
     32,
     true,
     {0, 240, 32, 256},
     {0, 0, 32, 16}},
    {"top edge", {0, -5, 32, 27}, {0, 0, 32, 32}, 32, 32, true, {0, 0, 32, 27}, {0, 5, 32, 32}},
    {"source larger than picture",
     {0, 0, 64, 64},
     {0, 0, 64, 64},
     32,
     32,
     true,
     {0, 0, 32, 32},
     {0, 0, 32, 32}},
    // The kept part of the source is drawn from the destination's left edge.
    {"source left of picture",
     {100, 0, 164, 32},
     {-32, 0, 32, 32},
     32,
     32,
     true,
     {100, 0, 132, 32},
     {0, 0, 32, 32}},
    {"doubled, left of screen",
     {-20, 0, 108, 64},
     {0, 0, 64, 32},
     64,
     32,
     true,
     {0, 0, 108, 64},
     {10, 0, 64, 32}},
    // 5 / 2 = 2.5; -1 x 2.5 + 5 = 2.5 rounds to the even 2.
    {"half rounds to even", {0, 0, 5, 4}, {-1, 0, 1, 2}, 32, 32, true, {0, 0, 2, 4}, {0, 0, 1, 2}},
    // The scale 0.1 is held as a 32-bit float (0.100000001...): -5 x scale + 10
    // is just below 9.5 and rounds to 9; in double precision it would be 10.
    {"scale is a 32-bit float",
     {0, 0, 10, 10},
     {-5, 0, 95, 100},
     100,
     100,
     true,
     {0, 0, 9, 10},
     {0, 0, 95, 100}},
    {"doubled, right of screen",
     {500, 0, 700, 32},
     {0, 0, 100, 32},
     100,
     32,
     true,
     {500, 0, 587, 32},
     {0, 0, 44, 32}},
    {"wholly right of screen", {600, 0, 632, 32}, {0, 0, 32, 32}, 32, 32, false, {}, {}},
    {"wholly below screen", {0, 300, 32, 332}, {0, 0, 32, 32}, 32, 32, false, {}, {}},
    {"empty source", {0, 0, 32, 32}, {5, 0, 5, 32}, 32, 32, false, {}, {}},
    {"empty destination", {3, 0, 3, 32}, {0, 0, 32, 32}, 32, 32, false, {}, {}},
    {"vertical scale rounds to 0 above screen",
     {0, -4, 32, 8},
     {0, 0, 32, 32},
     32,
     32,
     false,
     {},
     {}},
    {"destination width overflows",
     {INT32_MIN, 0, INT32_MAX, 10},
     {0, 0, 10, 10},
     10,
     10,
     false,
     {},
     {}},
    {"source width overflows", {0, 0, 10, 10}, {INT32_MIN, 0, 10, 10}, 10, 10, false, {}, {}},
    {"far edge moves out of range",
     {-1000, 0, -400, 10},
     {2147483000, 0, 2147483600, 10},
     10,
     10,
     false,
     {},
     {}},
};

class ClipRectsTable : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ClipRectsTable, TrimsBothRectanglesInProportion) {
    const ClipCase& c = GetParam();
    // ClipRects changes its arguments in place, so it gets copies and the table row stays intact.
    Rect d = c.dest, s = c.src;
    ASSERT_EQ(ClipRects(d, s, c.srcWidth, c.srcHeight), c.result);
    if (c.result) {
        EXPECT_EQ(d, c.wantDest);
        EXPECT_EQ(s, c.wantSrc);
    }
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// two rows must differ in more than punctuation. "left of screen" becomes "left_of_screen".
INSTANTIATE_TEST_SUITE_P(Cases, ClipRectsTable, ::testing::ValuesIn(kClipCases),
                         [](const ::testing::TestParamInfo<ClipCase>& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

TEST(EmptyLayer, DoesNothingAndReportsNothing) {
    clsDrawSurface empty;
    // The rectangle has an area, so an empty one cannot be why the draws do nothing.
    Rect r{0, 0, 10, 10};
    EXPECT_FALSE(empty.init("anything.png"));
    EXPECT_FALSE(empty.initText("title"));
    empty.attach(Fixed::FromInt(0), false);
    empty.draw(0, 0, r);
    empty.drawFast(0, 0, r);
    empty.drawStretch(r, r);
    EXPECT_FALSE(empty.isInitialized());
    EXPECT_FALSE(empty.isPlaying());
    EXPECT_EQ(empty.width(), 0);
    EXPECT_EQ(empty.height(), 0);
    // The name given to the failed init must not remain.
    EXPECT_EQ(empty.loadedName(), "");
}

}  // namespace
}  // namespace cvk
