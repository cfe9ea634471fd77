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
    // `make install` of the built tree (its build step taken as done) into
    // `prefix`, staged under `destdir` when that is not empty.
    ScriptRun MakeInstall(const std::string& prefix, const std::string& destdir) {
        return SpawnLogged({"make", "-C", CORVINK_SOURCE_DIR, "-o", "programs", "install",
                            "BUILD=" CORVINK_BINARY_DIR, "PREFIX=" + prefix},
                           dir / "install.log", {"DESTDIR=", "MAKEFLAGS=", "MFLAGS="},
                           destdir.empty() ? std::vector<std::string>{}
                                           : std::vector<std::string>{"DESTDIR=" + destdir});
    }
    // Every file under `root` is in the last install's manifest (whose paths
    // start with `root` less `staging`).
    void ExpectOnlyManifestFiles(const fs::path& root, const std::string& staging) {
        const std::string manifest =
            "\n" + ReadAll(fs::path(CORVINK_BINARY_DIR) / "install_manifest.txt") + "\n";
        size_t files = 0;
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            if (e.is_directory()) continue;
            ++files;
            const std::string listed = e.path().string().substr(staging.size());
            EXPECT_NE(manifest.find("\n" + listed + "\n"), std::string::npos) << listed;
        }
        EXPECT_GT(files, 5u);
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
    // -h is the same; after other arguments neither counts (the console
    // tests run that case, with a runtime folder of their own).
    ScriptRun shortHelp = Quiet({exe, "-h"});
    EXPECT_TRUE(shortHelp.exitedWith(0));
    EXPECT_EQ(shortHelp.output, help.output);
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

// `make run` builds the player, the chart tool and their data, and nothing of
// the tests or the benchmarks: the build command it would run, run as a dry
// run in a freshly configured tree, names only the programs' sources.
TEST_F(Conventions, MakeRunBuildsOnlyTheProgramsAndTheirData) {
    if (!OnPath("cmake") || !OnPath("make")) GTEST_SKIP() << "cmake and make are needed";
    const fs::path tree = dir / "tree";
    ScriptRun configure = SpawnLogged({"cmake", "-S", CORVINK_SOURCE_DIR, "-B", tree.string(), "-G",
                                       "Unix Makefiles", "-DCMAKE_BUILD_TYPE=RelWithDebInfo"},
                                      dir / "configure.log", {}, {});
    ASSERT_TRUE(configure.exitedWith(0)) << configure.output;
    ScriptRun plan = SpawnLogged({"make", "-n", "-s", "-C", CORVINK_SOURCE_DIR, "run",
                                  "BUILD=" + tree.string(), "DEMO=none"},
                                 dir / "plan.log", {"MAKEFLAGS=", "MFLAGS="}, {});
    ASSERT_TRUE(plan.exitedWith(0)) << plan.output;
    const size_t at = plan.output.find("cmake --build ");
    ASSERT_NE(at, std::string::npos) << plan.output;
    const std::string build = plan.output.substr(at, plan.output.find('\n', at) - at);
    // A dry run cannot link (no library is built); -k goes on past that to
    // every step the build would take. Its status is of no interest here.
    ScriptRun dry = SpawnLogged({"bash", "-c", build + " -- -n -k"}, dir / "dry.log",
                                {"MAKEFLAGS=", "MFLAGS="}, {});
    EXPECT_NE(dry.output.find("src/shell/corvink_main.cpp"), std::string::npos) << build;
    EXPECT_NE(dry.output.find("src/tools/corvink_chart_main.cpp"), std::string::npos) << build;
    EXPECT_NE(dry.output.find("data/image"), std::string::npos) << build;
    for (const char* other : {"/tests/", "/bench/"})
        EXPECT_EQ(dry.output.find(other), std::string::npos) << other << " in: " << build;
}

TEST_F(Conventions, InstallIntoAPrefixRunsFromThere) {
    if (!OnPath("cmake") || !OnPath("desktop-file-validate") || !OnPath("xvfb-run") ||
        !OnPath("xdotool"))
        GTEST_SKIP() << "cmake, desktop-file-validate, xvfb-run and xdotool are needed";
    const fs::path prefix = dir / "prefix";
    ScriptRun install = MakeInstall(prefix.string(), "");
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
    // Not the system's prefix: no desktop cache is made there, and every file
    // under the prefix is one the manifest lists.
    EXPECT_FALSE(fs::exists(prefix / "share/mime/globs2"));
    ExpectOnlyManifestFiles(prefix, "");
    // The programs are stripped.
    for (const char* program : {"bin/corvink", "bin/corvink-chart"}) {
        ScriptRun sections = SpawnLogged({"readelf", "-S", (prefix / program).string()},
                                         dir / "readelf.log", {}, {});
        ASSERT_TRUE(sections.exitedWith(0)) << sections.output;
        EXPECT_EQ(sections.output.find(".symtab"), std::string::npos) << program;
        EXPECT_EQ(sections.output.find(".debug_info"), std::string::npos) << program;
    }

    // Staged for the system's prefix: the caches are left to the package
    // that installs it, never made in the staging folder.
    const fs::path stage = dir / "stage";
    ScriptRun staged = MakeInstall("/usr", stage.string());
    ASSERT_TRUE(staged.exitedWith(0)) << staged.output;
    EXPECT_TRUE(fs::exists(stage / "usr/bin/corvink"));
    EXPECT_FALSE(fs::exists(stage / "usr/share/mime/globs2"));
    EXPECT_FALSE(fs::exists(stage / "usr/share/applications/mimeinfo.cache"));
    ExpectOnlyManifestFiles(stage, stage.string());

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
