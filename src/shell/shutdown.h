#pragma once
// The program's single way out, the error log, and the shell's spelling of
// RunProcedure with ShutDown as the error routine.
#include <cstdint>
#include <ctime>
#include <string>

#include "base/error.h"
#include "platform/platform.h"

namespace cvk {

struct App;

// Releases everything in a fixed order (each step may fail without stopping
// the others), saves the settings and, for a real error (number not 0 and
// both texts set), appends the error to error.txt and shows the fatal box.
// Then ends the process through app.platform.exit: 0 for an orderly quit,
// 1 after an error.
[[noreturn]] void ShutDown(App& app, int32_t errorNumber, const std::string& message,
                           const std::string& procName);

// The main window's close request (close button, window manager, SIGTERM or
// SIGINT): an orderly quit.
[[noreturn]] void Form_QueryUnload(App& app);

// Ends the process without any of ShutDown's steps.
[[noreturn]] void EndProcess(App& app, int code);

// A shell procedure run under RunProcedure with ShutDown as its error
// routine, wired or not: a failure inside `body` ends the program with the
// failure's number and description and `procName` (or the innermost named
// procedure it left). The end of the process itself (ProcessExit in tests)
// passes.
template <typename F>
void RunTrapped(App& app, const char* procName, F&& body) {
    const FatalReport shutDown = [&app](int32_t number, const std::string& description,
                                        const char* procedure) {
        ShutDown(app, number, description, procedure);
    };
    RunProcedure(shutDown, procName, body);
}

// "ErrorNo." number " " message " @" procName "/Corvink" version.
std::string ErrorEntryText(int32_t errorNumber, const std::string& message,
                           const std::string& procName);

// One line of error.txt: the date and time texts each padded with spaces to
// the next multiple of 14 columns, the entry text, CR LF.
std::string ErrorLogLine(const std::string& dateText, const std::string& timeText,
                         const std::string& entry);

// The locale's short date ("%x") and time ("%X") of a moment.
void LocalDateTimeTexts(std::time_t when, std::string& dateText, std::string& timeText);

// Appends `line` to the file at `path` (created when missing); false on failure
// or when it is no regular file (a FIFO there never makes the caller wait).
bool AppendToFile(const std::string& path, const std::string& line);

// The console line of a fatal error, in English: "fatal error -3 in StartUp:
// DirectSound init failed. Likely cause: ... (logged in .../error.txt)";
// `cause` and `logPath` may be empty.
std::string FatalConsoleText(int32_t errorNumber, const std::string& message,
                             const std::string& procName, const std::string& cause,
                             const std::string& logPath);

// The text of the fatal message box.
std::string FatalMessageText(int32_t errorNumber, const std::string& message,
                             const std::string& procName);

}  // namespace cvk
