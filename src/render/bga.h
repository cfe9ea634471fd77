#pragma once
// The background animation area: base and layer pictures, or the poor
// picture while the latest judgement of a side is a miss.
#include <cstdint>

#include "render/render_state.h"

namespace cvk {

void DrawBGAs(const RenderStates& rs);
void DrawBGA(const RenderStates& rs, int16_t n);

}  // namespace cvk
