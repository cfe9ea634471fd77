#pragma once
// The sound slots' mixer: the offline one, and the release of whatever
// output plays it (the SDL device is in sdl_sound_device.h).
//
// Threads: main thread only.
#include <cstdint>
#include <span>

#include "audio/sound_control.h"

namespace cvk {

// Binds the 1296 sound slots to the mixer of st.audio, with `lanePan` (pan
// percent per lane number) as their lane pan table.
void BindSoundSlots(const SoundStates& st, std::span<const float> lanePan);

// A mixer without an output device, at `rate_hz`, with the 1296 slots bound to
// it: for offline rendering (tests, export), driven by st.audio.mixer->render.
void OpenOfflineSound(const SoundStates& st, uint32_t rate_hz, std::span<const float> lanePan = {});

// Releases every sound buffer, then the output device (closeOutput) and the
// mixer.
void ReleaseSounds(AudioState& audio, std::span<clsSoundBuffer> sounds);

}  // namespace cvk
