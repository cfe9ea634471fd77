/*
 * Checks charts by loading them as the player does, but into an offline mixer, and turns what each
 * load recorded into errors, warnings and notes. RunChartCheck takes files or folders;
 * CheckOneChart loads a chart once for each #RANDOM branch it opens, and MergeBranchFindings folds
 * the findings of those loads together. One App serves load after load, so its results must be
 * read before the next load starts, and it is replaced after a fault. The charts of a folder share
 * one set of used files, from which the unused media are told at the end. The findings then become
 * an exit status, plain text or JSON.
 */
#include "tools/chart_check.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <system_error>

#include "audio/sound_device.h"
#include "base/file_finder.h"
#include "base/text.h"
#include "chart/chart_loader.h"
#include "chart/chart_trace.h"
#include "shell/app.h"
#include "shell/module_states.h"
#include "tools/check_rules.h"
#include "tools/tool_load.h"

namespace cvk {

namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = "corvink-chart";

// The longest piece of a chart's text a finding quotes, in characters.
constexpr size_t kQuotedChars = 60;

// A line of 0 stands for a finding about the chart as a whole; the text output then leaves the
// number out and the JSON output writes null.
void Add(CheckFindings& out, CheckLevel level, const std::string& chart, int line,
         const std::string& branch, std::string text) {
    out.push_back({level, chart, line, branch, std::move(text)});
}

// ---- paths -------------------------------------------------------------------

bool IsChartName(const std::string& name) {
    const std::string ext = UpperAscii(GetExtension(name));
    return ext == "BMS" || ext == "BME" || ext == "BML" || ext == "PMS" || ext == "BMSON";
}

// The files a chart can name with #WAV or #BMP that the player decodes:
// sounds, pictures and movies. Other files (text, archives) are not
// reported as unused.
bool IsMediaName(const std::string& name) {
    static const char* const kExtensions[] = {"WAV",  "OGG", "FLAC", "MP3", "BMP",  "PNG", "JPG",
                                              "JPEG", "GIF", "TGA",  "MPG", "MPEG", "AVI", "MP4",
                                              "M4V",  "WMV", "WEBM", "MKV", "MOV",  "OGV", "FLV"};
    const std::string ext = UpperAscii(GetExtension(name));
    return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                       [&](const char* e) { return ext == e; });
}

// The path as one spelling, for comparing the files the loads used with
// those a folder holds.
std::string SamePath(const std::string& path) {
    // Works on the text alone: "a/./b/../c.wav" becomes "a/c.wav", while links are not resolved
    // and case is kept. Both sides of a comparison must go through here, or one file would count
    // as two.
    return fs::path(path).lexically_normal().string();
}

// `path` with `folder` left off the front when it starts with it.
std::string InFolder(const std::string& path, const std::string& folder) {
    // A plain prefix test, so folder needs its closing slash: "songs/a/" takes "songs/a/kick.wav"
    // to "kick.wav", but "songs/a" would leave "/kick.wav" and would also match "songs/ab/".
    if (!folder.empty() && path.compare(0, folder.size(), folder) == 0)
        return path.substr(folder.size());
    return path;
}

bool HasNonAscii(const std::string& s) {
    // Testing the top bit gives the same answer whether char is signed or not.
    return std::any_of(s.begin(), s.end(), [](char c) { return (c & 0x80) != 0; });
}

// Every chart under `folder` (links to folders are not followed, hidden
// entries skipped as the file finder skips them), in name order; and the
// media files there.
void WalkFolder(const std::string& folder, std::vector<std::string>& charts,
                std::vector<std::string>& media) {
    std::error_code ec;
    // An error here or while stepping on ends the walk without a message; the lists keep what was
    // found so far, which is nothing when the folder cannot be opened.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& e = *it;
        const std::string name = e.path().filename().string();
        if (!name.empty() && name[0] == '.') {
            // Must come before the step to the next entry: it keeps the walk out of a hidden
            // folder, where a bare continue would still descend.
            it.disable_recursion_pending();
            continue;
        }
        // Kept apart from ec, so that an entry whose kind cannot be read is skipped alone and does
        // not end the walk.
        std::error_code kindError;
        if (!e.is_regular_file(kindError)) continue;
        const std::string path = e.path().lexically_normal().string();
        if (IsChartName(name))
            charts.push_back(path);
        else if (IsMediaName(name))
            media.push_back(path);
    }
    // The file system returns entries in no fixed order; sorting makes two runs over the same
    // folder report alike.
    std::sort(charts.begin(), charts.end());
    std::sort(media.begin(), media.end());
}

bool ReadBytes(const std::string& path, std::string& bytes, std::string& reason) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // A stream that fails to open need not set errno. The fallback keeps the message from
        // reading as success.
        reason = std::strerror(errno ? errno : EACCES);
        return false;
    }
    std::ostringstream ss;
    // An empty file sets the fail bit on ss, not on in, so it counts as read, with empty bytes.
    ss << in.rdbuf();
    if (in.bad()) {
        reason = "read error";
        return false;
    }
    bytes = std::move(ss).str();
    return true;
}

// ---- text --------------------------------------------------------------------

// At most kQuotedChars characters of UTF-8 text, "..." after a cut.
std::string Quote(const std::string& text) {
    // Bytes that are not UTF-8 are replaced before counting, so the cut falls between two
    // characters and not inside one.
    const std::string valid = ValidUtf8(text);
    size_t i = 0, chars = 0;
    while (i < valid.size() && chars < kQuotedChars) {
        const size_t len = Utf8SequenceAt(valid, i);
        // A length of 0 counts as one byte; without that the loop would stand still.
        i += len ? len : 1;
        ++chars;
    }
    return "\"" + (i < valid.size() ? valid.substr(0, i) + "..." : valid) + "\"";
}

struct TextLine {
    int number = 0;
    std::string bytes;
};

// The lines of the file as an editor numbers them: CR LF, CR and LF each end
// one.
std::vector<TextLine> NonAsciiLines(const std::string& text, int& firstNotUtf8) {
    // Only lines with a non-ASCII byte are kept, as the others read the same in either encoding.
    // firstNotUtf8 stays 0 when no line fails as UTF-8.
    std::vector<TextLine> lines;
    firstNotUtf8 = 0;
    int number = 1;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        if (HasNonAscii(line)) {
            lines.push_back({number, line});
            if (firstNotUtf8 == 0 && !IsValidUtf8(line)) firstNotUtf8 = number;
        }
        if (end == text.size()) break;
        // CR LF must be stepped over as a pair, or it would count as two line ends. In "A\r\nB\rC"
        // the lines start at 0, 3 and 5 and are numbered 1, 2 and 3.
        pos = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        ++number;
    }
    return lines;
}

// ---- media -------------------------------------------------------------------

bool IsSizeRefusal(const std::string& problem) {
    // Goes by the wording of the message, so these two phrases have to stay in step with the texts
    // the loader writes.
    return problem.find("too large") != std::string::npos ||
           problem.find("memory budget") != std::string::npos;
}

std::string FileNameOf(const std::string& path) {
    return path.substr(static_cast<size_t>(LastPathSeparator(path)));
}

std::string WithoutExtension(const std::string& name) {
    // The extension comes without its dot, hence the extra 1: "kick.wav" has 8 characters, less 3,
    // less 1, leaving "kick".
    const std::string ext = GetExtension(name);
    return ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1);
}

std::string Slashes(std::string s) {
    // Charts may write "snd\kick.wav"; with the slashes turned, that compares equal to the path on
    // disk and raises no warning.
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// Reports how one named file fared: not loaded is an error, loaded under another spelling is a
// warning, loaded as written is nothing. A non-ASCII name is reported on top of either. An empty
// rec.file means that nothing was loaded, and used may be null when the caller does not look for
// unused files.
void CheckRecord(const MediaRecord& rec, const std::string& what, int line,
                 const std::string& folder, const std::string& chart, const std::string& branch,
                 CheckFindings& out, std::set<std::string>* used) {
    if (!rec.named) return;
    const std::string written = InFolder(rec.origin, folder);
    const std::string head = what + " " + Quote(written);
    if (rec.file.empty()) {
        // Every candidate was tried: none is an unused file.
        if (used && rec.refusal.find(": not opened: ") == std::string::npos) {
            clsFileFinder finder;
            finder.init(rec.origin);
            for (; finder.isExist(); finder.findNext())
                used->insert(SamePath(finder.getFullPath()));
        }
        std::string problem = MediaRecordProblem(rec, folder);
        // "does not decode: cannot decode: ..." would say it twice.
        const std::string decodeLead = "cannot decode: ";
        if (problem.compare(0, decodeLead.size(), decodeLead) == 0)
            problem.erase(0, decodeLead.size());
        // The same lead can follow a file name: "a.ogg: cannot decode: bad header" becomes "a.ogg:
        // bad header". The 2 steps over the colon and space, which stay.
        if (size_t p = problem.find(": " + decodeLead); p != std::string::npos)
            problem.erase(p + 2, decodeLead.size());
        std::string real;
        // The kinds are told apart by the message, in this order: not found, not allowed, too
        // large. Whatever is left counts as a decoding failure, so a new kind of message needs its
        // own test before the last branch.
        if (problem == kMediaNotFoundText) {
            const std::string folderPart = GetFolderName(rec.origin);
            const std::string name = FileNameOf(written);
            // Tells a missing folder from a missing file. Only the yes or no matters here; the
            // resolved path in real is not used.
            if (!ResolveChartFolder(folderPart, real))
                Add(out, CheckLevel::Error, chart, line, branch,
                    head + " resolves to no file: there is no folder " +
                        Quote(InFolder(folderPart, folder)));
            else
                Add(out, CheckLevel::Error, chart, line, branch,
                    head + " resolves to no file: neither " + name + " nor " +
                        WithoutExtension(name) + ".* under any other extension exists");
        } else if (problem.compare(0, 12, "not opened: ") == 0) {
            // A name the chart may not use (outside its folder): never looked for.
            Add(out, CheckLevel::Error, chart, 0, branch, head + " is " + problem);
        } else if (IsSizeRefusal(problem)) {
            Add(out, CheckLevel::Error, chart, line, branch,
                head + " is refused by the size limits: " + problem);
        } else {
            Add(out, CheckLevel::Error, chart, line, branch, head + " does not decode: " + problem);
        }
    } else {
        if (used) used->insert(SamePath(rec.file));
        const std::string disk = InFolder(rec.file, folder);
        const std::string wanted = Slashes(written);
        // File names are compared without case first. For "Kick.WAV" a loaded "kick.ogg" still
        // differs, so the extension fallback found it; a loaded "kick.wav" matches here and is
        // caught by the exact test below. That second test takes the whole path, so a folder
        // differing only in case is reported too.
        if (UpperAscii(FileNameOf(wanted)) != UpperAscii(FileNameOf(disk)))
            Add(out, CheckLevel::Warning, chart, line, branch,
                head + " is found only through the extension fallback: " + disk +
                    " is loaded (players without the fallback find no file)");
        else if (wanted != disk)
            Add(out, CheckLevel::Warning, chart, line, branch,
                head + " is found only by a case-insensitive match: " + disk +
                    " is loaded (fails on case-sensitive systems)");
    }
    // Stands outside both branches, so a missing file with such a name gets two findings.
    if (HasNonAscii(written))
        Add(out, CheckLevel::Warning, chart, line, branch,
            head +
                ": the file name is not ASCII (breaks on systems that read it in another "
                "encoding)");
}

// ---- one chart -----------------------------------------------------------------

// An upper bound of the draws one load can make: every draw is a line that
// holds "#RANDOM" or "#RONDAM".
size_t DrawBound(const std::string& bytes) {
    // Comment lines that hold the word are counted as well. That only makes the bound larger,
    // which does no harm, whereas a bound too small would leave draws without a value.
    const std::string upper = UpperAscii(bytes);
    size_t n = 0;
    for (const char* word : {"#RANDOM", "#RONDAM"})
        for (size_t p = upper.find(word); p != std::string::npos; p = upper.find(word, p + 1)) ++n;
    return n;
}

// How many values a #RANDOM of this range can draw: floor(u * range) + 1 for
// u in [0, 1). A range of 1 or less draws only 1.
int64_t BranchCount(double range) {
    // Written as a negation so that a range that is not a number also gives 1.
    if (!(range > 1.0)) return 1;
    // Capped before the cast, because a huge or infinite double does not fit an integer. The cap
    // also keeps every branch number within int32_t.
    if (range > 1e9) return 1000000000;
    // A range of 2.5 draws floor(u * 2.5) + 1, which is 1, 2 or 3, and ceil(2.5) is 3. A whole
    // range such as 3 gives itself.
    return static_cast<int64_t>(std::ceil(range));
}

// The application object of a check run; its sounds leave the offline
// mixer before it goes.
struct ReleasingDelete {
    void operator()(App* app) const {
        // The sounds go first because releasing them needs app->audio. An exception is swallowed
        // here: leaving a deleter, it would end the program when the pointer is destroyed, and the
        // App would not be deleted.
        try {
            ReleaseSounds(app->audio, app->chart.sounds);
        } catch (...) {
        }
        delete app;
    }
};
using CheckApp = std::unique_ptr<App, ReleasingDelete>;

CheckApp NewCheckApp() {
    // Owned from the first line, so the App is freed if opening the mixer throws.
    CheckApp app(new App);
    // Sounds decode into an offline mixer, as dump's do: no sound card.
    OpenOfflineSound(SoundStatesOf(*app), 44100);
    return app;
}

// A branch to load: the forced values of the draws up to and including the
// one it sets (the rest draw 1), and that draw's index and depth (-1 and 0:
// every block at branch 1).
struct BranchLoad {
    // Holds setIndex + 1 values: forcing the second draw to 3 after a first draw of 1 gives {1, 3}
    // with setIndex 1, and the opening load has none with -1.
    std::vector<int32_t> forced;
    int32_t setIndex = -1;
    int32_t setDepth = 0;
};

struct ChartResult {
    // Ends the check of this chart at once, while a fault only ends one branch. RunChartCheck
    // gathers both for the exit status.
    bool unreadable = false;
    bool fault = false;
};

// Works through a queue of branches: each load shows which draws it met, and these supply the
// further branches to try. app is taken by reference to the pointer because a fault replaces the
// App it holds. Findings reach out only at the end, after merging, so a chart that turns out
// unreadable adds none.
ChartResult CheckOneChart(CheckApp& app, const std::string& chart, const ChartCheckOptions& options,
                          CheckFindings& out, std::set<std::string>& used) {
    ChartResult result;
    std::string bytes, reason;
    if (!IsRegularFile(chart) || !ReadBytes(chart, bytes, reason)) {
        std::fprintf(stderr, "%s: cannot read %s%s%s\n", kProgram, chart.c_str(),
                     reason.empty() ? "" : ": ", reason.c_str());
        result.unreadable = true;
        return result;
    }
    const size_t bound = DrawBound(bytes) + 1;
    std::vector<CheckFindings> loads;
    std::deque<BranchLoad> queue{BranchLoad{}};
    int32_t checked = 0;
    bool more = false;
    while (!queue.empty()) {
        // checked can pass the limit in a single step, as the first load counts one for each draw
        // it met. Branches still waiting are then dropped and the note below says so.
        if (checked >= kMaxCheckedBranches) {
            more = true;
            break;
        }
        const BranchLoad branch = queue.front();
        queue.pop_front();
        ChartToolOptions load;
        load.decodeJobs = options.decodeJobs;
        load.randomValues.assign(branch.forced.begin(), branch.forced.end());
        // Fills up with ones, as many as the text can have draws and one more, so that every draw
        // after the forced ones takes branch 1 and none is left to chance.
        load.randomValues.insert(load.randomValues.end(), bound, 1);
        CheckFindings found;
        ToolLoadResult r;
        // How the reader takes each line, for the rules; the load starts it afresh.
        ChartReadTrace trace;
        // Points at a local of this pass, so it has to be cleared before the pass ends. The fault
        // path does without, since it discards the whole App.
        app->chart.load.trace = &trace;
        try {
            r = LoadChartForTool(*app, chart, load);
        } catch (const ProcedureError& e) {
            std::fprintf(stderr, "%s: %s: error %d in %s: %s\n", kProgram, chart.c_str(),
                         e.number(), e.procedure().c_str(), e.description().c_str());
            // The branch name must be taken before the App is replaced. It holds the draws made up
            // to the fault.
            Add(found, CheckLevel::Error, chart, 0, BranchName(app->chart.randomTrace),
                "the load ends in a fault: error " + std::to_string(e.number()) + " in " +
                    e.procedure() + ": " + e.description());
            result.fault = true;
            // The pass ends here without opening further branches from this load's draws; those
            // already waiting in the queue are still checked.
            loads.push_back(std::move(found));
            // What the fault left half done is not read again.
            app = NewCheckApp();
            ++checked;
            continue;
        }
        const std::string name = BranchName(app->chart.randomTrace);
        if (r == ToolLoadResult::kUnreadable) {
            app->chart.load.trace = nullptr;
            std::fprintf(stderr, "%s: cannot read %s\n", kProgram, chart.c_str());
            result.unreadable = true;
            return result;
        }
        if (r == ToolLoadResult::kRefused)
            Add(found, CheckLevel::Error, chart, 0, name,
                "the chart is refused: " + app->chart.loadError);
        if (r == ToolLoadResult::kNoObject && app->chart.loadError.empty())
            Add(found, CheckLevel::Error, chart, 0, name, "the chart holds no object");
        // Also runs for a refused or empty chart, so its media problems are listed beside the
        // error above. It reads the trace, which is therefore cleared only afterwards.
        CheckLoadedChart(*app, chart, name, found, &used);
        app->chart.load.trace = nullptr;
        loads.push_back(std::move(found));

        // The branches this load opens: with every block at 1, each other
        // branch of every block; with a branch set, each other branch of the
        // blocks inside it (deeper draws right after it).
        const auto& draws = app->chartTool.randomDraws;
        // The first load covers branch 1 of every block it met, so it counts as many branches as
        // there are draws, and at least 1. Two blocks side by side with ranges 3 and 2 count 2
        // here, then one each for the three loads that follow: 5, which is 3 + 2.
        checked += branch.setIndex < 0 ? std::max<int32_t>(1, int32_t(draws.size())) : 1;
        for (size_t k = size_t(branch.setIndex + 1); k < draws.size(); ++k) {
            // Stops at the first draw no deeper than the one set, because the load that queued
            // this branch has already opened that draw's branches. If A is set, with D inside it
            // and C beside it, D is opened and C is not; going on would load C's branches again
            // for every branch of A.
            if (branch.setIndex >= 0 && draws[k].depth <= branch.setDepth) break;
            const int64_t count = BranchCount(draws[k].range);
            for (int64_t v = 2; v <= count; ++v) {
                // Waiting branches count too, so the queue stays within the limit even for a block
                // of range 1000000000. The break leaves only this block; later ones stop here at
                // their first value.
                if (checked + int32_t(queue.size()) >= kMaxCheckedBranches) {
                    more = true;
                    break;
                }
                BranchLoad child;
                // The earlier draws are repeated as they fell, since other values could lead the
                // reader to different blocks before draw k. With draws 1, 1, 1, k = 1 and v = 3
                // the child forces {1, 3}.
                for (size_t i = 0; i < k; ++i) child.forced.push_back(draws[i].value);
                child.forced.push_back(static_cast<int32_t>(v));
                child.setIndex = static_cast<int32_t>(k);
                child.setDepth = draws[k].depth;
                queue.push_back(std::move(child));
            }
        }
    }
    CheckFindings merged = MergeBranchFindings(loads);
    if (more)
        Add(merged, CheckLevel::Note, chart, 0, "",
            "the #RANDOM blocks have more than " + std::to_string(kMaxCheckedBranches) +
                " branches in all; the first " + std::to_string(kMaxCheckedBranches) +
                " are checked");
    // Done once and after merging, because the bytes are the same for every branch. A bmson file
    // is left out.
    if (!IsBmsonPath(chart)) CheckChartText(bytes, chart, merged);
    out.insert(out.end(), merged.begin(), merged.end());
    return result;
}

// ---- output --------------------------------------------------------------------

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (char ch : ValidUtf8(s)) {
        // Without the unsigned type, bytes from 0x80 up could be negative, pass the test for
        // control characters and be escaped one by one instead of copied as UTF-8.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

}  // namespace

const char* CheckLevelName(CheckLevel level) {
    switch (level) {
        case CheckLevel::Error:
            return "error";
        case CheckLevel::Warning:
            return "warning";
        case CheckLevel::Note:
            // Note shares the return at the end with any value outside the three levels.
            break;
    }
    return "note";
}

std::string BranchName(const std::string& randomTrace) {
    // An empty name marks a finding tied to no branch, which the outputs show as no bracket or as
    // null.
    if (randomTrace.empty()) return {};
    std::string name = "#RANDOM";
    // Turns a trace of ">2>1" into "#RANDOM 2 1".
    for (char c : randomTrace) name += c == '>' ? ' ' : c;
    return name;
}

void CheckChartMedia(const App& app, const std::string& chart, const std::string& branch,
                     CheckFindings& out, std::set<std::string>* used) {
    const std::string& folder = app.chart.chartFolder;
    // A bmson chart names its files in sound_channels (ids 01 on, in order)
    // and bga_header (each header id a slot from 01 on).
    // Channels past the 1295th have the ids after the slices.
    const bool bmson = app.chart.bmson.active;
    // The line of each #WAVxx and #BMPxx the load obeyed last (the one in
    // force), where the load kept its trace.
    std::map<std::string, int> lineOf;
    if (const ChartReadTrace* trace = app.chart.load.trace)
        for (const TraceLine& t : trace->lines)
            if (t.use == TraceLineUse::kHeader && t.command.size() == 6 &&
                (t.command.compare(0, 4, "#WAV") == 0 || t.command.compare(0, 4, "#BMP") == 0))
                lineOf[t.command] = t.line;
    auto line = [&](const std::string& command) {
        auto it = lineOf.find(command);
        // A command the trace does not hold gives 0, which is no line. Without a trace that is so
        // for all of them.
        return it == lineOf.end() ? 0 : it->second;
    };
    const size_t slices = app.chart.bmson.slices.size();
    const std::vector<MediaRecord>& sounds = app.chartTool.soundRecords;
    for (size_t id = 0; id < sounds.size(); ++id) {
        // Channels are counted from 0 and ids from 1, so id 1 is channel 0. Past kIdCount the
        // slices lie in between: with 10 of them, id kIdCount + 10 is channel kIdCount - 1, the
        // next in order. For id 0 the subtraction wraps round, but the number only goes into the
        // text of a named record.
        const size_t channel = id < size_t{kIdCount} ? id - 1 : id - slices - 1;
        const std::string command = "#WAV" + ToBase36(static_cast<int32_t>(id), 2);
        CheckRecord(sounds[id], bmson ? "sound_channels[" + std::to_string(channel) + "]" : command,
                    bmson ? 0 : line(command), folder, chart, branch, out, used);
    }
    // With bgaMode 0 the picture records are passed over, so no finding about a picture comes from
    // them.
    if (app.settings.bgaMode != 0)
        for (int32_t id = 0; id < kIdCount; ++id) {
            const std::string command = "#BMP" + ToBase36(id, 2);
            CheckRecord(app.chartTool.imageRecords[size_t(id)],
                        bmson ? "bga_header picture " + std::to_string(id) : command, line(command),
                        folder, chart, branch, out, used);
        }
    // Pictures and sounds other players show from the header (the stage
    // picture, banner, preview) are the chart's too, though this player
    // does not load them: not unused files.
    if (const ChartReadTrace* trace = app.chart.load.trace; trace && used)
        for (const TraceLine& t : trace->lines)
            if (t.command == "#STAGEFILE" || t.command == "#BANNER" || t.command == "#BACKBMP" ||
                t.command == "#PREVIEW") {
                // Only the first match is marked as used, and a missing file raises no finding.
                // The folder and the name are joined as they are, so chartFolder has to bring its
                // own slash.
                clsFileFinder finder;
                finder.init(app.chart.chartFolder + t.parameter);
                if (finder.isExist()) used->insert(SamePath(finder.getFullPath()));
            }
    // What the reader left out of the chart besides its media.
    for (const LoadProblem& p : app.chartTool.loadReport.problems)
        if (p.kind == LoadProblemKind::kChart)
            Add(out, CheckLevel::Error, chart, 0, branch,
                (p.file.empty() ? std::string() : Quote(p.file) + ": ") + p.reason);
}

void CheckLoadedChart(const App& app, const std::string& chart, const std::string& branch,
                      CheckFindings& out, std::set<std::string>* used) {
    CheckChartMedia(app, chart, branch, out, used);
    // The rules of the chart's contents (definitions, notes, header, timing),
    // for a load that has objects and read with the trace on.
    if (const ChartReadTrace* trace = app.chart.load.trace; trace && app.chart.objectCount > 0)
        CheckChartRules(app.chart, *trace, chart, branch, out);
}

void CheckChartText(const std::string& bytes, const std::string& chart, CheckFindings& out) {
    const ChartTextEncoding encoding = ChartTextEncodingOf(bytes);
    // The mark is three bytes long. Left in place, it would make the first line count as non-ASCII
    // even in a file of plain ASCII.
    const std::string text = encoding == ChartTextEncoding::kUtf8Mark ? bytes.substr(3) : bytes;
    int firstNotUtf8 = 0;
    const std::vector<TextLine> lines = NonAsciiLines(text, firstNotUtf8);
    // ASCII reads the same either way.
    if (lines.empty()) return;
    switch (encoding) {
        case ChartTextEncoding::kUtf8Mark:
            Add(out, CheckLevel::Note, chart, 0, "",
                "the text is read as UTF-8: the file starts with a UTF-8 mark");
            break;
        case ChartTextEncoding::kUtf8:
            Add(out, CheckLevel::Note, chart, 0, "",
                "the text is read as UTF-8: the whole file is valid UTF-8");
            break;
        case ChartTextEncoding::kShiftJis:
            Add(out, CheckLevel::Note, chart, 0, "",
                "the text is read as Shift_JIS: line " + std::to_string(firstNotUtf8) +
                    " is not valid UTF-8");
            break;
    }
    for (const TextLine& line : lines) {
        // Only command lines are read; a comment may read any way.
        const size_t first = line.bytes.find_first_not_of(' ');
        // Spaces may stand before the "#", but a tab there makes the line count as no command.
        if (first == std::string::npos || line.bytes[first] != '#') continue;
        bool clean = true;
        const std::string sjis = FromCodePage932(line.bytes, &clean);
        // For a file read as UTF-8, bad bytes can turn up after a UTF-8 mark, which settles the
        // encoding whatever follows. A good line is still reported, because players that assume
        // Shift_JIS show something else.
        if (encoding != ChartTextEncoding::kShiftJis) {
            if (!IsValidUtf8(line.bytes))
                Add(out, CheckLevel::Warning, chart, line.number, "",
                    "bytes that are not UTF-8 read as \"?\": " + Quote(ValidUtf8(line.bytes)));
            else
                Add(out, CheckLevel::Warning, chart, line.number, "",
                    "reads " + Quote(line.bytes) + " in UTF-8 but " + Quote(sjis) +
                        " in Shift_JIS (players that read Shift_JIS show the latter)");
        } else if (IsValidUtf8(line.bytes)) {
            // One line elsewhere that is not UTF-8 makes the whole file Shift_JIS, and this line,
            // valid as UTF-8, is then read wrongly if it was meant as such. A line that decodes
            // cleanly and is not UTF-8 passes without a finding.
            Add(out, CheckLevel::Warning, chart, line.number, "",
                "reads " + Quote(sjis) + " in Shift_JIS, as the file is read, but " +
                    Quote(line.bytes) + " in UTF-8 (UTF-8 text in a Shift_JIS file)");
        } else if (!clean) {
            Add(out, CheckLevel::Warning, chart, line.number, "",
                "decodes in neither Shift_JIS nor UTF-8: reads " + Quote(sjis));
        }
    }
}

CheckFindings MergeBranchFindings(const std::vector<CheckFindings>& loads) {
    // The branch is left out on purpose: findings that differ only in it are the same finding met
    // in several loads.
    auto key = [](const CheckFinding& f) {
        return std::to_string(int(f.level)) + "\n" + f.chart + "\n" + std::to_string(f.line) +
               "\n" + f.text;
    };
    std::map<std::string, size_t> loadsWith;
    for (const CheckFindings& load : loads) {
        // Counts a finding once per load however often it occurs there; otherwise repeats in one
        // load could add up to the number of loads and look common to all.
        std::set<std::string> seen;
        for (const CheckFinding& f : load)
            if (seen.insert(key(f)).second) ++loadsWith[key(f)];
    }
    CheckFindings out;
    std::set<std::string> emitted;
    for (const CheckFindings& load : loads) {
        for (const CheckFinding& f : load) {
            const std::string k = key(f);
            // With three loads, a finding met in all three is written once with no branch, and one
            // met in two is written once for each of its branch names. A chart with a single load
            // therefore loses its branch names altogether. The order is that of first appearance.
            if (loadsWith[k] == loads.size()) {
                if (!emitted.insert(k).second) continue;
                CheckFinding common = f;
                common.branch.clear();
                out.push_back(std::move(common));
            } else if (emitted.insert(k + "\n" + f.branch).second) {
                out.push_back(f);
            }
        }
    }
    return out;
}

ChartCheckRun RunChartCheck(const std::vector<std::string>& paths,
                            const ChartCheckOptions& options) {
    ChartCheckRun run;
    CheckApp app = NewCheckApp();
    for (const std::string& path : paths) {
        std::error_code ec;
        // The error code form does not throw, so a path that cannot be looked up ends in a message
        // and the remaining paths are still checked.
        const fs::file_status status = fs::status(path, ec);
        if (fs::is_directory(status)) {
            std::vector<std::string> charts, media;
            WalkFolder(path, charts, media);
            // Fresh for each folder and shared by its charts, so a sound is unused only when none
            // of them takes it. A chart from another path on the command line does not count.
            std::set<std::string> used;
            bool whole = true;  // every chart of the folder was read to its end
            for (const std::string& chart : charts) {
                run.charts.push_back(chart);
                const ChartResult r = CheckOneChart(app, chart, options, run.findings, used);
                run.unreadable = run.unreadable || r.unreadable;
                run.fault = run.fault || r.fault;
                whole = whole && !r.unreadable && !r.fault;
            }
            if (charts.empty())
                Add(run.findings, CheckLevel::Warning, path, 0, "", "the folder holds no chart");
            // A chart not read to its end may use any of them.
            if (!whole) continue;
            for (const std::string& file : media)
                if (!used.count(SamePath(file)))
                    Add(run.findings, CheckLevel::Note, file, 0, "",
                        "no chart of " + Quote(path) + " uses this file");
            continue;
        }
        if (!fs::is_regular_file(status)) {
            std::fprintf(stderr, "%s: cannot read %s: %s\n", kProgram, path.c_str(),
                         fs::exists(status) ? "not a file or folder"
                                            : std::strerror(ec ? ec.value() : ENOENT));
            run.unreadable = true;
            continue;
        }
        // Filled but not read: for a single file the other charts of its folder are not looked at,
        // so nothing can be said about unused files.
        std::set<std::string> used;
        run.charts.push_back(path);
        const ChartResult r = CheckOneChart(app, path, options, run.findings, used);
        run.unreadable = run.unreadable || r.unreadable;
        run.fault = run.fault || r.fault;
    }
    return run;
}

int ChartCheckStatus(const ChartCheckRun& run) {
    // The gravest outcome wins: 3 for a fault, 2 for something unreadable, 1 for an error finding.
    // Warnings and notes alone still give 0.
    if (run.fault) return 3;
    if (run.unreadable) return 2;
    for (const CheckFinding& f : run.findings)
        if (f.level == CheckLevel::Error) return 1;
    return 0;
}

std::string FormatCheckText(const CheckFindings& findings) {
    std::string out;
    for (const CheckFinding& f : findings) {
        out += f.chart;
        // A full line reads "a.bms:12: error: [#RANDOM 2] text"; the line number and the bracket
        // drop out when they do not apply.
        if (f.line > 0) out += ":" + std::to_string(f.line);
        out += std::string(": ") + CheckLevelName(f.level) + ": ";
        if (!f.branch.empty()) out += "[" + f.branch + "] ";
        out += ValidUtf8(f.text) + "\n";
    }
    return out;
}

std::string FormatCheckJson(const ChartCheckRun& run) {
    std::string out = "{\"charts\":[";
    for (size_t i = 0; i < run.charts.size(); ++i)
        out += (i ? "," : "") + JsonString(run.charts[i]);
    out += "],\"findings\":[";
    // Indexed by the value of the level, and the totals at the end read 0, 1 and 2 as errors,
    // warnings and notes. The order in CheckLevel must match, and a fourth level would need a
    // larger array.
    int counts[3] = {0, 0, 0};
    for (size_t i = 0; i < run.findings.size(); ++i) {
        const CheckFinding& f = run.findings[i];
        ++counts[int(f.level)];
        out += i ? ",\n" : "\n";
        out += std::string("{\"level\":\"") + CheckLevelName(f.level) +
               "\",\"chart\":" + JsonString(f.chart) +
               ",\"line\":" + (f.line > 0 ? std::to_string(f.line) : "null") +
               ",\"branch\":" + (f.branch.empty() ? "null" : JsonString(f.branch)) +
               ",\"text\":" + JsonString(f.text) + "}";
    }
    out += "],\"errors\":" + std::to_string(counts[0]) +
           ",\"warnings\":" + std::to_string(counts[1]) +
           ",\"notes\":" + std::to_string(counts[2]) + "}\n";
    return out;
}

}  // namespace cvk
