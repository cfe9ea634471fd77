#include "chart/chart_util.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "chart/chart_model.h"
#include "shell/app.h"

namespace cvk {

std::string UpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

std::string FormatGeneralNumber(double v) {
    if (v == 0) return "0";
    char buf[64];
    if (std::fabs(v) < 1e15 && v == std::trunc(v)) {
        std::snprintf(buf, sizeof buf, "%.0f", v);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%.15G", v);
    std::string s = buf;
    // "1E+20" keeps two or more exponent digits as written; drop a leading 0.
    size_t e = s.find('E');
    if (e != std::string::npos && e + 2 < s.size() && s[e + 2] == '0' && e + 3 < s.size())
        s.erase(e + 2, 1);
    return s;
}

float ToSingle(double v) {
    if (std::isnan(v) || std::fabs(v) > static_cast<double>(FLT_MAX)) RaiseError(kErrOverflow);
    return static_cast<float>(v);
}

bool ParseWholeNumber(const std::string& text, double& value) {
    size_t a = 0, b = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (a < b && blank(text[a])) ++a;
    while (b > a && blank(text[b - 1])) --b;
    if (a == b) return false;
    std::string t = text.substr(a, b - a);
    size_t i = 0;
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
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    if (i != t.size()) return false;
    value = LeadingNumber(t);
    return true;
}

}  // namespace cvk
