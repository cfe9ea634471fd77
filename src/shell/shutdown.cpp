/*
 * Takes the program apart in a fixed order and then ends the process, reporting an error on the
 * way if there is one. ShutDown runs its stages through Step, which swallows ordinary exceptions
 * so that one failed release doesn't keep the later ones or the saving of the settings from
 * running. A plain quit leaves right after the settings are saved. An error goes on to build its
 * texts with the helpers above it, log them, show the window and open the box.
 */
#include "shell/shutdown.h"

#include <cstdlib>

#include "base/file_io.h"
#include "shell/app.h"
#include "shell/config.h"
#include "shell/startup.h"
#include "version.h"

namespace cvk {

namespace {

// Columns of a UTF-8 text: one per character.
std::size_t Columns(const std::string& s) {
    // Bytes of the form 10xxxxxx continue a character and are skipped, so a three-byte character
    // adds 1.
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// `column` carries over from one field to the next. A 10-column field gets 4 spaces; one that ends
// exactly on a multiple of 14 gets 14 more, so fields never touch.
void PadToZone(std::string& line, std::size_t& column, const std::string& field) {
    line += field;
    column += Columns(field);
    const std::size_t pad = 14 - column % 14;
    line.append(pad, ' ');
    column += pad;
}

// ProcessExit has to pass: it stands for the end of the process, and swallowing it would let
// ShutDown run on after its own exit.
template <typename F>
void Step(F&& f) {
    try {
        f();
    } catch (const ProcessExit&) {
        throw;
    } catch (...) {
        // Shutting down goes on whatever one step does.
    }
}

}  // namespace

std::string ErrorEntryText(int32_t errorNumber, const std::string& message,
                           const std::string& procName) {
    return "ErrorNo." + std::to_string(errorNumber) + " " + message + " @" + procName + "/Corvink" +
           std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
           std::to_string(kVersionRevision);
}

std::string ErrorLogLine(const std::string& dateText, const std::string& timeText,
                         const std::string& entry) {
    std::string line;
    std::size_t column = 0;
    // An 8-column date is padded to 14, an 8-column time after it to 28, and the entry starts
    // there.
    PadToZone(line, column, dateText);
    PadToZone(line, column, timeText);
    line += entry;
    line += "\r\n";
    return line;
}

void LocalDateTimeTexts(std::time_t when, std::string& dateText, std::string& timeText) {
    std::tm local{};
    localtime_r(&when, &local);
    char buf[128];
    // strftime returns 0 when the text doesn't fit, and the buffer then holds nothing usable, so
    // the text becomes empty.
    dateText = std::strftime(buf, sizeof buf, "%x", &local) ? buf : "";
    timeText = std::strftime(buf, sizeof buf, "%X", &local) ? buf : "";
}

bool AppendToFile(const std::string& path, const std::string& line) {
    // The configuration folder is the user's own: error.txt may be a link.
    // A FIFO or device there is refused rather than waited on.
    return AppendToRegularFile(path, line, LinkRule::kFollow);
}

std::string FatalConsoleText(int32_t errorNumber, const std::string& message,
                             const std::string& procName, const std::string& cause,
                             const std::string& logPath) {
    std::string line =
        "fatal error " + std::to_string(errorNumber) + " in " + procName + ": " + message;
    if (!cause.empty()) line += " Likely cause: " + cause;
    if (!logPath.empty()) line += " (logged in " + logPath + ")";
    return line;
}

std::string FatalMessageText(int32_t errorNumber, const std::string& message,
                             const std::string& procName) {
    return std::string("予期せぬエラーが発生したので強制終了します。\r\n") +
           "エラーの詳細はerror.txtを参照してください。\r\n" + "「ErrorNo." +
           std::to_string(errorNumber) + " " + message + " @" + procName + "」";
}

void EndProcess(App& app, int code) {
    // The exit function may be unset or may return; std::exit then keeps the [[noreturn]] promise.
    if (app.platform.exit) app.platform.exit(code);
    std::exit(code);
}

void ShutDown(App& app, int32_t errorNumber, const std::string& message,
              const std::string& procName) {
    ShellState& shell = app.shell;
    ShellHooks& hooks = shell.hooks;
    Step([&] {
        if (hooks.unSubClass) hooks.unSubClass(app);
    });
    Step([&] {
        PlayState& play = app.play;
        for (clsTimer& t : play.keyTimers) t.setClock(nullptr);
        play.pauseTimer.setClock(nullptr);
        play.frameTimer.setClock(nullptr);
        play.playTimer.setClock(nullptr);
        shell.phaseTimer.setClock(nullptr);
        shell.fpsTimer.setClock(nullptr);
    });
    Step([&] {
        // Pairs with timeBeginPeriod(1) in StartUp.
        if (app.platform.clock) app.platform.clock->timeEndPeriod(1);
    });
    Step([&] {
        if (hooks.releaseHidden) hooks.releaseHidden(app);
    });
    Step([&] {
        if (hooks.releaseSounds) hooks.releaseSounds(app);
        if (app.platform.frameLog && app.audio.closedOutputFrames > 0)
            app.platform.frameLog->writeDeviceClosed(app.audio.closedOutputFrames);
    });
    Step([&] {
        if (hooks.releaseImages) hooks.releaseImages(app);
    });
    Step([&] {
        // The window object is still needed after this: the error path below calls show() on it.
        if (app.platform.window) app.platform.window->releaseDisplay();
    });
    Step([&] { SaveConfig(app); });

    // One missing part is enough for an orderly quit with code 0. EndProcess doesn't return, so
    // everything below is for real errors.
    if (errorNumber == 0 || message.empty() || procName.empty()) EndProcess(app, 0);

    Step([&] {
        // Leaves this step only: no log and no console line, but the window and the box still
        // follow.
        if (!app.platform.keepsSettings) return;  // no folder of the user's own for the log
        std::string dateText, timeText;
        LocalDateTimeTexts(std::time(nullptr), dateText, timeText);
        const std::string log = ConfigFolder(app) + "error.txt";
        const bool logged = AppendToFile(
            log, ErrorLogLine(dateText, timeText, ErrorEntryText(errorNumber, message, procName)));
        // The box may never be seen (a script, no display): the console hears it too.
        if (app.platform.consoleLine)
            app.platform.consoleLine(FatalConsoleText(errorNumber, message, procName,
                                                      shell.fatalCause, logged ? log : ""));
    });
    Step([&] {
        // StartUp shows the window as nearly its last act, so a failure before that would
        // otherwise leave it unshown behind the box.
        if (app.platform.window) app.platform.window->show();
    });
    Step([&] {
        if (app.platform.messageBox)
            app.platform.messageBox->showFatal(shell.baseCaption,
                                               FatalMessageText(errorNumber, message, procName));
    });
    EndProcess(app, 1);
}

void Form_QueryUnload(App& app) {
    ShutDown(app, 0, "", "");
}

}  // namespace cvk
