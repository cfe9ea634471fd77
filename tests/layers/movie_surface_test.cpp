#include "layers/movie_surface.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "base/file_finder.h"
#include "layer_fixtures.h"
#include "layers/movie_stream.h"
#include "render/display_device.h"

namespace cvk {
namespace {

using namespace std::chrono_literals;
constexpr uint32_t kMarker = 0x3C2814;

// Polls `pred` until it holds or `timeout` passes (the decoder runs on its
// own thread, and the machine may be busy).
bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 3000ms) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Clips made once for the suite with the ffmpeg command.
class Movies : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir();
        if (!test::HaveCommand("ffmpeg")) return;
        haveFfmpeg_ = true;
        Make("testsrc=size=640x480:rate=30", "-c:v mpeg4 -q:v 4", "clip.avi");
        Make("testsrc=size=160x120:rate=30", "-c:v mpeg1video", "small.mpg");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static bool Make(const std::string& source, const std::string& codec, const std::string& name,
                     double seconds = 2.0) {
        return test::Run("ffmpeg -v error -y -f lavfi -i " + source + " -t " +
                         std::to_string(seconds) + " " + codec + " '" + dir_->file(name) + "'");
    }
    void SetUp() override {
        if (!haveFfmpeg_) GTEST_SKIP() << "the ffmpeg command is missing";
        BltColorFill(device.backBuffer, {}, kMarker);
    }
    static std::string file(const std::string& name) { return dir_->file(name); }
    bool rowUntouched(int y, int x0 = 0, int x1 = kBackBufferWidth) const {
        for (int x = x0; x < x1; ++x)
            if (device.backBuffer.at(x, y) != kMarker) return false;
        return true;
    }
    bool rowDrawn(int y, int x0, int x1) const {
        int drawn = 0;
        for (int x = x0; x < x1; ++x) drawn += device.backBuffer.at(x, y) != kMarker;
        return drawn > (x1 - x0) / 2;
    }
    static test::TempDir* dir_;
    static bool haveFfmpeg_;
    DisplayDevice device;
};
test::TempDir* Movies::dir_ = nullptr;
bool Movies::haveFfmpeg_ = false;

TEST_F(Movies, LogicalSizeAndVerticalCentring) {
    clsMovieSurface movie(device.backBuffer);
    ASSERT_TRUE(movie.init(file("clip.avi")));
    EXPECT_TRUE(movie.isInitialized());
    EXPECT_EQ(movie.loadedName(), file("clip.avi"));
    EXPECT_EQ(movie.movieWidth(), 640);
    EXPECT_EQ(movie.movieHeight(), 480);
    EXPECT_FLOAT_EQ(movie.scale(), 2.5f);
    EXPECT_EQ(movie.width(), 256);
    EXPECT_EQ(movie.height(), 192);
    EXPECT_FALSE(movie.isPlaying());
    movie.attach(Fixed::FromInt(0), false);
    ASSERT_TRUE(WaitFor([&] { return movie.decoder()->movieIsUpdated(); }));
    Rect all{0, 0, 256, 192};
    movie.drawFast(100, 0, all);
    EXPECT_TRUE(rowUntouched(31));
    EXPECT_TRUE(rowDrawn(32, 100, 356));
    EXPECT_TRUE(rowDrawn(223, 100, 356));
    EXPECT_TRUE(rowUntouched(224));
    EXPECT_TRUE(rowUntouched(100, 0, 100));
    EXPECT_TRUE(rowUntouched(100, 356, kBackBufferWidth));
    EXPECT_EQ(movie.framesCopied(), 1);
    // Nothing new since: drawing again copies no frame unless one is ready.
    movie.pause();
    WaitFor([&] { return !movie.decoder()->movieIsUpdated(); }, 100ms);
    const int64_t copied = movie.framesCopied();
    movie.drawFast(100, 0, all);
    movie.drawFast(100, 0, all);
    EXPECT_LE(movie.framesCopied(), copied + 1);
}

TEST_F(Movies, FramesAdvancePauseHoldsAndResumeGoesOn) {
    clsMovieSurface movie(device.backBuffer);
    ASSERT_TRUE(movie.init(file("clip.avi")));
    movie.attach(Fixed::FromInt(0), false);
    EXPECT_TRUE(movie.isPlaying());
    MovieDecoder& dec = *movie.decoder();
    ASSERT_TRUE(WaitFor([&] { return dec.movieFramePosition_s() >= 0.3; }));
    Rect all{0, 0, 256, 192};
    const double firstPos = dec.movieFramePosition_s();
    movie.draw(0, 0, all);
    const Surface first = movie.surface();
    ASSERT_TRUE(WaitFor([&] { return dec.movieFramePosition_s() >= firstPos + 0.2; }));
    movie.draw(0, 0, all);
    EXPECT_NE(first.pixels, movie.surface().pixels);
    EXPECT_EQ(movie.framesCopied(), 2);

    movie.pause();
    EXPECT_TRUE(movie.isPaused());
    EXPECT_FALSE(movie.isPlaying());
    const double clock = dec.movieClock_s();
    // A busy decoder may still hand over the frames up to the held clock, but
    // none after it.
    ASSERT_TRUE(WaitFor([&] { return dec.movieFramePosition_s() > clock - 1.0 / 30; }));
    const double held = dec.movieFramePosition_s();
    EXPECT_LE(held, clock);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(dec.movieFramePosition_s(), held);
    EXPECT_EQ(dec.movieClock_s(), clock);

    movie.doResume();
    EXPECT_FALSE(movie.isPaused());
    EXPECT_TRUE(movie.isPlaying());
    EXPECT_TRUE(WaitFor([&] { return dec.movieFramePosition_s() > held + 0.1; }));
}

TEST_F(Movies, AttachPositionsTheMovie) {
    clsMovieSurface movie(device.backBuffer);
    ASSERT_TRUE(movie.init(file("clip.avi")));
    MovieDecoder& dec = *movie.decoder();
    // Paused before the first attach: positioned, not played.
    movie.pause();
    movie.attach(Fixed::FromInt(1500), false);
    EXPECT_FALSE(movie.isPlaying());
    ASSERT_TRUE(WaitFor([&] { return dec.movieFramePosition_s() >= 1.4; }));
    EXPECT_NEAR(dec.movieFramePosition_s(), 1.5, 1.0 / 30 + 1e-6);
    // Back to an earlier point: the frame there, not the next in the file.
    dec.movieSetPosition(0.5f);
    ASSERT_TRUE(WaitFor([&] { return dec.movieFramePosition_s() < 1.0; }));
    EXPECT_NEAR(dec.movieFramePosition_s(), 0.5, 1.0 / 30 + 1e-6);
    movie.doResume();
    EXPECT_TRUE(movie.isPlaying());
}

TEST_F(Movies, AttachCountDecidesWhenTheMovieStops) {
    clsMovieSurface movie(device.backBuffer);
    ASSERT_TRUE(movie.init(file("clip.avi")));
    movie.attach(Fixed::FromInt(0), false);
    movie.attach(Fixed::FromInt(0), false);
    EXPECT_EQ(movie.attachCount(), 2);
    movie.detach();
    EXPECT_TRUE(movie.isPlaying());
    movie.detach();
    EXPECT_EQ(movie.attachCount(), 0);
    EXPECT_FALSE(movie.isPlaying());
    // Below 0, an attach only counts up.
    movie.detach();
    EXPECT_EQ(movie.attachCount(), -1);
    movie.attach(Fixed::FromInt(0), false);
    EXPECT_EQ(movie.attachCount(), 0);
    EXPECT_FALSE(movie.isPlaying());
    // Reset keeps the open movie and the count; only the flag goes.
    movie.attach(Fixed::FromInt(0), false);
    movie.Reset();
    EXPECT_FALSE(movie.isInitialized());
    EXPECT_TRUE(movie.isPlaying());
    EXPECT_EQ(movie.attachCount(), 1);
}

TEST_F(Movies, SkipKeepsThePictureAndAttachBlanksIt) {
    clsMovieSurface movie(device.backBuffer);
    ASSERT_TRUE(movie.init(file("clip.avi")));
    movie.attach(Fixed::FromInt(0), false);
    ASSERT_TRUE(WaitFor([&] { return movie.decoder()->movieIsUpdated(); }));
    Rect all{0, 0, 256, 192};
    movie.draw(0, 0, all);
    const Surface shown = movie.surface();
    int nonBlack = 0;
    for (uint32_t p : shown.pixels) nonBlack += p != 0;
    ASSERT_GT(nonBlack, 1000);
    movie.detach();
    movie.attach(Fixed::FromInt(0), true);
    EXPECT_EQ(movie.surface().pixels, shown.pixels);
    movie.detach();
    movie.attach(Fixed::FromInt(0), false);
    for (uint32_t p : movie.surface().pixels) ASSERT_EQ(p, 0u);
}

TEST_F(Movies, TheEndOfTheClipStopsIt) {
    clsMovieSurface movie(device.backBuffer);
    ASSERT_TRUE(movie.init(file("clip.avi")));
    movie.attach(Fixed::FromInt(1800), false);
    EXPECT_TRUE(movie.isPlaying());
    ASSERT_TRUE(WaitFor([&] { return !movie.isPlaying(); }));
    EXPECT_GE(movie.decoder()->movieFramePosition_s(), 1.9);
    // Playing again at the end does nothing; a new position plays again.
    movie.doResume();
    EXPECT_FALSE(movie.isPlaying());
    movie.attach(Fixed::FromInt(0), false);
    EXPECT_TRUE(movie.isPlaying());
    // A position beyond the end ends at once.
    movie.attach(Fixed::FromInt(60000), false);
    EXPECT_TRUE(WaitFor([&] { return !movie.isPlaying(); }));
}

TEST_F(Movies, SmallMovieIsShownWholeInTheLogicalSize) {
    clsMovieSurface movie(device.backBuffer);
    ASSERT_TRUE(movie.init(file("small.mpg")));
    EXPECT_FLOAT_EQ(movie.scale(), 0.625f);
    EXPECT_EQ(movie.width(), 256);
    EXPECT_EQ(movie.height(), 192);
    movie.attach(Fixed::FromInt(0), false);
    ASSERT_TRUE(WaitFor([&] { return movie.decoder()->movieIsUpdated(); }));
    Rect all{0, 0, 256, 192};
    movie.draw(10, 20, all);
    EXPECT_TRUE(rowDrawn(20, 10, 266));
    EXPECT_TRUE(rowDrawn(211, 10, 266));
    EXPECT_TRUE(rowUntouched(212));
    EXPECT_TRUE(rowUntouched(100, 266, kBackBufferWidth));
    // drawStretch works in movie pixels.
    BltColorFill(device.backBuffer, {}, kMarker);
    Rect dst{0, 0, 320, 240}, src{0, 0, 160, 120};
    movie.drawStretch(dst, src);
    EXPECT_TRUE(rowDrawn(239, 0, 320));
    EXPECT_TRUE(rowUntouched(240));
}

TEST_F(Movies, RoundedLogicalSizeStillShowsTheWholeMovie) {
    ASSERT_TRUE(Make("testsrc=size=1000x334:rate=10", "-c:v mpeg4", "wide.avi", 0.5));
    clsMovieSurface movie(device.backBuffer);
    ASSERT_TRUE(movie.init(file("wide.avi")));
    EXPECT_EQ(movie.width(), 256);
    EXPECT_EQ(movie.height(), 86);  // 85.5 rounds to even
    movie.attach(Fixed::FromInt(0), false);
    ASSERT_TRUE(WaitFor([&] { return movie.decoder()->movieIsUpdated(); }));
    Rect all{0, 0, 256, 86};
    movie.drawFast(0, 0, all);
    EXPECT_TRUE(rowUntouched(84));
    EXPECT_TRUE(rowDrawn(85, 0, 256));  // (256 - 86) / 2
    EXPECT_TRUE(rowDrawn(170, 0, 256));
    EXPECT_TRUE(rowUntouched(171));
}

TEST_F(Movies, InitFromFileAlwaysReopens) {
    clsFileFinder finder;
    finder.init(file("clip.avi"));
    ASSERT_TRUE(finder.isExist());
    clsMovieSurface movie(device.backBuffer);
    ASSERT_TRUE(movie.initFromFile(finder));
    EXPECT_EQ(movie.loadedName(), finder.getOrigin());
    movie.attach(Fixed::FromInt(0), false);
    movie.Reset();
    ASSERT_TRUE(movie.initFromFile(finder));
    EXPECT_FALSE(movie.isPlaying());  // a new decoder, stopped at its start
    EXPECT_FALSE(movie.initText("title"));
    EXPECT_FALSE(movie.initFromPictureBox(Surface(4, 4)));
    EXPECT_TRUE(movie.isInitialized());
    EXPECT_EQ(movie.width(), 256);
    movie.clear();
    EXPECT_FALSE(movie.isInitialized());
    EXPECT_EQ(movie.width(), 0);
    EXPECT_EQ(movie.loadedName(), "");
}

TEST_F(Movies, CommonBackgroundFormatsOpen) {
    struct Format {
        const char* codec;
        const char* name;
    };
    const Format formats[] = {
        {"-c:v mpeg1video", "f.mpg"}, {"-c:v mpeg2video", "f2.mpg"}, {"-c:v mpeg4", "f.mp4"},
        {"-c:v wmv2", "f.wmv"},       {"-c:v msmpeg4", "f.avi"},     {"-c:v libx264", "f264.mp4"},
    };
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        if (!Make("testsrc=size=320x240:rate=25", f.codec, f.name, 1.0)) {
            GTEST_LOG_(INFO) << "encoder unavailable: " << f.codec;
            continue;
        }
        clsMovieSurface movie(device.backBuffer);
        ASSERT_TRUE(movie.init(file(f.name)));
        EXPECT_EQ(movie.width(), 256);
        EXPECT_EQ(movie.height(), 192);
        movie.pause();
        movie.attach(Fixed::FromInt(500), false);
        ASSERT_TRUE(WaitFor([&] { return movie.decoder()->movieFramePosition_s() >= 0.4; }));
        EXPECT_NEAR(movie.decoder()->movieFramePosition_s(), 0.5, 0.04 + 1e-6);
    }
}

TEST_F(Movies, BrokenFilesFailOrStopCleanly) {
    const std::string clip = test::ReadBytes(file("clip.avi"));
    test::WriteBytes(file("noise.avi"), std::string(4096, '\x3c'));
    test::WriteBytes(file("empty.avi"), "");
    test::WriteBytes(file("head.avi"), clip.substr(0, 600));
    test::WriteBytes(file("half.avi"), clip.substr(0, clip.size() / 2));
    std::string damaged = clip;
    for (std::size_t i = clip.size() / 3; i < clip.size() / 3 + 20000 && i < clip.size(); i += 7)
        damaged[i] = char(damaged[i] ^ 0x5A);
    test::WriteBytes(file("damaged.avi"), damaged);
    for (const char* name : {"noise.avi", "empty.avi", "missing.avi"}) {
        clsMovieSurface movie(device.backBuffer);
        EXPECT_FALSE(movie.init(file(name))) << name;
        EXPECT_FALSE(movie.isInitialized());
        EXPECT_EQ(movie.width(), 0);
        EXPECT_EQ(movie.loadedName(), "");
        Rect all{0, 0, 256, 192};
        movie.attach(Fixed::FromInt(0), false);
        movie.draw(0, 0, all);
        movie.drawFast(0, 0, all);
        EXPECT_FALSE(movie.isPlaying());
    }
    // Truncated or damaged movies either fail to open or play to where they
    // break and stop.
    for (const char* name : {"head.avi", "half.avi", "damaged.avi"}) {
        SCOPED_TRACE(name);
        clsMovieSurface movie(device.backBuffer);
        if (!movie.init(file(name))) continue;
        movie.attach(Fixed::FromInt(0), false);
        Rect all{0, 0, 256, 192};
        for (int i = 0; i < 10; ++i) {
            movie.drawFast(0, 0, all);
            std::this_thread::sleep_for(20ms);
        }
        movie.attach(Fixed::FromInt(1500), false);
        EXPECT_TRUE(WaitFor([&] { return !movie.isPlaying(); }, 4000ms));
        movie.drawFast(0, 0, all);
    }
}

TEST_F(Movies, OnlyLocalFilesOpen) {
    for (const char* name : {"http://127.0.0.1:9/clip.avi", "pipe:0", "file:clip.avi",
                             "tcp://127.0.0.1:9", "data:x"}) {
        clsMovieSurface movie(device.backBuffer);
        EXPECT_FALSE(movie.init(name)) << name;
    }
    EXPECT_TRUE(MovieStream::IsLocalName("/tmp/a:b.avi"));
    EXPECT_TRUE(MovieStream::IsLocalName("bga/clip.avi"));
    EXPECT_FALSE(MovieStream::IsLocalName("concat:/a.avi|/b.avi"));
    EXPECT_FALSE(MovieStream::IsLocalName(""));
    // A playlist naming a network source inside a local file is refused too.
    test::WriteBytes(file("list.m3u8"),
                     "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nhttp://127.0.0.1:9/a.ts\n"
                     "#EXT-X-ENDLIST\n");
    clsMovieSurface movie(device.backBuffer);
    EXPECT_FALSE(movie.init(file("list.m3u8")));
}

}  // namespace
}  // namespace cvk
