// Start-up and the frame loop on the real SDL window (dummy video driver).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/sdl_platform.h"
#include "platform/timer.h"
#include "shell/app.h"
#include "shell/startup.h"

namespace cvk {
namespace {

// Runs StartUp and RunFrame against a real SdlWindow, with a temporary folder as the program
// folder and a VirtualClock for time. The platform pointers are filled in before StartUp, and one
// SdlWindow serves as both window and key source. The exit hook throws ProcessExit, so the end of
// the process comes back to the test as an exception carrying the exit code.
TEST(StartUpOnSdl, SizesTheWindowFromTheSettingsAndQuitsOnSdlQuit) {
    // Overwrite is 0, so a driver already chosen in the environment stays in force.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    char tmpl[] = "/tmp/cvk-sdl-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::filesystem::path dir = tmpl;
    {
        // The inner block closes the stream, so the settings are on disk before StartUp runs.
        std::ofstream ini(dir / "cvk.ini", std::ios::binary);
        ini << "[Main]\r\nKey=\"Corvink\"\r\nScale=2\r\n";
    }
    auto app = std::make_unique<App>();
    VirtualClock clock(5000);
    SdlWindow window;
    app->platform.clock = &clock;
    app->platform.window = &window;
    app->platform.keys = &window;
    app->platform.exit = [](int code) { throw ProcessExit{code}; };
    app->platform.programFolder = dir.string();
    StartUp(*app, "");
    int w = 0, h = 0;
    window.getClientSize(w, h);
    EXPECT_EQ(w, 1174);
    EXPECT_EQ(h, 512);
    EXPECT_EQ(window.caption(), "Corvink 0.1.0");
    EXPECT_EQ(app->shell.frameRate, 60);  // the dummy display has no rate
    EXPECT_TRUE(SDL_GetWindowFlags(window.sdlWindow()) & SDL_WINDOW_SHOWN);

    FrameLoop loop = BeginFrameLoop(*app);
    int frames = 0;
    app->shell.hooks.drawMain = [&](App& a) {
        ++frames;
        a.platform.window->present(a.display.backBuffer.pixels.data(), a.display.backBuffer.width,
                                   a.display.backBuffer.height);
    };
    RunFrame(*app, loop);
    EXPECT_EQ(frames, 1);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // SDL copies the event into its queue, where it waits for the next RunFrame.
    SDL_PushEvent(&quit);
    int code = -1;
    try {
        RunFrame(*app, loop);
    } catch (const ProcessExit& e) {
        code = e.code;
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(frames, 1);  // the close request came before the phases
    // Binary mode keeps the CR LF pairs that the searches below include.
    std::ifstream in(dir / "cvk.ini", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Key=\"Corvink\"\r\n"), std::string::npos);
    EXPECT_NE(text.str().find("Scale=2\r\n"), std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST(StartUpOnSdl, AVideoSystemThatCannotStartEndsWithMinusOne) {
    const char* old = getenv("SDL_VIDEODRIVER");
    // Copied because the setenv below may invalidate the pointer from getenv; afterwards old only
    // tells set from unset.
    const std::string saved = old ? old : "";
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    char tmpl[] = "/tmp/cvk-sdl-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::filesystem::path dir = tmpl;
    auto app = std::make_unique<App>();
    VirtualClock clock(5000);
    int code = -1;
    {
        // The window and the box end with this block, before the driver variable is restored; app
        // outlives them and keeps their addresses.
        SdlWindow window;
        struct Box : IMessageBox {
            void showFatal(const std::string&, const std::string& text) override { shown += text; }
            std::string shown;
        } box;
        app->platform.clock = &clock;
        app->platform.window = &window;
        app->platform.keys = &window;
        app->platform.messageBox = &box;
        app->platform.exit = [](int c) { throw ProcessExit{c}; };
        app->platform.programFolder = dir.string();
        try {
            StartUp(*app, "");
        } catch (const ProcessExit& e) {
            code = e.code;
        }
        EXPECT_FALSE(window.systemReady());
        EXPECT_EQ(window.sdlWindow(), nullptr);
        EXPECT_NE(box.shown.find("ErrorNo.-1 DirectX init failed. @StartUp"), std::string::npos)
            << box.shown;
    }
    // The -1 is the error number in the message, while the process exits with 1. Had StartUp
    // returned normally, code would still hold its initial -1.
    EXPECT_EQ(code, 1);
    if (old)
        setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace cvk
