#pragma once
// Still pictures: files, rendered text and the built-in picture. The picture
// lives in its own surface at its natural size; draws copy parts of it onto
// the display device's back buffer with the layer's colour key left out
// (black for files and text, pure green for the built-in picture).
//
// Thread: main thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gfx/surface.h"
#include "layers/draw_surface.h"
#include "layers/media_budget.h"
#include "layers/picture_decoder.h"
#include "layers/picture_header.h"

namespace cvk {

struct Settings;
class TextRenderer;

// A picture file decoded into plain pixels, not yet a layer's surface. Made by
// DecodeMeasuredPicture on any thread; taken by clsTextureSurface::initDecoded
// on the main thread, which charges the budget for it then.
struct DecodedPicture {
    std::vector<uint32_t> pixels;  // 0x00RRGGBB (0xAARRGGBB with hadAlpha), row-major
    int32_t width = 0;
    int32_t height = 0;
    bool hadAlpha = false;  // the file has pixels that are not opaque
};

// The two halves of a still-image layer's load from a file, without the
// budget and the layer, so any thread may run them. MeasurePictureFile reads
// the header and checks the size (false: `refusal` says why);
// DecodeMeasuredPicture decodes the measured file, with blackFlag turning
// every pixel at most `greyLevel` bright black (false: `refusal` says why,
// also when the file no longer has the measured size).
bool MeasurePictureFile(const std::string& path, PictureHeader& header, std::string& refusal);
bool DecodeMeasuredPicture(const std::string& path, const PictureHeader& header, bool blackFlag,
                           uint8_t greyLevel, DecodedPicture& out, std::string& refusal);
// What a decoded picture of this size is charged to the budget.
int64_t DecodedPictureBytes(int64_t width, int64_t height);

class clsTextureSurface : public clsDrawSurface {
  public:
    // `settings` supplies the grey-to-black level (`transparent`) used when a
    // picture is loaded with blackFlag; without settings the level is 0.
    // `text` renders initText; without it initText fails. `budget`, when
    // given, is charged for every picture loaded from a file (a chart's
    // pictures). All must outlive the layer.
    explicit clsTextureSurface(Surface& target, const Settings* settings = nullptr,
                               TextRenderer* text = nullptr, MediaBudget* budget = nullptr)
        : target_(target), settings_(settings), text_(text) {
        charge_.setBudget(budget);
    }
    ~clsTextureSurface() override { clear(); }
    clsTextureSurface(const clsTextureSurface&) = delete;
    clsTextureSurface& operator=(const clsTextureSurface&) = delete;

    bool init(const std::string& fileName, bool blackFlag = false) override;
    bool initFromFile(const clsFileFinder& file, bool blnForceReload = false,
                      bool blackFlag = false) override;
    // What init does once the file is decoded: the layer is cleared, then
    // takes `picture` as its surface (black key); loadedName = `origin`,
    // initialized. False (the layer empty) when the surface is refused.
    bool initDecoded(DecodedPicture picture, const std::string& origin);
    bool initFromPictureBox(const Surface& cPicture) override;
    bool initText(const std::string& cstrTitle) override;
    void clear() override;
    void Reset() override { initialized_ = false; }
    void draw(int32_t X, int32_t Y, Rect& srcRect) override;
    void drawFast(int32_t X, int32_t Y, Rect& srcRect) override;
    void drawStretch(Rect& destRect, Rect& srcRect) override;
    bool isInitialized() const override { return initialized_; }
    int32_t width() const override { return layerWidth_; }
    int32_t height() const override { return layerHeight_; }
    std::string loadedName() const override { return loadedName_; }
    std::string refusal() const override { return refusal_; }

    // The layer's picture (empty when none); for tests and tools.
    const Surface& surface() const { return surface_; }
    // How many pictures this layer has decoded from files.
    int32_t decodeCount() const { return decodeCount_; }

    // With `on` false, draws copy every pixel, black included, and a picture
    // with alpha is blended by it (a bmson chart's picture); true restores
    // the black key of a picture file (its transparent parts are black).
    void setBlackKey(bool on) {
        if (on)
            surface_.setColorKey(kKeyBlack);
        else
            surface_.hasColorKey = false;
    }
    bool hasColorKey() const { return surface_.hasColorKey; }
    // The picture file has pixels that are not opaque.
    bool hadAlpha() const { return hadAlpha_; }

  private:
    bool loadImage(const std::string& fileName, bool blackFlag);
    bool createSurface(int32_t width, int32_t height);
    void setColorKey(uint32_t key) { surface_.setColorKey(key); }

    Surface& target_;  // what the layer draws into: the back buffer
    const Settings* settings_;
    TextRenderer* text_;
    int32_t decodeCount_ = 0;
    Surface surface_;
    std::string loadedName_;
    std::string refusal_;
    MediaCharge charge_;  // what the picture costs the chart's budget
    int32_t layerWidth_ = 0;
    int32_t layerHeight_ = 0;
    bool initialized_ = false;
    bool hadAlpha_ = false;
};

// A new off-screen surface of the given size, black. False (and `out` left
// empty) when the size is not positive, too large, or memory runs out.
bool CreateLayerSurface(Surface& out, int32_t width, int32_t height);

// The most characters of a title the text layer draws: one line of them
// costs a few MB at most, however long the chart's title is.
inline constexpr std::size_t kTitleMaxChars = 1024;

// Whether a text fits one layer surface once rendered.
using TextFits = std::function<bool(const std::string&)>;

// What the text layer draws of `title`: its first kTitleMaxChars characters,
// shortened further to the longest beginning that `fits` (empty when not
// even one character does).
std::string TitleLayerText(const std::string& title, const TextFits& fits);

}  // namespace cvk
