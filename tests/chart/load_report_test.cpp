// The one line that tells what a load could not use.
#include "chart/load_report.h"

#include <gtest/gtest.h>

namespace cvk {
namespace {

using K = LoadProblemKind;

// Each row feeds its problems through add() one at a time and compares the whole formatted line,
// so wording, punctuation and order are all pinned.
TEST(LoadReport, SummaryLine) {
    struct Case {
        // These are how many files the chart names, not how many failed. The failures are counted
        // from the problems by kind: two kSound entries and one kPicture entry against 40 and 12
        // give "2 of 40 sounds and 1 of 12 pictures".
        int32_t sounds, pictures;
        // Files are listed in the order they were added, not grouped by kind, so a picture can
        // stand between two sounds.
        std::vector<LoadProblem> problems;
        const char* line;
    };
    const Case cases[] = {
        {40, 12, {}, ""},
        {40,
         12,
         {{K::kSound, "missing.wav", "not found under any extension"},
          {K::kPicture, "bg.bmp", "picture too large: 9000 x 9000"},
          {K::kSound, "trunc.ogg", "cannot decode: no sound data"}},
         "2 of 40 sounds and 1 of 12 pictures not loaded: missing.wav (not found under any "
         "extension), bg.bmp (picture too large: 9000 x 9000), trunc.ogg (cannot decode: no sound "
         "data)"},
        // One of one: the noun in the singular; the same file and reason of
        // two ids listed once.
        {1, 0, {{K::kSound, "a.wav", "x"}}, "1 of 1 sound not loaded: a.wav (x)"},
        {3,
         0,
         {{K::kSound, "a.wav", "x"}, {K::kSound, "a.wav", "x"}},
         "2 of 3 sounds not loaded: a.wav (x)"},
        // Problems of the chart itself follow the media counts.
        {0, 0, {{K::kChart, "c.bmson", "no \"info\""}}, "1 problem: c.bmson (no \"info\")"},
        {5,
         0,
         {{K::kSound, "a.wav", "x"}, {K::kChart, "c.bmson", "y"}, {K::kChart, "c.bmson", "z"}},
         "1 of 5 sounds not loaded; 2 problems: a.wav (x), c.bmson (y), c.bmson (z)"},
    };
    for (const Case& c : cases) {
        LoadReport r;
        r.soundsNamed = c.sounds;
        r.picturesNamed = c.pictures;
        for (const LoadProblem& p : c.problems) r.add(p.kind, p.file, p.reason);
        EXPECT_EQ(FormatLoadSummary(r), c.line);
        // Only problems make a report non-empty; the first row names 40 sounds and 12 pictures and
        // still counts as empty.
        EXPECT_EQ(r.empty(), c.problems.empty());
    }
}

// At most ten entries are spelled out: of 25 failures s0 to s9 appear, and the other 15 become
// "and 15 more".
TEST(LoadReport, LongListsEndInACountAndTheProgramLineNamesTheChart) {
    LoadReport r;
    r.soundsNamed = 500;
    for (int i = 0; i < 25; ++i) r.add(K::kSound, "s" + std::to_string(i) + ".wav", "gone");
    const std::string line = FormatLoadSummary(r);
    // A result of 0 from rfind with position 0 means the line starts with this text.
    EXPECT_EQ(line.rfind("25 of 500 sounds not loaded: s0.wav (gone), s1.wav (gone), ", 0), 0u);
    EXPECT_NE(line.find("s9.wav (gone) and 15 more"), std::string::npos) << line;
    EXPECT_EQ(line.find("s10.wav"), std::string::npos) << line;

    EXPECT_EQ(LoadSummaryLine("corvink", "/c/song.bms", r), "corvink: /c/song.bms: " + line + "\n");
    // With no problems even the program and chart prefix is dropped, so a clean load yields an
    // empty string.
    EXPECT_EQ(LoadSummaryLine("corvink", "/c/song.bms", LoadReport{}), "");
}

}  // namespace
}  // namespace cvk
