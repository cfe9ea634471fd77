// Cost of the play engine on a dense chart: every lane busy with notes (and
// long notes and mines), background sounds, 1296 sounds loaded.
//  - BM_FullFrameDense: one whole frame of the loop (keys, play, sound, draw)
//    at 60 frames per second while the chart plays.
//  - BM_CountPlayDense: the play phase alone on the same chart.
//  - BM_ObjectWalk: the walk per object, one frame passing the whole chart.
#include <SDL_image.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "audio/sound_device.h"
#include "chart/chart_loader.h"
#include "chart/chart_model.h"
#include "platform/timer.h"
#include "play/play_engine.h"
#include "play/play_seek.h"
#include "render/frame.h"
#include "shell/app.h"
#include "shell/module_states.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/wiring.h"

// GCC sees the replaced operator new inlined and takes its free() for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Every allocation of the process is counted, so the benchmarks can report
// the allocations of the timed frames (the hot paths should make none).
static std::atomic<uint64_t> gAllocations{0};
void* operator new(std::size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace cvk {
namespace {

// A 50 ms mono 16-bit click at 44.1 kHz.
void WriteClick(const std::string& path, int id) {
    const uint32_t frames = 2205, bytes = frames * 2;
    auto le32 = [](std::ofstream& o, uint32_t v) {
        for (int i = 0; i < 4; ++i) o.put(char((v >> (8 * i)) & 0xff));
    };
    auto le16 = [](std::ofstream& o, uint16_t v) {
        o.put(char(v & 0xff));
        o.put(char(v >> 8));
    };
    std::ofstream o(path, std::ios::binary);
    o.write("RIFF", 4);
    le32(o, 36 + bytes);
    o.write("WAVEfmt ", 8);
    le32(o, 16);
    le16(o, 1);
    le16(o, 1);
    le32(o, 44100);
    le32(o, 88200);
    le16(o, 2);
    le16(o, 16);
    o.write("data", 4);
    le32(o, bytes);
    for (uint32_t i = 0; i < frames; ++i)
        le16(o, uint16_t(int16_t((i * (id % 13 + 1)) % 2000) - 1000));
}

class NoKeys : public IKeySource {
  public:
    bool isKeyDown(int) override { return false; }
    bool isWindowActive() override { return true; }
};

// The dense chart, written once: 100 measures at tempo 150, sixteen notes a
// measure on each of the 16 key lanes of both sides, a long note and a mine
// on some lanes, eight background sounds a measure; ids cycle through 01..ZZ.
std::string DenseChartFolder() {
    static const std::string folder = [] {
        const std::string dir =
            (std::filesystem::temp_directory_path() / "corvink_bench_play").string();
        std::filesystem::create_directories(dir);
        std::ofstream chart(dir + "/dense.bme");
        chart << "#PLAYER 3\n#TITLE dense\n#BPM 150\n#LNOBJ ZZ\n";
        for (int id = 1; id < kIdCount; ++id) {
            const std::string name = "s" + ToBase36(id, 2) + ".wav";
            if (!std::filesystem::exists(dir + "/" + name)) WriteClick(dir + "/" + name, id);
            chart << "#WAV" << ToBase36(id, 2) << " " << name << "\n";
        }
        const int channels[] = {11, 12, 13, 14, 15, 16, 18, 19, 21, 22, 23, 24, 25, 26, 28, 29};
        int id = 1;
        auto next = [&] {
            const std::string s = ToBase36(id, 2);
            id = id % 1294 + 1;  // 01 .. ZY; ZZ ends long notes
            return s;
        };
        for (int m = 0; m < 100; ++m) {
            char head[16];
            for (int ch : channels) {
                std::snprintf(head, sizeof head, "#%03d%02d:", m, ch);
                std::string line = head;
                for (int k = 0; k < 16; ++k) line += (ch == 13 && k == 4) ? "ZZ" : next();
                chart << line << "\n";
            }
            std::snprintf(head, sizeof head, "#%03dD4:", m);
            chart << head << "0000000001000000\n";
            std::snprintf(head, sizeof head, "#%03d01:", m);
            std::string bgm = head;
            for (int k = 0; k < 8; ++k) bgm += next();
            chart << bgm << "\n";
        }
        return dir;
    }();
    return folder;
}

struct DensePlay {
    App app;
    VirtualClock clock{5000};
    NoKeys keys;
    FrameLoop loop;

    DensePlay() {
        IMG_Init(IMG_INIT_PNG);
        app.platform.clock = &clock;
        app.platform.keys = &keys;
        app.platform.exit = [](int code) { throw ProcessExit{code}; };
        app.shell.appPath = std::string(CORVINK_SOURCE_DIR) + "/data/";
        app.platform.programFolder = app.shell.appPath;
        ShellState& s = app.shell;
        PlayState& p = app.play;
        for (clsTimer* t : {&s.fpsTimer, &s.phaseTimer, &p.playTimer, &p.frameTimer, &p.pauseTimer})
            t->setClock(&clock);
        for (clsTimer& t : p.keyTimers) t.setClock(&clock);
        WireModules(app);
        InitRenderLayers(RenderStatesOf(app), app.shell.appPath);
        for (auto& slot : app.chart.images) slot = NewChartStillLayer(ChartLoadStatesOf(app));
        OpenOfflineSound(SoundStatesOf(app), 44100, app.hidden.lanePan);
        app.settings.chartPath = DenseChartFolder() + "/dense.bme";
        app.settings.hiSpeed = 0.5f;
        app.settings.autoPlay = 7;  // mines too
        LoadBMS(ChartLoadStatesOf(app));
        if (app.play.playState != kStatePlaying) std::abort();
        loop = BeginFrameLoop(app);
    }
    ~DensePlay() { ReleaseSounds(app.audio, app.chart.sounds); }

    // Back to the start once the chart has ended (outside the timing).
    void rewind(benchmark::State& state) {
        if (app.play.playState == kStatePlaying) return;
        state.PauseTiming();
        SeekBMS(PlayStatesOf(app), 0);
        state.ResumeTiming();
    }
};

void BM_FullFrameDense(benchmark::State& state) {
    DensePlay d;
    for (int f = 0; f < 200; ++f) RunFrame(d.app, d.loop);  // past the first use of every path
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = gAllocations.load();
        RunFrame(d.app, d.loop);  // the virtual clock sleeps out the 16 ms
        allocations += gAllocations.load() - before;
        d.rewind(state);
    }
    state.counters["objects"] = double(d.app.chart.chartObjects.size());
    state.counters["allocs_per_frame"] = double(allocations) / double(state.iterations());
}

void BM_CountPlayDense(benchmark::State& state) {
    DensePlay d;
    uint64_t allocations = 0;
    for (auto _ : state) {
        d.clock.advance(16);
        const uint64_t before = gAllocations.load();
        CountMain(PlayStatesOf(d.app));
        allocations += gAllocations.load() - before;
        d.rewind(state);
    }
    state.counters["allocs_per_frame"] = double(allocations) / double(state.iterations());
}

// One frame that reaches every object of the chart: the time per object.
void BM_ObjectWalk(benchmark::State& state) {
    DensePlay d;
    const double objects = double(d.app.chart.chartObjects.size());
    uint64_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SeekBMS(PlayStatesOf(d.app), 0);
        d.clock.advance(400000);
        const uint64_t before = gAllocations.load();
        state.ResumeTiming();
        CountPlay(PlayStatesOf(d.app));
        state.PauseTiming();
        allocations += gAllocations.load() - before;
        state.ResumeTiming();
    }
    state.counters["allocs"] = double(allocations) / double(state.iterations());
    if (d.app.play.playState != kStateEnding) state.SkipWithError("the walk did not reach the end");
    state.SetItemsProcessed(int64_t(state.iterations() * objects));
    state.counters["ns_per_object"] =
        benchmark::Counter(objects * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_FullFrameDense)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountPlayDense)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ObjectWalk)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cvk
