#include "layers/movie_stream.h"

#include "gfx/surface.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "layers/picture_header.h"

namespace cvk {

struct MovieStream::Impl {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    int stream = -1;
    AVRational timeBase{1, 1};
    int64_t startPts = 0;
    bool flushSent = false;
    bool ended = false;
    uint8_t* rgb[4] = {nullptr, nullptr, nullptr, nullptr};  // converted frame
    int rgbStride[4] = {0, 0, 0, 0};

    ~Impl() {
        av_freep(&rgb[0]);
        sws_freeContext(sws);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        avformat_close_input(&fmt);
    }
};

MovieStream::MovieStream() = default;
MovieStream::~MovieStream() = default;
MovieStream::MovieStream(MovieStream&&) noexcept = default;
MovieStream& MovieStream::operator=(MovieStream&&) noexcept = default;

namespace {

// Demuxers that read single pictures (and GIF or APNG animations): a still
// picture is shown by the still-image layer, never as a movie.
bool IsPictureDemuxer(const char* name) {
    if (!name) return false;
    const std::string n = name;
    if (n.size() > 5 && n.compare(n.size() - 5, 5, "_pipe") == 0) return true;
    for (const char* p : {"image2", "image2pipe", "gif", "apng", "ico", "alias_pix", "brender_pix"})
        if (n == p) return true;
    return false;
}

// Movie containers: a picture codec inside one of these is a real movie (an
// AVI of PNG frames, for example).
bool IsMovieContainer(const char* name) {
    if (!name) return false;
    const std::string names = std::string(",") + name + ",";
    for (const char* c :
         {"avi", "matroska", "webm", "mov", "mp4", "asf", "flv", "nut", "mpeg", "mpegts", "ogg"})
        if (names.find(std::string(",") + c + ",") != std::string::npos) return true;
    return false;
}

// Codecs of still-picture formats, read by FFmpeg as one-frame movies outside
// a movie container.
bool IsPictureCodec(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_PNG:
        case AV_CODEC_ID_APNG:
        case AV_CODEC_ID_BMP:
        case AV_CODEC_ID_GIF:
        case AV_CODEC_ID_TARGA:
        case AV_CODEC_ID_TIFF:
        case AV_CODEC_ID_WEBP:
        case AV_CODEC_ID_PCX:
        case AV_CODEC_ID_SGI:
        case AV_CODEC_ID_SUNRAST:
        case AV_CODEC_ID_XBM:
        case AV_CODEC_ID_XPM:
        case AV_CODEC_ID_XWD:
        case AV_CODEC_ID_PPM:
        case AV_CODEC_ID_PGM:
        case AV_CODEC_ID_PBM:
        case AV_CODEC_ID_PAM:
        case AV_CODEC_ID_DDS:
        case AV_CODEC_ID_PSD:
        case AV_CODEC_ID_QOI:
            return true;
        default:
            return false;
    }
}

// The first bytes of a file; false when it cannot be opened.
bool FirstBytes(const std::string& path, std::size_t count, std::string& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.assign(count, '\0');
    out.resize(std::fread(out.data(), 1, count, f));
    std::fclose(f);
    return true;
}

// FFmpeg's own VP8 and VP9 decoders drop the alpha plane a WebM file carries
// beside the picture (its streams say "alpha_mode" 1); libvpx's decoders
// read it. Null when the stream has no alpha or libvpx is not built in.
const AVCodec* AlphaDecoder(const AVStream& st) {
    const AVDictionaryEntry* mode = av_dict_get(st.metadata, "alpha_mode", nullptr, 0);
    if (!mode || std::string(mode->value) != "1") return nullptr;
    if (st.codecpar->codec_id == AV_CODEC_ID_VP8) return avcodec_find_decoder_by_name("libvpx");
    if (st.codecpar->codec_id == AV_CODEC_ID_VP9) return avcodec_find_decoder_by_name("libvpx-vp9");
    return nullptr;
}

// Straight-alpha BGRA rows to premultiplied 0xAARRGGBB pixels: each colour
// byte composed over black, c * a / 255 rounded to nearest.
void CopyRowsPremultiplied(const uint8_t* src, std::size_t srcPitch, uint32_t* dst, int32_t width,
                           int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        const auto* s = reinterpret_cast<const uint32_t*>(src + std::size_t(y) * srcPitch);
        uint32_t* d = dst + std::size_t(y) * std::size_t(width);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t p = s[x], a = p >> 24;
            if (a == 0xFF || a == 0) {
                d[x] = a ? p : 0;
                continue;
            }
            auto over = [a](uint32_t c) { return (c * a + 127) / 255; };
            d[x] = (a << 24) | (over(p >> 16 & 0xFF) << 16) | (over(p >> 8 & 0xFF) << 8) |
                   over(p & 0xFF);
        }
    }
}

constexpr int64_t kMaxFramePixels = int64_t{MovieStream::kMaxSide_px} * MovieStream::kMaxSide_px;

}  // namespace

void MovieStream::close() {
    impl_.reset();
    width_ = height_ = 0;
    duration_s_ = 0.0;
    frameDuration_s_ = 1.0 / 30.0;
    hasAlpha_ = false;
    hasPending_ = false;
    pendingPts_s_ = 0.0;
    lastPts_s_ = -1.0;
}

bool MovieStream::isOpen() const {
    return impl_ != nullptr;
}

bool MovieStream::open(const std::string& path) {
    close();
    refusal_.clear();
    auto refuse = [this](const char* why) {
        refusal_ = why;
        return false;
    };
    if (path.empty()) return refuse("no file");
    // A still picture is never a movie, whatever FFmpeg could make of it.
    std::string head;
    if (!FirstBytes(path, 64, head)) return refuse("cannot be read");
    if (head.empty()) return refuse("not a movie");
    if (SniffPictureSignature(head) != PictureFormat::kUnknown)
        return refuse("still picture, not a movie");
    // The libraries' own log lines (a codec's banner, a damaged file's
    // complaints) stay off the terminal: whatever keeps a movie from
    // loading or playing is reported in the program's own words. Set once,
    // before the first file is opened on any thread.
    static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    auto impl = std::make_unique<Impl>();
    // Every name is a local path: "file:" in front keeps a name such as
    // "http:/clip.avi" (a folder named "http:") or "pipe:0" a file name, and
    // the file protocol alone is allowed, also for whatever a playlist-like
    // container names inside.
    const std::string url = "file:" + path;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input(&impl->fmt, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return refuse("not a movie");
    if (IsPictureDemuxer(impl->fmt->iformat->name)) return refuse("still picture, not a movie");
    // The probe decodes frames: the decoders refuse frames beyond the size
    // limit before they allocate them.
    std::vector<AVDictionary*> streamOptions(impl->fmt->nb_streams, nullptr);
    for (AVDictionary*& o : streamOptions) av_dict_set_int(&o, "max_pixels", kMaxFramePixels, 0);
    const int probed = avformat_find_stream_info(impl->fmt, streamOptions.data());
    for (AVDictionary*& o : streamOptions) av_dict_free(&o);
    if (probed < 0) return refuse("not a movie");
    const AVCodec* decoder = nullptr;
    impl->stream = av_find_best_stream(impl->fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (impl->stream < 0 || !decoder) return refuse("no video stream");
    AVStream* st = impl->fmt->streams[impl->stream];
    if (const AVCodec* withAlpha = AlphaDecoder(*st)) decoder = withAlpha;
    if (IsPictureCodec(st->codecpar->codec_id) && !IsMovieContainer(impl->fmt->iformat->name))
        return refuse("still picture, not a movie");
    if (st->codecpar->width <= 0 || st->codecpar->height <= 0)
        return refuse("movie without a frame size");
    if (st->codecpar->width > kMaxSide_px || st->codecpar->height > kMaxSide_px)
        return refuse("movie frame too large");
    impl->codec = avcodec_alloc_context3(decoder);
    if (!impl->codec || avcodec_parameters_to_context(impl->codec, st->codecpar) < 0)
        return refuse("not a movie");
    impl->codec->max_pixels = kMaxFramePixels;
    // One decoding thread per movie: a chart may hold many movies, and frame
    // threads would also delay the first frame after a seek.
    impl->codec->thread_count = 1;
    if (avcodec_open2(impl->codec, decoder, nullptr) < 0) return refuse("no decoder for the movie");
    impl->frame = av_frame_alloc();
    impl->packet = av_packet_alloc();
    if (!impl->frame || !impl->packet) return refuse("out of memory");
    impl->timeBase = st->time_base;
    impl->startPts = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    const AVRational rate = av_guess_frame_rate(impl->fmt, st, nullptr);
    if (rate.num > 0 && rate.den > 0) {
        const double d = av_q2d(av_inv_q(rate));
        if (d > 0.001 && d < 10.0) frameDuration_s_ = d;
    }
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        duration_s_ = static_cast<double>(st->duration) * av_q2d(impl->timeBase);
    else if (impl->fmt->duration > 0)
        duration_s_ = static_cast<double>(impl->fmt->duration) / AV_TIME_BASE;
    width_ = st->codecpar->width;
    height_ = st->codecpar->height;
    impl_ = std::move(impl);
    // A file that opens but yields no picture is not a movie.
    if (!decodeNext()) {
        close();
        return refuse("no frame decodes");
    }
    const AVPixFmtDescriptor* format =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(impl_->frame->format));
    hasAlpha_ = format && (format->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    return true;
}

bool MovieStream::decodeNext() {
    hasPending_ = false;
    if (!impl_ || impl_->ended) return false;
    Impl& m = *impl_;
    for (;;) {
        const int got = avcodec_receive_frame(m.codec, m.frame);
        if (got == 0) {
            const int64_t ts = m.frame->best_effort_timestamp;
            if (ts == AV_NOPTS_VALUE && std::isnan(lastPts_s_)) {
                // Right after a seek a frame without a time cannot be placed.
                av_frame_unref(m.frame);
                continue;
            }
            double pts = lastPts_s_ < 0 ? 0.0 : lastPts_s_ + frameDuration_s_;
            if (ts != AV_NOPTS_VALUE) {
                const double t = static_cast<double>(ts - m.startPts) * av_q2d(m.timeBase);
                if (std::isfinite(t)) pts = t;
            }
            pendingPts_s_ = pts;
            lastPts_s_ = pts;
            hasPending_ = true;
            return true;
        }
        if (got != AVERROR(EAGAIN)) {
            m.ended = true;  // end of stream, or a decoder that cannot go on
            return false;
        }
        if (m.flushSent) {
            m.ended = true;
            return false;
        }
        const int read = av_read_frame(m.fmt, m.packet);
        if (read < 0) {
            avcodec_send_packet(m.codec, nullptr);  // drain the frames still inside
            m.flushSent = true;
            continue;
        }
        if (m.packet->stream_index == m.stream) {
            // A damaged packet is skipped; the next key frame recovers.
            avcodec_send_packet(m.codec, m.packet);
        }
        av_packet_unref(m.packet);
    }
}

bool MovieStream::convertPending(std::vector<uint32_t>& out) {
    if (!impl_ || !hasPending_) return false;
    hasPending_ = false;
    Impl& m = *impl_;
    AVFrame* f = m.frame;
    if (f->width <= 0 || f->height <= 0) return false;
    // A frame without alpha in a movie with it comes out opaque.
    const AVPixelFormat to = hasAlpha_ ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR0;
    m.sws = sws_getCachedContext(m.sws, f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                 width_, height_, to, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m.sws) return false;
    // swscale's vector code may write past the end of a row, so it scales into
    // a padded, aligned buffer of its own; the rows are then copied out.
    if (!m.rgb[0]) {
        if (av_image_alloc(m.rgb, m.rgbStride, width_, height_ + 1, AV_PIX_FMT_BGR0, 64) < 0) {
            m.rgb[0] = nullptr;
            return false;
        }
    }
    if (sws_scale(m.sws, f->data, f->linesize, 0, f->height, m.rgb, m.rgbStride) <= 0) return false;
    out.resize(std::size_t(width_) * std::size_t(height_));
    // Little-endian BGR0 is 0x00RRGGBB per 32-bit pixel once the pad byte is
    // cleared; BGRA is 0xAARRGGBB with the colour not yet multiplied.
    if (hasAlpha_) {
        CopyRowsPremultiplied(m.rgb[0], std::size_t(m.rgbStride[0]), out.data(), width_, height_);
        return true;
    }
    CopyRowsAs0Rgb(m.rgb[0], std::size_t(m.rgbStride[0]), out.data(), std::size_t(width_), width_,
                   height_);
    return true;
}

bool MovieStream::seekRaw(double pos_s) {
    Impl& m = *impl_;
    const double tb = av_q2d(m.timeBase);
    int64_t ts = m.startPts;
    if (tb > 0) ts += static_cast<int64_t>(std::min(pos_s / tb, 9.0e18));
    bool ok = avformat_seek_file(m.fmt, m.stream, INT64_MIN, ts, ts, 0) >= 0 ||
              av_seek_frame(m.fmt, m.stream, ts, AVSEEK_FLAG_BACKWARD) >= 0;
    if (!ok) {
        // Containers without an index: go back to the start and decode forward.
        ok = av_seek_frame(m.fmt, m.stream, m.startPts, AVSEEK_FLAG_BACKWARD) >= 0 ||
             avio_seek(m.fmt->pb, 0, SEEK_SET) >= 0;
    }
    avcodec_flush_buffers(m.codec);
    m.flushSent = false;
    m.ended = false;
    hasPending_ = false;
    // From the start, frames without a time follow on from 0; elsewhere they
    // cannot be placed until one with a time comes.
    lastPts_s_ = pos_s <= 0.0 ? -1.0 : std::nan("");
    return ok;
}

bool MovieStream::seek(double pos_s) {
    if (!impl_) return false;
    if (!std::isfinite(pos_s) || pos_s < 0) pos_s = 0;
    // Some containers (MPEG program streams) seek only roughly and may land
    // after the target: step back further until the first frame is not late.
    // Near the start, decoding from the start is cheapest and exact.
    double back_s = pos_s < 0.5 ? pos_s : 0.0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const double from = std::max(0.0, pos_s - back_s);
        const bool ok = seekRaw(from);
        const bool got = decodeNext();
        if (got && pendingPts_s_ <= pos_s + frameDuration_s_ / 2) return ok;
        // Nothing at all to show, or past the end of the movie: it has ended.
        if (!got && (from == 0.0 || (duration_s_ > 0 && from >= duration_s_))) return ok;
        if (from == 0.0) {
            // Even the start was missed: rewind the file itself, when it can.
            Impl& m = *impl_;
            if (av_seek_frame(m.fmt, m.stream, 0, AVSEEK_FLAG_BYTE) < 0) return ok;
            avcodec_flush_buffers(m.codec);
            m.flushSent = false;
            m.ended = false;
            lastPts_s_ = -1.0;
            decodeNext();
            return ok;
        }
        back_s = back_s == 0.0 ? 1.0 : back_s * 2;
    }
    return true;
}

}  // namespace cvk
