#pragma once
// What the click-chart tests compare: the lane-note times `corvink-chart
// dump` prints, and the sample indexes where the rendered clicks start.
#include <cstddef>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace cvk::test {

// The chart times of every lane note in a dump, in object order.
inline std::vector<double> NoteTimes(const std::string& json) {
    std::vector<double> times;
    static const std::regex note(
        "\"channel\":(\\d+),\"kind\":8192,\"measure\":\\d+,\"position\":[0-9.]+,\"time\":([0-9.]+"
        ")");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), note);
         it != std::sregex_iterator(); ++it) {
        const int channel = std::stoi((*it)[1]);
        if (channel >= 9 && channel <= 26) times.push_back(std::stod((*it)[2]));
    }
    return times;
}

// Sample indexes where a click starts: a sample at or above `level` after at
// least `quiet` samples below it.
inline std::vector<size_t> Onsets(const std::vector<int>& s, int level, size_t quiet = 200) {
    std::vector<size_t> at;
    size_t lastLoud = 0;
    bool any = false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (std::abs(s[i]) < level) continue;
        if (!any || i - lastLoud > quiet) at.push_back(i);
        lastLoud = i;
        any = true;
    }
    return at;
}

}  // namespace cvk::test
