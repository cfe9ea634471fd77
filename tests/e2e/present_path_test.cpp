// The window under a virtual X server (Xvfb: OpenGL only through Mesa's CPU
// rasterisers) presents through its own pixels, not through OpenGL, and what
// it presents reaches the X server.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "gfx/surface.h"
#include "platform/sdl_platform.h"

namespace cvk {
namespace {

namespace fs = std::filesystem;

using e2e::OnPath;
using e2e::ReadAll;

pid_t SpawnQuiet(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

class XvfbWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!OnPath("Xvfb") || !OnPath("convert") || !OnPath("import"))
            GTEST_SKIP() << "Xvfb and ImageMagick are needed";
        // A display number nobody holds: no lock file and no socket.
        for (display_ = 140 + getpid() % 200;; ++display_)
            if (!fs::exists("/tmp/.X" + std::to_string(display_) + "-lock") &&
                !fs::exists("/tmp/.X11-unix/X" + std::to_string(display_)))
                break;
        const std::string name = ":" + std::to_string(display_);
        xvfb_ = SpawnQuiet({"Xvfb", name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        ASSERT_NE(xvfb_, 0);
        const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(display_);
        for (int i = 0; i < 200 && !fs::exists(socket); ++i) usleep(25000);
        ASSERT_TRUE(fs::exists(socket)) << "Xvfb did not start";
        setenv("DISPLAY", name.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    void TearDown() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (xvfb_ > 0) {
            kill(xvfb_, SIGTERM);
            waitpid(xvfb_, nullptr, 0);
        }
    }
    int display_ = 0;
    pid_t xvfb_ = 0;
};

// Opens the window on the virtual server, presents a picture until the
// server shows it, and writes the path taken and the 6 x 6 pixels around
// back-buffer pixel (10, 10) (at scale 2) to `report`.
void ShowPicture(int display, const fs::path& report) {
    SdlWindow window;
    window.create(kBackBufferWidth, kBackBufferHeight);
    window.setPosition(100, 50);
    window.setClientScale(2);
    const bool made = window.createDisplay();
    window.show();
    Surface back(kBackBufferWidth, kBackBufferHeight);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 587; ++x) back.row(y)[x] = x < 300 ? 0xFF8000 : 0x0040C0;
    back.row(10)[10] = 0xFFFFFF;
    // The window maps asynchronously: present until the server shows it.
    const fs::path shot = report.parent_path() / "shot.txt";
    std::string pixels;
    for (int i = 0; made && i < 40; ++i) {
        window.pumpEvents({});
        window.present(back.pixels.data(), back.width, back.height);
        int x = 0, y = 0;
        window.getPosition(x, y);
        const std::string cmd = "import -display :" + std::to_string(display) +
                                " -window root -depth 8 -crop 6x6+" + std::to_string(x + 20) + "+" +
                                std::to_string(y + 20) + " txt:- > " + shot.string() +
                                " 2>/dev/null";
        if (std::system(cmd.c_str()) == 0) {
            pixels = ReadAll(shot);
            if (pixels.find("#FFFFFF") != std::string::npos) break;
        }
        usleep(100000);
    }
    std::ofstream out(report);
    out << "made=" << made << "\npath=" << int(window.presentPath()) << "\n" << pixels;
}

TEST_F(XvfbWindow, WithoutAGraphicsCardTheWindowSurfaceShowsTheBackBuffer) {
    char tmpl[] = "/tmp/cvk-present-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    const fs::path report = dir / "report.txt";
    // The X connection lives in a child process that leaves with _exit: the
    // X and D-Bus libraries keep state to the end of a process, which the
    // sanitizer build's leak check would otherwise count.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ShowPicture(display_, report);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string text = ReadAll(report);
    EXPECT_NE(text.find("made=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("path=" + std::to_string(int(PresentPath::kWindowSurface)) + "\n"),
              std::string::npos)
        << text;
    // Back-buffer pixel (10, 10) at scale 2 covers window pixels 20-21: a
    // 2 x 2 white block in the orange.
    size_t whites = 0;
    for (size_t p = text.find("#FFFFFF"); p != std::string::npos; p = text.find("#FFFFFF", p + 1))
        ++whites;
    EXPECT_EQ(whites, 4u) << text;
    EXPECT_NE(text.find("#FF8000"), std::string::npos) << text;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace cvk
