#pragma once
// Small procedures shared by all drawing: the rectangle builder, the window
// rectangle, sine table lookups and zero-padded numbers.
#include <array>
#include <cstdint>
#include <string>

#include "base/rect.h"
#include "base/sine_table.h"
#include "render/render_state.h"

namespace cvk {

class IWindow;

// (x, y)-(x + w, y + h); Overflow when a sum leaves 32 bits.
Rect MakeRect(int32_t x, int32_t y, int32_t w, int32_t h);

// The back buffer's rectangle at the window's client origin in screen
// coordinates; at (0, 0) without a window.
Rect GetClientScreenRect(const IWindow* window);

// Runs `body` and drops a RuntimeError: a statement whose failure is ignored.
template <typename F>
void IgnoreFailure(F&& body) {
    try {
        body();
    } catch (const RuntimeError&) {
    }
}

}  // namespace cvk
