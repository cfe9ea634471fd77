#include "base/numeric.h"

#include <cstdio>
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

int16_t ToInt16(double v) {
    return CheckedRound<int16_t>(v);
}
int32_t ToInt32(double v) {
    return CheckedRound<int32_t>(v);
}
uint8_t ToByte(double v) {
    return CheckedRound<uint8_t>(v);
}

int16_t NarrowInt16(int64_t v) {
    if (v < INT16_MIN || v > INT16_MAX) RaiseError(kErrOverflow);
    return static_cast<int16_t>(v);
}
int32_t NarrowInt32(int64_t v) {
    if (v < INT32_MIN || v > INT32_MAX) RaiseError(kErrOverflow);
    return static_cast<int32_t>(v);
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
