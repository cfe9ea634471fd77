#pragma once
// Small helpers shared by the chart readers.
#include <cstdint>
#include <string>

#include "base/text.h"

namespace cvk {

// The whole text as one number (blanks around it allowed); false when the
// text is not a number as a whole, as "12abc" or "".
bool ParseWholeNumber(const std::string& text, double& value);

}  // namespace cvk
