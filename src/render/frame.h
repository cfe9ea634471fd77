#pragma once
// Composition of one frame on the back buffer and its present to the window.
#include <string>

namespace cvk {

struct App;

// The drawing phase of the frame loop. A failure propagates to the caller,
// which reports it under the name "DrawMain".
void DrawMain(App& app);

// Creates the title layer (with its text renderer on the window's font name
// from the settings), the font and skin layers, and loads image/font.png and
// image/skin_00.png ... skin_04.png from `programFolder` (ending in "/").
// A picture that fails to load stays an uninitialized layer.
void InitRenderLayers(App& app, const std::string& programFolder);

// "image/skin_" + two upper-case hex digits + ".png".
std::string SkinFileName(int index);

}  // namespace cvk
