/*
 * Checks a text from its first to its last character against the number forms it accepts, and only
 * then lets LeadingNumber convert it.
 */
#include "chart/chart_util.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "chart/chart_model.h"

namespace cvk {

bool ParseWholeNumber(const std::string& text, double& value) {
    const std::string t(TrimBlanks(text));
    if (t.empty()) return false;
    size_t i = 0;
    // A bare "&H" is too short for this branch and fails below for want of a decimal digit.
    if (t.size() > 2 && t[0] == '&' && (t[1] == 'H' || t[1] == 'h')) {
        for (i = 2; i < t.size(); ++i)
            if (!std::isxdigit(static_cast<unsigned char>(t[i]))) return false;
        value = LeadingNumber(t);
        return true;
    }
    if (t[i] == '+' || t[i] == '-') ++i;
    size_t digits = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
    }
    // Digits on both sides of the point count together, so "5." and ".5" pass while "." and "+" do
    // not.
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++expDigits;
        // An exponent letter needs digits after it: "1D3" passes, "1E" and "1E+" do not.
        if (expDigits == 0) return false;
    }
    if (i != t.size()) return false;
    value = LeadingNumber(t);
    return true;
}

}  // namespace cvk
