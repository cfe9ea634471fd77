#include "layers/movie_surface.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "base/file_finder.h"
#include "layer_fixtures.h"
#include "platform/timer.h"
#include "support/colour_mix.h"

namespace cvk {
namespace {

using namespace std::chrono_literals;
using cvk::testing::Mix;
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
    test::BackBufferDevice device;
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
        {"-c:v png", "fpng.avi"},  // PNG frames in a movie container are a movie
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

// After a seek the frame from the old position is never drawn again: paused
// at 1.5 s, detached, attached at 0 and drawn at once shows the blanked
// surface, and then the frame at 0.
TEST_F(Movies, NoStaleFrameAfterAttach) {
    clsMovieSurface reference(device.backBuffer);
    ASSERT_TRUE(reference.init(file("clip.avi")));
    reference.pause();
    reference.attach(Fixed::FromInt(0), false);
    ASSERT_TRUE(WaitFor([&] { return reference.decoder()->movieIsUpdated(); }));
    Rect all{0, 0, 256, 192};
    reference.draw(0, 0, all);
    const Surface atStart = reference.surface();

    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        clsMovieSurface movie(device.backBuffer);
        ASSERT_TRUE(movie.init(file("clip.avi")));
        MovieDecoder& dec = *movie.decoder();
        movie.pause();
        movie.attach(Fixed::FromInt(1500), false);
        ASSERT_TRUE(
            WaitFor([&] { return dec.movieIsUpdated() && dec.movieFramePosition_s() > 1.4; }));
        Surface late(movie.movieWidth(), movie.movieHeight());
        ASSERT_TRUE(dec.movieCopyFrame(late));
        ASSERT_TRUE(late.pixels != atStart.pixels);
        // A new frame at 1.5 s is ready again once more is asked of it:
        // position it anew there and wait, so the flag is set when it detaches.
        dec.movieSetPosition(1.5f);
        ASSERT_TRUE(WaitFor([&] { return dec.movieIsUpdated(); }));
        movie.detach();
        movie.attach(Fixed::FromInt(0), false);
        movie.draw(0, 0, all);
        EXPECT_TRUE(movie.surface().pixels != late.pixels) << "the frame from 1.5 s was drawn";
        bool drawn = false;
        for (uint32_t p : movie.surface().pixels) drawn = drawn || p != 0;
        if (!drawn) {
            // Still the blanked surface: the frame at 0 comes next.
            ASSERT_TRUE(WaitFor([&] { return dec.movieIsUpdated(); }));
            movie.draw(0, 0, all);
        }
        // Whatever is drawn is the frame at the new position.
        EXPECT_TRUE(movie.surface().pixels == atStart.pixels);
    }
}

// Pictures are never movies, also when FFmpeg could read them as one-frame
// movies and whatever their names: the movie layer refuses them, so the
// still-image layer shows them.
TEST_F(Movies, StillPicturesAreNeverMovies) {
    struct Case {
        const char* name;
        const char* codec;
    };
    const Case cases[] = {
        {"p.png", "-frames:v 1"},     {"p.bmp", "-frames:v 1"},
        {"p.jpg", "-frames:v 1"},     {"p.gif", "-frames:v 1"},
        {"p.tga", "-frames:v 1"},     {"p.tif", "-frames:v 1"},
        {"anim.gif", "-frames:v 10"}, {"anim.apng", "-f apng -plays 0 -frames:v 10"},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!Make("testsrc=size=64x48:rate=10", c.codec, c.name, 1.0)) {
            GTEST_LOG_(INFO) << "encoder unavailable: " << c.name;
            continue;
        }
        ++made;
        clsMovieSurface movie(device.backBuffer);
        EXPECT_FALSE(movie.init(file(c.name)));
        EXPECT_FALSE(movie.isInitialized());
        EXPECT_EQ(movie.refusal(), "still picture, not a movie");
        EXPECT_EQ(movie.decoder() ? movie.decoder()->isOpen() : false, false);
    }
    EXPECT_GE(made, 6);
    // A picture under a movie's name is still a picture.
    test::WriteBytes(file("png-named.avi"), test::ReadBytes(file("p.png")));
    clsMovieSurface movie(device.backBuffer);
    EXPECT_FALSE(movie.init(file("png-named.avi")));
    EXPECT_EQ(movie.refusal(), "still picture, not a movie");
    // A real movie still opens, and says nothing.
    EXPECT_TRUE(movie.init(file("clip.avi")));
    EXPECT_EQ(movie.refusal(), "");
}

// The largest difference of one colour byte between `a` and `b`.
int ColourDistance(uint32_t a, uint32_t b) {
    int most = 0;
    for (int shift : {0, 8, 16})
        most = std::max(most, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
    return most;
}

// Movies whose frames carry alpha, in every codec FFmpeg reads it from (the
// WebM ones through libvpx's decoders): with the black key (as opened) the
// colour is composed over black and drawn as it is; without it the movie is
// blended by its alpha over what lies beneath. White at alpha 128 above, red
// at 64 below; the YUV codecs are within a few levels of the exact mix.
TEST_F(Movies, MoviesWithAlphaAreBlendedByItWithoutTheKey) {
    const std::string source =
        "'color=c=0xFFFFFF80:s=64x32:r=10,format=rgba[a];"
        "color=c=0xC80A0A40:s=64x32:r=10,format=rgba[b];[a][b]vstack'";
    struct Case {
        const char* codec;
        const char* name;
        int tolerance;
    };
    const Case cases[] = {
        {"-c:v qtrle", "alpha-qtrle.mov", 0},
        {"-c:v png", "alpha-png.mov", 0},
        {"-c:v ffv1 -pix_fmt yuva420p", "alpha-ffv1.mkv", 3},
        {"-c:v libvpx-vp9 -pix_fmt yuva420p -lossless 1", "alpha-vp9.webm", 3},
        {"-c:v libvpx -auto-alt-ref 0 -pix_fmt yuva420p -crf 4 -b:v 0", "alpha-vp8.webm", 6},
    };
    const uint32_t white = 0xFFFFFF, red = 0xC80A0A;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Make(source, c.codec, c.name, 0.5));
        clsMovieSurface movie(device.backBuffer);
        ASSERT_TRUE(movie.init(file(c.name)));
        EXPECT_TRUE(movie.hasAlpha());
        EXPECT_TRUE(movie.hasColorKey());
        movie.pause();
        movie.attach(Fixed::FromInt(0), false);
        ASSERT_TRUE(WaitFor([&] { return movie.decoder()->movieIsUpdated(); }));
        Rect all{0, 0, 256, 256};
        movie.drawFast(0, 0, all);
        EXPECT_LE(ColourDistance(device.backBuffer.at(100, 50), 0x808080), c.tolerance);
        EXPECT_LE(ColourDistance(device.backBuffer.at(100, 200), 0x320303), c.tolerance);
        EXPECT_EQ(device.backBuffer.at(300, 100), kMarker);
        movie.setBlackKey(false);
        BltColorFill(device.backBuffer, {}, kMarker);
        movie.drawFast(0, 0, all);
        EXPECT_LE(ColourDistance(device.backBuffer.at(100, 50), Mix(white, 128, kMarker)),
                  c.tolerance + 1);
        EXPECT_LE(ColourDistance(device.backBuffer.at(100, 200), Mix(red, 64, kMarker)),
                  c.tolerance + 1);
        EXPECT_EQ(device.backBuffer.at(100, 50) >> 24, 0u);  // the back buffer stays 0RGB
    }
    // A movie without alpha is opaque without the key: its black is drawn.
    ASSERT_TRUE(Make("'color=c=black:s=64x64:r=10'", "-c:v png", "black.avi", 0.5));
    clsMovieSurface movie(device.backBuffer);
    ASSERT_TRUE(movie.init(file("black.avi")));
    EXPECT_FALSE(movie.hasAlpha());
    movie.setBlackKey(false);
    movie.pause();
    movie.attach(Fixed::FromInt(0), false);
    ASSERT_TRUE(WaitFor([&] { return movie.decoder()->movieIsUpdated(); }));
    BltColorFill(device.backBuffer, {}, kMarker);
    Rect all{0, 0, 256, 256};
    movie.drawFast(0, 0, all);
    EXPECT_EQ(device.backBuffer.at(100, 50), 0u);
    // Reopened, a movie has the black key again until its chart says otherwise.
    ASSERT_TRUE(movie.init(file("black.avi")));
    EXPECT_TRUE(movie.hasColorKey());
}

// Movies are charged to the chart's budget for their frame buffers.
TEST_F(Movies, TheBudgetCountsMovieFrames) {
    const int64_t oneMovie = 160 * 120 * clsMovieSurface::kChargedBytesPerPixel;
    MediaBudget budget(2 * oneMovie + oneMovie / 2);
    clsMovieSurface a(device.backBuffer, &budget), b(device.backBuffer, &budget),
        c(device.backBuffer, &budget);
    ASSERT_TRUE(a.init(file("small.mpg")));
    ASSERT_TRUE(b.init(file("small.mpg")));
    EXPECT_EQ(budget.used(), 2 * oneMovie);
    EXPECT_FALSE(c.init(file("small.mpg")));
    EXPECT_NE(c.refusal().find("over the chart's memory budget"), std::string::npos);
    EXPECT_FALSE(c.decoder()->isOpen());  // no thread left behind
    a.clear();
    EXPECT_TRUE(c.init(file("small.mpg")));
    EXPECT_EQ(budget.used(), 2 * oneMovie);
}

// Restores the working folder when it goes.
class InFolder {
  public:
    explicit InFolder(const std::string& dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~InFolder() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
    }

  private:
    std::filesystem::path old_;
};

// A TCP listener on a free local port; counts the connections it is offered.
class Listener {
  public:
    Listener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(fd_, 16) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~Listener() {
        if (fd_ >= 0) close(fd_);
    }
    int port() const { return port_; }
    int accepted() {
        int n = 0;
        for (int c; (c = accept(fd_, nullptr, nullptr)) >= 0; ++n) close(c);
        return n;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// Every name is a local path: a folder named "http:" loads, and no name,
// however it looks like a URL, reaches the network.
TEST_F(Movies, EveryNameIsALocalPath) {
    Listener net;
    ASSERT_GT(net.port(), 0);
    const std::string port = std::to_string(net.port());
    const std::string clip = test::ReadBytes(file("clip.avi"));
    std::filesystem::create_directories(file("http:"));
    test::WriteBytes(file("http:/clip.avi"), clip);
    // "http://127.0.0.1:PORT/clip.avi" as a path: the folders "http:" and
    // "127.0.0.1:PORT" (the doubled slash is one).
    std::filesystem::create_directories(file("http:/127.0.0.1:" + port));
    test::WriteBytes(file("http:/127.0.0.1:" + port + "/clip.avi"), clip);
    test::WriteBytes(file("pipe:0"), clip);
    InFolder here(file(""));
    const std::string localFiles[] = {"http:/clip.avi", "pipe:0",
                                      "http://127.0.0.1:" + port + "/clip.avi"};
    for (const std::string& name : localFiles) {
        SCOPED_TRACE(name);
        clsMovieSurface movie(device.backBuffer);
        EXPECT_TRUE(movie.init(name)) << movie.refusal();
        EXPECT_EQ(movie.movieWidth(), 640);
    }
    // Names that are URLs elsewhere name no file here.
    const std::string notFiles[] = {"http://127.0.0.1:" + port + "/other.avi",
                                    "tcp://127.0.0.1:" + port, "concat:clip.avi|clip.avi",
                                    "subfile,,start,0,end,0,,:clip.avi", "data:x"};
    for (const std::string& name : notFiles) {
        SCOPED_TRACE(name);
        clsMovieSurface movie(device.backBuffer);
        EXPECT_FALSE(movie.init(name));
    }
    // Nor does a playlist inside a local file reach what it names.
    test::WriteBytes("list.m3u8",
                     "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nhttp://127.0.0.1:" + port +
                         "/a.ts\n#EXT-X-ENDLIST\n");
    clsMovieSurface movie(device.backBuffer);
    EXPECT_FALSE(movie.init("list.m3u8"));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(net.accepted(), 0);
}

// On a virtual clock the movie shows, at each reading of the clock, the frame
// of that time, with no decoding thread to wait for; it ends when the clock
// passes its last frame.
TEST_F(Movies, VirtualClockShowsTheFrameOfThatTime) {
    VirtualClock clock(5000);
    clsMovieSurface movie(device.backBuffer, nullptr, &clock);
    ASSERT_TRUE(movie.init(file("small.mpg")));
    MovieDecoder& dec = *movie.decoder();
    movie.attach(Fixed::FromInt(0), false);
    EXPECT_TRUE(movie.isPlaying());
    EXPECT_DOUBLE_EQ(dec.movieFramePosition_s(), 0.0);
    for (uint32_t ms : {500u, 517u, 1234u}) {
        clock.set(5000 + ms);
        const double pos = dec.movieFramePosition_s();
        EXPECT_LE(pos, ms / 1000.0) << ms;
        EXPECT_GT(pos, ms / 1000.0 - 1.0 / 30 - 1e-9) << ms;
    }
    // Paused, the picture stays, however far the clock moves.
    movie.pause();
    const double held = dec.movieFramePosition_s();
    clock.advance(700);
    EXPECT_EQ(dec.movieFramePosition_s(), held);
    movie.doResume();
    // A start 300 ms late shows the frame 300 ms in at once.
    movie.attach(Fixed::FromInt(300), false);
    EXPECT_NEAR(dec.movieFramePosition_s(), 0.3, 1.0 / 30 + 1e-9);
    Rect all{0, 0, 256, 192};
    movie.drawFast(0, 0, all);
    EXPECT_TRUE(rowDrawn(96, 0, 256));
    clock.advance(1600);
    EXPECT_TRUE(movie.isPlaying());
    clock.advance(200);
    EXPECT_FALSE(movie.isPlaying());
}

}  // namespace
}  // namespace cvk
