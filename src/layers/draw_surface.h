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
};

}  // namespace cvk
