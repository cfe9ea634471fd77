/*
 * Checks layer pictures that come from no image file: a built-in strip of frames and rendered
 * text. A layer is filled by initFromPictureBox or initText, then drawn onto a back buffer
 * pre-filled with a marker colour, so a pixel the colour key leaves out still shows the marker.
 * The key depends on the source: green for the strip, black for text. The text tests use the
 * renderer's own measure as the reference for layer sizes, and TitleLayerText, which shortens
 * titles, is also called directly with a made-up fit test.
 */
#include <gtest/gtest.h>

#include <set>

#include "layers/builtin_picture.h"
#include "layers/layer_fixtures.h"
#include "layers/text_renderer.h"
#include "layers/texture_surface.h"

namespace cvk {
namespace {

// Must differ from every colour a layer can draw here: it is none of the strip's four colours, and
// its unequal channels rule out a grey text pixel.
constexpr uint32_t kMarker = 0x445566;

TEST(BuiltInPicture, EightFramesOfFourColoursOnGreen) {
    const Surface pic = BuiltInPicture();
    ASSERT_EQ(pic.width, 32);
    ASSERT_EQ(pic.height, 256);
    // Comparing sets is exact both ways: a stray fifth colour fails as surely as a missing one.
    std::set<uint32_t> colours(pic.pixels.begin(), pic.pixels.end());
    EXPECT_EQ(colours, (std::set<uint32_t>{0x000000, 0x00FF00, 0xC0C0C0, 0xFFFFFF}));
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        // Corners are background; the centre is the white figure.
        EXPECT_EQ(pic.at(0, 32 * k), kKeyGreen);
        EXPECT_EQ(pic.at(31, 32 * k + 31), kKeyGreen);
        EXPECT_EQ(pic.at(16, 32 * k + 18), 0xFFFFFFu);
    }
    // Frame 0 (eyes shut) differs from frame 1 (open); the stepping frames move.
    auto frame = [&](int k) {
        // Frames are stacked vertically and rows are 32 pixels wide, so frame k is one contiguous
        // run: frame 2 covers pixels 2048 to 3071.
        return std::vector<uint32_t>(pic.pixels.begin() + 32 * 32 * k,
                                     pic.pixels.begin() + 32 * 32 * (k + 1));
    };
    EXPECT_NE(frame(0), frame(1));
    EXPECT_NE(frame(1), frame(2));
    EXPECT_NE(frame(2), frame(4));
}

TEST(BuiltInPicture, LayerLeavesGreenOutAndDrawsBlack) {
    test::BackBufferDevice device;
    clsTextureSurface layer(device.backBuffer);
    ASSERT_TRUE(layer.initFromPictureBox(BuiltInPicture()));
    EXPECT_TRUE(layer.isInitialized());
    EXPECT_EQ(layer.width(), 32);
    EXPECT_EQ(layer.height(), 256);
    EXPECT_EQ(layer.loadedName(), "");
    BltColorFill(device.backBuffer, {}, kMarker);
    // Right and bottom edges are exclusive: this selects rows 32 to 63, so source pixel (x, 32 +
    // y) lands at (100 + x, 50 + y).
    Rect frame1{0, 32, 32, 64};
    layer.draw(100, 50, frame1);
    const Surface pic = BuiltInPicture();
    int black = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const uint32_t p = pic.at(x, 32 + y);
            EXPECT_EQ(device.backBuffer.at(100 + x, 50 + y), p == kKeyGreen ? kMarker : p);
            // Without this count the comparison above would also pass for a frame that has no
            // black pixel at all.
            black += p == 0;
        }
    EXPECT_GT(black, 0);  // the outline is drawn
    clsTextureSurface none(device.backBuffer);
    EXPECT_FALSE(none.initFromPictureBox(Surface()));
    EXPECT_FALSE(none.isInitialized());
}

// The layer is built from the back buffer and the renderer's address, so it must stay declared
// after both: members are constructed in declaration order and destroyed in reverse.
class Text : public ::testing::Test {
  protected:
    test::BackBufferDevice device;
    TextRenderer text{"DejaVu Sans"};
    clsTextureSurface layer{device.backBuffer, nullptr, &text};
};

TEST_F(Text, PictureIsTheMeasuredSizeWhiteOnBlack) {
    for (const std::string title : {"Title 123", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E - song"}) {
        SCOPED_TRACE(title);
        int32_t cx = 0, cy = 0;
        ASSERT_TRUE(text.measure(title, cx, cy));
        ASSERT_TRUE(layer.initText(title));
        EXPECT_TRUE(layer.isInitialized());
        EXPECT_EQ(layer.width(), cx);
        EXPECT_EQ(layer.height(), cy);
        EXPECT_GT(cx, 20);
        EXPECT_GE(cy, 10);
        EXPECT_EQ(layer.loadedName(), "");
        int white = 0, black = 0, coloured = 0;
        for (uint32_t p : layer.surface().pixels) {
            const uint32_t r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (r != g || g != b) ++coloured;
            if (r >= 0xC0) ++white;  // bright, antialiased edges are grey
            if (p == 0) ++black;
        }
        EXPECT_EQ(coloured, 0);
        EXPECT_GT(white, 10);
        EXPECT_GT(black, white);
        // Drawn, the black background is left out.
        BltColorFill(device.backBuffer, {}, kMarker);
        Rect all{0, 0, layer.width(), layer.height()};
        layer.drawFast(0, 0, all);
        EXPECT_EQ(device.backBuffer.at(0, 0), kMarker);
    }
}

TEST_F(Text, JapaneseFallsBackToACjkFont) {
    const std::string ja = "\xE6\x97\xA5\xE6\x9C\xAC";  // "Japanese" in kanji
    EXPECT_NE(text.fontFileFor("abc").find("DejaVu"), std::string::npos);
    const std::string cjk = text.fontFileFor(ja);
    EXPECT_NE(cjk.find("CJK"), std::string::npos) << cjk;
    // Kanji are drawn, not replacement boxes: two different glyphs differ.
    ASSERT_TRUE(layer.initText("\xE6\x97\xA5"));
    // Held by value, because the next initText replaces the layer's picture.
    const Surface a = layer.surface();
    ASSERT_TRUE(layer.initText("\xE6\x9C\xAC"));
    EXPECT_NE(a.pixels, layer.surface().pixels);
}

TEST_F(Text, EmptyTextAndNoRendererLeaveTheLayerEmpty) {
    // Loading a valid text first proves that the failed call drops an existing picture, not just
    // that a new layer starts empty.
    ASSERT_TRUE(layer.initText("x"));
    EXPECT_FALSE(layer.initText(""));
    EXPECT_FALSE(layer.isInitialized());
    EXPECT_EQ(layer.width(), 0);
    EXPECT_EQ(layer.height(), 0);
    clsTextureSurface noText(device.backBuffer);
    EXPECT_FALSE(noText.initText("title"));
    EXPECT_FALSE(noText.isInitialized());
}

// A title too wide for one surface draws the longest beginning that fits.
TEST_F(Text, TooWideForASurfaceDrawsTheBeginningThatFits) {
    // 1000 characters stay below the 1024-character cap, so width alone decides where this title
    // is cut.
    const std::string wide(1000, 'W');
    int32_t cx = 0, cy = 0, wx = 0;
    ASSERT_TRUE(text.measure(wide, cx, cy));
    ASSERT_GT(cx, kMaxPictureSide_px);  // more than one surface holds
    ASSERT_TRUE(text.measure("W", wx, cy));
    ASSERT_TRUE(layer.initText(wide));
    EXPECT_LE(layer.width(), kMaxPictureSide_px);
    // If room for another W remained, the beginning would not be the longest; the bound tolerates
    // a gap of just under two.
    EXPECT_GT(layer.width(), kMaxPictureSide_px - 2 * wx);
}

// A title of 10 MB draws its first 1024 characters: a layer of a few MB,
// not one of the whole line.
TEST_F(Text, AHugeTitleDrawsItsFirst1024Characters) {
    std::string huge;
    for (int i = 0; huge.size() < 10u * 1024 * 1024; ++i) huge += "l\xE3\x83\xBB";  // 2 columns
    // Each repeat is 4 bytes holding 2 characters (1 + 3 bytes), so 512 repeats give 1024
    // characters and the cut never splits one.
    const std::string first = huge.substr(0, 512 * 4);  // 1024 characters
    int32_t cx = 0, cy = 0;
    ASSERT_TRUE(text.measure(first, cx, cy));
    // Ensures the character cap, not the surface width, is what shortens the huge title.
    ASSERT_LE(cx, kMaxPictureSide_px);
    ASSERT_TRUE(layer.initText(huge));
    EXPECT_EQ(layer.width(), cx);
    EXPECT_EQ(layer.height(), cy);
    EXPECT_LT(layer.surface().pixels.size() * 4, 4u * 1024 * 1024);
}

TEST(TitleLayerText, FirstCharactersThenWhatFits) {
    // Stands in for the renderer's width check by accepting texts up to a byte count, which makes
    // the expected cuts exact without any font.
    const auto upTo = [](std::size_t bytes) {
        return [bytes](const std::string& t) { return t.size() <= bytes; };
    };
    const std::string dots(2000, '.');
    EXPECT_EQ(TitleLayerText(dots, upTo(5000)), std::string(kTitleMaxChars, '.'));
    EXPECT_EQ(TitleLayerText(dots, upTo(700)), std::string(700, '.'));
    // Four bytes hold the first 3-byte character but not both (6 bytes), so the result ends at 3
    // bytes instead of splitting the second.
    EXPECT_EQ(TitleLayerText("\xE6\x97\xA5\xE6\x9C\xAC", upTo(4)),
              "\xE6\x97\xA5");  // whole characters
    EXPECT_EQ(TitleLayerText("abc", upTo(0)), "");
    EXPECT_EQ(TitleLayerText("", upTo(10)), "");
}

// The bytes FF and FE never occur in valid UTF-8. Their literal is split before "cd" because c and
// d are hex digits and would otherwise extend the escape.
TEST_F(Text, UnknownFontNameStillRenders) {
    TextRenderer odd("No Such Font Family 12345");
    clsTextureSurface l(device.backBuffer, nullptr, &odd);
    EXPECT_TRUE(l.initText("abc \xE3\x81\x82"));
    EXPECT_GT(l.width(), 0);
    // Malformed UTF-8 does not break the line.
    EXPECT_TRUE(
        l.initText("ab\xFF\xFE"
                   "cd"));
}

}  // namespace
}  // namespace cvk
