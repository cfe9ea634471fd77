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
#include "chart/chart_model.h"
#include "layers/draw_surface.h"
#include "platform/timer.h"

namespace cvk {

struct SiromaruSprite {
    float x = 0.0f;     // pixels
    float y = 0.0f;     // pixels
    int32_t phase = 0;  // direction, 1/256 of a turn
    int32_t frame = 0;  // animation counter
};

inline constexpr int32_t kSiromaruLast = 460;  // sprites 0 to 460

// The mode words (hiddenFlags, chartHiddenFlags) are the HiddenModes part,
// which the loader and the engine are given on their own.
struct HiddenState : HiddenModes {
    // Pan percent (-100 left ... 100 right) of sounds started on a lane,
    // indexed by lane number (9 to 26). All 0 (centre) while no mode sets them.
    std::array<float, 27> lanePan{};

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
}  // namespace cvk
