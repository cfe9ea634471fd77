#pragma once
// Reading a score record file back: its Shift-JIS bytes as UTF-8, and its
// CR LF lines.
#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace cvk::test {

inline std::string Read(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Code page 932 to UTF-8; a failure when the bytes are not valid in it.
inline std::string FromShiftJis(const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    std::string out(bytes.size() * 3 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size(), outLeft = out.size();
    char* o = out.data();
    const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    EXPECT_NE(r, size_t(-1)) << "not valid Shift_JIS";
    out.resize(out.size() - outLeft);
    return out;
}

// The lines of `text`, each of which must end with CR LF.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> v;
    size_t start = 0;
    for (size_t i; (i = text.find("\r\n", start)) != std::string::npos; start = i + 2)
        v.push_back(text.substr(start, i - start));
    EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
    return v;
}

}  // namespace cvk::test
