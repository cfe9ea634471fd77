// The real player under a virtual X server: it opens its window, takes
// SIGTERM as a close request and leaves a valid cvk.ini behind; with
// SinglePlay it plays the demo chart to its end, heard through SDL's disk
// audio driver, and quits by itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

bool OnPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string d;
    while (std::getline(dirs, d, ':'))
        if (!d.empty() && access((d + "/" + tool).c_str(), X_OK) == 0) return true;
    return false;
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct RunResult {
    int status = -1;
    std::string output;
};

// Runs `argv` with the test's environment minus the dummy video driver,
// collecting what it prints.
// The player's single-instance socket goes to `runtimeDir`, so that copies of
// other tests (or the user's own) never take its command line.
RunResult Spawn(const std::vector<std::string>& args, const fs::path& outFile,
                const fs::path& runtimeDir) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("SDL_VIDEODRIVER=", 0) != 0 &&
            std::string(*e).rfind("LSAN_OPTIONS=", 0) != 0 &&
            std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0)
            env.emplace_back(*e);
    env.emplace_back("XDG_RUNTIME_DIR=" + runtimeDir.string());
    // In the sanitizer build the player under X11 keeps the D-Bus library's
    // connection state, and what hangs off it, until the process ends; the
    // fast unwinder cannot always name the library behind those blocks, so
    // no suppression holds reliably. The leak check of the program's own
    // start-up and shutdown runs in the unit tests (dummy drivers), so the
    // player's own run checks everything but leaks.
    env.emplace_back("LSAN_OPTIONS=detect_leaks=0");
    std::vector<char*> envp, argv;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> a = args;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    RunResult run;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        waitpid(pid, &run.status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.output = ReadFile(outFile);
    return run;
}

class PlayerWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!OnPath("xvfb-run") || !OnPath("xdotool") || !OnPath("xauth"))
            GTEST_SKIP() << "xvfb-run, xauth and xdotool are needed";
        char tmpl[] = "/tmp/cvk-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        fs::copy_file(fs::path(CORVINK_BINARY_DIR) / "corvink", dir / "corvink");
        fs::create_directory(dir / "run");
        fs::permissions(dir / "run", fs::perms::owner_all);
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    // Starts the player, waits for its window, prints the window's size,
    // sends SIGTERM and prints the player's exit status.
    RunResult StartAndTerminate() {
        const std::string script =
            "\"$0\" & pid=$!; "
            // SDL may replace its first X window while it sets up the
            // renderer: look again until a visible window answers.
            "for i in $(seq 150); do "
            "id=$(xdotool search --onlyvisible --name '^Corvink 0\\.1\\.0$' 2>/dev/null | tail -n "
            "1); "
            "if [ -n \"$id\" ] && g=$(xdotool getwindowgeometry \"$id\" 2>/dev/null); then "
            "echo \"$g\"; break; fi; sleep 0.2; done; "
            "kill -TERM $pid; wait $pid; echo \"player-exit=$?\"";
        return Spawn(
            {"timeout", "90", "xvfb-run", "-a", "bash", "-c", script, (dir / "corvink").string()},
            dir / "run.log", dir / "run");
    }
    fs::path dir;
};

TEST_F(PlayerWindow, OpensItsWindowAndQuitsOnSigterm) {
    const RunResult run = StartAndTerminate();
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_NE(run.output.find("Geometry: 587x256"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("player-exit=0"), std::string::npos) << run.output;
    const std::string ini = ReadFile(dir / "cvk.ini");
    EXPECT_NE(ini.find("[Main]\r\nKey=\"Corvink\"\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("RecentFile=\"\"\r\n"), std::string::npos) << ini;
    EXPECT_FALSE(fs::exists(dir / "error.txt"));
}

TEST_F(PlayerWindow, ScaleTwoDoublesTheClientArea) {
    {
        std::ofstream ini(dir / "cvk.ini", std::ios::binary);
        ini << "[Main]\r\nKey=\"Corvink\"\r\nScale=2\r\n";
    }
    const RunResult run = StartAndTerminate();
    EXPECT_NE(run.output.find("Geometry: 1174x512"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("player-exit=0"), std::string::npos) << run.output;
    // The scale is read, never written: the key stays as it was.
    EXPECT_NE(ReadFile(dir / "cvk.ini").find("Scale=2\r\n"), std::string::npos);
}

// The demo chart, started from the command line with SinglePlay in cvk.ini:
// the caption names the chart while it plays, the sound reaches the output,
// and the player ends by itself once the chart and its last sounds are over.
TEST_F(PlayerWindow, PlaysTheDemoChartToItsEndWithSinglePlay) {
    for (const char* folder : {"image", "sound"})
        fs::copy(fs::path(CORVINK_BINARY_DIR) / folder, dir / folder, fs::copy_options::recursive);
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
    const RunResult run =
        Spawn({"timeout", "150", "env", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio,
               "xvfb-run", "-a", "bash", "-c", script, (dir / "corvink").string(), chart},
              dir / "run.log", dir / "run");
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    ASSERT_EQ(WEXITSTATUS(run.status), 0) << run.output;  // not ended by the timeout
    EXPECT_NE(run.output.find("player-exit=0"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Corvink 0.1.0 - " + chart + "\n"), std::string::npos) << run.output;
    // The chart lasts 25.5 s; the player waits for its last sounds, then quits.
    const size_t at = run.output.find("elapsed-ms=");
    ASSERT_NE(at, std::string::npos) << run.output;
    const long elapsed = std::stol(run.output.substr(at + 11));
    EXPECT_GE(elapsed, 25500) << run.output;
    EXPECT_LT(elapsed, 100000) << run.output;
    // Stereo 16-bit samples as the device took them: the chart was heard.
    const std::string raw = ReadFile(audio);
    ASSERT_GE(raw.size(), 4u * 44100 * 20) << "less than 20 s of sound output";
    int peak = 0;
    size_t loud = 0;
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
        const int v = int16_t(uint16_t(uint8_t(raw[i])) | uint16_t(uint8_t(raw[i + 1]) << 8));
        peak = std::max(peak, std::abs(v));
        loud += std::abs(v) > 1000;
    }
    EXPECT_GT(peak, 8000);
    EXPECT_GT(loud, raw.size() / 2 / 20);  // sound in more than a twentieth of the samples
    EXPECT_FALSE(fs::exists(dir / "error.txt"));
}

}  // namespace
