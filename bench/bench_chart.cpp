// Chart loading speed: reading the text, ordering (the whole LoadBMSSort:
// placing, sorting, duplicates, long notes, timing) and timing alone, for
// generated charts of 10k, 100k and 1M objects. Counters report the time per
// object; from 100k to 1M it should stay about the same.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "chart/chart_loader.h"
#include "play/play_seek.h"
#include "shell/app.h"
#include "shell/module_states.h"

namespace {

// A chart of about `objects` objects in file order (measure by measure, so
// the list arrives nearly sorted): notes on seven keys and the scratch, long
// notes, background sounds, a tempo change and a stop every few measures.
std::string MakeChart(int64_t objects) {
    std::string text = "#TITLE bench\n#BPM 150\n#BPM01 180\n#STOP01 48\n#LNOBJ ZZ\n";
    for (int id = 1; id < 100; ++id)
        text += "#WAV" + std::string(cvk::ToBase36(id, 2)) + " s.wav\n";
    const int measures = 999;
    const int64_t perMeasure = objects / measures + 1;
    const char* channels[] = {"11", "12", "13", "14", "15", "16",
                              "18", "19", "01", "51", "21", "22"};
    const int64_t slots = perMeasure / 12 + 1;
    int64_t made = 0;
    for (int m = 0; m < measures && made < objects; ++m) {
        char head[16];
        for (const char* ch : channels) {
            std::snprintf(head, sizeof head, "#%03d%s:", m, ch);
            text += head;
            for (int64_t s = 0; s < slots; ++s) {
                text += made < objects
                            ? cvk::ToBase36(static_cast<int32_t>(1 + (s * 7 + m) % 98), 2)
                            : "00";
                ++made;
            }
            text += '\n';
        }
        if (m % 8 == 3) {
            std::snprintf(head, sizeof head, "#%03d08:", m);
            text += std::string(head) + "0001\n";
            std::snprintf(head, sizeof head, "#%03d09:", m);
            text += std::string(head) + "000100\n";
        }
    }
    return text;
}

struct Loaded {
    std::unique_ptr<cvk::App> app = std::make_unique<cvk::App>();
    std::string text;
    explicit Loaded(int64_t n) : text(MakeChart(n)) {
        app->settings.chartPath = "/bench/chart.bme";
    }
    int32_t read() {
        app->play.playState = cvk::kStatePlaying;
        cvk::ResetChartModel(ChartLoadStatesOf(*app));
        app->chartTool.noMedia = true;
        return cvk::LoadBMSText(ChartLoadStatesOf(*app), text);
    }
};

void PerObject(benchmark::State& state, int64_t objects) {
    state.SetItemsProcessed(state.iterations() * objects);
    // Seconds per object (printed with an SI prefix: "166n" is 166 ns).
    state.counters["per_object"] =
        benchmark::Counter(static_cast<double>(objects) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Read(benchmark::State& state) {
    Loaded c(state.range(0));
    int64_t objects = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.read());
        objects = c.app->chart.objectCount;
    }
    PerObject(state, objects);
}

void BM_Order(benchmark::State& state) {
    Loaded c(state.range(0));
    c.read();
    const cvk::ChartModel& m = c.app->chart;
    const std::vector<cvk::ChartObject> raw = m.chartObjects;
    const auto counts = m.noteCount;
    const int16_t last = m.lastMeasure;
    for (auto _ : state) {
        state.PauseTiming();
        c.app->chart.chartObjects = raw;
        c.app->chart.noteCount = counts;
        c.app->chart.lastMeasure = last;
        state.ResumeTiming();
        cvk::LoadBMSSort(ChartLoadStatesOf(*c.app));
    }
    PerObject(state, m.objectCount);
}

void BM_Timing(benchmark::State& state) {
    Loaded c(state.range(0));
    c.read();
    cvk::LoadBMSSort(ChartLoadStatesOf(*c.app));
    for (auto _ : state) cvk::PlayTimeCount(c.app->chart);
    PerObject(state, c.app->chart.objectCount);
}

// A seek to the middle of the chart: the walk over the whole list that marks
// objects done or pending and replays tempo, BGA and toggles (no sound is
// loaded, so nothing restarts).
void BM_Seek(benchmark::State& state) {
    Loaded c(state.range(0));
    c.read();
    cvk::LoadBMSSort(ChartLoadStatesOf(*c.app));
    const int32_t middle = c.app->chart.lastMeasure / 2;
    for (auto _ : state) cvk::SeekBMS(PlayStatesOf(*c.app), middle);
    PerObject(state, static_cast<int64_t>(c.app->chart.chartObjects.size()));
}

BENCHMARK(BM_Read)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Order)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Timing)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Seek)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
