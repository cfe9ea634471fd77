#pragma once
// Every shared resampling bus of a mixer taken by silent voices, so that the
// next voice started plays alone, through a resampler of its own: the tests
// and benchmarks of a lone voice's fidelity start from this.
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/mixer.h"

namespace cvk::testing {

// More voices than the mixer has shared buses; a mixer made for the lone
// voice as well holds kBusFillers + 1 voices.
inline constexpr int kBusFillers = 40;

// Voices 0 to kBusFillers - 1 of `mixer` (acquired here, in that order) play
// `pcm` at silence, each at its own rate (30000 Hz and up, 100 Hz apart), and
// a short render lets them claim the buses.
inline void TakeEveryBusWithSilentVoices(Mixer& mixer, const std::shared_ptr<const PcmData>& pcm) {
    for (int v = 0; v < kBusFillers; ++v) {
        mixer.acquireVoice();
        mixer.setBuffer(v, pcm);
        mixer.setFrequency(v, 30000 + 100 * static_cast<uint32_t>(v));
        mixer.setVolume(v, Mixer::kSilence_cB);
        mixer.play(v, 0);
    }
    std::vector<int16_t> warm(2 * 64);
    mixer.render(warm.data(), 64);
}

}  // namespace cvk::testing
