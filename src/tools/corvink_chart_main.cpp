// corvink-chart: the command-line chart tool.
//   corvink-chart dump [--random 2,1,...] [--start-measure M] [--hidden BITS] [--no-media]
//                      [--jobs N] CHART
//   corvink-chart render-wav [options] CHART OUT.wav
//   corvink-chart frame [options] CHART OUT.png --at MS
// dump loads the chart with the player's own loader (no window, no sound
// output) and prints it as one JSON object; render-wav and frame play it
// through the player's engine on a virtual clock and write what it sounded
// or showed. --jobs N decodes the chart's media files on N worker threads
// (default: one per core; 1 is the sequential load). Exit status: 0 done, 1 the chart holds no
// object, 2 the file cannot be read, the arguments are wrong or the output cannot be written, 3 the
// chart ended in a fault (the fault the player would report).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "audio/sound_device.h"
#include "chart/chart_loader.h"
#include "play/play_engine.h"
#include "shell/app.h"
#include "tools/chart_dump.h"
#include "tools/offline_play.h"

namespace {

void Usage(std::FILE* out = stderr) {
    std::fprintf(
        out,
        "usage: corvink-chart dump [--random N,N,...] [--start-measure M] "
        "[--hidden BITS] [--no-media] [--jobs N] CHART\n"
        "       corvink-chart render-wav [--frame-ms MS] [--start-measure M] "
        "[--speed PERCENT] [--random N,N,...] [--hidden BITS] [--rate HZ] [--max-seconds S] "
        "[--exact-timing 0|1] CHART OUT.wav\n"
        "       corvink-chart frame [--frame-ms MS] [--start-measure M] "
        "[--speed PERCENT] [--random N,N,...] [--hidden BITS] [--hispeed X] [--skin N] [--bga N] "
        "[--effect N] [--info N] [--separate 0|1] [--autoplay N] [--debug] [--pause] "
        "[--exact-timing 0|1] CHART OUT.png --at MS\n");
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

bool ParseDouble(const std::string& s, double& out) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return errno == 0 && end && *end == '\0' && std::isfinite(out);
}

int Bad(const char* option, const std::string& value) {
    std::fprintf(stderr, "corvink-chart: bad %s: %s\n", option, value.c_str());
    return 2;
}

// The options every command takes: --random, --start-measure and --hidden,
// each with the value after it. True when argv[i] is one of them and has a
// value (i moves onto it); `status` is then 0, or the exit status of a bad
// value.
bool ParseLoadOption(int argc, char** argv, int& i, std::deque<int32_t>& randomValues,
                     int32_t& startMeasure, int32_t& hiddenFlags, int& status) {
    const std::string a = argv[i];
    status = 0;
    if (i + 1 >= argc) return false;
    long long v;
    if (a == "--random") {
        if (!ParseRandomList(argv[++i], randomValues)) status = Bad("--random", argv[i]);
    } else if (a == "--start-measure") {
        if (!ParseInt(argv[++i], v) || v < 0 || v > 999) {
            status = Bad("--start-measure", argv[i]);
        } else {
            startMeasure = static_cast<int32_t>(v);
        }
    } else if (a == "--hidden") {
        if (!ParseInt(argv[++i], v) || v < INT32_MIN || v > INT32_MAX) {
            status = Bad("--hidden", argv[i]);
        } else {
            hiddenFlags = static_cast<int32_t>(v);
        }
    } else {
        return false;
    }
    return true;
}

// The exit status of a load that did not reach the chart's play (with its
// message on standard error); 0 when it did.
// What the load left out is listed on standard error, one line each.
int LoadStatus(cvk::ToolLoadResult load, const std::string& chart, const cvk::ChartModel& model) {
    for (const cvk::ChartProblem& p : model.loadProblems) {
        if (p.file.empty())
            std::fprintf(stderr, "corvink-chart: %s: %s\n", chart.c_str(), p.reason.c_str());
        else
            std::fprintf(stderr, "corvink-chart: %s: %s: %s\n", chart.c_str(), p.file.c_str(),
                         p.reason.c_str());
    }
    switch (load) {
        case cvk::ToolLoadResult::kRefused:
            std::fprintf(stderr, "corvink-chart: %s: %s\n", chart.c_str(), model.loadError.c_str());
            return 2;
        case cvk::ToolLoadResult::kUnreadable:
            std::fprintf(stderr, "corvink-chart: cannot read %s\n", chart.c_str());
            return 2;
        case cvk::ToolLoadResult::kNoObject:
            std::fprintf(stderr, "corvink-chart: %s holds no object\n", chart.c_str());
            return 1;
        case cvk::ToolLoadResult::kLoaded:
            break;
    }
    return 0;
}

int Dump(int argc, char** argv) {
    cvk::ChartToolOptions options;
    std::string chart;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        long long v;
        int status;
        if (ParseLoadOption(argc, argv, i, options.randomValues, options.startMeasure,
                            options.hiddenFlags, status)) {
            if (status) return status;
        } else if (a == "--jobs" && i + 1 < argc) {
            if (!ParseInt(argv[++i], v) || v < 1 || v > 1024) return Bad("--jobs", argv[i]);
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
        if (int status = LoadStatus(cvk::LoadChartForTool(*app, chart, options), chart, app->chart))
            return status;
    } catch (const cvk::ChartLoadError& e) {
        std::fprintf(stderr, "corvink-chart: %s: error %d in %s: %s\n", chart.c_str(), e.number(),
                     e.procedure().c_str(), e.description().c_str());
        return 3;
    }
    const std::string json = cvk::DumpChartJson(*app);
    std::fwrite(json.data(), 1, json.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 2;
}

// The options of render-wav and frame. Returns 0 when they are good, else the
// exit status.
struct PlayArgs {
    cvk::OfflineOptions options;
    std::string chart, out;
    double at_ms = -1.0;
    double maxSeconds = 1e12;  // render-wav: the longest play written
    bool pause = false;
};

int ParsePlayArgs(int argc, char** argv, bool frame, PlayArgs& r) {
    cvk::OfflineOptions& o = r.options;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        long long v;
        double d;
        int status;
        if (ParseLoadOption(argc, argv, i, o.randomValues, o.startMeasure, o.hiddenFlags, status)) {
            if (status) return status;
        } else if (a == "--speed" && hasValue) {
            // The keys reach 25 percent at the least; a load lowers what is
            // above the chart's limit.
            if (!ParseInt(argv[++i], v) || v < 25 || v > 1000) return Bad("--speed", argv[i]);
            o.playSpeed = static_cast<int32_t>(v);
        } else if (a == "--frame-ms" && hasValue) {
            if (!ParseDouble(argv[++i], d) || d < 1.0 || d > 1000.0)
                return Bad("--frame-ms", argv[i]);
            o.frameMs = d;
        } else if (!frame && a == "--rate" && hasValue) {
            if (!ParseInt(argv[++i], v) || v < 8000 || v > 192000) return Bad("--rate", argv[i]);
            o.rate_hz = static_cast<uint32_t>(v);
        } else if (a == "--exact-timing" && hasValue) {
            if (!ParseInt(argv[++i], v) || (v != 0 && v != 1))
                return Bad("--exact-timing", argv[i]);
            o.exactTiming = v == 1;
        } else if (!frame && a == "--max-seconds" && hasValue) {
            if (!ParseDouble(argv[++i], d) || d <= 0) return Bad("--max-seconds", argv[i]);
            r.maxSeconds = d;
        } else if (frame && a == "--at" && hasValue) {
            // At most a day of chart time: the frames up to it are played.
            if (!ParseDouble(argv[++i], d) || d < 0 || d > 86400000.0) return Bad("--at", argv[i]);
            r.at_ms = d;
        } else if (frame && a == "--hispeed" && hasValue) {
            if (!ParseDouble(argv[++i], d) || d < 0 || d > 100) return Bad("--hispeed", argv[i]);
            o.hiSpeed = static_cast<float>(d);
        } else if (frame && a == "--skin" && hasValue) {
            if (!ParseInt(argv[++i], v) || v < 0 || v > 4) return Bad("--skin", argv[i]);
            o.skinType = static_cast<int32_t>(v);
        } else if (frame && a == "--bga" && hasValue) {
            if (!ParseInt(argv[++i], v) || v < 0 || v > 4) return Bad("--bga", argv[i]);
            o.bgaMode = static_cast<int32_t>(v);
        } else if (frame && a == "--effect" && hasValue) {
            if (!ParseInt(argv[++i], v) || (v != 0 && v != 1 && v != 3 && v != 7))
                return Bad("--effect", argv[i]);
            o.effectMode = static_cast<int32_t>(v);
        } else if (frame && a == "--info" && hasValue) {
            if (!ParseInt(argv[++i], v) || (v != 0 && v != 1 && v != 6 && v != 7))
                return Bad("--info", argv[i]);
            o.infoMode = static_cast<int32_t>(v);
        } else if (frame && a == "--separate" && hasValue) {
            if (!ParseInt(argv[++i], v) || (v != 0 && v != 1)) return Bad("--separate", argv[i]);
            o.autoSeparate = v == 1;
        } else if (frame && a == "--autoplay" && hasValue) {
            if (!ParseInt(argv[++i], v) || (v != 1 && v != 2 && v != 3 && v != 4 && v != 7))
                return Bad("--autoplay", argv[i]);
            o.autoPlay = static_cast<int32_t>(v);
        } else if (frame && a == "--debug") {
            o.debugPanel = true;
        } else if (frame && a == "--pause") {
            r.pause = true;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            std::fprintf(stderr, "corvink-chart: unknown option: %s\n", a.c_str());
            Usage();
            return 2;
        } else if (r.chart.empty()) {
            r.chart = a;
        } else if (r.out.empty()) {
            r.out = a;
        } else {
            Usage();
            return 2;
        }
    }
    if (r.chart.empty() || r.out.empty() || (frame && r.at_ms < 0)) {
        Usage();
        return 2;
    }
    o.chartPath = r.chart;
    o.pictures = frame;
    return 0;
}

int RenderWav(int argc, char** argv) {
    PlayArgs args;
    if (int status = ParsePlayArgs(argc, argv, false, args)) return status;
    try {
        cvk::OfflineSession session(args.options);
        if (int status = LoadStatus(session.load(), args.chart, session.app().chart)) return status;
        cvk::WavFile wav;
        if (!wav.open(args.out, args.options.rate_hz)) {
            std::fprintf(stderr, "corvink-chart: cannot write %s\n", args.out.c_str());
            return 2;
        }
        const uint64_t maxFrames =
            std::min<uint64_t>(cvk::WavFile::kMaxFrames,
                               static_cast<uint64_t>(args.maxSeconds * args.options.rate_hz));
        std::vector<int16_t> pcm;
        bool written = true, tooLong = false;
        while (session.playState() != cvk::kStateIdle) {
            session.frame(session.nextStep());
            pcm.clear();
            session.takeAudio(pcm);
            size_t frames = pcm.size() / 2;
            if (frames > maxFrames - wav.frames()) {
                // A chart that plays longer than the file may hold (a tempo
                // near 0 makes it play for years): what fits is kept.
                frames = static_cast<size_t>(maxFrames - wav.frames());
                tooLong = true;
            }
            written = wav.append(pcm.data(), frames) && written;
            if (tooLong || !written) break;
        }
        written = wav.close() && written;
        if (!written) {
            std::fprintf(stderr, "corvink-chart: cannot write %s\n", args.out.c_str());
            return 2;
        }
        if (tooLong) {
            std::fprintf(stderr, "corvink-chart: %s plays longer than %.0f s; %s holds the start\n",
                         args.chart.c_str(), static_cast<double>(maxFrames) / args.options.rate_hz,
                         args.out.c_str());
            return 2;
        }
        std::fprintf(stderr, "%s\n", cvk::OfflineSummary(session.app(), session.stats()).c_str());
    } catch (const cvk::ProcessExit& e) {
        return e.code == 0 ? 0 : 3;
    }
    return 0;
}

int Frame(int argc, char** argv) {
    PlayArgs args;
    if (int status = ParsePlayArgs(argc, argv, true, args)) return status;
    try {
        cvk::OfflineSession session(args.options);
        if (int status = LoadStatus(session.load(), args.chart, session.app().chart)) return status;
        cvk::App& app = session.app();
        // Frames of the given period until the next one would pass the time;
        // the last step is shortened so that the final frame runs at it.
        // The chart clock runs on past the end (while the last sounds ring):
        // the time is followed from the clock steps, not from nowTime alone.
        double now = app.play.nowTime.toDouble();
        for (;;) {
            const int32_t state = session.playState();
            if (state != cvk::kStatePlaying && state != cvk::kStateEnding) break;
            if (now >= args.at_ms) break;
            const double rate = app.settings.playSpeed * 0.01;
            int32_t step = session.nextStep();
            if (now + step * rate > args.at_ms)
                step = static_cast<int32_t>(std::ceil((args.at_ms - now) / rate - 1e-9));
            // Frames more than two seconds before the picture are not drawn.
            session.setDrawing(args.at_ms - now < 2000.0 * rate);
            session.frame(step);
            now += step * rate;
        }
        session.setDrawing(true);
        session.frame(0);
        if (args.pause) {
            cvk::PausePlay(app);
            session.frame(0);
        }
        if (!cvk::WritePng(app.display.backBuffer, args.out)) {
            std::fprintf(stderr, "corvink-chart: cannot write %s\n", args.out.c_str());
            return 2;
        }
    } catch (const cvk::ProcessExit& e) {
        return e.code == 0 ? 0 : 3;
    }
    return 0;
}

bool IsCommand(const std::string& word) {
    return word == "dump" || word == "render-wav" || word == "frame";
}

}  // namespace

int main(int argc, char** argv) {
    // --help (or -h) anywhere, for the tool or one command: the usage, on
    // standard output, and success.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return std::fflush(stdout) == 0 ? 0 : 2;
        }
    }
    // Options may stand before the command word too: it moves to the front,
    // the rest keep their order.
    for (int i = 2; i < argc; ++i) {
        if (IsCommand(argv[1])) break;
        if (IsCommand(argv[i])) {
            char* word = argv[i];
            for (int j = i; j > 1; --j) argv[j] = argv[j - 1];
            argv[1] = word;
            break;
        }
    }
    const std::string command = argc >= 2 ? argv[1] : "";
    if (command == "dump") return Dump(argc, argv);
    if (command == "render-wav") return RenderWav(argc, argv);
    if (command == "frame") return Frame(argc, argv);
    Usage();
    return 2;
}
