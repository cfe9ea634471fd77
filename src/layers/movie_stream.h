#pragma once
// One movie file's video stream on FFmpeg: open (local files only), decode the
// next frame, seek, and convert a frame to 0x00RRGGBB pixels at the movie's
// size (0xAARRGGBB, the colour composed over black, for a movie whose frames
// carry alpha). No timing and no threads of its own: MovieDecoder drives it from its
// decoding thread.
//
// Thread: not thread-safe; one thread at a time (MovieDecoder opens it on the
// caller's thread, then only its decoding thread touches it).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cvk {

class MovieStream {
  public:
    // Frame sizes outside 1..kMaxSide_px are refused.
    static constexpr int32_t kMaxSide_px = 4096;

    MovieStream();
    ~MovieStream();
    MovieStream(const MovieStream&) = delete;
    MovieStream& operator=(const MovieStream&) = delete;
    // An opened stream may be opened on one thread and handed to another
    // (the loader's workers open movies, the main thread plays them).
    MovieStream(MovieStream&&) noexcept;
    MovieStream& operator=(MovieStream&&) noexcept;

    // Opens a movie file and decodes its first frame. The name is always a
    // local path, never a URL: FFmpeg gets "file:" and the path, and only the
    // file protocol. False (refusal says why) when the file is not a movie,
    // is a still picture (PNG, BMP, JPEG, GIF and every other format FFmpeg
    // reads as a picture), its frames are too large, or no frame decodes.
    bool open(const std::string& path);
    const std::string& refusal() const { return refusal_; }
    void close();
    bool isOpen() const;

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // Length of the movie in seconds; 0 when unknown.
    double duration_s() const { return duration_s_; }
    // Time one frame stays on screen, from the stream's frame rate.
    double frameDuration_s() const { return frameDuration_s_; }
    // The first frame decoded in a pixel format with alpha: every converted
    // frame keeps each pixel's opacity in its top byte, the colour multiplied
    // by it (a surface's `hasAlpha` form).
    bool hasAlpha() const { return hasAlpha_; }

    // Decodes the next frame into the pending frame. False at the end of the
    // stream or on a decoding error that ends it.
    bool decodeNext();
    bool hasPending() const { return hasPending_; }
    double pendingPts_s() const { return pendingPts_s_; }
    void dropPending() { hasPending_ = false; }
    // Converts the pending frame into `out` (width x height pixels) and drops it.
    bool convertPending(std::vector<uint32_t>& out);

    // Moves to the last key frame at or before `pos_s` and decodes its first
    // frame into the pending frame; decoding then goes on from there. False
    // when the container cannot seek at all.
    bool seek(double pos_s);

  private:
    bool seekRaw(double pos_s);
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int32_t width_ = 0, height_ = 0;
    double duration_s_ = 0.0;
    double frameDuration_s_ = 1.0 / 30.0;
    bool hasAlpha_ = false;
    bool hasPending_ = false;
    double pendingPts_s_ = 0.0;
    double lastPts_s_ = -1.0;
    std::string refusal_;
};

}  // namespace cvk
