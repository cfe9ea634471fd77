// Golden frames: the back buffer after DrawMain for a small fixture chart,
// compared pixel for pixel with reviewed PNGs in tests/golden/.
// CORVINK_UPDATE_GOLDEN=1 rewrites the PNGs instead of comparing.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "hidden/hidden_modes.h"
#include "layers/text_renderer.h"
#include "layers/texture_surface.h"
#include "platform/timer.h"
#include "render/frame.h"
#include "render/layout.h"
#include "shell/app.h"
#include "shell/module_states.h"

namespace cvk {
namespace {

namespace fs = std::filesystem;

const std::string kGoldenDir = std::string(CORVINK_SOURCE_DIR) + "/tests/golden/";
// CTest runs each test in its own process, several at once: each process
// writes its fixture pictures into a folder of its own.
const std::string kFixtureDir =
    std::string(CORVINK_BINARY_DIR) + "/render_fixtures/" + std::to_string(getpid()) + "/";

bool SavePng(const Surface& s, const std::string& path) {
    SDL_Surface* out =
        SDL_CreateRGBSurfaceWithFormat(0, s.width, s.height, 24, SDL_PIXELFORMAT_RGB24);
    if (!out) return false;
    for (int y = 0; y < s.height; ++y) {
        auto* row = static_cast<uint8_t*>(out->pixels) + y * out->pitch;
        for (int x = 0; x < s.width; ++x) {
            const uint32_t p = s.at(x, y);
            row[3 * x] = uint8_t(p >> 16), row[3 * x + 1] = uint8_t(p >> 8),
                    row[3 * x + 2] = uint8_t(p);
        }
    }
    const bool ok = IMG_SavePNG(out, path.c_str()) == 0;
    SDL_FreeSurface(out);
    return ok;
}

bool LoadPng(const std::string& path, Surface& s) {
    SDL_Surface* in = IMG_Load(path.c_str());
    if (!in) return false;
    SDL_Surface* c = SDL_ConvertSurfaceFormat(in, SDL_PIXELFORMAT_RGB888, 0);
    SDL_FreeSurface(in);
    if (!c) return false;
    s = Surface(c->w, c->h);
    for (int y = 0; y < c->h; ++y) {
        const auto* row =
            reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(c->pixels) + y * c->pitch);
        for (int x = 0; x < c->w; ++x) s.row(y)[x] = row[x] & 0xFFFFFF;
    }
    SDL_FreeSurface(c);
    return true;
}

bool UpdatingGolden() {
    const char* update = std::getenv("CORVINK_UPDATE_GOLDEN");
    return update && std::string(update) == "1";
}

// The title as the title renderer draws it in DejaVu Sans: made once, when
// the golden frames are rewritten and the picture is missing.
bool WriteTitlePicture(const std::string& path) {
    TextRenderer text("DejaVu Sans");
    const std::string title = "Golden Fixture - Corvink test chart";
    int32_t w = 0, h = 0;
    if (!text.measure(title, w, h)) return false;
    Surface s(w, h);
    return text.render(title, s) && SavePng(s, path);
}

// A test picture: a colour gradient with rings, or stripes on black.
Surface Picture(int w, int h, uint32_t tint, bool striped) {
    Surface s(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int r = 40 + (x * 180) / w, g = 40 + (y * 180) / h;
            const int ring = ((x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2)) / 300 % 4;
            uint32_t p = Rgb(uint8_t(r), uint8_t(g), uint8_t(ring == 0 ? 220 : 90)) ^ tint;
            if (striped && (x / 8) % 2) p = 0;
            s.row(y)[x] = p & 0xFFFFFF;
        }
    // a frame so the edges of the picture are visible
    for (int x = 0; x < w; ++x) s.row(0)[x] = s.row(h - 1)[x] = 0xFFFFFF;
    for (int y = 0; y < h; ++y) s.row(y)[0] = s.row(y)[w - 1] = 0xFFFFFF;
    return s;
}

ChartObject Obj(int lane, int kind, int pos) {
    ChartObject o;
    o.pending = kTrue16;
    o.channel = int16_t(lane);
    o.kind = kind;
    o.position = Fixed::FromInt(pos);
    return o;
}

// The fixture chart: eight measures, notes on every lane, long notes, mines.
void BuildChart(App& app) {
    ChartModel& c = app.chart;
    c.chartObjects.clear();
    c.chartObjects.push_back(ChartObject{});  // index 0 is unused by the loader
    std::vector<ChartObject> objs;
    const int lanes[] = {9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24, 26, 16};
    for (int i = 0; i < 64; ++i) {
        const int pos = 24 * i;
        objs.push_back(Obj(lanes[i % 17], kKindNormal, pos));
        if (i % 3 == 0) objs.push_back(Obj(lanes[(i * 5 + 3) % 17], kKindNormal, pos + 12));
    }
    for (int m = 0; m < 8; ++m) objs.push_back(Obj(12, kKindMine, 192 * m + 60));
    objs.push_back(Obj(21, kKindMine, 330));
    // long notes: lane 17 (scratch) 150..330, lane 11 300..420, lane 20 240..250
    const int longs[][3] = {{17, 150, 330}, {11, 300, 420}, {20, 240, 250}, {13, 380, 520}};
    for (const auto& l : longs) {
        objs.push_back(Obj(l[0], kKindLongStart, l[1]));
        objs.push_back(Obj(l[0], kKindLongEnd, l[2]));
    }
    std::stable_sort(objs.begin(), objs.end(), [](const ChartObject& a, const ChartObject& b) {
        return a.position < b.position;
    });
    for (const ChartObject& o : objs) c.chartObjects.push_back(o);
    // pair the long notes
    for (size_t i = 0; i < c.chartObjects.size(); ++i) {
        ChartObject& o = c.chartObjects[i];
        if (o.kind != kKindLongStart) continue;
        for (size_t j = i + 1; j < c.chartObjects.size(); ++j)
            if (c.chartObjects[j].channel == o.channel && c.chartObjects[j].kind == kKindLongEnd) {
                o.link = int32_t(j);
                break;
            }
    }
    c.lastMeasure = 7;
    for (int m = 0; m < 8; ++m) c.barLines[size_t(m)] = Fixed::FromInt(192 * (m + 1));
    c.playTime = Fixed::FromInt(8 * 2000 / 1);  // 16 s at 120 BPM... shown as 00:16
    c.bpm = 120.0f;
    c.playLevel = "7";
    c.judgeRank = 2;
    c.noteCount = {85, 42, 43};
    c.player = 2;
    c.chartFormat = 16;
    c.randomTrace = ",1";
}

// Consumes every object before `pos`, except long notes being held.
void SetNow(App& app, int pos) {
    PlayState& p = app.play;
    p.nowPos = Fixed::FromInt(pos);
    p.nowTime = Fixed::FromInt(pos * 2000 / 192);
    p.nowMeasure = pos / 192;
    auto& objs = app.chart.chartObjects;
    p.firstPending = int32_t(objs.size()) - 1;
    for (size_t i = 1; i < objs.size(); ++i) {
        ChartObject& o = objs[i];
        const bool reached = o.position < p.nowPos;
        if (o.kind == kKindLongStart || o.kind == kKindLongHeld) {
            const bool held = reached && objs[size_t(o.link)].position >= p.nowPos;
            o.kind = held ? kKindLongHeld : kKindLongStart;
            o.pending = (!reached || held) ? kTrue16 : kFalse16;
        } else {
            o.pending = reached ? kFalse16 : kTrue16;
        }
        if (o.pending && int32_t(i) < p.firstPending) p.firstPending = int32_t(i);
    }
}

struct Golden : testing::Test {
    App app;
    VirtualClock clock{123456};

    void SetUp() override {
        ASSERT_EQ(IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG, IMG_INIT_PNG);
        app.platform.clock = &clock;
        app.settings.fontName = "DejaVu Sans";
        InitRenderLayers(RenderStatesOf(app), std::string(CORVINK_SOURCE_DIR) + "/data/");
        ASSERT_TRUE(app.render.fontLayer->isInitialized());
        for (auto& s : app.render.skinLayers) ASSERT_TRUE(s->isInitialized());
        // The title is a picture kept with the golden frames, so that no
        // change to the system's fonts or their renderer moves a pixel here.
        const std::string title = kGoldenDir + "title.png";
        if (!fs::exists(title) && UpdatingGolden()) {
            ASSERT_TRUE(WriteTitlePicture(title));
        }
        ASSERT_TRUE(app.render.titleLayer->init(title, false)) << title;
        // From here on fontconfig sees no fonts at all: a frame that still
        // drew text through the system's fonts would lose it and differ.
        fs::create_directories(kFixtureDir);
        const std::string noFonts = kFixtureDir + "no-fonts.conf";
        {
            std::ofstream conf(noFonts);
            conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                    "<fontconfig></fontconfig>\n";
        }
        setenv("FONTCONFIG_FILE", noFonts.c_str(), 1);
        const struct {
            int id, w, h;
            uint32_t tint;
            bool striped;
        } pics[] = {{1, 256, 256, 0, false},
                    {2, 320, 240, 0x302000, false},
                    {3, 128, 128, 0xC00000, false},
                    {4, 256, 256, 0x0030F0, true},
                    {5, 256, 512, 0x00A000, false}};
        for (auto& img : app.chart.images) img = std::make_unique<clsDrawSurface>();
        for (const auto& p : pics) {
            const std::string path = kFixtureDir + "bga" + std::to_string(p.id) + ".png";
            ASSERT_TRUE(SavePng(Picture(p.w, p.h, p.tint, p.striped), path));
            auto layer = std::make_unique<clsTextureSurface>(app.display.backBuffer);
            ASSERT_TRUE(layer->init(path, true));
            app.chart.images[size_t(p.id)] = std::move(layer);
        }
        app.chart.bgaDefs[10] = BGADef{2, 100, 60, 228, 188, 64, 96};  // a #BGA crop of picture 2
        BuildChart(app);
        app.settings.hiSpeed = 1.0f;
        app.settings.effectMode = 7;
        app.settings.bgaMode = 3;
        app.settings.infoMode = 7;
        app.settings.volume = 100.0f;
        app.play.playState = kStatePlaying;
        app.play.playElapsed = 10000;
        app.play.playFrames = 100;  // (100 div 2) mod 2 = 0: no blink
        app.play.bgaBase = 1;
        app.play.bgaLayer = 4;
        app.play.bgaPoor = 3;
    }

    void Layout(int skin, bool separated) {
        app.settings.skinType = skin;
        app.settings.autoSeparate = separated;
        SetLayout(RenderStatesOf(app));
    }
    void Judge(int entry, int judge, int combo, int age) {
        JudgeDisplay& j = app.play.judgeDisplays[size_t(entry)];
        j.visible = kTrue16;
        j.judge = judge;
        j.comboShown = combo;
        j.judgeTime = app.play.playElapsed - age;
    }
    void Light(int lane, int judge, bool isLong, int age) {
        app.play.laneLit[size_t(lane)] = true;
        app.play.laneLitTime[size_t(lane)] = app.play.playElapsed - std::min(age, 40);
        app.play.bombs[size_t(lane)] = Bomb{true, app.play.playElapsed - age, judge, isLong};
    }

    void Check(const std::string& name) {
        // Wall clock chosen so the scrolling title stands 20 pixels inside the
        // right end of its window.
        const int V = app.render.panelWidth - 64;
        clock.set(uint32_t(20 * (V - 20)));
        DrawMain(RenderStatesOf(app));
        const Surface& bb = app.display.backBuffer;
        const std::string path = kGoldenDir + name + ".png";
        if (UpdatingGolden()) {
            fs::create_directories(kGoldenDir);
            ASSERT_TRUE(SavePng(bb, path)) << path;
            return;
        }
        Surface golden;
        ASSERT_TRUE(LoadPng(path, golden))
            << "missing golden " << path << " (CORVINK_UPDATE_GOLDEN=1 writes it)";
        ASSERT_EQ(golden.width, bb.width);
        ASSERT_EQ(golden.height, bb.height);
        int64_t differing = 0;
        int firstX = -1, firstY = -1;
        for (int y = 0; y < bb.height; ++y)
            for (int x = 0; x < bb.width; ++x)
                if ((bb.at(x, y) & 0xFFFFFF) != golden.at(x, y)) {
                    if (differing++ == 0) firstX = x, firstY = y;
                }
        if (differing) {
            SavePng(bb, std::string(CORVINK_BINARY_DIR) + "/" + name + ".actual.png");
            ADD_FAILURE() << name << ": " << differing << " pixels differ, first at (" << firstX
                          << ", " << firstY << "): got 0x" << std::hex
                          << (bb.at(firstX, firstY) & 0xFFFFFF) << ", golden 0x"
                          << golden.at(firstX, firstY) << std::dec
                          << "; actual frame written beside the build";
        }
    }
};

TEST_F(Golden, Skin0SideBySideHeldLongNotePerfectCombo) {
    Layout(0, false);
    SetNow(app, 200);  // the scratch long note (150..330) is held
    Light(17, 0, true, 70);
    Light(9, 0, false, 30);
    Light(19, 1, false, 50);
    Judge(0, 0, 57, 30);  // PERFECT in its first 90 ms: stretched
    Judge(1, 1, 12, 400);
    Check("skin0_side");
}

TEST_F(Golden, Skin0SeparatedBombsOfEachKind) {
    Layout(0, true);
    SetNow(app, 300);
    Light(10, 0, false, 10);
    Light(13, 1, false, 70);
    Light(26, 0, true, 25);
    Judge(0, 0, 123, 500);  // PERFECT later: settled, digits swaying
    Check("skin0_separated");
}

TEST_F(Golden, Skin1SideBySideBadOnABlinkFrame) {
    Layout(1, false);
    SetNow(app, 420);
    app.play.playFrames = 102;  // (102 div 2) mod 2 = 1: BAD and GOOD are hidden
    Judge(0, 3, 0, 200);
    Judge(1, 2, 8, 200);
    Check("skin1_side_blink");
}

TEST_F(Golden, Skin1SeparatedPoorPicture) {
    Layout(1, true);
    SetNow(app, 500);
    Judge(0, 4, 0, 300);  // a POOR: the poor picture replaces base and layer
    Judge(1, 3, 0, 50);
    Check("skin1_separated_poor");
}

TEST_F(Golden, Skin2SideBySideBgaCropAndDebugPanel) {
    Layout(2, false);
    SetNow(app, 640);
    app.play.bgaLayer = 10;  // the #BGA crop over the base
    app.play.debugPanel = true;
    app.play.judgeDisplays[0].count = {38, 3, 1, 0, 0};
    app.play.judgeDisplays[1].count = {38, 3, 0, 0, 2};
    app.play.judgeDisplays[0].maxCombo = 44;
    app.play.judgeDisplays[1].maxCombo = 38;
    app.shell.fps = 60.0f;
    app.shell.avgKeyTime = 0;
    app.shell.avgCountTime = 1;
    app.shell.avgSoundTime = 0;
    app.shell.avgDrawTime = 1;
    app.shell.avgAllTime = 16;
    Check("skin2_side_crop_debug");
}

TEST_F(Golden, Skin2SeparatedWidePicture) {
    Layout(2, true);
    SetNow(app, 760);
    app.play.bgaBase = 2;  // 320 x 240: reaches beyond the area on both sides
    app.play.bgaLayer = 0;
    app.settings.hiSpeed = 0.5f;
    Judge(1, 0, 5, 60);
    Check("skin2_separated_wide");
}

TEST_F(Golden, Skin3SideBySidePause) {
    Layout(3, false);
    SetNow(app, 880);
    app.play.playState = kStatePaused;
    app.play.bgaBase = 5;  // 256 x 512: only the top 256 rows
    Judge(0, 1, 30, 700);
    Check("skin3_side_pause");
}

TEST_F(Golden, Skin3SeparatedHiSpeed) {
    Layout(3, true);
    SetNow(app, 1000);
    app.settings.hiSpeed = 2.0f;
    Light(24, 1, false, 90);
    Check("skin3_separated_hs2");
}

TEST_F(Golden, Skin4PmsSideBySide) {
    Layout(4, false);
    SetNow(app, 300);
    Light(13, 0, false, 20);
    Light(15, 0, false, 20);
    Light(17, 1, false, 60);
    Judge(0, 0, 20, 100);
    Judge(2, 0, 20, 100);
    Check("skin4_side");
}

TEST_F(Golden, Skin4PmsSeparatedIdle) {
    Layout(4, true);
    SetNow(app, 0);
    app.play.playState = kStateIdle;  // frames, strips, panels and texts only
    app.settings.infoMode = 5;
    Check("skin4_separated_idle");
}

// The walking figures of mode 16 over the finished frame, scattered by a fixed
// seed: all 461 of them, and the 47 a chart's shake brings without the mode
// being unlocked.
TEST_F(Golden, HiddenFiguresOverTheFrame) {
    Layout(0, false);
    SetNow(app, 400);
    app.render.drawHidden = [this] { HiddenDraw(HiddenStatesOf(app)); };
    struct Case {
        const char* name;
        int32_t flags, chartFlags;
    } cases[] = {
        {"hidden_siromaru", kHiddenSiromaru, 0},
        {"hidden_siromaru_shake", 0, kHiddenSiromaru | kHiddenHarlemShake},
    };
    for (const Case& c : cases) {
        app.hidden.hiddenFlags = c.flags;
        app.hidden.chartHiddenFlags = c.chartFlags;
        app.hidden.rnd.seed(7);
        InitHiddenModes(HiddenStatesOf(app));
        Check(c.name);
    }
}

}  // namespace
}  // namespace cvk
