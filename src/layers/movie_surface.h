#pragma once
// Movies used as background animation.
// First version: no movie decoder yet, so opening a movie fails.
#include "layers/draw_surface.h"

namespace cvk {

struct DisplayDevice;

class clsMovieSurface : public clsDrawSurface {
public:
    explicit clsMovieSurface(DisplayDevice& device) : device_(device) {}
    bool init(const std::string& fileName, bool blackFlag = false) override;
    bool initFromFile(const clsFileFinder& file, bool blnForceReload = false,
                      bool blackFlag = false) override;

private:
    DisplayDevice& device_;
};

}  // namespace cvk
