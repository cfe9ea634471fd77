#pragma once
// 32-bit pixel surfaces in memory, exact-match colour keys, fills, unclipped
// and scaled keyed copies: the pixel work of the software display device.
// The back buffer they are drawn into is 587 x 256.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/rect.h"

namespace cvk {

inline constexpr int kBackBufferWidth = 587;
inline constexpr int kBackBufferHeight = 256;

// Pixels are 0x00RRGGBB; the top byte is ignored by keys and copies keep it 0
// in what they write. A surface with `hasAlpha` holds 0xAARRGGBB instead: the
// top byte is the pixel's opacity (0 transparent, 255 opaque) and the colour
// is already multiplied by it (the pixel composed over black).
inline constexpr uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) {
    return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}
inline constexpr uint32_t kKeyBlack = 0x000000;
inline constexpr uint32_t kKeyGreen = 0x00FF00;

struct Surface {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;  // row-major, width * height
    bool hasColorKey = false;
    uint32_t colorKey = 0;
    bool hasAlpha = false;

    Surface() = default;
    Surface(int32_t w, int32_t h)
        : width(w), height(h), pixels(std::size_t(w) * std::size_t(h), 0) {}
    uint32_t* row(int32_t y) { return pixels.data() + std::size_t(y) * std::size_t(width); }
    const uint32_t* row(int32_t y) const {
        return pixels.data() + std::size_t(y) * std::size_t(width);
    }
    uint32_t at(int32_t x, int32_t y) const { return row(y)[x]; }
    void setColorKey(uint32_t key) {
        hasColorKey = true;
        colorKey = key & 0xFFFFFF;
    }
};

// Copies `height` rows of `width` 32-bit pixels from `src`, whose rows start
// `srcPitch` bytes apart, to `dst`, whose rows start `dstPitch` pixels apart,
// clearing the top byte of each: ARGB (little-endian BGRA or BGR0) becomes
// the 0RGB the surfaces hold. Each source row must be 4-byte aligned.
void CopyRowsAs0Rgb(const void* src, std::size_t srcPitch, uint32_t* dst, std::size_t dstPitch,
                    int32_t width, int32_t height);

// Fills `rect` (all zeros: the whole surface) with `colour`. Parts outside the
// surface are not written.
void BltColorFill(Surface& dst, const Rect& rect, uint32_t colour);

// Unscaled copy of `src` part `srcRect` to (x, y) of `dst`, the source's colour
// key left out when `useSrcKey`. No clipping: a rectangle that leaves either
// surface is refused, and nothing is written. Returns whether it copied.
// In this and Blt, `src` and `dst` are different surfaces. A source with alpha
// whose key is not used is blended over `dst` (each colour byte becomes
// src + dst * (255 - alpha) / 255, rounded to nearest); with its key used, its
// colour is taken as it is, as from a surface without alpha.
bool BltFast(Surface& dst, int32_t x, int32_t y, const Surface& src, const Rect& srcRect,
             bool useSrcKey);

// Scaled copy (nearest neighbour) of `srcRect` into `dstRect`, key left out
// when `useSrcKey`, blended as BltFast blends. Empty or out-of-bounds
// rectangles are refused.
bool Blt(Surface& dst, const Rect& dstRect, const Surface& src, const Rect& srcRect,
         bool useSrcKey);

}  // namespace cvk
