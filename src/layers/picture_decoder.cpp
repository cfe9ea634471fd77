#include "layers/picture_decoder.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "gfx/surface.h"
#include "layers/picture_header.h"
#include "layers/sdl_surface_ptr.h"

namespace cvk {

namespace {
// A read-only SDL stream over a C file whose short reads fill the rest of the
// caller's buffer with zeros. Some image loaders ignore a short read, so a
// truncated file would otherwise hand the decoder uninitialised bytes; with
// zeros it fails (or ends early) the same way every time.
Sint64 FileSize(SDL_RWops* rw) {
    auto* f = static_cast<std::FILE*>(rw->hidden.unknown.data1);
    const long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    return end;
}
Sint64 FileSeek(SDL_RWops* rw, Sint64 offset, int whence) {
    auto* f = static_cast<std::FILE*>(rw->hidden.unknown.data1);
    const int how = whence == RW_SEEK_SET ? SEEK_SET : whence == RW_SEEK_CUR ? SEEK_CUR : SEEK_END;
    if (std::fseek(f, static_cast<long>(offset), how) != 0) return -1;
    return std::ftell(f);
}
size_t FileRead(SDL_RWops* rw, void* ptr, size_t size, size_t maxnum) {
    auto* f = static_cast<std::FILE*>(rw->hidden.unknown.data1);
    if (size == 0 || maxnum == 0) return 0;
    const size_t got = std::fread(ptr, size, maxnum, f);
    if (got < maxnum) std::memset(static_cast<char*>(ptr) + got * size, 0, (maxnum - got) * size);
    return got;
}
size_t FileWrite(SDL_RWops*, const void*, size_t, size_t) {
    return 0;
}
int FileClose(SDL_RWops* rw) {
    if (rw) {
        std::fclose(static_cast<std::FILE*>(rw->hidden.unknown.data1));
        SDL_FreeRW(rw);
    }
    return 0;
}

// Opens `path` as such a stream; nullptr when the file cannot be read.
SDL_RWops* OpenZeroFilled(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw) {
        std::fclose(f);
        return nullptr;
    }
    rw->size = FileSize;
    rw->seek = FileSeek;
    rw->read = FileRead;
    rw->write = FileWrite;
    rw->close = FileClose;
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->hidden.unknown.data1 = f;
    return rw;
}

// Composes a straight-alpha channel value over black, rounding to nearest.
inline uint32_t OverBlack(uint32_t c, uint32_t a) {
    return (c * a + 127) / 255;
}
}  // namespace

void ReleasePictureThreadState() {
    SDL_TLSCleanup();
}

SharedPictureState::SharedPictureState() {
    IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
    // Every packed format a loader can hand back (BMP bit fields and TGA
    // depths reach most of them) and the conversion's target. Palette formats
    // are not shared: each surface has its own.
    static constexpr Uint32 kPacked[] = {
        SDL_PIXELFORMAT_RGB332,   SDL_PIXELFORMAT_XRGB4444,   SDL_PIXELFORMAT_XBGR4444,
        SDL_PIXELFORMAT_XRGB1555, SDL_PIXELFORMAT_XBGR1555,   SDL_PIXELFORMAT_ARGB4444,
        SDL_PIXELFORMAT_RGBA4444, SDL_PIXELFORMAT_ABGR4444,   SDL_PIXELFORMAT_BGRA4444,
        SDL_PIXELFORMAT_ARGB1555, SDL_PIXELFORMAT_RGBA5551,   SDL_PIXELFORMAT_ABGR1555,
        SDL_PIXELFORMAT_BGRA5551, SDL_PIXELFORMAT_RGB565,     SDL_PIXELFORMAT_BGR565,
        SDL_PIXELFORMAT_RGB24,    SDL_PIXELFORMAT_BGR24,      SDL_PIXELFORMAT_XRGB8888,
        SDL_PIXELFORMAT_RGBX8888, SDL_PIXELFORMAT_XBGR8888,   SDL_PIXELFORMAT_BGRX8888,
        SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_RGBA8888,   SDL_PIXELFORMAT_ABGR8888,
        SDL_PIXELFORMAT_BGRA8888, SDL_PIXELFORMAT_ARGB2101010};
    formats_.reserve(std::size(kPacked));
    for (const Uint32 f : kPacked)
        if (SDL_PixelFormat* format = SDL_AllocFormat(f)) formats_.push_back(format);
}

SharedPictureState::~SharedPictureState() {
    for (void* format : formats_) SDL_FreeFormat(static_cast<SDL_PixelFormat*>(format));
}

int32_t PictureDecoder::imageOpen(const std::string& path) {
    imageClose();
    refusal_.clear();
    // The header is read first: a picture of an unknown format or beyond the
    // size limits is refused before anything is decoded.
    PictureHeader header;
    if (!ReadPictureHeader(path, header, &refusal_)) return 1;
    if (!PictureSizeAllowed(header.width, header.height)) {
        refusal_ = TooLargeText(header.width, header.height);
        return 2;
    }
    SDL_RWops* rw = OpenZeroFilled(path);
    if (!rw) {
        refusal_ = "cannot be read";
        return 1;
    }
    // The loader of the format the header showed, and only that one.
    SDL_Surface* raw = nullptr;
    switch (header.format) {
        case PictureFormat::kPng:
            raw = IMG_LoadPNG_RW(rw);
            break;
        case PictureFormat::kBmp:
            raw = IMG_LoadBMP_RW(rw);
            break;
        case PictureFormat::kJpeg:
            raw = IMG_LoadJPG_RW(rw);
            break;
        case PictureFormat::kGif:
            raw = IMG_LoadGIF_RW(rw);
            break;
        case PictureFormat::kTga:
            raw = IMG_LoadTGA_RW(rw);
            break;
        case PictureFormat::kUnknown:
            break;
    }
    SDL_RWclose(rw);
    SurfacePtr loaded(raw);
    if (!loaded) {
        refusal_ = "damaged picture";
        return 1;
    }
    if (loaded->w != header.width || loaded->h != header.height) {
        refusal_ = "decoded size differs from the header";
        return 2;
    }
    const bool hasAlpha = SDL_ISPIXELFORMAT_ALPHA(loaded->format->format) ||
                          SDL_GetColorKey(loaded.get(), nullptr) == 0;
    // ARGB8888 keeps alpha when the picture has one (and is opaque otherwise).
    // The decoded copy goes as soon as it is converted, so no more than two
    // copies of the picture are held at any time.
    SurfacePtr argb(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_ARGB8888, 0));
    loaded.reset();
    if (!argb) {
        refusal_ = "out of memory";
        return 3;
    }
    const int32_t w = argb->w, h = argb->h;
    try {
        pixels_.assign(std::size_t(w) * std::size_t(h), 0);
    } catch (const std::bad_alloc&) {
        pixels_.clear();
        refusal_ = "out of memory";
        return 4;
    }
    if (SDL_MUSTLOCK(argb.get()) && SDL_LockSurface(argb.get()) != 0) {
        pixels_.clear();
        refusal_ = "damaged picture";
        return 5;
    }
    // Without alpha the pixels are taken as they are; with it they are
    // composed over black and keep their alpha in the top byte.
    if (!hasAlpha)
        CopyRowsAs0Rgb(argb->pixels, std::size_t(argb->pitch), pixels_.data(), std::size_t(w), w,
                       h);
    uint32_t allAlpha = 0xFF;  // 0xFF while every pixel is opaque
    for (int32_t y = 0; hasAlpha && y < h; ++y) {
        const auto* src = reinterpret_cast<const uint32_t*>(
            static_cast<const uint8_t*>(argb->pixels) + std::size_t(y) * std::size_t(argb->pitch));
        uint32_t* dst = pixels_.data() + std::size_t(y) * std::size_t(w);
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t p = src[x];
            const uint32_t a = p >> 24;
            allAlpha &= a;
            dst[x] = (a << 24) | (OverBlack((p >> 16) & 0xFF, a) << 16) |
                     (OverBlack((p >> 8) & 0xFF, a) << 8) | OverBlack(p & 0xFF, a);
        }
    }
    if (SDL_MUSTLOCK(argb.get())) SDL_UnlockSurface(argb.get());
    // An alpha channel that is opaque everywhere is no alpha: such a picture
    // is kept as one without.
    const bool transparent = hasAlpha && allAlpha != 0xFF;
    if (hasAlpha && !transparent)
        for (uint32_t& p : pixels_) p &= 0xFFFFFFu;
    width_ = w;
    height_ = h;
    hadAlpha_ = transparent;
    open_ = true;
    return 0;
}

std::string TooLargeText(int64_t width, int64_t height) {
    return "picture too large: " + std::to_string(width) + " x " + std::to_string(height) +
           " (at most " + std::to_string(kMaxPictureSide_px) + " on a side and " +
           std::to_string(kMaxPicturePixels / (1024 * 1024)) + " megapixels)";
}

void PictureDecoder::imageGreyToBlack(uint8_t level) {
    if (!open_) return;
    for (uint32_t& p : pixels_) {
        const uint32_t brightest = std::max({(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF});
        if (brightest <= level) p &= 0xFF000000u;  // the alpha stays
    }
}

std::vector<uint32_t> PictureDecoder::imageTakePixels() {
    std::vector<uint32_t> out;
    if (open_) out.swap(pixels_);
    imageClose();
    return out;
}

void PictureDecoder::imageClose() {
    pixels_.clear();
    pixels_.shrink_to_fit();
    width_ = height_ = 0;
    open_ = false;
}

}  // namespace cvk
