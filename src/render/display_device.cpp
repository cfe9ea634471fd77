/*
 * Fills and copies 32-bit pixels in memory, row by row. BltColorFill clips its rectangle to the
 * surface, while BltFast and Blt return false before touching a pixel when a rectangle is not
 * wholly inside, so their callers have to clip first.
 */
#include "render/display_device.h"

#include <algorithm>

namespace cvk {

namespace {
// Empty and inverted rectangles fail too, so both copies work with sizes of at least 1 and Blt
// cannot divide by zero.
bool Inside(const Surface& s, const Rect& r) {
    return r.left >= 0 && r.top >= 0 && r.right <= s.width && r.bottom <= s.height &&
           r.left < r.right && r.top < r.bottom;
}
}  // namespace

void BltColorFill(Surface& dst, const Rect& rect, uint32_t colour) {
    Rect r = rect;
    // Four zeros stand for the whole surface; other empty rectangles fill nothing.
    if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) r = {0, 0, dst.width, dst.height};
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, dst.width);
    r.bottom = std::min(r.bottom, dst.height);
    if (r.left >= r.right || r.top >= r.bottom) return;
    for (int32_t y = r.top; y < r.bottom; ++y) std::fill(dst.row(y) + r.left, dst.row(y) + r.right, colour);
}

bool BltFast(Surface& dst, int32_t x, int32_t y, const Surface& src, const Rect& srcRect,
             bool useSrcKey) {
    if (!Inside(src, srcRect)) return false;
    const int32_t w = srcRect.width(), h = srcRect.height();
    // 64-bit sums so that a huge x or y cannot wrap into the surface.
    if (x < 0 || y < 0 || int64_t{x} + w > dst.width || int64_t{y} + h > dst.height) return false;
    const bool keyed = useSrcKey && src.hasColorKey;
    // Pixels are compared without their top byte but the key is not masked, so a key matches only
    // if its own top byte is 0.
    const uint32_t key = src.colorKey;
    for (int32_t j = 0; j < h; ++j) {
        const uint32_t* s = src.row(srcRect.top + j) + srcRect.left;
        uint32_t* d = dst.row(y + j) + x;
        if (!keyed) {
            std::copy(s, s + w, d);
        } else {
            for (int32_t i = 0; i < w; ++i)
                if ((s[i] & 0xFFFFFF) != key) d[i] = s[i];
        }
    }
    return true;
}

bool Blt(Surface& dst, const Rect& dstRect, const Surface& src, const Rect& srcRect,
         bool useSrcKey) {
    if (!Inside(src, srcRect) || !Inside(dst, dstRect)) return false;
    const int64_t sw = srcRect.width(), sh = srcRect.height();
    const int64_t dw = dstRect.width(), dh = dstRect.height();
    const bool keyed = useSrcKey && src.hasColorKey;
    const uint32_t key = src.colorKey;
    // Nearest neighbour with the sample taken at the centre of each destination pixel.
    for (int64_t j = 0; j < dh; ++j) {
        // Shrinking 4 rows to 2 reads rows 1 and 3. The quotient stays below sh, so the sample
        // cannot leave srcRect.
        const int32_t sy = static_cast<int32_t>(srcRect.top + ((2 * j + 1) * sh) / (2 * dh));
        const uint32_t* s = src.row(sy) + srcRect.left;
        uint32_t* d = dst.row(static_cast<int32_t>(dstRect.top + j)) + dstRect.left;
        for (int64_t i = 0; i < dw; ++i) {
            const uint32_t p = s[((2 * i + 1) * sw) / (2 * dw)];
            if (!keyed || (p & 0xFFFFFF) != key) d[i] = p;
        }
    }
    return true;
}

}  // namespace cvk
