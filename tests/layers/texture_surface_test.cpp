#include "layers/texture_surface.h"

#include <gtest/gtest.h>

#include "base/file_finder.h"
#include "base/settings.h"
#include "layer_fixtures.h"
#include "layers/media_budget.h"
#include "layers/picture_decoder.h"
#include "layers/picture_header.h"

namespace cvk {
namespace {

using test::TempDir;

// 8 x 4 picture of 32 distinct colours (more than 16, so a palettised copy
// needs 8 bits), with black and the colour next to it in the first row.
Surface Sample() {
    Surface s(8, 4);
    const uint32_t first[] = {0x000000, 0x010101, 0xFFFFFF, 0xFF0000,
                              0x00FF00, 0x0000FF, 0x808080, 0x123456};
    for (int x = 0; x < 8; ++x) s.row(0)[x] = first[x];
    for (int y = 1; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            s.row(y)[x] = Rgb(uint8_t(30 * x + 5), uint8_t(70 * y), uint8_t(200 - 20 * x));
    return s;
}

void ExpectSamePixels(const Surface& got, const Surface& want) {
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x)
            ASSERT_EQ(got.at(x, y), want.at(x, y)) << "at " << x << "," << y;
}

class PictureFiles : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    // An ImageMagick conversion of the sample; skips when convert is missing.
    std::string Convert(const std::string& args, const std::string& out) {
        const std::string png = dir.file("sample-src.png");
        if (!test::SavePng(Sample(), png)) return {};
        const std::size_t colon = out.find(':');
        const std::string prefix = colon == std::string::npos ? "" : out.substr(0, colon + 1);
        const std::string path = dir.file(out.substr(colon + 1));
        if (!test::Run("convert '" + png + "' " + args + " '" + prefix + path + "'")) return {};
        return path;
    }
    TempDir dir;
    test::BackBufferDevice device;
};

// A 24-bit TGA written by hand: uncompressed, rows bottom-up (the format's
// default origin) or top-down.
bool SaveTga(const Surface& s, const std::string& path, bool topDown) {
    std::string b(18, '\0');
    b[2] = 2;  // uncompressed true colour
    b[12] = char(s.width & 0xFF);
    b[13] = char(s.width >> 8);
    b[14] = char(s.height & 0xFF);
    b[15] = char(s.height >> 8);
    b[16] = 24;
    b[17] = topDown ? 0x20 : 0x00;
    for (int i = 0; i < s.height; ++i) {
        const int y = topDown ? i : s.height - 1 - i;
        for (int x = 0; x < s.width; ++x) {
            const uint32_t p = s.at(x, y);
            b += char(p & 0xFF);
            b += char((p >> 8) & 0xFF);
            b += char((p >> 16) & 0xFF);
        }
    }
    test::WriteBytes(path, b);
    return true;
}

// The pixels ImageMagick itself reads from `path`.
Surface ReadWithConvert(const std::string& path, int w, int h, const std::string& raw) {
    Surface s;
    if (!test::Run("convert '" + path + "' -depth 8 'RGB:" + raw + "'")) return s;
    const std::string bytes = test::ReadBytes(raw);
    if (bytes.size() != std::size_t(w * h * 3)) return s;
    s = Surface(w, h);
    for (int i = 0; i < w * h; ++i)
        s.pixels[std::size_t(i)] =
            Rgb(uint8_t(bytes[std::size_t(3 * i)]), uint8_t(bytes[std::size_t(3 * i + 1)]),
                uint8_t(bytes[std::size_t(3 * i + 2)]));
    return s;
}

TEST_F(PictureFiles, LosslessFormatsDecodeExactly) {
    const Surface want = Sample();
    ASSERT_TRUE(test::SaveBmp(want, dir.file("a.bmp")));
    ASSERT_TRUE(test::SavePng(want, dir.file("a.png")));
    ASSERT_TRUE(SaveTga(want, dir.file("up.tga"), false));
    ASSERT_TRUE(SaveTga(want, dir.file("down.tga"), true));
    struct File {
        std::string path;
        Surface want;
    };
    std::vector<File> files = {{dir.file("a.bmp"), want},
                               {dir.file("a.png"), want},
                               {dir.file("up.tga"), want},
                               {dir.file("down.tga"), want}};
    if (test::HaveCommand("convert")) {
        // Palettised files: ImageMagick may merge close colours when it builds
        // the palette, so the expected pixels are what it reads back itself.
        for (const char* target : {"BMP3:p8.bmp", "BMP3:rle.bmp", "a.gif"}) {
            const std::string args =
                std::string(target) == "BMP3:rle.bmp"
                    ? "-type Palette -compress RLE"
                    : (std::string(target) == "a.gif" ? "" : "-type Palette -compress None");
            const std::string path = Convert(args, target);
            ASSERT_FALSE(path.empty()) << target;
            Surface back = ReadWithConvert(path, 8, 4, dir.file("back.rgb"));
            ASSERT_EQ(back.width, 8) << target;
            files.push_back({path, back});
        }
        // The fixtures must really be what they claim: 8 bits per pixel, RLE8.
        const std::string p8 = test::ReadBytes(dir.file("p8.bmp"));
        const std::string rle = test::ReadBytes(dir.file("rle.bmp"));
        ASSERT_GT(rle.size(), 34u);
        ASSERT_GT(p8.size(), 34u);
        EXPECT_EQ(p8[28], 8);  // bits per pixel
        EXPECT_EQ(p8[30], 0);  // uncompressed
        EXPECT_EQ(rle[28], 8);
        EXPECT_EQ(rle[30], 1);  // BI_RLE8
    } else {
        GTEST_LOG_(INFO) << "ImageMagick convert missing: palettised BMP, RLE and GIF skipped";
    }
    for (const File& f : files) {
        SCOPED_TRACE(f.path);
        clsTextureSurface layer(device.backBuffer);
        ASSERT_TRUE(layer.init(f.path));
        EXPECT_TRUE(layer.isInitialized());
        EXPECT_EQ(layer.loadedName(), f.path);
        EXPECT_EQ(layer.width(), 8);
        EXPECT_EQ(layer.height(), 4);
        ExpectSamePixels(layer.surface(), f.want);
    }
}

TEST_F(PictureFiles, JpegDecodesNearTheOriginal) {
    Surface big(64, 32);
    BltColorFill(big, {0, 0, 32, 32}, 0xFFFFFF);
    BltColorFill(big, {32, 0, 64, 32}, 0x0000FF);
    ASSERT_TRUE(test::SaveJpg(big, dir.file("a.jpg"), 95));
    clsTextureSurface layer(device.backBuffer);
    ASSERT_TRUE(layer.init(dir.file("a.jpg")));
    EXPECT_EQ(layer.width(), 64);
    EXPECT_EQ(layer.height(), 32);
    const uint32_t white = layer.surface().at(8, 8), blue = layer.surface().at(56, 8);
    EXPECT_GE((white >> 16) & 0xFF, 240u);
    EXPECT_GE(blue & 0xFF, 230u);
    EXPECT_LE((blue >> 16) & 0xFF, 20u);
}

// The colour is composed over black (so the black key leaves fully
// transparent pixels out) and the alpha stays in the top byte; an alpha
// channel that is opaque everywhere leaves a picture without alpha.
TEST_F(PictureFiles, AlphaIsComposedOverBlackAndKept) {
    ASSERT_TRUE(test::SavePngWithAlpha(4, 1, {0x00FFFFFF, 0xFFFF8000, 0x80FFFFFF, 0x40C8643C},
                                       dir.file("alpha.png")));
    clsTextureSurface layer(device.backBuffer);
    ASSERT_TRUE(layer.init(dir.file("alpha.png")));
    EXPECT_TRUE(layer.hadAlpha());
    EXPECT_TRUE(layer.surface().hasAlpha);
    EXPECT_EQ(layer.surface().at(0, 0), 0x00000000u);  // fully transparent: black, keyed out
    EXPECT_EQ(layer.surface().at(1, 0), 0xFFFF8000u);
    EXPECT_EQ(layer.surface().at(2, 0), 0x80808080u);
    EXPECT_EQ(layer.surface().at(3, 0), 0x4032190Fu);  // 200, 100, 60 at 64/255
    ASSERT_TRUE(test::SavePngWithAlpha(2, 1, {0xFFFF8000, 0xFF000000}, dir.file("opaque.png")));
    ASSERT_TRUE(layer.init(dir.file("opaque.png")));
    EXPECT_FALSE(layer.hadAlpha());
    EXPECT_FALSE(layer.surface().hasAlpha);
    EXPECT_EQ(layer.surface().at(0, 0), 0xFF8000u);
    EXPECT_EQ(layer.surface().at(1, 0), 0x000000u);
    // A GIF's transparent colour becomes black the same way.
    if (!test::HaveCommand("convert")) return;
    ASSERT_TRUE(
        test::SavePngWithAlpha(3, 1, {0x00FFFFFF, 0xFFFF0000, 0xFF00FF00}, dir.file("key.png")));
    ASSERT_TRUE(test::Run("convert '" + dir.file("key.png") + "' '" + dir.file("key.gif") + "'"));
    ASSERT_TRUE(layer.init(dir.file("key.gif")));
    EXPECT_TRUE(layer.hadAlpha());
    EXPECT_EQ(layer.surface().at(0, 0), 0x00000000u);
    EXPECT_EQ(layer.surface().at(1, 0), 0xFFFF0000u);
    EXPECT_EQ(layer.surface().at(2, 0), 0xFF00FF00u);
}

TEST_F(PictureFiles, BrokenFilesFailCleanly) {
    const Surface s = Sample();
    ASSERT_TRUE(test::SavePng(s, dir.file("good.png")));
    ASSERT_TRUE(test::SaveBmp(s, dir.file("good.bmp")));
    const std::string png = test::ReadBytes(dir.file("good.png"));
    const std::string bmp = test::ReadBytes(dir.file("good.bmp"));
    test::WriteBytes(dir.file("short.png"), png.substr(0, png.size() / 2));
    test::WriteBytes(dir.file("short.bmp"), bmp.substr(0, 40));
    test::WriteBytes(dir.file("noise.png"), std::string(300, '\x5a'));
    test::WriteBytes(dir.file("empty.bmp"), "");
    std::string badHeader = bmp;
    badHeader[18] = '\xff';  // width 255 + ... with the old pixel data: too little data
    badHeader[19] = '\xff';
    badHeader[20] = '\xff';
    test::WriteBytes(dir.file("wide.bmp"), badHeader);
    for (const char* name :
         {"short.png", "short.bmp", "noise.png", "empty.bmp", "wide.bmp", "missing.png", ""}) {
        SCOPED_TRACE(name);
        clsTextureSurface layer(device.backBuffer);
        ASSERT_TRUE(layer.init(dir.file("good.png")));
        EXPECT_FALSE(layer.init(*name ? dir.file(name) : std::string()));
        EXPECT_FALSE(layer.isInitialized());
        EXPECT_EQ(layer.width(), 0);
        EXPECT_EQ(layer.height(), 0);
        EXPECT_EQ(layer.loadedName(), "");
        PictureDecoder decoder;
        EXPECT_NE(decoder.imageOpen(*name ? dir.file(name) : std::string()), 0);
        EXPECT_FALSE(decoder.isOpen());
    }
}

TEST_F(PictureFiles, DamagedFilesNeverBreakTheDecoder) {
    const Surface s = Sample();
    ASSERT_TRUE(test::SavePng(s, dir.file("good.png")));
    ASSERT_TRUE(test::SaveBmp(s, dir.file("good.bmp")));
    ASSERT_TRUE(test::SaveJpg(s, dir.file("good.jpg"), 90));
    std::vector<std::string> sources = {test::ReadBytes(dir.file("good.png")),
                                        test::ReadBytes(dir.file("good.bmp")),
                                        test::ReadBytes(dir.file("good.jpg"))};
    if (test::HaveCommand("convert")) {
        const std::string rle = Convert("-type Palette -compress RLE", "BMP3:rle.bmp");
        const std::string gif = Convert("", "a.gif");
        if (!rle.empty()) sources.push_back(test::ReadBytes(rle));
        if (!gif.empty()) sources.push_back(test::ReadBytes(gif));
    }
    // Deterministic byte damage: every result either decodes to the right size
    // or fails, and a failure leaves nothing open.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    int failed = 0, decoded = 0;
    for (std::size_t k = 0; k < sources.size(); ++k) {
        for (int round = 0; round < 60; ++round) {
            std::string bytes = sources[k];
            const int flips = 1 + int(next() % 8);
            for (int i = 0; i < flips; ++i) bytes[next() % bytes.size()] = char(next() >> 8);
            if (round % 3 == 0) bytes.resize(next() % bytes.size());
            const std::string path = dir.file("damaged" + std::to_string(k));
            test::WriteBytes(path, bytes);
            PictureDecoder decoder;
            if (decoder.imageOpen(path) == 0) {
                ++decoded;
                EXPECT_GT(decoder.imageGetWidth(), 0);
                EXPECT_EQ(decoder.imagePixels().size(), std::size_t(decoder.imageGetWidth()) *
                                                            std::size_t(decoder.imageGetHeight()));
            } else {
                ++failed;
                EXPECT_FALSE(decoder.isOpen());
                EXPECT_EQ(decoder.imageGetWidth(), 0);
            }
        }
    }
    EXPECT_GT(failed, 0);
}

// Little- and big-endian fields for hand-made headers.
std::string Le16(uint32_t v) {
    return {char(v & 0xFF), char((v >> 8) & 0xFF)};
}
std::string Le32(uint32_t v) {
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}
std::string Be16(uint32_t v) {
    return {char((v >> 8) & 0xFF), char(v & 0xFF)};
}
std::string Be32(uint32_t v) {
    return Be16(v >> 16) + Be16(v & 0xFFFF);
}
std::string PngHeader(uint32_t w, uint32_t h) {
    return std::string("\x89PNG\r\n\x1a\n", 8) + Be32(13) + "IHDR" + Be32(w) + Be32(h) +
           std::string("\x08\x02\0\0\0", 5) + Be32(0);
}
std::string BmpHeader(int32_t w, int32_t h, uint32_t bits = 24, uint32_t compression = 0) {
    return "BM" + Le32(0) + Le32(0) + Le32(54) + Le32(40) + Le32(uint32_t(w)) + Le32(uint32_t(h)) +
           Le16(1) + Le16(bits) + Le32(compression) + std::string(20, '\0');
}
// SOI, an APP0 segment, then a frame header of the given kind (0xC0 baseline,
// 0xC2 progressive).
std::string JpegHeader(uint32_t w, uint32_t h, uint32_t sof = 0xC0) {
    std::string app0 =
        std::string("\xFF\xE0", 2) + Be16(16) + std::string("JFIF\0", 5) + std::string(9, '\x01');
    return std::string("\xFF\xD8", 2) + app0 + std::string("\xFF", 1) + char(sof) + Be16(11) +
           char(8) + Be16(h) + Be16(w) + char(1) + std::string("\x01\x11\x00", 3);
}
std::string GifHeader(uint32_t screenW, uint32_t screenH, uint32_t w, uint32_t h) {
    std::string b = "GIF89a" + Le16(screenW) + Le16(screenH) + std::string("\x80\0\0", 3) +
                    std::string(6, '\0');             // two-colour global table
    b += std::string("\x21\xF9\x04\x01\0\0\0\0", 8);  // a graphic control extension
    return b + "\x2C" + Le16(0) + Le16(0) + Le16(w) + Le16(h) + char(0);
}
std::string TgaHeader(uint32_t w, uint32_t h) {
    std::string b(18, '\0');
    b[2] = 2;
    b.replace(12, 2, Le16(w));
    b.replace(14, 2, Le16(h));
    b[16] = 24;
    return b;
}

// Sizes come from the header, and pictures beyond 8192 on a side or 64
// megapixels are refused with that reason before any decoder runs: a
// header-only BMP claiming 16384 x 16384 takes none of its 768 MiB.
TEST_F(PictureFiles, SizesComeFromTheHeaderAndLargePicturesAreRefused) {
    const std::string tooLarge = "picture too large: ";
    struct Case {
        const char* name;
        std::string bytes;
        PictureFormat format;
        int32_t w, h;
        const char* refusal;  // nullptr: the size is allowed
    };
    const Case cases[] = {
        {"huge.png", PngHeader(16384, 16384), PictureFormat::kPng, 16384, 16384,
         "picture too large: 16384 x 16384 (at most 8192 on a side and 64 megapixels)"},
        {"wide.png", PngHeader(8193, 1), PictureFormat::kPng, 8193, 1, "8193 x 1"},
        {"full.png", PngHeader(8192, 8192), PictureFormat::kPng, 8192, 8192, nullptr},
        {"huge.bmp", BmpHeader(16384, 16384), PictureFormat::kBmp, 16384, 16384, "16384 x 16384"},
        {"down.bmp", BmpHeader(9000, -20), PictureFormat::kBmp, 9000, 20, "9000 x 20"},
        {"tall.jpg", JpegHeader(100, 20000), PictureFormat::kJpeg, 100, 20000, "100 x 20000"},
        {"prog.jpg", JpegHeader(9000, 9000, 0xC2), PictureFormat::kJpeg, 9000, 9000, "9000 x 9000"},
        {"ok.jpg", JpegHeader(640, 480), PictureFormat::kJpeg, 640, 480, nullptr},
        {"frame.gif", GifHeader(100, 100, 9000, 10), PictureFormat::kGif, 9000, 10, "9000 x 10"},
        {"screen.gif", GifHeader(60000, 60000, 10, 10), PictureFormat::kGif, 60000, 60000,
         "60000 x 60000"},
        {"ok.gif", GifHeader(320, 200, 300, 100), PictureFormat::kGif, 300, 100, nullptr},
        {"huge.tga", TgaHeader(16384, 16384), PictureFormat::kTga, 16384, 16384, "16384 x 16384"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteBytes(dir.file(c.name), c.bytes);
        PictureHeader h;
        ASSERT_TRUE(ReadPictureHeader(dir.file(c.name), h));
        EXPECT_EQ(h.format, c.format);
        EXPECT_EQ(h.width, c.w);
        EXPECT_EQ(h.height, c.h);
        EXPECT_EQ(PictureSizeAllowed(h.width, h.height), c.refusal == nullptr);
        clsTextureSurface layer(device.backBuffer);
        EXPECT_FALSE(layer.init(dir.file(c.name)));  // none of them has pixels
        if (c.refusal) {
            EXPECT_EQ(layer.refusal().rfind(tooLarge, 0), 0u) << layer.refusal();
            EXPECT_NE(layer.refusal().find(c.refusal), std::string::npos) << layer.refusal();
        } else {
            EXPECT_EQ(layer.refusal().find(tooLarge), std::string::npos) << layer.refusal();
        }
        PictureDecoder decoder;
        EXPECT_NE(decoder.imageOpen(dir.file(c.name)), 0);
        EXPECT_EQ(decoder.imageRefusal(), layer.refusal());
    }
    // 64 megapixels in all: 8192 x 8192 is the largest; a side is capped too.
    EXPECT_TRUE(PictureSizeAllowed(8192, 8192));
    EXPECT_FALSE(PictureSizeAllowed(8193, 8192));
    EXPECT_FALSE(PictureSizeAllowed(16384, 4096));
    EXPECT_FALSE(PictureSizeAllowed(0, 1));
    // A header-only BMP within the limits is refused as too short, before the
    // decoder allocates its rows.
    test::WriteBytes(dir.file("short.bmp"), BmpHeader(8000, 8000));
    clsTextureSurface layer(device.backBuffer);
    EXPECT_FALSE(layer.init(dir.file("short.bmp")));
    EXPECT_EQ(layer.refusal(), "BMP file too short for its pixels");
    // TGA has no signature: only its name makes a header one; any other
    // unknown content is refused as no picture.
    test::WriteBytes(dir.file("huge.dat"), TgaHeader(16384, 16384));
    EXPECT_FALSE(layer.init(dir.file("huge.dat")));
    EXPECT_EQ(layer.refusal(), kNotAPictureText);
}

// Real files: the header's size is the decoded size, also for a GIF whose
// picture is smaller than its screen and a progressive JPEG.
TEST_F(PictureFiles, HeaderSizesMatchTheDecodedPictures) {
    if (!test::HaveCommand("convert")) GTEST_SKIP() << "ImageMagick convert missing";
    struct Case {
        const char* args;
        const char* out;
        int32_t w, h;
    };
    const Case cases[] = {
        {"-size 8x4 xc:red -page 20x30+3+5", "framed.gif", 8, 4},
        {"-size 33x17 xc:blue -interlace JPEG", "prog.jpg", 33, 17},
        {"-size 33x17 xc:blue", "exif.jpg", 33, 17},
        {"-size 5x7 xc:green -flip", "BMP2:core.bmp", 5, 7},
        {"-size 9x3 xc:white", "BMP3:v3.bmp", 9, 3},
        {"-size 9x3 xc:white -type Palette -compress RLE", "BMP3:rle.bmp", 9, 3},
        {"-size 6x2 xc:white -compress RLE", "rle.tga", 6, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const std::string out = c.out;
        const std::size_t colon = out.find(':');
        const std::string path = dir.file(out.substr(colon == std::string::npos ? 0 : colon + 1));
        const std::string prefix = colon == std::string::npos ? "" : out.substr(0, colon + 1);
        ASSERT_TRUE(test::Run(std::string("convert ") + c.args + " '" + prefix + path + "'"));
        PictureHeader h;
        ASSERT_TRUE(ReadPictureHeader(path, h));
        EXPECT_EQ(h.width, c.w);
        EXPECT_EQ(h.height, c.h);
        clsTextureSurface layer(device.backBuffer);
        ASSERT_TRUE(layer.init(path)) << layer.refusal();
        EXPECT_EQ(layer.width(), c.w);
        EXPECT_EQ(layer.height(), c.h);
    }
}

// A chart's budget: each picture charges its pixels before it decodes, one
// that does not fit is refused, what a layer lets go is given back, a new
// chart starts from nothing, and a picture kept from an earlier chart is
// charged again when the new chart uses it.
TEST_F(PictureFiles, TheBudgetRefusesWhatDoesNotFit) {
    Surface pic(300, 300);  // 360 000 bytes as a layer
    BltColorFill(pic, {}, 0x204080);
    for (const char* name : {"a.png", "b.png", "c.png"})
        ASSERT_TRUE(test::SavePng(pic, dir.file(name)));
    MediaBudget budget(1000000);
    clsTextureSurface a(device.backBuffer, nullptr, nullptr, &budget),
        b(device.backBuffer, nullptr, nullptr, &budget),
        c(device.backBuffer, nullptr, nullptr, &budget);
    ASSERT_TRUE(a.init(dir.file("a.png")));
    ASSERT_TRUE(b.init(dir.file("b.png")));
    EXPECT_EQ(budget.used(), 720000);
    EXPECT_FALSE(c.init(dir.file("c.png")));
    EXPECT_EQ(c.decodeCount(), 0);  // refused before decoding
    EXPECT_EQ(c.refusal(), "over the chart's memory budget: needs 1 MiB, 0 of 0 MiB left");
    EXPECT_EQ(budget.used(), 720000);
    a.clear();
    EXPECT_EQ(budget.used(), 360000);
    ASSERT_TRUE(c.init(dir.file("c.png")));
    EXPECT_EQ(budget.used(), 720000);

    // The next chart: nothing charged; a kept picture charges again.
    budget.beginChart();
    EXPECT_EQ(budget.used(), 0);
    clsFileFinder finder;
    finder.init(dir.file("b.png"));
    ASSERT_TRUE(b.initFromFile(finder));
    ASSERT_TRUE(b.initFromFile(finder));  // decoded once, charged once
    EXPECT_EQ(budget.used(), 360000);
    b.Reset();
    budget.beginChart();
    ASSERT_TRUE(a.init(dir.file("a.png")));
    ASSERT_TRUE(c.init(dir.file("c.png")));
    // No room left for the kept one: it is refused and lets its picture go.
    EXPECT_FALSE(b.initFromFile(finder));
    EXPECT_FALSE(b.isInitialized());
    EXPECT_EQ(b.width(), 0);
    EXPECT_NE(b.refusal().find("over the chart's memory budget"), std::string::npos);
    EXPECT_EQ(budget.used(), 720000);
    // The budget of a chart is 1 GiB.
    EXPECT_EQ(MediaBudget::kChartBytes, int64_t{1} << 30);
}

TEST_F(PictureFiles, BlackFlagTurnsGreysUpToTheLevelBlack) {
    Surface s(5, 1);
    const uint32_t px[] = {0x000000, 0x080808, 0x101010, 0x090000, 0xC8C8C8};
    for (int x = 0; x < 5; ++x) s.row(0)[x] = px[x];
    ASSERT_TRUE(test::SavePng(s, dir.file("grey.png")));
    struct Case {
        uint8_t level;
        bool blackFlag;
        uint32_t want[5];
    };
    const Case cases[] = {
        {8, true, {0, 0, 0x101010, 0x090000, 0xC8C8C8}},
        {16, true, {0, 0, 0, 0x090000 * 0, 0xC8C8C8}},
        {0, true, {0, 0x080808, 0x101010, 0x090000, 0xC8C8C8}},
        {255, false, {0, 0x080808, 0x101010, 0x090000, 0xC8C8C8}},
        {255, true, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << int(c.level) << " flag " << c.blackFlag);
        Settings settings;
        settings.transparent = c.level;
        clsTextureSurface layer(device.backBuffer, &settings);
        ASSERT_TRUE(layer.init(dir.file("grey.png"), c.blackFlag));
        for (int x = 0; x < 5; ++x) EXPECT_EQ(layer.surface().at(x, 0), c.want[x]) << x;
    }
}

TEST_F(PictureFiles, InitFromFileReusesAnUnchangedOrigin) {
    Surface red(4, 4), blue(4, 4);
    BltColorFill(red, {}, 0xFF0000);
    BltColorFill(blue, {}, 0x0000FF);
    ASSERT_TRUE(test::SavePng(red, dir.file("pic.png")));
    clsFileFinder finder;
    finder.init(dir.file("pic.png"));
    ASSERT_TRUE(finder.isExist());

    clsTextureSurface layer(device.backBuffer);
    ASSERT_TRUE(layer.initFromFile(finder));
    EXPECT_EQ(layer.decodeCount(), 1);
    EXPECT_EQ(layer.loadedName(), finder.getOrigin());

    // The file changes on disk; an unforced load of the same origin keeps the picture.
    ASSERT_TRUE(test::SavePng(blue, dir.file("pic.png")));
    ASSERT_TRUE(layer.initFromFile(finder));
    EXPECT_EQ(layer.decodeCount(), 1);
    EXPECT_EQ(layer.surface().at(0, 0), 0xFF0000u);

    // Reset keeps the surface and the name, so the next chart revives it.
    layer.Reset();
    EXPECT_FALSE(layer.isInitialized());
    ASSERT_TRUE(layer.initFromFile(finder));
    EXPECT_TRUE(layer.isInitialized());
    EXPECT_EQ(layer.decodeCount(), 1);

    ASSERT_TRUE(layer.initFromFile(finder, true));
    EXPECT_EQ(layer.decodeCount(), 2);
    EXPECT_EQ(layer.surface().at(0, 0), 0x0000FFu);

    // The same file asked for under another letter case is another origin.
    clsFileFinder upper;
    upper.init(dir.file("PIC.png"));
    ASSERT_TRUE(upper.isExist());
    ASSERT_TRUE(layer.initFromFile(upper));
    EXPECT_EQ(layer.decodeCount(), 3);
    EXPECT_EQ(layer.loadedName(), upper.getOrigin());

    // A failed load through a finder leaves the layer empty.
    clsFileFinder missing;
    missing.init(dir.file("nothing.png"));
    EXPECT_FALSE(layer.initFromFile(missing));
    EXPECT_FALSE(layer.isInitialized());
    EXPECT_EQ(layer.loadedName(), "");
    EXPECT_EQ(layer.width(), 0);
}

class Drawing : public ::testing::Test {
  protected:
    static constexpr uint32_t kMarker = 0x123456 + 1;
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        ASSERT_TRUE(test::SavePng(Sample(), dir.file("s.png")));
        ASSERT_TRUE(layer.init(dir.file("s.png")));
        BltColorFill(device.backBuffer, {}, kMarker);
    }
    uint32_t screen(int x, int y) const { return device.backBuffer.at(x, y); }
    TempDir dir;
    test::BackBufferDevice device;
    clsTextureSurface layer{device.backBuffer};
};

TEST_F(Drawing, CopiesLeaveExactlyBlackOut) {
    const Surface src = Sample();
    Rect all{0, 0, 8, 4};
    layer.draw(10, 20, all);
    layer.drawFast(30, 20, all);
    for (int ox : {10, 30})
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                const uint32_t p = src.at(x, y);
                EXPECT_EQ(screen(ox + x, 20 + y), p == 0 ? kMarker : p)
                    << ox << ":" << x << "," << y;
            }
    EXPECT_EQ(screen(9, 20), kMarker);
    EXPECT_EQ(screen(18, 20), kMarker);
}

TEST_F(Drawing, DrawPartlyOffScreenKeepsThePlace) {
    Rect all{0, 0, 8, 4};
    layer.draw(-5, -2, all);
    const Surface src = Sample();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const uint32_t p = src.at(x + 5, y + 2);
            EXPECT_EQ(screen(x, y), p == 0 ? kMarker : p) << x << "," << y;
        }
    EXPECT_EQ(screen(3, 0), kMarker);
    layer.draw(584, 254, all);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const uint32_t p = src.at(x, y);
            EXPECT_EQ(screen(584 + x, 254 + y), p == 0 ? kMarker : p) << x << "," << y;
        }
}

TEST_F(Drawing, SourceLargerThanThePictureDrawsWhatExists) {
    Rect big{0, 0, 100, 100};
    layer.draw(0, 0, big);
    EXPECT_EQ(screen(2, 0), 0xFFFFFFu);
    EXPECT_EQ(screen(8, 0), kMarker);
    EXPECT_EQ(screen(0, 4), kMarker);
}

TEST_F(Drawing, StretchScalesAndKeys) {
    Rect src{2, 0, 4, 1};  // white, red
    Rect dst{100, 100, 108, 102};
    layer.drawStretch(dst, src);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(screen(100 + x, 101), 0xFFFFFFu);
    for (int x = 4; x < 8; ++x) EXPECT_EQ(screen(100 + x, 100), 0xFF0000u);
    EXPECT_EQ(screen(108, 100), kMarker);
    // Doubled and partly left of the screen: the clip keeps the scale.
    Rect src2{2, 0, 6, 1};
    Rect dst2{-4, 150, 4, 152};
    layer.drawStretch(dst2, src2);
    EXPECT_EQ(screen(0, 150), 0x00FF00u);
    EXPECT_EQ(screen(2, 151), 0x0000FFu);
    EXPECT_EQ(screen(4, 150), kMarker);
}

TEST_F(Drawing, NothingUnlessInitialized) {
    Rect all{0, 0, 8, 4};
    layer.Reset();
    layer.draw(0, 0, all);
    layer.drawFast(0, 0, all);
    layer.drawStretch(all, all);
    clsTextureSurface never(device.backBuffer);
    never.draw(0, 0, all);
    never.drawFast(0, 0, all);
    never.drawStretch(all, all);
    for (uint32_t p : device.backBuffer.pixels) ASSERT_EQ(p, kMarker);
    EXPECT_FALSE(layer.isPlaying());
    layer.attach(Fixed::FromInt(100), false);
    layer.pause();
    layer.doResume();
    layer.detach();
    EXPECT_FALSE(layer.isPlaying());
    // A fast copy that would leave the back buffer is refused whole.
    ASSERT_TRUE(layer.init(dir.file("s.png")));
    layer.drawFast(583, 0, all);
    for (uint32_t p : device.backBuffer.pixels) ASSERT_EQ(p, kMarker);
}

TEST_F(Drawing, ClearForgetsEverything) {
    layer.clear();
    EXPECT_FALSE(layer.isInitialized());
    EXPECT_EQ(layer.width(), 0);
    EXPECT_EQ(layer.height(), 0);
    EXPECT_EQ(layer.loadedName(), "");
    EXPECT_EQ(layer.surface().width, 0);
}

}  // namespace
}  // namespace cvk
