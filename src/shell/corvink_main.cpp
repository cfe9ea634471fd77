// The player: --help and --version, the program folders, the single-instance
// channel, the SDL window, the real clock, then Main for the rest of the run.
#include <SDL.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "audio/sdl_sound_device.h"
#include "platform/file_chooser.h"
#include "platform/frame_log.h"
#include "platform/instance_channel.h"
#include "platform/posix_clock.h"
#include "platform/program_folders.h"
#include "platform/sdl_platform.h"
#include "shell/app.h"
#include "shell/command_line.h"
#include "shell/module_states.h"
#include "shell/shutdown.h"
#include "shell/startup.h"
#include "shell/usage.h"
#include "shell/wiring.h"

int main(int argc, char** argv) {
    std::string info;
    if (cvk::InfoOptionText(argc, argv, info)) {
        std::fwrite(info.data(), 1, info.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::setlocale(LC_TIME, "");

    const std::string passwdHome = cvk::PasswdHome(::geteuid());
    const cvk::ProgramFolders folders = cvk::ResolveProgramFolders(
        cvk::ExecutableFolder(), std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"),
        passwdHome.empty() ? nullptr : passwdHome.c_str());
    if (!folders.keepsSettings)
        std::fprintf(stderr,
                     "corvink: cannot keep settings: HOME and XDG_CONFIG_HOME are not set and "
                     "the user has no home folder; running with the default settings\n");
    else if (folders.installed && !cvk::MakeFolders(folders.config))
        std::fprintf(stderr, "corvink: cannot create %s\n", folders.config.c_str());

    std::string folderError;
    // Without XDG_RUNTIME_DIR, /tmp/corvink-<uid>; when that is not safely
    // ours, a private folder under the home.
    std::string folderNotice;
    const std::string instanceFolder = cvk::ResolveInstanceFolder(
        std::getenv("XDG_RUNTIME_DIR"), "/tmp", ::geteuid(), folderError,
        cvk::StateFolderFallback(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")),
        &folderNotice);
    if (!folderNotice.empty()) std::fprintf(stderr, "corvink: %s\n", folderNotice.c_str());
    cvk::InstanceChannel channel(instanceFolder);

    // The application object is large (its tables); it lives on the heap.
    auto app = std::make_unique<cvk::App>();
    cvk::PosixClock clock;
    cvk::SdlWindow window;
    cvk::SdlMessageBox messageBox(&window);
    cvk::ZenityFileChooser chooser;
    app->platform.clock = &clock;
    app->platform.keys = &window;
    app->platform.window = &window;
    app->platform.messageBox = &messageBox;
    app->platform.fileChooser = &chooser;
    // The frame log belongs to the copy that runs: a second start that
    // hands its command line over leaves the running copy's log alone.
    cvk::FrameLog frameLog;
    auto openFrameLog = [&] {
        const char* logPath = std::getenv("CORVINK_FRAME_LOG");
        if (!logPath || !*logPath) return;
        std::string logError;
        if (frameLog.open(logPath, logError))
            app->platform.frameLog = &frameLog;
        else
            std::fprintf(stderr, "corvink: frame log not kept: %s\n", logError.c_str());
    };
    app->platform.commandLine = cvk::ArgumentListText(argc, argv);
    app->platform.programFolder = folders.data;
    app->platform.configFolder = folders.config;
    app->platform.keepsSettings = folders.keepsSettings;
    app->platform.exit = [&channel, &chooser](int code) {
        chooser.closeOpenDialog();
        channel.close();
        SDL_Quit();
        std::exit(code);
    };
    app->platform.consoleLine = [](const std::string& line) {
        std::fprintf(stderr, "corvink: %s\n", line.c_str());
    };
    cvk::WireModules(*app);
    // After each load, the sounds and pictures that did not load, on one line.
    app->chartHooks.loadReported = [](const std::string& chart, const cvk::LoadReport& report) {
        std::fputs(cvk::LoadSummaryLine("corvink", chart, report).c_str(), stderr);
    };
    // The SDL sound device; sounds started on a lane take their pan from the
    // hidden modes' lane table.
    app->shell.hooks.initSoundDevice = [](cvk::App& a) {
        return cvk::InitSoundDevice(cvk::SoundStatesOf(a), a.hidden.lanePan);
    };
    // The first step of every shutdown: the hand-off channel closes, so a
    // second start made while the fatal box is up becomes a copy of its own
    // at once instead of waiting on a copy that no longer reads.
    app->shell.hooks.unSubClass = [&](cvk::App&) {
        window.setInstanceChannel(nullptr);
        channel.close();
    };
    app->shell.hooks.findRunningCopy = [&](cvk::App& a) {
        using Role = cvk::InstanceChannel::Role;
        const Role role = channel.start(a.platform.commandLine);
        switch (role) {
            case Role::kFirst:
                window.setInstanceChannel(&channel);
                openFrameLog();
                return false;
            case Role::kUnavailable:
                std::fprintf(
                    stderr, "corvink: running alone (%s)\n",
                    instanceFolder.empty() ? folderError.c_str() : channel.error().c_str());
                openFrameLog();
                return false;
            case Role::kHandedOff:
                return true;
            // The second start's exit status says what became of its command
            // line: 1 taken but nothing usable, 2 refused, 3 not answered in time.
            // For 1 and 2 the running copy's own reason follows.
            case Role::kNothingUsable:
            case Role::kRefused: {
                const std::string& reason = channel.answerReason();
                std::fprintf(stderr, "corvink: %s%s%s\n", channel.error().c_str(),
                             reason.empty() ? "" : ": ", reason.c_str());
                cvk::EndProcess(a, role == Role::kRefused ? 2 : 1);
                return true;
            }
            case Role::kNoAnswer:
                std::fprintf(stderr, "corvink: %s\n", channel.error().c_str());
                cvk::EndProcess(a, 3);
                return true;
        }
        return true;
    };
    cvk::Main(*app);
}
