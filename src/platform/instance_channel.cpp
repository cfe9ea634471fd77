/*
 * Lets one process per folder own a file lock and a listening Unix socket, while later ones send
 * it their command line. start settles the role: whoever gets the lock listens through
 * becomeFirst, and others go through SendMessage, trying again until their time is up. In the
 * listening process poll accepts connections without blocking, keeps unfinished ones in pending_
 * and passes them to serve, which reads the message, calls deliver and answers with a status byte
 * and a reason. The lock decides who is first, not the socket file, and close gives up both.
 */
#include "platform/instance_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/posix_clock.h"

namespace cvk {

namespace {

// Negative, so that they cannot be confused with what else SendMessage returns: a status byte from
// 0 to 255, or -1 for other failures.
constexpr int kNotListening = -2;
constexpr int kQueueFull = -3;
constexpr char kMagic[4] = {'C', 'V', 'K', '1'};
// Four magic bytes, then the length of the text in four bytes.
constexpr std::size_t kHeaderBytes = 8;
// Connections taken off the listen queue per poll.
constexpr int kAcceptsPerPoll = 16;

// Closes the descriptor on every way out of SendMessage. Copying is ruled out because a second
// close could hit a descriptor number that has been given out again.
class FdGuard {
  public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;

  private:
    int fd_;
};

uint64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

// The calling thread's processor time.
int64_t ThreadCpuUs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000 + int64_t(ts.tv_nsec) / 1000;
}

// Runs one socket call and adds to `waits` the times the thread waited in
// it (voluntary context switches): 0 unless the call blocked.
template <typename Call>
auto CountWaits(int64_t& waits, Call call) {
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    // Callers look at errno after this returns, so nothing that may change errno belongs behind
    // the call.
    auto result = call();
    getrusage(RUSAGE_THREAD, &after);
    waits += after.ru_nvcsw - before.ru_nvcsw;
    return result;
}

uint32_t ReadLength(const char* p) {
    uint32_t n = 0;
    // Lowest byte first: 2C 01 00 00 gives 44 + 1 * 256 = 300. The cast to unsigned char keeps
    // bytes from 0x80 up from being sign-extended.
    for (int i = 0; i < 4; ++i) n |= uint32_t(static_cast<unsigned char>(p[i])) << (8 * i);
    return n;
}

// The answer: status, reason length (16-bit LE), reason. Sent without
// waiting: a few bytes into a socket whose peer only reads; should even
// that not fit, the peer gets no answer.
void SendAnswer(int fd, char status, const std::string& reason, int64_t& waits) {
    const std::size_t r = std::min(reason.size(), kMaxReasonBytes);
    std::string a(1, status);
    // Status 'N' with the reason "bad" goes out as 'N', 03, 00, then the three letters: six bytes.
    a.push_back(static_cast<char>(r & 0xFF));
    a.push_back(static_cast<char>((r >> 8) & 0xFF));
    a.append(reason, 0, r);
    const char* p = a.data();
    std::size_t left = a.size();
    while (left > 0) {
        const ssize_t w =
            CountWaits(waits, [&] { return ::send(fd, p, left, MSG_NOSIGNAL | MSG_DONTWAIT); });
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        left -= std::size_t(w);
    }
}

// The peer has closed its side (it gave up waiting) or the socket failed.
bool PeerGone(int fd) {
    // POLLRDHUP also reports a peer that has shut down only its sending half. A sender must
    // therefore keep both directions open until it has its answer, or serve drops its message.
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

int LeftMs(uint64_t deadline) {
    const uint64_t now = NowMs();
    // Past the deadline this is 0, so poll only looks and does not wait. The cap keeps the value
    // positive as an int; a negative timeout would make poll wait without limit.
    return now < deadline ? int(std::min<uint64_t>(deadline - now, 1u << 30)) : 0;
}

// Waits for `events` on `fd` until `deadline`; false when the time ran out.
bool WaitFor(int fd, short events, uint64_t deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        // The time left is worked out anew each round, so interrupting signals do not stretch the
        // wait. An error or hang-up on the descriptor also ends it with true, and the caller's
        // next socket call finds out which it was.
        const int r = ::poll(&p, 1, LeftMs(deadline));
        if (r > 0) return true;
        if (r == 0 || errno != EINTR) return false;
    }
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The path needs room for its closing zero as well, so one that fills sun_path exactly is
    // refused.
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// An existing directory (not a link) of `uid` that nobody else may enter;
// with `narrow`, a too wide mode of the owner's own folder is made 0700.
bool IsPrivateFolder(const std::string& path, uid_t uid, bool narrow, std::string& error) {
    struct stat st {};
    // lstat looks at a link itself instead of its target, so a link fails the directory test
    // below.
    if (::lstat(path.c_str(), &st) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = path + " is not a directory";
        return false;
    }
    if (st.st_uid != uid) {
        error = path + " belongs to another user";
        return false;
    }
    // Any permission bit for group or others counts: 0755 & 077 leaves 055, while 0700 leaves 0.
    if ((st.st_mode & 077) != 0) {
        if (!narrow || ::chmod(path.c_str(), 0700) != 0) {
            error = path + " is open to other users";
            return false;
        }
    }
    return true;
}

}  // namespace

// Tries three places in order and returns the first that passes: the runtime directory, a per-user
// folder under `tmpBase`, then `homeFallback`. The runtime directory is taken as it is or not at
// all; only the other two may have their mode narrowed. An empty result comes with the cause in
// `error`, and `notice` is filled only when the last place was used.
std::string ResolveInstanceFolder(const char* xdgRuntimeDir, const std::string& tmpBase, uid_t uid,
                                  std::string& error, const std::string& homeFallback,
                                  std::string* notice) {
    error.clear();
    if (notice) notice->clear();
    if (xdgRuntimeDir && xdgRuntimeDir[0] == '/') {
        std::string dir = xdgRuntimeDir;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        if (IsPrivateFolder(dir, uid, false, error)) return dir;
    }
    std::string dir = tmpBase + "/corvink-" + std::to_string(uid);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = dir + ": " + std::strerror(errno);
    } else if (IsPrivateFolder(dir, uid, true, error)) {
        // Drops the message that a rejected runtime directory may have left, since a non-empty
        // `error` would look like a failure.
        error.clear();
        return dir;
    }
    if (homeFallback.empty() || homeFallback[0] != '/') return "";
    const std::string why = error;
    std::string fallback = homeFallback;
    while (fallback.size() > 1 && fallback.back() == '/') fallback.pop_back();
    // The missing folders on the way, each private to the user.
    for (std::size_t slash = fallback.find('/', 1);; slash = fallback.find('/', slash + 1)) {
        // For "/home/u/x" the rounds make "/home", "/home/u" and "/home/u/x"; those that exist
        // give EEXIST and are passed over. On the last round `slash` is npos, so substr returns
        // the whole path, and the loop must end there because npos + 1 would start the search
        // again at 0.
        const std::string part = fallback.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = why + "; " + part + ": " + std::strerror(errno);
            return "";
        }
        if (slash == std::string::npos) break;
    }
    if (!IsPrivateFolder(fallback, uid, true, error)) {
        error = why + "; " + error;
        return "";
    }
    if (notice) *notice = why + "; the single-instance socket goes in " + fallback;
    error.clear();
    return fallback;
}

// A relative value is passed over just like an unset one. With neither variable usable the result
// is empty, which ResolveInstanceFolder takes as having no third place to try.
std::string StateFolderFallback(const char* xdgStateHome, const char* home) {
    if (xdgStateHome && xdgStateHome[0] == '/') return std::string(xdgStateHome) + "/corvink";
    if (home && home[0] == '/') return std::string(home) + "/.local/state/corvink";
    return "";
}

bool PeerIsUser(int fd, uid_t uid) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel supplies these credentials, not the peer's messages. The check is used both ways:
    // by SendMessage before it sends and by poll before it reads.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return cred.uid == uid;
}

InstanceChannel::InstanceChannel(std::string folder) : folder_(std::move(folder)) {
    // Without a folder both paths stay empty, and start answers kUnavailable before touching
    // either.
    if (!folder_.empty()) {
        socketPath_ = folder_ + "/corvink.sock";
        lockPath_ = folder_ + "/corvink.lock";
    }
}

InstanceChannel::~InstanceChannel() {
    close();
}

std::string InstanceChannel::EncodeMessage(const std::string& cmdLine) {
    std::string m(kMagic, 4);
    const uint64_t n = cmdLine.size();
    const uint32_t n32 = n > UINT32_MAX ? UINT32_MAX : uint32_t(n);
    // Writes the length in the order ReadLength expects. For the text "ab" the magic is followed
    // by 02 00 00 00 and the two letters, ten bytes in all.
    for (int i = 0; i < 4; ++i) m.push_back(static_cast<char>((n32 >> (8 * i)) & 0xFF));
    m += cmdLine;
    return m;
}

// Sends one message and waits for the answer, with `wait_ms` as the limit for the whole exchange.
// Returns the status byte, 0 if the peer closed without answering, or a negative value.
// kNotListening and kQueueFull are kept apart from -1 because start tries again after those two
// only.
int InstanceChannel::SendMessage(const std::string& path, const std::string& bytes, int wait_ms,
                                 std::string* reason) {
    if (reason) reason->clear();
    const uint64_t deadline = NowMs() + uint64_t(wait_ms > 0 ? wait_ms : 0);
    sockaddr_un addr{};
    if (!FillAddress(path, addr)) return -1;
    // Without blocking from the connect on, so the limit holds for all of it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    FdGuard guard(fd);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // No socket file yet, or one that nobody listens on. Both occur while the other copy has
        // the lock but has not reached listen.
        if (errno == ENOENT || errno == ECONNREFUSED) return kNotListening;
        if (errno == EAGAIN) return kQueueFull;
        if (errno != EINPROGRESS || !WaitFor(fd, POLLOUT, deadline)) return -1;
        // Becoming writable only tells that the connection attempt is over; SO_ERROR tells how it
        // ended.
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return -1;
    }
    // Only a copy of our own user gets the command line.
    if (!PeerIsUser(fd, ::geteuid())) return -1;
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could end the
        // program.
        const ssize_t w = ::send(fd, p, left, MSG_NOSIGNAL);
        if (w > 0) {
            p += w;
            left -= std::size_t(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd, POLLOUT, deadline))
            continue;
        // The peer stopped reading (it may still have answered) or time ran out.
        break;
    }
    // The status byte, then the reason: its length and text.
    std::string answer;
    // Reads answer[1] and answer[2], so it may be called only once three bytes have arrived.
    auto reasonLength = [&answer] {
        return std::size_t(static_cast<unsigned char>(answer[1])) |
               std::size_t(static_cast<unsigned char>(answer[2])) << 8;
    };
    for (;;) {
        char buf[512];
        const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r > 0) {
            answer.append(buf, std::size_t(r));
            // Stops as soon as the announced reason is complete, without waiting for the peer to
            // close.
            if (answer.size() >= 3 &&
                answer.size() >= 3 + std::min(reasonLength(), kMaxReasonBytes))
                break;
            continue;
        }
        // A peer that closes with message bytes still unread can show up as ECONNRESET. That
        // happens when serve refuses a message by its header, so it counts as a normal end and
        // what was received is still used.
        if (r == 0 || (r < 0 && errno == ECONNRESET)) break;
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd, POLLIN, deadline))
            continue;
        if (answer.empty()) return -1;  // no answer in time
        break;
    }
    if (answer.empty()) return 0;  // closed without an answer
    // If the answer broke off, only the part of the reason that arrived is passed on. The status
    // byte alone is enough for a result.
    if (reason && answer.size() > 3)
        *reason = answer.substr(3, std::min({reasonLength(), kMaxReasonBytes, answer.size() - 3}));
    return static_cast<unsigned char>(answer[0]);
}

// Call this only with the lock held, since that is the proof that a socket file found here has no
// living owner. The file has to go first because bind fails on a path that exists.
bool InstanceChannel::becomeFirst() {
    const uid_t uid = ::geteuid();
    struct stat st {};
    if (::lstat(socketPath_.c_str(), &st) == 0) {
        if (st.st_uid != uid) {
            error_ = socketPath_ + " belongs to another user";
            return false;
        }
        // Nobody holds the lock: the socket is a crashed copy's.
        ::unlink(socketPath_.c_str());
    }
    sockaddr_un addr{};
    if (!FillAddress(socketPath_, addr)) {
        error_ = socketPath_ + ": path too long for a socket";
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error_ = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // The mode is set before listen, so connections are taken only once the socket is 0600. A
    // sender that comes too early is refused and tries again.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(socketPath_.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
        error_ = socketPath_ + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    listenFd_ = fd;
    return true;
}

// Returns kFirst with the lock and the socket held until close; every other role has released what
// it opened. Each round tries the lock before the socket, so if the running copy exits during the
// wait, this one takes its place.
InstanceChannel::Role InstanceChannel::start(const std::string& cmdLine, int wait_ms) {
    reason_.clear();
    if (folder_.empty()) {
        if (error_.empty()) error_ = "no private folder for the instance socket";
        return Role::kUnavailable;
    }
    const uid_t uid = ::geteuid();
    // With O_NOFOLLOW a link in place of the lock file makes the open fail.
    lockFd_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat st {};
    if (lockFd_ < 0 || ::fstat(lockFd_, &st) != 0 || st.st_uid != uid || !S_ISREG(st.st_mode)) {
        error_ = lockPath_ + (lockFd_ < 0 ? std::string(": ") + std::strerror(errno)
                                          : std::string(" is not a file of this user"));
        close();
        return Role::kUnavailable;
    }
    const std::string message = EncodeMessage(cmdLine);
    const uint64_t deadline = NowMs() + uint64_t(wait_ms > 0 ? wait_ms : 0);
    for (;;) {
        // The kernel drops this lock when its holder's descriptor goes away, even in a crash, so a
        // lock file left behind does not block the next start.
        if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
            if (becomeFirst()) return Role::kFirst;
            close();
            return Role::kUnavailable;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error_ = lockPath_ + ": " + std::strerror(errno);
            close();
            return Role::kUnavailable;
        }
        // Another copy holds the lock: it runs, or is about to listen.
        const int left = LeftMs(deadline);
        struct stat sock {};
        if (::lstat(socketPath_.c_str(), &sock) == 0 && sock.st_uid != uid) {
            error_ = socketPath_ + " belongs to another user";
            close();
            return Role::kUnavailable;
        }
        // At least 1 ms is passed on, so one real attempt is made even when `wait_ms` is 0.
        const int answer = SendMessage(socketPath_, message, left > 0 ? left : 1, &reason_);
        Role role = Role::kNoAnswer;
        switch (answer) {
            case 'A':
            // A close without an answer counts as handed over; poll closes that way when deliver
            // throws, after the line has been passed to it.
            case 0:
                role = Role::kHandedOff;
                break;
            case 'N':
                role = Role::kNothingUsable;
                error_ = "the running copy found nothing it could use in the command line";
                break;
            case 'R':
                role = Role::kRefused;
                error_ = "the running copy refused the command line";
                break;
            case kNotListening:
            case kQueueFull:
                if (left > 0) {
                    // With 500 ms to spend, pauses of 10 ms allow at most about 50 further rounds.
                    SleepNanoseconds(10'000'000);
                    continue;
                }
                error_ = "the running copy did not take the command line in time";
                break;
            default:
                error_ = "the running copy did not take the command line in time";
                break;
        }
        close();
        return role;
    }
}

// Moves one connection on as far as its data allows. True means poll should close it, whether it
// was applied, refused or dropped; false keeps it, with the bytes read so far in c.data, for a
// later poll.
bool InstanceChannel::serve(Connection& c, const Deliver& deliver, uint64_t nowMs,
                            int64_t& applyingUs) {
    // What has arrived, no more than the message can hold.
    for (;;) {
        // Only the 8 header bytes are asked for at first, then 8 plus the announced length: 308
        // for a text of 300. c.data therefore never runs past the message, and the test for a
        // whole one can compare for equality.
        std::size_t want = kHeaderBytes;
        if (c.data.size() >= kHeaderBytes) want += ReadLength(c.data.data() + 4);
        if (c.data.size() >= want) break;
        char buf[16384];
        const ssize_t r = CountWaits(cost_.waits, [&] {
            return ::recv(c.fd, buf, std::min(sizeof buf, want - c.data.size()), MSG_DONTWAIT);
        });
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (r <= 0) return true;  // closed before the message was whole, or failed: dropped
        const bool hadHeader = c.data.size() >= kHeaderBytes;
        c.data.append(buf, std::size_t(r));
        // Runs once, in the round that completes the header. Both refusals come before any of the
        // text is read, so the length used for `want` in later rounds is within the limit.
        if (!hadHeader && c.data.size() >= kHeaderBytes) {
            if (std::memcmp(c.data.data(), kMagic, 4) != 0) {
                SendAnswer(c.fd, 'R', "not a hand-off message", cost_.waits);
                return true;
            }
            if (ReadLength(c.data.data() + 4) > kMaxHandOffBytes) {
                SendAnswer(c.fd, 'R',
                           "the command line is longer than " + std::to_string(kMaxHandOffBytes) +
                               " bytes",
                           cost_.waits);
                return true;
            }
        }
    }
    const bool whole = c.data.size() >= kHeaderBytes &&
                       c.data.size() == kHeaderBytes + ReadLength(c.data.data() + 4);
    if (!whole) {
        // The deadline is looked at only after reading, so a message found whole in this poll is
        // applied even if its time has just run out.
        if (nowMs < c.deadlineMs) return false;  // more may come
        SendAnswer(
            c.fd, 'T',
            "the command line did not arrive whole within " + std::to_string(deadlineMs_) + " ms",
            cost_.waits);
        return true;
    }
    // A sender that has given up is not acted for: it has already reported
    // its command line as not taken.
    if (PeerGone(c.fd)) return true;
    const std::string line = c.data.substr(kHeaderBytes);
    HandOffResult result;
    // Time spent in deliver is measured separately so that poll can leave it out of the channel's
    // own cost.
    const int64_t before = ThreadCpuUs();
    ++cost_.taken;
    if (deliver) result = deliver(line);
    applyingUs += ThreadCpuUs() - before;
    SendAnswer(c.fd, result.usable ? 'A' : 'N', result.reason, cost_.waits);
    return true;
}

void InstanceChannel::poll(const Deliver& deliver) {
    // Applying a command line may let window messages through again; the
    // connections are served by the outer poll only.
    if (polling_) return;
    // These two cover a single poll, while `taken` keeps counting. The reset stands behind the
    // polling_ test, so a nested call does not wipe the outer call's figures.
    cost_.cpuUs = 0;
    cost_.waits = 0;
    if (listenFd_ < 0) return;
    polling_ = true;
    const int64_t began = ThreadCpuUs();
    int64_t applyingUs = 0;
    const uint64_t now = NowMs();
    const uid_t uid = ::geteuid();
    // Bounds the work of one poll; connections beyond the limit stay in the listen queue for the
    // next.
    for (int i = 0; i < kAcceptsPerPoll; ++i) {
        const int fd = CountWaits(cost_.waits, [&] {
            return ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        });
        if (fd < 0) break;
        if (!PeerIsUser(fd, uid)) {  // another user's process: closed unread
            ::close(fd);
            continue;
        }
        // When the list is full the connection that has waited longest is closed without an answer
        // to make room for the new one.
        if (pending_.size() >= kMaxPendingConnections) {
            ::close(pending_.front().fd);
            pending_.erase(pending_.begin());
        }
        pending_.push_back(Connection{fd, now + uint64_t(deadlineMs_), {}});
    }
    // The list is taken while it is served: a connection finished with is
    // closed, the others go back.
    std::vector<Connection> serving;
    // Serving from a separate list keeps `c` valid if deliver leads to close, which clears
    // pending_.
    serving.swap(pending_);
    for (std::size_t i = 0; i < serving.size(); ++i) {
        Connection& c = serving[i];
        bool finished = true;
        try {
            finished = serve(c, deliver, now, applyingUs);
        } catch (...) {
            // Starts at i to include the connection whose serve threw; earlier ones are already
            // closed or back in pending_. polling_ must be reset too, or each later poll would
            // return at once.
            for (std::size_t j = i; j < serving.size(); ++j) ::close(serving[j].fd);
            polling_ = false;
            throw;
        }
        if (finished)
            ::close(c.fd);
        else
            pending_.push_back(std::move(c));
    }
    // If the poll took 900 µs of processor time and deliver 700 of them, 200 are reported.
    cost_.cpuUs = ThreadCpuUs() - began - applyingUs;
    polling_ = false;
}

// May be called repeatedly, as the descriptors are set to -1 and the list is emptied. The socket
// file is removed only if this object was listening, so a copy that merely sent its command line
// leaves the running copy's socket alone. The lock goes last: released earlier, it would let a new
// copy bind its socket just before the unlink here removed it.
void InstanceChannel::close() {
    for (Connection& c : pending_) ::close(c.fd);
    pending_.clear();
    if (listenFd_ >= 0) {
        ::unlink(socketPath_.c_str());
        ::close(listenFd_);
        listenFd_ = -1;
    }
    if (lockFd_ >= 0) {
        ::close(lockFd_);
        lockFd_ = -1;
    }
}

}  // namespace cvk
