#include "layers/movie_surface.h"

#include "chart/file_finder.h"

namespace cvk {

bool clsMovieSurface::init(const std::string&, bool) {
    (void)device_;
    return false;
}

bool clsMovieSurface::initFromFile(const clsFileFinder& file, bool, bool blackFlag) {
    return init(file.getFullPath(), blackFlag);
}

}  // namespace cvk
