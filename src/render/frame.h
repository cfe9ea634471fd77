#pragma once
// Composition of one frame on the back buffer and its present to the window.
#include <cstdint>
#include <string>

#include "render/render_state.h"

namespace cvk {

// The drawing phase of the frame loop. A failure propagates to the caller,
// which reports it under the name "DrawMain".
void DrawMain(const RenderStates& rs);

// Creates the title layer (with its text renderer on the window's font name
// from the settings), the font and skin layers, and loads image/font.png and
// image/skin_00.png ... skin_04.png from `programFolder` (ending in "/").
// A picture that fails to load stays an uninitialized layer.
void InitRenderLayers(const RenderStates& rs, const std::string& programFolder);

// "image/skin_" + two upper-case hex digits + ".png".
std::string SkinFileName(int index);

// The load's progress while the chart's media files decode, drawn on the back
// buffer and presented: "NOW LOADING", files done of files named with a bar,
// and the name of the file being decoded. At most one picture every 16 ms.
void DrawLoadProgress(const RenderStates& rs, int32_t done, int32_t named,
                      const std::string& currentFile);

}  // namespace cvk
