/*
 * Turns frame records into text lines and writes them straight to a file descriptor, with no stdio
 * buffer holding lines back. Until open has succeeded both write methods return at once. Times
 * count from the monotonic reading that open stores, and line_ is one buffer reused from line to
 * line.
 */
#include "platform/frame_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace cvk {

namespace {

int64_t SteadyUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + int64_t(ts.tv_nsec) / 1000;
}

}  // namespace

FrameLog::~FrameLog() {
    if (fd_ >= 0) ::close(fd_);
}

bool FrameLog::open(const std::string& path, std::string& error) {
    // O_NONBLOCK makes opening a FIFO without a reader fail instead of wait. It is taken off again
    // once fstat has shown a regular file.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = path + ": not a regular file";
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The earlier log is closed only now, so a failed open leaves it in use.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    originUs_ = SteadyUs();
    line_.reserve(512);
    return true;
}

int64_t FrameLog::nowUs() const {
    return SteadyUs() - originUs_;
}

void FrameLog::write(const FrameRecord& r) {
    if (fd_ < 0) return;
    char head[320];
    const int n = std::snprintf(
        head, sizeof head,
        "frame=%" PRIu64 " us=%" PRId64 " state=%" PRId32 " chart=%.3f measure=%" PRId32
        " out=%" PRIu64 "-%" PRIu64 " dev=%" PRIu32 " pump_us=%" PRId64 " handoff_us=%" PRId64
        " handoff_waits=%" PRId64 " handoffs=%" PRIu64,
        r.frame, nowUs(), r.state, r.chart_ms, r.measure, r.outBefore, r.outAfter, r.deviceFrames,
        r.pumpUs, r.handOffUs, r.handOffWaits, r.handOffsTaken);
    if (n <= 0) return;
    // snprintf returns the length it needed, not what it stored, so a longer text is taken as the
    // 319 characters that fit.
    line_.assign(head, std::size_t(n) < sizeof head ? std::size_t(n) : sizeof head - 1);
    const int k =
        std::snprintf(head, sizeof head, " present=%" PRIu64 ",%.1f", r.outPresent, r.heardPresent);
    // Unlike the head, this piece is left out whole if it does not fit.
    if (k > 0 && std::size_t(k) < sizeof head) line_.append(head, std::size_t(k));
    if (r.scheduled) {
        const int m = std::snprintf(head, sizeof head, " sched=%.3f,%.3f,%.6f", r.anchor_ms,
                                    r.anchorFrame, r.framesPerMs);
        if (m > 0 && std::size_t(m) < sizeof head) line_.append(head, std::size_t(m));
    } else {
        line_ += " sched=-";
    }
    line_ += " started=";
    if (r.started.empty()) line_ += '-';
    for (std::size_t i = 0; i < r.started.size(); ++i) {
        char t[32];
        // The times 10 and 20.5 come out as "10.000,20.500"; the comma goes before every entry but
        // the first.
        const int m = std::snprintf(t, sizeof t, "%s%.3f", i ? "," : "", r.started[i]);
        if (m > 0) line_.append(t, std::size_t(m) < sizeof t ? std::size_t(m) : sizeof t - 1);
    }
    line_ += '\n';
    writeLine();
}

void FrameLog::writeDeviceClosed(uint64_t outputFrames) {
    if (fd_ < 0) return;
    line_ = "closed out=" + std::to_string(outputFrames) + "\n";
    writeLine();
}

void FrameLog::writeLine() {
    const char* p = line_.data();
    std::size_t left = line_.size();
    while (left > 0) {
        const ssize_t w = ::write(fd_, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        // A write may take only part of the line, so the loop goes on from where it stopped.
        p += w;
        left -= std::size_t(w);
    }
}

}  // namespace cvk
