// Exact timing in the live player: the play stamps each sound ahead of the
// chart clock for the output frame heard when the frame that reaches its
// object is presented. Every case here catches the play while a start waits
// ahead for its sample and checks, from the rendered output, that no sound is
// heard twice and none is lost.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "play/play_fixture.h"
#include "play/play_seek.h"
#include "support/click_times.h"

namespace cvk::test {
namespace {

constexpr int16_t kLevel = 10000;

class SoundsAhead : public PlayFixture {
  protected:
    void SetUp() override {
        app.settings.exactTiming = true;
        app.audio.device = 1;  // as if live: the look-ahead applies
        app.audio.deviceFrames = 256;
        app.shell.framePeriod_ms = 16.67f;
        writeClick("click.wav", kLevel);
        writeClick("other.wav", -kLevel);
    }
    void TearDown() override { app.audio.device = 0; }

    void writeClick(const std::string& name, int16_t level) {
        const std::vector<int16_t> samples(441, level);  // 10 ms
        ASSERT_TRUE(cvk::testing::WriteSound(folder.file(name), SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                             kRate_hz, 1, samples));
    }
    // Clicks on every quarter of measures 1 to 3 at tempo 120: 2000, 2500,
    // ... 7500 ms. Also written to chart.bme for a reload.
    static std::string Chart(const char* wav = "click.wav") {
        return std::string("#BPM 120\n#WAV01 ") + wav +
               "\n#00111:01010101\n#00211:01010101\n#00311:01010101\n";
    }
    void load(const std::string& text) {
        std::ofstream(folder.file("chart.bme"), std::ios::binary) << text;
        loadChart(text);
    }
    // Frames of 16 ms, the device rendering along, until the chart clock
    // reaches `chart_ms` (or `frames` frames ran).
    void playTo(double chart_ms, int frames = 100000) {
        for (int f = 0; f < frames && app.play.nowTime.toDouble() < chart_ms; ++f) step();
    }
    // A frame and the output of its 16 ms, the device at exactly 44.1 kHz.
    void step() {
        frame(16);
        played_ms += 16;
        renderOnly(played_ms * 441 / 10 - rendered);
    }
    void renderOnly(size_t frames) {
        const std::vector<int16_t> block = render(uint32_t(frames));
        out.insert(out.end(), block.begin(), block.end());
        rendered += frames;
    }
    // Whether a start of the click waits ahead of the output now.
    bool startWaits(int id = 1) {
        uint64_t at = 0;
        return app.chart.sounds[size_t(id)].waitingStamp(app.audio.mixer->outputClock(), at);
    }
    // Onsets of the left channel's clicks of one sign.
    std::vector<size_t> onsets(int sign) const {
        std::vector<int> left(out.size() / 2);
        for (size_t i = 0; i < left.size(); ++i) left[i] = sign * out[2 * i] > 0 ? out[2 * i] : 0;
        return test::Onsets(left, kLevel / 2, 50);
    }
    // Frames each click sounds, one sign.
    size_t loudFrames(int sign) const {
        size_t n = 0;
        for (size_t i = 0; i < out.size(); i += 2) n += sign * out[i] >= kLevel / 2;
        return n;
    }
    // Runs to a chart time just before the click at 2500 ms, when its start
    // waits ahead.
    void catchAStartWaitingAhead() {
        load(Chart());
        playTo(2470);
        ASSERT_LT(app.play.nowTime.toDouble(), 2500.0);
        ASSERT_TRUE(startWaits()) << "the click at 2500 ms is not stamped ahead";
    }

    std::vector<int16_t> out;
    size_t rendered = 0;  // output frames rendered; at 44.1 a ms of played_ms
    size_t played_ms = 0;
};

// The plain play: each click sounds once, whole, 500 ms after the one
// before, and on the output frame at which the frame that reached its time
// ran (within one device period): not a fixed delay after it.
TEST_F(SoundsAhead, EachClickSoundsOnceWhenItsFrameRuns) {
    load(Chart());
    std::vector<size_t> reachedAt;  // output frame when a frame first passed each click
    double next = 2000;
    while (app.play.playState == kStatePlaying && next <= 7500) {
        step();
        if (app.play.nowTime.toDouble() >= next) {
            reachedAt.push_back(out.size() / 2 - 706);
            next += 500;
        }
    }
    playTo(9000, 200);
    const std::vector<size_t> at = onsets(1);
    ASSERT_EQ(at.size(), 12u);
    EXPECT_EQ(loudFrames(1), 12u * 441);
    for (size_t k = 1; k < at.size(); ++k) EXPECT_EQ(at[k] - at[k - 1], 22050u) << k;
    for (size_t k = 0; k < at.size(); ++k)
        EXPECT_NEAR(double(at[k]), double(reachedAt[k]), 16 * 44.1 + 256) << k;
}

// [Main] AudioLatency moves every sound that much earlier against the
// frames, keeping their spacing.
TEST_F(SoundsAhead, AudioLatencyStartsTheSoundsThatMuchEarlier) {
    load(Chart());
    playTo(8000);
    const std::vector<size_t> plain = onsets(1);
    out.clear();
    ReleaseSounds(app.audio, app.chart.sounds);
    OpenOfflineSound(SoundStatesOf(app), kRate_hz, app.hidden.lanePan);
    app.audio.device = 1;
    app.audio.deviceFrames = 256;
    app.audio.schedule = SoundSchedule{};
    app.settings.audioLatency_ms = 30;
    load(Chart());
    playTo(8000);
    const std::vector<size_t> early = onsets(1);
    ASSERT_EQ(plain.size(), 12u);
    ASSERT_EQ(early.size(), 12u);
    for (size_t k = 0; k < early.size(); ++k)
        EXPECT_NEAR(double(plain[k]) - double(early[k]), 30 * 44.1, 44.1) << k;
}

// A device 5 % slower than the chart clock: the schedule takes its rate
// from two-second windows of the output (before the first, it moves every
// other frame), so from then on the clicks come 5 % closer together with no
// further moves, each with its frame.
TEST_F(SoundsAhead, TheScheduleTakesTheOutputsRate) {
    std::string text = "#BPM 120\n#WAV01 click.wav\n";
    for (int m = 1; m <= 6; ++m) text += "#00" + std::to_string(m) + "11:01010101\n";
    load(text);
    std::vector<size_t> reachedAt;
    double next = 2000;
    int64_t movesBy4000 = -1;  // the schedule's moves by two windows into the play
    while (app.play.playState == kStatePlaying) {
        frame(16);
        if (movesBy4000 < 0 && app.play.nowTime.toDouble() >= 4000)
            movesBy4000 = app.audio.schedule.corrections;
        if (app.play.nowTime.toDouble() >= next) {
            reachedAt.push_back(out.size() / 2);
            next += 500;
        }
        played_ms += 16;
        renderOnly(played_ms * 441 / 10 * 95 / 100 - rendered);
    }
    EXPECT_NEAR(app.audio.schedule.rateTrim, 0.05, 0.002);
    EXPECT_EQ(app.audio.schedule.corrections, movesBy4000);  // none after
    const std::vector<size_t> at = onsets(1);
    ASSERT_EQ(at.size(), 24u);
    EXPECT_EQ(loudFrames(1), 24u * 441);
    for (size_t k = 12; k < at.size(); ++k) {
        EXPECT_NEAR(double(at[k] - at[k - 1]), 22050 * 0.95, 3) << k;
        // Up to a frame before the output stood when the frame reaching it ran.
        EXPECT_NEAR(double(at[k]), double(reachedAt[k]) - 8 * 44.1 * 0.95, 8 * 44.1 + 44) << k;
    }
}

// A seek back to measure 1 while the click at 2500 waits: that start is
// dropped, and from the seek on every click sounds once (the one at 2000
// again, from the seek point).
TEST_F(SoundsAhead, SeekDropsTheWaitingStartAndPlaysEachClickOnce) {
    ASSERT_NO_FATAL_FAILURE(catchAStartWaitingAhead());
    SeekBMS(states(), 1);
    playTo(9000);
    const std::vector<size_t> at = onsets(1);
    ASSERT_EQ(at.size(), 13u);  // 2000 before the seek, then 2000 ... 7500
    EXPECT_EQ(loudFrames(1), 13u * 441);
    // The click at the seek point is due at once: it sounds whole, as late
    // as the device needs (a period and the frame), and the schedule then
    // moves back onto the frames before the next.
    EXPECT_LE(at[2] - at[1], 22050u);
    EXPECT_GE(at[2] - at[1], 22050u - 256 - 706);
    for (size_t k = 3; k < at.size(); ++k) EXPECT_EQ(at[k] - at[k - 1], 22050u) << k;
}

// A pause while the click at 2500 waits withdraws its start (nothing sounds
// during the pause) and the play stamps it again after the resume: it sounds
// once, 500 ms of play after the click before it.
TEST_F(SoundsAhead, PauseWithdrawsTheWaitingStartAndTheResumePlaysItOnce) {
    ASSERT_NO_FATAL_FAILURE(catchAStartWaitingAhead());
    const double pausedAt = app.play.nowTime.toDouble();
    PausePlay(states());
    EXPECT_FALSE(startWaits());
    const size_t before = out.size() / 2;
    clock.advance(3000);
    played_ms += 3000;
    renderOnly(played_ms * 441 / 10 - rendered);  // the device runs on through the pause
    ResumePlay(states());
    playTo(9000);
    const std::vector<size_t> at = onsets(1);
    ASSERT_EQ(at.size(), 12u);
    EXPECT_EQ(loudFrames(1), 12u * 441);
    EXPECT_GT(at[1], before + 3000 * 441 / 10);  // not during the pause
    // 500 ms of chart, plus the pause, give or take where the resume put
    // the chart time it paused at (within a device period and a frame).
    EXPECT_NEAR(double(at[1] - at[0]), 22050 + 3000 * 44.1, 256 + 16 * 44.1) << pausedAt;
    for (size_t k = 2; k < at.size(); ++k) EXPECT_EQ(at[k] - at[k - 1], 22050u) << k;
}

// A speed change to 50 % while the click at 2500 waits: it sounds once, at
// the new speed (twice as long), and the clicks after it come 1 s apart.
TEST_F(SoundsAhead, SpeedChangeMovesTheWaitingStartAndPlaysItOnce) {
    ASSERT_NO_FATAL_FAILURE(catchAStartWaitingAhead());
    app.settings.playSpeed = 50;
    ChangeFrequency(SoundStatesOf(app));
    playTo(9000);
    const std::vector<size_t> at = onsets(1);
    ASSERT_EQ(at.size(), 12u);
    // Within the 2500 ms click's stamp, chart time now moved to 50 %:
    // (2500 - now) ms of chart take twice as long.
    for (size_t k = 2; k < at.size(); ++k) EXPECT_NEAR(double(at[k] - at[k - 1]), 44100, 1) << k;
    EXPECT_NEAR(double(loudFrames(1)), 441 + 11 * 882, 11 * 2);
}

// A reload (the same chart from its file) while the click at 2500 waits:
// the waiting start is dropped and the play from the beginning sounds every
// click once.
TEST_F(SoundsAhead, ReloadDropsTheWaitingStartAndPlaysEachClickOnce) {
    ASSERT_NO_FATAL_FAILURE(catchAStartWaitingAhead());
    app.play.playState = kStateLoadRequested;
    step();  // the load
    ASSERT_EQ(app.play.playState, kStatePlaying);
    playTo(9000);
    const std::vector<size_t> at = onsets(1);
    ASSERT_EQ(at.size(), 13u);  // 2000 before the reload, then all twelve
    EXPECT_EQ(loudFrames(1), 13u * 441);
    for (size_t k = 2; k < at.size(); ++k) EXPECT_EQ(at[k] - at[k - 1], 22050u) << k;
}

// A new chart loaded while the old one's click at 2500 waits: no sound of
// the old chart follows, and the new chart's twelve clicks each sound once.
TEST_F(SoundsAhead, NewLoadDropsTheOldChartsWaitingStart) {
    ASSERT_NO_FATAL_FAILURE(catchAStartWaitingAhead());
    const size_t loadAt = out.size() / 2;
    std::ofstream(folder.file("chart.bme"), std::ios::binary) << Chart("other.wav");
    app.play.playState = kStateLoadRequested;
    step();
    ASSERT_EQ(app.play.playState, kStatePlaying);
    playTo(9000);
    const std::vector<size_t> old = onsets(1);
    ASSERT_EQ(old.size(), 1u);  // the click at 2000, before the load
    EXPECT_LT(old[0], loadAt);
    EXPECT_EQ(loudFrames(1), 441u);
    EXPECT_EQ(onsets(-1).size(), 12u);
    EXPECT_EQ(loudFrames(-1), 12u * 441);
}

}  // namespace
}  // namespace cvk::test
