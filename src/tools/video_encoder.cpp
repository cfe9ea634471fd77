/*
 * Encodes pictures and stereo sound into an MP4, WebM or Matroska file with the FFmpeg libraries,
 * on three threads. The picture lane holds each picture until the next one's stamp gives its
 * duration, then converts it and passes the frame to the encode lane; the sound lane cuts samples
 * into codec frames and encodes them itself. Both encoding lanes write to one muxer under
 * muxMutex_, while mutex_ guards the queues, the spare pixel buffers and the first error. The
 * order of calls is open, then addFrame and addAudio, then finish, or abandon to drop the rest.
 * The first failure sets failed_, after which queued jobs are discarded and waiting callers are
 * released.
 */
#include "tools/video_encoder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "gfx/surface.h"

namespace cvk {

namespace {

// Frames queued ahead of the writer before addFrame waits.
constexpr size_t kQueueFrames = 12;
constexpr size_t kIoBufferBytes = 1 << 16;
// The buffer size computed in open and the plane layout computed in convertHeld must use the same
// alignment, or the planes would run past the pooled buffer.
constexpr int kAlign = 64;  // row alignment of the pictures' planes

// Changes ASCII letters only, so the bytes of UTF-8 characters in a path pass through untouched.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    // The length test comes first because the unsigned subtraction would wrap for a string shorter
    // than the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string AvError(int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return text;
}

// The file the muxer writes: an open descriptor, written in full or not at
// all, seekable (the MP4 index is written back at its start).
struct FdSink {
    int fd = -1;
    std::atomic<int> lastErrno{0};  // written by either encoding thread
};

// The muxer's write callback. A short write is continued from where it stopped and an interrupted
// one is tried again, so the muxer sees either the full size or an error. The errno is kept in the
// sink because fail() reports it in place of the library's message.
int WriteFd(void* opaque, uint8_t* buf, int size) {
    auto* sink = static_cast<FdSink*>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(sink->fd, buf + done, static_cast<size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            sink->lastErrno = errno;
            return AVERROR(errno);
        }
        done += static_cast<int>(n);
    }
    return size;
}

int64_t SeekFd(void* opaque, int64_t offset, int whence) {
    auto* sink = static_cast<FdSink*>(opaque);
    // AVSEEK_SIZE asks for the file's size and must not move the position, so the offset is noted,
    // the end is sought and the offset is put back.
    if (whence & AVSEEK_SIZE) {
        const off_t here = ::lseek(sink->fd, 0, SEEK_CUR);
        const off_t end = ::lseek(sink->fd, 0, SEEK_END);
        ::lseek(sink->fd, here, SEEK_SET);
        return end < 0 ? AVERROR(errno) : end;
    }
    // AVSEEK_FORCE is a hint to the library that lseek does not know, so it is masked out of
    // whence.
    const off_t r = ::lseek(sink->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    if (r < 0) {
        sink->lastErrno = errno;
        return AVERROR(errno);
    }
    return r;
}

}  // namespace

// Chooses the container by the path's ending, whatever its case: "Song.MP4" gives kMp4. With
// another ending `out` keeps its value and the result is false.
bool VideoContainerOf(const std::string& path, VideoContainer& out) {
    const std::string p = Lower(path);
    if (EndsWith(p, ".mp4")) {
        out = VideoContainer::kMp4;
    } else if (EndsWith(p, ".webm")) {
        out = VideoContainer::kWebm;
    } else if (EndsWith(p, ".mkv")) {
        out = VideoContainer::kMkv;
    } else {
        return false;
    }
    return true;
}

// Must stay in step with the encoders open() picks. As there, lossless counts for Matroska alone.
std::string VideoCodecNames(const VideoEncodeOptions& o) {
    switch (o.container) {
        case VideoContainer::kMp4:
            return "H.264+AAC";
        case VideoContainer::kWebm:
            return "VP9+Opus";
        case VideoContainer::kMkv:
            return o.lossless ? "FFV1+FLAC" : "H.264+FLAC";
    }
    return "";
}

struct VideoWriter::Codec {
    FdSink sink;
    AVIOContext* io = nullptr;
    AVFormatContext* fmt = nullptr;
    AVCodecContext* venc = nullptr;
    AVCodecContext* aenc = nullptr;
    AVStream* vst = nullptr;
    AVStream* ast = nullptr;
    // Null when lossless; convertHeld takes that as the sign to copy pixels without conversion.
    SwsContext* sws = nullptr;
    AVBufferPool* pool = nullptr;  // the pictures' buffers
    AVFrame* srcFrame = nullptr;   // wraps `staging` for the conversion
    AVFrame* aframe = nullptr;
    AVPacket* pkt = nullptr;   // the picture thread's
    AVPacket* apkt = nullptr;  // the sound thread's
    bool headerWritten = false;
    bool direct = false;  // the conversion scales (even scaled sizes)
    // The picture scaled and padded, 0RGB, before the conversion to YUV.
    std::vector<uint32_t> staging;
    // The picture waiting for the next one's time stamp, which ends it.
    std::vector<uint32_t> held;
    // -1 until the first picture arrives; encodeJob and finish test it to see whether a picture is
    // held.
    int64_t heldPts = -1;
    std::map<int64_t, int64_t> durations;  // video pts -> duration (ms)
    std::vector<int16_t> audio;            // sound not yet a whole codec frame
    size_t audioAt = 0;                    // first unsent sample frame in `audio`
    // The stamp of the next codec frame, counted in sample frames: at 48000 Hz, 48000 is one
    // second. It advances by what is sent, so the sound runs without gaps.
    int64_t audioPts = 0;
    // Added to the sound's packet stamps: Matroska keeps the encoder's delay
    // (Opus pre-skip) as CodecDelay, which a reader subtracts from the first
    // block; without it every stream would be moved by that delay.
    int64_t audioShift = 0;

    ~Codec() {
        sws_freeContext(sws);
        // This only marks the pool for release. Buffers still referenced by the encoder return to
        // it later, and the last one frees it, so it may come before the encoders are freed.
        av_buffer_pool_uninit(&pool);
        av_frame_free(&srcFrame);
        av_frame_free(&aframe);
        av_packet_free(&pkt);
        av_packet_free(&apkt);
        avcodec_free_context(&venc);
        avcodec_free_context(&aenc);
        if (fmt) avformat_free_context(fmt);
        if (io) {
            // The library may have replaced the buffer given in open, so the one the context holds
            // now is freed. The context does not free it itself.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

VideoWriter::VideoWriter() = default;

VideoWriter::~VideoWriter() {
    abandon();
}

// Records the first error and returns false, so that callers can return its result. A failed write
// or seek outranks `what`: the message is then the system's text and writeFault_ is set. It takes
// mutex_, so it must not be called with that lock held. The wake-up lets a push() waiting for room
// see failed_ and give up.
bool VideoWriter::fail(const std::string& what, int averror) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_.empty()) {
        if (c_ && c_->sink.lastErrno != 0) {
            error_ = std::strerror(c_->sink.lastErrno);
            writeFault_ = true;
        } else {
            error_ = averror ? what + ": " + AvError(averror) : what;
        }
    }
    failed_ = true;
    room_.notify_all();
    return false;
}

// Takes over fd: finish, abandon or the destructor closes it, even when open itself fails.
// Everything is set up on the calling thread, and the threads start last, so after a failure there
// is nothing to join and addFrame and addAudio return false.
bool VideoWriter::open(int fd, const VideoEncodeOptions& options) {
    options_ = options;
    fd_ = fd;
    c_ = std::make_unique<Codec>();
    Codec& c = *c_;
    c.sink.fd = fd;
    options_.scale = std::clamp(options.scale, 1, 4);
    const bool lossless = options.lossless && options.container == VideoContainer::kMkv;
    const int32_t w = options.width * options_.scale, h = options.height * options_.scale;
    // 4:2:0 colour is stored per 2 x 2 block, so odd sizes are rounded up to even: 321 becomes 322
    // and 320 stays. Lossless keeps full colour for each pixel and needs no padding.
    paddedWidth_ = lossless ? w : (w + 1) & ~1;
    paddedHeight_ = lossless ? h : (h + 1) & ~1;

    const char* formatName = options.container == VideoContainer::kMp4    ? "mp4"
                             : options.container == VideoContainer::kWebm ? "webm"
                                                                          : "matroska";
    int r = avformat_alloc_output_context2(&c.fmt, nullptr, formatName, nullptr);
    if (r < 0 || !c.fmt) return fail(std::string("no ") + formatName + " muxer", r);
    auto* ioBuffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    c.io = avio_alloc_context(ioBuffer, kIoBufferBytes, 1, &c.sink, nullptr, WriteFd, SeekFd);
    // The context takes the buffer only when it is created; until then it has to be freed here.
    if (!c.io) {
        av_free(ioBuffer);
        return fail("out of memory", 0);
    }
    c.fmt->pb = c.io;
    // Tells the library that pb is the caller's, so ~Codec frees it.
    c.fmt->flags |= AVFMT_FLAG_CUSTOM_IO;

    // Video.
    const char* videoName = lossless                                     ? "ffv1"
                            : options.container == VideoContainer::kWebm ? "libvpx-vp9"
                                                                         : "libx264";
    const AVCodec* vcodec = avcodec_find_encoder_by_name(videoName);
    if (!vcodec) return fail(std::string("no ") + videoName + " encoder", 0);
    c.venc = avcodec_alloc_context3(vcodec);
    c.venc->width = paddedWidth_;
    c.venc->height = paddedHeight_;
    // One tick is a millisecond, so pts_ms serves as the stamp directly. The frame rate below is
    // only nominal; pictures may be spaced unevenly.
    c.venc->time_base = AVRational{1, 1000};
    c.venc->framerate = AVRational{options.fpsNum, options.fpsDen};
    c.venc->thread_count = options.threads;
    c.venc->gop_size =
        std::max(1, 2 * options.fpsNum / std::max(1, options.fpsDen));  // a key frame each 2 s
    AVDictionary* vopts = nullptr;
    if (lossless) {
        // Every pixel as drawn: FFV1 in the surface's own 0RGB layout.
        c.venc->pix_fmt = AV_PIX_FMT_0RGB32;
        // Every picture is a key frame, so each can be decoded by itself.
        c.venc->gop_size = 1;
        av_dict_set(&vopts, "level", "3", 0);
        av_dict_set(&vopts, "slicecrc", "1", 0);
        av_dict_set(&vopts, "slices", "4", 0);
    } else {
        c.venc->pix_fmt = AV_PIX_FMT_YUV420P;
        c.venc->colorspace = AVCOL_SPC_BT709;
        c.venc->color_primaries = AVCOL_PRI_BT709;
        c.venc->color_trc = AVCOL_TRC_BT709;
        c.venc->color_range = AVCOL_RANGE_MPEG;
        if (options.bitrate > 0) c.venc->bit_rate = options.bitrate;
        if (options.container == VideoContainer::kWebm) {
            // realtime (the default) is libvpx's fastest; good and best
            // trade speed for size.
            const std::string preset = options.preset.empty() ? "realtime" : options.preset;
            av_dict_set(&vopts, "deadline", preset.c_str(), 0);
            av_dict_set(&vopts, "cpu-used", preset == "realtime" ? "8" : "4", 0);
            av_dict_set(&vopts, "row-mt", "1", 0);
            av_dict_set(&vopts, "tile-columns", "2", 0);
            av_dict_set(&vopts, "frame-parallel", "0", 0);
            if (options.bitrate <= 0) {
                // libvpx treats crf as constant quality only with a bit rate of 0; otherwise the
                // rate would cap it. A negative crf means the default, while 0 is a real setting.
                c.venc->bit_rate = 0;
                av_dict_set_int(&vopts, "crf", options.crf >= 0 ? options.crf : 32, 0);
            }
            // libvpx takes a thread count, not 0 for "all cores".
            if (c.venc->thread_count == 0)
                c.venc->thread_count =
                    static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        } else {
            av_dict_set(&vopts, "preset",
                        options.preset.empty() ? "veryfast" : options.preset.c_str(), 0);
            if (options.bitrate <= 0)
                av_dict_set_int(&vopts, "crf", options.crf >= 0 ? options.crf : 20, 0);
        }
    }
    // These containers keep the codec's headers once, in the file's own header. The flag must be
    // set before the encoder is opened, because opening it produces those headers.
    if (c.fmt->oformat->flags & AVFMT_GLOBALHEADER) c.venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    r = avcodec_open2(c.venc, vcodec, &vopts);
    // avcodec_open2 leaves the entries it did not use in the dictionary, so it is freed before the
    // result is tested, on success and failure alike.
    av_dict_free(&vopts);
    if (r < 0) return fail(std::string("cannot open the ") + videoName + " encoder", r);
    c.vst = avformat_new_stream(c.fmt, nullptr);
    if (!c.vst) return fail("out of memory", 0);
    c.vst->time_base = c.venc->time_base;
    c.vst->avg_frame_rate = c.venc->framerate;
    // Copied after the encoder is open, when its headers exist; the muxer reads them from here.
    avcodec_parameters_from_context(c.vst->codecpar, c.venc);

    // Sound.
    const char* audioName = options.container == VideoContainer::kMp4    ? "aac"
                            : options.container == VideoContainer::kWebm ? "libopus"
                                                                         : "flac";
    const AVCodec* acodec = avcodec_find_encoder_by_name(audioName);
    if (!acodec) return fail(std::string("no ") + audioName + " encoder", 0);
    c.aenc = avcodec_alloc_context3(acodec);
    c.aenc->sample_rate = static_cast<int>(options.rate_hz);
    c.aenc->time_base = AVRational{1, static_cast<int>(options.rate_hz)};
    av_channel_layout_default(&c.aenc->ch_layout, 2);
    // The AAC encoder takes planar float, the other two interleaved 16-bit samples. sendAudio
    // fills its frames according to this choice.
    c.aenc->sample_fmt =
        options.container == VideoContainer::kMp4 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    if (options.container == VideoContainer::kMp4) c.aenc->bit_rate = 192000;
    if (options.container == VideoContainer::kWebm) c.aenc->bit_rate = 128000;
    if (c.fmt->oformat->flags & AVFMT_GLOBALHEADER) c.aenc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    r = avcodec_open2(c.aenc, acodec, nullptr);
    if (r < 0) return fail(std::string("cannot open the ") + audioName + " encoder", r);
    // With an initial_padding of 312, for example, a packet stamped -312 is written at 0. MP4
    // packets keep their stamps.
    if (options.container != VideoContainer::kMp4) c.audioShift = c.aenc->initial_padding;
    c.ast = avformat_new_stream(c.fmt, nullptr);
    if (!c.ast) return fail("out of memory", 0);
    c.ast->time_base = c.aenc->time_base;
    avcodec_parameters_from_context(c.ast->codecpar, c.aenc);

    c.pkt = av_packet_alloc();
    c.apkt = av_packet_alloc();
    c.aframe = av_frame_alloc();
    c.srcFrame = av_frame_alloc();
    if (!c.srcFrame || !c.pkt || !c.apkt || !c.aframe) return fail("out of memory", 0);
    {
        const int bytes =
            av_image_get_buffer_size(c.venc->pix_fmt, paddedWidth_, paddedHeight_, kAlign);
        // An invalid picture size gives a negative byte count; it leaves the pool null and ends in
        // the same error as a failed allocation.
        c.pool = bytes > 0 ? av_buffer_pool_init(size_t(bytes) + 64, nullptr) : nullptr;
        if (!c.pool) return fail("out of memory", 0);
    }
    if (!lossless) {
        // An even scaled size needs no padding: the conversion scales the
        // picture itself (point sampling repeats each pixel, and each 2 x 2
        // block's chroma is its source pixel's). Otherwise the picture is
        // scaled and padded into `staging` first and converted at its size.
        c.direct = w == paddedWidth_ && h == paddedHeight_ && options_.scale > 1;
        const int32_t srcW = c.direct ? options.width : paddedWidth_;
        const int32_t srcH = c.direct ? options.height : paddedHeight_;
        if (!c.direct) c.staging.assign(size_t(paddedWidth_) * size_t(paddedHeight_), 0);
        c.srcFrame->format = AV_PIX_FMT_0RGB32;
        c.srcFrame->width = srcW;
        c.srcFrame->height = srcH;
        // The conversion runs on slices in threads of its own.
        c.sws = sws_alloc_context();
        if (c.sws) {
            av_opt_set_int(c.sws, "srcw", srcW, 0);
            av_opt_set_int(c.sws, "srch", srcH, 0);
            av_opt_set_int(c.sws, "src_format", AV_PIX_FMT_0RGB32, 0);
            av_opt_set_int(c.sws, "dstw", paddedWidth_, 0);
            av_opt_set_int(c.sws, "dsth", paddedHeight_, 0);
            av_opt_set_int(c.sws, "dst_format", AV_PIX_FMT_YUV420P, 0);
            av_opt_set_int(c.sws, "sws_flags", c.direct ? SWS_POINT : SWS_BILINEAR, 0);
            av_opt_set_int(c.sws, "threads",
                           std::min(8u, std::max(1u, std::thread::hardware_concurrency() / 2)), 0);
            if (sws_init_context(c.sws, nullptr, nullptr) < 0) {
                sws_freeContext(c.sws);
                c.sws = nullptr;
            }
        }
        if (!c.sws) return fail("cannot set up the colour conversion", 0);
        // Full-range RGB to limited-range BT.709, as the stream is tagged.
        sws_setColorspaceDetails(c.sws, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
    }
    c.aframe->format = c.aenc->sample_fmt;
    c.aframe->sample_rate = c.aenc->sample_rate;
    av_channel_layout_copy(&c.aframe->ch_layout, &c.aenc->ch_layout);

    // Needs both streams in place. The muxer may change the streams' time bases here, which is why
    // Drain rescales every packet.
    r = avformat_write_header(c.fmt, nullptr);
    if (r < 0) return fail("cannot write the header", r);
    c.headerWritten = true;

    threads_[kPictures] = std::thread([this] { run(kPictures); });
    threads_[kSound] = std::thread([this] { run(kSound); });
    threads_[kEncode] = std::thread([this] { run(kEncode); });
    return true;
}

// Waits while the lane is full, which holds the caller back to the encoder's pace. The sound lane
// takes 96 jobs, the others 12. On false the job has not been moved from, so a frame in it still
// belongs to the caller.
bool VideoWriter::push(Lane lane, Job&& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    const size_t limit = lane == kSound ? 8 * kQueueFrames : kQueueFrames;
    room_.wait(lock, [&] { return queues_[lane].size() < limit || failed_.load(); });
    if (failed_) return false;
    queues_[lane].push_back(std::move(job));
    // Each lane has one reader, and it sleeps only on an empty queue, so a wake-up is needed only
    // when the first job goes in.
    if (queues_[lane].size() == 1) ready_[lane].notify_one();
    return true;
}

// Copies the picture, so the caller may draw on at once. It must hold at least width x height
// pixels, which convertHeld reads, and pts_ms must not be negative, since encodeJob takes that as
// sound. May wait for room in the queue.
bool VideoWriter::addFrame(const Surface& picture, int64_t pts_ms) {
    if (!c_ || failed_ || !threads_[kPictures].joinable()) return false;
    Job job;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!spare_.empty()) {
            // A used buffer keeps its capacity, so the assign below need not allocate when the
            // size is unchanged.
            job.pixels = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    job.pixels.assign(picture.pixels.begin(), picture.pixels.end());
    job.pts_ms = pts_ms;
    return push(kPictures, std::move(job));
}

// `frames` counts left and right pairs, so `stereo` holds twice that many values. They are copied,
// and the job's stamp of -1 marks it as sound.
bool VideoWriter::addAudio(const int16_t* stereo, size_t frames) {
    if (!c_ || failed_ || !threads_[kPictures].joinable()) return false;
    if (frames == 0) return true;
    Job job;
    job.pts_ms = -1;
    job.audio.assign(stereo, stereo + frames * 2);
    audioQueued_ += static_cast<int64_t>(frames);
    return push(kSound, std::move(job));
}

// The loop of each thread. It ends only when its lane is closing and empty, so a normal stop still
// encodes what is queued. After a failure it goes on taking jobs but only frees them.
void VideoWriter::run(Lane lane) {
    std::deque<Job>& queue = queues_[lane];
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_[lane].wait(lock, [&] { return !queue.empty() || closing_[lane]; });
            if (queue.empty()) return;
            job = std::move(queue.front());
            queue.pop_front();
            // Both the caller and the picture thread may wait for room.
            room_.notify_all();
        }
        if (!failed_) {
            encodeJob(job);
        } else if (job.frame) {
            av_frame_free(&job.frame);
        }
        // For a picture, encodeJob has swapped in the buffer of the one held before, which is
        // finished with and can be used again. The first picture swaps with an empty buffer and
        // returns nothing.
        if (!job.pixels.empty()) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (spare_.size() < kQueueFrames) spare_.push_back(std::move(job.pixels));
        }
    }
}

namespace {

// Writes every packet the encoder has ready; `flush` sends the end first.
int Drain(AVCodecContext* enc, AVStream* st, AVFormatContext* fmt, AVPacket* pkt,
          const std::map<int64_t, int64_t>* durations, std::mutex& muxMutex, int64_t shift = 0) {
    // Sends nothing itself: the caller has sent a frame, or the null frame that ends the stream.
    // Running out of packets, for now or for good, counts as success.
    for (;;) {
        int r = avcodec_receive_packet(enc, pkt);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
        if (r < 0) return r;
        if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += shift;
        if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += shift;
        if (durations) {
            // The encoder may deliver packets late or out of order, so the duration is looked up
            // by stamp. It is set before the rescaling, which converts it along with the stamps.
            auto it = durations->find(pkt->pts);
            if (it != durations->end()) pkt->duration = it->second;
        }
        av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
        pkt->stream_index = st->index;
        // Held for the write alone, so the two encoders run side by side. The write takes over the
        // packet's data and leaves pkt blank for the next round.
        std::lock_guard<std::mutex> lock(muxMutex);
        r = av_interleaved_write_frame(fmt, pkt);
        if (r < 0) return r;
    }
}

}  // namespace

namespace {

// `src` (w x h) with each pixel as a scale x scale block, into rows of
// `dst` (`pitch` bytes apart) of padW x padH pixels: the columns and rows
// past the scaled picture are black.
void ScaleInto(const uint32_t* src, int32_t w, int32_t h, int32_t scale, uint8_t* dst,
               ptrdiff_t pitch, int32_t padW, int32_t padH) {
    const int32_t sw = w * scale, sh = h * scale;
    for (int32_t y = 0; y < h; ++y) {
        // Only the first row of each group is built, padding included; the loop below copies it
        // for the rest. A 3 x 1 picture at scale 1 padded to 4 x 2 gets one black pixel on the
        // right and one black row beneath.
        auto* row = reinterpret_cast<uint32_t*>(dst + pitch * (y * scale));
        const uint32_t* in = src + size_t(y) * size_t(w);
        if (scale == 1) {
            std::memcpy(row, in, size_t(w) * 4);
        } else {
            for (int32_t x = 0; x < w; ++x) std::fill_n(row + x * scale, scale, in[x]);
        }
        std::fill(row + sw, row + padW, 0u);
        for (int32_t k = 1; k < scale; ++k)
            std::memcpy(dst + pitch * (y * scale + k), row, size_t(padW) * 4);
    }
    for (int32_t y = sh; y < padH; ++y) std::memset(dst + pitch * y, 0, size_t(padW) * 4);
}

}  // namespace

// Returns a new frame owned by the caller, or null once fail() has been called. It uses `held`,
// `staging` and the converter without a lock, so it runs on the picture thread, or in finish after
// that thread has ended.
AVFrame* VideoWriter::convertHeld(int64_t duration_ms) {
    Codec& c = *c_;
    // A buffer of the pool each picture: one the encoder still holds is not
    // written over, and none is allocated anew.
    AVFrame* f = av_frame_alloc();
    if (!f) {
        fail("out of memory", 0);
        return nullptr;
    }
    f->format = c.venc->pix_fmt;
    f->width = paddedWidth_;
    f->height = paddedHeight_;
    if (c.sws) {
        f->colorspace = AVCOL_SPC_BT709;
        f->color_range = AVCOL_RANGE_MPEG;
    }
    f->buf[0] = av_buffer_pool_get(c.pool);
    int r = f->buf[0] ? av_image_fill_arrays(f->data, f->linesize, f->buf[0]->data, c.venc->pix_fmt,
                                             paddedWidth_, paddedHeight_, kAlign)
                      : AVERROR(ENOMEM);
    if (r < 0) {
        av_frame_free(&f);
        fail("out of memory", r);
        return nullptr;
    }
    const int32_t w = options_.width, h = options_.height, s = options_.scale;
    if (c.sws && c.direct) {
        // Set for each picture, because `held` is swapped with another buffer whenever a picture
        // arrives.
        c.srcFrame->data[0] = reinterpret_cast<uint8_t*>(c.held.data());
        c.srcFrame->linesize[0] = w * 4;
        r = sws_scale_frame(c.sws, f, c.srcFrame);
        if (r < 0) {
            av_frame_free(&f);
            fail("colour conversion failed", r);
            return nullptr;
        }
    } else if (c.sws) {
        ScaleInto(c.held.data(), w, h, s, reinterpret_cast<uint8_t*>(c.staging.data()),
                  ptrdiff_t{paddedWidth_} * 4, paddedWidth_, paddedHeight_);
        c.srcFrame->data[0] = reinterpret_cast<uint8_t*>(c.staging.data());
        c.srcFrame->linesize[0] = paddedWidth_ * 4;
        r = sws_scale_frame(c.sws, f, c.srcFrame);
        if (r < 0) {
            av_frame_free(&f);
            fail("colour conversion failed", r);
            return nullptr;
        }
    } else {
        ScaleInto(c.held.data(), w, h, s, f->data[0], f->linesize[0], paddedWidth_, paddedHeight_);
    }
    f->pts = c.heldPts;
    // The duration travels with the frame to the encoding thread.
    f->opaque = reinterpret_cast<void*>(static_cast<intptr_t>(std::max<int64_t>(1, duration_ms)));
    return f;
}

// Takes over f and frees it whether or not the encoder accepts it; the encoder keeps a reference
// of its own to the pixels. The duration is recorded before sending, so that it is there when the
// packet comes out.
bool VideoWriter::encodePicture(AVFrame* f) {
    Codec& c = *c_;
    c.durations[f->pts] = static_cast<int64_t>(reinterpret_cast<intptr_t>(f->opaque));
    int r = avcodec_send_frame(c.venc, f);
    av_frame_free(&f);
    if (r < 0) return fail("video encoding failed", r);
    r = Drain(c.venc, c.vst, c.fmt, c.pkt, &c.durations, muxMutex_);
    if (r < 0) return fail("cannot write", r);
    // Stamps the encoder has long passed are forgotten.
    while (c.durations.size() > 256) c.durations.erase(c.durations.begin());
    ++framesWritten_;
    return true;
}

// Sends whole codec frames and keeps the remainder for the next call; with `last` the remainder
// goes out as a short frame. With a frame size of 1024 and 2500 sample frames ready, two are sent
// and 452 wait. An encoder without a fixed size reports 0 and gets up to 4096 at a time.
bool VideoWriter::sendAudio(bool last) {
    Codec& c = *c_;
    const size_t frameSize = c.aenc->frame_size > 0 ? size_t(c.aenc->frame_size) : 4096;
    for (;;) {
        const size_t ready = c.audio.size() / 2 - c.audioAt;
        if (ready == 0 || (ready < frameSize && !last)) break;
        const size_t n = std::min(ready, frameSize);
        c.aframe->nb_samples = static_cast<int>(n);
        int r = av_frame_get_buffer(c.aframe, 0);
        if (r < 0) return fail("out of memory", r);
        const int16_t* src = c.audio.data() + c.audioAt * 2;
        if (c.aenc->sample_fmt == AV_SAMPLE_FMT_FLTP) {
            auto* left = reinterpret_cast<float*>(c.aframe->data[0]);
            auto* right = reinterpret_cast<float*>(c.aframe->data[1]);
            for (size_t i = 0; i < n; ++i) {
                // Maps -32768 to -1.0 and 32767 to just under 1.0.
                left[i] = static_cast<float>(src[2 * i]) / 32768.0f;
                right[i] = static_cast<float>(src[2 * i + 1]) / 32768.0f;
            }
        } else {
            std::memcpy(c.aframe->data[0], src, n * 4);
        }
        c.aframe->pts = c.audioPts;
        c.audioPts += static_cast<int64_t>(n);
        c.audioAt += n;
        r = avcodec_send_frame(c.aenc, c.aframe);
        // Drops this side's reference to the samples, which the encoder may still hold, so the
        // next round gets a fresh buffer. It also clears the format, rate and layout, which
        // av_frame_get_buffer needs set again.
        av_frame_unref(c.aframe);
        c.aframe->format = c.aenc->sample_fmt;
        c.aframe->sample_rate = c.aenc->sample_rate;
        av_channel_layout_copy(&c.aframe->ch_layout, &c.aenc->ch_layout);
        if (r < 0) return fail("sound encoding failed", r);
        r = Drain(c.aenc, c.ast, c.fmt, c.apkt, nullptr, muxMutex_, c.audioShift);
        if (r < 0) return fail("cannot write", r);
    }
    // Sent samples are removed once everything has gone or 65536 sample frames have built up,
    // rather than moving the rest down on each call.
    if (c.audioAt >= size_t{1} << 16 || c.audioAt * 2 == c.audio.size()) {
        c.audio.erase(c.audio.begin(), c.audio.begin() + static_cast<ptrdiff_t>(c.audioAt * 2));
        c.audioAt = 0;
    }
    return true;
}

// Sorts a job by its content: a negative stamp is sound, a frame is a converted picture, anything
// else is a picture to hold. The stamp is tested first, so a job carrying a frame must not have a
// negative one.
bool VideoWriter::encodeJob(Job& job) {
    Codec& c = *c_;
    if (job.pts_ms < 0) {
        c.audio.insert(c.audio.end(), job.audio.begin(), job.audio.end());
        return sendAudio(false);
    }
    if (job.frame) return encodePicture(job.frame);
    // A picture lasts until the next one starts: the one held goes on now.
    if (c.heldPts >= 0) {
        Job next;
        next.frame = convertHeld(job.pts_ms - c.heldPts);
        if (!next.frame) return false;
        // Kept apart because `next` is handed to push; if the lane refuses it, the frame is freed
        // here.
        AVFrame* f = next.frame;
        if (!push(kEncode, std::move(next))) {
            av_frame_free(&f);
            return false;
        }
    }
    // The pixels held before have been converted by now, so their buffer leaves with the job and
    // run() puts it among the spares.
    std::swap(c.held, job.pixels);
    c.heldPts = job.pts_ms;
    return true;
}

// Lets each lane empty its queue and then joins its thread; calling it again does nothing. If the
// encode lane closed together with the others, it could find its queue empty and leave while a
// last picture was still being converted.
void VideoWriter::stopThreads() {
    // The picture thread feeds the encoding one: it ends first.
    auto close = [&](std::initializer_list<Lane> lanes) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (Lane l : lanes) {
                closing_[l] = true;
                ready_[l].notify_all();
            }
        }
        for (Lane l : lanes)
            if (threads_[l].joinable()) threads_[l].join();
    };
    close({kPictures, kSound});
    close({kEncode});
}

// Runs when the threads have ended, so error_ is set without the lock. A close can report a
// delayed write error, which counts unless an earlier error is recorded. The descriptor becomes
// -1, so a second call does nothing.
void VideoWriter::closeFile() {
    if (fd_ >= 0) {
        if (::close(fd_) != 0 && error_.empty()) {
            error_ = std::strerror(errno);
            writeFault_ = true;
            failed_ = true;
        }
        fd_ = -1;
    }
}

// Returns true only if the whole file was written, synced and closed. The threads are joined
// first, so the steps after that use the encoders from this thread. After a failure the remaining
// writes are skipped, but the file is still closed. A second call returns false.
bool VideoWriter::finish(double end_ms) {
    if (!c_) return false;
    stopThreads();
    Codec& c = *c_;
    if (!failed_ && c.heldPts >= 0) {
        // Rounded up so that the last picture covers the end: with end_ms 1000.2 and a picture
        // held since 990, it lasts 11 ms.
        const auto end = static_cast<int64_t>(std::ceil(end_ms));
        if (AVFrame* f = convertHeld(end - c.heldPts)) encodePicture(f);
    }
    if (!failed_) sendAudio(true);
    // The encoders' delayed packets.
    for (AVCodecContext* enc : {c.venc, c.aenc}) {
        if (failed_) break;
        // A null frame tells the encoder that no more will come, so it gives up the packets it was
        // holding back. This must precede the trailer.
        int r = avcodec_send_frame(enc, nullptr);
        if (r < 0 && r != AVERROR_EOF) {
            fail("encoding failed", r);
            break;
        }
        r = Drain(enc, enc == c.venc ? c.vst : c.ast, c.fmt, enc == c.venc ? c.pkt : c.apkt,
                  enc == c.venc ? &c.durations : nullptr, muxMutex_,
                  enc == c.venc ? 0 : c.audioShift);
        if (r < 0) fail("cannot write", r);
    }
    if (!failed_) {
        const int r = av_write_trailer(c.fmt);
        if (r < 0) fail("cannot write the trailer", r);
    }
    if (!failed_) {
        // The trailer may still lie in the I/O buffer; flushing it before the fsync hands it to
        // the system. Write errors are kept in the context, so they are read from there.
        avio_flush(c.io);
        if (c.io->error < 0) fail("cannot write", c.io->error);
    }
    // EINVAL means that the descriptor is of a kind that cannot be synced, such as a pipe, and is
    // not counted as a failure.
    if (!failed_ && ::fsync(fd_) != 0 && errno != EINVAL) fail(std::strerror(errno), 0);
    closeFile();
    c_.reset();
    return !failed_;
}

// Also the destructor's work: after finish there are no threads, codec or descriptor left, so it
// has nothing to release.
void VideoWriter::abandon() {
    failed_ = true;  // what is queued is dropped, not encoded
    room_.notify_all();
    stopThreads();
    c_.reset();
    closeFile();
}

}  // namespace cvk
