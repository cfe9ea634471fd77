/*
 * Checks the contents of a chart against rules and appends a finding for each problem.
 * CheckChartRules is the entry: for a chart that is not bmson it walks the trace's lines in file
 * order, judging each line and collecting headers and definitions, then checks those against the
 * objects; the note and timing checks run for every chart. A Rules object carries the shared
 * inputs and the output list to each check. Many checks compare the objects as read
 * (sortedObjects) with the final list (chartObjects), taking index i to be the same object in
 * both.
 */
#include "tools/check_rules.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "base/error.h"
#include "base/numeric.h"
#include "base/text.h"
#include "chart/chart_loader.h"
#include "chart/chart_util.h"

namespace cvk {

namespace {

// ---- naming --------------------------------------------------------------

std::string IdText(int32_t id) {
    return ToBase36(id, 2);
}

// Lane index within a side (lane - 9 or lane - 18): keys 1-5, keys 6-7, the
// spare lane, the scratch.
constexpr std::array<const char*, 9> kLaneNames = {"key 1", "key 2", "key 3", "key 4",  "key 5",
                                                   "key 6", "key 7", "spare", "scratch"};
// The second character of the chart channel of each lane index.
constexpr std::array<char, 9> kLaneDigits = {'1', '2', '3', '4', '5', '8', '9', '7', '6'};

// Lanes 9 to 17 are side 1 and 18 to 26 are side 2, so lane 26 gives (26 - 9) % 9 = 8, "2P
// scratch". The lane must be a lane channel, because the index is not checked.
std::string LaneName(int32_t lane) {
    const bool side1 = lane <= 17;
    return std::string(side1 ? "1P " : "2P ") + kLaneNames[static_cast<size_t>((lane - 9) % 9)];
}

// The chart channel an object of `lane` and `kind` (as read) was written on.
std::string ChannelText(int32_t channel, int32_t kind) {
    // Rebuilds the two characters as written in the chart. Lane 14 has index 5 and digit 8, so a
    // normal note there is 18, a long-note object 58 and a mine D8; lane 23 is the same key on
    // side 2 and gives 28.
    if (IsLaneChannel(channel)) {
        const bool side1 = channel <= 17;
        char first = side1 ? '1' : '2';
        if (kind == kKindLongStart) first = side1 ? '5' : '6';
        if (kind == kKindMine) first = side1 ? 'D' : 'E';
        return {first, kLaneDigits[static_cast<size_t>((channel - 9) % 9)]};
    }
    switch (channel) {
        case kChBgm:
            return "01";
        case kChBpmDirect:
            return "03";
        case kChBgaBase:
            return "04";
        case kChBgaPoor:
            return "06";
        case kChBgaLayer:
            return "07";
        case kChBpmTable:
            return "08";
        case kChStop:
            return "09";
        default:
            return "--";
    }
}

// Takes the list by value because it sorts it and drops repeats: two objects written on the same
// line give one number. Callers pass at least one line; an empty list would give "line " with no
// number.
std::string LinesText(std::vector<int32_t> lines) {
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    std::string s = lines.size() > 1 ? "lines " : "line ";
    // A long list shows its first lines and its last.
    constexpr size_t kShown = 5;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines.size() > kShown + 1 && i == kShown) {
            s += ", ...";
            i = lines.size() - 1;
        }
        if (i > 0) s += i + 1 == lines.size() ? " and " : ", ";
        s += std::to_string(lines[i]);
    }
    return s;
}

std::string Plural(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// ---- what the rules share -----------------------------------------------

struct Rules {
    // The members are references, so the model, the trace, both strings and the output list must
    // outlive this object. They also let add() append to out although the checks receive a const
    // Rules.
    const ChartModel& m;
    const ChartReadTrace& t;
    const std::string& chart;
    const std::string& branch;
    CheckFindings& out;

    // Texts quote pieces of lines cut at byte counts (ids, channels): a
    // piece of a character of another script becomes U+FFFD.
    void add(CheckLevel level, int32_t line, const std::string& text) const {
        out.push_back({level, chart, line, branch, ValidUtf8(text)});
    }
    // The line of entry i of the final (sorted) object list.
    int32_t lineOfSorted(size_t i) const {
        // In sortedObjects link holds the object's index in reading order, which is what lineOf
        // takes. In the final list link joins the two ends of a long note, so the two must not be
        // exchanged here. Past the end the answer is 0, no line.
        return i < t.sortedObjects.size() ? t.lineOf(t.sortedObjects[i].link) : 0;
    }
    // An index past the final list counts as deleted, so callers need no bounds test of their own.
    bool deleted(size_t i) const {
        return i >= m.chartObjects.size() || m.chartObjects[i].channel == kChDeleted;
    }
};

// The end of a long note and a mine start no sound here. Both the silent-id check and the first
// and last sound times depend on this choice.
bool StartsSound(const ChartObject& o) {
    if (o.channel == kChBgm) return true;
    return IsLaneChannel(o.channel) && (o.kind == kKindNormal || o.kind == kKindLongStart);
}

bool Timed(const ChartObject& o) {
    return o.channel != kChDeleted && o.time != kTimeNotComputed;
}

// ---- header and ignored lines ----------------------------------------------

bool IsDataShaped(const std::string& command) {
    // Accepts "#", three digits and at least two more characters, as in #00111. Callers rely on
    // the length to take the channel with substr(4, 2); whether those two characters form a known
    // channel is not tested.
    if (command.size() < 6 || command[0] != '#') return false;
    for (size_t i = 1; i <= 3; ++i)
        if (!std::isdigit(static_cast<unsigned char>(command[i]))) return false;
    return true;
}

// Commands of other players that this one does not read: a note each.
bool IsOtherPlayersCommand(const std::string& command) {
    static const std::set<std::string> kWhole = {
        "#SUBTITLE",  "#SUBARTIST", "#BANNER",  "#BACKBMP",   "#DIFFICULTY", "#EXRANK",
        "#PREVIEW",   "#LNTYPE",    "#LNMODE",  "#MAKER",     "#COMMENT",    "#CHARFILE",
        "#VIDEOFILE", "#MIDIFILE",  "#POORBGA", "#DEFEXRANK", "#ENDRANDOM",  "#BGM",
        "#CHARSET",   "#EMAIL",     "#URL",     "#MOVIE",     "#VOLUME",     "#WAVCMD"};
    static const std::set<std::string> kWithId = {"#EXBPM",        "#EXWAV", "#EXBMP", "#ARGB",
                                                  "#SCROLL",       "#SPEED", "#TEXT",  "#SONG",
                                                  "#CHANGEOPTION", "#SEEK",  "#SWBGA", "#EXRANK"};
    if (kWhole.count(command)) return true;
    // The last two characters are taken as an id and the rest is looked up, so #EXWAV0A is found
    // as #EXWAV.
    return command.size() > 3 && kWithId.count(command.substr(0, command.size() - 2)) != 0;
}

// Branch commands of other players: ignored here, so the lines they govern
// are read as if they were not there.
bool IsUnreadBranchCommand(const std::string& command) {
    static const std::set<std::string> kBranch = {"#ELSE",   "#ELSEIF",    "#SETRANDOM",
                                                  "#SWITCH", "#SETSWITCH", "#CASE",
                                                  "#SKIP",   "#DEF",       "#ENDSW"};
    return kBranch.count(command) != 0;
}

// Channels of other players (invisible notes, more BGA layers, volumes,
// texts, judge ranks, scroll speeds): a note each.
bool IsOtherPlayersChannel(const std::string& channel) {
    // Expects two characters, since both are indexed below. Upper-casing first lets "sc" match
    // "SC".
    const std::string c = UpperAscii(channel);
    if ((c[0] == '3' || c[0] == '4') && c[1] >= '1' && c[1] <= '9') return true;
    static const std::set<std::string> kOthers = {"05", "0A", "0B", "0C", "0D", "0E",
                                                  "17", "27", "57", "67", "97", "98",
                                                  "99", "A0", "D7", "E7", "SC", "SP"};
    return kOthers.count(c) != 0;
}

// The order of the tests decides the message. A tab is looked for early because it stays inside
// the command text: "#TITLE", a tab and a name would otherwise be reported as an unknown command.
// A data-shaped line is judged by its channel and does not reach the command lists.
void CheckUnreadLine(const Rules& r, const TraceLine& l) {
    const std::string& c = l.command;
    if (c == "#END") {
        r.add(CheckLevel::Warning, l.line, "#END without IF is ignored");
    } else if (c.find('\t') != std::string::npos) {
        r.add(CheckLevel::Warning, l.line,
              "a tab does not separate a command from its value: the line is ignored");
    } else if (IsDataShaped(c)) {
        const std::string channel = c.substr(4, 2);
        if (IsOtherPlayersChannel(channel))
            r.add(CheckLevel::Note, l.line,
                  "channel " + UpperAscii(channel) + " is not read by this player");
        else
            r.add(CheckLevel::Warning, l.line,
                  "unknown channel " + UpperAscii(channel) + ": the line is ignored");
    } else if (IsUnreadBranchCommand(c)) {
        r.add(CheckLevel::Warning, l.line,
              c + " is not read by this player: the lines it governs are read as if it were not "
                  "there");
    } else if (IsOtherPlayersCommand(c)) {
        r.add(CheckLevel::Note, l.line, c + " is not read by this player");
    } else {
        r.add(CheckLevel::Warning, l.line, "unknown command " + c + ": the line is ignored");
    }
}

bool IsHex2(const std::string& pair) {
    return std::isxdigit(static_cast<unsigned char>(pair[0])) &&
           std::isxdigit(static_cast<unsigned char>(pair[1]));
}

// Starts from the issue the reader recorded for the line. A line with an issue gets its one
// finding and returns; the checks of the data itself run for lines the reader took without one.
void CheckDataLine(const Rules& r, const TraceLine& l) {
    const std::string& c = l.command;
    const std::string& p = l.parameter;
    switch (l.issue) {
        case DataLineIssue::kShortCommand:
        case DataLineIssue::kUnknownChannel:
            CheckUnreadLine(r, l);
            return;
        case DataLineIssue::kMeasureRange:
            r.add(CheckLevel::Warning, l.line,
                  "measure " + c.substr(1, 3) + " is outside 000 to 999: the line is ignored");
            return;
        case DataLineIssue::kLengthIgnored:
            r.add(CheckLevel::Warning, l.line,
                  "measure length " + p + " is not above 0: the measure keeps its length");
            return;
        case DataLineIssue::kNone:
            break;
    }
    // The line is still obeyed, so the checks go on after this finding. #00111X, for instance, is
    // read as measure 001 channel 11.
    if (c.size() > 6)
        r.add(CheckLevel::Warning, l.line,
              "characters after the channel are ignored: read as measure " + c.substr(1, 3) +
                  " channel " + c.substr(4, 2));
    int32_t kind = 0;
    const int16_t code = MapChannel(Base36ToLong(c.substr(4, 2)), kind);
    // The parameter of a measure length is one number, not a row of pairs. Without this return a
    // length such as 1.5 would be reported for an odd number of characters.
    if (code == kChMeasureLength) return;
    if (p.size() < 2) {
        r.add(CheckLevel::Warning, l.line, "a data line with no data: it holds no object");
        return;
    }
    if (p.size() % 2 != 0)
        r.add(CheckLevel::Warning, l.line,
              "an odd number of data characters: the last one (" + p.substr(p.size() - 1) +
                  ") is ignored");
    // Channel 03 holds tempos as hexadecimal pairs. 1G is a base-36 number above 0 but not
    // hexadecimal, so it is reported, while the empty pair 00 is passed over. The loop stops at
    // the first such pair, which gives one finding a line.
    if (code == kChBpmDirect) {
        for (size_t i = 0; i + 1 < p.size(); i += 2) {
            const std::string pair = p.substr(i, 2);
            if (pair != "00" && Base36ToLong(pair) > 0 && !IsHex2(pair)) {
                r.add(CheckLevel::Warning, l.line,
                      "tempo " + pair + " on channel 03 is not hexadecimal: it is ignored");
                break;
            }
        }
    }
}

// The last obeyed line of each header command.
struct HeaderLines {
    // The pointers refer to entries of trace.lines, so the trace must stay unchanged while this
    // map is in use. A later line of the same command replaces the earlier one.
    std::map<std::string, const TraceLine*> last;
    const TraceLine* of(const std::string& command) const {
        auto it = last.find(command);
        return it == last.end() ? nullptr : it->second;
    }
};

void CheckHeaderValues(const Rules& r, const HeaderLines& h) {
    struct Required {
        const char* command;
        const char* missing;
    };
    static constexpr Required kRequired[] = {
        {"#TITLE", "the title line shows \"No Title\""},
        {"#ARTIST", "the title line shows \"Unknown Artist\""},
        {"#BPM", "the chart plays at 130 BPM"},
        {"#PLAYLEVEL", "the level shows 0"},
        {"#RANK", "it is judged as NORMAL"},
    };
    for (const Required& q : kRequired) {
        const TraceLine* l = h.of(q.command);
        if (!l)
            r.add(CheckLevel::Warning, 0, std::string("no ") + q.command + ": " + q.missing);
        else if (TrimBlanks(l->parameter).empty())
            r.add(CheckLevel::Warning, l->line, std::string(q.command) + " is empty: " + q.missing);
    }
    const int32_t defaultTotal = r.m.noteCount[0] + 200;
    // Covers the missing command only. A #TOTAL of 0 leads to the same default and is reported by
    // CheckHeaderLine. With 1000 notes the default is 1200.
    if (!h.of("#TOTAL"))
        r.add(
            CheckLevel::Note, 0,
            "no #TOTAL: the gauge total is the notes + 200 (" + std::to_string(defaultTotal) + ")");
}

// The number the reader's LeadingNumber gives for `p`. Where that is too large
// (LeadingNumber raises Overflow) it reads as an infinity of the sign the text
// starts with: the reader meets the overflow only on the lines it takes a
// number from, where the load has already ended in that fault, and a line it
// reads otherwise (a #BGA's fields, which LeadingNumber would run together)
// must not end the check.
double NumberOf(const std::string& p) {
    try {
        return LeadingNumber(p);
    } catch (const RuntimeError&) {
        // Blanks before the sign are skipped, so an overflowing "-1e999" becomes minus infinity
        // and still meets the tests for values below 0.
        const size_t first = p.find_first_not_of(" \t");
        return first != std::string::npos && p[first] == '-' ? -HUGE_VAL : HUGE_VAL;
    }
}

// Judges each header line on its own, including one that a later line of the same command
// replaces. A command without a rule here gives no finding.
void CheckHeaderLine(const Rules& r, const TraceLine& l) {
    const std::string& c = l.command;
    const std::string& p = l.parameter;
    const double v = NumberOf(p);
    double whole = 0;
    if (c == "#BPM") {
        // A negative tempo is a timing finding: timing ends there.
        if (v == 0)
            r.add(CheckLevel::Warning, l.line,
                  "#BPM " + p + " is no tempo: it is ignored, the chart plays at 130 BPM");
    } else if (c == "#PLAYLEVEL") {
        // Both conditions are needed: 0 also has the value 0 but parses as a whole number, and
        // text that does not parse but has a nonzero leading number still shows a level.
        if (!ParseWholeNumber(p, whole) && v == 0)
            r.add(CheckLevel::Warning, l.line, "#PLAYLEVEL " + p + " is not a number: it shows 0");
        else if (v < 0)
            r.add(CheckLevel::Warning, l.line, "#PLAYLEVEL " + p + " is below 0");
    } else if (c == "#RANK") {
        // The rank is rounded before the range test, and halves go to the even neighbour: 2.5
        // becomes 2 and passes, 3.5 becomes 4 and is reported.
        const double rank = RoundHalfEven(v);
        if (rank < 0 || rank > 3)
            r.add(CheckLevel::Warning, l.line,
                  "#RANK " + p +
                      " is out of range (0 to 3): the panel shows ERROR and it is "
                      "judged as EASY");
    } else if (c == "#TOTAL") {
        if (v < 0)
            r.add(CheckLevel::Warning, l.line, "#TOTAL " + p + " is below 0");
        else if (v == 0)
            r.add(CheckLevel::Note, l.line,
                  "#TOTAL " + p + " is 0: the gauge total is the notes + 200 (" +
                      std::to_string(r.m.noteCount[0] + 200) + ")");
    } else if (c == "#PLAYER") {
        // Rounded in the same way, so 0.5 becomes 0 and is reported while 4.5 becomes 4 and
        // passes.
        const double player = RoundHalfEven(v);
        if (player < 1 || player > 4)
            r.add(CheckLevel::Warning, l.line, "#PLAYER " + p + " is out of range (1 to 4)");
    } else if (c == "#VOLWAV") {
        if (v < 0) r.add(CheckLevel::Warning, l.line, "#VOLWAV " + p + " is below 0");
    } else if (c == "#LNOBJ") {
        const int32_t id = Base36ToLong(p);
        // The length is tested as well as the value, because a single character can also convert
        // to a number in range.
        if (p.size() != 2 || id <= 0 || id >= kIdCount)
            r.add(CheckLevel::Warning, l.line,
                  "#LNOBJ " + p + " is not an id 01 to ZZ: no object ends a long note by it");
    }
}

// ---- definitions and ids -----------------------------------------------------

enum DefKind { kWav, kBmp, kBga, kBpm, kStop, kDefKinds };
// Indexed by DefKind, so the order has to follow the enum.
constexpr std::array<const char*, kDefKinds> kDefNames = {"#WAV", "#BMP", "#BGA", "#BPM", "#STOP"};

// The two vectors run in parallel: origins[i] is the path that lines[i] names. LoadedLine depends
// on this, so an entry must be added to both.
struct Definition {
    std::vector<int32_t> lines;
    std::vector<std::string> origins;  // #WAV, #BMP: the path each line names
};

// For each kind there is one slot per id, made in the constructor. A slot with no lines means that
// the id is not defined, and a slot with two or more is a duplicate.
struct Definitions {
    std::array<std::vector<Definition>, kDefKinds> defs;
    // Ids that lines of blocks not taken use, by table: a definition those
    // use is not reported unused.
    std::array<std::vector<bool>, kDefKinds> usedElsewhere;
    Definitions() {
        for (auto& d : defs) d.resize(kIdCount);
        for (auto& u : usedElsewhere) u.assign(kIdCount, false);
    }
    bool defined(DefKind k, int32_t id) const {
        return id >= 0 && id < kIdCount && !defs[k][static_cast<size_t>(id)].lines.empty();
    }
};

int DefKindOf(const std::string& prefix) {
    for (int k = 0; k < kDefKinds; ++k)
        if (prefix == kDefNames[static_cast<size_t>(k)]) return k;
    return -1;
}

// A header line of an id command: records it, or says why it is ignored.
void ReadDefinition(const Rules& r, const TraceLine& l, const std::string& wavPath,
                    Definitions& d) {
    const std::string& c = l.command;
    if (c.size() < 3) return;
    // Splits off a two-character id: #WAV0A gives #WAV and 0A. The plain #BPM splits into #B and
    // PM, which matches no kind, so the start tempo is not taken for a table entry.
    const int kind = DefKindOf(c.substr(0, c.size() - 2));
    if (kind < 0) return;
    const std::string idText = c.substr(c.size() - 2);
    const int32_t id = Base36ToLong(idText);
    if (id < 0 || id >= kIdCount) {
        r.add(CheckLevel::Warning, l.line,
              "id " + idText + " is not 00 to ZZ: the line is ignored");
        return;
    }
    // Id 00 is refused for tempos and stops alone. #WAV00 and #BMP00 are real entries: the mine
    // sound and the poor picture.
    if ((kind == kBpm || kind == kStop) && id == 0) {
        r.add(CheckLevel::Warning, l.line, c + " is ignored: id 00 names no entry");
        return;
    }
    double whole = 0;
    if (kind == kStop && !ParseWholeNumber(l.parameter, whole)) {
        r.add(CheckLevel::Warning, l.line,
              c + " " + l.parameter + " is not a whole number of ticks: the line is ignored");
        return;
    }
    Definition& def = d.defs[static_cast<size_t>(kind)][static_cast<size_t>(id)];
    def.lines.push_back(l.line);
    // The path is built with the #PATH_WAV in force at this line, so that it can later be compared
    // with the name of the loaded file. It is stored for every kind to keep both vectors the same
    // length, though only sounds and pictures use it.
    def.origins.push_back(wavPath + l.parameter);
}

// The ids a line of a block not taken would use.
void NoteSkippedUse(const TraceLine& l, Definitions& d) {
    // Definitions inside a skipped block are not recorded; only its data lines count. A mine's
    // value is no sound id, so mines mark nothing.
    if (!IsDataShaped(l.command)) return;
    int32_t kind = 0;
    const int16_t code = MapChannel(Base36ToLong(l.command.substr(4, 2)), kind);
    int table = -1;
    if (code == kChBgm || (IsLaneChannel(code) && kind != kKindMine)) table = kWav;
    if (code == kChBgaBase || code == kChBgaPoor || code == kChBgaLayer) table = kBmp;
    if (code == kChBpmTable) table = kBpm;
    if (code == kChStop) table = kStop;
    if (table < 0) return;
    for (size_t i = 0; i + 1 < l.parameter.size(); i += 2) {
        const int32_t id = Base36ToLong(l.parameter.substr(i, 2));
        if (id <= 0 || id >= kIdCount) continue;
        d.usedElsewhere[static_cast<size_t>(table)][static_cast<size_t>(id)] = true;
        // A picture object may name a #BGA or a #BMP. Which one applies is not worked out for a
        // skipped line, so the id is marked in both tables.
        if (table == kBmp) d.usedElsewhere[kBga][static_cast<size_t>(id)] = true;
    }
}

// Which line of a twice-defined #WAV or #BMP the slot holds: the last line
// whose path it loaded (a later line that found no file leaves the earlier
// sound in place); -1 when none loaded.
int32_t LoadedLine(const Definition& def, bool initialized, const std::string& loadedName) {
    if (!initialized) return -1;
    for (size_t i = def.lines.size(); i-- > 0;)
        if (def.origins[i] == loadedName) return def.lines[i];
    return -1;
}

void CheckDuplicates(const Rules& r, const Definitions& d) {
    for (int k = 0; k < kDefKinds; ++k) {
        for (int32_t id = 0; id < kIdCount; ++id) {
            const Definition& def = d.defs[static_cast<size_t>(k)][static_cast<size_t>(id)];
            if (def.lines.size() < 2) continue;
            const std::string name = kDefNames[static_cast<size_t>(k)] + IdText(id);
            std::string text = name + " is defined " + std::to_string(def.lines.size()) +
                               " times (" + LinesText(def.lines) + "): ";
            // For sounds and pictures the last line does not decide by itself, because its file
            // may not have loaded; the slot's loaded name is compared with the lines. A null image
            // leaves winner at -1. The other kinds take the last line.
            if (k == kWav || k == kBmp) {
                int32_t winner = -1;
                if (k == kWav) {
                    const clsSoundBuffer& s = r.m.sounds[static_cast<size_t>(id)];
                    winner = LoadedLine(def, s.isInitialized(), s.loadedName());
                } else if (const clsDrawSurface* img = r.m.images[static_cast<size_t>(id)].get()) {
                    winner = LoadedLine(def, img->isInitialized(), img->loadedName());
                }
                const char* what = k == kWav ? "sound" : "picture";
                if (winner < 0)
                    text += std::string("no line's ") + what + " loads";
                else
                    text += std::string("the ") + what + " of line " + std::to_string(winner) +
                            (k == kWav ? " plays" : " shows");
            } else {
                text += "line " + std::to_string(def.lines.back()) + " wins";
            }
            r.add(CheckLevel::Warning, def.lines.back(), text);
        }
    }
}

// An id used by objects with no definition: one finding per id.
struct Use {
    size_t count = 0;
    int32_t firstLine = 0;
    Fixed firstPosition = kTimeNotComputed;
    void add(int32_t line, Fixed position) {
        // Keeps the line of the object that comes first in the chart, which need not be the lowest
        // line number. The count test makes the first object set both fields whatever the initial
        // position; at equal positions the earlier call stays.
        if (count == 0 || position < firstPosition) firstLine = line, firstPosition = position;
        ++count;
    }
};

// Compares definitions and uses in both directions: first definitions that no object uses, then
// ids used without a definition, then crops whose source picture is missing. It needs the complete
// Definitions, so it runs after the last line has been read.
void CheckIds(const Rules& r, const Definitions& d) {
    const ChartModel& m = r.m;
    // What the objects as read use.
    std::array<std::vector<bool>, kDefKinds> used;
    for (auto& u : used) u.assign(kIdCount, false);
    bool mines = false;
    for (const ChartObject& o : r.t.readObjects) {
        const size_t id = static_cast<size_t>(o.value);
        if (o.value <= 0 || o.value >= kIdCount) continue;
        if (o.channel == kChBgm || (IsLaneChannel(o.channel) && o.kind != kKindMine))
            used[kWav][id] = true;
        if (IsLaneChannel(o.channel) && o.kind == kKindMine) mines = true;
        if (o.channel == kChBgaBase || o.channel == kChBgaPoor || o.channel == kChBgaLayer) {
            // A #BGA comes before a #BMP of the same id. If #BGA05 crops image 02, an object with
            // id 05 uses #BGA05 and #BMP02, and a #BMP05 can still be reported as unused.
            const int16_t src = m.bgaDefs[id].srcImage;
            if (src >= 0) {
                used[kBga][id] = true;
                used[kBmp][static_cast<size_t>(src)] = true;
            } else {
                used[kBmp][id] = true;
            }
        }
        if (o.channel == kChBpmTable) used[kBpm][id] = true;
        if (o.channel == kChStop) used[kStop][id] = true;
    }
    used[kWav][0] = mines;  // sound 0 is the mine sound
    // Image 0 is the poor picture until a channel 06 object names another.
    used[kBmp][0] = used[kBga][0] = true;
    if (m.bgaDefs[0].srcImage >= 0) used[kBmp][static_cast<size_t>(m.bgaDefs[0].srcImage)] = true;

    for (int k = 0; k < kDefKinds; ++k) {
        for (int32_t id = 0; id < kIdCount; ++id) {
            const size_t i = static_cast<size_t>(id);
            const Definition& def = d.defs[static_cast<size_t>(k)][i];
            // A definition counts as used if an object of this load names it or a line in a block
            // not taken would. Without the second test a sound meant for another branch would be
            // reported in this one.
            if (def.lines.empty() || used[static_cast<size_t>(k)][i] ||
                d.usedElsewhere[static_cast<size_t>(k)][i])
                continue;
            const std::string name = kDefNames[static_cast<size_t>(k)] + IdText(id);
            const bool media = k == kWav || k == kBmp;
            r.add(media ? CheckLevel::Warning : CheckLevel::Note, def.lines.back(),
                  name + " is used by no object");
        }
    }

    // Objects of ids without a definition, from the final list (what plays).
    std::map<int32_t, Use> silent, blank, noTempo, noStop;
    for (size_t i = 0; i < m.chartObjects.size(); ++i) {
        const ChartObject& o = m.chartObjects[i];
        if (o.channel == kChDeleted) continue;
        const int32_t line = r.lineOfSorted(i);
        if (StartsSound(o) && o.value < kIdCount && !d.defined(kWav, o.value))
            silent[o.value].add(line, o.position);
        // An id that has a crop is left out here even if nothing shows; the last loop of this
        // function reports crops of missing pictures at the definition's line.
        if ((o.channel == kChBgaBase || o.channel == kChBgaPoor || o.channel == kChBgaLayer) &&
            o.value < kIdCount && m.bgaDefs[static_cast<size_t>(o.value)].srcImage < 0 &&
            !d.defined(kBmp, o.value))
            blank[o.value].add(line, o.position);
    }
    // Tempo objects of an undefined #BPMxx are gone from the final list, and
    // stops there hold their length: both are taken from the objects as read.
    for (size_t i = 0; i < r.t.readObjects.size(); ++i) {
        const ChartObject& o = r.t.readObjects[i];
        if (o.value <= 0 || o.value >= kIdCount) continue;
        const size_t id = static_cast<size_t>(o.value);
        // The line number stands in for the position, so Use keeps the lowest line here and not
        // the earliest place in the chart.
        const Fixed where = Fixed::FromInt(r.t.lineOf(static_cast<int32_t>(i)));
        if (o.channel == kChBpmTable && m.bpmValues[id] == 0)
            noTempo[o.value].add(r.t.lineOf(static_cast<int32_t>(i)), where);
        if (o.channel == kChStop && m.stopValues[id] == 0)
            noStop[o.value].add(r.t.lineOf(static_cast<int32_t>(i)), where);
    }
    // The maps are ordered by id, so the findings come out in the same order on each run.
    for (const auto& [id, u] : silent)
        r.add(CheckLevel::Warning, u.firstLine,
              "id " + IdText(id) + " has no #WAV" + IdText(id) + ": " +
                  Plural(u.count, "note or sound is", "notes or sounds are") + " silent");
    for (const auto& [id, u] : blank)
        r.add(CheckLevel::Warning, u.firstLine,
              "id " + IdText(id) + " has no #BMP" + IdText(id) + " or #BGA" + IdText(id) + ": " +
                  Plural(u.count, "BGA change shows", "BGA changes show") + " nothing");
    // A 0 in the value table can mean that the line is missing or that it gives 0. The definition
    // list tells the two apart and picks the wording, here and for stops below.
    for (const auto& [id, u] : noTempo)
        r.add(CheckLevel::Error, u.firstLine,
              (d.defined(kBpm, id) ? "#BPM" + IdText(id) + " is 0" : "no #BPM" + IdText(id)) +
                  ": " + Plural(u.count, "tempo change", "tempo changes") + " on channel 08 " +
                  (u.count == 1 ? "is" : "are") + " dropped");
    for (const auto& [id, u] : noStop)
        r.add(CheckLevel::Error, u.firstLine,
              (d.defined(kStop, id) ? "#STOP" + IdText(id) + " is 0" : "no #STOP" + IdText(id)) +
                  ": " + Plural(u.count, "stop", "stops") + " on channel 09 " +
                  (u.count == 1 ? "stops" : "stop") + " nothing");
    // Crops of pictures that have no #BMP.
    for (int32_t id = 0; id < kIdCount; ++id) {
        const Definition& def = d.defs[kBga][static_cast<size_t>(id)];
        const int16_t src = m.bgaDefs[static_cast<size_t>(id)].srcImage;
        if (def.lines.empty() || src < 0 || d.defined(kBmp, src)) continue;
        r.add(CheckLevel::Warning, def.lines.back(),
              "#BGA" + IdText(id) + " crops image " + IdText(src) + ", which has no #BMP" +
                  IdText(src) + ": it shows nothing");
    }
}

// ---- notes -------------------------------------------------------------

void CheckNotes(const Rules& r) {
    // Works from the objects as read (s) for what the author wrote and from the final list (m) for
    // what became of them. The first part looks at coinciding objects and cut long notes lane by
    // lane; the second walks the final list for long notes left without a proper end.
    const ChartModel& m = r.m;
    const std::vector<ChartObject>& s = r.t.sortedObjects;
    const size_t n = std::min(s.size(), m.chartObjects.size());
    std::array<std::vector<size_t>, kLaneCount> lanes;
    // Deleted objects are kept in these lists, since an object that lost its place to another at
    // the same time is just what the next loop reports. Indexes go in ascending order, so each
    // lane stays sorted by position.
    for (size_t i = 0; i < n; ++i)
        if (IsLaneChannel(s[i].channel) && IsVisibleKind(s[i].kind))
            lanes[static_cast<size_t>(s[i].channel)].push_back(i);

    std::set<size_t> explained;  // long-note objects a finding already accounts for
    for (int32_t lane = kChLaneFirst; lane <= kChLaneLast; ++lane) {
        const std::vector<size_t>& objs = lanes[static_cast<size_t>(lane)];
        // Objects at one time on the lane.
        for (size_t a = 0; a < objs.size();) {
            // objs[a] up to but not including objs[b] share one position. Because the lane is
            // sorted, equal positions are neighbours and one pass finds each group.
            size_t b = a + 1;
            while (b < objs.size() && s[objs[b]].position == s[objs[a]].position) ++b;
            if (b - a > 1) {
                std::vector<int32_t> noteLines, mineLines, kept;
                std::vector<std::string> channels;
                bool mineKept = false, startHere = false;
                for (size_t k = a; k < b; ++k) {
                    const size_t i = objs[k];
                    const ChartObject& o = s[i];
                    if (o.kind == kKindMine) {
                        mineLines.push_back(r.lineOfSorted(i));
                        if (!r.deleted(i)) mineKept = true;
                    } else {
                        noteLines.push_back(r.lineOfSorted(i));
                        if (!r.deleted(i)) kept.push_back(r.lineOfSorted(i));
                        if (o.kind == kKindLongStart) startHere = true;
                        const std::string ch = ChannelText(o.channel, o.kind);
                        // Each channel is named once. A normal note and a long-note object on key
                        // 1 give "channels 11 and 51", while two notes on the same channel give
                        // "channel 11".
                        if (std::find(channels.begin(), channels.end(), ch) == channels.end())
                            channels.push_back(ch);
                    }
                }
                const int32_t line = noteLines.empty() ? mineLines.back() : noteLines.back();
                if (noteLines.size() > 1) {
                    std::string text = Plural(noteLines.size(), "note", "notes") +
                                       " at one time on " + LaneName(lane) + " (channel";
                    text += channels.size() > 1 ? "s " : " ";
                    for (size_t c = 0; c < channels.size(); ++c)
                        text += (c ? " and " : "") + channels[c];
                    text += ", " + LinesText(noteLines) + "): ";
                    if (kept.size() == 1)
                        text += "only the one of line " + std::to_string(kept[0]) + " plays";
                    else
                        text += std::to_string(kept.size()) + " of them play";
                    r.add(CheckLevel::Warning, line, text);
                }
                // Independent of the finding above: two notes and a mine at one time give both.
                // The text about the removed mine is added when a long-note object is in the group
                // and no mine of it survived.
                if (!mineLines.empty() && !noteLines.empty()) {
                    r.add(CheckLevel::Warning, mineLines.front(),
                          "a mine at the same time as a note on " + LaneName(lane) + " (" +
                              LinesText({mineLines.front(), noteLines.back()}) + ")" +
                              (startHere && !mineKept ? ": the long note's start removes the mine"
                                                      : ""));
                } else if (mineLines.size() > 1) {
                    r.add(CheckLevel::Warning, line,
                          Plural(mineLines.size(), "mine", "mines") + " at one time on " +
                              LaneName(lane) + " (" + LinesText(mineLines) + "): one stays");
                }
            }
            a = b;
        }
        // Long notes as the chart writes them: the long-note objects of the
        // lane pair up in order. An object between the two ends cuts the
        // long note short (the player ends it at the first object after its
        // start).
        // `longs` holds indexes into `objs`, which is in position order.
        std::vector<size_t> longs;
        // Both ends of a long note have the kind kKindLongStart as read, so this list holds starts
        // and ends alternately. Deleted ones are left out, since they would shift the pairing.
        for (size_t k = 0; k < objs.size(); ++k)
            if (s[objs[k]].kind == kKindLongStart && !r.deleted(objs[k])) longs.push_back(k);
        // Takes the entries as pairs 0 and 1, 2 and 3, and so on. With three entries the last has
        // no partner; the loop over the final list further down reports it as a long note without
        // an end.
        for (size_t k = 0; k + 1 < longs.size(); k += 2) {
            const size_t start = objs[longs[k]], end = objs[longs[k + 1]];
            const Fixed from = s[start].position, to = s[end].position;
            for (size_t q = longs[k] + 1; q < longs[k + 1]; ++q) {
                const size_t i = objs[q];
                // Objects at the same time as either end are passed over: they do not lie inside
                // the long note, and the check for equal positions has already reported them.
                if (r.deleted(i) || s[i].position <= from || s[i].position >= to) continue;
                r.add(CheckLevel::Error, r.lineOfSorted(i),
                      std::string(s[i].kind == kKindMine ? "a mine" : "a note") +
                          " inside the long note of " +
                          LinesText({r.lineOfSorted(start), r.lineOfSorted(end)}) + " on " +
                          LaneName(lane) + ": the long note ends at it");
                // A note inside ends the long note early, so the written end is left to act as a
                // start and every later pair on the lane shifts by one. All long-note objects from
                // this pair on are marked, so that the loop below does not report the consequences
                // as separate errors.
                for (size_t j = k; j < longs.size(); ++j) explained.insert(objs[longs[j]]);
                // Leaves the search inside this pair after one finding; the following pairs are
                // still checked.
                break;
            }
        }
    }

    // Long notes that never end, #LNOBJ objects that end none.
    std::array<int32_t, kLaneCount> previous;
    // Holds the index of the latest object met on each lane, with -1 for none. It is read before
    // it is updated, so prev is the object before the current one.
    previous.fill(-1);
    for (size_t i = 0; i < n; ++i) {
        const ChartObject& o = m.chartObjects[i];
        if (!IsLaneChannel(o.channel)) continue;
        const int32_t prev = previous[static_cast<size_t>(o.channel)];
        previous[static_cast<size_t>(o.channel)] = static_cast<int32_t>(i);
        const int32_t line = r.lineOfSorted(i);
        // Written as a long-note object but a normal note in the final list: nothing ended it and
        // the load turned it into a single note. A lone object on channel 51 is such a case.
        if (s[i].kind == kKindLongStart && o.kind == kKindNormal && !explained.count(i)) {
            r.add(CheckLevel::Error, line,
                  "a long note on channel " + ChannelText(o.channel, kKindLongStart) +
                      " never ends: it plays as an ordinary note");
        } else if (s[i].kind == kKindLongStart && o.kind == kKindLongStart && !explained.count(i) &&
                   o.link >= 0 && static_cast<size_t>(o.link) < n &&
                   s[static_cast<size_t>(o.link)].kind != kKindLongStart) {
            // The long note has no end on its own channel: the next object of
            // the lane, a note or a mine, ends it.
            const size_t end = static_cast<size_t>(o.link);
            r.add(CheckLevel::Error, line,
                  "a long note on channel " + ChannelText(o.channel, kKindLongStart) +
                      " has no end on its channel: it ends at the " +
                      (s[end].kind == kKindMine ? "mine" : "note") + " of line " +
                      std::to_string(r.lineOfSorted(end)));
        } else if (IsUncountedLnObj(m, o) && o.kind == kKindNormal) {
            // The wording follows from prev: -1 means that there was nothing to end, any other
            // value that the object before could not serve as a start.
            r.add(CheckLevel::Error, line,
                  "the #LNOBJ object " + IdText(o.value) + " on " + LaneName(o.channel) +
                      " ends no long note (" +
                      (prev < 0 ? "nothing comes before it on its lane"
                                : "the object before it, line " +
                                      std::to_string(r.lineOfSorted(static_cast<size_t>(prev))) +
                                      ", already belongs to one") +
                      "): it plays as an ordinary note that is not counted");
        }
    }

    // Notes on side 2 of a single-player chart (a PMS chart uses both).
    const bool pms = m.chartFormat == kFmtPms || m.chartFormat == kFmtPmsDouble;
    if (m.player == 1 && !pms) {
        std::map<std::string, Use> other;
        for (size_t i = 0; i < n; ++i) {
            const ChartObject& o = s[i];
            // Lane channels from 18 up belong to side 2. The objects as read are used, so deleted
            // ones count too, and grouping by the written channel keeps normal notes on 21 apart
            // from long-note objects on 61.
            if (!IsLaneChannel(o.channel) || o.channel < 18) continue;
            other[ChannelText(o.channel, o.kind)].add(r.lineOfSorted(i), o.position);
        }
        for (const auto& [channel, u] : other)
            r.add(CheckLevel::Warning, u.firstLine,
                  Plural(u.count, "object", "objects") + " on channel " + channel +
                      " (the 2P side) in a single-player chart");
    }
}

// ---- timing ------------------------------------------------------------

// A negative tempo ended the timing: the last bar line never comes due.
bool TimingStops(const ChartModel& m) {
    for (const ChartObject& o : m.chartObjects)
        if (o.channel != kChDeleted && o.time == kTimeNotComputed) return true;
    return false;
}

// Reports times first and then what disturbs them. The length note is given for every chart; the
// notes on first and last sounds need at least one timed sound.
void CheckTiming(const Rules& r) {
    const ChartModel& m = r.m;
    r.add(CheckLevel::Note, 0,
          "length " + CheckTimeText(m.playTime) + " (" +
              Plural(static_cast<size_t>(m.lastMeasure) + 1, "measure", "measures") + ")");
    const size_t n = m.chartObjects.size();
    // In this function n, one past the last index, stands for "none found", and each index is
    // tested against it before use.
    size_t first = n, last = n, early = 0;
    int32_t earlyLine = 0;
    Fixed endOfSounds = m.playTime;
    size_t longest = n;
    for (size_t i = 0; i < n; ++i) {
        const ChartObject& o = m.chartObjects[i];
        if (!StartsSound(o) || !Timed(o)) continue;
        // The strict test keeps the first of several sounds at the earliest time; the next line
        // accepts equal times and so keeps the last of those at the latest.
        if (first == n || o.time < m.chartObjects[first].time) first = i;
        if (last == n || o.time >= m.chartObjects[last].time) last = i;
        if (o.measure == 0) {
            if (early == 0) earlyLine = r.lineOfSorted(i);
            ++early;
        }
        if (o.value >= 0 && static_cast<size_t>(o.value) < m.sounds.size()) {
            const clsSoundBuffer& sound = m.sounds[static_cast<size_t>(o.value)];
            if (!sound.isInitialized()) continue;
            const Fixed end = o.time + Fixed::FromDouble(sound.Length());
            // endOfSounds starts at the play time, so longest is set only by a sound that outlasts
            // the last bar line. With a play time of 60000 ms, a sound at 59000 ms lasting 2500 ms
            // ends at 61500 ms and is 1500 ms past.
            if (end > endOfSounds) endOfSounds = end, longest = i;
        }
    }
    if (first < n) {
        r.add(CheckLevel::Note, r.lineOfSorted(first),
              "first sound at " + CheckTimeText(m.chartObjects[first].time));
        r.add(CheckLevel::Note, r.lineOfSorted(last),
              "last sound at " + CheckTimeText(m.chartObjects[last].time));
    }
    if (early > 0)
        r.add(CheckLevel::Note, earlyLine,
              Plural(early, "sound starts", "sounds start") +
                  " before measure 1: the chart begins with no lead-in");
    // A sound that ends within a millisecond of the last bar line ends with it.
    const Fixed past = endOfSounds - m.playTime;
    // When timing has stopped, the play time is not the end of the chart, so nothing is said about
    // sounds running past it.
    if (longest < n && past >= Fixed::FromInt(1) && !TimingStops(m)) {
        char seconds[32];
        // The division takes raw as ten-thousandths of a millisecond: 1500 ms is 15000000, which
        // becomes 1500000 after the integer division by 10 and prints as 1.500.
        std::snprintf(seconds, sizeof seconds, "%.3f",
                      static_cast<double>(past.raw / 10) / 1000000.0);
        r.add(CheckLevel::Note, r.lineOfSorted(longest),
              std::string("a sound plays on ") + seconds + " s past the last bar line, to " +
                  CheckTimeText(endOfSounds));
    }

    // Timing stops at a negative tempo: later objects never come due.
    size_t stopped = n;
    size_t never = 0;
    for (size_t i = 0; i < n; ++i) {
        const ChartObject& o = m.chartObjects[i];
        if (o.channel == kChDeleted || o.time != kTimeNotComputed) continue;
        if (stopped == n) stopped = i;
        // Bar lines mark where timing stopped but are not counted, because the text is about the
        // chart's own objects.
        if (o.channel != kChBarLine) ++never;
    }
    if (stopped < n) {
        size_t cause = n;
        // The object just before the first untimed one, deleted entries aside, is the last that
        // received a time. If it is a tempo change, that change stopped the timing; otherwise the
        // start tempo is blamed.
        for (size_t i = stopped; i-- > 0;)
            if (m.chartObjects[i].channel != kChDeleted) {
                cause = i;
                break;
            }
        const ChartObject* c = cause < n ? &m.chartObjects[cause] : nullptr;
        const std::string rest =
            ": timing stops at " + CheckTimeText(m.playTime) + ", " +
            Plural(never, "object after it never comes", "objects after it never come") +
            " due and the play never ends";
        // On channel 03 the value is the tempo itself; a table tempo holds an id that is looked up
        // in bpmValues.
        if (c && c->channel == kChBpmDirect) {
            r.add(CheckLevel::Error, r.lineOfSorted(cause),
                  "tempo " + std::to_string(c->value) + " is negative" + rest);
        } else if (c && c->channel == kChBpmTable && m.bmson.active) {
            // Reported without a line, since the entry does not come from a numbered #BPM command.
            r.add(CheckLevel::Error, 0,
                  "tempo " + FormatGeneralNumber(m.bpmValues[static_cast<size_t>(c->value)], 7) +
                      " is negative" + rest);
        } else if (c && c->channel == kChBpmTable) {
            r.add(CheckLevel::Error, r.lineOfSorted(cause),
                  "tempo #BPM" + IdText(c->value) + " " +
                      FormatGeneralNumber(m.bpmValues[static_cast<size_t>(c->value)], 7) +
                      " is negative" + rest);
        } else {
            int32_t line = 0;
            // Goes through all lines without stopping, so the last obeyed #BPM gives the line; it
            // stays 0 if there is none.
            for (const TraceLine& l : r.t.lines)
                if (l.use == TraceLineUse::kHeader && l.command == "#BPM") line = l.line;
            r.add(
                CheckLevel::Error, line,
                "the start tempo " + FormatGeneralNumber(m.initialBpm, 7) + " is negative" + rest);
        }
    }
    // Negative stops move everything after them back in time.
    for (size_t i = 0; i < n; ++i) {
        const ChartObject& o = m.chartObjects[i];
        // StopLength gives the length in ticks, so the sign is tested on the length used and not
        // on the id the object holds.
        if (o.channel != kChStop || StopLength(m, o) >= Fixed{}) continue;
        r.add(CheckLevel::Warning, r.lineOfSorted(i),
              "a stop of " + FormatGeneralNumber(StopLength(m, o).toDouble()) +
                  " ticks is negative: everything after it comes due earlier");
    }
}

}  // namespace

// Integer division drops the part below a millisecond. 83456 ms gives 1:23.456 and -1500 ms gives
// -0:01.500. The sign is taken off first, because / and % on a negative number would put a minus
// into each field; a value between -1 and 0 ms prints without a sign.
std::string CheckTimeText(Fixed ms) {
    int64_t whole = ms.raw / Fixed::kScale;
    const bool negative = whole < 0;
    if (negative) whole = -whole;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%lld:%02lld.%03lld", negative ? "-" : "",
                  static_cast<long long>(whole / 60000), static_cast<long long>(whole / 1000 % 60),
                  static_cast<long long>(whole % 1000));
    return buf;
}

// The local Rules only borrows the arguments and ends with the call. Findings are appended to out,
// and those already in it stay.
void CheckChartRules(const ChartModel& model, const ChartReadTrace& trace, const std::string& chart,
                     const std::string& branch, CheckFindings& out) {
    const Rules r{model, trace, chart, branch, out};
    // The block below works on text commands such as #WAV and #BPM, so a bmson chart skips it and
    // goes straight to notes and timing.
    if (!model.bmson.active) {
        HeaderLines header;
        Definitions defs;
        // Media paths start from the chart's folder until a #PATH_WAV line replaces the whole
        // prefix.
        std::string wavPath = model.chartFolder;
        for (const TraceLine& l : trace.lines) {
            switch (l.use) {
                case TraceLineUse::kHeader:
                    header.last[l.command] = &l;
                    CheckHeaderLine(r, l);
                    ReadDefinition(r, l, wavPath, defs);
                    // The new path is set after this line's own checks and holds for the lines
                    // that follow. Definitions above it keep the old prefix, so the lines have to
                    // be visited in file order.
                    if (l.command == "#PATH_WAV") wavPath = l.parameter;
                    break;
                case TraceLineUse::kData:
                    CheckDataLine(r, l);
                    break;
                case TraceLineUse::kUnread:
                    CheckUnreadLine(r, l);
                    break;
                case TraceLineUse::kSkipped:
                    // Lines of blocks not taken are not judged; they only mark ids as used, which
                    // stops CheckIds from reporting those definitions.
                    NoteSkippedUse(l, defs);
                    break;
            }
        }
        // These three need the finished tables: a use or a second definition may stand on the last
        // line, so they cannot run inside the loop.
        CheckHeaderValues(r, header);
        CheckDuplicates(r, defs);
        CheckIds(r, defs);
    }
    CheckNotes(r);
    CheckTiming(r);
}

}  // namespace cvk
