// bmson charts read into the chart model: measures from bar lines, tempo and
// stops through the common timing, lanes per mode, layered notes, slices, and
// files refused with a reason.
#include <gtest/gtest.h>

#include <cmath>

#include "chart/bmson_reader.h"
#include "chart_test_util.h"

namespace cvk::test {
namespace {

LoadedChart LoadBmson(const std::string& json, const std::string& path = "/nonexistent/c.bmson") {
    LoadedChart c;
    ChartHarness& app = *c.app;
    app.settings.chartPath = path;
    ResetChartModel(app);
    app.chartTool.noMedia = true;
    c.result = LoadBmsonText(app, json);
    if (c.result != 0) {
        app.chart.chartFormat = ReduceFormat(app.chart.chartFormat);
        LoadBMSSort(app);
        SetDefaultTotal(app.chart);
    }
    return c;
}

std::string Chart(const std::string& info, const std::string& rest) {
    return R"({"version":"1.0.0","info":{)" + info + "}," + rest + "}";
}

// The load report's entries of one kind, as the summary line lists them.
std::vector<std::string> Reported(const LoadedChart& c, LoadProblemKind kind) {
    std::vector<std::string> v;
    for (const LoadProblem& p : c.app->chartTool.loadReport.problems)
        if (p.kind == kind) v.push_back(p.file + " (" + p.reason + ")");
    return v;
}

std::vector<ChartObject> Lanes(const LoadedChart& c) {
    std::vector<ChartObject> v;
    for (const ChartObject& o : c.live())
        if (IsLaneChannel(o.channel)) v.push_back(o);
    return v;
}

TEST(Bmson, TempoAndStopsAtResolution480AreTimedByTheTickRules) {
    // 480 pulses a quarter note at 150 BPM: a 4/4 bar is 1920 pulses, 1600 ms.
    // At pulse 1920 the tempo goes to 97.5 (after the note there) and two
    // stops of 240 pulses add up to one beat at 97.5 BPM. Every time must
    // lie within 0.2 ms of the exact bmson timing.
    const LoadedChart c = LoadBmson(Chart(R"("init_bpm":150,"resolution":480)",
                                          R"("bpm_events":[{"y":1920,"bpm":97.5}],
           "stop_events":[{"y":1920,"duration":240},{"y":1920,"duration":240}],
           "sound_channels":[{"name":"a.wav","notes":[
             {"x":1,"y":0},{"x":2,"y":480},{"x":3,"y":1920},{"x":4,"y":2400},{"x":5,"y":5000}]}])"));
    ASSERT_NE(c.result, 0);
    const double beat150 = 60000.0 / 150, beat97 = 60000.0 / 97.5;
    const double stop = beat97;  // 480 pulses: one beat at the new tempo
    const double want[] = {0.0, beat150, 4 * beat150, 4 * beat150 + stop + beat97,
                           4 * beat150 + stop + (5000.0 - 1920.0) / 480.0 * beat97};
    const std::vector<ChartObject> notes = Lanes(c);
    ASSERT_EQ(notes.size(), 5u);
    for (size_t i = 0; i < notes.size(); ++i)
        EXPECT_NEAR(notes[i].time.toDouble(), want[i], 0.2) << "note " << i;
    // The stops at one pulse are one stop of 48 ticks (480 pulses x 0.1).
    const std::vector<ChartObject> stops = c.onChannel(kChStop);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(StopLength(c.app->chart, stops[0]), Fixed::FromInt(48));
    EXPECT_EQ(c.app->chart.measures[1].startTime, notes[2].time);
}

TEST(Bmson, BarLinesGiveTheMeasures) {
    const std::string notes =
        R"("sound_channels":[{"name":"a.wav","notes":[{"x":1,"y":0},{"x":1,"y":3000}]}])";
    struct Case {
        const char* lines;
        std::vector<int64_t> starts;
        int16_t lastMeasure;
    };
    const Case cases[] = {
        {"", {0, 960, 1920, 2880, 3840}, 3},  // absent: 4/4 bars
        {R"("lines":[],)", {0, 3840}, 0},     // empty: no bar lines
        {R"("lines":[{"y":0},{"y":720},{"y":2000}],)", {0, 720, 2000, 2960, 3920}, 3},
    };
    for (const Case& k : cases) {
        const LoadedChart c = LoadBmson(R"({"version":"1.0","info":{"init_bpm":120},)" +
                                        std::string(k.lines) + notes + "}");
        ASSERT_NE(c.result, 0) << k.lines;
        EXPECT_EQ(c.app->chart.bmson.measureStart, k.starts) << k.lines;
        EXPECT_EQ(c.app->chart.lastMeasure, k.lastMeasure) << k.lines;
    }
    // A 3/4 measure of 720 pulses at 120 BPM lasts 1500 ms.
    const LoadedChart c = LoadBmson(R"({"version":"1.0","info":{"init_bpm":120},
        "lines":[{"y":720}],)" + notes +
                                    "}");
    EXPECT_EQ(c.app->chart.measures[1].startTime, Fixed::FromInt(1500));
}

TEST(Bmson, LongNotesLayersAndSlices) {
    // Channel a: a long note at 0 (restart), a continuation at 240 on the
    // background, a restart and a continuation both at 480 (the restart
    // wins) and a continuation at 720. Channel b lays a note under a's at
    // pulse 0 on the same lane: one note, counted once, sounding both.
    const LoadedChart c = LoadBmson(Chart(R"("init_bpm":60)",
                                          R"("sound_channels":[
             {"name":"a.wav","notes":[{"x":1,"y":0,"l":240},{"x":0,"y":240,"c":true},
               {"x":2,"y":480,"c":true},{"x":0,"y":480,"c":false},{"x":3,"y":720,"c":true}]},
             {"name":"b.wav","notes":[{"x":1,"y":0},{"x":0,"y":0}]}])"));
    ASSERT_NE(c.result, 0);
    const ChartModel& chart = c.app->chart;
    EXPECT_EQ(chart.noteCount[0], 3);  // the long note, the notes at 480 and 720
    const std::vector<ChartObject> lanes = Lanes(c);
    ASSERT_EQ(lanes.size(), 4u);
    EXPECT_EQ(lanes[0].kind, kKindLongStart);
    EXPECT_EQ(lanes[1].kind, kKindLongEnd);
    EXPECT_EQ(lanes[1].time, Fixed::FromInt(1000));
    // Background: a's continuation at 240 and b's layered note; b's own
    // background note at 0 shares the layered note's slice and is dropped; a's
    // background note at 480 shares the playable note's slice and is dropped.
    const std::vector<ChartObject> bgm = c.onChannel(kChBgm);
    ASSERT_EQ(bgm.size(), 2u);
    const std::vector<SoundSlice>& s = chart.bmson.slices;
    ASSERT_EQ(s.size(), 5u);
    struct Want {
        int64_t pulse;
        bool restart;
        double start, end;
    };
    const Want want[] = {{0, true, 0, 1000},
                         {240, false, 1000, 2000},
                         {480, true, 0, 1000},
                         {720, false, 1000, -1},
                         {0, true, 0, -1}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(s[i].pulse, want[i].pulse) << i;
        EXPECT_EQ(s[i].restart, want[i].restart) << i;
        EXPECT_NEAR(s[i].start_ms.toDouble(), want[i].start, 0.001) << i;
        EXPECT_NEAR(s[i].end_ms.toDouble(), want[i].end, 0.001) << i;
    }
    EXPECT_EQ(s[0].source, 1);
    EXPECT_EQ(s[4].source, 2);
    EXPECT_EQ(lanes[2].value, kIdCount + 2);
}

TEST(Bmson, ModeHintsPlaceTheLanes) {
    struct Case {
        const char* mode;
        int32_t format;
        std::vector<int> x;
        std::vector<int> lanes;  // 0: a background sound
    };
    const Case cases[] = {
        {"beat-5k", kFmt5Keys, {1, 5, 6, 8}, {9, 13, 0, 17}},
        {"beat-7k", kFmt7Keys, {1, 7, 8, 9}, {9, 15, 17, 0}},
        {"beat-10k", kFmt10Keys, {5, 8, 9, 13, 14, 16}, {13, 17, 18, 22, 0, 26}},
        {"beat-14k", kFmt14Keys, {7, 8, 9, 15, 16, 17}, {15, 17, 18, 24, 26, 0}},
        {"popn-5k", kFmtPms, {1, 3, 5, 6}, {11, 13, 20, 0}},
        {"popn-9k", kFmtPms, {1, 5, 6, 9, 10}, {9, 13, 19, 22, 0}},
        {"keyboard-24k-double", kFmt5Keys, {1, 8, 52}, {0, 0, 0}},
    };
    for (const Case& k : cases) {
        std::string notes;
        for (size_t i = 0; i < k.x.size(); ++i)
            notes += (i ? "," : "") + std::string(R"({"x":)") + std::to_string(k.x[i]) +
                     R"(,"y":)" + std::to_string(240 * i) + "}";
        const LoadedChart c =
            LoadBmson(Chart(R"("init_bpm":120,"mode_hint":")" + std::string(k.mode) + "\"",
                            R"("sound_channels":[{"name":"a.wav","notes":[)" + notes + "]}]"));
        ASSERT_NE(c.result, 0) << k.mode;
        EXPECT_EQ(c.app->chart.chartFormat, k.format) << k.mode;
        std::vector<int> got;
        for (const ChartObject& o : c.live())
            if (o.channel == kChBgm || IsLaneChannel(o.channel))
                got.push_back(o.channel == kChBgm ? 0 : o.channel);
        EXPECT_EQ(got, k.lanes) << k.mode;
        // Notes that found no lane are named in the load's problems.
        const bool background = std::find(k.lanes.begin(), k.lanes.end(), 0) != k.lanes.end();
        EXPECT_EQ(Reported(c, LoadProblemKind::kChart).empty(), !background) << k.mode;
    }
}

TEST(Bmson, RefusedFilesSayWhy) {
    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"#TITLE not json", "not a bmson file (not JSON)"},
        {"[1,2]", "not a bmson file (not a JSON object)"},
        {R"({"info":{"init_bpm":120},"sound_channels":[]})", kBmsonTooOldText},
        {R"({"version":"2.0","sound_channels":[]})",
         "bmson version \"2.0\" is not supported (1.x is)"},
        {R"({"version":"1.0.0","info":{"init_bpm":120}})", "no sound_channels list"},
        {"{\"version\":\"1.0\",\"sound_channels\":[{\"name\":\"\xff\"}]}",
         "not a bmson file (not JSON)"},
    };
    for (const Case& k : cases) {
        const LoadedChart c = LoadBmson(k.text);
        EXPECT_EQ(c.result, 0) << k.text;
        EXPECT_EQ(c.app->chart.loadError, k.error) << k.text;
        EXPECT_TRUE(c.app->idle) << k.text;
    }
    // Fields of the wrong type are absent; unusable notes are left out and counted.
    const LoadedChart c =
        LoadBmson(Chart(R"("init_bpm":"fast","resolution":-5,"title":7)",
                        R"("lines":"none","bpm_events":[{"y":"a","bpm":1},{"y":0}],"stop_events":{},
           "sound_channels":[{"name":3,"notes":"none"},{"notes":[{"x":1,"y":-1},{"x":1,"y":10,"l":-4},
             {"x":"2","y":20},{"x":1,"y":1e300},{"x":1,"y":480}]}],"bga":[])"));
    ASSERT_NE(c.result, 0);
    EXPECT_EQ(Lanes(c).size(), 1u);
    EXPECT_EQ(c.app->chart.initialBpm, 130.0f);
    EXPECT_EQ(c.app->chart.bmson.resolution, 240);
}

TEST(Bmson, FileNamesOutsideTheChartFolderAreNotOpened) {
    EXPECT_EQ(BmsonFileNameProblem("sub/a.wav"), "");
    EXPECT_EQ(BmsonFileNameProblem("..a.wav"), "");
    EXPECT_EQ(BmsonFileNameProblem("../a.wav"), "a \"..\" in the path");
    EXPECT_EQ(BmsonFileNameProblem("x\\..\\a.wav"), "a \"..\" in the path");
    EXPECT_EQ(BmsonFileNameProblem("/etc/passwd"), "an absolute path");
    EXPECT_EQ(BmsonFileNameProblem("C:\\a.wav"), "an absolute path");
    EXPECT_EQ(BmsonFileNameProblem(std::string("a\0b.wav", 7)), "a NUL in the file name");
    const LoadedChart c = LoadBmson(Chart(
        R"("init_bpm":120)", R"("sound_channels":[{"name":"../up.wav","notes":[{"x":1,"y":0}]},
            {"name":"/abs.wav","notes":[{"x":2,"y":0}]},{"name":"a\u0000.wav","notes":[{"x":3,"y":0}]},
            {"name":"ok.wav","notes":[{"x":4,"y":0}]}],
            "bga":{"bga_header":[{"id":5,"name":"../p.png"}],"bga_events":[{"y":0,"id":5},{"y":0,"id":9}]})"));
    ASSERT_NE(c.result, 0);
    // The refused names are reported as the files that did not load, each
    // with its reason (a NUL shown as \0, so the line is printed whole).
    EXPECT_EQ(Reported(c, LoadProblemKind::kSound),
              (std::vector<std::string>{"../up.wav (not opened: a \"..\" in the path)",
                                        "/abs.wav (not opened: an absolute path)",
                                        "a\\0.wav (not opened: a NUL in the file name)",
                                        "ok.wav (not found under any extension)"}));
    EXPECT_EQ(Reported(c, LoadProblemKind::kPicture),
              (std::vector<std::string>{"../p.png (not opened: a \"..\" in the path)"}));
    EXPECT_EQ(Reported(c, LoadProblemKind::kChart),
              (std::vector<std::string>{"c.bmson (1 picture events name an id bga_header lacks)"}));
    EXPECT_EQ(c.app->chartTool.loadReport.soundsNamed, 4);
    EXPECT_EQ(FormatLoadSummary(c.app->chartTool.loadReport).substr(0, 54),
              "4 of 4 sounds and 1 of 1 picture not loaded; 1 problem");
    EXPECT_EQ(c.onChannel(kChBgaBase).size(), 1u);  // the refused picture's event stays, empty
    EXPECT_EQ(Lanes(c).size(), 4u);                 // every note plays, silent or not
}

TEST(Bmson, JudgeRankTotalAndTitle) {
    const std::pair<double, int32_t> ranks[] = {{100, 2}, {0, 2},  {-3, 2}, {133, 3}, {200, 3},
                                                {67, 1},  {50, 1}, {49, 0}, {33, 0},  {1, 0}};
    for (auto [rank, want] : ranks) EXPECT_EQ(BmsonJudgeRank(rank), want) << rank;
    const std::string notes =
        R"("sound_channels":[{"name":"a.wav","notes":[{"x":1,"y":0},{"x":2,"y":0}]}])";
    const LoadedChart c = LoadBmson(Chart(
        R"("init_bpm":120,"title":"Song","subtitle":"[Another]","artist":"Me","genre":"Rock","total":150,"level":12)",
        notes));
    EXPECT_EQ(c.app->chart.displayTitle, "[Rock] Song [Another] / Me ");
    EXPECT_EQ(c.app->chart.total, 303.0f);  // 150 % of 2 notes + 200
    EXPECT_EQ(c.app->chart.playLevel, "12");
    const LoadedChart d = LoadBmson(Chart(R"("init_bpm":120,"total":0)", notes));
    EXPECT_EQ(d.app->chart.total, 202.0f);
}

}  // namespace
}  // namespace cvk::test
