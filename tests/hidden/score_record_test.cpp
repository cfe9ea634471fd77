/*
 * Checks the text record that SaveScore adds to score.txt in the chart's folder, and the line of
 * marks made by ScoreCheckLine. The file tests share one pattern: Folder provides a directory,
 * Fill points an App at it and sets fixed results, SaveScore runs, and the file is read back from
 * Shift_JIS as lines. Other tests vary the flags, the path or what already stands at score.txt to
 * show when nothing may be written.
 */
#include "hidden/score_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "hidden/hidden_state.h"
#include "shell/app.h"
#include "support/fifo_guard.h"
#include "support/score_text.h"

namespace cvk {
namespace {

namespace fs = std::filesystem;

// The process id in the name keeps test processes that run at once apart. Tests within one process
// reuse the same path, so the destructor must empty it: SaveScore would append to a score.txt left
// behind.
struct Folder {
    fs::path dir = fs::temp_directory_path() / ("cvk-score-" + std::to_string(::getpid()));
    Folder() { fs::create_directories(dir); }
    ~Folder() {
        // One test takes away write permission on this directory, and its entries cannot be
        // removed until the owner has it back.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    fs::path file() const { return dir / "score.txt"; }
};

using test::FromShiftJis;
using test::Lines;
using test::Read;

void Fill(App& app, const std::string& folder, int32_t player) {
    app.hidden.hiddenFlags = kHiddenSaveScore;
    app.chart.wavPath = folder + "/";
    app.chart.title = "Song";
    app.chart.artist = "";
    app.chart.genre = "Trance";
    app.chart.playLevel = "7";
    app.chart.initialBpm = 150.5f;
    app.chart.player = player;
    app.chart.playTime = Fixed::FromDouble(95000.75);
    app.chart.judgeRank = 3;
    app.settings.hiSpeed = 1.25f;
    // Entry 0 is the note total of a one-player record; entries 1 and 2 are the totals of the two
    // sides in a two-player record, here 6 + 4 = 10.
    app.chart.noteCount = {10, 6, 4};
    app.play.judgeDisplays[0].count = {3, 2, 1, 0, 0};
    app.play.judgeDisplays[0].maxCombo = 6;
    app.play.judgeDisplays[1].count = {4, 0, 0, 0, 0};
    app.play.judgeDisplays[1].maxCombo = 4;
}

TEST(ScoreRecord, OnePlayerRecordHasThirteenLines) {
    Folder folder;
    App app;
    Fill(app, folder.dir.string(), 1);
    SaveScore(app.hidden, app.chart, app.play, app.settings);
    const std::vector<std::string> l = Lines(FromShiftJis(Read(folder.file())));
    ASSERT_EQ(l.size(), 13u);
    EXPECT_EQ(l[0], "[Start of Score] : 申請する時は、この行から切り取る");
    EXPECT_EQ(l[1].substr(0, 5), "Date:");
    // The date depends on when the test runs, so only its length is compared with a sample.
    EXPECT_EQ(l[1].size(), std::string("Date:2026/12/19 07:45").size());
    EXPECT_EQ(l[2], "TiTle:Song   Artist:");
    EXPECT_EQ(l[3], "Genre:Trance   PlayLevel:7");
    // The play time 95000.75 loses its fraction; rounding would give 95001.
    EXPECT_EQ(l[4], "BPM 150.5   Player 1   PlayTime 95000 ms.");
    EXPECT_EQ(l[5], "GameRank 3  AutoPlay 1  HiddenPlay 0  GameSpeed 1.25");
    EXPECT_EQ(l[6], "AutoScratch 0  IgnorePoor 1  GreatCombo 2");
    // (3 + 2) x 5 + 1 out of 10 notes x 5: 52 % of 100000.
    EXPECT_EQ(l[7], "1 Player : TotalNote 10  : Score 52000 ");
    EXPECT_EQ(l[8], "PlayStyle: NORMAL");
    EXPECT_EQ(l[9], "Great 5 . Good 1 . Bad 0 . Poor 0 . MaxCombo 6");
    EXPECT_EQ(l[10].size(), 32u * 3) << "32 marks of three bytes";
    EXPECT_EQ(l[11], "[End of Score] : 申請する時は、この行まで切り取る");
    EXPECT_EQ(l[12], "");
}

TEST(ScoreRecord, TwoPlayerRecordHasSixteenLinesAndPlaysAppend) {
    Folder folder;
    App app;
    Fill(app, folder.dir.string(), 2);
    SaveScore(app.hidden, app.chart, app.play, app.settings);
    SaveScore(app.hidden, app.chart, app.play, app.settings);
    const std::vector<std::string> l = Lines(FromShiftJis(Read(folder.file())));
    // Each record ends with an empty line of its own, so two make 2 x 16 lines and the second
    // starts at 16.
    ASSERT_EQ(l.size(), 32u);
    // Side 1 earns (3 + 2) x 5 + 1 = 26 of 6 x 5 = 30 points, and 86666.67 is cut, not rounded.
    // Side 2 earns 20 of 20.
    EXPECT_EQ(l[7], "1 Player : TotalNote 6  : Score 86666 ");
    EXPECT_EQ(l[10], "2 Player : TotalNote 4  : Score 100000 ");
    EXPECT_EQ(l[12], "Great 4 . Good 0 . Bad 0 . Poor 0 . MaxCombo 4");
    EXPECT_EQ(l[16], l[0]);
    EXPECT_EQ(l[13], l[29]) << "the same values give the same check line";
}

TEST(ScoreRecord, NothingWrittenWhenOffOrUnwritable) {
    Folder folder;
    App app;
    Fill(app, folder.dir.string(), 1);
    app.hidden.hiddenFlags = 0;
    SaveScore(app.hidden, app.chart, app.play, app.settings);
    EXPECT_FALSE(fs::exists(folder.file()));
    app.hidden.chartHiddenFlags = kHiddenSaveScore;  // a chart may switch it too
    SaveScore(app.hidden, app.chart, app.play, app.settings);
    EXPECT_TRUE(fs::exists(folder.file()));
    fs::remove(folder.file());

    if (::geteuid() != 0) {  // root writes anywhere
        // Execute permission stays so that exists() can still look inside the directory; without
        // it the lookup itself would fail.
        fs::permissions(folder.dir, fs::perms::owner_read | fs::perms::owner_exec);
        SaveScore(app.hidden, app.chart, app.play, app.settings);
        EXPECT_FALSE(fs::exists(folder.file()));
    }
    app.chart.wavPath = (folder.dir / "missing" / "deeper").string();
    SaveScore(app.hidden, app.chart, app.play,
              app.settings);  // a missing folder: silently not written
    EXPECT_FALSE(fs::exists(folder.dir / "missing"));
}

// The chart folder comes from an archive: a score.txt that is a link (to a
// file, dangling) or a FIFO is a file that cannot be written, and the title
// never reaches whatever the link names.
TEST(ScoreRecord, LinksAndSpecialFilesInTheChartFolderAreNotWritten) {
    Folder folder;
    App app;
    Fill(app, folder.dir.string(), 1);
    app.chart.title = "rm -rf ~";
    const fs::path target = folder.dir / "victim";
    std::ofstream(target) << "mine\n";
    fs::create_symlink(target, folder.file());
    SaveScore(app.hidden, app.chart, app.play, app.settings);
    EXPECT_EQ(Read(target), "mine\n");
    fs::remove(folder.file());

    // This link's target does not exist, so an open that follows links and creates files would
    // make it.
    fs::create_symlink(folder.dir / "created", folder.file());
    SaveScore(app.hidden, app.chart, app.play, app.settings);
    EXPECT_FALSE(fs::exists(folder.dir / "created"));
    fs::remove(folder.file());

    ASSERT_TRUE(test::MakeFifo(folder.file().string()));
    // Opening a FIFO for writing normally waits for a reader, so the count of 0 shows that
    // SaveScore never waited there.
    EXPECT_EQ(
        test::TimesBlockedOnFifo(folder.file().string(),
                                 [&] { SaveScore(app.hidden, app.chart, app.play, app.settings); }),
        0);
    EXPECT_TRUE(fs::is_fifo(folder.file()));
}

// #PATH_WAV is resolved as the sounds are: another letter case and either
// separator still name the folder.
TEST(ScoreRecord, TheSoundFolderIsFoundInAnyLetterCase) {
    Folder folder;
    App app;
    Fill(app, folder.dir.string(), 1);
    fs::create_directories(folder.dir / "Sounds" / "Kit");
    app.chart.wavPath = folder.dir.string() + "/sounds\\KIT";
    SaveScore(app.hidden, app.chart, app.play, app.settings);
    EXPECT_EQ(Lines(FromShiftJis(Read(folder.dir / "Sounds" / "Kit" / "score.txt"))).size(), 13u);
}

TEST(ScoreCheck, IsDeterministicAndTiedToEachValue) {
    const ScoreCheckValues base{123, 45, 150.5f, 800, 95000};
    const std::string line = ScoreCheckLine(base);
    EXPECT_EQ(line, ScoreCheckLine(base));
    ASSERT_EQ(line.size(), 96u);
    EXPECT_EQ(line.substr(0, 3), "●");
    EXPECT_EQ(line.substr(93), "●");
    // Both marks take three bytes in UTF-8, hence the step and 32 x 3 = 96.
    for (size_t i = 0; i < line.size(); i += 3) {
        const std::string mark = line.substr(i, 3);
        EXPECT_TRUE(mark == "●" || mark == "▼") << i;
    }
    // Each copy differs from the base in one field, so a value left out of the calculation would
    // show up as an unchanged line.
    ScoreCheckValues v[5] = {base, base, base, base, base};
    v[0].exScore1 += 1;
    v[1].exScore2 += 1;
    v[2].bpm = 150.25f;
    v[3].totalNotes += 1;
    v[4].playTime_ms += 1;
    for (const ScoreCheckValues& changed : v) EXPECT_NE(ScoreCheckLine(changed), line);
    // Recomputed outside the program from the sequence the module README documents.
    EXPECT_EQ(line, "●●▼▼●●●▼●▼●●●▼●▼●▼▼▼●●●●●▼●▼●▼▼●");
}

}  // namespace
}  // namespace cvk
