// corvink-chart render-video: the files the built tool writes, read back
// through FFmpeg, against what `frame` and `render-wav` write for the same play.
#include <SDL.h>
#include <SDL_image.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tools/tool_test.h"
#include "tools/video_decode.h"

namespace {

using namespace cvk::test;

const std::string kDemo = CORVINK_SOURCE_DIR "/data/demo/demo.bme";

// The 16-bit stereo samples of a WAV file.
std::vector<int16_t> ReadWav(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<int16_t> all(size_t(info.frames) * size_t(info.channels));
    sf_read_short(f, all.data(), sf_count_t(all.size()));
    sf_close(f);
    return all;
}

// ffprobe's start plus duration of the file, in seconds; -1 when it cannot
// read it. (A .webm starts 6.5 ms early: the Opus pre-skip, which a decoder
// drops, lies before time 0.)
double ProbedEnd(const std::string& path) {
    const ToolRun r = RunCommand(
        "ffprobe -v error -show_entries format=start_time,duration -of "
        "default=noprint_wrappers=1 '" +
        path + "'");
    double start = 0, duration = -1;
    std::sscanf(r.out.c_str(), "start_time=%lf\nduration=%lf", &start, &duration);
    return r.status == 0 && duration > 0 ? start + duration : -1;
}

// The chart time of video frame n at a period of `ms`: the sum of the
// whole-ms steps the period alternates between.
int64_t FrameTime(int n, double ms) {
    double carry = 0;
    int64_t t = 0;
    for (int k = 0; k < n; ++k) {
        carry += ms;
        const double whole = std::floor(carry + 0.5);
        carry -= whole;
        t += int64_t(whole);
    }
    return t;
}

// No file in `dir` but the ones named.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The demo chart (its pictures and its movie) in lossless video: frame N is
// `frame --at T` for the frame's time T and the sound is render-wav's.
TEST(RenderVideo, LosslessFramesAndSoundAreThoseOfFrameAndRenderWav) {
    TempDir dir;
    const double period = 1000.0 / 60;
    char frame_ms[32];
    std::snprintf(frame_ms, sizeof frame_ms, "%.17g", period);
    ASSERT_EQ(Tool("render-video --lossless --quiet " + kDemo + " " + dir.file("v.mkv")).status, 0);
    ASSERT_EQ(Tool("render-wav --rate 48000 --frame-ms " + std::string(frame_ms) + " " + kDemo +
                   " " + dir.file("v.wav"))
                  .status,
              0);
    const std::vector<int16_t> wav = ReadWav(dir.file("v.wav"));
    ASSERT_FALSE(wav.empty());

    // 0 to 2: steps of 17 and 16 ms; 300: pictures; 800 and 830: the movie
    // (from 12.8 s); the last frames: the play over, its sounds ringing out.
    std::vector<int> wanted = {0, 1, 2, 300, 800, 830};
    std::map<int, std::vector<uint32_t>> kept;  // the wanted frames and the last two
    std::vector<double> times;
    const DecodedVideo v =
        DecodeVideo(dir.file("v.mkv"), [&](int n, double t, const std::vector<uint32_t>& px) {
            times.push_back(t);
            kept[n] = px;
            if (n >= 2 && std::find(wanted.begin(), wanted.end(), n - 2) == wanted.end())
                kept.erase(n - 2);
        });
    const int count = v.frames;
    ASSERT_TRUE(v.ok);
    EXPECT_EQ(v.width, 587);
    EXPECT_EQ(v.height, 256);
    ASSERT_GT(count, 1400);
    wanted.push_back(count - 2);
    wanted.push_back(count - 1);
    for (int n : wanted) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const int64_t t = FrameTime(n, period);
        EXPECT_NEAR(times[size_t(n)], t / 1000.0, 1e-6);
        ASSERT_EQ(Tool("frame --frame-ms " + std::string(frame_ms) + " --at " + std::to_string(t) +
                       " " + kDemo + " " + dir.file("f.png"))
                      .status,
                  0);
        int w = 0, h = 0;
        std::vector<uint32_t> png;
        ASSERT_TRUE(ReadPng(dir.file("f.png"), w, h, png));
        const std::vector<uint32_t>& frame = kept[n];
        ASSERT_EQ(frame.size(), png.size());
        size_t differing = 0;
        for (size_t i = 0; i < png.size(); ++i) differing += png[i] != frame[i];
        EXPECT_EQ(differing, 0u);
    }
    // Sample for sample, from the same time on.
    EXPECT_EQ(v.sampleRate, 48000);
    EXPECT_NEAR(v.audioStart_s, 0.0, 1e-9);
    EXPECT_TRUE(v.audio == wav) << v.audio.size() << " samples against " << wav.size();
    EXPECT_NEAR(ProbedEnd(dir.file("v.mkv")), double(wav.size() / 2) / 48000, 0.0011);
}

// A picture that turns white when a click sounds, six times: at 120 BPM, at
// 90 BPM after a tempo change, on a stop and after it. In H.264 (with AAC and
// with FLAC) and VP9 each
// flash's first frame comes within one frame period (the longest whole-ms step)
// of its click's first sample.
TEST(RenderVideo, FlashesAndClicksStayInStep) {
    TempDir dir;
    auto solid = [&](const std::string& name, uint8_t level) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 256, 256, 24, SDL_PIXELFORMAT_RGB24);
        ASSERT_NE(s, nullptr);
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, level, level, level));
        ASSERT_EQ(IMG_SavePNG(s, dir.file(name).c_str()), 0);
        SDL_FreeSurface(s);
    };
    solid("black.png", 0);
    solid("white.png", 255);
    ASSERT_TRUE(WriteClick(dir.file("click.wav")));
    WriteBytes(dir.file("sync.bms"),
               "#PLAYER 1\n#BPM 120\n#WAV01 click.wav\n#BMP01 black.png\n#BMP02 white.png\n"
               "#BPM01 90\n#STOP01 96\n#00004:01\n#00011:02\n"
               "#00101:0100000001000000\n#00104:0201000002010000\n"
               "#00208:01\n#00201:0000010000000100\n#00204:0000020100000201\n"
               "#00309:0000010000000000\n#00301:0000010000010000\n#00304:0000020100020100\n");
    struct Case {
        std::string name, options;
        int fpsNum, fpsDen;
        int scale;
    } cases[] = {
        {"s.mp4", "--fps 59.94 --scale 2", 5994, 100, 2},
        {"s.webm", "", 60, 1, 1},
        {"s.mkv", "--fps 30", 30, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A frame period in the whole-ms steps the clock takes: at most 17 ms.
        const double longestStep = std::ceil(1000.0 * c.fpsDen / c.fpsNum) / 1000 + 1e-9;
        // render-wav at the video's frame period, for its length.
        char frame_ms[32];
        std::snprintf(frame_ms, sizeof frame_ms, "%.17g", 1000.0 * c.fpsDen / c.fpsNum);
        ASSERT_EQ(Tool("render-wav --rate 48000 --frame-ms " + std::string(frame_ms) + " " +
                       dir.file("sync.bms") + " " + dir.file("s.wav"))
                      .status,
                  0);
        const double wavEnd = double(ReadWav(dir.file("s.wav")).size() / 2) / 48000;
        const ToolRun run =
            Tool("render-video " + c.options + " " + dir.file("sync.bms") + " " + dir.file(c.name),
                 true);
        ASSERT_EQ(run.status, 0) << run.out;
        // The one summary line.
        EXPECT_TRUE(Has(run.out, "frames")) << run.out;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;

        std::vector<double> flashes;
        bool white = false;
        const DecodedVideo v =
            DecodeVideo(dir.file(c.name), [&](int, double t, const std::vector<uint32_t>& px) {
                // The middle of the BGA area.
                const int s = c.scale, w = int(px.size()) / (256 * s);
                int64_t sum = 0, n = 0;
                for (int y = 60 * s; y < 160 * s; y += s)
                    for (int x = 240 * s; x < 340 * s; x += s, ++n)
                        sum += (px[size_t(y) * size_t(w) + size_t(x)] >> 8) & 0xFF;
                const bool now = sum > 200 * n;
                if (now && !white) flashes.push_back(t);
                white = now;
            });
        ASSERT_TRUE(v.ok);
        EXPECT_EQ(v.width, (587 * c.scale + 1) / 2 * 2);  // an odd width gets a black column
        EXPECT_EQ(v.height, 256 * c.scale);
        std::vector<int> left;
        for (size_t i = 0; i < v.audio.size(); i += 2) left.push_back(v.audio[i]);
        std::vector<double> clicks;
        for (size_t at : Onsets(left, 8000, 4000))
            clicks.push_back(v.audioStart_s + double(at) / 48000);
        ASSERT_EQ(clicks.size(), 6u);
        ASSERT_EQ(flashes.size(), clicks.size());
        for (size_t i = 0; i < clicks.size(); ++i)
            EXPECT_NEAR(flashes[i], clicks[i], longestStep) << "flash " << i;
        // The tempo change and the stop: 2, 3, 4.67, 6, 7.33 and, after the
        // 1.33 s stop, 9.67 s.
        EXPECT_NEAR(clicks[2], 4.667, 0.02);
        EXPECT_NEAR(clicks[5], 9.667, 0.02);
        EXPECT_NEAR(ProbedEnd(dir.file(c.name)), wavEnd, 0.0011);
    }
}

TEST(RenderVideo, BadOptionsAndOutputsSayWhatIsWrong) {
    TempDir dir;
    WriteBytes(dir.file("c.bms"), "#BPM 120\n#00111:01\n");
    fs::create_directory(dir.file("sub"));
    const std::string chart = dir.file("c.bms");
    struct Case {
        std::string args;
        int status;
        std::string message;
    } cases[] = {
        {chart + " " + dir.file("v.avi"), 2, "not a video name"},
        {"--lossless " + chart + " " + dir.file("v.mp4"), 2, "--lossless"},
        {"--lossless --crf 10 " + chart + " " + dir.file("v.mkv"), 2, "--lossless"},
        {"--scale 5 " + chart + " " + dir.file("v.mp4"), 2, "bad --scale: 5"},
        {"--fps 0 " + chart + " " + dir.file("v.mp4"), 2, "bad --fps: 0"},
        {"--fps 60/1 " + chart + " " + dir.file("v.mp4"), 2, "bad --fps: 60/1"},
        {"--fps 30 --frame-ms 20 " + chart + " " + dir.file("v.mp4"), 2, "not both"},
        {"--preset good " + chart + " " + dir.file("v.mp4"), 2, "bad --preset: good"},
        {"--crf 52 " + chart + " " + dir.file("v.mp4"), 2, "bad --crf: 52"},
        {"--crf 20 --bitrate 1000000 " + chart + " " + dir.file("v.mp4"), 2, "not both"},
        {"--preset quick " + chart + " " + dir.file("v.mp4"), 2, "bad --preset: quick"},
        {"--rate 44100 " + chart + " " + dir.file("v.webm"), 2, "48000"},
        {"--at 100 " + chart + " " + dir.file("v.mp4"), 2, "render-video takes no --at"},
        {"--skin 9 " + chart + " " + dir.file("v.mp4"), 2, "bad --skin: 9"},
        {dir.file("none.bms") + " " + dir.file("v.mp4"), 2, "cannot read"},
        {chart + " " + dir.file("no/such/v.mp4"), 2, "cannot write " + dir.file("no/such/v.mp4")},
        {chart + " " + dir.file("sub.mp4"), 0, ""},
    };
    fs::create_directory(dir.file("sub.mkv"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = Tool("render-video --quiet " + c.args, true);
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_TRUE(Has(run.out, c.message)) << run.out;
    }
    // A play longer than --max-seconds: OUT holds its start, and says so.
    const ToolRun cut =
        Tool("render-video --quiet --max-seconds 1 " + chart + " " + dir.file("cut.mp4"), true);
    EXPECT_EQ(cut.status, 2);
    EXPECT_TRUE(Has(cut.out, "plays longer than 1 s; " + dir.file("cut.mp4") + " holds the start"))
        << cut.out;
    EXPECT_NEAR(ProbedEnd(dir.file("cut.mp4")), 1.0, 0.0011);
    // A folder in OUT's place is left alone.
    const ToolRun folder = Tool("render-video --quiet " + chart + " " + dir.file("sub.mkv"), true);
    EXPECT_EQ(folder.status, 2);
    EXPECT_TRUE(Has(folder.out, "cannot write " + dir.file("sub.mkv") + ": Is a directory"))
        << folder.out;
    // Nothing but the outputs is left: no temporary file.
    EXPECT_EQ(Names(dir.file("")),
              (std::vector<std::string>{"c.bms", "cut.mp4", "sub", "sub.mkv", "sub.mp4"}));
}

// A fault in the play (a tempo that overflows the clock) ends the render
// with status 3 and the player's message, and leaves no file but its log.
TEST(RenderVideo, AFaultEndsWithStatusThreeAndNoVideo) {
    TempDir dir;
    fs::copy_file(CORVINK_BINARY_DIR "/corvink-chart", dir.file("corvink-chart"));
    WriteBytes(dir.file("fault.bms"), "#BPM01 1e-30\n#00011:01\n#00108:01\n#00211:01\n");
    const ToolRun run = RunCommand(dir.file("corvink-chart") + " render-video " +
                                   dir.file("fault.bms") + " " + dir.file("f.mp4") + " 2>&1");
    EXPECT_EQ(run.status, 3) << run.out;
    EXPECT_TRUE(Has(run.out, "ErrorNo.6 Overflow @PlayTimeCount")) << run.out;
    EXPECT_EQ(Names(dir.file("")),
              (std::vector<std::string>{"corvink-chart", "error.txt", "fault.bms"}));
}

// SIGINT in the middle of a render: the process ends by the signal and
// neither OUT nor the file written beside it is left.
TEST(RenderVideo, AnInterruptedRenderLeavesNoFile) {
    TempDir dir;
    const std::string out = dir.file("v.mp4");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        execl(CORVINK_BINARY_DIR "/corvink-chart", "corvink-chart", "render-video", "--quiet",
              kDemo.c_str(), out.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Once the file beside OUT exists, frames are being encoded into it.
    bool started = false;
    for (int i = 0; i < 6000 && !started; ++i) {
        for (const std::string& n : Names(dir.file("")))
            started = started || n.find(".part") != std::string::npos;
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(started);
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status)) {
        // Finished before the signal came (a fast machine): a whole file.
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(Names(dir.file("")), std::vector<std::string>{"v.mp4"});
        return;
    }
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_TRUE(Names(dir.file("")).empty());
}

}  // namespace
