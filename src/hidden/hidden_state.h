#pragma once
// Hidden-mode flags and their state.
#include <cstdint>

namespace cvk {

struct HiddenState {
    int32_t hiddenFlags = 0;       // modes switched on by marker files and typed words
    int32_t chartHiddenFlags = 0;  // modes toggled by the chart's own events
};

}  // namespace cvk
