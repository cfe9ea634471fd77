#pragma once
// Hidden-mode flags and their state, and the seams through which the play
// engine calls the hidden modes at their fixed places.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/numeric.h"
#include "layers/draw_surface.h"
#include "platform/timer.h"

namespace cvk {

struct App;

// The mode bits of hiddenFlags and chartHiddenFlags.
enum HiddenModeBit : int32_t {
    kHiddenSaveScore = 2,
    kHiddenPitchBend = 8,
    kHiddenSiromaru = 16,
    kHiddenStrikesBack = 32,
    kHiddenRandom = 64,
    kHiddenHarlemShake = 128,
    kHiddenSurround = 256,
    kHiddenEarthquake = 512,
    kHiddenMineChang = 1024,
    kHiddenAllScratch = 2048,
};

// The hidden modes' procedures, called by the play engine. Each may be empty
// (tools and tests that leave the modes out): an empty hook does nothing.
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

// One walking figure of mode 16.
struct SiromaruSprite {
    float x = 0.0f;     // pixels
    float y = 0.0f;     // pixels
    int32_t phase = 0;  // direction, 1/256 of a turn
    int32_t frame = 0;  // animation counter
};

inline constexpr int32_t kSiromaruLast = 460;  // sprites 0 to 460

struct HiddenState {
    int32_t hiddenFlags = 0;       // modes switched on by marker files and typed words
    int32_t chartHiddenFlags = 0;  // modes toggled by the chart's own events
    // Pan percent (-100 left ... 100 right) of sounds started on a lane,
    // indexed by lane number (9 to 26). All 0 (centre) while no mode sets them.
    std::array<float, 27> lanePan{};
    HiddenHooks hooks;

    std::unique_ptr<clsDrawSurface> siromaruSurface;
    std::vector<SiromaruSprite> siromaruSprites;
    // The last 16 characters typed with Shift held (spaces before any typing).
    std::string typedKeys = std::string(16, ' ');
    Fixed windowDrift;  // twips of the mode-32 movement not yet applied
    std::unique_ptr<clsTimer> harlemTimer;
    // The window's position in twips as the modes last set it, so moves
    // smaller than a pixel add up; re-read when the window moved otherwise.
    float windowLeft_twips = 0.0f, windowTop_twips = 0.0f;
    int windowSetX_px = 0, windowSetY_px = 0;
    bool windowTracked = false;
    // Rnd of the figures; seeded from the clock at start-up, or fixed by the
    // tools so offline output is the same on every run.
    std::mt19937 rnd{0u};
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
