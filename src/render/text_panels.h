#pragma once
// Bitmap-font text, the information panels, the play information line, the
// progress strip and the pause overlay.
#include <cstdint>
#include <string>

#include "base/numeric.h"
#include "base/rect.h"
#include "render/render_state.h"

namespace cvk {

struct RenderState;

// The glyph cell of single-byte code a (33 to 255) in the font picture.
Rect GlyphRect(int32_t code);

// Draws text with the bitmap font; x < 0 centres it, y < 0 puts it at 122.
void DrawText(const RenderStates& rs, int32_t x, int32_t y, const std::string& text);

// Builds this frame's panel list into rs.render.panelLines: the debug panel,
// or the song panel and/or the option panel.
void BuildPanelLines(const RenderStates& rs);

// "mm:ss/mm:ss" with hours, days and years as the total time needs them.
std::string PlayTimeLine(Fixed nowTime_ms, Fixed playTime_ms);

void DrawTitle(const RenderStates& rs);
void DrawProgress(const RenderStates& rs);
void DrawPause(const RenderStates& rs);
// Measure counter, scrolling title and the time line.
void DrawPlayInfo(const RenderStates& rs);

}  // namespace cvk
