/*
 * Works out a picture file's format and pixel size from a few small reads. ReadPictureHeader finds
 * the file's length, reads its first 64 bytes and picks a parser by their signature, or by the
 * file name when there is none. The PNG, BMP and TGA parsers need only those bytes, while the JPEG
 * and GIF parsers go back to the open file and hop from block to block until they meet the size. A
 * parser either fills width and height or returns through Fail with a reason.
 */
#include "layers/picture_header.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace cvk {

namespace {

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The bytes of the file from `offset`, at most `count`; fewer at its end.
std::string ReadAt(std::FILE* f, int64_t offset, std::size_t count) {
    std::string out(count, '\0');
    // Seeking past the end succeeds and then reads nothing, so a bad offset and the end of the
    // file both give an empty string. Callers therefore test the size before they index.
    if (offset < 0 || std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) return {};
    out.resize(std::fread(out.data(), 1, count, f));
    return out;
}

// Plain char may be signed: without the cast 0xFF would widen to 0xFFFFFFFF and spoil the shifts
// and ORs below. The index is not checked, so callers test the size first.
uint32_t Byte(const std::string& b, std::size_t i) {
    return static_cast<uint8_t>(b[i]);
}
uint32_t Le16(const std::string& b, std::size_t i) {
    // The shift binds tighter than the OR: bytes 34 12 give 0x1234.
    return Byte(b, i) | Byte(b, i + 1) << 8;
}
uint32_t Le32(const std::string& b, std::size_t i) {
    return Le16(b, i) | Le16(b, i + 2) << 16;
}
uint32_t Be16(const std::string& b, std::size_t i) {
    return Byte(b, i) << 8 | Byte(b, i + 1);
}
uint32_t Be32(const std::string& b, std::size_t i) {
    return Be16(b, i) << 16 | Be16(b, i + 2);
}

// Returns false so that a parser can set the reason and leave in one statement; `why` may be null.
bool Fail(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

bool EndsWithTga(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext == ".tga";
}

// The 8 signature bytes come first, then the chunk length at 8, its type at 12, width at 16 and
// height at 20, hence the minimum of 24 bytes.
bool ReadPng(const std::string& head, PictureHeader& out, std::string* why) {
    // The first chunk of a PNG is IHDR: length 13, then width and height.
    if (head.size() < 24 || Be32(head, 8) != 13 || head.compare(12, 4, "IHDR") != 0)
        return Fail(why, "damaged PNG header");
    const uint32_t w = Be32(head, 16), h = Be32(head, 20);
    if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu)
        return Fail(why, "damaged PNG header");
    out.width = static_cast<int32_t>(w);
    out.height = static_cast<int32_t>(h);
    return true;
}

bool ReadBmp(const std::string& head, int64_t fileSize, PictureHeader& out, std::string* why) {
    if (head.size() < 26) return Fail(why, "damaged BMP header");
    // Held in 64 bits so that the sum for `needed` cannot overflow.
    const int64_t pixelOffset = Le32(head, 10);
    const uint32_t infoSize = Le32(head, 14);
    int64_t w = 0, h = 0;
    uint32_t bits = 0, compression = 0;
    if (infoSize == 12) {  // the old core header: 16-bit sizes
        w = Le16(head, 18);
        h = Le16(head, 20);
        bits = Le16(head, 24);
    } else if (infoSize >= 16 && head.size() >= 34) {
        // Sizes are signed here: a stored height of 0xFFFFFF9C is -100, meaning 100 rows.
        w = static_cast<int32_t>(Le32(head, 18));
        h = static_cast<int32_t>(Le32(head, 22));
        bits = Le16(head, 28);
        // An info header of 16 to 19 bytes ends before the compression field, so it counts as
        // uncompressed.
        compression = infoSize >= 20 ? Le32(head, 30) : 0;
    } else {
        return Fail(why, "damaged BMP header");
    }
    // Negated in 64 bits: -2147483648 becomes 2147483648, which the next check refuses, where
    // int32_t would overflow.
    if (h < 0) h = -h;  // rows stored top-down
    if (w <= 0 || h <= 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
        return Fail(why, "damaged BMP header");
    out.width = static_cast<int32_t>(w);
    out.height = static_cast<int32_t>(h);
    // Uncompressed rows have a known size: a file too short for them cannot
    // decode, so it is refused before the picture's memory is taken.
    const bool plainRows = compression == 0 || compression == 3 || compression == 6;
    const bool knownDepth =
        bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    // A picture over the limits skips this check and is still reported with its size; the limit
    // also keeps the products below small.
    if (plainRows && knownDepth && PictureSizeAllowed(w, h)) {
        const int64_t rowBits = w * bits;
        // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words,
        // so 16 bytes.
        const int64_t stride = (rowBits + 31) / 32 * 4;
        // The last row is counted without its padding: 5 x 2 pixels at offset 54 need 54 + 16 + 15
        // = 85 bytes.
        const int64_t needed = pixelOffset + stride * (h - 1) + (rowBits + 7) / 8;
        if (fileSize < needed) return Fail(why, "BMP file too short for its pixels");
    }
    return true;
}

bool ReadJpeg(std::FILE* f, int64_t fileSize, PictureHeader& out, std::string* why) {
    // Walk the marker segments after SOI up to the first frame header.
    int64_t pos = 2;
    // Each pass moves `pos` forward, and the cap bounds the number of reads on a long file; a fill
    // byte uses up a pass too.
    for (int segments = 0; segments < 100000 && pos < fileSize; ++segments) {
        std::string m = ReadAt(f, pos, 2);
        if (m.size() < 2 || Byte(m, 0) != 0xFF) return Fail(why, "damaged JPEG header");
        const uint32_t marker = Byte(m, 1);
        if (marker == 0xFF) {  // fill byte before a marker
            pos += 1;
            continue;
        }
        if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;  // markers without a segment
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return Fail(why, "JPEG without a frame header");
        // Enough for a frame header's start: length (2 bytes), precision (1), height (2) and width
        // (2).
        const std::string seg = ReadAt(f, pos + 2, 7);
        if (seg.size() < 2) return Fail(why, "damaged JPEG header");
        const uint32_t length = Be16(seg, 0);
        // The length counts its own two bytes, so a smaller value is malformed.
        if (length < 2) return Fail(why, "damaged JPEG header");
        // C4, C8 and CC lie in the same range but are not frame headers; read as such, their data
        // would pass for a size.
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (seg.size() < 7 || length < 8) return Fail(why, "damaged JPEG header");
            const uint32_t h = Be16(seg, 3), w = Be16(seg, 5);
            // A height of 0 (given later by a DNL marker) is not decoded.
            if (w == 0 || h == 0) return Fail(why, "damaged JPEG header");
            out.width = static_cast<int32_t>(w);
            out.height = static_cast<int32_t>(h);
            return true;
        }
        // The marker's two bytes are not part of the length: a segment at 2 with length 16 puts
        // the next marker at 20.
        pos += 2 + length;
    }
    return Fail(why, "JPEG without a frame header");
}

bool ReadGif(std::FILE* f, const std::string& head, int64_t fileSize, PictureHeader& out,
             std::string* why) {
    // Six signature bytes and the seven of the screen descriptor.
    if (head.size() < 13) return Fail(why, "damaged GIF header");
    const uint32_t screenW = Le16(head, 6), screenH = Le16(head, 8);
    const uint32_t flags = Byte(head, 10);
    int64_t pos = 13;
    // Skips the global colour table, 3 bytes an entry: low bits of 7 give 2 << 7 = 256 entries,
    // 768 bytes, so `pos` becomes 781.
    if (flags & 0x80) pos += 3 * (int64_t{2} << (flags & 7));
    // The first image descriptor gives the picture; extensions before it are
    // skipped block by block.
    for (int blocks = 0; blocks < 100000 && pos < fileSize; ++blocks) {
        const std::string b = ReadAt(f, pos, 10);
        if (b.empty()) break;
        const uint32_t kind = Byte(b, 0);
        if (kind == 0x2C) {
            if (b.size() < 10) return Fail(why, "damaged GIF header");
            const uint32_t w = Le16(b, 5), h = Le16(b, 7);
            if (w == 0 || h == 0) return Fail(why, "damaged GIF header");
            out.width = static_cast<int32_t>(w);
            out.height = static_cast<int32_t>(h);
            // The picture is the first image; a screen beyond the limits is
            // reported instead, so that it is refused as well.
            if (!PictureSizeAllowed(screenW ? screenW : 1, screenH ? screenH : 1)) {
                // A screen side of 0 was tested as 1, so an unset screen does not displace the
                // image's own size.
                out.width = static_cast<int32_t>(screenW);
                out.height = static_cast<int32_t>(screenH);
            }
            return true;
        }
        if (kind != 0x21 || b.size() < 2) return Fail(why, "GIF without a picture");
        pos += 2;  // introducer and label, then data blocks up to an empty one
        // A length byte of 4 moves `pos` by 5; a 0 moves it by 1 and ends the extension. Running
        // off the file gives an empty read, so the loop cannot spin.
        for (;;) {
            const std::string len = ReadAt(f, pos, 1);
            if (len.empty()) return Fail(why, "damaged GIF header");
            pos += 1 + Byte(len, 0);
            if (Byte(len, 0) == 0) break;
        }
    }
    return Fail(why, "GIF without a picture");
}

bool ReadTga(const std::string& head, PictureHeader& out, std::string* why) {
    if (head.size() < 18) return Fail(why, "damaged TGA header");
    const uint32_t mapType = Byte(head, 1), type = Byte(head, 2), bits = Byte(head, 16);
    // Colour-mapped, true-colour and grey pictures, plain (1 to 3) or run-length coded (9 to 11).
    const bool typeOk =
        type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    const bool bitsOk = bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
    const uint32_t w = Le16(head, 12), h = Le16(head, 14);
    if (mapType > 1 || !typeOk || !bitsOk || w == 0 || h == 0) return Fail(why, kNotAPictureText);
    out.width = static_cast<int32_t>(w);
    out.height = static_cast<int32_t>(h);
    return true;
}

}  // namespace

// The signatures differ in their first byte, so the order of the tests does not matter. Each size
// is tested first, so short or empty input gives kUnknown.
PictureFormat SniffPictureSignature(const std::string& b) {
    if (b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0)
        return PictureFormat::kPng;
    if (b.size() >= 3 && Byte(b, 0) == 0xFF && Byte(b, 1) == 0xD8 && Byte(b, 2) == 0xFF)
        return PictureFormat::kJpeg;
    if (b.size() >= 6 && (b.compare(0, 6, "GIF87a") == 0 || b.compare(0, 6, "GIF89a") == 0))
        return PictureFormat::kGif;
    if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return PictureFormat::kBmp;
    return PictureFormat::kUnknown;
}

// The sides are checked before they are multiplied, so the product stays within 8192 * 8192
// whatever the arguments.
bool PictureSizeAllowed(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxPictureSide_px && height <= kMaxPictureSide_px &&
           width * height <= kMaxPicturePixels;
}

bool ReadPictureHeader(const std::string& path, PictureHeader& out, std::string* why) {
    out = PictureHeader{};
    if (path.empty()) return Fail(why, "no file");
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f) return Fail(why, "cannot be read");
    if (std::fseek(f.get(), 0, SEEK_END) != 0) return Fail(why, "cannot be read");
    const int64_t fileSize = std::ftell(f.get());
    if (fileSize < 0) return Fail(why, "cannot be read");
    // Covers the furthest fixed field read from `head`, which ends at byte 34 in a BMP; a shorter
    // file gives fewer bytes, which the parsers check.
    const std::string head = ReadAt(f.get(), 0, 64);
    PictureHeader h;
    h.format = SniffPictureSignature(head);
    bool ok = false;
    switch (h.format) {
        case PictureFormat::kPng:
            ok = ReadPng(head, h, why);
            break;
        case PictureFormat::kBmp:
            ok = ReadBmp(head, fileSize, h, why);
            break;
        case PictureFormat::kJpeg:
            ok = ReadJpeg(f.get(), fileSize, h, why);
            break;
        case PictureFormat::kGif:
            ok = ReadGif(f.get(), head, fileSize, h, why);
            break;
        case PictureFormat::kUnknown:
            if (!EndsWithTga(path)) return Fail(why, kNotAPictureText);
            h.format = PictureFormat::kTga;
            ok = ReadTga(head, h, why);
            break;
        // The signature test never returns kTga, since only the branch above sets it; `ok` would
        // stay false here.
        case PictureFormat::kTga:
            break;
    }
    if (!ok) return false;
    // Copied only on success, so after a failure `out` keeps the defaults set at the start, even
    // if a format was recognised.
    out = h;
    return true;
}

}  // namespace cvk
