// The real player under a virtual X server, driven the way chart editors
// drive it: a copy runs, a second start hands over its command line with
// each editor's launch template, and the running copy acts on it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <thread>
#include <utility>

#include "e2e/e2e_support.h"
#include "version.h"

namespace cvk::e2e {
namespace {

// key=value lines of a script's output.
std::map<std::string, std::string> Values(const std::string& output) {
    std::map<std::string, std::string> v;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) v[line.substr(0, eq)] = line.substr(eq + 1);
        if (line == "caption-ok") v["caption-ok"] = "1";
    }
    return v;
}

// Each key of `want` has its value among the script's key=value lines.
void ExpectValues(const std::map<std::string, std::string>& v, const std::string& output,
                  std::initializer_list<std::pair<const char*, const char*>> want) {
    for (const auto& [key, value] : want) {
        const auto it = v.find(key);
        EXPECT_EQ(it == v.end() ? std::string("(missing)") : it->second, value) << key << "\n"
                                                                                << output;
    }
}

class HandOff : public PlayerFolderTest {
  protected:
    void SetUp() override {
        for (const char* tool : {"xvfb-run", "xauth", "xdotool"})
            if (!OnPath(tool)) GTEST_SKIP() << tool << " is needed";
        ASSERT_NO_FATAL_FAILURE(makePlayerFolder("cvk-handoff", true));
        // Spaces, letters outside ASCII, and a path over 255 bytes.
        const fs::path awkward =
            dir / ("曲 folder " + std::string(150, 'x')) / ("sub ünï " + std::string(100, 'y'));
        chart = MakeChart(awkward).string();
        ASSERT_GT(chart.size(), 255u);
        plain = MakeChart(dir / "plain").string();
        bmson = MakeBmson(dir / "bmson folder").string();
    }
    // The same play as a bmson chart: 240 BPM, a bar of 960 pulses a second,
    // its own bar lines; channel low.wav in measures 0 to 11, high.wav after.
    static fs::path MakeBmson(const fs::path& folder) {
        fs::create_directories(folder);
        WriteConstantWav(folder / "low.wav", 8000, 11025);
        WriteConstantWav(folder / "high.wav", -8000, 11025);
        std::string lines, low, high;
        for (int m = 0; m < 20; ++m) {
            const std::string y = std::to_string(960 * m);
            lines += (m ? "," : "") + std::string("{\"y\":") + y + "}";
            std::string& notes = m < 12 ? low : high;
            notes += (notes.empty() ? "" : ",") + std::string("{\"x\":0,\"y\":") + y + "}";
        }
        std::ofstream(folder / "song chart.bmson", std::ios::binary)
            << R"({"version":"1.0.0","info":{"title":"handoff","init_bpm":240},"lines":[)" << lines
            << R"(],"sound_channels":[{"name":"low.wav","notes":[)" << low
            << R"(]},{"name":"high.wav","notes":[)" << high << "]}]}";
        return folder / "song chart.bmson";
    }
    // One measure a second: measures 0 to 11 start a positive sound, 12 to
    // 19 a negative one, so the audio shows where play began.
    static fs::path MakeChart(const fs::path& folder) {
        fs::create_directories(folder);
        WriteConstantWav(folder / "low.wav", 8000, 11025);
        WriteConstantWav(folder / "high.wav", -8000, 11025);
        std::string text = "#TITLE handoff\r\n#BPM 240\r\n#WAV01 low.wav\r\n#WAV02 high.wav\r\n";
        for (int m = 0; m < 20; ++m) {
            char line[32];
            std::snprintf(line, sizeof line, "#%03d01:%s\r\n", m, m < 12 ? "01" : "02");
            text += line;
        }
        std::ofstream(folder / "song.bms", std::ios::binary) << text;
        return folder / "song.bms";
    }
    ScriptRun Script(const std::string& body) {
        const std::string script =
            "cd " + ShellQuote(dir.string()) + " || exit 9\n" + kScriptFunctions + body;
        return SpawnLogged(
            {"timeout", "120", "xvfb-run", "-a", "bash", "-c", script}, dir / "run.log",
            {"SDL_VIDEODRIVER=", "SDL_AUDIODRIVER=", "XDG_RUNTIME_DIR=", "CORVINK_FRAME_LOG="},
            {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + (dir / "audio.raw").string(),
             "XDG_RUNTIME_DIR=" + (dir / "run").string(),
             "CORVINK_FRAME_LOG=" + (dir / "frames.log").string(), "CHART=" + chart,
             "PLAIN=" + plain, "BMSON=" + bmson});
    }
    std::string Caption(const std::string& path) const {
        return std::string("Corvink ") + kVersionText + " - " + path;
    }
    std::string chart, plain, bmson;
};

struct Template {
    const char* name;
    const char* command;  // as an editor's shell runs it
    bool awkwardPath;     // the chart with spaces and a long non-ASCII path
    bool fromMeasure12;
    bool bmson = false;  // the bmson chart (its folder and name with spaces)
};

class EditorTemplate : public HandOff, public ::testing::WithParamInterface<Template> {};

TEST_P(EditorTemplate, LoadsTheChartInTheRunningCopyAndQuitEndsBoth) {
    const Template& t = GetParam();
    const std::string path = t.bmson ? bmson : t.awkwardPath ? chart : plain;
    const ScriptRun run = Script("WANT=" + ShellQuote(Caption(path)) +
                                 "\n"
                                 "./corvink & pid=$!\n"
                                 "id=$(win); echo \"window=$id\"\n" +
                                 t.command +
                                 "; echo \"second-exit=$?\"\n"
                                 "caption_is \"$id\" \"$WANT\"\n"
                                 "sounded\n"
                                 "./corvink -Q; echo \"quit-exit=$?\"\n"
                                 "wait $pid; echo \"first-exit=$?\"\n");
    ASSERT_TRUE(run.exitedWith(0)) << run.output;
    auto v = Values(run.output);
    ASSERT_FALSE(v["window"].empty()) << run.output;
    ExpectValues(v, run.output, {{"second-exit", "0"}, {"caption-ok", "1"}});
    EXPECT_NE(run.output.find("\nsounded\n"), std::string::npos) << run.output;
    ExpectValues(v, run.output, {{"quit-exit", "0"}, {"first-exit", "0"}});
    EXPECT_FALSE(fs::exists(dir / "error.txt"));
    // The running copy saved the chart as its recent file, whole.
    EXPECT_NE(ReadAll(dir / "cvk.ini").find("RecentFile=\"" + path + "\""), std::string::npos);

    const std::vector<int16_t> samples = ReadSamples(dir / "audio.raw");
    int positive = 0, negative = 0, first = 0;
    for (int16_t s : samples) {
        if (s != 0 && first == 0) first = s;
        positive += s > 0;
        negative += s < 0;
    }
    if (t.fromMeasure12) {
        // Only the sounds of measure 12 on were heard.
        EXPECT_LT(first, 0);
        EXPECT_EQ(positive, 0);
        EXPECT_GT(negative, 0);
    } else {
        EXPECT_GT(first, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Editors, EditorTemplate,
    ::testing::Values(Template{"PlayFromZero", "./corvink -P -N0 \"$CHART\"", true, false},
                      Template{"PlayFromMeasure12", "./corvink -P -N12 \"$CHART\"", true, true},
                      Template{"StopThenPlay", "./corvink -S -P -N0 \"$CHART\"", true, false},
                      Template{"PlainFile", "./corvink $PLAIN", false, false},
                      // The bmson editor's viewer template (README).
                      Template{"BmsonEditor", "./corvink -P -N12 \"$BMSON\"", false, true, true}),
    [](const ::testing::TestParamInfo<Template>& info) { return info.param.name; });

// A bmson chart played to its end with -SP, with its sound.
TEST_F(HandOff, SinglePlayOfABmsonChartEndsAfterItsLastSound) {
    const ScriptRun run = Script("./corvink -SP \"$BMSON\"; echo \"player-exit=$?\"\n");
    ASSERT_TRUE(run.exitedWith(0)) << run.output;
    EXPECT_NE(run.output.find("player-exit=0"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(dir / "error.txt"));
    // 20 s of chart: twelve quarter-second sounds of one sign, then eight of
    // the other, every one heard whole. The file's length is not the chart's:
    // the disk driver falls behind on a busy machine and the schedule then
    // shortens the silences between the sounds, never the sounds.
    const std::vector<int16_t> samples = ReadSamples(dir / "audio.raw");
    ASSERT_FALSE(samples.empty()) << "no sound output";
    size_t positive = 0, negative = 0, firstNegative = samples.size(), lastPositive = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] > 0) ++positive, lastPositive = i;
        if (samples[i] < 0 && ++negative == 1) firstNegative = i;
    }
    EXPECT_GE(positive, size_t(2 * 11025 * 12));
    EXPECT_GE(negative, size_t(2 * 11025 * 8));
    EXPECT_LT(lastPositive, firstNegative);
}

TEST_F(HandOff, StopSwitchSilencesTheRunningCopy) {
    const ScriptRun run = Script("WANT=" + ShellQuote(Caption(plain)) +
                                 "\n"
                                 "./corvink \"$PLAIN\" & pid=$!\n"
                                 "id=$(win); echo \"window=$id\"\n"
                                 "caption_is \"$id\" \"$WANT\"\n"
                                 "sounded\n"
                                 "echo \"before-stop=$(audio_bytes)\"\n"
                                 "./corvink -S; echo \"stop-exit=$?\"\n"
                                 // The stop is applied when -S ends; what the
                                 // mixer had made by then goes out first.
                                 "f=$(last_frame); while [ \"$(last_frame)\" -le \"$f\" ]; do "
                                 "sleep 0.02; done\n"
                                 "audio_past 4096\n"
                                 "echo \"after-stop=$(audio_bytes)\"\n"
                                 "audio_grows 211680 \"$(audio_bytes)\"\n"
                                 "echo \"end=$(audio_bytes)\"\n"
                                 "./corvink -Q; echo \"quit-exit=$?\"\n"
                                 "wait $pid; echo \"first-exit=$?\"\n");
    ASSERT_TRUE(run.exitedWith(0)) << run.output;
    auto v = Values(run.output);
    ExpectValues(v, run.output, {{"caption-ok", "1"}, {"stop-exit", "0"}, {"first-exit", "0"}});
    const std::vector<int16_t> samples = ReadSamples(dir / "audio.raw");
    const std::size_t before = std::stoul(v["before-stop"]) / 2;
    const std::size_t after = std::stoul(v["after-stop"]) / 2;
    const std::size_t end = std::stoul(v["end"]) / 2;
    ASSERT_LE(end, samples.size());
    ASSERT_GT(end, after + 44100) << "the audio device stopped writing";
    std::size_t heardBefore = 0, heardAfter = 0;
    for (std::size_t i = 0; i < before; ++i) heardBefore += samples[i] != 0;
    for (std::size_t i = after; i < end; ++i) heardAfter += samples[i] != 0;
    EXPECT_GT(heardBefore, 0u);
    EXPECT_EQ(heardAfter, 0u);
}

// The open dialog is zenity. open_dialog ID double-clicks the player, waits
// for the dialog and prints its id; answer ID WHAT clicks into the dialog's
// empty file list, gives it the focus (there is no window manager to do it)
// and enters WHAT (a path, or "cancel" for Escape), again until the dialog
// is gone: a dialog still starting up may miss the first keys.
TEST_F(HandOff, DoubleClickOpensTheChosenChartAndCancelReloadsIt) {
    if (!OnPath("zenity")) GTEST_SKIP() << "zenity is needed";
    const std::string functions =
        "open_dialog() { xdotool mousemove --window \"$1\" 100 100 click --repeat 2 --delay 80 1; "
        "for i in $(seq 150); do d=$(xdotool search --onlyvisible --name '^Open$' 2>/dev/null | "
        "tail -n 1); [ -n \"$d\" ] && break; sleep 0.1; done; echo \"$d\"; }\n"
        "answer() { for attempt in 1 2 3 4 5; do "
        "xdotool mousemove --window \"$1\" 600 300 click 1; sleep 0.3; "
        "xdotool windowfocus --sync \"$1\"; sleep 0.3; "
        "if [ \"$2\" = cancel ]; then xdotool key Escape; else "
        "xdotool key --clearmodifiers ctrl+l; sleep 0.3; xdotool type --delay 5 \"$2\"; "
        "sleep 0.5; xdotool key Return; fi; "
        "for i in $(seq 30); do "
        "[ -z \"$(xdotool search --onlyvisible --name '^Open$' 2>/dev/null)\" ] && return 0; "
        "sleep 0.1; done; done; }\n";
    // The dialog is given the plain path: xdotool types ASCII reliably.
    const ScriptRun run =
        Script(functions + "WANT_FIRST=" + ShellQuote(Caption(chart)) +
               "\nWANT=" + ShellQuote(Caption(plain)) +
               "\n"
               "./corvink \"$CHART\" & pid=$!\n"
               "id=$(win); caption_is \"$id\" \"$WANT_FIRST\"\n"
               "d=$(open_dialog \"$id\"); echo \"dialog=$d\"\n"
               // A second start while the dialog is open is still taken at once.
               "./corvink -FR; echo \"during-dialog=$?\"\n"
               "answer \"$d\" \"$PLAIN\"\n"
               "caption_is \"$id\" \"$WANT\"\n"
               // Play from measure 14 (negative sounds only), then cancel a dialog:
               // the chart is requested again from measure 0 (positive sounds).
               "./corvink -N14 \"$PLAIN\"; sounded \"$(last_frame)\"\n"
               "echo \"before-cancel=$(audio_bytes)\"\n"
               "d=$(open_dialog \"$id\"); answer \"$d\" cancel\n"
               "f=$(last_frame); sounded \"$f\"\n"
               "echo \"dialogs-left=$(xdotool search --onlyvisible --name '^Open$' | wc -l)\"\n"
               "echo \"end=$(audio_bytes)\"\n"
               "./corvink -Q; wait $pid; echo \"first-exit=$?\"\n");
    ASSERT_TRUE(run.exitedWith(0)) << run.output;
    auto v = Values(run.output);
    EXPECT_FALSE(v["dialog"].empty()) << run.output;
    ExpectValues(v, run.output, {{"during-dialog", "0"}, {"caption-ok", "1"}});
    EXPECT_TRUE(v["caption"].empty()) << run.output;  // both captions came
    ExpectValues(v, run.output, {{"dialogs-left", "0"}, {"first-exit", "0"}});
    const std::vector<int16_t> samples = ReadSamples(dir / "audio.raw");
    const std::size_t cancel = std::stoul(v["before-cancel"]) / 2;
    const std::size_t end = std::min(samples.size(), std::size_t(std::stoul(v["end"]) / 2));
    int negativeBefore = 0, positiveAfter = 0;
    for (std::size_t i = cancel > 44100 ? cancel - 44100 : 0; i < cancel; ++i)
        negativeBefore += samples[i] < 0;
    for (std::size_t i = cancel; i < end; ++i) positiveAfter += samples[i] > 0;
    EXPECT_GT(negativeBefore, 0) << "measure 14 on was playing";
    EXPECT_GT(positiveAfter, 0) << "the cancel reloaded the chart from measure 0";
}

// The wheel over the window: each notch away from the user seeks one
// measure back, so five notches from measure 15 or so reach the positive
// sounds of measures 0 to 11.
TEST_F(HandOff, WheelSeeksBackOneMeasurePerNotch) {
    const ScriptRun run = Script("WANT=" + ShellQuote(Caption(plain)) +
                                 "\n"
                                 "./corvink -N14 \"$PLAIN\" & pid=$!\n"
                                 "id=$(win); caption_is \"$id\" \"$WANT\"\n"
                                 "sounded\n"
                                 "echo \"before-wheel=$(audio_bytes)\"\n"
                                 "f=$(last_frame)\n"
                                 "xdotool mousemove --window \"$id\" 100 100 "
                                 "click --repeat 5 --delay 30 4\n"
                                 // Back below measure 12: positive sounds from there.
                                 "g=$(measure_below 12 \"$f\")\n"
                                 "sounded \"$g\"\n"
                                 "echo \"end=$(audio_bytes)\"\n"
                                 "./corvink -Q; wait $pid; echo \"first-exit=$?\"\n");
    ASSERT_TRUE(run.exitedWith(0)) << run.output;
    auto v = Values(run.output);
    ExpectValues(v, run.output, {{"caption-ok", "1"}, {"first-exit", "0"}});
    const std::vector<int16_t> samples = ReadSamples(dir / "audio.raw");
    const std::size_t wheel = std::stoul(v["before-wheel"]) / 2;
    const std::size_t end = std::min(samples.size(), std::size_t(std::stoul(v["end"]) / 2));
    int positiveBefore = 0, negativeBefore = 0, positiveAfter = 0;
    for (std::size_t i = 0; i < wheel; ++i) {
        positiveBefore += samples[i] > 0;
        negativeBefore += samples[i] < 0;
    }
    for (std::size_t i = wheel; i < end; ++i) positiveAfter += samples[i] > 0;
    EXPECT_EQ(positiveBefore, 0);
    EXPECT_GT(negativeBefore, 0);
    EXPECT_GT(positiveAfter, 0) << "the wheel went back below measure 12";
}

// While a chart plays, 24 clients connect to the running copy and say
// nothing and one sends a byte every 1.5 s; a real second start meanwhile
// is taken at once, and no frame waits on any of them (the player's own
// frame log: the channel's processor time and its waits per frame).
TEST_F(HandOff, SilentAndDrippingClientsNeverHoldUpThePlayingCopy) {
    std::atomic<bool> finished{false};
    std::vector<int> clients;
    std::thread dripper;
    std::thread attacker([&] {
        while (!finished && !fs::exists(dir / "attack.want"))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (finished) return;
        const std::string sock = (dir / "run" / "corvink.sock").string();
        auto connectOne = [&] {
            for (int attempt = 0; attempt < 2000 && !finished; ++attempt) {
                const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
                sockaddr_un addr{};
                addr.sun_family = AF_UNIX;
                std::strcpy(addr.sun_path, sock.c_str());
                if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
                close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return -1;
        };
        for (int i = 0; i < 25; ++i) clients.push_back(connectOne());
        const int drip = clients.back();
        dripper = std::thread([&, drip] {
            std::string m("CVK1\x10", 5);
            m.append(3, '\0');
            m += "-N0 /nowhere.bms";  // 16 bytes, never all sent
            for (std::size_t i = 0; i < m.size() && !finished; ++i) {
                if (send(drip, &m[i], 1, MSG_NOSIGNAL) != 1) return;
                for (int t = 0; t < 150 && !finished; ++t)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        std::ofstream(dir / "attack.on") << "1";
    });
    const ScriptRun run = Script(
        "WANT=" + ShellQuote(Caption(plain)) +
        "\n"
        "./corvink \"$PLAIN\" & pid=$!\n"
        "id=$(win); caption_is \"$id\" \"$WANT\"\n"
        "sounded\n"
        "touch attack.want\n"
        "for i in $(seq 600); do [ -e attack.on ] && break; sleep 0.05; done\n"
        "echo \"attack-frame=$(last_frame)\"\n"
        "./corvink -N3 \"$PLAIN\"; echo \"second-exit=$?\"\n"
        "f=$(last_frame); for i in $(seq 600); do [ \"$(last_frame)\" -ge $((f + 90)) ] && break; "
        "sleep 0.05; done\n"
        "echo \"end-frame=$(last_frame)\"\n"
        "./corvink -Q; wait $pid; echo \"first-exit=$?\"\n");
    finished = true;
    attacker.join();
    if (dripper.joinable()) dripper.join();
    for (int fd : clients)
        if (fd >= 0) close(fd);
    ASSERT_TRUE(run.exitedWith(0)) << run.output;
    auto v = Values(run.output);
    EXPECT_EQ(v["caption-ok"], "1") << run.output;
    EXPECT_EQ(clients.size(), 25u);
    for (int fd : clients) EXPECT_GE(fd, 0);
    ExpectValues(v, run.output, {{"second-exit", "0"}, {"first-exit", "0"}});
    const uint64_t attack = std::stoull(v["attack-frame"]), end = std::stoull(v["end-frame"]);
    ASSERT_GE(end, attack + 90) << "the frames stopped coming";
    const std::vector<FrameLine> frames = ReadFrameLog(dir / "frames.log").frames;
    uint64_t taken = 0;
    int64_t costliest = 0;
    double chartBeforeEnd = -1, chartAtEnd = -1;
    for (const FrameLine& f : frames) {
        if (f.frame < attack || f.frame > end) continue;
        EXPECT_EQ(f.handOffWaits, 0) << "frame " << f.frame << " waited on a client";
        EXPECT_LE(f.handOffUs, 10000) << "frame " << f.frame;
        costliest = std::max(costliest, f.handOffUs);
        if (f.handOffsTaken > 0 && taken == 0) taken = f.frame;
        if (f.frame == end - 60) chartBeforeEnd = f.chart_ms;
        if (f.frame == end) chartAtEnd = f.chart_ms;
        if (taken > 0 && f.frame > taken + 5) {
            EXPECT_GE(f.measure, 3) << "the second start's -N3";
        }
    }
    // Taken within 2 s of frames (the second start's own start-up included).
    ASSERT_GT(taken, 0u) << "the second start was never taken";
    EXPECT_LE(taken, attack + 120);
    EXPECT_GT(chartAtEnd, chartBeforeEnd + 500) << "the chart kept playing";
    std::printf(
        "second start taken %llu frames after the clients came; the costliest frame on "
        "the channel %lld us of processor time\n",
        static_cast<unsigned long long>(taken - attack), static_cast<long long>(costliest));
}

TEST_F(HandOff, SecondStartsExitStatusSaysWhatBecameOfItsCommandLine) {
    const ScriptRun run = Script(
        "./corvink & pid=$!\n"
        "id=$(win); echo \"window=$id\"\n"
        "./corvink -Z nothing.txt; echo \"junk-exit=$?\"\n"
        "./corvink \"$(head -c 70000 /dev/zero | tr '\\0' x)\"; echo \"long-exit=$?\"\n"
        "./corvink -P; echo \"play-exit=$?\"\n"
        "./corvink -Q; echo \"quit-exit=$?\"\n"
        "wait $pid; echo \"first-exit=$?\"\n");
    ASSERT_TRUE(run.exitedWith(0)) << run.output;
    auto v = Values(run.output);
    ASSERT_FALSE(v["window"].empty()) << run.output;
    ExpectValues(v, run.output,
                 {{"junk-exit", "1"},
                  {"long-exit", "2"},
                  {"play-exit", "0"},
                  {"quit-exit", "0"},
                  {"first-exit", "0"}});
}

TEST_F(HandOff, TwoCopiesStartedTogetherLeaveOneRunning) {
    const ScriptRun run = Script(
        "./corvink & a=$!; ./corvink \"$PLAIN\" & b=$!\n"
        "id=$(win); echo \"window=$id\"\n"
        // The second start hands over and ends; the one that runs stays.
        "for i in $(seq 200); do alive=0; for p in $a $b; do "
        "kill -0 $p 2>/dev/null && alive=$((alive+1)); done; [ $alive -le 1 ] && break; "
        "sleep 0.05; done\n"
        "echo \"alive=$alive\"\n"
        "./corvink -Q; echo \"quit-exit=$?\"\n"
        "wait $a; echo \"a-exit=$?\"; wait $b; echo \"b-exit=$?\"\n");
    ASSERT_TRUE(run.exitedWith(0)) << run.output;
    auto v = Values(run.output);
    EXPECT_FALSE(v["window"].empty()) << run.output;
    ExpectValues(v, run.output, {{"alive", "1"}, {"quit-exit", "0"}});
    // The bare start, when it was the one handed over, had nothing usable.
    EXPECT_TRUE(v["a-exit"] == "0" || v["a-exit"] == "1") << run.output;
    EXPECT_EQ(v["b-exit"], "0") << run.output;
}

}  // namespace
}  // namespace cvk::e2e
