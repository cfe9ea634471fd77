#pragma once
// Running the real programs from end-to-end tests: a bash script under a
// virtual X server, with the disk audio driver and a private runtime folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace cvk::e2e {

namespace fs = std::filesystem;

inline bool OnPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string d;
    while (std::getline(dirs, d, ':'))
        if (!d.empty() && access((d + "/" + tool).c_str(), X_OK) == 0) return true;
    return false;
}

inline std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A text for bash inside single quotes.
inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

struct ScriptRun {
    int status = -1;
    std::string output;
    bool exitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// Runs `args` with the test's environment, less the variables named in
// `drop` (prefixes such as "SDL_VIDEODRIVER="), plus `add`; standard output
// and error go to `log`.
inline ScriptRun SpawnLogged(const std::vector<std::string>& args, const fs::path& log,
                             const std::vector<std::string>& drop,
                             const std::vector<std::string>& add) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        bool keep = v.rfind("LSAN_OPTIONS=", 0) != 0;
        for (const std::string& d : drop)
            if (v.rfind(d, 0) == 0) keep = false;
        if (keep) env.push_back(v);
    }
    // In the sanitizer build the player under X11 keeps the D-Bus library's
    // connection state, and what hangs off it, until the process ends; the
    // fast unwinder cannot always name the library behind those blocks, so
    // no suppression holds reliably. The leak check of the program's own
    // start-up and shutdown runs in the unit tests (dummy drivers), so the
    // player's own run checks everything but leaks.
    env.emplace_back("LSAN_OPTIONS=detect_leaks=0");
    for (const std::string& a : add) env.push_back(a);
    std::vector<char*> envp, argv;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> a = args;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    ScriptRun run;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
        waitpid(pid, &run.status, 0);
    posix_spawn_file_actions_destroy(&actions);
    run.output = ReadAll(log);
    return run;
}

// A test with a folder of its own for the player, `dir`: a copy of the built
// corvink (cvk.ini and error.txt go beside it), optionally its image/ and
// sound/ folders, and run/ (0700) for XDG_RUNTIME_DIR, so that the player's
// single-instance socket is the test's own and no other copy takes its
// command line. The folder is removed after the test.
class PlayerFolderTest : public ::testing::Test {
  protected:
    // `prefix` names the folder under /tmp; call through ASSERT_NO_FATAL_FAILURE.
    void makePlayerFolder(const std::string& prefix, bool withData) {
        std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        fs::copy_file(fs::path(CORVINK_BINARY_DIR) / "corvink", dir / "corvink");
        if (withData) copyPlayerData();
        fs::create_directory(dir / "run");
        fs::permissions(dir / "run", fs::perms::owner_all);
    }
    // The player's image/ and sound/ folders beside the copy.
    void copyPlayerData() {
        for (const char* folder : {"image", "sound"})
            fs::copy(fs::path(CORVINK_BINARY_DIR) / folder, dir / folder,
                     fs::copy_options::recursive);
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    fs::path dir;
};

// Shell functions for the scripts: `win` waits for the player's visible
// window and prints its id; `caption_is ID TEXT` waits until the window's
// title is TEXT and prints "caption-ok", or prints what it is. With the
// player's frame log in $CORVINK_FRAME_LOG: `last_frame` prints the number
// of the last frame logged (0 before the first); `measure_below M [FRAME]`
// waits until a frame after FRAME is in a measure below M and prints that
// frame's number; `sounded [FRAME]` waits
// until a frame after FRAME has started a sound and the audio file holds a
// quarter of a second past it, and prints "sounded" (or "no-sound" after
// 15 s); `audio_past FRAMES` waits until the audio file holds FRAMES output
// frames past the last logged frame's output clock; `audio_grows BYTES
// FROM` waits until the audio file is BYTES longer than FROM.
inline const char* kScriptFunctions =
    "win() { for i in $(seq 150); do "
    "id=$(xdotool search --onlyvisible --name '^Corvink ' 2>/dev/null | tail -n 1); "
    "if [ -n \"$id\" ] && xdotool getwindowname \"$id\" >/dev/null 2>&1; then echo \"$id\"; "
    "return; fi; sleep 0.1; done; }\n"
    "caption_is() { for i in $(seq 150); do "
    "[ \"$(xdotool getwindowname \"$1\" 2>/dev/null)\" = \"$2\" ] && { echo caption-ok; return; }; "
    "sleep 0.1; done; echo \"caption=$(xdotool getwindowname \"$1\" 2>/dev/null)\"; }\n"
    "audio_bytes() { stat -c %s \"$SDL_DISKAUDIOFILE\" 2>/dev/null || echo 0; }\n"
    // (A line is written once its frame has ended; the last one may still
    // be coming, so a field counts only when the next one follows it.)
    "last_frame() { tail -n 2 \"$CORVINK_FRAME_LOG\" 2>/dev/null | "
    "sed -n 's/^frame=\\([0-9]*\\) .*/\\1/p' | tail -n 1 | grep . || echo 0; }\n"
    "started_out() { grep '^frame=' \"$CORVINK_FRAME_LOG\" 2>/dev/null | grep -v ' started=-$' | "
    "awk -v from=\"${1:-0}\" '{ split($1, f, \"=\"); if (f[2] + 0 > from + 0) "
    "{ split($6, o, \"[=-]\"); print o[3]; exit } }'; }\n"
    "measure_below() { for i in $(seq 300); do g=$(grep '^frame=' \"$CORVINK_FRAME_LOG\" | "
    "awk -v m=\"$1\" -v from=\"${2:-0}\" '{ split($1, f, \"=\"); split($5, n, \"=\"); "
    "if (f[2] + 0 > from + 0 && $5 ~ /^measure=[0-9]+$/ && n[2] + 0 < m + 0) { print f[2]; exit } "
    "}'); "
    "[ -n \"$g\" ] && { echo \"$g\"; return; }; sleep 0.05; done; echo 0; }\n"
    "sounded() { for i in $(seq 300); do b=$(started_out \"$1\"); "
    "if [ -n \"$b\" ] && [ $(( $(audio_bytes) / 4 )) -gt $(( b + 11025 )) ]; then "
    "echo sounded; return; fi; sleep 0.05; done; echo no-sound; }\n"
    "audio_past() { b=$(tail -n 2 \"$CORVINK_FRAME_LOG\" | "
    "sed -n 's/.* out=[0-9]*-\\([0-9]*\\) dev=.*/\\1/p' | tail -n 1); "
    "for i in $(seq 300); do [ $(( $(audio_bytes) / 4 )) -gt $(( ${b:-0} + $1 )) ] && return; "
    "sleep 0.05; done; }\n"
    "audio_grows() { for i in $(seq 300); do [ $(audio_bytes) -gt $(( $2 + $1 )) ] && return; "
    "sleep 0.05; done; }\n";

// The 16-bit samples of the disk audio driver's file.
inline std::vector<int16_t> ReadSamples(const fs::path& raw) {
    const std::string bytes = ReadAll(raw);
    std::vector<int16_t> s(bytes.size() / 2);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(uint16_t(uint8_t(bytes[2 * i])) |
                                    uint16_t(uint16_t(uint8_t(bytes[2 * i + 1])) << 8));
    return s;
}

// One line of the player's frame log (CORVINK_FRAME_LOG).
struct FrameLine {
    uint64_t frame = 0;
    int64_t us = 0;
    int state = 0;
    double chart_ms = 0;
    int measure = 0;
    uint64_t outBefore = 0, outAfter = 0;
    uint32_t deviceFrames = 0;
    int64_t pumpUs = 0, handOffUs = 0, handOffWaits = 0;
    uint64_t handOffsTaken = 0;
    // The output clock after the frame was presented, and the output frame
    // heard then.
    uint64_t outPresent = 0;
    double heardPresent = 0;
    bool scheduled = false;
    double anchor_ms = 0, anchorFrame = 0, framesPerMs = 0;
    std::vector<double> started;
    // The output frame on which this frame's schedule puts chart time `ms`.
    double stampOf(double ms) const { return anchorFrame + (ms - anchor_ms) * framesPerMs; }
};

struct FrameLogText {
    std::vector<FrameLine> frames;
    uint64_t closedOut = 0;  // the output clock when the sound device closed; 0: not seen
};

// The whole lines of the log (one still being written is left out).
inline FrameLogText ReadFrameLog(const fs::path& p) {
    FrameLogText log;
    std::istringstream in(ReadAll(p));
    for (std::string text; std::getline(in, text);) {
        unsigned long long closed = 0;
        if (std::sscanf(text.c_str(), "closed out=%llu", &closed) == 1) log.closedOut = closed;
        if (text.rfind("frame=", 0) != 0 || text.find(" started=") == std::string::npos) continue;
        FrameLine f;
        std::istringstream fields(text);
        for (std::string field; fields >> field;) {
            const std::size_t eq = field.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
            if (key == "frame") f.frame = std::stoull(value);
            if (key == "us") f.us = std::stoll(value);
            if (key == "state") f.state = std::stoi(value);
            if (key == "chart") f.chart_ms = std::stod(value);
            if (key == "measure") f.measure = std::stoi(value);
            if (key == "out")
                std::sscanf(value.c_str(), "%" SCNu64 "-%" SCNu64, &f.outBefore, &f.outAfter);
            if (key == "dev") f.deviceFrames = uint32_t(std::stoul(value));
            if (key == "pump_us") f.pumpUs = std::stoll(value);
            if (key == "handoff_us") f.handOffUs = std::stoll(value);
            if (key == "handoff_waits") f.handOffWaits = std::stoll(value);
            if (key == "handoffs") f.handOffsTaken = std::stoull(value);
            if (key == "present")
                std::sscanf(value.c_str(), "%" SCNu64 ",%lf", &f.outPresent, &f.heardPresent);
            if (key == "sched" && value != "-")
                f.scheduled = std::sscanf(value.c_str(), "%lf,%lf,%lf", &f.anchor_ms,
                                          &f.anchorFrame, &f.framesPerMs) == 3;
            if (key == "started") {
                std::stringstream list(value);
                for (std::string t; std::getline(list, t, ',');)
                    if (t != "-") f.started.push_back(std::stod(t));
            }
        }
        log.frames.push_back(std::move(f));
    }
    return log;
}

// A mono 16-bit WAV at 44.1 kHz holding `frames` samples of `value`.
inline void WriteConstantWav(const fs::path& p, int16_t value, uint32_t frames) {
    std::ofstream out(p, std::ios::binary);
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&](uint16_t v) {
        out.put(static_cast<char>(v & 0xFF));
        out.put(static_cast<char>(v >> 8));
    };
    out.write("RIFF", 4);
    u32(36 + frames * 2);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(44100);
    u32(44100 * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(frames * 2);
    for (uint32_t i = 0; i < frames; ++i) u16(static_cast<uint16_t>(value));
}

}  // namespace cvk::e2e
