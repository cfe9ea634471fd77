#include "audio/sdl_sound_device.h"

#include <SDL.h>

#include <chrono>
#include <cstring>

#include "audio/sound_device.h"

namespace cvk {

namespace {

// Most chart sounds are 44.1 kHz: at that output rate they play at normal
// speed as a straight copy, and the sound server resamples once for all.
constexpr int kPreferredRate_hz = 44100;
constexpr int kPreferredBufferFrames = 256;  // 5.8 ms at 44.1 kHz

// Runs on SDL's audio thread. The mixer exists from before the device is
// unpaused until after it is closed.
void AudioCallback(void* userdata, Uint8* stream, int len) {
    AudioState& audio = *static_cast<AudioState*>(userdata);
    Mixer* mixer = audio.mixer.get();
    if (!mixer) {
        std::memset(stream, 0, static_cast<size_t>(len));
        return;
    }
    mixer->render(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(len) / 4);
    // When the device took this block: the main thread places the output
    // heard between blocks from it.
    audio.timeline.blockDone(mixer->outputClock(),
                             std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count());
}

}  // namespace

bool InitSoundDevice(const SoundStates& st, std::span<const float> lanePan) {
    AudioState& audio = st.audio;
    if (audio.mixer) ReleaseSounds(audio, st.sounds);
    audio.openError.clear();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        audio.openError = SDL_GetError();
        return false;
    }
    SDL_AudioSpec want, have;
    SDL_zero(want);
    SDL_zero(have);
    want.freq = kPreferredRate_hz;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kPreferredBufferFrames;
    want.callback = AudioCallback;
    want.userdata = &audio;
    // SDL converts to whatever the hardware takes, except for the rate and
    // the buffer size, which follow the device so the mixer resamples once.
    const SDL_AudioDeviceID dev =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (dev == 0) {
        const char* driver = SDL_GetCurrentAudioDriver();
        audio.openError =
            std::string("audio driver ") + (driver ? driver : "?") + ": " + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    audio.device = dev;
    audio.timeline.clear();
    audio.deviceFrames = have.samples;
    audio.mixer = std::make_unique<Mixer>(static_cast<uint32_t>(have.freq),
                                          kSoundSlotCount + kSliceVoiceCount);
    BindSoundSlots(st, lanePan);
    audio.closeOutput = [&audio] {
        SDL_CloseAudioDevice(audio.device);  // waits for the callback to finish
        if (audio.mixer) audio.closedOutputFrames = audio.mixer->outputClock();
        audio.device = 0;
        audio.deviceFrames = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    };
    SDL_PauseAudioDevice(dev, 0);  // the device opens paused; the callback starts now
    return true;
}

}  // namespace cvk
