/*
 * Gives the drawing code its sine table, its rectangles and the one-byte CP932 code of a UTF-8
 * character. The iconv converter is opened at the first character longer than one byte, kept in
 * handle_ and closed by the destructor; a failed open sets failed_ so that it is not tried again.
 */
#include "render/draw_common.h"

#include <iconv.h>

#include <cmath>
#include <cstring>

#include "base/numeric.h"
#include "platform/platform.h"
#include "render/display_device.h"

namespace cvk {

std::array<float, 256> RenderState::MakeSinTable() {
    std::array<float, 256> t{};
    // The 256 entries span one full turn, so entry 64 holds the sine of a quarter turn, 1.
    for (int k = 0; k < 256; ++k)
        t[size_t(k)] = static_cast<float>(std::sin(k * 3.1415926535897 / 128));
    return t;
}

GlyphCoder::~GlyphCoder() {
    if (handle_) iconv_close(static_cast<iconv_t>(handle_));
}

int32_t GlyphCoder::singleByteCode(const char* utf8, size_t length) {
    if (length == 1) {
        const unsigned char c = static_cast<unsigned char>(utf8[0]);
        return c < 0x80 ? c : -1;
    }
    if (!handle_ && !failed_) {
        iconv_t h = iconv_open("CP932", "UTF-8");
        if (h == reinterpret_cast<iconv_t>(-1))
            failed_ = true;
        else
            handle_ = h;
    }
    if (!handle_) {
        // Without a converter the half-width katakana still map directly.
        if (length == 3) {
            const unsigned u = (unsigned(utf8[0] & 0x0F) << 12) | (unsigned(utf8[1] & 0x3F) << 6) |
                               unsigned(utf8[2] & 0x3F);
            // U+FF71, for example, becomes 0xB1.
            if (u >= 0xFF61 && u <= 0xFF9F) return int32_t(u - 0xFF61 + 0xA1);
        }
        return -1;
    }
    iconv_t h = static_cast<iconv_t>(handle_);
    // Resets the conversion state, so nothing left by an earlier failed call affects this
    // character.
    iconv(h, nullptr, nullptr, nullptr, nullptr);
    char in[8];
    // The buffer limits length to 8 bytes; one UTF-8 character needs at most 4.
    std::memcpy(in, utf8, length);
    char out[8];
    char* ip = in;
    char* op = out;
    size_t il = length, ol = sizeof out;
    if (iconv(h, &ip, &il, &op, &ol) == size_t(-1) || il != 0) return -1;
    // A character that takes two bytes in CP932 has no single-byte code and yields -1.
    if (op - out != 1) return -1;
    return static_cast<unsigned char>(out[0]);
}

Rect MakeRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    return Rect{x, y, NarrowInt32(int64_t{x} + w), NarrowInt32(int64_t{y} + h)};
}

Rect GetClientScreenRect(const IWindow* window) {
    int x = 0, y = 0;
    if (window) window->getPosition(x, y);
    return MakeRect(x, y, kBackBufferWidth, kBackBufferHeight);
}

}  // namespace cvk
