#pragma once
// The SDL audio output: the one sound device the player opens. Linked only by
// the programs and the end-to-end tests.
//
// Threads: main thread only; the mixer renders on SDL's audio thread.
#include <span>

#include "audio/sound_control.h"

namespace cvk {

// Opens SDL's default audio output (stereo 16-bit, about 5 ms of buffer where
// the device allows), creates the mixer at the device's rate and binds the
// 1296 sound slots to it, with `lanePan` (pan percent per lane number) as
// their lane pan table. False when no output can be opened; nothing is left
// open then. ReleaseSounds closes it (through audio.closeOutput).
bool InitSoundDevice(const SoundStates& st, std::span<const float> lanePan = {});

}  // namespace cvk
