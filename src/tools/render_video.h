#pragma once
// `corvink-chart render-video`: the auto-play's frames (the back buffer the
// `frame` command writes) and its sound (what `render-wav` writes) on one
// virtual clock, encoded into one video file.
//
// Thread: main thread; the encoding runs on the video writer's threads.
#include <string>

#include "tools/offline_play.h"
#include "tools/video_encoder.h"

namespace cvk {

struct RenderVideoOptions {
    OfflineOptions play;  // chartPath, frame_ms (the frame period), rate_hz, live options
    std::string out;
    VideoEncodeOptions encode;  // container, lossless, scale, crf, bitrate, preset
    bool quiet = false;         // no progress line, no summary
    double maxSeconds = 0;      // the longest play written; 0: as long as a WAV may hold
};

// Checks what the options say together once all are read (the container of
// OUT, --lossless only with .mkv, Opus at 48 kHz, ...); 0 or 2 after its
// message; sets the frame period from the frame rate (or the rate from
// --frame-ms) and the sound's rate (48000 unless --rate was given).
int CheckVideoOptions(RenderVideoOptions& o, bool rateGiven, bool frameMsGiven, bool fpsGiven);

// Renders and writes the video; the exit status (0 done, 1 no object, 2 the
// chart cannot be read or the output cannot be written, 3 a fault).
int RenderVideo(const RenderVideoOptions& o);

}  // namespace cvk
