#pragma once
// The built-in picture of the main window: a 32 x 256 strip of eight 32 x 32
// frames (frame k at (0, 32k)-(32, 32k + 32)) of a small round white figure
// with two feet on pure green. Frame 0 has its eyes shut; frames 1 to 7 show
// it standing and stepping. Pure green is its transparent colour. The pixels
// are compiled into the program (builtin_picture_data.inc, drawn by
// gen_builtin_picture.py).
#include <cstdint>

#include "gfx/surface.h"

namespace cvk {

inline constexpr int32_t kBuiltInPictureWidth = 32;
inline constexpr int32_t kBuiltInPictureHeight = 256;
inline constexpr int32_t kBuiltInFrameSize = 32;

// A new copy of the picture, 0x00RRGGBB pixels, without a colour key (the
// layer made from it sets pure green).
Surface BuiltInPicture();

}  // namespace cvk
