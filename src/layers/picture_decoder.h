#pragma once
// Picture decoding for still-image layers, on SDL2_image: BMP (including
// 8-bit palettised and RLE files), PNG with or without alpha, JPEG, GIF, TGA.
// It holds one open picture at a time, as 0x00RRGGBB pixels (0xAARRGGBB for
// a picture with transparent pixels, see below). The format and
// size come from the file's header first (picture_header.h): other formats
// and pictures beyond the size limits are refused without decoding, and only
// the loader of the format the header shows is run.
//
// Alpha: a picture with an alpha channel is composed over black, so fully
// transparent pixels become black and fall under the black colour key; when
// some pixel is not opaque, each pixel also keeps its alpha in its top byte
// (a surface's `hasAlpha` form), for drawing it blended.
//
// Thread: one decoder belongs to one thread (the main thread in the player);
// separate decoder objects may be used on separate threads.
#include <cstdint>
#include <string>
#include <vector>

namespace cvk {

// Frees what SDL keeps for the calling thread (its error text): a thread that
// SDL did not start and that decoded pictures calls it before it ends.
void ReleasePictureThreadState();

// What the decoders of several threads share, made ready by one thread before
// the others decode (the loader's pool holds one while its workers live):
// SDL_image's PNG and JPEG loaders, which set themselves up on first use
// without a lock, and SDL's shared record of every packed pixel format, which
// each decode and conversion takes and gives back. Held here, no such record
// is made or freed on a decoding thread. (SDL guards its list of them with a
// spin lock that a thread-checking build cannot see, SDL not being built with
// it: without these references such a build reports every record made on one
// worker and read or freed on another.)
//
// Thread: made and destroyed on the same thread, before the decoding threads
// start and after they have ended.
class SharedPictureState {
  public:
    SharedPictureState();
    ~SharedPictureState();
    SharedPictureState(const SharedPictureState&) = delete;
    SharedPictureState& operator=(const SharedPictureState&) = delete;

  private:
    std::vector<void*> formats_;  // SDL_PixelFormat*, one reference each
};

class PictureDecoder {
  public:
    PictureDecoder() = default;
    PictureDecoder(const PictureDecoder&) = delete;
    PictureDecoder& operator=(const PictureDecoder&) = delete;

    // Opens and decodes `path` (UTF-8). 0 when the picture was opened; any
    // other value is a failure (missing, unreadable, truncated, corrupt or too
    // large file; imageRefusal says which), and nothing stays open.
    int32_t imageOpen(const std::string& path);
    int32_t imageGetWidth() const { return width_; }
    int32_t imageGetHeight() const { return height_; }
    // Turns every pixel whose brightest channel is at most `level` into pure
    // black (its alpha kept): dark greys and the near-black noise of lossy
    // pictures then fall under the black colour key. Level 0 changes nothing
    // (only black itself qualifies); level 255 turns the whole picture black.
    void imageGreyToBlack(uint8_t level);
    // The whole open picture, row-major, imageGetWidth() x imageGetHeight().
    const std::vector<uint32_t>& imagePixels() const { return pixels_; }
    void imageClose();
    // Hands the open picture's pixels over (the decoder is closed after it).
    std::vector<uint32_t> imageTakePixels();
    bool isOpen() const { return open_; }
    // The open picture has pixels that are not opaque (from an alpha channel
    // or a colour key): its pixels carry their alpha in the top byte.
    bool hadAlpha() const { return hadAlpha_; }

    // Why the last imageOpen failed ("picture too large: ...", "damaged
    // picture", ...); empty after a success.
    const std::string& imageRefusal() const { return refusal_; }

  private:
    std::vector<uint32_t> pixels_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    bool open_ = false;
    bool hadAlpha_ = false;
    std::string refusal_;
};

// The refusal text of a picture beyond the size limits.
std::string TooLargeText(int64_t width, int64_t height);

}  // namespace cvk
