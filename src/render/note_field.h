#pragma once
// Everything that moves in the lane fields: bar lines, notes, long notes and
// mines, key beams and lit keys, bombs, and the judgement word with its combo.
#include <cstdint>

#include "render/render_state.h"

namespace cvk {

void DrawKeyBeams(const RenderStates& rs);
void DrawNotes(const RenderStates& rs);
void DrawObj(const RenderStates& rs, int16_t lane, int32_t kind, float position, int32_t link);
void DrawKeys(const RenderStates& rs);
void DrawBomb(const RenderStates& rs);
void DrawJudge(const RenderStates& rs);

// y of a thing at tick `position`: judgeLineY - (position - nowPos) x hiSpeed,
// rounded half to even.
int32_t ScrollY(int32_t judgeLineY, double position, double nowPos, float hiSpeed);

}  // namespace cvk
