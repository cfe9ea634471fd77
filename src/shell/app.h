#pragma once
// The application object: owns every module's state and the platform pieces.
// Procedures take the App, or only the parts they need. A test builds its own
// App with the platform pieces replaced and drives frames one by one.
#include "audio/audio_state.h"
#include "base/settings.h"
#include "chart/chart_model.h"
#include "hidden/hidden_state.h"
#include "platform/platform.h"
#include "play/play_state.h"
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
    // The process's command line as one text, arguments with spaces quoted.
    std::string commandLine;
    // The program folder; empty: the folder of the running executable.
    std::string programFolder;
    // The folder of cvk.ini, error.txt and the marker files; empty: the
    // program folder.
    std::string configFolder;
    // The desktop's file chooser (the open dialog); none: the dialog is
    // always cancelled.
    IFileChooser* fileChooser = nullptr;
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

    App() = default;
    App(const App&) = delete;
    App& operator=(const App&) = delete;
};

}  // namespace cvk
