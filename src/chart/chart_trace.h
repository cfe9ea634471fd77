#pragma once
// What one read of a chart did, line by line: which reader took each obeyed
// line, the line of every object read, and the object list as read and as
// sorted before duplicates and long notes are resolved. Kept only when a
// check asks for it (ChartLoaderState::trace); the player's loads leave the
// pointer null and record nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "chart/chart_model.h"

namespace cvk {

// Which reader took an obeyed line.
enum class TraceLineUse : uint8_t {
    kHeader,   // a header command (its value may still be ignored)
    kData,     // read as a data line (it may still have stored nothing)
    kUnread,   // no reader takes it: an unknown command, or #END without IF
    kSkipped,  // inside a block whose #IF does not hold: not read
};

// What the data-line reader made of a line that no header command took.
enum class DataLineIssue : uint8_t {
    kNone,
    kShortCommand,    // fewer than six characters: not a data line
    kUnknownChannel,  // a channel the player does not read
    kMeasureRange,    // a measure outside 000 to 999
    kLengthIgnored,   // channel 02 with a length that is not above 0
};

struct TraceLine {
    int32_t line = 0;  // 1-based line of the file
    std::string command;
    std::string parameter;
    TraceLineUse use = TraceLineUse::kHeader;
    DataLineIssue issue = DataLineIssue::kNone;
};

struct ChartReadTrace {
    // The line being read (0 outside the text reader: a bmson chart).
    int32_t currentLine = 0;
    // Every line other than #RANDOM, #IF and #ENDIF, in file order, with
    // the lines of blocks not taken marked kSkipped.
    std::vector<TraceLine> lines;
    // The line of each object kept, by reading order (the index of
    // readObjects and the `link` of sortedObjects).
    std::vector<int32_t> objectLines;
    // The objects as read (slot indexes, ids), before ordering.
    std::vector<ChartObject> readObjects;
    // The list right after sorting, before duplicates go and long notes
    // pair: positions in ticks, kinds as read, `link` the reading order
    // (bar line k: the object count + k). Entry i is entry i of the final
    // list, which keeps deleted entries in place.
    std::vector<ChartObject> sortedObjects;

    void clear() {
        currentLine = 0;
        lines.clear();
        objectLines.clear();
        readObjects.clear();
        sortedObjects.clear();
    }
    // The line of the object read at `readIndex`; 0 when it has none.
    int32_t lineOf(int32_t readIndex) const {
        if (readIndex < 0 || static_cast<size_t>(readIndex) >= objectLines.size()) return 0;
        return objectLines[static_cast<size_t>(readIndex)];
    }
};

}  // namespace cvk
