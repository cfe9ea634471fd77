#include <cstdio>
#include <random>

#include "audio/sound_control.h"
#include "audio/sound_decoder.h"
#include "base/file_finder.h"
#include "base/file_io.h"
#include "base/worker_pool.h"
#include "chart/chart_loader.h"
#include "chart/chart_trace.h"
#include "chart/chart_util.h"
#include "layers/movie_surface.h"
#include "layers/texture_surface.h"

namespace cvk {

std::unique_ptr<clsDrawSurface> NewChartStillLayer(const ChartLoadStates& st) {
    return std::make_unique<clsTextureSurface>(st.backBuffer, &st.settings, nullptr,
                                               &st.chart.mediaBudget);
}

std::unique_ptr<clsDrawSurface> NewChartMovieLayer(const ChartLoadStates& st) {
    // On a virtual clock (offline rendering, tests) the movie follows it.
    IClock* clock = st.clock;
    return std::make_unique<clsMovieSurface>(st.backBuffer, &st.chart.mediaBudget,
                                             clock && clock->isVirtual() ? clock : nullptr);
}

void ResetChartModel(const ChartLoadStates& st) {
    ChartModel& chart = st.chart;
    // No decode of an earlier load may still run (one abandoned for this one).
    AbandonChartMedia(st);
    chart.load.parallelMedia = false;
    chart.chartFormat = 32767;
    chart.chartFolder = GetFolderName(st.settings.chartPath);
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

    const std::string ext = UpperAscii(GetExtension(st.settings.chartPath));
    if (ext == "BME") chart.chartFormat = 32758;
    if (ext == "PMS") chart.chartFormat = 196;
    if (chart.laneFormats[0] == 0) FillLaneFormats(chart.laneFormats);

    chart.objectCount = 0;
    chart.chartObjects.assign(1025, ChartObject{});
    chart.measures.fill(MeasureInfo{});
    chart.barLines.fill(Fixed{});

    // The sounds of a bmson chart loaded before give back their voices.
    for (size_t id = kIdCount; id < chart.sounds.size(); ++id)
        if (chart.sounds[id].voice() >= 0) chart.sounds[id].releaseVoice();
    chart.sounds.resize(kIdCount);
    chart.bpmValues.assign(kIdCount, 0.0f);
    chart.stopValues.assign(kIdCount, 0);
    chart.fineStops = false;
    chart.bmson = BmsonLayout{};
    chart.loadError.clear();
    chart.mediaBudget.beginChart();
    for (size_t id = 0; id < kIdCount; ++id) {
        chart.sounds[id].Reset();
        if (!chart.images[id]) chart.images[id] = NewChartStillLayer(st);
        chart.images[id]->Reset();
        chart.bgaDefs[id] = BGADef{};
    }
    chart.randomStack.assign(1, RandomLevel{0, kTrue16, kFalse16});
    chart.resolvedLines.clear();

    ChartLoaderState& load = chart.load;
    st.chartTool.forcedRandomValues.clear();
    st.chartTool.randomDraws.clear();
    st.chartTool.noMedia = false;
    st.chartTool.soundRecords.assign(kIdCount, MediaRecord{});
    st.chartTool.imageRecords.fill(MediaRecord{});
    st.chartTool.loadReport.clear();
    if (load.trace) load.trace->clear();
    load.folderCache.clear();  // a new load sees the disk as it is now
    load.loadProgressTimer.setClock(st.clock);
    load.linesSincePump = 0;
    if (st.clock) {
        load.lastPump_ms = st.clock->timeGetTime();
        load.randomEngine.seed(load.lastPump_ms);
    } else {
        load.lastPump_ms = 0;
        load.randomEngine.seed(std::random_device{}());
    }
}

namespace {

// `path` with `folder` left off the front when it starts with it.
std::string InFolder(const std::string& path, const std::string& folder) {
    if (!folder.empty() && path.compare(0, folder.size(), folder) == 0)
        return path.substr(folder.size());
    return path;
}

}  // namespace

std::string MediaRecordProblem(const MediaRecord& rec, const std::string& chartFolder) {
    if (!rec.named || !rec.file.empty()) return {};
    if (rec.refusal.empty()) return kMediaNotFoundText;
    // "candidate: why": the candidate shown in the chart's folder, and left
    // out where it is the name the chart gives.
    const std::string rest = InFolder(rec.refusal, chartFolder);
    const size_t sep = rest.find(": ");
    if (sep == std::string::npos) return rest;
    if (UpperAscii(rest.substr(0, sep)) == UpperAscii(InFolder(rec.origin, chartFolder)))
        return rest.substr(sep + 2);
    return rest;
}

void ReportMediaProblems(const ChartLoadStates& st) {
    ChartToolState& tool = st.chartTool;
    LoadReport& report = tool.loadReport;
    // The media come first; the problems the reader found so far follow them.
    std::vector<LoadProblem> found;
    for (LoadProblem& p : report.problems)
        if (p.kind == LoadProblemKind::kChart) found.push_back(std::move(p));
    report.clear();
    const std::string& folder = st.chart.chartFolder;
    auto note = [&](const MediaRecord& rec, LoadProblemKind kind, int32_t& named) {
        if (!rec.named) return;
        ++named;
        if (!rec.file.empty()) return;
        report.add(kind, InFolder(rec.origin, folder), MediaRecordProblem(rec, folder));
    };
    for (const MediaRecord& rec : tool.soundRecords)
        note(rec, LoadProblemKind::kSound, report.soundsNamed);
    if (st.settings.bgaMode != 0)
        for (const MediaRecord& rec : tool.imageRecords)
            note(rec, LoadProblemKind::kPicture, report.picturesNamed);
    for (LoadProblem& p : found) report.problems.push_back(std::move(p));
}

void LoadMineSound(const ChartLoadStates& st, const std::string& programFolder) {
    clsFileFinder finder;
    finder.init(programFolder + st.settings.mineDefault);
    // Only the first candidate is tried.
    st.chart.sounds[0].initFromFile(finder, false);
}

namespace {

void SetCaption(const ChartLoadStates& st, const std::string& caption) {
    if (IWindow* w = st.window) w->setCaption(caption);
}

// The program's data file named the Windows way, under the program folder.
std::string ProgramDataPath(const ChartLoadStates& st, const std::string& relativeName) {
    std::string path = st.programFolder + relativeName;
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

}  // namespace

void LoadBMSStart(const ChartLoadStates& st) {
    RunProcedure("LoadBMSStart", [&] {
        SetCaption(st, st.baseCaption + " - Now Loading");
        SoundStop(st.chart.sounds, st.fatal);
        ResetChartModel(st);
        LoadMineSound(st, st.programFolder);
        if (st.hooks.startPlay) st.hooks.startPlay();
    });
}

std::string RandomPatternPath(const std::string& chartPath, const std::string& randomTrace) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", soundGetHash32(randomTrace));
    return chartPath + "_" + hex + ".bms";
}

void WriteRandomPattern(const ChartLoadStates& st) {
    const ChartModel& chart = st.chart;
    if (chart.randomTrace.empty() || !IsHiddenMode(st.hiddenModes, kHiddenEarthquake)) return;
    try {
        // The trace is ASCII (">2/3>1/2"), the same bytes in any code page.
        const std::string path = RandomPatternPath(st.settings.chartPath, chart.randomTrace);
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

int32_t LoadChartTimeline(const ChartLoadStates& st, const std::function<void()>& afterStart) {
    LoadBMSStart(st);
    if (afterStart) afterStart();
    BeginChartMedia(st);
    const int32_t r = LoadBMSData(st);
    WriteRandomPattern(st);
    if (r == 0) return 0;
    RunProcedure("LoadBMS", [&] {
        ChartModel& chart = st.chart;
        chart.chartFormat = ReduceFormat(chart.chartFormat);
        LoadBMSSort(st);
        SetDefaultTotal(chart);
    });
    return r;
}

void LoadBMS(const ChartLoadStates& st) {
    RunProcedure(st.fatal, "LoadBMS", [&] {
        TuneAllocatorForWorkers();  // once per process, before the first decode
        clsTimer loadTimer(st.clock);
        // While this file exists it is played in place of every chart asked for.
        const std::string harlem = ProgramDataPath(st, "sound\\harlemshake.bms");
        if (IsRegularFile(harlem)) st.settings.chartPath = harlem;
        // Not there (yet): the request stays and is tried again next frame.
        if (!IsRegularFile(st.settings.chartPath)) return;

        const int32_t r = LoadChartTimeline(st, st.hooks.afterStart);
        const bool abandoned = st.hooks.loadRequested && st.hooks.loadRequested();
        if (!abandoned && st.hooks.loadReported)
            st.hooks.loadReported(st.settings.chartPath, st.chartTool.loadReport);
        if (!abandoned && st.hooks.reportLoad) st.hooks.reportLoad();
        if (r == 0) {
            SetCaption(st, st.baseCaption);
            return;
        }
        if (st.hooks.layOut) st.hooks.layOut();
        SetCaption(st, st.baseCaption + " - " + st.settings.chartPath);
        if (st.window) st.window->show();
        if (st.hooks.startPlayClock) st.hooks.startPlayClock();
        st.chart.load.loadProgressTimer.setClock(nullptr);
        st.chart.loadTime = loadTimer.GetElapsedTime();
    });
}

}  // namespace cvk
