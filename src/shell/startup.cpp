/*
 * Brings the program up and then runs frames until ShutDown ends the process. Main calls StartUp
 * once, builds a FrameLoop from the frame rate found there and repeats RunFrame. A pass handles
 * window messages, runs the key, count, sound and draw hooks, and then waits for the display or
 * sleeps. The time of each phase collects in ShellState's sums, which CheckFPS turns into
 * averages. StartUp, Main and CheckFPS run under RunTrapped, so a failure inside them ends in
 * ShutDown.
 */
#include "shell/startup.h"

#include <cmath>
#include <functional>

#include "audio/sound_control.h"
#include "base/numeric.h"
#include "base/text.h"
#include "platform/posix_clock.h"
#include "shell/app.h"
#include "shell/config.h"
#include "shell/shutdown.h"
#include "version.h"

namespace cvk {

namespace {

// One phase of the frame, timed into its own sum.
void TimedPhase(App& app, const std::function<void(App&)>& phase, int32_t& sum) {
    // The phases share one stopwatch, so they must run one after another and never nest. The sum
    // is formed in 64 bits so that it can't overflow before NarrowInt32 gets it.
    ShellState& shell = app.shell;
    shell.phaseTimer.Reset();
    if (phase) phase(app);
    sum = NarrowInt32(int64_t{sum} + shell.phaseTimer.GetElapsedTime());
}

}  // namespace

std::string StartUpFailureCause(int32_t errorNumber, const std::string& systemError) {
    // Carries its own leading space and brackets, so the sentences below read correctly with or
    // without it.
    const std::string said = systemError.empty() ? "" : " (" + systemError + ")";
    switch (errorNumber) {
        case -1:
            return "no display: SDL's video driver did not start" + said +
                   "; run it in a desktop session, or choose a driver with SDL_VIDEODRIVER";
        case -2:
            return "the window's display could not be made" + said;
        case -3:
            return "no sound device: SDL's audio driver opened none" + said +
                   "; check the sound server, or choose a driver with SDL_AUDIODRIVER (pulseaudio, "
                   "pipewire, alsa; dummy plays silently)";
        default:
            return {};
    }
}

std::string BaseCaptionText() {
    return "Corvink " + std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
           std::to_string(kVersionRevision);
}

std::string ProgramFile(const App& app, const std::string& relativeName) {
    std::string path = app.shell.appPath + relativeName;
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

std::string ConfigFolder(const App& app) {
    return app.shell.configPath.empty() ? app.shell.appPath : app.shell.configPath;
}

void Form_Load(App& app) {
    IWindow* window = app.platform.window;
    // Having no window is not reported here; StartUp does that later with error -1.
    if (!window) return;
    window->create(kBackBufferWidth, kBackBufferHeight);
    app.settings.fontName = window->fontName();
    window->setCaption(app.shell.baseCaption);
}

int32_t GetFrameRate(App& app) {
    int32_t rate = 0;
    try {
        if (app.platform.window) rate = app.platform.window->refreshRate();
    } catch (const ProcessExit&) {
        throw;
    } catch (...) {
        // An unreadable rate isn't fatal: 0 falls under the floor below and becomes 60. A display
        // at 50 also gives 60, while 144 is returned as it is.
        rate = 0;
    }
    return rate < 60 ? 60 : rate;
}

void SetAppPath(App& app) {
    ShellState& shell = app.shell;
    shell.appPath =
        app.platform.programFolder.empty() ? ExecutableFolder() : app.platform.programFolder;
    // The empty test comes first because back() on an empty string is undefined.
    if (shell.appPath.empty() || shell.appPath.back() != '/') shell.appPath += '/';
}

// ShutDown detaches these same timers by setting a null clock, so a timer added here needs a line
// there too.
void SetShellClocks(App& app) {
    ShellState& shell = app.shell;
    IClock* clock = app.platform.clock;
    shell.fpsTimer.setClock(clock);
    shell.phaseTimer.setClock(clock);
    PlayState& play = app.play;
    play.playTimer.setClock(clock);
    play.frameTimer.setClock(clock);
    play.pauseTimer.setClock(clock);
    for (clsTimer& t : play.keyTimers) t.setClock(clock);
}

void SetStartValues(App& app) {
    app.render.sinTable = RenderState::MakeSinTable();

    ChartModel& chart = app.chart;
    chart.player = 1;
    chart.bpm = 130.0f;
    chart.initialBpm = 130.0f;
    chart.judgeRank = 3;
    chart.volWav = 1.0f;
    chart.playLevel = "0";
}

void StartUp(App& app, const std::string& cmdLine) {
    RunTrapped(app, "StartUp", [&] {
        ShellState& shell = app.shell;
        ShellHooks& hooks = shell.hooks;
        IClock* clock = app.platform.clock;

        shell.baseCaption = BaseCaptionText();
        SetAppPath(app);
        shell.configPath =
            app.platform.configFolder.empty() ? shell.appPath : app.platform.configFolder;
        // back() is valid here: the configured folder is not empty in its branch, and appPath ends
        // in "/" after SetAppPath.
        if (shell.configPath.back() != '/') shell.configPath += '/';

        // A second start only hands its command line to the running copy.
        if (hooks.findRunningCopy && hooks.findRunningCopy(app)) EndProcess(app, 0);

        // A handler set before StartUp is kept. The default one holds a reference to `app`, which
        // must outlive the events.
        if (!shell.events.onCloseRequest)
            shell.events.onCloseRequest = [&app] { Form_QueryUnload(app); };
        Form_Load(app);

        if (hooks.fillLaneFormats) hooks.fillLaneFormats(app);

        SetShellClocks(app);

        shell.sumAllTime = shell.sumKeyTime = shell.sumCountTime = 0;
        shell.sumSoundTime = shell.sumDrawTime = 0;
        shell.fps = 1.0f;
        shell.fpsFrames = 1;

        SetStartValues(app);

        LoadConfig(app);

        if (clock) clock->timeBeginPeriod(1);

        // The window system (no window object, or SDL's video subsystem did
        // not start), then the display device: the window's renderer and the
        // back buffer.
        if (!app.platform.window || !app.platform.window->systemReady()) {
            // The cause must be stored before the call, since ShutDown prints it and doesn't
            // return. For the same reason the code below can use the window without testing it
            // again.
            shell.fatalCause = StartUpFailureCause(
                -1, app.platform.window ? app.platform.window->systemError() : "");
            ShutDown(app, -1, "DirectX init failed.", "StartUp");
        }
        if (!app.platform.window->createDisplay()) {
            shell.fatalCause = StartUpFailureCause(-2, app.platform.window->systemError());
            ShutDown(app, -2, "DirectDraw init failed.", "StartUp");
        }
        app.display.backBuffer = Surface(kBackBufferWidth, kBackBufferHeight);

        if (hooks.initLayers) hooks.initLayers(app);
        if (hooks.initSoundDevice && !hooks.initSoundDevice(app)) {
            shell.fatalCause = StartUpFailureCause(-3, app.audio.openError);
            ShutDown(app, -3, "DirectSound init failed.", "StartUp");
        }

        // The rate is at least 60 here, so the division below can't be by zero; 144 gives a period
        // of about 6.94 ms.
        shell.frameRate = NarrowInt16(GetFrameRate(app));
        shell.framePeriod_ms = 1000.0f / static_cast<float>(shell.frameRate);

        if (hooks.checkHiddenFiles) hooks.checkHiddenFiles(app);

        // Spaces only; an argument list (it begins with a NUL) keeps every
        // argument whole, a file name's last space included.
        std::string line(!cmdLine.empty() && cmdLine[0] == '\0' ? std::string_view(cmdLine)
                                                                : TrimBlanks(cmdLine, " "));
        // The hook gets a local copy that it may change, and its result is not used here.
        if (hooks.readCmdLine) hooks.readCmdLine(app, line);

        app.platform.window->show();
        app.platform.window->waitForVerticalBlank();
    });
}

FrameLoop BeginFrameLoop(App& app) {
    FrameLoop loop;
    loop.pacing.setClock(app.platform.clock);
    loop.loop.setClock(app.platform.clock);
    // Whole milliseconds, rounded down: 60 gives 16 and 144 gives 6. A rate of zero or less counts
    // as 60.
    loop.period_ms = 1000 / (app.shell.frameRate > 0 ? app.shell.frameRate : 60);
    return loop;
}

void RunFrame(App& app, FrameLoop& loop) {
    ShellState& shell = app.shell;
    ShellHooks& hooks = shell.hooks;
    // `pacing` starts before the window messages and `loop` after them. The sleep at the end thus
    // allows for the time the messages took, while sumAllTime leaves it out.
    loop.pacing.Reset();
    FrameLog* log = app.platform.frameLog;
    FrameRecord rec;
    auto outputClock = [&app] { return app.audio.mixer ? app.audio.mixer->outputClock() : 0; };
    if (log) {
        app.audio.recordStarts = true;
        rec.outBefore = outputClock();
        // Holds the starting time until the line after pumpEvents turns it into a duration.
        rec.pumpUs = log->nowUs();
    }
    // A close request handled in here may not return: the default handler runs ShutDown.
    if (app.platform.window) app.platform.window->pumpEvents(shell.events);
    if (log) rec.pumpUs = log->nowUs() - rec.pumpUs;
    loop.loop.Reset();
    TimedPhase(app, hooks.keyMain, shell.sumKeyTime);
    // Read just before the count phase, so the difference taken after drawing spans the count,
    // sound and draw phases.
    const double countHeard = HeardFrame(app.audio);
    TimedPhase(app, hooks.countMain, shell.sumCountTime);
    TimedPhase(app, hooks.soundMain, shell.sumSoundTime);
    // Raised before the record is filled, so the first logged frame is number 1.
    ++loop.frames;
    if (log) {
        rec.frame = loop.frames;
        rec.state = app.play.playState;
        rec.chart_ms = app.play.nowTime.toDouble();
        rec.measure = app.play.nowMeasure;
        rec.outAfter = outputClock();
        rec.deviceFrames = app.audio.deviceFrames;
        if (app.platform.window) {
            rec.handOffUs = app.platform.window->handOffCpuUs();
            rec.handOffWaits = app.platform.window->handOffWaits();
            rec.handOffsTaken = app.platform.window->handOffsTaken();
        }
        const SoundSchedule& sched = app.audio.schedule;
        rec.scheduled = app.settings.exactTiming && sched.anchored && app.audio.mixer;
        rec.anchor_ms = sched.anchor_ms;
        rec.anchorFrame = sched.anchorFrame;
        rec.framesPerMs = sched.framesPerMs;
        rec.started = app.audio.started_ms;
    }
    TimedPhase(app, hooks.drawMain, shell.sumDrawTime);
    // The frame is presented: the output heard now is where its chart time
    // should sound, and how far the output moved since the play phase is
    // what the schedule adds for the present.
    const double presentHeard = HeardFrame(app.audio);
    // Passes on how far the heard output moved since the count phase, along with two frame
    // periods, about 33.3 ms at 60 frames a second.
    NotePresent(app.audio, presentHeard - countHeard, 2.0 * shell.framePeriod_ms);
    if (log) {
        rec.outPresent = outputClock();
        rec.heardPresent = presentHeard;
        log->write(rec);
        // Emptied only after the record is written; otherwise the next record would list these
        // starts again.
        app.audio.started_ms.clear();
    }
    // Taken before the wait below, so idle time doesn't count as work.
    shell.sumAllTime = NarrowInt32(int64_t{shell.sumAllTime} + loop.loop.GetElapsedTime());
    CheckFPS(app);
    if (app.settings.vsync) {
        if (app.platform.window) app.platform.window->waitForVerticalBlank();
    } else {
        // With a period of 16 ms and 5 ms used, it sleeps 11 ms. A pass that overruns doesn't
        // sleep, and its delay isn't carried into the next one.
        const int32_t e = loop.pacing.GetElapsedTime();
        if (e < loop.period_ms && app.platform.clock)
            app.platform.clock->sleep(static_cast<uint32_t>(loop.period_ms - e));
    }
}

void Main(App& app) {
    RunTrapped(app, "Main", [&] {
        StartUp(app, app.platform.commandLine);
        // Must follow StartUp, which sets the frame rate the period is made from.
        FrameLoop loop = BeginFrameLoop(app);
        for (;;) RunFrame(app, loop);
    });
    // The loop has no end of its own; reaching here means a trap returned.
    EndProcess(app, 1);
}

void CheckFPS(App& app) {
    RunTrapped(app, "CheckFPS", [&] {
        ShellState& s = app.shell;
        const int32_t p = s.fpsTimer.GetElapsedTime();
        if (p >= 500) {
            // The count already includes the current frame: 30 frames in 500 ms give 60. The 500
            // ms threshold also keeps the divisor above zero.
            s.fps = static_cast<float>(s.fpsFrames / (p * 0.001));
            s.fpsFrames = 0;
            s.fpsTimer.Reset();
            const double fps = s.fps;
            auto average = [fps](int32_t& sum, int32_t& avg) {
                // Takes the interval as half a second, which holds fps / 2 frames, so the sum is
                // divided by that. A sum of 150 ms at 60 fps is spread over 30 frames and gives 5
                // ms.
                avg = ToInt32(2.0 * sum / fps);
                sum = 0;
            };
            average(s.sumAllTime, s.avgAllTime);
            average(s.sumKeyTime, s.avgKeyTime);
            average(s.sumCountTime, s.avgCountTime);
            average(s.sumSoundTime, s.avgSoundTime);
            average(s.sumDrawTime, s.avgDrawTime);
        }
        // Counts the coming frame in advance, so the count is 1 again after a reset and fps can't
        // come out as zero, which `average` divides by.
        s.fpsFrames = NarrowInt16(int32_t{s.fpsFrames} + 1);
    });
}

}  // namespace cvk
