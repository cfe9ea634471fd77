#pragma once
// The background animation area: base and layer pictures, or the poor
// picture while the latest judgement of a side is a miss.
#include <cstdint>

namespace cvk {

struct App;

void DrawBGAs(App& app);
void DrawBGA(App& app, int16_t n);

}  // namespace cvk
