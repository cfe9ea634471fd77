#pragma once
// Commands over the whole sound table, and the frame's sound phase.
//
// Threads: main thread only; the sounds keep playing in the mixer between calls.
// A failure is trapped and handed to the error routine under the procedure's
// own name ("SoundMain", "SoundPause", "SoundStop", "ChangeFrequency",
// "ChangeVolume"); without one it leaves as a ProcedureError. SoundResume
// traps nothing.
#include <cstdint>
#include <functional>
#include <span>

#include "audio/audio_state.h"
#include "audio/sound_buffer.h"
#include "base/error.h"
#include "base/numeric.h"
#include "base/settings.h"

namespace cvk {

// What the commands over the whole sound table read and write, assembled by
// their caller: the audio state, the 1296 sound slots, the settings (speed,
// exact timing), the chart clock, the frame period and the error routine.
struct SoundStates {
    AudioState& audio;
    std::span<clsSoundBuffer> sounds;
    Settings& settings;
    const Fixed& nowTime;  // the chart time now
    float framePeriod_ms;
    const FatalReport& fatal;
};

// The sound phase: runs `hiddenSound` (the hidden-mode sound hook; may be
// empty) and frees sound data the mixer has let go of. The frame loop times
// the phase.
void SoundMain(AudioState& audio, const FatalReport& fatal,
               const std::function<void()>& hiddenSound = {});
// pause (not forced) on every sound.
void SoundPause(std::span<clsSoundBuffer> sounds, const FatalReport& fatal);
// play (channel 0, kind 8192) on every paused sound: it continues where it stopped.
void SoundResume(std::span<clsSoundBuffer> sounds);
// stopForce on every sound.
void SoundStop(std::span<clsSoundBuffer> sounds, const FatalReport& fatal);
// Clamps playSpeed to freqPercentMax, then setFrequency(playSpeed) on every sound.
void ChangeFrequency(const SoundStates& st);
// Re-applies the volume rule on every sound.
void ChangeVolume(std::span<clsSoundBuffer> sounds, const FatalReport& fatal);

// Exact timing: puts the chart time now (st.nowTime) on the output clock's
// present plus the play's delay (two frame periods and the device period;
// none offline), at the present speed. `provisional` (a seek, a load) puts it
// ten seconds further, out of reach, and leaves the schedule to be anchored
// by the next play frame, which moves the starts made meanwhile with it.
void AnchorSchedule(const SoundStates& st, bool provisional = false);
// Exact timing, live: keeps the chart time now near the output clock's
// present plus the delay while the two clocks drift apart. When the stamps
// would come late (less than half the frame part of the delay left), the
// schedule and the waiting starts move later at once. When they run over a
// second early, the schedule moves back in the first silence (nothing
// sounds, no start waits), so only that silence gets shorter; over two
// seconds early it moves at once, but never past a start still waiting:
// those come closer together, frame by frame, and none is lost. Between such moves the stamps keep
// their exact spacing.
void KeepScheduleInStep(const SoundStates& st);
// restamp on every sound.
void RestampSounds(std::span<clsSoundBuffer> sounds);

}  // namespace cvk
