#pragma once
// Reading a chart file into the chart model and finishing its timeline:
// the text reader with its random blocks, the header commands, the data
// lines, and ordering and timing.
#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"
#include "base/settings.h"
#include "chart/chart_model.h"
#include "gfx/surface.h"
#include "platform/platform.h"

namespace cvk {

// Seams the loader calls out through, wired by the shell (and the tools) to
// the modules above; each may be empty (a test, a tool).
struct ChartLoadHooks {
    // Lets pending window events through to the shell's handlers.
    std::function<void()> pumpMessages;
    // True when a new load was asked for while this one reads (play state
    // 1): the read is abandoned.
    std::function<bool()> loadRequested;
    // Applies the (clamped) playback speed to every sound after reading.
    std::function<void()> applyPlaySpeed;
    // Shows the load's progress while media files decode: requests settled,
    // requests made, and the file a worker took up last.
    std::function<void(int32_t done, int32_t named, const std::string& currentFile)> showProgress;
    // Runs right after the reset of each load (the chart tool's forced
    // #RANDOM draws); empty: nothing.
    std::function<void()> afterStart;
    // The play side of the load start, after the model's reset: play state
    // 10, the play displays, the chart's hidden-mode toggles cleared, the
    // chart clock at 0 and the sound schedule put provisionally.
    std::function<void()> startPlay;
    // The chart holds no object: play goes idle.
    std::function<void()> nothingToPlay;
    // After ordering and timing: the seek to the start measure asked for.
    std::function<void()> seekToStart;
    // A chart was loaded: the layout for it and its title line drawn.
    std::function<void()> layOut;
    // The play stopwatches start for the chart just loaded.
    std::function<void()> startPlayClock;
    // Told the report of every load that read its chart to the end (not one
    // abandoned for a new request); empty: nothing.
    std::function<void(const std::string& chartPath, const LoadReport& report)> loadReported;
    // After each player load (LoadBMS) that read a file: reports loadError
    // (the player's stderr line).
    std::function<void()> reportLoad;
};

// What the loading procedures read and write besides their arguments,
// assembled by their caller: the model, the tool's requests and records, the
// settings (chartPath, and the speed limit a load sets), the hidden modes on,
// the back buffer the
// chart's layers draw to, the clock and window (either may be null), the
// program folder and caption, the hooks and the error routine.
struct ChartLoadStates {
    ChartModel& chart;
    ChartToolState& chartTool;
    Settings& settings;
    const HiddenModes& hiddenModes;
    Surface& backBuffer;
    IClock* clock;
    IWindow* window;
    const std::string& programFolder;  // ends in "/"
    const std::string& baseCaption;
    const ChartLoadHooks& hooks;
    const FatalReport& fatal;
};

// ---- text -----------------------------------------------------------------
// The chart's bytes as program text (UTF-8): kept when they are valid UTF-8
// or start with a UTF-8 mark (the mark is dropped), else decoded from
// Shift_JIS (code page 932).
std::string DecodeChartText(const std::string& bytes);
// Which of the three ways DecodeChartText reads these bytes.
enum class ChartTextEncoding { kUtf8Mark, kUtf8, kShiftJis };
ChartTextEncoding ChartTextEncodingOf(const std::string& bytes);
// Every byte starts a valid UTF-8 sequence.
bool IsValidUtf8(const std::string& bytes);
// Shift_JIS (code page 932) through iconv; a byte that does not decode
// becomes "?", and `clean` (may be null) says whether none did.
std::string FromCodePage932(const std::string& bytes, bool* clean = nullptr);

// ---- reader ---------------------------------------------------------------
// Reads the file at st.settings.chartPath. Returns the upper bound of
// chartObjects when the chart holds an object, 0 when it holds none or the
// read was abandoned by a new load request (play state 1).
int32_t LoadBMSData(const ChartLoadStates& st);
// Reads chart text already in memory (the part of LoadBMSData after opening
// the file); the same return value.
int32_t LoadBMSText(const ChartLoadStates& st, const std::string& bytes);
void LoadBMSLine(const ChartLoadStates& st, const std::string& line);
// Lets window events through while reading (at most every 8 ms, or every
// 1024 calls without a clock) and installs the decodes finished meanwhile.
void PumpWhileReading(const ChartLoadStates& st);
void AppendToCaption(const ChartLoadStates& st, const std::string& text);

// ---- bmson ----------------------------------------------------------------
// A chart path ending in ".bmson" (any case) is read as bmson.
bool IsBmsonPath(const std::string& path);
// Reads a bmson file's bytes into the model: header values, the sound
// channels' files (as #WAV lines of ids 01 on, those past the 1295th on the
// ids after the slices), the pictures of bga_header
// (as #BMP lines), measures from its bar lines, tempo and stop objects and
// the notes with their sound slices. The same return value as LoadBMSText;
// a file refused as a whole leaves its reason in `loadError` and returns 0
// (play state 0).
int32_t LoadBmsonText(const ChartLoadStates& st, const std::string& bytes);
// After timing: every slice's offsets into its file, from the times of its
// pulses, and its sound: a part of the channel's decoded file.
void TimeBmsonSlices(const ChartLoadStates& st);
// The BMS rank (0 VERY HARD ... 3 EASY) nearest a bmson judge_rank: 100 is
// NORMAL, the ranks lie a third apart (33, 67, 100, 133); 0 or below is 100.
int32_t BmsonJudgeRank(double judgeRank);
// The steps after reading that need every #WAV and #BMP file settled (a
// deferred decoding would finish before this): the playback-speed limit from
// the loaded sample rates, clamping and applying playSpeed, and clearing
// every sound and image entry the chart left unconfirmed.
// Once every #WAV and #BMP file is settled: fills chartTool.loadReport
// with each named sound and picture that did not load (pictures only when
// BGA is on) and why, from the media records.
void ReportMediaProblems(const ChartLoadStates& st);
// Why a named record did not load, as the report gives it ("not found under
// any extension", "cannot decode: no sound data", "kick.ogg: refused: ...");
// empty when it loaded or is not named.
std::string MediaRecordProblem(const MediaRecord& rec, const std::string& chartFolder);
void FinishChartMedia(const ChartLoadStates& st);
// The end every reader shares once its objects are in the model: waits for
// the media, reports what did not load, marks the caption, and either hands
// an empty chart to nothingToPlay (0) or finishes the media and the title
// line (the index of the last object). 0 too when a new load abandoned this.
int32_t FinishChartRead(const ChartLoadStates& st);
void ShowLoadProgress(const ChartLoadStates& st);
void PushRandomLevel(ChartModel& chart);
void PopRandomLevel(ChartModel& chart);
// The title line: "[genre] title / artist ".
std::string BuildDisplayTitle(const ChartModel& chart);
// Uniform draw from [0, 1) of the loader's generator.
double ChartRandom(ChartModel& chart);

// ---- header commands ------------------------------------------------------
bool LoadBMSHeader(const ChartLoadStates& st, const std::string& command,
                   const std::string& parameter);
// A #WAV line for any sound id, those past ZZ included (a bmson chart's
// channel files past the 1295th): the sound table and the records grow to
// it, and a sound past the slots is bound to the device as they are.
void LoadChartSound(const ChartLoadStates& st, int32_t id, const std::string& name);
// A sound (kSound) or picture (kPicture) the chart names but that may not be
// opened: its record names it, with `reason`, so it is reported as any file
// that did not load.
void RefuseChartMedia(const ChartLoadStates& st, LoadProblemKind kind, int32_t id,
                      const std::string& name, const std::string& reason);
// Something else the load leaves out, into the load's report: `file` names
// the file it concerns (empty: the chart itself, under its own name).
void AddChartProblem(const ChartLoadStates& st, const std::string& file, const std::string& reason);

// ---- media decoding on the pool -------------------------------------------
// At the load start, after ResetChartModel has abandoned the jobs of an
// earlier load: decides whether this load decodes on the pool (decodeJobs
// other than 1, media on); makes the pool on first use.
void BeginChartMedia(const ChartLoadStates& st);
// Puts the results of the finished jobs into their slots (main thread).
void InstallFinishedMedia(const ChartLoadStates& st);
// After reading: installs results as they come while window events go
// through and the progress shows, until every job is done. False when a new
// load request (play state 1) abandoned the load; its jobs are gone then.
bool WaitForChartMedia(const ChartLoadStates& st);
// Drops the jobs not yet started, cancels the running ones and waits for
// them; what was installed stays in the slots.
void AbandonChartMedia(const ChartLoadStates& st);
// Hands the progress (files done, files named, current file) to the
// showProgress hook.
void ShowMediaProgress(const ChartLoadStates& st);

// ---- data lines -----------------------------------------------------------
void LoadBMSObjects(ChartModel& chart, const std::string& command, const std::string& parameter);
int16_t MapChannel(int32_t channelValue, int32_t& kind);
void SetMeasureLength(ChartModel& chart, int32_t measure, const std::string& parameter);
void LoadBMSObject(ChartModel& chart, int32_t measure, int16_t channel,
                   const std::string& valueText, int32_t kind, int32_t slot, int32_t slots);

// ---- ordering and timing --------------------------------------------------
void LoadBMSSort(const ChartLoadStates& st);
void SortObjects(ChartModel& chart, int32_t low, int32_t high);
bool IsObjectBefore(const ChartObject& a, const ChartObject& b);
void SwapObjects(ChartObject& a, ChartObject& b);
void PlayTimeCount(ChartModel& chart);
void ApplyMineChange(ChartModel& chart);
void ApplyAllScratch(ChartModel& chart, const Settings& settings);

// ---- load sequence --------------------------------------------------------
// The whole load of st.settings.chartPath (the play state machine calls it
// in state 1): the sound\harlemshake.bms rule, the file test (missing: state
// stays 1 and nothing changes), the load start, the read, the resolved copy,
// then ordering and timing, the #TOTAL default, layout, title layer, caption,
// the play stopwatches and loadTime. A failure goes to the error routine
// under the procedure that failed ("LoadBMS" by default).
void LoadBMS(const ChartLoadStates& st);
// The reset before reading: the " - Now Loading" caption, every sound
// stopped, the model's defaults and empty tables, every slot marked
// unconfirmed, the mine sound, then the startPlay hook (play state 10, the
// play displays and play clock).
void LoadBMSStart(const ChartLoadStates& st);
// With hidden mode EARTHQUAKE on and a random trace, writes the chart as this
// load resolved it beside the chart: chartPath + "_" + 8 hex digits + ".bms".
// Any failure to write only ends the procedure.
void WriteRandomPattern(const ChartLoadStates& st);
// The name of the resolved copy for a trace (chartPath + "_XXXXXXXX.bms").
std::string RandomPatternPath(const std::string& chartPath, const std::string& randomTrace);
// The highest playback speed, a multiple of 5 percent, at which a sound of
// `rate_hz` stays within the device's 100000 Hz; 200 when rate_hz is 0.
int32_t PlaySpeedLimit(uint32_t rate_hz);

// The #TOTAL default: notes + 200 when the chart gave none; a bmson chart's
// total is a percent of that (0 or below: 100).
void SetDefaultTotal(ChartModel& chart);

// The part of the load the player and the tool share: LoadBMSStart, then
// `afterStart` (may be empty: the tool's forced draws and options), the
// read, WriteRandomPattern, and for a chart with objects the format
// reduction, ordering and timing (with the seek to startMeasure) and the
// #TOTAL default. Returns LoadBMSData's value (0: nothing to play).
int32_t LoadChartTimeline(const ChartLoadStates& st, const std::function<void()>& afterStart = {});

// ---- load pieces ----------------------------------------------------------
// The part of the load start that concerns the model: defaults, the
// extension's format guess, an empty object list, measure lengths, every slot
// marked unconfirmed, the id tables, the random stack, the generator seeded
// from the clock. Creates a still-image layer in any image slot still empty.
void ResetChartModel(const ChartLoadStates& st);

// A new still-image layer for a chart's image slot: it draws to the back
// buffer and takes its grey level from the `transparent` setting.
std::unique_ptr<clsDrawSurface> NewChartStillLayer(const ChartLoadStates& st);
// A movie layer for a chart slot, charged to the chart's budget.
std::unique_ptr<clsDrawSurface> NewChartMovieLayer(const ChartLoadStates& st);
// Sound entry 0, the mine sound: programFolder (with its trailing separator)
// + the setting mineDefault; only the first candidate is tried.
void LoadMineSound(const ChartLoadStates& st, const std::string& programFolder);

// The #TOTAL default: notes + 200 when the chart gave none; a bmson chart's
// total is a percent of that (0 or below: 100).
void SetDefaultTotal(ChartModel& chart);

}  // namespace cvk
