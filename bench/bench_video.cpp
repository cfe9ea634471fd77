// corvink-chart render-video on a 2-minute chart (the demo chart's measures
// 1 to 15 played five times over, with its sounds, pictures and movie): the
// whole render in multiples of real time (`x_realtime`, seconds of video per
// second of work, load included), for H.264 at scale 1 and 2, VP9 and the
// lossless FFV1.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "play/play_state.h"
#include "tools/render_video.h"

namespace {

namespace fs = std::filesystem;

// A folder removed with everything in it at the end of the run.
struct TempFolder {
    std::string path;
    ~TempFolder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// The folder with the 2-minute chart, made once.
const std::string& LongChartFolder() {
    static const TempFolder folder{[] {
        std::string pattern = (fs::temp_directory_path() / "cvk_bench_video_XXXXXX").string();
        if (!mkdtemp(pattern.data())) return std::string();
        const fs::path demo = fs::path(CORVINK_SOURCE_DIR) / "data" / "demo";
        for (const auto& e : fs::directory_iterator(demo))
            if (e.path().extension() != ".bme")
                fs::copy_file(e.path(), fs::path(pattern) / e.path().filename());
        std::ifstream in(demo / "demo.bme");
        std::stringstream text;
        text << in.rdbuf();
        // Header lines as they are; each data line of measures 1 to 15 five
        // times, 15 measures apart (150 BPM: 1.6 s a measure, 120 s in all).
        std::ostringstream out;
        static const std::regex data("^#(\\d{3})([0-9A-Za-z]{2}:.*)$");
        std::string line;
        while (std::getline(text, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::smatch m;
            if (!std::regex_match(line, m, data)) {
                out << line << "\n";
                continue;
            }
            const int measure = std::stoi(m[1]);
            if (measure < 1 || measure > 15) continue;
            for (int k = 0; k < 5; ++k) {
                char number[8];
                std::snprintf(number, sizeof number, "%03d", measure + 15 * k);
                out << "#" << number << m[2] << "\n";
            }
        }
        std::ofstream(fs::path(pattern) / "long.bme") << out.str();
        return pattern;
    }()};
    return folder.path;
}

void RenderVideoBench(benchmark::State& state, const char* name, int scale, bool lossless) {
    const std::string folder = LongChartFolder();
    if (folder.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    double videoSeconds = 0;
    for (auto _ : state) {
        cvk::RenderVideoOptions o;
        o.play.chartPath = folder + "/long.bme";
        o.out = folder + "/" + name;
        o.encode.scale = scale;
        o.encode.lossless = lossless;
        o.quiet = true;
        if (cvk::CheckVideoOptions(o, false, false, false) != 0 || cvk::RenderVideo(o) != 0) {
            state.SkipWithError("the render failed");
            return;
        }
        state.PauseTiming();
        // The sound's length is the video's: 16-bit stereo frames at the rate.
        cvk::OfflineOptions wav = o.play;
        wav.pictures = false;
        cvk::OfflineSession session(wav);
        session.load();
        std::vector<int16_t> pcm;
        while (session.playState() != cvk::kStateIdle) {
            session.frame(session.nextStep());
            pcm.clear();
            session.takeAudio(pcm);
            videoSeconds += double(pcm.size() / 2) / wav.rate_hz;
        }
        state.ResumeTiming();
    }
    state.counters["x_realtime"] = benchmark::Counter(videoSeconds, benchmark::Counter::kIsRate);
}

void BM_RenderVideoMp4Scale1(benchmark::State& s) {
    RenderVideoBench(s, "v1.mp4", 1, false);
}
void BM_RenderVideoMp4Scale2(benchmark::State& s) {
    RenderVideoBench(s, "v2.mp4", 2, false);
}
void BM_RenderVideoWebmScale1(benchmark::State& s) {
    RenderVideoBench(s, "v1.webm", 1, false);
}
void BM_RenderVideoLosslessMkv(benchmark::State& s) {
    RenderVideoBench(s, "v1.mkv", 1, true);
}
BENCHMARK(BM_RenderVideoMp4Scale1)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RenderVideoMp4Scale2)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RenderVideoWebmScale1)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RenderVideoLosslessMkv)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
