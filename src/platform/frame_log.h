#pragma once
// The frame log: one line per pass of the frame loop, written as the pass
// ends, so that a test or a benchmark can judge the live program by what its
// own frames did (when each ran, where the chart clock and the sound output
// stood, which sounds it started, how long it waited on the window and the
// hand-off) instead of by how busy the machine was. The player writes it
// when CORVINK_FRAME_LOG names a file.
//
// Line: frame=N us=T state=S chart=MS measure=M out=A-B dev=D pump_us=P
// handoff_us=H handoff_waits=W handoffs=K present=C,E sched=MS,F,R started=MS,MS,...
// (T: microseconds since the log opened;
// A and B: the mixer's output clock when the pass began and after its sound
// phase; D: the device period in frames; P: time in the window's event pump,
// H: the processor microseconds spent serving the hand-off channel, W: the
// times the channel made the frame wait (0 unless a read blocked), K: the
// second starts' command lines applied so far; C: the output clock when the
// frame had been presented, E: the output frame heard then (the block the
// device took last, played over the period after it); sched: where chart
// time lies on the output clock for sounds started on their own sample,
// chart time MS at output frame F and R frames per chart ms, "-" while
// there is no such schedule; started: the chart
// times of the objects whose sounds the pass started, "-" for none.) At the
// end, "closed out=N" once the sound device has closed.
//
// Thread: main thread only.
#include <cstdint>
#include <span>
#include <string>

namespace cvk {

struct FrameRecord {
    uint64_t frame = 0;
    int32_t state = 0;
    double chart_ms = 0.0;
    int32_t measure = 0;
    uint64_t outBefore = 0, outAfter = 0;
    uint32_t deviceFrames = 0;
    int64_t pumpUs = 0;
    int64_t handOffUs = 0;
    int64_t handOffWaits = 0;
    uint64_t handOffsTaken = 0;
    uint64_t outPresent = 0;
    double heardPresent = 0.0;
    bool scheduled = false;
    double anchor_ms = 0.0, anchorFrame = 0.0, framesPerMs = 0.0;
    std::span<const double> started;
};

class FrameLog {
  public:
    FrameLog() = default;
    ~FrameLog();
    FrameLog(const FrameLog&) = delete;
    FrameLog& operator=(const FrameLog&) = delete;

    // Creates or empties `path`; only a regular file is taken (a FIFO or a
    // device is refused without waiting on it). False with `error` set.
    bool open(const std::string& path, std::string& error);
    bool isOpen() const { return fd_ >= 0; }
    // Microseconds since the log opened (the steady clock).
    int64_t nowUs() const;
    // One line; a failed write is dropped (the log never stops a frame).
    void write(const FrameRecord& r);
    // The last line: "closed out=N", the output clock when the sound device
    // closed (every frame up to N went to the device).
    void writeDeviceClosed(uint64_t outputFrames);

  private:
    void writeLine();
    int fd_ = -1;
    int64_t originUs_ = 0;
    std::string line_;
};

}  // namespace cvk
