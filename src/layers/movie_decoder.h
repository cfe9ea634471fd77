#pragma once
// Movie playback for movie layers: one object is one open movie, decoded on
// its own thread against its own clock. The clock runs in real time from
// moviePlay, is held by moviePause and movieStop, and is moved by
// movieSetPosition; the decoding thread hands over the newest due frame under
// a lock, and the end of the movie stops the clock.
//
// Thread-safety: every public operation is called from one owning thread (the
// main thread). The object starts one decoding thread in movieOpen and joins
// it in movieClose (and in the destructor). The state the two threads share
// (clock, commands, the handed-over frame and its flags) is guarded by one
// mutex; the MovieStream belongs to the decoding thread once it runs.
//
// With a clock that moves only when told (useClock: tests and the offline
// tools) there is no decoding thread: the movie clock follows that clock, and
// the operations that look at the picture or the playing status first decode
// up to its current time on the caller's thread, so a frame drawn at a time is
// exactly the movie's frame at that time.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "layers/movie_stream.h"
#include "platform/platform.h"

namespace cvk {

struct Surface;

class MovieDecoder {
  public:
    MovieDecoder() = default;
    ~MovieDecoder() { movieClose(); }
    MovieDecoder(const MovieDecoder&) = delete;
    MovieDecoder& operator=(const MovieDecoder&) = delete;

    // Follow `clock` (milliseconds) instead of real time, decoding on the
    // caller's thread; null: real time on a decoding thread. Set before
    // movieOpen.
    void useClock(IClock* clock) { syncClock_ = clock; }

    // Opens a movie file, its name always a local path (never a URL; only the
    // file protocol is allowed), stopped at its start. The handle, 0, when it opened; a negative
    // value on failure. An open movie is closed first.
    int32_t movieOpen(const std::string& path);
    // The same with a stream already opened (on any thread): the decoder
    // takes it over and starts its thread. Negative when it is not open.
    int32_t movieOpen(MovieStream&& opened);
    // Why the last movieOpen failed; empty after a success.
    const std::string& movieRefusal() const { return refusal_; }
    int32_t movieGetWidth() const { return width_; }
    int32_t movieGetHeight() const { return height_; }
    // The open movie's frames carry alpha (MovieStream::hasAlpha): copied
    // frames are 0xAARRGGBB, the colour composed over black.
    bool movieHasAlpha() const { return hasAlpha_; }
    // Plays from the current position in real time. At the end it does nothing.
    void moviePlay();
    // Halts at the current position.
    void moviePause();
    // Stops playback; the position stays.
    void movieStop();
    // The next frame handed over is the one shown at `pos_s` seconds (negative
    // and non-finite positions mean 0). Playing goes on from there. The frame
    // held until now no longer counts as updated.
    void movieSetPosition(float pos_s);
    // A frame newer than the last one copied is ready.
    bool movieIsUpdated();
    // Copies the current frame into `dst` (movieGetWidth x movieGetHeight,
    // clipped to `dst`) and clears the updated flag. False when no frame has
    // been handed over yet.
    bool movieCopyFrame(Surface& dst);
    // Playing: between moviePlay and moviePause, movieStop or the end.
    bool movieIsPlaying();
    // Closes the movie and joins the decoding thread.
    void movieClose();

    bool isOpen() const { return worker_.joinable() || syncOpen_; }
    // Position of the frame last handed over, in seconds; -1 before the first.
    double movieFramePosition_s();
    // The movie clock now, in seconds.
    double movieClock_s() const;

  private:
    using Clock = std::chrono::steady_clock;
    void run();
    double clockLocked() const;
    void present(std::unique_lock<std::mutex>& lock);
    // Without a decoding thread: decodes and hands over up to the clock's time.
    void catchUp();

    IClock* syncClock_ = nullptr;
    bool syncOpen_ = false;
    uint32_t clockStartMs_ = 0;  // syncClock_ reading when the clock last started

    MovieStream stream_;  // decoding thread only, once it runs
    std::thread worker_;
    int32_t width_ = 0, height_ = 0;
    bool hasAlpha_ = false;
    double frameDuration_s_ = 1.0 / 30.0;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    // Guarded by mutex_:
    bool quit_ = false;
    bool playing_ = false;
    bool ended_ = false;        // the clock passed the last frame
    bool streamEnded_ = false;  // the stream has no more frames
    double clockBase_s_ = 0.0;  // position when the clock last started or stopped
    Clock::time_point clockStart_{};
    bool seekPending_ = false;
    double seekTarget_s_ = 0.0;
    bool seeking_ = false;  // after a seek: frames before the target are skipped
    std::vector<uint32_t> frame_;
    double framePts_s_ = -1.0;
    bool updated_ = false;
    double endPts_s_ = 0.0;
    std::vector<uint32_t> scratch_;  // decoding thread's conversion buffer
    std::string refusal_;
};

}  // namespace cvk
