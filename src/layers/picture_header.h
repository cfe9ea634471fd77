#pragma once
// What a still-picture file is and how large it says it is, read from its
// first bytes without decoding anything: PNG (IHDR), BMP (file and info
// header), JPEG (the first frame header, SOFn), GIF (screen and first image
// descriptor) and TGA (its 18-byte header). A picture is measured this way
// before it is decoded, so a small file that claims a huge picture is refused
// before any memory is taken for its pixels.
//
// Thread: free functions without shared state; any thread.
#include <cstdint>
#include <string>

namespace cvk {

enum class PictureFormat { kUnknown, kPng, kBmp, kJpeg, kGif, kTga };

// Largest picture decoded: 8192 pixels on a side and 64 megapixels
// (8192 x 8192) in all, 256 MiB of 32-bit pixels.
inline constexpr int32_t kMaxPictureSide_px = 8192;
inline constexpr int64_t kMaxPicturePixels = int64_t{8192} * 8192;

// The refusal of a file that is none of the picture formats.
inline constexpr const char* kNotAPictureText = "not a picture of a known format";

struct PictureHeader {
    PictureFormat format = PictureFormat::kUnknown;
    int32_t width = 0;
    int32_t height = 0;
};

// The format the first bytes of a file show by their signature (PNG, BMP,
// JPEG, GIF); kUnknown for anything else, TGA included (it has none).
PictureFormat SniffPictureSignature(const std::string& firstBytes);

// Reads the format and size of the picture in `path`. TGA, which has no
// signature, is taken only when the name ends in ".tga" (any case) and the
// header is a plausible TGA header. Also refuses an uncompressed BMP whose
// file is too short for the pixels it claims. False when the file cannot be
// read, is none of these formats, or its header is damaged; `why` then says
// which (for the chart's refusal notes).
bool ReadPictureHeader(const std::string& path, PictureHeader& out, std::string* why = nullptr);

// Whether a picture of this size may be decoded (1..kMaxPictureSide_px on
// each side, at most kMaxPicturePixels).
bool PictureSizeAllowed(int64_t width, int64_t height);

}  // namespace cvk
