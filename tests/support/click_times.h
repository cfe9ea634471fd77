#pragma once
// The click charts of the timing tests and what they compare: the lane-note
// times `corvink-chart dump` prints, and the sample indexes where the
// rendered clicks start.
#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace cvk::test {

// Key sounds that are clicks (click.wav, see WriteClick) under a chart with a
// tempo change inside a measure, a table tempo change and a stop with a note
// on it; a note at time 0. 15 notes.
inline constexpr const char* kClickChart =
    "#PLAYER 1\n#BPM 120\n#WAV01 click.wav\n#BPM01 90\n#STOP01 96\n"
    "#00011:0100010001000100\n"
    "#00113:00010100\n#00103:00B4\n"
    "#00215:01000101\n#00208:0001\n"
    "#00311:0100000001000000\n#00309:0000000001000000\n#00312:000001\n"
    "#00419:010101\n";

// kClickChart followed by a 3/4 measure of three notes and one note after it:
// 19 notes.
inline std::string ClickChartWithThreeFour() {
    return std::string(kClickChart) + "#00502:0.75\n#00511:010101\n#00614:01\n";
}

// The click: a mono 16-bit WAV at 44.1 kHz, 30 ms (1323 samples) at 20000.
inline constexpr int kClickFrames = 1323;
inline bool WriteClick(const std::string& path) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    const std::vector<int16_t> click(kClickFrames, 20000);
    const sf_count_t n = sf_write_short(f, click.data(), sf_count_t(click.size()));
    sf_close(f);
    return n == sf_count_t(click.size());
}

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
