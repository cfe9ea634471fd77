/*
 * Condenses the problems of a chart load into one line of text: a tally by kind, then the distinct
 * files with their reasons. LoadSummaryLine builds on FormatLoadSummary and takes its empty result
 * to mean there is nothing to print. Neither changes the report.
 */
#include "chart/load_report.h"

#include <algorithm>

namespace cvk {

namespace {

std::string Counted(int32_t bad, int32_t named, const char* one, const char* many) {
    // Keeps the total from falling below the failures: 3 bad with 0 named reads "3 of 3".
    named = std::max(named, bad);
    // The noun agrees with the total, not the failures: "1 of 12 pictures".
    return std::to_string(bad) + " of " + std::to_string(named) + " " + (named == 1 ? one : many);
}

}  // namespace

std::string FormatLoadSummary(const LoadReport& report) {
    if (report.problems.empty()) return {};
    int32_t sounds = 0, pictures = 0, other = 0;
    for (const LoadProblem& p : report.problems) {
        if (p.kind == LoadProblemKind::kSound)
            ++sounds;
        else if (p.kind == LoadProblemKind::kPicture)
            ++pictures;
        else
            ++other;
    }
    std::string head;
    if (sounds > 0) head = Counted(sounds, report.soundsNamed, "sound", "sounds");
    if (pictures > 0) {
        if (!head.empty()) head += " and ";
        head += Counted(pictures, report.picturesNamed, "picture", "pictures");
    }
    if (!head.empty()) head += " not loaded";
    if (other > 0) {
        if (!head.empty()) head += "; ";
        head += std::to_string(other) + (other == 1 ? " problem" : " problems");
    }

    // Several ids naming the same missing file are one entry of the list.
    std::vector<const LoadProblem*> listed;
    for (const LoadProblem& p : report.problems) {
        // The kind is not compared, so a sound and a picture with equal file and reason share an
        // entry, though the tallies above count both.
        const bool seen = std::any_of(listed.begin(), listed.end(), [&](const LoadProblem* q) {
            return q->file == p.file && q->reason == p.reason;
        });
        if (!seen) listed.push_back(&p);
    }
    std::string line = head + ": ";
    const size_t shown = std::min(listed.size(), kSummaryListed);
    for (size_t i = 0; i < shown; ++i) {
        if (i > 0) line += ", ";
        line += listed[i]->file + " (" + listed[i]->reason + ")";
    }
    // Counts distinct entries, not problems: 12 listed gives 10 shown "and 2 more".
    if (listed.size() > shown) line += " and " + std::to_string(listed.size() - shown) + " more";
    return line;
}

std::string LoadSummaryLine(const std::string& program, const std::string& chartPath,
                            const LoadReport& report) {
    const std::string summary = FormatLoadSummary(report);
    if (summary.empty()) return {};
    return program + ": " + chartPath + ": " + summary + "\n";
}

}  // namespace cvk
