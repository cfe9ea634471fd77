#pragma once
// The keyboard phase: polls the 256 virtual keys once per frame, keeps their
// edge and hold state with an accelerating auto-repeat, and applies the live
// commands (seeking, scroll speed, playback rate, display options, pause,
// the automatic-play mix, reload, quit). Notes are never played by keys.
//
// Threads: main thread only.
#include <cstdint>

#include "play/play_states.h"

namespace cvk {

// Virtual-key codes the keyboard phase reads.
enum VirtualKey : int16_t {
    kVkCtrl = 17,
    kVkEsc = 27,
    kVkSpace = 32,
    kVkPageUp = 33,
    kVkPageDown = 34,
    kVkEnd = 35,
    kVkHome = 36,
    kVkUp = 38,
    kVkDown = 40,
    kVk0 = 48,     // main row 0 ... 9: 48 ... 57
    kVkPad0 = 96,  // numeric pad 0 ... 9: 96 ... 105
    kVkF1 = 112,
    kVkF2 = 113,
};

// The keyboard phase. Keys are read only while the main window is active;
// the hidden modes' typed-word hook runs in every frame. A failure is fatal
// under "KeyMain".
void KeyMain(const PlayStates& ps);

// Auto-repeat step of one key: once it has been held for its repeat wait, it
// is marked up so that the next frame's poll sees a new press, and the wait
// shrinks by `factor` (rounded half to even) down to `floor` ms.
void KeyRepeat(const PlayStates& ps, int16_t vk, float factor, int32_t floor);

}  // namespace cvk
