// The real player under a virtual X server, heard through SDL's disk audio
// driver: with ExactTiming every click of a chart with tempo changes, stops,
// thirds and a 3/4 measure lies in the written file on the sample the
// player's schedule gave its chart time, within 1 ms, and within half a frame
// period and a device period of the present of the frame that drew it on the
// judgement line; with ExactTiming=0 each sounds from the frame that reached
// it, judged by the player's own frame log. The driver is paced a little slower
// than real time (SDL_DISKAUDIODELAY=6 for 5.8 ms buffers): its own default, a whole millisecond
// shorter than the buffer, consumes faster than real time, and the file's time would then not be
// the chart's. CORVINK_STRESS=1 runs the exact play again with every core loaded by busy processes
// (as many per core as CORVINK_STRESS_PER_CORE says, 1 if unset) and reports how many clicks stray.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <regex>
#include <thread>

#include "e2e/e2e_support.h"
#include "support/click_times.h"
#include "support/tool_run.h"

namespace cvk::e2e {
namespace {

constexpr double kFramesPerMs = 44.1;

// Frames where a click starts in the left channel: loud after 200 quiet frames.
std::vector<size_t> LeftOnsets(const std::vector<int16_t>& stereo) {
    std::vector<int> left(stereo.size() / 2);
    for (size_t i = 0; i < left.size(); ++i) left[i] = stereo[2 * i];
    return test::Onsets(left, 3000);
}

class ExactTiming : public PlayerFolderTest {
  protected:
    void SetUp() override {
        if (!OnPath("xvfb-run") || !OnPath("xauth")) GTEST_SKIP() << "xvfb-run and xauth needed";
#ifdef CORVINK_SANITIZED
        // The instrumented player draws its frames several times slower, so a
        // frame can come later than the schedule's delay and a short click is
        // then rightly started past its end: timing is measured in the normal
        // build, memory in this one (render-wav's scheduling runs here too).
        GTEST_SKIP() << "live timing is not measured in the sanitizer build";
#endif
        ASSERT_NO_FATAL_FAILURE(makePlayerFolder("cvk-exact", true));
        fs::create_directory(dir / "chart");
        // 30 ms loud clicks.
        std::ofstream(dir / "chart" / "clicks.bme", std::ios::binary)
            << test::ClickChartWithThreeFour();
        ASSERT_TRUE(test::WriteClick((dir / "chart" / "click.wav").string()));
        times = test::NoteTimes(test::Dump((dir / "chart" / "clicks.bme").string()).out);
        ASSERT_EQ(times.size(), 19u);
    }

    // Plays the chart to its end (SinglePlay) and returns the click onsets
    // minus their chart times, in output frames.
    std::vector<double> play(bool exact) {
        const std::vector<size_t> onsets = playOnsets(exact);
        EXPECT_EQ(onsets.size(), times.size());
        std::vector<double> off;
        for (size_t i = 0; i < std::min(onsets.size(), times.size()); ++i)
            off.push_back(double(onsets[i]) - times[i] * kFramesPerMs);
        return off;
    }
    std::vector<size_t> playOnsets(bool exact) {
        std::ofstream(dir / "cvk.ini", std::ios::binary)
            << "[Main]\r\nKey=\"Corvink\"\r\nSinglePlay=True\r\nExactTiming="
            << (exact ? "True" : "False") << "\r\n";
        const fs::path raw = dir / "audio.raw";
        const auto began = std::chrono::steady_clock::now();
        const ScriptRun run = SpawnLogged(
            {"timeout", "120", "xvfb-run", "-a", (dir / "corvink").string(),
             (dir / "chart" / "clicks.bme").string()},
            dir / "run.log",
            {"SDL_VIDEODRIVER=", "SDL_AUDIODRIVER=", "XDG_RUNTIME_DIR=", "CORVINK_FRAME_LOG="},
            {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw.string(), "SDL_DISKAUDIODELAY=6",
             "XDG_RUNTIME_DIR=" + (dir / "run").string(),
             "CORVINK_FRAME_LOG=" + (dir / "frames.log").string()});
        EXPECT_TRUE(run.exitedWith(0)) << run.output;
        runSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const std::vector<int16_t> samples = ReadSamples(raw);
        fileFrames = samples.size() / 2;
        left.assign(fileFrames, 0);
        for (size_t i = 0; i < fileFrames; ++i) left[i] = samples[2 * i];
        outputSeconds = double(samples.size() / 2) / (kFramesPerMs * 1000.0);
        return LeftOnsets(samples);
    }

    std::vector<double> times;
    // The last play: how long the player ran (start-up and Xvfb's included)
    // and how much output the driver consumed meanwhile.
    double runSeconds = 0, outputSeconds = 0;
    uint64_t fileFrames = 0;
    std::vector<int> left;  // the left channel of the last play's output
};

double Spread(const std::vector<double>& v) {
    if (v.empty()) return 0;
    return *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
}

// For each click, the frame that drew it on the judgement line (of the play's
// frames, the one whose chart time lies nearest the click's) and how far
// after that frame's present the click sounds, in output frames: its onset
// in the file (less `shift`, see below) minus the output frame heard at the
// present. `ahead` gets how far the click's chart time lay after that
// frame's, in output frames at the play's speed (100 %).
struct Shown {
    std::vector<double> offset, ahead;
};
Shown ShownOffsets(const std::vector<FrameLine>& frames, const std::vector<size_t>& onsets,
                   const std::vector<double>& times, double shift) {
    Shown r;
    for (size_t i = 0; i < std::min(onsets.size(), times.size()); ++i) {
        size_t k = frames.size();
        for (size_t j = 0; j < frames.size(); ++j)
            if (frames[j].state == 10 && frames[j].heardPresent > 0 &&
                (k == frames.size() || std::fabs(frames[j].chart_ms - times[i]) <
                                           std::fabs(frames[k].chart_ms - times[i])))
                k = j;
        if (k == frames.size()) continue;
        r.offset.push_back(double(onsets[i]) - shift - frames[k].heardPresent);
        r.ahead.push_back((times[i] - frames[k].chart_ms) * kFramesPerMs);
    }
    return r;
}

// Mean, least and greatest of `v` (output frames) in ms, and their spread.
void PrintSpread(const char* what, const char* of, const std::vector<double>& v) {
    if (v.empty()) return;
    double sum = 0;
    for (double o : v) sum += o;
    std::printf("%s: %s: mean %.2f ms, %.2f to %.2f ms (spread %.2f ms)\n", what, of,
                sum / double(v.size()) / kFramesPerMs,
                *std::min_element(v.begin(), v.end()) / kFramesPerMs,
                *std::max_element(v.begin(), v.end()) / kFramesPerMs, Spread(v) / kFramesPerMs);
}
// Both measures: the sound after its frame's present, and the same less
// the click's distance from that frame's chart time (how far the sound lies
// from where the presents put its chart time).
void PrintShown(const char* what, const Shown& s) {
    PrintSpread(what, "sound after its frame's present", s.offset);
    std::vector<double> rest;
    for (size_t i = 0; i < s.offset.size(); ++i) rest.push_back(s.offset[i] - s.ahead[i]);
    PrintSpread(what, "less the click's distance from that frame", rest);
}

TEST_F(ExactTiming, LiveOnsetsLieOnTheirSamplesAndWithTheirFrames) {
    const std::vector<size_t> onsets = playOnsets(true);
    const FrameLogText log = ReadFrameLog(dir / "frames.log");
    const std::vector<FrameLine>& frames = log.frames;
    ASSERT_FALSE(frames.empty()) << "no frame log";
    ASSERT_GT(log.closedOut, 0u) << "the log does not say where the output ended";
    ASSERT_GE(fileFrames, log.closedOut);
    const double shift = double(fileFrames - log.closedOut);  // see the test below
    // Each click starts on the sample its chart time has on the schedule
    // (from the frame log), within 1 ms: a rise of the
    // level there, or, where it restarted the click before it (one sound,
    // one voice), the fall where it ends 30 ms later. The schedule is the
    // player's own, from its frame
    // log: it moves only when the output clock drifts from the chart clock
    // by more than the player allows (the disk driver falls behind on a busy
    // machine; the starts still waiting then move with it and may come
    // closer together, even overlap), so a click is judged by the schedule
    // of the last frame that ended a device period or more before its
    // sample, or of the frame after, which may still have moved it.
    auto stepNear = [&](double at, int sign) {
        const long from = std::lround(at + shift - kFramesPerMs);
        const long to = std::lround(at + shift + kFramesPerMs);
        for (long n = std::max(1L, from); n <= to && n < long(left.size()); ++n)
            if (sign * (left[size_t(n)] - left[size_t(n - 1)]) >= 3000) return true;
        return false;
    };
    auto startsAt = [&](double stamp) {
        return stepNear(stamp, 1) || stepNear(stamp + test::kClickFrames, -1);
    };
    int moves = 0;
    for (size_t j = 1; j < frames.size(); ++j)
        moves += frames[j].scheduled && frames[j - 1].scheduled &&
                 std::fabs(frames[j].anchorFrame - frames[j - 1].stampOf(frames[j].anchor_ms)) > 1;
    for (size_t i = 0; i < times.size(); ++i) {
        size_t k = frames.size();
        for (size_t j = 0; j < frames.size() && k == frames.size(); ++j)
            for (double t : frames[j].started)
                if (std::fabs(t - times[i]) < 0.01) k = j;
        ASSERT_LT(k, frames.size()) << "no frame started click " << i;
        size_t last = k;
        for (size_t j = k; j < frames.size(); ++j)
            if (frames[j].scheduled &&
                double(frames[j].outAfter + frames[j].deviceFrames) <= frames[j].stampOf(times[i]))
                last = j;
        bool on = false;
        for (size_t j = last; j <= last + 1 && j < frames.size(); ++j)
            on = on || (frames[j].scheduled && startsAt(frames[j].stampOf(times[i])));
        EXPECT_TRUE(on) << "click " << i << " (" << times[i] << " ms) is not on its sample "
                        << frames[last].stampOf(times[i]) + shift;
    }
    // Heard when shown: each click sounds within half a frame period and one
    // device period of the present of the frame that drew it on the line. A
    // frame that came late on a busy machine lies further from the click's
    // time than half a period; it gets that much more.
    const Shown shown = ShownOffsets(frames, onsets, times, shift);
    ASSERT_EQ(shown.offset.size(), times.size());
    const double halfFrame = 1000.0 / 60 / 2 * kFramesPerMs;
    for (size_t i = 0; i < shown.offset.size(); ++i)
        EXPECT_LE(std::fabs(shown.offset[i]),
                  std::max(halfFrame, std::fabs(shown.ahead[i])) + frames.back().deviceFrames)
            << "click " << i << " (" << times[i] << " ms) sounds " << shown.offset[i] / kFramesPerMs
            << " ms after its frame's present";
    PrintShown("exact", shown);
    std::printf("exact: the schedule moved %d times\n", moves);
}

TEST_F(ExactTiming, WithExactTimingOffOnsetsFallWithinAFrameAfterTheirTimes) {
    const std::vector<size_t> onsets = playOnsets(false);
    ASSERT_EQ(onsets.size(), times.size());
    const FrameLogText log = ReadFrameLog(dir / "frames.log");
    const std::vector<FrameLine>& frames = log.frames;
    ASSERT_FALSE(frames.empty()) << "no frame log";
    // The disk driver writes silent periods of its own before the mixer's
    // first block (while the device opens paused): the file holds that many
    // frames more than the output clock had counted when the device closed.
    ASSERT_GT(log.closedOut, 0u) << "the log does not say where the output ended";
    ASSERT_GE(fileFrames, log.closedOut);
    const double shift = double(fileFrames - log.closedOut);
    // Judged by the player's own frames, so a frame that runs late on a busy
    // machine moves its sounds with it: each click is started by the first
    // frame whose chart clock has reached the click's time, and sounds from
    // that frame's place on the output clock, no earlier than where the mixer
    // stood when the frame began and within two device periods after its
    // sound phase (the block then being mixed, then the next, which may miss
    // the changes once if the mixer's lock is busy).
    double latest = 0;
    for (size_t i = 0; i < times.size(); ++i) {
        size_t k = frames.size();
        for (size_t j = 0; j < frames.size(); ++j)
            for (double t : frames[j].started)
                if (std::fabs(t - times[i]) < 0.01) {
                    EXPECT_EQ(k, frames.size()) << "click " << i << " started twice";
                    k = j;
                }
        ASSERT_LT(k, frames.size()) << "no frame started click " << i;
        const FrameLine& f = frames[k];
        EXPECT_EQ(f.state, 10) << "click " << i << " started outside the play";
        EXPECT_GE(f.chart_ms, times[i] - 0.001) << "click " << i << " started before its time";
        // (The pass that finishes the load turns the play on after the walk:
        // its clock has reached time 0 but it walked nothing.)
        if (k > 1 && frames[k - 1].state == 10 && frames[k - 2].state == 10) {
            EXPECT_LT(frames[k - 1].chart_ms, times[i])
                << "click " << i << " started a frame after the one that reached it";
        }
        latest = std::max(latest, f.chart_ms - times[i]);
        const double onset = double(onsets[i]) - shift;
        EXPECT_GE(onset, double(f.outBefore)) << "click " << i << " sounds before its frame";
        EXPECT_LE(onset, double(f.outAfter + 2 * f.deviceFrames))
            << "click " << i << " sounds later than its frame's next device period";
    }
    // And the frames do quantise the starts: the onsets scatter far more
    // about the chart times (after the driver's drift) than the exact ones.
    std::vector<double> off;
    for (size_t i = 0; i < times.size(); ++i)
        off.push_back(double(onsets[i]) - times[i] * kFramesPerMs);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = double(off.size());
    for (size_t i = 0; i < off.size(); ++i) {
        sx += times[i], sy += off[i], sxx += times[i] * times[i], sxy += times[i] * off[i];
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double icept = (sy - slope * sx) / n;
    std::vector<double> res;
    for (size_t i = 0; i < off.size(); ++i) res.push_back(off[i] - (icept + slope * times[i]));
    EXPECT_GT(Spread(res), 4 * kFramesPerMs);
    PrintShown("frame-quantised", ShownOffsets(frames, onsets, times, shift));
    std::printf(
        "frame-quantised: spread after the drift line %.2f ms; file %.0f frames ahead of the "
        "output clock; latest start %.2f ms after its time (%zu frames)\n",
        Spread(res) / kFramesPerMs, shift, latest, frames.size());
}

// Opt-in: every core loaded by busy processes while the player plays.
TEST_F(ExactTiming, StressedLiveOnsetsStillLieOnTime) {
    const char* stress = std::getenv("CORVINK_STRESS");
    if (!stress || std::string(stress) != "1") GTEST_SKIP() << "set CORVINK_STRESS=1";
    std::vector<pid_t> busy;
    unsigned procs = std::max(1u, std::thread::hardware_concurrency());
    if (const char* f = std::getenv("CORVINK_STRESS_PER_CORE")) procs *= std::max(1, std::atoi(f));
    for (unsigned i = 0; i < procs; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            volatile uint64_t x = 0;
            for (;;) x = x + 1;
        }
        if (pid > 0) busy.push_back(pid);
    }
    const std::vector<size_t> onsets = playOnsets(true);
    for (pid_t pid : busy) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // The delay is the offset most clicks share; a click counts as on time
    // when an onset lies within 1 ms of its time plus that delay.
    auto onTime = [&](double delay, size_t i) {
        for (size_t o : onsets)
            if (std::fabs(double(o) - times[i] * kFramesPerMs - delay) <= kFramesPerMs) return true;
        return false;
    };
    size_t best = 0;
    double bestDelay = 0;
    for (size_t o : onsets)
        for (double t : times) {
            const double delay = double(o) - t * kFramesPerMs;
            size_t n = 0;
            for (size_t i = 0; i < times.size(); ++i) n += onTime(delay, i);
            if (n > best) best = n, bestDelay = delay;
        }
    const size_t stray = times.size() - best;
    for (size_t i = 0; i < times.size(); ++i)
        if (!onTime(bestDelay, i)) std::printf("click %zu (%.0f ms) strays\n", i, times[i]);
    std::printf(
        "stressed (%u busy processes): %zu of %zu clicks not within 1 ms (%zu onsets); "
        "the driver consumed %.2f s of output in a %.2f s run\n",
        procs, stray, times.size(), onsets.size(), outputSeconds, runSeconds);
    EXPECT_LE(double(stray), 0.01 * double(times.size()));
}

}  // namespace
}  // namespace cvk::e2e
