#pragma once
// Commands over the whole sound table, and the frame's sound phase.
//
// Threads: main thread only; the sounds keep playing in the mixer between calls.
// A failure is trapped and handed to app.audio.onError under the procedure's
// own name ("SoundMain", "SoundPause", "SoundStop", "ChangeFrequency",
// "ChangeVolume"); without that hook it propagates. SoundResume traps nothing.
#include <cstdint>
#include <functional>

namespace cvk {

struct App;

// The sound phase: runs `hiddenSound` (the hidden-mode sound hook; may be
// empty) and frees sound data the mixer has let go of. The frame loop times
// the phase.
void SoundMain(App& app, const std::function<void()>& hiddenSound = {});
// pause (not forced) on every sound.
void SoundPause(App& app);
// play (channel 0, kind 8192) on every paused sound: it continues where it stopped.
void SoundResume(App& app);
// stopForce on every sound.
void SoundStop(App& app);
// Clamps playSpeed to freqPercentMax, then setFrequency(playSpeed) on every sound.
void ChangeFrequency(App& app);
// Re-applies the volume rule on every sound.
void ChangeVolume(App& app);

}  // namespace cvk
