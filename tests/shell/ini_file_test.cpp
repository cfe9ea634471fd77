#include "shell/ini_file.h"

#include <gtest/gtest.h>

#include "shell_fixture.h"

namespace cvk::test {
namespace {

TEST(IniRead, ProfileStringRules) {
    const std::string text =
        "Stray=before any section\r\n"
        "[Main]\r\n"
        "Key=\"Corvink\"\r\n"
        "  x  =  12.5  \r\n"
        "Empty=\r\n"
        "Quoted=\"  spaced  \"\r\n"
        "Half=\"open\r\n"
        "Dup=first\r\n"
        "Dup=second\r\n"
        "Path=C:\\songs\\a=b.bms\r\n"
        "[option]\n"
        "HS=2\n"
        "[Main]\r\n"
        "Later=ignored, only the first section of a name counts\r\n";
    struct Case {
        const char *section, *key, *def, *expected;
    };
    const Case cases[] = {
        {"Main", "Key", "", "Corvink"},        // quotes stripped
        {"MAIN", "KEY", "", "Corvink"},        // names without regard to case
        {"Main", "X", "0", "12.5"},            // blanks around names and values dropped
        {"Main", "Empty", "dflt", ""},         // present but empty is not missing
        {"Main", "Quoted", "", "  spaced  "},  // blanks inside quotes kept
        {"Main", "Half", "", "\"open"},        // one quote alone stays
        {"Main", "Dup", "", "first"},
        {"Main", "Path", "", "C:\\songs\\a=b.bms"},  // the first '=' separates
        {"Option", "hs", "1", "2"},                  // LF line ends
        {"Main", "HS", "none", "none"},              // key of another section
        {"Main", "Later", "none", "none"},
        {"Main", "Stray", "none", "none"},
        {"Nowhere", "Key", "dflt", "dflt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IniGetValue(text, c.section, c.key, c.def), c.expected)
            << c.section << "/" << c.key;
}

TEST(IniRead, LongValuesAreCutTo127CharactersWithoutSplittingACharacter) {
    EXPECT_EQ(IniLimitValue(std::string(200, 'a')), std::string(127, 'a'));
    EXPECT_EQ(IniLimitValue(std::string(127, 'b')), std::string(127, 'b'));
    EXPECT_EQ(IniLimitValue(std::string("ab\0cd", 5)), "ab");
    // 126 ASCII bytes and a three-byte character: the character does not fit.
    const std::string kana = "\xE3\x81\x82";  // U+3042
    EXPECT_EQ(IniLimitValue(std::string(126, 'c') + kana + "tail"), std::string(126, 'c'));
    EXPECT_EQ(IniLimitValue(std::string(124, 'c') + kana + "tail"), std::string(124, 'c') + kana);
    // Bytes of a legacy code page are cut where they stand.
    const std::string sjis = std::string(126, 'd') + "\x82\xA0\x82\xA0";
    EXPECT_EQ(IniLimitValue(sjis).size(), 127u);
}

TEST(IniWrite, ReplacesAddsAndKeepsEverythingElse) {
    const std::string text =
        "; settings\r\n"
        "[Main]\r\n"
        "Key=old\r\n"
        "Custom=kept as is\r\n"
        "\r\n"
        "[Other]\n"
        "a=1\n";
    std::string t = IniSetValue(text, "main", "KEY", "\"Corvink\"");
    EXPECT_EQ(t,
              "; settings\r\n[Main]\r\nKEY=\"Corvink\"\r\nCustom=kept as is\r\n\r\n[Other]\n"
              "a=1\n");
    // A new key goes after the last entry of its section, before the blank line.
    t = IniSetValue(t, "Main", "X", "15");
    EXPECT_EQ(t,
              "; settings\r\n[Main]\r\nKEY=\"Corvink\"\r\nCustom=kept as is\r\nX=15\r\n\r\n"
              "[Other]\na=1\n");
    // A new section goes at the end, after a line end when the last line has none.
    EXPECT_EQ(IniSetValue("[A]\r\nk=v", "Sound", "MineDefault", "sound\\engine.ogg"),
              "[A]\r\nk=v\r\n[Sound]\r\nMineDefault=sound\\engine.ogg\r\n");
    EXPECT_EQ(IniSetValue("", "Main", "Key", "Corvink"), "[Main]\r\nKey=Corvink\r\n");
    // Every written value reads back.
    EXPECT_EQ(IniGetValue(t, "Main", "Key", ""), "Corvink");
    EXPECT_EQ(IniGetValue(t, "Main", "Custom", ""), "kept as is");
    EXPECT_EQ(IniGetValue(t, "Other", "a", ""), "1");
}

class IniFileTest : public ShellFixture {};

TEST_F(IniFileTest, FileWritesGoThroughARenameAndFailQuietly) {
    const std::string path = ini().string();
    EXPECT_EQ(ReadProfileString(path, "Main", "Key", "none"), "none");  // no file
    ASSERT_TRUE(WriteProfileString(path, "Main", "Key", "Corvink"));
    ASSERT_TRUE(WriteProfileString(path, "Main", "Name", "日本語のタイトル"));
    EXPECT_EQ(ReadProfileString(path, "Main", "Name", ""), "日本語のタイトル");  // bytes kept
    // Nothing but the file itself is left in the folder.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir)) ++entries, (void)e;
    EXPECT_EQ(entries, 1);
    // A value with a line break would add lines of its own: refused.
    EXPECT_FALSE(WriteProfileString(path, "Main", "RecentFile", "a\r\n[Main]\r\nKey=x"));
    EXPECT_EQ(ReadProfileString(path, "Main", "RecentFile", "none"), "none");
    // A folder that cannot exist (its parent is a regular file).
    WriteFile(dir / "plain", "x");
    const std::string bad = (dir / "plain" / "cvk.ini").string();
    EXPECT_FALSE(WriteProfileString(bad, "Main", "Key", "Corvink"));
    EXPECT_EQ(ReadProfileString(bad, "Main", "Key", "dflt"), "dflt");
}

TEST_F(IniFileTest, ALinkedFileStaysALinkAndARead_onlyFileIsNotReplaced) {
    namespace fs = std::filesystem;
    // cvk.ini links to a file in another folder by a relative path.
    fs::create_directory(dir / "kept");
    WriteFile(dir / "kept" / "real.ini", "[Main]\r\nKey=Corvink\r\n");
    fs::create_directory_symlink("kept", dir / "linkdir");
    fs::create_symlink("linkdir/real.ini", ini());
    ASSERT_TRUE(WriteProfileString(ini().string(), "Option", "HS", "2"));
    EXPECT_TRUE(fs::is_symlink(ini()));
    EXPECT_EQ(fs::read_symlink(ini()), "linkdir/real.ini");
    EXPECT_EQ(ReadFile(dir / "kept" / "real.ini"), "[Main]\r\nKey=Corvink\r\n[Option]\r\nHS=2\r\n");
    int entries = 0;  // no temporary file left in either folder
    for (auto& e : fs::directory_iterator(dir / "kept")) ++entries, (void)e;
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);

    // A dangling link: the file it names is created, the link stays.
    fs::remove(ini());
    fs::create_symlink(dir / "kept" / "new.ini", ini());
    ASSERT_TRUE(WriteProfileString(ini().string(), "Main", "Key", "Corvink"));
    EXPECT_TRUE(fs::is_symlink(ini()));
    EXPECT_EQ(ReadFile(dir / "kept" / "new.ini"), "[Main]\r\nKey=Corvink\r\n");

    // A loop of links cannot be written.
    fs::remove(ini());
    fs::create_symlink("loop", ini());
    fs::create_symlink("cvk.ini", dir / "loop");
    EXPECT_FALSE(WriteProfileString(ini().string(), "Main", "Key", "Corvink"));

    // A read-only file (even to root) fails the write and keeps its text.
    fs::remove(ini());
    fs::remove(dir / "loop");
    WriteFile(ini(), "[Main]\r\nKey=Other\r\n");
    fs::permissions(ini(), fs::perms::owner_read | fs::perms::group_read);
    EXPECT_FALSE(WriteProfileString(ini().string(), "Main", "Key", "Corvink"));
    EXPECT_EQ(ReadFile(ini()), "[Main]\r\nKey=Other\r\n");
    EXPECT_EQ(fs::status(ini()).permissions(), fs::perms::owner_read | fs::perms::group_read);
}

}  // namespace
}  // namespace cvk::test
