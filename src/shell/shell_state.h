#pragma once
// Start-up and frame-loop state: caption, program folder, frame rate,
// stopwatches, per-phase sums, and the hooks through which the
// shell calls the other subsystems at their fixed places.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/timer.h"

namespace cvk {

struct App;

// The steps of start-up, the frame and shutdown that belong to other
// subsystems. An empty hook is a step that does nothing; `initSoundDevice`
// and `findRunningCopy` count as true and false when empty.
struct ShellHooks {
    // Start-up, in the order they run.
    std::function<bool(App&)> findRunningCopy;  // another copy took our command line: end now
    std::function<void(App&)> fillLaneFormats;  // the lane format table
    std::function<void(App&)> setLayout;        // last step of LoadConfig
    std::function<void(App&)> initLayers;       // font, skin, title layers and the 1296 images
    std::function<bool(App&)> initSoundDevice;  // sound device and the 1296 sounds; false: fatal
    std::function<void(App&)> checkHiddenFiles;
    std::function<bool(App&, std::string& cmdLine)> readCmdLine;
    // The four phases of a frame.
    std::function<void(App&)> keyMain;
    std::function<void(App&)> countMain;
    std::function<void(App&)> soundMain;
    std::function<void(App&)> drawMain;
    // Shutdown.
    std::function<void(App&)> unSubClass;
    std::function<void(App&)> releaseHidden;
    std::function<void(App&)> releaseSounds;  // every sound, then the sound device
    std::function<void(App&)> releaseImages;  // every image layer, title, font, skins
};

struct ShellState {
    std::string baseCaption;
    std::string appPath;  // the program folder (its data: image/, sound/), ending in "/"
    // Where the program writes and reads its own files (cvk.ini, error.txt,
    // the hidden-mode marker files), ending in "/". StartUp sets it: the same
    // as appPath when run in place, the user's configuration folder when
    // installed. (Empty before StartUp: shell code then uses appPath.)
    std::string configPath;
    int16_t frameRate = 60;
    float framePeriod_ms = 1000.0f / 60.0f;
    float fps = 1.0f;
    int16_t fpsFrames = 1;

    clsTimer fpsTimer, phaseTimer;

    int32_t sumAllTime = 0, sumKeyTime = 0, sumCountTime = 0, sumSoundTime = 0, sumDrawTime = 0;
    int32_t avgAllTime = 0, avgKeyTime = 0, avgCountTime = 0, avgSoundTime = 0, avgDrawTime = 0;

    // The likely cause of the fatal error being reported, when the step that
    // raised it knows one (a start-up step: no display, no sound device);
    // ShutDown prints it on the console line.
    std::string fatalCause;
    // What the last command line read could not use, one line per token
    // ("unknown switch --bogus (see --help)"); empty when every token was used.
    std::vector<std::string> commandLineNotes;

    ShellHooks hooks;
    // Handlers of the window messages; the close request is Form_QueryUnload
    // unless set otherwise before StartUp.
    WindowEvents events;
};

// The two local stopwatches and the period of Main's loop.
struct FrameLoop {
    clsTimer pacing;
    clsTimer loop;
    int32_t period_ms = 16;
    uint64_t frames = 0;  // passes run
};

}  // namespace cvk
