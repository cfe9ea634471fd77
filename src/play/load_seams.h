#pragma once
// TEMPORARY: the loader's procedures the play engine calls, until the load
// sequence and seeking land (chart/chart_loader.h, chart/chart_seek.h).
#include <cstdint>

namespace cvk {

struct App;

void LoadBMS(App& app);
void SoundCheck(App& app);
void SeekBMS(App& app, int32_t measure);

}  // namespace cvk
