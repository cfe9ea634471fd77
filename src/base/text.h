#pragma once
// Text helpers shared by the modules: ASCII-only letter case (comparisons
// never touch other characters), trimming, and UTF-8 sequence checks.
#include <cstddef>
#include <string>
#include <string_view>

namespace cvk {

// Upper-cases ASCII letters only.
std::string UpperAscii(std::string s);

// Whether the texts are equal with ASCII letters compared without case.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// The text without the characters of `blanks` at either end.
std::string_view TrimBlanks(std::string_view s, std::string_view blanks = " \t");

// Length of the valid UTF-8 sequence starting at s[i] (1 to 4); 0 when the
// bytes there are not one (a stray or cut byte, an overlong form, a surrogate,
// a code point above U+10FFFF).
std::size_t Utf8SequenceAt(std::string_view s, std::size_t i);

// The text with every byte that starts no valid UTF-8 sequence replaced by
// U+FFFD; valid text comes back unchanged.
std::string ValidUtf8(std::string_view s);

}  // namespace cvk
