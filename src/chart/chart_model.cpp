/*
 * Turns the loosely written numbers and base 36 ids of chart text into values, and keeps the
 * model's note counters and key format bits in step with its objects. LeadingNumber reads decimal
 * or "&H" text and stops at the first character that does not fit, while Base36ToLong and ToBase36
 * convert ids. CountNote and UncountNote change the same counters in opposite directions, so an
 * object has to be uncounted while it still holds the kind, channel and side it was counted with.
 * Values out of range mostly end in RaiseError.
 */
#include "chart/chart_model.h"

#include <cmath>
#include <limits>

#include "chart/chart_util.h"

namespace cvk {

namespace {

bool IsIgnoredBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "&H" digits: up to four give a 16-bit value, up to eight a 32-bit value
// (both signed, so FFFF is -1); more digits than that do not fit.
double ReadHex(const std::string& s, size_t i) {
    uint64_t v = 0;
    int digits = 0;
    for (; i < s.size(); ++i) {
        if (IsIgnoredBlank(s[i])) continue;
        int h = HexValue(s[i]);
        if (h < 0) break;
        if (digits == 0 && h == 0) continue;  // leading zeros do not count
        // The ninth significant digit raises Overflow, so v fits in 32 bits at the casts below.
        if (++digits > 8) RaiseError(kErrOverflow);
        v = v * 16 + static_cast<uint64_t>(h);
    }
    // The digit count, not the size of the value, picks the width: "FFFF" and "0FFFF" both have
    // four significant digits and give -1, while "10000" has five and gives 65536. No digits at
    // all gives 0.
    if (digits <= 4) return static_cast<double>(static_cast<int16_t>(static_cast<uint16_t>(v)));
    return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(v)));
}

}  // namespace

// Reads the number at the start of the text and ignores what follows it: "12 3.5x" gives 123.5,
// and text without a number gives 0.
double LeadingNumber(const std::string& text) {
    // Skip blanks at the start, then look for the hexadecimal form.
    size_t i = 0;
    while (i < text.size() && IsIgnoredBlank(text[i])) ++i;
    if (i + 1 < text.size() && text[i] == '&') {
        size_t j = i + 1;
        while (j < text.size() && IsIgnoredBlank(text[j])) ++j;
        if (j < text.size() && (text[j] == 'H' || text[j] == 'h')) return ReadHex(text, j + 1);
        return 0.0;
    }
    // Collect sign, digits, one point and an exponent, blanks ignored.
    std::string num;
    num.reserve(32);
    bool anyDigit = false, point = false;
    bool leading = true;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') num.push_back('-');
        ++i;
    }
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (IsIgnoredBlank(c)) continue;
        if (c >= '0' && c <= '9') {
            anyDigit = true;
            // Zeros before the first significant digit are dropped, but those after the point
            // count: "0.05" is collected as ".05".
            if (!point) {
                if (leading && c == '0') continue;
                leading = false;
            }
            num.push_back(c);
        } else if (c == '.' && !point) {
            point = true;
            num.push_back('.');
        } else {
            break;
        }
    }
    if (!anyDigit) return 0.0;
    // Dropping zeros can leave no digit behind: "0" leaves an empty string and "-0" only the sign.
    // One zero restores a form that can be parsed.
    if (num.empty() || num == "-" || num == "." || num == "-.") num.push_back('0');
    // Optional exponent: E or D, optional sign, digits.
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
        size_t j = i + 1;
        // The marker is written as "e" whichever of E or D the text has, so ParseDecimal sees one
        // form.
        std::string ex = "e";
        while (j < text.size() && IsIgnoredBlank(text[j])) ++j;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            ex.push_back(text[j]);
            ++j;
        }
        bool expDigit = false;
        for (; j < text.size(); ++j) {
            char c = text[j];
            if (IsIgnoredBlank(c)) continue;
            if (c < '0' || c > '9') break;
            expDigit = true;
            if (c == '0' && ex.find_first_not_of("e+-") == std::string::npos)
                continue;  // zeros before the first significant exponent digit
            if (ex.size() < 12) ex.push_back(c);  // beyond that the exponent is absurd anyway
        }
        // An exponent of zeros only, as in "1E00", has lost them all above and gets one back.
        // Without any exponent digit, as in "1E", the marker is ignored and the value is 1.
        if (expDigit && ex.find_first_not_of("e+-") == std::string::npos) ex.push_back('0');
        if (expDigit) num += ex;
    }
    // Too large raises Overflow; too small reads as zero.
    double v = 0.0;
    if (!ParseDecimal(num, v)) return 0.0;
    if (std::isinf(v)) RaiseError(kErrOverflow);
    return v;
}

float MsPerTick(float bpm) {
    const float bpm192 = bpm * 192.0f;
    // The divisor is tested before the division, which would otherwise yield infinity. At 130 BPM
    // it is 24960, so a tick lasts about 9.615 ms.
    if (bpm192 == 0.0f) RaiseError(kErrDivisionByZero);
    return ToSingle(240000.0 / static_cast<double>(bpm192));
}

// Letters of either case give 10 to 35. Other characters go through the remainder and can come out
// negative: a space (32) gives -16.
int32_t Base36Digit(char c) {
    int32_t code = static_cast<unsigned char>(c);
    if (code >= 'a' && code <= 'z') code -= 32;
    if (code >= 'A' && code <= 'Z') return code - 55;
    return (code - 48) % 36;  // C++ remainder takes the sign of the dividend
}

// Builds the value digit by digit: "ZZ" is 35 * 36 + 35 = 1295. Empty text gives 0, and so does a
// value that leaves the 32-bit range at any digit.
int32_t Base36ToLong(const std::string& text) {
    double acc = 0.0;
    for (char c : text) {
        acc = RoundHalfEven(acc * 36.0 + Base36Digit(c));
        if (acc > std::numeric_limits<int32_t>::max() || acc < std::numeric_limits<int32_t>::min())
            return 0;
    }
    return static_cast<int32_t>(acc);
}

char Base36Char(int32_t digit) {
    if (digit >= 0 && digit <= 9) return static_cast<char>('0' + digit);
    int32_t code = digit + 55;
    if (code < 0 || code > 255) RaiseError(kErrInvalidCall);
    return static_cast<char>(static_cast<unsigned char>(code));
}

// Gives exactly `width` characters, padding with zeros on the left or dropping leading digits: at
// width 2, 35 becomes "0Z" and 1296 ("100") becomes "00".
std::string ToBase36(int32_t number, int32_t width) {
    if (width < 0) RaiseError(kErrInvalidCall);
    std::string digits;
    int64_t n = number;
    // The body runs once before the test, so 0 still produces a digit.
    do {
        digits.insert(digits.begin(), Base36Char(static_cast<int32_t>(n % 36)));
        n /= 36;
    } while (n > 0);
    if (digits.size() < static_cast<size_t>(width))
        digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    return digits.substr(digits.size() - static_cast<size_t>(width));
}

void SwapLong(int32_t& a, int32_t& b) {
    int32_t t = a;
    a = b;
    b = t;
}

namespace {
int32_t& SideCount(ChartModel& chart, int16_t side) {
    if (side < 0 || side > 2) RaiseError(kErrSubscript);
    return chart.noteCount[static_cast<size_t>(side)];
}
}  // namespace

void CountNote(ChartModel& chart, const ChartObject& object) {
    if (!IsCountedKind(object.kind) || !IsLaneChannel(object.channel)) return;
    // Looked up before either counter changes, so a side outside 0 to 2 raises with the counts
    // untouched. Entry 0 is the total over both sides.
    int32_t& side = SideCount(chart, object.side);
    chart.noteCount[0] += 1;
    side += 1;
}

void UncountNote(ChartModel& chart, const ChartObject& object) {
    if (!IsCountedKind(object.kind) || !IsLaneChannel(object.channel)) return;
    int32_t& side = SideCount(chart, object.side);
    chart.noteCount[0] -= 1;
    side -= 1;
}

void DeleteObject(ChartModel& chart, ChartObject& object) {
    // Must come before the reset, which wipes the kind, channel and side it reads. The entry stays
    // in the list with channel 0, which is no lane, so deleting it again leaves the counters
    // alone.
    UncountNote(chart, object);
    object = ChartObject{};
}

// Tries the bits from the lowest up: 32754 has bit 1 clear and bit 2 set, so it gives 2.
int32_t ReduceFormat(int32_t chartFormat) {
    for (int n = 0; n <= 15; ++n) {
        int32_t bit = int32_t{1} << n;
        if (chartFormat & bit) return bit;
    }
    return chartFormat;
}

void FillLaneFormats(std::array<int32_t, 18>& laneFormats) {
    // Each mask holds the formats that may use the lane. 32754 lacks 5 keys, PMS and 10 keys, 192
    // leaves only the two variant PMS formats, and 32763 lacks plain PMS.
    static constexpr int32_t kSide1[9] = {32767, 32767, 32767, 32767, 32767,
                                          32754, 32754, 192,   32763};
    for (int k = 0; k < 9; ++k) {
        laneFormats[static_cast<size_t>(k)] = kSide1[k];
        // Side 2 rules out the formats removed here, so a note in lane 19 leaves 32700, whose
        // lowest bit is PMS.
        laneFormats[static_cast<size_t>(k + 9)] = kSide1[k] & ~(kFmt5Keys | kFmt7Keys | kFmtPmsBme);
    }
    // Lane 18 loses PMS as well, so a note there leaves 10 keys as the lowest format.
    laneFormats[9] &= ~kFmtPms;
}

const char* FormatName(int32_t chartFormat) {
    switch (chartFormat) {
        case kFmt5Keys:
            return "5KEYS";
        case kFmt7Keys:
            return "7KEYS";
        case kFmtPms:
            return "PMS";
        case kFmt10Keys:
            return "10KEYS";
        case kFmt14Keys:
            return "14KEYS";
        case kFmtOctFp:
            return "OCT/FP";
        case kFmtPmsBme:
            return "PMS (BME-type)";
        case kFmtPmsDouble:
            return "PMS (Double)";
        default:
            return "?";
    }
}

}  // namespace cvk
