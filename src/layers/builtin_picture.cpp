#include "layers/builtin_picture.h"

namespace cvk {

namespace {

// The 16-colour Windows palette; the picture uses black (0), light grey (7),
// pure green (10) and white (15).
constexpr uint32_t kPalette[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

constexpr const char* kRows[] = {
#include "layers/builtin_picture_data.inc"
};
static_assert(sizeof(kRows) / sizeof(kRows[0]) == kBuiltInPictureHeight);

constexpr int HexDigit(char c) {
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

}  // namespace

Surface BuiltInPicture() {
    Surface s(kBuiltInPictureWidth, kBuiltInPictureHeight);
    for (int32_t y = 0; y < kBuiltInPictureHeight; ++y)
        for (int32_t x = 0; x < kBuiltInPictureWidth; ++x)
            s.row(y)[x] = kPalette[HexDigit(kRows[y][x]) & 15];
    return s;
}

}  // namespace cvk
