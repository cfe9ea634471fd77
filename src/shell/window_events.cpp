// The main window's events: open dialog, drops, the wheel, moving by the
// title bar, and the hand-off of a second start.
#include <sys/stat.h>

#include "base/file_finder.h"
#include "platform/platform.h"
#include "play/play_engine.h"
#include "play/play_seek.h"
#include "shell/app.h"
#include "shell/command_line.h"
#include "shell/module_states.h"
#include "shell/shutdown.h"

namespace cvk {

namespace {

const std::vector<FileFilter>& ChartFilters() {
    static const std::vector<FileFilter> filters = {
        {"BMS files (*.bms,*.bme,*.bml,*.pms,*.bmson)",
         {"*.bms", "*.bme", "*.bml", "*.pms", "*.bmson"}},
        {"All files (*.*)", {"*"}},
    };
    return filters;
}

// The dialog starts at the preset file (the last chart, or RecentFile) when
// it exists, otherwise in the program folder.
std::string DialogPreset(const App& app) {
    const std::string& file = app.settings.chartPath;
    if (!file.empty()) {
        const std::size_t slash = file.rfind('/');
        const std::string folder = slash == std::string::npos ? "./" : file.substr(0, slash + 1);
        if (IsRegularFile(file)) return file;
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return folder;
    }
    return app.shell.appPath;
}

}  // namespace

void Form_DblClick(App& app) {
    RunTrapped(app, "Form_DblClick", [&] {
        PlayState& play = app.play;
        if (play.playState == kStatePlaying || play.playState == kStateEnding)
            PausePlay(PlayStatesOf(app));
        std::string chosen;
        IFileChooser* chooser = app.platform.fileChooser;
        // While the dialog is open a second start is still heard, as on a
        // desktop whose modal dialogs keep the window's messages flowing.
        auto handOff = [&app] {
            if (app.platform.window) app.platform.window->pumpHandOff(app.shell.events);
        };
        if (chooser &&
            chooser->chooseExistingFile("Open", DialogPreset(app), ChartFilters(), chosen, handOff))
            app.settings.chartPath = chosen;
        // Cancelled: the preset name stays, so the chart before is requested again.
        play.startMeasure = 0;
        play.playState = kStateLoadRequested;
    });
}

void Form_MouseWheel(App& app, int notches) {
    RunTrapped(app, "WindowProc", [&] {
        for (; notches > 0; --notches) SeekBMS(PlayStatesOf(app), app.play.nowMeasure - 1);
        for (; notches < 0; ++notches) SeekBMS(PlayStatesOf(app), app.play.nowMeasure + 1);
    });
}

void Form_TitleBarDrag(App& app) {
    RunTrapped(app, "WindowProc", [&] {
        // A pause already in place (the 0 key) is left alone, so the release
        // does not end it.
        if (app.play.playState == kStatePaused) return;
        app.play.menuPaused = true;
        PausePlay(PlayStatesOf(app));
    });
}

void Form_TitleBarRelease(App& app) {
    RunTrapped(app, "WindowProc", [&] {
        if (!app.play.menuPaused) return;
        ResumePlay(PlayStatesOf(app));
        app.play.menuPaused = false;
    });
}

void WireWindowEvents(App& app) {
    WindowEvents& ev = app.shell.events;
    ev.onDoubleClick = [&app] { Form_DblClick(app); };
    ev.onFilesDropped = [&app](const std::vector<std::string>& paths) {
        Form_OLEDragDrop(app, paths);
    };
    ev.onMouseWheel = [&app](int notches) { Form_MouseWheel(app, notches); };
    ev.onTitleBarDrag = [&app] { Form_TitleBarDrag(app); };
    ev.onTitleBarRelease = [&app] { Form_TitleBarRelease(app); };
    ev.onHandOff = [&app](const std::string& message) { return ReceiveHandOff(app, message); };
}

}  // namespace cvk
