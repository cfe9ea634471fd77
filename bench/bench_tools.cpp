// corvink-chart's offline engine on the demo chart: render-wav speed in
// multiples of real time (load included), and one full frame (KeyMain,
// CountMain, SoundMain, DrawMain) of the demo chart while it plays.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "shell/app.h"
#include "tools/offline_play.h"

namespace {

const std::string kDemo = std::string(CORVINK_SOURCE_DIR) + "/data/demo/demo.bme";

// The whole render-wav of the demo chart; the counter `x_realtime` is seconds
// of sound per second of work.
void BM_RenderWavDemo(benchmark::State& state) {
    double audioSeconds = 0;
    std::vector<int16_t> pcm;
    for (auto _ : state) {
        cvk::OfflineOptions o;
        o.chartPath = kDemo;
        o.pictures = false;
        cvk::OfflineSession session(o);
        if (session.load() != cvk::ToolLoadResult::kLoaded) {
            state.SkipWithError("the demo chart did not load");
            return;
        }
        pcm.clear();
        while (session.playState() != cvk::kStateIdle) {
            session.frame(session.nextStep());
            session.takeAudio(pcm);
        }
        benchmark::DoNotOptimize(pcm.data());
        audioSeconds += double(pcm.size() / 2) / o.rate_hz;
    }
    state.counters["x_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderWavDemo)->Unit(benchmark::kMillisecond);

// One 16 ms frame of the demo chart with every phase, the pictures and the
// movie, from 12 s on (base and layer pictures, the movie from 12.8 s). The
// mixer is not run: in the player it works on the sound device's thread.
void BM_FullFrameDemo(benchmark::State& state) {
    cvk::OfflineOptions o;
    o.chartPath = kDemo;
    o.infoMode = 7;
    cvk::OfflineSession session(o);
    auto start = [&] {
        if (session.load() != cvk::ToolLoadResult::kLoaded) return false;
        while (session.app().play.nowTime.toDouble() < 12000) session.frame(16);
        return true;
    };
    if (!start()) {
        state.SkipWithError("the demo chart did not load");
        return;
    }
    for (auto _ : state) {
        session.frame(16);
        if (session.app().play.nowTime.toDouble() > 20000) {
            state.PauseTiming();
            start();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_FullFrameDemo)->Unit(benchmark::kMicrosecond);

}  // namespace
