#include "chart/media_loader.h"

#include <chrono>

namespace cvk {

namespace {

bool TryStill(MediaJob& job, size_t k) {
    ++job.pictureDecodes;
    DecodedPicture picture;
    if (!DecodePictureFile(job.candidates[k], true, job.greyLevel, picture)) return false;
    job.picture = std::move(picture);
    job.result = MediaJob::Result::kStill;
    job.winner = static_cast<int32_t>(k);
    return true;
}

bool TryMovie(MediaJob& job, size_t k) {
    ++job.movieOpens;
    MovieStream stream;
    if (!stream.open(job.candidates[k])) return false;
    job.movie = std::move(stream);
    job.result = MediaJob::Result::kMovie;
    job.winner = static_cast<int32_t>(k);
    return true;
}

}  // namespace

void RunMediaJob(MediaJob& job, const std::function<void(const std::string&)>& starting) {
    auto stop = [&job] { return job.cancelled.load(std::memory_order_relaxed); };
    const size_t n = job.candidates.size();
    if (job.type == MediaJob::Type::kSound) {
        // Without a device every candidate is refused, as the slot refuses it.
        if (!job.deviceReady) return;
        for (size_t k = 0; k < n && !stop(); ++k) {
            if (starting) starting(job.candidates[k]);
            ++job.soundDecodes;
            DecodedSound sound;
            if (DecodeSoundFile(job.candidates[k], sound, &job.cancelled)) {
                job.sound = std::move(sound);
                job.result = MediaJob::Result::kSound;
                job.winner = static_cast<int32_t>(k);
                return;
            }
        }
        return;
    }
    // Pictures: a slot holding a movie reopens the first candidate as a movie
    // before anything else; then each candidate as a still picture, then as
    // a movie (the first one's movie attempt already made, it is not repeated:
    // it fails again).
    if (job.movieFirst && n > 0 && !stop()) {
        if (starting) starting(job.candidates[0]);
        if (TryMovie(job, 0)) return;
    }
    for (size_t k = 0; k < n && !stop(); ++k) {
        if (starting) starting(job.candidates[k]);
        if (TryStill(job, k)) return;
        if (k == 0 && job.movieFirst) continue;
        if (stop()) return;
        if (TryMovie(job, k)) return;
    }
}

void MediaLoader::submit(const std::shared_ptr<MediaJob>& job) {
    ++outstanding;
    pool_.submit([this, job] {
        if (!job->cancelled.load()) {
            RunMediaJob(*job, [this](const std::string& name) {
                std::lock_guard<std::mutex> lock(mutex_);
                currentName_ = name;
            });
        }
        finished(job);
    });
}

void MediaLoader::finished(const std::shared_ptr<MediaJob>& job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job->finished = true;
        finished_.push_back(job);
    }
    finishedCv_.notify_all();
}

std::vector<std::shared_ptr<MediaJob>> MediaLoader::takeFinished() {
    std::vector<std::shared_ptr<MediaJob>> out;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        out.swap(finished_);
    }
    outstanding -= static_cast<int32_t>(out.size());
    return out;
}

void MediaLoader::waitFinished(uint32_t timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    finishedCv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                         [this] { return !finished_.empty(); });
}

void MediaLoader::waitFor(const MediaJob& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    finishedCv_.wait(lock, [&job] { return job.finished; });
}

void MediaLoader::abandon() {
    // Only the latest job of an id can still be wanted; the others were
    // cancelled when a later line replaced them.
    for (auto* table : {&lastSound, &lastImage})
        for (auto& job : *table)
            if (job) job->cancelled = true;
    pool_.cancelQueued();
    pool_.waitIdle();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_.clear();
        currentName_.clear();
    }
    for (auto* table : {&lastSound, &lastImage})
        for (auto& job : *table) job.reset();
    outstanding = 0;
}

std::string MediaLoader::currentName() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return currentName_;
}

}  // namespace cvk
