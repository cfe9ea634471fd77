#include "layers/picture_decoder.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <memory>

#include "render/display_device.h"

namespace cvk {

namespace {
struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// Composes a straight-alpha channel value over black, rounding to nearest.
inline uint32_t OverBlack(uint32_t c, uint32_t a) {
    return (c * a + 127) / 255;
}
}  // namespace

int32_t PictureDecoder::imageOpen(const std::string& path) {
    imageClose();
    SurfacePtr loaded(IMG_Load(path.c_str()));
    if (!loaded) return 1;
    if (loaded->w <= 0 || loaded->h <= 0 || loaded->w > kMaxSide_px || loaded->h > kMaxSide_px)
        return 2;
    // ARGB8888 keeps alpha when the picture has one (and is opaque otherwise).
    SurfacePtr argb(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_ARGB8888, 0));
    if (!argb) return 3;
    const bool hasAlpha = SDL_ISPIXELFORMAT_ALPHA(loaded->format->format) ||
                          SDL_GetColorKey(loaded.get(), nullptr) == 0;
    const int32_t w = argb->w, h = argb->h;
    try {
        pixels_.assign(std::size_t(w) * std::size_t(h), 0);
    } catch (const std::bad_alloc&) {
        pixels_.clear();
        return 4;
    }
    if (SDL_MUSTLOCK(argb.get()) && SDL_LockSurface(argb.get()) != 0) {
        pixels_.clear();
        return 5;
    }
    for (int32_t y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const uint32_t*>(
            static_cast<const uint8_t*>(argb->pixels) + std::size_t(y) * std::size_t(argb->pitch));
        uint32_t* dst = pixels_.data() + std::size_t(y) * std::size_t(w);
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t p = src[x];
            if (!hasAlpha) {
                dst[x] = p & 0xFFFFFF;
                continue;
            }
            const uint32_t a = p >> 24;
            dst[x] = (OverBlack((p >> 16) & 0xFF, a) << 16) | (OverBlack((p >> 8) & 0xFF, a) << 8) |
                     OverBlack(p & 0xFF, a);
        }
    }
    if (SDL_MUSTLOCK(argb.get())) SDL_UnlockSurface(argb.get());
    width_ = w;
    height_ = h;
    open_ = true;
    ++openCount_;
    return 0;
}

void PictureDecoder::imageGreyToBlack(uint8_t level) {
    if (!open_) return;
    for (uint32_t& p : pixels_) {
        const uint32_t brightest = std::max({(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF});
        if (brightest <= level) p = 0;
    }
}

bool PictureDecoder::imageCopyTo(Surface& dst) const {
    if (!open_) return false;
    const int32_t w = std::min(width_, dst.width), h = std::min(height_, dst.height);
    for (int32_t y = 0; y < h; ++y) {
        const uint32_t* s = pixels_.data() + std::size_t(y) * std::size_t(width_);
        std::copy(s, s + w, dst.row(y));
    }
    return true;
}

void PictureDecoder::imageClose() {
    pixels_.clear();
    pixels_.shrink_to_fit();
    width_ = height_ = 0;
    open_ = false;
}

}  // namespace cvk
