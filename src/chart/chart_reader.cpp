/*
 * Reads a chart file from disk and drives the building of the model from its text. LoadBMSData
 * fetches the bytes and picks the bmson or the BMS reader by extension; LoadBMSText cuts the BMS
 * text into lines for LoadBMSLine, which passes on those in active #RANDOM/#IF branches as header
 * or data lines. The branch state lives in the model's randomStack, whose bottom level has to
 * exist throughout. Between lines, window events run and finished decodes are installed.
 * FinishChartRead then waits for the media before it derives the speed limit and the title.
 */
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "chart/chart_loader.h"
#include "chart/chart_trace.h"
#include "chart/chart_util.h"
#include "layers/movie_surface.h"
#include "layers/texture_surface.h"

namespace cvk {

namespace {

// Pumping window events costs a round trip to the window system; a long file
// looks at the clock once per line and lets events through every few ms.
constexpr uint32_t kPumpInterval_ms = 8;
constexpr uint32_t kPumpIntervalLines = 1024;  // when there is no clock

}  // namespace

void PumpWhileReading(const ChartLoadStates& st) {
    ChartLoaderState& load = st.chart.load;
    // Without an event hook or pool decoding there is nothing to do, and the clock is not even
    // read.
    if (!st.hooks.pumpMessages && !load.parallelMedia) return;
    if (st.clock) {
        uint32_t now = st.clock->timeGetTime();
        // Unsigned subtraction keeps the interval right when the millisecond counter wraps past
        // its 32-bit end.
        if (now - load.lastPump_ms < kPumpInterval_ms) return;
        load.lastPump_ms = now;
    } else if (++load.linesSincePump < kPumpIntervalLines) {
        return;
    } else {
        load.linesSincePump = 0;
    }
    if (st.hooks.pumpMessages) st.hooks.pumpMessages();
    // Decodes finished meanwhile go into their slots; the progress shows.
    InstallFinishedMedia(st);
    ShowMediaProgress(st);
}

void AppendToCaption(const ChartLoadStates& st, const std::string& text) {
    if (IWindow* w = st.window) w->setCaption(w->caption() + text);
}

namespace {

// The reference does not survive a push or pop on the stack, so fetch it again after either.
RandomLevel& Current(ChartModel& chart) {
    return chart.randomStack.back();
}

// The bottom level has no parent and counts as having an active one.
bool ParentActive(const ChartModel& chart) {
    size_t n = chart.randomStack.size();
    return n <= 1 || chart.randomStack[n - 2].active != 0;
}

void RandomRule(const ChartLoadStates& st, const std::string& parameter) {
    ChartModel& chart = st.chart;
    // A #RANDOM inside an open #IF starts a nested level, so the outer draw is kept for later #IF
    // lines. Outside an #IF it simply replaces the value of the current level.
    if (Current(chart).inIf) PushRandomLevel(chart);
    RandomLevel& level = Current(chart);
    // A draw in a skipped branch uses up neither a forced value nor a generator step.
    if (!level.active) return;
    double range = LeadingNumber(parameter);
    int32_t value;
    if (!st.chartTool.forcedRandomValues.empty()) {
        // A forced value is taken as it is, without a check against the range.
        value = st.chartTool.forcedRandomValues.front();
        st.chartTool.forcedRandomValues.pop_front();
    } else {
        // With range 4 and a random number of 0.6 this is floor(2.4) + 1 = 3. The random number
        // stays below 1, so a whole range n gives 1 to n.
        value = ToInt32(std::floor(ChartRandom(chart) * range) + 1.0);
    }
    level.value = value;
    st.chartTool.randomDraws.push_back(
        {value, range, static_cast<int32_t>(chart.randomStack.size())});
    chart.randomTrace += ">" + std::to_string(value) + "/" + FormatGeneralNumber(range);
}

void IfRule(ChartModel& chart, const std::string& parameter) {
    RandomLevel& level = Current(chart);
    bool match = static_cast<double>(level.value) == LeadingNumber(parameter);
    // The parent is checked too, since otherwise a match inside a skipped branch would switch
    // reading back on.
    level.active = (match && ParentActive(chart)) ? kTrue16 : kFalse16;
    // Set even without a match, so that the #ENDIF of a skipped branch still finds its #IF.
    level.inIf = kTrue16;
}

// Closes the innermost open #IF. If the top level has none open, it is a nested #RANDOM whose
// branches are done, and the #ENDIF belongs to the #IF around it: the level is popped and the flag
// is cleared on the one below. At the bottom level with no open #IF nothing changes.
void EndIfRule(ChartModel& chart) {
    if (Current(chart).inIf) {
        Current(chart).active = ParentActive(chart) ? kTrue16 : kFalse16;
    } else if (chart.randomStack.size() > 1) {
        PopRandomLevel(chart);
    }
    Current(chart).inIf = kFalse16;
}

}  // namespace

// Gives the limit in percent, rounded down to a step of 5: 44100 Hz gives floor(45.35) * 5 = 225,
// which plays at 99225 Hz. Rate 0, when no sound has a format, gives 200.
int32_t PlaySpeedLimit(uint32_t rate_hz) {
    if (rate_hz == 0) return 200;
    return static_cast<int32_t>(std::floor(100000.0 / rate_hz * 20.0)) * 5;
}

// The generator yields 32-bit values, so dividing by 2^32 gives 0 up to but not including 1.
double ChartRandom(ChartModel& chart) {
    return static_cast<double>(chart.load.randomEngine()) / 4294967296.0;
}

void PushRandomLevel(ChartModel& chart) {
    RandomLevel level;
    level.value = 0;
    level.inIf = kFalse16;
    // A new level starts with the state of the one it is nested in, so a #RANDOM in a skipped
    // branch stays skipped.
    level.active = Current(chart).active;
    chart.randomStack.push_back(level);
}

void PopRandomLevel(ChartModel& chart) {
    if (chart.randomStack.size() <= 1) return;  // the bottom level always stays
    chart.randomStack.pop_back();
    // The branch that held the popped level ends with it, so the level below takes its state from
    // its own parent again.
    Current(chart).active = ParentActive(chart) ? kTrue16 : kFalse16;
}

void ShowLoadProgress(const ChartLoadStates& st) {
    clsTimer& timer = st.chart.load.loadProgressTimer;
    // Adds at most one dot a second, however many lines pass in between.
    if (timer.GetElapsedTime() >= 1000) {
        AppendToCaption(st, ".");
        timer.Reset();
    }
}

void LoadBMSLine(const ChartLoadStates& st, const std::string& line) {
    RunProcedure("LoadBMSLine", [&] {
        if (line.empty() || line[0] != '#') return;
        // The command ends at the first ":" once the first space counts as one.
        size_t space = line.find(' ');
        size_t colon = line.find(':');
        // A separator that is not found is npos, the largest value, so the other one wins. "#TITLE
        // My: Song" splits at the space and keeps the colon in the parameter; with neither, the
        // whole line is the command.
        size_t end = std::min(space, colon);
        std::string command = UpperAscii(line.substr(0, end));
        std::string parameter =
            command.size() + 1 < line.size() ? line.substr(command.size() + 1) : std::string();
        ChartModel& chart = st.chart;
        // The branch commands come before the test for an active level, because nesting has to be
        // followed through skipped branches as well.
        if (command == "#RANDOM" || command == "#RONDAM") {
            RandomRule(st, parameter);
        } else if (command == "#IF") {
            IfRule(chart, parameter);
        } else if (command == "#ENDIF") {
            EndIfRule(chart);
        } else if (command == "#END") {
            // "#END IF" splits at its space, so it arrives here instead of at "#ENDIF".
            if (UpperAscii(parameter) == "IF") {
                EndIfRule(chart);
            } else if (ChartReadTrace* trace = chart.load.trace; trace && Current(chart).active) {
                trace->lines.push_back(
                    {trace->currentLine, command, parameter, TraceLineUse::kUnread, {}});
            }
        } else if (Current(chart).active) {
            ChartReadTrace* trace = chart.load.trace;
            // The entry has to exist before the calls below, since LoadBMSObjects notes its issue
            // on the last one. It starts as a header and is changed when the header reader
            // declines the line.
            if (trace)
                trace->lines.push_back(
                    {trace->currentLine, command, parameter, TraceLineUse::kHeader, {}});
            if (!LoadBMSHeader(st, command, parameter)) {
                if (trace) trace->lines.back().use = TraceLineUse::kData;
                LoadBMSObjects(chart, command, parameter);
            }
            // Collects the active lines without the branch commands, and only while this mode is
            // on.
            if (IsHiddenMode(st.hiddenModes, kHiddenEarthquake)) {
                chart.resolvedLines += line;
                chart.resolvedLines += "\r\n";
            }
        } else if (ChartReadTrace* trace = chart.load.trace) {
            trace->lines.push_back(
                {trace->currentLine, command, parameter, TraceLineUse::kSkipped, {}});
        }
    });
}

std::string BuildDisplayTitle(const ChartModel& chart) {
    std::string t;
    if (!chart.genre.empty()) t += "[" + chart.genre + "] ";
    t += chart.title.empty() ? "No Title" : chart.title;
    t += " / ";
    t += chart.artist.empty() ? "Unknown Artist" : chart.artist;
    t += " ";
    return t;
}

void FinishChartMedia(const ChartLoadStates& st) {
    ChartModel& chart = st.chart;
    // The highest playback speed at which no loaded sound exceeds the
    // device's 100000 Hz.
    uint32_t rate = 0;
    for (const clsSoundBuffer& s : chart.sounds) rate = std::max(rate, s.Format().samplesPerSec);
    st.settings.freqPercentMax = PlaySpeedLimit(rate);
    // Lowered before the hook runs, so the hook applies a speed within the new limit.
    if (st.settings.playSpeed > st.settings.freqPercentMax)
        st.settings.playSpeed = st.settings.freqPercentMax;
    if (st.hooks.applyPlaySpeed) st.hooks.applyPlaySpeed();
    // Free every entry this chart no longer names. A bmson chart's pictures
    // and movies have no colour key (black is drawn, one with alpha is
    // blended by it); a BMS chart's keep black out (their transparent parts
    // are black), those kept from an earlier chart included.
    const bool blackKey = !chart.bmson.active;
    // Runs over the fixed ids only; the sound list can be longer for a bmson chart, but the image
    // array cannot.
    for (int id = 0; id < kIdCount; ++id) {
        if (!chart.sounds[id].isInitialized()) chart.sounds[id].clear();
        auto& image = chart.images[id];
        if (image && !image->isInitialized()) image->clear();
        if (!image || !image->isInitialized()) continue;
        if (auto* still = dynamic_cast<clsTextureSurface*>(image.get()))
            still->setBlackKey(blackKey);
        else if (auto* movie = dynamic_cast<clsMovieSurface*>(image.get()))
            movie->setBlackKey(blackKey);
    }
}

// Returns the last index of the object list, spare entries included, not the number of objects: an
// unextended list of 1025 gives 1024. 0 means that the wait failed or there is nothing to play.
int32_t FinishChartRead(const ChartLoadStates& st) {
    ChartModel& chart = st.chart;
    // Has to come first, because the speed limit is worked out from the formats of the loaded
    // sounds.
    if (!WaitForChartMedia(st)) return 0;
    ReportMediaProblems(st);
    AppendToCaption(st, "\xE2\x97\x8F\xE2\x96\xBC\xE2\x97\x8F");  // "●▼●"
    if (chart.objectCount == 0) {
        if (st.hooks.nothingToPlay) st.hooks.nothingToPlay();
        return 0;
    }
    FinishChartMedia(st);
    chart.displayTitle = BuildDisplayTitle(chart);
    return static_cast<int32_t>(chart.chartObjects.size()) - 1;
}

int32_t LoadBMSText(const ChartLoadStates& st, const std::string& bytes) {
    return RunProcedure("LoadBMSData", [&]() -> int32_t {
        const std::string text = DecodeChartText(bytes);
        // CR LF, CR and LF all end a line; empty pieces are skipped.
        size_t pos = 0;
        const size_t n = text.size();
        std::string piece;
        ChartReadTrace* const trace = st.chart.load.trace;
        if (trace) trace->currentLine = 1;
        while (pos < n) {
            size_t end = text.find_first_of("\r\n", pos);
            if (end == std::string::npos) end = n;
            PumpWhileReading(st);
            // Asked right after the pump, so a load requested by an event just handled stops this
            // one before another line is read.
            if (st.hooks.loadRequested && st.hooks.loadRequested()) {
                AbandonChartMedia(st);
                return 0;
            }
            ShowLoadProgress(st);
            size_t a = pos, b = end;
            while (a < b && text[a] == ' ') ++a;
            while (b > a && text[b - 1] == ' ') --b;
            // Only spaces are trimmed, not tabs. The empty piece between the CR and LF of one line
            // end is passed over here.
            if (a < b) {
                piece.assign(text, a, b - a);
                LoadBMSLine(st, piece);
            }
            // A line ends at LF, CR LF or CR alone: the CR of a CR LF
            // leaves the count to its LF.
            if (trace && end < n && (text[end] == '\n' || end + 1 == n || text[end + 1] != '\n'))
                ++trace->currentLine;
            // At the end of the text this goes one past n, which ends the loop as well.
            pos = end + 1;
        }
        // The decodes still running belong to reading: the file is read
        // when every sound and picture it names is settled.
        return FinishChartRead(st);
    });
}

bool IsBmsonPath(const std::string& path) {
    return UpperAscii(GetExtension(path)) == "BMSON";
}

int32_t LoadBMSData(const ChartLoadStates& st) {
    std::string bytes;
    RunProcedure("LoadBMSData", [&] {
        std::error_code ec;
        // Opening a directory as a stream can succeed on some platforms, so it is ruled out first.
        // With the error code form, a check that fails does not throw and the open below decides.
        if (std::filesystem::is_directory(st.settings.chartPath, ec))
            throw RuntimeError(75, "Path/File access error");
        std::ifstream in(st.settings.chartPath, std::ios::binary);
        if (!in) throw RuntimeError(53, "File not found");
        std::ostringstream ss;
        ss << in.rdbuf();
        // An empty file is no error: copying nothing sets the fail bit of ss, which is not tested,
        // and bytes stays empty.
        if (in.bad()) throw RuntimeError(57, "Device I/O error");
        bytes = std::move(ss).str();
    });
    return IsBmsonPath(st.settings.chartPath) ? LoadBmsonText(st, bytes) : LoadBMSText(st, bytes);
}

}  // namespace cvk
