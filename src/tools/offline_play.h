#pragma once
// The player's engine without a window or a sound card: start-up pieces, the
// real frame (KeyMain, CountMain, SoundMain, DrawMain through the shell's
// RunFrame) on a virtual clock that moves only by whole frame periods, and
// an offline mixer whose output is taken in step with that clock. Used by
// `corvink-chart render-wav` and `frame`, by their tests and the benchmarks.
//
// Thread: main thread only (movies decode on it too, against the virtual clock).
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chart/chart_loader.h"
#include "platform/timer.h"
#include "shell/shell_state.h"
#include "tools/tool_load.h"

namespace cvk {

struct App;
struct Surface;

struct OfflineOptions {
    std::string chartPath;
    double frame_ms = 16.0;  // period and framePeriod_ms; a fraction alternates whole-ms steps
    int32_t startMeasure = 0;
    int32_t playSpeed = 100;           // percent
    std::deque<int32_t> randomValues;  // the #RANDOM draws, in order
    uint32_t rate_hz = 44100;          // mixer output rate
    bool pictures = true;              // program pictures and DrawMain (false: no drawing)
    // Live options that change the picture (frame); left as the player starts
    // without a settings file when not given.
    float hiSpeed = 1.0f;
    int32_t skinType = 0;
    int32_t bgaMode = 3;
    int32_t effectMode = 7;
    int32_t infoMode = 1;
    int32_t autoPlay = 3;
    bool autoSeparate = true;
    bool debugPanel = false;
    // Hidden modes switched on for the run, as marker files would; what they
    // take from the clock and from Rnd comes from the virtual clock and a
    // fixed seed, so the output is the same on every run.
    int32_t hiddenFlags = 0;
    // Sounds start on the sample of their chart time (sample 0 is the chart
    // time the play starts at); false: when the frame that reaches them runs.
    bool exactTiming = true;
};

// Running statistics of a play: every judged note's lateness as the engine
// saw it (chart ms between its time and the frame that played it).
struct OfflineStats {
    float maxLateness_ms = 0.0f;
    int64_t judgedNotes = 0;
};

class OfflineSession {
  public:
    explicit OfflineSession(const OfflineOptions& options);
    ~OfflineSession();
    OfflineSession(const OfflineSession&) = delete;
    OfflineSession& operator=(const OfflineSession&) = delete;

    App& app() { return *app_; }
    VirtualClock& clock() { return clock_; }

    // The load frame: the chart is requested (play state 1) and one frame
    // runs without the clock moving, so the first play frame advances the
    // chart by 0 ms. kLoaded: the play has started; kNoObject: the chart
    // holds no object; kUnreadable: the file is no regular file or the load
    // did not start. A fault ends through the shell's ShutDown (the tool's
    // exit function throws ProcessExit).
    ToolLoadResult load();

    // One play frame: the phases at the current virtual time, then the clock
    // moves by `step_ms` (the shell's sleep to the end of the period).
    void frame(int32_t step_ms);
    // Whether frames run DrawMain (when the session has pictures). Frames far
    // before the wanted picture may skip it: drawing only reads the play
    // state, apart from lane lights and hit effects it retires once shown.
    void setDrawing(bool on);

    // The next whole-ms step of the --frame-ms sequence (16.667: 17, 16, 17, ...).
    int32_t nextStep();

    // Stereo 16-bit frames of the offline mixer from play start up to the
    // virtual clock now, appended to `out` (only the part not yet taken).
    void takeAudio(std::vector<int16_t>& out);

    // Virtual ms since the load frame (sample 0 of the audio).
    uint32_t elapsed_ms() const;
    const OfflineStats& stats() const { return stats_; }
    int32_t playState() const;

  private:
    void noteJudgements();

    OfflineOptions options_;
    std::unique_ptr<App> app_;
    mutable VirtualClock clock_{0};  // reading it is not a change of the session
    std::unique_ptr<IWindow> window_;
    std::unique_ptr<IMessageBox> messageBox_;
    FrameLoop loop_;
    std::function<void(App&)> drawMain_;
    uint32_t playStart_ms_ = 0;
    uint64_t samplesTaken_ = 0;
    double stepCarry_ms_ = 0.0;
    std::vector<uint8_t> judged_;  // per chart object: its judgement was seen
    size_t scanFrom_ = 0;          // every object before this one is seen
    OfflineStats stats_;
};

// The one summary line of a play: judgement counts, score, EX score and the
// largest lateness.
std::string OfflineSummary(const App& app, const OfflineStats& stats);

// A 16-bit stereo RIFF WAVE file written as the samples come; the sizes in
// its header are filled in by close().
class WavFile {
  public:
    // The most sample frames one file can describe (its sizes are 32-bit).
    static constexpr uint64_t kMaxFrames = (0xFFFFFFFFull - 36) / 4;

    WavFile() = default;
    ~WavFile();
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    bool open(const std::string& path, uint32_t rate_hz);
    // Appends interleaved L R frames; false on a write failure or when the
    // file would go beyond kMaxFrames (nothing is written then).
    bool append(const int16_t* stereo, size_t frames);
    uint64_t frames() const { return frames_; }
    // Writes the header's sizes and closes; false when anything failed.
    bool close();

  private:
    FILE* file_ = nullptr;
    uint32_t rate_hz_ = 0;
    uint64_t frames_ = 0;
    bool ok_ = true;
    std::vector<uint8_t> bytes_;
};

// Writes a 32-bit 0x00RRGGBB surface as a 24-bit PNG; false on failure.
bool WritePng(const Surface& surface, const std::string& path);

}  // namespace cvk
