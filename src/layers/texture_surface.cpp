#include "layers/texture_surface.h"

#include "chart/file_finder.h"

namespace cvk {

bool clsTextureSurface::init(const std::string&, bool) {
    clear();
    (void)device_;
    return false;
}

bool clsTextureSurface::initFromFile(const clsFileFinder& file, bool blnForceReload, bool blackFlag) {
    if (file.getOrigin() != loadedName_ || blnForceReload) {
        if (!init(file.getFullPath(), blackFlag)) return false;
    }
    loadedName_ = file.getOrigin();
    initialized_ = true;
    return true;
}

void clsTextureSurface::clear() {
    loadedName_.clear();
    Reset();
}

}  // namespace cvk
