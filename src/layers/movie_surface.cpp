/*
 * Plays a movie as a drawable layer by joining a decoder, a surface of the movie's full pixel size
 * and a smaller logical size that callers see. Both opening routes end in openStream, and a
 * failure there is cleaned up by the caller's clear. attach seeks and starts playback, the last
 * detach stops it, and the draw methods pull in a newly decoded frame just before blitting. A
 * decoder handle above -1 means a movie is open, which the playback methods test before touching
 * the decoder.
 */
#include "layers/movie_surface.h"

#include <algorithm>
#include <cmath>

#include "base/file_finder.h"
#include "layers/texture_surface.h"

namespace cvk {

bool clsMovieSurface::openMovie(const std::string& fileName) {
    MovieStream opened;
    if (!opened.open(fileName)) {
        refusal_ = opened.refusal();
        return false;
    }
    return openStream(std::move(opened));
}

bool clsMovieSurface::openStream(MovieStream&& opened) {
    // The decoder object outlives clear, which only closes its movie, so later movies reuse it.
    if (!movie_) movie_ = std::make_unique<MovieDecoder>();
    movie_->useClock(clock_);
    movieHandle_ = movie_->movieOpen(std::move(opened));
    if (movieHandle_ < 0) {
        refusal_ = movie_->movieRefusal();
        return false;
    }
    const int32_t w = movie_->movieGetWidth(), h = movie_->movieGetHeight();
    // From here on a failure leaves the movie open in the decoder; init and initFromStream undo
    // that by calling clear. A 640 x 480 movie is charged 640 * 480 * 24 = 7,372,800 bytes.
    if (!charge_.take(int64_t{w} * h * kChargedBytesPerPixel, refusal_)) return false;
    if (!CreateLayerSurface(surface_, w, h)) {
        refusal_ = "out of memory";
        return false;
    }
    // The surface is new for each movie, so an earlier setBlackKey(false) does not carry over and
    // has to be repeated after opening.
    surface_.setColorKey(kKeyBlack);
    surface_.hasAlpha = movie_->movieHasAlpha();
    layerWidth_ = w;
    layerHeight_ = h;
    computeScale();
    return true;
}

void clsMovieSurface::computeScale() {
    movieWidth_ = layerWidth_;
    movieHeight_ = layerHeight_;
    // For 640 x 480 the scale is 640 / 256 = 2.5, giving a logical size of 256 x 192.
    scale_ = static_cast<float>(std::max(movieWidth_, movieHeight_)) / 256.0f;
    // The sizes are at most the decoder's limit, so the results fit.
    RoundTo32(movieWidth_ / double{scale_}, layerWidth_);
    RoundTo32(movieHeight_ / double{scale_}, layerHeight_);
}

bool clsMovieSurface::scaleRect(const Rect& r, Rect& out) const {
    const double s = scale_;
    if (!RoundTo32(r.left * s, out.left) || !RoundTo32(r.top * s, out.top) ||
        !RoundTo32(r.right * s, out.right) || !RoundTo32(r.bottom * s, out.bottom))
        return false;
    // The logical size is rounded, so its far edge scaled back can land one
    // pixel past the movie (1000 x 334 is 256 x 86 logical, and 86 x 3.90625
    // rounds to 336): keep the rectangle on the movie so the copy is not
    // refused.
    out.left = std::clamp(out.left, 0, movieWidth_);
    out.right = std::clamp(out.right, 0, movieWidth_);
    out.top = std::clamp(out.top, 0, movieHeight_);
    out.bottom = std::clamp(out.bottom, 0, movieHeight_);
    return true;
}

bool clsMovieSurface::init(const std::string& fileName, bool /*blackFlag*/) {
    clear();
    refusal_.clear();
    if (!openMovie(fileName)) {
        clear();
        return false;
    }
    initialized_ = true;
    loadedName_ = fileName;
    return true;
}

bool clsMovieSurface::initFromStream(MovieStream&& opened, const std::string& origin) {
    clear();
    if (!openStream(std::move(opened))) {
        clear();
        return false;
    }
    initialized_ = true;
    loadedName_ = origin;
    return true;
}

bool clsMovieSurface::initFromFile(const clsFileFinder& file, bool /*blnForceReload*/,
                                   bool blackFlag) {
    // An open movie is never reused: its decoder position belongs to the last showing.
    if (!init(file.getFullPath(), blackFlag)) return false;
    // init stored the full path as the name; the file's origin replaces it.
    loadedName_ = file.getOrigin();
    initialized_ = true;
    return true;
}

void clsMovieSurface::clear() {
    // The attach count and the paused flag survive clear, so they also apply to the next movie
    // opened in this layer.
    if (movieHandle_ > -1 && movie_) movie_->movieClose();
    surface_ = Surface();
    charge_.release();
    loadedName_.clear();
    layerWidth_ = layerHeight_ = 0;
    movieHandle_ = -1;
    Reset();
}

void clsMovieSurface::attach(Fixed msTime, bool isSkip) {
    attachCount_ += 1;
    if (attachCount_ > 0) {
        if (!isSkip) BltColorFill(surface_, {}, 0);
        if (movieHandle_ > -1) {
            // Each further attach seeks again, even while the movie is already playing. A paused
            // layer is positioned but not started.
            movie_->movieSetPosition(static_cast<float>(msTime.toDouble() / 1000.0));
            if (!paused_) movie_->moviePlay();
        }
    }
}

void clsMovieSurface::detach() {
    attachCount_ -= 1;
    if (attachCount_ == 0 && movieHandle_ > -1) movie_->movieStop();
}

void clsMovieSurface::pause() {
    if (attachCount_ > 0 && movieHandle_ > -1) movie_->moviePause();
    // Set even when detached or empty, so that a later attach does not start playback.
    paused_ = true;
}

void clsMovieSurface::doResume() {
    if (attachCount_ > 0 && movieHandle_ > -1) movie_->moviePlay();
    paused_ = false;
}

bool clsMovieSurface::isPlaying() const {
    return movieHandle_ > -1 && movie_->movieIsPlaying();
}

void clsMovieSurface::updateFrame() {
    if (movieHandle_ < 0 || !movie_->movieIsUpdated()) return;
    // When nothing is copied, the surface keeps its previous frame and the draw shows that again.
    if (movie_->movieCopyFrame(surface_)) ++framesCopied_;
}

void clsMovieSurface::draw(int32_t X, int32_t Y, Rect& srcRect) {
    if (!initialized_) return;
    Rect d;
    if (!DestinationAt(X, Y, srcRect, d)) return;
    Rect s = srcRect;
    // The source is clipped in logical pixels, so that a movie smaller than
    // the 256-pixel area is still shown whole.
    if (!ClipRects(d, s, layerWidth_, layerHeight_)) return;
    Rect ms;
    if (!scaleRect(s, ms)) return;
    updateFrame();
    // The destination stays in logical pixels while the source is in movie pixels, so the blit
    // does the scaling.
    Blt(target_, d, surface_, ms, true);
}

void clsMovieSurface::drawFast(int32_t X, int32_t Y, Rect& srcRect) {
    if (!initialized_) return;
    Rect ms;
    if (!scaleRect(srcRect, ms)) return;
    // Centres the layer vertically in the 256-pixel area: a height of 192 moves it down by 32. The
    // 64-bit sum lets the range check run before narrowing.
    const int64_t top = int64_t{Y} + (256 - layerHeight_) / 2;
    if (top > INT32_MAX - layerHeight_ || top < INT32_MIN || int64_t{X} > INT32_MAX - layerWidth_)
        return;
    const Rect d{X, static_cast<int32_t>(top), X + layerWidth_,
                 static_cast<int32_t>(top) + layerHeight_};
    updateFrame();
    Blt(target_, d, surface_, ms, true);
}

void clsMovieSurface::drawStretch(Rect& destRect, Rect& srcRect) {
    if (!initialized_) return;
    Rect d = destRect, s = srcRect;
    // Here the source rectangle is in movie pixels, unlike in draw and drawFast, so it is clipped
    // to the movie's size and not scaled.
    if (!ClipRects(d, s, movieWidth_, movieHeight_)) return;
    updateFrame();
    Blt(target_, d, surface_, s, true);
}

}  // namespace cvk
