#include "layers/texture_surface.h"

#include <new>

#include "base/file_finder.h"
#include "base/settings.h"
#include "layers/text_renderer.h"

namespace cvk {

namespace {
// Largest surface a layer may ask for: pictures beyond this are refused, as a
// display device refuses a surface it cannot hold.
constexpr int64_t kMaxSurfacePixels = int64_t{16384} * 16384;
constexpr int32_t kMaxSurfaceSide_px = 16384;
}  // namespace

bool CreateLayerSurface(Surface& out, int32_t width, int32_t height) {
    out = Surface();
    if (width <= 0 || height <= 0 || width > kMaxSurfaceSide_px || height > kMaxSurfaceSide_px ||
        int64_t{width} * height > kMaxSurfacePixels)
        return false;
    try {
        out = Surface(width, height);
    } catch (const std::bad_alloc&) {
        out = Surface();
        return false;
    }
    return true;
}

bool clsTextureSurface::createSurface(int32_t width, int32_t height) {
    return CreateLayerSurface(surface_, width, height);
}

namespace {
// The layer's surface made from decoded pixels: the same size limits as a new
// surface, without copying the pixels.
bool AdoptLayerSurface(Surface& out, DecodedPicture& picture) {
    out = Surface();
    const int32_t w = picture.width, h = picture.height;
    if (w <= 0 || h <= 0 || w > kMaxSurfaceSide_px || h > kMaxSurfaceSide_px ||
        int64_t{w} * h > kMaxSurfacePixels ||
        picture.pixels.size() != std::size_t(w) * std::size_t(h))
        return false;
    out.width = w;
    out.height = h;
    out.pixels = std::move(picture.pixels);
    return true;
}
}  // namespace

bool DecodePictureFile(const std::string& path, bool blackFlag, uint8_t greyLevel,
                       DecodedPicture& out) {
    PictureDecoder decoder;
    if (decoder.imageOpen(path) != 0) return false;
    out.width = decoder.imageGetWidth();
    out.height = decoder.imageGetHeight();
    if (blackFlag) decoder.imageGreyToBlack(greyLevel);
    out.pixels = decoder.imageTakePixels();
    return true;
}

bool clsTextureSurface::loadImage(const std::string& fileName, bool blackFlag) {
    DecodedPicture picture;
    if (!DecodePictureFile(fileName, blackFlag, settings_ ? settings_->transparent : 0, picture))
        return false;
    ++decodeCount_;
    if (!AdoptLayerSurface(surface_, picture)) return false;
    setColorKey(kKeyBlack);
    layerWidth_ = surface_.width;
    layerHeight_ = surface_.height;
    return true;
}

bool clsTextureSurface::initDecoded(DecodedPicture picture, const std::string& origin) {
    clear();
    if (!AdoptLayerSurface(surface_, picture)) {
        clear();
        return false;
    }
    setColorKey(kKeyBlack);
    layerWidth_ = surface_.width;
    layerHeight_ = surface_.height;
    loadedName_ = origin;
    initialized_ = true;
    return true;
}

bool clsTextureSurface::init(const std::string& fileName, bool blackFlag) {
    clear();
    if (!loadImage(fileName, blackFlag)) {
        clear();
        return false;
    }
    initialized_ = true;
    loadedName_ = fileName;
    return true;
}

bool clsTextureSurface::initFromFile(const clsFileFinder& file, bool blnForceReload,
                                     bool blackFlag) {
    if (file.getOrigin() != loadedName_ || blnForceReload) {
        if (!init(file.getFullPath(), blackFlag)) return false;
    }
    loadedName_ = file.getOrigin();
    initialized_ = true;
    return true;
}

bool clsTextureSurface::initFromPictureBox(const Surface& cPicture) {
    clear();
    const int32_t w = cPicture.width, h = cPicture.height;
    if (std::size_t(w > 0 ? w : 0) * std::size_t(h > 0 ? h : 0) != cPicture.pixels.size() ||
        !createSurface(w, h)) {
        clear();
        return false;
    }
    for (std::size_t i = 0; i < surface_.pixels.size(); ++i)
        surface_.pixels[i] = cPicture.pixels[i] & 0xFFFFFF;
    setColorKey(kKeyGreen);
    layerWidth_ = w;
    layerHeight_ = h;
    loadedName_.clear();
    initialized_ = true;
    return true;
}

bool clsTextureSurface::initText(const std::string& cstrTitle) {
    clear();
    int32_t cx = 0, cy = 0;
    if (!text_ || !text_->measure(cstrTitle, cx, cy) || !createSurface(cx, cy) ||
        !text_->render(cstrTitle, surface_)) {
        clear();
        return false;
    }
    setColorKey(kKeyBlack);
    layerWidth_ = cx;
    layerHeight_ = cy;
    loadedName_.clear();
    initialized_ = true;
    return true;
}

void clsTextureSurface::clear() {
    surface_ = Surface();
    loadedName_.clear();
    layerWidth_ = layerHeight_ = 0;
    Reset();
}

void clsTextureSurface::draw(int32_t X, int32_t Y, Rect& srcRect) {
    if (!initialized_) return;
    Rect d;
    if (!DestinationAt(X, Y, srcRect, d)) return;
    Rect s = srcRect;
    if (!ClipRects(d, s, layerWidth_, layerHeight_)) return;
    BltFast(target_, d.left, d.top, surface_, s, true);
}

void clsTextureSurface::drawFast(int32_t X, int32_t Y, Rect& srcRect) {
    if (!initialized_) return;
    BltFast(target_, X, Y, surface_, srcRect, true);
}

void clsTextureSurface::drawStretch(Rect& destRect, Rect& srcRect) {
    if (!initialized_) return;
    Rect d = destRect, s = srcRect;
    if (!ClipRects(d, s, layerWidth_, layerHeight_)) return;
    Blt(target_, d, surface_, s, true);
}

}  // namespace cvk
