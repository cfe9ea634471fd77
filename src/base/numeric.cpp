#include "base/numeric.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace cvk {

namespace {
template <typename T>
T CheckedRound(double v) {
    // Values inside 32 bits, the usual case, without a library call: truncate,
    // then round by the fraction, which is exact here (halves to the even
    // neighbour). NaN fails the comparison and takes the general path.
    if (std::fabs(v) < 2147483648.0) {
        const int64_t t = static_cast<int64_t>(v);
        const double f = v - static_cast<double>(t);
        int64_t r = t;
        if (f > 0.5 || (f == 0.5 && (t & 1) != 0))
            ++r;
        else if (f < -0.5 || (f == -0.5 && (t & 1) != 0))
            --r;
        if (r < std::numeric_limits<T>::min() || r > std::numeric_limits<T>::max())
            RaiseError(kErrOverflow);
        return static_cast<T>(r);
    }
    if (std::isnan(v)) RaiseError(kErrOverflow);
    double r = RoundHalfEven(v);
    if (r < static_cast<double>(std::numeric_limits<T>::min()) ||
        r > static_cast<double>(std::numeric_limits<T>::max()))
        RaiseError(kErrOverflow);
    return static_cast<T>(r);
}
}  // namespace

float ToSingle(double v) {
    if (std::isnan(v) || std::fabs(v) > static_cast<double>(FLT_MAX)) RaiseError(kErrOverflow);
    return static_cast<float>(v);
}

int16_t ToInt16(double v) {
    return CheckedRound<int16_t>(v);
}
int32_t ToInt32(double v) {
    return CheckedRound<int32_t>(v);
}
uint8_t ToByte(double v) {
    return CheckedRound<uint8_t>(v);
}

bool RoundTo32(double v, int32_t& out) {
    if (!std::isfinite(v)) return false;
    const double r = RoundHalfEven(v);
    if (r < -2147483648.0 || r > 2147483647.0) return false;
    out = static_cast<int32_t>(r);
    return true;
}

int16_t NarrowInt16(int64_t v) {
    if (v < INT16_MIN || v > INT16_MAX) RaiseError(kErrOverflow);
    return static_cast<int16_t>(v);
}
int32_t NarrowInt32(int64_t v) {
    if (v < INT32_MIN || v > INT32_MAX) RaiseError(kErrOverflow);
    return static_cast<int32_t>(v);
}

namespace {
// Decimal exponent of the first significant digit of a number text (3 for
// "1234", -2 for "0.05e0", 398 for "1e400"), saturated far beyond any double.
// Only asked about texts that from_chars found out of range, so there is a
// significant digit.
int64_t DecimalMagnitude(std::string_view t) {
    std::size_t i = (!t.empty() && t[0] == '-') ? 1 : 0;
    int64_t mag = -1;
    bool point = false, significant = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '.') {
            point = true;
        } else if (c >= '0' && c <= '9') {
            if (!significant && c == '0') {
                if (point) --mag;
                continue;
            }
            if (!significant) significant = true;
            if (!point) ++mag;
        } else {
            break;
        }
    }
    if (!significant) mag = 0;
    int64_t exp10 = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        const bool negative = i < t.size() && t[i] == '-';
        if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
            if (exp10 < 1000000000) exp10 = exp10 * 10 + (t[i] - '0');
        if (negative) exp10 = -exp10;
    }
    return mag + exp10;
}
}  // namespace

bool ParseDecimal(std::string_view text, double& out) {
    double v = 0.0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // Digits or a point first: no "inf", "nan" or "+".
    const std::size_t lead = (!text.empty() && text[0] == '-') ? 1 : 0;
    if (lead >= text.size() || !((text[lead] >= '0' && text[lead] <= '9') || text[lead] == '.'))
        return false;
    auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
    if (ptr != last) return false;
    if (ec == std::errc::result_out_of_range) {
        if (DecimalMagnitude(text) < 0)
            v = 0.0;
        else
            v = text[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    } else if (ec != std::errc()) {
        return false;
    }
    out = v;
    return true;
}

Fixed Fixed::FromDouble(double v) {
    double scaled = RoundHalfEven(v * kScale);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (std::isnan(scaled) || scaled >= 9223372036854775808.0 || scaled < -9223372036854775808.0)
        RaiseError(kErrOverflow);
    return Fixed{static_cast<int64_t>(scaled)};
}

Fixed operator+(Fixed a, Fixed b) {
    int64_t r;
    if (__builtin_add_overflow(a.raw, b.raw, &r)) RaiseError(kErrOverflow);
    return Fixed{r};
}

Fixed operator-(Fixed a, Fixed b) {
    int64_t r;
    if (__builtin_sub_overflow(a.raw, b.raw, &r)) RaiseError(kErrOverflow);
    return Fixed{r};
}

std::string FormatFixed(Fixed v) {
    uint64_t mag = v.raw < 0 ? 0 - static_cast<uint64_t>(v.raw) : static_cast<uint64_t>(v.raw);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s%llu.%04llu", v.raw < 0 ? "-" : "",
                  static_cast<unsigned long long>(mag / Fixed::kScale),
                  static_cast<unsigned long long>(mag % Fixed::kScale));
    return buf;
}

}  // namespace cvk

namespace cvk {

std::string FormatGeneralNumber(double v, int digits) {
    if (v == 0) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*G", digits, v);
    return buf;  // %G drops trailing zeros; large and tiny values get E+20 or E-05
}

std::string FormatDecimals(double v, int decimals, int minIntDigits) {
    if (!std::isfinite(v)) return FormatGeneralNumber(v);
    // The 15 significant digits of |v| and the power of ten of the first one.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(v));
    std::string digits;
    const char* c = buf;
    for (; *c && *c != 'e'; ++c)
        if (*c >= '0' && *c <= '9') digits.push_back(*c);
    int exp10 = *c == 'e' ? std::atoi(c + 1) : 0;
    if (digits.find_first_not_of('0') == std::string::npos) exp10 = 0;
    // Digits that stay: those before the point and `decimals` after it.
    const int keep = exp10 + 1 + decimals;
    if (keep < 0) {
        digits.clear();  // below half a unit of the last place: zero
    } else if (keep < static_cast<int>(digits.size())) {
        const bool up = digits[static_cast<std::size_t>(keep)] >= '5';
        digits.resize(static_cast<std::size_t>(keep));
        if (up) {
            int i = keep - 1;
            for (; i >= 0 && digits[static_cast<std::size_t>(i)] == '9'; --i)
                digits[static_cast<std::size_t>(i)] = '0';
            if (i >= 0) {
                ++digits[static_cast<std::size_t>(i)];
            } else {
                digits.insert(digits.begin(), '1');
                ++exp10;
            }
        }
    }
    // Lay the digits out around the point: digit i stands for 10^(exp10 - i).
    std::string intPart, fracPart;
    for (int pos = std::max(exp10, 0); pos >= -decimals; --pos) {
        const int index = exp10 - pos;
        const char d = index >= 0 && index < static_cast<int>(digits.size())
                           ? digits[static_cast<std::size_t>(index)]
                           : '0';
        (pos >= 0 ? intPart : fracPart).push_back(d);
    }
    const std::size_t firstNonZero = intPart.find_first_not_of('0');
    intPart = firstNonZero == std::string::npos ? std::string() : intPart.substr(firstNonZero);
    if (static_cast<int>(intPart.size()) < minIntDigits)
        intPart.insert(0, static_cast<std::size_t>(minIntDigits) - intPart.size(), '0');
    std::string out;
    const bool zero = (intPart + fracPart).find_first_not_of('0') == std::string::npos;
    if (v < 0 && !zero) out.push_back('-');
    out += intPart;
    if (decimals > 0) out.append(".").append(fracPart);
    return out;
}

}  // namespace cvk
