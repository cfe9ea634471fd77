// Cost of one DrawMain with a dense chart on screen: every lane full of notes
// and long notes at hiSpeed 0.25, all effects on, lit lanes, bombs on every
// lane, both judgement displays, BGA base and layer, and the panels.
#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

#include "layers/texture_surface.h"
#include "platform/timer.h"
#include "render/frame.h"
#include "render/layout.h"
#include "shell/app.h"
#include "shell/module_states.h"

namespace cvk {
namespace {

// The picture is rewritten on each call. Its name carries only the width and the stripe flag, so
// height does not tell two files apart: 256 with stripes gives corvink_bench_bga256s.png.
std::string WritePicture(int w, int h, bool striped) {
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("corvink_bench_bga" + std::to_string(w) + (striped ? "s" : "") + ".png"))
            .string();
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 24, SDL_PIXELFORMAT_RGB24);
    for (int y = 0; y < h; ++y) {
        // Rows are stepped by pitch because SDL may pad them beyond 3 * w bytes.
        auto* row = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
        for (int x = 0; x < w; ++x) {
            // Stripes are 8 pixels wide: x 0 to 7 keep the gradient, 8 to 15 are pure black, 16 to
            // 23 keep it again.
            const bool black = striped && (x / 8) % 2;
            row[3 * x] = black ? 0 : uint8_t(x);
            row[3 * x + 1] = black ? 0 : uint8_t(y);
            row[3 * x + 2] = black ? 0 : 128;
        }
    }
    IMG_SavePNG(s, path.c_str());
    SDL_FreeSurface(s);
    return path;
}

// Fills the chart and play state by hand, with no chart loaded and no play engine run, so DrawMain
// sees the same scene each time. The app keeps a pointer to the clock member, so a scene must stay
// where it was built.
struct DenseScene {
    App app;
    VirtualClock clock{5000};

    explicit DenseScene(int skinType, bool debugPanel) {
        IMG_Init(IMG_INIT_PNG);
        app.platform.clock = &clock;
        InitRenderLayers(RenderStatesOf(app), std::string(CORVINK_SOURCE_DIR) + "/data/");
        app.render.titleLayer->initText("A dense benchmark chart with a fairly long title line");
        // Every slot gets a surface first, so none is left null; slots 1 and 2 are then replaced
        // by the pictures.
        for (auto& img : app.chart.images) img = std::make_unique<clsDrawSurface>();
        for (int id : {1, 2}) {
            auto layer = std::make_unique<clsTextureSurface>(app.display.backBuffer);
            layer->init(WritePicture(256, 256, id == 2), true);
            app.chart.images[size_t(id)] = std::move(layer);
        }
        ChartModel& c = app.chart;
        // Index 0 holds a blank object; the real ones start at 1, which firstPending and the
        // pairing loop rely on.
        c.chartObjects.assign(1, ChartObject{});
        // Every lane: a note every 12 ticks, with a long note every 96 ticks.
        for (int pos = 0; pos < 192 * 16; pos += 12) {
            for (int lane = 9; lane <= 26; ++lane) {
                ChartObject o;
                o.pending = kTrue16;
                o.channel = int16_t(lane);
                o.position = Fixed::FromInt(pos);
                const int phase = pos % 96;
                // In each 96 ticks a lane has its long start at 0 and its end at 48; lane 12 has a
                // mine at 24, inside the long note.
                o.kind = phase == 0                    ? kKindLongStart
                         : phase == 48                 ? kKindLongEnd
                         : (lane == 12 && phase == 24) ? kKindMine
                                                       : kKindNormal;
                // Objects go in row by row, 18 lanes to a row, and the pairing below depends on
                // that order. 48 ticks are 4 rows, so the end lies 72 entries on: lane 9 starts at
                // index 1 and ends at 73. The last start, at 2976, still has its end at 3024.
                c.chartObjects.push_back(o);
            }
        }
        // pair each long start with the end 48 ticks later on its lane
        for (size_t i = 1; i < c.chartObjects.size(); ++i)
            if (c.chartObjects[i].kind == kKindLongStart)
                c.chartObjects[i].link = int32_t(i + 18 * 4);
        c.lastMeasure = 15;
        // Entry m is the end of measure m: 192 for the first, 3072 for the last.
        for (int m = 0; m < 16; ++m) c.barLines[size_t(m)] = Fixed::FromInt(192 * (m + 1));
        c.playTime = Fixed::FromInt(32000);
        c.player = 2;
        c.randomTrace = ",1,2,3";
        // Fixed totals, not a tally of the 4608 objects above.
        c.noteCount = {1000, 500, 500};
        app.settings.skinType = skinType;
        app.settings.autoSeparate = false;
        app.settings.hiSpeed = 0.25f;
        app.settings.effectMode = 7;
        app.settings.infoMode = 7;
        app.settings.bgaMode = 3;
        app.play.debugPanel = debugPanel;
        SetLayout(RenderStatesOf(app));
        PlayState& p = app.play;
        p.playState = kStatePlaying;
        // Just past the bar line at 192, which is why nowMeasure is 1.
        p.nowPos = Fixed::FromInt(200);
        p.nowTime = Fixed::FromInt(2000);
        p.nowMeasure = 1;
        p.firstPending = 1;
        p.bgaBase = 1;
        p.bgaLayer = 2;
        for (auto& j : p.judgeDisplays) j = JudgeDisplay{kTrue16, 0, 0, {}, 0, 345, 345};
    }

    // Keeps the lights, bombs and judgements alive frame after frame.
    void refresh(int frame) {
        PlayState& p = app.play;
        // Set first, since the times below are taken from it. It cycles through 10000 to 10059,
        // however many iterations run.
        p.playElapsed = 10000 + frame % 60;
        p.playFrames = frame;
        for (int lane = 9; lane <= 26; ++lane) {
            p.laneLit[size_t(lane)] = true;
            p.laneLitTime[size_t(lane)] = p.playElapsed;
            // Bombs stay at age 30 in every frame, so none runs out.
            p.bombs[size_t(lane)] = Bomb{true, p.playElapsed - 30, lane % 2, lane == 17};
        }
        // The judgement age sweeps from 40 to 239 and starts over: at frame 250 playElapsed is
        // 10010 and judgeTime 9920, an age of 90.
        for (auto& j : p.judgeDisplays)
            j.visible = kTrue16, j.judgeTime = p.playElapsed - 40 - frame % 200;
    }
};

void RunDense(benchmark::State& state, int skinType, bool debugPanel, int effectMode = 7,
              int bgaMode = 3, int infoMode = 7) {
    DenseScene scene(skinType, debugPanel);
    // These replace the constructor's values after its SetLayout call, which is not repeated here.
    scene.app.settings.effectMode = effectMode;
    scene.app.settings.bgaMode = bgaMode;
    scene.app.settings.infoMode = infoMode;
    int frame = 0;
    for (auto _ : state) {
        // Runs inside the timed loop, so its small cost is part of the result.
        scene.refresh(frame++);
        DrawMain(RenderStatesOf(scene.app));
        benchmark::DoNotOptimize(scene.app.display.backBuffer.pixels.data());
    }
}

void BM_DrawMainDense7Key(benchmark::State& state) {
    RunDense(state, 0, false);
}
void BM_DrawMainDense7KeyDebugPanel(benchmark::State& state) {
    RunDense(state, 0, true);
}
void BM_DrawMainDensePms(benchmark::State& state) {
    RunDense(state, 4, false);
}

// The same frame without effects, BGA and panels: the share of the notes.
void BM_DrawMainDenseNotesOnly(benchmark::State& state) {
    // Skin and debug panel match BM_DrawMainDense7Key, so the difference between the two is the
    // cost of what is switched off.
    RunDense(state, 0, false, 0, 0, 0);
}

BENCHMARK(BM_DrawMainDense7Key)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawMainDenseNotesOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawMainDense7KeyDebugPanel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawMainDensePms)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace cvk
