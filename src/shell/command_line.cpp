#include "shell/command_line.h"

#include <filesystem>

#include "audio/sound_control.h"
#include "base/error.h"
#include "base/file_finder.h"
#include "base/numeric.h"
#include "base/text.h"
#include "chart/chart_model.h"
#include "shell/app.h"
#include "shell/shutdown.h"

namespace cvk {

namespace {

std::string TrimSpaces(const std::string& s) {
    return std::string(TrimBlanks(s, " "));
}

// Applies a switch; `problem` gets why one is not used.
void ApplySwitch(App& app, const std::string& token, std::string& problem) {
    const std::string sw = UpperAscii(token.substr(1));
    PlayState& play = app.play;
    if (IsMeasureSwitch(sw)) {
        // The limit holds for the measure as it is rounded: "-N0999.6" passes
        // the text test and reads 999.6, which would round to measure 1000.
        const double measure = RoundHalfEven(LeadingNumber(sw.substr(1)));
        if (measure < 1000.0) {
            play.startMeasure = ToInt16(measure);
        } else {
            problem = token + " is past measure 999; starting at measure " +
                      std::to_string(play.startMeasure);
        }
    } else if (sw == "P") {
        if (play.playState != kStateLoadRequested) play.playState = kStatePlaying;
    } else if (sw == "S") {
        SoundStop(app.chart.sounds, app.fatal);
        if (play.playState != kStateIdle) play.playState = kStateEnding;
    } else if (sw == "Q") {
        ShutDown(app, 0, "", "");
    } else if (sw == "SP") {
        app.settings.singlePlay = true;
    } else if (sw == "FR") {
        app.settings.forceReload = true;
    } else {
        problem = "unknown switch " + token + " (see --help)";
    }
}

}  // namespace

std::vector<std::string> SplitCmdLine(const std::string& line) {
    std::vector<std::string> tokens(1);
    bool quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ' ' && !quoted) {
            tokens.emplace_back();
        } else {
            tokens.back().push_back(c);
        }
    }
    return tokens;
}

bool HasChartExtension(const std::string& path) {
    if (path.size() >= 6 && UpperAscii(path.substr(path.size() - 6)) == ".BMSON") return true;
    if (path.size() < 4) return false;
    const std::string ext = UpperAscii(path.substr(path.size() - 4));
    return ext == ".BMS" || ext == ".BME" || ext == ".BML" || ext == ".PMS" || ext == ".TMP";
}

bool IsMeasureSwitch(const std::string& upperSwitch) {
    return upperSwitch.compare("N0") >= 0 && upperSwitch.compare("N999") <= 0;
}

std::string ChartPathProblem(const std::string& token) {
    if (IsRegularFile(token)) {
        if (HasChartExtension(token)) return {};
        return "cannot open chart '" + token + "': is not a chart (.bms, .bme, .bml, .pms, .bmson)";
    }
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(token, ec);
    if (ec || !std::filesystem::exists(st))
        return "cannot open chart '" + token + "': no such file";
    if (std::filesystem::is_directory(st)) return "cannot open chart '" + token + "': is a folder";
    return "cannot open chart '" + token + "': is not a regular file";
}

bool ParseCmdToken(App& app, std::string& token, std::string* problem) {
    bool accepted = false;
    std::string why;
    try {
        if (token.empty()) return false;
        if (token[0] != '-') {
            if (IsRegularFile(token) && HasChartExtension(token)) {
                app.settings.chartPath = token;
                app.play.playState = kStateLoadRequested;
                accepted = true;
            } else if (problem) {
                *problem = ChartPathProblem(token);
            }
            return accepted;
        }
        ApplySwitch(app, token, why);
    } catch (const ProcessExit&) {
        throw;
    } catch (...) {
        // A token that cannot be examined is ignored.
        why = "cannot read '" + token + "'";
    }
    if (problem) *problem = why;
    return accepted;
}

namespace {
constexpr std::string_view kArgumentListMark("\0ARGS", 5);
}  // namespace

std::string ArgumentListText(int argc, const char* const* argv) {
    if (argc < 2) return {};
    std::string text(kArgumentListMark);
    for (int i = 1; i < argc; ++i) {
        text += '\0';
        text += argv[i] ? argv[i] : "";
    }
    return text;
}

bool SplitArgumentList(const std::string& text, std::vector<std::string>& args) {
    if (text.compare(0, kArgumentListMark.size(), kArgumentListMark) != 0) return false;
    args.clear();
    std::size_t at = kArgumentListMark.size();
    while (at < text.size()) {  // text[at] is the NUL before an argument
        const std::size_t next = text.find('\0', at + 1);
        const std::size_t end = next == std::string::npos ? text.size() : next;
        args.push_back(text.substr(at + 1, end - at - 1));
        at = end;
    }
    return true;
}

bool ReadCmdLine(App& app, std::string& line) {
    bool accepted = false;
    std::vector<std::string>& notes = app.shell.commandLineNotes;
    notes.clear();
    RunTrapped(app, "ReadCmdLine", [&] {
        if (line.empty()) return;
        // The process's own arguments come whole (a file name may hold a
        // double quote, which the tokenizer would take as a quote switch).
        std::vector<std::string> tokens;
        if (!SplitArgumentList(line, tokens)) tokens = SplitCmdLine(line);
        app.play.startMeasure = 0;
        for (std::string& token : tokens) {
            std::string problem;
            if (ParseCmdToken(app, token, &problem)) accepted = true;
            if (problem.empty()) continue;
            notes.push_back(problem);
            if (app.platform.consoleLine) app.platform.consoleLine(problem);
        }
    });
    return accepted;
}

bool IsKnownSwitch(const std::string& token) {
    if (token.size() < 2 || token[0] != '-') return false;
    const std::string sw = UpperAscii(token.substr(1));
    if (IsMeasureSwitch(sw)) {
        // A measure that cannot be read (-N9\n9E99999 overflows) is dropped by
        // ParseCmdToken, so it is no switch acted on.
        try {
            return RoundHalfEven(LeadingNumber(sw.substr(1))) < 1000.0;
        } catch (...) {
            return false;
        }
    }
    return sw == "P" || sw == "S" || sw == "Q" || sw == "SP" || sw == "FR";
}

HandOffResult ReceiveHandOff(App& app, const std::string& message) {
    // An argument list is taken as it is; other text is cut at its first
    // NUL and trimmed.
    std::vector<std::string> tokens;
    std::string line = message;
    if (!SplitArgumentList(message, tokens)) {
        line = TrimSpaces(message.substr(0, message.find('\0')));
        tokens = SplitCmdLine(line);
    }
    HandOffResult result;
    bool known = false;
    for (const std::string& token : tokens) known = known || IsKnownSwitch(token);
    const bool chart = ReadCmdLine(app, line);
    result.usable = chart || known;
    if (!result.usable) {
        // What the line held, as the lines this copy printed say it.
        for (const std::string& note : app.shell.commandLineNotes)
            result.reason += (result.reason.empty() ? "" : "; ") + note;
        if (result.reason.empty())
            result.reason = "no existing chart file and no known switch in it";
    }
    return result;
}

std::string JoinCommandLine(int argc, const char* const* argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        if (i > 1) line += ' ';
        if (arg.find(' ') != std::string::npos)
            line += '"' + arg + '"';
        else
            line += arg;
    }
    return line;
}

void Form_OLEDragDrop(App& app, const std::vector<std::string>& paths) {
    RunTrapped(app, "Form_OLEDragDrop", [&] {
        for (const std::string& path : paths) {
            if (path.empty()) continue;
            // The path goes to the token reader whole, as the quoted form
            // would give it, so that a file name holding a double quote
            // is not cut apart.
            app.play.startMeasure = 0;
            std::string token = path;
            if (token[0] == '-') continue;  // never a switch; dropped paths are absolute
            if (ParseCmdToken(app, token)) break;
        }
    });
}

}  // namespace cvk
