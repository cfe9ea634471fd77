/*
 * Brings every angle to an index from 0 to 255, with cosine read as sine 64 steps on, and cuts
 * padded numbers from the right.
 */
#include "base/sine_table.h"

#include "base/numeric.h"

namespace cvk {

float Sin256(const std::array<float, 256>& sinTable, int32_t i) {
    return sinTable[size_t(i & 255)];
}

float Cos256(const std::array<float, 256>& sinTable, int32_t i) {
    // Adding as unsigned wraps near INT32_MAX instead of overflowing, and the mask in Sin256
    // discards the wrapped bits.
    return Sin256(sinTable, static_cast<int32_t>(static_cast<uint32_t>(i) + 64u));
}

float SinDeg(const std::array<float, 256>& sinTable, int64_t d) {
    return Sin256(sinTable, ToInt32(256.0 / 360.0 * static_cast<double>(d)));
}

float CosDeg(const std::array<float, 256>& sinTable, int64_t d) {
    return SinDeg(sinTable, d + 90);
}

std::string ZeroPad(int64_t n, int32_t w) {
    std::string s = "00000000" + std::to_string(n);
    if (w < 0) w = 0;
    if (size_t(w) > s.size()) w = static_cast<int32_t>(s.size());
    return s.substr(s.size() - size_t(w));
}

}  // namespace cvk
