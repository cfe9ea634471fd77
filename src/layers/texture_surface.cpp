#include "layers/texture_surface.h"

#include <new>

#include "base/file_finder.h"
#include "base/settings.h"
#include "layers/picture_header.h"
#include "layers/text_renderer.h"

namespace cvk {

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

namespace {
// The layer's surface made from decoded pixels: the same size limits as a new
// surface, without copying the pixels.
bool AdoptLayerSurface(Surface& out, DecodedPicture& picture) {
    out = Surface();
    const int32_t w = picture.width, h = picture.height;
    if (!PictureSizeAllowed(w, h) || picture.pixels.size() != std::size_t(w) * std::size_t(h))
        return false;
    out.width = w;
    out.height = h;
    out.pixels = std::move(picture.pixels);
    out.hasAlpha = picture.hadAlpha;
    return true;
}
}  // namespace

// Bytes a still picture keeps: its surface of 32-bit pixels.
int64_t DecodedPictureBytes(int64_t width, int64_t height) {
    return width * height * int64_t{sizeof(uint32_t)};
}

bool MeasurePictureFile(const std::string& path, PictureHeader& header, std::string& refusal) {
    if (!ReadPictureHeader(path, header, &refusal)) return false;
    if (!PictureSizeAllowed(header.width, header.height)) {
        refusal = TooLargeText(header.width, header.height);
        return false;
    }
    return true;
}

bool DecodeMeasuredPicture(const std::string& path, const PictureHeader& header, bool blackFlag,
                           uint8_t greyLevel, DecodedPicture& out, std::string& refusal) {
    PictureDecoder decoder;
    if (decoder.imageOpen(path) != 0) {
        refusal = decoder.imageRefusal();
        return false;
    }
    const int32_t w = decoder.imageGetWidth(), h = decoder.imageGetHeight();
    if (w != header.width || h != header.height) {
        // The file changed since it was measured: the charge would be wrong.
        refusal = "picture changed while it was loaded";
        return false;
    }
    if (blackFlag) decoder.imageGreyToBlack(greyLevel);
    out.width = w;
    out.height = h;
    out.pixels = decoder.imageTakePixels();
    out.hadAlpha = decoder.hadAlpha();
    return true;
}

bool clsTextureSurface::loadImage(const std::string& fileName, bool blackFlag) {
    // Measured from the header and charged to the budget before decoding, so
    // a picture without room is refused before it takes any memory.
    PictureHeader header;
    if (!MeasurePictureFile(fileName, header, refusal_)) return false;
    if (!charge_.take(DecodedPictureBytes(header.width, header.height), refusal_)) return false;
    DecodedPicture picture;
    if (!DecodeMeasuredPicture(fileName, header, blackFlag, settings_ ? settings_->transparent : 0,
                               picture, refusal_)) {
        charge_.release();
        return false;
    }
    ++decodeCount_;
    if (!AdoptLayerSurface(surface_, picture)) {
        refusal_ = "out of memory";
        charge_.release();
        return false;
    }
    setColorKey(kKeyBlack);
    hadAlpha_ = picture.hadAlpha;
    layerWidth_ = surface_.width;
    layerHeight_ = surface_.height;
    return true;
}

bool clsTextureSurface::initDecoded(DecodedPicture picture, const std::string& origin) {
    clear();
    refusal_.clear();
    if (!charge_.take(DecodedPictureBytes(picture.width, picture.height), refusal_)) return false;
    if (!AdoptLayerSurface(surface_, picture)) {
        refusal_ = "out of memory";
        clear();
        return false;
    }
    setColorKey(kKeyBlack);
    hadAlpha_ = picture.hadAlpha;
    layerWidth_ = surface_.width;
    layerHeight_ = surface_.height;
    loadedName_ = origin;
    initialized_ = true;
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
        // Kept from an earlier chart, but this chart has no room left for it
        // (renew fails only with a budget). The text is taken before clear()
        // empties the layer; a failed renew holds nothing, so clear() leaves
        // the budget as it is.
        refusal_ =
            OverBudgetText(DecodedPictureBytes(layerWidth_, layerHeight_), *charge_.budget());
        clear();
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

namespace {
// The first `chars` characters of UTF-8 text (a character begins at every
// byte that is not a continuation byte).
std::string Utf8Prefix(const std::string& text, std::size_t chars) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (seen++ == chars) return text.substr(0, i);
    }
    return text;
}
std::size_t Utf8Length(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}
}  // namespace

std::string TitleLayerText(const std::string& title, const TextFits& fits) {
    std::string line = Utf8Prefix(title, kTitleMaxChars);
    if (line.empty() || fits(line)) return line;
    // The longest beginning that one surface holds: at most eleven more
    // measures of at most kTitleMaxChars characters.
    std::size_t good = 0, bad = Utf8Length(line);
    while (bad - good > 1) {
        const std::size_t mid = good + (bad - good) / 2;
        if (fits(Utf8Prefix(line, mid)))
            good = mid;
        else
            bad = mid;
    }
    return Utf8Prefix(line, good);
}

bool clsTextureSurface::initText(const std::string& cstrTitle) {
    clear();
    int32_t cx = 0, cy = 0;
    const std::string line =
        text_ ? TitleLayerText(cstrTitle,
                               [this](const std::string& t) {
                                   int32_t w = 0, h = 0;
                                   return text_->measure(t, w, h) && PictureSizeAllowed(w, h);
                               })
              : std::string();
    if (!text_ || line.empty() || !text_->measure(line, cx, cy) || !createSurface(cx, cy) ||
        !text_->render(line, surface_)) {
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
    hadAlpha_ = false;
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
