// The command-line conventions of both programs, and an install into a
// temporary prefix that runs from there.
#include <gtest/gtest.h>

#include <string>

#include "e2e/e2e_support.h"
#include "platform/program_folders.h"
#include "version.h"

namespace cvk::e2e {
namespace {

class Conventions : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/cvk-install-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    ScriptRun Quiet(const std::vector<std::string>& args) {
        // No display at all: --help and --version must not need one.
        return SpawnLogged(args, dir / "out.log", {"DISPLAY=", "WAYLAND_DISPLAY="}, {});
    }
    fs::path dir;
};

TEST_F(Conventions, PlayerHelpAndVersionNeedNoWindow) {
    fs::copy_file(fs::path(CORVINK_BINARY_DIR) / "corvink", dir / "corvink");
    const std::string exe = (dir / "corvink").string();
    ScriptRun help = Quiet({exe, "--help"});
    EXPECT_TRUE(help.exitedWith(0)) << help.output;
    for (const char* part : {"usage: corvink", "-N<measure>", "-P ", "-S ", "-Q ", "-SP", "-FR",
                             "Esc", "Space", "F1", "cvk.ini", "error.txt", "XDG_CONFIG_HOME"})
        EXPECT_NE(help.output.find(part), std::string::npos) << part;
    // After other arguments too; the switches are not applied (-Q would end
    // a running copy).
    ScriptRun late = Quiet({exe, "-Q", "x.bms", "--help"});
    EXPECT_TRUE(late.exitedWith(0));
    EXPECT_EQ(late.output, help.output);
    ScriptRun version = Quiet({exe, "--version"});
    EXPECT_TRUE(version.exitedWith(0));
    EXPECT_EQ(version.output, std::string("corvink ") + kVersionText + "\n");
    EXPECT_FALSE(fs::exists(dir / "cvk.ini"));  // nothing was started
}

TEST_F(Conventions, ChartToolHelpForItAndEachCommand) {
    const std::string tool = (fs::path(CORVINK_BINARY_DIR) / "corvink-chart").string();
    for (std::vector<std::string> args : {std::vector<std::string>{tool, "--help"},
                                          {tool, "dump", "--help"},
                                          {tool, "render-wav", "x.bms", "--help"},
                                          {tool, "frame", "-h"}}) {
        ScriptRun r = Quiet(args);
        EXPECT_TRUE(r.exitedWith(0)) << args[1];
        EXPECT_NE(r.output.find("usage: corvink-chart"), std::string::npos);
    }
    EXPECT_TRUE(Quiet({tool}).exitedWith(2));
    // Options before the command and before the chart.
    const fs::path chart = dir / "c.bms";
    std::ofstream(chart) << "#00111:01\n";
    ScriptRun before = Quiet({tool, "--no-media", "dump", chart.string()});
    ScriptRun after = Quiet({tool, "dump", chart.string(), "--no-media"});
    EXPECT_TRUE(before.exitedWith(0)) << before.output;
    EXPECT_EQ(before.output, after.output);
}

TEST(ProgramFolders, InPlaceOrInstalled) {
    char tmpl[] = "/tmp/cvk-folders-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path root = tmpl;
    fs::create_directories(root / "build/image");
    fs::create_directories(root / "usr/bin");
    fs::create_directories(root / "usr/share/corvink/image");
    fs::create_directories(root / "other/bin");
    const std::string build = (root / "build").string() + "/";
    const std::string bin = (root / "usr/bin").string() + "/";
    ProgramFolders f = ResolveProgramFolders(build, "/xdg", "/home/u");
    EXPECT_FALSE(f.installed);
    EXPECT_EQ(f.data, build);
    EXPECT_EQ(f.config, build);
    f = ResolveProgramFolders(bin, "/xdg/", "/home/u");
    EXPECT_TRUE(f.installed);
    EXPECT_EQ(f.data, (root / "usr/share/corvink").string() + "/");
    EXPECT_EQ(f.config, "/xdg/corvink/");
    EXPECT_EQ(ResolveProgramFolders(bin, nullptr, "/home/u").config, "/home/u/.config/corvink/");
    EXPECT_EQ(ResolveProgramFolders(bin, "relative", "/home/u").config, "/home/u/.config/corvink/");
    // Without HOME and XDG_CONFIG_HOME the home folder of the password entry
    // holds the settings; without that too the data still come from share/
    // and no settings are kept (the program's folders are not the user's).
    f = ResolveProgramFolders(bin, nullptr, nullptr, "/home/pw");
    EXPECT_EQ(f.data, (root / "usr/share/corvink").string() + "/");
    EXPECT_EQ(f.config, "/home/pw/.config/corvink/");
    EXPECT_TRUE(f.keepsSettings);
    EXPECT_EQ(ResolveProgramFolders(bin, nullptr, "/home/u", "/home/pw").config,
              "/home/u/.config/corvink/");
    f = ResolveProgramFolders(bin, nullptr, nullptr, nullptr);
    EXPECT_TRUE(f.installed);
    EXPECT_EQ(f.data, (root / "usr/share/corvink").string() + "/");
    EXPECT_EQ(f.config, "");
    EXPECT_FALSE(f.keepsSettings);
    EXPECT_TRUE(ResolveProgramFolders(build, nullptr, nullptr, nullptr).keepsSettings);
    EXPECT_FALSE(PasswdHome(::geteuid()).empty());
    // A bin/ without the share folder beside it is run in place.
    const std::string other = (root / "other/bin").string() + "/";
    EXPECT_FALSE(ResolveProgramFolders(other, "/xdg", "/h").installed);
    EXPECT_TRUE(MakeFolders((root / "cfg/a/corvink").string() + "/"));
    EXPECT_TRUE(fs::is_directory(root / "cfg/a/corvink"));
    std::error_code ec;
    fs::remove_all(root, ec);
}

TEST_F(Conventions, InstallIntoAPrefixRunsFromThere) {
    if (!OnPath("cmake") || !OnPath("desktop-file-validate") || !OnPath("xvfb-run") ||
        !OnPath("xdotool"))
        GTEST_SKIP() << "cmake, desktop-file-validate, xvfb-run and xdotool are needed";
    const fs::path prefix = dir / "prefix";
    ScriptRun install =
        SpawnLogged({"cmake", "--install", CORVINK_BINARY_DIR, "--prefix", prefix.string()},
                    dir / "install.log", {"DESTDIR="}, {});
    ASSERT_TRUE(install.exitedWith(0)) << install.output;
    for (const char* f : {"bin/corvink", "bin/corvink-chart", "share/corvink/image/font.png",
                          "share/corvink/sound/engine.ogg", "share/applications/corvink.desktop",
                          "share/mime/packages/corvink-charts.xml"})
        EXPECT_TRUE(fs::exists(prefix / f)) << f;
    EXPECT_FALSE(fs::exists(prefix / "share/corvink/image/generator"));

    const fs::path entry = prefix / "share/applications/corvink.desktop";
    ScriptRun valid = SpawnLogged({"desktop-file-validate", entry.string()}, dir / "v.log", {}, {});
    EXPECT_TRUE(valid.exitedWith(0)) << valid.output;
    EXPECT_NE(ReadAll(entry).find("Exec=corvink %f"), std::string::npos);
    // The types went into the prefix's database (the install updates it).
    const std::string globs = ReadAll(prefix / "share/mime/globs2");
    for (const char* g : {"text/x-bms:*.bms", "text/x-bme:*.bme", "text/x-bml:*.bml",
                          "text/x-pms:*.pms", "application/x-bmson:*.bmson"})
        EXPECT_NE(globs.find(g), std::string::npos) << g;

    // The installed player, with a home of its own and a chart: its data from
    // share/corvink, its own files in ~/.config/corvink.
    const fs::path home = dir / "home";
    fs::create_directories(home);
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all);
    const fs::path chart = dir / "c.bms";
    std::ofstream(chart) << "#BPM 120\n#00111:01\n";
    const std::string script = std::string(kScriptFunctions) +
                               "\"$0\" \"$1\" & pid=$!\nid=$(win)\n" +
                               "caption_is \"$id\" \"Corvink " + kVersionText + " - $1\"\n" +
                               "\"$0\" -Q; wait $pid; echo \"first-exit=$?\"\n";
    ScriptRun run = SpawnLogged(
        {"timeout", "90", "xvfb-run", "-a", "bash", "-c", script, (prefix / "bin/corvink").string(),
         chart.string()},
        dir / "run.log",
        {"SDL_VIDEODRIVER=", "SDL_AUDIODRIVER=", "XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME=", "HOME="},
        {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=/dev/null", "HOME=" + home.string(),
         "XDG_RUNTIME_DIR=" + (dir / "run").string()});
    EXPECT_NE(run.output.find("caption-ok"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("first-exit=0"), std::string::npos) << run.output;
    const std::string ini = ReadAll(home / ".config/corvink/cvk.ini");
    EXPECT_NE(ini.find("RecentFile=\"" + chart.string() + "\""), std::string::npos) << ini;
    EXPECT_NE(ini.find("MineDefault=sound\\engine.ogg"), std::string::npos) << ini;
    EXPECT_FALSE(fs::exists(prefix / "bin/cvk.ini"));
    EXPECT_FALSE(fs::exists(prefix / "share/corvink/cvk.ini"));
}

}  // namespace
}  // namespace cvk::e2e
