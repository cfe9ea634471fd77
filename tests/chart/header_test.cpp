#include <gtest/gtest.h>

#include <algorithm>

#include "chart_test_util.h"
#include "layers/layer_fixtures.h"
#include "layers/movie_surface.h"
#include "layers/texture_surface.h"

namespace cvk {
namespace {

using test::LoadText;
using test::Opt;

// Reads header lines (plus one note so the chart is not empty), unsorted.
test::LoadedChart Header(const std::string& lines) {
    return LoadText(lines + "\n#00111:01\n", Opt().unsorted());
}

TEST(ChartHeader, ValuesTable) {
    EXPECT_EQ(Header("#BPM 0").chart().initialBpm, 130.0f);
    EXPECT_EQ(Header("#BPM abc").chart().initialBpm, 130.0f);
    EXPECT_EQ(Header("#BPM -60").chart().initialBpm, -60.0f);
    EXPECT_EQ(Header("#BPM 150.5").chart().bpm, 150.5f);
    EXPECT_EQ(Header("#BPM 1E0000000000002").chart().initialBpm, 100.0f);
    EXPECT_EQ(Header("#BPM00 150").chart().bpmValues[0], 0.0f);
    EXPECT_EQ(Header("#BPM00 150").chart().initialBpm, 130.0f);
    EXPECT_EQ(Header("#BPM01 150").chart().bpmValues[1], 150.0f);
    EXPECT_EQ(Header("#genre Rock").chart().genre, "Rock");
    EXPECT_EQ(Header("#GENLE Rock").chart().genre, "Rock");
    EXPECT_EQ(Header("#PLAYLEVEL 07").chart().playLevel, "7");
    EXPECT_EQ(Header("#PLAYLEVEL x").chart().playLevel, "0");
    EXPECT_EQ(Header("#PLAYLEVEL 2.5").chart().playLevel, "2.5");
    EXPECT_EQ(Header("#VOLWAV 80").chart().volWav, 0.8f);
    EXPECT_EQ(Header("#PLAYER 3").chart().player, 3);
    EXPECT_EQ(Header("#RANK 2.5").chart().judgeRank, 2);  // halves to even
    EXPECT_EQ(Header("#RANK 3.5").chart().judgeRank, 4);
    EXPECT_EQ(Header("#TOTAL 350").chart().total, 350.0f);
    EXPECT_EQ(Header("#LNOBJ zz").chart().lnObj, 1295);
    EXPECT_EQ(Header("#ARTIST a b  c").chart().artist, "a b  c");
    EXPECT_EQ(Header("#STOP01 96").chart().stopValues[1], 96);
    EXPECT_EQ(Header("#STOP01 12abc").chart().stopValues[1], 0);  // not a number: ignored
    EXPECT_EQ(Header("#STOP00 96").chart().stopValues[0], 0);
    // The last definition wins.
    EXPECT_EQ(Header("#TITLE a\n#TITLE b").chart().title, "b");
    // #OCT/FP sets the format; lane notes may still narrow it.
    EXPECT_EQ(Header("#OCT/FP").chart().chartFormat, 32 & 32767);
}

TEST(ChartHeader, CropDefinitions) {
    auto c = Header(
        "#BGA01 0A 10 20 266 276 0 0\n#BGA02 01 300 10 0 0 5 5\n#BGA03 ZZZZ 1\n#BGA04 01  2");
    const BGADef& a = c.chart().bgaDefs[1];
    EXPECT_EQ(a.srcImage, 10);
    EXPECT_EQ(a.left, 10);
    EXPECT_EQ(a.top, 20);
    EXPECT_EQ(a.right, 266);
    EXPECT_EQ(a.bottom, 276);
    const BGADef& b = c.chart().bgaDefs[2];
    EXPECT_EQ(b.left, 0);
    EXPECT_EQ(b.right, 300);
    EXPECT_EQ(b.top, 0);
    EXPECT_EQ(b.bottom, 10);
    EXPECT_EQ(b.destX, 5);
    EXPECT_EQ(b.destY, 5);
    EXPECT_EQ(c.chart().bgaDefs[3].srcImage, 0);  // beyond ZZ
    EXPECT_EQ(c.chart().bgaDefs[3].right, 1);     // left 1 > right 0: exchanged
    // Two spaces give an empty field: "2" is the top (then exchanged with bottom 0).
    EXPECT_EQ(c.chart().bgaDefs[4].left, 0);
    EXPECT_EQ(c.chart().bgaDefs[4].right, 0);
    EXPECT_EQ(c.chart().bgaDefs[4].bottom, 2);
    EXPECT_EQ(c.chart().bgaDefs[5].srcImage, -1);
}

TEST(ChartHeader, HarlemShakeAddsTwoToggles) {
    auto c = LoadText("#HARLEMSHAKE 3\n#HARLEMSHAKE x\n#HARLEMSHAKE 5000\n", Opt());
    auto toggles = c.onChannel(kChHiddenToggle);
    ASSERT_EQ(toggles.size(), 2u);
    EXPECT_EQ(toggles[0].value, 7);  // equal keys stay in reading order
    EXPECT_EQ(toggles[1].value, 4);
    EXPECT_EQ(toggles[0].measure, 3);
    EXPECT_EQ(c.chart().lastMeasure, 3);
}

TEST(ChartHeader, MatchingIsExact) {
    auto c = Header("#TITLE2 x\n#WAV0! a.wav\n#WAV a.wav\n#WAV01 kick 2.wav\n#BMP02 pic.bmp");
    EXPECT_EQ(c.chart().title, "");
    EXPECT_EQ(c.chart().objectCount, 1);  // nothing fell through to the data lines
    EXPECT_TRUE(c.app->chartTool.soundRecords[1].named);
    EXPECT_EQ(c.app->chartTool.soundRecords[1].origin, "/nonexistent/kick 2.wav");
    EXPECT_TRUE(c.app->chartTool.imageRecords[2].named);
}

TEST(ChartHeader, PathWavAppliesToLaterLines) {
    auto c = Header("#WAV01 a.wav\n#PATH_WAV /snd/\n#WAV02 b.wav\n#BMP03 c.png");
    EXPECT_EQ(c.app->chartTool.soundRecords[1].origin, "/nonexistent/a.wav");
    EXPECT_EQ(c.app->chartTool.soundRecords[2].origin, "/snd/b.wav");
    EXPECT_EQ(c.app->chartTool.imageRecords[3].origin, "/snd/c.png");
}

TEST(ChartHeader, BgaModeZeroOpensNoImage) {
    const std::string dir = CORVINK_SOURCE_DIR "/tests/tools/fixtures/";
    for (int32_t mode : {3, 0}) {
        test::ChartHarness app;
        app.settings.chartPath = dir + "c.bms";
        app.settings.bgaMode = mode;
        ResetChartModel(app);
        app.chartTool.noMedia = true;
        ASSERT_GT(LoadBMSText(app, "#BMP01 kick.bmp\n#WAV02 kick.wav\n#00111:01\n"), 0);
        const MediaRecord& image = app.chartTool.imageRecords[1];
        EXPECT_TRUE(image.named);
        // The sound is always looked up; the image only when BGA is on.
        EXPECT_EQ(app.chartTool.soundRecords[2].file, dir + "KICK.ogg");
        EXPECT_EQ(image.file, mode == 0 ? "" : dir + "KICK.ogg") << mode;
        EXPECT_FALSE(app.chart.images[1]->isInitialized());
    }
}

// Every layer the reader makes for a chart picture takes its grey level from
// the `transparent` setting: a near-black pixel turns black, a bright one stays.
TEST(ChartHeader, NewPictureLayersUseTheTransparentSetting) {
    const test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    Surface pic(2, 1);
    pic.pixels = {0x0C0C0C, 0xC80000};
    ASSERT_TRUE(test::SaveBmp(pic, dir.file("pic.bmp")));

    for (bool emptySlot : {false, true}) {
        test::ChartHarness app;
        app.settings.chartPath = dir.file("c.bms");
        app.settings.transparent = 16;
        ResetChartModel(app);
        // An empty layer in the slot makes the reader create the picture layer.
        if (emptySlot) app.chart.images[1] = std::make_unique<clsDrawSurface>();
        ASSERT_GT(LoadBMSText(app, "#BMP01 pic.bmp\n#00111:01\n"), 0);
        auto* layer = dynamic_cast<clsTextureSurface*>(app.chart.images[1].get());
        ASSERT_NE(layer, nullptr) << emptySlot;
        ASSERT_TRUE(layer->isInitialized()) << emptySlot;
        EXPECT_EQ(layer->surface().at(0, 0), 0u) << emptySlot;
        EXPECT_EQ(layer->surface().at(1, 0), 0xC80000u) << emptySlot;
    }
}

// A w x h picture of one colour.
Surface Solid(int32_t w, int32_t h) {
    Surface s(w, h);
    std::fill(s.pixels.begin(), s.pixels.end(), 0x406080u);
    return s;
}

void LoadInto(test::ChartHarness& app, const std::string& chartPath, const std::string& text) {
    app.settings.chartPath = chartPath;
    ResetChartModel(app);
    ASSERT_GT(LoadBMSText(app, text + "\n#00111:01\n"), 0);
}

// A picture named in a slot that held a movie in the chart before is a still
// picture, not a one-frame movie with a thread of its own.
TEST(ChartHeader, APictureInAMovieSlotIsAStillPicture) {
    if (!test::HaveCommand("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
    const test::TempDir media;
    ASSERT_TRUE(media.ok());
    ASSERT_TRUE(
        test::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -t 0.5 "
                  "-c:v mpeg1video '" +
                  media.file("clip.mpg") + "'"));
    ASSERT_TRUE(test::SaveBmp(Solid(320, 240), media.file("pic.bmp")));
    test::ChartHarness app;
    LoadInto(app, media.file("a.bms"), "#BMP01 clip.mpg");
    ASSERT_TRUE(app.chart.images[1]->isInitialized());
    ASSERT_NE(dynamic_cast<clsMovieSurface*>(app.chart.images[1].get()), nullptr);
    LoadInto(app, media.file("b.bms"), "#BMP01 pic.bmp");
    auto* still = dynamic_cast<clsTextureSurface*>(app.chart.images[1].get());
    ASSERT_NE(still, nullptr);
    EXPECT_TRUE(still->isInitialized());
    EXPECT_EQ(still->width(), 320);
    EXPECT_EQ(app.chartTool.imageRecords[1].file, media.file("pic.bmp"));
}

// The chart's memory budget: a picture with no room left is refused with the
// reason in its record, and every chart load starts the count again.
TEST(ChartHeader, EveryChartHasItsOwnMediaBudget) {
    const test::TempDir media;
    ASSERT_TRUE(media.ok());
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp"})
        ASSERT_TRUE(test::SaveBmp(Solid(300, 300), media.file(name)));  // 360 000 bytes each
    test::ChartHarness app;
    app.chart.mediaBudget.setLimit(1000000);
    LoadInto(app, media.file("a.bms"), "#BMP01 a.bmp\n#BMP02 b.bmp\n#BMP03 c.bmp");
    EXPECT_TRUE(app.chart.images[1]->isInitialized());
    EXPECT_TRUE(app.chart.images[2]->isInitialized());
    EXPECT_FALSE(app.chart.images[3]->isInitialized());
    const MediaRecord& refused = app.chartTool.imageRecords[3];
    EXPECT_EQ(refused.file, "");
    EXPECT_EQ(refused.refusal.rfind(media.file("c.bmp") + ": over the chart's memory budget", 0),
              0u)
        << refused.refusal;
    EXPECT_EQ(app.chartTool.imageRecords[1].refusal, "");
    // The next chart names other pictures: the budget is its own.
    LoadInto(app, media.file("b.bms"), "#BMP04 d.bmp\n#BMP05 e.bmp");
    EXPECT_TRUE(app.chart.images[4]->isInitialized());
    EXPECT_TRUE(app.chart.images[5]->isInitialized());
    EXPECT_EQ(app.chart.mediaBudget.used(), 720000);
    // And one that names the same pictures in the same slots keeps them.
    LoadInto(app, media.file("c.bms"), "#BMP04 d.bmp\n#BMP05 e.bmp\n#BMP06 a.bmp");
    EXPECT_TRUE(app.chart.images[4]->isInitialized());
    EXPECT_TRUE(app.chart.images[5]->isInitialized());
    EXPECT_FALSE(app.chart.images[6]->isInitialized());
    EXPECT_EQ(app.chart.mediaBudget.used(), 720000);
}

TEST(ChartHeader, FaultsNameTheProcedure) {
    try {
        Header("#PLAYER 1e12");
        ADD_FAILURE();
    } catch (const ProcedureError& e) {
        EXPECT_EQ(e.number(), kErrOverflow);
        EXPECT_EQ(e.procedure(), "LoadBMSHeader");
    }
}

}  // namespace
}  // namespace cvk
