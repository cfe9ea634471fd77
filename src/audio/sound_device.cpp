#include "audio/sound_device.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace cvk {

namespace {

// Most chart sounds are 44.1 kHz: at that output rate they play at normal
// speed as a straight copy, and the sound server resamples once for all.
constexpr int kPreferredRate_hz = 44100;
constexpr int kPreferredBufferFrames = 256;  // 5.8 ms at 44.1 kHz

// Runs on SDL's audio thread. The mixer exists from before the device is
// unpaused until after it is closed.
void AudioCallback(void* userdata, Uint8* stream, int len) {
    Mixer* mixer = static_cast<AudioState*>(userdata)->mixer.get();
    if (!mixer) {
        std::memset(stream, 0, static_cast<size_t>(len));
        return;
    }
    mixer->render(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(len) / 4);
}

void BindSlots(const SoundStates& st, std::span<const float> lanePan) {
    // The slots only: a bmson slice takes its voice when its load makes it.
    for (clsSoundBuffer& s : st.sounds.first(std::min<size_t>(st.sounds.size(), kSoundSlotCount)))
        s.bindDevice(st.audio, st.settings, st.nowTime, lanePan);
}

}  // namespace

bool InitSoundDevice(const SoundStates& st, std::span<const float> lanePan) {
    AudioState& audio = st.audio;
    if (audio.mixer) ReleaseSounds(audio, st.sounds);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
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
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    audio.sdlAudioStarted = true;
    audio.device = dev;
    audio.deviceFrames = have.samples;
    audio.mixer = std::make_unique<Mixer>(static_cast<uint32_t>(have.freq),
                                          kSoundSlotCount + kSliceVoiceCount);
    BindSlots(st, lanePan);
    SDL_PauseAudioDevice(dev, 0);  // the device opens paused; the callback starts now
    return true;
}

void OpenOfflineSound(const SoundStates& st, uint32_t rate_hz, std::span<const float> lanePan) {
    if (st.audio.mixer) ReleaseSounds(st.audio, st.sounds);
    st.audio.mixer = std::make_unique<Mixer>(rate_hz, kSoundSlotCount + kSliceVoiceCount);
    BindSlots(st, lanePan);
}

void ReleaseSounds(AudioState& audio, std::span<clsSoundBuffer> sounds) {
    for (clsSoundBuffer& s : sounds) s.clear();
    if (audio.device != 0) {
        SDL_CloseAudioDevice(audio.device);  // waits for the callback to finish
        if (audio.mixer) audio.closedOutputFrames = audio.mixer->outputClock();
        audio.device = 0;
        audio.deviceFrames = 0;
    }
    audio.mixer.reset();
    if (audio.sdlAudioStarted) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audio.sdlAudioStarted = false;
    }
}

}  // namespace cvk
