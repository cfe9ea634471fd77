#pragma once
// An owning pointer to an SDL surface, freed with SDL_FreeSurface.
#include <SDL.h>

#include <memory>

namespace cvk {

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

}  // namespace cvk
