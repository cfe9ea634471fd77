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

// Exact timing: puts the chart time now (st.nowTime) on the output frame
// heard when the frame being made is presented, less the sound path's
// latency ([Main] AudioLatency), at the present speed; offline, on the
// output clock itself. `provisional` (a seek, a load) puts it ten seconds
// further, out of reach, and leaves the schedule to be anchored by the next
// play frame, which moves the starts made meanwhile with it. Live, a start
// due at `earliest_ms` (now unless given) is stamped at once: the schedule
// goes no earlier than lets it reach the device whole, and the next moves
// bring it back onto the presents.
void AnchorSchedule(const SoundStates& st, bool provisional = false, double earliest_ms = -1e300);
// Exact timing, live: keeps the chart time now on its frame's present while
// the output clock and the chart clock drift apart. Off by more than a
// millisecond, the schedule moves while no start waits, so only a silence or
// the tail of a sound gets shorter or longer; off by more than a frame period
// with sounds waiting, it moves at once: later with every waiting start, or
// earlier as far as the waiting starts allow, which then come closer
// together, frame by frame, and none is lost. Between such moves the stamps
// keep their exact spacing, at the rate the output has kept against the
// chart clock over the last window of two seconds of play.
void KeepScheduleInStep(const SoundStates& st);
// The output frame heard now: offline the output clock; live the block the
// device took last, played over the period after it.
double HeardFrame(const AudioState& audio);
// Live: a frame's present came `frames` output frames after its play phase.
// A frame slower than `longest_ms` (a load, a stall) is not counted.
void NotePresent(AudioState& audio, double frames, double longest_ms);
// restamp on every sound.
void RestampSounds(std::span<clsSoundBuffer> sounds);

}  // namespace cvk
