#pragma once
// Test fixtures for the layer tests: a private temporary folder and writers
// that make small pictures with SDL2_image or ImageMagick at run time.
#include <SDL.h>
#include <SDL_image.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/surface.h"

namespace cvk::test {

// The back buffer the layers draw to, as the display device holds it.
struct BackBufferDevice {
    Surface backBuffer{kBackBufferWidth, kBackBufferHeight};
};

class TempDir {
  public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "cvk-layers-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) path_ = buf.data();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    bool ok() const { return !path_.empty(); }

  private:
    std::string path_;
};

// A picture of 0x00RRGGBB pixels as an SDL surface (caller frees).
inline SDL_Surface* ToSdl(const Surface& s) {
    SDL_Surface* out =
        SDL_CreateRGBSurfaceWithFormat(0, s.width, s.height, 32, SDL_PIXELFORMAT_RGB888);
    if (!out) return nullptr;
    SDL_LockSurface(out);
    for (int y = 0; y < s.height; ++y) {
        auto* row =
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(out->pixels) + y * out->pitch);
        for (int x = 0; x < s.width; ++x) row[x] = s.at(x, y);
    }
    SDL_UnlockSurface(out);
    return out;
}

inline bool SaveBmp(const Surface& s, const std::string& path) {
    SDL_Surface* sdl = ToSdl(s);
    if (!sdl) return false;
    SDL_Surface* rgb24 = SDL_ConvertSurfaceFormat(sdl, SDL_PIXELFORMAT_BGR24, 0);
    const bool ok = rgb24 && SDL_SaveBMP(rgb24, path.c_str()) == 0;
    SDL_FreeSurface(rgb24);
    SDL_FreeSurface(sdl);
    return ok;
}

inline bool SavePng(const Surface& s, const std::string& path) {
    SDL_Surface* sdl = ToSdl(s);
    const bool ok = sdl && IMG_SavePNG(sdl, path.c_str()) == 0;
    SDL_FreeSurface(sdl);
    return ok;
}

inline bool SaveJpg(const Surface& s, const std::string& path, int quality) {
    SDL_Surface* sdl = ToSdl(s);
    const bool ok = sdl && IMG_SaveJPG(sdl, path.c_str(), quality) == 0;
    SDL_FreeSurface(sdl);
    return ok;
}

// A PNG with an alpha channel: pixels given as 0xAARRGGBB.
inline bool SavePngWithAlpha(int w, int h, const std::vector<uint32_t>& argb,
                             const std::string& path) {
    SDL_Surface* sdl = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!sdl) return false;
    SDL_LockSurface(sdl);
    for (int y = 0; y < h; ++y) {
        auto* row =
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(sdl->pixels) + y * sdl->pitch);
        for (int x = 0; x < w; ++x) row[x] = argb[std::size_t(y * w + x)];
    }
    SDL_UnlockSurface(sdl);
    const bool ok = IMG_SavePNG(sdl, path.c_str()) == 0;
    SDL_FreeSurface(sdl);
    return ok;
}

inline bool HaveCommand(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a fixture command; the arguments are our own temporary paths.
inline bool Run(const std::string& cmd) {
    return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace cvk::test
