#pragma once
// The software display device: the 587 x 256 back buffer every frame is
// composed in; each frame it is presented to the window once.
#include "gfx/surface.h"

namespace cvk {

struct DisplayDevice {
    Surface backBuffer{kBackBufferWidth, kBackBufferHeight};
};

}  // namespace cvk
