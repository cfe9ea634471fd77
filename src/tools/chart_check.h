#pragma once
// corvink-chart check: charts read with the player's own reader and media
// loader, and what an author should fix before release listed as findings.
//
// Each chart is loaded once per #RANDOM branch (every block at branch 1,
// then each other branch of each block with the rest at 1); after each load
// CheckLoadedChart runs every check of the loaded chart. Findings the same
// in every branch are kept once, without a branch.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tools/check_finding.h"

namespace cvk {

struct App;

// The most loads of one chart: branch 1 of every block counts for one, each
// other branch for one more.
inline constexpr int32_t kMaxCheckedBranches = 64;

struct ChartCheckOptions {
    int32_t decodeJobs = 0;  // media decoding threads: 0 one per core, 1 sequential
};

// What a check run gives: its findings in order, the charts it read, and the
// worst thing that happened to a path (the exit status, errors aside).
struct ChartCheckRun {
    CheckFindings findings;
    std::vector<std::string> charts;
    bool unreadable = false;  // a path could not be read (its line is on stderr)
    bool fault = false;       // a load ended in a fault (its line is on stderr)
};

// Checks every path: a chart file, or a folder (every chart under it, and
// then the media files under it that no chart of it uses).
ChartCheckRun RunChartCheck(const std::vector<std::string>& paths,
                            const ChartCheckOptions& options);

// 0 no error, 1 an error finding, 2 a path not read, 3 a fault.
int ChartCheckStatus(const ChartCheckRun& run);

// The checks of one load of `chart` in the branch named `branch` (empty:
// the chart has no #RANDOM): the chart's media files, then the rules of its
// contents. `used` collects the media files the load took.
void CheckLoadedChart(const App& app, const std::string& chart, const std::string& branch,
                      CheckFindings& out, std::set<std::string>* used);

// The media files of the load: names that resolve to no file, that resolve
// only through the extension or letter-case fallback, files that do not
// decode or are refused by the size limits, names that are not ASCII.
void CheckChartMedia(const App& app, const std::string& chart, const std::string& branch,
                     CheckFindings& out, std::set<std::string>* used);

// The chart's bytes as text: the encoding the reader chooses (when it
// matters: some byte is not ASCII) and each line that reads otherwise in the
// other encoding.
void CheckChartText(const std::string& bytes, const std::string& chart, CheckFindings& out);

// The findings of every load of one chart, in load order, as one list: a
// finding present in every load once and without a branch, the others with
// their load's branch.
CheckFindings MergeBranchFindings(const std::vector<CheckFindings>& loads);

// The branch name of a load from its draws: "#RANDOM 2/2 1/3" (the value
// and range of each draw in order).
std::string BranchName(const std::string& randomTrace);

// One finding a line: "CHART:LINE: LEVEL: [BRANCH] TEXT" (":LINE" and
// "[BRANCH] " only where there is one).
std::string FormatCheckText(const CheckFindings& findings);
// {"charts":[...],"findings":[{"level","chart","line","branch","text"}...],
//  "errors":n,"warnings":n,"notes":n}
std::string FormatCheckJson(const ChartCheckRun& run);
const char* CheckLevelName(CheckLevel level);

}  // namespace cvk
