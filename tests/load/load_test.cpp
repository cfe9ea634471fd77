// The load sequence of the player: what a load leaves behind, the outcomes of
// the state table, the fault path to the fatal box, the resolved copy, the
// playback-speed limit, the slot clean-up and the end-of-chart wait.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "audio/mixer.h"
#include "audio/sound_decoder.h"
#include "chart/chart_util.h"
#include "layers/layer_fixtures.h"
#include "layers/movie_surface.h"
#include "layers/texture_surface.h"
#include "load/load_fixture.h"
#include "support/fifo_guard.h"

namespace cvk::test {
namespace {

namespace fs = std::filesystem;

// A clock that moves 10 ms every time it is read, so the reader's per-line
// window pumping (at most every 8 ms) happens on every line.
class TickingClock : public IClock {
  public:
    // The step is added before the value is returned, so the first read gives 5010 and two reads
    // in a row differ by exactly 10.
    uint32_t timeGetTime() override { return now_ += 10; }
    // Nothing blocks here: a wait moves the clock on by its full length and returns at once.
    void sleep(uint32_t ms) override { now_ += ms; }

  private:
    uint32_t now_ = 5000;
};

using LoadTest = LoadFixture;

TEST_F(LoadTest, ASuccessfulLoadLaysOutTitlesAndCaptionsThenPlays) {
    TickingClock ticking;
    // The platform clock and both play stopwatches must share this clock, or the comparisons of
    // elapsed time with loadTime at the end would mix two time bases.
    app->platform.clock = &ticking;
    app->play.playTimer.setClock(&ticking);
    app->play.frameTimer.setClock(&ticking);
    std::vector<std::string> captionsWhileReading;
    // The hook runs in the middle of the read, which is the one moment the loading caption can be
    // seen; by the time load() returns it has been replaced.
    app->chartHooks.pumpMessages = [&] { captionsWhileReading.push_back(window.caption()); };
    auto title = std::make_unique<AttachRecorder>();
    // Ownership moves to the render state below, so this plain pointer is how the test still
    // reaches the recorder; it holds only while that layer stays in place.
    AttachRecorder* titleRec = title.get();
    app->render.titleLayer = std::move(title);
    // A marker value, so that the later check can tell that the load itself wrote the field.
    app->render.field1PX = -1;

    writeChart("song.bme", "#TITLE Song\n#ARTIST Me\n#GENRE Pop\n#00111:0101\n#00112:01\n");
    // Emptied just before the load, so that a "show" entry found afterwards can only come from it.
    log.clear();
    load("song.bme");

    const std::string base = app->shell.baseCaption;
    ASSERT_FALSE(captionsWhileReading.empty());
    EXPECT_EQ(captionsWhileReading.front(), base + " - Now Loading");
    EXPECT_EQ(window.caption(), base + " - " + path("song.bme"));
    EXPECT_EQ(app->play.playState, kStatePlaying);
    EXPECT_EQ(app->chart.chartFormat, kFmt7Keys) << "the .bme guess, reduced to one bit";
    // Measure 1 has two notes on channel 11 and one on channel 12, so 3 + 200 = 203.
    EXPECT_EQ(app->chart.total, 203.0f) << "no #TOTAL: notes + 200";
    EXPECT_NE(app->render.field1PX, -1) << "the layout was computed";
    ASSERT_EQ(titleRec->texts.size(), 1u);
    EXPECT_EQ(titleRec->texts[0], "[Pop] Song / Me ");
    EXPECT_NE(std::find(log.begin(), log.end(), "show"), log.end()) << "the window is shown";
    EXPECT_GT(app->chart.loadTime, 0);
    // The play stopwatches start at the end of the load, not at its start.
    EXPECT_LT(app->play.playTimer.GetElapsedTime(), app->chart.loadTime);
    EXPECT_LT(app->play.frameTimer.GetElapsedTime(), app->chart.loadTime);
}

// Channel 01 carries no playable note, so the objects say nothing about the key layout and the
// file extension decides. The three loads share one application, so each also has to override the
// format the previous chart left.
TEST_F(LoadTest, TheExtensionsGuessReducedWhenOnlyBackgroundSoundsAreThere) {
    struct Case {
        const char* name;
        const char* format;
    } cases[] = {{"bgm.pms", "PMS"}, {"bgm.bme", "7KEYS"}, {"bgm.bms", "5KEYS"}};
    for (const Case& c : cases) {
        writeChart(c.name, "#TITLE b\n#00101:01\n");
        load(c.name);
        EXPECT_EQ(app->play.playState, kStatePlaying) << c.name;
        EXPECT_STREQ(FormatName(app->chart.chartFormat), c.format) << c.name;
    }
}

// A file that cannot be found leaves the request and the caption as they were, while a file that
// is read but holds no objects ends in idle with the base caption restored.
TEST_F(LoadTest, OutcomesOfTheStateTable) {
    writeChart("title-only.bms", "#TITLE Nothing here\n");
    struct Case {
        const char* chart;
        int32_t state;
        bool baseCaption;
    } cases[] = {
        {"absent.bms", kStateLoadRequested, false},  // tried again next frame
        {"title-only.bms", kStateIdle, true},
    };
    for (const Case& c : cases) {
        // A caption that no load would set, which separates "left alone" from "set back to the
        // base caption".
        window.setCaption("untouched");
        load(c.chart);
        EXPECT_EQ(app->play.playState, c.state) << c.chart;
        EXPECT_EQ(window.caption(), c.baseCaption ? app->shell.baseCaption : "untouched")
            << c.chart;
    }
    // The missing chart changed nothing: still the requested path.
    load("absent.bms");
    EXPECT_EQ(app->settings.chartPath, path("absent.bms"));
}

TEST_F(LoadTest, ANewRequestWhileReadingAbandonsTheReadAndLoadsNextFrame) {
    TickingClock ticking;
    // The reader's pumping goes by the platform clock, so replacing that one is enough to have the
    // hook called on each line.
    app->platform.clock = &ticking;
    writeChart("first.bms", "#TITLE first\n#00111:01\n#00211:01\n#00311:01\n");
    writeChart("second.bms", "#TITLE second\n#00111:01\n");
    int pumps = 0;
    app->chartHooks.pumpMessages = [&] {
        // Equality rather than >= makes the request a single event: it lands after the first chart
        // has begun to be read and is not repeated on later pumps.
        if (++pumps == 2) {  // a file dropped on the window while the first one is read
            app->settings.chartPath = path("second.bms");
            app->play.playState = kStateLoadRequested;
        }
    };
    load("first.bms");
    // The abandoned load must not write its own outcome over the state: idle or playing here would
    // lose the request made from inside the hook.
    EXPECT_EQ(app->play.playState, kStateLoadRequested);
    EXPECT_EQ(window.caption(), app->shell.baseCaption);
    app->chartHooks.pumpMessages = {};
    // Called directly because load() would set the path and the state again, and so hide whether
    // the request from the hook survived by itself.
    LoadBMS(ChartLoadStatesOf(*app));  // the next frame
    EXPECT_EQ(app->play.playState, kStatePlaying);
    EXPECT_EQ(app->chart.title, "second");
}

TEST_F(LoadTest, WhileTheHarlemShakeFileExistsItIsLoadedInstead) {
    fs::create_directories(dir / "sound");
    writeChart("sound/harlemshake.bms", "#TITLE shake\n#00111:01\n");
    writeChart("asked.bms", "#TITLE asked\n#00111:01\n");
    load("asked.bms");
    EXPECT_EQ(app->chart.title, "shake");
    // The setting itself is rewritten, not just the file that is opened, so the caption and later
    // users of the path agree with what was loaded.
    EXPECT_EQ(app->settings.chartPath, path("sound/harlemshake.bms"));
    EXPECT_EQ(window.caption(), app->shell.baseCaption + " - " + path("sound/harlemshake.bms"));
}

TEST_F(LoadTest, AChartWhoseEverySoundIsMissingLoadsAndIsSilent) {
    writeChart("mute.bms",
               "#TITLE mute\n#BPM 120\n#WAV01 gone.wav\n#WAV02 nowhere/x.ogg\n"
               "#00001:01\n#00111:0202\n#00251:02\n#00351:02\n");
    // Starting at measure 1 makes the load seek past the background sound of measure 0, so the
    // seek too has to cope with a slot that holds no sound.
    app->play.startMeasure = 1;
    load("mute.bms");
    ASSERT_EQ(app->play.playState, kStatePlaying);
    EXPECT_EQ(app->play.nowMeasure, 1);
    for (int id : {1, 2}) EXPECT_FALSE(app->chart.sounds[static_cast<size_t>(id)].isInitialized());
    // With no sample rate to go by the limit falls back to 200, the same result as the rate 0 row
    // of the PlaySpeedLimit table.
    EXPECT_EQ(app->settings.freqPercentMax, 200) << "no sound loaded";
    // Every sound started from here on is an empty slot: the mix stays silent.
    for (clsSoundBuffer& s : app->chart.sounds) s.play(2, 8192);
    for (int16_t v : render(4096)) ASSERT_EQ(v, 0);
}

// A chart whose load ends in a fault ends the program through ShutDown: the
// error is logged and shown, under the procedure that failed.
TEST_F(LoadTest, ALoadFaultShowsTheFatalBoxAndEndsTheProgram) {
    struct Case {
        const char* text;
        const char* procedure;
    } cases[] = {
        {"#TITLE x\n#BPM 1e39\n#00111:01\n", "LoadBMSHeader"},  // 32-bit float overflow
        {"#TITLE x\n#00111:01\n#BPM01 1e39\n", "LoadBMSHeader"},
    };
    for (const Case& c : cases) {
        // Both cases use the same recording box, so it is emptied to let the count of exactly one
        // message hold for each.
        box.shown.clear();
        writeChart("bad.bms", c.text);
        // The fixture's exit throws instead of ending the process, so ExpectExit can hand back the
        // code and the loop can go on with the next chart.
        const int code = ExpectExit([&] { load("bad.bms"); });
        EXPECT_EQ(code, 1);
        ASSERT_EQ(box.shown.size(), 1u) << c.text;
        EXPECT_NE(box.shown[0].text.find("ErrorNo.6 "), std::string::npos) << box.shown[0].text;
        EXPECT_NE(box.shown[0].text.find(std::string("@") + c.procedure), std::string::npos)
            << box.shown[0].text;
        EXPECT_NE(ReadFile(dir / "error.txt").find(c.procedure), std::string::npos);
    }
}

TEST(PlaySpeedLimit, FromTheHighestSampleRate) {
    struct Case {
        uint32_t rate;
        int32_t limit;
    } cases[] = {{0, 200},     {44100, 225},  {48000, 205}, {22050, 450},
                 {96000, 100}, {100000, 100}, {11025, 905}, {8000, 1250}};
    // The nonzero rows fit 100000 / rate as a percentage, rounded down to a multiple of 5: 100000
    // / 48000 is 208.3 %, giving 205, and 100000 / 44100 is 226.8 %, giving 225. The played rate
    // therefore stays at or below 100000 Hz. Rate 0 stands for no sound and gives 200.
    for (const Case& c : cases) EXPECT_EQ(PlaySpeedLimit(c.rate), c.limit) << c.rate;
}

TEST_F(LoadTest, ThePlaybackSpeedIsClampedToTheLimitAndRetunesEverySound) {
    writeRamp("hi.wav", 0.05, 48000);
    writeRamp("lo.wav", 0.05, 22050);
    writeChart("rates.bms", "#TITLE r\n#WAV01 hi.wav\n#WAV02 lo.wav\n#00111:0102\n");
    app->settings.playSpeed = 300;
    load("rates.bms");
    // The faster of the two files sets the limit for both: 48000 Hz allows 205, although 22050 Hz
    // alone would allow 450.
    EXPECT_EQ(app->settings.freqPercentMax, 205);
    EXPECT_EQ(app->settings.playSpeed, 205);
    const Mixer& m = *app->audio.mixer;
    EXPECT_EQ(m.frequency(app->chart.sounds[1].voice()), 98400u);  // 205 % of 48000
    EXPECT_EQ(m.frequency(app->chart.sounds[2].voice()),
              45202u);  // 205 % of 22050: 45202.5, half to even

    // A speed under the limit stays, and still re-tunes.
    writeChart("rates.bms", "#TITLE r\n#WAV02 lo.wav\n#00111:02\n");
    // Set again because the first load wrote its clamped 205 back into the settings.
    app->settings.playSpeed = 150;
    load("rates.bms");
    // The limit is worked out afresh from the new chart's sounds. The 48000 Hz sound is no longer
    // named, so it must not hold the limit down at 205.
    EXPECT_EQ(app->settings.freqPercentMax, 450);
    EXPECT_EQ(app->settings.playSpeed, 150);
    EXPECT_EQ(m.frequency(app->chart.sounds[2].voice()), 33075u);
}

// The second chart keeps sound 1 but picture 2, so the clean-up is tried on a slot after a kept
// one and on a slot before a kept one.
TEST_F(LoadTest, SlotsTheNewChartNoLongerNamesAreCleared) {
    writeRamp("a.wav", 0.05);
    writeRamp("b.wav", 0.05);
    fs::copy_file(fs::path(CORVINK_SOURCE_DIR) / "data/image/font.png", dir / "pic.png");
    writeChart("one.bms",
               "#TITLE one\n#WAV01 a.wav\n#WAV02 b.wav\n#BMP01 pic.png\n#BMP02 pic.png\n"
               "#00111:0102\n");
    writeChart("two.bms", "#TITLE two\n#WAV01 a.wav\n#BMP02 pic.png\n#00111:01\n");
    load("one.bms");
    // The model is part of the application and is refilled in place, so this reference stays good
    // across both loads.
    ChartModel& chart = app->chart;
    ASSERT_TRUE(chart.sounds[2].isInitialized());
    ASSERT_TRUE(chart.images[1]->isInitialized());

    load("two.bms");
    EXPECT_TRUE(chart.sounds[1].isInitialized());
    EXPECT_FALSE(chart.sounds[2].isInitialized());
    EXPECT_EQ(chart.sounds[2].Length(), 0.0f) << "its data freed";
    EXPECT_EQ(chart.sounds[2].Format().samplesPerSec, 0u);
    EXPECT_TRUE(chart.images[2]->isInitialized());
    // Clearing a picture slot empties the surface but leaves the object there; these two checks
    // dereference the pointer after the slot was dropped.
    EXPECT_FALSE(chart.images[1]->isInitialized());
    EXPECT_EQ(chart.images[1]->width(), 0) << "its picture freed";
}

// A picture and a movie kept from one chart for the next take the new chart's
// colour key: none in a bmson chart, black in a BMS chart.
TEST_F(LoadTest, KeptPicturesAndMoviesTakeTheColourKeyOfTheNewChart) {
    if (!HaveCommand("ffmpeg")) GTEST_SKIP() << "the ffmpeg command is missing";
    writeRamp("a.wav", 0.05);
    Surface pic(8, 8);
    ASSERT_TRUE(SavePng(pic, path("pic.png")));
    // Half a second at 10 frames a second is enough for a movie that opens. The quotes around the
    // path keep a folder name with spaces as one shell argument.
    ASSERT_TRUE(
        test::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -t 0.5 -c:v mpeg4 '" +
                  path("clip.avi") + "'"));
    // The ids 7 and 9 are not slot numbers: the header entries fill slots 1 and 2 in order, which
    // are the slots #BMP01 and #BMP02 use in the BMS chart. That is what lets the same surfaces be
    // kept between the formats.
    writeChart("c.bmson", R"({"version":"1.0.0","info":{"init_bpm":120},
      "sound_channels":[{"name":"a.wav","notes":[{"x":1,"y":0}]}],
      "bga":{"bga_header":[{"id":7,"name":"pic.png"},{"id":9,"name":"clip.avi"}],
             "bga_events":[{"y":0,"id":7}],"layer_events":[{"y":0,"id":9}]}})");
    writeChart("c.bms", "#WAV01 a.wav\n#BMP01 pic.png\n#BMP02 clip.avi\n#00111:01\n");
    ChartModel& chart = app->chart;
    const clsDrawSurface* kept[2] = {};
    // Going there and back checks both changes, the key being switched on for the BMS chart and
    // off again for the second bmson load.
    for (const char* name : {"c.bmson", "c.bms", "c.bmson"}) {
        SCOPED_TRACE(name);
        load(name);
        const bool keyed = std::string(name) == "c.bms";
        // The cast also checks the kind of layer: a slot that is empty or holds another type gives
        // null and stops the test at the assertion.
        auto* still = dynamic_cast<clsTextureSurface*>(chart.images[1].get());
        auto* movie = dynamic_cast<clsMovieSurface*>(chart.images[2].get());
        ASSERT_TRUE(still && still->isInitialized());
        ASSERT_TRUE(movie && movie->isInitialized());
        EXPECT_EQ(still->hasColorKey(), keyed);
        EXPECT_EQ(movie->hasColorKey(), keyed);
        // Both pointers are null on the first pass, when there is nothing earlier to compare with.
        if (kept[0]) {
            EXPECT_EQ(kept[0], still) << "the picture is kept";
            EXPECT_EQ(kept[1], movie) << "the movie layer is kept and reopened";
        }
        kept[0] = still;
        kept[1] = movie;
    }
}

TEST_F(LoadTest, TheMineSoundComesFromTheProgramFolder) {
    fs::create_directories(dir / "sound");
    writeRamp("sound/engine.wav", 0.05);  // any extension of the configured name
    writeChart("m.bms", "#TITLE m\n#00111:01\n");
    load("m.bms");
    // Slot 0 is filled although the chart has no #WAV line at all.
    EXPECT_TRUE(app->chart.sounds[0].isInitialized());
}

// ---- the resolved copy ------------------------------------------------------

uint32_t Fnv1a(const std::string& s) {
    uint32_t h = 2166136261u;
    // Bytes are taken as unsigned, since a negative char would be sign-extended and disturb the
    // upper 24 bits. The product wraps modulo 2^32, which unsigned arithmetic guarantees.
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

TEST(RandomPatternPath, ChartPathUnderscoreEightHexDigits) {
    for (const std::string trace : {">1/2", ">2/3>1/2", ">10/10"}) {
        // Eight digits and the terminating zero; %08X pads short hashes with zeros, so the name
        // has a fixed length.
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", Fnv1a(trace));
        EXPECT_EQ(RandomPatternPath("/s/a.bms", trace), std::string("/s/a.bms_") + hex + ".bms");
    }
    // The name depends on nothing but the path and the trace, so loading the same choice again
    // leads to the same file and another choice to a different one.
    EXPECT_EQ(RandomPatternPath("/s/a.bms", ">1/2"), RandomPatternPath("/s/a.bms", ">1/2"));
    EXPECT_NE(RandomPatternPath("/s/a.bms", ">1/2"), RandomPatternPath("/s/a.bms", ">2/2"));
}

// Draw 1 puts the first note on channel 11 and draw 2 on channel 12; the note of measure 2 is
// there either way.
constexpr const char* kRandomChart =
    "#TITLE r\n#RANDOM 2\n#IF 1\n#00111:01\n#ENDIF\n#IF 2\n#00112:01\n#ENDIF\n#00211:01\n";

TEST_F(LoadTest, EarthquakeWritesTheResolvedCopyBesideTheChart) {
    app->hidden.hiddenFlags = kHiddenEarthquake;
    writeChart("r.bms", kRandomChart);
    load("r.bms");
    const std::string trace = app->chart.randomTrace;
    // The draw is not fixed, so both results are accepted and the expected file name and text are
    // derived from the trace.
    ASSERT_TRUE(trace == ">1/2" || trace == ">2/2") << trace;
    const std::string copy = RandomPatternPath(path("r.bms"), trace);
    const std::string chosen = trace == ">1/2" ? "#00111:01" : "#00112:01";
    // Only the chosen branch is left, without its #RANDOM, #IF and #ENDIF lines. Lines end in CR
    // LF whatever the source used, and an empty line closes the file.
    EXPECT_EQ(ReadFile(copy),
              "#RANDOMPATTERN " + trace + "\r\n#TITLE r\r\n" + chosen + "\r\n#00211:01\r\n\r\n");

    // The copy loads as a chart of the same choice, with no random left in it.
    const std::vector<ChartObject> before(app->chart.chartObjects);
    // The mode is switched off so that loading the copy is a plain load.
    app->hidden.hiddenFlags = 0;
    app->settings.chartPath = copy;
    app->play.playState = kStateLoadRequested;
    LoadBMS(ChartLoadStatesOf(*app));
    // The #RANDOMPATTERN line at the top of the copy records a choice but does not count as one
    // when it is read back.
    EXPECT_EQ(app->chart.randomTrace, "");
    ASSERT_EQ(app->chart.chartObjects.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(app->chart.chartObjects[i].channel, before[i].channel);
        EXPECT_EQ(app->chart.chartObjects[i].time, before[i].time);
    }
}

TEST_F(LoadTest, NoResolvedCopyWithoutTheModeOrWithoutRandomOrWhereItCannotBeWritten) {
    writeChart("r.bms", kRandomChart);
    writeChart("plain.bms", "#TITLE p\n#00111:01\n");
    load("r.bms");  // mode off
    app->hidden.hiddenFlags = kHiddenEarthquake;
    load("plain.bms");  // no #RANDOM
    // The underscore matters: the source charts end in ".bms" and do not match, while a copy is
    // named like r.bms_XXXXXXXX.bms.
    auto copies = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().find(".bms_") != std::string::npos) ++n;
        return n;
    };
    EXPECT_EQ(copies(), 0);

    // A folder in the way of both possible copies: the write fails, the load goes on.
    fs::create_directory(RandomPatternPath(path("r.bms"), ">1/2"));
    // Which branch will be drawn is not known beforehand, so both names are blocked.
    fs::create_directory(RandomPatternPath(path("r.bms"), ">2/2"));
    load("r.bms");
    EXPECT_EQ(app->play.playState, kStatePlaying);
    EXPECT_TRUE(box.shown.empty());
}

// The copy goes into the chart's folder, which comes from an archive: a link
// of its name (to a file, or dangling) is not followed and a FIFO of its name
// is not waited on; the load goes on.
TEST_F(LoadTest, TheResolvedCopyFollowsNoLinkAndWaitsOnNoFifo) {
    app->hidden.hiddenFlags = kHiddenEarthquake;
    // #RANDOM 1 can only draw 1, so the trace and with it the copy's name are known before the
    // load, and the obstacle can be put in place first.
    writeChart("one.bms", "#TITLE cp ~/.bashrc x\n#RANDOM 1\n#IF 1\n#00111:01\n#ENDIF\n");
    const std::string copy = RandomPatternPath(path("one.bms"), ">1/1");
    writeChart("victim", "mine\n");
    fs::create_symlink(path("victim"), copy);
    load("one.bms");
    EXPECT_EQ(app->chart.randomTrace, ">1/1");
    EXPECT_EQ(ReadFile(path("victim")), "mine\n");
    // Removes the link itself, not the file it points to, and so frees the name for the next
    // obstacle.
    fs::remove(copy);

    fs::create_symlink(path("created"), copy);
    load("one.bms");
    // Opening a dangling link for writing in the ordinary way would create its target, so the
    // missing file shows that the link was not followed.
    EXPECT_FALSE(fs::exists(path("created")));
    fs::remove(copy);

    ASSERT_TRUE(MakeFifo(copy));
    // Opening a FIFO for writing normally waits until someone reads from it, which would hang the
    // load; the count must be zero.
    EXPECT_EQ(TimesBlockedOnFifo(copy, [&] { load("one.bms"); }), 0);
    EXPECT_EQ(app->play.playState, kStatePlaying);
    // The FIFO is also left as it is, not replaced by a regular file.
    EXPECT_TRUE(fs::is_fifo(copy));
    EXPECT_TRUE(box.shown.empty());
}

// ---- the end of the chart ---------------------------------------------------

TEST_F(LoadTest, SoundCheckWaitsForTheEndSoundsAndTheMovieThenIdlesOrQuits) {
    writeRamp("tail.wav", 0.1);
    writeChart("end.bms", "#TITLE e\n#WAV01 tail.wav\n#00111:01\n");
    load("end.bms");
    PlayState& p = app->play;
    clsSoundBuffer& tail = app->chart.sounds[1];
    tail.play(11, 8192);
    // endSounds holds slot numbers, here slot 1, and endSoundCount says how many are still
    // awaited. The ending state is set up by hand, so no chart has to be played through.
    p.endSounds[0] = 1;
    p.endSoundCount = 1;
    p.playState = kStateEnding;

    SoundCheck(PlayStatesOf(*app));
    EXPECT_EQ(p.playState, kStateEnding) << "the last sound is still playing";
    EXPECT_EQ(p.endSoundCount, 1);

    // Sounds advance only as the mixer is rendered: 44100 / 5 = 8820 frames, against the 4410
    // frames of the tail.
    render(kOutputRate_hz / 5);  // 200 ms: the 100 ms sound has run out
    ASSERT_FALSE(tail.isPlaying());
    auto movie = std::make_unique<AttachRecorder>();
    movie->playing = true;
    AttachRecorder* m = movie.get();
    app->chart.images[7] = std::move(movie);
    // The layer refers to its surface by slot number, so it must name the slot the recorder was
    // just put in.
    p.bgaLayer = 7;
    SoundCheck(PlayStatesOf(*app));
    // The same call strikes off the finished sound and then finds the movie running, so the count
    // drops to 0 while the state stays.
    EXPECT_EQ(p.endSoundCount, 0);
    EXPECT_EQ(p.playState, kStateEnding) << "a movie still runs in the BGA layer";

    m->playing = false;
    SoundCheck(PlayStatesOf(*app));
    EXPECT_EQ(p.playState, kStateIdle);

    // With -SP the program ends instead, as an orderly quit.
    p.playState = kStateEnding;
    app->settings.singlePlay = true;
    // The sound count is still 0 and the movie stopped, so this one call reaches the end. Code 0
    // sets it apart from the 1 of a load fault.
    EXPECT_EQ(ExpectExit([&] { SoundCheck(PlayStatesOf(*app)); }), 0);
    EXPECT_TRUE(box.shown.empty());
}

}  // namespace
}  // namespace cvk::test
