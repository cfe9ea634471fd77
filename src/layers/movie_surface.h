#pragma once
// Movies used as background animation. The layer owns a surface at the
// movie's pixel size, copies a new frame into it only when it is drawn and the
// decoder has one ready, and presents the movie in a logical size whose longer
// side is 256 pixels (the background-animation area).
//
// Thread: main thread only; the decoder runs its own thread behind
// MovieDecoder's thread-safe operations.
#include <cstdint>
#include <memory>
#include <string>

#include "gfx/surface.h"
#include "layers/draw_surface.h"
#include "layers/media_budget.h"
#include "layers/movie_decoder.h"

namespace cvk {

class clsMovieSurface : public clsDrawSurface {
  public:
    // Bytes a movie is charged per pixel of its frame: the layer's surface,
    // the decoder's handed-over frame, its conversion buffer and the scaler's
    // output (four 32-bit copies), and about two more for the frames inside
    // the FFmpeg decoder.
    static constexpr int64_t kChargedBytesPerPixel = 6 * 4;

    // `budget`, when given, is charged for the movie's frame buffers (a
    // chart's movies); it must outlive the layer. `clock`: a virtual clock the
    // movie follows (decoded on the caller's thread); null: real time on the
    // decoder's own thread.
    explicit clsMovieSurface(Surface& target, MediaBudget* budget = nullptr,
                             IClock* clock = nullptr)
        : target_(target), clock_(clock) {
        charge_.setBudget(budget);
    }
    ~clsMovieSurface() override { clear(); }
    clsMovieSurface(const clsMovieSurface&) = delete;
    clsMovieSurface& operator=(const clsMovieSurface&) = delete;

    bool init(const std::string& fileName, bool blackFlag = false) override;
    bool initFromFile(const clsFileFinder& file, bool blnForceReload = false,
                      bool blackFlag = false) override;
    // What init does once the movie is opened (on any thread): the layer is
    // cleared, then plays `opened`; loadedName = `origin`, initialized. False
    // (the layer empty) when the decoder or the surface is refused.
    bool initFromStream(MovieStream&& opened, const std::string& origin);
    bool initFromPictureBox(const Surface&) override { return false; }
    bool initText(const std::string&) override { return false; }
    void clear() override;
    void Reset() override { initialized_ = false; }
    void attach(Fixed msTime, bool isSkip = false) override;
    void pause() override;
    void doResume() override;
    void detach() override;
    void draw(int32_t X, int32_t Y, Rect& srcRect) override;
    void drawFast(int32_t X, int32_t Y, Rect& srcRect) override;
    void drawStretch(Rect& destRect, Rect& srcRect) override;
    bool isInitialized() const override { return initialized_; }
    bool isPlaying() const override;
    int32_t width() const override { return layerWidth_; }
    int32_t height() const override { return layerHeight_; }
    std::string loadedName() const override { return loadedName_; }
    std::string refusal() const override { return refusal_; }

    // With `on` false, draws copy every pixel, black included, and a movie
    // whose frames carry alpha is blended by it (a bmson chart's movie); true
    // (as every movie opens) leaves black out, a movie's transparent parts
    // included, as they are composed over black.
    void setBlackKey(bool on) {
        if (on)
            surface_.setColorKey(kKeyBlack);
        else
            surface_.hasColorKey = false;
    }
    bool hasColorKey() const { return surface_.hasColorKey; }
    // The open movie's frames carry alpha.
    bool hasAlpha() const { return surface_.hasAlpha; }

    // For tests and tools.
    const Surface& surface() const { return surface_; }
    int32_t attachCount() const { return attachCount_; }
    bool isPaused() const { return paused_; }
    float scale() const { return scale_; }
    int32_t movieWidth() const { return movieWidth_; }
    int32_t movieHeight() const { return movieHeight_; }
    // How many frames have been copied from the decoder into the surface.
    int64_t framesCopied() const { return framesCopied_; }
    MovieDecoder* decoder() { return movie_.get(); }

  private:
    bool openMovie(const std::string& fileName);
    bool openStream(MovieStream&& opened);
    void computeScale();
    bool scaleRect(const Rect& r, Rect& out) const;
    void updateFrame();

    Surface& target_;  // what the layer draws into: the back buffer
    IClock* clock_;
    std::unique_ptr<MovieDecoder> movie_;
    Surface surface_;
    int32_t movieHandle_ = -1;
    std::string loadedName_;
    std::string refusal_;
    MediaCharge charge_;  // what the movie costs the chart's budget
    int32_t layerWidth_ = 0, layerHeight_ = 0;
    float scale_ = 1.0f;
    int32_t movieWidth_ = 0, movieHeight_ = 0;
    int32_t attachCount_ = 0;
    bool paused_ = false;
    bool initialized_ = false;
    int64_t framesCopied_ = 0;
};

}  // namespace cvk
