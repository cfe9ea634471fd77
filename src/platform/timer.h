#pragma once
// clsTimer: the millisecond stopwatch behind every timing in the program.
#include <cstdint>

#include "platform/platform.h"

namespace cvk {

class clsTimer {
  public:
    // A new stopwatch is already reset. Without a clock it reads 0 for ever
    // (a stopwatch of an application object not yet started).
    explicit clsTimer(IClock* clock = nullptr) : clock_(clock) { Reset(); }
    void setClock(IClock* clock) {
        clock_ = clock;
        Reset();
    }
    // Elapsed ms; taken modulo 2^32 so a wrap of the clock still gives the true interval.
    int32_t GetElapsedTime() const {
        return static_cast<int32_t>(static_cast<uint32_t>(now() - start_ms_));
    }
    void Reset() { start_ms_ = now(); }
    // Moves the start forward by `ms`: consumes a measured interval without
    // losing the time spent between reading and restarting.
    void Add(int32_t ms) {
        start_ms_ = static_cast<uint32_t>(start_ms_ + static_cast<uint32_t>(ms));
    }

  private:
    uint32_t now() const { return clock_ ? clock_->timeGetTime() : 0u; }
    IClock* clock_;
    uint32_t start_ms_ = 0;
};

// A clock for tests: time moves only when told.
class VirtualClock : public IClock {
  public:
    explicit VirtualClock(uint32_t start = 0) : now_(start) {}
    uint32_t timeGetTime() override { return now_; }
    void sleep(uint32_t ms) override {
        now_ += ms;
        slept_ms += ms;
    }
    bool isVirtual() const override { return true; }
    void advance(uint32_t ms) { now_ += ms; }
    void set(uint32_t t) { now_ = t; }
    uint64_t slept_ms = 0;

  private:
    uint32_t now_;
};

}  // namespace cvk
