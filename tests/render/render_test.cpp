/*
 * Runs the rendering code on an App whose layers record draw calls instead of painting, then
 * compares the recorded rectangles, their order and their number with fixed values. Fixture
 * supplies the App and keeps pointers to the recording layers; a test sets chart, play and
 * settings fields, calls a draw function and reads the calls. Layout is computed state: SetLayout
 * fills it from the settings, so a test that draws after changing skinType and depends on the new
 * positions must call it again. Recorded calls pile up across draws until they are cleared. Panel
 * texts are read from the render state, while the cleared screen and the load bar are checked by
 * pixel value.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/timer.h"
#include "recording_layer.h"
#include "render/bga.h"
#include "render/draw_common.h"
#include "render/frame.h"
#include "render/layout.h"
#include "render/note_field.h"
#include "render/text_panels.h"
#include "shell/app.h"
#include "shell/module_states.h"
#include "support/stub_window.h"

namespace cvk {
namespace {

using test::DrawCall;
using test::RecordingLayer;

// An App whose font, skin and title layers record their draw calls.
struct Fixture {
    App app;
    // The layer pointers do not own anything: app.render holds the layers, so they stay valid as
    // long as the app keeps those same layers. A test that replaced a layer would leave its
    // pointer dangling.
    RecordingLayer* font;
    RecordingLayer* title;
    std::array<RecordingLayer*, 5> skin{};
    Fixture() {
        auto f = std::make_unique<RecordingLayer>();
        font = f.get();
        app.render.fontLayer = std::move(f);
        // The 100 x 16 size matters: the title scrolling test derives its positions from this
        // width.
        auto t = std::make_unique<RecordingLayer>(100, 16);
        title = t.get();
        app.render.titleLayer = std::move(t);
        for (int i = 0; i < 5; ++i) {
            auto s = std::make_unique<RecordingLayer>();
            skin[size_t(i)] = s.get();
            app.render.skinLayers[size_t(i)] = std::move(s);
        }
        // Each image slot gets a plain surface that records nothing, so a test swaps in a recorder
        // just for the pictures it wants to watch.
        for (auto& img : app.chart.images) img = std::make_unique<clsDrawSurface>();
        app.chart.chartObjects.clear();
        app.settings.autoSeparate = false;  // side by side unless a test says otherwise
        // This comes after autoSeparate is set, because the layout is derived from the settings;
        // in the other order the lanes would still follow the earlier value.
        SetLayout(RenderStatesOf(app));
    }
    // Covers the font, title and skin layers. Recorders that a test puts into app.chart.images are
    // not reached from here and have to be cleared by the test itself.
    void clearCalls() {
        font->calls.clear();
        title->calls.clear();
        for (auto* s : skin) s->calls.clear();
    }
};

// ------------------------------------------------------------ shared helpers

TEST(DrawCommon, ZeroPadSinesAndRectangles) {
    EXPECT_EQ(ZeroPad(7, 3), "007");
    // The width is exact, not a minimum: leading digits that do not fit are dropped, so 250 in two
    // places keeps "50" and 123456789 in eight loses its 1.
    EXPECT_EQ(ZeroPad(250, 2), "50");
    EXPECT_EQ(ZeroPad(0, 8), "00000000");
    EXPECT_EQ(ZeroPad(123456789, 8), "23456789");
    const auto table = RenderState::MakeSinTable();
    // A full turn is 256 steps and angles wrap in both directions: 320 - 256 = 64, and -192 + 256
    // = 64, the quarter turn where the sine is 1.
    EXPECT_EQ(Sin256(table, 320), Sin256(table, 64));
    EXPECT_FLOAT_EQ(Sin256(table, 64), 1.0f);
    EXPECT_FLOAT_EQ(Sin256(table, -192), 1.0f);
    EXPECT_FLOAT_EQ(CosDeg(table, 0), 1.0f);
    EXPECT_FLOAT_EQ(Cos256(table, 0), 1.0f);
    EXPECT_FLOAT_EQ(SinDeg(table, 270), -1.0f);
    // 256/360 x 45 = 32 exactly: sin(pi/4)
    EXPECT_FLOAT_EQ(SinDeg(table, 45), static_cast<float>(std::sin(M_PI / 4)));
    EXPECT_EQ(MakeRect(3, 4, 10, 20), (Rect{3, 4, 13, 24}));
    // The right edge would be 2147483647 + 1, which does not fit in 32 bits. MakeRect has to
    // report that by throwing, not return a wrapped rectangle.
    EXPECT_THROW(MakeRect(2147483647, 0, 1, 1), RuntimeError);
    // Without a window the rectangle starts at the origin but keeps the full 587 x 256 client
    // size.
    EXPECT_EQ(GetClientScreenRect(nullptr), (Rect{0, 0, 587, 256}));
    EXPECT_EQ(SkinFileName(0), "image/skin_00.png");
    EXPECT_EQ(SkinFileName(4), "image/skin_04.png");
    // The number in the name is two upper-case hexadecimal digits, so 10 becomes 0A and the names
    // agree with decimal only up to 9.
    EXPECT_EQ(SkinFileName(10), "image/skin_0A.png");
}

// ------------------------------------------------------------ layout

TEST(SetLayout, LaneTableForEverySkinTypeAndArrangement) {
    // Expected x positions for the side-by-side arrangement. The separated one is checked from the
    // same rows by adding one offset for each side.
    struct Row {
        int skin;
        std::array<int, 7> keys1;
        int scratch1;
        std::array<int, 7> keys2;
        int scratch2;
    };
    const Row rows[] = {
        {0, {34, 53, 69, 88, 104, 123, 139}, 1, {174, 193, 209, 228, 244, 263, 279}, 298},
        {1, {1, 20, 36, 55, 71, 90, 106}, 125, {174, 193, 209, 228, 244, 263, 279}, 298},
        {2, {34, 53, 69, 88, 104, 123, 139}, 1, {207, 226, 242, 261, 277, 296, 312}, 174},
        {3, {1, 20, 36, 55, 71, 90, 106}, 125, {207, 226, 242, 261, 277, 296, 312}, 174},
    };
    for (const bool separated : {false, true}) {
        for (const Row& row : rows) {
            RenderState r;
            SetLayout(r, row.skin, separated, 1);
            // Separation moves whole fields: 1P by 15, which makes room for the progress strip at
            // x 0, and 2P by 256, from 173 to 429. The BGA then takes x 173 between them, and 2P
            // ends at 429 + 158 = 587, the panel width.
            const int d1 = separated ? 15 : 0, d2 = separated ? 256 : 0;
            SCOPED_TRACE(testing::Message() << "skin " << row.skin << " separated " << separated);
            for (int k = 0; k < 7; ++k) {
                // Keys of 1P are lanes 9 to 15 and those of 2P are lanes 18 to 24. The scratches
                // are 17 and 26, and the lane just before each scratch must share its x.
                EXPECT_EQ(r.laneX[size_t(9 + k)], row.keys1[size_t(k)] + d1);
                EXPECT_EQ(r.laneX[size_t(18 + k)], row.keys2[size_t(k)] + d2);
            }
            EXPECT_EQ(r.laneX[17], row.scratch1 + d1);
            EXPECT_EQ(r.laneX[16], r.laneX[17]);
            EXPECT_EQ(r.laneX[26], row.scratch2 + d2);
            EXPECT_EQ(r.laneX[25], r.laneX[26]);
            EXPECT_EQ(r.judgeLineY, 220);
            EXPECT_EQ(r.field1PX, separated ? 15 : 0);
            EXPECT_EQ(r.field2PX, separated ? 429 : 173);
            EXPECT_EQ(r.progressX, separated ? 0 : 158);
            EXPECT_EQ(r.bgaX, separated ? 173 : 331);
            EXPECT_EQ(r.panelWidth, separated ? 587 : 331);
        }
    }
    // PMS, side by side
    RenderState p;
    SetLayout(p, 4, false, 1);
    // Lane 17 stands before 16 because that is their order from left to right: 151, then 170.
    // Lanes 19 to 22 repeat the x of 14, 15, 17 and 16, so both sets of lane numbers land in the
    // same nine columns. Lanes 18 and 26 have the same x as in skin type 0.
    const int pmsLanes[] = {9, 10, 11, 12, 13, 14, 15, 17, 16, 18, 19, 20, 21, 22, 26};
    const int pmsX[] = {6, 28, 47, 69, 88, 110, 129, 151, 170, 174, 110, 129, 151, 170, 298};
    for (size_t i = 0; i < std::size(pmsLanes); ++i)
        EXPECT_EQ(p.laneX[size_t(pmsLanes[i])], pmsX[i]) << "lane " << pmsLanes[i];
    EXPECT_EQ(p.judgeLineY, 204);
}

TEST(SetLayout, ArrangementAndKeySpriteEdgeCases) {
    // One RenderState is used for all the layouts below, so each call has to work on top of what
    // the previous one left.
    RenderState r;
    SetLayout(r, 0, true, 3);  // double play stays side by side
    EXPECT_EQ(r.bgaX, 331);
    EXPECT_EQ(r.field2PX, 173);

    SetLayout(r, 1, false, 1);
    EXPECT_EQ(r.laneX[17], 125);
    // A key sprite sits a few pixels inside its lane, by an amount that depends on the kind of
    // key: the scratch at 125 + 2 = 127, and the white key in lane 9 at 1 + 2 = 3.
    EXPECT_EQ(r.keySprites[17].x, 127);
    EXPECT_EQ(r.keySprites[17].y, 226);
    EXPECT_EQ(r.keySprites[17].srcRect, (Rect{96, 139, 124, 167}));
    EXPECT_EQ(r.keySprites[9].x, 3);
    EXPECT_EQ(r.keySprites[9].y, 233);
    EXPECT_EQ(r.keySprites[10].x, 21);  // black key: lane 20 + 1
    EXPECT_EQ(r.keySprites[10].srcRect, (Rect{83, 139, 95, 159}));

    SetLayout(r, 3, true, 1);
    // The separated 2P offset of 256 applies on top of the skin type 3 columns: 207 + 256 = 463
    // for the first key and 174 + 256 = 430 for the scratch.
    EXPECT_EQ(r.laneX[18], 463);
    EXPECT_EQ(r.laneX[26], 430);
    EXPECT_EQ(r.bgaX, 173);
    EXPECT_EQ(r.panelWidth, 587);
    EXPECT_EQ(r.keySprites[18].x, 466);  // 2P white key with the scratch left: +3

    // PMS ignores the request to separate for its lanes and BGA: lane 9 stays at 6 and the BGA at
    // 331. A change that shifted the lanes by field1PX, which is 15 here, would break this.
    SetLayout(r, 4, true, 1);
    EXPECT_EQ(r.field1PX, 15);
    EXPECT_EQ(r.laneX[9], 6);
    EXPECT_EQ(r.bgaX, 331);
    // Neighbouring PMS keys are offset in opposite directions and sit at different heights: lane
    // 16 at 170 + 1, y 228, and lane 17 at 151 - 1, y 210.
    EXPECT_EQ(r.keySprites[16].x, 171);
    EXPECT_EQ(r.keySprites[16].y, 228);
    EXPECT_EQ(r.keySprites[17].x, 150);
    EXPECT_EQ(r.keySprites[17].y, 210);
    EXPECT_EQ(r.keySprites[17].srcRect, (Rect{198, 1, 218, 21}));
    // These lanes have no key of their own in the PMS layout, which shows as an empty source
    // rectangle.
    for (int lane : {18, 23, 24, 25, 26}) EXPECT_EQ(r.keySprites[size_t(lane)].srcRect, Rect{});
}

// ------------------------------------------------------------ text

TEST(PlayTimeLine, FieldsFollowTheTotal) {
    struct Case {
        double now_s, total_s;
        const char* text;
    };
    // The total decides which fields appear, and the current time is written with the same ones: a
    // total of 3600 s brings in hours, so 59.999 s reads 00:00:59, cut down and not rounded up. A
    // year counts as 365 days, so 800 days are 2 x 365 + 70, or 2y70d.
    const Case cases[] = {
        {65, 120, "01:05/02:00"},
        {0, 0, "00:00/00:00"},
        {62 * 60 + 5, 66 * 60 + 40, "01:02:05/01:06:40"},
        {30, 2 * 86400, "0d00:00:30/2d00:00:00"},
        {59.999, 3600, "00:00:59/01:00:00"},
        {400 * 86400.0, 800 * 86400.0, "1y35d00:00:00/2y70d00:00:00"},
        {3599, 3599, "59:59/59:59"},
    };
    // The table is in seconds while PlayTimeLine takes milliseconds, hence the factor of 1000.
    for (const Case& c : cases)
        EXPECT_EQ(
            PlayTimeLine(Fixed::FromDouble(c.now_s * 1000), Fixed::FromDouble(c.total_s * 1000)),
            c.text);
}

TEST(DrawText, GlyphCellsCentringAndCut) {
    Fixture f;
    // Cells are 8 x 11 pixels, 32 to a row, starting with '!' (code 33) at (1, 1). 'A' is 65 - 33
    // = 32, the first cell of the second row. Code 255 gives 222 = 6 x 32 + 30, so x = 1 + 30 x 8
    // = 241 and y = 1 + 6 x 11 = 67.
    EXPECT_EQ(GlyphRect('A'), (Rect{1, 12, 9, 23}));
    EXPECT_EQ(GlyphRect('!'), (Rect{1, 1, 9, 12}));
    EXPECT_EQ(GlyphRect(255), (Rect{241, 67, 249, 78}));
    DrawText(RenderStatesOf(f.app), -1, -1, "PAUSE");
    ASSERT_EQ(f.font->calls.size(), 5u);
    // A coordinate of -1 asks for centring: (587 - 5 x 8) / 2 = 273 and (256 - 11) / 2 = 122, both
    // with the half dropped.
    EXPECT_EQ(f.font->calls[0].dest.left, 273);
    EXPECT_EQ(f.font->calls[0].dest.top, 122);
    EXPECT_EQ(f.font->calls[0].op, 'f');
    EXPECT_EQ(f.font->calls[4].dest.left, 273 + 32);

    f.clearCalls();
    DrawText(RenderStatesOf(f.app), 10, 5, "A B");  // the space leaves a gap
    ASSERT_EQ(f.font->calls.size(), 2u);
    EXPECT_EQ(f.font->calls[0].src, (Rect{1, 12, 9, 23}));
    EXPECT_EQ(f.font->calls[1].dest.left, 26);

    f.clearCalls();
    DrawText(RenderStatesOf(f.app), 0, 0, std::string(100, 'x'));  // cut at the last whole glyph
    // 73 glyphs end at 73 x 8 = 584, inside the width of 587; a 74th would reach 592.
    ASSERT_EQ(f.font->calls.size(), 73u);
    EXPECT_EQ(f.font->calls.back().dest.right, 584);

    f.clearCalls();
    // Half-width katakana "ｱ" is code 177; "あ" (double-byte) has no glyph but advances.
    DrawText(RenderStatesOf(f.app), 0, 0, "\xef\xbd\xb1\xe3\x81\x82Z");
    // The text is UTF-8, so the glyph is chosen by character and not by byte. The character
    // without a glyph advances by one 8-pixel cell, which puts Z at 16.
    ASSERT_EQ(f.font->calls.size(), 2u);
    EXPECT_EQ(f.font->calls[0].src, GlyphRect(177));
    EXPECT_EQ(f.font->calls[1].dest.left, 16);
    EXPECT_EQ(f.font->calls[1].src, GlyphRect('Z'));

    f.clearCalls();
    // 80 glyphs are 640 pixels wide, so plain centring would start at a negative x: (587 - 640) /
    // 2.
    DrawText(RenderStatesOf(f.app), -1, 0,
             std::string(80, 'y'));  // wider than the screen: never outside
    for (const DrawCall& c : f.font->calls) EXPECT_GE(c.dest.left, 0);
}

// Copies the current panel text. The first panelLineCount entries count; whatever lies beyond them
// in panelLines is not part of the panel.
std::vector<std::string> Lines(const App& app) {
    return {app.render.panelLines.begin(),
            app.render.panelLines.begin() + app.render.panelLineCount};
}

TEST(Panels, SongAndOptionPanelTexts) {
    Fixture f;
    App& app = f.app;
    // infoMode is a set of bits: 2 asks for the song panel and 4 for the option panel, so 6 gives
    // both, song first. The song part has seven lines, which is why option texts start at index 7
    // here and at index 0 when infoMode is 4.
    app.settings.infoMode = 6;
    app.settings.playSpeed = 100;
    app.chart.bpm = 150.5f;
    app.chart.playLevel = "12";
    app.chart.judgeRank = 1;
    // The order is total, 1P, 2P, shown as 300(200+100).
    app.chart.noteCount = {300, 200, 100};
    app.chart.player = 2;
    app.chart.chartFormat = 16;
    // The leading comma is a separator left in the trace and must not be shown: ",2,1" becomes
    // "2,1".
    app.chart.randomTrace = ",2,1";
    app.settings.hiSpeed = 1.25f;
    app.settings.freqPercentMax = 200;
    app.settings.bgaMode = 3;
    app.settings.effectMode = 7;
    app.settings.skinType = 3;
    app.settings.autoPlay = 3;
    app.settings.volume = 50.0f;
    app.settings.transparent = 8;
    app.settings.autoSeparate = true;
    app.play.playState = kStatePaused;
    BuildPanelLines(RenderStatesOf(app));
    const std::vector<std::string> expect = {"[BMS Info]",
                                             "BPM   :150.5",
                                             "Level :12",
                                             "Rank  :HARD",
                                             "Notes :300(200+100)",
                                             "Format:14KEYS",
                                             "Random:2,1",
                                             "[Option]",
                                             "1,2:HiSpeed     :1.25",
                                             "3,4:RealHS      :1.00/2.00",
                                             " 5 :BGA         :NORMAL",
                                             " 6 :Effect      :HEAVY",
                                             " 7 :AlwaysOnTop :FALSE",
                                             " 8 :Scratch     :R/L",
                                             " 9 :Information :Song/Option",
                                             " 0 :PAUSE       :TRUE",
                                             "F1 :AutoPlay    :KEY&BGM",
                                             "F2 :AutoSeparate:TRUE",
                                             "ini:Volume      :50.0%",
                                             "ini:Transparent :8"};
    EXPECT_EQ(Lines(app), expect);

    // During a STOP the tempo shows 0; one player without 2P notes shows one count;
    // an unknown rank and format; no random trace gives an empty seventh line.
    app.settings.infoMode = 2;
    app.play.stopRemain = Fixed::FromInt(10);
    app.chart.judgeRank = 7;
    app.chart.noteCount = {50, 50, 0};
    app.chart.player = 1;
    app.chart.chartFormat = 3;
    app.chart.randomTrace.clear();
    BuildPanelLines(RenderStatesOf(app));
    const std::vector<std::string> song = {"[BMS Info]", "BPM   :0", "Level :12", "Rank  :ERROR(7)",
                                           "Notes :50",  "Format:?", ""};
    EXPECT_EQ(Lines(app), song);

    app.settings.infoMode = 4;
    app.settings.hiSpeed = 2.0f;
    app.settings.playSpeed = 85;
    app.settings.volume = 100.0f;
    app.settings.transparent = 0;
    app.play.playState = kStatePlaying;
    BuildPanelLines(RenderStatesOf(app));
    // The full option panel has 13 lines. The two "ini:" lines are left out when volume is 100 and
    // transparent is 0, which leaves 11.
    ASSERT_EQ(app.render.panelLineCount, 11);
    EXPECT_EQ(app.render.panelLines[1], "1,2:HiSpeed     :2.00");
    EXPECT_EQ(app.render.panelLines[2], "3,4:RealHS      :0.85/2.00");
    EXPECT_EQ(app.render.panelLines[8], " 0 :PAUSE       :FALSE");

    // playSpeed x bpm is a double product; the masks round halves away from zero.
    app.settings.infoMode = 6;
    app.play.stopRemain = Fixed{};
    // 60.06 has no exact float value; widened to double it prints as 60.060001373291. Doing the
    // product in float or rounding the text would change this line.
    app.chart.bpm = 60.06f;
    app.settings.playSpeed = 100;
    // 1.125 and 50.25 are exact in binary, so they are true ties: they must become 1.13 and 50.3,
    // where rounding halves to even would give 1.12 and 50.2.
    app.settings.hiSpeed = 1.125f;
    app.settings.volume = 50.25f;
    BuildPanelLines(RenderStatesOf(app));
    EXPECT_EQ(app.render.panelLines[1], "BPM   :60.060001373291");
    EXPECT_EQ(app.render.panelLines[8], "1,2:HiSpeed     :1.13");
    app.settings.hiSpeed = 1.999f;  // the rounded fraction carries: not "11.00"
    BuildPanelLines(RenderStatesOf(app));
    EXPECT_EQ(app.render.panelLines[8], "1,2:HiSpeed     :2.00");
    EXPECT_EQ(app.render.panelLines[18], "ini:Volume      :50.3%");

    // Bit 1 adds no panel lines, so the count must fall to 0 even though the previous build filled
    // many.
    app.settings.infoMode = 1;
    BuildPanelLines(RenderStatesOf(app));
    EXPECT_EQ(app.render.panelLineCount, 0);
}

TEST(Panels, DebugPanelReplacesTheOthers) {
    Fixture f;
    App& app = f.app;
    // All three information bits are set, so the result shows that debugPanel wins over them.
    app.settings.infoMode = 7;
    app.play.debugPanel = true;
    app.chart.player = 1;
    app.chart.noteCount = {3, 3, 0};
    auto& e0 = app.play.judgeDisplays[0];
    e0.count = {1, 0, 1, 0, 1};
    e0.maxCombo = 2;
    app.play.judgeDisplays[1].count = {0, 0, 0, 4, 0};
    // Times and positions are cut to whole numbers, not rounded: 1234.9 shows as 1234, 99999.5 as
    // 99999, 383.7 as 383 and 12.5 as 12.
    app.play.nowTime = Fixed::FromDouble(1234.9);
    app.chart.playTime = Fixed::FromDouble(99999.5);
    app.play.nowPos = Fixed::FromDouble(383.7);
    // The second POS number is the bar line at index lastMeasure, here 768.
    app.chart.lastMeasure = 3;
    app.chart.barLines[3] = Fixed::FromInt(768);
    app.play.stopRemain = Fixed::FromDouble(12.5);
    // The second OBJ number is the object count less one, so 41 objects show as 40. With a single
    // object, further down, the line is just "0" and firstPending is not shown.
    app.chart.chartObjects.resize(41);
    app.play.firstPending = 17;
    app.chart.loadTime = 250;
    app.shell.fps = 59.94f;
    app.shell.avgKeyTime = 1;
    app.shell.avgCountTime = 2;
    app.shell.avgSoundTime = 3;
    app.shell.avgDrawTime = 4;
    app.shell.avgAllTime = 16;
    app.settings.vsync = true;
    BuildPanelLines(RenderStatesOf(app));
    const std::vector<std::string> expect = {"[DEBUG]",
                                             "SCORE   :40000/0",
                                             "PERFECT :1/0",
                                             "GREAT   :0/0",
                                             "GOOD    :1/0",
                                             "BAD     :0/4",
                                             "POOR    :1/0",
                                             "MAXCOMBO:2/0",
                                             "TIME :1234/99999",
                                             "POS  :383/768",
                                             "WAIT :12",
                                             "OBJ  :17/40",
                                             "",
                                             "Load :250",
                                             "Key  :1",
                                             "Count:2",
                                             "Sound:3",
                                             "Draw :4",
                                             "All  :16",
                                             "FPS  :59.94(VSYNC)"};
    EXPECT_EQ(Lines(app), expect);

    app.chart.player = 2;
    app.chart.noteCount = {6, 3, 3};
    app.play.judgeDisplays[1].count = {3, 0, 0, 0, 0};
    app.chart.chartObjects.resize(1);
    app.settings.vsync = false;
    BuildPanelLines(RenderStatesOf(app));
    // Each side is scored against its own notes. 1P keeps 40000 although the total has risen from
    // 3 to 6, and three PERFECTs out of three notes give 2P the full 100000.
    EXPECT_EQ(app.render.panelLines[1], "SCORE   :40000/100000");
    EXPECT_EQ(app.render.panelLines[11], "OBJ  :0");
    EXPECT_EQ(app.render.panelLines[19], "FPS  :59.94(Timer)");
    app.shell.fps = 59.125f;  // "0.00" rounds the half up
    BuildPanelLines(RenderStatesOf(app));
    EXPECT_EQ(app.render.panelLines[19], "FPS  :59.13(Timer)");
}

TEST(Panels, TitleScrollsFromTheRightEdge) {
    // With W = 100 and V = 331 - 64 = 267, the title's right edge inside the window is a = 367 -
    // s, where s moves one pixel every 20 ms of the clock. The window itself begins at x 60.
    Fixture f;  // title 100 x 16, panelWidth 331: window V = 267
    VirtualClock clock;
    f.app.platform.clock = &clock;
    clock.set(0);  // s = 0: a = W + V, entirely right of the window: nothing visible
    DrawTitle(RenderStatesOf(f.app));
    EXPECT_TRUE(f.title->calls.empty());
    clock.set(20 * 10);  // s = 10: a = 357, the first 10 columns enter at the right
    DrawTitle(RenderStatesOf(f.app));
    ASSERT_EQ(f.title->calls.size(), 1u);
    EXPECT_EQ(f.title->calls[0].src, (Rect{0, 0, 10, 16}));
    EXPECT_EQ(f.title->calls[0].dest.left, 60 + 357 - 100);
    f.clearCalls();
    clock.set(20 * 300);  // s = 300: a = 67 < W: the title is leaving at the left
    DrawTitle(RenderStatesOf(f.app));
    ASSERT_EQ(f.title->calls.size(), 1u);
    // The part past the left edge is cut from the source, 100 - 67 = 33 columns, so the
    // destination stays at the window's edge instead of running over what lies beside it.
    EXPECT_EQ(f.title->calls[0].src, (Rect{33, 0, 100, 16}));
    EXPECT_EQ(f.title->calls[0].dest.left, 60);
}

// ------------------------------------------------------------ note field

ChartObject Note(int lane, int kind, double pos, int link = 0) {
    // link is an index into chartObjects: a long-note start points at its end object, as with the
    // 3 passed in the next test. The default 0 serves kinds that have no partner.
    ChartObject o;
    o.pending = kTrue16;
    o.channel = int16_t(lane);
    o.kind = kind;
    o.position = Fixed::FromDouble(pos);
    o.link = link;
    return o;
}

TEST(NoteField, ScrollRowsColumnsAndLongNotes) {
    Fixture f;
    App& app = f.app;
    app.settings.hiSpeed = 2.0f;
    app.play.nowPos = Fixed::FromInt(0);
    // With hiSpeed 2 and the judge line at 220, y = 220 - 2 x position: the normal note is at 28,
    // the mine at 200, the long start at 180 and its end at 100.
    app.chart.chartObjects = {Note(9, kKindNormal, 96), Note(10, kKindMine, 10),
                              Note(17, kKindLongStart, 20, 3), Note(17, kKindLongEnd, 60),
                              Note(11, kKindInvisible, 30)};
    // With -1 as the last measure there is no bar line to visit.
    app.chart.lastMeasure = -1;  // no bar lines
    DrawNotes(RenderStatesOf(app));
    // A reference to the vector, not a copy: clearCalls empties it in place, so the same name
    // shows the calls of the later draws too.
    const auto& c = f.skin[1]->calls;
    // The five calls are the normal note, the mine, then body, start piece and end piece of the
    // long note. The invisible object adds none.
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0].op, 'd');
    EXPECT_EQ(c[0].dest.left, 34);
    EXPECT_EQ(c[0].dest.top, 220 - 192);  // 96 ticks ahead at hiSpeed 2
    EXPECT_EQ(c[0].src, (Rect{69, 1, 87, 6}));
    EXPECT_EQ(c[1].src, (Rect{88, 173, 103, 178}));
    // long-note start: the body first, stretched from the end's y to the start's y
    EXPECT_EQ(c[2].op, 's');
    EXPECT_EQ(c[2].src, (Rect{104, 73, 136, 78}));
    EXPECT_EQ(c[2].dest, (Rect{1, 180 - 80, 33, 180}));
    EXPECT_EQ(c[3].src, (Rect{104, 97, 136, 102}));
    EXPECT_EQ(c[4].src, (Rect{104, 49, 136, 54}));

    // Animation: a new normal-note frame every 4.8 ticks through 8, long pieces every 24 through 4.
    struct Frame {
        double pos;
        int noteTop, endTop;
    };
    // Frames lie 6 pixels apart in the source. 38.3 / 4.8 is just under 8, so frame 7 at 1 + 6 x
    // 7; 38.4 / 4.8 is 8, which wraps to frame 0. At 96 the normal note has 20 mod 8 = 4, while
    // the long piece has 96 / 24 = 4, which wraps to 0.
    for (const Frame fr :
         {Frame{4.8, 7, 49}, Frame{38.3, 1 + 6 * 7, 49 + 6}, Frame{38.4, 1, 49 + 6},
          Frame{72.0, 1 + 6 * 7, 49 + 18}, Frame{96.0, 1 + 6 * 4, 49}}) {
        f.clearCalls();
        app.play.nowPos = Fixed::FromDouble(fr.pos);
        DrawObj(RenderStatesOf(app), 9, kKindNormal, 200.0f, 0);
        DrawObj(RenderStatesOf(app), 9, kKindLongEnd, 200.0f, 0);
        ASSERT_EQ(c.size(), 2u);
        EXPECT_EQ(c[0].src.top, fr.noteTop) << fr.pos;
        EXPECT_EQ(c[1].src.top, fr.endTop) << fr.pos;
    }
}

TEST(NoteField, PmsSpritesAndBarLines) {
    Fixture f;
    App& app = f.app;
    app.settings.skinType = 4;
    // The fixture laid out skin type 0, so the layout has to be computed again before PMS columns
    // can be used.
    SetLayout(RenderStatesOf(app));
    app.settings.hiSpeed = 1.0f;
    app.chart.chartObjects = {Note(13, kKindMine, 0), Note(16, kKindMine, 0),
                              Note(18, kKindNormal, 0), Note(12, kKindNormal, 0)};
    app.chart.lastMeasure = -1;
    DrawNotes(RenderStatesOf(app));
    const auto& c = f.skin[4]->calls;
    ASSERT_EQ(c.size(), 3u);  // lane 18 has no PMS column
    EXPECT_EQ(c[0].src, (Rect{198, 38, 222, 62}));
    EXPECT_EQ(c[1].src, (Rect{198, 38, 222, 62}));
    EXPECT_EQ(c[2].src, (Rect{261, 22, 279, 35}));
    // An object at the current position sits on the judge line, which for PMS is 204 and not 220.
    EXPECT_EQ(c[2].dest.top, 204);

    // Bar lines: stretched across the PMS field; the scan ends at the first
    // line whose drawing y would be above -3.
    f.clearCalls();
    app.chart.chartObjects.clear();
    app.chart.lastMeasure = 5;
    // A bar line is drawn 4 pixels below the note position: 204 + 4 - 100 = 108, then 8, then -92.
    // The lines must be in rising order, since the scan gives up at the first one too far ahead.
    for (int m = 0; m <= 5; ++m) app.chart.barLines[size_t(m)] = Fixed::FromInt(100 * (m + 1));
    DrawNotes(RenderStatesOf(app));
    const auto& lines = f.skin[2]->calls;
    ASSERT_EQ(lines.size(), 2u);  // y 108 and 8; the third (y -92) stops the scan
    EXPECT_EQ(lines[0].dest, (Rect{5, 108, 192, 109}));
    EXPECT_EQ(lines[1].dest.top, 8);

    f.clearCalls();
    app.settings.skinType = 0;
    SetLayout(RenderStatesOf(app));
    app.chart.barLines[0] = Fixed::FromInt(230);  // y = -6: not drawn, but the test -3 still passes
    app.chart.barLines[1] = Fixed::FromInt(231);  // judgeLineY + 7 - d = -4: stop
    DrawNotes(RenderStatesOf(app));
    EXPECT_TRUE(lines.empty());
    app.chart.barLines[0] = Fixed::FromInt(20);
    DrawNotes(RenderStatesOf(app));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].dest, (Rect{1, 204, 157, 205}));
    EXPECT_EQ(lines[1].dest.left, 174);
}

TEST(NoteField, LightsBombsAndJudgementsExpireWithoutEffects) {
    Fixture f;
    App& app = f.app;
    PlayState& p = app.play;
    // With effects off nothing is drawn, yet the draw functions still have to clear what has run
    // out. Returning early from them would leave lanes lit and bombs active.
    app.settings.effectMode = 0;
    p.playElapsed = 1000;
    p.laneLit[9] = true;
    // Each pair of times straddles a limit, measured from playElapsed 1000: a lit lane ends
    // between ages 50 and 51, a bomb between 119 and 120, and a judgement between 1079 and 1080.
    p.laneLitTime[9] = 949;
    p.laneLit[10] = true;
    p.laneLitTime[10] = 950;
    p.bombs[9] = Bomb{true, 880, 0, false};
    p.bombs[10] = Bomb{true, 881, 0, false};
    p.bombs[17] = Bomb{true, 0, 0, true};
    p.judgeDisplays[0].visible = kTrue16;
    p.judgeDisplays[0].judgeTime = -80;
    p.judgeDisplays[1].visible = kTrue16;
    p.judgeDisplays[1].judgeTime = -79;
    DrawKeyBeams(RenderStatesOf(app));
    DrawKeys(RenderStatesOf(app));
    DrawBomb(RenderStatesOf(app));
    DrawJudge(RenderStatesOf(app));
    for (auto* s : f.skin) EXPECT_TRUE(s->calls.empty());
    EXPECT_FALSE(p.laneLit[9]);
    EXPECT_TRUE(p.laneLit[10]);
    EXPECT_FALSE(p.bombs[9].active);
    EXPECT_TRUE(p.bombs[10].active);
    EXPECT_TRUE(p.bombs[17].active);  // a long-note start's bomb waits for the end
    EXPECT_FALSE(p.judgeDisplays[0].visible);
    EXPECT_TRUE(p.judgeDisplays[1].visible);
}

TEST(NoteField, BeamsKeysAndBombPlacement) {
    Fixture f;
    App& app = f.app;
    PlayState& p = app.play;
    p.playElapsed = 1000;
    for (int lane : {9, 10, 16, 17})
        p.laneLit[size_t(lane)] = true, p.laneLitTime[size_t(lane)] = 1000;
    DrawKeyBeams(RenderStatesOf(app));
    const auto& beams = f.skin[1]->calls;
    ASSERT_EQ(beams.size(), 3u);  // the spare lane has no beam
    // The source widths follow the kind of lane: 18 for the white key, 15 for the black key and 32
    // for the scratch.
    EXPECT_EQ(beams[0].src, (Rect{17, 1, 35, 220}));
    EXPECT_EQ(beams[1].src, (Rect{1, 1, 16, 220}));
    EXPECT_EQ(beams[2].src, (Rect{36, 1, 68, 220}));
    EXPECT_EQ(beams[2].dest.left, 1);
    f.clearCalls();
    DrawKeys(RenderStatesOf(app));
    ASSERT_EQ(beams.size(), 4u);
    EXPECT_EQ(beams[0].dest.left, 37);  // lane 34 + 3
    EXPECT_EQ(beams[0].dest.top, 233);

    // The ages fit frames of 20: 45 div 20 = 2, and 130 div 20 = 6, which wraps to 0 after six
    // frames. An ordinary bomb expires at 120, so age 130 is possible just for the long start,
    // which repeats its animation.
    p.bombs[9] = Bomb{true, 1000 - 45, 1, false};   // GREAT, frame 2
    p.bombs[17] = Bomb{true, 1000, 0, false};       // PERFECT on the scratch
    p.bombs[10] = Bomb{true, 1000 - 130, 0, true};  // long start, frame 0 again
    DrawBomb(RenderStatesOf(app));
    const auto& b = f.skin[3]->calls;
    // Bombs come out in lane order, 9, 10, 17, and not in the order they were set above.
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0].src, (Rect{1, 129, 65, 193}));
    // The sprite is centred on its lane and on y 224 by half its size: 32 for the 64-pixel bomb
    // and 48 for the 96-pixel scratch bomb, whose left edge therefore falls at -31.
    EXPECT_EQ(b[0].dest.left, 34 + 8 - 32);
    EXPECT_EQ(b[0].dest.top, 224 - 32);
    EXPECT_EQ(b[1].src, (Rect{163, 1, 227, 65}));
    EXPECT_EQ(b[2].src, (Rect{66, 1, 162, 97}));
    EXPECT_EQ(b[2].dest.left, 1 + 16 - 48);
}

TEST(NoteField, JudgementWordComboAndBlink) {
    Fixture f;
    App& app = f.app;
    PlayState& p = app.play;
    JudgeDisplay& j = p.judgeDisplays[0];
    j.visible = kTrue16;
    j.judge = 0;
    j.comboShown = 123;
    j.judgeTime = 1000;
    p.playElapsed = 1000;  // age 0: the word is stretched 1.5 times
    DrawJudge(RenderStatesOf(app));
    const auto& c = f.skin[2]->calls;
    // One call for the word and one for each digit of 123.
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0].op, 's');
    EXPECT_EQ(c[0].src, (Rect{9, 106, 90, 120}));
    // The word grows about its centre and in height only: 14 x 1.5 = 21 around y 168 starts at
    // 157.5. The bottom is the rounded top plus 21, so 158 + 21 = 179; rounding 178.5 on its own
    // would give 178.
    EXPECT_EQ(c[0].dest, (Rect{13, 158, 94, 179}));  // 157.5 rounds to even
    EXPECT_EQ(c[1].src, (Rect{24, 1, 39, 15}));      // digit 1, PERFECT frame 0
    EXPECT_EQ(c[1].dest.left, 13 + 74 + 15);
    // Digits are drawn at twice their 14-pixel source height.
    EXPECT_EQ(c[1].dest.bottom - c[1].dest.top, 28);

    f.clearCalls();
    p.playElapsed = 1000 + 500;  // settled; frame k = (1500 div 50) mod 5 = 0
    DrawJudge(RenderStatesOf(app));
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0].op, 'd');
    EXPECT_EQ(c[0].dest.left, 13);
    EXPECT_EQ(c[0].dest.top, 161);

    // A GOOD blinks: nothing in frame pairs where (playFrames div 2) is odd.
    j.judge = 2;
    f.clearCalls();
    // 2 div 2 = 1 is odd, so nothing is drawn; 4 div 2 = 2 is even and the word and combo return.
    p.playFrames = 2;
    DrawJudge(RenderStatesOf(app));
    EXPECT_TRUE(c.empty());
    p.playFrames = 4;
    DrawJudge(RenderStatesOf(app));
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0].src.top, 196);
    EXPECT_EQ(c[1].src.top, 91);
    // BAD: word only, no combo, and without combo the word sits at F + 35.
    f.clearCalls();
    // playFrames is still 4, a visible frame of the blink, so the single call does not depend on
    // whether a BAD blinks.
    j.judge = 3;
    j.comboShown = 0;
    DrawJudge(RenderStatesOf(app));
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].dest.left, 35);
    EXPECT_EQ(c[0].src.top, 211);
}

// ------------------------------------------------------------ BGA

TEST(Bga, PlacementCropsAndThePoorRule) {
    Fixture f;
    App& app = f.app;
    auto wide = std::make_unique<RecordingLayer>(320, 240);
    auto tall = std::make_unique<RecordingLayer>(256, 512);
    auto poor = std::make_unique<RecordingLayer>(64, 64);
    // The pointers are taken before the layers are moved into the chart, because the unique_ptrs
    // are empty afterwards.
    RecordingLayer *w = wide.get(), *t = tall.get(), *pr = poor.get();
    app.chart.images[1] = std::move(wide);
    app.chart.images[2] = std::move(tall);
    app.chart.images[0] = std::move(poor);
    // The definition holds the image number, the source rectangle and the offset inside the BGA
    // area. Layer id 5 is resolved through it to image 2, drawn at 331 + 30, 40.
    app.chart.bgaDefs[5] = BGADef{2, 10, 20, 74, 84, 30, 40};  // crop of image 2
    app.play.bgaBase = 1;
    app.play.bgaLayer = 5;
    app.settings.bgaMode = 3;
    DrawBGAs(RenderStatesOf(app));
    ASSERT_EQ(w->calls.size(), 1u);
    // A picture wider than the 256-pixel area is centred on it and not scaled: 331 + 128 - 160 =
    // 299, so 32 pixels stick out on either side.
    EXPECT_EQ(w->calls[0].dest, (Rect{331 - 32, 0, 331 + 288, 240}));
    ASSERT_EQ(t->calls.size(), 1u);
    EXPECT_EQ(t->calls[0].src, (Rect{10, 20, 74, 84}));
    EXPECT_EQ(t->calls[0].dest.left, 331 + 30);
    EXPECT_EQ(t->calls[0].dest.top, 40);
    t->calls.clear();
    DrawBGA(RenderStatesOf(app), 2);
    // Drawn by its own id, without a definition, the 512-pixel-high picture is cut to its top 256
    // rows.
    EXPECT_EQ(t->calls[0].src, (Rect{0, 0, 256, 256}));

    // Mode OFF: nothing, until a BAD of either side shows the poor picture (id 0 too).
    w->calls.clear();
    t->calls.clear();
    app.settings.bgaMode = 0;
    DrawBGAs(RenderStatesOf(app));
    EXPECT_TRUE(w->calls.empty() && t->calls.empty() && pr->calls.empty());
    app.play.judgeDisplays[1].judge = 3;
    DrawBGAs(RenderStatesOf(app));
    ASSERT_EQ(pr->calls.size(), 1u);
    EXPECT_EQ(pr->calls[0].dest.left, 331 + 128 - 32);
    app.play.judgeDisplays[1].judge = 0;
    app.settings.bgaMode = 4;  // always miss
    DrawBGAs(RenderStatesOf(app));
    // The count includes the earlier call, as pr was not cleared: mode 4 adds one poor picture
    // without any BAD, and it takes the place of the base and the layer.
    EXPECT_EQ(pr->calls.size(), 2u);
    EXPECT_TRUE(w->calls.empty());

    // A bad id only loses its own picture.
    app.settings.bgaMode = 3;
    // No picture has id 5000, so the base is skipped. The layer must still be drawn, which gives w
    // its one call.
    app.play.bgaBase = 5000;
    app.play.bgaLayer = 1;
    DrawBGAs(RenderStatesOf(app));
    EXPECT_EQ(w->calls.size(), 1u);
}

// ------------------------------------------------------------ frame composition

class FakeWindow : public test::StubWindow {
  public:
    bool isMinimized() const override { return minimized; }
    void getPosition(int& x, int& y) const override { x = 100, y = 50; }
    // Keeps just the top-left pixel, which is enough to tell a cleared buffer from one that still
    // holds the test's fill. The pointer is read during the call and not kept.
    void present(const uint32_t* pixels, int32_t, int32_t) override {
        ++presents;
        lastPixel = pixels[0];
    }
    bool minimized = false;
    int presents = 0;
    uint32_t lastPixel = 0;
};

TEST(DrawMain, OrderStatesAndTheMinimizedWindow) {
    Fixture f;
    App& app = f.app;
    FakeWindow window;
    app.platform.window = &window;
    EXPECT_EQ(GetClientScreenRect(&window), (Rect{100, 50, 687, 306}));
    app.chart.chartObjects = {Note(9, kKindNormal, 10)};
    app.chart.lastMeasure = 0;
    app.chart.barLines[0] = Fixed::FromInt(192);
    auto bga = std::make_unique<RecordingLayer>(256, 256);
    RecordingLayer* b = bga.get();
    app.chart.images[1] = std::move(bga);
    app.play.bgaBase = 1;
    app.settings.infoMode = 1;

    // Idle: frames, strips and panels, no BGA and no notes.
    app.play.playState = kStateIdle;
    // The buffer is filled with white first, so a presented pixel of 0 proves that DrawMain
    // cleared it.
    BltColorFill(app.display.backBuffer, {}, 0xFFFFFF);
    DrawMain(RenderStatesOf(app));
    EXPECT_EQ(window.presents, 1);
    EXPECT_EQ(window.lastPixel, 0u);  // cleared
    EXPECT_TRUE(b->calls.empty());
    const auto& s0 = f.skin[0]->calls;
    ASSERT_GE(s0.size(), 6u);
    // Parts are drawn in pairs, 1P then 2P: the two frames, then the two strips at y 219, then the
    // two at y 224. That is why 1P is found at the even indexes.
    EXPECT_EQ(s0[0].src, (Rect{0, 0, 158, 219}));
    EXPECT_EQ(s0[1].src, (Rect{173, 0, 331, 219}));
    EXPECT_EQ(s0[1].dest.left, 173);
    EXPECT_EQ(s0[2].src, (Rect{0, 219, 158, 224}));
    EXPECT_EQ(s0[4].src, (Rect{0, 224, 158, 256}));
    EXPECT_TRUE(f.skin[1]->calls.empty());
    EXPECT_FALSE(f.font->calls.empty());  // the play information

    // skinType 1: both frames from x 173; skinType 2: both from x 0.
    for (int skin : {1, 2}) {
        // SetLayout is not repeated here because the checks read source rectangles alone, and
        // DrawMain picks those from skinType itself.
        f.clearCalls();
        app.settings.skinType = skin;
        DrawMain(RenderStatesOf(app));
        EXPECT_EQ(s0[0].src.left, skin == 1 ? 173 : 0);
        EXPECT_EQ(s0[1].src.left, skin == 1 ? 173 : 0);
    }
    app.settings.skinType = 0;

    f.clearCalls();
    app.play.playState = kStatePlaying;
    DrawMain(RenderStatesOf(app));
    EXPECT_EQ(b->calls.size(), 1u);
    // The bar line goes to skin layer 2, so layer 1 holds the note and nothing else.
    EXPECT_EQ(f.skin[1]->calls.size(), 1u);  // the note

    // Minimized: nothing composed, but the play information and the present still run.
    f.clearCalls();
    b->calls.clear();
    window.minimized = true;
    // This colour must survive to the present call: a minimized window skips the clearing along
    // with the rest of the composition.
    BltColorFill(app.display.backBuffer, {}, 0x123456);
    DrawMain(RenderStatesOf(app));
    // One present for each DrawMain so far: idle, two skin types, playing and minimized.
    EXPECT_EQ(window.presents, 5);
    EXPECT_EQ(window.lastPixel, 0x123456u);
    for (auto* s : f.skin) EXPECT_TRUE(s->calls.empty());
    EXPECT_TRUE(b->calls.empty());
    EXPECT_FALSE(f.font->calls.empty());

    // No window at all (tests, start-up): composing still works.
    app.platform.window = nullptr;
    window.minimized = false;
    DrawMain(RenderStatesOf(app));
    // The count stays at 5 because a null window has nothing to present to.
    EXPECT_EQ(window.presents, 5);
}

TEST(DrawMain, PauseOverlayAndNothingElseWithInfoOff) {
    Fixture f;
    App& app = f.app;
    app.settings.infoMode = 0;
    app.play.playState = kStatePaused;
    DrawMain(RenderStatesOf(app));
    // "PAUSE" at panelWidth div 2 - 20 = 145, y 123; no other text.
    ASSERT_EQ(f.font->calls.size(), 5u);
    EXPECT_EQ(f.font->calls[0].dest.left, 145);
    EXPECT_EQ(f.font->calls[0].dest.top, 123);
    const Surface& bb = app.display.backBuffer;
    (void)bb;
    // The progress strip is always drawn.
    bool strip = false;
    // The strip is looked for by its 15 x 256 source among all the calls, so its place in the
    // drawing order is left open.
    for (const DrawCall& c : f.skin[0]->calls) strip |= c.src == Rect{158, 0, 173, 256};
    EXPECT_TRUE(strip);
}

}  // namespace
}  // namespace cvk

namespace cvk {
namespace {

// The load's progress: the bar is filled in proportion to the files done, the
// count and the current file's own name are written with the bitmap font.
TEST(LoadProgress, BarCountAndFileName) {
    Fixture f;
    DrawLoadProgress(RenderStatesOf(f.app), 1, 4, "/songs/a/kick.ogg");
    const Surface& b = f.app.display.backBuffer;
    // The bar is 400 pixels wide and centred. Its fill runs from left to left + 399, with a grey
    // border pixel just outside at each end.
    const int left = (kBackBufferWidth - 400) / 2;
    EXPECT_EQ(b.at(left, 130), Rgb(255, 255, 255));
    // One file of four fills 400 / 4 = 100 pixels, so left + 99 is the last white one.
    EXPECT_EQ(b.at(left + 99, 130), Rgb(255, 255, 255));
    EXPECT_EQ(b.at(left + 100, 130), 0u);  // a quarter of 400 pixels
    EXPECT_EQ(b.at(left - 1, 130), Rgb(96, 96, 96));
    EXPECT_EQ(b.at(left + 400, 130), Rgb(96, 96, 96));
    // "NOW LOADING", "1 / 4" and "kick.ogg", one glyph per character but spaces.
    EXPECT_EQ(f.font->calls.size(), size_t(10 + 3 + 8));
    // More files done than named (cannot happen) still keeps the bar inside.
    DrawLoadProgress(RenderStatesOf(f.app), 9, 4, "");
    EXPECT_EQ(b.at(left + 399, 130), Rgb(255, 255, 255));
    EXPECT_EQ(b.at(left + 400, 130), Rgb(96, 96, 96));
}

}  // namespace
}  // namespace cvk
