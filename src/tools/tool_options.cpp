/*
 * Turns command-line words into a ToolArgs and builds the usage and help texts, both from the same
 * two tables. kToolOptions gives an option's form, limits, help and the setter that stores its
 * value; kToolCommands names the options and operands a command takes. ParseToolArgs looks a word
 * up, checks that the command takes it, lets ParseValue convert and test the text, then calls the
 * setter. The help functions walk the same tables and read defaults out of a fresh ToolArgs, so an
 * entry added to the tables reaches parsing and help together.
 */
#include "tools/tool_options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "version.h"

namespace cvk {
namespace {

constexpr const char* kProgram = "corvink-chart";
constexpr size_t kWidth = 80;  // the usage and help texts wrap before this column

// A double holds every 32-bit integer exactly, so nothing is lost on the way through OptionValue.
// The limits and choices in the table keep the value inside int32_t, which the cast relies on.
int32_t Whole(const OptionValue& v) {
    return static_cast<int32_t>(v.number);
}

// Every option of every command. The value ranges are the limits of the
// settings they fill: the speed keys stop at 25 %, the skins, BGA, effect,
// information and automatic-sound modes are the values the keys step
// through, and a picture lies at most a day into a chart (the frames up to it
// are played).
const std::vector<ToolOption> kToolOptions = {
    {.name = "--random",
     .valueName = "N,N,...",
     .form = ValueForm::kIntList,
     .help = "the successive #RANDOM draws yield these values (later draws are random again)",
     .set =
         [](ToolArgs& a, const OptionValue& v) {
             // Appends where the other setters overwrite: --random 1,2 --random 3 yields the draws
             // 1, 2, 3. The load and the play options hold separate lists, and both must get the
             // values.
             a.load.randomValues.insert(a.load.randomValues.end(), v.list.begin(), v.list.end());
             a.play.randomValues.insert(a.play.randomValues.end(), v.list.begin(), v.list.end());
         }},
    {.name = "--start-measure",
     .valueName = "M",
     .form = ValueForm::kWhole,
     .low = 0,
     .high = 999,
     .help = "start at measure M, as the player's -N does (past the chart's end: its last)",
     .set =
         [](ToolArgs& a, const OptionValue& v) {
             // Written to the load and the play options alike, since the two are separate
             // structures; the default in the help is read from the play side.
             a.load.startMeasure = Whole(v);
             a.play.startMeasure = Whole(v);
         },
     .initial = [](const ToolArgs& a) { return double(a.play.startMeasure); }},
    {.name = "--hidden",
     .valueName = "BITS",
     .form = ValueForm::kWhole,
     .low = INT32_MIN,
     .high = INT32_MAX,
     .help = "hidden modes switched on, as their marker files would (1024 MINECHANG, 2048 "
             "ALLSCRATCH, 512 EARTHQUAKE, 2 score record, 8 pitch, 16 walking figures, 256 lane "
             "panning, ...)",
     .set =
         [](ToolArgs& a, const OptionValue& v) {
             // Any 32-bit pattern is admitted, and hex is handy here: 0xC00 is 3072, which
             // switches on 1024 and 2048.
             a.load.hiddenFlags = Whole(v);
             a.play.hiddenFlags = Whole(v);
         },
     .initial = [](const ToolArgs& a) { return double(a.play.hiddenFlags); }},
    {.name = "--no-media",
     .form = ValueForm::kSwitch,
     .help = "resolve the media file names but decode nothing",
     .set = [](ToolArgs& a, const OptionValue&) { a.load.noMedia = true; }},
    {.name = "--jobs",
     .valueName = "N",
     .form = ValueForm::kWhole,
     .low = 1,
     .high = 1024,
     .help = "decode the media files on N worker threads (default: one per core; 1 decodes "
             "them one after another on the main thread)",
     .set = [](ToolArgs& a, const OptionValue& v) { a.load.decodeJobs = Whole(v); }},
    {.name = "--frame-ms",
     .valueName = "MS",
     .form = ValueForm::kReal,
     .low = 1,
     .high = 1000,
     .unit = "ms",
     .help = "frame period; a fraction alternates whole-ms steps (16.667: 17, 16, 17, ...)",
     .set =
         [](ToolArgs& a, const OptionValue& v) {
             a.play.frame_ms = v.number;
             // Records that the period was named, which its value alone cannot show when it equals
             // the default; CheckVideoOptions refuses --frame-ms together with --fps.
             a.frameMsGiven = true;
         },
     .initial = [](const ToolArgs& a) { return a.play.frame_ms; }},
    {.name = "--speed",
     .valueName = "PERCENT",
     .form = ValueForm::kWhole,
     .low = 25,
     .high = 1000,
     .help = "playback rate (keys 3 and 4); the load lowers it to what the chart's sounds allow, "
             "as the player does",
     .set = [](ToolArgs& a, const OptionValue& v) { a.play.playSpeed = Whole(v); },
     .initial = [](const ToolArgs& a) { return double(a.play.playSpeed); }},
    {.name = "--rate",
     .valueName = "HZ",
     .form = ValueForm::kWhole,
     .low = 8000,
     .high = 192000,
     .unit = "Hz",
     .help = "sample rate of the mixer and the WAV file (render-video: of its sound, default "
             "48000)",
     .set =
         [](ToolArgs& a, const OptionValue& v) {
             a.play.rate_hz = uint32_t(Whole(v));
             // Keeps a rate the user typed apart from the default: CheckVideoOptions replaces the
             // rate with 48000 when none was given.
             a.rateGiven = true;
         },
     .initial = [](const ToolArgs& a) { return double(a.play.rate_hz); }},
    {.name = "--max-seconds",
     .valueName = "S",
     .form = ValueForm::kReal,
     .low = 0,
     .high = HUGE_VAL,
     .lowOpen = true,
     .unit = "s",
     .help = "write at most S seconds of play (the WAV format holds about 6.7 hours at 44100 Hz)",
     .set = [](ToolArgs& a, const OptionValue& v) { a.maxSeconds = v.number; }},
    {.name = "--exact-timing",
     .valueName = "0|1",
     .form = ValueForm::kChoice,
     .choices = {0, 1},
     .help = "1: every sound starts on the sample of its chart time; 0: when the frame that "
             "reaches it runs, as the player does with ExactTiming=0",
     .set = [](ToolArgs& a, const OptionValue& v) { a.play.exactTiming = Whole(v) == 1; },
     .initial = [](const ToolArgs& a) { return a.play.exactTiming ? 1.0 : 0.0; }},
    {.name = "--hispeed",
     .valueName = "X",
     .form = ValueForm::kReal,
     .low = 0,
     .high = 100,
     .help = "scroll speed (keys 1 and 2)",
     .set = [](ToolArgs& a, const OptionValue& v) { a.play.hiSpeed = float(v.number); },
     .initial = [](const ToolArgs& a) { return double(a.play.hiSpeed); }},
    {.name = "--skin",
     .valueName = "N",
     .form = ValueForm::kWhole,
     .low = 0,
     .high = 4,
     .help = "lane layout (key 8)",
     .set = [](ToolArgs& a, const OptionValue& v) { a.play.skinType = Whole(v); },
     .initial = [](const ToolArgs& a) { return double(a.play.skinType); }},
    {.name = "--bga",
     .valueName = "N",
     .form = ValueForm::kWhole,
     .low = 0,
     .high = 4,
     .help = "BGA mode (key 5)",
     .set = [](ToolArgs& a, const OptionValue& v) { a.play.bgaMode = Whole(v); },
     .initial = [](const ToolArgs& a) { return double(a.play.bgaMode); }},
    {.name = "--effect",
     .valueName = "N",
     .form = ValueForm::kChoice,
     .choices = {0, 1, 3, 7},
     .help = "effects (key 6)",
     .set = [](ToolArgs& a, const OptionValue& v) { a.play.effectMode = Whole(v); },
     .initial = [](const ToolArgs& a) { return double(a.play.effectMode); }},
    {.name = "--info",
     .valueName = "N",
     .form = ValueForm::kChoice,
     .choices = {0, 1, 6, 7},
     .help = "information panels (key 9)",
     .set = [](ToolArgs& a, const OptionValue& v) { a.play.infoMode = Whole(v); },
     .initial = [](const ToolArgs& a) { return double(a.play.infoMode); }},
    {.name = "--separate",
     .valueName = "0|1",
     .form = ValueForm::kChoice,
     .choices = {0, 1},
     .help = "separate the two player sides (F2)",
     .set = [](ToolArgs& a, const OptionValue& v) { a.play.autoSeparate = Whole(v) == 1; },
     .initial = [](const ToolArgs& a) { return a.play.autoSeparate ? 1.0 : 0.0; }},
    {.name = "--autoplay",
     .valueName = "N",
     .form = ValueForm::kChoice,
     .choices = {1, 2, 3, 4, 7},
     .help = "which automatic sounds are heard (F1)",
     .set = [](ToolArgs& a, const OptionValue& v) { a.play.autoPlay = Whole(v); },
     .initial = [](const ToolArgs& a) { return double(a.play.autoPlay); }},
    {.name = "--debug",
     .form = ValueForm::kSwitch,
     .help = "show the debug panel (Ctrl)",
     .set = [](ToolArgs& a, const OptionValue&) { a.play.debugPanel = true; }},
    {.name = "--pause",
     .form = ValueForm::kSwitch,
     .help = "pause at MS (as key 0 does) before the picture",
     .set = [](ToolArgs& a, const OptionValue&) { a.pause = true; }},
    {.name = "--at",
     .valueName = "MS",
     .form = ValueForm::kReal,
     .low = 0,
     .high = 86400000,
     .unit = "ms",
     .help = "the chart time of the picture, at most one day",
     .set = [](ToolArgs& a, const OptionValue& v) { a.at_ms = v.number; }},
    {.name = "--fps",
     .valueName = "F",
     .form = ValueForm::kReal,
     .low = 1,
     .high = 1000,
     .help = "frames a second, to three decimals (59.94); the frame period is 1000 / F ms, in "
             "whole-ms steps as --frame-ms takes it, which may stand for it",
     .set =
         [](ToolArgs& a, const OptionValue& v) {
             // Kept as a fraction of thousandths: 59.94 becomes 59940/1000. Rounding matters
             // because the product may land just below the whole number, and a plain cast would
             // then lose a thousandth. The upper limit of 1000 gives 1000000, well inside int32_t.
             a.encode.fpsNum = static_cast<int32_t>(std::llround(v.number * 1000));
             a.encode.fpsDen = 1000;
             a.fpsGiven = true;
         },
     .initial = [](const ToolArgs& a) { return double(a.encode.fpsNum) / a.encode.fpsDen; }},
    {.name = "--scale",
     .valueName = "N",
     .form = ValueForm::kWhole,
     .low = 1,
     .high = 4,
     .help = "each pixel as N x N (nearest neighbour); H.264 and VP9 get one black column on "
             "the right when the width is odd (587 x 256 becomes 588 x 256)",
     .set = [](ToolArgs& a, const OptionValue& v) { a.encode.scale = Whole(v); },
     .initial = [](const ToolArgs& a) { return double(a.encode.scale); }},
    {.name = "--crf",
     .valueName = "N",
     .form = ValueForm::kWhole,
     .low = 0,
     .high = 63,
     .help = "constant quality, lower is better (H.264 up to 51, default 20; VP9 default 32)",
     .set = [](ToolArgs& a, const OptionValue& v) { a.encode.crf = Whole(v); }},
    {.name = "--bitrate",
     .valueName = "BPS",
     .form = ValueForm::kWhole,
     .low = 10000,
     .high = 1000000000,
     .unit = "bits a second",
     .help = "average video bit rate in place of --crf",
     .set = [](ToolArgs& a, const OptionValue& v) { a.encode.bitrate = Whole(v); }},
    {.name = "--preset",
     .valueName = "P",
     .form = ValueForm::kWord,
     .words = {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower",
               "veryslow", "placebo", "realtime", "good", "best"},
     .help = "H.264: x264's speed preset (default veryfast); VP9: realtime (default), good or "
             "best",
     .set = [](ToolArgs& a, const OptionValue& v) { a.encode.preset = v.word; }},
    {.name = "--lossless",
     .form = ValueForm::kSwitch,
     .help = ".mkv: FFV1 video that keeps every pixel of the 587 x 256 picture",
     .set = [](ToolArgs& a, const OptionValue&) { a.encode.lossless = true; }},
    {.name = "--quiet",
     .form = ValueForm::kSwitch,
     .help = "no progress line and no summary",
     .set = [](ToolArgs& a, const OptionValue&) { a.quiet = true; }},
    {.name = "--json",
     .form = ValueForm::kSwitch,
     .help = "print the findings as one JSON object in place of one line each",
     .set = [](ToolArgs& a, const OptionValue&) { a.json = true; }},
};

// The options render-wav and frame share.
#define CVK_PLAY_OPTIONS "--frame-ms", "--start-measure", "--speed", "--random", "--hidden"

// Options are named here by their exact text, and each name must have an entry in kToolOptions:
// CommandHelp and ParseToolArgs use the looked-up pointer without a null test. A required option
// belongs in required alone; listed in options too, it would appear twice in the usage and the
// help. The order of the names is the order in which they are printed.
const std::vector<ToolCommand> kToolCommands = {
    {.name = "dump",
     .summary = "load the chart as the player does and print it as one JSON object",
     .options = {"--random", "--start-measure", "--hidden", "--no-media", "--jobs"},
     .operands = {"CHART"}},
    {.name = "render-wav",
     .summary = "play the chart on a virtual clock and write what it sounded as 16-bit stereo WAV",
     .options = {CVK_PLAY_OPTIONS, "--rate", "--max-seconds", "--exact-timing"},
     .operands = {"CHART", "OUT.wav"}},
    {.name = "frame",
     .summary = "play the chart up to chart time MS and write the 587 x 256 picture as PNG",
     .options = {CVK_PLAY_OPTIONS, "--hispeed", "--skin", "--bga", "--effect", "--info",
                 "--separate", "--autoplay", "--debug", "--pause", "--exact-timing"},
     .operands = {"CHART", "OUT.png"},
     .required = {"--at"}},
    {.name = "render-video",
     .summary = "play the chart as frame and render-wav do and write its pictures and sound as "
                "one video: OUT.mp4 H.264 and AAC, OUT.webm VP9 and Opus (48000 Hz), OUT.mkv "
                "H.264 or with --lossless FFV1, and FLAC",
     .options = {CVK_PLAY_OPTIONS, "--hispeed", "--skin", "--bga", "--effect", "--info",
                 "--separate", "--autoplay", "--debug", "--exact-timing", "--fps", "--scale",
                 "--rate", "--crf", "--bitrate", "--preset", "--lossless", "--max-seconds",
                 "--quiet"},
     .operands = {"CHART", "OUT"}},
    {.name = "check",
     .summary = "read each chart as the player does and list what an author should fix: missing "
                "or undecodable media, names found only by the extension or letter-case "
                "fallback, text encodings, every #RANDOM branch; a FOLDER checks every chart in "
                "it and lists the media files no chart uses",
     .options = {"--json", "--jobs"},
     .operands = {"PATH..."},
     .repeatsLast = true,
     .exitText = "0 no error found; 1 an error found (a chart that holds no object is one); 2 a "
                 "path cannot be read or the arguments are wrong; 3 a chart ended in a fault that "
                 "the player would report."},
};

#undef CVK_PLAY_OPTIONS

// Whole values below 1e15 are printed with all their digits, since %g would turn the limit
// 86400000 into 8.64e+07. Anything else gets %g's six significant digits without trailing zeros,
// so 59.94 stays 59.94.
std::string Number(double v) {
    char buf[64];
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else
        std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Looks in both lists, because an option such as --at of frame stands in required and not in
// options.
bool Takes(const ToolCommand& command, const std::string& name) {
    auto same = [&](const char* o) { return name == o; };
    return std::any_of(command.options.begin(), command.options.end(), same) ||
           std::any_of(command.required.begin(), command.required.end(), same);
}

// A whole number in decimal, or in hex after 0x; no octal, so 010 is ten.
bool ParseWhole(const std::string& s, long long& out) {
    // Index of the first character behind an optional sign.
    size_t p = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    int base = 10;
    if (s.size() > p + 1 && s[p] == '0' && (s[p + 1] == 'x' || s[p + 1] == 'X')) {
        base = 16;
        p += 2;
    }
    // Catches a lone sign and a bare 0x, which have no digits.
    if (p >= s.size()) return false;
    // strtoll would itself skip spaces and take a sign, so the first digit is checked here: "- 5"
    // and "+-5" are refused. The cast to unsigned char is needed because the ctype functions are
    // undefined for negative values.
    const unsigned char first = static_cast<unsigned char>(s[p]);
    if (base == 16 ? !std::isxdigit(first) : !std::isdigit(first)) return false;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise look like one of its own.
    errno = 0;
    char* end = nullptr;
    // The whole text is passed, sign and prefix included, as strtoll accepts 0x in base 16. Naming
    // the base is what keeps 010 from being read as octal.
    out = std::strtoll(s.c_str(), &end, base);
    return errno == 0 && end && *end == '\0';
}

// Fills the field of v that belongs to the option's form: number, word or list. Empty text is
// refused for every form. On false, v may already hold a refused value or the first part of a
// list, so the caller has to discard it, as ParseToolArgs does by returning.
bool ParseValue(const ToolOption& o, const std::string& s, OptionValue& v) {
    if (s.empty()) return false;
    long long whole;
    switch (o.form) {
        case ValueForm::kSwitch:
            return false;
        case ValueForm::kWhole:
            // The order matters: whole has no value when ParseWhole refuses the text early, so the
            // limits may be compared only after it succeeded.
            if (!ParseWhole(s, whole) || whole < o.low || whole > o.high) return false;
            v.number = static_cast<double>(whole);
            return true;
        case ValueForm::kChoice:
            if (!ParseWhole(s, whole)) return false;
            v.number = static_cast<double>(whole);
            // The number must be one of those listed, not merely between them: for --effect 3
            // passes and 5 does not.
            return std::find(o.choices.begin(), o.choices.end(), whole) != o.choices.end();
        case ValueForm::kReal: {
            errno = 0;
            char* end = nullptr;
            const double d = std::strtod(s.c_str(), &end);
            // strtod also reads "inf" and "nan". The finite test keeps both out; the limits alone
            // would not, since --max-seconds has an infinite upper limit and NaN compares false
            // with everything. Trailing text such as "5s" fails on the end pointer.
            if (errno != 0 || !end || *end != '\0' || !std::isfinite(d)) return false;
            // With lowOpen the lower limit itself is excluded: --max-seconds refuses 0 but takes
            // 0.5.
            if (d < o.low || (o.lowOpen && d == o.low) || d > o.high) return false;
            v.number = d;
            return true;
        }
        case ValueForm::kWord:
            v.word = s;
            return std::any_of(o.words.begin(), o.words.end(),
                               [&](const char* w) { return s == w; });
        case ValueForm::kIntList: {
            size_t start = 0;
            // The comparison includes s.size() so that a trailing comma gets one more pass: for
            // "1,2," start reaches 4, the piece is empty and the list is refused. For "1,2" start
            // ends at 4, past the size of 3, and the loop stops.
            while (start <= s.size()) {
                size_t comma = s.find(',', start);
                if (comma == std::string::npos) comma = s.size();
                const std::string piece = s.substr(start, comma - start);
                if (piece.empty() || !ParseWhole(piece, whole) || whole < INT32_MIN ||
                    whole > INT32_MAX)
                    return false;
                v.list.push_back(static_cast<int32_t>(whole));
                start = comma + 1;
            }
            return true;
        }
    }
    return false;
}

// Gives "--fps F", or the bare name for an option without a value name, such as --quiet.
std::string OptionWord(const ToolOption& o) {
    return o.valueName ? std::string(o.name) + " " + o.valueName : std::string(o.name);
}

// `lead`, then `words` each after a space, wrapped before kWidth; the lines
// after the first start at column `indent`.
std::string Wrap(const std::string& lead, const std::vector<std::string>& words, size_t indent) {
    // out collects the finished lines and line the one being filled; the result ends in a newline
    // even when there are no words.
    std::string out, line = lead;
    bool fresh = lead.empty();  // nothing on the line yet but its indent
    for (const std::string& w : words) {
        // Lines stay at 79 characters or fewer: on a line of 70, a word of 8 still fits with its
        // space, and one of 9 moves down. A word too long for any line is not split but stands
        // alone, as the test on fresh prevents endless empty lines before it.
        if (!fresh && line.size() + 1 + w.size() >= kWidth) {
            out += line + "\n";
            line = std::string(indent, ' ');
            fresh = true;
        }
        line += (fresh ? "" : " ") + w;
        fresh = false;
    }
    return out + line + "\n";
}

// Cuts at spaces only; runs of spaces, and those at either end, yield no empty words. Wrap puts
// single spaces back between the words.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    size_t start = 0;
    while (start < text.size()) {
        size_t space = text.find(' ', start);
        if (space == std::string::npos) space = text.size();
        if (space > start) words.push_back(text.substr(start, space - start));
        start = space + 1;
    }
    return words;
}

// Optional options come first in brackets, then the operands, then the required options without
// brackets. An option and its value name form one word for Wrap, so "[--rate HZ]" is not torn
// across two lines. Later lines start under the first word: "usage: corvink-chart dump" is 25
// characters, so they are indented by 26.
std::string Synopsis(const ToolCommand& c, const char* lead) {
    std::vector<std::string> words;
    for (const char* name : c.options)
        if (const ToolOption* o = FindToolOption(name)) words.push_back("[" + OptionWord(*o) + "]");
    for (const char* operand : c.operands) words.push_back(operand);
    for (const char* name : c.required)
        if (const ToolOption* o = FindToolOption(name)) words.push_back(OptionWord(*o));
    const std::string head = std::string(lead) + kProgram + " " + c.name;
    return Wrap(head, words, head.size() + 1);
}

std::string OptionLines(const std::vector<const ToolOption*>& options) {
    std::string out;
    // A fresh ToolArgs holds the values that apply when nothing is given, so the defaults printed
    // here cannot drift from those in use.
    const ToolArgs defaults;
    for (const ToolOption* o : options) {
        std::string left = "  " + OptionWord(*o);
        // The help text starts at column 24, or one space behind an option too long for that. "
        // --start-measure M" has 19 characters and is padded to 24; the last space is taken off
        // again below, because Wrap adds one before the first word.
        left.resize(std::max<size_t>(left.size() + 1, 24), ' ');
        std::string text = o->help;
        // A switch has no range to show, and an integer list is explained by its help alone. An
        // option without initial, such as --crf, gets its range but no default, as its default
        // depends on the codec and is told in the help.
        if (o->form != ValueForm::kSwitch && o->form != ValueForm::kIntList) {
            text += "; " + RangeText(*o);
            if (o->initial) text += ", default " + Number(o->initial(defaults));
        }
        left.pop_back();
        out += Wrap(left, Words(text), 24);
    }
    return out;
}

// A command's own text replaces the common one entirely; null, which is also the default argument,
// selects the common text.
std::string ExitText(const char* own = nullptr) {
    if (own) return Wrap("Exit status:", Words(own), 0);
    return Wrap("Exit status:",
                Words("0 done; 1 the chart holds no object; 2 the chart cannot be read, the "
                      "arguments are wrong, the output cannot be written, or (render-wav) the "
                      "play is longer than the WAV file may hold; 3 the chart ended in a fault "
                      "that the player would report."),
                0);
}

}  // namespace

// The table is a vector built during static initialisation, so this must not be called from
// another file's static initialiser, where it may still be empty. The same holds for ToolCommands
// and the two lookups below.
const std::vector<ToolOption>& ToolOptions() {
    return kToolOptions;
}

const std::vector<ToolCommand>& ToolCommands() {
    return kToolCommands;
}

// Compares the full name, case included, with no abbreviations. The pointer leads into the
// constant table and stays valid while the program runs; null means there is no such option.
const ToolOption* FindToolOption(const std::string& name) {
    for (const ToolOption& o : kToolOptions)
        if (name == o.name) return &o;
    return nullptr;
}

// Null for an unknown name, which the caller has to test before using the result.
const ToolCommand* FindToolCommand(const std::string& name) {
    for (const ToolCommand& c : kToolCommands)
        if (name == c.name) return &c;
    return nullptr;
}

// The limits in words, shared by the help and the error messages. Choices read "0, 1, 3 or 7" and
// numbers "8000 to 192000 Hz". Switches, lists and words return early, as does the full 32-bit
// range, so a unit is added only to the remaining numbers and choices.
std::string RangeText(const ToolOption& o) {
    std::string text;
    switch (o.form) {
        case ValueForm::kSwitch:
            return "";
        case ValueForm::kIntList:
            return "whole numbers separated by commas";
        case ValueForm::kWord:
            for (size_t i = 0; i < o.words.size(); ++i) {
                if (i > 0) text += i + 1 == o.words.size() ? " or " : ", ";
                text += o.words[i];
            }
            return text;
        case ValueForm::kChoice:
            for (size_t i = 0; i < o.choices.size(); ++i) {
                if (i > 0) text += i + 1 == o.choices.size() ? " or " : ", ";
                text += std::to_string(o.choices[i]);
            }
            break;
        case ValueForm::kWhole:
        case ValueForm::kReal:
            if (o.form == ValueForm::kWhole && o.low == INT32_MIN && o.high == INT32_MAX)
                return "a 32-bit whole number";
            // An infinite upper limit is left unsaid: --max-seconds reads "more than 0 s".
            if (std::isinf(o.high))
                text = (o.lowOpen ? "more than " : "at least ") + Number(o.low);
            else
                text = Number(o.low) + " to " + Number(o.high);
            break;
    }
    if (o.unit) text += std::string(" ") + o.unit;
    return text;
}

// Reads the words from left to right and stops at the first fault; an empty result means success.
// The operands in out must be empty at the start, because their number is compared with what the
// command takes. After a fault, out keeps what was read before it. A bad value is the one fault
// returned without the trailing true.
ToolParse ParseToolArgs(const ToolCommand& command, const std::vector<std::string>& args,
                        ToolArgs& out) {
    std::vector<std::string> given;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" and an empty word count as operands. There is no end-of-options marker: "--"
        // is looked up like any option and reported as unknown, so a file called -x has to be
        // written ./-x.
        if (a.size() < 2 || a[0] != '-') {
            // With repeatsLast the operands may go on without limit, as for the paths of check.
            if (out.operands.size() == command.operands.size() && !command.repeatsLast)
                return {command.name + std::string(" takes ") +
                            std::to_string(command.operands.size()) +
                            (command.operands.size() == 1 ? " file" : " files") +
                            "; one too many: " + a,
                        true};
            out.operands.push_back(a);
            continue;
        }
        const ToolOption* o = FindToolOption(a);
        if (!o) return {"unknown option: " + a, true};
        if (!Takes(command, a)) return {command.name + std::string(" takes no ") + a, true};
        OptionValue value;
        // Switches skip ParseValue and carry this 1; their setters do not look at it.
        value.number = 1.0;
        if (o->form != ValueForm::kSwitch) {
            // The next word is the value whatever it begins with, so --hidden -1 works; what
            // matters is that a word is left.
            if (i + 1 >= args.size())
                return {a + " needs a value: " + o->valueName + ", " + RangeText(*o), true};
            const std::string& text = args[++i];
            if (!ParseValue(*o, text, value))
                return {"bad " + a + ": " + text + " (" + RangeText(*o) + ")"};
        }
        // Stored at once, so when an option is repeated the later value wins, except for --random,
        // which appends.
        o->set(out, value);
        given.push_back(a);
    }
    // Runs its body at most once, for the first operand left out: frame with a chart alone reports
    // that it needs OUT.png.
    for (size_t k = out.operands.size(); k < command.operands.size(); ++k)
        return {command.name + std::string(" needs ") + command.operands[k], true};
    // Checked last, so a missing file is reported before a missing option. The list of given names
    // is needed because a stored value does not tell whether it was typed or is a default.
    for (const char* name : command.required)
        if (std::find(given.begin(), given.end(), name) == given.end())
            return {command.name + std::string(" needs ") + OptionWord(*FindToolOption(name)),
                    true};
    return {};
}

std::string CommandUsage(const ToolCommand& command) {
    return Synopsis(command, "usage: ");
}

// The first command's line begins with "usage: " and the later ones with seven spaces, the same
// width, so the program names line up. The closing line takes over the indented lead.
std::string ToolUsage() {
    std::string out;
    const char* lead = "usage: ";
    for (const ToolCommand& c : kToolCommands) {
        out += Synopsis(c, lead);
        lead = "       ";
    }
    return out + lead + kProgram + " --help | --version\n";
}

std::string CommandHelp(const ToolCommand& command) {
    std::string out = CommandUsage(command) + "\n" +
                      Wrap(std::string(command.name) + ":", Words(command.summary), 0) +
                      "\nOptions:\n";
    std::vector<const ToolOption*> options;
    // Required options head the list. OptionLines dereferences these pointers, so the names in the
    // command table have to exist.
    for (const char* name : command.required) options.push_back(FindToolOption(name));
    for (const char* name : command.options) options.push_back(FindToolOption(name));
    return out + OptionLines(options) + "\n" + ExitText(command.exitText);
}

std::string ToolHelp() {
    std::string out = ToolUsage() + "\n";
    for (const ToolCommand& c : kToolCommands) {
        std::string name = std::string("  ") + c.name;
        name.resize(13, ' ');
        out += Wrap(name, Words(c.summary), 14);
    }
    out += "\nOptions (each command takes those its usage line names):\n";
    std::vector<const ToolOption*> options;
    // Pointers into the constant table, in its order; they remain valid because the table does not
    // change.
    for (const ToolOption& o : kToolOptions) options.push_back(&o);
    out += OptionLines(options);
    out += "\n" + std::string(kProgram) + " COMMAND --help shows one command's options.\n" +
           ExitText();
    // Commands whose exit status means something else follow the common text under their own name;
    // in the present table that is check.
    for (const ToolCommand& c : kToolCommands)
        if (c.exitText) out += Wrap(std::string(c.name) + ":", Words(c.exitText), 0);
    return out;
}

std::string ToolVersionText() {
    return std::string(kProgram) + " " + kVersionText + "\n";
}

}  // namespace cvk
