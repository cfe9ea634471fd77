// The chart check's rules on small charts read by the player's own loader.
#include "tools/check_rules.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/sound_device.h"
#include "chart/chart_trace.h"
#include "shell/app.h"
#include "shell/module_states.h"
#include "tools/chart_dump.h"
#include "tools/tool_load.h"

namespace {

using cvk::CheckFinding;
using cvk::CheckFindings;
using cvk::CheckLevel;

// A folder of its own per test, with short sounds a chart may name.
class ChartFolder {
  public:
    // Creates the folder under /tmp and stores its path with a trailing slash, so that wav() and
    // write() can append a bare file name to it.
    ChartFolder() {
        // mkdtemp writes the chosen name over the six X characters, so the template has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/cvk_rules_XXXXXX";
        dir_ = std::string(mkdtemp(tmpl)) + "/";
    }
    // Everything in the folder goes with the object. The paths write() returns are plain strings
    // that do not keep it alive, so the object has to outlive each load of its charts.
    ~ChartFolder() { std::filesystem::remove_all(dir_); }
    const std::string& dir() const { return dir_; }
    // A 16-bit mono WAV of `ms` milliseconds at 22050 Hz.
    void wav(const std::string& name, int ms = 50) const {
        // Cleared first, since only three of the fields are set below.
        SF_INFO info{};
        info.samplerate = 22050;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open((dir_ + name).c_str(), SFM_WRITE, &info);
        // A fatal assertion needs a function returning void. It leaves only wav(), and the calling
        // test goes on.
        ASSERT_NE(f, nullptr);
        // The division truncates: 50 ms give 22050 * 50 / 1000 = 1102 samples, 3000 ms give 66150.
        std::vector<short> frames(static_cast<size_t>(22050 * ms / 1000), 100);
        sf_writef_short(f, frames.data(), static_cast<sf_count_t>(frames.size()));
        // Closing completes the WAV header, so it must happen before a chart naming the file is
        // loaded.
        sf_close(f);
    }
    std::string write(const std::string& name, const std::string& text) const {
        // Binary mode keeps CR and LF exactly as the test wrote them, which the line counting
        // tests depend on. The temporary stream is closed at the end of this statement, so the
        // file is complete when its path is returned.
        std::ofstream(dir_ + name, std::ios::binary) << text;
        return dir_ + name;
    }

  private:
    std::string dir_;
};

// "W 12 text": level, line, text.
std::string Show(const CheckFinding& f) {
    // Any level other than Error and Warning is shown as N.
    const char* level = f.level == CheckLevel::Error     ? "E"
                        : f.level == CheckLevel::Warning ? "W"
                                                         : "N";
    return std::string(level) + " " + std::to_string(f.line) + " " + f.text;
}

// Recognises the summary notes by how their text begins; rfind with position 0 matches only at the
// start. Rewording one of these notes in the rules makes it show up in every case of RunCases.
bool IsSummary(const CheckFinding& f) {
    return f.text.rfind("length ", 0) == 0 || f.text.rfind("first sound at ", 0) == 0 ||
           f.text.rfind("last sound at ", 0) == 0;
}

// Loads `path` as the chart tool does, with the trace on, and runs the rules.
// The summary notes every chart gets (length, first and last sound) are left
// out unless `summary` is set.
std::vector<std::string> Check(const std::string& path, bool summary = false,
                               cvk::ToolLoadResult* result = nullptr, int32_t branch = 0) {
    // Each call builds its own App, so nothing of an earlier chart can reach the findings of this
    // one.
    auto app = std::make_unique<cvk::App>();
    cvk::OpenOfflineSound(cvk::SoundStatesOf(*app), 44100);
    cvk::ChartReadTrace trace;
    // The load gets only a pointer to the trace, and the rules read the same object afterwards, so
    // it must stay alive until CheckChartRules returns.
    app->chart.load.trace = &trace;
    cvk::ChartToolOptions options;
    options.decodeJobs = 1;
    // Branch 0 leaves the option at its default; a positive number is handed over as the only
    // random value.
    if (branch > 0) options.randomValues = {branch};
    const cvk::ToolLoadResult r = cvk::LoadChartForTool(*app, path, options);
    // A failed load does not stop the helper: the rules run whatever the result was. A test that
    // depends on a successful load passes `result` and checks it.
    if (result) *result = r;
    CheckFindings out;
    cvk::CheckChartRules(app->chart, trace, path, "", out);
    std::vector<std::string> shown;
    for (const CheckFinding& f : out) {
        // Checked before the filter, so the summary notes that are left out must carry the chart's
        // path too.
        EXPECT_EQ(f.chart, path);
        if (summary || !IsSummary(f)) shown.push_back(Show(f));
    }
    return shown;
}

// A complete chart (lines 1 to 9) followed by `extra` from line 10 on.
std::string Clean(const std::string& extra = "") {
    // Supplies the header commands whose absence is reported, one sound and one note at the start
    // of measure 1 on channel 11, so a case's findings come from `extra` alone. Adding or removing
    // a line here shifts the line numbers expected throughout the tests.
    return "#PLAYER 1\n#TITLE T\n#ARTIST A\n#BPM 120\n#PLAYLEVEL 1\n#RANK 2\n#TOTAL 100\n"
           "#WAV01 a.wav\n#00111:01\n" +
           extra;
}

// `findings` holds the complete expected list in Show's form and in the order the rules report it;
// an empty list means nothing but summary notes.
struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> findings;
};

// Gives every case a new folder holding a.wav, b.wav and c.wav; other files a chart names, such as
// nothing.wav, do not exist there. The comparison is a non-fatal EXPECT, so one failing case does
// not hide those after it.
void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        ChartFolder folder;
        folder.wav("a.wav");
        folder.wav("b.wav");
        folder.wav("c.wav");
        const std::string path = folder.write("c.bms", c.text);
        EXPECT_EQ(Check(path), c.findings) << c.name;
    }
}

TEST(CheckRules, CleanChartHasOnlyItsSummary) {
    ChartFolder folder;
    folder.wav("a.wav");
    // CR LF line ends count one line each.
    const std::string path =
        folder.write("c.bms",
                     "#PLAYER 1\r\n#TITLE T\r\n#ARTIST A\r\n#BPM 120\r\n#PLAYLEVEL 1\r\n#RANK 2\r\n"
                     "#TOTAL 100\r\n#WAV01 a.wav\r\n#00111:0001\r\n#00201:01\r\n");
    // At 120 BPM a measure lasts 2 s. The object in the second half of measure 1 falls at 2 + 1 =
    // 3 s, the one opening measure 2 at 4 s, and measures 0 to 2 end at 6 s.
    EXPECT_EQ(Check(path, true), (std::vector<std::string>{"N 0 length 0:06.000 (3 measures)",
                                                           "N 9 first sound at 0:03.000",
                                                           "N 10 last sound at 0:04.000"}));
}

TEST(CheckRules, DefinitionsAndIds) {
    RunCases({
        {"unused sound", Clean("#WAV02 b.wav\n"), {"W 10 #WAV02 is used by no object"}},
        {"unused tempo and stop are notes",
         Clean("#BPM01 150\n#STOP01 48\n"),
         {"N 10 #BPM01 is used by no object", "N 11 #STOP01 is used by no object"}},
        {"silent notes, grouped by id",
         Clean("#00112:0202\n#00113:02\n"),
         {"W 10 id 02 has no #WAV02: 3 notes or sounds are silent"}},
        {"blank BGA",
         Clean("#00104:05\n"),
         {"W 10 id 05 has no #BMP05 or #BGA05: 1 BGA change shows nothing"}},
        {"undefined tempo and stop ids",
         Clean("#00108:03\n#00109:04\n"),
         {"E 10 no #BPM03: 1 tempo change on channel 08 is dropped",
          "E 11 no #STOP04: 1 stop on channel 09 stops nothing"}},
        {"a tempo of 0 defines nothing",
         Clean("#BPM03 0\n#00108:03\n"),
         {"E 11 #BPM03 is 0: 1 tempo change on channel 08 is dropped"}},
        {"a long list of lines shows its first five and its last",
         Clean("#BPM01 1\n#BPM01 2\n#BPM01 3\n#BPM01 4\n#BPM01 5\n#BPM01 6\n#BPM01 7\n#00108:01\n"),
         {"W 16 #BPM01 is defined 7 times (lines 10, 11, 12, 13, 14, ... and 16): line 16 wins"}},
        {"tempo defined twice: the last wins",
         Clean("#BPM01 150\n#BPM01 180\n#00108:01\n"),
         {"W 11 #BPM01 is defined 2 times (lines 10 and 11): line 11 wins"}},
        {"a stop that is no number is no definition",
         Clean("#STOP01 48\n#STOP01 1.5x\n#00109:01\n"),
         {"W 11 #STOP01 1.5x is not a whole number of ticks: the line is ignored"}},
        {"sound defined twice: the loaded file wins",
         Clean("#WAV01 b.wav\n"),
         {"W 10 #WAV01 is defined 2 times (lines 8 and 10): the sound of line 10 plays"}},
        {"a later line with no file keeps the earlier sound",
         Clean("#WAV01 nothing.wav\n"),
         {"W 10 #WAV01 is defined 2 times (lines 8 and 10): the sound of line 8 plays"}},
        {"#LNOBJ with nothing before it",
         Clean("#LNOBJ ZZ\n#00112:ZZ\n#WAVZZ c.wav\n"),
         {"E 11 the #LNOBJ object ZZ on 1P key 2 ends no long note (nothing comes before it on "
          "its lane): it plays as an ordinary note that is not counted"}},
        {"#LNOBJ after a long note's end",
         Clean("#LNOBJ ZZ\n#00112:01ZZZZ\n#WAVZZ c.wav\n"),
         {"E 11 the #LNOBJ object ZZ on 1P key 2 ends no long note (the object before it, line "
          "11, already belongs to one): it plays as an ordinary note that is not counted"}},
        {"an #LNOBJ pair and a crop of a defined picture are clean",
         Clean("#LNOBJ ZZ\n#00112:01ZZ\n#BMP02 none.png\n#BGA03 02 0 0 10 10 0 0\n#00104:03\n"),
         {}},
        {"a crop of a picture with no #BMP",
         Clean("#BGA03 02 0 0 10 10 0 0\n#00104:03\n"),
         {"W 10 #BGA03 crops image 02, which has no #BMP02: it shows nothing"}},
        {"ids used only in a branch not taken are not unused",
         Clean("#WAV02 b.wav\n#RANDOM 1\n#IF 2\n#00112:02\n#ENDIF\n"),
         {}},
        {"an id outside 00 to ZZ",
         Clean("#WAV!0 b.wav\n"),
         {"W 10 id !0 is not 00 to ZZ: the line is ignored"}},
    });
}

TEST(CheckRules, Notes) {
    RunCases({
        {"two notes at one time: the one read last plays",
         Clean("#00111:01\n"),
         {"W 10 2 notes at one time on 1P key 1 (channel 11, lines 9 and 10): only the one of "
          "line 10 plays"}},
        {"a note under a long note's start",
         Clean("#00151:0101\n"),
         {"W 10 2 notes at one time on 1P key 1 (channels 11 and 51, lines 9 and 10): only the "
          "one of line 10 plays"}},
        {"a note inside a long note cuts it short",
         Clean("#00252:01000001\n#00212:00010000\n"),
         {"E 11 a note inside the long note of line 10 on 1P key 2: the long note ends at it"}},
        {"a long note never closed",
         Clean("#00252:0101\n#00352:01\n"),
         {"E 11 a long note on channel 52 never ends: it plays as an ordinary note"}},
        {"a long note with no end on its channel ends at the next note",
         Clean("#00252:01\n#00312:01\n"),
         {"E 10 a long note on channel 52 has no end on its channel: it ends at the note of "
          "line 11"}},
        {"a mine with a note",
         Clean("#001D1:01\n"),
         {"W 10 a mine at the same time as a note on 1P key 1 (lines 9 and 10)"}},
        {"a mine under a long note's start goes",
         Clean("#00252:0101\n#002D2:01\n"),
         {"W 11 a mine at the same time as a note on 1P key 2 (lines 10 and 11): the long "
          "note's start removes the mine"}},
        {"the 2P side in a single-player chart",
         Clean("#00121:0101\n#00126:01\n"),
         {"W 10 2 objects on channel 21 (the 2P side) in a single-player chart",
          "W 11 1 object on channel 26 (the 2P side) in a single-player chart"}},
        {"a PMS layout uses channels 22 to 25", Clean("#00122:01\n#00125:01\n"), {}},
    });
}

TEST(CheckRules, HeaderAndIgnoredLines) {
    RunCases({
        {"missing header commands",
         "#WAV01 a.wav\n#00111:01\n",
         {"W 0 no #TITLE: the title line shows \"No Title\"",
          "W 0 no #ARTIST: the title line shows \"Unknown Artist\"",
          "W 0 no #BPM: the chart plays at 130 BPM", "W 0 no #PLAYLEVEL: the level shows 0",
          "W 0 no #RANK: it is judged as NORMAL",
          "N 0 no #TOTAL: the gauge total is the notes + 200 (201)"}},
        {"values out of range",
         Clean("#RANK 5\n#PLAYER 0\n#BPM 0\n#PLAYLEVEL abc\n#TOTAL -1\n#LNOBJ 0\n#VOLWAV "
               "-5\n#TITLE\n"),
         {"W 10 #RANK 5 is out of range (0 to 3): the panel shows ERROR and it is judged as EASY",
          "W 11 #PLAYER 0 is out of range (1 to 4)",
          "W 12 #BPM 0 is no tempo: it is ignored, the chart plays at 130 BPM",
          "W 13 #PLAYLEVEL abc is not a number: it shows 0", "W 14 #TOTAL -1 is below 0",
          "W 15 #LNOBJ 0 is not an id 01 to ZZ: no object ends a long note by it",
          "W 16 #VOLWAV -5 is below 0", "W 17 #TITLE is empty: the title line shows \"No Title\""}},
        {"unknown commands, other players' commands and channels",
         Clean("#TITEL x\n#SUBTITLE s\n#ELSE\n#END\n#00131:01\n#0011A:01\n#TITLE\tT\n"),
         {"W 10 unknown command #TITEL: the line is ignored",
          "N 11 #SUBTITLE is not read by this player",
          "W 12 #ELSE is not read by this player: the lines it governs are read as if it were not "
          "there",
          "W 13 #END without IF is ignored", "N 14 channel 31 is not read by this player",
          "W 15 unknown channel 1A: the line is ignored",
          "W 16 a tab does not separate a command from its value: the line is ignored"}},
        {"malformed data lines",
         Clean("#-0111:01\n#00102:0\n#0011299:01\n#00113:010\n#00114:\n#00103:ZZ\n"),
         {"W 10 measure -01 is outside 000 to 999: the line is ignored",
          "W 11 measure length 0 is not above 0: the measure keeps its length",
          "W 12 characters after the channel are ignored: read as measure 001 channel 12",
          "W 13 an odd number of data characters: the last one (0) is ignored",
          "W 14 a data line with no data: it holds no object",
          "W 15 tempo ZZ on channel 03 is not hexadecimal: it is ignored"}},
        {"a channel cut out of a character of another script",
         Clean("#001\xE3\x81\x82:01\n"),
         {"W 10 unknown channel \xEF\xBF\xBD\xEF\xBF\xBD: the line is ignored"}},
        {"numbers too large for the reader on lines it reads no number from",
         Clean("#BMP01 a.bmp\n#BGA07 01 128 0 2D6 128 64 64\n#00104:07\n"),
         {}},
        {"ids 00 of tempos and stops",
         Clean("#BPM00 150\n#STOP00 48\n"),
         {"W 10 #BPM00 is ignored: id 00 names no entry",
          "W 11 #STOP00 is ignored: id 00 names no entry"}},
    });
}

TEST(CheckRules, Timing) {
    ChartFolder folder;
    folder.wav("a.wav");
    folder.wav("long.wav", 3000);
    // 120 BPM: a measure lasts 2 s. A sound in measure 0, a 3 s sound at the
    // start of the last measure, and a stop of -96 ticks (-1 s) there.
    const std::string path = folder.write(
        "c.bms", Clean("#WAV02 long.wav\n#STOP01 -96\n#00001:01\n#00201:02\n#00209:01\n"));
    // Three measures make 6 s and the stop takes 1 s away, so the last bar line is at 5 s. The
    // sound starting at 4 s lasts 3 s and ends at 7 s, 2 s past that line. The lines follow from
    // Clean's nine: the two definitions are 10 and 11, the objects 12 to 14.
    EXPECT_EQ(Check(path, true),
              (std::vector<std::string>{
                  "N 0 length 0:05.000 (3 measures)", "N 12 first sound at 0:00.000",
                  "N 13 last sound at 0:04.000",
                  "N 12 1 sound starts before measure 1: the chart begins with no lead-in",
                  "N 13 a sound plays on 2.000 s past the last bar line, to 0:07.000",
                  "W 14 a stop of -96 ticks is negative: everything after it comes due earlier"}));
}

TEST(CheckRules, NegativeTempoStopsTiming) {
    // In the first case the tempo turns negative at the start of measure 2, at 4 s, and only the
    // object half a measure later is lost; Clean's note at 2 s has already come due. In the
    // second, timing stops at 0 s, so Clean's note is the one object lost.
    RunCases({
        {"from the tempo table",
         Clean("#BPM01 -60\n#00208:01\n#00211:0001\n"),
         {"E 11 tempo #BPM01 -60 is negative: timing stops at 0:04.000, 1 object after it never "
          "comes due and the play never ends"}},
        {"at the start",
         Clean("#BPM -60\n"),
         {"E 10 the start tempo -60 is negative: timing stops at 0:00.000, 1 object after it "
          "never comes due and the play never ends"}},
    });
}

TEST(CheckRules, TraceLeavesTheLoadAsItIsAndCountsEveryLineEnd) {
    ChartFolder folder;
    folder.wav("a.wav");
    // CR, LF and CR LF each end one line: the unknown command is on line 12.
    const std::string path =
        folder.write("c.bms", Clean("#00151:0101\r#LNOBJ 01\n#XYZZY\r\n#00212:01\n"));
    // Repeats the steps of Check with the trace optional and returns the loaded chart as JSON. The
    // load is checked with EXPECT because a fatal assertion cannot be used in a lambda that
    // returns a string.
    auto load = [&](cvk::ChartReadTrace* trace) {
        auto app = std::make_unique<cvk::App>();
        cvk::OpenOfflineSound(cvk::SoundStatesOf(*app), 44100);
        app->chart.load.trace = trace;
        cvk::ChartToolOptions options;
        options.decodeJobs = 1;
        EXPECT_EQ(cvk::LoadChartForTool(*app, path, options), cvk::ToolLoadResult::kLoaded);
        return cvk::DumpChartJson(*app);
    };
    cvk::ChartReadTrace trace;
    // Each call has an App of its own, so the two dumps can differ only through the trace.
    EXPECT_EQ(load(nullptr), load(&trace));
    const std::vector<std::string> f = Check(path);
    EXPECT_NE(std::find(f.begin(), f.end(), "W 12 unknown command #XYZZY: the line is ignored"),
              f.end());
}

TEST(CheckRules, DemoChartHasNoErrorOrWarning) {
    // The demo's sounds are made by the build beside the program.
    const std::string demo = CORVINK_SOURCE_DIR "/data/demo/demo.bme";
    // Both random values are tried, so that objects governed by either one are checked. The first
    // character of a shown finding is its level.
    for (int32_t branch : {1, 2})
        for (const std::string& f : Check(demo, true, nullptr, branch))
            EXPECT_EQ(f[0], 'N') << "branch " << branch << ": " << f;
}

TEST(CheckRules, BmsonChartGetsNoteAndTimingRulesWithoutLines) {
    cvk::ToolLoadResult r{};
    const std::vector<std::string> f =
        Check(CORVINK_SOURCE_DIR "/tests/tools/fixtures/sample.bmson", true, &r);
    // Needed because Check reports findings even after a failed load, and those would say nothing
    // about the bmson rules.
    ASSERT_EQ(r, cvk::ToolLoadResult::kLoaded);
    ASSERT_FALSE(f.empty());
    // Skips the level and its space; "0 " with the space after it matches line number 0 and no
    // longer number.
    for (const std::string& s : f) EXPECT_EQ(s.substr(2, 2), "0 ") << s;
}

}  // namespace
