/*
 * Plays one open movie by pulling frames from its stream and publishing them as the movie clock
 * reaches their times. The owning thread changes the clock, the play state and the seek request
 * under the mutex and wakes the worker looping in run; with a caller-driven clock, catchUp takes
 * similar steps on the caller's thread. Both loops serve a pending seek first, then decode, then
 * drop, hold or present the pending frame, and stop the clock once the stream is used up. Pixels
 * pass by swap from the scratch buffer to the shared frame, which movieCopyFrame copies out.
 */
#include "layers/movie_decoder.h"

#include <algorithm>
#include <cmath>

#include "gfx/surface.h"

namespace cvk {

namespace {
// A late frame is skipped unconverted, but no more than this many in a row, so
// that a slow machine still sees pictures.
constexpr int kMaxSkippedInRow = 4;
// The decoding thread looks at its commands at least this often while it waits.
constexpr double kMaxWait_s = 0.05;
}  // namespace

int32_t MovieDecoder::movieOpen(const std::string& path) {
    movieClose();
    refusal_.clear();
    MovieStream opened;
    if (!opened.open(path)) {
        refusal_ = opened.refusal();
        return -1;
    }
    return movieOpen(std::move(opened));
}

int32_t MovieDecoder::movieOpen(MovieStream&& opened) {
    movieClose();
    refusal_.clear();
    if (!opened.isOpen()) {
        refusal_ = opened.refusal().empty() ? "not a movie" : opened.refusal();
        return -1;
    }
    stream_ = std::move(opened);
    width_ = stream_.width();
    height_ = stream_.height();
    hasAlpha_ = stream_.hasAlpha();
    frameDuration_s_ = stream_.frameDuration_s();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The quit flag left by an earlier close must be cleared before the thread starts, or run
        // would return at once.
        quit_ = playing_ = ended_ = streamEnded_ = seekPending_ = seeking_ = updated_ = false;
        clockBase_s_ = 0.0;
        // Sized here because present rejects a converted frame whose pixel count differs from this
        // buffer's.
        frame_.assign(std::size_t(width_) * std::size_t(height_), 0);
        framePts_s_ = -1.0;
        endPts_s_ = 0.0;
    }
    if (syncClock_) {
        // Stands in for a joinable worker in isOpen.
        syncOpen_ = true;
        return 0;
    }
    try {
        worker_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        stream_.close();
        width_ = height_ = 0;
        hasAlpha_ = false;
        refusal_ = "no thread for the movie";
        return -1;
    }
    return 0;
}

// The worker uses the stream without holding the mutex, so it has to be joined before the stream
// is closed. Also works on a decoder that is not open.
void MovieDecoder::movieClose() {
    if (worker_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }
    syncOpen_ = false;
    stream_.close();
    std::lock_guard<std::mutex> lock(mutex_);
    playing_ = false;
    frame_.clear();
    frame_.shrink_to_fit();
    updated_ = false;
    framePts_s_ = -1.0;
    width_ = height_ = 0;
    hasAlpha_ = false;
}

// The caller holds the mutex. While stopped the position is the stored base; while playing it is
// the base plus the time since the start. The unsigned difference survives a wrap of the
// millisecond counter: a start at 4294967000 and a reading of 500 give 796 ms.
double MovieDecoder::clockLocked() const {
    if (!playing_) return clockBase_s_;
    if (syncClock_)
        return clockBase_s_ +
               static_cast<uint32_t>(syncClock_->timeGetTime() - clockStartMs_) / 1000.0;
    return clockBase_s_ + std::chrono::duration<double>(Clock::now() - clockStart_).count();
}

double MovieDecoder::movieClock_s() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return clockLocked();
}

void MovieDecoder::moviePlay() {
    if (!isOpen()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // After the end, playing again takes a seek first, which clears the ended flag.
        if (playing_ || ended_) return;
        playing_ = true;
        clockStart_ = Clock::now();
        if (syncClock_) clockStartMs_ = syncClock_->timeGetTime();
    }
    wake_.notify_all();
}

void MovieDecoder::moviePause() {
    if (!isOpen()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!playing_) return;
        // Read before playing is cleared, since a stopped clock returns just the base: base 2.0 s
        // and 1.5 s of play freeze at 3.5 s.
        clockBase_s_ = clockLocked();
        playing_ = false;
    }
    wake_.notify_all();
}

void MovieDecoder::movieStop() {
    moviePause();
}

void MovieDecoder::movieSetPosition(float pos_s) {
    if (!isOpen()) return;
    double p = pos_s;
    if (!std::isfinite(p) || p < 0) p = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Base and start move together, so a playing clock runs on from the new position without
        // counting earlier play time. A second seek before the first is served replaces its
        // target.
        clockBase_s_ = p;
        clockStart_ = Clock::now();
        if (syncClock_) clockStartMs_ = syncClock_->timeGetTime();
        seekPending_ = true;
        seekTarget_s_ = p;
        ended_ = false;
        // The frame held now belongs to the old position: it is not handed
        // out again, and the next one comes from the new position.
        updated_ = false;
    }
    wake_.notify_all();
}

bool MovieDecoder::movieIsUpdated() {
    catchUp();
    std::lock_guard<std::mutex> lock(mutex_);
    return updated_;
}

bool MovieDecoder::movieIsPlaying() {
    catchUp();
    std::lock_guard<std::mutex> lock(mutex_);
    return playing_;
}

double MovieDecoder::movieFramePosition_s() {
    catchUp();
    std::lock_guard<std::mutex> lock(mutex_);
    return framePts_s_;
}

bool MovieDecoder::movieCopyFrame(Surface& dst) {
    catchUp();
    std::lock_guard<std::mutex> lock(mutex_);
    // Tests that a frame was handed over, not that it is new, so the same picture can be copied
    // repeatedly.
    if (framePts_s_ < 0 || frame_.empty()) return false;
    const int32_t w = std::min(width_, dst.width), h = std::min(height_, dst.height);
    for (int32_t y = 0; y < h; ++y) {
        const uint32_t* s = frame_.data() + std::size_t(y) * std::size_t(width_);
        std::copy(s, s + w, dst.row(y));
    }
    updated_ = false;
    return true;
}

// Converts the pending frame outside the lock and hands it over, unless a
// seek came in meanwhile (the frame then belongs to the old position).
void MovieDecoder::present(std::unique_lock<std::mutex>& lock) {
    const double pts = stream_.pendingPts_s();
    lock.unlock();
    const bool ok = stream_.convertPending(scratch_);
    lock.lock();
    // The seek flag is read again because the owner may have set it while the lock was released.
    if (!ok || seekPending_ || scratch_.size() != frame_.size()) return;
    // Swapping keeps the locked step short and leaves the old buffer for the next conversion.
    frame_.swap(scratch_);
    framePts_s_ = pts;
    updated_ = true;
    endPts_s_ = std::max(endPts_s_, pts + frameDuration_s_);
}

// Takes the mutex itself, so callers must call it before locking. It returns when the pending
// frame is not yet due or the stream is used up.
void MovieDecoder::catchUp() {
    if (!syncOpen_) return;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (seekPending_) {
            seekPending_ = false;
            stream_.seek(seekTarget_s_);
            seeking_ = true;
            streamEnded_ = false;
            endPts_s_ = 0.0;
            continue;
        }
        if (!stream_.hasPending() && !streamEnded_) {
            if (!stream_.decodeNext()) streamEnded_ = true;
            continue;
        }
        if (stream_.hasPending()) {
            const double pts = stream_.pendingPts_s();
            if (seeking_) {
                // With a target of 1.0 s and frames of 0.25 s, the frame at 0.75 ends at 1.0 and
                // is dropped; the one at 1.0 is presented, even while paused.
                if (pts + frameDuration_s_ <= seekTarget_s_) {
                    stream_.dropPending();
                } else {
                    seeking_ = false;
                    present(lock);
                }
                continue;
            }
            const double now = clockLocked();
            if (now < pts) return;  // due later
            if (now >= pts + frameDuration_s_) {
                // Already replaced by the next frame at this time: not converted.
                endPts_s_ = std::max(endPts_s_, pts + frameDuration_s_);
                stream_.dropPending();
            } else {
                present(lock);
            }
            continue;
        }
        seeking_ = false;
        // A paused movie does not end here; the clock has to be running to pass the last frame.
        if (playing_ && clockLocked() >= endPts_s_) {
            clockBase_s_ = std::max(endPts_s_, 0.0);
            playing_ = false;
            ended_ = true;
        }
        return;
    }
}

// Holds the mutex except while seeking, decoding, converting or waiting, so the owner's calls are
// not blocked by slow work.
void MovieDecoder::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    int skippedInRow = 0;
    while (!quit_) {
        if (seekPending_) {
            const double target = seekTarget_s_;
            // Cleared before unlocking, so a seek requested during this one sets it again and is
            // served on the next pass.
            seekPending_ = false;
            lock.unlock();
            stream_.seek(target);
            lock.lock();
            seeking_ = true;
            streamEnded_ = false;
            endPts_s_ = 0.0;
            skippedInRow = 0;
            continue;
        }
        if (!stream_.hasPending() && !streamEnded_) {
            lock.unlock();
            const bool got = stream_.decodeNext();
            lock.lock();
            if (!got) streamEnded_ = true;
            continue;
        }
        if (stream_.hasPending()) {
            const double pts = stream_.pendingPts_s();
            if (seeking_) {
                // The frame shown at the target is the last one starting at or
                // before it.
                if (pts + frameDuration_s_ <= seekTarget_s_) {
                    stream_.dropPending();
                } else {
                    seeking_ = false;
                    present(lock);
                }
                continue;
            }
            const double now = clockLocked();
            if (now >= pts) {
                // When far behind, four frames are dropped and the fifth is converted although
                // late, which also restarts the count.
                if (now >= pts + frameDuration_s_ && skippedInRow < kMaxSkippedInRow) {
                    ++skippedInRow;
                    stream_.dropPending();
                } else {
                    skippedInRow = 0;
                    present(lock);
                }
                continue;
            }
            // While playing, the wait ends by the frame's due time or after 0.05 s; while paused,
            // nothing falls due, so it lasts until a command wakes it. Each wake returns to the
            // top of the loop, which checks all state afresh.
            if (playing_)
                wake_.wait_for(lock,
                               std::chrono::duration<double>(std::min(pts - now, kMaxWait_s)));
            else
                wake_.wait(lock);
            continue;
        }
        // The stream has no more frames: the movie ends when the clock passes
        // the last frame's time on screen.
        seeking_ = false;
        if (playing_) {
            const double now = clockLocked();
            if (now >= endPts_s_) {
                // The position freezes at the end of the last frame instead of wherever the late
                // check found the clock.
                clockBase_s_ = std::max(endPts_s_, 0.0);
                playing_ = false;
                ended_ = true;
                continue;
            }
            wake_.wait_for(lock,
                           std::chrono::duration<double>(std::min(endPts_s_ - now, kMaxWait_s)));
        } else {
            // The thread stays alive after the end, so a seek can restart decoding without
            // reopening the movie.
            wake_.wait(lock);
        }
    }
}

}  // namespace cvk
