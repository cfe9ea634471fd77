#pragma once
// The chart check's rules on one loaded chart: definitions and ids, notes,
// header values and the lines the reader ignored, and timing. They read the
// model as the player's load left it and the trace of how that load read the
// file, and add their findings to `out`.
#include <string>

#include "chart/chart_model.h"
#include "chart/chart_trace.h"
#include "tools/check_finding.h"

namespace cvk {

// `chart` is the path the findings name, `branch` the random branch the load
// took (empty: none or all of them). A bmson chart has no lines: its findings
// give line 0 and only the rules on notes and timing run.
void CheckChartRules(const ChartModel& model, const ChartReadTrace& trace, const std::string& chart,
                     const std::string& branch, CheckFindings& out);

// Milliseconds as the findings show them: "m:ss.mmm" (ms truncated).
std::string CheckTimeText(Fixed ms);

}  // namespace cvk
