#pragma once
// Everything that moves in the lane fields: bar lines, notes, long notes and
// mines, key beams and lit keys, bombs, and the judgement word with its combo.
#include <cstdint>

namespace cvk {

struct App;

void DrawKeyBeams(App& app);
void DrawNotes(App& app);
void DrawObj(App& app, int16_t lane, int32_t kind, float position, int32_t link);
void DrawKeys(App& app);
void DrawBomb(App& app);
void DrawJudge(App& app);

// y of a thing at tick `position`: judgeLineY - (position - nowPos) x hiSpeed,
// rounded half to even.
int32_t ScrollY(int32_t judgeLineY, double position, double nowPos, float hiSpeed);

}  // namespace cvk
