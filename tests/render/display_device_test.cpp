#include "render/display_device.h"

#include <gtest/gtest.h>

namespace cvk {
namespace {

Surface Checker(int w, int h, uint32_t a, uint32_t b) {
    Surface s(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s.row(y)[x] = ((x + y) % 2) ? a : b;
    return s;
}

TEST(DisplayDevice, FastCopyLeavesExactlyTheKeyColourOut) {
    Surface dst(8, 8);
    BltColorFill(dst, {}, 0x123456);
    Surface src = Checker(4, 4, 0x000000, 0x000001);  // black and almost black
    src.setColorKey(kKeyBlack);
    ASSERT_TRUE(BltFast(dst, 2, 2, src, {0, 0, 4, 4}, true));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
            uint32_t expect = inside && ((x - 2 + y - 2) % 2 == 0) ? 0x000001 : 0x123456;
            EXPECT_EQ(dst.at(x, y), expect) << x << "," << y;
        }
}

// Every row width from 1 to 40 pixels, so that each part of a vectorised row
// copy (whole blocks, a shorter block, single pixels) meets key and non-key
// pixels; the key compares the colour only, never the top byte, and a keyed
// copy of a surface with alpha writes its colour without it.
TEST(DisplayDevice, KeyedCopiesOfEveryWidthMatchAPixelByPixelCopy) {
    const uint32_t key = 0x00FF00;
    Surface src(40, 3);
    for (size_t i = 0; i < src.pixels.size(); ++i)
        src.pixels[i] = i % 3 == 0   ? key
                        : i % 7 == 0 ? 0xFF000000u | key
                                     : uint32_t(0x010203 * i) | uint32_t(i % 4) << 30;
    src.setColorKey(key);
    src.hasAlpha = true;
    for (int w = 1; w <= 40; ++w) {
        for (bool stretch : {false, true}) {
            Surface dst(45, 8);
            BltColorFill(dst, {}, 0x445566);
            const Rect part{40 - w, 0, 40, 3};
            if (stretch)
                ASSERT_TRUE(Blt(dst, {3, 1, 3 + w, 7}, src, part, true)) << w;
            else
                ASSERT_TRUE(BltFast(dst, 3, 1, src, part, true)) << w;
            for (int y = 0; y < dst.height; ++y)
                for (int x = 0; x < dst.width; ++x) {
                    uint32_t expect = 0x445566;
                    const int sy = stretch ? (y - 1) / 2 : y - 1;
                    if (x >= 3 && x < 3 + w && y >= 1 && y < (stretch ? 7 : 4)) {
                        const uint32_t p = src.at(40 - w + x - 3, sy);
                        if ((p & 0xFFFFFF) != key) expect = p & 0xFFFFFF;
                    }
                    ASSERT_EQ(dst.at(x, y), expect) << w << " " << stretch << " " << x << "," << y;
                }
        }
    }
}

// A surface with alpha drawn without its key is blended over what lies
// beneath, each colour byte src + dst * (255 - alpha) / 255 rounded to
// nearest, for every row width, unscaled and stretched either way; the top
// byte written stays 0.
TEST(DisplayDevice, CopiesWithAlphaBlendForEveryWidth) {
    Surface src(40, 3);
    for (size_t i = 0; i < src.pixels.size(); ++i) {
        // Alphas 0 to 255 with colours up to the alpha (premultiplied).
        const uint32_t a = i % 5 == 0 ? 0 : i % 5 == 1 ? 255 : uint32_t(i * 37 % 256);
        const uint32_t r = uint32_t(i * 11) % (a + 1), g = uint32_t(i * 5) % (a + 1),
                       b = a - uint32_t(i * 3) % (a + 1);
        src.pixels[i] = a << 24 | r << 16 | g << 8 | b;
    }
    src.hasAlpha = true;
    src.setColorKey(kKeyBlack);  // a key that is not used leaves the blend on
    auto under = [](int x, int y) { return uint32_t(0x0B1D2F * (x + 7 * y + 1)) & 0xFFFFFF; };
    auto over = [](uint32_t p, uint32_t q) {
        uint32_t out = 0;
        for (int shift : {0, 8, 16}) {
            const uint32_t c =
                (p >> shift & 0xFF) + ((q >> shift & 0xFF) * (255 - (p >> 24)) + 127) / 255;
            out |= c << shift;
        }
        return out;
    };
    for (int w = 1; w <= 40; ++w) {
        for (int mode = 0; mode < 3; ++mode) {  // unscaled, taller, wider
            SCOPED_TRACE(testing::Message() << "width " << w << " mode " << mode);
            Surface dst(90, 8);
            for (int y = 0; y < dst.height; ++y)
                for (int x = 0; x < dst.width; ++x) dst.row(y)[x] = under(x, y);
            const Rect part{40 - w, 0, 40, 3};
            const Rect to{3, 1, 3 + (mode == 2 ? 2 * w : w), mode == 0 ? 4 : 7};
            if (mode == 0)
                ASSERT_TRUE(BltFast(dst, 3, 1, src, part, false));
            else
                ASSERT_TRUE(Blt(dst, to, src, part, false));
            for (int y = 0; y < dst.height; ++y)
                for (int x = 0; x < dst.width; ++x) {
                    uint32_t expect = under(x, y);
                    if (x >= to.left && x < to.right && y >= to.top && y < to.bottom) {
                        const int sx = (2 * (x - 3) + 1) * w / (2 * to.width());
                        const int sy = (2 * (y - 1) + 1) * 3 / (2 * to.height());
                        expect = over(src.at(40 - w + sx, sy), expect);
                    }
                    ASSERT_EQ(dst.at(x, y), expect) << x << "," << y;
                }
        }
    }
}

TEST(DisplayDevice, FastCopyOutsideEitherSurfaceWritesNothing) {
    Surface dst(8, 8);
    Surface src = Checker(4, 4, 0xFFFFFF, 0xFF0000);
    const Rect whole{0, 0, 4, 4};
    EXPECT_FALSE(BltFast(dst, 5, 0, src, whole, false));
    EXPECT_FALSE(BltFast(dst, -1, 0, src, whole, false));
    EXPECT_FALSE(BltFast(dst, 0, 0, src, {0, 0, 5, 4}, false));
    EXPECT_FALSE(BltFast(dst, 0, 0, src, {2, 0, 2, 4}, false));
    EXPECT_FALSE(BltFast(dst, 2147483647, 0, src, whole, false));
    for (uint32_t p : dst.pixels) EXPECT_EQ(p, 0u);
}

TEST(DisplayDevice, StretchIsNearestNeighbourAndKeyed) {
    Surface src(2, 1);
    src.row(0)[0] = 0xAA0000;
    src.row(0)[1] = 0x00FF00;
    src.setColorKey(kKeyGreen);
    Surface dst(6, 2);
    BltColorFill(dst, {}, 0x111111);
    ASSERT_TRUE(Blt(dst, {0, 0, 6, 2}, src, {0, 0, 2, 1}, true));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(dst.at(x, y), x < 3 ? 0xAA0000u : 0x111111u);
    EXPECT_FALSE(Blt(dst, {0, 0, 7, 2}, src, {0, 0, 2, 1}, true));
}

TEST(DisplayDevice, FillClipsToTheSurface) {
    Surface dst(4, 4);
    BltColorFill(dst, {-5, 2, 100, 3}, 7);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.at(x, y), y == 2 ? 7u : 0u);
}

}  // namespace
}  // namespace cvk
