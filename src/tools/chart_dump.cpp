/*
 * Turns a loaded chart into one JSON object, returned as text. DumpChartJson walks the chart
 * model, the play state and the media records and appends each part to a JsonOut, which decides
 * where commas and line breaks go. Small helpers first turn numbers, times, ids and strings into
 * finished JSON literals, because JsonOut copies what it is given unchanged. JsonOut does not
 * check nesting: the caller has to pair each open with its close and write a key before each value
 * inside an object.
 */
#include "tools/chart_dump.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/text.h"
#include "chart/chart_loader.h"
#include "layers/movie_surface.h"
#include "layers/texture_surface.h"
#include "shell/app.h"

namespace cvk {

namespace {

// to_chars writes the shortest decimal that reads back as the same float, whatever the locale, and
// 32 bytes hold any such text. JSON has no infinity or NaN, so those become null.
std::string Float(float v) {
    if (!std::isfinite(v)) return "null";
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// An object that was given no time prints null, so the marker kTimeNotComputed cannot be mistaken
// for a real time.
std::string Time(Fixed t) {
    return t == kTimeNotComputed ? "null" : FormatFixed(t);
}

// Ids 00 to ZZ in base 36; the table entries a bmson chart adds past them
// (tempos, stops, slices, channel files) in decimal.
std::string Id(size_t id) {
    // Two base-36 digits reach from 00 to ZZ (1295): id 35 is 0Z and id 36 is 10. An id past the
    // table has at least four decimal digits, so the two forms cannot be confused.
    return id < kIdCount ? ToBase36(static_cast<int32_t>(id), 2) : std::to_string(id);
}

// Builds JSON text while tracking whether the next item needs a comma. After open('{'), key("a"),
// value("1"), key("b") the text is {"a":1,"b": because open and key leave fresh_ true, so what
// follows them gets no comma, while value leaves it false.
class JsonOut {
  public:
    std::string text;
    void raw(const std::string& s) { text += s; }
    void key(const char* k) {
        comma();
        text += JsonString(k);
        text += ':';
        fresh_ = true;
    }
    void value(const std::string& literal) {
        comma();
        text += literal;
    }
    void open(char c) {
        comma();
        text += c;
        fresh_ = true;
    }
    void close(char c) {
        text += c;
        // A closed container counts as a finished item of its parent. Without this an empty one
        // would leave fresh_ true and the next item would lose its comma.
        fresh_ = false;
    }
    // The next item starts on a new line.
    void newline() { newline_ = true; }

  private:
    // Runs before each item. The comma goes out before the line break, so it ends the previous
    // line, and both flags are used up so that they affect one item.
    void comma() {
        if (!fresh_) text += ',';
        if (newline_) text += '\n';
        fresh_ = false;
        newline_ = false;
    }
    bool fresh_ = true;
    bool newline_ = false;
};

std::string Int(int64_t v) {
    return std::to_string(v);
}

}  // namespace

// Works byte by byte for ASCII and by whole sequence for the rest, so the output is valid UTF-8
// even when the chart's text was not.
std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            char buf[8];
            switch (c) {
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
            }
            ++i;
        } else {
            // A length of 0 means that no valid sequence starts here. One byte is then replaced
            // and skipped, so reading resumes at the very next byte and a good character after a
            // bad byte is kept.
            size_t len = Utf8SequenceAt(s, i);
            if (len == 0) {
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out.append(s, i, len);
                i += len;
            }
        }
    }
    out += '"';
    return out;
}

namespace {

// The "problem" of a media entry: why it did not load, or null.
std::string Problem(const MediaRecord& rec, const std::string& chartFolder) {
    const std::string why = MediaRecordProblem(rec, chartFolder);
    return why.empty() ? "null" : JsonString(why);
}

}  // namespace

// Each key and its value are joined by the comma operator into one statement, so an if without
// braces guards both. Splitting such a pair would leave a key without a value or a value without a
// key.
std::string DumpChartJson(const App& app) {
    const ChartModel& c = app.chart;
    JsonOut j;
    j.open('{');
    j.key("title"), j.value(JsonString(c.title));
    j.key("artist"), j.value(JsonString(c.artist));
    j.key("genre"), j.value(JsonString(c.genre));
    j.key("player"), j.value(Int(c.player));
    j.key("initialBpm"), j.value(Float(c.initialBpm));
    j.key("playLevel"), j.value(JsonString(c.playLevel));
    j.key("judgeRank"), j.value(Int(c.judgeRank));
    j.key("total"), j.value(Float(c.total));
    j.key("volWav"), j.value(Float(c.volWav));
    j.key("lnObj"), j.value(Int(c.lnObj));
    j.key("chartFormat"), j.value(Int(c.chartFormat));
    j.key("formatName"), j.value(JsonString(FormatName(c.chartFormat)));
    j.key("displayTitle"), j.value(JsonString(c.displayTitle));
    j.key("randomTrace"), j.value(JsonString(c.randomTrace));
    j.key("noteCount");
    j.open('[');
    for (int32_t n : c.noteCount) j.value(Int(n));
    j.close(']');
    j.key("lastMeasure"), j.value(Int(c.lastMeasure));
    j.key("playTime"), j.value(FormatFixed(c.playTime));

    // Where play starts: measure 0, or the start measure after its seek.
    const PlayState& p = app.play;
    j.key("start");
    j.open('{');
    j.key("measure"), j.value(Int(p.nowMeasure));
    j.key("nowTime"), j.value(FormatFixed(p.nowTime));
    j.key("nowPos"), j.value(FormatFixed(p.nowPos));
    j.key("bpm"), j.value(Float(c.bpm));
    j.key("firstPending"), j.value(Int(p.firstPending));
    j.key("bgaBase"), j.value(Int(p.bgaBase));
    j.key("bgaLayer"), j.value(Int(p.bgaLayer));
    j.key("bgaPoor"), j.value(Int(p.bgaPoor));
    j.key("chartHiddenFlags"), j.value(Int(app.hidden.chartHiddenFlags));
    j.close('}');

    j.key("measures");
    j.open('[');
    // Runs one measure past the last, so lastMeasure 5 lists measures 0 to 6; the second test
    // keeps the index inside the measures array.
    for (int m = 0; m <= c.lastMeasure + 1 && m < kMeasureCount; ++m) {
        const MeasureInfo& mi = c.measures[static_cast<size_t>(m)];
        j.newline();
        j.open('{');
        j.key("measure"), j.value(Int(m));
        j.key("length"), j.value(FormatFixed(mi.length));
        j.key("startTick"), j.value(FormatFixed(mi.startTick));
        j.key("startTime"), j.value(FormatFixed(mi.startTime));
        j.close('}');
    }
    j.close(']');

    j.key("objects");
    j.open('[');
    for (size_t i = 0; i < c.chartObjects.size(); ++i) {
        const ChartObject& o = c.chartObjects[i];
        // Deleted entries are left out but still counted by i, so "index" is the position in
        // chartObjects and may have gaps. The "link" of a long note refers to these positions, so
        // they must not be renumbered.
        if (o.channel == kChDeleted) continue;
        j.newline();
        j.open('{');
        j.key("index"), j.value(Int(static_cast<int64_t>(i)));
        j.key("channel"), j.value(Int(o.channel));
        j.key("kind"), j.value(Int(o.kind));
        j.key("measure"), j.value(Int(o.measure));
        j.key("position"), j.value(FormatFixed(o.position));
        j.key("time"), j.value(Time(o.time));
        j.key("value"), j.value(Int(o.value));
        j.key("side"), j.value(Int(o.side));
        j.key("link"), j.value(Int(o.link));
        j.key("pending"), j.value(o.pending ? "true" : "false");
        // This key is present only on stops of a chart with fineStops set; a consumer has to treat
        // it as optional.
        if (o.channel == kChStop && c.fineStops)
            j.key("stopTicks"), j.value(FormatFixed(StopLength(c, o)));
        j.close('}');
    }
    j.close(']');

    j.key("sounds");
    j.open('[');
    for (size_t id = 0; id < app.chartTool.soundRecords.size(); ++id) {
        const MediaRecord& rec = app.chartTool.soundRecords[id];
        if (!rec.named) continue;
        // The record list can be longer than the sound list, so the buffer is looked up with a
        // bounds check and is null past the end.
        const clsSoundBuffer* sound = id < c.sounds.size() ? &c.sounds[id] : nullptr;
        // The conditionals below dereference sound only when this is true, so a missing or
        // uninitialized buffer prints zeros.
        const bool loaded = sound && sound->isInitialized() && !rec.file.empty();
        j.newline();
        j.open('{');
        j.key("id"), j.value(JsonString(Id(id)));
        j.key("origin"), j.value(JsonString(rec.origin));
        j.key("file"), j.value(rec.file.empty() ? "null" : JsonString(rec.file));
        j.key("problem"), j.value(Problem(rec, c.chartFolder));
        j.key("rate"), j.value(Int(loaded ? sound->Format().samplesPerSec : 0));
        j.key("channels"), j.value(Int(loaded ? sound->Format().channels : 0));
        j.key("lengthMs"), j.value(loaded ? Float(sound->Length()) : "0");
        j.close('}');
    }
    j.close(']');

    j.key("images");
    j.open('[');
    for (size_t id = 0; id < kIdCount; ++id) {
        const MediaRecord& rec = app.chartTool.imageRecords[id];
        if (!rec.named) continue;
        const clsDrawSurface* layer = c.images[id].get();
        const char* kind = "empty";
        if (layer && layer->isInitialized()) {
            if (dynamic_cast<const clsMovieSurface*>(layer))
                kind = "movie";
            else if (dynamic_cast<const clsTextureSurface*>(layer))
                kind = "still";
        }
        // Guards the size below, since layer may be null. It does not depend on kind: an
        // initialized surface of another class is called "empty" but still gives its width and
        // height.
        const bool shown = layer && layer->isInitialized();
        j.newline();
        j.open('{');
        j.key("id"), j.value(JsonString(Id(id)));
        j.key("origin"), j.value(JsonString(rec.origin));
        j.key("file"), j.value(rec.file.empty() ? "null" : JsonString(rec.file));
        // With bgaMode 0 the problem is null whatever the record holds.
        j.key("problem"), j.value(app.settings.bgaMode != 0 ? Problem(rec, c.chartFolder) : "null");
        j.key("layer"), j.value(JsonString(kind));
        j.key("width"), j.value(Int(shown ? layer->width() : 0));
        j.key("height"), j.value(Int(shown ? layer->height() : 0));
        if (!rec.refusal.empty()) j.key("refused"), j.value(JsonString(rec.refusal));
        j.close('}');
    }
    j.close(']');

    j.key("bpmValues");
    j.open('{');
    // A zero entry counts as not set. The loop uses the table's own size because a bmson chart can
    // add entries past kIdCount. The temporary string behind c_str() lives until the statement
    // ends, and key() has copied it by then.
    for (size_t id = 0; id < c.bpmValues.size(); ++id)
        if (c.bpmValues[id] != 0) j.key(Id(id).c_str()), j.value(Float(c.bpmValues[id]));
    j.close('}');
    j.key("stopValues");
    j.open('{');
    for (size_t id = 0; id < c.stopValues.size(); ++id)
        if (c.stopValues[id] != 0) j.key(Id(id).c_str()), j.value(Int(c.stopValues[id]));
    j.close('}');
    j.key("bgaDefs");
    j.open('{');
    // A default-built definition supplies the srcImage of an unused slot, so a slot is skipped
    // only when all seven fields still have their blank values.
    const BGADef blank{};
    for (size_t id = 0; id < kIdCount; ++id) {
        const BGADef& d = c.bgaDefs[id];
        if (d.srcImage == blank.srcImage && d.left == 0 && d.top == 0 && d.right == 0 &&
            d.bottom == 0 && d.destX == 0 && d.destY == 0)
            continue;
        j.key(Id(id).c_str());
        j.open('{');
        j.key("srcImage"), j.value(Int(d.srcImage));
        j.key("left"), j.value(Int(d.left));
        j.key("top"), j.value(Int(d.top));
        j.key("right"), j.value(Int(d.right));
        j.key("bottom"), j.value(Int(d.bottom));
        j.key("destX"), j.value(Int(d.destX));
        j.key("destY"), j.value(Int(d.destY));
        j.close('}');
    }
    j.close('}');

    // The load's problems other than the sounds and pictures listed above.
    const std::vector<LoadProblem>& reported = app.chartTool.loadReport.problems;
    // Looks for a chart problem first, so that the key is absent, not an empty array, when there
    // is none.
    if (std::any_of(reported.begin(), reported.end(),
                    [](const LoadProblem& p) { return p.kind == LoadProblemKind::kChart; })) {
        j.key("problems");
        j.open('[');
        for (const LoadProblem& problem : reported) {
            if (problem.kind != LoadProblemKind::kChart) continue;
            j.newline();
            j.open('{');
            j.key("file"), j.value(JsonString(problem.file));
            j.key("reason"), j.value(JsonString(problem.reason));
            j.close('}');
        }
        j.close(']');
    }
    if (c.bmson.active) {
        // The pulse grid and the sound slices (sound ids kIdCount + i).
        const BmsonLayout& b = c.bmson;
        j.key("bmson");
        j.open('{');
        j.key("resolution"), j.value(Int(b.resolution));
        j.key("modeHint"), j.value(JsonString(b.modeHint));
        j.key("measureStarts");
        j.open('[');
        for (int64_t pulse : b.measureStart) j.value(Int(pulse));
        j.close(']');
        j.key("slices");
        j.open('[');
        for (size_t i = 0; i < b.slices.size(); ++i) {
            const SoundSlice& s = b.slices[i];
            // Slice 0 is the first sound after the id table. The id is written here as a number,
            // whereas the sounds list writes ids as strings.
            const size_t id = kIdCount + i;
            j.newline();
            j.open('{');
            j.key("id"), j.value(Int(static_cast<int64_t>(id)));
            // A negative source means no source and prints null; otherwise the text matches the
            // "id" used in the sounds list.
            j.key("source"), j.value(s.source < 0 ? "null" : JsonString(Id(size_t(s.source))));
            j.key("pulse"), j.value(Int(s.pulse));
            j.key("restart"), j.value(s.restart ? "true" : "false");
            j.key("startMs"), j.value(FormatFixed(s.start_ms));
            // A negative end stands for no end time, which is printed as null.
            j.key("endMs"), j.value(s.end_ms < Fixed{} ? "null" : FormatFixed(s.end_ms));
            const bool loaded = id < c.sounds.size() && c.sounds[id].isInitialized();
            j.key("lengthMs"), j.value(loaded ? Float(c.sounds[id].Length()) : "0");
            j.close('}');
        }
        j.close(']');
        j.close('}');
    }
    j.close('}');
    j.raw("\n");
    return j.text;
}

}  // namespace cvk
