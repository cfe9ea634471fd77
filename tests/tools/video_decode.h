/*
 * Demuxes a media file, decodes one video and one audio stream side by side, hands the pictures to
 * a callback as they come and gathers the sound into the returned struct. Packets are read in file
 * order and sent to the decoder of their stream, which is then drained before the next packet is
 * read. A final pass flushes both decoders. The sound is therefore complete only once the function
 * has returned, not while the callback runs.
 */
#pragma once
// Reading back what render-video wrote, through FFmpeg's own demuxers and
// decoders: every picture as 0RGB with its time, and the sound as 16-bit
// stereo with the time of its first sample.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cvk::test {

// When the file does not open or lacks either stream, ok stays false and the other fields keep
// their defaults.
struct DecodedVideo {
    int width = 0, height = 0;
    int frames = 0;
    int sampleRate = 0;
    std::vector<int16_t> audio;  // interleaved L R, clipped from float
    double audioStart_s = 0;     // the time of audio[0]
    bool ok = false;
};

// Decodes `path`; `onFrame(index, time_s, pixels)` sees each picture in
// display order as width x height 0RGB.
inline DecodedVideo DecodeVideo(
    const std::string& path,
    const std::function<void(int, double, const std::vector<uint32_t>&)>& onFrame) {
    DecodedVideo out;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return out;
    avformat_find_stream_info(fmt, nullptr);
    const int vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int ai = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (vi < 0 || ai < 0) {
        avformat_close_input(&fmt);
        return out;
    }
    // Slot 0 is video and slot 1 is audio, here, in index and in take's argument k.
    AVCodecContext* dec[2] = {};
    const int index[2] = {vi, ai};
    for (int k = 0; k < 2; ++k) {
        const AVStream* st = fmt->streams[index[k]];
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        dec[k] = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dec[k], st->codecpar);
        // The decoder needs the packets' time unit to move a frame's time when it drops leading
        // samples, as with a codec's pre-skip; audioStart_s depends on that.
        dec[k]->pkt_timebase = st->time_base;
        avcodec_open2(dec[k], codec, nullptr);
    }
    out.width = dec[0]->width;
    out.height = dec[0]->height;
    out.sampleRate = dec[1]->sample_rate;
    SwsContext* sws = nullptr;
    std::vector<uint32_t> pixels(size_t(out.width) * size_t(out.height));
    // The conversion may write a little past a row's end: its own rows, with room.
    const int pitch = (out.width + 16) & ~15;
    // The pitch is always 1 to 16 pixels more than the width: 587 gives 592, and 592 gives 608.
    std::vector<uint32_t> rows(size_t(pitch) * size_t(out.height + 1));
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    bool firstAudio = true;
    auto take = [&](int k) {
        // One packet may yield no frame or several, so this runs until the decoder asks for more
        // input or reports its end.
        while (avcodec_receive_frame(dec[k], frame) == 0) {
            const AVRational tb = fmt->streams[index[k]]->time_base;
            const int64_t ts = frame->best_effort_timestamp;
            const double t = ts == AV_NOPTS_VALUE ? 0.0 : double(ts) * av_q2d(tb);
            if (k == 0) {
                // Source and target sizes match unless a frame's size changes midway, so point
                // sampling blends no neighbouring pixels.
                sws = sws_getCachedContext(sws, frame->width, frame->height,
                                           AVPixelFormat(frame->format), out.width, out.height,
                                           AV_PIX_FMT_0RGB32, SWS_POINT, nullptr, nullptr, nullptr);
                uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(rows.data())};
                const int stride[1] = {pitch * 4};
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
                // Packs the padded rows tightly and clears the unused top byte, so pixels can be
                // compared as whole numbers.
                for (int y = 0; y < out.height; ++y)
                    for (int x = 0; x < out.width; ++x)
                        pixels[size_t(y) * size_t(out.width) + size_t(x)] =
                            rows[size_t(y) * size_t(pitch) + size_t(x)] & 0xFFFFFF;
                // The buffer is reused for the next picture; a callback that wants to keep one
                // must copy it.
                onFrame(out.frames++, t, pixels);
            } else {
                if (firstAudio) out.audioStart_s = t;
                firstAudio = false;
                const int n = frame->nb_samples;
                for (int i = 0; i < n; ++i)
                    for (int c = 0; c < 2; ++c) {
                        int v = 0;
                        // Planar float has one plane per channel, while the other two formats
                        // interleave both in plane 0. A sample in any other format counts as 0.
                        if (frame->format == AV_SAMPLE_FMT_S16) {
                            v = reinterpret_cast<const int16_t*>(frame->data[0])[2 * i + c];
                        } else if (frame->format == AV_SAMPLE_FMT_FLTP) {
                            const float f = reinterpret_cast<const float*>(frame->data[c])[i];
                            v = int(f * 32768.0f);
                        } else if (frame->format == AV_SAMPLE_FMT_FLT) {
                            const float f =
                                reinterpret_cast<const float*>(frame->data[0])[2 * i + c];
                            v = int(f * 32768.0f);
                        }
                        // Full scale 1.0f becomes 32768, one past the 16-bit range, and is held at
                        // 32767; -1.0f fits exactly as -32768.
                        out.audio.push_back(int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v));
                    }
            }
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        for (int k = 0; k < 2; ++k)
            if (pkt->stream_index == index[k]) {
                avcodec_send_packet(dec[k], pkt);
                take(k);
            }
        av_packet_unref(pkt);
    }
    // A null packet makes a decoder release the frames it still holds back, for instance for
    // reordering; without it the last pictures could be missing from the count.
    for (int k = 0; k < 2; ++k) {
        avcodec_send_packet(dec[k], nullptr);
        take(k);
    }
    out.ok = true;
    sws_freeContext(sws);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    for (AVCodecContext*& d : dec) avcodec_free_context(&d);
    avformat_close_input(&fmt);
    return out;
}

}  // namespace cvk::test
