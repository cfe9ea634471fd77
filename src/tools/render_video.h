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
    OfflineOptions play;  // chartPath, frameMs (the frame period), rate_hz, live options
    std::string out;
    VideoEncodeOptions encode;  // container, lossless, scale, crf, bitrate, preset
    bool quiet = false;         // no progress line, no summary
    double maxSeconds = 0;      // the longest play written; 0: as long as a WAV may hold
};

// The video options render-video takes beyond frame's: --fps, --scale,
// --crf, --bitrate, --preset, --lossless, --quiet. True when argv[i] is one
// of them (i moves past its value); `status` is then 0, or 2 after the
// message of a bad value.
bool ParseVideoOption(int argc, char** argv, int& i, RenderVideoOptions& o, int& status);

// Checks what the options say together once all are read (the container of
// OUT, --lossless only with .mkv, Opus at 48 kHz, ...); 0 or 2 after its
// message. `rateGiven`/`fpsGiven`: whether --rate and --frame-ms were set.
int CheckVideoOptions(RenderVideoOptions& o, bool rateGiven, bool frameMsGiven);

// Renders and writes the video; the exit status (0 done, 1 no object, 2 the
// chart cannot be read or the output cannot be written, 3 a fault).
int RenderVideo(const RenderVideoOptions& o);

// The frame rate `--fps` text gives: a decimal (59.94) or a fraction
// (60000/1001), 1 to 1000; false when it is neither.
bool ParseFrameRate(const std::string& text, int32_t& num, int32_t& den);

}  // namespace cvk
