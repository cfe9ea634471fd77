#pragma once
// The bmson reader: a bmson 1.x file (JSON, UTF-8) read into plain records,
// with nothing of the chart model yet. The chart loader turns these records
// into measures, objects and sound slices (bmson_load.cpp).
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cvk {

// A file the reader refuses as a whole: not JSON, the older 0.21 form, a
// version other than 1.x, no sound channels. The text says why, in English.
class BmsonError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kBmsonTooOldText = "bmson before 1.0 is not supported";

// Pulses are integers in the file; the reader keeps every pulse a note or an
// event reaches (a long note's end included) below this, and the resolution
// at most kBmsonMaxResolution, so a measure's pulses fit 32 bits.
inline constexpr int64_t kBmsonMaxPulse = int64_t{1} << 30;
inline constexpr int64_t kBmsonMaxResolution = 1000000;

struct BmsonNote {
    int32_t x = 0;   // lane number of the mode; 0: a background sound
    int64_t y = 0;   // pulse
    int64_t l = 0;   // length in pulses; 0: an ordinary note
    bool c = false;  // continues the channel's sound instead of starting it again
};

struct BmsonSoundChannel {
    std::string name;
    std::vector<BmsonNote> notes;
};

struct BmsonBpmEvent {
    int64_t y = 0;
    double bpm = 0.0;
};

struct BmsonStopEvent {
    int64_t y = 0;
    int64_t duration = 0;  // pulses
};

struct BmsonBgaHeader {
    int64_t id = 0;
    std::string name;
};

struct BmsonBgaEvent {
    int64_t y = 0;
    int64_t id = 0;
};

struct BmsonChart {
    std::string version;
    std::string title, subtitle, artist, genre, modeHint = "beat-7k", chartName;
    std::vector<std::string> subartists;
    double level = 0.0;
    double initBpm = 0.0;  // 0: absent or not a number
    double judgeRank = 100.0;
    double total = 100.0;
    std::string backImage, eyecatchImage, bannerImage, previewMusic;
    int64_t resolution = 240;  // pulses per quarter note
    bool hasLines = false;     // absent: a 4/4 bar every four quarter notes
    std::vector<int64_t> lines;
    std::vector<BmsonBpmEvent> bpmEvents;
    std::vector<BmsonStopEvent> stopEvents;
    std::vector<BmsonSoundChannel> soundChannels;
    std::vector<BmsonBgaHeader> bgaHeader;
    std::vector<BmsonBgaEvent> bgaEvents, layerEvents, poorEvents;
    // Entries of the file the reader passed over (a note with a negative or
    // huge pulse, an event that is not an object), one text per kind.
    std::vector<std::string> skipped;
};

// Reads a bmson file's bytes. Unknown fields are ignored; a field of the
// wrong type counts as absent; an entry of a list that cannot be used is
// left out and named in `skipped`. Throws BmsonError for a file that cannot
// be a bmson 1.x chart.
BmsonChart ParseBmson(std::string_view bytes);

// Whether `name`, a file name written in a bmson chart, may be opened below
// the chart's folder: not empty, not absolute (a leading separator or a
// drive letter), no ".." component, no NUL. Empty when it may; else the
// reason, for the load summary.
std::string BmsonFileNameProblem(const std::string& name);

}  // namespace cvk
