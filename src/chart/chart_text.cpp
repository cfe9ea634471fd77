/*
 * Turns the raw bytes of a chart into UTF-8 text. DecodeChartText asks ChartTextEncodingOf for the
 * encoding, then strips the mark and repairs the rest, returns the bytes as they are, or converts
 * them through iconv. Input bytes that cannot be read become "?" instead of ending the conversion.
 */
#include <errno.h>
#include <iconv.h>

#include <string>

#include "base/text.h"
#include "chart/chart_loader.h"

namespace cvk {

namespace {

// UTF-8 with every byte that starts no valid sequence replaced by "?".
std::string SanitizeUtf8(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t len = Utf8SequenceAt(s, i);
        if (len == 0) {
            out.push_back('?');
            ++i;
        } else {
            out.append(s, i, len);
            i += len;
        }
    }
    return out;
}

}  // namespace

bool IsValidUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        size_t len = Utf8SequenceAt(s, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string FromCodePage932(const std::string& bytes, bool* clean) {
    if (clean) *clean = true;
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-8", "SHIFT_JIS");
    if (cd == reinterpret_cast<iconv_t>(-1)) return bytes;  // no converter: keep the bytes
    std::string out;
    // A first guess that may be too small: 100 one-byte katakana need 300 bytes in UTF-8 but get
    // 166, so the E2BIG branch doubles the buffer to 332 and goes on.
    out.resize(bytes.size() * 3 / 2 + 16);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    size_t used = 0;
    while (inLeft > 0) {
        char* dst = out.data() + used;
        size_t dstLeft = out.size() - used;
        size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        // iconv moves its pointers and counts even when it fails, so the output so far is kept and
        // the next round resumes after it. dst is taken anew each round because resize may move
        // the buffer.
        used = out.size() - dstLeft;
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
        } else {  // EILSEQ or EINVAL (a lead byte at the end): skip one byte
            if (out.size() - used < 1) out.resize(out.size() * 2);
            out[used++] = '?';
            if (clean) *clean = false;
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    out.resize(used);
    return out;
}

ChartTextEncoding ChartTextEncodingOf(const std::string& bytes) {
    // Tested first because the mark is valid UTF-8 itself and would otherwise stay in the text as
    // kUtf8.
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return ChartTextEncoding::kUtf8Mark;
    return IsValidUtf8(bytes) ? ChartTextEncoding::kUtf8 : ChartTextEncoding::kShiftJis;
}

std::string DecodeChartText(const std::string& bytes) {
    switch (ChartTextEncodingOf(bytes)) {
        case ChartTextEncoding::kUtf8Mark:
            return SanitizeUtf8(bytes.substr(3));
        case ChartTextEncoding::kUtf8:
            return bytes;
        case ChartTextEncoding::kShiftJis:
            break;
    }
    return FromCodePage932(bytes);
}

}  // namespace cvk
