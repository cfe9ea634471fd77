// corvink-chart: the command-line chart tool.
//   corvink-chart dump [options] CHART
//   corvink-chart render-wav [options] CHART OUT.wav
//   corvink-chart frame [options] CHART OUT.png --at MS
//   corvink-chart render-video [options] CHART OUT.mp4|OUT.webm|OUT.mkv
//   corvink-chart check [--json] [--jobs N] PATH...
// dump loads the chart with the player's own loader (no window, no sound
// output) and prints it as one JSON object; render-wav and frame play it
// through the player's engine on a virtual clock and write what it sounded
// or showed; render-video writes both as one video; check lists what an author should fix in
// each chart (or every chart of a folder). The options, their ranges and the usage text
// are the table of tools/tool_options.h. Exit status: 0 done, 1 the chart holds no object, 2 the
// file cannot be read, the arguments are wrong or the output cannot be written, 3 the chart ended
// in a fault (the fault the player would report).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "audio/sound_device.h"
#include "chart/chart_loader.h"
#include "play/play_engine.h"
#include "shell/app.h"
#include "shell/module_states.h"
#include "tools/chart_check.h"
#include "tools/chart_dump.h"
#include "tools/offline_play.h"
#include "tools/render_video.h"
#include "tools/tool_load.h"
#include "tools/tool_options.h"

namespace {

// The exit status of a load that did not reach the chart's play (with its
// message on standard error); 0 when it did. What the load left out is
// listed there first, in one line: the sounds and pictures not loaded and
// the chart's other problems (none when there is none).
int LoadStatus(cvk::ToolLoadResult load, const std::string& chart, const cvk::App& app) {
    const cvk::ChartModel& model = app.chart;
    if (load != cvk::ToolLoadResult::kUnreadable)
        std::fputs(cvk::LoadSummaryLine("corvink-chart", chart, app.chartTool.loadReport).c_str(),
                   stderr);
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

int Dump(const cvk::ToolArgs& args) {
    const cvk::ChartToolOptions& options = args.load;
    const std::string& chart = args.operands[0];
    auto app = std::make_unique<cvk::App>();
    // Sounds decode into an offline mixer: no sound card is opened, but each
    // slot reports the rate, channels and length of what it loaded.
    if (!options.noMedia) cvk::OpenOfflineSound(cvk::SoundStatesOf(*app), 44100);
    try {
        if (int status = LoadStatus(cvk::LoadChartForTool(*app, chart, options), chart, *app))
            return status;
    } catch (const cvk::ProcedureError& e) {
        std::fprintf(stderr, "corvink-chart: %s: error %d in %s: %s\n", chart.c_str(), e.number(),
                     e.procedure().c_str(), e.description().c_str());
        return 3;
    }
    const std::string json = cvk::DumpChartJson(*app);
    std::fwrite(json.data(), 1, json.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 2;
}

// The play options of a command's arguments: its chart and whether it draws.
cvk::OfflineOptions PlayOptions(const cvk::ToolArgs& args, bool pictures) {
    cvk::OfflineOptions options = args.play;
    options.chartPath = args.operands[0];
    options.pictures = pictures;
    return options;
}

int RenderWav(const cvk::ToolArgs& args) {
    const cvk::OfflineOptions options = PlayOptions(args, false);
    const std::string& chart = args.operands[0];
    const std::string& out = args.operands[1];
    try {
        cvk::OfflineSession session(options);
        if (int status = LoadStatus(session.load(), chart, session.app())) return status;
        cvk::WavFile wav;
        if (!wav.open(out, options.rate_hz)) {
            std::fprintf(stderr, "corvink-chart: cannot write %s\n", out.c_str());
            return 2;
        }
        // In double first: --max-seconds may be far beyond what a file holds.
        const uint64_t maxFrames = static_cast<uint64_t>(std::min<double>(
            static_cast<double>(cvk::WavFile::kMaxFrames), args.maxSeconds * options.rate_hz));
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
            std::fprintf(stderr, "corvink-chart: cannot write %s\n", out.c_str());
            return 2;
        }
        if (tooLong) {
            std::fprintf(stderr, "corvink-chart: %s plays longer than %.0f s; %s holds the start\n",
                         chart.c_str(), static_cast<double>(maxFrames) / options.rate_hz,
                         out.c_str());
            return 2;
        }
        std::fprintf(stderr, "%s\n", cvk::OfflineSummary(session.app(), session.stats()).c_str());
    } catch (const cvk::ProcessExit& e) {
        return e.code == 0 ? 0 : 3;
    }
    return 0;
}

int Frame(const cvk::ToolArgs& args) {
    const std::string& chart = args.operands[0];
    const std::string& out = args.operands[1];
    // The mixer (its sounds decide when the play ends) runs at render-video's
    // default rate, so a picture and a video's frame of one time agree.
    cvk::OfflineOptions options = PlayOptions(args, true);
    options.rate_hz = 48000;
    try {
        cvk::OfflineSession session(options);
        if (int status = LoadStatus(session.load(), chart, session.app())) return status;
        cvk::App& app = session.app();
        // Frames of the given period until the next one would pass the time;
        // the last step is shortened so that the final frame runs at it and
        // draws the picture (the state a video's frame of that time shows).
        // The chart clock runs on past the end (while the last sounds ring):
        // the time is followed from the clock steps, not from nowTime alone.
        // The mixer is taken after each frame as in render-wav and
        // render-video, since the end of the play waits for its sounds.
        double now = app.play.nowTime.toDouble();
        std::vector<int16_t> sound;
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
            sound.clear();
            session.takeAudio(sound);
            now += step * rate;
        }
        session.setDrawing(true);
        session.frame(0);
        if (args.pause) {
            cvk::PausePlay(cvk::PlayStatesOf(app));
            session.frame(0);
        }
        if (!cvk::WritePng(app.display.backBuffer, out)) {
            std::fprintf(stderr, "corvink-chart: cannot write %s\n", out.c_str());
            return 2;
        }
    } catch (const cvk::ProcessExit& e) {
        return e.code == 0 ? 0 : 3;
    }
    return 0;
}

int RenderVideoCommand(const cvk::ToolArgs& args) {
    cvk::RenderVideoOptions video;
    video.play = PlayOptions(args, true);
    video.out = args.operands[1];
    video.encode = args.encode;
    video.quiet = args.quiet;
    if (args.maxSeconds < 1e12) video.maxSeconds = args.maxSeconds;
    if (int status =
            cvk::CheckVideoOptions(video, args.rateGiven, args.frameMsGiven, args.fpsGiven))
        return status;
    return cvk::RenderVideo(video);
}

// Findings on standard output, one a line or as JSON; a count on standard
// error. Exit status: 0 no error, 1 an error, 2 a path not read, 3 a fault.
int Check(const cvk::ToolArgs& args) {
    cvk::ChartCheckOptions options;
    options.decodeJobs = args.load.decodeJobs;
    const cvk::ChartCheckRun run = cvk::RunChartCheck(args.operands, options);
    const std::string out =
        args.json ? cvk::FormatCheckJson(run) : cvk::FormatCheckText(run.findings);
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (std::fflush(stdout) != 0) return 2;
    int counts[3] = {0, 0, 0};
    for (const cvk::CheckFinding& f : run.findings) ++counts[static_cast<int>(f.level)];
    std::fprintf(
        stderr, "corvink-chart: %zu chart%s checked: %d error%s, %d warning%s, %d note%s\n",
        run.charts.size(), run.charts.size() == 1 ? "" : "s", counts[0], counts[0] == 1 ? "" : "s",
        counts[1], counts[1] == 1 ? "" : "s", counts[2], counts[2] == 1 ? "" : "s");
    return cvk::ChartCheckStatus(run);
}

// The commands of the option table and what runs each.
struct CommandRun {
    const char* name;
    int (*run)(const cvk::ToolArgs&);
};
constexpr CommandRun kRuns[] = {
    {"dump", Dump},   {"render-wav", RenderWav},
    {"frame", Frame}, {"render-video", RenderVideoCommand},
    {"check", Check},
};

int Print(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    // The command word may stand after options too: the first word that
    // names a command is it, the rest keep their order.
    const cvk::ToolCommand* command = nullptr;
    for (auto w = words.begin(); w != words.end(); ++w) {
        if ((command = cvk::FindToolCommand(*w))) {
            words.erase(w);
            break;
        }
    }
    // --help (or -h) anywhere, for the tool or the command named: the help,
    // on standard output, and success; --version likewise.
    for (const std::string& w : words) {
        if (w == "--help" || w == "-h")
            return Print(command ? cvk::CommandHelp(*command) : cvk::ToolHelp());
        if (w == "--version") return Print(cvk::ToolVersionText());
    }
    if (!command) {
        if (!words.empty())
            std::fprintf(stderr, "corvink-chart: no command given (%s is not one)\n",
                         words[0].c_str());
        std::fputs(cvk::ToolUsage().c_str(), stderr);
        return 2;
    }
    cvk::ToolArgs args;
    const cvk::ToolParse parse = cvk::ParseToolArgs(*command, words, args);
    if (!parse.ok()) {
        std::fprintf(stderr, "corvink-chart: %s\n", parse.error.c_str());
        if (parse.showUsage) std::fputs(cvk::CommandUsage(*command).c_str(), stderr);
        return 2;
    }
    for (const CommandRun& r : kRuns)
        if (std::string(r.name) == command->name) return r.run(args);
    std::fprintf(stderr, "corvink-chart: %s is not built into this program\n", command->name);
    return 2;
}
