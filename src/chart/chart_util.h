#pragma once
// Small helpers shared by the chart readers.
#include <cstdint>
#include <string>

#include "base/text.h"

namespace cvk {

struct App;

inline constexpr int32_t kHiddenEarthquake = 512;
inline constexpr int32_t kHiddenMineChang = 1024;
inline constexpr int32_t kHiddenAllScratch = 2048;

// Narrowing to a 32-bit float; Overflow when the value does not fit.
float ToSingle(double v);
// The whole text as one number (blanks around it allowed); false when the
// text is not a number as a whole, as "12abc" or "".
bool ParseWholeNumber(const std::string& text, double& value);
// Whether a hidden mode is on for this load (run-wide or chart-switched).
bool IsHiddenModeOn(const App& app, int32_t bit);

}  // namespace cvk
