#pragma once
// The play phase of a frame: the play states, the chart clock, the walk over
// the objects the clock has reached with automatic play, judgement and the
// lane lights, pausing, and the sounds still playing at the chart's end.
//
// Threads: main thread only. Nothing here allocates once a chart is loaded.
#include <cstdint>
#include <functional>

#include "base/numeric.h"
#include "play/play_states.h"

namespace cvk {

// Acts on playState once per frame: 1 loads the requested chart, 10 plays
// (CountPlay), 12 waits for the end sounds (SoundCheck). Outside a pause it
// first takes playElapsed from playTimer and counts the frame. A failure is
// fatal under "CountMain".
void CountMain(const PlayStates& ps);

// Clock step and object walk of one frame in state 10. A failure is fatal
// under "CountPlay".
void CountPlay(const PlayStates& ps);

// Play state 12, once per frame: waits for the sounds listed in endSounds and
// for a movie in the current BGA base or layer; then state 0, or the orderly
// quit when singlePlay is on. A failure is fatal under "SoundCheck".
void SoundCheck(const PlayStates& ps);

// Playing to paused (only from state 10): sounds and movies are paused and
// pauseTimer measures the pause.
void PausePlay(const PlayStates& ps);
// Paused to playing (only from state 11): the pause is added back to
// playTimer and frameTimer, so neither the play time nor the chart clock
// counts it.
void ResumePlay(const PlayStates& ps);

// endSounds / endSoundCount: the ids of every sound playing now, ascending.
void CollectEndSounds(PlayState& play, const ChartModel& chart);

// Judges one note of lane `channel` (9 to 26) sounded `lateness` chart ms
// after its time, with the windows of the chart's rank scaled by playSpeed.
void JudgeNote(PlayState& play, const ChartModel& chart, const Settings& settings, int16_t channel,
               float lateness);

// Lights lane `channel` and starts its hit effect (judgement 0 or 1; `kind`
// 16384 marks the effect of a long-note start).
void LightLane(PlayState& play, int16_t channel, int32_t judge, int32_t kind);

// The judgement of a lateness (ms, any sign) at a chart rank and playSpeed:
// 0 PERFECT ... 4 POOR.
int32_t JudgementOf(int32_t judgeRank, int32_t playSpeed, float lateness);

}  // namespace cvk
