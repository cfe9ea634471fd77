// Seeking and loading driven through the play phase (CountMain) frame by
// frame on the virtual clock, with the offline mixer rendered alongside.
#include <gtest/gtest.h>

#include "load/load_fixture.h"

namespace cvk::test {
namespace {

// 120 BPM, two seconds a measure: a 10 s background sound from 0, a long note
// from measure 1 to measure 3 with a 6 s sound, a key click in measure 0.
constexpr const char* kChart =
    "#TITLE engine\n#BPM 120\n#WAV01 bgm.wav\n#WAV02 long.wav\n#WAV03 click.wav\n"
    "#00001:01\n#00011:03\n#00151:02\n#00351:02\n";

class EngineSeek : public LoadFixture {
  protected:
    void SetUp() override {
        LoadFixture::SetUp();
        writeSeekSounds();
        writeChart("e.bms", kChart);
    }
    // Plays `ms` of real time in 16 ms frames, rendering the mixer in step,
    // and checks that every output frame is the two ramps continuing from
    // `bgm` and `held` (advanced as they go).
    void playAndExpectBothRamps(uint32_t ms, int64_t& bgm, int64_t& held) {
        for (uint32_t t = 0; t < ms; t += 16) {
            frame(16);
            const std::vector<int16_t> out = render(kOutputRate_hz * 16 / 1000);
            for (size_t k = 0; k < out.size() / 2; ++k, ++bgm, ++held) {
                const int32_t want = RampSample(bgm) + RampSample(held);
                ASSERT_EQ(out[2 * k], want) << "at " << t << " ms, frame " << k;
                ASSERT_EQ(out[2 * k + 1], want) << "at " << t << " ms, frame " << k;
            }
        }
    }
    const JudgeDisplay& side1() const { return app->play.judgeDisplays[0]; }
};

TEST_F(EngineSeek, AStartMeasureLoadPlaysOnFromTheOffsetsAndJudgesTheHeldLongNoteAtItsEnd) {
    app->settings.chartPath = path("e.bms");
    app->play.startMeasure = 2;
    app->play.playState = kStateLoadRequested;
    frame(0);  // CountMain loads, and seeks to measure 2
    ASSERT_EQ(app->play.playState, kStatePlaying);
    ASSERT_EQ(app->play.nowTime, measureStart(2));

    int64_t bgm = FrameAt(measureStart(2));
    int64_t held = FrameAt(measureStart(2) - measureStart(1));
    // Up to just before measure 3 nothing restarts or starts again: the mix
    // is the two sounds running on.
    playAndExpectBothRamps(1900, bgm, held);
    EXPECT_EQ(side1().count[0] + side1().count[1], 0) << "nothing judged while the note is held";

    for (int i = 0; i < 20 && app->play.nowTime < measureStart(3) + Fixed::FromInt(20); ++i)
        frame(16);
    EXPECT_EQ(side1().count[0], 1) << "the long note's end, reached on time, is PERFECT";
    EXPECT_EQ(app->play.nowMeasure, 3);
}

TEST_F(EngineSeek, ASeekWhilePlayingRestartsTheSoundsThatWouldStillSound) {
    load("e.bms");
    ASSERT_EQ(app->play.playState, kStatePlaying);
    for (int i = 0; i < 150; ++i) {  // 2.4 s in: past the long note's start
        frame(16);
        render(kOutputRate_hz * 16 / 1000);
    }
    ASSERT_GT(app->play.nowTime, measureStart(1));

    SeekBMS(PlayStatesOf(*app), 2);  // as the seek keys do
    int64_t bgm = FrameAt(measureStart(2));
    int64_t held = FrameAt(measureStart(2) - measureStart(1));
    playAndExpectBothRamps(480, bgm, held);
    EXPECT_EQ(app->play.nowMeasure, 2);
}

TEST_F(EngineSeek, ASeekPastTheLastMeasureStartsThereAndTheChartEnds) {
    load("e.bms");
    SeekBMS(PlayStatesOf(*app), 40);
    EXPECT_EQ(app->play.nowMeasure, 3);
    int frames = 0;
    while (app->play.playState == kStatePlaying && frames < 300) {
        frame(16);
        render(kOutputRate_hz * 16 / 1000);
        ++frames;
    }
    EXPECT_EQ(app->play.playState, kStateEnding);
    // The bar line after measure 3 ends the chart two seconds after the seek.
    EXPECT_NEAR(frames * 16.0, 2000.0, 32.0);
}

TEST_F(EngineSeek, AChartWhoseEverySoundIsMissingPlaysSilentlyToItsEnd) {
    writeChart("mute.bms",
               "#TITLE mute\n#BPM 240\n#WAV01 gone.wav\n#WAV02 nowhere/x.ogg\n"
               "#00001:01\n#00011:0202\n#00112:02\n");
    load("mute.bms");
    ASSERT_EQ(app->play.playState, kStatePlaying);
    int frames = 0;
    while (app->play.playState != kStateIdle && frames < 500) {
        frame(16);
        for (int16_t v : render(kOutputRate_hz * 16 / 1000)) ASSERT_EQ(v, 0);
        ++frames;
    }
    EXPECT_EQ(app->play.playState, kStateIdle);
    EXPECT_EQ(side1().count[0], 3) << "every note was played and judged";
    EXPECT_NEAR(frames * 16.0, 2000.0, 48.0) << "two measures at 240 BPM";
}

}  // namespace
}  // namespace cvk::test
