#pragma once
// The in-memory form of the one loaded chart: header values, the object list,
// the measure table, the id-indexed definition tables and the note counters.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio/audio_state.h"
#include "audio/sound_buffer.h"
#include "base/file_finder.h"
#include "base/numeric.h"
#include "chart/load_report.h"
#include "layers/draw_surface.h"
#include "layers/media_budget.h"
#include "platform/timer.h"

namespace cvk {

inline constexpr int kIdCount = 1296;       // ids 00 to ZZ
inline constexpr int kMeasureCount = 1000;  // measures 0 to 999
inline constexpr int kLaneCount = 27;
// Sound ids from kIdCount on belong to a bmson chart: its slices (slice i is
// id kIdCount + i), then its channel files past the 1295th. Each takes a
// voice of the mixer's beyond its slots when its load makes it.

// The hidden modes' bits, as the marker files and typed words unlock them and
// as a chart's own toggles (channel 08: value v flips bit 2^v) switch them;
// the loader and the engine read them from HiddenModes.
enum HiddenModeBit : int32_t {
    kHiddenSaveScore = 2,
    kHiddenPitchBend = 8,
    kHiddenSiromaru = 16,
    kHiddenStrikesBack = 32,
    kHiddenRandom = 64,
    kHiddenHarlemShake = 128,
    kHiddenSurround = 256,
    kHiddenEarthquake = 512,
    kHiddenMineChang = 1024,
    kHiddenAllScratch = 2048,
};

// Which hidden modes are on: the hidden modes own these words; the loader
// reads them and the engine flips the chart's toggles.
struct HiddenModes {
    int32_t hiddenFlags = 0;       // modes switched on by marker files and typed words
    int32_t chartHiddenFlags = 0;  // modes toggled by the chart's own events
};
inline bool IsHiddenMode(const HiddenModes& h, int32_t bit) {
    return ((h.hiddenFlags | h.chartHiddenFlags) & bit) != 0;
}
inline bool IsHiddenUnlocked(const HiddenModes& h, int32_t bit) {
    return (h.hiddenFlags & bit) != 0;
}

// Booleans stored in records are 16-bit with true = -1.
using Bool16 = int16_t;
inline constexpr Bool16 kTrue16 = -1;
inline constexpr Bool16 kFalse16 = 0;

// Internal channel codes.
enum ChannelCode : int16_t {
    kChDeleted = 0,
    kChBarLine = 1,
    kChBgm = 2,
    kChMeasureLength = 3,
    kChBgaBase = 4,
    kChBgaPoor = 6,
    kChBgaLayer = 7,
    kChHiddenToggle = 8,
    kChLaneFirst = 9,
    kChLaneLast = 26,
    kChBpmDirect = 27,
    kChBpmTable = 28,
    kChStop = 29,
};

// Kind codes; compared numerically when sorting.
enum KindCode : int32_t {
    kKindDeleted = 0,
    kKindNormal = 8192,
    kKindLongStart = 16384,
    kKindLongHeld = 16385,
    kKindLongEnd = 16386,
    kKindMine = -32768,
    kKindInvisible = 4096,
    kKindPedal = 65536,
};

struct ChartObject {
    Bool16 pending = kFalse16;
    int16_t channel = 0;
    int32_t kind = 0;
    int16_t measure = 0;
    Fixed position;  // slot index while reading; ticks after ordering
    Fixed time;      // ms from the chart start, kTimeNotComputed until timed
    int32_t value = 0;
    int16_t side = 0;
    int32_t link = 0;
};

struct MeasureInfo {
    Fixed length = Fixed::FromInt(192);
    Fixed startTick;
    Fixed startTime;
};

struct BGADef {
    int16_t srcImage = -1;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int16_t destX = 0, destY = 0;
};

struct RandomLevel {
    int32_t value = 0;
    Bool16 active = kTrue16;
    Bool16 inIf = kFalse16;
};

// Format bits of chartFormat.
enum FormatBits : int32_t {
    kFmt5Keys = 1,
    kFmt7Keys = 2,
    kFmtPms = 4,
    kFmt10Keys = 8,
    kFmt14Keys = 16,
    kFmtOctFp = 32,
    kFmtPmsBme = 64,
    kFmtPmsDouble = 128,
};

// What a load asked for and what it got, per id: the path as written in the
// chart (with #PATH_WAV) and the candidate that loaded (empty: none did).
struct MediaRecord {
    std::string origin;
    std::string file;
    bool named = false;   // the chart has a #WAVxx / #BMPxx line for this id
    std::string refusal;  // why the candidate tried last did not load: "path: reason"
};

// One piece of a bmson sound channel: the channel's file from `start_ms` to
// `end_ms` (offsets into the file; end_ms negative: to its end). Sound id
// kIdCount + i of the model is slice i. The pulses are the note's, the
// channel's next note position (-1: none) and the note with which the file
// last started again (the note itself for a restart).
struct SoundSlice {
    int32_t source = -1;  // sound id of the whole file; -1: the channel has none
    int32_t channel = 0;  // index in the chart's sound_channels
    int64_t pulse = 0;
    int64_t nextPulse = -1;
    int64_t restartPulse = 0;
    bool restart = true;
    Fixed start_ms;
    Fixed end_ms = Fixed::FromInt(-1);
};

// What a bmson chart adds to the model: its pulse grid and its slices.
struct BmsonLayout {
    bool active = false;       // the loaded chart is a bmson chart
    int64_t resolution = 240;  // pulses per quarter note
    // Pulse at which measure m starts; one entry more than there are
    // measures (the end of the last one).
    std::vector<int64_t> measureStart;
    std::vector<SoundSlice> slices;
    std::string modeHint;
    // info.total: the gauge total as a percent of the default (notes + 200).
    double totalPercent = 100.0;
};

class MediaLoader;
struct ChartReadTrace;

// The loader's working state: this load's generator, progress stopwatch,
// pump clock and folder listings, and the decoding pool kept from load to load.
struct ChartLoaderState {
    std::mt19937 randomEngine{0u};
    clsTimer loadProgressTimer;
    uint32_t lastPump_ms = 0;
    uint32_t linesSincePump = 0;
    // Folder listings of this load's file searches.
    clsFolderCache folderCache;
    // Worker threads that decode the #WAV and #BMP files: 0 one per core, 1
    // the sequential load on the main thread (kept from load to load).
    int32_t decodeJobs = 0;
    // The decoding pool and this load's jobs; made by the first parallel load.
    std::shared_ptr<MediaLoader> media;
    bool parallelMedia = false;  // this load decodes on the pool
    // Where a check records how the chart was read (chart_trace.h); null in
    // the player. Not owned; the load start clears what it holds.
    ChartReadTrace* trace = nullptr;
};

// What a tool or a test asks of one load and what it reads back of it, kept
// beside the chart model (which holds only what is played): forced #RANDOM
// draws, names resolved without decoding, each id's requested and loaded
// file, and the report of what did not load (the player prints it too). The
// load start clears it; a tool sets its requests after that.
struct ChartToolState {
    // Values the next #RANDOM draws yield, in order, before random ones resume.
    std::deque<int32_t> forcedRandomValues;
    // Every #RANDOM draw this load made, in line order: the value, the range
    // as written and the depth of the block (1 outside any #IF, 2 inside a
    // branch of a block of depth 1, ...).
    struct RandomDraw {
        int32_t value = 0;
        double range = 0.0;
        int32_t depth = 1;
    };
    std::vector<RandomDraw> randomDraws;
    bool noMedia = false;  // resolve file names, decode nothing
    // One per sound id (a bmson chart's channel files past the 1295th add theirs).
    std::vector<MediaRecord> soundRecords = std::vector<MediaRecord>(kIdCount);
    std::array<MediaRecord, kIdCount> imageRecords;
    LoadReport loadReport;
};

struct ChartModel {
    std::string title, artist, genre;
    int32_t player = 1;
    float initialBpm = 130.0f;
    float bpm = 130.0f;
    std::string playLevel = "0";
    int32_t judgeRank = 2;
    float total = 0.0f;
    float volWav = 1.0f;
    int16_t lnObj = 0;
    std::string chartFolder;
    std::string wavPath;
    int32_t chartFormat = 32767;
    std::string displayTitle;

    std::vector<ChartObject> chartObjects = std::vector<ChartObject>(1025);
    int32_t objectCount = 0;
    std::array<MeasureInfo, kMeasureCount> measures{};
    std::array<Fixed, kMeasureCount> barLines{};
    int16_t lastMeasure = 0;
    std::array<int32_t, 3> noteCount{};
    Fixed playTime;

    // Created once at start-up and reused by every load. Every image slot
    // always holds a layer (an empty clsDrawSurface when it has no picture).
    // Sounds from kIdCount on are a bmson chart's, made by its load and
    // dropped by the next load start.
    std::vector<clsSoundBuffer> sounds = std::vector<clsSoundBuffer>(kIdCount);
    // What this chart's decoded pictures and movies may hold (started again
    // by every load); declared before the layers that charge it, so it
    // outlives them.
    MediaBudget mediaBudget;
    std::array<std::unique_ptr<clsDrawSurface>, kIdCount> images;

    // kIdCount entries for a BMS chart; a bmson chart adds one per event.
    std::vector<float> bpmValues = std::vector<float>(kIdCount);
    std::vector<int32_t> stopValues = std::vector<int32_t>(kIdCount);
    // Stop lengths (stopValues and a stop's value after ordering) are in
    // 1/10000 tick instead of ticks (a bmson chart's stops in pulses).
    bool fineStops = false;
    std::array<BGADef, kIdCount> bgaDefs{};
    std::vector<RandomLevel> randomStack = std::vector<RandomLevel>(1);
    std::string randomTrace;
    std::string resolvedLines;
    std::array<int32_t, 18> laneFormats{};
    int32_t loadTime = 0;

    // Why the last load found nothing to play in a file it read (empty: it
    // did, or the chart was only empty); what it left out is in the load
    // report (ChartToolState::loadReport).
    std::string loadError;
    BmsonLayout bmson;

    ChartLoaderState load;
};

// Shared procedures.
double LeadingNumber(const std::string& text);
// Milliseconds one tick lasts at `bpm` beats per minute, as the ordering and
// the play clock both take it: 240000 / (bpm x 192), where bpm x 192 is a
// 32-bit float product and the quotient is kept as a 32-bit float (60.06 BPM
// gives 20.812519 ms, where a double product would give 20.812521).
// Division by zero (11) at tempo 0; Overflow when the quotient leaves the
// float range.
float MsPerTick(float bpm);
int32_t Base36Digit(char c);
int32_t Base36ToLong(const std::string& text);
char Base36Char(int32_t digit);
std::string ToBase36(int32_t number, int32_t width);
void SwapLong(int32_t& a, int32_t& b);
// The layer of image slot `id`; null before the load start has filled the slots.
inline clsDrawSurface* ImageAt(ChartModel& chart, int32_t id) {
    return chart.images.at(static_cast<size_t>(id)).get();
}
inline bool IsLaneChannel(int32_t channel) {
    return channel >= 9 && channel <= 26;
}
inline bool IsVisibleKind(int32_t kind) {
    return kind != kKindInvisible && kind != kKindPedal;
}
inline bool IsCountedKind(int32_t kind) {
    return IsVisibleKind(kind) && kind != kKindMine;
}
// The length in ticks of stop object `o` after ordering.
inline Fixed StopLength(const ChartModel& chart, const ChartObject& o) {
    return chart.fineStops ? Fixed::FromRaw(o.value) : Fixed::FromInt(o.value);
}

// A lane object of the #LNOBJ id: ordering takes every one out of noteCount,
// whether it ends a long note, stays an ordinary note (nothing to pair with)
// or became the start of a long note (the next #LNOBJ object paired with it).
inline bool IsUncountedLnObj(const ChartModel& chart, const ChartObject& object) {
    return chart.lnObj != 0 && object.value == chart.lnObj && IsLaneChannel(object.channel);
}
void CountNote(ChartModel& chart, const ChartObject& object);
void UncountNote(ChartModel& chart, const ChartObject& object);
void DeleteObject(ChartModel& chart, ChartObject& object);
// Reduces chartFormat to its lowest set bit (unchanged when no bit is set).
int32_t ReduceFormat(int32_t chartFormat);
// Fills the lane format table (entry L - 9 for lane L).
void FillLaneFormats(std::array<int32_t, 18>& laneFormats);
// The panels' name of a reduced format bit; "?" for anything else.
const char* FormatName(int32_t chartFormat);

}  // namespace cvk
