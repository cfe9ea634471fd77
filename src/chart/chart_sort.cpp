#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "chart/chart_loader.h"
#include "chart/chart_trace.h"
#include "chart/chart_util.h"

namespace cvk {

namespace {

Fixed MulRound(Fixed ticks, float msPerTick) {
    return Fixed::FromDouble(ticks.toDouble() * static_cast<double>(msPerTick));
}

bool IsDeleted(const ChartObject& o) {
    return o.channel == kChDeleted;
}

// Steps 1 to 3: measure starts, absolute positions, bar lines.
bool PlaceObjects(ChartModel& chart) {
    Fixed acc;
    chart.measures[0].startTick = Fixed{};
    for (int m = 1; m < kMeasureCount; ++m) {
        acc += chart.measures[static_cast<size_t>(m - 1)].length;
        chart.measures[static_cast<size_t>(m)].startTick = acc;
        chart.barLines[static_cast<size_t>(m - 1)] = acc;
    }
    chart.barLines[kMeasureCount - 1] = acc + chart.measures[kMeasureCount - 1].length;

    bool hasLongNotes = false;
    for (int32_t i = 0; i < chart.objectCount; ++i) {
        ChartObject& o = chart.chartObjects[static_cast<size_t>(i)];
        const MeasureInfo& mi = chart.measures.at(static_cast<size_t>(o.measure));
        const double unit = mi.length.toDouble() / o.link;
        o.position = mi.startTick + Fixed::FromDouble(o.position.toDouble() * unit);
        o.time = kTimeNotComputed;
        o.link = i;
        if (o.channel == kChBpmTable && chart.bpmValues.at(static_cast<size_t>(o.value)) == 0)
            DeleteObject(chart, o);
        if (o.channel == kChStop) o.value = chart.stopValues.at(static_cast<size_t>(o.value));
        if (o.kind == kKindLongStart) hasLongNotes = true;
        if (o.channel != kChDeleted && o.measure > chart.lastMeasure) chart.lastMeasure = o.measure;
    }

    const size_t count = static_cast<size_t>(chart.objectCount);
    chart.chartObjects.resize(count + static_cast<size_t>(chart.lastMeasure) + 2);
    for (int32_t k = 0; k <= chart.lastMeasure + 1; ++k) {
        ChartObject bar;
        bar.pending = kTrue16;
        bar.channel = kChBarLine;
        bar.measure = static_cast<int16_t>(k);
        bar.position = k == 0 ? Fixed{} : chart.barLines[static_cast<size_t>(k - 1)];
        bar.time = kTimeNotComputed;
        bar.link = chart.objectCount + k;  // after every object read: keeps the sort total
        chart.chartObjects[count + static_cast<size_t>(k)] = bar;
    }
    return hasLongNotes;
}

// Step 5: of several objects with the same position, channel and kind only
// the one read last survives; background sounds and hidden-mode toggles are
// all kept. The sort puts such a run together, in reading order.
void RemoveDuplicates(ChartModel& chart) {
    std::vector<ChartObject>& list = chart.chartObjects;
    const size_t n = list.size();
    size_t i = 0;
    while (i < n) {
        size_t j = i + 1;
        const ChartObject& a = list[i];
        while (j < n && list[j].position == a.position && list[j].channel == a.channel &&
               list[j].kind == a.kind)
            ++j;
        if (j - i > 1 && a.channel != kChDeleted && a.channel != kChBgm &&
            a.channel != kChHiddenToggle) {
            size_t survivor = i;
            for (size_t k = i + 1; k < j; ++k)
                if (list[k].link > list[survivor].link) survivor = k;
            for (size_t k = i; k < j; ++k)
                if (k != survivor) DeleteObject(chart, list[k]);
        }
        i = j;
    }
    for (ChartObject& o : list)
        if (!IsDeleted(o)) o.link = -1;
}

// Step 6: long notes from the long-note channels.
void PairLongNoteChannels(ChartModel& chart) {
    std::vector<ChartObject>& list = chart.chartObjects;
    const int32_t n = static_cast<int32_t>(list.size());
    // A note or mine under the start of a long note goes. The objects of one
    // lane at one position sit right before the start (mines, then notes).
    for (int32_t i = 0; i < n; ++i) {
        if (list[static_cast<size_t>(i)].kind != kKindLongStart) continue;
        const ChartObject& s = list[static_cast<size_t>(i)];
        for (int32_t k = i - 1; k >= 0; --k) {
            ChartObject& o = list[static_cast<size_t>(k)];
            if (IsDeleted(o)) continue;
            if (o.position != s.position || o.channel != s.channel) break;
            DeleteObject(chart, o);
        }
    }
    // Then each start ends at the next visible object of its lane.
    std::array<int32_t, kLaneCount> openStart;
    openStart.fill(-1);
    for (int32_t i = 0; i < n; ++i) {
        ChartObject& o = list[static_cast<size_t>(i)];
        if (!IsLaneChannel(o.channel) || !IsVisibleKind(o.kind)) continue;
        int32_t& open = openStart[static_cast<size_t>(o.channel)];
        if (open >= 0) {
            ChartObject& s = list[static_cast<size_t>(open)];
            // The end no longer counts as a note; uncounted by its own kind,
            // so a mine that ends a long note (never counted) changes nothing.
            UncountNote(chart, o);
            o.kind = kKindLongEnd;
            s.link = i;
            o.link = open;
            open = -1;
        } else if (o.kind == kKindLongStart) {
            open = i;
        }
    }
    for (int32_t open : openStart)
        if (open >= 0) list[static_cast<size_t>(open)].kind = kKindNormal;
}

// Step 7: long notes from #LNOBJ: the object ends the long note begun by the
// previous object of its lane.
void PairLnObj(ChartModel& chart) {
    std::vector<ChartObject>& list = chart.chartObjects;
    std::array<int32_t, kLaneCount> previous;
    previous.fill(-1);
    const int32_t n = static_cast<int32_t>(list.size());
    for (int32_t i = 0; i < n; ++i) {
        ChartObject& o = list[static_cast<size_t>(i)];
        if (!IsLaneChannel(o.channel)) continue;
        int32_t& prev = previous[static_cast<size_t>(o.channel)];
        // Objects already paired by the long-note channels stay as they are.
        if (o.value == chart.lnObj && IsVisibleKind(o.kind) && o.link == -1) {
            UncountNote(chart, o);  // by its kind before the change: a mine never counted
            if (prev >= 0 && list[static_cast<size_t>(prev)].link == -1) {
                ChartObject& k = list[static_cast<size_t>(prev)];
                k.kind = kKindLongStart;
                o.link = prev;
                k.link = i;
            }
            o.kind = o.link == -1 ? kKindNormal : kKindLongEnd;
        }
        prev = i;
    }
}

}  // namespace

bool IsObjectBefore(const ChartObject& a, const ChartObject& b) {
    if (a.position != b.position) return a.position < b.position;
    if (a.channel != b.channel) return a.channel < b.channel;
    return a.kind < b.kind;
}

void SwapObjects(ChartObject& a, ChartObject& b) {
    std::swap(a, b);
}

void SortObjects(ChartModel& chart, int32_t low, int32_t high) {
    if (low < 0 || high >= static_cast<int32_t>(chart.chartObjects.size()) || low >= high) return;
    // Ties in reading order (link holds it now), so a load always gives the
    // same list; introsort keeps every input O(n log n).
    auto first = chart.chartObjects.begin() + low;
    auto last = chart.chartObjects.begin() + high + 1;
    std::sort(first, last, [](const ChartObject& a, const ChartObject& b) {
        if (IsObjectBefore(a, b)) return true;
        if (IsObjectBefore(b, a)) return false;
        return a.link < b.link;
    });
}

void PlayTimeCount(ChartModel& chart) {
    RunProcedure("PlayTimeCount", [&] {
        float msPerTick = MsPerTick(chart.bpm);
        Fixed time, previous;
        for (ChartObject& o : chart.chartObjects) {
            if (IsDeleted(o)) continue;
            time += MulRound(o.position - previous, msPerTick);
            previous = o.position;
            o.time = time;
            switch (o.channel) {
                case kChBarLine:
                    if (o.measure >= 0 && o.measure < kMeasureCount)
                        chart.measures[static_cast<size_t>(o.measure)].startTime = time;
                    break;
                case kChBpmDirect:
                    // A direct tempo is at most FF, so its product with 192 is exact as a float.
                    msPerTick = MsPerTick(static_cast<float>(o.value));
                    break;
                case kChBpmTable:
                    msPerTick = MsPerTick(chart.bpmValues.at(static_cast<size_t>(o.value)));
                    break;
                case kChStop:
                    time += MulRound(StopLength(chart, o), msPerTick);
                    break;
                default:
                    break;
            }
            if (msPerTick < 0) break;
        }
        chart.playTime = time;
    });
}

void ApplyMineChange(ChartModel& chart) {
    for (ChartObject& o : chart.chartObjects) {
        if (IsDeleted(o)) continue;
        if (o.kind == kKindInvisible || o.kind == kKindPedal) continue;
        o.kind = o.kind == kKindLongEnd ? kKindInvisible : kKindMine;
    }
    chart.noteCount = {0, 0, 0};
}

void ApplyAllScratch(ChartModel& chart, const Settings& settings) {
    std::array<Fixed, kLaneCount> busyUntil{};
    for (ChartObject& o : chart.chartObjects) {
        if (!IsLaneChannel(o.channel) || !IsVisibleKind(o.kind) || o.kind == kKindLongEnd) continue;
        const bool side1 = o.side == 1;
        const int16_t scratch = side1 ? 17 : 26;
        auto isFree = [&](int lane) { return busyUntil[static_cast<size_t>(lane)] < o.time; };
        int16_t target = scratch;
        if (isFree(scratch)) {
            target = scratch;
        } else if (chart.player == 1 || (settings.autoSeparate && chart.player != 3)) {
            const int base = side1 ? 9 : 18;
            const int width = (chart.chartFormat & 18) ? 7 : 5;
            const int r = static_cast<int>(RoundHalfEven(ChartRandom(chart) * width));
            std::array<int16_t, 7> freeLanes{};
            int freeCount = 0;
            for (int lane = base; lane < base + width; ++lane)
                if (isFree(lane))
                    freeLanes[static_cast<size_t>(freeCount++)] = static_cast<int16_t>(lane);
            // Walking round the group to the r-th free lane; none free: the scratch.
            if (freeCount > 0) target = freeLanes[static_cast<size_t>(r % freeCount)];
        } else {
            int from, to, step;
            if (side1) {
                const bool reversed = (settings.skinType & 1) != 0;
                from = reversed ? 15 : 9, to = reversed ? 9 : 15, step = reversed ? -1 : 1;
            } else {
                const bool reversed = (settings.skinType & 2) != 0;
                from = reversed ? 18 : 24, to = reversed ? 24 : 18, step = reversed ? 1 : -1;
            }
            for (int lane = from;; lane += step) {
                if (isFree(lane)) {
                    target = static_cast<int16_t>(lane);
                    break;
                }
                if (lane == to) break;
            }
        }
        o.channel = target;
        if (o.kind == kKindLongStart && o.link >= 0 &&
            o.link < static_cast<int32_t>(chart.chartObjects.size())) {
            ChartObject& end = chart.chartObjects[static_cast<size_t>(o.link)];
            busyUntil[static_cast<size_t>(target)] = end.time;
            end.channel = target;
        } else {
            busyUntil[static_cast<size_t>(target)] = o.time;
        }
    }
}

void LoadBMSSort(const ChartLoadStates& st) {
    RunProcedure("LoadBMSSort", [&] {
        ChartModel& chart = st.chart;
        ChartReadTrace* const trace = chart.load.trace;
        if (trace)
            trace->readObjects.assign(chart.chartObjects.begin(),
                                      chart.chartObjects.begin() + chart.objectCount);
        const bool hasLongNotes = PlaceObjects(chart);
        SortObjects(chart, 0, static_cast<int32_t>(chart.chartObjects.size()) - 1);
        if (trace) trace->sortedObjects = chart.chartObjects;
        RemoveDuplicates(chart);
        if (hasLongNotes) PairLongNoteChannels(chart);
        if (chart.lnObj != 0) PairLnObj(chart);
        PlayTimeCount(chart);
        if (chart.bmson.active) TimeBmsonSlices(st);
        if (IsHiddenMode(st.hiddenModes, kHiddenMineChang)) ApplyMineChange(chart);
        if (IsHiddenMode(st.hiddenModes, kHiddenAllScratch)) ApplyAllScratch(chart, st.settings);
        if (st.hooks.seekToStart) st.hooks.seekToStart();
    });
}

}  // namespace cvk
