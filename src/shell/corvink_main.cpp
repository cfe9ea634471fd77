// The player: the SDL window, the real clock, then Main for the rest of the run.
#include <SDL.h>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/posix_clock.h"
#include "platform/sdl_platform.h"
#include "shell/app.h"
#include "shell/startup.h"
#include "shell/wiring.h"

namespace {

// The arguments as one command line; an argument holding a space is quoted
// so that the command-line reader keeps it whole.
std::string JoinCommandLine(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i > 1) line += ' ';
        if (arg.find(' ') != std::string::npos)
            line += '"' + arg + '"';
        else
            line += arg;
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_TIME, "");
    // The application object is large (its tables); it lives on the heap.
    auto app = std::make_unique<cvk::App>();
    cvk::PosixClock clock;
    cvk::SdlWindow window;
    cvk::SdlMessageBox messageBox(&window);
    app->platform.clock = &clock;
    app->platform.keys = &window;
    app->platform.window = &window;
    app->platform.messageBox = &messageBox;
    app->platform.commandLine = JoinCommandLine(argc, argv);
    app->platform.exit = [](int code) {
        SDL_Quit();
        std::exit(code);
    };
    cvk::WireModules(*app);
    cvk::Main(*app);
}
