/*
 * Checks the text helpers on literal byte strings: repairing and measuring UTF-8, case handling
 * that touches only ASCII letters, and trimming blanks.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace cvk {
namespace {

TEST(Text, ValidUtf8ReplacesOnlyStrayBytes) {
    EXPECT_EQ(ValidUtf8("a \xE6\x97\xA5"), "a \xE6\x97\xA5");
    // Three bad bytes give three replacement characters: FF alone, then E3 and 81 one by one, as
    // their third byte is missing. The literal is split because \xFF followed by a would read as
    // one longer hex escape.
    EXPECT_EQ(ValidUtf8("\xFF"
                        "a\xE3\x81"),
              "\xEF\xBF\xBD"
              "a\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(ValidUtf8(""), "");
}

TEST(Text, CaseTrimAndUtf8Sequences) {
    EXPECT_EQ(UpperAscii("kick.wav \xC3\xA4"), "KICK.WAV \xC3\xA4");  // ASCII letters only
    EXPECT_TRUE(EqualsIgnoreCase("True", "tRUE"));
    EXPECT_FALSE(EqualsIgnoreCase("True", "Tru"));
    EXPECT_FALSE(EqualsIgnoreCase("\xC3\xA4", "\xC3\x84"));
    EXPECT_EQ(TrimBlanks(" \t a b \t"), "a b");
    EXPECT_EQ(TrimBlanks(" \t "), "");
    // The second argument replaces the set of trimmed characters, so here the tab stays.
    EXPECT_EQ(TrimBlanks("\tx ", " "), "\tx");
    struct Case {
        const char* bytes;
        std::size_t length;
    } cases[] = {
        {"a", 1},
        {"\xC3\xA4", 2},
        {"\xE3\x81\x82", 3},
        {"\xF0\x9F\x8E\xB5", 4},
        {"\xC0\x80", 0},          // overlong
        {"\xE0\x80\x80", 0},      // overlong
        {"\xED\xA0\x80", 0},      // surrogate
        {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
        {"\xE3\x81", 0},          // cut short
        {"\x80", 0},              // stray continuation byte
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8SequenceAt(c.bytes, 0), c.length) << c.bytes;
}

}  // namespace
}  // namespace cvk
