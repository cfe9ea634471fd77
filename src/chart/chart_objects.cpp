/*
 * Turns data lines of a BMS chart into entries of the model's object list. LoadBMSObjects splits
 * the command into measure and channel, lets MapChannel translate the channel, and then either
 * sets a measure length or hands the parameter's character pairs one by one to LoadBMSObject. That
 * fills the spare entry at objectCount and advances the count only when the object is kept, so the
 * list must have a free entry after the last object.
 */
#include "chart/chart_loader.h"
#include "chart/chart_trace.h"

namespace cvk {

// Takes the two base 36 digits of a written channel apart: "16" is 42, so first is 1 and second 6,
// which is lane 17. Unknown channels return kChDeleted with a normal kind.
int16_t MapChannel(int32_t channelValue, int32_t& kind) {
    kind = kKindNormal;
    if (channelValue <= 0 || channelValue >= kIdCount) return kChDeleted;
    const int32_t first = channelValue / 36, second = channelValue % 36;
    // Written channel numbers differ from the internal codes: "02" becomes 3 and "03" becomes 27.
    if (first == 0) {
        switch (second) {
            case 1:
                return kChBgm;
            case 2:
                return kChMeasureLength;
            case 3:
                return kChBpmDirect;
            case 4:
                return kChBgaBase;
            case 6:
                return kChBgaPoor;
            case 7:
                return kChBgaLayer;
            case 8:
                return kChBpmTable;
            case 9:
                return kChStop;
            default:
                return kChDeleted;
        }
    }
    if (second < 1 || second > 9) return kChDeleted;
    // Chart lanes 1-9 of a side: keys 1-5, scratch, (none), keys 6-7.
    static constexpr int16_t kSide1[10] = {0, 9, 10, 11, 12, 13, 17, 0, 14, 15};
    // Each lane is the side 1 lane plus 9. A 0 marks a column without a lane.
    static constexpr int16_t kSide2[10] = {0, 18, 19, 20, 21, 22, 26, 0, 23, 24};
    const int16_t* lanes;
    switch (first) {
        case 1:
            lanes = kSide1, kind = kKindNormal;
            break;
        case 2:
            lanes = kSide2, kind = kKindNormal;
            break;
        case 5:
            lanes = kSide1, kind = kKindLongStart;
            break;
        case 6:
            lanes = kSide2, kind = kKindLongStart;
            break;
        case 13:
            lanes = kSide1, kind = kKindMine;
            break;  // D
        case 14:
            lanes = kSide2, kind = kKindMine;
            break;  // E
        default:
            kind = kKindNormal;
            return kChDeleted;
    }
    const int16_t code = lanes[second];
    // Column 7 has no lane, so a mine or long note kind set above is taken back.
    if (code == 0) kind = kKindNormal;
    return code;
}

void SetMeasureLength(ChartModel& chart, int32_t measure, const std::string& parameter) {
    // A fault here (a measure outside the table, a length that does not fit)
    // ends the procedure quietly: the line is ignored.
    try {
        double v = LeadingNumber(parameter);
        // Written as a negation so that NaN is refused too. The measure then keeps the length it
        // had.
        if (!(v > 0)) return;
        if (measure < 0 || measure >= kMeasureCount) return;
        // A measure of length 1 has 192 ticks, so 0.75 gives 144.
        chart.measures[static_cast<size_t>(measure)].length = Fixed::FromDouble(v * 192.0);
    } catch (const RuntimeError&) {
    }
}

void LoadBMSObject(ChartModel& chart, int32_t measure, int16_t channel,
                   const std::string& valueText, int32_t kind, int32_t slot, int32_t slots) {
    RunProcedure("LoadBMSObject", [&] {
        const int32_t id = Base36ToLong(valueText);
        // "00" is an empty slot. Pairs with odd characters can come out negative and are dropped
        // too.
        if (id <= 0) return;
        std::vector<ChartObject>& list = chart.chartObjects;
        // This reference is dead once the list is resized at the end, so nothing may use it after
        // that.
        ChartObject& o = list.at(static_cast<size_t>(chart.objectCount));
        o.pending = kTrue16;
        o.measure = NarrowInt16(measure);
        o.position = Fixed::FromInt(slot);
        o.channel = channel;
        o.kind = kind;
        // While reading, link holds the number of slots in the line, which gives position its
        // meaning: slot 2 of 4 is the middle of the measure.
        o.link = slots;
        if (channel == kChBpmDirect) {
            // Direct tempos are hexadecimal, unlike ids: "80" gives 128.
            o.value = ToInt32(LeadingNumber("&H" + valueText));
        } else if (IsLaneChannel(channel)) {
            o.value = id;
            o.side = channel <= 17 ? 1 : 2;
            // Needs channel, kind and side already set.
            CountNote(chart, o);
            // Every lane object, mines included, narrows the possible formats to those that use
            // its lane.
            chart.chartFormat &= chart.laneFormats[static_cast<size_t>(channel - 9)];
        } else {
            o.value = id;
        }
        // Reached only by a direct tempo whose pair has no hexadecimal value, such as "G0", since
        // other channels store an id above 0. No counter has changed by then.
        if (o.value == 0) return;  // the next object reuses the entry
        if (measure > chart.lastMeasure) chart.lastMeasure = static_cast<int16_t>(measure);
        if (ChartReadTrace* trace = chart.load.trace)
            trace->objectLines.push_back(trace->currentLine);
        ++chart.objectCount;
        const size_t upper = list.size() - 1;
        // Grows the list as soon as the count reaches its last index, so the next object finds an
        // entry: 1025 entries become 2049 when the count reaches 1024.
        if (static_cast<size_t>(chart.objectCount) >= upper) list.resize(upper * 2 + 1);
    });
}

// For "#00111" with "01000200" this gives measure 1, lane 9 and four slots, of which slots 0 and 2
// become objects.
void LoadBMSObjects(ChartModel& chart, const std::string& command, const std::string& parameter) {
    RunProcedure("LoadBMSObjects", [&] {
        // A check's trace learns why a line stored nothing.
        auto issue = [&](DataLineIssue what) {
            if (ChartReadTrace* trace = chart.load.trace; trace && !trace->lines.empty())
                trace->lines.back().issue = what;
        };
        // The "#", three measure digits and two channel digits are the least a data command needs.
        if (command.size() < 6) return issue(DataLineIssue::kShortCommand);
        const double measureValue = RoundHalfEven(LeadingNumber(command.substr(1, 3)));
        int32_t kind = 0;
        const int16_t code = MapChannel(Base36ToLong(command.substr(4, 2)), kind);
        if (code == kChDeleted) return issue(DataLineIssue::kUnknownChannel);
        // A measure outside 0..999 (signs or other characters among the
        // measure digits) has no place in the measure table: ignored.
        if (!(measureValue >= 0 && measureValue < kMeasureCount))
            return issue(DataLineIssue::kMeasureRange);
        const int32_t measure = static_cast<int32_t>(measureValue);
        if (code == kChMeasureLength) {
            if (chart.load.trace && !(LeadingNumber(parameter) > 0))
                issue(DataLineIssue::kLengthIgnored);
            SetMeasureLength(chart, measure, parameter);
            return;
        }
        // An odd character at the end has no partner and is dropped.
        const int32_t slots = static_cast<int32_t>(parameter.size() / 2);
        std::string pair(2, ' ');
        for (int32_t i = 0; i < slots; ++i) {
            pair[0] = parameter[static_cast<size_t>(2 * i)];
            pair[1] = parameter[static_cast<size_t>(2 * i + 1)];
            // Empty pairs are passed on too, but i still advances over them, which keeps the
            // spacing of the others.
            LoadBMSObject(chart, measure, code, pair, kind, i, slots);
        }
    });
}

}  // namespace cvk
