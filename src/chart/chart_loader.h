#pragma once
// Reading a chart file into the chart model and finishing its timeline:
// the text reader with its random blocks, the header commands, the data
// lines, and ordering and timing.
#include <cstdint>
#include <string>

#include "base/error.h"
#include "chart/chart_model.h"
#include "platform/platform.h"

namespace cvk {

struct App;

// A fatal failure inside a named loading procedure. The procedure that traps
// it first records its own name; the caller that owns the program's end hands
// number, description and procedure to ShutDown.
class ChartLoadError : public RuntimeError {
  public:
    ChartLoadError(int32_t number, std::string description, std::string procedure)
        : RuntimeError(number, std::move(description)), procedure_(std::move(procedure)) {}
    const std::string& procedure() const { return procedure_; }

  private:
    std::string procedure_;
};

// Runs `body`; any failure leaves as a ChartLoadError naming `procedure`
// (a ChartLoadError from an inner procedure keeps the inner name).
template <typename F>
auto TrapAs(const char* procedure, F&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const ChartLoadError&) {
        throw;
    } catch (const ProcessExit&) {
        throw;  // the program's end (a test's exit function) passes every trap
    } catch (...) {
        TrappedError e = TrapCurrentException();
        throw ChartLoadError(e.number, e.description, procedure);
    }
}

// Hands a failure to the loader's shutDown hook: number, description and the
// innermost procedure's name. Without the hook it leaves as ChartLoadError.
void ReportChartFailure(App& app, const ChartLoadError& error);

// The error trap of a named loading procedure that owns the program's end:
// a failure inside `body` goes to ReportChartFailure under the innermost
// procedure's name (`procedure` when none was recorded).
template <typename F>
void RunChartProcedure(App& app, const char* procedure, F&& body) {
    try {
        TrapAs(procedure, body);
    } catch (const ChartLoadError& e) {
        ReportChartFailure(app, e);
    }
}

// ---- text -----------------------------------------------------------------
// The chart's bytes as program text (UTF-8): kept when they are valid UTF-8
// or start with a UTF-8 mark (the mark is dropped), else decoded from
// Shift_JIS (code page 932).
std::string DecodeChartText(const std::string& bytes);

// ---- reader ---------------------------------------------------------------
// Reads the file at app.settings.chartPath. Returns the upper bound of
// chartObjects when the chart holds an object, 0 when it holds none or the
// read was abandoned by a new load request (play state 1).
int32_t LoadBMSData(App& app);
// Reads chart text already in memory (the part of LoadBMSData after opening
// the file); the same return value.
int32_t LoadBMSText(App& app, const std::string& bytes);
void LoadBMSLine(App& app, const std::string& line);
// Lets window events through while reading (at most every 8 ms, or every
// 1024 calls without a clock) and installs the decodes finished meanwhile.
void PumpWhileReading(App& app);
void AppendToCaption(App& app, const std::string& text);

// ---- bmson ----------------------------------------------------------------
// A chart path ending in ".bmson" (any case) is read as bmson.
bool IsBmsonPath(const std::string& path);
// Reads a bmson file's bytes into the model: header values, the sound
// channels' files (as #WAV lines of ids 01 on), the pictures of bga_header
// (as #BMP lines), measures from its bar lines, tempo and stop objects and
// the notes with their sound slices. The same return value as LoadBMSText;
// a file refused as a whole leaves its reason in `loadError` and returns 0
// (play state 0).
int32_t LoadBmsonText(App& app, const std::string& bytes);
// After timing: every slice's offsets into its file, from the times of its
// pulses, and its sound: a part of the channel's decoded file.
void TimeBmsonSlices(App& app);
// The BMS rank (0 VERY HARD ... 3 EASY) nearest a bmson judge_rank: 100 is
// NORMAL, the ranks lie a third apart (33, 67, 100, 133); 0 or below is 100.
int32_t BmsonJudgeRank(double judgeRank);
// The steps after reading that need every #WAV and #BMP file settled (a
// deferred decoding would finish before this): the playback-speed limit from
// the loaded sample rates, clamping and applying playSpeed, and clearing
// every sound and image entry the chart left unconfirmed.
void FinishChartMedia(App& app);
void ShowLoadProgress(App& app);
void PushRandomLevel(ChartModel& chart);
void PopRandomLevel(ChartModel& chart);
// The title line: "[genre] title / artist ".
std::string BuildDisplayTitle(const ChartModel& chart);
// Uniform draw from [0, 1) of the loader's generator.
double ChartRandom(ChartModel& chart);

// ---- header commands ------------------------------------------------------
bool LoadBMSHeader(App& app, const std::string& command, const std::string& parameter);

// ---- media decoding on the pool -------------------------------------------
// At the load start, after ResetChartModel has abandoned the jobs of an
// earlier load: decides whether this load decodes on the pool (decodeJobs
// other than 1, media on); makes the pool on first use.
void BeginChartMedia(App& app);
// Puts the results of the finished jobs into their slots (main thread).
void InstallFinishedMedia(App& app);
// After reading: installs results as they come while window events go
// through and the progress shows, until every job is done. False when a new
// load request (play state 1) abandoned the load; its jobs are gone then.
bool WaitForChartMedia(App& app);
// Drops the jobs not yet started, cancels the running ones and waits for
// them; what was installed stays in the slots.
void AbandonChartMedia(App& app);
// Hands the progress (files done, files named, current file) to the
// showProgress hook.
void ShowMediaProgress(App& app);

// ---- data lines -----------------------------------------------------------
void LoadBMSObjects(ChartModel& chart, const std::string& command, const std::string& parameter);
int16_t MapChannel(int32_t channelValue, int32_t& kind);
void SetMeasureLength(ChartModel& chart, int32_t measure, const std::string& parameter);
void LoadBMSObject(ChartModel& chart, int32_t measure, int16_t channel,
                   const std::string& valueText, int32_t kind, int32_t slot, int32_t slots);

// ---- ordering and timing --------------------------------------------------
void LoadBMSSort(App& app);
void SortObjects(ChartModel& chart, int32_t low, int32_t high);
bool IsObjectBefore(const ChartObject& a, const ChartObject& b);
void SwapObjects(ChartObject& a, ChartObject& b);
void PlayTimeCount(ChartModel& chart);
void ApplyMineChange(ChartModel& chart);
void ApplyAllScratch(App& app);

// ---- load sequence --------------------------------------------------------
// The whole load of app.settings.chartPath (the play state machine calls it
// in state 1): the sound\harlemshake.bms rule, the file test (missing: state
// stays 1 and nothing changes), the load start, the read, the resolved copy,
// then ordering and timing, the #TOTAL default, layout, title layer, caption,
// the play stopwatches and loadTime. A failure ends the program through the
// shutDown hook under the procedure that failed ("LoadBMS" by default).
void LoadBMS(App& app);
// The reset before reading: play state 10, the " - Now Loading" caption,
// every sound stopped, the model's defaults and empty tables, every slot
// marked unconfirmed, the mine sound, the play displays and play clock.
void LoadBMSStart(App& app);
// Play state 12, once per frame: waits for the sounds listed in endSounds and
// for a movie in the current BGA base or layer; then state 0, or the orderly
// quit when singlePlay is on.
void SoundCheck(App& app);
// With hidden mode EARTHQUAKE on and a random trace, writes the chart as this
// load resolved it beside the chart: chartPath + "_" + 8 hex digits + ".bms".
// Any failure to write only ends the procedure.
void WriteRandomPattern(App& app);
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
int32_t LoadChartTimeline(App& app, const std::function<void()>& afterStart = {});

// ---- load pieces ----------------------------------------------------------
// The part of the load start that concerns the model: defaults, the
// extension's format guess, an empty object list, measure lengths, every slot
// marked unconfirmed, the id tables, the random stack, the generator seeded
// from the clock. Creates a still-image layer in any image slot still empty.
void ResetChartModel(App& app);

// A new still-image layer for a chart's image slot: it draws to the back
// buffer and takes its grey level from the `transparent` setting.
std::unique_ptr<clsDrawSurface> NewChartStillLayer(App& app);
// A movie layer for a chart slot, charged to the chart's budget.
std::unique_ptr<clsDrawSurface> NewChartMovieLayer(App& app);
// Sound entry 0, the mine sound: programFolder (with its trailing separator)
// + the setting mineDefault; only the first candidate is tried.
void LoadMineSound(App& app, const std::string& programFolder);

struct ChartToolOptions {
    std::deque<int32_t> randomValues;  // forced #RANDOM draws
    int32_t startMeasure = 0;
    int32_t hiddenFlags = 0;
    bool noMedia = false;
    int32_t decodeJobs = 0;  // media decoding threads: 0 one per core, 1 sequential
};

// Outcome of LoadChartForTool.
// kRefused: the file was read and refused as a whole (its reason in
// ChartModel::loadError: a bmson file that is not JSON, or of version 0.21).
enum class ToolLoadResult { kLoaded, kNoObject, kUnreadable, kRefused };

// Loads a chart as the player does but without window or sound output: reset,
// read, format reduction, ordering and timing, the #TOTAL default. A fatal
// failure leaves as ChartLoadError.
ToolLoadResult LoadChartForTool(App& app, const std::string& path, const ChartToolOptions& options);

}  // namespace cvk
