// Chart load time with the media decoded on one job and on one job per core:
// a chart of 1000 OGG Vorbis and a chart of 1000 WAV key sounds of 0.3 to 2 s
// (stereo, 44100 Hz, made by this benchmark with libsndfile the first time,
// kept in $TMPDIR/cvk-bench-fastload). Counters, per chart:
//   one_job_ms    wall time of the whole load with one decoding job (sequential)
//   all_cores_ms  wall time with one job per core (`cores`)
//   speedup       one_job_ms / all_cores_ms
//   target_ms     1.25 x one_job_ms / cores, the goal for all_cores_ms
// and BM_Reload the wall time of loading the same chart again (no sound is
// decoded: every slot keeps what it loaded from the same origin); goal < 50 ms.
// BM_CheckAgainstDump: `corvink-chart check` of a chart against `dump` of it
// with the same jobs (0: one per core), each from a fresh application object
// as each run of the tool has: dump_ms, check_ms and ratio (goal <= 1.2).
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/sound_device.h"
#include "base/worker_pool.h"
#include "chart/chart_loader.h"
#include "chart/media_loader.h"
#include "shell/app.h"
#include "shell/module_states.h"
#include "tools/chart_check.h"
#include "tools/chart_dump.h"
#include "tools/tool_load.h"

namespace {

constexpr int kFiles = 1000;
constexpr int kRate_hz = 44100;

std::string Folder() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/cvk-bench-fastload/";
}

// The process's peak resident memory so far.
long PeakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Length of key sound i: 0.3 to 2 s, spread by a fixed sequence.
double SecondsOf(int i) {
    return 0.3 + 1.7 * std::fmod(i * 0.618033988749895, 1.0);
}

bool WriteKeySound(const std::string& path, int format, int i) {
    const int frames = static_cast<int>(SecondsOf(i) * kRate_hz);
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
    const double f = 110.0 + 7.0 * (i % 97);
    for (int n = 0; n < frames; ++n) {
        const double env = std::exp(-3.0 * n / frames);
        const double v = 12000.0 * env * std::sin(2.0 * M_PI * f * n / kRate_hz);
        pcm[size_t(n) * 2] = static_cast<int16_t>(v);
        pcm[size_t(n) * 2 + 1] = static_cast<int16_t>(v * 0.7);
    }
    SF_INFO info{};
    info.samplerate = kRate_hz;
    info.channels = 2;
    info.format = format;
    const std::string part = path + ".part";
    SNDFILE* sf = sf_open(part.c_str(), SFM_WRITE, &info);
    if (!sf) return false;
    const bool ok = sf_writef_short(sf, pcm.data(), frames) == frames;
    sf_close(sf);
    std::error_code ec;
    if (ok) std::filesystem::rename(part, path, ec);
    return ok && !ec;
}

// The chart naming the 1000 files of one kind, and the files (made once).
std::string MakeChart(const std::string& ext, int format) {
    const std::string dir = Folder() + ext + "/";
    std::filesystem::create_directories(dir);
    std::vector<std::thread> makers;
    const int threads = std::max(1, cvk::CoreCount() / 2);
    for (int t = 0; t < threads; ++t) {
        makers.emplace_back([&, t] {
            for (int i = t; i < kFiles; i += threads) {
                const std::string path = dir + "k" + std::to_string(i) + "." + ext;
                if (!std::filesystem::exists(path)) WriteKeySound(path, format, i);
            }
        });
    }
    for (auto& m : makers) m.join();
    std::string text = "#TITLE fastload " + ext + "\n#BPM 150\n";
    for (int i = 0; i < kFiles; ++i)
        text += "#WAV" + cvk::ToBase36(i + 1, 2) + " k" + std::to_string(i) + "." + ext + "\n";
    for (int m = 0; m < 100; ++m) {
        char head[16];
        std::snprintf(head, sizeof head, "#%03d11:", m);
        text += head;
        for (int s = 0; s < 10; ++s) text += cvk::ToBase36(m * 10 + s + 1, 2);
        text += "\n";
    }
    const std::string chart = dir + "chart.bms";
    std::ofstream(chart, std::ios::binary) << text;
    return chart;
}

struct Player {
    std::unique_ptr<cvk::App> app = std::make_unique<cvk::App>();
    explicit Player(int jobs) {
        cvk::OpenOfflineSound(SoundStatesOf(*app), kRate_hz);
        app->chart.load.decodeJobs = jobs;
    }
    ~Player() { cvk::ReleaseSounds(app->audio, app->chart.sounds); }
    // Milliseconds of wall time for one whole load.
    double load(const std::string& chart, bool force) {
        app->settings.forceReload = force;
        app->settings.chartPath = chart;
        app->play.playState = cvk::kStateLoadRequested;
        const auto t0 = std::chrono::steady_clock::now();
        cvk::LoadBMS(ChartLoadStatesOf(*app));
        const auto t1 = std::chrono::steady_clock::now();
        return std::chrono::duration<double, std::milli>(t1 - t0).count();
    }
};

void LoadWithJobs(benchmark::State& state, const std::string& ext, int format) {
    const std::string chart = MakeChart(ext, format);
    const int cores = cvk::CoreCount();
    Player one(1), all(cores);
    one.load(chart, true);  // the files into the page cache
    double oneMs = 0, allMs = 0;
    for (auto _ : state) {
        const double a = one.load(chart, true);
        const double b = all.load(chart, true);
        oneMs += a;
        allMs += b;
        state.SetIterationTime((a + b) / 1000.0);
    }
    const double n = static_cast<double>(state.iterations());
    int loaded = 0;
    for (const auto& s : all.app->chart.sounds) loaded += s.isInitialized();
    state.counters["sounds"] = loaded;
    state.counters["cores"] = cores;
    state.counters["one_job_ms"] = oneMs / n;
    state.counters["all_cores_ms"] = allMs / n;
    state.counters["speedup"] = oneMs / allMs;
    state.counters["target_ms"] = 1.25 * (oneMs / n) / cores;
}

void BM_LoadOgg(benchmark::State& state) {
    LoadWithJobs(state, "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS);
}
void BM_LoadWav(benchmark::State& state) {
    LoadWithJobs(state, "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

// The editor's replay: the same chart again, nothing forced.
void BM_Reload(benchmark::State& state) {
    const bool ogg = state.range(0) == 0;
    const std::string chart = ogg ? MakeChart("ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS)
                                  : MakeChart("wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    Player p(0);
    p.load(chart, false);
    for (auto _ : state) state.SetIterationTime(p.load(chart, false) / 1000.0);
    state.counters["sound_decodes"] = p.app->chart.load.media->soundDecodes;
    state.SetLabel(ogg ? "ogg" : "wav");
}

// A bmson chart of 5000 sound channels, each a WAV of 0.1 s (mono, made
// once) with four notes: 20000 slices, and 3705 channel files past the
// 1295 #WAV ids. The whole load on all cores: reading, decoding, ordering,
// timing and cutting the slices; with the voices it took and the memory the
// process gained.
void BM_LoadBmsonManyChannels(benchmark::State& state) {
    constexpr int kChannels = 5000, kNotes = 4;
    const std::string dir = Folder() + "bmson/";
    std::filesystem::create_directories(dir);
    std::string channels;
    for (int c = 0; c < kChannels; ++c) {
        const std::string name = "c" + std::to_string(c) + ".wav";
        if (!std::filesystem::exists(dir + name)) {
            SF_INFO info{};
            info.samplerate = kRate_hz;
            info.channels = 1;
            info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
            std::vector<int16_t> pcm(kRate_hz / 10, static_cast<int16_t>(100 + c));
            SNDFILE* sf = sf_open((dir + name).c_str(), SFM_WRITE, &info);
            if (!sf) {
                state.SkipWithError("cannot write the sounds");
                return;
            }
            sf_writef_short(sf, pcm.data(), static_cast<sf_count_t>(pcm.size()));
            sf_close(sf);
        }
        std::string notes;
        for (int n = 0; n < kNotes; ++n)
            notes += std::string(n ? "," : "") + "{\"x\":" + std::to_string(1 + (c + n) % 7) +
                     ",\"y\":" + std::to_string(120 * c + 15 * n) + (n ? ",\"c\":true}" : "}");
        channels +=
            std::string(c ? "," : "") + "{\"name\":\"" + name + "\",\"notes\":[" + notes + "]}";
    }
    const std::string chart = dir + "many.bmson";
    std::ofstream(chart, std::ios::binary)
        << R"({"version":"1.0.0","info":{"init_bpm":150,"mode_hint":"beat-7k"},"sound_channels":[)"
        << channels << "]}";
    const long before_kb = PeakRssKb();
    Player p(0);
    p.load(chart, true);  // the files into the page cache
    for (auto _ : state) state.SetIterationTime(p.load(chart, true) / 1000.0);
    int slices = 0, voices = 0;
    for (size_t id = cvk::kIdCount; id < p.app->chart.sounds.size(); ++id) {
        const cvk::clsSoundBuffer& s = p.app->chart.sounds[id];
        slices += id < cvk::kIdCount + p.app->chart.bmson.slices.size() && s.isInitialized();
        voices += s.voice() >= 0;
    }
    state.counters["slices_sounding"] = slices;
    state.counters["voices_past_slots"] = voices;
    state.counters["problems"] = static_cast<double>(p.app->chartTool.loadReport.problems.size());
    state.SetLabel(cvk::FormatLoadSummary(p.app->chartTool.loadReport));
    state.counters["peak_rss_gain_mb"] = static_cast<double>(PeakRssKb() - before_kb) / 1024.0;
}

// dump's work: load, then the JSON text.
double DumpMs(const std::string& chart, int jobs) {
    const auto t0 = std::chrono::steady_clock::now();
    {
        Player p(jobs);
        cvk::ChartToolOptions options;
        options.decodeJobs = jobs;
        if (cvk::LoadChartForTool(*p.app, chart, options) != cvk::ToolLoadResult::kLoaded)
            return -1.0;
        const std::string json = cvk::DumpChartJson(*p.app);
        benchmark::DoNotOptimize(json.data());
    }
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

double CheckMs(const std::string& chart, int jobs, size_t& findings) {
    const auto t0 = std::chrono::steady_clock::now();
    cvk::ChartCheckOptions options;
    options.decodeJobs = jobs;
    const cvk::ChartCheckRun run = cvk::RunChartCheck({chart}, options);
    const std::string text = cvk::FormatCheckText(run.findings);
    benchmark::DoNotOptimize(text.data());
    findings = run.findings.size();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

void BM_CheckAgainstDump(benchmark::State& state) {
    const bool ogg = state.range(0) == 0;
    const int jobs = static_cast<int>(state.range(1));
    const std::string chart = ogg ? MakeChart("ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS)
                                  : MakeChart("wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    size_t findings = 0;
    if (DumpMs(chart, jobs) < 0) {  // the files into the page cache
        state.SkipWithError("the chart did not load");
        return;
    }
    double dumpMs = 0, checkMs = 0;
    for (auto _ : state) {
        // In turns, so that a change in the machine's load falls on both.
        const double d = DumpMs(chart, jobs);
        const double c = CheckMs(chart, jobs, findings);
        dumpMs += d;
        checkMs += c;
        state.SetIterationTime((d + c) / 1000.0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["dump_ms"] = dumpMs / n;
    state.counters["check_ms"] = checkMs / n;
    state.counters["ratio"] = checkMs / dumpMs;
    state.counters["findings"] = static_cast<double>(findings);
    state.SetLabel(std::string(ogg ? "ogg" : "wav") + " jobs " + std::to_string(jobs));
}

}  // namespace

BENCHMARK(BM_LoadBmsonManyChannels)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CheckAgainstDump)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_LoadOgg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadWav)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Reload)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
