#include "layers/draw_surface.h"

#include <cmath>
#include <limits>
#include <optional>

#include "gfx/surface.h"

namespace cvk {

namespace {

// Integer results must fit a signed 32-bit value; otherwise the clip faults.
std::optional<int32_t> Fit(int64_t v) {
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(v);
}

// a - b / c with integer division truncating toward zero; faults on c == 0 and
// on a result outside 32 bits.
std::optional<int32_t> SubDiv(int32_t a, int64_t b, int32_t c) {
    if (c == 0) return std::nullopt;
    return Fit(int64_t{a} - b / int64_t{c});
}

bool Clip(Rect& d, Rect& s, int32_t srcWidth, int32_t srcHeight) {
    const int64_t dw = int64_t{d.right} - d.left, dh = int64_t{d.bottom} - d.top;
    const int64_t sw = int64_t{s.right} - s.left, sh = int64_t{s.bottom} - s.top;
    // The differences themselves are 32-bit values; a zero source size has no scale.
    if (!Fit(dw) || !Fit(dh) || !Fit(sw) || !Fit(sh) || sw == 0 || sh == 0) return false;
    // Nothing to trim, the common case: the scales are not needed.
    if (s.left >= 0 && s.right <= srcWidth && s.top >= 0 && s.bottom <= srcHeight && d.left >= 0 &&
        d.right <= kBackBufferWidth && d.top >= 0 && d.bottom <= kBackBufferHeight)
        return s.left < s.right && s.top < s.bottom && d.left < d.right && d.top < d.bottom;
    // The quotient is taken in double precision and stored as a 32-bit float;
    // products of that float with the integers are again in double precision.
    const float sx = static_cast<float>(static_cast<double>(dw) / static_cast<double>(sw));
    const float sy = static_cast<float>(static_cast<double>(dh) / static_cast<double>(sh));
    const double fx = sx, fy = sy;

    if (s.left < 0) {
        if (!RoundTo32(s.left * fx + d.right, d.right)) return false;
        s.left = 0;
    }
    if (s.right > srcWidth) {
        if (!RoundTo32(d.right - (double(s.right) - srcWidth) * fx, d.right)) return false;
        s.right = srcWidth;
    }
    if (s.top < 0) {
        if (!RoundTo32(s.top * fy + d.bottom, d.bottom)) return false;
        s.top = 0;
    }
    if (s.bottom > srcHeight) {
        if (!RoundTo32(d.bottom - (double(s.bottom) - srcHeight) * fy, d.bottom)) return false;
        s.bottom = srcHeight;
    }
    if (d.left < 0) {
        int32_t k = 0;
        if (!RoundTo32(fx, k)) return false;
        auto r = SubDiv(s.left, d.left, k);
        if (!r) return false;
        s.left = *r;
        d.left = 0;
    }
    if (d.right > kBackBufferWidth) {
        int32_t k = 0;
        if (!RoundTo32(fx, k)) return false;
        auto r = SubDiv(s.right, int64_t{d.right} - kBackBufferWidth, k);
        if (!r) return false;
        s.right = *r;
        d.right = kBackBufferWidth;
    }
    if (d.top < 0) {
        int32_t k = 0;
        if (!RoundTo32(fy, k)) return false;
        auto r = SubDiv(s.top, d.top, k);
        if (!r) return false;
        s.top = *r;
        d.top = 0;
    }
    if (d.bottom > kBackBufferHeight) {
        int32_t k = 0;
        if (!RoundTo32(fy, k)) return false;
        auto r = SubDiv(s.bottom, int64_t{d.bottom} - kBackBufferHeight, k);
        if (!r) return false;
        s.bottom = *r;
        d.bottom = kBackBufferHeight;
    }
    return s.left < s.right && s.top < s.bottom && d.left < d.right && d.top < d.bottom;
}

}  // namespace

bool ClipRects(Rect& destRect, Rect& srcRect, int32_t srcWidth, int32_t srcHeight) {
    return Clip(destRect, srcRect, srcWidth, srcHeight);
}

bool DestinationAt(int32_t X, int32_t Y, const Rect& srcRect, Rect& destRect) {
    const int64_t right = int64_t{X} + (int64_t{srcRect.right} - srcRect.left);
    const int64_t bottom = int64_t{Y} + (int64_t{srcRect.bottom} - srcRect.top);
    if (right > INT32_MAX || right < INT32_MIN || bottom > INT32_MAX || bottom < INT32_MIN)
        return false;
    destRect = Rect{X, Y, static_cast<int32_t>(right), static_cast<int32_t>(bottom)};
    return true;
}

}  // namespace cvk
