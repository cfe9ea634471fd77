#include "layers/texture_surface.h"

#include <new>

#include "base/file_finder.h"
#include "base/settings.h"
#include "layers/picture_header.h"
#include "layers/text_renderer.h"

namespace cvk {

namespace {
// Bytes a still picture keeps: its surface of 32-bit pixels.
int64_t PictureBytes(int64_t width, int64_t height) {
    return width * height * int64_t{sizeof(uint32_t)};
}
}  // namespace

std::string OverBudgetText(int64_t bytes, const MediaBudget& budget) {
    constexpr int64_t kMiB = 1024 * 1024;
    return "over the chart's memory budget: needs " + std::to_string((bytes + kMiB - 1) / kMiB) +
           " MiB, " + std::to_string((budget.limit() - budget.used()) / kMiB) + " of " +
           std::to_string(budget.limit() / kMiB) + " MiB left";
}

bool CreateLayerSurface(Surface& out, int32_t width, int32_t height) {
    out = Surface();
    // Largest surface a layer may ask for: the largest picture decoded.
    if (!PictureSizeAllowed(width, height)) return false;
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

bool clsTextureSurface::loadImage(const std::string& fileName, bool blackFlag) {
    // Measured from the header and charged to the budget before decoding, so
    // a picture without room is refused before it takes any memory.
    PictureHeader header;
    if (!ReadPictureHeader(fileName, header, &refusal_)) return false;
    if (!PictureSizeAllowed(header.width, header.height)) {
        refusal_ = TooLargeText(header.width, header.height);
        return false;
    }
    const int64_t bytes = PictureBytes(header.width, header.height);
    if (!charge_.take(bytes)) {
        if (const MediaBudget* budget = charge_.budget()) refusal_ = OverBudgetText(bytes, *budget);
        return false;
    }
    if (decoder_.imageOpen(fileName) != 0) {
        refusal_ = decoder_.imageRefusal();
        charge_.release();
        return false;
    }
    const int32_t w = decoder_.imageGetWidth(), h = decoder_.imageGetHeight();
    if (w != header.width || h != header.height) {
        // The file changed since it was measured: the charge would be wrong.
        decoder_.imageClose();
        refusal_ = "picture changed while it was loaded";
        charge_.release();
        return false;
    }
    if (blackFlag) decoder_.imageGreyToBlack(settings_ ? settings_->transparent : 0);
    if (!createSurface(w, h)) {
        decoder_.imageClose();
        refusal_ = "out of memory";
        charge_.release();
        return false;
    }
    decoder_.imageCopyTo(surface_);
    decoder_.imageClose();
    setColorKey(kKeyBlack);
    layerWidth_ = w;
    layerHeight_ = h;
    return true;
}

bool clsTextureSurface::init(const std::string& fileName, bool blackFlag) {
    clear();
    refusal_.clear();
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
    } else if (!charge_.renew()) {
        // Kept from an earlier chart, but this chart has no room left for it.
        const int64_t bytes = PictureBytes(layerWidth_, layerHeight_);
        clear();
        if (const MediaBudget* budget = charge_.budget()) refusal_ = OverBudgetText(bytes, *budget);
        return false;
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
    charge_.release();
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
