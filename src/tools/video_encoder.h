#pragma once
// A video file written through FFmpeg's libraries: the frames of a 0RGB
// surface and 16-bit stereo sound, encoded and muxed on a thread of its own
// (the codecs add threads of their own), so the caller goes on rendering while
// the previous frames are encoded.
//
//   .mp4   H.264 (libx264) and AAC
//   .webm  VP9 (libvpx) and Opus (48 kHz only)
//   .mkv   H.264 and FLAC, or lossless: FFV1 in RGB and FLAC
//
// The 4:2:0 codecs take only even sizes: an odd width or height gets one
// black column or row; FFV1 keeps the picture's size. Video time stamps are
// whole milliseconds from the first sample of the sound.
//
// Thread: open, addFrame, addAudio, finish and abandon from one thread; the
// encoding runs on the writer's thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct AVFrame;  // FFmpeg's

namespace cvk {

struct Surface;

enum class VideoContainer { kMp4, kWebm, kMkv };

struct VideoEncodeOptions {
    VideoContainer container = VideoContainer::kMp4;
    bool lossless = false;  // .mkv only: FFV1 RGB
    int32_t width = 0;      // the picture's size, before scaling and padding
    int32_t height = 0;
    int32_t scale = 1;    // each pixel becomes scale x scale (nearest neighbour)
    int32_t fpsNum = 60;  // nominal frame rate (the stamps carry the true times)
    int32_t fpsDen = 1;
    uint32_t rate_hz = 48000;  // sound rate
    int32_t crf = -1;          // -1: the codec's default here (H.264 20, VP9 32)
    int64_t bitrate = 0;       // bits per second; 0: constant quality (crf)
    std::string preset;        // H.264: x264 preset (veryfast); VP9: realtime, good or best
    int32_t threads = 0;       // codec threads; 0: one per core
};

// The container a file name asks for: .mp4, .webm or .mkv (any case); false
// for another extension.
bool VideoContainerOf(const std::string& path, VideoContainer& out);
// "H.264+AAC", "VP9+Opus", "FFV1+FLAC", ...
std::string VideoCodecNames(const VideoEncodeOptions& options);

class VideoWriter {
  public:
    VideoWriter();
    ~VideoWriter();  // abandons an unfinished file
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Sets up the codecs and the container and writes the header to `fd`
    // (an open file, owned by the writer from here on, closed by finish or
    // abandon). False with error() set when a codec or the container cannot
    // be opened; `writeFault` then tells a write error from a codec fault.
    bool open(int fd, const VideoEncodeOptions& options);

    // Queues one picture (width x height as opened) shown from `pts_ms` on.
    // Blocks while the writer is several frames behind. False once the writer
    // has failed.
    bool addFrame(const Surface& picture, int64_t pts_ms);
    // Queues interleaved L R frames of sound, following the sound queued before.
    bool addAudio(const int16_t* stereo, size_t frames);

    // Encodes what is queued, ends the video at `end_ms` (the sound's length
    // in ms, the last picture lasting up to it), writes the trailer and
    // closes the file. False with error() set on any failure.
    bool finish(double end_ms);
    // Stops the thread and closes the file without a trailer.
    void abandon();

    const std::string& error() const { return error_; }
    bool writeFault() const { return writeFault_; }
    int32_t paddedWidth() const { return paddedWidth_; }
    int32_t paddedHeight() const { return paddedHeight_; }
    uint64_t framesWritten() const { return framesWritten_.load(); }

  private:
    struct Codec;
    struct Job {
        std::vector<uint32_t> pixels;  // a picture as given (kPictures)
        int64_t pts_ms = 0;
        std::vector<int16_t> audio;  // kSound
        AVFrame* frame = nullptr;    // a converted picture (kEncode), owned
    };

    // The queues, each with its thread: pictures (scaled and converted to the
    // codec's format), converted pictures (encoded), and sound (encoded);
    // the muxer is shared under muxMutex_.
    enum Lane { kPictures = 0, kSound = 1, kEncode = 2, kLanes = 3 };
    void run(Lane lane);
    bool encodeJob(Job& job);
    bool sendAudio(bool last);
    // The held picture scaled and converted, lasting `duration_ms`; null
    // after fail().
    AVFrame* convertHeld(int64_t duration_ms);
    bool encodePicture(AVFrame* frame);  // frees the frame
    bool fail(const std::string& what, int averror);
    bool push(Lane lane, Job&& job);
    void stopThreads();
    void closeFile();

    std::unique_ptr<Codec> c_;
    VideoEncodeOptions options_;
    int32_t paddedWidth_ = 0, paddedHeight_ = 0;
    int fd_ = -1;
    std::string error_;
    bool writeFault_ = false;

    std::thread threads_[kLanes];
    std::mutex mutex_;  // the queues, spare_, closing_ and error_
    std::mutex muxMutex_;
    std::condition_variable ready_[kLanes];  // a queue has a job, or is closing
    std::condition_variable room_;           // a queue has room, or the writer failed
    std::deque<Job> queues_[kLanes];
    bool closing_[kLanes] = {};
    std::vector<std::vector<uint32_t>> spare_;  // picture buffers for reuse
    std::atomic<bool> failed_{false};
    std::atomic<uint64_t> framesWritten_{0};
    int64_t audioQueued_ = 0;
};

}  // namespace cvk
