#include "chart/media_loader.h"

#include <algorithm>
#include <chrono>

#include "layers/picture_header.h"

namespace cvk {

namespace {

// The candidate as a still picture: measured, room reserved, decoded.
// `refusal` gets the reason when it does not load; false then. Sets
// kDeferred (and false) when there is no room to hold it.
bool TryStill(MediaJob& job, size_t k, std::string& refusal) {
    const std::string& path = job.candidates[k];
    PictureHeader header;
    if (!MeasurePictureFile(path, header, refusal)) return false;
    const int64_t bytes = DecodedPictureBytes(header.width, header.height);
    job.largestMeasured_bytes = std::max(job.largestMeasured_bytes, bytes);
    if (job.reserved) {
        int64_t now = job.reserved->load();
        do {
            if (bytes > job.reserveLimit - now) {
                job.result = MediaJob::Result::kDeferred;
                return false;
            }
        } while (!job.reserved->compare_exchange_weak(now, now + bytes));
    }
    ++job.pictureDecodes;
    DecodedPicture picture;
    if (!DecodeMeasuredPicture(path, header, true, job.greyLevel, picture, refusal)) {
        if (job.reserved) *job.reserved -= bytes;
        return false;
    }
    job.reserved_bytes = job.reserved ? bytes : 0;
    job.picture = std::move(picture);
    job.result = MediaJob::Result::kStill;
    job.winner = static_cast<int32_t>(k);
    return true;
}

bool TryMovie(MediaJob& job, size_t k, std::string& refusal) {
    ++job.movieOpens;
    MovieStream stream;
    if (!stream.open(job.candidates[k])) {
        refusal = stream.refusal();
        return false;
    }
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
        if (!job.deviceReady) {
            if (n > 0) job.refusal = job.candidates[n - 1] + ": no sound device";
            return;
        }
        for (size_t k = 0; k < n && !stop(); ++k) {
            if (starting) starting(job.candidates[k]);
            ++job.soundDecodes;
            DecodedSound sound;
            std::string why;
            if (DecodeSoundFile(job.candidates[k], sound, &job.cancelled, &why)) {
                job.sound = std::move(sound);
                job.result = MediaJob::Result::kSound;
                job.winner = static_cast<int32_t>(k);
                return;
            }
            job.refusal = job.candidates[k] + ": " + why;
        }
        return;
    }
    // Pictures: a slot holding a movie reopens the first candidate as a movie
    // before anything else; then each candidate as a still picture, then as
    // a movie (the first one's movie attempt already made, it is not repeated:
    // it fails again, for the same reason).
    std::string firstMovieRefusal;
    if (job.movieFirst && n > 0 && !stop()) {
        if (starting) starting(job.candidates[0]);
        if (TryMovie(job, 0, firstMovieRefusal)) return;
    }
    for (size_t k = 0; k < n && !stop(); ++k) {
        if (starting) starting(job.candidates[k]);
        std::string stillRefusal, movieRefusal;
        if (TryStill(job, k, stillRefusal)) return;
        if (job.result == MediaJob::Result::kDeferred || stop()) return;
        if (k == 0 && job.movieFirst) {
            movieRefusal = firstMovieRefusal;
        } else if (TryMovie(job, k, movieRefusal)) {
            return;
        }
        // The still layer's reason comes first: it knows a picture it refused.
        const std::string& why =
            stillRefusal.empty() || stillRefusal == kNotAPictureText ? movieRefusal : stillRefusal;
        job.refusal = job.candidates[k] + ": " + why;
    }
}

void MediaLoader::beginLoad(int64_t pictureLimit_bytes) {
    filesNamed = filesDone = 0;
    soundDecodes = pictureDecodes = movieOpens = 0;
    reserved_ = 0;
    reserveLimit_ = pictureLimit_bytes;
}

void MediaLoader::releaseReservation(MediaJob& job) {
    reserved_ -= job.reserved_bytes;
    job.reserved_bytes = 0;
}

void MediaLoader::submit(const std::shared_ptr<MediaJob>& job) {
    ++outstanding;
    if (job->type == MediaJob::Type::kImage) {
        job->reserved = &reserved_;
        job->reserveLimit = reserveLimit_;
    }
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
    for (auto& job : lastSound)
        if (job) job->cancelled = true;
    for (auto& step : imageSteps)
        if (step->job) step->job->cancelled = true;
    pool_.cancelQueued();
    pool_.waitIdle();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_.clear();
        currentName_.clear();
    }
    lastSound.assign(kIdCount, nullptr);
    for (auto& step : lastImageStep) step.reset();
    pendingImageSteps.fill(0);
    imageSteps.clear();
    outstanding = 0;
    reserved_ = 0;
}

std::string MediaLoader::currentName() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return currentName_;
}

}  // namespace cvk
