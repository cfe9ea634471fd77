/*
 * Decodes an image into one packed array, pixel (x, y) at y * w + x, so colours compare as
 * integers.
 */
#pragma once
// A PNG the tool wrote, as 0xRRGGBB pixels.
#include <SDL.h>
#include <SDL_image.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cvk::test {

// On false, w, h and px are left unchanged.
inline bool ReadPng(const std::string& path, int& w, int& h, std::vector<uint32_t>& px) {
    SDL_Surface* in = IMG_Load(path.c_str());
    if (!in) return false;
    SDL_Surface* c = SDL_ConvertSurfaceFormat(in, SDL_PIXELFORMAT_RGB888, 0);
    SDL_FreeSurface(in);
    if (!c) return false;
    w = c->w;
    h = c->h;
    px.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        // pitch is in bytes and may exceed 4 * w.
        const auto* row =
            reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(c->pixels) + y * c->pitch);
        // The mask clears the unused top byte.
        for (int x = 0; x < w; ++x) px[size_t(y) * size_t(w) + size_t(x)] = row[x] & 0xFFFFFF;
    }
    SDL_FreeSurface(c);
    return true;
}

}  // namespace cvk::test
