#pragma once
// Small helpers shared by the chart readers.
#include <cstdint>
#include <string>

namespace cvk {

struct App;

// Upper-cases ASCII letters only.
std::string UpperAscii(std::string s);
// A number as general decimal text: 3 as "3", 2.5 as "2.5", 1E+20.
std::string FormatGeneralNumber(double v);
// Narrowing to a 32-bit float; Overflow when the value does not fit.
float ToSingle(double v);
// The whole text as one number (blanks around it allowed); false when the
// text is not a number as a whole, as "12abc" or "".
bool ParseWholeNumber(const std::string& text, double& value);

}  // namespace cvk
