#pragma once
// Single instance: the running copy listens on a Unix-domain socket in a
// per-user private folder; a second start hands it its command line there,
// waits until the running copy has applied it, and ends.
//
// Message (second start -> running copy): the four bytes "CVK1", the length
// n of the command line as a 32-bit little-endian number, then the n bytes.
// Answer: one byte, 'A' when the command line was applied, 'R' when it was
// refused (longer than kMaxHandOffBytes, or a malformed message). The
// running copy may also end while applying it (-Q): the connection then
// closes without an answer, which the sender takes as applied.
//
// Thread: main thread only.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace cvk {

// The longest command line a running copy accepts; a longer one is refused
// whole, never cut.
inline constexpr std::size_t kMaxHandOffBytes = 64 * 1024;

// The folder of the socket: `xdgRuntimeDir` when it is an absolute path to
// a directory (not a link) of `uid` that no other user may enter; otherwise
// `tmpBase`/corvink-<uid>, created with mode 0700 when missing, and refused
// when it is a link, not a directory, or owned by someone else (a private
// folder of `uid` with too wide a mode is narrowed to 0700). Returns the
// folder without a trailing "/"; empty with `error` set when none is safe.
std::string ResolveInstanceFolder(const char* xdgRuntimeDir, const std::string& tmpBase, uid_t uid,
                                  std::string& error);

// The peer of a connected Unix-domain socket is `uid` (SO_PEERCRED).
bool PeerIsUser(int fd, uid_t uid);

class InstanceChannel {
  public:
    enum class Role {
        kFirst,       // no copy runs: this one listens now
        kHandedOff,   // a running copy applied the command line
        kRefused,     // a running copy refused it (too long)
        kNoAnswer,    // a copy runs but took nothing in time; the line is lost
        kUnavailable  // no safe channel (see error()); this copy runs alone
    };

    // `folder` as ResolveInstanceFolder gives it (empty: unavailable).
    explicit InstanceChannel(std::string folder);
    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    // Becomes the running copy, or hands `cmdLine` to the one that runs.
    // A socket left by a copy that no longer runs is taken over. Of two
    // copies started at the same moment exactly one becomes the first: a
    // lock file held for the whole run decides. `wait_ms` bounds the wait
    // for the running copy to listen and to answer.
    Role start(const std::string& cmdLine, int wait_ms = 30000);

    // The running copy: accepts the waiting connections and hands each
    // command line to `deliver`, then answers. Connections of other users
    // are closed unread; a message over kMaxHandOffBytes is refused unread.
    void poll(const std::function<void(const std::string&)>& deliver);

    // Stops listening: the socket file is removed, then the lock released.
    void close();

    // Microseconds the last poll spent accepting, reading and answering
    // (the time in `deliver` not counted).
    int64_t lastPollUs() const { return lastPollUs_; }

    bool listening() const { return listenFd_ >= 0; }
    const std::string& socketPath() const { return socketPath_; }
    const std::string& error() const { return error_; }

    // Sends one raw message to the socket at `path` and returns the answer
    // byte ('A', 'R'; 0 when the connection closed without one, -1 when it
    // failed). For the second start and for tests.
    static int SendMessage(const std::string& path, const std::string& bytes, int wait_ms);
    // The message that carries `cmdLine`.
    static std::string EncodeMessage(const std::string& cmdLine);

  private:
    void serve(int fd, const std::function<void(const std::string&)>& deliver);
    bool becomeFirst();

    std::string folder_, socketPath_, lockPath_, error_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    int64_t lastPollUs_ = 0;
};

}  // namespace cvk
