#pragma once
// The one interface for every drawable picture. An object of this class
// itself is the empty layer: it draws nothing, its flags are false and its
// size is 0, so every image slot always holds a layer.
#include <cstdint>
#include <string>

#include "base/numeric.h"
#include "base/rect.h"

namespace cvk {

class clsFileFinder;
struct Surface;

class clsDrawSurface {
  public:
    virtual ~clsDrawSurface() = default;

    virtual bool init(const std::string& /*fileName*/, bool /*blackFlag*/ = false) { return false; }
    virtual bool initFromFile(const clsFileFinder& /*file*/, bool /*blnForceReload*/ = false,
                              bool /*blackFlag*/ = false) {
        return false;
    }
    // The built-in picture of the main window (a 32 x 256 picture, green key).
    virtual bool initFromPictureBox(const Surface& /*cPicture*/) { return false; }
    virtual bool initText(const std::string& /*cstrTitle*/) { return false; }
    virtual void clear() {}
    virtual void Reset() {}
    virtual void attach(Fixed /*msTime*/, bool /*isSkip*/ = false) {}
    virtual void pause() {}
    virtual void doResume() {}
    virtual void detach() {}
    virtual void draw(int32_t /*X*/, int32_t /*Y*/, Rect& /*srcRect*/) {}
    virtual void drawFast(int32_t /*X*/, int32_t /*Y*/, Rect& /*srcRect*/) {}
    virtual void drawStretch(Rect& /*destRect*/, Rect& /*srcRect*/) {}
    virtual bool isInitialized() const { return false; }
    virtual bool isPlaying() const { return false; }
    virtual int32_t width() const { return 0; }
    virtual int32_t height() const { return 0; }
    // The name the layer was loaded from; empty for the empty layer.
    virtual std::string loadedName() const { return {}; }
    // Why the last load failed, when the layer knows ("picture too large:
    // 16384 x 16384 ...", "still picture, not a movie", ...); empty otherwise.
    virtual std::string refusal() const { return {}; }
};

// Clips a copy of `srcRect` of a srcWidth x srcHeight picture into `destRect`
// of the 587 x 256 back buffer. Both rectangles are trimmed in proportion, in
// place. The scale is a 32-bit float; results are rounded half to even.
// Returns whether anything is left to draw. Any arithmetic fault (an overflow,
// a scale that rounds to 0 used as a divisor, an empty source) gives false.
bool ClipRects(Rect& destRect, Rect& srcRect, int32_t srcWidth, int32_t srcHeight);

// The destination of an unscaled copy of `srcRect` to (X, Y): the source's
// size placed there. False when an edge does not fit in 32 bits.
bool DestinationAt(int32_t X, int32_t Y, const Rect& srcRect, Rect& destRect);

}  // namespace cvk
