// A bmson chart into the chart model: the same measures, objects and tables a
// BMS chart fills, so ordering, timing, seeking and play treat both alike.
#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "chart/bmson_reader.h"
#include "chart/chart_loader.h"
#include "chart/chart_util.h"

namespace cvk {

namespace {

// Lanes of one mode: entry x is the lane of bmson lane x (0: not a lane).
struct ModeLayout {
    const char* name;
    int32_t format;
    std::array<int16_t, 17> lane;
};

// beat: keys 1-7 are lanes 9-15 and the scratch (x 8) lane 17; the second
// side's keys (x 9-15) lanes 18-24 and its scratch (x 16) lane 26. popn: the
// nine buttons are lanes 9-13 and 19-22 (the PMS channels 11-15, 22-25); the
// five-button mode takes the middle five.
constexpr ModeLayout kModes[] = {
    {"beat-5k", kFmt5Keys, {0, 9, 10, 11, 12, 13, 0, 0, 17}},
    {"beat-7k", kFmt7Keys, {0, 9, 10, 11, 12, 13, 14, 15, 17}},
    {"beat-10k", kFmt10Keys, {0, 9, 10, 11, 12, 13, 0, 0, 17, 18, 19, 20, 21, 22, 0, 0, 26}},
    {"beat-14k", kFmt14Keys, {0, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24, 26}},
    {"popn-5k", kFmtPms, {0, 11, 12, 13, 19, 20}},
    {"popn-9k", kFmtPms, {0, 9, 10, 11, 12, 13, 19, 20, 21, 22}},
};

const ModeLayout* FindMode(const std::string& name) {
    for (const ModeLayout& m : kModes)
        if (name == m.name) return &m;
    return nullptr;
}

int16_t LaneOf(const ModeLayout* mode, int32_t x) {
    if (!mode || x <= 0 || x >= static_cast<int32_t>(mode->lane.size())) return 0;
    return mode->lane[static_cast<size_t>(x)];
}

// The highest tempo a float holds with room for the tick length's product.
constexpr double kMaxBpm = 1e30;

struct Grid {
    const std::vector<int64_t>& start;  // measure starts, plus the end
    // The measure holding `pulse` (the last one for a pulse past the end).
    size_t measureOf(int64_t pulse) const {
        auto it = std::upper_bound(start.begin(), start.end() - 1, pulse);
        return static_cast<size_t>(it - start.begin()) - 1;
    }
};

// Measure starts in pulses: the file's bar lines, or a 4/4 bar every four
// quarter notes when it has none; beyond the last bar line the 4/4 bars go
// on past the last pulse used. An empty list of bar lines is one measure.
std::vector<int64_t> MeasureStarts(const ChartLoadStates& st, const BmsonChart& b,
                                   int64_t lastPulse) {
    const int64_t bar = 4 * b.resolution;
    std::vector<int64_t> start{0};
    if (b.hasLines && b.lines.empty()) {
        start.push_back((lastPulse / bar + 1) * bar);
        return start;
    }
    std::vector<int64_t> lines = b.lines;
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    for (int64_t y : lines)
        if (y > 0) start.push_back(y);
    while (start.back() <= lastPulse) start.push_back(start.back() + bar);
    if (start.size() > kMeasureCount + 1) {
        AddChartProblem(st, "",
                        std::to_string(start.size() - 1) +
                            " measures; those past 999 are joined into measure 999");
        const int64_t end = start.back();
        start.resize(kMeasureCount);
        start.push_back(end);
    }
    return start;
}

void AddObject(ChartModel& chart, const Grid& grid, int64_t pulse, int16_t channel, int32_t kind,
               int32_t value) {
    const size_t m = grid.measureOf(pulse);
    std::vector<ChartObject>& list = chart.chartObjects;
    ChartObject& o = list.at(static_cast<size_t>(chart.objectCount));
    o = ChartObject{};
    o.pending = kTrue16;
    o.measure = static_cast<int16_t>(m);
    o.position = Fixed::FromInt(pulse - grid.start[m]);
    o.link = static_cast<int32_t>(grid.start[m + 1] - grid.start[m]);
    o.channel = channel;
    o.kind = kind;
    o.value = value;
    if (IsLaneChannel(channel)) {
        o.side = channel <= 17 ? 1 : 2;
        CountNote(chart, o);
    }
    if (o.measure > chart.lastMeasure) chart.lastMeasure = o.measure;
    ++chart.objectCount;
    const size_t upper = list.size() - 1;
    if (static_cast<size_t>(chart.objectCount) >= upper) list.resize(upper * 2 + 1);
}

// Whether a file the chart names for sound or picture `id` may be opened;
// when not, its record says why, as for a file that did not load.
bool UsableName(const ChartLoadStates& st, LoadProblemKind kind, int32_t id,
                const std::string& name) {
    const std::string problem = BmsonFileNameProblem(name);
    if (problem.empty()) return true;
    // Named with its NUL shown as \0: the report's line is printed as text.
    std::string shown;
    for (char ch : name) shown += ch == '\0' ? std::string("\\0") : std::string(1, ch);
    RefuseChartMedia(st, kind, id, shown, "not opened: " + problem);
    return false;
}

// The sound id of channel `ci`'s file: the #WAV ids 01 to ZZ for the first
// 1295 channels, then the ids after the slices.
int32_t ChannelSoundId(size_t ci, size_t sliceCount) {
    if (ci + 1 < size_t{kIdCount}) return static_cast<int32_t>(ci + 1);
    return static_cast<int32_t>(size_t{kIdCount} + sliceCount + (ci + 1 - size_t{kIdCount}));
}

// One playable or background note of a channel, before layering.
struct PendingNote {
    int16_t lane;  // 0: background
    int64_t y, l;
    int32_t slice;
};

void ReadNotes(const ChartLoadStates& st, const BmsonChart& b, const ModeLayout* mode,
               const Grid& grid) {
    ChartModel& chart = st.chart;
    std::vector<SoundSlice>& slices = chart.bmson.slices;
    int32_t outsideLanes = 0;
    // (lane, pulse) of the playable notes placed so far: a second channel's
    // note there sounds beside it as a background sound.
    std::unordered_map<int64_t, bool> taken;
    size_t total = 0;
    for (const BmsonSoundChannel& c : b.soundChannels) total += c.notes.size();
    taken.reserve(total);
    std::vector<PendingNote> notes;
    std::vector<std::pair<int64_t, bool>> positions;
    std::vector<char> sounded;
    for (size_t ci = 0; ci < b.soundChannels.size(); ++ci) {
        const BmsonSoundChannel& channel = b.soundChannels[ci];
        if (channel.notes.empty()) continue;
        // Channels past the 1295th get their file's id once the slices are counted.
        const int32_t source = ci + 1 < size_t{kIdCount} ? static_cast<int32_t>(ci + 1) : -1;
        // The channel's note positions, each once, in order; a position
        // starts the file again when any note there does.
        positions.clear();
        for (const BmsonNote& n : channel.notes) positions.push_back({n.y, !n.c});
        std::sort(positions.begin(), positions.end(),
                  [](const auto& p, const auto& q) { return p.first < q.first; });
        size_t unique = 0;
        for (size_t i = 0; i < positions.size(); ++i) {
            if (unique > 0 && positions[unique - 1].first == positions[i].first)
                positions[unique - 1].second = positions[unique - 1].second || positions[i].second;
            else
                positions[unique++] = positions[i];
        }
        positions.resize(unique);
        const int32_t first = static_cast<int32_t>(slices.size());
        int64_t restartPulse = -1;
        for (size_t i = 0; i < positions.size(); ++i) {
            SoundSlice s;
            s.source = source;
            s.channel = static_cast<int32_t>(ci);
            s.pulse = positions[i].first;
            // A continuation before any start of the file starts it.
            s.restart = positions[i].second || restartPulse < 0;
            if (s.restart) restartPulse = s.pulse;
            s.restartPulse = restartPulse;
            s.nextPulse = i + 1 < positions.size() ? positions[i + 1].first : -1;
            slices.push_back(s);
        }
        auto sliceAt = [&](int64_t y) {
            auto it = std::lower_bound(positions.begin(), positions.end(), y,
                                       [](const auto& p, int64_t v) { return p.first < v; });
            return first + static_cast<int32_t>(it - positions.begin());
        };
        notes.clear();
        for (const BmsonNote& n : channel.notes) {
            int16_t lane = LaneOf(mode, n.x);
            if (n.x != 0 && lane == 0) ++outsideLanes;
            notes.push_back({lane, n.y, n.l, sliceAt(n.y)});
        }
        // A background note sharing its slice with a playable note of the
        // channel is dropped, and a slice sounds from one background note.
        sounded.assign(positions.size(), 0);
        for (const PendingNote& n : notes)
            if (n.lane != 0) sounded[static_cast<size_t>(n.slice - first)] = 1;
        for (const PendingNote& n : notes) {
            const int32_t id = kIdCount + n.slice;
            if (n.lane == 0) {
                char& done = sounded[static_cast<size_t>(n.slice - first)];
                if (!done) AddObject(chart, grid, n.y, kChBgm, kKindNormal, id);
                done = 1;
                continue;
            }
            // Layered notes: the first channel's note is the note; a later
            // channel's at the same lane and pulse only adds its sound.
            const int64_t key = n.y * 32 + n.lane;
            if (!taken.emplace(key, true).second) {
                AddObject(chart, grid, n.y, kChBgm, kKindNormal, id);
                continue;
            }
            if (n.l > 0) {
                // A long note: its start and end pair up in ordering, as two
                // long-note channel objects of a BMS chart do.
                AddObject(chart, grid, n.y, n.lane, kKindLongStart, id);
                AddObject(chart, grid, n.y + n.l, n.lane, kKindLongStart, id);
            } else {
                AddObject(chart, grid, n.y, n.lane, kKindNormal, id);
            }
        }
    }
    if (!mode) {
        AddChartProblem(st, "",
                        "mode \"" + b.modeHint +
                            "\" has no lane layout here; its notes play as background sounds");
    } else if (outsideLanes > 0) {
        AddChartProblem(st, "",
                        std::to_string(outsideLanes) + " notes on lanes that " + b.modeHint +
                            " does not have play as background sounds");
    }
}

void ReadBga(const ChartLoadStates& st, const BmsonChart& b, const Grid& grid) {
    ChartModel& chart = st.chart;
    // bga_header ids are any numbers: they take the image slots from 01 on.
    std::unordered_map<int64_t, int32_t> slotOf;
    int32_t next = 1;
    for (const BmsonBgaHeader& h : b.bgaHeader) {
        if (slotOf.count(h.id)) continue;
        if (next >= kIdCount) {
            AddChartProblem(st, h.name, "not loaded: more than 1295 pictures");
            continue;
        }
        const int32_t slot = next++;
        slotOf[h.id] = slot;
        if (UsableName(st, LoadProblemKind::kPicture, slot, h.name))
            LoadBMSHeader(st, "#BMP" + ToBase36(slot, 2), h.name);
    }
    int32_t unknown = 0;
    auto events = [&](const std::vector<BmsonBgaEvent>& list, int16_t channel) {
        for (const BmsonBgaEvent& e : list) {
            auto it = slotOf.find(e.id);
            if (it == slotOf.end()) {
                ++unknown;
                continue;
            }
            AddObject(chart, grid, e.y, channel, kKindNormal, it->second);
        }
    };
    events(b.bgaEvents, kChBgaBase);
    events(b.layerEvents, kChBgaLayer);
    events(b.poorEvents, kChBgaPoor);
    if (unknown > 0)
        AddChartProblem(st, "",
                        std::to_string(unknown) + " picture events name an id bga_header lacks");
}

int64_t LastPulse(const BmsonChart& b) {
    int64_t last = 0;
    for (const BmsonSoundChannel& c : b.soundChannels)
        for (const BmsonNote& n : c.notes) last = std::max(last, n.y + n.l);
    for (const BmsonBpmEvent& e : b.bpmEvents) last = std::max(last, e.y);
    for (const BmsonStopEvent& e : b.stopEvents) last = std::max(last, e.y);
    for (const auto* list : {&b.bgaEvents, &b.layerEvents, &b.poorEvents})
        for (const BmsonBgaEvent& e : *list) last = std::max(last, e.y);
    return last;
}

void FillModel(const ChartLoadStates& st, const BmsonChart& b) {
    ChartModel& chart = st.chart;
    BmsonLayout& layout = chart.bmson;
    layout.active = true;
    layout.resolution = b.resolution;
    layout.modeHint = b.modeHint;
    chart.fineStops = true;

    chart.title = b.subtitle.empty() ? b.title : b.title + " " + b.subtitle;
    chart.artist = b.artist;
    chart.genre = b.genre;
    chart.playLevel = FormatGeneralNumber(b.level);
    chart.judgeRank = BmsonJudgeRank(b.judgeRank);
    if (b.initBpm > 0 && b.initBpm <= kMaxBpm) {
        chart.bpm = chart.initialBpm = static_cast<float>(b.initBpm);
    } else {
        AddChartProblem(st, "", "no usable info.init_bpm; playing at 130 BPM");
    }
    for (const std::string& s : b.skipped) AddChartProblem(st, "", s + " left out");

    const ModeLayout* mode = FindMode(b.modeHint);
    chart.chartFormat = mode ? mode->format : 32767;

    // The sound channels' files, as #WAV lines of ids 01 on; those past the
    // 1295th once the slices are counted.
    const size_t channels = b.soundChannels.size();
    auto loadChannel = [&](size_t ci, size_t sliceCount) {
        PumpWhileReading(st);
        if (st.hooks.loadRequested && st.hooks.loadRequested()) return false;
        const std::string& name = b.soundChannels[ci].name;
        const int32_t id = ChannelSoundId(ci, sliceCount);
        if (UsableName(st, LoadProblemKind::kSound, id, name)) LoadChartSound(st, id, name);
        return true;
    };
    for (size_t ci = 0; ci < channels && ci + 1 < size_t{kIdCount}; ++ci)
        if (!loadChannel(ci, 0)) return;

    const std::vector<int64_t> starts = MeasureStarts(st, b, LastPulse(b));
    layout.measureStart = starts;
    const Grid grid{layout.measureStart};
    const double ticksPerPulse = 48.0 / static_cast<double>(b.resolution);
    for (size_t m = 0; m + 1 < starts.size(); ++m)
        chart.measures[m].length =
            Fixed::FromDouble(double(starts[m + 1] - starts[m]) * ticksPerPulse);

    // Tempo changes: one table entry each; of several at one pulse the last
    // in the file holds (ordering keeps the one read last).
    for (const BmsonBpmEvent& e : b.bpmEvents) {
        if (!(std::fabs(e.bpm) <= kMaxBpm)) continue;
        const int32_t id = static_cast<int32_t>(chart.bpmValues.size());
        chart.bpmValues.push_back(static_cast<float>(e.bpm));
        AddObject(chart, grid, e.y, kChBpmTable, kKindNormal, id);
    }
    // Stops at one pulse add up; lengths in 1/10000 tick.
    std::map<int64_t, int64_t> stops;
    for (const BmsonStopEvent& e : b.stopEvents) stops[e.y] += e.duration;
    for (const auto& [y, duration] : stops) {
        if (duration <= 0) continue;
        const double raw = std::round(double(duration) * ticksPerPulse * Fixed::kScale);
        const int32_t length = raw >= double(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(raw);
        if (raw >= double(INT32_MAX))
            AddChartProblem(st, "", "a stop longer than 214748 ticks is cut to that");
        const int32_t id = static_cast<int32_t>(chart.stopValues.size());
        chart.stopValues.push_back(length);
        AddObject(chart, grid, y, kChStop, kKindNormal, id);
    }

    ReadNotes(st, b, mode, grid);
    // One sound for each slice, then the files of the channels past the 1295th.
    std::vector<SoundSlice>& slices = layout.slices;
    const size_t extra = channels >= size_t{kIdCount} ? channels + 1 - size_t{kIdCount} : 0;
    chart.sounds.resize(size_t{kIdCount} + slices.size() + extra);
    for (SoundSlice& s : slices)
        if (s.source < 0) s.source = ChannelSoundId(static_cast<size_t>(s.channel), slices.size());
    for (size_t ci = size_t{kIdCount} - 1; ci < channels; ++ci)
        if (!loadChannel(ci, slices.size())) return;
    ReadBga(st, b, grid);
}

// The time at each of `ticks` (ascending) as timing gives an object there:
// the running time of the objects before it, plus its distance at the tick
// length in force (so before a tempo change or a stop at the same tick).
std::vector<Fixed> TimesAtTicks(const ChartModel& chart, const std::vector<Fixed>& ticks) {
    std::vector<Fixed> out(ticks.size(), kTimeNotComputed);
    float msPerTick = MsPerTick(chart.bpm);
    Fixed time, previous;
    size_t q = 0;
    auto step = [](Fixed d, float mpt) {
        return Fixed::FromDouble(d.toDouble() * static_cast<double>(mpt));
    };
    for (const ChartObject& o : chart.chartObjects) {
        if (o.channel == kChDeleted) continue;
        while (q < ticks.size() && ticks[q] <= o.position) {
            out[q] = time + step(ticks[q] - previous, msPerTick);
            ++q;
        }
        time += step(o.position - previous, msPerTick);
        previous = o.position;
        if (o.channel == kChBpmDirect) msPerTick = MsPerTick(static_cast<float>(o.value));
        if (o.channel == kChBpmTable)
            msPerTick = MsPerTick(chart.bpmValues.at(static_cast<size_t>(o.value)));
        if (o.channel == kChStop) time += step(StopLength(chart, o), msPerTick);
        if (msPerTick < 0) return out;
    }
    for (; q < ticks.size(); ++q) out[q] = time + step(ticks[q] - previous, msPerTick);
    return out;
}

// The tick of `pulse` as ordering places an object there.
Fixed PulseTick(const ChartModel& chart, const Grid& grid, int64_t pulse) {
    const size_t m = grid.measureOf(pulse);
    const MeasureInfo& mi = chart.measures[m];
    const double unit = mi.length.toDouble() / double(grid.start[m + 1] - grid.start[m]);
    return mi.startTick + Fixed::FromDouble(double(pulse - grid.start[m]) * unit);
}

}  // namespace

int32_t BmsonJudgeRank(double judgeRank) {
    if (!(judgeRank > 0)) judgeRank = 100.0;
    const double r = RoundHalfEven(judgeRank * 3.0 / 100.0) - 1.0;
    return static_cast<int32_t>(std::clamp(r, 0.0, 3.0));
}

int32_t LoadBmsonText(const ChartLoadStates& st, const std::string& bytes) {
    return RunProcedure("LoadBMSData", [&]() -> int32_t {
        ChartModel& chart = st.chart;
        BmsonChart b;
        try {
            b = ParseBmson(bytes);
        } catch (const BmsonError& e) {
            chart.loadError = e.what();
            AbandonChartMedia(st);
            if (st.hooks.nothingToPlay) st.hooks.nothingToPlay();
            return 0;
        }
        chart.bmson.totalPercent = b.total;
        FillModel(st, b);
        if (st.hooks.loadRequested && st.hooks.loadRequested()) {
            AbandonChartMedia(st);
            return 0;
        }
        return FinishChartRead(st);
    });
}

void TimeBmsonSlices(const ChartLoadStates& st) {
    ChartModel& chart = st.chart;
    std::vector<SoundSlice>& slices = chart.bmson.slices;
    const Grid grid{chart.bmson.measureStart};
    if (grid.start.size() < 2) return;
    // Every pulse a slice starts, ends or restarts at, each once, in order.
    std::vector<int64_t> pulses;
    pulses.reserve(slices.size() * 2);
    for (const SoundSlice& s : slices) {
        pulses.push_back(s.pulse);
        if (s.nextPulse >= 0) pulses.push_back(s.nextPulse);
    }
    std::sort(pulses.begin(), pulses.end());
    pulses.erase(std::unique(pulses.begin(), pulses.end()), pulses.end());
    std::vector<Fixed> ticks(pulses.size());
    for (size_t i = 0; i < pulses.size(); ++i) ticks[i] = PulseTick(chart, grid, pulses[i]);
    const std::vector<Fixed> times = TimesAtTicks(chart, ticks);
    std::unordered_map<int64_t, size_t> indexOf;
    indexOf.reserve(pulses.size());
    for (size_t i = 0; i < pulses.size(); ++i) indexOf.emplace(pulses[i], i);
    auto timeOf = [&](int64_t pulse) { return times[indexOf.at(pulse)]; };
    for (SoundSlice& s : slices) {
        const Fixed at = timeOf(s.pulse), from = timeOf(s.restartPulse);
        if (at == kTimeNotComputed || from == kTimeNotComputed) {
            s.start_ms = Fixed{};
            s.end_ms = Fixed{};  // never reached: nothing to play
            continue;
        }
        s.start_ms = at - from;
        if (s.nextPulse < 0) {
            s.end_ms = Fixed::FromInt(-1);
        } else {
            const Fixed next = timeOf(s.nextPulse);
            s.end_ms = next == kTimeNotComputed ? Fixed::FromInt(-1) : next - from;
        }
    }
    // Each slice's sound: its frames of the channel's decoded file, on the
    // file's own frame grid, so a continuation starts on the frame where the
    // slice before it stopped.
    int32_t noVoice = 0;
    for (size_t i = 0; i < slices.size() && kIdCount + i < chart.sounds.size(); ++i) {
        const SoundSlice& s = slices[i];
        clsSoundBuffer& sound = chart.sounds[kIdCount + i];
        if (s.source < 0) continue;
        const clsSoundBuffer& whole = chart.sounds.at(static_cast<size_t>(s.source));
        const uint32_t frames = whole.frameCount();
        if (!whole.isInitialized() || frames == 0) continue;
        const double perMs = whole.Format().samplesPerSec / 1000.0;
        auto frameAt = [&](Fixed ms) {
            const double f = std::round(ms.toDouble() * perMs);
            return f >= double(frames) ? frames : static_cast<uint32_t>(std::max(f, 0.0));
        };
        const uint32_t first = frameAt(s.start_ms);
        const uint32_t end = s.end_ms < Fixed{} ? frames : frameAt(s.end_ms);
        if (first >= end) continue;
        if (!sound.installSlice(whole, first, end - first)) ++noVoice;
    }
    if (noVoice > 0)
        AddChartProblem(st, "",
                        std::to_string(noVoice) + " sound slices past the mixer's " +
                            std::to_string(kSliceVoiceCount) + " voices are silent");
    if (st.hooks.applyPlaySpeed) st.hooks.applyPlaySpeed();
}

}  // namespace cvk
