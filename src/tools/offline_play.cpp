#include "tools/offline_play.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cmath>
#include <cstdio>

#include "audio/sound_device.h"
#include "base/file_finder.h"
#include "chart/chart_model.h"
#include "gfx/surface.h"
#include "hidden/hidden_modes.h"
#include "platform/null_window.h"
#include "platform/sdl_platform.h"
#include "play/play_engine.h"
#include "shell/app.h"
#include "shell/module_states.h"
#include "shell/startup.h"
#include "shell/wiring.h"

namespace cvk {

namespace {

// The seed of the hidden modes' Rnd in offline plays.
constexpr uint32_t kOfflineHiddenSeed = 1;

// The window of a player that shows nothing: it keeps its caption, has a
// display (the back buffer in memory) and never delivers an event.
static_assert(NullWindow::kClientWidth == kBackBufferWidth &&
              NullWindow::kClientHeight == kBackBufferHeight);
class HeadlessWindow : public NullWindow {
  public:
    // `withFont`: the desktop's font is looked up for the title layer (only
    // a session that draws needs it; the lookup takes a while).
    explicit HeadlessWindow(bool withFont) : withFont_(withFont) {}
    std::string fontName() const override {
        if (fontName_.empty() && withFont_) fontName_ = DefaultGuiFontName();
        return fontName_;
    }
    void setFontName(const std::string& name) override { fontName_ = name; }

  private:
    bool withFont_;
    mutable std::string fontName_;
};

// The fatal box of a command-line tool: its text on standard error.
class StderrMessageBox : public IMessageBox {
  public:
    void showFatal(const std::string& title, const std::string& text) override {
        std::string oneLine = text;
        for (char& c : oneLine)
            if (c == '\r' || c == '\n') c = ' ';
        std::fprintf(stderr, "%s: %s\n", title.c_str(), oneLine.c_str());
    }
};

}  // namespace

OfflineSession::OfflineSession(const OfflineOptions& options)
    : options_(options), app_(std::make_unique<App>()) {
    App& app = *app_;
    window_ = std::make_unique<HeadlessWindow>(options_.pictures);
    messageBox_ = std::make_unique<StderrMessageBox>();
    app.platform.clock = &clock_;
    app.platform.window = window_.get();
    app.platform.messageBox = messageBox_.get();
    app.platform.exit = [](int code) { throw ProcessExit{code}; };
    WireModules(app);
    ShellState& shell = app.shell;
    ShellHooks& hooks = shell.hooks;
    hooks.initSoundDevice = nullptr;
    drawMain_ = hooks.drawMain;
    if (!options_.pictures) hooks.drawMain = nullptr;

    // The player's start-up without a window, a sound card or a settings file.
    shell.baseCaption = BaseCaptionText();
    SetAppPath(app);  // no program folder is given: the executable's
    Form_Load(app);
    if (hooks.fillLaneFormats) hooks.fillLaneFormats(app);
    SetShellClocks(app);  // on the virtual clock
    SetStartValues(app);

    Settings& s = app.settings;
    s.playSpeed = options_.playSpeed;
    s.hiSpeed = options_.hiSpeed;
    s.skinType = options_.skinType;
    s.bgaMode = options_.bgaMode;
    s.effectMode = options_.effectMode;
    s.infoMode = options_.infoMode;
    s.autoPlay = options_.autoPlay;
    s.autoSeparate = options_.autoSeparate;
    s.singlePlay = false;
    s.exactTiming = options_.exactTiming;
    app.play.debugPanel = options_.debugPanel;
    if (hooks.setLayout) hooks.setLayout(app);

    if (options_.pictures && hooks.initLayers) hooks.initLayers(app);
    app.hidden.hiddenFlags = options_.hiddenFlags;
    app.hidden.rnd.seed(kOfflineHiddenSeed);
    InitHiddenModes(HiddenStatesOf(app));
    OpenOfflineSound(SoundStatesOf(app), options_.rate_hz, app.hidden.lanePan);
    shell.frameRate = 60;
    shell.framePeriod_ms = static_cast<float>(options_.frame_ms);
    loop_ = BeginFrameLoop(app);

    // The #RANDOM draws asked for, given to the load after its reset.
    app.chartHooks.afterStart = [this] {
        app_->chartTool.forcedRandomValues = options_.randomValues;
    };
}

OfflineSession::~OfflineSession() {
    try {
        ReleaseSounds(app_->audio, app_->chart.sounds);
    } catch (...) {
    }
}

ToolLoadResult OfflineSession::load() {
    App& app = *app_;
    if (!IsRegularFile(options_.chartPath)) return ToolLoadResult::kUnreadable;
    app.settings.chartPath = options_.chartPath;
    app.play.startMeasure = options_.startMeasure;
    app.play.playState = kStateLoadRequested;
    loop_.period_ms = 0;  // the clock stands still while the chart loads
    RunFrame(app, loop_);
    playStart_ms_ = clock_.timeGetTime();
    samplesTaken_ = 0;
    stepCarry_ms_ = 0.0;
    if (app.play.playState == kStateLoadRequested) return ToolLoadResult::kUnreadable;
    if (app.play.playState == kStateIdle)
        return app.chart.loadError.empty() ? ToolLoadResult::kNoObject : ToolLoadResult::kRefused;
    // Objects the seek to the start measure consumed were never played.
    judged_.assign(app.chart.chartObjects.size(), 0);
    for (size_t i = 0; i < judged_.size(); ++i)
        if (!app.chart.chartObjects[i].pending) judged_[i] = 1;
    scanFrom_ = 0;
    return ToolLoadResult::kLoaded;
}

void OfflineSession::setDrawing(bool on) {
    app_->shell.hooks.drawMain = (on && options_.pictures) ? drawMain_ : nullptr;
}

int32_t OfflineSession::nextStep() {
    // Whole-ms steps whose running sum follows the fractional period.
    stepCarry_ms_ += options_.frame_ms;
    const double whole = std::floor(stepCarry_ms_ + 0.5);
    stepCarry_ms_ -= whole;
    return static_cast<int32_t>(whole);
}

void OfflineSession::frame(int32_t step_ms) {
    loop_.period_ms = step_ms < 0 ? 0 : step_ms;
    RunFrame(*app_, loop_);
    noteJudgements();
}

void OfflineSession::noteJudgements() {
    ChartModel& chart = app_->chart;
    const PlayState& play = app_->play;
    if (judged_.size() < chart.chartObjects.size()) judged_.resize(chart.chartObjects.size(), 0);
    // The notes judged this frame: lane notes and long-note ends consumed since
    // the last look. Their lateness is this frame's chart time minus theirs.
    const size_t count = static_cast<size_t>(std::max(chart.objectCount, 0));
    while (scanFrom_ < count && scanFrom_ < judged_.size() && judged_[scanFrom_]) ++scanFrom_;
    for (size_t i = scanFrom_; i < count && i < chart.chartObjects.size(); ++i) {
        const ChartObject& o = chart.chartObjects[i];
        if (o.time > play.nowTime) break;
        if (judged_[i] || o.pending) continue;
        judged_[i] = 1;
        if (!IsLaneChannel(o.channel) || (o.kind != kKindNormal && o.kind != kKindLongEnd))
            continue;
        const float late = static_cast<float>((play.nowTime - o.time).toDouble());
        stats_.maxLateness_ms = std::max(stats_.maxLateness_ms, late);
        ++stats_.judgedNotes;
    }
}

void OfflineSession::takeAudio(std::vector<int16_t>& out) {
    Mixer* mixer = app_->audio.mixer.get();
    if (!mixer) return;
    uint64_t target = uint64_t{elapsed_ms()} * options_.rate_hz / 1000;
    const SoundSchedule& sched = app_->audio.schedule;
    if (app_->settings.exactTiming && sched.anchored && playState() == kStatePlaying) {
        // Exact timing: the mixer stays at the sample of the chart time the
        // frame has reached, so the sounds of the next frame's objects all lie
        // ahead of it and start on their own samples. Once the chart has
        // ended (its clock stands) the mixer follows the virtual clock until
        // the last sound is out.
        target = sched.stampOf(app_->play.nowTime.toDouble());
    }
    if (target <= samplesTaken_) return;
    const uint32_t frames = static_cast<uint32_t>(target - samplesTaken_);
    const size_t at = out.size();
    out.resize(at + size_t{frames} * 2);
    mixer->render(out.data() + at, frames);
    samplesTaken_ = target;
}

uint32_t OfflineSession::elapsed_ms() const {
    return clock_.timeGetTime() - playStart_ms_;
}

int32_t OfflineSession::playState() const {
    return app_->play.playState;
}

std::string OfflineSummary(const App& app, const OfflineStats& stats) {
    const JudgeDisplay& j = app.play.judgeDisplays[2];
    const int32_t score = CalcScore(j.count[0], j.count[1], j.count[2], app.chart.noteCount[0]);
    const int32_t ex = CalcExScore(j.count[0], j.count[1]);
    char line[256];
    std::snprintf(line, sizeof line,
                  "PERFECT %d GREAT %d GOOD %d BAD %d POOR %d SCORE %d EXSCORE %d "
                  "MAXLATE %.1f ms",
                  j.count[0], j.count[1], j.count[2], j.count[3], j.count[4], score, ex,
                  double{stats.maxLateness_ms});
    return line;
}

namespace {

void PutLe(uint8_t*& p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) *p++ = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}
void PutTag(uint8_t*& p, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i) *p++ = static_cast<uint8_t>(tag[i]);
}

}  // namespace

void WriteHeader(FILE* f, uint32_t rate_hz, uint64_t frames) {
    const uint32_t dataBytes = static_cast<uint32_t>(frames * 4);
    uint8_t header[44];
    uint8_t* p = header;
    PutTag(p, "RIFF");
    PutLe(p, 36 + dataBytes, 4);
    PutTag(p, "WAVE");
    PutTag(p, "fmt ");
    PutLe(p, 16, 4);
    PutLe(p, 1, 2);  // PCM
    PutLe(p, 2, 2);  // stereo
    PutLe(p, rate_hz, 4);
    PutLe(p, rate_hz * 4, 4);
    PutLe(p, 4, 2);
    PutLe(p, 16, 2);
    PutTag(p, "data");
    PutLe(p, dataBytes, 4);
    std::fwrite(header, 1, sizeof header, f);
}

WavFile::~WavFile() {
    if (file_) std::fclose(file_);
}

bool WavFile::open(const std::string& path, uint32_t rate_hz) {
    if (file_) std::fclose(file_);
    file_ = std::fopen(path.c_str(), "wb");
    rate_hz_ = rate_hz;
    frames_ = 0;
    ok_ = file_ != nullptr;
    if (ok_) {
        WriteHeader(file_, rate_hz_, 0);
        ok_ = std::ferror(file_) == 0;
    }
    return ok_;
}

bool WavFile::append(const int16_t* stereo, size_t frames) {
    if (!file_ || !ok_) return false;
    if (frames > kMaxFrames - frames_) return false;
    if (frames == 0) return true;  // nothing to write (and no buffer to hand to fwrite)
    // Samples in little-endian order, as the file format has them.
    bytes_.resize(frames * 4);
    for (size_t i = 0; i < frames * 2; ++i) {
        const uint16_t v = static_cast<uint16_t>(stereo[i]);
        bytes_[2 * i] = static_cast<uint8_t>(v & 0xFF);
        bytes_[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    ok_ = std::fwrite(bytes_.data(), 1, bytes_.size(), file_) == bytes_.size();
    if (ok_) frames_ += frames;
    return ok_;
}

bool WavFile::close() {
    if (!file_) return false;
    bool ok = ok_ && std::fseek(file_, 0, SEEK_SET) == 0;
    if (ok) {
        WriteHeader(file_, rate_hz_, frames_);
        ok = std::ferror(file_) == 0;
    }
    ok = (std::fclose(file_) == 0) && ok;
    file_ = nullptr;
    return ok;
}

bool WritePng(const Surface& s, const std::string& path) {
    SDL_Surface* out =
        SDL_CreateRGBSurfaceWithFormat(0, s.width, s.height, 24, SDL_PIXELFORMAT_RGB24);
    if (!out) return false;
    for (int y = 0; y < s.height; ++y) {
        auto* row = static_cast<uint8_t*>(out->pixels) + y * out->pitch;
        const uint32_t* src = s.row(y);
        for (int x = 0; x < s.width; ++x) {
            row[3 * x] = static_cast<uint8_t>(src[x] >> 16);
            row[3 * x + 1] = static_cast<uint8_t>(src[x] >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(src[x]);
        }
    }
    const bool ok = IMG_SavePNG(out, path.c_str()) == 0;
    SDL_FreeSurface(out);
    return ok;
}

}  // namespace cvk
