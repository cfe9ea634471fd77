#pragma once
// Still pictures: files, rendered text and the built-in picture.
// First version: no picture decoder yet, so loading from a file fails.
#include "layers/draw_surface.h"

namespace cvk {

struct DisplayDevice;

class clsTextureSurface : public clsDrawSurface {
public:
    explicit clsTextureSurface(DisplayDevice& device) : device_(device) {}
    bool init(const std::string& fileName, bool blackFlag = false) override;
    bool initFromFile(const clsFileFinder& file, bool blnForceReload = false,
                      bool blackFlag = false) override;
    void clear() override;
    void Reset() override { initialized_ = false; }
    bool isInitialized() const override { return initialized_; }
    std::string loadedName() const override { return loadedName_; }

private:
    DisplayDevice& device_;
    std::string loadedName_;
    bool initialized_ = false;
};

}  // namespace cvk
