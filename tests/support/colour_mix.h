#pragma once
// The colour a blended draw must give: `colour` at opacity alpha / 255 over
// `under` (0xRRGGBB), each channel rounded to the nearest level.
#include <cmath>
#include <cstdint>

namespace cvk::testing {

inline uint32_t Mix(uint32_t colour, int alpha, uint32_t under) {
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        const double c = (colour >> shift & 0xFF) * alpha / 255.0 +
                         (under >> shift & 0xFF) * (255 - alpha) / 255.0;
        out |= uint32_t(std::lround(c)) << shift;
    }
    return out;
}

}  // namespace cvk::testing
