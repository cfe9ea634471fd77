#include "platform/instance_channel.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/posix_clock.h"

namespace cvk {

namespace {

constexpr int kNotListening = -2;
constexpr char kMagic[4] = {'C', 'V', 'K', '1'};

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

int64_t NowUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + int64_t(ts.tv_nsec) / 1000;
}

uint64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

void SetTimeouts(int fd, int ms) {
    if (ms < 1) ms = 1;
    timeval tv{ms / 1000, suseconds_t(ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool ReadAll(int fd, char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::recv(fd, data, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        data += r;
        n -= std::size_t(r);
    }
    return true;
}

// False when the peer stopped reading (it may still have answered).
bool WriteAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= std::size_t(w);
    }
    return true;
}

void SendByte(int fd, char c) {
    WriteAll(fd, &c, 1);
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// An existing directory (not a link) of `uid` that nobody else may enter;
// with `narrow`, a too wide mode of the owner's own folder is made 0700.
bool IsPrivateFolder(const std::string& path, uid_t uid, bool narrow, std::string& error) {
    struct stat st {};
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
    if ((st.st_mode & 077) != 0) {
        if (!narrow || ::chmod(path.c_str(), 0700) != 0) {
            error = path + " is open to other users";
            return false;
        }
    }
    return true;
}

}  // namespace

std::string ResolveInstanceFolder(const char* xdgRuntimeDir, const std::string& tmpBase, uid_t uid,
                                  std::string& error) {
    error.clear();
    if (xdgRuntimeDir && xdgRuntimeDir[0] == '/') {
        std::string dir = xdgRuntimeDir;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        if (IsPrivateFolder(dir, uid, false, error)) return dir;
    }
    std::string dir = tmpBase + "/corvink-" + std::to_string(uid);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = dir + ": " + std::strerror(errno);
        return "";
    }
    if (IsPrivateFolder(dir, uid, true, error)) {
        error.clear();
        return dir;
    }
    return "";
}

bool PeerIsUser(int fd, uid_t uid) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return cred.uid == uid;
}

InstanceChannel::InstanceChannel(std::string folder) : folder_(std::move(folder)) {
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
    for (int i = 0; i < 4; ++i) m.push_back(static_cast<char>((n32 >> (8 * i)) & 0xFF));
    m += cmdLine;
    return m;
}

int InstanceChannel::SendMessage(const std::string& path, const std::string& bytes, int wait_ms) {
    sockaddr_un addr{};
    if (!FillAddress(path, addr)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    FdGuard guard(fd);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return (errno == ENOENT || errno == ECONNREFUSED) ? kNotListening : -1;
    // Only a copy of our own user gets the command line.
    if (!PeerIsUser(fd, ::geteuid())) return -1;
    SetTimeouts(fd, wait_ms);
    WriteAll(fd, bytes.data(), bytes.size());
    char answer = 0;
    for (;;) {
        const ssize_t r = ::recv(fd, &answer, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r == 1) return static_cast<unsigned char>(answer);
        if (r == 0 || errno == ECONNRESET) return 0;
        return -1;  // no answer in time
    }
}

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
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(socketPath_.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
        error_ = socketPath_ + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    listenFd_ = fd;
    return true;
}

InstanceChannel::Role InstanceChannel::start(const std::string& cmdLine, int wait_ms) {
    if (folder_.empty()) {
        if (error_.empty()) error_ = "no private folder for the instance socket";
        return Role::kUnavailable;
    }
    const uid_t uid = ::geteuid();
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
        const uint64_t now = NowMs();
        const int left = now < deadline ? int(deadline - now) : 0;
        struct stat sock {};
        if (::lstat(socketPath_.c_str(), &sock) == 0 && sock.st_uid != uid) {
            error_ = socketPath_ + " belongs to another user";
            close();
            return Role::kUnavailable;
        }
        const int answer = SendMessage(socketPath_, message, left > 0 ? left : 1);
        if (answer == 'A' || answer == 0) {
            close();
            return Role::kHandedOff;
        }
        if (answer == 'R') {
            error_ = "the running copy refused the command line";
            close();
            return Role::kRefused;
        }
        if (answer != kNotListening || left <= 0) {
            error_ = "the running copy did not take the command line";
            close();
            return Role::kNoAnswer;
        }
        SleepNanoseconds(10'000'000);
    }
}

void InstanceChannel::serve(int fd, const std::function<void(const std::string&)>& deliver) {
    if (!PeerIsUser(fd, ::geteuid())) return;  // another user's process: closed unread
    SetTimeouts(fd, 2000);
    char header[8];
    if (!ReadAll(fd, header, sizeof header)) return;
    if (std::memcmp(header, kMagic, 4) != 0) {
        SendByte(fd, 'R');
        return;
    }
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= uint32_t(static_cast<unsigned char>(header[4 + i])) << (8 * i);
    if (n > kMaxHandOffBytes) {
        SendByte(fd, 'R');
        return;
    }
    std::string text(n, '\0');
    if (!ReadAll(fd, text.data(), n)) return;
    if (deliver) deliver(text);
    SendByte(fd, 'A');
}

void InstanceChannel::poll(const std::function<void(const std::string&)>& deliver) {
    lastPollUs_ = 0;
    if (listenFd_ < 0) return;
    const int64_t began = NowUs();
    int64_t applying = 0;
    auto timedDeliver = [&](const std::string& line) {
        const int64_t t = NowUs();
        if (deliver) deliver(line);
        applying += NowUs() - t;
    };
    // A bounded number per call, so that a flood cannot hold up the frame.
    for (int i = 0; i < 8; ++i) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) break;
        FdGuard guard(fd);
        serve(fd, timedDeliver);
    }
    lastPollUs_ = NowUs() - began - applying;
}

void InstanceChannel::close() {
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
