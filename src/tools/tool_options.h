#pragma once
// The command line of corvink-chart as one table: every option with the form
// and range of its value and where it goes, every command with the options and
// operands it takes. The parser, the range checks, the error messages and the
// usage and help texts are all made from it, so they cannot disagree.
//
// Adding a command: give it a row in kToolCommands (tool_options.cpp) naming
// its options and operands, add the options it has of its own to
// kToolOptions, and the fields they fill to ToolArgs.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "chart/chart_loader.h"
#include "tools/offline_play.h"
#include "tools/tool_load.h"
#include "tools/video_encoder.h"

namespace cvk {

// Everything the command line can set; each command reads the part it uses.
struct ToolArgs {
    ChartToolOptions load;      // dump
    OfflineOptions play;        // render-wav, frame
    double at_ms = -1.0;        // frame: the chart time of the picture
    double maxSeconds = 1e12;   // render-wav: the longest play written
    bool pause = false;         // frame: pause at --at before the picture
    VideoEncodeOptions encode;  // render-video: frame rate, scale, quality
    bool quiet = false;         // render-video: no progress or summary line
    bool json = false;          // check: the findings as one JSON object
    // Which of the options whose defaults render-video changes were given.
    bool rateGiven = false, frameMsGiven = false, fpsGiven = false;
    std::vector<std::string> operands;  // CHART, OUT, ... in the order given
};

// The form of an option's value.
enum class ValueForm {
    kSwitch,   // no value
    kWhole,    // a whole number within [low, high] (decimal, or 0x hex)
    kReal,     // a decimal number within [low, high] (above low when lowOpen)
    kChoice,   // one of `choices`
    kIntList,  // whole numbers separated by commas, each a 32-bit integer
    kWord,     // one of `words`
};

// What an option's value gives to its `set`: the number (1 for a switch) or
// the list.
struct OptionValue {
    double number = 0.0;
    std::deque<int32_t> list;
    std::string word;  // kWord
};

struct ToolOption {
    const char* name = "";            // "--speed"
    const char* valueName = nullptr;  // "PERCENT" in the usage; nullptr for a switch
    ValueForm form = ValueForm::kSwitch;
    double low = 0.0, high = 0.0;         // kWhole, kReal
    bool lowOpen = false;                 // kReal: low itself is refused
    std::vector<int> choices = {};        // kChoice
    std::vector<const char*> words = {};  // kWord
    const char* unit = nullptr;           // "ms": printed after the range
    const char* help = "";                // what it does, for --help
    void (*set)(ToolArgs&, const OptionValue&) = nullptr;
    // The value used when the option is not given (nullptr: none is shown).
    double (*initial)(const ToolArgs&) = nullptr;
};

struct ToolCommand {
    const char* name = "";                   // "frame"
    const char* summary = "";                // one line for --help
    std::vector<const char*> options = {};   // the options it takes, in usage order
    std::vector<const char*> operands = {};  // "CHART", "OUT.png"
    std::vector<const char*> required = {};  // options that must be given ("--at")
    bool repeatsLast = false;  // the last operand may be given any number of times (at least once)
    const char* exitText = nullptr;  // its own exit statuses for --help; nullptr: the tool's
};

const std::vector<ToolOption>& ToolOptions();
const std::vector<ToolCommand>& ToolCommands();
// The option or command of that name, or nullptr.
const ToolOption* FindToolOption(const std::string& name);
const ToolCommand* FindToolCommand(const std::string& name);

// The values an option accepts: "25 to 1000", "0, 1, 3 or 7", "more than 0",
// with its unit after it.
std::string RangeText(const ToolOption& option);

// The outcome of reading a command's arguments: an empty `error` when they
// are good; otherwise the message (without the program's name) and whether
// the command's usage should follow it.
struct ToolParse {
    std::string error;
    bool showUsage = false;
    bool ok() const { return error.empty(); }
};

// Reads args (the words after the command word) for `command` into `out`,
// which keeps what it held for every option not given.
ToolParse ParseToolArgs(const ToolCommand& command, const std::vector<std::string>& args,
                        ToolArgs& out);

// The synopsis of one command ("usage: corvink-chart frame [...] CHART OUT.png
// --at MS", wrapped, the lines after the first indented under the first
// option), or of every command and the --help and --version forms.
std::string CommandUsage(const ToolCommand& command);
std::string ToolUsage();
// --help: the synopsis, what the command does (each command's line), its
// options with their ranges and defaults, and the exit statuses.
std::string CommandHelp(const ToolCommand& command);
std::string ToolHelp();
// "corvink-chart " and the version.
std::string ToolVersionText();

}  // namespace cvk
