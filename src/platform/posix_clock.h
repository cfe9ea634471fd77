#pragma once
// The real millisecond clock: CLOCK_MONOTONIC truncated to 32 bits, so it
// wraps around at 2^32 ms like timeGetTime; sleeping with nanosleep.
#include <cstdint>

#include "platform/platform.h"

namespace cvk {

class PosixClock : public IClock {
  public:
    uint32_t timeGetTime() override;
    // Sleeps at least `ms` milliseconds (resumes after signals until done).
    void sleep(uint32_t ms) override;
};

// Sleeps at least `ns` nanoseconds, going on after signals until done.
void SleepNanoseconds(uint64_t ns);

// Folder of the running executable with a trailing "/"; "./" when it cannot
// be found.
std::string ExecutableFolder();

}  // namespace cvk
