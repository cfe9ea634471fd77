#pragma once
// Decoding a chart's sounds and pictures on worker threads.
//
// The header reader turns each #WAV / #BMP line into a request. What only the
// slot can decide (a file already loaded from the same origin, the candidate
// list of the finder) is settled on the main thread when the line is read; the
// decoding of the candidates (sound to PCM, picture to pixels, a movie file
// opened) runs as a job on the pool, and the main thread installs the result
// into the slot (mixer voice, layer surface, movie thread). The results are
// those of the sequential load, which decodes the same candidates in the same
// order.
//
// Threads: MediaLoader's public members belong to the main thread, except
// where a comment says otherwise. A job's inputs are written before it is
// queued and not touched again; its results are written by the worker that
// runs it and read by the main thread after takeFinished returned it.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/sound_buffer.h"
#include "base/worker_pool.h"
#include "chart/chart_model.h"
#include "layers/movie_stream.h"
#include "layers/picture_decoder.h"
#include "layers/texture_surface.h"

namespace cvk {

struct MediaJob {
    enum class Type { kSound, kImage };
    // kDeferred: the worker left the line to the main thread (no room to
    // hold another decoded picture); it is read sequentially at its turn.
    enum class Result { kNone, kSound, kStill, kMovie, kDeferred };

    // Inputs.
    Type type = Type::kSound;
    int32_t id = 0;
    std::string origin;                   // the finder's origin path
    std::vector<std::string> candidates;  // the finder's candidates, in its order
    bool movieFirst = false;  // image: the slot holds a movie, which tries candidate 0 first
    uint8_t greyLevel = 0;    // image: the `transparent` setting
    bool deviceReady = true;  // sound: a mixer is there to take the data
    // Image: decoded pictures not yet installed may hold at most
    // `reserveLimit` bytes together, counted in `reserved` (set by the loader).
    std::atomic<int64_t>* reserved = nullptr;
    int64_t reserveLimit = 0;

    // Set by the main thread when a later line makes the job's result unused,
    // or when the load is abandoned; the worker then stops early.
    std::atomic<bool> cancelled{false};

    // Results.
    Result result = Result::kNone;
    int32_t winner = -1;  // index of the candidate that loaded
    DecodedSound sound;
    DecodedPicture picture;
    MovieStream movie;
    int32_t soundDecodes = 0, pictureDecodes = 0, movieOpens = 0;  // attempts made
    std::string refusal;                // none loaded: the last candidate's reason
    int64_t largestMeasured_bytes = 0;  // image: the largest picture a header promised
    int64_t reserved_bytes = 0;         // image: held in `reserved` for the decoded picture

    bool finished = false;  // guarded by the loader's mutex
    // Main thread only: takeFinished returned the job; its result is in the
    // slot, and the file it came from (or the refusal when none loaded).
    bool taken = false;
    bool installed = false;
    std::string installedFile;
    std::string installedRefusal;

    // Main thread only: how many lines share this job's result (a later line
    // naming the same origin for the same id takes the same result).
    int32_t requests = 1;
};

// Decodes a job's candidates in the order the sequential load tries them.
// Runs on a worker.
// `starting` (may be empty) is told each candidate before it is tried.
void RunMediaJob(MediaJob& job, const std::function<void(const std::string&)>& starting = {});

// One #BMP line of a parallel load, done in line order (main thread only):
// with a job, its result is installed at its turn; without one (a picture
// kept by origin, no candidate) the line is read sequentially then.
struct ImageStep {
    int32_t id = 0;
    std::string origin;
    std::shared_ptr<MediaJob> job;
    bool current = true;  // no later line of the id yet: the step writes the record
};

class MediaLoader {
  public:
    explicit MediaLoader(int threads) : pool_(threads, ReleasePictureThreadState) {}
    ~MediaLoader() { abandon(); }
    MediaLoader(const MediaLoader&) = delete;
    MediaLoader& operator=(const MediaLoader&) = delete;

    int threads() const { return pool_.size(); }
    // No job queued or running right now.
    bool idle() { return pool_.idle(); }
    // Queues the job for decoding.
    void submit(const std::shared_ptr<MediaJob>& job);
    // The jobs finished since the last call, in the order they finished.
    std::vector<std::shared_ptr<MediaJob>> takeFinished();
    // Waits until a job has finished that takeFinished has not yet returned,
    // at most `timeout_ms`.
    void waitFinished(uint32_t timeout_ms);
    // Waits until `job` has finished.
    void waitFor(const MediaJob& job);
    // Drops every queued job, cancels the running ones and waits for them:
    // afterwards no job runs and none is pending. Forgets this load's tables.
    void abandon();
    // A new load: counts and the picture reservation start from 0; decoded
    // pictures waiting for their turn may hold `pictureLimit_bytes`.
    void beginLoad(int64_t pictureLimit_bytes);
    // Gives back what a job's decoded picture held of the reservation.
    void releaseReservation(MediaJob& job);
    // The file a worker started on last (for the progress display).
    std::string currentName() const;

    // This load's view, main thread only.
    // Per sound id; grown for the ids past kIdCount a bmson chart names.
    std::vector<std::shared_ptr<MediaJob>> lastSound =
        std::vector<std::shared_ptr<MediaJob>>(kIdCount);
    std::array<std::shared_ptr<ImageStep>, kIdCount> lastImageStep{};
    std::array<int32_t, kIdCount> pendingImageSteps{};
    std::deque<std::shared_ptr<ImageStep>> imageSteps;             // in line order
    int32_t outstanding = 0;                                       // jobs queued or running
    int32_t filesNamed = 0;                                        // requests of this load
    int32_t filesDone = 0;                                         // requests settled
    int32_t soundDecodes = 0, pictureDecodes = 0, movieOpens = 0;  // attempts of this load

  private:
    void finished(const std::shared_ptr<MediaJob>& job);

    mutable std::mutex mutex_;
    std::condition_variable finishedCv_;
    std::vector<std::shared_ptr<MediaJob>> finished_;  // guarded by mutex_
    std::string currentName_;                          // guarded by mutex_
    std::atomic<int64_t> reserved_{0};
    int64_t reserveLimit_ = 0;
    SharedPictureState pictureState_;  // made before the workers start, freed after they end
    WorkerPool pool_;                  // last: its workers are joined before the rest goes
};

}  // namespace cvk
