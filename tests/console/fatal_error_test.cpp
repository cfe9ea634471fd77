// A fatal error reaches the console too: one English line on standard error
// with the number, the procedure and, for the start-up failures, the likely
// cause, beside the log line and the box.
#include <gtest/gtest.h>

#include <string>

#include "e2e/e2e_support.h"
#include "support/tool_run.h"

namespace cvk {
namespace {

namespace fs = std::filesystem;

class FatalError : public e2e::PlayerFolderTest {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(makePlayerFolder("cvk-fatal", true)); }
    e2e::ScriptRun start(const std::string& driverSetting) {
        return e2e::SpawnLogged({"timeout", "60", (dir / "corvink").string()}, dir / "run.log",
                                {"XDG_RUNTIME_DIR=", "DISPLAY=", "WAYLAND_DISPLAY=",
                                 driverSetting.substr(0, driverSetting.find('=') + 1)},
                                {"XDG_RUNTIME_DIR=" + (dir / "run").string(), driverSetting});
    }
};

TEST_F(FatalError, StartUpFailuresNameTheirLikelyCauseOnStderr) {
    struct Case {
        const char* setting;
        const char* head;
        const char* cause;
    };
    const Case cases[] = {
        {"SDL_AUDIODRIVER=no-such-driver",
         "corvink: fatal error -3 in StartUp: DirectSound init "
         "failed. Likely cause: no sound device: SDL's audio "
         "driver opened none (",
         "choose a driver with SDL_AUDIODRIVER"},
        {"SDL_VIDEODRIVER=no-such-driver",
         "corvink: fatal error -1 in StartUp: DirectX init "
         "failed. Likely cause: no display: SDL's video driver "
         "did not start (",
         "choose a driver with SDL_VIDEODRIVER"},
    };
    for (const Case& c : cases) {
        fs::remove(dir / "error.txt");
        const e2e::ScriptRun run = start(c.setting);
        EXPECT_TRUE(run.exitedWith(1)) << run.output;
        // One line (the box's own text may follow where no display shows it).
        const size_t at = run.output.find(c.head);
        ASSERT_NE(at, std::string::npos) << run.output;
        const std::string line = run.output.substr(at, run.output.find('\n', at) + 1 - at);
        EXPECT_NE(line.find(c.cause), std::string::npos) << line;
        EXPECT_NE(line.find(" (logged in " + (dir / "error.txt").string() + ")\n"),
                  std::string::npos)
            << line;
        // The log keeps its own line, as before.
        EXPECT_NE(
            e2e::ReadAll(dir / "error.txt").find("ErrorNo." + std::string(c.head).substr(21, 2)),
            std::string::npos);
    }
}

}  // namespace
}  // namespace cvk
