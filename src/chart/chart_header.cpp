#include <memory>
#include <vector>

#include "base/file_finder.h"
#include "chart/chart_loader.h"
#include "chart/chart_util.h"
#include "chart/media_loader.h"
#include "layers/movie_surface.h"
#include "layers/texture_surface.h"
#include "shell/app.h"

namespace cvk {

namespace {

// How long the wait for the decodes sleeps between looks at the window.
constexpr uint32_t kMediaWaitSlice_ms = 15;

// The sequential candidate loop of one #WAV line, on the main thread.
void SequentialSound(App& app, int32_t id, MediaRecord& rec, clsFileFinder& finder) {
    clsSoundBuffer& sound = app.chart.sounds[static_cast<size_t>(id)];
    while (finder.isExist()) {
        if (sound.initFromFile(finder, app.settings.forceReload)) {
            rec.file = finder.getFullPath();
            return;
        }
        finder.findNext();
    }
}

// The sequential candidate loop of one #BMP line, on the main thread.
void SequentialImage(App& app, int32_t id, MediaRecord& rec, clsFileFinder& finder) {
    const bool force = app.settings.forceReload;
    std::unique_ptr<clsDrawSurface>& slot = app.chart.images[static_cast<size_t>(id)];
    // The layer already there decides whether what it holds can stay.
    if (slot && slot->initFromFile(finder, force, true)) {
        // Kept from an earlier load: the file it came from may be gone now.
        rec.file = finder.isExist() ? finder.getFullPath() : slot->loadedName();
        return;
    }
    slot.reset();
    while (finder.isExist()) {
        slot = NewChartStillLayer(app);
        if (slot->initFromFile(finder, force, true)) {
            rec.file = finder.getFullPath();
            return;
        }
        slot = std::make_unique<clsMovieSurface>(app.display.backBuffer);
        if (slot->initFromFile(finder, force, true)) {
            rec.file = finder.getFullPath();
            return;
        }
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

// A later line of the same id naming the same origin has the earlier line's
// result: the same candidates decode the same way (or are kept by origin).
bool SharesLastJob(MediaLoader& m, const std::shared_ptr<MediaJob>& last, MediaRecord& rec) {
    if (!last || last->origin != rec.origin) return false;
    if (last->installed) {
        rec.file = last->installedFile;
        ++m.filesDone;
    } else {
        ++last->requests;
    }
    return true;
}

void RequestSound(App& app, int32_t id, MediaRecord& rec, clsFileFinder& finder) {
    MediaLoader& m = *app.chart.load.media;
    ++m.filesNamed;
    std::shared_ptr<MediaJob>& last = m.lastSound[static_cast<size_t>(id)];
    if (SharesLastJob(m, last, rec)) return;
    const clsSoundBuffer& sound = app.chart.sounds[static_cast<size_t>(id)];
    const bool pending = last && !last->installed;
    // No candidate: the slot stays as it is.
    if (!finder.isExist()) {
        ++m.filesDone;
        return;
    }
    // Same origin with nothing pending: kept without decoding (the slot
    // class decides, on this thread).
    if (!pending && sound.loadedName() == rec.origin && !app.settings.forceReload) {
        SequentialSound(app, id, rec, finder);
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

void RequestImage(App& app, int32_t id, MediaRecord& rec, clsFileFinder& finder) {
    MediaLoader& m = *app.chart.load.media;
    ++m.filesNamed;
    std::shared_ptr<MediaJob>& last = m.lastImage[static_cast<size_t>(id)];
    if (SharesLastJob(m, last, rec)) return;
    if (last && !last->installed) {
        // What this line tries first depends on what the earlier one left in
        // the slot (a movie reopens first): let it finish and install it.
        m.waitFor(*last);
        InstallFinishedMedia(app);
    }
    std::unique_ptr<clsDrawSurface>& slot = app.chart.images[static_cast<size_t>(id)];
    const auto* still = dynamic_cast<const clsTextureSurface*>(slot.get());
    const bool kept = still && still->loadedName() == rec.origin && !app.settings.forceReload;
    if (kept || !finder.isExist()) {
        // Kept by origin, or nothing to try (the slot empties): no decoding.
        SequentialImage(app, id, rec, finder);
        ++m.filesDone;
        last.reset();
        return;
    }
    auto job = std::make_shared<MediaJob>();
    job->type = MediaJob::Type::kImage;
    job->id = id;
    job->origin = rec.origin;
    job->candidates = Candidates(finder);
    job->movieFirst = dynamic_cast<const clsMovieSurface*>(slot.get()) != nullptr;
    job->greyLevel = app.settings.transparent;
    last = job;
    m.submit(job);
}

void LoadSoundFile(App& app, int32_t id, const std::string& parameter) {
    ChartModel& chart = app.chart;
    MediaRecord& rec = chart.load.soundRecords[static_cast<size_t>(id)];
    rec.named = true;
    rec.origin = chart.wavPath + parameter;
    rec.file.clear();
    clsFileFinder finder;
    finder.init(rec.origin, &chart.load.folderCache);
    if (chart.load.noMedia) {
        if (finder.isExist()) rec.file = finder.getFullPath();
        return;
    }
    if (chart.load.parallelMedia)
        RequestSound(app, id, rec, finder);
    else
        SequentialSound(app, id, rec, finder);
}

void LoadImageFile(App& app, int32_t id, const std::string& parameter) {
    ChartModel& chart = app.chart;
    MediaRecord& rec = chart.load.imageRecords[static_cast<size_t>(id)];
    if (chart.load.parallelMedia && app.settings.bgaMode != 0 && !chart.load.noMedia) {
        // A pending decode for this id settles before its record is rewritten.
        const auto& last = chart.load.media->lastImage[static_cast<size_t>(id)];
        if (last && !last->installed && last->origin != chart.wavPath + parameter) {
            chart.load.media->waitFor(*last);
            InstallFinishedMedia(app);
        }
    }
    rec.named = true;
    rec.origin = chart.wavPath + parameter;
    rec.file.clear();
    if (app.settings.bgaMode == 0) return;
    clsFileFinder finder;
    finder.init(rec.origin, &chart.load.folderCache);
    if (chart.load.noMedia) {
        if (finder.isExist()) rec.file = finder.getFullPath();
        return;
    }
    if (chart.load.parallelMedia)
        RequestImage(app, id, rec, finder);
    else
        SequentialImage(app, id, rec, finder);
}

}  // namespace

// ---- installing the results of the pool ------------------------------------

namespace {

// Each returns the file the slot loaded from ("" when none did).
std::string InstallSound(App& app, MediaJob& job) {
    const size_t id = static_cast<size_t>(job.id);
    clsSoundBuffer& sound = app.chart.sounds[id];
    if (job.result == MediaJob::Result::kSound) {
        if (sound.installDecoded(std::move(job.sound), job.origin))
            return job.candidates[static_cast<size_t>(job.winner)];
        // Refused by the device after all: the line as the sequential load reads it.
        MediaRecord scratch;
        clsFileFinder finder;
        finder.init(job.origin, &app.chart.load.folderCache);
        SequentialSound(app, job.id, scratch, finder);
        return scratch.file;
    }
    sound.clear();  // every candidate failed, each clearing the slot
    return {};
}

std::string InstallImage(App& app, MediaJob& job) {
    const size_t id = static_cast<size_t>(job.id);
    std::unique_ptr<clsDrawSurface>& slot = app.chart.images[id];
    const std::string winner =
        job.winner >= 0 ? job.candidates[static_cast<size_t>(job.winner)] : std::string();
    if (job.result == MediaJob::Result::kStill) {
        auto layer = NewChartStillLayer(app);
        if (static_cast<clsTextureSurface&>(*layer).initDecoded(std::move(job.picture),
                                                                job.origin)) {
            slot = std::move(layer);
            return winner;
        }
    } else if (job.result == MediaJob::Result::kMovie) {
        // The movie slot's own layer reopened its first candidate: the same
        // layer object stays, as it does when it reopens in place.
        auto* own = dynamic_cast<clsMovieSurface*>(slot.get());
        if (job.movieFirst && job.winner == 0 && own) {
            if (own->initFromStream(std::move(job.movie), job.origin)) return winner;
        } else {
            auto layer = std::make_unique<clsMovieSurface>(app.display.backBuffer);
            if (layer->initFromStream(std::move(job.movie), job.origin)) {
                slot = std::move(layer);
                return winner;
            }
        }
    } else {
        slot = std::make_unique<clsDrawSurface>();
        return {};
    }
    // The layer refused what was decoded: the line as the sequential load reads it.
    MediaRecord scratch;
    clsFileFinder finder;
    finder.init(job.origin, &app.chart.load.folderCache);
    SequentialImage(app, job.id, scratch, finder);
    return scratch.file;
}

}  // namespace

void InstallFinishedMedia(App& app) {
    ChartLoadContext& load = app.chart.load;
    if (!load.media) return;
    MediaLoader& m = *load.media;
    for (const std::shared_ptr<MediaJob>& job : m.takeFinished()) {
        m.soundDecodes += job->soundDecodes;
        m.pictureDecodes += job->pictureDecodes;
        m.movieOpens += job->movieOpens;
        const size_t id = static_cast<size_t>(job->id);
        auto& last = job->type == MediaJob::Type::kSound ? m.lastSound[id] : m.lastImage[id];
        if (last != job || job->cancelled) continue;  // replaced by a later line
        const bool sound = job->type == MediaJob::Type::kSound;
        job->installedFile = sound ? InstallSound(app, *job) : InstallImage(app, *job);
        job->installed = true;
        // The record tells the last line of the id; a later line without a
        // candidate has rewritten it.
        MediaRecord& rec = sound ? load.soundRecords[id] : load.imageRecords[id];
        if (rec.origin == job->origin) rec.file = job->installedFile;
        // Nothing of the decoded data stays with the job.
        job->sound = DecodedSound{};
        job->picture = DecodedPicture{};
        job->movie = MovieStream{};
        m.filesDone += job->requests;
    }
}

void BeginChartMedia(App& app) {
    ChartLoadContext& load = app.chart.load;
    if (load.media) load.media->abandon();
    const int32_t wanted = load.decodeJobs > 0 ? load.decodeJobs : CoreCount();
    load.parallelMedia = wanted > 1 && !load.noMedia;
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
    m.filesNamed = m.filesDone = 0;
    m.soundDecodes = m.pictureDecodes = m.movieOpens = 0;
}

void AbandonChartMedia(App& app) {
    if (app.chart.load.media) app.chart.load.media->abandon();
}

void ShowMediaProgress(App& app) {
    ChartLoadContext& load = app.chart.load;
    if (!load.parallelMedia || !load.media || !load.hooks.showProgress) return;
    const MediaLoader& m = *load.media;
    load.hooks.showProgress(m.filesDone, m.filesNamed, m.currentName());
}

bool WaitForChartMedia(App& app) {
    ChartLoadContext& load = app.chart.load;
    if (!load.parallelMedia || !load.media) return true;
    MediaLoader& m = *load.media;
    for (;;) {
        InstallFinishedMedia(app);
        if (m.outstanding == 0) return true;
        if (load.hooks.pumpMessages) load.hooks.pumpMessages();
        if (app.play.playState == kStateLoadRequested) {
            AbandonChartMedia(app);
            return false;
        }
        ShowLoadProgress(app);
        ShowMediaProgress(app);
        m.waitFinished(kMediaWaitSlice_ms);
    }
}

namespace {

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

bool FullKeyword(App& app, const std::string& command, const std::string& parameter) {
    ChartModel& chart = app.chart;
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

bool LoadBMSHeader(App& app, const std::string& command, const std::string& parameter) {
    return TrapAs("LoadBMSHeader", [&]() -> bool {
        if (FullKeyword(app, command, parameter)) return true;
        if (command.size() < 3) return false;
        const std::string prefix = command.substr(0, command.size() - 2);
        if (prefix != "#WAV" && prefix != "#BMP" && prefix != "#BGA" && prefix != "#BPM" &&
            prefix != "#STOP")
            return false;
        // An id outside 00..ZZ (punctuation in it) names no entry: the line
        // is accepted and ignored.
        const int32_t id = Base36ToLong(command.substr(command.size() - 2));
        if (id < 0 || id >= kIdCount) return true;
        ChartModel& chart = app.chart;
        if (prefix == "#WAV") {
            LoadSoundFile(app, id, parameter);
        } else if (prefix == "#BMP") {
            LoadImageFile(app, id, parameter);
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

}  // namespace cvk
