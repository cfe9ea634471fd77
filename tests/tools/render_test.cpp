// corvink-chart render-wav and frame: what the engine sounds and shows on its
// virtual clock, measured from the files the built tool writes.
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/sine_table.h"
#include "render/render_state.h"
#include "support/colour_mix.h"
#include "support/score_text.h"
#include "tools/tool_test.h"

namespace {

using namespace cvk::test;
using cvk::testing::Mix;
using cvk::testing::WriteSound;

// The left channel of a stereo WAV, with its rate.
bool ReadLeft(const std::string& path, std::vector<int>& left, int& rate) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return false;
    std::vector<short> all(size_t(info.frames) * size_t(info.channels));
    sf_read_short(f, all.data(), sf_count_t(all.size()));
    sf_close(f);
    if (info.channels != 2 || (info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16) return false;
    rate = info.samplerate;
    left.resize(size_t(info.frames));
    for (size_t i = 0; i < left.size(); ++i) left[i] = all[2 * i];
    return true;
}

// Frame-quantised starts (ExactTiming off): a sound starts when the frame
// that reaches its object runs.
TEST(RenderWav, EveryClickSoundsWithinOneFramePeriodAfterItsTime) {
    TempDir dir;
    // 30 ms loud, so that a note reached a whole step late (17 ms at
    // --frame-ms 16.667, beyond framePeriod_ms) still sounds its remainder.
    ASSERT_TRUE(WriteClick(dir.file("click.wav")));
    WriteBytes(dir.file("clicks.bme"), kClickChart);
    const ToolRun dump = Tool("dump " + dir.file("clicks.bme"));
    ASSERT_EQ(dump.status, 0);
    const std::vector<double> times = NoteTimes(dump.out);
    ASSERT_EQ(times.size(), 15u);
    ASSERT_EQ(times.front(), 0.0);

    for (const char* frame_ms : {"16", "16.667", "5"}) {
        SCOPED_TRACE(frame_ms);
        const double period = std::ceil(std::stod(frame_ms));
        const ToolRun run = Tool(std::string("render-wav --exact-timing 0 --frame-ms ") + frame_ms +
                                     " " + dir.file("clicks.bme") + " " + dir.file("out.wav"),
                                 true);
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("PERFECT 15 GREAT 0 GOOD 0 BAD 0 POOR 0 SCORE 100000 EXSCORE 30"),
                  std::string::npos)
            << run.out;
        std::vector<int> left;
        int rate = 0;
        ASSERT_TRUE(ReadLeft(dir.file("out.wav"), left, rate));
        ASSERT_EQ(rate, 44100);
        const std::vector<size_t> onsets = Onsets(left, 3000);
        ASSERT_EQ(onsets.size(), times.size());
        // The note at the start time is on time: the first sample sounds it.
        EXPECT_EQ(onsets[0], 0u);
        for (size_t i = 0; i < times.size(); ++i) {
            const double at_ms = onsets[i] * 1000.0 / rate;
            EXPECT_GE(at_ms, times[i] - 1000.0 / rate) << "note " << i;
            EXPECT_LE(at_ms, times[i] + period) << "note " << i;
        }
    }
}

// Exact timing (the default): every click on the sample of its chart time,
// whatever the frame period, under tempo changes, stops, thirds and a 3/4
// measure; at other speeds its time divided by the speed.
TEST(RenderWav, EveryClickStartsOnTheSampleOfItsChartTime) {
    TempDir dir;
    ASSERT_TRUE(WriteClick(dir.file("click.wav")));
    WriteBytes(dir.file("clicks.bme"), ClickChartWithThreeFour());
    const ToolRun dump = Tool("dump " + dir.file("clicks.bme"));
    ASSERT_EQ(dump.status, 0);
    const std::vector<double> times = NoteTimes(dump.out);
    ASSERT_EQ(times.size(), 19u);

    struct Case {
        const char* frame_ms;
        int speed;
        double within;  // samples
    };
    // At another speed a voice goes through a bus of its rate at its own
    // phase; the onset is the first sample above the threshold.
    const Case cases[] = {{"16", 100, 1.0},    {"16.667", 100, 1.0}, {"33", 100, 1.0},
                          {"16.667", 75, 1.0}, {"16", 150, 1.0},     {"33", 50, 1.0},
                          {"16.667", 200, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.frame_ms) + " ms, " + std::to_string(c.speed) + " %");
        const ToolRun run = Tool(std::string("render-wav --frame-ms ") + c.frame_ms + " --speed " +
                                     std::to_string(c.speed) + " " + dir.file("clicks.bme") + " " +
                                     dir.file("out.wav"),
                                 true);
        ASSERT_EQ(run.status, 0) << run.out;
        // The judgement still takes the raw lateness: 33 ms frames give GREATs.
        EXPECT_NE(run.out.find("SCORE 100000"), std::string::npos) << run.out;
        std::vector<int> left;
        int rate = 0;
        ASSERT_TRUE(ReadLeft(dir.file("out.wav"), left, rate));
        const std::vector<size_t> onsets = Onsets(left, 3000);
        ASSERT_EQ(onsets.size(), times.size());
        for (size_t i = 0; i < times.size(); ++i) {
            const double want = times[i] * 100.0 / c.speed * rate / 1000.0;
            EXPECT_NEAR(double(onsets[i]), want, c.within) << "note " << i;
        }
    }
}

// Both channels of a stereo WAV, interleaved.
bool ReadStereo(const std::string& path, std::vector<short>& all) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return false;
    all.resize(size_t(info.frames) * size_t(info.channels));
    sf_read_short(f, all.data(), sf_count_t(all.size()));
    sf_close(f);
    return info.channels == 2;
}

// A 1 s tone on one lane retriggered on another while it sounds, a sound at
// another rate retriggered the same way and a background tone: with exact
// timing the samples are the same whatever the frame period, and with the
// surround pans (--hidden 256) a retrigger takes its new pan with its start,
// not a frame before it.
TEST(RenderWav, TheSamplesDoNotDependOnTheFramePeriod) {
    TempDir dir;
    ASSERT_TRUE(WriteSound(dir.file("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1,
                           cvk::testing::Sine(44100, 1, 440.0, 44100, 12000)));
    ASSERT_TRUE(WriteSound(dir.file("b.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1,
                           cvk::testing::Sine(22050, 1, 1000.0, 22050, 8000)));
    ASSERT_TRUE(WriteSound(dir.file("c.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2,
                           cvk::testing::Sine(4 * 48000, 2, 300.0, 48000, 3000)));
    // 120 BPM: measure 1 starts at 2000 ms; the retriggers at 2500 and 2625 ms.
    WriteBytes(dir.file("pan.bms"),
               "#PLAYER 1\n#BPM 120\n#WAV01 a.wav\n#WAV02 b.wav\n#WAV03 c.wav\n"
               "#00101:03\n#00111:01\n#00114:00010000\n#00112:02\n#00116:"
               "00000000000200000000000000000000\n");
    for (const char* hidden : {"", "--hidden 256 "}) {
        SCOPED_TRACE(hidden);
        std::vector<short> first;
        for (const char* frame_ms : {"16", "7", "16.667", "33"}) {
            SCOPED_TRACE(frame_ms);
            const ToolRun run =
                Tool(std::string("render-wav ") + hidden + "--frame-ms " + frame_ms + " " +
                         dir.file("pan.bms") + " " + dir.file("out.wav"),
                     true);
            ASSERT_EQ(run.status, 0) << run.out;
            std::vector<short> all;
            ASSERT_TRUE(ReadStereo(dir.file("out.wav"), all));
            ASSERT_GT(all.size(), size_t(2 * 44100 * 3));
            if (first.empty()) {
                first = all;
                // The pans are there to be heard: lane 11 sits left of centre
                // and lane 14 right of it, so from 2500 ms the balance turns.
                auto level = [&](size_t from, int side) {
                    double e = 0;
                    for (size_t i = from; i < from + 441; ++i)
                        e += double(all[2 * i + side]) * all[2 * i + side];
                    return std::sqrt(e / 441);
                };
                const double before = level(2400 * 441 / 10, 1) / level(2400 * 441 / 10, 0);
                const double after = level(2550 * 441 / 10, 1) / level(2550 * 441 / 10, 0);
                if (*hidden) {
                    EXPECT_GT(after, 1.3 * before);
                }
                continue;
            }
            const size_t n = std::min(first.size(), all.size());
            size_t differ = 0, at = n;
            for (size_t i = 0; i < n; ++i)
                if (first[i] != all[i]) {
                    if (at == n) at = i;
                    ++differ;
                }
            EXPECT_EQ(differ, 0u) << "first at " << (at / 2) * 1000.0 / 44100 << " ms";
        }
    }
}

// The pitch bend (--hidden 8) re-tunes every sound once a frame to
// round(Sin256(round(clock x 0.1)) x 20 + speed) percent, the clock being the
// session's millisecond clock: an 8 s 440 Hz tone started at 2 s and again at
// 10 s of chart time swings from 352 to 528 Hz at normal speed with a 2.56 s
// period, with exact timing as without it, and likewise from sounds at other
// rates, at other speeds, on both usual outputs and for other frame periods.
// Each cycle of the tone that lies inside one frame is measured and must be
// within 0.5 % of that frame's value; which clock reading and which frame
// phase the render has are found by trying them all.
TEST(RenderWav, ThePitchBendFollowsEveryFramesValue) {
    struct Case {
        int source_hz, out_hz, speed, frame_ms;
        const char* exact;
    };
    const Case cases[] = {{44100, 44100, 100, 16, "1"},
                          {44100, 44100, 100, 16, "0"},
                          {22050, 48000, 150, 7, "1"},
                          {8000, 44100, 50, 33, "1"}};
    const std::array<float, 256> table = cvk::RenderState::MakeSinTable();
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.source_hz) + " Hz at " + std::to_string(k.speed) + " % on " +
                     std::to_string(k.out_hz) + ", frames of " + std::to_string(k.frame_ms) +
                     " ms, exact timing " + k.exact);
        TempDir dir;
        ASSERT_TRUE(WriteSound(dir.file("tone.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, k.source_hz,
                               1,
                               cvk::testing::Sine(8 * k.source_hz, 1, 440.0, k.source_hz, 12000)));
        WriteBytes(dir.file("bend.bms"),
                   "#PLAYER 1\n#BPM 120\n#WAV01 tone.wav\n#00101:01\n#00501:01\n");
        const ToolRun run = Tool("render-wav --hidden 8 --frame-ms " + std::to_string(k.frame_ms) +
                                     " --rate " + std::to_string(k.out_hz) + " --speed " +
                                     std::to_string(k.speed) + " --exact-timing " + k.exact + " " +
                                     dir.file("bend.bms") + " " + dir.file("out.wav"),
                                 true);
        ASSERT_EQ(run.status, 0) << run.out;
        std::vector<int> left;
        int rate = 0;
        ASSERT_TRUE(ReadLeft(dir.file("out.wav"), left, rate));
        ASSERT_EQ(rate, k.out_hz);
        // Chart time in ms of the output.
        const double scale = 100.0 / k.speed;
        // Rising zero crossings, between samples, from just after the first
        // start to the end of the second sound.
        std::vector<double> zc;
        for (size_t i = size_t(2.05 * scale * rate);
             i + 1 < left.size() && i < size_t(17.9 * scale * rate); ++i)
            if (left[i] < 0 && left[i + 1] >= 0)
                zc.push_back(double(i) + double(-left[i]) / double(left[i + 1] - left[i]));
        ASSERT_GT(zc.size(), 6000u);  // about 7000 cycles at any speed
        // The cycles, in ms of the output, and their frequencies.
        struct Cycle {
            double from, to, hz;
        };
        std::vector<Cycle> cycles;
        double lo = 1e9, hi = 0;
        for (size_t i = 1; i < zc.size(); ++i) {
            const Cycle c{zc[i - 1] * 1000 / rate, zc[i] * 1000 / rate, rate / (zc[i] - zc[i - 1])};
            // Not across the second start (a frame later without exact
            // timing).
            if (c.from < (10000 + 40) * scale && c.to > (10000 - 10) * scale) continue;
            cycles.push_back(c);
            lo = std::min(lo, c.hz);
            hi = std::max(hi, c.hz);
        }
        EXPECT_NEAR(lo, 4.4 * (k.speed - 20), 4.4 * (k.speed - 20) * 0.005);
        EXPECT_NEAR(hi, 4.4 * (k.speed + 20), 4.4 * (k.speed + 20) * 0.005);
        // Frame j holds output times [phase + F j, phase + F (j + 1)) and
        // bends by the clock at its start, that time + offset.
        const double F = k.frame_ms;
        size_t bestBad = cycles.size();
        int bestOffset = 0, bestPhase = 0;
        for (int offset = 0; offset < 2560 && bestBad > 0; ++offset) {
            for (int phase = 0; phase < k.frame_ms; ++phase) {
                size_t bad = 0;
                for (const Cycle& c : cycles) {
                    const double j = std::floor((c.from - phase) / F);
                    if (std::floor((c.to - phase) / F) != j) continue;  // across two frames
                    const double clock = phase + F * j + offset;
                    const int32_t index = int32_t(std::nearbyint(clock * 0.1));
                    const int p = int(std::nearbyint(double(cvk::Sin256(table, index) * 20.0f) +
                                                     double(k.speed)));
                    if (std::fabs(c.hz / (4.4 * p) - 1) > 0.005 && ++bad >= bestBad) break;
                }
                if (bad < bestBad) {
                    bestBad = bad;
                    bestOffset = offset;
                    bestPhase = phase;
                }
            }
        }
        EXPECT_EQ(bestBad, 0u) << "of " << cycles.size() << " cycles; clock offset " << bestOffset
                               << " ms, frame phase " << bestPhase << " ms";
    }
}

TEST(RenderWav, FromAStartMeasureTheBackgroundSoundGoesOnAtItsOffset) {
    TempDir dir;
    // Ten seconds of a quiet 1 kHz tone with clicks 5.0 s and 6.5 s in.
    std::vector<int16_t> bgm(441000);
    for (size_t i = 0; i < bgm.size(); ++i)
        bgm[i] = int16_t(3000 * std::sin(2 * M_PI * 1000.0 * double(i) / 44100.0));
    for (size_t at : {size_t(220500), size_t(286650)})
        for (size_t k = 0; k < 8; ++k) bgm[at + k] = 32000;
    ASSERT_TRUE(WriteSound(dir.file("bgm.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, bgm));
    // 120 BPM: measure 2 starts 4 s into the background sound.
    WriteBytes(dir.file("bgm.bms"), "#BPM 120\n#WAV01 bgm.wav\n#00001:01\n#00311:02\n");
    const ToolRun run =
        Tool("render-wav --start-measure 2 " + dir.file("bgm.bms") + " " + dir.file("out.wav"));
    ASSERT_EQ(run.status, 0);
    std::vector<int> left;
    int rate = 0;
    ASSERT_TRUE(ReadLeft(dir.file("out.wav"), left, rate));
    // The tone from the very first samples.
    double energy = 0;
    for (size_t i = 0; i < 441; ++i) energy += double(left[i]) * left[i];
    EXPECT_GT(std::sqrt(energy / 441), 300.0);
    const std::vector<size_t> clicks = Onsets(left, 12000);
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_NEAR(clicks[0] * 1000.0 / rate, 1000.0, 2.0);
    EXPECT_NEAR(clicks[1] * 1000.0 / rate, 2500.0, 2.0);
    // It ends with the sound: 6 s of it were left.
    EXPECT_NEAR(left.size() * 1000.0 / rate, 6000.0, 40.0);
}

TEST(RenderWav, BadArgumentsAndCharts) {
    TempDir dir;
    WriteBytes(dir.file("empty.bms"), "#TITLE nothing\n");
    EXPECT_EQ(Tool("render-wav " + dir.file("empty.bms") + " " + dir.file("o.wav")).status, 1);
    EXPECT_EQ(Tool("render-wav " + dir.file("missing.bms") + " " + dir.file("o.wav")).status, 2);
    EXPECT_EQ(Tool("render-wav --frame-ms 0 " + dir.file("empty.bms") + " x.wav").status, 2);
    EXPECT_EQ(Tool("render-wav --rate 12 " + dir.file("empty.bms") + " x.wav").status, 2);
    EXPECT_EQ(Tool("frame " + dir.file("empty.bms") + " x.png").status, 2);  // no --at
    EXPECT_FALSE(fs::exists(dir.file("o.wav")));
    // Every sound missing: the chart plays silently to its end.
    WriteBytes(dir.file("silent.bms"), "#BPM 240\n#WAV01 gone.wav\n#00011:01010101\n");
    const ToolRun run =
        Tool("render-wav " + dir.file("silent.bms") + " " + dir.file("s.wav"), true);
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("PERFECT 4 "), std::string::npos) << run.out;
    std::vector<int> left;
    int rate = 0;
    ASSERT_TRUE(ReadLeft(dir.file("s.wav"), left, rate));
    EXPECT_TRUE(Onsets(left, 1).empty());
    EXPECT_NEAR(left.size() * 1000.0 / rate, 1000.0, 40.0);  // one measure, then the bar line
    // Another output rate: the same second of play.
    ASSERT_EQ(Tool("render-wav --rate 48000 " + dir.file("silent.bms") + " " + dir.file("s48.wav"))
                  .status,
              0);
    ASSERT_TRUE(ReadLeft(dir.file("s48.wav"), left, rate));
    EXPECT_EQ(rate, 48000);
    EXPECT_NEAR(left.size() * 1000.0 / rate, 1000.0, 40.0);

    // A tempo near 0 makes the chart play for thousands of years: the WAV
    // stops at the longest play asked for (by default what a WAV file can
    // hold), keeps what fits, and the tool says so.
    WriteBytes(dir.file("slow.bms"), "#BPM 120\n#00108:01\n#BPM01 0.00001\n#00211:01\n");
    const ToolRun slow = Tool(
        "render-wav --max-seconds 3 " + dir.file("slow.bms") + " " + dir.file("slow.wav"), true);
    EXPECT_EQ(slow.status, 2);
    EXPECT_NE(slow.out.find("plays longer than 3 s"), std::string::npos) << slow.out;
    ASSERT_TRUE(ReadLeft(dir.file("slow.wav"), left, rate));
    EXPECT_EQ(left.size(), 3u * 44100);
    // An output that cannot be written.
    EXPECT_EQ(
        Tool("render-wav " + dir.file("silent.bms") + " " + dir.file("no/such/dir.wav")).status, 2);
}

// A fault the player would report (a tempo so low that the times overflow)
// ends the tool with status 3 and the fault on standard error; like the
// player, it is logged in error.txt beside the program (here a copy of it).
TEST(RenderWav, AFaultEndsWithStatusThreeAndItsMessage) {
    TempDir dir;
    fs::copy_file(CORVINK_BINARY_DIR "/corvink-chart", dir.file("corvink-chart"));
    WriteBytes(dir.file("fault.bms"), "#BPM01 1e-30\n#00011:01\n#00108:01\n#00211:01\n");
    const std::string cmd = dir.file("corvink-chart") + " render-wav " + dir.file("fault.bms") +
                            " " + dir.file("f.wav") + " 2>&1";
    const ToolRun run = RunCommand(cmd);
    ASSERT_TRUE(run.started);
    ASSERT_NE(run.status, -1) << run.out;  // exited
    EXPECT_EQ(run.status, 3) << run.out;
    EXPECT_NE(run.out.find("ErrorNo.6 Overflow @PlayTimeCount"), std::string::npos) << run.out;
    std::ifstream log(dir.file("error.txt"));
    std::string line;
    ASSERT_TRUE(std::getline(log, line));
    EXPECT_NE(line.find("ErrorNo.6 Overflow @PlayTimeCount/Corvink"), std::string::npos) << line;
}

// FIFOs named error.txt beside the tool and score.txt beside the chart are
// files that cannot be written: the fault still ends the tool with status 3
// and the play with the score record on still ends, neither waiting.
TEST(RenderWav, FifosNamedErrorTxtOrScoreTxtAreNotWaitedOn) {
    TempDir dir;
    fs::copy_file(CORVINK_BINARY_DIR "/corvink-chart", dir.file("corvink-chart"));
    ASSERT_EQ(mkfifo(dir.file("error.txt").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(dir.file("score.txt").c_str(), 0644), 0);
    WriteBytes(dir.file("fault.bms"), "#BPM01 1e-30\n#00011:01\n#00108:01\n#00211:01\n");
    WriteBytes(dir.file("ok.bms"), "#BPM 480\n#00111:01\n");
    const std::string tool = "timeout 20 " + dir.file("corvink-chart") + " render-wav ";
    EXPECT_EQ(
        RunCommand(tool + dir.file("fault.bms") + " " + dir.file("f.wav") + " 2>/dev/null").status,
        3);
    EXPECT_EQ(RunCommand(tool + "--hidden 2 " + dir.file("ok.bms") + " " + dir.file("o.wav") +
                         " 2>/dev/null")
                  .status,
              0);
    EXPECT_TRUE(fs::is_fifo(dir.file("error.txt")));
    EXPECT_TRUE(fs::is_fifo(dir.file("score.txt")));
}

size_t CountColour(const std::vector<uint32_t>& px, uint32_t colour) {
    size_t n = 0;
    for (uint32_t p : px) n += p == colour;
    return n;
}

TEST(Frame, ShowsThePicturesOfItsTime) {
    TempDir dir;
    // Solid pictures: the base from measure 1, the poor picture from the start.
    WriteSolidPng(dir.file("base.png"), 0x30C050);
    WriteSolidPng(dir.file("poor.png"), 0xC03050);
    WriteBytes(dir.file("pic.bms"),
               "#BPM 120\n#BMP01 base.png\n#BMP02 poor.png\n#00104:01\n#00006:02\n"
               "#00011:01\n#00211:01\n");
    struct Case {
        std::string options;
        size_t base, poor;  // whether there are many pixels of each colour
    } cases[] = {
        {"--at 1990", 0, 0},           // before the base picture
        {"--at 2001", 1, 0},           // its first frame (its time is 2000.0001)
        {"--at 2500 --bga 0", 0, 0},   // BGA off
        {"--at 2500 --bga 4", 0, 1},   // always the poor picture
        {"--at 2500 --pause", 1, 0},   // paused, the picture stays
        {"--at 9000 --skin 1", 0, 0},  // after the end: idle, nothing shown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const ToolRun run =
            Tool("frame " + c.options + " " + dir.file("pic.bms") + " " + dir.file("f.png"));
        ASSERT_EQ(run.status, 0);
        int w = 0, h = 0;
        std::vector<uint32_t> px;
        ASSERT_TRUE(ReadPng(dir.file("f.png"), w, h, px));
        ASSERT_EQ(w, 587);
        ASSERT_EQ(h, 256);
        EXPECT_EQ(CountColour(px, 0x30C050) > 20000, c.base == 1);
        EXPECT_EQ(CountColour(px, 0xC03050) > 20000, c.poor == 1);
    }
}

// Pixels within 1 of `colour` in each channel.
size_t CountNear(const std::vector<uint32_t>& px, uint32_t colour) {
    size_t n = 0;
    for (uint32_t p : px) {
        bool near = true;
        for (int shift : {0, 8, 16})
            near = near && std::abs(int(p >> shift & 0xFF) - int(colour >> shift & 0xFF)) <= 1;
        n += near;
    }
    return n;
}

// bmson pictures from bga_header through the #BMP finder: bga_events the
// base, layer_events the layer, poor_events the poor picture; an opaque
// layer's black is drawn (no colour key), where the same picture in a BMS
// chart lets the base show through; a picture with alpha is blended by it
// over the base, where a BMS chart draws it composed over black and keyed.
TEST(Frame, BmsonPicturesHaveNoColourKey) {
    TempDir dir;
    WriteSolidPng(dir.file("base.png"), 0x30C050);
    WriteSolidPng(dir.file("black.png"), 0x000000);
    WriteSolidPng(dir.file("poor.png"), 0xC03050);
    {
        // A picture with alpha, all of it transparent: blended by it, the base shows.
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 256, 256, 32, SDL_PIXELFORMAT_RGBA32);
        ASSERT_NE(s, nullptr);
        SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 200, 10, 10, 0));
        ASSERT_EQ(IMG_SavePNG(s, dir.file("clear.png").c_str()), 0);
        // Half transparent: white at 128 above, red at 64 below.
        SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 255, 255, 255, 128));
        const SDL_Rect below{0, 128, 256, 128};
        SDL_FillRect(s, &below, SDL_MapRGBA(s->format, 200, 10, 10, 64));
        ASSERT_EQ(IMG_SavePNG(s, dir.file("half.png").c_str()), 0);
        SDL_FreeSurface(s);
    }
    WriteBytes(dir.file("pic.bmson"), R"({"version":"1.0.0","info":{"init_bpm":120},
      "sound_channels":[{"name":"x.wav","notes":[{"x":1,"y":2880}]}],
      "bga":{"bga_header":[{"id":10,"name":"base.png"},{"id":20,"name":"black.png"},
                           {"id":30,"name":"poor.png"},{"id":40,"name":"clear.png"},
                           {"id":50,"name":"half.png"}],
             "bga_events":[{"y":0,"id":10}],
             "layer_events":[{"y":960,"id":20},{"y":1440,"id":40},{"y":1920,"id":50}],
             "poor_events":[{"y":0,"id":30}]}})");
    WriteBytes(dir.file("pic.bms"),
               "#BPM 120\n#BMP01 base.png\n#BMP02 black.png\n#BMP03 half.png\n"
               "#00004:01\n#00107:02\n#00207:03\n#00311:01\n");
    const uint32_t base = 0x30C050, white = 0xFFFFFF, red = 0xC80A0A;
    struct Case {
        const char* chart;
        const char* at;
        bool base, poor;
        uint32_t above = 0, below = 0;  // the half-transparent layer's two colours
        bool exact = true;              // as they are, or within 1
    } cases[] = {
        {"pic.bmson", "--at 1000", true, false},   // the base alone
        {"pic.bmson", "--at 2500", false, false},  // the black layer over it
        {"pic.bmson", "--at 2500 --bga 4", false, true},
        {"pic.bmson", "--at 3500", true, false},  // the transparent layer: base seen
        // Blended over the base.
        {"pic.bmson", "--at 4500", false, false, Mix(white, 128, base), Mix(red, 64, base), false},
        {"pic.bms", "--at 2500", true, false},  // keyed: the base shows through
        // Composed over black and drawn as it is.
        {"pic.bms", "--at 4500", false, false, 0x808080, 0x320303},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chart) + " " + c.at);
        const ToolRun run =
            Tool("frame " + std::string(c.at) + " " + dir.file(c.chart) + " " + dir.file("f.png"));
        ASSERT_EQ(run.status, 0);
        int w = 0, h = 0;
        std::vector<uint32_t> px;
        ASSERT_TRUE(ReadPng(dir.file("f.png"), w, h, px));
        EXPECT_EQ(CountColour(px, 0x30C050) > 20000, c.base);
        EXPECT_EQ(CountColour(px, 0xC03050) > 20000, c.poor);
        if (c.above) {
            auto count = [&](uint32_t colour) {
                return c.exact ? CountColour(px, colour) : CountNear(px, colour);
            };
            EXPECT_GT(count(c.above), 16000u);
            EXPECT_GT(count(c.below), 16000u);
        }
    }
}

// bmson movies from bga_header draw as its pictures do: an opaque movie's
// black covers the base, where the same movie in a BMS chart lets the base
// show through; a movie with alpha is blended by it over the base, where a
// BMS chart draws it composed over black and keyed.
TEST(Frame, BmsonMoviesHaveNoColourKey) {
    TempDir dir;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 256, 256, 24, SDL_PIXELFORMAT_RGB24);
    ASSERT_NE(s, nullptr);
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0x30, 0xC0, 0x50));
    ASSERT_EQ(IMG_SavePNG(s, dir.file("base.png").c_str()), 0);
    SDL_FreeSurface(s);
    // 64 x 64 movies, shown 256 x 256: black above and blue below; white at
    // alpha 128 above and red at 64 below.
    auto movie = [&](const std::string& top, const std::string& bottom, const std::string& codec,
                     const std::string& name) {
        return RunCommand("ffmpeg -v error -y -f lavfi -i 'color=c=" + top +
                          ":s=64x32:r=10,format=rgba[a];color=c=" + bottom +
                          ":s=64x32:r=10,format=rgba[b];[a][b]vstack' -t 2 " + codec + " '" +
                          dir.file(name) + "'")
                   .status == 0;
    };
    ASSERT_TRUE(movie("black", "0x2040C0", "-c:v png -pix_fmt rgb24", "opaque.avi"));
    ASSERT_TRUE(movie("0xFFFFFF80", "0xC80A0A40", "-c:v qtrle", "alpha.mov"));
    for (const char* name : {"opaque", "alpha"}) {
        const std::string file = std::string(name) == "opaque" ? "opaque.avi" : "alpha.mov";
        WriteBytes(dir.file(std::string(name) + ".bmson"),
                   R"({"version":"1.0.0","info":{"init_bpm":120},
          "sound_channels":[{"name":"x.wav","notes":[{"x":1,"y":2880}]}],
          "bga":{"bga_header":[{"id":1,"name":"base.png"},{"id":2,"name":")" +
                       file + R"("}],
                 "bga_events":[{"y":0,"id":1}],"layer_events":[{"y":960,"id":2}]}})");
        WriteBytes(dir.file(std::string(name) + ".bms"), "#BPM 120\n#BMP01 base.png\n#BMP02 " +
                                                             file + "\n#00004:01\n#00107:02\n" +
                                                             "#00311:01\n");
    }
    const uint32_t base = 0x30C050, blue = 0x2040C0, white = 0xFFFFFF, red = 0xC80A0A;
    struct Case {
        const char* chart;
        uint32_t above, below;  // the colours of the movie's two halves on screen
        bool exact;             // as they are, or within 1
    } cases[] = {
        {"opaque.bmson", 0x000000, blue, true},  // its black drawn
        {"opaque.bms", base, blue, true},        // keyed: the base shows through
        {"alpha.bmson", Mix(white, 128, base), Mix(red, 64, base), false},  // blended
        {"alpha.bms", 0x808080, 0x320303, true},                            // composed over black
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chart);
        const ToolRun run = Tool("frame --at 2500 " + dir.file(c.chart) + " " + dir.file("f.png"));
        ASSERT_EQ(run.status, 0) << run.out;
        int w = 0, h = 0;
        std::vector<uint32_t> px;
        ASSERT_TRUE(ReadPng(dir.file("f.png"), w, h, px));
        // The BGA area's upper and lower halves, as the base picture covers it.
        auto count = [&](uint32_t colour, int y0, int y1) {
            std::vector<uint32_t> part;
            for (int y = y0; y < y1; ++y)
                for (int x = 0; x < w; ++x) part.push_back(px[size_t(y) * size_t(w) + size_t(x)]);
            return c.exact ? CountColour(part, colour) : CountNear(part, colour);
        };
        EXPECT_GT(count(c.above, 0, 128), 30000u);
        EXPECT_GT(count(c.below, 128, 256), 30000u);
        if (c.above != base) {
            EXPECT_LT(CountColour(px, base), 1000u);
        }
    }
}

// A movie's codec keeps its own log lines to itself: a chart whose every file
// loads writes nothing on stderr, also with a WebM that opens libvpx (which
// announces its version) and a movie cut short.
TEST(Frame, MovieCodecsWriteNothingOnStderr) {
    TempDir dir;
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i 'color=c=0xFFFFFF80:s=64x64:r=10,"
                         "format=rgba' -t 1 -c:v libvpx-vp9 -pix_fmt yuva420p '" +
                         dir.file("a.webm") + "'")
                  .status,
              0);
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=s=64x64:r=25 -t 2 -c:v "
                         "mpeg1video '" +
                         dir.file("full.mpg") + "' && head -c 6000 '" + dir.file("full.mpg") +
                         "' > '" + dir.file("cut.mpg") + "'")
                  .status,
              0);
    WriteBytes(dir.file("m.bms"),
               "#BPM 120\n#BMP01 a.webm\n#BMP02 cut.mpg\n#00004:01\n"
               "#00107:02\n");
    const ToolRun err =
        Tool("frame --at 1500 " + dir.file("m.bms") + " " + dir.file("f.png"), true);
    EXPECT_EQ(err.status, 0);
    EXPECT_EQ(err.out, "");
}

// The demo chart's movie starts with measure 8 (12.8 s): a frame 700 ms later
// shows the movie's picture of 0.68 s, the same as decoding it directly.
TEST(Frame, MoviesAreDecodedToTheFrameOfThatTime) {
    TempDir dir;
    const std::string demo = CORVINK_SOURCE_DIR "/data/demo/demo.bme";
    ASSERT_EQ(Tool("frame --at 13500 --bga 1 " + demo + " " + dir.file("a.png")).status, 0);
    ASSERT_EQ(Tool("frame --at 14000 --bga 1 " + demo + " " + dir.file("b.png")).status, 0);
    int w = 0, h = 0;
    std::vector<uint32_t> a, b;
    ASSERT_TRUE(ReadPng(dir.file("a.png"), w, h, a));
    ASSERT_TRUE(ReadPng(dir.file("b.png"), w, h, b));
    // The movie area (its 256 x 192 picture at the top of the BGA area) moved on.
    size_t differing = 0, total = 0;
    for (int y = 40; y < 180; ++y)
        for (int x = 200; x < 400; ++x) {
            ++total;
            differing += a[size_t(y) * 587 + size_t(x)] != b[size_t(y) * 587 + size_t(x)];
        }
    EXPECT_GT(differing, total / 20);
    // The same time twice gives the same picture.
    ASSERT_EQ(Tool("frame --at 13500 --bga 1 " + demo + " " + dir.file("c.png")).status, 0);
    std::vector<uint32_t> c;
    ASSERT_TRUE(ReadPng(dir.file("c.png"), w, h, c));
    EXPECT_EQ(a, c);
    // Started from measure 9 (13.17 s), the movie is sought to its place: at
    // 14.5 s its picture is the one of a play from the start.
    ASSERT_EQ(Tool("frame --at 14500 --bga 1 " + demo + " " + dir.file("d.png")).status, 0);
    ASSERT_EQ(
        Tool("frame --start-measure 9 --at 14500 --bga 1 " + demo + " " + dir.file("e.png")).status,
        0);
    std::vector<uint32_t> d, e;
    ASSERT_TRUE(ReadPng(dir.file("d.png"), w, h, d));
    ASSERT_TRUE(ReadPng(dir.file("e.png"), w, h, e));
    differing = 0;
    for (int y = 0; y < 192; ++y)
        for (int x = 173; x < 429; ++x)
            differing += d[size_t(y) * 587 + size_t(x)] != e[size_t(y) * 587 + size_t(x)];
    EXPECT_EQ(differing, 0u);
}

// With SAVESCORE on, each offline play appends one record whose counts are
// the ones the tool reports, and the same play gives the same check line.
TEST(RenderWav, TheScoreRecordModeWritesOneRecordAPlay) {
    TempDir dir;
    ASSERT_TRUE(WriteClick(dir.file("click.wav")));
    WriteBytes(dir.file("clicks.bme"), std::string("#TITLE Clicks\n") + kClickChart);
    const std::string args = dir.file("clicks.bme") + " " + dir.file("out.wav");
    EXPECT_EQ(Tool("render-wav " + args).status, 0);
    EXPECT_FALSE(fs::exists(dir.file("score.txt"))) << "no record while the mode is off";

    const ToolRun first = Tool("render-wav --hidden 2 " + args, true);
    ASSERT_EQ(first.status, 0) << first.out;
    ASSERT_NE(first.out.find("PERFECT 15 GREAT 0 GOOD 0 BAD 0 POOR 0 SCORE 100000"),
              std::string::npos)
        << first.out;
    std::vector<std::string> lines = Lines(FromShiftJis(Read(dir.file("score.txt"))));
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[2], "TiTle:Clicks   Artist:");
    EXPECT_EQ(lines[7], "1 Player : TotalNote 15  : Score 100000 ");
    EXPECT_EQ(lines[9], "Great 15 . Good 0 . Bad 0 . Poor 0 . MaxCombo 15");

    ASSERT_EQ(Tool("render-wav --hidden 2 " + args).status, 0);
    lines = Lines(FromShiftJis(Read(dir.file("score.txt"))));
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines[13], lines[0]);
    EXPECT_EQ(lines[23], lines[10]) << "the same play gives the same check line";
}

// A play whose timing stops at a negative tempo ends by itself (it used to
// run until --max-seconds), and an unpaired #LNOBJ object is not judged,
// so an all-PERFECT play scores 100000 (it scored 200000).
TEST(RenderWav, PlaysEndAndScoresStayInRange) {
    TempDir dir;
    WriteBytes(dir.file("neg.bms"), "#BPM 240\n#BPM01 -120\n#00111:01\n#00208:01\n");
    WriteBytes(dir.file("ln.bms"), "#BPM 240\n#LNOBJ ZZ\n#00111:01ZZZZ\n");
    WriteBytes(dir.file("chain.bms"), "#BPM 240\n#LNOBJ ZZ\n#00111:01ZZZZZZ\n");
    for (const char* chart : {"neg.bms", "ln.bms", "chain.bms"}) {
        SCOPED_TRACE(chart);
        const ToolRun run = Tool(
            "render-wav --max-seconds 30 " + dir.file(chart) + " " + dir.file("out.wav"), true);
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("PERFECT 1 GREAT 0 GOOD 0 BAD 0 POOR 0 SCORE 100000"),
                  std::string::npos)
            << run.out;
    }
}

// The walking figures of mode 16 are scattered by a fixed seed offline: the
// same picture on every run, and one that differs from a frame without them.
TEST(Frame, HiddenFiguresAreTheSameOnEveryRun) {
    TempDir dir;
    WriteBytes(dir.file("c.bms"), "#BPM 120\n#00111:01\n#00411:01\n");
    const std::string out = dir.file("f.png");
    auto frame = [&](const std::string& options) {
        const ToolRun run =
            Tool("frame --at 3000 " + options + " " + dir.file("c.bms") + " " + out);
        EXPECT_EQ(run.status, 0);
        int w = 0, h = 0;
        std::vector<uint32_t> px;
        EXPECT_TRUE(ReadPng(out, w, h, px));
        return px;
    };
    const std::vector<uint32_t> plain = frame("");
    const std::vector<uint32_t> figures = frame("--hidden 16");
    ASSERT_FALSE(figures.empty());
    EXPECT_EQ(frame("--hidden 16"), figures);
    EXPECT_NE(figures, plain);
    // The figures are white and grey on their keyed-out green.
    EXPECT_GT(CountColour(figures, 0xFFFFFF), CountColour(plain, 0xFFFFFF) + 500);
}

}  // namespace

namespace {

// bmson slices: a continuation plays the file on from the very frame where
// the slice before it stopped; a restart plays it from its start. The same
// with the chart sought into a slice and at another speed.
TEST(RenderWav, BmsonSlicesContinueAndRestartTheFileExactly) {
    TempDir dir;
    // Two seconds of a sawtooth in which no two neighbouring frames repeat.
    std::vector<int16_t> wave(88200);
    for (size_t i = 0; i < wave.size(); ++i) wave[i] = int16_t(int(i * 7919 % 24000) - 12000);
    ASSERT_TRUE(WriteSound(dir.file("saw.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, wave));
    // 120 BPM: pulse 240 is 500 ms, 480 is 1000 ms. A restart on lane 1 at
    // 0, a continuation on lane 2 at 500 ms and a restart on lane 3 at
    // 1000 ms: frames 0-22049, then 22050-44099, then 0 on.
    WriteBytes(dir.file("saw chart.bmson"), R"({"version":"1.0.0","info":{"init_bpm":120},
      "lines":[{"y":0},{"y":720}],
      "sound_channels":[{"name":"saw.wav","notes":[{"x":1,"y":0},{"x":2,"y":240,"c":true},
        {"x":3,"y":480},{"x":4,"y":960,"c":true}]}]})");
    const std::string chart = "\"" + dir.file("saw chart.bmson") + "\"";
    const ToolRun run = Tool("render-wav --rate 44100 " + chart + " " + dir.file("out.wav"));
    ASSERT_EQ(run.status, 0);
    std::vector<int> left;
    int rate = 0;
    ASSERT_TRUE(ReadLeft(dir.file("out.wav"), left, rate));
    ASSERT_GE(left.size(), size_t(44100 + 22050 * 3));
    // The output is the file's frames at the player's volume (one gain for
    // all, taken from the first frame), centre pan: within a rounding step.
    const double gain = double(left[0]) / wave[0];
    ASSERT_GT(gain, 0.3);
    size_t wrong = 0;
    auto expect = [&](size_t out, size_t in, const char* what) {
        if (std::abs(left[out] - wave[in] * gain) > 1.0 && wrong++ < 5)
            ADD_FAILURE() << what << ": output frame " << out << " is " << left[out]
                          << ", file frame " << in << " is " << wave[in];
    };
    for (size_t i = 0; i < 44100; ++i) expect(i, i, "first two slices");
    for (size_t i = 0; i < 22050; ++i) expect(44100 + i, i, "restart");
    // The continuation at 2000 ms goes on from the restart at 1000 ms.
    for (size_t i = 0; i < 22050; ++i) expect(66150 + i, 22050 + i, "continuation after restart");
    EXPECT_EQ(wrong, 0u);

    // Sought into a slice: the seek starts it part-way.
    const ToolRun sought =
        Tool("render-wav --rate 44100 --start-measure 1 " + chart + " " + dir.file("sought.wav"));
    ASSERT_EQ(sought.status, 0);
    std::vector<int> s;
    ASSERT_TRUE(ReadLeft(dir.file("sought.wav"), s, rate));
    ASSERT_GE(s.size(), size_t(44100));
    // Measure 1 starts at 1500 ms, 500 ms into the restart's slice: it
    // sounds from frame 22050, and the continuation takes over on time.
    ASSERT_GE(s.size(), size_t(44100));
    wrong = 0;
    for (size_t i = 0; i < 22050; ++i) {
        if (std::abs(s[i] - wave[22050 + i] * gain) > 1.0) ++wrong;
        if (std::abs(s[22050 + i] - wave[44100 + i] * gain) > 1.0) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
}

// A chart with more sound channels than the 1295 #WAV ids and more slices
// than a mixer of the slots and 8192 more voices has: every channel's file
// loads and every slice sounds, also when a seek starts one part-way. Each
// channel's file is a constant level of its own, so the output at a slice's
// middle tells which channel sounds there.
TEST(RenderWav, EveryBmsonChannelAndSliceSoundsPastThe1295th) {
    TempDir dir;
    constexpr int kChannels = 1400;       // one note each, 10 ms apart
    constexpr int kContinuations = 7100;  // on one more channel, a pulse apart
    const auto level = [](int ci) { return 1000 + 8 * ci; };
    // 150 BPM at 240 pulses a quarter note: a pulse is 1/600 s, 6 pulses 10 ms.
    std::string notes;
    for (int ci = 0; ci < kChannels; ++ci) {
        ASSERT_TRUE(WriteSound(dir.file("c" + std::to_string(ci) + ".wav"),
                               SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1,
                               std::vector<int16_t>(441, int16_t(level(ci)))));
        notes += std::string(ci ? "," : "") + R"({"name":"c)" + std::to_string(ci) +
                 R"(.wav","notes":[{"x":)" + std::to_string(1 + ci % 7) + R"(,"y":)" +
                 std::to_string(6 * ci) + "}]}";
    }
    const int firstPulse = 6 * kChannels;  // 14 s
    ASSERT_TRUE(WriteSound(dir.file("long.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1,
                           std::vector<int16_t>(44100 * 13, int16_t(-5000))));
    notes += R"(,{"name":"long.wav","notes":[)";
    for (int k = 0; k < kContinuations; ++k)
        notes += std::string(k ? "," : "") + R"({"x":)" + std::to_string(1 + k % 7) + R"(,"y":)" +
                 std::to_string(firstPulse + k) + (k ? R"(,"c":true})" : "}");
    notes += "]}";
    // A bar line at pulse 7803, half-way into channel 1300's slice.
    WriteBytes(dir.file("many.bmson"),
               R"({"version":"1.0.0","info":{"init_bpm":150,"mode_hint":"beat-7k"},)"
               R"("lines":[{"y":0},{"y":7803}],"sound_channels":[)" +
                   notes + "]}");
    const ToolRun run =
        Tool("render-wav --rate 44100 " + dir.file("many.bmson") + " " + dir.file("out.wav"), true);
    // No load summary: nothing was left out (the score line only).
    ASSERT_EQ(run.out.rfind("PERFECT 8500 ", 0), 0u) << run.out;
    ASSERT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    std::vector<int> left;
    int rate = 0;
    ASSERT_TRUE(ReadLeft(dir.file("out.wav"), left, rate));
    ASSERT_GE(left.size(), size_t(44100 * 14 + kContinuations * 147 / 2));
    const double gain = double(left[220]) / level(0);
    ASSERT_GT(gain, 0.3);
    int wrong = 0;
    auto expect = [&](size_t frame, int in, const std::string& what) {
        if (std::abs(left[frame] - in * gain) > 2.0 && wrong++ < 5)
            ADD_FAILURE() << what << ": output frame " << frame << " is " << left[frame] << ", not "
                          << in * gain;
    };
    for (int ci = 0; ci < kChannels; ++ci)
        expect(size_t(ci) * 441 + 220, level(ci), "channel " + std::to_string(ci));
    // A pulse is 73.5 frames: the middle of slice k lies 36 frames in.
    for (int k = 0; k < kContinuations; ++k)
        expect(size_t(44100 * 14 + k * 73.5 + 36), -5000, "slice " + std::to_string(k));
    EXPECT_EQ(wrong, 0);

    // From measure 1 (13005 ms) channel 1300 sounds at once, 5 ms into its
    // slice, and the channels after it follow on time.
    const ToolRun sought = Tool("render-wav --rate 44100 --start-measure 1 " +
                                dir.file("many.bmson") + " " + dir.file("sought.wav"));
    ASSERT_EQ(sought.status, 0);
    ASSERT_TRUE(ReadLeft(dir.file("sought.wav"), left, rate));
    ASSERT_GE(left.size(), size_t(44100));
    wrong = 0;
    expect(100, level(1300), "sought into channel 1300");
    for (int ci = 1301; ci < kChannels; ++ci)
        expect(size_t(ci - 1300) * 441, level(ci), "channel " + std::to_string(ci));
    EXPECT_EQ(wrong, 0);
}

}  // namespace
