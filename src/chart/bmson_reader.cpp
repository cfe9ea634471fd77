/*
 * Turns the bytes of a bmson 1.x file into a BmsonChart of plain records, and judges whether a
 * file name from a chart may be opened. ParseBmson parses the JSON, throws BmsonError unless the
 * version and the channel list pass, then reads the optional sections. The small helpers carry the
 * leniency: Field gives a pointer or null, and Number, Pulse, Text and List accept that null, so
 * lookups chain without checks at the call. List entries that fail their tests are tallied in a
 * SkipCount, which writes one line into `skipped` after its loop. Entries keep the order of the
 * file; nothing is sorted or merged here.
 */
#include "chart/bmson_reader.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

namespace cvk {

namespace {

using Json = nlohmann::ordered_json;

// The pointer leads into the parsed document and is good only as long as that lives. A key that is
// present with a JSON null gives a pointer to that null, not nullptr, so callers for whom the two
// are alike test is_null() as well.
const Json* Field(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<double> Number(const Json* v) {
    if (!v || !v->is_number()) return std::nullopt;
    const double d = v->get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

// An integer field: integers as they are, other numbers rounded down; none
// when absent, not a number or outside +-2^40.
std::optional<int64_t> Pulse(const Json* v) {
    if (!v || !v->is_number()) return std::nullopt;
    // The library stores non-negative integers as unsigned, so this branch takes the negative
    // ones. Unsigned values go through double below: a huge one stays huge there and fails the
    // range test, where reading it as int64_t could wrap to a negative number.
    if (v->is_number_integer() && !v->is_number_unsigned()) {
        const int64_t i = v->get<int64_t>();
        if (i >= kBmsonMaxPulse || i <= -kBmsonMaxPulse) return std::nullopt;
        return i;
    }
    const std::optional<double> d = Number(v);
    // The range is tested before the cast, since casting a double that int64_t cannot hold is
    // undefined. The bound is 2^30 = 1073741824, itself refused. Rounding goes down, not toward
    // zero: 3.7 gives 3 and -0.5 gives -1, which callers wanting a pulse of 0 or more then reject.
    if (!d || *d >= double(kBmsonMaxPulse) || *d <= -double(kBmsonMaxPulse)) return std::nullopt;
    return static_cast<int64_t>(std::floor(*d));
}

std::string Text(const Json* v) {
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

const Json* List(const Json& object, const char* key) {
    const Json* v = Field(object, key);
    return v && v->is_array() ? v : nullptr;
}

// Counts what a list left out, for one line per kind in `skipped`.
struct SkipCount {
    const char* what;
    int32_t n = 0;
    void note(std::vector<std::string>& skipped) const {
        if (n > 0) skipped.push_back(std::to_string(n) + " " + what);
    }
};

}  // namespace

std::string BmsonFileNameProblem(const std::string& name) {
    if (name.empty()) return "no file name";
    // A std::string can hold a NUL, but a name handed on as a C string ends there, so the name
    // opened would differ from the one tested.
    if (name.find('\0') != std::string::npos) return "a NUL in the file name";
    // Both separators count whatever the platform, and a drive letter needs no slash after it:
    // "C:kick.wav" is refused too.
    if (name[0] == '/' || name[0] == '\\' ||
        (name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))))
        return "an absolute path";
    size_t start = 0;
    // Looks at whole components: "a/../b" is refused at its second one, while "a..b" passes. With
    // "a/" the last round has start == size, which compare() still allows; one further would
    // throw, hence the bound.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return "a \"..\" in the path";
        start = end + 1;
    }
    return {};
}

BmsonChart ParseBmson(std::string_view bytes) {
    // A parse that fails gives a discarded value instead of throwing; the
    // library skips a UTF-8 byte-order mark and refuses text that is not UTF-8.
    Json doc = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (doc.is_discarded()) throw BmsonError("not a bmson file (not JSON)");
    if (!doc.is_object()) throw BmsonError("not a bmson file (not a JSON object)");
    BmsonChart out;
    const Json* version = Field(doc, "version");
    // Only a missing key means the older form. A version that is present but not a string becomes
    // "" and is refused just below as unsupported.
    if (!version) throw BmsonError(kBmsonTooOldText);
    out.version = Text(version);
    // The dot is tested as well, so "1.0.0" passes while "1" and "10.0" do not.
    if (out.version.size() < 2 || out.version[0] != '1' || out.version[1] != '.')
        throw BmsonError("bmson version \"" + out.version + "\" is not supported (1.x is)");
    const Json* channels = List(doc, "sound_channels");
    if (!channels) throw BmsonError("no sound_channels list");

    if (const Json* info = Field(doc, "info"); info && info->is_object()) {
        out.title = Text(Field(*info, "title"));
        out.subtitle = Text(Field(*info, "subtitle"));
        out.artist = Text(Field(*info, "artist"));
        out.genre = Text(Field(*info, "genre"));
        out.chartName = Text(Field(*info, "chart_name"));
        // Not read through Text, which would replace the default "beat-7k" with an empty string
        // when the hint is absent.
        if (const Json* mode = Field(*info, "mode_hint"); mode && mode->is_string())
            out.modeHint = mode->get<std::string>();
        if (const Json* subs = List(*info, "subartists"))
            for (const Json& s : *subs)
                if (s.is_string()) out.subartists.push_back(s.get<std::string>());
        out.level = Number(Field(*info, "level")).value_or(0.0);
        out.initBpm = Number(Field(*info, "init_bpm")).value_or(0.0);
        out.judgeRank = Number(Field(*info, "judge_rank")).value_or(100.0);
        out.total = Number(Field(*info, "total")).value_or(100.0);
        out.backImage = Text(Field(*info, "back_image"));
        out.eyecatchImage = Text(Field(*info, "eyecatch_image"));
        out.bannerImage = Text(Field(*info, "banner_image"));
        out.previewMusic = Text(Field(*info, "preview_music"));
        const std::optional<int64_t> resolution = Pulse(Field(*info, "resolution"));
        // 0, negative or absent: the format's default of 240.
        if (resolution && *resolution > 0) out.resolution = *resolution;
        if (out.resolution > kBmsonMaxResolution) {
            out.skipped.push_back("a resolution above 1000000 pulses (240 is used)");
            out.resolution = 240;
        }
    }

    if (const Json* lines = Field(doc, "lines"); lines && lines->is_array()) {
        // Set before the entries are read: an empty list, or one whose entries are all skipped,
        // still counts as given and differs from an absent one.
        out.hasLines = true;
        SkipCount skip{"bar lines without a usable pulse"};
        for (const Json& line : *lines) {
            // An entry that is not an object needs no test of its own: Field gives null for it,
            // Pulse gives none, and it is counted as skipped.
            const std::optional<int64_t> y = Pulse(Field(line, "y"));
            if (y && *y >= 0)
                out.lines.push_back(*y);
            else
                ++skip.n;
        }
        skip.note(out.skipped);
    }

    if (const Json* events = List(doc, "bpm_events")) {
        SkipCount skip{"tempo changes without a usable pulse or tempo"};
        for (const Json& e : *events) {
            const std::optional<int64_t> y = Pulse(Field(e, "y"));
            const std::optional<double> bpm = Number(Field(e, "bpm"));
            // The tempo only has to be a finite number; zero and negative values pass through to
            // the user of the records.
            if (y && *y >= 0 && bpm)
                out.bpmEvents.push_back({*y, *bpm});
            else
                ++skip.n;
        }
        skip.note(out.skipped);
    }

    if (const Json* events = List(doc, "stop_events")) {
        SkipCount skip{"stops without a usable pulse or length"};
        for (const Json& e : *events) {
            const std::optional<int64_t> y = Pulse(Field(e, "y"));
            const std::optional<int64_t> d = Pulse(Field(e, "duration"));
            if (y && *y >= 0 && d && *d >= 0)
                out.stopEvents.push_back({*y, *d});
            else
                ++skip.n;
        }
        skip.note(out.skipped);
    }

    // One counter for the notes of all channels, so the summary gets a single line however many
    // channels lost notes.
    SkipCount skipNotes{"notes without a usable lane, pulse or length"};
    out.soundChannels.reserve(channels->size());
    for (const Json& ch : *channels) {
        // A channel is stored even without a name or notes, so its index in soundChannels equals
        // its index in the file.
        BmsonSoundChannel channel;
        channel.name = Text(Field(ch, "name"));
        if (const Json* notes = List(ch, "notes")) {
            channel.notes.reserve(notes->size());
            for (const Json& n : *notes) {
                BmsonNote note;
                const Json* x = Field(n, "x");
                // Absent or null means lane 0, but a value of another type, such as a string,
                // gives none and drops the note. The length below follows the same rule.
                const std::optional<int64_t> xv = x && !x->is_null() ? Pulse(x) : int64_t{0};
                const std::optional<int64_t> y = Pulse(Field(n, "y"));
                const Json* l = Field(n, "l");
                const std::optional<int64_t> lv = l && !l->is_null() ? Pulse(l) : int64_t{0};
                // The sum comes last because it needs both values present. Each is below 2^30, so
                // it cannot overflow; y = 1073741000 with l = 1000 ends at 1073742000, past the
                // limit, and the note is dropped. The cap on x keeps the cast to int32_t exact.
                if (!xv || *xv < 0 || *xv > 1000000 || !y || *y < 0 || !lv || *lv < 0 ||
                    *y + *lv >= kBmsonMaxPulse) {
                    ++skipNotes.n;
                    continue;
                }
                note.x = static_cast<int32_t>(*xv);
                note.y = *y;
                note.l = *lv;
                const Json* c = Field(n, "c");
                // Only a JSON true sets it; a number 1 reads as false.
                note.c = c && c->is_boolean() && c->get<bool>();
                channel.notes.push_back(note);
            }
        }
        out.soundChannels.push_back(std::move(channel));
    }
    skipNotes.note(out.skipped);

    if (const Json* bga = Field(doc, "bga"); bga && bga->is_object()) {
        if (const Json* header = List(*bga, "bga_header")) {
            for (const Json& h : *header) {
                const std::optional<int64_t> id = Pulse(Field(h, "id"));
                // Only the id is required: a negative id or an empty name is kept, and so are
                // repeated ids.
                if (id) out.bgaHeader.push_back({*id, Text(Field(h, "name"))});
            }
        }
        SkipCount skip{"picture events without a usable pulse or id"};
        // Captures `skip` by reference, so the three picture lists share one count, which is
        // written once after the last of them.
        auto events = [&](const char* key, std::vector<BmsonBgaEvent>& into) {
            if (const Json* list = List(*bga, key)) {
                for (const Json& e : *list) {
                    const std::optional<int64_t> y = Pulse(Field(e, "y"));
                    const std::optional<int64_t> id = Pulse(Field(e, "id"));
                    if (y && *y >= 0 && id)
                        into.push_back({*y, *id});
                    else
                        ++skip.n;
                }
            }
        };
        events("bga_events", out.bgaEvents);
        events("layer_events", out.layerEvents);
        events("poor_events", out.poorEvents);
        skip.note(out.skipped);
    }
    return out;
}

}  // namespace cvk
