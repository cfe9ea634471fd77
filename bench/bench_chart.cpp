// Chart loading speed: reading the text, ordering (the whole LoadBMSSort:
// placing, sorting, duplicates, long notes, timing) and timing alone, for
// generated charts of 10k, 100k and 1M objects. Counters report the time per
// object; from 100k to 1M it should stay about the same. A generated 790 KB
// bmson chart is read, ordered and timed (slices included) beside a BMS
// chart of the same object count (target: at most 50 ms without media).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "chart/bmson_reader.h"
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

// A bmson chart of about `bytes` bytes as an editor writes it: 7 keys and a
// scratch, 400 sound channels (keys, long notes, continuations, background),
// its bar lines, a tempo change and a stop every few bars, at resolution 480.
std::string MakeBmson(size_t bytes) {
    std::string lines, bpm, stops;
    std::vector<std::string> channels(400);
    size_t size = 0;
    int64_t y = 0;
    for (int n = 0; size < bytes; ++n) {
        const int ch = (n * 37) % 400;
        const int x = n % 5 == 4 ? 0 : 1 + n % 8;
        std::string note = "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
                           ",\"l\":" + (n % 11 == 0 ? "240" : "0") +
                           ",\"c\":" + (n % 3 == 0 ? "true" : "false") + "}";
        size += note.size() + 1;
        channels[static_cast<size_t>(ch)] +=
            (channels[static_cast<size_t>(ch)].empty() ? "" : ",") + note;
        if (n % 16 == 0) {
            lines += (lines.empty() ? "" : ",") + std::string("{\"y\":") + std::to_string(y) + "}";
            size += 12;
        }
        if (n % 200 == 100) {
            bpm += (bpm.empty() ? "" : ",") + std::string("{\"y\":") + std::to_string(y) +
                   ",\"bpm\":" + std::to_string(140 + n % 40) + ".5}";
            stops += (stops.empty() ? "" : ",") + std::string("{\"y\":") + std::to_string(y) +
                     ",\"duration\":120}";
        }
        y += 120;
    }
    std::string text = R"({"version":"1.0.0","info":{"title":"bench","artist":"bench",)"
                       R"("mode_hint":"beat-7k","init_bpm":150,"resolution":480},"lines":[)" +
                       lines + R"(],"bpm_events":[)" + bpm + R"(],"stop_events":[)" + stops +
                       R"(],"sound_channels":[)";
    for (size_t c = 0; c < channels.size(); ++c)
        text += (c ? "," : "") + std::string("{\"name\":\"s") + std::to_string(c) +
                ".wav\",\"notes\":[" + channels[c] + "]}";
    return text + "]}";
}

struct BmsonLoaded {
    std::unique_ptr<cvk::App> app = std::make_unique<cvk::App>();
    std::string text = MakeBmson(790 * 1000);
    BmsonLoaded() { app->settings.chartPath = "/bench/chart.bmson"; }
    // Read, order and time: what a load does with the file's bytes.
    int32_t load() {
        app->play.playState = cvk::kStatePlaying;
        cvk::ResetChartModel(ChartLoadStatesOf(*app));
        app->chartTool.noMedia = true;
        const int32_t r = cvk::LoadBmsonText(ChartLoadStatesOf(*app), text);
        app->chart.chartFormat = cvk::ReduceFormat(app->chart.chartFormat);
        cvk::LoadBMSSort(ChartLoadStatesOf(*app));
        return r;
    }
};

void BM_BmsonLoad(benchmark::State& state) {
    BmsonLoaded c;
    for (auto _ : state) benchmark::DoNotOptimize(c.load());
    state.counters["bytes"] = static_cast<double>(c.text.size());
    state.counters["objects"] = c.app->chart.objectCount;
    state.counters["slices"] = static_cast<double>(c.app->chart.bmson.slices.size());
    PerObject(state, c.app->chart.objectCount);
}

// A BMS chart of as many objects as the bmson chart above, read, ordered and timed.
void BM_BmsonTwinBms(benchmark::State& state) {
    BmsonLoaded b;
    b.load();
    Loaded c(b.app->chart.objectCount);
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.read());
        c.app->chart.chartFormat = cvk::ReduceFormat(c.app->chart.chartFormat);
        cvk::LoadBMSSort(ChartLoadStatesOf(*c.app));
    }
    state.counters["bytes"] = static_cast<double>(c.text.size());
    state.counters["objects"] = c.app->chart.objectCount;
    PerObject(state, c.app->chart.objectCount);
}

BENCHMARK(BM_BmsonLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BmsonTwinBms)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Read)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Order)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Timing)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Seek)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
// The JSON parse alone, the larger part of the bmson load.
void BM_BmsonParseOnly(benchmark::State& state) {
    const std::string text = MakeBmson(790 * 1000);
    for (auto _ : state) benchmark::DoNotOptimize(cvk::ParseBmson(text));
}
BENCHMARK(BM_BmsonParseOnly)->Unit(benchmark::kMillisecond);
}  // namespace
