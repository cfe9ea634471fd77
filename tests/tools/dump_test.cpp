// Runs the built corvink-chart on fixture charts and checks what it prints.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/tool_run.h"

namespace {

using cvk::test::Dump;
using cvk::test::Has;
using cvk::test::RunCommand;
using cvk::test::ToolRun;

const std::string kFixtures = CORVINK_SOURCE_DIR "/tests/tools/fixtures/";

TEST(ChartDump, ValuesOfTheSampleChart) {
    // sample.bme: 120 BPM; a note at slot 1 of 4 in measure 1; a long note in
    // measure 2 under which a note is removed; an #LNOBJ pair in measure 3;
    // tempo 240 from the table at measure 4; a 192-tick stop in the middle of
    // measure 5 with a note on it; a random block (forced to 2) in measure 6,
    // which is 0.75 long and holds two background sounds.
    ToolRun r = Dump("--random 2 " + kFixtures + "sample.bme");
    ASSERT_EQ(r.status, 0);
    const std::string& o = r.out;
    EXPECT_TRUE(Has(o, "\"initialBpm\":120,"));
    EXPECT_TRUE(Has(o, "\"chartFormat\":2,\"formatName\":\"7KEYS\""));
    EXPECT_TRUE(Has(o, "\"displayTitle\":\"[Trance] Sky / Unknown Artist \""));
    EXPECT_TRUE(Has(o, "\"randomTrace\":\">2/2\""));
    EXPECT_TRUE(Has(o, "\"noteCount\":[6,6,0],\"lastMeasure\":6,\"playTime\":11750.0001"));
    EXPECT_TRUE(Has(o, "\"total\":206,"));
    EXPECT_TRUE(Has(o, "\"lnObj\":1295,"));
    // 32-bit float tick length: bar lines a ten-thousandth late.
    EXPECT_TRUE(Has(
        o, "{\"measure\":1,\"length\":192.0000,\"startTick\":192.0000,\"startTime\":2000.0001}"));
    EXPECT_TRUE(Has(
        o, "{\"measure\":5,\"length\":192.0000,\"startTick\":960.0000,\"startTime\":9000.0001}"));
    EXPECT_TRUE(Has(
        o, "{\"measure\":6,\"length\":144.0000,\"startTick\":1152.0000,\"startTime\":11000.0001}"));
    EXPECT_TRUE(Has(
        o, "\"channel\":9,\"kind\":8192,\"measure\":1,\"position\":240.0000,\"time\":2500.0001"));
    EXPECT_TRUE(Has(o,
                    "\"channel\":9,\"kind\":16384,\"measure\":2,\"position\":384.0000,\"time\":"
                    "4000.0001,\"value\":1,\"side\":1,\"link\":6,\"pending\":true}"));
    EXPECT_TRUE(Has(o,
                    "{\"index\":6,\"channel\":9,\"kind\":16386,\"measure\":2,\"position\":480.0000,"
                    "\"time\":5000.0001,\"value\":1,\"side\":1,\"link\":5,\"pending\":true}"));
    EXPECT_TRUE(Has(o,
                    "\"channel\":11,\"kind\":16386,\"measure\":3,\"position\":672.0000,\"time\":"
                    "7000.0001,\"value\":1295"));
    // The note on the stop keeps the time before it; the stop holds 192 ticks.
    EXPECT_TRUE(Has(
        o, "\"channel\":9,\"kind\":8192,\"measure\":5,\"position\":1056.0000,\"time\":9500.0001"));
    EXPECT_TRUE(Has(o,
                    "\"channel\":29,\"kind\":8192,\"measure\":5,\"position\":1056.0000,\"time\":"
                    "9500.0001,\"value\":192"));
    // The drawn branch (2) holds channel 13; channel 12 of branch 1 is absent.
    EXPECT_TRUE(Has(o, "\"channel\":11,\"kind\":8192,\"measure\":6"));
    EXPECT_FALSE(Has(o, "\"channel\":10,"));
    EXPECT_TRUE(Has(
        o, "\"channel\":2,\"kind\":8192,\"measure\":6,\"position\":1224.0000,\"time\":11375.0001"));
    // The removed note (index 4) is not printed.
    EXPECT_FALSE(Has(o, "\"index\":4,"));
    EXPECT_TRUE(Has(o, "\"bpmValues\":{\"01\":240},\"stopValues\":{\"01\":192},\"bgaDefs\":{}"));

    ToolRun other = Dump("--random 1 " + kFixtures + "sample.bme");
    ASSERT_EQ(other.status, 0);
    EXPECT_TRUE(Has(other.out, "\"channel\":10,\"kind\":8192,\"measure\":6"));
    EXPECT_TRUE(Has(other.out, "\"randomTrace\":\">1/2\""));
}

TEST(ChartDump, MediaRecordsAndEscaping) {
    ToolRun r = Dump("--no-media " + kFixtures + "sample.bme");
    ASSERT_EQ(r.status, 0);
    // kick.wav is missing; KICK.ogg has the same base name in another case.
    EXPECT_TRUE(Has(r.out, "{\"id\":\"01\",\"origin\":\"" + kFixtures + "kick.wav\",\"file\":\"" +
                               kFixtures + "KICK.ogg\",\"problem\":null,\"rate\":0"));
    EXPECT_TRUE(Has(r.out, "{\"id\":\"ZZ\",\"origin\":\"" + kFixtures + "end.wav\",\"file\":null"));

    ToolRun e = Dump(kFixtures + "escapes.bms");
    ASSERT_EQ(e.status, 0);
    EXPECT_TRUE(Has(e.out, "\"title\":\"\\\"Q\\\" \\\\ back\""));
    EXPECT_TRUE(Has(e.out, "\"artist\":\"A\\u0001B\""));
    EXPECT_TRUE(Has(e.out, "\"layer\":\"empty\",\"width\":0,\"height\":0"));
    EXPECT_TRUE(Has(e.out,
                    "\"02\":{\"srcImage\":1,\"left\":0,\"top\":0,\"right\":300,\"bottom\":10,"
                    "\"destX\":5,\"destY\":5}"));
    EXPECT_TRUE(Has(e.out, "\"formatName\":\"5KEYS\""));
}

TEST(ChartDump, OutputIsJson) {
    if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    const std::string cmd = std::string(CORVINK_BINARY_DIR "/corvink-chart dump --random 2 ") +
                            kFixtures +
                            "sample.bme | python3 -c 'import json,sys; json.load(sys.stdin)'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    // The parsed title is the chart's text again.
    const std::string cmd2 = std::string(CORVINK_BINARY_DIR "/corvink-chart dump ") + kFixtures +
                             "escapes.bms | python3 -c 'import json,sys; "
                             "sys.stdout.write(json.load(sys.stdin)[\"title\"])'";
    const ToolRun title = RunCommand(cmd2);
    ASSERT_TRUE(title.started);
    EXPECT_EQ(title.out, "\"Q\" \\ back");
}

TEST(ChartDump, HiddenLoadingModes) {
    ToolRun r = Dump("--random 2 --hidden 1024 " + kFixtures + "sample.bme");
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(Has(r.out, "\"noteCount\":[0,0,0]"));
    EXPECT_TRUE(Has(r.out, "\"channel\":9,\"kind\":4096,\"measure\":2"));  // the long-note end
    EXPECT_FALSE(Has(r.out, "\"kind\":8192,\"measure\":1,"));
}

TEST(ChartDump, ExitStatus) {
    EXPECT_EQ(Dump(kFixtures + "empty.bms").status, 1);
    EXPECT_EQ(Dump(kFixtures + "no-such-chart.bms").status, 2);
    EXPECT_EQ(Dump(kFixtures).status, 2);  // a folder
    EXPECT_EQ(Dump("--random x " + kFixtures + "sample.bme").status, 2);
    EXPECT_EQ(Dump("").status, 2);
}

}  // namespace

namespace {

TEST(ChartDump, DemoChartLoads) {
    const std::string demo = CORVINK_SOURCE_DIR "/data/demo/";
    ToolRun r = Dump("--no-media --random 2 " + demo + "demo.bme");
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(Has(r.out, "\"formatName\":\"7KEYS\""));
    EXPECT_TRUE(Has(r.out, "\"randomTrace\":\">2/2\""));
    EXPECT_TRUE(Has(r.out, "\"lastMeasure\":15,"));
    EXPECT_TRUE(Has(r.out, "\"kind\":16384"));
    EXPECT_TRUE(Has(r.out, "\"channel\":27,"));
    EXPECT_TRUE(Has(r.out, "\"channel\":29,"));
    // Every sound the demo names is there.
    EXPECT_FALSE(Has(r.out, "\"file\":null"));
    EXPECT_TRUE(Has(r.out, "\"file\":\"" + demo + "pad.ogg\""));
}

}  // namespace

namespace {

// A chart naming one real sound (made here with libsndfile) and one that
// does not decode: the dump reports what each slot loaded.
TEST(ChartDump, DecodedSoundsReportRateChannelsAndLength) {
    char tmpl[] = "/tmp/cvk-dump-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = std::string(tmpl) + "/";
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open((dir + "tone.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<short> frames(2 * 11025, 1000);  // half a second
    sf_writef_short(f, frames.data(), 11025);
    sf_close(f);
    std::ofstream(dir + "broken.wav") << "RIFF????WAVEjunk";
    std::ofstream(dir + "c.bms") << "#WAV01 tone.wav\r\n#WAV02 broken.wav\r\n#00111:0102\r\n";

    ToolRun r = Dump(dir + "c.bms");
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(Has(r.out, "\"file\":\"" + dir +
                               "tone.wav\",\"problem\":null,\"rate\":22050,\"channels\":2," +
                               "\"lengthMs\":500"))
        << r.out;
    EXPECT_TRUE(Has(r.out, "\"origin\":\"" + dir + "broken.wav\",\"file\":null,\"problem\":" +
                               "\"cannot decode: damaged or of an unknown kind\",\"rate\":0"))
        << r.out;
    std::filesystem::remove_all(dir);
}

// A chart naming ten PNGs of 16384 x 16384 (32 KB each on disk) and a
// header-only BMP claiming as much: each is refused by its header, with the
// reason in the dump, and the whole load stays far below the 500 MB that a
// single decoded picture of that size would take.
TEST(ChartDump, HugePicturesAreRefusedWithoutTheirMemory) {
    char tmpl[] = "/tmp/cvk-dump-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = std::string(tmpl) + "/";
    const std::string script = CORVINK_SOURCE_DIR "/tests/fixtures/pictures/make_big_picture.py";
    ASSERT_EQ(
        std::system(("python3 '" + script + "' png '" + dir + "big.png' 16384 16384").c_str()), 0);
    ASSERT_EQ(
        std::system(("python3 '" + script + "' bmp '" + dir + "head.bmp' 16384 16384").c_str()), 0);
    ASSERT_LT(std::filesystem::file_size(dir + "big.png"), 300000u);
    std::string chart;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "big" + std::to_string(i) + ".png";
        std::filesystem::copy_file(dir + "big.png", dir + name);
        chart += "#BMP1" + std::to_string(i) + " " + name + "\n";
    }
    chart += "#BMP20 head.bmp\n#00111:01\n";
    std::ofstream(dir + "c.bms") << chart;

    // Run the tool as a direct child, so its own peak memory is measured.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        const std::string tool = CORVINK_BINARY_DIR "/corvink-chart";
        const std::string bms = dir + "c.bms";
        execl(tool.c_str(), tool.c_str(), "dump", bms.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string o;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) o.append(buf, std::size_t(n));
    close(out[0]);
    int status = 0;
    rusage usage{};
    ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (int i = 0; i < 10; ++i) {
        const std::string name = "big" + std::to_string(i) + ".png";
        EXPECT_TRUE(Has(o, "\"origin\":\"" + dir + name +
                               "\",\"file\":null,\"problem\":\"picture too large: 16384 x "
                               "16384 (at most 8192 on a side and 64 megapixels)\","
                               "\"layer\":\"empty\",\"width\":0,\"height\":0,"
                               "\"refused\":\"" +
                               dir + name + ": picture too large: 16384 x 16384"))
            << name;
    }
    EXPECT_TRUE(Has(o, "\"refused\":\"" + dir + "head.bmp: picture too large: 16384 x 16384"));
    const long peak_kB = usage.ru_maxrss;  // Linux reports kilobytes
    EXPECT_LT(peak_kB, 500L * 1000) << "peak " << peak_kB << " kB";
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// The demo chart's real sounds decoded on one job and on eight: the same dump.
TEST(ChartDump, JobsGiveTheSameLoad) {
    const std::string demo = CORVINK_SOURCE_DIR "/data/demo/demo.bme";
    ToolRun one = Dump("--jobs 1 --random 2 " + demo);
    ToolRun many = Dump("--jobs 8 --random 2 " + demo);
    ToolRun cores = Dump("--random 2 " + demo);
    ASSERT_EQ(one.status, 0);
    ASSERT_EQ(many.status, 0);
    EXPECT_TRUE(Has(one.out, "\"rate\":22050"));  // decoded, not only found
    EXPECT_EQ(one.out, many.out);
    EXPECT_EQ(one.out, cores.out);
    EXPECT_EQ(Dump("--jobs 0 " + demo).status, 2);
    EXPECT_EQ(Dump("--jobs many " + demo).status, 2);
}

}  // namespace

namespace {

// A bmson chart through the tool: its measures, times and slices, and a
// file of the older form refused with its reason and status 2.
TEST(ChartDump, BmsonChart) {
    ToolRun r = Dump(kFixtures + "sample.bmson");
    ASSERT_EQ(r.status, 0);
    const std::string& o = r.out;
    EXPECT_TRUE(Has(o, "\"displayTitle\":\"[Test] Sample / Corvink \""));
    EXPECT_TRUE(Has(o, "\"chartFormat\":2,\"formatName\":\"7KEYS\""));
    EXPECT_TRUE(Has(o, "\"noteCount\":[3,3,0]"));
    // 150 BPM: the bar at pulse 1920 comes at 1600 ms (float tick rules:
    // 192 ticks of 8.333333 ms); at 97.5 BPM the half bar to 2880 lasts
    // 1230.77 ms, and the 240-pulse stop there 307.69 ms is not yet in the
    // time of the bar line at its pulse.
    EXPECT_TRUE(Has(o,
                    "{\"measure\":1,\"length\":96.0000,\"startTick\":192.0000,"
                    "\"startTime\":1600.0000}"));
    EXPECT_TRUE(Has(o,
                    "{\"measure\":2,\"length\":192.0000,\"startTick\":288.0000,"
                    "\"startTime\":2830.7692}"));
    EXPECT_TRUE(Has(o, "\"stopTicks\":24.0"));
    // The continuation at 960 picks the file up 800 ms in; the background
    // note at 3000 continues the restart at 1920, stop included:
    // 1230.77 + 307.69 + 153.85 ms.
    EXPECT_TRUE(Has(o, "\"pulse\":960,\"restart\":false,\"startMs\":800.0000,\"endMs\":1600.0000"));
    EXPECT_TRUE(Has(o, "\"pulse\":3000,\"restart\":false,\"startMs\":1692.3077,\"endMs\":null"));

    // The load's one summary line: its missing sound, and with an unknown
    // mode the chart's own problem beside it.
    const std::string summary = cvk::test::Tool("dump " + kFixtures + "sample.bmson", true).out;
    EXPECT_TRUE(Has(summary, "sample.bmson: 1 of 1 sound not loaded: missing.wav (")) << summary;
    const std::string dir = ::testing::TempDir();
    const std::string odd = dir + "odd.bmson";
    std::ofstream(odd) << R"({"version":"1.0","info":{"init_bpm":120,"mode_hint":"keyboard-24k"},
        "sound_channels":[{"name":"../up.wav","notes":[{"x":30,"y":0}]}]})";
    const std::string oddLine = cvk::test::Tool("dump " + odd, true).out;
    // A name that may not be opened is a sound not loaded, as a BMS one is.
    EXPECT_EQ(oddLine, "corvink-chart: " + odd +
                           ": 1 of 1 sound not loaded; 1 problem: ../up.wav (not opened: a \"..\" "
                           "in the path), odd.bmson (mode \"keyboard-24k\" has no lane layout "
                           "here; its notes play as background sounds)\n");
    std::filesystem::remove(odd);
    const std::string old = dir + "old form.bmson";
    std::ofstream(old) << R"({"info":{"initBPM":120},"soundChannel":[]})";
    ToolRun refused = cvk::test::Tool("dump \"" + old + "\"", true);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "corvink-chart: " + old + ": bmson before 1.0 is not supported\n");
    std::filesystem::remove(old);
}

}  // namespace
