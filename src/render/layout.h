#pragma once
// Where every part of the play screen goes, from skinType, autoSeparate and
// the chart's player value.
#include <cstdint>

#include "render/render_state.h"

namespace cvk {

// Lane classes of the 5/7-key layouts (also used for beams in PMS).
enum class LaneClass { kWhite, kBlack, kScratch, kSpare, kNone };
LaneClass ClassOfLane(int32_t lane);

// Computes the layout values into `render`.
void SetLayout(RenderState& render, int32_t skinType, bool autoSeparate, int32_t player);
void SetLayout(const RenderStates& rs);

}  // namespace cvk
