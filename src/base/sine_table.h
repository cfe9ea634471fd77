#pragma once
// Lookups in the program's 256-step sine table and zero-padded numbers: small
// procedures the drawing, the hidden modes and the score record share.
#include <array>
#include <cstdint>
#include <string>

namespace cvk {

// Entry i AND 255 of the table: the argument counts 256ths of a turn.
float Sin256(const std::array<float, 256>& sinTable, int32_t i);
float Cos256(const std::array<float, 256>& sinTable, int32_t i);
// Whole degrees.
float SinDeg(const std::array<float, 256>& sinTable, int64_t d);
float CosDeg(const std::array<float, 256>& sinTable, int64_t d);

// n padded with zeros to w digits (w at most 8); more digits keep the last w.
std::string ZeroPad(int64_t n, int32_t w);

}  // namespace cvk
