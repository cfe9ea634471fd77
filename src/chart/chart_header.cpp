#include <memory>
#include <vector>

#include "base/file_finder.h"
#include "chart/chart_loader.h"
#include "chart/chart_util.h"
#include "chart/media_loader.h"
#include "layers/movie_surface.h"
#include "layers/picture_header.h"
#include "layers/texture_surface.h"

namespace cvk {

namespace {

// How long the wait for the decodes sleeps between looks at the window.
constexpr uint32_t kMediaWaitSlice_ms = 15;

// The sequential candidate loop of one #WAV line, on the main thread.
void SequentialSound(const ChartLoadStates& st, int32_t id, MediaRecord& rec,
                     clsFileFinder& finder) {
    clsSoundBuffer& sound = st.chart.sounds[static_cast<size_t>(id)];
    while (finder.isExist()) {
        if (sound.initFromFile(finder, st.settings.forceReload)) {
            rec.file = finder.getFullPath();
            rec.refusal.clear();
            return;
        }
        rec.refusal = finder.getFullPath() + ": " + sound.refusal();
        finder.findNext();
    }
}

// The sequential candidate loop of one #BMP line, on the main thread.
void SequentialImage(const ChartLoadStates& st, int32_t id, MediaRecord& rec,
                     clsFileFinder& finder) {
    const bool force = st.settings.forceReload;
    std::unique_ptr<clsDrawSurface>& slot = st.chart.images[static_cast<size_t>(id)];
    // The layer already there decides whether what it holds can stay.
    if (slot && slot->initFromFile(finder, force, true)) {
        // Kept from an earlier load: the file it came from may be gone now.
        rec.file = finder.isExist() ? finder.getFullPath() : slot->loadedName();
        return;
    }
    slot.reset();
    while (finder.isExist()) {
        slot = NewChartStillLayer(st);
        if (slot->initFromFile(finder, force, true)) {
            rec.file = finder.getFullPath();
            rec.refusal.clear();
            return;
        }
        // The still layer's reason comes first: it knows a picture it refused.
        std::string refusal = slot->refusal();
        slot = NewChartMovieLayer(st);
        if (slot->initFromFile(finder, force, true)) {
            rec.file = finder.getFullPath();
            rec.refusal.clear();
            return;
        }
        if (refusal.empty() || refusal == kNotAPictureText) refusal = slot->refusal();
        rec.refusal = finder.getFullPath() + ": " + refusal;
        slot.reset();
        finder.findNext();
    }
    slot = std::make_unique<clsDrawSurface>();
}

std::vector<std::string> Candidates(const clsFileFinder& start) {
    std::vector<std::string> out;
    clsFileFinder f = start;
    while (f.isExist()) {
        out.push_back(f.getFullPath());
        f.findNext();
    }
    return out;
}

void RequestSound(const ChartLoadStates& st, int32_t id, MediaRecord& rec, clsFileFinder& finder) {
    MediaLoader& m = *st.chart.load.media;
    ++m.filesNamed;
    if (static_cast<size_t>(id) >= m.lastSound.size())
        m.lastSound.resize(static_cast<size_t>(id) + 1);
    std::shared_ptr<MediaJob>& last = m.lastSound[static_cast<size_t>(id)];
    // A later line of the id naming the same origin has the same result: the
    // same candidates decode the same way (or are kept by origin).
    if (last && last->origin == rec.origin) {
        if (last->installed) {
            rec.file = last->installedFile;
            rec.refusal = last->installedRefusal;
            ++m.filesDone;
        } else {
            ++last->requests;
        }
        return;
    }
    const clsSoundBuffer& sound = st.chart.sounds[static_cast<size_t>(id)];
    const bool pending = last && !last->installed;
    // No candidate: the slot stays as it is.
    if (!finder.isExist()) {
        ++m.filesDone;
        return;
    }
    // Same origin with nothing pending: kept without decoding (the slot
    // class decides, on this thread).
    if (!pending && sound.loadedName() == rec.origin && !st.settings.forceReload) {
        SequentialSound(st, id, rec, finder);
        ++m.filesDone;
        last.reset();
        return;
    }
    if (pending) {
        // The earlier line's decode is of no use now: this one replaces it.
        last->cancelled = true;
        m.filesDone += last->requests;
    }
    auto job = std::make_shared<MediaJob>();
    job->type = MediaJob::Type::kSound;
    job->id = id;
    job->origin = rec.origin;
    job->candidates = Candidates(finder);
    job->deviceReady = sound.hasDevice();
    last = job;
    m.submit(job);
}

// ---- pictures: steps in line order ---------------------------------------
//
// The chart's memory budget is charged in the order of the lines, so picture
// lines take effect in that order: each line is a step, done when every step
// before it is. A step is either a job (its candidates decoded by a worker,
// installed at its turn) or a replay (the line read sequentially at its turn:
// a picture kept by origin, a line without candidates, or a result the
// install cannot take as it is).

void ReplayImageLine(const ChartLoadStates& st, const ImageStep& step) {
    MediaRecord scratch;
    clsFileFinder finder;
    finder.init(step.origin, &st.chart.load.folderCache);
    SequentialImage(st, step.id, scratch, finder);
    if (step.current) {
        MediaRecord& rec = st.chartTool.imageRecords[static_cast<size_t>(step.id)];
        rec.file = scratch.file;
        rec.refusal = scratch.refusal;
    }
}

// Puts a finished job's result into its slot; false when the line has to be
// replayed instead.
bool InstallImage(const ChartLoadStates& st, MediaJob& job, std::string& file,
                  std::string& refusal) {
    const size_t id = static_cast<size_t>(job.id);
    std::unique_ptr<clsDrawSurface>& slot = st.chart.images[id];
    const MediaBudget& budget = st.chart.mediaBudget;
    file = job.winner >= 0 ? job.candidates[static_cast<size_t>(job.winner)] : std::string();
    refusal.clear();
    switch (job.result) {
        case MediaJob::Result::kStill: {
            auto layer = NewChartStillLayer(st);
            if (!static_cast<clsTextureSurface&>(*layer).initDecoded(std::move(job.picture),
                                                                     job.origin))
                return false;
            slot = std::move(layer);
            return true;
        }
        case MediaJob::Result::kMovie: {
            // The movie slot's own layer reopened its first candidate: the
            // same layer object stays, as it does when it reopens in place.
            auto* own = dynamic_cast<clsMovieSurface*>(slot.get());
            if (job.movieFirst && job.winner == 0 && own)
                return own->initFromStream(std::move(job.movie), job.origin);
            auto layer = NewChartMovieLayer(st);
            if (!static_cast<clsMovieSurface&>(*layer).initFromStream(std::move(job.movie),
                                                                      job.origin))
                return false;
            slot = std::move(layer);
            return true;
        }
        case MediaJob::Result::kNone:
            // Every candidate failed. Had one been measured larger than the
            // room left, the budget might have refused it first, with its own
            // reason: the line is replayed then.
            if (job.largestMeasured_bytes > budget.limit() - budget.used()) return false;
            slot = std::make_unique<clsDrawSurface>();
            refusal = job.refusal;
            return true;
        case MediaJob::Result::kSound:
        case MediaJob::Result::kDeferred:
            break;
    }
    return false;  // deferred by the worker: read sequentially
}

void DoImageStep(const ChartLoadStates& st, MediaLoader& m, ImageStep& step) {
    if (!step.job) {
        ReplayImageLine(st, step);
        ++m.filesDone;
        return;
    }
    MediaJob& job = *step.job;
    m.releaseReservation(job);
    std::string file, refusal;
    if (InstallImage(st, job, file, refusal)) {
        job.installedFile = file;
        job.installedRefusal = refusal;
        if (step.current) {
            MediaRecord& rec = st.chartTool.imageRecords[static_cast<size_t>(job.id)];
            rec.file = file;
            rec.refusal = refusal;
        }
    } else {
        ReplayImageLine(st, step);
        const MediaRecord& rec = st.chartTool.imageRecords[static_cast<size_t>(job.id)];
        job.installedFile = step.current ? rec.file : std::string();
        job.installedRefusal = step.current ? rec.refusal : std::string();
    }
    job.installed = true;
    job.picture = DecodedPicture{};
    job.movie = MovieStream{};
    m.filesDone += job.requests;
}

// Does the steps whose turn has come; with `throughId`, waits for the jobs in
// front until every step of that id is done.
void RunImageSteps(const ChartLoadStates& st, int32_t throughId = -1) {
    MediaLoader& m = *st.chart.load.media;
    while (!m.imageSteps.empty()) {
        if (throughId >= 0 && m.pendingImageSteps[static_cast<size_t>(throughId)] == 0) return;
        std::shared_ptr<ImageStep> step = m.imageSteps.front();
        if (step->job && !step->job->taken) {
            if (throughId < 0) return;
            m.waitFor(*step->job);
            InstallFinishedMedia(st);  // takes it, and does the steps now ready
            continue;
        }
        m.imageSteps.pop_front();
        --m.pendingImageSteps[static_cast<size_t>(step->id)];
        DoImageStep(st, m, *step);
    }
}

void RequestImage(const ChartLoadStates& st, int32_t id, MediaRecord& rec, clsFileFinder& finder) {
    MediaLoader& m = *st.chart.load.media;
    const size_t i = static_cast<size_t>(id);
    ++m.filesNamed;
    std::shared_ptr<ImageStep>& last = m.lastImageStep[i];
    // The same origin as the id's last line, a job: the same result.
    if (last && last->job && last->job->origin == rec.origin) {
        if (last->job->installed) {
            rec.file = last->job->installedFile;
            rec.refusal = last->job->installedRefusal;
            ++m.filesDone;
        } else {
            ++last->job->requests;
        }
        return;
    }
    // What this line tries depends on the layer the id's earlier lines leave
    // (a movie reopens first, a picture of the same origin stays): those go
    // first.
    if (m.pendingImageSteps[i] > 0) RunImageSteps(st, id);
    if (last) last->current = false;
    auto step = std::make_shared<ImageStep>();
    step->id = id;
    step->origin = rec.origin;
    const std::unique_ptr<clsDrawSurface>& slot = st.chart.images[i];
    const auto* still = dynamic_cast<const clsTextureSurface*>(slot.get());
    const bool kept = still && still->loadedName() == rec.origin && !st.settings.forceReload;
    if (!kept && finder.isExist()) {
        auto job = std::make_shared<MediaJob>();
        job->type = MediaJob::Type::kImage;
        job->id = id;
        job->origin = rec.origin;
        job->candidates = Candidates(finder);
        job->movieFirst = dynamic_cast<const clsMovieSurface*>(slot.get()) != nullptr;
        job->greyLevel = st.settings.transparent;
        step->job = job;
        m.submit(job);
    }
    last = step;
    m.imageSteps.push_back(step);
    ++m.pendingImageSteps[i];
    RunImageSteps(st);
}

// The record of a #WAV or #BMP line: the name as written (with #PATH_WAV).
MediaRecord& NameMedia(const ChartLoadStates& st, MediaRecord& rec, const std::string& parameter) {
    rec.named = true;
    rec.origin = st.chart.wavPath + parameter;
    rec.file.clear();
    rec.refusal.clear();
    return rec;
}

// Starts the search for a record's candidates; false when nothing is to be
// decoded (the tool's noMedia: the first candidate is only named).
bool FindMedia(const ChartLoadStates& st, MediaRecord& rec, clsFileFinder& finder) {
    finder.init(rec.origin, &st.chart.load.folderCache);
    if (!st.chartTool.noMedia) return true;
    if (finder.isExist()) rec.file = finder.getFullPath();
    return false;
}

void LoadSoundFile(const ChartLoadStates& st, int32_t id, const std::string& parameter) {
    MediaRecord& rec = NameMedia(st, st.chartTool.soundRecords[static_cast<size_t>(id)], parameter);
    clsFileFinder finder;
    if (!FindMedia(st, rec, finder)) return;
    if (st.chart.load.parallelMedia)
        RequestSound(st, id, rec, finder);
    else
        SequentialSound(st, id, rec, finder);
}

void LoadImageFile(const ChartLoadStates& st, int32_t id, const std::string& parameter) {
    MediaRecord& rec = NameMedia(st, st.chartTool.imageRecords[static_cast<size_t>(id)], parameter);
    if (st.settings.bgaMode == 0) return;
    clsFileFinder finder;
    if (!FindMedia(st, rec, finder)) return;
    if (st.chart.load.parallelMedia)
        RequestImage(st, id, rec, finder);
    else
        SequentialImage(st, id, rec, finder);
}

// Fields of a #BGAxx line: cut at every single space, exactly seven.
void LoadCropDefinition(ChartModel& chart, int32_t id, const std::string& parameter) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (fields.size() < 7) {
        size_t sp = parameter.find(' ', start);
        if (sp == std::string::npos) {
            fields.push_back(parameter.substr(start));
            break;
        }
        fields.push_back(parameter.substr(start, sp - start));
        start = sp + 1;
    }
    fields.resize(7);
    BGADef def;
    int32_t src = Base36ToLong(fields[0]);
    def.srcImage = src > 1295 ? int16_t{0} : NarrowInt16(src);
    def.left = ToInt32(LeadingNumber(fields[1]));
    def.top = ToInt32(LeadingNumber(fields[2]));
    def.right = ToInt32(LeadingNumber(fields[3]));
    def.bottom = ToInt32(LeadingNumber(fields[4]));
    def.destX = ToInt16(LeadingNumber(fields[5]));
    def.destY = ToInt16(LeadingNumber(fields[6]));
    if (def.left > def.right) SwapLong(def.left, def.right);
    if (def.top > def.bottom) SwapLong(def.top, def.bottom);
    chart.bgaDefs[static_cast<size_t>(id)] = def;
}

bool FullKeyword(const ChartLoadStates& st, const std::string& command,
                 const std::string& parameter) {
    ChartModel& chart = st.chart;
    if (command == "#PATH_WAV") {
        chart.wavPath = parameter;
    } else if (command == "#PLAYER") {
        chart.player = ToInt32(LeadingNumber(parameter));
    } else if (command == "#GENRE" || command == "#GENLE") {
        chart.genre = parameter;
    } else if (command == "#TITLE") {
        chart.title = parameter;
    } else if (command == "#ARTIST") {
        chart.artist = parameter;
    } else if (command == "#BPM") {
        double v = LeadingNumber(parameter);
        if (v != 0) chart.initialBpm = chart.bpm = ToSingle(v);
    } else if (command == "#PLAYLEVEL") {
        chart.playLevel = FormatGeneralNumber(LeadingNumber(parameter));
    } else if (command == "#STAGEFILE") {
        // accepted, not used
    } else if (command == "#RANK") {
        chart.judgeRank = ToInt32(LeadingNumber(parameter));
    } else if (command == "#TOTAL") {
        chart.total = ToSingle(LeadingNumber(parameter));
    } else if (command == "#VOLWAV") {
        chart.volWav = ToSingle(LeadingNumber(parameter) * 0.01);
    } else if (command == "#LNOBJ") {
        chart.lnObj = NarrowInt16(Base36ToLong(parameter));
    } else if (command == "#OCT/FP") {
        chart.chartFormat = kFmtOctFp;
    } else if (command == "#HARLEMSHAKE") {
        // Toggles of hidden modes 128 and 16 at the start of measure m. A
        // parameter that is not a measure number is ignored.
        double m;
        if (ParseWholeNumber(parameter, m)) {
            int16_t measure = ToInt16(m);
            if (measure >= 0 && measure < kMeasureCount) {
                LoadBMSObject(chart, measure, kChHiddenToggle, ToBase36(7, 2), kKindNormal, 0, 1);
                LoadBMSObject(chart, measure, kChHiddenToggle, ToBase36(4, 2), kKindNormal, 0, 1);
            }
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace

void LoadChartSound(const ChartLoadStates& st, int32_t id, const std::string& name) {
    ChartModel& chart = st.chart;
    const size_t i = static_cast<size_t>(id);
    if (i >= chart.sounds.size()) chart.sounds.resize(i + 1);
    if (i >= st.chartTool.soundRecords.size()) st.chartTool.soundRecords.resize(i + 1);
    // Past the slots a sound takes a voice of its own, bound as the slots are.
    if (id >= kIdCount && chart.sounds[i].voice() < 0) chart.sounds[i].bindLike(chart.sounds[1]);
    LoadSoundFile(st, id, name);
}

void RefuseChartMedia(const ChartLoadStates& st, LoadProblemKind kind, int32_t id,
                      const std::string& name, const std::string& reason) {
    std::vector<MediaRecord>& sounds = st.chartTool.soundRecords;
    if (kind == LoadProblemKind::kSound && static_cast<size_t>(id) >= sounds.size())
        sounds.resize(static_cast<size_t>(id) + 1);
    MediaRecord& rec = NameMedia(st,
                                 kind == LoadProblemKind::kSound
                                     ? sounds[static_cast<size_t>(id)]
                                     : st.chartTool.imageRecords.at(static_cast<size_t>(id)),
                                 name);
    // "file: reason", as a candidate that did not load gives it.
    rec.refusal = rec.origin + ": " + reason;
}

void AddChartProblem(const ChartLoadStates& st, const std::string& file,
                     const std::string& reason) {
    std::string name = file;
    if (name.empty()) {
        name = st.settings.chartPath;
        const size_t slash = name.find_last_of("/\\");
        if (slash != std::string::npos) name.erase(0, slash + 1);
    }
    st.chartTool.loadReport.add(LoadProblemKind::kChart, name, reason);
}

bool LoadBMSHeader(const ChartLoadStates& st, const std::string& command,
                   const std::string& parameter) {
    return RunProcedure("LoadBMSHeader", [&]() -> bool {
        if (FullKeyword(st, command, parameter)) return true;
        if (command.size() < 3) return false;
        const std::string prefix = command.substr(0, command.size() - 2);
        if (prefix != "#WAV" && prefix != "#BMP" && prefix != "#BGA" && prefix != "#BPM" &&
            prefix != "#STOP")
            return false;
        // An id outside 00..ZZ (punctuation in it) names no entry: the line
        // is accepted and ignored.
        const int32_t id = Base36ToLong(command.substr(command.size() - 2));
        if (id < 0 || id >= kIdCount) return true;
        ChartModel& chart = st.chart;
        if (prefix == "#WAV") {
            LoadSoundFile(st, id, parameter);
        } else if (prefix == "#BMP") {
            LoadImageFile(st, id, parameter);
        } else if (prefix == "#BGA") {
            LoadCropDefinition(chart, id, parameter);
        } else if (prefix == "#BPM") {
            if (id != 0)
                chart.bpmValues[static_cast<size_t>(id)] = ToSingle(LeadingNumber(parameter));
        } else {  // #STOP
            double v;
            if (id != 0 && ParseWholeNumber(parameter, v))
                chart.stopValues[static_cast<size_t>(id)] = ToInt32(v);
        }
        return true;
    });
}

// ---- installing the results of the pool ------------------------------------

namespace {

// Puts the job's sound into its slot; sets the job's installed file ("" when
// none loaded) and refusal.
void InstallSound(const ChartLoadStates& st, MediaJob& job) {
    const size_t id = static_cast<size_t>(job.id);
    clsSoundBuffer& sound = st.chart.sounds[id];
    job.installedRefusal.clear();
    if (job.result == MediaJob::Result::kSound) {
        if (sound.installDecoded(std::move(job.sound), job.origin)) {
            job.installedFile = job.candidates[static_cast<size_t>(job.winner)];
            return;
        }
        // Refused by the device after all: the line as the sequential load reads it.
        MediaRecord scratch;
        clsFileFinder finder;
        finder.init(job.origin, &st.chart.load.folderCache);
        SequentialSound(st, job.id, scratch, finder);
        job.installedFile = scratch.file;
        job.installedRefusal = scratch.refusal;
        return;
    }
    sound.clear();  // every candidate failed, each clearing the slot
    job.installedFile.clear();
    job.installedRefusal = job.refusal;
}

}  // namespace

void InstallFinishedMedia(const ChartLoadStates& st) {
    ChartLoaderState& load = st.chart.load;
    if (!load.media) return;
    MediaLoader& m = *load.media;
    for (const std::shared_ptr<MediaJob>& job : m.takeFinished()) {
        m.soundDecodes += job->soundDecodes;
        m.pictureDecodes += job->pictureDecodes;
        m.movieOpens += job->movieOpens;
        job->taken = true;
        if (job->type == MediaJob::Type::kImage) continue;  // done at its step's turn
        const size_t id = static_cast<size_t>(job->id);
        if (m.lastSound[id] != job || job->cancelled) continue;  // replaced by a later line
        InstallSound(st, *job);
        job->installed = true;
        // The record tells the last line of the id; a later line without a
        // candidate has rewritten it.
        MediaRecord& rec = st.chartTool.soundRecords[id];
        if (rec.origin == job->origin) {
            rec.file = job->installedFile;
            rec.refusal = job->installedRefusal;
        }
        job->sound = DecodedSound{};  // nothing decoded stays with the job
        m.filesDone += job->requests;
    }
    RunImageSteps(st);
}

void BeginChartMedia(const ChartLoadStates& st) {
    ChartLoaderState& load = st.chart.load;
    const int32_t wanted = load.decodeJobs > 0 ? load.decodeJobs : CoreCount();
    load.parallelMedia = wanted > 1 && !st.chartTool.noMedia;
    if (!load.parallelMedia) return;
    if (!load.media || load.media->threads() != wanted) {
        load.media.reset();
        load.media = std::make_shared<MediaLoader>(wanted);
        if (load.media->threads() < 2) {  // the system gave no workers: read as one
            load.media.reset();
            load.parallelMedia = false;
            return;
        }
    }
    MediaLoader& m = *load.media;
    m.beginLoad(st.chart.mediaBudget.limit());
}

void AbandonChartMedia(const ChartLoadStates& st) {
    if (st.chart.load.media) st.chart.load.media->abandon();
}

void ShowMediaProgress(const ChartLoadStates& st) {
    ChartLoaderState& load = st.chart.load;
    if (!load.parallelMedia || !load.media || !st.hooks.showProgress) return;
    const MediaLoader& m = *load.media;
    st.hooks.showProgress(m.filesDone, m.filesNamed, m.currentName());
}

bool WaitForChartMedia(const ChartLoadStates& st) {
    ChartLoaderState& load = st.chart.load;
    if (!load.parallelMedia || !load.media) return true;
    MediaLoader& m = *load.media;
    for (;;) {
        InstallFinishedMedia(st);
        if (m.outstanding == 0 && m.imageSteps.empty()) return true;
        if (st.hooks.pumpMessages) st.hooks.pumpMessages();
        if (st.hooks.loadRequested && st.hooks.loadRequested()) {
            AbandonChartMedia(st);
            return false;
        }
        ShowLoadProgress(st);
        ShowMediaProgress(st);
        m.waitFinished(kMediaWaitSlice_ms);
    }
}

}  // namespace cvk
