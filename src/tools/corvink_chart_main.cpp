// corvink-chart: the command-line chart tool.
//   corvink-chart dump [--random 2,1,...] [--start-measure M] [--hidden BITS] [--no-media]
//                      [--jobs N] CHART
// Loads the chart with the player's own loader (no window, no sound output)
// and prints it as one JSON object. --jobs N decodes the media files on N
// worker threads (default: one per core; 1 is the sequential load). Exit status: 0 loaded, 1 the
// chart holds no object, 2 the file cannot be read or the arguments are wrong, 3 the load failed
// (the fault the player would report).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "audio/sound_device.h"
#include "chart/chart_loader.h"
#include "shell/app.h"
#include "tools/chart_dump.h"

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: corvink-chart dump [--random N,N,...] [--start-measure M] "
                 "[--hidden BITS] [--no-media] [--jobs N] CHART\n");
}

bool ParseInt(const std::string& s, long long& out) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtoll(s.c_str(), &end, 0);
    return errno == 0 && end && *end == '\0';
}

bool ParseRandomList(const std::string& s, std::deque<int32_t>& out) {
    size_t start = 0;
    while (start <= s.size()) {
        size_t comma = s.find(',', start);
        if (comma == std::string::npos) comma = s.size();
        long long v;
        if (!ParseInt(s.substr(start, comma - start), v) || v < INT32_MIN || v > INT32_MAX)
            return false;
        out.push_back(static_cast<int32_t>(v));
        start = comma + 1;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) != "dump") {
        Usage();
        return 2;
    }
    cvk::ChartToolOptions options;
    std::string chart;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        long long v;
        if (a == "--random" && i + 1 < argc) {
            if (!ParseRandomList(argv[++i], options.randomValues)) {
                std::fprintf(stderr, "corvink-chart: bad --random list: %s\n", argv[i]);
                return 2;
            }
        } else if (a == "--start-measure" && i + 1 < argc) {
            if (!ParseInt(argv[++i], v) || v < 0 || v > 999) {
                std::fprintf(stderr, "corvink-chart: bad --start-measure: %s\n", argv[i]);
                return 2;
            }
            options.startMeasure = static_cast<int32_t>(v);
        } else if (a == "--hidden" && i + 1 < argc) {
            if (!ParseInt(argv[++i], v) || v < INT32_MIN || v > INT32_MAX) {
                std::fprintf(stderr, "corvink-chart: bad --hidden: %s\n", argv[i]);
                return 2;
            }
            options.hiddenFlags = static_cast<int32_t>(v);
        } else if (a == "--jobs" && i + 1 < argc) {
            if (!ParseInt(argv[++i], v) || v < 1 || v > 1024) {
                std::fprintf(stderr, "corvink-chart: bad --jobs: %s\n", argv[i]);
                return 2;
            }
            options.decodeJobs = static_cast<int32_t>(v);
        } else if (a == "--no-media") {
            options.noMedia = true;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            std::fprintf(stderr, "corvink-chart: unknown option: %s\n", a.c_str());
            Usage();
            return 2;
        } else if (chart.empty()) {
            chart = a;
        } else {
            Usage();
            return 2;
        }
    }
    if (chart.empty()) {
        Usage();
        return 2;
    }

    auto app = std::make_unique<cvk::App>();
    // Sounds decode into an offline mixer: no sound card is opened, but each
    // slot reports the rate, channels and length of what it loaded.
    if (!options.noMedia) cvk::OpenOfflineSound(*app, 44100);
    try {
        switch (cvk::LoadChartForTool(*app, chart, options)) {
            case cvk::ToolLoadResult::kUnreadable:
                std::fprintf(stderr, "corvink-chart: cannot read %s\n", chart.c_str());
                return 2;
            case cvk::ToolLoadResult::kNoObject:
                std::fprintf(stderr, "corvink-chart: %s holds no object\n", chart.c_str());
                return 1;
            case cvk::ToolLoadResult::kLoaded:
                break;
        }
    } catch (const cvk::ChartLoadError& e) {
        std::fprintf(stderr, "corvink-chart: %s: error %d in %s: %s\n", chart.c_str(), e.number(),
                     e.procedure().c_str(), e.description().c_str());
        return 3;
    }
    const std::string json = cvk::DumpChartJson(*app);
    std::fwrite(json.data(), 1, json.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 2;
}
