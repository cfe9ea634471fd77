#include <sys/stat.h>

#include <random>

#include "base/file_finder.h"
#include "chart/chart_loader.h"
#include "chart/chart_util.h"
#include "layers/texture_surface.h"
#include "shell/app.h"

namespace cvk {

std::unique_ptr<clsDrawSurface> NewChartStillLayer(App& app) {
    return std::make_unique<clsTextureSurface>(app.display.backBuffer, &app.settings);
}

void ResetChartModel(App& app) {
    ChartModel& chart = app.chart;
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

    for (size_t id = 0; id < kIdCount; ++id) {
        chart.sounds[id].Reset();
        if (!chart.images[id]) chart.images[id] = NewChartStillLayer(app);
        chart.images[id]->Reset();
        chart.bgaDefs[id] = BGADef{};
        chart.bpmValues[id] = 0.0f;
        chart.stopValues[id] = 0;
    }
    chart.randomStack.assign(1, RandomLevel{0, kTrue16, kFalse16});
    chart.resolvedLines.clear();

    ChartLoadContext& load = chart.load;
    load.forcedRandomValues.clear();
    load.noMedia = false;
    load.soundRecords.fill(MediaRecord{});
    load.imageRecords.fill(MediaRecord{});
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

ToolLoadResult LoadChartForTool(App& app, const std::string& path,
                                const ChartToolOptions& options) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return ToolLoadResult::kUnreadable;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
    } else {
        return ToolLoadResult::kUnreadable;
    }
    app.settings.chartPath = path;
    app.play.startMeasure = options.startMeasure;
    app.hidden.hiddenFlags = options.hiddenFlags;
    app.play.playState = kStatePlaying;
    ResetChartModel(app);
    app.chart.load.noMedia = options.noMedia;
    app.chart.load.forcedRandomValues = options.randomValues;
    if (LoadBMSData(app) == 0) return ToolLoadResult::kNoObject;
    app.chart.chartFormat = ReduceFormat(app.chart.chartFormat);
    LoadBMSSort(app);
    if (app.chart.total == 0) app.chart.total = static_cast<float>(app.chart.noteCount[0] + 200);
    return ToolLoadResult::kLoaded;
}

}  // namespace cvk
