/*
 * Checks how setting texts turn into typed values, and how cvk.ini is loaded, repaired and saved.
 * The tests put a file in the fixture's folder, run LoadConfig or SaveConfig, then compare the
 * settings, the test window, the recorded message boxes and the file's text. A wrong marker under
 * Key, or a value that does not convert, makes LoadConfig write its defaults and read again;
 * configRetries counts these failed attempts, and the fifth ends the program. Window positions are
 * twips in the file and pixels in the window, 15 twips to a pixel.
 */
#include "shell/config.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "shell/shutdown.h"
#include "shell_fixture.h"
#include "support/fifo_guard.h"

namespace cvk::test {
namespace {

// Booleans accept True and False in any letter case as well as numbers, where 0 is false and -1 is
// true.
TEST(SettingConversions, NumbersBooleansAndTheirErrors) {
    EXPECT_FLOAT_EQ(SettingToSingle(" 0.3 "), 0.3f);
    EXPECT_FLOAT_EQ(SettingToSingle("-2"), -2.0f);
    EXPECT_FLOAT_EQ(SettingToSingle("1e3"), 1000.0f);
    EXPECT_EQ(SettingToLong("2.5"), 2);  // halves to even
    EXPECT_EQ(SettingToLong("3.5"), 4);
    EXPECT_EQ(SettingToLong("-7"), -7);
    EXPECT_EQ(SettingToByte("255"), 255);
    EXPECT_TRUE(SettingToBoolean("TRUE"));
    EXPECT_TRUE(SettingToBoolean("true"));
    EXPECT_FALSE(SettingToBoolean("False"));
    EXPECT_FALSE(SettingToBoolean("0"));
    EXPECT_TRUE(SettingToBoolean("-1"));
    // Runs one conversion and returns its RuntimeError number, or 0 if nothing was thrown. Another
    // exception type is not caught and fails the test.
    auto errorOf = [](auto f) {
        try {
            f();
        } catch (const RuntimeError& e) {
            return e.number();
        }
        return 0;
    };
    // The four columns are the error numbers expected from each conversion: 0 for none, 6 for
    // overflow, 13 for a type mismatch.
    struct Case {
        const char* text;
        int32_t single, longValue, byte, boolean;
    };
    // The same text can pass one type and overflow another. 256 is too big only for a byte;
    // 3000000000 passes 2147483647 but fits a float; 1e40 is beyond a float yet still a valid
    // boolean; 1e400 is beyond a double too, so even the boolean overflows. The words inf and nan
    // are refused as text.
    const Case cases[] = {
        {"abc", 13, 13, 13, 13}, {"", 13, 13, 13, 13},    {"1x", 13, 13, 13, 13},
        {"inf", 13, 13, 13, 13}, {"nan", 13, 13, 13, 13}, {"256", 0, 0, 6, 0},
        {"-1", 0, 0, 6, 0},      {"1e40", 6, 6, 6, 0},    {"3000000000", 0, 6, 6, 0},
        {"yes", 13, 13, 13, 13}, {"1e-400", 0, 0, 0, 0},  {"-1e-400", 0, 0, 0, 0},
        {"1e400", 6, 6, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(errorOf([&] { SettingToSingle(c.text); }), c.single);
        EXPECT_EQ(errorOf([&] { SettingToLong(c.text); }), c.longValue);
        EXPECT_EQ(errorOf([&] { SettingToByte(c.text); }), c.byte);
        EXPECT_EQ(errorOf([&] { SettingToBoolean(c.text); }), c.boolean);
    }
    EXPECT_EQ(SettingToSingle("1e-400"), 0.0f);  // an underflow reads as 0
    // 1e-50 fits a double but is below the smallest float, so here the underflow comes with the
    // narrowing to float.
    EXPECT_EQ(SettingToSingle("1e-50"), 0.0f);
    EXPECT_EQ(SingleToText(1.0f), "1");
    EXPECT_EQ(SingleToText(1.25f), "1.25");
    // 0.3f is stored as about 0.300000012; the text must stay short, or a saved file would show
    // those digits.
    EXPECT_EQ(SingleToText(0.3f), "0.3");
}

class ConfigTest : public ShellFixture {
  protected:
    // Keys of a section in file order.
    std::vector<std::string> KeysOf(const std::string& section) {
        std::vector<std::string> keys;
        std::istringstream in(iniText());
        std::string line;
        bool inside = false;
        while (std::getline(in, line)) {
            // getline leaves the CR of a CRLF line end; with it the header comparison below would
            // never match.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty() && line[0] == '[') {
                // The whole header is compared, letter case included. Any other header ends the
                // section, and a second block of the same name would add its keys to the list.
                inside = line == "[" + section + "]";
                continue;
            }
            // Lines without an equals sign are skipped. The key is the untrimmed text before the
            // first one, so stray blanks would show up in the comparison.
            if (inside && line.find('=') != std::string::npos)
                keys.push_back(line.substr(0, line.find('=')));
        }
        return keys;
    }
};

TEST_F(ConfigTest, FirstStartWritesTheDefaultsAndRunsWithThem) {
    Settings& s = app->settings;
    // These values all differ from the defaults, so the checks after the load cannot pass on
    // values that were simply left alone.
    s.hiSpeed = 9.0f;
    s.bgaMode = 0;
    s.autoSeparate = false;
    s.playSpeed = 50;
    s.autoPlay = 7;
    LoadConfig(*app);
    // With no file there is no marker: the first attempt fails and writes the defaults, the second
    // succeeds.
    EXPECT_EQ(s.configRetries, 1);
    EXPECT_FLOAT_EQ(s.hiSpeed, 1.0f);
    EXPECT_EQ(s.bgaMode, 3);
    EXPECT_EQ(s.effectMode, 7);
    EXPECT_EQ(s.skinType, 0);
    EXPECT_EQ(s.infoMode, 1);
    EXPECT_FLOAT_EQ(s.volume, 50.0f);
    EXPECT_EQ(s.transparent, 0);
    EXPECT_TRUE(s.autoSeparate);
    EXPECT_EQ(s.mineDefault, "sound\\engine.ogg");
    EXPECT_EQ(s.playSpeed, 100);
    EXPECT_EQ(s.freqPercentMax, 200);
    EXPECT_EQ(s.autoPlay, 3);
    EXPECT_EQ(s.fontName, "Test Sans");  // the window's own font when the file names none
    EXPECT_EQ(KeysOf("Main"),
              (std::vector<std::string>{"Key", "X", "Y", "AlwaysOnTop", "VSYNC", "SinglePlay",
                                        "ExactTiming", "AudioLatency"}));
    // The defaults write DispInfo, while infoMode is loaded from and saved to Info. A bad Info is
    // therefore not repaired by the defaults, which a later test relies on.
    EXPECT_EQ(KeysOf("Option"), (std::vector<std::string>{"HS", "BGA", "Effect", "SkinType",
                                                          "DispInfo", "Volume", "Transparent"}));
    EXPECT_EQ(ReadIni(*app, "Main", "Key", ""), "Corvink");
    EXPECT_TRUE(box.shown.empty());
}

TEST_F(ConfigTest, SaveConfigWritesItsKeysInOrderAndKeepsTheRest) {
    // Some keys are already there, in an order of their own, with Mine as one the program does not
    // know. Saving must leave present keys in place and append the new ones to their section.
    WriteFile(ini(),
              "[Main]\r\nKey=Corvink\r\nVSYNC=True\r\nFont=Noto Sans CJK JP\r\nMine=1\r\n"
              "[Option]\r\nVolume=80\r\nTransparent=1\r\n");
    LoadConfig(*app);
    EXPECT_TRUE(app->settings.vsync);
    EXPECT_EQ(window.font, "Noto Sans CJK JP");
    Settings& s = app->settings;
    s.chartPath = "/songs/a b/x.bme";
    s.hiSpeed = 2.25f;
    s.infoMode = 7;
    s.autoSeparate = false;
    s.alwaysOnTop = true;
    s.singlePlay = true;  // set by a switch, never saved
    // SaveConfig does not write the volume: the file must still say 80 afterwards.
    s.volume = 10.0f;
    s.audioLatency_ms = 35;
    // 100 and 7 pixels are to appear as X=1500 and Y=105.
    window.x_px = 100;
    window.y_px = 7;
    SaveConfig(*app);
    EXPECT_EQ(KeysOf("Main"),
              (std::vector<std::string>{"Key", "VSYNC", "Font", "Mine", "X", "Y", "RecentFile",
                                        "AlwaysOnTop", "ExactTiming", "AudioLatency"}));
    EXPECT_EQ(KeysOf("Option"),
              (std::vector<std::string>{"Volume", "Transparent", "HS", "BGA", "Effect", "SkinType",
                                        "Info", "AutoSeparate"}));
    // The search texts include the CRLF, so the line ends are checked too. Key was seeded without
    // quotes and is saved with them, as is RecentFile.
    const std::string text = iniText();
    for (const char* line :
         {"Key=\"Corvink\"\r\n", "X=1500\r\n", "Y=105\r\n", "RecentFile=\"/songs/a b/x.bme\"\r\n",
          "AlwaysOnTop=True\r\n", "ExactTiming=True\r\n", "AudioLatency=35\r\n", "HS=2.25\r\n",
          "Info=7\r\n", "AutoSeparate=False\r\n", "VSYNC=True\r\n", "Volume=80\r\n", "Mine=1\r\n",
          "[Sound]\r\nMineDefault=sound\\engine.ogg\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(text.find("SinglePlay"), std::string::npos);
    EXPECT_EQ(text.find("Scale"), std::string::npos);

    // The saved file is accepted as it is on the next start.
    auto next = std::make_unique<App>();
    // The second App shares the window and the folder but starts with fresh settings, so what it
    // holds after the load came from the file.
    next->platform = app->platform;
    next->shell.appPath = app->shell.appPath;
    LoadConfig(*next);
    // No retry means the quoted marker and path are read back without their quotes.
    EXPECT_EQ(next->settings.configRetries, 0);
    EXPECT_EQ(next->settings.chartPath, "/songs/a b/x.bme");
    EXPECT_FLOAT_EQ(next->settings.hiSpeed, 2.25f);
    EXPECT_FALSE(next->settings.autoSeparate);
    EXPECT_EQ(window.x_px, 100);
    EXPECT_TRUE(window.topmost);
}

// One save reads the file once and replaces it once (one temporary file,
// so one flush to disk, and one rename), whatever its size; a value that
// cannot be written is left out and the others are still saved.
TEST_F(ConfigTest, OneSaveReadsAndReplacesTheFileOnce) {
    std::string big = "[Main]\r\nKey=Corvink\r\n";
    // The many sections make the file large; the last one, S19999, is looked for afterwards to
    // show that nothing was cut off.
    for (int i = 0; i < 20000; ++i) big += "[S" + std::to_string(i) + "]\r\nk=v\r\n";
    WriteFile(ini(), big);
    LoadConfig(*app);
    // A line break inside a value would split its line in the file, so this path is the value that
    // cannot be written.
    app->settings.chartPath = "/songs/two\nlines.bms";
    app->settings.hiSpeed = 3.5f;
    // The folder is watched and not the file: a rename puts a new file under the name, and
    // IN_MOVED_TO is reported for a watched directory.
    const std::string folder = std::filesystem::path(ini()).parent_path().string();
    // Set up after LoadConfig, so that its own opens are not counted. IN_NONBLOCK makes read fail
    // once the queue is empty, which ends the loop below; without it the test would hang.
    const int in = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(in, 0);
    ASSERT_GE(inotify_add_watch(in, folder.c_str(), IN_OPEN | IN_CREATE | IN_MOVED_TO), 0);
    SaveConfig(*app);
    int reads = 0, created = 0, replaced = 0;
    // The bytes are read through inotify_event pointers, so the buffer needs that type's
    // alignment.
    alignas(inotify_event) char buf[65536];
    for (ssize_t n; (n = read(in, buf, sizeof buf)) > 0;) {
        for (char* p = buf; p < buf + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            // An event without a name has len 0. Otherwise the name is padded with NULs, and the
            // string stops at the first one.
            const std::string name = e->len ? e->name : "";
            if ((e->mask & IN_OPEN) && name == "cvk.ini") ++reads;
            // The temporary file is recognised by the prefix cvk.ini. with its final dot, which
            // the settings file's own name does not have.
            if ((e->mask & IN_CREATE) && name.rfind("cvk.ini.", 0) == 0) ++created;
            if ((e->mask & IN_MOVED_TO) && name == "cvk.ini") ++replaced;
            // Records vary in length: a fixed header, then len bytes of name. Stepping by the
            // header alone would land inside the name.
            p += sizeof(inotify_event) + e->len;
        }
    }
    // The counts are complete here, so the open made by iniText below does not add to them.
    close(in);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(replaced, 1);
    const std::string text = iniText();
    EXPECT_NE(text.find("HS=3.5\r\n"), std::string::npos);
    EXPECT_NE(text.find("[S19999]\r\nk=v\r\n"), std::string::npos);
    EXPECT_EQ(text.find("RecentFile"), std::string::npos);  // a line break: not written
}

TEST_F(ConfigTest, ValuesReadFromTheFile) {
    struct Case {
        std::string lines;
        std::function<void(const Settings&)> check;
    };
    // Each case gives lines for the file and a check of the result. An HS of 0, below 0 or so
    // small that it reads as 0 becomes 1, and a path of 200 characters is cut to 127.
    const Case cases[] = {
        {"[Option]\r\nHS=0", [](const Settings& s) { EXPECT_FLOAT_EQ(s.hiSpeed, 1.0f); }},
        {"[Option]\r\nHS=-2", [](const Settings& s) { EXPECT_FLOAT_EQ(s.hiSpeed, 1.0f); }},
        {"[Option]\r\nHS=0.3", [](const Settings& s) { EXPECT_FLOAT_EQ(s.hiSpeed, 0.3f); }},
        {"[Option]\r\nHS=1e-400", [](const Settings& s) { EXPECT_FLOAT_EQ(s.hiSpeed, 1.0f); }},
        {"[Option]\r\nBGA=2.5\r\nEffect=3.5",
         [](const Settings& s) {
             // Whole-number settings round halves to even: 2.5 gives 2 and 3.5 gives 4.
             EXPECT_EQ(s.bgaMode, 2);
             EXPECT_EQ(s.effectMode, 4);
         }},
        {"[Main]\r\nRecentFile=\"" + std::string(200, 'p') + "\"",
         [](const Settings& s) { EXPECT_EQ(s.chartPath, std::string(127, 'p')); }},
        {"[Main]\r\nAlwaysOnTop=tRuE\r\nForceReload=1",
         [](const Settings& s) {
             EXPECT_TRUE(s.alwaysOnTop);
             EXPECT_TRUE(s.forceReload);
         }},
        // ExactTiming is on unless the file turns it off.
        {"[Main]\r\nExactTiming=False", [](const Settings& s) { EXPECT_FALSE(s.exactTiming); }},
        {"[Main]\r\nExactTiming=0", [](const Settings& s) { EXPECT_FALSE(s.exactTiming); }},
        {"[Main]\r\nScale=2",
         [](const Settings& s) {
             EXPECT_EQ(s.scale, 2);
             EXPECT_TRUE(s.exactTiming);
             EXPECT_EQ(s.audioLatency_ms, 0);
         }},
        // AudioLatency: whole milliseconds 0 to 1000; beyond them the default.
        {"[Main]\r\nAudioLatency=40", [](const Settings& s) { EXPECT_EQ(s.audioLatency_ms, 40); }},
        {"[Main]\r\nAudioLatency=12.5",
         [](const Settings& s) { EXPECT_EQ(s.audioLatency_ms, 12); }},
        {"[Main]\r\nAudioLatency=1000",
         [](const Settings& s) { EXPECT_EQ(s.audioLatency_ms, 1000); }},
        {"[Main]\r\nAudioLatency=1001", [](const Settings& s) { EXPECT_EQ(s.audioLatency_ms, 0); }},
        {"[Main]\r\nAudioLatency=-5", [](const Settings& s) { EXPECT_EQ(s.audioLatency_ms, 0); }},
        {"[Main]\r\nScale=5", [](const Settings& s) { EXPECT_EQ(s.scale, 1); }},
        {"[Main]\r\nScale=0", [](const Settings& s) { EXPECT_EQ(s.scale, 1); }},
        {"[Main]\r\nScale=big", [](const Settings& s) { EXPECT_EQ(s.scale, 1); }},
        // 1920 px = 28800 twips: equal stays, beyond it and below 0 give 0.
        {"[Main]\r\nX=28800\r\nY=-1",
         [](const Settings& s) {
             EXPECT_FLOAT_EQ(s.windowLeft_twips, 28800.0f);
             EXPECT_FLOAT_EQ(s.windowTop_twips, 0.0f);
         }},
        {"[Main]\r\nX=28801\r\nY=16200",
         [](const Settings& s) {
             // 28801 is one twip beyond the screen's width and becomes 0; 16200 twips are 1080
             // pixels, just on the limit, and stay.
             EXPECT_FLOAT_EQ(s.windowLeft_twips, 0.0f);
             EXPECT_FLOAT_EQ(s.windowTop_twips, 16200.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        std::string text = c.lines;
        // The marker first; other sections follow.
        WriteFile(ini(), "[Main]\r\nKey=\"Corvink\"\r\n" +
                             (text.rfind("[Main]\r\n", 0) == 0 ? text.substr(8) : text) + "\r\n");
        // The app is reused, so a value from the case before would otherwise remain; this also
        // sets configRetries back to 0.
        app->settings = Settings{};
        LoadConfig(*app);
        // Values out of range, and even Scale=big, are replaced while reading. They do not trigger
        // a rewrite of the file.
        EXPECT_EQ(app->settings.configRetries, 0);
        c.check(app->settings);
    }
    WriteFile(ini(), "[Main]\r\nKey=Corvink\r\nX=1500\r\nY=30\r\nScale=3\r\n");
    LoadConfig(*app);
    EXPECT_EQ(window.x_px, 100);
    EXPECT_EQ(window.y_px, 2);
    EXPECT_EQ(window.scale, 3);
}

// Above scale 1 the window is moved left and up onto the screen it opens on
// (to 0 where it is larger); at scale 1 a window partly off screen stays.
// The position kept for cvk.ini is the one the window got.
TEST_F(ConfigTest, AMagnifiedWindowIsMovedOntoTheScreen) {
    struct Case {
        int screenW, screenH, scale, x, y;  // the saved position, pixels
        int wantX, wantY;
    };
    // The window is 587 x 256 times the scale. At scale 2 on 1920 x 1080 the furthest position is
    // 1920 - 1174 = 746 and 1080 - 512 = 568; at scale 3 it is 1920 - 1761 = 159 and 1080 - 768 =
    // 312. At scale 4 it is larger than 640 x 480 both ways, so both become 0.
    const Case cases[] = {
        {1024, 768, 2, 200, 100, 0, 100},      // 1174 wide on 1024: at x 0
        {1920, 1080, 2, 1000, 800, 746, 568},  // moved just far enough
        {1920, 1080, 2, 100, 50, 100, 50},     // fits: unchanged
        {1920, 1080, 3, 1900, 1000, 159, 312},   {640, 480, 4, 10, 10, 0, 0},
        {1920, 1080, 1, 1500, 1000, 1500, 1000},  // scale 1: partly off screen stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screenW << "x" << c.screenH << " scale " << c.scale
                                        << " at " << c.x << "," << c.y);
        window.screenW = c.screenW;
        window.screenH = c.screenH;
        // The case holds pixels and the file twips, hence the factor 15: x 200 is written as
        // X=3000.
        WriteFile(ini(), "[Main]\r\nKey=\"Corvink\"\r\nScale=" + std::to_string(c.scale) +
                             "\r\nX=" + std::to_string(c.x * 15) +
                             "\r\nY=" + std::to_string(c.y * 15) + "\r\n");
        app->settings = Settings{};
        LoadConfig(*app);
        EXPECT_EQ(window.x_px, c.wantX);
        EXPECT_EQ(window.y_px, c.wantY);
        EXPECT_FLOAT_EQ(app->settings.windowLeft_twips, float(c.wantX * 15));
        EXPECT_FLOAT_EQ(app->settings.windowTop_twips, float(c.wantY * 15));
    }
}

TEST_F(ConfigTest, AForeignMarkerIsReplacedKeepingOtherKeys) {
    // The marker differs only in the case of its first letter; that is enough to make the file
    // foreign.
    WriteFile(ini(),
              "[Main]\r\nKey=corvink\r\nRecentFile=/x.bms\r\n[Option]\r\nHS=3\r\nInfo=4\r\n");
    LoadConfig(*app);
    EXPECT_EQ(app->settings.configRetries, 1);
    EXPECT_EQ(ReadIni(*app, "Main", "Key", ""), "Corvink");
    EXPECT_FLOAT_EQ(app->settings.hiSpeed, 1.0f);  // a default the rewrite covers
    EXPECT_EQ(app->settings.infoMode, 4);          // a key it does not write
    EXPECT_EQ(app->settings.chartPath, "/x.bms");
}

TEST_F(ConfigTest, ValuesTheDefaultsRepairAreRewrittenOnce) {
    // Three bad values at once: two that are no numbers, and 300, which overflows a byte. The
    // defaults write all three keys, so a single rewrite repairs them together.
    WriteFile(ini(),
              "[Main]\r\nKey=Corvink\r\nRecentFile=/x.bms\r\nAudioLatency=soon\r\n"
              "[Option]\r\nHS=abc\r\nTransparent=300\r\nInfo=4\r\n");
    int layouts = 0;
    // Counts the layouts: the failed first attempt must not reach this hook, so one call is
    // expected although the file is read twice.
    app->shell.hooks.setLayout = [&](App&) { ++layouts; };
    LoadConfig(*app);
    EXPECT_EQ(app->settings.configRetries, 1);
    EXPECT_EQ(layouts, 1);
    EXPECT_TRUE(box.shown.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "error.txt"));
    EXPECT_FLOAT_EQ(app->settings.hiSpeed, 1.0f);
    EXPECT_EQ(app->settings.transparent, 0);
    EXPECT_EQ(app->settings.infoMode, 4);
    // The file itself must hold the defaults now, or the next start would need the repair again.
    EXPECT_EQ(ReadIni(*app, "Option", "HS", ""), "1");
    EXPECT_EQ(ReadIni(*app, "Option", "Transparent", ""), "0");
    EXPECT_EQ(ReadIni(*app, "Main", "AudioLatency", ""), "0");
    EXPECT_EQ(app->settings.audioLatency_ms, 0);
    EXPECT_EQ(ReadIni(*app, "Main", "RecentFile", ""), "/x.bms");
}

TEST_F(ConfigTest, AForeignRead_onlyFileIsNotReplacedAndEndsQuietly) {
    namespace fs = std::filesystem;
    WriteFile(ini(), "[Main]\r\nKey=Other\r\n");
    // Without write permission each attempt meets the same foreign marker until the count reaches
    // 5.
    fs::permissions(ini(), fs::perms::owner_read);
    EXPECT_EQ(ExpectExit([&] { LoadConfig(*app); }), 0);
    EXPECT_EQ(app->settings.configRetries, 5);
    EXPECT_EQ(iniText(), "[Main]\r\nKey=Other\r\n");
    EXPECT_TRUE(box.shown.empty());
}

TEST_F(ConfigTest, AnUnrepairableValueEndsAfterTheFifthAttemptWithTheFatalBox) {
    app->shell.baseCaption = "Corvink 0.1.0";
    // The defaults do not write Info, so abc survives each rewrite and every attempt fails with
    // error 13.
    WriteFile(ini(), "[Main]\r\nKey=Corvink\r\n[Option]\r\nInfo=abc\r\n");
    // A bad value ends with code 1, a log line and a box, unlike a wrong marker, which ends with
    // code 0 and no message.
    EXPECT_EQ(ExpectExit([&] { LoadConfig(*app); }), 1);
    EXPECT_EQ(app->settings.configRetries, 5);
    const std::string log = ReadFile(dir / "error.txt");
    // Five attempts failed, but just the last one is logged.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    // The log has the caption without its space, while the box title below keeps it.
    EXPECT_TRUE(log.ends_with(" ErrorNo.13 Type mismatch @LoadConfig/Corvink0.1.0\r\n")) << log;
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].title, "Corvink 0.1.0");
    EXPECT_TRUE(box.shown[0].text.ends_with("「ErrorNo.13 Type mismatch @LoadConfig」"));
}

TEST_F(ConfigTest, AWrongMarkerInAnUnwritableFolderEndsQuietlyAfterFourRewrites) {
    WriteFile(dir / "plain", "a regular file");
    // The folder path runs through a regular file, so nothing can be opened or created below it,
    // whatever rights the user has.
    app->shell.appPath = (dir / "plain").string() + "/";
    int rewrites = 0;
    app->shell.hooks.setLayout = [&](App&) { ++rewrites; };  // never reached
    EXPECT_EQ(ExpectExit([&] { LoadConfig(*app); }), 0);
    EXPECT_EQ(app->settings.configRetries, 5);
    EXPECT_EQ(rewrites, 0);
    EXPECT_TRUE(box.shown.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "error.txt"));
}

// A FIFO named cvk.ini is neither read (that open would wait for a writer)
// nor replaced: it is a file that cannot be written, so the start ends
// quietly after the fifth attempt, at once.
TEST_F(ConfigTest, AFifoNamedCvkIniIsAnUnwritableFileAndNeverWaitedOn) {
    ASSERT_TRUE(MakeFifo(ini().string()));
    // Starts at a value that neither way of ending gives, so a lambda that did not run would be
    // noticed.
    int code = -1;
    EXPECT_EQ(
        TimesBlockedOnFifo(ini().string(), [&] { code = ExpectExit([&] { LoadConfig(*app); }); }),
        0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(app->settings.configRetries, 5);
    // A rename over the name would have left a regular file here.
    EXPECT_TRUE(std::filesystem::is_fifo(ini()));
    EXPECT_TRUE(box.shown.empty());
}

// An installed copy with no folder of the user's own runs with the default
// settings: no settings file is read or written, no error is logged, and
// the fatal box still comes.
TEST_F(ConfigTest, WithoutASettingsFolderTheDefaultsRunAndNothingIsWritten) {
    const std::string there = "[Main]\r\nKey=Corvink\r\n[Option]\r\nHS=3\r\n";
    WriteFile(ini(), there);  // not the user's: never read
    app->platform.keepsSettings = false;
    // The file holds a valid marker and HS=3, so a hiSpeed of 1 proves that it was not read. No
    // retry is counted either, since there is nothing to repair.
    LoadConfig(*app);
    EXPECT_EQ(app->settings.configRetries, 0);
    EXPECT_FLOAT_EQ(app->settings.hiSpeed, 1.0f);
    EXPECT_EQ(app->settings.bgaMode, 3);
    EXPECT_EQ(app->settings.mineDefault, "sound\\engine.ogg");
    // WriteIni reports the refusal through its result; the unchanged file is checked further down.
    EXPECT_FALSE(WriteIni(*app, "Main", "X", "1"));
    app->shell.baseCaption = "Corvink 0.1.0";
    // Without a settings folder an error end still returns 1 and shows its box; only the log file
    // is left out.
    EXPECT_EQ(ExpectExit([&] { ShutDown(*app, 6, "Overflow", "CountPlay"); }), 1);
    EXPECT_EQ(iniText(), there);
    EXPECT_FALSE(std::filesystem::exists(dir / "error.txt"));
    EXPECT_EQ(box.shown.size(), 1u);
}

TEST_F(ConfigTest, RetriesAreCountedOverTheWholeRun) {
    // Four foreign files in a row are repaired; the fifth ends the program.
    for (int i = 1; i <= 4; ++i) {
        // The load before has repaired the marker, so it has to be spoiled again. The settings are
        // not reset, which lets configRetries grow from 1 to 4.
        WriteFile(ini(), "[Main]\r\nKey=Other\r\n");
        LoadConfig(*app);
        EXPECT_EQ(app->settings.configRetries, i);
    }
    WriteFile(ini(), "[Main]\r\nKey=Other\r\n");
    // The count stands at 4, so this single failure is the fifth and ends the program without a
    // repair.
    EXPECT_EQ(ExpectExit([&] { LoadConfig(*app); }), 0);
}

}  // namespace
}  // namespace cvk::test
