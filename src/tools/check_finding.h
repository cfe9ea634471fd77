#pragma once
// One finding of `corvink-chart check`: its level, the chart it concerns, the
// line of the chart file it is about (0: none), the random branch it was
// found in (empty: all of them, or the chart has no #RANDOM) and one line of
// text.
#include <string>
#include <vector>

namespace cvk {

enum class CheckLevel { Error, Warning, Note };

struct CheckFinding {
    CheckLevel level = CheckLevel::Note;
    std::string chart;   // the chart's path
    int line = 0;        // 1-based line of the chart file; 0: no line
    std::string branch;  // which #RANDOM branch; empty: not branch-specific
    std::string text;    // one line, no newline
};

using CheckFindings = std::vector<CheckFinding>;

}  // namespace cvk
