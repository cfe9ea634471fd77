#include "render/display_device.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cvk {

namespace {
bool Inside(const Surface& s, const Rect& r) {
    return r.left >= 0 && r.top >= 0 && r.right <= s.width && r.bottom <= s.height &&
           r.left < r.right && r.top < r.bottom;
}
// Keyed row copy written without a branch so that the compiler can use
// vector instructions: a pixel equal to the key keeps the destination.
void CopyRowKeyed(uint32_t* __restrict d, const uint32_t* __restrict s, int32_t w, uint32_t key) {
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i colourBits = _mm_set1_epi32(0x00FFFFFF);
    const __m128i keyVec = _mm_set1_epi32(static_cast<int32_t>(key));
    for (; i + 4 <= w; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i keep = _mm_cmpeq_epi32(_mm_and_si128(p, colourBits), keyVec);
        const int bits = _mm_movemask_epi8(keep);
        if (bits == 0xFFFF) continue;  // four key pixels: nothing to write
        __m128i* out = reinterpret_cast<__m128i*>(d + i);
        if (bits == 0) {
            _mm_storeu_si128(out, p);
        } else {
            const __m128i q = _mm_loadu_si128(out);
            _mm_storeu_si128(out, _mm_or_si128(_mm_and_si128(keep, q), _mm_andnot_si128(keep, p)));
        }
    }
#endif
    for (; i < w; ++i) {
        const uint32_t p = s[i];
        const uint32_t keep = ((p & 0xFFFFFFu) == key) ? 0xFFFFFFFFu : 0u;
        d[i] = (d[i] & keep) | (p & ~keep);
    }
}

// q = ((2k + 1) * srcLen) / (2 * dstLen) for k = 0, 1, 2, ...
struct NearestStep {
    int64_t q, r, stepQ, stepR, den;
    NearestStep(int64_t srcLen, int64_t dstLen)
        : q(srcLen / (2 * dstLen)),
          r(srcLen % (2 * dstLen)),
          stepQ((2 * srcLen) / (2 * dstLen)),
          stepR((2 * srcLen) % (2 * dstLen)),
          den(2 * dstLen) {}
    void next() {
        q += stepQ;
        r += stepR;
        if (r >= den) r -= den, ++q;
    }
};

}  // namespace

void BltColorFill(Surface& dst, const Rect& rect, uint32_t colour) {
    Rect r = rect;
    if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0)
        r = {0, 0, dst.width, dst.height};
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, dst.width);
    r.bottom = std::min(r.bottom, dst.height);
    if (r.left >= r.right || r.top >= r.bottom) return;
    for (int32_t y = r.top; y < r.bottom; ++y)
        std::fill(dst.row(y) + r.left, dst.row(y) + r.right, colour);
}

bool BltFast(Surface& dst, int32_t x, int32_t y, const Surface& src, const Rect& srcRect,
             bool useSrcKey) {
    if (!Inside(src, srcRect)) return false;
    const int32_t w = srcRect.width(), h = srcRect.height();
    // 64-bit sums so that a huge x or y cannot wrap into the surface.
    if (x < 0 || y < 0 || int64_t{x} + w > dst.width || int64_t{y} + h > dst.height) return false;
    const bool keyed = useSrcKey && src.hasColorKey;
    const uint32_t key = src.colorKey;
    for (int32_t j = 0; j < h; ++j) {
        const uint32_t* s = src.row(srcRect.top + j) + srcRect.left;
        uint32_t* d = dst.row(y + j) + x;
        if (!keyed) {
            std::copy(s, s + w, d);
        } else {
            CopyRowKeyed(d, s, w, key);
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
    // Nearest neighbour with the sample taken at the centre of each destination
    // pixel: source index ((2i + 1) * sw) / (2 * dw), stepped exactly without a
    // division per pixel.
    NearestStep rows(sh, dh);
    for (int64_t j = 0; j < dh; ++j, rows.next()) {
        const uint32_t* s = src.row(static_cast<int32_t>(srcRect.top + rows.q)) + srcRect.left;
        uint32_t* d = dst.row(static_cast<int32_t>(dstRect.top + j)) + dstRect.left;
        NearestStep cols(sw, dw);
        if (sw == dw) {  // only stretched vertically: whole rows as they are
            if (keyed)
                CopyRowKeyed(d, s, static_cast<int32_t>(dw), key);
            else
                std::copy(s, s + dw, d);
        } else if (!keyed) {
            for (int64_t i = 0; i < dw; ++i, cols.next()) d[i] = s[cols.q];
        } else {
            for (int64_t i = 0; i < dw; ++i, cols.next()) {
                const uint32_t p = s[cols.q];
                if ((p & 0xFFFFFF) != key) d[i] = p;
            }
        }
    }
    return true;
}

}  // namespace cvk
