#pragma once
// Single instance: the running copy listens on a Unix-domain socket in a
// per-user private folder; a second start hands it its command line there,
// waits until the running copy has applied it, and ends with a status that
// says what became of it.
//
// Message (second start -> running copy): the four bytes "CVK1", the length
// n of the command line as a 32-bit little-endian number, then the n bytes.
// Answer: one status byte, then the length r of a short reason text as a
// 16-bit little-endian number (at most kMaxReasonBytes) and the r bytes:
//   'A' taken and acted on;
//   'N' taken, but nothing in it was usable (no existing chart, no known
//       switch);
//   'R' refused (longer than kMaxHandOffBytes, or not a hand-off message);
//   'T' not whole within kMessageDeadline_ms of being accepted: dropped,
//       its part discarded, never applied.
// The running copy may also end while applying it (-Q): the connection then
// closes without an answer, which the sender takes as acted on.
//
// The running copy never waits on a client: connections are accepted and
// read without blocking, a little each poll, and a message is applied only
// once it is whole, in the poll that completes it, and only while its
// sender still waits for the answer (a sender that gave up has its message
// discarded, so a command reported as not taken is never applied later).
//
// Thread: main thread only.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace cvk {

// The longest command line a running copy accepts; a longer one is refused
// whole, never cut.
inline constexpr std::size_t kMaxHandOffBytes = 64 * 1024;
// How long a connection may take to deliver its whole message.
inline constexpr int kMessageDeadline_ms = 2000;
// The longest reason an answer carries.
inline constexpr std::size_t kMaxReasonBytes = 1024;
// Connections being read at once; a newer one pushes out the oldest.
inline constexpr std::size_t kMaxPendingConnections = 64;

// The folder of the socket: `xdgRuntimeDir` when it is an absolute path to
// a directory (not a link) of `uid` that no other user may enter; otherwise
// `tmpBase`/corvink-<uid>, created with mode 0700 when missing, and refused
// when it is a link, not a directory, or owned by someone else (a private
// folder of `uid` with too wide a mode is narrowed to 0700). When that one
// is not safely ours (another user may have made it first), `homeFallback`
// (a folder under the user's home, see StateFolderFallback) is used
// instead, created with its missing parents as 0700 and held to the same
// rules, and `notice` says why. Returns the folder without a trailing "/";
// empty with `error` set when none is safe.
std::string ResolveInstanceFolder(const char* xdgRuntimeDir, const std::string& tmpBase, uid_t uid,
                                  std::string& error, const std::string& homeFallback = "",
                                  std::string* notice = nullptr);

// The private folder under the user's home for the single-instance socket:
// `xdgStateHome`/corvink when that is an absolute path, else
// `home`/.local/state/corvink; empty when neither is given.
std::string StateFolderFallback(const char* xdgStateHome, const char* home);

// The peer of a connected Unix-domain socket is `uid` (SO_PEERCRED).
bool PeerIsUser(int fd, uid_t uid);

// What the running copy's channel spent in its last poll, for the frame log.
struct ChannelPollCost {
    int64_t cpuUs = 0;   // the thread's processor time in the channel itself
    int64_t waits = 0;   // times a socket call of it made the thread wait (blocked)
    uint64_t taken = 0;  // command lines applied since the channel opened
};

class InstanceChannel {
  public:
    enum class Role {
        kFirst,          // no copy runs: this one listens now
        kHandedOff,      // a running copy took the command line and acted on it
        kNothingUsable,  // a running copy took it, but nothing in it was usable
        kRefused,        // a running copy refused it (too long, malformed)
        kNoAnswer,       // a copy runs but took nothing in time; the line is lost
        kUnavailable     // no safe channel (see error()); this copy runs alone
    };
    using Deliver = std::function<HandOffResult(const std::string&)>;

    // `folder` as ResolveInstanceFolder gives it (empty: unavailable).
    explicit InstanceChannel(std::string folder);
    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    // Becomes the running copy, or hands `cmdLine` to the one that runs.
    // A socket left by a copy that no longer runs is taken over. Of two
    // copies started at the same moment exactly one becomes the first: a
    // lock file held for the whole run decides. `wait_ms` bounds the whole
    // hand-off: waiting for the running copy to listen, the connect, the
    // send and the answer.
    Role start(const std::string& cmdLine, int wait_ms = 30000);

    // The running copy: accepts the waiting connections and reads what has
    // arrived on each, without waiting; each whole command line goes to
    // `deliver`, whose verdict is the answer. Connections of other users are
    // closed unread; a message over kMaxHandOffBytes is refused unread; one
    // not whole within kMessageDeadline_ms is dropped.
    void poll(const Deliver& deliver);

    // Stops listening: the connections being read are closed, the socket
    // file is removed, then the lock released.
    void close();

    const ChannelPollCost& lastPoll() const { return cost_; }
    // How long a connection may take to deliver its whole message
    // (kMessageDeadline_ms unless a test or the fuzzer sets it).
    void setMessageDeadline(int ms) { deadlineMs_ = ms < 0 ? 0 : ms; }
    bool listening() const { return listenFd_ >= 0; }
    const std::string& socketPath() const { return socketPath_; }
    const std::string& error() const { return error_; }
    // The running copy's reason with its answer (start's kNothingUsable,
    // kRefused, kNoAnswer after 'T'); empty when it gave none.
    const std::string& answerReason() const { return reason_; }

    // Sends one raw message to the socket at `path` within `wait_ms` (the
    // connect included) and returns the answer's status byte ('A', 'N',
    // 'R', 'T'; 0 when the connection closed without one, -1 when it failed
    // or no answer came in time, -2 when nothing listens there, -3 when the
    // listener's queue is full), its reason in `reason` when given. For the
    // second start and for tests.
    static int SendMessage(const std::string& path, const std::string& bytes, int wait_ms,
                           std::string* reason = nullptr);
    // The message that carries `cmdLine`.
    static std::string EncodeMessage(const std::string& cmdLine);

  private:
    struct Connection {
        int fd = -1;
        uint64_t deadlineMs = 0;
        std::string data;  // what has arrived: the header, then the command line
    };
    // Reads what has arrived on `c`; true when it is finished with (answered
    // or dropped) and can be closed.
    bool serve(Connection& c, const Deliver& deliver, uint64_t nowMs, int64_t& applyingUs);
    bool becomeFirst();

    std::string folder_, socketPath_, lockPath_, error_, reason_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    std::vector<Connection> pending_;
    bool polling_ = false;
    int deadlineMs_ = kMessageDeadline_ms;
    ChannelPollCost cost_;
};

}  // namespace cvk
