// The play phase driven frame by frame on a virtual clock: lateness and the
// start point of sounds, judgement windows, stops and tempo changes inside a
// frame, pausing, long notes, mines, and the end of the chart.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "audio/sound_control.h"
#include "hidden/hidden_modes.h"
#include "play_fixture.h"
#include "shell/wiring.h"

namespace cvk::test {
namespace {

constexpr double kTickTolerance = 0.001;

// Frames (at 44.1 kHz, 16-bit mono) the sound buffer skips for a start `ms` in.
uint32_t StartFrameFor(uint32_t ms) {
    return static_cast<uint32_t>(ToInt32(ms * 88200.0 * 0.001)) / 2;
}

class Engine : public PlayFixture {
  protected:
    // Exact timing on a chart of one key note at 2000 ms (a ramp of `frames`),
    // played to chart time 1990 ms; returns the ramp.
    std::vector<int16_t> exactKeyNoteAt2000(int frames) {
        app.settings.exactTiming = true;
        std::vector<int16_t> ramp = writeRamp("key.wav", frames);
        loadChart("#BPM 120\n#WAV01 key.wav\n#00111:01\n");
        frame(0);  // the first frame puts chart time 0 on output frame 0
        frame(1990);
        return ramp;
    }
};

// A note at 2000 ms (measure 1 at tempo 120) reached `late` ms after its time.
TEST_F(Engine, LatenessDecidesTheStartPointAndTheJudgement) {
    struct Case {
        int rank;
        uint32_t late_ms;
        float framePeriod_ms;
        int32_t judge;
        uint32_t startFrame;  // where the key sound starts
    } cases[] = {
        {1, 5, 16.67f, 0, 0},                   // within a frame: from its start, PERFECT
        {2, 5, 16.67f, 0, 0},                   // PERFECT at every rank
        {0, 5, 16.67f, 0, 0},                   //
        {1, 16, 16.67f, 0, 0},                  // still below framePeriod_ms
        {1, 17, 16.67f, 1, StartFrameFor(17)},  // one frame late: that far in
        {1, 30, 16.67f, 1, StartFrameFor(30)},  // GREAT at rank 1, 30 ms in
        {3, 30, 16.67f, 0, StartFrameFor(30)},  // PERFECT at rank 3
        {1, 30, 33.34f, 1, 0},                  // 30 fps: still within one frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("rank " + std::to_string(c.rank) + ", " + std::to_string(c.late_ms) + " ms");
        const std::vector<int16_t> ramp = writeRamp("key.wav", 20000);
        loadChart("#BPM 120\n#RANK " + std::to_string(c.rank) + "\n#WAV01 key.wav\n#00111:01\n");
        app.shell.framePeriod_ms = c.framePeriod_ms;
        frame(1990);
        EXPECT_EQ(side1().count[0] + side1().count[1], 0);
        frame(10 + c.late_ms);
        EXPECT_EQ(app.play.nowTime, Fixed::FromInt(2000 + c.late_ms));
        EXPECT_EQ(side1().judge, c.judge);
        EXPECT_EQ(side1().count[static_cast<size_t>(c.judge)], 1);
        EXPECT_EQ(side1().combo, 1);
        EXPECT_TRUE(app.play.laneLit[9]);
        EXPECT_EQ(app.play.bombs[9].judge, c.judge);
        const std::vector<int16_t> out = render(8);
        for (uint32_t i = 0; i < 8; ++i) ASSERT_EQ(out[2 * i], ramp[c.startFrame + i]) << i;
        ReleaseSounds(app.audio, app.chart.sounds);
        OpenOfflineSound(SoundStatesOf(app), kRate_hz, app.hidden.lanePan);
    }
}

TEST(Judgement, WindowsByRankAndPlaySpeed) {
    struct Case {
        int32_t rank, playSpeed;
        float lateness;
        int32_t judge;
    } cases[] = {
        {0, 100, 10.0f, 0}, {0, 100, 10.5f, 1},  {0, 100, 20.0f, 1},  {0, 100, 20.5f, 2},
        {0, 100, 40.0f, 2}, {0, 100, 40.5f, 3},  {0, 100, 48.0f, 3},  {0, 100, 48.5f, 4},
        {1, 100, 16.0f, 0}, {1, 100, 32.0f, 1},  {1, 100, 50.0f, 2},  {1, 100, 60.0f, 3},
        {1, 100, 60.5f, 4}, {2, 100, 25.0f, 0},  {2, 100, 50.0f, 1},  {2, 100, 50.5f, 3},
        {2, 100, 61.0f, 4}, {3, 100, 40.0f, 0},  {3, 100, 80.0f, 1},  {3, 100, 80.5f, 4},
        {9, 100, 80.0f, 1}, {-1, 100, 40.0f, 0}, {1, 50, 8.0f, 0},    {1, 50, 8.5f, 1},
        {1, 200, 32.0f, 0}, {1, 200, 64.0f, 1},  {1, 100, -16.0f, 0}, {1, 100, 10572.0f, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JudgementOf(c.rank, c.playSpeed, c.lateness), c.judge)
            << "rank " << c.rank << " speed " << c.playSpeed << " lateness " << c.lateness;
}

TEST(Judgement, Scores) {
    EXPECT_EQ(CalcScore(3, 0, 0, 3), 100000);
    EXPECT_EQ(CalcScore(1, 0, 1, 3), 40000);  // two fifths
    EXPECT_EQ(CalcScore(0, 0, 0, 0), 0);
    EXPECT_EQ(CalcScore(2, 1, 0, 7), 42857);  // rounded down
    EXPECT_EQ(CalcExScore(5, 3), 13);
}

// Which record counts a judgement and which shows it, by #PLAYER.
TEST_F(Engine, JudgementRecordsBySide) {
    struct Case {
        int32_t player;
        int32_t counted0, counted1;  // PERFECT counts of records 0 and 1
        int32_t shownCombo1;         // combo shown beside record 1
    } cases[] = {{1, 2, 0, 2}, {3, 2, 0, 2}, {2, 1, 1, 1}, {4, 1, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("player " + std::to_string(c.player));
        ResetPlay();
        app.chart.player = c.player;
        app.chart.judgeRank = 2;
        app.play.playElapsed = 100;
        JudgeNote(app.play, app.chart, app.settings, 9, 0.0f);
        app.play.playElapsed = 200;
        JudgeNote(app.play, app.chart, app.settings, 20, 0.0f);
        const auto& j = app.play.judgeDisplays;
        EXPECT_EQ(j[0].count[0], c.counted0);
        EXPECT_EQ(j[1].count[0], c.counted1);
        EXPECT_EQ(j[1].comboShown, c.shownCombo1);
        EXPECT_EQ(j[1].visible, kTrue16);
        EXPECT_EQ(j[2].count[0], 2);
        EXPECT_EQ(j[2].judgeTime, 200);
        EXPECT_EQ(j[2].maxCombo, std::max(j[0].maxCombo, j[1].maxCombo));
    }
}

TEST_F(Engine, MergedRecordShowsTheJudgementOfTheRecordThatHasOne) {
    app.chart.judgeRank = 2;
    JudgeNote(app.play, app.chart, app.settings, 9,
              55.0f);  // BAD on side 1; side 2 shows nothing yet
    EXPECT_EQ(app.play.judgeDisplays[0].judge, 3);
    EXPECT_EQ(app.play.judgeDisplays[2].judge, 3);
    EXPECT_EQ(app.play.judgeDisplays[2].combo, 0);
    JudgeNote(app.play, app.chart, app.settings, 20, 0.0f);  // both show one: the better
    EXPECT_EQ(app.play.judgeDisplays[2].judge, 0);
}

// A STOP at measure 1 (tick 192, 2000 ms) at tempo 120, where one tick is
// 10.4167 ms: the position holds for the stop's length of chart time.
TEST_F(Engine, StopHoldsThePositionForItsLength) {
    writeRamp("key.wav", 2000);
    loadChart("#BPM 120\n#WAV01 key.wav\n#STOP01 192\n#00109:01\n#00211:01\n");
    const ChartObject* note = firstOfKind(kKindNormal);
    ASSERT_NE(note, nullptr);
    EXPECT_NEAR(note->time.toDouble(), 6000.0, 0.001);  // 4000 + the 2000 ms stop
    struct Point {
        uint32_t nowTime_ms;
        double nowPos, stopRemain;
    } points[] = {
        {1990, 191.04, 0},   {2000, 192.0, 0}, {2010, 192.0, 191.04}, {3000, 192.0, 96.0},
        {3990, 192.0, 0.96}, {4000, 192.0, 0}, {4010, 192.96, 0},     {4100, 201.6, 0},
    };
    uint32_t t = 0;
    for (const Point& p : points) {
        SCOPED_TRACE(p.nowTime_ms);
        while (t < p.nowTime_ms) {
            frame(10);
            t += 10;
        }
        EXPECT_NEAR(app.play.nowPos.toDouble(), p.nowPos, kTickTolerance);
        EXPECT_NEAR(app.play.stopRemain.toDouble(), p.stopRemain, kTickTolerance);
    }
    run(5990 - t, 10);
    EXPECT_EQ(side1().count[0], 0);
    frame(20);  // the note at 6000 ms is reached on time, at tick 384
    EXPECT_EQ(side1().count[0], 1);
    EXPECT_NEAR(app.play.nowPos.toDouble(), 384.0 + 0.96, kTickTolerance);
}

TEST_F(Engine, StopShorterThanAFrameOnlyShortensItsAdvance) {
    loadChart("#BPM 120\n#STOP01 2\n#00109:01\n#00211:01\n");
    frame(1950);  // 187.2 ticks
    frame(150);   // 14.4 more, of which the stop takes 2
    EXPECT_NEAR(app.play.nowPos.toDouble(), 187.2 + 14.4 - 2.0, kTickTolerance);
    EXPECT_EQ(app.play.stopRemain, Fixed{});
}

// A tempo change at tick 192 (2000 ms) reached by a frame from 1900 to
// 2100 ms: the advance past the change is rescaled from the change's position.
TEST_F(Engine, TempoChangeInsideAFrameRescalesFromItsPosition) {
    struct Case {
        const char* lines;
        float tempo;
        double posAfter;  // 192 + 9.6 ticks at 120 rescaled to the new tempo
    } cases[] = {
        {"#00103:F0\n", 240.0f, 192.0 + 19.2},           // channel 03, hexadecimal
        {"#BPM01 60\n#00108:01\n", 60.0f, 192.0 + 4.8},  // channel 08, the table
        {"#BPM01 180.5\n#00108:01\n", 180.5f, 192.0 + 9.6 * 180.5 / 120.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        loadChart(std::string("#BPM 120\n") + c.lines + "#00211:01\n");
        frame(1900);
        EXPECT_NEAR(app.play.nowPos.toDouble(), 182.4, kTickTolerance);
        frame(200);
        EXPECT_NEAR(app.play.nowPos.toDouble(), c.posAfter, kTickTolerance);
        EXPECT_EQ(app.chart.bpm, c.tempo);
        frame(100);  // the next frame runs at the new tempo throughout
        EXPECT_NEAR(app.play.nowPos.toDouble(), c.posAfter + 9.6 * c.tempo / 120.0, 0.002);
    }
}

// The frame's chart time is a 32-bit float: 2500 ms at 33 % is 825.0000328,
// which as a float is 825.000061 (double arithmetic would keep 825.0000).
TEST_F(Engine, PlaySpeedScalesTheChartClockInSinglePrecision) {
    struct Case {
        int32_t playSpeed;
        uint32_t frame_ms;
        int64_t nowTime_raw;
        double nowPos;
    } cases[] = {
        {50, 1000, 5000000, 48.0},
        {33, 2500, 8250001, 79.2},
        {200, 16, 320000, 3.072},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.playSpeed);
        loadChart("#BPM 120\n#00211:01\n");
        app.settings.playSpeed = c.playSpeed;
        frame(c.frame_ms);
        EXPECT_EQ(app.play.nowTime.raw, c.nowTime_raw);
        EXPECT_NEAR(app.play.nowPos.toDouble(), c.nowPos, kTickTolerance);
    }
}

// Sixteen notes a measure in measures 1 and 2 (every 125 ms from 2000 ms),
// a pause of 10 s in the middle.
TEST_F(Engine, PauseForTenSecondsSkipsAndRepeatsNothing) {
    writeRamp("key.wav", 44100);
    loadChart(
        "#BPM 120\n#WAV01 key.wav\n#00111:01010101010101010101010101010101\n"
        "#00211:01010101010101010101010101010101\n");
    run(3010, 10);
    const int32_t judgedBefore = side1().count[0];
    EXPECT_EQ(judgedBefore, 9);  // 2000, 2125, ... 3000
    const Fixed timeBefore = app.play.nowTime, posBefore = app.play.nowPos;
    const int32_t elapsedBefore = app.play.playElapsed;
    EXPECT_TRUE(app.chart.sounds[1].isPlaying());
    PausePlay(PlayStatesOf(app));
    EXPECT_EQ(app.play.playState, kStatePaused);
    EXPECT_TRUE(app.chart.sounds[1].isPaused());
    run(10000, 16);
    EXPECT_EQ(app.play.nowTime, timeBefore);
    EXPECT_EQ(app.play.nowPos, posBefore);
    EXPECT_EQ(app.play.playElapsed, elapsedBefore);
    EXPECT_EQ(side1().count[0], judgedBefore);
    ResumePlay(PlayStatesOf(app));
    EXPECT_FALSE(app.chart.sounds[1].isPaused());
    EXPECT_TRUE(app.chart.sounds[1].isPlaying());
    frame(16);
    EXPECT_EQ(app.play.nowTime, timeBefore + Fixed::FromInt(16));
    EXPECT_EQ(app.play.playElapsed, elapsedBefore + 16);
    ResumePlay(PlayStatesOf(app));  // a second call in the wrong state is ignored
    EXPECT_EQ(app.play.playState, kStatePlaying);
    EXPECT_EQ(app.play.nowTime, timeBefore + Fixed::FromInt(16));
    run(3000, 16);
    EXPECT_EQ(side1().count[0], 32);
    EXPECT_EQ(side1().maxCombo, 32);
}

// A long note on lane 9 from 2000 to 3000 ms, from a long-note channel and
// from #LNOBJ.
TEST_F(Engine, LongNotesLightHoldAndJudgeAtTheirEnd) {
    for (const char* lines : {"#00151:0101\n", "#LNOBJ 02\n#00111:0102\n"}) {
        SCOPED_TRACE(lines);
        writeRamp("key.wav", 44100);
        writeRamp("end.wav", 44100);
        loadChart(std::string("#BPM 120\n#WAV01 key.wav\n#WAV02 end.wav\n") + lines +
                  "#00211:01\n");
        ASSERT_EQ(app.chart.noteCount[0], 2);
        run(2010, 10);
        const ChartObject* start = firstOfKind(kKindLongHeld);
        ASSERT_NE(start, nullptr);
        EXPECT_TRUE(start->pending);
        EXPECT_TRUE(app.chart.sounds[1].isPlaying());
        EXPECT_TRUE(app.play.laneLit[9]);
        EXPECT_TRUE(app.play.bombs[9].fromLongStart);
        EXPECT_EQ(side1().count[0], 0);  // the start only lights the lane
        for (int f = 0; f < 50; ++f) {
            app.play.laneLit[9] = false;  // the note field lets a light go out after 50 ms
            frame(10);
            EXPECT_TRUE(app.play.laneLit[9]) << f;
        }
        run(480, 10);  // 2990
        EXPECT_EQ(side1().count[0], 0);
        frame(20);
        EXPECT_EQ(side1().count[0], 1);
        EXPECT_FALSE(app.play.bombs[9].fromLongStart);
        EXPECT_FALSE(app.chart.sounds[2].isPlaying());  // the end plays nothing
        frame(10);
        EXPECT_FALSE(start->pending);
        app.play.laneLit[9] = false;
        frame(10);
        EXPECT_FALSE(app.play.laneLit[9]);
        run(1100, 10);
        EXPECT_EQ(side1().count[0], 2);
        EXPECT_EQ(
            CalcScore(side1().count[0], side1().count[1], side1().count[2], app.chart.noteCount[0]),
            100000);
    }
}

// A note at measure 0 and a mine at measure 1 on lane 9; sound 0 is the mine sound.
TEST_F(Engine, MinesOnlyWithAutoPlayBit4) {
    struct Case {
        int32_t autoPlay;
        int bpm;
        float hiSpeed;
        int32_t poors;
    } cases[] = {
        {3, 120, 1.0f, 0}, {2, 120, 1.0f, 0}, {4, 120, 1.0f, 1}, {7, 120, 1.0f, 1},
        {3, 300, 8.0f, 0}, {7, 300, 8.0f, 2},  // a fast scroll keeps it for a second frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("autoPlay " + std::to_string(c.autoPlay) + " hiSpeed " +
                     std::to_string(c.hiSpeed));
        writeRamp("key.wav", 441);
        writeRamp("mine.wav", 44100);
        loadChart("#BPM " + std::to_string(c.bpm) + "\n#WAV01 key.wav\n#00011:01\n#001D1:01\n");
        ASSERT_TRUE(app.chart.sounds[0].init(folder.file("mine.wav")));
        app.settings.autoPlay = c.autoPlay;
        app.settings.hiSpeed = c.hiSpeed;
        run(60000 / c.bpm * 4 + 100, 16);
        EXPECT_EQ(side1().count[4], c.poors);
        EXPECT_EQ(side1().count[0], 1);
        EXPECT_EQ(side1().combo, c.poors ? 0 : 1);
        EXPECT_EQ(app.chart.sounds[0].isPlaying(), c.poors > 0);
        app.chart.sounds[0].stopForce();
    }
}

// The bar line after the last measure (measure 1, 2000 ms) ends the chart;
// the background sound of 3 s that began at 0 is still playing then.
TEST_F(Engine, EndOfChartWaitsForTheLastSoundThenIdlesOrQuits) {
    for (bool singlePlay : {false, true}) {
        SCOPED_TRACE(singlePlay ? "singlePlay" : "stays loaded");
        writeRamp("bgm.wav", 3 * 44100);
        loadChart("#BPM 120\n#WAV01 bgm.wav\n#00001:01\n");
        app.settings.singlePlay = singlePlay;
        auto step = [&] {
            frame(16);
            render(706);  // the mixer plays the frame's 16 ms
        };
        int frames = 0;
        while (app.play.playState == kStatePlaying && frames < 1000) {
            step();
            ++frames;
        }
        EXPECT_EQ(app.play.playState, kStateEnding);
        EXPECT_NEAR(app.play.nowTime.toDouble(), 2000.0, 16.0);
        EXPECT_EQ(app.play.nowMeasure, 0);
        ASSERT_EQ(app.play.endSoundCount, 1);
        EXPECT_EQ(app.play.endSounds[0], 1);
        bool quit = false;
        try {
            while (app.play.playState == kStateEnding && frames < 1000) {
                const bool playing = app.chart.sounds[1].isPlaying();
                step();
                ++frames;
                if (playing) {
                    EXPECT_EQ(app.play.playState, kStateEnding) << frames;
                }
            }
        } catch (const ProcessExit& e) {
            quit = true;
            EXPECT_EQ(e.code, 0);
        }
        EXPECT_EQ(quit, singlePlay);
        EXPECT_FALSE(app.chart.sounds[1].isPlaying());
        if (!singlePlay) {
            EXPECT_EQ(app.play.playState, kStateIdle);
        }
        EXPECT_NEAR(frames * 16.0, 3000.0, 32.0);
        // The chart clock stood still while the end was awaited.
        EXPECT_NEAR(app.play.nowTime.toDouble(), 2000.0, 16.0);
        ReleaseSounds(app.audio, app.chart.sounds);
        OpenOfflineSound(SoundStatesOf(app), kRate_hz, app.hidden.lanePan);
        app.settings.singlePlay = false;
    }
}

TEST_F(Engine, BackgroundSoundsAndImagesStartThatFarInWhenLate) {
    const std::vector<int16_t> ramp = writeRamp("bgm.wav", 20000);
    loadChart("#BPM 120\n#WAV01 bgm.wav\n#00101:01\n#00211:01\n");
    frame(1990);
    frame(50);  // 40 ms late
    EXPECT_EQ(app.chart.sounds[1].playChannel(), 2);
    const std::vector<int16_t> out = render(4);
    EXPECT_EQ(out[0], ramp[StartFrameFor(40)]);
}

TEST_F(Engine, StateTableOfThePlayPhase) {
    loadChart("#BPM 120\n#00211:01\n");
    struct Case {
        int32_t state;
        bool clockMoves, frameCounted;
    } cases[] = {
        {kStateIdle, false, true},
        {kStatePlaying, true, true},
        {kStatePaused, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        app.play.playState = c.state;
        const Fixed before = app.play.nowTime;
        const int32_t framesBefore = app.play.playFrames;
        frame(20);
        EXPECT_EQ(app.play.nowTime != before, c.clockMoves);
        EXPECT_EQ(app.play.playFrames - framesBefore, c.frameCounted ? 1 : 0);
    }
}

TEST_F(Engine, ChartWhoseSoundsAreAllMissingPlaysSilentlyToItsEnd) {
    loadChart("#BPM 240\n#WAV01 gone.wav\n#WAV02 gone2.ogg\n#00001:02\n#00111:0101\n");
    EXPECT_FALSE(app.chart.sounds[1].isInitialized());
    run(2100, 16);
    EXPECT_EQ(side1().count[0], 2);
    EXPECT_EQ(app.play.endSoundCount, 0);
    frame(16);
    EXPECT_EQ(app.play.playState, kStateIdle);
}

// -P on a program that has loaded nothing (or on a chart without objects)
// makes the play phase run on a model with no bar line: its clock passes
// the length 0 at once, so the play ends, and nothing breaks.
TEST(EngineWithoutChart, PlayingAnEmptyModelEndsAtOnce) {
    App app;
    VirtualClock clock(100);
    app.platform.clock = &clock;
    app.play.frameTimer.setClock(&clock);
    app.play.playState = kStatePlaying;
    PausePlay(PlayStatesOf(app));
    ResumePlay(PlayStatesOf(app));
    EXPECT_EQ(app.play.playState, kStatePlaying);
    clock.advance(16);
    CountMain(PlayStatesOf(app));
    EXPECT_EQ(app.play.nowTime, Fixed::FromInt(16));
    EXPECT_EQ(app.play.playState, kStateEnding);
    clock.advance(16);
    CountMain(PlayStatesOf(app));
    EXPECT_EQ(app.play.playState, kStateIdle);
}

// Timing stops at a negative tempo, so the notes after it and the last bar
// line never come due: the play ends once its clock has passed the chart's
// length (the time of the negative tempo), with every note before it judged.
TEST_F(Engine, APlayStoppedByANegativeTempoStillEnds) {
    int saved = 0;
    app.playHooks.saveScore = [&] { ++saved; };
    loadChart("#BPM 240\n#BPM01 -120\n#00111:0101\n#00208:01\n#00311:01\n");
    EXPECT_EQ(app.chart.playTime.toDouble(), app.chart.measures[2].startTime.toDouble());
    int frames = 0;
    while (app.play.playState == kStatePlaying && frames < 1000) {
        frame(16);
        ++frames;
    }
    EXPECT_EQ(app.play.playState, kStateEnding);
    EXPECT_NEAR(app.play.nowTime.toDouble(), app.chart.playTime.toDouble(), 16.0);
    EXPECT_EQ(side1().count[0], 2);
    EXPECT_EQ(saved, 1);
    frame(16);
    EXPECT_EQ(app.play.playState, kStateIdle);
}

// An object of the #LNOBJ id never counts in noteCount (ordering's rule):
// left unpaired it stays an ordinary note, and after an unpaired one the
// next pairs with it as the start of a long note. Neither that note nor the
// end of such a long note is judged (their sounds still play), so every play
// whose judgements are all PERFECT scores exactly 100000.
TEST_F(Engine, UnpairedLnObjObjectsSoundButAreNotJudged) {
    writeRamp("zz.wav", 44100);
    struct Case {
        const char* data;
        int32_t notes, judged;
        bool zzSounds;
    } cases[] = {
        {"#00111:01ZZZZ", 1, 1, true},     // a long note, then an unpaired ZZ
        {"#00111:01ZZZZZZ", 1, 1, true},   // the 2nd ZZ starts a long note the 3rd ends
        {"#00111:ZZ", 0, 0, true},         // ZZ alone
        {"#00111:01ZZ01ZZ", 2, 2, false},  // two long notes, nothing unpaired
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        loadChart(std::string("#BPM 240\n#LNOBJ ZZ\n#WAVZZ zz.wav\n") + c.data + "\n");
        EXPECT_EQ(app.chart.noteCount[0], c.notes);
        bool heard = false;
        for (int f = 0; f < 200 && app.play.playState == kStatePlaying; ++f) {
            frame(16);
            heard = heard || app.chart.sounds[1295].isPlaying();
        }
        EXPECT_EQ(app.play.playState, kStateEnding);
        const JudgeDisplay& j = side1();
        EXPECT_EQ(j.count[0] + j.count[1] + j.count[2] + j.count[3] + j.count[4], c.judged);
        EXPECT_EQ(j.count[0], c.judged);  // 16 ms frames: every judgement is PERFECT
        if (c.notes > 0) {
            EXPECT_EQ(CalcScore(j.count[0], j.count[1], j.count[2], c.notes), 100000);
        }
        if (c.zzSounds) {
            EXPECT_TRUE(heard);
        }
        SoundStop(app.chart.sounds, app.fatal);
    }
}

TEST_F(Engine, TempoZeroIsAFatalErrorInCountPlay) {
    loadChart("#BPM 120\n#00211:01\n");
    app.chart.bpm = 0.0f;
    try {
        frame(16);
        ADD_FAILURE() << "no fatal error";
    } catch (const ProcessExit& e) {
        EXPECT_EQ(e.code, 1);
    }
    std::ifstream log(folder.file("error.txt"));
    const std::string entry((std::istreambuf_iterator<char>(log)),
                            std::istreambuf_iterator<char>());
    EXPECT_NE(entry.find("ErrorNo.11 Division by zero @CountPlay/"), std::string::npos) << entry;
}

}  // namespace
}  // namespace cvk::test

namespace cvk::test {
namespace {

// The player's wiring: the sound slots take the hidden modes' lane pan
// table, so a key sound started on a lane is panned by it.
// Enter held while the window loses focus: the keyboard tables keep the
// last active frame, and the typed words see the keys released, so the word
// flips its mode once, not on every inactive frame; back in focus with
// Enter still held nothing flips either.
TEST_F(Engine, AKeyHeldAcrossAChangeOfFocusTypesNothing) {
    WireModules(app);
    for (const char c : std::string("SIROMARU")) {
        keys.held = {16, c};
        keyFrame(16);
        keys.held = {16};
        keyFrame(16);
    }
    keys.held = {13};
    keyFrame(16);
    EXPECT_EQ(app.hidden.hiddenFlags, kHiddenSiromaru);
    keys.active = false;
    for (int f = 0; f < 5; ++f) keyFrame(16);
    EXPECT_EQ(app.hidden.hiddenFlags, kHiddenSiromaru);
    EXPECT_TRUE(app.play.keys.keyDown[13]);  // the tables are kept
    keys.active = true;
    keyFrame(16);
    EXPECT_EQ(app.hidden.hiddenFlags, kHiddenSiromaru);
}

TEST_F(Engine, LanePanReachesTheMixerThroughTheWiring) {
    WireModules(app);
    EXPECT_TRUE(app.shell.hooks.keyMain);
    EXPECT_TRUE(app.shell.hooks.countMain);
    writeRamp("key.wav", 441);
    loadChart("#BPM 120\n#WAV01 key.wav\n#00113:01\n#00211:01\n");  // lane 11
    // Surround with one player: lane 11 stands in column 12 of the nine, a quarter left.
    app.hidden.hiddenFlags = kHiddenSurround;
    run(2020, 10);
    ASSERT_EQ(side1().count[0], 1);
    EXPECT_FLOAT_EQ(app.hidden.lanePan[11], -25.0f);
    EXPECT_EQ(app.audio.mixer->pan(app.chart.sounds[1].voice()), PanFromPercent(-25.0f));
}

TEST_F(Engine, LoadRequestLoadsTheChartOnTheNextFrame) {
    app.settings.chartPath = folder.file("missing.bme");
    app.play.playState = kStateLoadRequested;
    frame(16);
    EXPECT_EQ(app.play.playState, kStateLoadRequested);  // tried again next frame
    {
        std::ofstream out(folder.file("song.bme"));
        out << "#BPM 120\n#00111:01\n";
    }
    app.settings.chartPath = folder.file("song.bme");
    frame(16);
    EXPECT_EQ(app.play.playState, kStatePlaying);
    EXPECT_GT(app.chart.objectCount, 0);
    frame(2010);  // the clock starts at the end of the load
    EXPECT_EQ(side1().count[0], 1);
}

}  // namespace
}  // namespace cvk::test

namespace cvk::test {
namespace {

// The hidden modes' call points in the walk: chart toggles (#HARLEMSHAKE at
// measure 1 toggles modes 128 and 16), the note hook of mode 128, the flip of
// mode 32 by mode 64, the count hook with the frame's advance, and the score
// record at the end.
TEST_F(Engine, HiddenModeCallPoints) {
    struct Calls {
        int siromaru = 0, harlem = 0, count = 0, score = 0;
        double advance = 0, positionBefore = 0;
    } calls;
    PlayHooks& h = app.playHooks;
    h.initSiromaru = [&] { ++calls.siromaru; };
    h.restartHarlemShake = [&] { ++calls.harlem; };
    h.hiddenCount = [&](Fixed delta) {
        ++calls.count;
        calls.advance -= delta.toDouble();
        EXPECT_LE(delta, Fixed{});
        calls.positionBefore = app.play.nowPos.toDouble();  // called before nowPos moves
    };
    h.saveScore = [&] {
        ++calls.score;
        EXPECT_EQ(app.play.playState, kStateEnding);
    };
    loadChart("#BPM 120\n#HARLEMSHAKE 1\n#00011:01\n#00211:0101\n#00311:01\n");
    app.hidden.hiddenFlags = 64;
    run(2010, 10);  // the note at 0 and the toggles at 2000 ms
    EXPECT_EQ(app.hidden.chartHiddenFlags & (128 | 16), 128 | 16);
    EXPECT_EQ(calls.siromaru, 1);
    EXPECT_EQ(calls.harlem, 0);  // mode 128 came on after the only note so far
    // One frame with a note flips mode 32 once.
    EXPECT_EQ(app.hidden.chartHiddenFlags & 32, 32);
    run(1000, 10);  // the first note of measure 2 at 4000 ms
    run(1000, 10);
    EXPECT_EQ(calls.harlem, 1);
    EXPECT_EQ(app.hidden.chartHiddenFlags & 32, 0);
    run(4000, 10);
    EXPECT_EQ(calls.harlem, 3);
    EXPECT_EQ(calls.score, 1);
    // The advances add up to the position reached, just past the end bar line
    // (4 x 192 ticks); the last call came before the last frame's advance.
    EXPECT_NEAR(calls.advance, app.play.nowPos.toDouble(), 1e-9);
    EXPECT_NEAR(app.play.nowPos.toDouble(), 4 * 192.0 + 0.96, 0.001);
    EXPECT_NEAR(calls.positionBefore, 4 * 192.0, 0.001);
    EXPECT_EQ(calls.count, 801);  // one per frame while playing
}

}  // namespace
// Exact timing: a note at 2000 ms starts on the output sample of its time
// (44.1 frames a ms from the play's start) when the output has not reached
// it yet, whatever the frame's lateness; when the output is past it, at once
// and that far into the sound. The judgement gets the raw lateness.
TEST_F(Engine, ExactStartsLandOnTheSampleOfTheirChartTime) {
    struct Case {
        uint32_t late_ms;      // the frame that reaches the note
        uint32_t rendered_ms;  // the output clock when it runs
        int32_t judge;
    } cases[] = {{5, 1990, 0}, {30, 1990, 1}, {30, 2020, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.late_ms) + " ms late, output at " +
                     std::to_string(c.rendered_ms));
        app.settings.exactTiming = true;
        app.audio.schedule = SoundSchedule{};
        const std::vector<int16_t> ramp = writeRamp("key.wav", 20000);
        loadChart("#BPM 120\n#RANK 1\n#WAV01 key.wav\n#00111:01\n");
        app.shell.framePeriod_ms = 16.67f;
        frame(0);  // the first frame puts chart time 0 on output frame 0
        frame(1990);
        render(c.rendered_ms * 441 / 10);
        frame(10 + c.late_ms);
        const clsSoundBuffer& key = app.chart.sounds[1];
        EXPECT_TRUE(key.isPlaying());  // from the moment the start is scheduled
        EXPECT_EQ(key.startTime(), firstOfKind(kKindNormal)->time);  // the object's time
        EXPECT_EQ(side1().judge, c.judge);
        const std::vector<int16_t> out = render(4000);
        if (c.rendered_ms < 2000) {
            const size_t at = 88200 - c.rendered_ms * 441 / 10;
            EXPECT_EQ(out[2 * (at - 1)], 0);
            for (size_t i = 0; i < 8; ++i) ASSERT_EQ(out[2 * (at + i)], ramp[i]) << i;
        } else {
            const size_t in = (c.rendered_ms - 2000) * 441 / 10;
            for (size_t i = 0; i < 8; ++i) ASSERT_EQ(out[2 * i], ramp[in + i]) << i;
        }
        ReleaseSounds(app.audio, app.chart.sounds);
        OpenOfflineSound(SoundStatesOf(app), kRate_hz, app.hidden.lanePan);
    }
}

// Exact timing: a pause stops the sound on the sample of the chart time it
// pauses at and the resume goes on from exactly there; SoundStop cancels a
// start still waiting for its sample.
TEST_F(Engine, ExactPauseResumeAndStopKeepTheSample) {
    const std::vector<int16_t> ramp = exactKeyNoteAt2000(40000);
    render(1990 * 441 / 10);
    frame(60);  // reaches the note at chart time 2050 (output frame 90405)
    std::vector<int16_t> out = render(882);  // the output, behind the chart, to 2010 ms
    // It starts at 2000 ms (output frame 88200), 441 frames into this block.
    EXPECT_EQ(out[2 * 440], 0);
    EXPECT_EQ(out[2 * 441], ramp[0]);
    PausePlay(
        PlayStatesOf(app));  // at 2050 ms: the sound stops on frame 90405, 2205 frames into it
    out = render(2000);
    EXPECT_EQ(out[2 * 1763], ramp[2204]);
    EXPECT_EQ(out[2 * 1764], 0);
    EXPECT_FALSE(app.chart.sounds[1].isPlaying());
    clock.advance(10000);
    ResumePlay(PlayStatesOf(app));
    out = render(100);
    EXPECT_EQ(out[0], ramp[2205]);  // goes on from the sample it stopped at
    EXPECT_EQ(out[2 * 99], ramp[2304]);

    // A start waiting for its sample is cancelled by SoundStop.
    loadChart("#BPM 120\n#WAV01 key.wav\n#00111:01\n");
    app.audio.schedule = SoundSchedule{};
    frame(0);
    frame(2010);
    ASSERT_TRUE(app.chart.sounds[1].isPlaying());
    SoundStop(app.chart.sounds, app.fatal);
    EXPECT_FALSE(app.chart.sounds[1].isPlaying());
    out = render(44100 * 3);
    for (size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i], 0) << i / 2;
}

}  // namespace cvk::test

namespace cvk::test {

// Exact timing on a device whose clock runs 20 % slower than the chart's:
// the stamps run ahead of it. Each time no start waits, the schedule moves
// back onto the output, so every click of 80 (10 ms long, 250 ms apart)
// still starts from its first sample, once, within the look-ahead's drift of
// the output frame at which the frame reaching it ran; the output clock
// does not fall behind by the 20 % (5.4 s over the play).
TEST_F(Engine, ExactScheduleFollowsASlowDeviceWithoutLosingAStart) {
    app.settings.exactTiming = true;
    app.audio.device = 1;  // as if live: the look-ahead and the drift steps apply
    app.audio.deviceFrames = 256;
    app.shell.framePeriod_ms = 16.67f;
    const std::vector<int16_t> ramp = writeRamp("click.wav", 441);
    std::string text = "#BPM 120\n#WAV01 click.wav\n";
    for (int m : {1, 2, 3, 6, 7, 8, 9, 10, 11, 12}) {
        const std::string mm = (m < 10 ? "00" : "0") + std::to_string(m);
        text += "#" + mm + "11:0101010101010101\n";
    }
    loadChart(text);
    std::vector<int16_t> out;
    std::vector<double> chartAt;  // per rendered block: the chart time of its frame
    for (int f = 0; f < 27000 / 16; ++f) {
        frame(16);
        const std::vector<int16_t> block = render(16 * 441 / 10 * 8 / 10);
        out.insert(out.end(), block.begin(), block.end());
        chartAt.push_back(app.play.nowTime.toDouble());
    }
    app.audio.device = 0;
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < out.size() / 2; ++i)
        if (out[2 * i] == ramp[0] && out[2 * i + 2] == ramp[1] && out[2 * i + 4] == ramp[2])
            starts.push_back(i);
    ASSERT_EQ(starts.size(), 80u);
    EXPECT_GE(app.audio.schedule.corrections, 79);
    EXPECT_FALSE(app.audio.schedule.catchingUp);
    const size_t block = 16 * 441 / 10 * 8 / 10;
    size_t k = 0;
    for (int m : {1, 2, 3, 6, 7, 8, 9, 10, 11, 12})
        for (int q = 0; q < 8; ++q, ++k) {
            const double t = 2000.0 * m + 250.0 * q;
            // The output frame when the frame that reached t ran.
            size_t f = 0;
            while (f < chartAt.size() && chartAt[f] < t) ++f;
            const double shown = double(f * block);
            // The drift of one look-ahead and a frame: (45 + 17) ms x 20 %.
            EXPECT_NEAR(double(starts[k]), shown, 0.2 * 62 * 44.1 + block) << t;
        }
}

}  // namespace cvk::test

namespace cvk::test {

// Exact timing: the hidden pitch bend re-tunes on the sample of the chart
// time now, like the starts of the same frame. The output stands at 2000 ms
// while the frame is at 2010 ms: the key sound started at 2000 ms keeps its
// own rate for those 441 frames, then bends.
TEST_F(Engine, ExactPitchBendRetunesOnTheSampleOfTheChartTimeNow) {
    const std::vector<int16_t> ramp = exactKeyNoteAt2000(20000);
    render(88200);
    frame(20);  // chart time 2010: the note at 2000 is stamped on frame 88200
    PitchBend(HiddenStatesOf(app));
    const clsSoundBuffer& key = app.chart.sounds[1];
    ASSERT_NE(app.audio.mixer->frequency(key.voice()), kRate_hz);  // it does bend
    const std::vector<int16_t> out = render(882);
    for (size_t i = 0; i < 441; ++i) ASSERT_EQ(out[2 * i], ramp[i]) << i;
    EXPECT_NE(out[2 * 500], ramp[500]);
}

}  // namespace cvk::test
