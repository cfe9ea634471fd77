#pragma once
// Numbers as the program computes them: round half to even, checked narrowing
// conversions that raise Overflow, and the fixed-point type used for ticks and
// milliseconds (a signed 64-bit value times 10000).
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace cvk {

// Nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
inline double RoundHalfEven(double v) {
    double r = std::round(v);
    if (std::fabs(v - std::trunc(v)) == 0.5) r = 2.0 * std::round(v / 2.0);
    return r;
}

// Narrowing to a 32-bit float; Overflow when the value does not fit.
float ToSingle(double v);
// Conversions to integers of a given width, rounding half to even; a value that
// does not fit (or is not a number) raises Overflow.
int16_t ToInt16(double v);
int32_t ToInt32(double v);
uint8_t ToByte(double v);

// Rounds half to even into `out`; false (and `out` untouched) when v is not a
// number or the result does not fit 32 bits. For geometry, where such a value
// means the operation fails rather than raising an error.
bool RoundTo32(double v, int32_t& out);

// Checked narrowing of an integer.
int16_t NarrowInt16(int64_t v);
int32_t NarrowInt32(int64_t v);

// Reads a decimal number that fills `text`: an optional "-", digits with at
// most one point, an optional exponent ("12.5", ".3", "-1e-400"). A value too
// large for a double reads as +-HUGE_VAL, one too small to show as 0 (an
// underflow is not an overflow). False when the text is not such a number.
bool ParseDecimal(std::string_view text, double& out);

// Fixed-point number with four decimal places.
struct Fixed {
    static constexpr int64_t kScale = 10000;
    int64_t raw = 0;

    static constexpr Fixed FromRaw(int64_t r) { return Fixed{r}; }
    static constexpr Fixed FromInt(int64_t v) { return Fixed{v * kScale}; }
    // Rounds to the nearest 1/10000 (halves to even); Overflow when out of range.
    static Fixed FromDouble(double v);

    double toDouble() const { return static_cast<double>(raw) / kScale; }

    friend constexpr bool operator==(Fixed a, Fixed b) = default;
    friend constexpr auto operator<=>(Fixed a, Fixed b) = default;
    // Sums and differences are exact; they raise Overflow when the result leaves the range.
    friend Fixed operator+(Fixed a, Fixed b);
    friend Fixed operator-(Fixed a, Fixed b);
    Fixed& operator+=(Fixed b) { return *this = *this + b; }
    Fixed& operator-=(Fixed b) { return *this = *this - b; }
};

// The largest whole value of the type: marks a time not yet computed.
inline constexpr Fixed kTimeNotComputed = Fixed::FromRaw(922337203685477LL * Fixed::kScale);

// Exact decimal text with four decimals: "2000.0001", "-0.5000".
std::string FormatFixed(Fixed v);

// A number as general text with up to `digits` significant digits (15 for a
// double, 7 for a float): no trailing zeros, and an exponent of two digits or
// more below 1E-04 and from 1E+15 on ("3", "2.5", "1E-05", "1E+20").
std::string FormatGeneralNumber(double v, int digits = 15);

// A number with `decimals` places after the point, as the masks "0.00"
// (minIntDigits 1) and ".00" (minIntDigits 0) show it: halves round away from
// zero, judged on the value's 15-digit decimal form (1.125 -> "1.13", 2.675 ->
// "2.68", 0.125 with ".00" -> ".13").
std::string FormatDecimals(double v, int decimals, int minIntDigits = 1);

}  // namespace cvk
