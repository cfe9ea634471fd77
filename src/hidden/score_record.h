#pragma once
// The score record: while mode 2 is on, the end of every played chart appends
// a block of lines to "score.txt" in the chart's sound folder (Shift_JIS, CR LF).
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "base/settings.h"
#include "chart/chart_model.h"
#include "hidden/hidden_state.h"
#include "play/play_state.h"

namespace cvk {

// The values the record check is computed from.
struct ScoreCheckValues {
    int32_t exScore1 = 0;  // first player's PERFECT x 2 + GREAT
    int32_t exScore2 = 0;  // second player's
    float bpm = 0.0f;      // the header tempo
    int32_t totalNotes = 0;
    int64_t playTime_ms = 0;  // whole milliseconds
};

// The 32-character check line ("●" first and last, 30 of "●" or "▼" between),
// UTF-8: a deterministic function of exactly the values given.
std::string ScoreCheckLine(const ScoreCheckValues& values);

// The record's lines (UTF-8, without line ends) for the play of `chart`
// (its judgement records in `play`), dated `when`.
std::vector<std::string> ScoreRecordLines(const ChartModel& chart, const PlayState& play,
                                          const Settings& settings, std::time_t when);

// Appends the record when mode 2 is on; any failure (a read-only or missing
// folder) leaves it unwritten and the play goes on.
void SaveScore(const HiddenModes& modes, const ChartModel& chart, const PlayState& play,
               const Settings& settings);

}  // namespace cvk
