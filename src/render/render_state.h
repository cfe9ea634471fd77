#pragma once
// Layout values, the font, skin and title layers, and the drawing state.
namespace cvk {

struct RenderState {};

}  // namespace cvk
