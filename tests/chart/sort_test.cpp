#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>

#include "chart/chart_util.h"
#include "chart_test_util.h"

namespace cvk {
namespace {

using test::LoadText;
using test::Ms;
using test::Opt;

TEST(ChartSort, FloatTickLengthAt120Bpm) {
    auto c = LoadText("#BPM 120\n#00111:00010000\n");
    const ChartModel& m = c.chart();
    EXPECT_EQ(m.measures[1].startTime, Ms("2000.0001"));
    EXPECT_EQ(m.measures[2].startTime, Ms("4000.0001"));
    auto notes = c.onChannel(9);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].position, Fixed::FromInt(240));
    EXPECT_EQ(notes[0].time, Ms("2500.0001"));
    EXPECT_EQ(m.playTime, Ms("4000.0001"));
    EXPECT_EQ(m.lastMeasure, 1);
    EXPECT_EQ(c.onChannel(kChBarLine).size(), 3u);
    EXPECT_EQ(m.barLines[0], Fixed::FromInt(192));
    EXPECT_EQ(m.measures[999].startTick, Fixed::FromInt(192 * 999));
}

TEST(ChartSort, TheTempoTimes192IsAFloatProduct) {
    // 60.06 x 192 in 32-bit floats gives 20.812519 ms a tick; in doubles it
    // would give 20.812521 and measure 1 at 3996.0040.
    auto c = LoadText("#BPM 60.06\n#00111:01\n");
    EXPECT_EQ(c.chart().measures[1].startTime, Ms("3996.0037"));
    EXPECT_EQ(MsPerTick(60.06f), 20.812519073486328f);
    EXPECT_EQ(MsPerTick(120.0f), static_cast<float>(240000.0 / 23040.0));
    EXPECT_THROW(MsPerTick(0.0f), RuntimeError);
    // The same through a table tempo.
    auto t = LoadText("#BPM 120\n#BPM01 60.06\n#00008:01\n#00111:01\n");
    EXPECT_EQ(t.chart().measures[1].startTime, Ms("3996.0037"));
}

TEST(ChartSort, MeasureLengthTempoAndStop) {
    auto a = LoadText("#BPM 120\n#00002:0.75\n#00011:01\n");
    EXPECT_EQ(a.chart().measures[1].startTime, Ms("1500.0000"));
    // Tempo 60 from the start of measure 1: it lasts four seconds.
    auto b = LoadText("#BPM 120\n#00103:3C\n");
    EXPECT_EQ(b.chart().measures[2].startTime - b.chart().measures[1].startTime, Ms("4000.0001"));
    // A stop of one measure at the start of measure 1; a note on the stop keeps the earlier time.
    auto s = LoadText("#BPM 120\n#STOP01 192\n#00109:01\n#00111:01\n#00211:01\n");
    auto notes = s.onChannel(9);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].time, Ms("2000.0001"));
    EXPECT_EQ(s.onChannel(kChStop)[0].time, Ms("2000.0001"));
    // Each stretch is rounded on its own: 2000.0001 three times.
    EXPECT_EQ(notes[1].time, Ms("6000.0003"));
    EXPECT_EQ(s.chart().measures[2].startTime, Ms("6000.0003"));
}

TEST(ChartSort, StopOnATempoChangeUsesTheNewTempo) {
    // Tempo 240 and a 192-tick stop at one point: the stop lasts one second;
    // objects there keep the time before both.
    auto c = LoadText(
        "#BPM 120\n#BPM01 240\n#STOP01 "
        "192\n#00108:01\n#00109:01\n#00101:01\n#00111:01\n#00211:01\n");
    auto live = c.live();
    // bar line 1, bgm, note, table tempo, stop at tick 192
    std::vector<int> order;
    for (const ChartObject& o : live)
        if (o.position == Fixed::FromInt(192)) order.push_back(o.channel);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 9, 28, 29}));
    for (const ChartObject& o : live)
        if (o.position == Fixed::FromInt(192)) {
            EXPECT_EQ(o.time, Ms("2000.0001")) << o.channel;
        }
    EXPECT_EQ(c.chart().measures[2].startTime, Ms("4000.0001"));  // 1 s stop + 1 s measure
}

TEST(ChartSort, DuplicatesKeepTheOneReadLast) {
    auto c =
        LoadText("#00111:01\n#00111:02\n#00111:03\n#00101:05\n#00101:06\n#00204:07\n#00204:08\n");
    auto notes = c.onChannel(9);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].value, 3);
    EXPECT_EQ(c.chart().noteCount[0], 1);
    EXPECT_EQ(c.onChannel(kChBgm).size(), 2u);  // background sounds on one slot all stay
    ASSERT_EQ(c.onChannel(kChBgaBase).size(), 1u);
    EXPECT_EQ(c.onChannel(kChBgaBase)[0].value, 8);
    // Every survivor has link -1 and deleted entries are all zero.
    for (const ChartObject& o : c.chart().chartObjects) {
        if (o.channel == 0) {
            EXPECT_EQ(o.link, 0);
            EXPECT_EQ(o.value, 0);
        } else if (o.kind != kKindLongStart && o.kind != kKindLongEnd) {
            EXPECT_EQ(o.link, -1);
        }
    }
    // Duplicates given in the other reading order keep the other value.
    auto d = LoadText("#00111:03\n#00111:01\n");
    EXPECT_EQ(d.onChannel(9)[0].value, 1);
}

TEST(ChartSort, LongNoteChannels) {
    auto two = LoadText("#00151:0101\n");
    auto n = two.onChannel(9);
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].kind, kKindLongStart);
    EXPECT_EQ(n[1].kind, kKindLongEnd);
    const auto& list = two.chart().chartObjects;
    EXPECT_EQ(list[static_cast<size_t>(list[static_cast<size_t>(n[1].link)].link)].kind,
              kKindLongEnd);
    EXPECT_EQ(two.chart().noteCount[0], 1);

    auto three = LoadText("#00151:010101\n");
    auto t = three.onChannel(9);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[2].kind, kKindNormal);
    EXPECT_EQ(t[2].link, -1);
    EXPECT_EQ(three.chart().noteCount[0], 2);

    // A note and a mine under a long-note start are removed; the start ends
    // at the next object of its lane, here a mine.
    auto under = LoadText("#00111:01\n#001D1:01\n#00151:01\n#002D1:02\n");
    auto u = under.onChannel(9);
    ASSERT_EQ(u.size(), 2u);
    EXPECT_EQ(u[0].kind, kKindLongStart);
    EXPECT_EQ(u[1].kind, kKindLongEnd);
    EXPECT_EQ(u[1].value, 2);
    EXPECT_EQ(under.chart().noteCount[0], 1);
}

TEST(ChartSort, LongNoteStartOverANoteOnAnotherStart) {
    // Start A, then at the next slot a note and another start B: the note
    // under B goes, and A ends at B (no end may point at a deleted entry).
    auto c = LoadText("#00151:0101\n#00111:0001\n");
    auto n = c.onChannel(9);
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].kind, kKindLongStart);
    EXPECT_EQ(n[1].kind, kKindLongEnd);
    EXPECT_EQ(c.chart().noteCount[0], 1);
    for (const ChartObject& o : c.live())
        if (o.kind == kKindLongStart || o.kind == kKindLongEnd) {
            EXPECT_NE(c.chart().chartObjects[static_cast<size_t>(o.link)].channel, 0);
        }
}

TEST(ChartSort, LnObj) {
    auto c = LoadText("#LNOBJ ZZ\n#00111:01ZZ\n#00112:ZZ\n#00113:01ZZZZ\n#001D4:ZZ\n");
    auto a = c.onChannel(9);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].kind, kKindLongStart);
    EXPECT_EQ(a[1].kind, kKindLongEnd);
    // Nothing before it: an ordinary note that no longer counts.
    ASSERT_EQ(c.onChannel(10).size(), 1u);
    EXPECT_EQ(c.onChannel(10)[0].kind, kKindNormal);
    // The second ZZ follows a note that already ends a long note.
    auto b = c.onChannel(11);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0].kind, kKindLongStart);
    EXPECT_EQ(b[1].kind, kKindLongEnd);
    EXPECT_EQ(b[2].kind, kKindNormal);
    // Counted: lane 9 one, lane 11 one; the mine never counted and stays uncounted.
    EXPECT_EQ(c.chart().noteCount[0], 2);
    // An #LNOBJ end of a long-note channel pair is not counted twice.
    auto d = LoadText("#LNOBJ ZZ\n#00151:01ZZ\n");
    EXPECT_EQ(d.chart().noteCount[0], 1);
    EXPECT_EQ(d.onChannel(9)[0].kind, kKindLongStart);
    EXPECT_EQ(d.onChannel(9)[1].kind, kKindLongEnd);
}

TEST(ChartSort, UndefinedTableTempoIsDeletedAndNegativeTempoStopsTiming) {
    auto c = LoadText("#BPM 120\n#00108:01\n#00111:01\n");
    EXPECT_TRUE(c.onChannel(kChBpmTable).empty());
    EXPECT_EQ(c.chart().measures[2].startTime, Ms("4000.0002"));  // two whole measures
    auto n = LoadText("#BPM -60\n#00011:0101\n");
    auto live = n.live();
    EXPECT_EQ(live[0].time, Fixed{});
    for (size_t i = 1; i < live.size(); ++i) EXPECT_EQ(live[i].time, kTimeNotComputed);
    EXPECT_EQ(n.chart().playTime, Fixed{});
}

TEST(ChartSort, OrderAtOnePosition) {
    auto c = LoadText(
        "#BPM01 200\n#STOP01 10\n#00109:01\n#00108:01\n#00103:10\n#00126:01\n"
        "#00111:01\n#001D1:02\n#00104:01\n#00101:01\n");
    std::vector<std::pair<int, int>> at192;
    for (const ChartObject& o : c.live())
        if (o.position == Fixed::FromInt(192)) at192.push_back({o.channel, o.kind});
    std::vector<std::pair<int, int>> want = {{1, 0},      {2, 8192},  {4, 8192},
                                             {9, -32768}, {9, 8192},  {26, 8192},
                                             {27, 8192},  {28, 8192}, {29, 8192}};
    EXPECT_EQ(at192, want);
}

TEST(ChartSort, HiddenModes) {
    auto m = LoadText("#00151:0101\n#00112:01\n", Opt().hidden(kHiddenMineChang));
    for (const ChartObject& o : m.onChannel(9))
        EXPECT_EQ(o.kind, o.position == Fixed::FromInt(192) ? kKindMine : kKindInvisible);
    EXPECT_EQ(m.onChannel(10)[0].kind, kKindMine);
    EXPECT_EQ(m.chart().noteCount, (std::array<int32_t, 3>{0, 0, 0}));

    // All scratch: the first note of a chord takes the scratch, the others
    // spread over free keys; a long note keeps its end with it.
    auto s =
        LoadText("#00111:01\n#00112:01\n#00113:01\n#00251:0101\n", Opt().hidden(kHiddenAllScratch));
    int onScratch = 0, elsewhere = 0;
    for (const ChartObject& o : s.live()) {
        if (!IsLaneChannel(o.channel)) continue;
        (o.channel == 17 ? onScratch : elsewhere)++;
    }
    EXPECT_EQ(onScratch, 3);  // one chord note and the long note with its end
    EXPECT_EQ(elsewhere, 2);
    std::set<int> lanesAt192;
    for (const ChartObject& o : s.live())
        if (IsLaneChannel(o.channel) && o.position == Fixed::FromInt(192))
            lanesAt192.insert(o.channel);
    EXPECT_EQ(lanesAt192.size(), 3u);  // no two chord notes share a lane
}

TEST(ChartSort, SeekToStartComesAfterOrderingAndTiming) {
    test::ChartHarness app;
    app.settings.chartPath = "/x/c.bms";
    ResetChartModel(app);
    ASSERT_GT(LoadBMSText(app, "#00111:01\n#00311:01\n"), 0);
    Fixed measure2Start;
    app.hooks.seekToStart = [&] { measure2Start = app.chart.measures[2].startTime; };
    LoadBMSSort(app);
    EXPECT_GT(measure2Start, Fixed{});
    EXPECT_EQ(measure2Start, app.chart.measures[2].startTime);
}

}  // namespace
}  // namespace cvk

namespace cvk {
namespace {

TEST(ChartSort, ShuffledInputComesOutOrdered) {
    std::mt19937 rng(7);
    std::vector<std::string> lines;
    const char* channels[] = {"01", "03", "04", "08", "09", "11", "12", "16", "21", "51", "D1"};
    for (int i = 0; i < 3000; ++i) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "#%03u%s:%02u%02u%02u", static_cast<unsigned>(rng() % 40),
                      channels[rng() % 11], static_cast<unsigned>(rng() % 20),
                      static_cast<unsigned>(rng() % 20), static_cast<unsigned>(rng() % 20));
        lines.push_back(buf);
    }
    std::string text = "#BPM01 170\n#STOP01 24\n";
    for (const std::string& l : lines) text += l + "\n";
    auto c = test::LoadText(text);
    const auto& list = c.chart().chartObjects;
    ChartObject prev{};
    bool first = true;
    int32_t counted = 0;
    for (const ChartObject& o : list) {
        if (o.channel == 0) continue;
        if (!first) {
            EXPECT_FALSE(IsObjectBefore(o, prev));
        }
        prev = o, first = false;
        if (IsLaneChannel(o.channel) && IsCountedKind(o.kind) && o.kind != kKindLongEnd) ++counted;
        if (o.kind == kKindLongStart || o.kind == kKindLongEnd) {
            const ChartObject& p = list[static_cast<size_t>(o.link)];
            EXPECT_EQ(p.link, &o - list.data());
            EXPECT_EQ(p.channel, o.channel);
        }
        if (o.time != kTimeNotComputed) {
            EXPECT_GE(o.time, Fixed{});
        }
    }
    EXPECT_EQ(c.chart().noteCount[0], counted);
}

}  // namespace
}  // namespace cvk
