#pragma once
// The chart tool's load: a chart read as the player reads it, without window
// or sound output.
#include <cstdint>
#include <deque>
#include <string>

namespace cvk {

struct App;

struct ChartToolOptions {
    std::deque<int32_t> randomValues;  // forced #RANDOM draws
    int32_t startMeasure = 0;
    int32_t hiddenFlags = 0;
    bool noMedia = false;
    int32_t decodeJobs = 0;  // media decoding threads: 0 one per core, 1 sequential
};

// Outcome of LoadChartForTool and of an offline session's load. kRefused:
// the file was read and refused as a whole (its reason in
// ChartModel::loadError: a bmson file that is not JSON, or of version 0.21).
enum class ToolLoadResult { kLoaded, kNoObject, kUnreadable, kRefused };

// Loads a chart as the player does but without window or sound output: reset,
// read, format reduction, ordering and timing (with the seek to the start
// measure), the #TOTAL default. With no error routine wired in `app`, a fatal
// failure leaves as a ProcedureError naming the procedure.
ToolLoadResult LoadChartForTool(App& app, const std::string& path, const ChartToolOptions& options);

}  // namespace cvk
