#include <cstdio>
#include <random>

#include "audio/sound_control.h"
#include "audio/sound_decoder.h"
#include "base/file_finder.h"
#include "base/file_io.h"
#include "base/worker_pool.h"
#include "chart/chart_loader.h"
#include "chart/chart_seek.h"
#include "chart/chart_util.h"
#include "layers/movie_surface.h"
#include "layers/texture_surface.h"
#include "shell/app.h"

namespace cvk {

std::unique_ptr<clsDrawSurface> NewChartStillLayer(App& app) {
    return std::make_unique<clsTextureSurface>(app.display.backBuffer, &app.settings, nullptr,
                                               &app.chart.mediaBudget);
}

std::unique_ptr<clsDrawSurface> NewChartMovieLayer(App& app) {
    // On a virtual clock (offline rendering, tests) the movie follows it.
    IClock* clock = app.platform.clock;
    return std::make_unique<clsMovieSurface>(app.display.backBuffer, &app.chart.mediaBudget,
                                             clock && clock->isVirtual() ? clock : nullptr);
}

void ResetChartModel(App& app) {
    ChartModel& chart = app.chart;
    // No decode of an earlier load may still run (one abandoned for this one).
    AbandonChartMedia(app);
    chart.load.parallelMedia = false;
    chart.chartFormat = 32767;
    chart.chartFolder = GetFolderName(app.settings.chartPath);
    chart.wavPath = chart.chartFolder;
    chart.player = 1;
    chart.genre.clear();
    chart.title.clear();
    chart.artist.clear();
    chart.bpm = chart.initialBpm = 130.0f;
    chart.playLevel.assign(1, '0');  // (assigning "0" trips a false -Wrestrict in GCC 12)
    chart.judgeRank = 2;
    chart.total = 0.0f;
    chart.volWav = 1.0f;
    chart.noteCount = {0, 0, 0};
    chart.playTime = Fixed{};
    chart.lastMeasure = 0;
    chart.randomTrace.clear();
    chart.lnObj = 0;
    chart.displayTitle.clear();
    app.hidden.chartHiddenFlags = 0;

    const std::string ext = UpperAscii(GetExtension(app.settings.chartPath));
    if (ext == "BME") chart.chartFormat = 32758;
    if (ext == "PMS") chart.chartFormat = 196;
    if (chart.laneFormats[0] == 0) FillLaneFormats(chart.laneFormats);

    chart.objectCount = 0;
    chart.chartObjects.assign(1025, ChartObject{});
    chart.measures.fill(MeasureInfo{});
    chart.barLines.fill(Fixed{});

    // The slices of a bmson chart loaded before go with their voices.
    while (chart.sounds.size() > kIdCount) {
        chart.sounds.back().releaseVoice();
        chart.sounds.pop_back();
    }
    chart.bpmValues.assign(kIdCount, 0.0f);
    chart.stopValues.assign(kIdCount, 0);
    chart.fineStops = false;
    chart.bmson = BmsonLayout{};
    chart.loadError.clear();
    chart.loadProblems.clear();
    chart.mediaBudget.beginChart();
    for (size_t id = 0; id < kIdCount; ++id) {
        chart.sounds[id].Reset();
        if (!chart.images[id]) chart.images[id] = NewChartStillLayer(app);
        chart.images[id]->Reset();
        chart.bgaDefs[id] = BGADef{};
    }
    chart.randomStack.assign(1, RandomLevel{0, kTrue16, kFalse16});
    chart.resolvedLines.clear();

    ChartLoadContext& load = chart.load;
    app.chartTool.forcedRandomValues.clear();
    app.chartTool.noMedia = false;
    app.chartTool.soundRecords.fill(MediaRecord{});
    app.chartTool.imageRecords.fill(MediaRecord{});
    load.folderCache.clear();  // a new load sees the disk as it is now
    load.loadProgressTimer.setClock(app.platform.clock);
    load.linesSincePump = 0;
    if (app.platform.clock) {
        load.lastPump_ms = app.platform.clock->timeGetTime();
        load.randomEngine.seed(load.lastPump_ms);
    } else {
        load.lastPump_ms = 0;
        load.randomEngine.seed(std::random_device{}());
    }
}

void LoadMineSound(App& app, const std::string& programFolder) {
    clsFileFinder finder;
    finder.init(programFolder + app.settings.mineDefault);
    // Only the first candidate is tried.
    app.chart.sounds[0].initFromFile(finder, false);
}

void ReportChartFailure(App& app, const ChartLoadError& error) {
    if (!app.chart.load.hooks.shutDown) throw error;
    app.chart.load.hooks.shutDown(error.number(), error.description(), error.procedure().c_str());
}

namespace {

void SetCaption(App& app, const std::string& caption) {
    if (IWindow* w = app.platform.window) w->setCaption(caption);
}

// The program's data file named the Windows way, under the program folder.
std::string ProgramDataPath(const App& app, const std::string& relativeName) {
    std::string path = app.shell.appPath + relativeName;
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

}  // namespace

void LoadBMSStart(App& app) {
    TrapAs("LoadBMSStart", [&] {
        app.play.playState = kStatePlaying;
        SetCaption(app, app.shell.baseCaption + " - Now Loading");
        SoundStop(app);
        ResetChartModel(app);
        LoadMineSound(app, app.shell.appPath);
        ResetPlayDisplay(app);
        PlayState& play = app.play;
        play.nowTime = play.nowPos = play.stopRemain = Fixed{};
        if (app.settings.exactTiming) AnchorSchedule(app, true);
        play.playFrames = play.firstPending = play.nowMeasure = 0;
    });
}

std::string RandomPatternPath(const std::string& chartPath, const std::string& randomTrace) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", soundGetHash32(randomTrace));
    return chartPath + "_" + hex + ".bms";
}

void WriteRandomPattern(App& app) {
    const ChartModel& chart = app.chart;
    if (chart.randomTrace.empty() || !IsHiddenMode(app.hidden, kHiddenEarthquake)) return;
    try {
        // The trace is ASCII (">2/3>1/2"), the same bytes in any code page.
        const std::string path = RandomPatternPath(app.settings.chartPath, chart.randomTrace);
        // Written beside the chart, in a folder from a downloaded archive: a
        // link or a special file of that name is a copy that cannot be written.
        WriteRegularFile(
            path, "#RANDOMPATTERN " + chart.randomTrace + "\r\n" + chart.resolvedLines + "\r\n",
            LinkRule::kRefuse);
    } catch (...) {
        // A copy that cannot be written is given up; the load goes on.
    }
}

void SetDefaultTotal(ChartModel& chart) {
    if (chart.bmson.active) {
        // A bmson total is a percent of the default; 0 or below is the default.
        const double percent = chart.bmson.totalPercent > 0 ? chart.bmson.totalPercent : 100.0;
        chart.total = ToSingle(double(chart.noteCount[0] + 200) * percent / 100.0);
    } else if (chart.total == 0) {
        chart.total = static_cast<float>(chart.noteCount[0] + 200);
    }
}

int32_t LoadChartTimeline(App& app, const std::function<void()>& afterStart) {
    LoadBMSStart(app);
    if (afterStart) afterStart();
    BeginChartMedia(app);
    const int32_t r = LoadBMSData(app);
    WriteRandomPattern(app);
    if (r == 0) return 0;
    TrapAs("LoadBMS", [&] {
        ChartModel& chart = app.chart;
        chart.chartFormat = ReduceFormat(chart.chartFormat);
        LoadBMSSort(app);
        SetDefaultTotal(chart);
    });
    return r;
}

void LoadBMS(App& app) {
    RunChartProcedure(app, "LoadBMS", [&] {
        TuneAllocatorForWorkers();  // once per process, before the first decode
        clsTimer loadTimer(app.platform.clock);
        // While this file exists it is played in place of every chart asked for.
        const std::string harlem = ProgramDataPath(app, "sound\\harlemshake.bms");
        if (IsRegularFile(harlem)) app.settings.chartPath = harlem;
        // Not there (yet): the request stays and is tried again next frame.
        if (!IsRegularFile(app.settings.chartPath)) return;

        const int32_t r = LoadChartTimeline(app, app.chart.load.hooks.afterStart);
        if (app.chart.load.hooks.reportLoad && app.play.playState != kStateLoadRequested)
            app.chart.load.hooks.reportLoad();
        if (r == 0) {
            SetCaption(app, app.shell.baseCaption);
            return;
        }
        if (app.shell.hooks.setLayout) app.shell.hooks.setLayout(app);
        if (app.render.titleLayer) app.render.titleLayer->initText(app.chart.displayTitle);
        SetCaption(app, app.shell.baseCaption + " - " + app.settings.chartPath);
        if (app.platform.window) app.platform.window->show();
        app.shell.playTimer.Reset();
        app.shell.frameTimer.Reset();
        app.chart.load.loadProgressTimer.setClock(nullptr);
        app.chart.loadTime = loadTimer.GetElapsedTime();
    });
}

void SoundCheck(App& app) {
    RunChartProcedure(app, "SoundCheck", [&] {
        PlayState& play = app.play;
        ChartModel& chart = app.chart;
        while (play.endSoundCount > 0) {
            const int32_t id = play.endSounds.at(static_cast<size_t>(play.endSoundCount - 1));
            if (chart.sounds.at(static_cast<size_t>(id)).isPlaying()) return;
            play.endSoundCount -= 1;
        }
        for (int32_t id : {play.bgaBase, play.bgaLayer}) {
            const clsDrawSurface* image = chart.images.at(static_cast<size_t>(id)).get();
            if (image && image->isPlaying()) return;  // a movie still running
        }
        if (app.settings.singlePlay && app.chart.load.hooks.shutDown) {
            app.chart.load.hooks.shutDown(0, "", "");
        } else {
            play.playState = kStateIdle;
        }
    });
}

ToolLoadResult LoadChartForTool(App& app, const std::string& path,
                                const ChartToolOptions& options) {
    if (!IsRegularFile(path)) return ToolLoadResult::kUnreadable;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
    } else {
        return ToolLoadResult::kUnreadable;
    }
    app.settings.chartPath = path;
    app.play.startMeasure = options.startMeasure;
    app.hidden.hiddenFlags = options.hiddenFlags;
    app.chart.load.decodeJobs = options.decodeJobs;
    // The tool plays what it loads at the chosen speed too.
    if (!app.chart.load.hooks.applyPlaySpeed)
        app.chart.load.hooks.applyPlaySpeed = [&app] { ChangeFrequency(app); };
    const int32_t r = LoadChartTimeline(app, [&] {
        app.chartTool.noMedia = options.noMedia;
        app.chartTool.forcedRandomValues = options.randomValues;
    });
    if (r == 0)
        return app.chart.loadError.empty() ? ToolLoadResult::kNoObject : ToolLoadResult::kRefused;
    return ToolLoadResult::kLoaded;
}

}  // namespace cvk
