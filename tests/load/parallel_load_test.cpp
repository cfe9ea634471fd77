// The media of a chart decoded on the worker pool end in the slots exactly as
// the sequential load leaves them: the same charts are loaded in the same
// order by an application with one decoding job and by one with many, and
// every sound and image slot is compared after each load.
#include <sndfile.h>

#include <cstring>
#include <typeinfo>

#include "chart/media_loader.h"
#include "layers/layer_fixtures.h"
#include "layers/movie_surface.h"
#include "layers/texture_surface.h"
#include "load/load_fixture.h"

namespace cvk::test {
namespace {

class ParallelLoad : public LoadFixture {
  protected:
    void SetUp() override {
        LoadFixture::SetUp();
        app->chart.load.decodeJobs = 1;
        app->settings.transparent = 40;
        other = std::make_unique<App>();
        App& a = *other;
        a.platform.clock = &clock;
        a.platform.exit = [](int code) { throw ProcessExit{code}; };
        a.platform.programFolder = app->platform.programFolder;
        a.shell.appPath = app->shell.appPath;
        WireModules(a);
        OpenOfflineSound(SoundStatesOf(a), kOutputRate_hz);
        a.settings.transparent = 40;
        a.chart.load.decodeJobs = 8;
        haveFfmpeg = HaveCommand("ffmpeg");
    }
    void TearDown() override {
        ReleaseSounds(other->audio, other->chart.sounds);
        other.reset();
        LoadFixture::TearDown();
    }

    void loadBoth(const std::string& name) {
        load(name);
        other->settings.chartPath = path(name);
        other->play.playState = kStateLoadRequested;
        LoadBMS(ChartLoadStatesOf(*other));
        EXPECT_EQ(app->play.playState, other->play.playState) << name;
    }

    void writeMedia() {
        using cvk::testing::Ramp;
        using cvk::testing::Sine;
        using cvk::testing::WriteSound;
        ASSERT_TRUE(
            WriteSound(path("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, Ramp(8820, 1)));
        ASSERT_TRUE(WriteSound(path("b.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 2,
                               Sine(11025, 2, 440.0, 22050, 0.5)));
        // kick.wav is missing: KICK.flac comes before kick.ogg (upper-case name order).
        ASSERT_TRUE(WriteSound(path("kick.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 1,
                               Sine(4410, 1, 110.0, 44100, 0.8)));
        ASSERT_TRUE(WriteSound(path("KICK.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1,
                               Ramp(4800, 1)));
        // half.mp3 is missing: half.ogg is broken, half.WAV loads.
        writeChart("half.ogg", "OggS but not really a stream");
        ASSERT_TRUE(WriteSound(path("half.WAV"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 32000, 2,
                               Ramp(3200, 2)));
        writeChart("broken.wav", "RIFF\x10\x00\x00\x00WAVEjunkjunkjunk");
        // Pictures; p2 has dark grey that the grey level turns black.
        Surface p1(16, 8), p2(20, 10), pic(12, 12);
        for (int i = 0; i < 16 * 8; ++i) p1.pixels[size_t(i)] = Rgb(uint8_t(i), 200, 50);
        for (int i = 0; i < 20 * 10; ++i) p2.pixels[size_t(i)] = Rgb(30, 30, uint8_t(i));
        for (int i = 0; i < 12 * 12; ++i) pic.pixels[size_t(i)] = Rgb(250, uint8_t(i), 9);
        ASSERT_TRUE(SaveBmp(p1, path("p1.bmp")));
        ASSERT_TRUE(SavePng(p2, path("p2.png")));
        ASSERT_TRUE(SavePng(pic, path("pic.png")));  // pic.bmp is missing
        writeChart("broken.png", "\x89PNG\r\n\x1a\n not a picture");
        if (haveFfmpeg) {
            ASSERT_TRUE(
                test::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -t 1 "
                          "-c:v mpeg1video '" +
                          path("clip.mpg") + "'"));
        }
    }

    // Every slot of the one-job load against the many-job load.
    void expectSameSlots(const std::string& step) {
        int failures = 0;
        auto fail = [&](size_t id, const std::string& what) {
            if (++failures <= 20) ADD_FAILURE() << step << ": slot " << id << ": " << what;
        };
        const ChartModel& s = app->chart;
        const ChartModel& p = other->chart;
        for (size_t id = 0; id < kIdCount; ++id) {
            const MediaRecord &rs = app->chartTool.soundRecords[id],
                              &rp = other->chartTool.soundRecords[id];
            if (rs.named != rp.named || rs.origin != rp.origin || rs.file != rp.file)
                fail(id, "sound record " + rs.file + " / " + rp.file);
            const MediaRecord &is = app->chartTool.imageRecords[id],
                              &ip = other->chartTool.imageRecords[id];
            if (is.named != ip.named || is.origin != ip.origin || is.file != ip.file ||
                is.refusal != ip.refusal)
                fail(id, "image record " + is.file + " (" + is.refusal + ") / " + ip.file + " (" +
                             ip.refusal + ")");

            const clsSoundBuffer &a = s.sounds[id], &b = p.sounds[id];
            if (a.isInitialized() != b.isInitialized() || a.loadedName() != b.loadedName() ||
                !(a.Format() == b.Format()) || a.Length() != b.Length())
                fail(id, "sound " + a.loadedName() + " / " + b.loadedName());
            const PcmData *da = a.pcmData(), *db = b.pcmData();
            if ((da == nullptr) != (db == nullptr)) {
                fail(id, "sound data present in one only");
            } else if (da && (da->frames() != db->frames() || da->channels() != db->channels() ||
                              da->rate_hz() != db->rate_hz() ||
                              std::memcmp(da->data(), db->data(),
                                          size_t(da->frames()) * da->channels() * 2) != 0)) {
                fail(id, "samples differ");
            }

            const clsDrawSurface *la = s.images[id].get(), *lb = p.images[id].get();
            if (!la || !lb) {
                if (la != lb) fail(id, "image layer missing in one");
                continue;
            }
            if (typeid(*la) != typeid(*lb) || la->isInitialized() != lb->isInitialized() ||
                la->loadedName() != lb->loadedName() || la->width() != lb->width() ||
                la->height() != lb->height())
                fail(id, std::string("layer ") + typeid(*la).name() + " " + la->loadedName() +
                             " / " + typeid(*lb).name() + " " + lb->loadedName());
            const auto* ta = dynamic_cast<const clsTextureSurface*>(la);
            const auto* tb = dynamic_cast<const clsTextureSurface*>(lb);
            if (ta && tb &&
                (ta->surface().pixels != tb->surface().pixels ||
                 ta->surface().hasColorKey != tb->surface().hasColorKey ||
                 ta->surface().hasAlpha != tb->surface().hasAlpha ||
                 ta->surface().colorKey != tb->surface().colorKey))
                fail(id, "pixels differ");
            const auto* ma = dynamic_cast<const clsMovieSurface*>(la);
            const auto* mb = dynamic_cast<const clsMovieSurface*>(lb);
            if (ma && mb &&
                (ma->movieWidth() != mb->movieWidth() || ma->movieHeight() != mb->movieHeight() ||
                 ma->isPlaying() != mb->isPlaying() || ma->attachCount() != mb->attachCount()))
                fail(id, "movie differs");
        }
        EXPECT_EQ(failures, 0) << step;
    }

    std::unique_ptr<App> other;
    bool haveFfmpeg = false;
};

constexpr const char* kChartA =
    "#TITLE A\n"
    "#WAV01 a.wav\n"
    "#WAV01 none.wav\n"  // no candidate: keeps a.wav
    "#WAV02 a.wav\n"
    "#WAV02 broken.wav\n"  // a candidate that does not decode: the slot empties
    "#WAV03 b.ogg\n"
    "#WAV03 b.ogg\n"     // the same origin again
    "#WAV04 kick.wav\n"  // fallback extensions
    "#WAV05 half.mp3\n"  // a broken fallback before a good one
    "#WAV06 b.ogg\n"
    "#WAV06 a.wav\n"  // replaced by a later line
    "#WAV07 a.wav\n"
    "#BMP01 p1.bmp\n"
    "#BMP01 none.bmp\n"  // no candidate: the slot empties
    "#BMP02 p1.bmp\n"
    "#BMP02 p2.png\n"
    "#BMP03 pic.bmp\n"  // fallback to pic.png
    "#BMP04 clip.mpg\n"
    "#BMP05 broken.png\n"
    "#BMP06 clip.mpg\n"
    "#BMP06 p2.png\n"  // after a movie in the slot: the movie layer tries it first
    "#BMP07 p2.png\n"
    "#00111:01020304050607\n"
    "#00104:0102030405\n";

constexpr const char* kChartB =
    "#TITLE B\n"
    "#WAV01 b.ogg\n"
    "#WAV02 a.wav\n"
    "#WAV04 kick.wav\n"  // kept by origin
    "#WAV07 half.mp3\n"
    "#BMP03 pic.bmp\n"  // kept by origin
    "#BMP04 p1.bmp\n"   // the slot holds a movie from A
    "#BMP06 clip.mpg\n"
    "#BMP07 clip.mpg\n"
    "#00111:0102\n";

TEST_F(ParallelLoad, EverySlotEndsAsTheSequentialLoadLeavesIt) {
    writeMedia();
    writeChart("a.bms", kChartA);
    writeChart("b.bms", kChartB);
    loadBoth("a.bms");
    expectSameSlots("first load of A");
    // Spot checks that the fixture exercises what it claims.
    const ChartModel& c = other->chart;
    EXPECT_EQ(c.sounds[1].loadedName(), path("a.wav"));
    EXPECT_FALSE(c.sounds[2].isInitialized());
    EXPECT_EQ(other->chartTool.soundRecords[4].file, path("KICK.flac"));
    EXPECT_EQ(other->chartTool.soundRecords[5].file, path("half.WAV"));
    EXPECT_EQ(c.sounds[6].loadedName(), path("a.wav"));
    EXPECT_EQ(other->chartTool.imageRecords[3].file, path("pic.png"));
    EXPECT_FALSE(c.images[1]->isInitialized());
    EXPECT_FALSE(c.images[5]->isInitialized());
    if (haveFfmpeg) {
        EXPECT_NE(dynamic_cast<clsMovieSurface*>(c.images[4].get()), nullptr);
    }
    EXPECT_GT(c.load.media->soundDecodes, 0);

    loadBoth("b.bms");
    expectSameSlots("B after A");
    loadBoth("a.bms");
    expectSameSlots("A after B");
    app->settings.forceReload = other->settings.forceReload = true;
    loadBoth("a.bms");
    expectSameSlots("A again, forced");
}

// The chart's picture budget is charged in line order whatever order the
// decodes finish in: with room for only some pictures, the same ones are
// refused, with the same reasons.
TEST_F(ParallelLoad, TheBudgetRefusesTheSamePictures) {
    writeMedia();
    // A large noisy picture first: its decode ends after those of the small
    // ones behind it. In line order it is charged first and the small ones
    // find the budget nearly spent; taken as the decodes finish, the small
    // ones would fit and the large one be refused.
    Surface big(1500, 1500);
    uint32_t x = 12345;
    for (uint32_t& p : big.pixels) p = (x = x * 1103515245u + 12345u) >> 8;
    ASSERT_TRUE(SavePng(big, path("big.png")));
    const int64_t bigBytes = int64_t{1500} * 1500 * 4;
    std::string chart = "#BMP01 big.png\n";
    // 512, 800 and 576 bytes each.
    const char* names[] = {"p1.bmp", "p2.png", "pic.bmp"};
    for (int i = 0; i < 12; ++i) chart += "#BMP" + ToBase36(i + 2, 2) + " " + names[i % 3] + "\n";
    chart += "#00111:01\n#00104:0102\n";
    writeChart("budget.bms", chart);
    app->chart.mediaBudget.setLimit(bigBytes + 3000);
    other->chart.mediaBudget.setLimit(bigBytes + 3000);
    loadBoth("budget.bms");
    expectSameSlots("tight budget");
    EXPECT_TRUE(other->chart.images[1]->isInitialized());  // the large one, charged first
    int refused = 0;
    for (int i = 2; i <= 13; ++i)
        refused +=
            other->chartTool.imageRecords[size_t(i)].refusal.find("budget") != std::string::npos;
    EXPECT_GT(refused, 0);  // the fixture reaches the limit
    loadBoth("budget.bms");
    expectSameSlots("tight budget, reloaded");
}

// Many pictures of every kind the decoder takes, decoded on the workers at
// once (the thread-checking build runs this too): each slot ends as the
// sequential load leaves it, every picture loaded.
TEST_F(ParallelLoad, PicturesOfEveryKindDecodeTogether) {
    std::vector<std::string> names;
    const bool haveConvert = HaveCommand("convert");
    for (int i = 0; i < 8; ++i) {
        Surface s(40 + i, 24);
        for (size_t p = 0; p < s.pixels.size(); ++p)
            s.pixels[p] = Rgb(uint8_t(p * 7 + size_t(i)), uint8_t(40 * i), uint8_t(p));
        const std::string n = "k" + std::to_string(i);
        ASSERT_TRUE(SavePng(s, path(n + ".png")));
        ASSERT_TRUE(SaveBmp(s, path(n + ".bmp")));
        ASSERT_TRUE(SaveJpg(s, path(n + ".jpg"), 90));
        std::vector<uint32_t> argb(s.pixels.size());
        for (size_t p = 0; p < argb.size(); ++p) argb[p] = (uint32_t(p * 5) << 24) | s.pixels[p];
        ASSERT_TRUE(SavePngWithAlpha(s.width, s.height, argb, path(n + "a.png")));
        for (const char* e : {".png", ".bmp", ".jpg", "a.png"}) names.push_back(n + e);
        if (!haveConvert) continue;
        // Palette, 16-bit and run-length BMPs, GIF, and TGA with and without alpha.
        const std::pair<const char*, const char*> kinds[] = {
            {"-type Palette -compress None BMP3:", "p.bmp"},
            {"-define bmp:subtype=RGB565 BMP:", "r.bmp"},
            {"-colors 16 -compress RLE BMP3:", "l.bmp"},
            {"", ".gif"},
            {"-compress RLE ", ".tga"},
            {"", "a.tga"}};
        for (const auto& [args, suffix] : kinds) {
            const std::string from =
                path(n + (std::strcmp(suffix, "a.tga") == 0 ? "a.png" : ".png"));
            ASSERT_TRUE(test::Run("convert '" + from + "' " + args + "'" + path(n + suffix) + "'"))
                << suffix;
            names.push_back(n + suffix);
        }
    }
    std::string chart;
    for (size_t i = 0; i < names.size(); ++i)
        chart += "#BMP" + ToBase36(int(i) + 1, 2) + " " + names[i] + "\n";
    chart += "#00111:01\n#00104:01\n";
    writeChart("kinds.bms", chart);
    loadBoth("kinds.bms");
    expectSameSlots("pictures of every kind");
    for (size_t i = 1; i <= names.size(); ++i) {
        EXPECT_EQ(other->chartTool.imageRecords[i].file, path(names[i - 1]))
            << other->chartTool.imageRecords[i].refusal;
        EXPECT_TRUE(other->chart.images[i]->isInitialized()) << names[i - 1];
    }
    EXPECT_EQ(other->chart.load.media->pictureDecodes, int32_t(names.size()));
}

TEST_F(ParallelLoad, ReloadDecodesNoSoundAndNoStillPicture) {
    writeMedia();
    writeChart("c.bms",
               "#WAV01 a.wav\n#WAV02 b.ogg\n#WAV03 kick.wav\n#BMP01 p1.bmp\n#BMP02 pic.bmp\n"
               "#BMP03 clip.mpg\n#00111:010203\n#00104:01\n");
    loadBoth("c.bms");
    const MediaLoader& m = *other->chart.load.media;
    EXPECT_EQ(m.soundDecodes, 3);
    EXPECT_EQ(m.pictureDecodes, 2);  // the movie's header is no picture's: not decoded as one
    loadBoth("c.bms");
    expectSameSlots("reload");
    EXPECT_EQ(m.soundDecodes, 0);
    EXPECT_EQ(m.pictureDecodes, 0);
    EXPECT_EQ(m.movieOpens, haveFfmpeg ? 1 : 0);  // movies are reopened
    EXPECT_EQ(m.filesDone, m.filesNamed);
    EXPECT_EQ(m.filesNamed, 6);
}

TEST_F(ParallelLoad, ProgressShowsFilesDoneOfFilesNamed) {
    writeMedia();
    writeChart("c.bms", "#WAV01 a.wav\n#WAV02 b.ogg\n#WAV03 kick.wav\n#00111:010203\n");
    std::vector<std::pair<int32_t, int32_t>> seen;
    other->chartHooks.showProgress = [&](int32_t done, int32_t named, const std::string&) {
        seen.emplace_back(done, named);
    };
    other->settings.chartPath = path("c.bms");
    other->play.playState = kStateLoadRequested;
    LoadBMS(ChartLoadStatesOf(*other));
    EXPECT_EQ(other->play.playState, kStatePlaying);
    // The wait shows progress until the last job is in; counts never exceed
    // the files named.
    for (auto [done, named] : seen) {
        EXPECT_LE(done, named);
        EXPECT_EQ(named, 3);
    }
}

TEST_F(ParallelLoad, NewRequestAbandonsTheJobsAndTheNextLoadIsWhole) {
    // Enough long sounds that the decodes are still running at the first pump.
    using cvk::testing::Sine;
    using cvk::testing::WriteSound;
    std::string chart;
    const auto tone = Sine(44100 * 2, 2, 330.0, 44100, 0.4);
    for (int i = 1; i <= 60; ++i) {
        const std::string name = "t" + std::to_string(i) + ".ogg";
        ASSERT_TRUE(WriteSound(path(name), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, tone));
        chart += "#WAV" + ToBase36(i, 2) + " " + name + "\n";
    }
    chart += "#00111:01\n";
    writeChart("long.bms", chart);
    int pumps = 0;
    other->chartHooks.pumpMessages = [&] {
        if (++pumps == 1) other->play.playState = kStateLoadRequested;  // a file dropped
    };
    other->settings.chartPath = path("long.bms");
    other->play.playState = kStateLoadRequested;
    LoadBMS(ChartLoadStatesOf(*other));
    ASSERT_GE(pumps, 1);
    EXPECT_EQ(other->play.playState, kStateLoadRequested);
    MediaLoader& m = *other->chart.load.media;
    EXPECT_TRUE(m.idle());  // no job left running or queued
    EXPECT_EQ(m.outstanding, 0);
    EXPECT_LT(m.filesDone, 60);  // abandoned part way
    // What was installed is a whole sound; the rest stays as it was.
    for (int i = 1; i <= 60; ++i) {
        const clsSoundBuffer& s = other->chart.sounds[size_t(i)];
        if (s.isInitialized()) {
            ASSERT_NE(s.pcmData(), nullptr);
            EXPECT_EQ(s.pcmData()->frames(), 88200u);
        }
    }
    // The next load of the same chart ends as the sequential one.
    other->chartHooks.pumpMessages = {};
    loadBoth("long.bms");
    expectSameSlots("after an abandoned load");
    EXPECT_EQ(m.filesDone, 60);
}

}  // namespace
}  // namespace cvk::test
