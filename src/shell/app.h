#pragma once
// The application object: owns every module's state, the platform pieces,
// the hooks the shell wires and the error routine. Only the shell and the
// tools see it: they hand each module the states it takes
// (shell/module_states.h). A test of the whole program builds its own App
// with the platform pieces replaced and drives frames one by one.
#include "audio/audio_state.h"
#include "base/error.h"
#include "base/settings.h"
#include "chart/chart_loader.h"
#include "chart/chart_model.h"
#include "hidden/hidden_state.h"
#include "platform/frame_log.h"
#include "platform/platform.h"
#include "play/play_state.h"
#include "play/play_states.h"
#include "render/display_device.h"
#include "render/render_state.h"
#include "shell/shell_state.h"

namespace cvk {

struct Platform {
    IClock* clock = nullptr;
    IKeySource* keys = nullptr;
    IWindow* window = nullptr;
    IMessageBox* messageBox = nullptr;
    // Ends the process; empty: std::exit.
    ExitFunction exit;
    // Prints one line for the user on standard error, the program's name in
    // front; empty: nothing is printed (the fatal box is then the only word).
    std::function<void(const std::string& line)> consoleLine;
    // The process's command line: ArgumentListText of its arguments (each
    // kept whole), or a text for the tokenizer (tests).
    std::string commandLine;
    // The program folder; empty: the folder of the running executable.
    std::string programFolder;
    // The folder of cvk.ini, error.txt and the marker files; empty: the
    // program folder.
    std::string configFolder;
    // False when there is no folder of the user's own for them: the settings
    // are the defaults, and cvk.ini and error.txt are neither read nor
    // written.
    bool keepsSettings = true;
    // The desktop's file chooser (the open dialog); none: the dialog is
    // always cancelled.
    IFileChooser* fileChooser = nullptr;
    // The frame log (CORVINK_FRAME_LOG); none: frames are not logged.
    FrameLog* frameLog = nullptr;
};

struct App {
    Platform platform;
    Settings settings;
    ShellState shell;
    ChartModel chart;
    ChartToolState chartTool;
    DisplayDevice display;
    AudioState audio;
    PlayState play;
    RenderState render;
    HiddenState hidden;

    // The program's error routine (ShutDown once the modules are wired) and
    // the hooks through which the loader and the engine reach the modules
    // above them.
    FatalReport fatal;
    ChartLoadHooks chartHooks;
    PlayHooks playHooks;

    App() = default;
    App(const App&) = delete;
    App& operator=(const App&) = delete;
};

}  // namespace cvk
