#pragma once
// Reading a chart file into the chart model and finishing its timeline:
// the text reader with its random blocks, the header commands, the data
// lines, and ordering and timing.
#include <cstdint>
#include <string>

#include "base/error.h"
#include "chart/chart_model.h"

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
    } catch (...) {
        TrappedError e = TrapCurrentException();
        throw ChartLoadError(e.number, e.description, procedure);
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
void ShowLoadProgress(App& app);
void PushRandomLevel(ChartModel& chart);
void PopRandomLevel(ChartModel& chart);
// The title line: "[genre] title / artist ".
std::string BuildDisplayTitle(const ChartModel& chart);
// Uniform draw from [0, 1) of the loader's generator.
double ChartRandom(ChartModel& chart);

// ---- header commands ------------------------------------------------------
bool LoadBMSHeader(App& app, const std::string& command, const std::string& parameter);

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
};

// Outcome of LoadChartForTool.
enum class ToolLoadResult { kLoaded, kNoObject, kUnreadable };

// Loads a chart as the player does but without window or sound output: reset,
// read, format reduction, ordering and timing, the #TOTAL default. A fatal
// failure leaves as ChartLoadError.
ToolLoadResult LoadChartForTool(App& app, const std::string& path, const ChartToolOptions& options);

}  // namespace cvk
