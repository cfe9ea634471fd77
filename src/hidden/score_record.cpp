#include "hidden/score_record.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

#include "base/file_finder.h"
#include "base/file_io.h"
#include "base/sine_table.h"
#include "hidden/hidden_state.h"

namespace cvk {

namespace {

constexpr const char* kMarkCircle = "●";
constexpr const char* kMarkTriangle = "▼";

std::string WholeText(int64_t v) {
    return std::to_string(v);
}

// A 32-bit float as decimal text of at most 7 significant digits, no
// trailing zeros (130, 1.25, 1E-05).
std::string SingleText(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.7G", double(v));
    return buf;
}

uint64_t Fnv1a64(const std::string& text) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

uint64_t SplitMix64(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// UTF-8 to code page 932; characters it cannot hold become "?".
std::string ToShiftJis(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
    std::string out;
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char buf[256];
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, size_t(o - buf));
        if (r == size_t(-1) && errno != E2BIG) {
            // An unconvertible or broken sequence: one "?" for it, then go on.
            out += '?';
            ++in;
            --inLeft;
            while (inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80) {
                ++in;
                --inLeft;
            }
        }
    }
    iconv_close(cd);
    return out;
}

std::string PlayerLine(int player, int32_t total, const JudgeDisplay& j) {
    const int32_t score = CalcScore(j.count[0], j.count[1], j.count[2], total);
    return std::to_string(player) + " Player : TotalNote " + WholeText(total) + "  : Score " +
           WholeText(score) + " ";
}

std::string CountsLine(const JudgeDisplay& j) {
    return "Great " + WholeText(int64_t(j.count[0]) + j.count[1]) + " . Good " +
           WholeText(j.count[2]) + " . Bad " + WholeText(j.count[3]) + " . Poor " +
           WholeText(j.count[4]) + " . MaxCombo " + WholeText(j.maxCombo);
}

}  // namespace

std::string ScoreCheckLine(const ScoreCheckValues& v) {
    // The seed is FNV-1a (64-bit) of the values as decimal text joined by
    // commas; each of the 30 inner marks is the top bit of the next SplitMix64
    // output: 0 "●", 1 "▼".
    const std::string key = WholeText(v.exScore1) + "," + WholeText(v.exScore2) + "," +
                            SingleText(v.bpm) + "," + WholeText(v.totalNotes) + "," +
                            WholeText(v.playTime_ms);
    uint64_t state = Fnv1a64(key);
    std::string line = kMarkCircle;
    for (int i = 0; i < 30; ++i) line += (SplitMix64(state) >> 63) ? kMarkTriangle : kMarkCircle;
    line += kMarkCircle;
    return line;
}

std::vector<std::string> ScoreRecordLines(const ChartModel& c, const PlayState& play,
                                          const Settings& settings, std::time_t when) {
    const auto& jd = play.judgeDisplays;
    std::tm t{};
    localtime_r(&when, &t);
    const int64_t playTime = int64_t(c.playTime.raw / Fixed::kScale);
    std::vector<std::string> lines;
    lines.push_back("[Start of Score] : 申請する時は、この行から切り取る");
    lines.push_back("Date:" + std::to_string(t.tm_year + 1900) + "/" + ZeroPad(t.tm_mon + 1, 2) +
                    "/" + ZeroPad(t.tm_mday, 2) + " " + ZeroPad(t.tm_hour, 2) + ":" +
                    ZeroPad(t.tm_min, 2));
    lines.push_back("TiTle:" + c.title + "   Artist:" + c.artist);
    lines.push_back("Genre:" + c.genre + "   PlayLevel:" + c.playLevel);
    lines.push_back("BPM " + SingleText(c.initialBpm) + "   Player " + WholeText(c.player) +
                    "   PlayTime " + WholeText(playTime) + " ms.");
    lines.push_back("GameRank " + WholeText(c.judgeRank) +
                    "  AutoPlay 1  HiddenPlay 0  GameSpeed " + SingleText(settings.hiSpeed));
    lines.push_back("AutoScratch 0  IgnorePoor 1  GreatCombo 2");
    const int32_t total1 = (c.player == 1 || c.player == 3) ? c.noteCount[0] : c.noteCount[1];
    lines.push_back(PlayerLine(1, total1, jd[0]));
    lines.push_back("PlayStyle: NORMAL");
    lines.push_back(CountsLine(jd[0]));
    if (c.player == 2 || c.player == 4) {
        lines.push_back(PlayerLine(2, c.noteCount[2], jd[1]));
        lines.push_back("PlayStyle: NORMAL");
        lines.push_back(CountsLine(jd[1]));
    }
    ScoreCheckValues v;
    v.exScore1 = CalcExScore(jd[0].count[0], jd[0].count[1]);
    v.exScore2 = CalcExScore(jd[1].count[0], jd[1].count[1]);
    v.bpm = c.initialBpm;
    v.totalNotes = c.noteCount[0];
    v.playTime_ms = playTime;
    lines.push_back(ScoreCheckLine(v));
    lines.push_back("[End of Score] : 申請する時は、この行まで切り取る");
    lines.push_back("");
    return lines;
}

void SaveScore(const HiddenModes& modes, const ChartModel& chart, const PlayState& play,
               const Settings& settings) {
    if (!IsHiddenMode(modes, kHiddenSaveScore)) return;
    try {
        // The sound folder as the sounds were found in it (#PATH_WAV may
        // differ from the disk in letter case).
        std::string folder;
        if (!ResolveChartFolder(chart.wavPath, folder)) return;
        std::string text;
        for (const std::string& line : ScoreRecordLines(chart, play, settings, std::time(nullptr)))
            text += ToShiftJis(line) + "\r\n";
        // The folder comes from a downloaded archive: a score.txt that is a
        // link, a FIFO or a device is a file that cannot be written.
        AppendToRegularFile(folder + "score.txt", text, LinkRule::kRefuse);
    } catch (...) {
        // The record is best effort: the play goes on whatever failed.
    }
}

}  // namespace cvk
