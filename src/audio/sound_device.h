#pragma once
// Start-up and shutdown of the sound device.
//
// Threads: main thread only.
#include <cstdint>
#include <span>

#include "audio/sound_control.h"

namespace cvk {

// Opens SDL's default audio output (stereo 16-bit, about 5 ms of buffer where
// the device allows), creates the mixer at the device's rate and binds the
// 1296 sound slots to it, with `lanePan` (pan percent per lane number) as
// their lane pan table. False when no output can be opened; nothing is left
// open then.
bool InitSoundDevice(const SoundStates& st, std::span<const float> lanePan = {});

// A mixer without an output device, at `rate_hz`, with the 1296 slots bound to
// it: for offline rendering (tests, export), driven by st.audio.mixer->render.
void OpenOfflineSound(const SoundStates& st, uint32_t rate_hz, std::span<const float> lanePan = {});

// Releases every sound buffer, then the output device and the mixer.
void ReleaseSounds(AudioState& audio, std::span<clsSoundBuffer> sounds);

}  // namespace cvk
