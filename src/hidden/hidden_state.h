#pragma once
// Hidden-mode flags and their state, and the seams through which the play
// engine calls the hidden modes at their fixed places.
#include <array>
#include <cstdint>
#include <functional>

#include "base/numeric.h"

namespace cvk {

struct App;

// The hidden modes' procedures, called by the play engine. Each may be empty
// (no mode is built in yet): an empty hook does nothing.
struct HiddenHooks {
    // After each frame's objects, with the chart position before the frame
    // minus the position after it, in ticks (0 or negative while playing).
    std::function<void(App&, Fixed delta)> hiddenCount;
    // End of every keyboard phase, also while the window is not active.
    std::function<void(App&)> hiddenKeyInput;
    // A chart toggle of mode 128 while mode 16 is not unlocked.
    std::function<void(App&)> initSiromaru;
    // Each automatically played normal note, long-note start or mine while mode 128 is on.
    std::function<void(App&)> restartHarlemShake;
    // The end of a chart (the score record decides by its own mode bit).
    std::function<void(App&)> saveScore;
};

struct HiddenState {
    int32_t hiddenFlags = 0;       // modes switched on by marker files and typed words
    int32_t chartHiddenFlags = 0;  // modes toggled by the chart's own events
    // Pan percent (-100 left ... 100 right) of sounds started on a lane,
    // indexed by lane number (9 to 26). All 0 (centre) while no mode sets them.
    std::array<float, 27> lanePan{};
    HiddenHooks hooks;
};

// The mode is on for the run or for this play.
inline bool IsHiddenMode(const HiddenState& h, int32_t bit) {
    return ((h.hiddenFlags | h.chartHiddenFlags) & bit) != 0;
}
// The mode is on for the run (marker file or typed word).
inline bool IsHiddenUnlocked(const HiddenState& h, int32_t bit) {
    return (h.hiddenFlags & bit) != 0;
}

}  // namespace cvk
