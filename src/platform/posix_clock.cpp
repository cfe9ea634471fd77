/*
 * Gives the program its millisecond time, its sleeping and the folder it runs from. Both sleeps
 * end in one nanosleep loop that restarts with the time left.
 */
#include "platform/posix_clock.h"

#include <limits.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace cvk {

uint32_t PosixClock::timeGetTime() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

void SleepNanoseconds(uint64_t ns) {
    timespec req{};
    req.tv_sec = static_cast<time_t>(ns / 1000000000ull);
    req.tv_nsec = static_cast<long>(ns % 1000000000ull);
    timespec rem{};
    while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

void PosixClock::sleep(uint32_t ms) {
    // Widened before multiplying: a 32-bit product would overflow from 4295 ms on.
    SleepNanoseconds(uint64_t{ms} * 1000000ull);
}

std::string ExecutableFolder() {
    char buf[PATH_MAX + 1];
    // readlink writes no terminating zero, so the string takes its length from n.
    const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return "./";
    std::string path(buf, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "./";
    return path.substr(0, slash + 1);
}

}  // namespace cvk
