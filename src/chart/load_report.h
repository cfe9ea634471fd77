#pragma once
// What a chart load could not use: each sound or picture the chart names that
// did not load, and any other problem a reader or a check finds, with the file
// and the reason. The programs print it as one line after the load; dump shows
// each entry's problem beside its file.
#include <cstdint>
#include <string>
#include <vector>

namespace cvk {

enum class LoadProblemKind { kSound, kPicture, kChart };

struct LoadProblem {
    LoadProblemKind kind = LoadProblemKind::kChart;
    std::string file;    // as the chart names it (the chart's own folder left off)
    std::string reason;  // "not found under any extension", "cannot decode: ..."
};

struct LoadReport {
    // How many sounds and pictures the chart names (each id once).
    int32_t soundsNamed = 0;
    int32_t picturesNamed = 0;
    std::vector<LoadProblem> problems;

    void clear() { *this = LoadReport{}; }
    void add(LoadProblemKind kind, std::string file, std::string reason) {
        problems.push_back({kind, std::move(file), std::move(reason)});
    }
    bool empty() const { return problems.empty(); }
};

// The reason of a named file no candidate of which exists.
inline constexpr const char* kMediaNotFoundText = "not found under any extension";

// The report as one line without the program's name: "2 of 40 sounds and 1 of
// 12 pictures not loaded: missing.wav (not found under any extension),
// trunc.ogg (cannot decode: no sound data)". Problems of the same file and
// reason are listed once; past `kSummaryListed` files the rest are counted
// ("and 12 more"). Empty when there is no problem.
inline constexpr size_t kSummaryListed = 10;
std::string FormatLoadSummary(const LoadReport& report);

// The same line as the programs print it, with a newline: "corvink: song.bms:
// 2 of 40 sounds ...". Empty when there is no problem.
std::string LoadSummaryLine(const std::string& program, const std::string& chartPath,
                            const LoadReport& report);

}  // namespace cvk
