// Seeking: positions, pending flags, replayed tempo and hidden toggles, BGA
// offsets, and sounds restarted part-way through, heard through the mixer.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "audio/mixer.h"
#include "audio/sound_control.h"
#include "layers/layer_fixtures.h"
#include "layers/movie_decoder.h"
#include "layers/movie_surface.h"
#include "load/load_fixture.h"

namespace cvk::test {
namespace {

// 120 BPM: a measure lasts two seconds. A 10 s background sound from the
// start, a key click in measure 0 that ends long before measure 2, a long
// note from measure 1 to measure 3 with a 6 s sound, a BGA base image from
// measure 1.
constexpr const char* kSeekChart =
    "#TITLE seek\n#BPM 120\n"
    "#WAV01 bgm.wav\n#WAV02 long.wav\n#WAV03 click.wav\n#BMP05 missing.bmp\n"
    "#00001:01\n#00011:03\n#00151:02\n#00351:02\n#00104:05\n";

class SeekTest : public LoadFixture {
  protected:
    void SetUp() override {
        LoadFixture::SetUp();
        writeSeekSounds();
        writeChart("seek.bms", kSeekChart);
    }
    const ChartObject* longStart() const {
        for (const ChartObject& o : app->chart.chartObjects)
            if (o.kind == kKindLongStart || o.kind == kKindLongHeld) return &o;
        return nullptr;
    }
};

TEST_F(SeekTest, StartMeasureRestartsTheSoundingBackgroundAndTheHeldLongNoteAtTheirOffsets) {
    app->play.startMeasure = 2;
    load("seek.bms");
    ASSERT_EQ(app->play.playState, kStatePlaying);
    const Fixed T = measureStart(2);
    EXPECT_EQ(app->play.nowMeasure, 2);
    EXPECT_EQ(app->play.nowTime, T);
    EXPECT_EQ(app->play.nowPos, Fixed::FromInt(384));

    ChartModel& chart = app->chart;
    const ChartObject* ln = longStart();
    ASSERT_NE(ln, nullptr);
    EXPECT_EQ(ln->kind, kKindLongHeld);
    EXPECT_TRUE(ln->pending);
    EXPECT_TRUE(chart.chartObjects[static_cast<size_t>(ln->link)].pending);

    EXPECT_TRUE(chart.sounds[1].isPlaying());
    EXPECT_TRUE(chart.sounds[2].isPlaying());
    EXPECT_FALSE(chart.sounds[3].isPlaying()) << "the click ended before measure 2";
    // Each sound counts as started where it would have started in a play from the top.
    EXPECT_EQ(chart.sounds[1].startTime(), Fixed{});
    EXPECT_EQ(chart.sounds[2].startTime(), measureStart(1));

    // The mix is both ramps from their offsets: T into the background sound,
    // T minus measure 1's start into the long note's sound.
    const int64_t bgm = FrameAt(T);
    const int64_t held = FrameAt(T - measureStart(1));
    EXPECT_EQ(bgm, 176400);
    EXPECT_EQ(held, 88200);
    const std::vector<int16_t> out = render(64);
    for (int k = 0; k < 64; ++k) {
        const int32_t want = RampSample(bgm + k) + RampSample(held + k);
        ASSERT_EQ(out[static_cast<size_t>(2 * k)], want) << "frame " << k;
        ASSERT_EQ(out[static_cast<size_t>(2 * k + 1)], want) << "frame " << k;
    }
}

TEST_F(SeekTest, PendingFlagsFirstPendingAndTheBgaBaseOffset) {
    load("seek.bms");
    auto base = std::make_unique<AttachRecorder>();
    AttachRecorder* rec = base.get();
    app->chart.images[5] = std::move(base);

    SeekBMS(PlayStatesOf(*app), 2);
    const Fixed T = measureStart(2);
    const auto& list = app->chart.chartObjects;
    for (size_t i = 0; i < list.size(); ++i) {
        const ChartObject& o = list[i];
        if (o.channel == kChDeleted) continue;
        const bool held = o.kind == kKindLongHeld;
        EXPECT_EQ(o.pending != 0, o.time >= T || held) << "object " << i;
    }
    ASSERT_GE(app->play.firstPending, 0);
    EXPECT_TRUE(list[static_cast<size_t>(app->play.firstPending)].pending);
    for (int32_t i = 0; i < app->play.firstPending; ++i)
        EXPECT_FALSE(list[static_cast<size_t>(i)].pending);
    EXPECT_EQ(app->play.bgaBase, 5);
    ASSERT_EQ(rec->attaches.size(), 1u);
    EXPECT_EQ(rec->attaches[0].msTime, T - measureStart(1));
    EXPECT_TRUE(rec->attaches[0].isSkip);

    // At measure 1 itself the image event is still ahead: image 0, nothing attached to 5.
    SeekBMS(PlayStatesOf(*app), 1);
    EXPECT_EQ(app->play.bgaBase, 0);
    EXPECT_EQ(rec->attaches.size(), 1u);
    // Before the long note starts it is an ordinary pending start again.
    EXPECT_EQ(longStart()->kind, kKindLongStart);
    EXPECT_TRUE(longStart()->pending);
}

TEST_F(SeekTest, WhilePausedSoundsArePositionedAndResumeFromThere) {
    load("seek.bms");
    app->play.playState = kStatePaused;
    SeekBMS(PlayStatesOf(*app), 2);
    EXPECT_EQ(app->play.playState, kStatePaused);
    EXPECT_FALSE(app->chart.sounds[1].isPlaying());
    EXPECT_TRUE(app->chart.sounds[1].isPaused());
    const std::vector<int16_t> silent = render(16);
    for (int16_t v : silent) ASSERT_EQ(v, 0);

    SoundResume(app->chart.sounds);
    const int64_t bgm = FrameAt(measureStart(2));
    const int64_t held = FrameAt(measureStart(2) - measureStart(1));
    const std::vector<int16_t> out = render(16);
    for (int k = 0; k < 16; ++k)
        ASSERT_EQ(out[static_cast<size_t>(2 * k)], RampSample(bgm + k) + RampSample(held + k));
}

TEST_F(SeekTest, MeasuresOutsideTheChartAreClamped) {
    load("seek.bms");
    ASSERT_EQ(app->chart.lastMeasure, 3);
    struct Case {
        int32_t asked, landed;
    } cases[] = {{50, 3}, {999, 3}, {4, 3}, {-3, 0}, {3, 3}, {0, 0}};
    for (const Case& c : cases) {
        SeekBMS(PlayStatesOf(*app), c.asked);
        EXPECT_EQ(app->play.nowMeasure, c.landed) << "asked " << c.asked;
        EXPECT_EQ(app->play.nowTime, measureStart(c.landed)) << "asked " << c.asked;
    }
    // From the top again: every object pending, the background sound from its start.
    EXPECT_EQ(app->play.firstPending, 0);
    EXPECT_FALSE(app->chart.sounds[1].isPlaying());
}

TEST_F(SeekTest, PlayStateBeforeAndAfter) {
    writeChart("untitled.bms", "#BPM 120\n#00111:01\n#00211:01\n");
    struct Case {
        const char* chart;
        int32_t before, after;
        bool sought;
    } cases[] = {
        {"untitled.bms", kStateIdle, kStateIdle, false},  // nothing loaded to seek in
        {"seek.bms", kStateIdle, kStatePlaying, true},
        {"seek.bms", kStateEnding, kStatePlaying, true},
        {"untitled.bms", kStateEnding, kStatePlaying, true},
        {"seek.bms", kStatePaused, kStatePaused, true},
        {"seek.bms", kStatePlaying, kStatePlaying, true},
    };
    for (const Case& c : cases) {
        load(c.chart);
        app->play.playState = c.before;
        SeekBMS(PlayStatesOf(*app), 1);
        EXPECT_EQ(app->play.playState, c.after) << c.chart << " from " << c.before;
        EXPECT_EQ(app->play.nowMeasure, c.sought ? 1 : 0) << c.chart << " from " << c.before;
    }
}

// A chart with a title and no objects loads to idle with no bar line;
// sought from there it plays, and that play ends by itself.
TEST_F(SeekTest, AChartWithoutObjectsSoughtFromIdleEnds) {
    writeChart("empty.bms", "#TITLE only a title\n");
    load("empty.bms");
    ASSERT_EQ(app->play.playState, kStateIdle);
    SeekBMS(PlayStatesOf(*app), 0);
    ASSERT_EQ(app->play.playState, kStatePlaying);
    for (int f = 0; f < 10 && app->play.playState == kStatePlaying; ++f) frame(16);
    EXPECT_EQ(app->play.playState, kStateEnding);
    frame(16);
    EXPECT_EQ(app->play.playState, kStateIdle);
}

TEST_F(SeekTest, TempoAndHiddenTogglesAreReplayed) {
    struct Case {
        const char* extra;  // lines added to a two-measure chart
        int32_t measure;
        float bpm;
        int32_t hiddenFlags;
    } cases[] = {
        {"#00103:3C\n", 2, 60.0f, 0},             // a tempo change inside the way
        {"#00103:3C\n", 1, 120.0f, 0},            // at the seek point: still ahead
        {"#BPM01 90\n#00108:01\n", 2, 90.0f, 0},  // from the tempo table
        {"#HARLEMSHAKE 1\n", 2, 120.0f, 128 | 16},
        {"#HARLEMSHAKE 1\n#HARLEMSHAKE 1\n", 2, 120.0f, 0},  // toggled twice: off again
        {"#HARLEMSHAKE 1\n", 1, 120.0f, 0},
    };
    for (const Case& c : cases) {
        writeChart("t.bms", std::string("#TITLE t\n#BPM 120\n#00111:01\n#00311:01\n") + c.extra);
        load("t.bms");
        app->hidden.chartHiddenFlags = 4;  // whatever the play had toggled before
        SeekBMS(PlayStatesOf(*app), c.measure);
        EXPECT_EQ(app->chart.bpm, c.bpm) << c.extra << " to " << c.measure;
        EXPECT_EQ(app->hidden.chartHiddenFlags, c.hiddenFlags) << c.extra << " to " << c.measure;
    }
}

TEST_F(SeekTest, ReplayingModeOneTwentyEightsToggleScattersTheFiguresUnlessUnlocked) {
    writeChart("h.bms", "#TITLE h\n#BPM 120\n#HARLEMSHAKE 1\n#00111:01\n#00311:01\n");
    int scattered = 0;
    app->playHooks.initSiromaru = [&] { ++scattered; };
    load("h.bms");
    SeekBMS(PlayStatesOf(*app), 2);
    EXPECT_EQ(scattered, 1);
    app->hidden.hiddenFlags = 16;  // mode 16 unlocked: the figures stay
    SeekBMS(PlayStatesOf(*app), 2);
    EXPECT_EQ(scattered, 1);
    EXPECT_EQ(app->hidden.chartHiddenFlags, 128 | 16);
}

TEST_F(SeekTest, DisplaysAreClearedAndTheStopwatchesRestart) {
    load("seek.bms");
    PlayState& p = app->play;
    p.laneLit[11] = true;
    p.bombs[12].active = true;
    p.judgeDisplays[0].combo = 7;
    p.stopRemain = Fixed::FromInt(5);
    clock.advance(300);
    SeekBMS(PlayStatesOf(*app), 1);
    EXPECT_FALSE(p.laneLit[11]);
    EXPECT_FALSE(p.bombs[12].active);
    EXPECT_EQ(p.judgeDisplays[0].combo, 0);
    EXPECT_EQ(p.stopRemain, Fixed{});
    EXPECT_EQ(app->play.frameTimer.GetElapsedTime(), 0);
    EXPECT_EQ(app->play.pauseTimer.GetElapsedTime(), 0);
}

}  // namespace
}  // namespace cvk::test

namespace cvk::test {
namespace {

// A movie as the BGA base: the seek positions it at the time it has been
// showing for.
TEST_F(LoadFixture, SeekPositionsAMovieBgaAtItsOffset) {
    if (!HaveCommand("ffmpeg")) GTEST_SKIP() << "the ffmpeg command is missing";
    ASSERT_TRUE(
        test::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=30 -t 4 "
                  "-c:v mpeg4 -q:v 4 '" +
                  path("clip.avi") + "'"));
    writeChart("movie.bms", "#TITLE m\n#BPM 120\n#BMP05 clip.avi\n#00104:05\n#00311:01\n");
    load("movie.bms");
    auto* movie = dynamic_cast<clsMovieSurface*>(app->chart.images[5].get());
    ASSERT_NE(movie, nullptr);

    SeekBMS(PlayStatesOf(*app), 2);  // the movie started at measure 1: two seconds in
    EXPECT_EQ(movie->attachCount(), 1);
    MovieDecoder& dec = *movie->decoder();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (dec.movieFramePosition_s() < 1.9 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double pos = dec.movieFramePosition_s();
    EXPECT_GE(pos, 2.0 - 1.0 / 30 - 1e-6);
    EXPECT_LT(pos, 2.6) << "not the start of the file played on";
}

}  // namespace
}  // namespace cvk::test

namespace cvk::test {
namespace {

// A mine's value is its damage: a seek past it restarts the mine sound (as
// play would have sounded it), never the key sound that shares its number.
TEST_F(LoadFixture, ASeekPastAMineLeavesTheKeySoundOfTheSameNumberAlone) {
    namespace fs = std::filesystem;
    fs::create_directories(dir / "sound");
    writeRamp("sound/engine.wav", 10.0);
    writeRamp("key.wav", 10.0);
    writeChart("mine.bms", "#TITLE m\n#BPM 120\n#WAV05 key.wav\n#00011:05\n#001D1:05\n#00311:05\n");
    for (int32_t autoPlay : {3, 7}) {
        app->settings.autoPlay = autoPlay;
        load("mine.bms");
        SeekBMS(PlayStatesOf(*app), 2);
        const clsSoundBuffer& key = app->chart.sounds[5];
        ASSERT_TRUE(key.isPlaying()) << autoPlay;
        EXPECT_EQ(key.playChannel(), 9) << autoPlay;  // channel 11: lane 9
        EXPECT_EQ(key.playAttr(), kKindNormal) << autoPlay;
        EXPECT_EQ(app->audio.mixer->volume(key.voice()), 0) << "heard as a key sound";
        const clsSoundBuffer& mine = app->chart.sounds[0];
        ASSERT_TRUE(mine.isPlaying()) << autoPlay;
        EXPECT_EQ(mine.playAttr(), kKindMine);
        EXPECT_EQ(app->audio.mixer->volume(mine.voice()), (autoPlay & 4) ? 0 : Mixer::kSilence_cB)
            << "heard only when mines are";
    }
}

}  // namespace
}  // namespace cvk::test
