// Fuzz target for the command line as a second start hands it over: any
// bytes through ReceiveHandOff (cut at NUL, trimmed, tokenized, switches
// applied, paths tested). -Q ends the program through the exit function,
// which throws here; that and nothing else may leave.
#include <cstddef>
#include <cstdint>
#include <string>

#include "shell/app.h"
#include "shell/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static cvk::App* app = [] {
        auto* a = new cvk::App();
        a->platform.exit = [](int code) { throw cvk::ProcessExit{code}; };
        a->shell.appPath = "/nonexistent/";
        return a;
    }();
    static const int32_t states[] = {0, 1, 10, 11, 12};
    app->play.playState = states[size % 5];
    try {
        cvk::ReceiveHandOff(*app, std::string(reinterpret_cast<const char*>(data), size));
    } catch (const cvk::ProcessExit&) {
    }
    const int32_t m = app->play.startMeasure;
    if (m < 0 || m > 999) __builtin_trap();
    return 0;
}
