// The real player under a virtual X server: it opens its window, takes
// SIGTERM as a close request and leaves a valid cvk.ini behind; with
// SinglePlay it plays the demo chart to its end, heard through SDL's disk
// audio driver, and quits by itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "version.h"

namespace cvk::e2e {
namespace {

class PlayerWindow : public PlayerFolderTest {
  protected:
    void SetUp() override {
        if (!OnPath("xvfb-run") || !OnPath("xdotool") || !OnPath("xauth"))
            GTEST_SKIP() << "xvfb-run, xauth and xdotool are needed";
        ASSERT_NO_FATAL_FAILURE(makePlayerFolder("cvk-e2e", false));
    }
    // Runs `args` with the test's environment minus the dummy video driver;
    // the player's single-instance socket goes to the folder's run/.
    ScriptRun Spawn(const std::vector<std::string>& args) const {
        return SpawnLogged(args, dir / "run.log", {"SDL_VIDEODRIVER=", "XDG_RUNTIME_DIR="},
                           {"XDG_RUNTIME_DIR=" + (dir / "run").string()});
    }
    // Starts the player, waits for its window, prints the window's size,
    // sends SIGTERM and prints the player's exit status.
    ScriptRun StartAndTerminate() {
        std::string caption = std::string("^Corvink ") + kVersionText + "$";
        for (size_t at = 0; (at = caption.find('.', at)) != std::string::npos; at += 2)
            caption.insert(at, "\\");
        const std::string script =
            "\"$0\" & pid=$!; "
            // SDL may replace its first X window while it sets up the
            // renderer: look again until a visible window answers.
            "for i in $(seq 150); do "
            "id=$(xdotool search --onlyvisible --name " +
            ShellQuote(caption) +
            " 2>/dev/null | tail -n 1); "
            "if [ -n \"$id\" ] && g=$(xdotool getwindowgeometry \"$id\" 2>/dev/null); then "
            "echo \"$g\"; break; fi; sleep 0.2; done; "
            "kill -TERM $pid; wait $pid; echo \"player-exit=$?\"";
        return Spawn(
            {"timeout", "90", "xvfb-run", "-a", "bash", "-c", script, (dir / "corvink").string()});
    }
};

TEST_F(PlayerWindow, OpensItsWindowAndQuitsOnSigterm) {
    const ScriptRun run = StartAndTerminate();
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_NE(run.output.find("Geometry: 587x256"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("player-exit=0"), std::string::npos) << run.output;
    const std::string ini = ReadAll(dir / "cvk.ini");
    EXPECT_NE(ini.find("[Main]\r\nKey=\"Corvink\"\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("RecentFile=\"\"\r\n"), std::string::npos) << ini;
    EXPECT_FALSE(fs::exists(dir / "error.txt"));
}

TEST_F(PlayerWindow, ScaleTwoDoublesTheClientArea) {
    {
        std::ofstream ini(dir / "cvk.ini", std::ios::binary);
        ini << "[Main]\r\nKey=\"Corvink\"\r\nScale=2\r\n";
    }
    const ScriptRun run = StartAndTerminate();
    EXPECT_NE(run.output.find("Geometry: 1174x512"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("player-exit=0"), std::string::npos) << run.output;
    // The scale is read, never written: the key stays as it was.
    EXPECT_NE(ReadAll(dir / "cvk.ini").find("Scale=2\r\n"), std::string::npos);
}

// The demo chart, started from the command line with SinglePlay in cvk.ini:
// the caption names the chart while it plays, the sound reaches the output,
// and the player ends by itself once the chart and its last sounds are over.
TEST_F(PlayerWindow, PlaysTheDemoChartToItsEndWithSinglePlay) {
    copyPlayerData();
    {
        std::ofstream ini(dir / "cvk.ini", std::ios::binary);
        ini << "[Main]\r\nKey=\"Corvink\"\r\nSinglePlay=True\r\n";
    }
    const std::string chart = std::string(CORVINK_SOURCE_DIR) + "/data/demo/demo.bme";
    const std::string audio = (dir / "audio.raw").string();
    const std::string script =
        "start=$(date +%s%N); \"$0\" \"$1\" & pid=$!; "
        "while kill -0 $pid 2>/dev/null; do "
        "xdotool search --name '^Corvink' getwindowname %@ 2>/dev/null; sleep 0.25; "
        "done | sort -u; "
        "wait $pid; echo \"player-exit=$?\"; "
        "echo \"elapsed-ms=$(( ($(date +%s%N) - start) / 1000000 ))\"";
    const ScriptRun run =
        Spawn({"timeout", "150", "env", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio,
               "CORVINK_FRAME_LOG=" + (dir / "frames.log").string(), "xvfb-run", "-a", "bash", "-c",
               script, (dir / "corvink").string(), chart});
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    ASSERT_EQ(WEXITSTATUS(run.status), 0) << run.output;  // not ended by the timeout
    EXPECT_NE(run.output.find("player-exit=0"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(std::string("Corvink ") + kVersionText + " - " + chart + "\n"),
              std::string::npos)
        << run.output;
    // The chart lasts 25.5 s: the player cannot have quit sooner.
    const size_t at = run.output.find("elapsed-ms=");
    ASSERT_NE(at, std::string::npos) << run.output;
    EXPECT_GE(std::stol(run.output.substr(at + 11)), 25500) << run.output;
    // The rest is judged by the player's own record, not by the length of
    // the disk file or the time taken: on a busy machine the disk driver
    // falls behind, and the schedule then shortens the silences between
    // sounds, never the sounds. The play's clock reached the chart's end,
    // every one of the chart's sound starts was made (330 or 333, by the
    // branch its #RANDOM took), in chart order, up to its last ones (at
    // 23942.9 ms), and the file holds every frame the mixer made before the
    // device closed.
    const FrameLogText log = ReadFrameLog(dir / "frames.log");
    ASSERT_FALSE(log.frames.empty()) << "no frame log";
    ASSERT_GT(log.closedOut, 0u) << "the log does not say where the output ended";
    double reached_ms = 0, lastStart_ms = -1;
    size_t starts = 0;
    for (const FrameLine& f : log.frames) {
        if (f.state == 10 || f.state == 12) reached_ms = std::max(reached_ms, f.chart_ms);
        for (const double t : f.started) {
            EXPECT_GE(t, lastStart_ms) << "sounds started out of chart order";
            lastStart_ms = t;
            ++starts;
        }
    }
    EXPECT_GE(reached_ms, 25500.0);
    EXPECT_TRUE(starts == 330 || starts == 333) << starts;
    EXPECT_NEAR(lastStart_ms, 23942.9, 0.1);
    const std::vector<int16_t> samples = ReadSamples(audio);
    ASSERT_GE(samples.size() / 2, log.closedOut) << "output frames missing from the file";
    // Heard: loud enough, and over much of the play. The player waits for
    // its last sounds to end before it closes the device, and every sound of
    // the chart fades out over its last milliseconds: the output ends quiet
    // (a sound cut off would end it loud).
    int peak = 0;
    size_t loud = 0;
    for (const int16_t s : samples) {
        const int v = s;
        peak = std::max(peak, std::abs(v));
        loud += std::abs(v) > 1000;
    }
    EXPECT_GT(peak, 8000);
    EXPECT_GT(loud, samples.size() / 20);  // sound in more than a twentieth of the samples
    const ptrdiff_t last5ms = 2 * 44100 * 5 / 1000;
    ASSERT_GT(samples.size(), size_t(last5ms));
    EXPECT_TRUE(std::all_of(samples.end() - last5ms, samples.end(), [](int16_t s) {
        return std::abs(int(s)) <= 500;
    })) << "the last sounds were cut off";
    EXPECT_FALSE(fs::exists(dir / "error.txt"));
}

// FIFOs where the player keeps its settings and writes its score record:
// neither is waited on. A FIFO cvk.ini is a settings file that cannot be
// written (the start ends quietly at once); a FIFO score.txt beside a chart
// is a record that cannot be written, and the -SP play still ends by itself.
TEST_F(PlayerWindow, FifosNamedCvkIniOrScoreTxtNeverHoldThePlayer) {
    ASSERT_EQ(mkfifo((dir / "cvk.ini").c_str(), 0644), 0);
    const ScriptRun start = Spawn({"timeout", "20", "xvfb-run", "-a", (dir / "corvink").string()});
    ASSERT_TRUE(start.exitedWith(0)) << start.output;  // 124 would be the timeout
    EXPECT_NE(start.output.find("cvk.ini': not a regular file"), std::string::npos) << start.output;
    EXPECT_TRUE(fs::is_fifo(dir / "cvk.ini"));
    fs::remove(dir / "cvk.ini");

    std::ofstream(dir / "cvk.ini", std::ios::binary) << "[Main]\r\nKey=\"Corvink\"\r\n";
    std::ofstream(dir / "bm98.exe") << "";  // SAVESCORE
    fs::create_directory(dir / "song");
    std::ofstream(dir / "song" / "s.bms", std::ios::binary) << "#TITLE s\n#BPM 480\n#00111:01\n";
    ASSERT_EQ(mkfifo((dir / "song" / "score.txt").c_str(), 0644), 0);
    const ScriptRun play = Spawn({"timeout", "20", "xvfb-run", "-a", (dir / "corvink").string(),
                                  (dir / "song" / "s.bms").string(), "-SP"});
    ASSERT_TRUE(play.exitedWith(0)) << play.output;
    EXPECT_TRUE(fs::is_fifo(dir / "song" / "score.txt"));
    EXPECT_FALSE(fs::exists(dir / "error.txt"));
}

// A fatal error shows its box. While the box is up the hand-off channel is
// closed already (a second start with -Q runs as a copy of its own and ends
// at once), and SIGTERM closes the box as its OK would: the player ends with
// status 1, the error logged.
TEST_F(PlayerWindow, WhileTheFatalBoxIsUpSecondStartsAndSigtermEndAtOnce) {
    std::ofstream(dir / "fault.bms", std::ios::binary)
        << "#BPM01 1e-30\n#00011:01\n#00108:01\n#00211:01\n";
    // The box runs in a child process of the player: once that child exists,
    // the box is up (its window is mapped a few hundred milliseconds later;
    // xdotool does not find it by its name, so the child is what is waited
    // for).
    const std::string script =
        "\"$0\" \"$1\" & pid=$!; "
        "for i in $(seq 300); do pgrep -P $pid >/dev/null && break; sleep 0.1; done; "
        "[ -s \"$2\" ] && pgrep -P $pid >/dev/null && echo box-up; "
        "timeout 10 \"$0\" -Q; echo \"second-exit=$?\"; "
        "kill -TERM $pid; "
        "for i in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done; "
        "kill -0 $pid 2>/dev/null && { echo still-running; kill -KILL $pid; }; "
        "wait $pid; echo \"player-exit=$?\"";
    const ScriptRun run =
        Spawn({"timeout", "60", "xvfb-run", "-a", "bash", "-c", script, (dir / "corvink").string(),
               (dir / "fault.bms").string(), (dir / "error.txt").string()});
    ASSERT_TRUE(run.exitedWith(0)) << run.output;
    EXPECT_NE(run.output.find("box-up"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("second-exit=0"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("still-running"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("player-exit=1"), std::string::npos) << run.output;
    EXPECT_NE(ReadAll(dir / "error.txt").find("ErrorNo.6 Overflow @PlayTimeCount"),
              std::string::npos);
}

// A chart whose name holds a double quote opens from the command line, and
// one whose name is not UTF-8, handed to the running copy by a second start,
// shows in the caption with its stray byte replaced.
TEST_F(PlayerWindow, ChartNamesWithAQuoteOrInvalidUtf8OpenAndShow) {
    const fs::path quoted = dir / "say \"hi\".bms";
    const fs::path raw = dir / "k\xFF.bms";
    std::ofstream(quoted, std::ios::binary) << "#BPM 60\n#00111:01\n";
    std::ofstream(raw, std::ios::binary) << "#BPM 60\n#00111:01\n";
    const std::string base = std::string("Corvink ") + kVersionText + " - ";
    const std::string shown = (dir / "k\xEF\xBF\xBD.bms").string();
    const std::string script =
        std::string(kScriptFunctions) + "\"$0\" \"$1\" & pid=$!\nid=$(win)\n" +
        "caption_is \"$id\" " + ShellQuote(base + quoted.string()) + "\n" +
        "\"$0\" \"$2\"; echo \"second-exit=$?\"\n" + "caption_is \"$id\" " +
        ShellQuote(base + shown) + "\n" + "\"$0\" -Q; wait $pid; echo \"first-exit=$?\"\n";
    const ScriptRun run = Spawn({"timeout", "90", "xvfb-run", "-a", "bash", "-c", script,
                                 (dir / "corvink").string(), quoted.string(), raw.string()});
    ASSERT_TRUE(run.exitedWith(0)) << run.output;
    const std::string out = run.output;
    const std::size_t first = out.find("caption-ok");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find("caption-ok", first + 1), std::string::npos) << out;
    EXPECT_NE(out.find("second-exit=0"), std::string::npos) << out;
    EXPECT_NE(out.find("first-exit=0"), std::string::npos) << out;
}

// Timing stops at the negative tempo of measure 2, so the last bar line never
// comes; with -SP the player still ends by itself once the chart's clock has
// passed the negative tempo.
TEST_F(PlayerWindow, ANegativeTempoChartWithSinglePlayEndsByItself) {
    std::ofstream(dir / "neg.bms", std::ios::binary)
        << "#BPM 480\n#BPM01 -120\n#00111:01\n#00208:01\n#00311:01\n";
    const ScriptRun run = Spawn({"timeout", "20", "xvfb-run", "-a", (dir / "corvink").string(),
                                 (dir / "neg.bms").string(), "-SP"});
    ASSERT_TRUE(run.exitedWith(0)) << run.output;  // 124 would be the timeout
    EXPECT_FALSE(fs::exists(dir / "error.txt"));
}

}  // namespace
}  // namespace cvk::e2e
