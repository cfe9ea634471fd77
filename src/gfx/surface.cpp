#include "gfx/surface.h"

#include <algorithm>
#include <cstring>

// The pixel loops below are plain C++ that the compiler turns into vector
// code (this file is built with the loop vectoriser on, see CMakeLists.txt).
// On x86-64 each is also built for AVX2, and the loader picks that build on a
// processor that has it; every other processor runs the baseline build. A
// ThreadSanitizer build takes the baseline only: the loader runs the chooser
// before the sanitizer's runtime is up, and the instrumented chooser crashes.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CVK_NO_PIXEL_CLONES 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define CVK_NO_PIXEL_CLONES 1
#endif
#if defined(__x86_64__) && defined(__GNUC__) && defined(__has_attribute) && \
    !defined(CVK_NO_PIXEL_CLONES)
#if __has_attribute(target_clones)
#define CVK_PIXEL_LOOP __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef CVK_PIXEL_LOOP
#define CVK_PIXEL_LOOP
#endif

namespace cvk {

namespace {
bool Inside(const Surface& s, const Rect& r) {
    return r.left >= 0 && r.top >= 0 && r.right <= s.width && r.bottom <= s.height &&
           r.left < r.right && r.top < r.bottom;
}

// Keyed copy of h rows of w pixels: a source pixel whose colour is the key
// keeps the destination pixel. The select has no branch, so it vectorises.
// Strides are in pixels; the source and destination are different surfaces.
CVK_PIXEL_LOOP void CopyKeyed(uint32_t* __restrict d, std::size_t dStride,
                              const uint32_t* __restrict s, std::size_t sStride, std::size_t w,
                              std::size_t h, uint32_t key) {
    for (std::size_t j = 0; j < h; ++j) {
        uint32_t* __restrict dr = d + j * dStride;
        const uint32_t* __restrict sr = s + j * sStride;
        for (std::size_t i = 0; i < w; ++i) {
            const uint32_t p = sr[i];
            const uint32_t q = dr[i];
            dr[i] = (p & 0xFFFFFFu) == key ? q : p & 0xFFFFFFu;
        }
    }
}

// One pixel with premultiplied alpha over an opaque one: each colour byte is
// p + q * (255 - a) / 255, the division rounded to nearest as
// (x + 128 + ((x + 128) >> 8)) >> 8, exact for x up to 255 * 255. Red and
// blue are worked in one word (each product fits its 16 bits), green alone.
// The sum stays within a byte, as p's colour is at most its alpha.
inline uint32_t Over(uint32_t p, uint32_t q) {
    const uint32_t ia = 255u - (p >> 24);
    uint32_t rb = (q & 0xFF00FFu) * ia + 0x800080u;
    rb = ((rb + ((rb >> 8) & 0xFF00FFu)) >> 8) & 0xFF00FFu;
    uint32_t g = (q & 0x00FF00u) * ia + 0x008000u;
    g = ((g + ((g >> 8) & 0x00FF00u)) >> 8) & 0x00FF00u;
    return (p & 0xFFFFFFu) + rb + g;
}

// Blended copy of h rows of w pixels with premultiplied alpha.
CVK_PIXEL_LOOP void CopyBlended(uint32_t* __restrict d, std::size_t dStride,
                                const uint32_t* __restrict s, std::size_t sStride, std::size_t w,
                                std::size_t h) {
    for (std::size_t j = 0; j < h; ++j) {
        uint32_t* __restrict dr = d + j * dStride;
        const uint32_t* __restrict sr = s + j * sStride;
        for (std::size_t i = 0; i < w; ++i) dr[i] = Over(sr[i], dr[i]);
    }
}

// Unkeyed copy of h rows of w pixels.
void CopyPlain(uint32_t* d, std::size_t dStride, const uint32_t* s, std::size_t sStride,
               std::size_t w, std::size_t h) {
    for (std::size_t j = 0; j < h; ++j)
        std::memcpy(d + j * dStride, s + j * sStride, w * sizeof(uint32_t));
}

CVK_PIXEL_LOOP void FillPixels(uint32_t* d, std::size_t n, uint32_t colour) {
    for (std::size_t i = 0; i < n; ++i) d[i] = colour;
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

void CopyRowsAs0Rgb(const void* src, std::size_t srcPitch, uint32_t* dst, std::size_t dstPitch,
                    int32_t width, int32_t height) {
    const auto* bytes = static_cast<const uint8_t*>(src);
    for (int32_t y = 0; y < height; ++y) {
        const auto* s = reinterpret_cast<const uint32_t*>(bytes + std::size_t(y) * srcPitch);
        uint32_t* d = dst + std::size_t(y) * dstPitch;
        for (int32_t x = 0; x < width; ++x) d[x] = s[x] & 0xFFFFFFu;
    }
}

void BltColorFill(Surface& dst, const Rect& rect, uint32_t colour) {
    Rect r = rect;
    if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0)
        r = {0, 0, dst.width, dst.height};
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, dst.width);
    r.bottom = std::min(r.bottom, dst.height);
    if (r.left >= r.right || r.top >= r.bottom) return;
    const std::size_t w = std::size_t(r.right - r.left);
    if (w == std::size_t(dst.width)) {  // whole rows lie end to end: one run
        FillPixels(dst.row(r.top), w * std::size_t(r.bottom - r.top), colour);
        return;
    }
    for (int32_t y = r.top; y < r.bottom; ++y) FillPixels(dst.row(y) + r.left, w, colour);
}

bool BltFast(Surface& dst, int32_t x, int32_t y, const Surface& src, const Rect& srcRect,
             bool useSrcKey) {
    if (!Inside(src, srcRect)) return false;
    const int32_t w = srcRect.width(), h = srcRect.height();
    // 64-bit sums so that a huge x or y cannot wrap into the surface.
    if (x < 0 || y < 0 || int64_t{x} + w > dst.width || int64_t{y} + h > dst.height) return false;
    const uint32_t* s = src.row(srcRect.top) + srcRect.left;
    uint32_t* d = dst.row(y) + x;
    const std::size_t dStride = std::size_t(dst.width), sStride = std::size_t(src.width);
    if (useSrcKey && src.hasColorKey)
        CopyKeyed(d, dStride, s, sStride, std::size_t(w), std::size_t(h), src.colorKey);
    else if (src.hasAlpha)
        CopyBlended(d, dStride, s, sStride, std::size_t(w), std::size_t(h));
    else
        CopyPlain(d, dStride, s, sStride, std::size_t(w), std::size_t(h));
    return true;
}

bool Blt(Surface& dst, const Rect& dstRect, const Surface& src, const Rect& srcRect,
         bool useSrcKey) {
    if (!Inside(src, srcRect) || !Inside(dst, dstRect)) return false;
    const int64_t sw = srcRect.width(), sh = srcRect.height();
    const int64_t dw = dstRect.width(), dh = dstRect.height();
    const bool keyed = useSrcKey && src.hasColorKey;
    const bool blended = !keyed && src.hasAlpha;
    const uint32_t key = src.colorKey;
    // Nearest neighbour with the sample taken at the centre of each destination
    // pixel: source index ((2i + 1) * sw) / (2 * dw), stepped exactly without a
    // division per pixel.
    NearestStep rows(sh, dh);
    if (sw == dw) {
        // Only stretched vertically: whole rows as they are, each run of
        // destination rows that shows one source row in one copy.
        const std::size_t dStride = std::size_t(dst.width);
        for (int64_t j = 0; j < dh;) {
            const int64_t q = rows.q;
            int64_t n = 0;
            do {
                ++n;
                rows.next();
            } while (j + n < dh && rows.q == q);
            const uint32_t* s = src.row(static_cast<int32_t>(srcRect.top + q)) + srcRect.left;
            uint32_t* d = dst.row(static_cast<int32_t>(dstRect.top + j)) + dstRect.left;
            if (keyed)
                CopyKeyed(d, dStride, s, 0, std::size_t(dw), std::size_t(n), key);
            else if (blended)
                CopyBlended(d, dStride, s, 0, std::size_t(dw), std::size_t(n));
            else
                CopyPlain(d, dStride, s, 0, std::size_t(dw), std::size_t(n));
            j += n;
        }
        return true;
    }
    const NearestStep firstCol(sw, dw);
    for (int64_t j = 0; j < dh; ++j, rows.next()) {
        const uint32_t* s = src.row(static_cast<int32_t>(srcRect.top + rows.q)) + srcRect.left;
        uint32_t* d = dst.row(static_cast<int32_t>(dstRect.top + j)) + dstRect.left;
        NearestStep cols = firstCol;
        if (keyed) {
            for (int64_t i = 0; i < dw; ++i, cols.next()) {
                const uint32_t p = s[cols.q];
                if ((p & 0xFFFFFF) != key) d[i] = p & 0xFFFFFF;
            }
        } else if (blended) {
            for (int64_t i = 0; i < dw; ++i, cols.next()) d[i] = Over(s[cols.q], d[i]);
        } else {
            for (int64_t i = 0; i < dw; ++i, cols.next()) d[i] = s[cols.q];
        }
    }
    return true;
}

}  // namespace cvk
