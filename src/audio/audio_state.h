#pragma once
// The sound device: the mixer, the SDL output it plays through, and the hook
// through which the sound procedures report a trapped failure.
//
// Threads: the main thread owns this record. Only the mixer's render() runs on
// SDL's audio thread (see mixer.h); the SDL device is opened and closed on the
// main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/mixer.h"

namespace cvk {

inline constexpr int kSoundSlotCount = 1296;

struct AudioState {
    // Null until InitSoundDevice (or OpenOfflineSound) and after ReleaseSounds.
    std::unique_ptr<Mixer> mixer;
    uint32_t device = 0;  // SDL_AudioDeviceID; 0 when rendering offline or closed
    bool sdlAudioStarted = false;
    // Set by the shell: the error routine, given the failure's number and text
    // and the name of the procedure that trapped it. Without it the sound
    // procedures let the failure propagate.
    std::function<void(int32_t number, const std::string& description, const char* procedure)>
        onError;
};

}  // namespace cvk
