#include <memory>
#include <vector>

#include "base/file_finder.h"
#include "chart/chart_loader.h"
#include "chart/chart_util.h"
#include "layers/picture_header.h"
#include "shell/app.h"

namespace cvk {

namespace {

void LoadSoundFile(App& app, int32_t id, const std::string& parameter) {
    ChartModel& chart = app.chart;
    MediaRecord& rec = app.chartTool.soundRecords[static_cast<size_t>(id)];
    rec.named = true;
    rec.origin = chart.wavPath + parameter;
    rec.file.clear();
    clsFileFinder finder;
    finder.init(rec.origin, &chart.load.folderCache);
    if (app.chartTool.noMedia) {
        if (finder.isExist()) rec.file = finder.getFullPath();
        return;
    }
    clsSoundBuffer& sound = chart.sounds[static_cast<size_t>(id)];
    while (finder.isExist()) {
        if (sound.initFromFile(finder, app.settings.forceReload)) {
            rec.file = finder.getFullPath();
            return;
        }
        finder.findNext();
    }
}

void LoadImageFile(App& app, int32_t id, const std::string& parameter) {
    ChartModel& chart = app.chart;
    MediaRecord& rec = app.chartTool.imageRecords[static_cast<size_t>(id)];
    rec.named = true;
    rec.origin = chart.wavPath + parameter;
    rec.file.clear();
    rec.refusal.clear();
    if (app.settings.bgaMode == 0) return;
    clsFileFinder finder;
    finder.init(rec.origin, &chart.load.folderCache);
    if (app.chartTool.noMedia) {
        if (finder.isExist()) rec.file = finder.getFullPath();
        return;
    }
    const bool force = app.settings.forceReload;
    std::unique_ptr<clsDrawSurface>& slot = chart.images[static_cast<size_t>(id)];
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
            rec.refusal.clear();
            return;
        }
        // The still layer's reason comes first: it knows a picture it refused.
        std::string refusal = slot->refusal();
        slot = NewChartMovieLayer(app);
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
