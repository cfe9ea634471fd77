#include "audio/sound_device.h"

#include <algorithm>

namespace cvk {

void BindSoundSlots(const SoundStates& st, std::span<const float> lanePan) {
    // The slots only: a bmson slice takes its voice when its load makes it.
    for (clsSoundBuffer& s : st.sounds.first(std::min<size_t>(st.sounds.size(), kSoundSlotCount)))
        s.bindDevice(st.audio, st.settings, st.nowTime, lanePan);
}

void OpenOfflineSound(const SoundStates& st, uint32_t rate_hz, std::span<const float> lanePan) {
    if (st.audio.mixer) ReleaseSounds(st.audio, st.sounds);
    st.audio.mixer = std::make_unique<Mixer>(rate_hz, kSoundSlotCount + kSliceVoiceCount);
    BindSoundSlots(st, lanePan);
}

void ReleaseSounds(AudioState& audio, std::span<clsSoundBuffer> sounds) {
    for (clsSoundBuffer& s : sounds) s.clear();
    // The output goes before the mixer it plays from.
    if (audio.closeOutput) {
        audio.closeOutput();
        audio.closeOutput = nullptr;
    }
    audio.mixer.reset();
}

}  // namespace cvk
