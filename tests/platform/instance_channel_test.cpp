// The single-instance channel: its private folder, hand-off, a crashed
// copy's socket, the size bound, other users, and a simultaneous start.
#include "platform/instance_channel.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace cvk {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUid = 65534;  // nobody

class InstanceChannelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/cvk-inst-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;  // mkdtemp makes it 0700: a private folder
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Polls `server` until `done` or about three seconds have passed.
    void Serve(InstanceChannel& server, std::vector<std::string>& got,
               const std::atomic<bool>& done) {
        for (int i = 0; i < 300 && !done; ++i) {
            server.poll([&](const std::string& m) {
                got.push_back(m);
                return HandOffResult{};
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    fs::path dir;
};

TEST_F(InstanceChannelTest, FolderIsTheRuntimeDirOrAPrivateOneUnderTmp) {
    std::string error;
    const uid_t me = geteuid();
    EXPECT_EQ(ResolveInstanceFolder(dir.c_str(), "/unused", me, error), dir.string());
    EXPECT_EQ(ResolveInstanceFolder((dir.string() + "/").c_str(), "/unused", me, error),
              dir.string());

    // No runtime folder, a relative one, one open to others: the folder under tmp.
    const fs::path tmp = dir / "tmp";
    fs::create_directory(tmp);
    const std::string mine = tmp.string() + "/corvink-" + std::to_string(me);
    EXPECT_EQ(ResolveInstanceFolder(nullptr, tmp.string(), me, error), mine) << error;
    struct stat st {};
    ASSERT_EQ(stat(mine.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(ResolveInstanceFolder("relative/dir", tmp.string(), me, error), mine);
    const fs::path open = dir / "open";
    fs::create_directory(open);
    chmod(open.c_str(), 0755);
    EXPECT_EQ(ResolveInstanceFolder(open.c_str(), tmp.string(), me, error), mine);

    // Our own folder left too wide is narrowed; a link in its place is refused.
    chmod(mine.c_str(), 0777);
    EXPECT_EQ(ResolveInstanceFolder(nullptr, tmp.string(), me, error), mine);
    ASSERT_EQ(stat(mine.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    fs::remove(mine);
    fs::create_directory_symlink(open, mine);
    EXPECT_EQ(ResolveInstanceFolder(nullptr, tmp.string(), me, error), "");
    EXPECT_NE(error.find("not a directory"), std::string::npos) << error;
}

// Without a runtime folder, a /tmp folder someone else made first (a link,
// a file, another user's folder) does not turn single-instance off: the
// private folder under the home takes its place, and the notice says so.
TEST_F(InstanceChannelTest, AFolderUnderTmpThatIsNotOursGivesWayToOneUnderTheHome) {
    std::string error, notice;
    const uid_t me = geteuid();
    const fs::path tmp = dir / "tmp";
    fs::create_directory(tmp);
    const fs::path taken = tmp / ("corvink-" + std::to_string(me));
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directory(elsewhere);
    fs::create_directory_symlink(elsewhere, taken);
    const fs::path home = dir / "home";
    fs::create_directory(home);
    const std::string state = StateFolderFallback(nullptr, home.c_str());
    EXPECT_EQ(state, (home / ".local/state/corvink").string());
    EXPECT_EQ(ResolveInstanceFolder(nullptr, tmp.string(), me, error, state, &notice), state)
        << error;
    struct stat st {};
    ASSERT_EQ(lstat(state.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((home / ".local").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_NE(notice.find(taken.string()), std::string::npos) << notice;
    EXPECT_NE(notice.find(state), std::string::npos) << notice;
    // It works as the channel's folder.
    InstanceChannel channel(state);
    EXPECT_EQ(channel.start("x"), InstanceChannel::Role::kFirst) << channel.error();
    channel.close();
    // A file in the way under tmp, and XDG_STATE_HOME when set: the same.
    fs::remove(taken);
    std::ofstream(taken.string()) << "x";
    const std::string xdgState = (dir / "xdg-state").string();
    EXPECT_EQ(StateFolderFallback(xdgState.c_str(), home.c_str()), xdgState + "/corvink");
    EXPECT_EQ(
        ResolveInstanceFolder(nullptr, tmp.string(), me, error, xdgState + "/corvink", &notice),
        xdgState + "/corvink");
    // Our own folder under tmp is still the one used, with nothing said.
    fs::remove(taken);
    EXPECT_EQ(ResolveInstanceFolder(nullptr, tmp.string(), me, error, state, &notice),
              taken.string());
    EXPECT_TRUE(notice.empty());
    // A fallback that is itself not ours is refused too.
    fs::remove_all(taken);
    fs::create_directory_symlink(elsewhere, taken);
    const fs::path linked = dir / "linked-state";
    fs::create_directory_symlink(elsewhere, linked);
    EXPECT_EQ(ResolveInstanceFolder(nullptr, tmp.string(), me, error, linked.string(), &notice),
              "");
    EXPECT_FALSE(error.empty());
}

TEST_F(InstanceChannelTest, AFolderOrSocketOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    std::string error;
    const fs::path tmp = dir / "tmp";
    fs::create_directory(tmp);
    const std::string theirs = tmp.string() + "/corvink-0";
    fs::create_directory(theirs);
    chmod(theirs.c_str(), 0700);
    ASSERT_EQ(chown(theirs.c_str(), kOtherUid, kOtherUid), 0);
    EXPECT_EQ(ResolveInstanceFolder(nullptr, tmp.string(), 0, error), "");
    EXPECT_NE(error.find("another user"), std::string::npos) << error;
    // A runtime folder of another user is passed over, too.
    EXPECT_EQ(ResolveInstanceFolder(theirs.c_str(), tmp.string(), 0, error), "");

    // A socket file of another user in our folder: not taken over, not used.
    const fs::path sock = dir / "corvink.sock";
    {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, sock.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        close(fd);
    }
    ASSERT_EQ(lchown(sock.c_str(), kOtherUid, kOtherUid), 0);
    InstanceChannel channel(dir.string());
    EXPECT_EQ(channel.start("x"), InstanceChannel::Role::kUnavailable);
    EXPECT_NE(channel.error().find("another user"), std::string::npos) << channel.error();
    EXPECT_TRUE(fs::exists(sock));
}

TEST_F(InstanceChannelTest, SecondStartHandsOverAndWaitsUntilTaken) {
    InstanceChannel first(dir.string());
    ASSERT_EQ(first.start("first"), InstanceChannel::Role::kFirst) << first.error();
    struct stat st {};
    ASSERT_EQ(stat(first.socketPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string line = "-P -N12 \"/songs/曲 name/" + std::string(300, 'x') + ".bms\"";
    std::atomic<bool> done{false};
    InstanceChannel::Role role{};
    std::thread second([&] {
        InstanceChannel c(dir.string());
        role = c.start(line, 5000);
        done = true;
    });
    std::vector<std::string> got;
    // Until the running copy looks, the second start waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done);
    Serve(first, got, done);
    second.join();
    EXPECT_EQ(role, InstanceChannel::Role::kHandedOff);
    EXPECT_EQ(got, std::vector<std::string>{line});
}

TEST_F(InstanceChannelTest, ACrashedCopysSocketIsTakenOver) {
    const fs::path sock = dir / "corvink.sock";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, sock.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    close(fd);  // gone without removing its socket
    ASSERT_TRUE(fs::exists(sock));
    InstanceChannel channel(dir.string());
    EXPECT_EQ(channel.start("x"), InstanceChannel::Role::kFirst) << channel.error();
    // It answers on that path now.
    std::atomic<bool> done{false};
    InstanceChannel::Role role{};
    std::thread second([&] {
        InstanceChannel c(dir.string());
        role = c.start("y", 5000);
        done = true;
    });
    std::vector<std::string> got;
    Serve(channel, got, done);
    second.join();
    EXPECT_EQ(role, InstanceChannel::Role::kHandedOff);
    EXPECT_EQ(got, std::vector<std::string>{"y"});
}

TEST_F(InstanceChannelTest, MessagesOver64KiBAreRefusedWhole) {
    InstanceChannel server(dir.string());
    ASSERT_EQ(server.start(""), InstanceChannel::Role::kFirst);
    std::vector<std::string> got;
    auto send = [&](const std::string& bytes) {
        std::atomic<bool> done{false};
        int answer = -5;
        std::thread t([&] {
            answer = InstanceChannel::SendMessage(server.socketPath(), bytes, 5000);
            done = true;
        });
        Serve(server, got, done);
        t.join();
        return answer;
    };
    const std::string longest(kMaxHandOffBytes, 'a');
    EXPECT_EQ(send(InstanceChannel::EncodeMessage(longest)), 'A');
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], longest);
    EXPECT_EQ(send(InstanceChannel::EncodeMessage(longest + "b")), 'R');
    EXPECT_EQ(send("GET / HTTP/1.0\r\n\r\n"), 'R');  // not our message
    EXPECT_EQ(got.size(), 1u);

    // The second start reports the refusal.
    std::atomic<bool> done{false};
    InstanceChannel::Role role{};
    std::thread t([&] {
        InstanceChannel c(dir.string());
        role = c.start(std::string(kMaxHandOffBytes + 1, 'c'), 5000);
        done = true;
    });
    Serve(server, got, done);
    t.join();
    EXPECT_EQ(role, InstanceChannel::Role::kRefused);
    EXPECT_EQ(got.size(), 1u);
}

// A client socket connected to `path` (without waiting: while the listen
// queue is full, `whileFull` runs and it tries again); -1 when it failed.
int ConnectRaw(const std::string& path, const std::function<void()>& whileFull) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
        const int err = errno;
        close(fd);
        if (err != EAGAIN) return -1;
        if (whileFull) whileFull();
    }
    return -1;
}

// The answer's status byte on `fd` once it comes (0: closed without one).
int AnswerOn(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return -1;
    char c = 0;
    return recv(fd, &c, 1, 0) == 1 ? static_cast<unsigned char>(c) : 0;
}

TEST_F(InstanceChannelTest, SilentAndDrippingClientsNeverMakeAPollWait) {
    InstanceChannel server(dir.string());
    ASSERT_EQ(server.start(""), InstanceChannel::Role::kFirst);
    std::vector<std::string> got;
    int polls = 0;
    bool waited = false;
    int64_t maxCpuUs = 0;
    auto pollOnce = [&] {
        server.poll([&](const std::string& m) {
            got.push_back(m);
            return HandOffResult{};
        });
        ++polls;
        waited = waited || server.lastPoll().waits > 0;
        maxCpuUs = std::max(maxCpuUs, server.lastPoll().cpuUs);
    };
    // 24 clients that connect and say nothing, and one that sends its
    // message a byte at a time, far slower than the deadline allows.
    std::vector<int> silent;
    for (int i = 0; i < 24; ++i) {
        silent.push_back(ConnectRaw(server.socketPath(), pollOnce));
        ASSERT_GE(silent.back(), 0);
    }
    const int drip = ConnectRaw(server.socketPath(), pollOnce);
    ASSERT_GE(drip, 0);
    const std::string dripped = InstanceChannel::EncodeMessage("-Q");
    std::atomic<bool> stop{false};
    std::thread dripper([&] {
        for (std::size_t i = 0; i < dripped.size() - 1 && !stop; ++i) {
            if (send(drip, &dripped[i], 1, MSG_NOSIGNAL) != 1) return;
            for (int t = 0; t < 30 && !stop; ++t)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    // A real second start meanwhile is taken within a few polls.
    std::atomic<bool> done{false};
    InstanceChannel::Role role{};
    std::thread second([&] {
        InstanceChannel c(dir.string());
        role = c.start("-P", 5000);
        done = true;
    });
    int pollsToTake = -1;
    for (int i = 0; i < 400 && (!done || pollsToTake < 0); ++i) {
        pollOnce();
        if (!got.empty() && pollsToTake < 0) pollsToTake = polls;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    second.join();
    EXPECT_EQ(role, InstanceChannel::Role::kHandedOff);
    EXPECT_EQ(got, std::vector<std::string>{"-P"});
    EXPECT_GE(pollsToTake, 0);
    // The dripping client is dropped at its deadline, told so, and its part
    // of a message is never applied.
    int dripAnswer = -1;
    std::thread answerReader([&] { dripAnswer = AnswerOn(drip); });
    for (int i = 0; i < 500 && dripAnswer < 0; ++i) {
        pollOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    answerReader.join();
    stop = true;
    dripper.join();
    EXPECT_EQ(dripAnswer, 'T');
    EXPECT_EQ(got.size(), 1u);
    // The silent ones are dropped at theirs.
    for (int fd : silent) {
        EXPECT_EQ(AnswerOn(fd), 'T');
        close(fd);
    }
    close(drip);
    // No poll ever waited on a client, and each took little processor time.
    EXPECT_FALSE(waited);
    EXPECT_LE(maxCpuUs, 10000);
    std::printf("%d polls; the second start was taken in poll %d; the costliest poll %lld us\n",
                polls, pollsToTake, static_cast<long long>(maxCpuUs));
}

TEST_F(InstanceChannelTest, TheAnswerSaysWhatBecameOfTheCommandLine) {
    InstanceChannel server(dir.string());
    ASSERT_EQ(server.start(""), InstanceChannel::Role::kFirst);
    auto handOff = [&](const std::string& line, std::string& reason) {
        std::atomic<bool> done{false};
        InstanceChannel::Role role{};
        std::thread t([&] {
            InstanceChannel c(dir.string());
            role = c.start(line, 5000);
            reason = c.answerReason();
            done = true;
        });
        for (int i = 0; i < 300 && !done; ++i) {
            server.poll([](const std::string& m) {
                HandOffResult r;
                r.usable = m != "junk";
                if (!r.usable) r.reason = "nothing usable in " + m;
                return r;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        t.join();
        return role;
    };
    std::string reason;
    EXPECT_EQ(handOff("-P", reason), InstanceChannel::Role::kHandedOff);
    EXPECT_EQ(reason, "");
    EXPECT_EQ(handOff("junk", reason), InstanceChannel::Role::kNothingUsable);
    EXPECT_EQ(reason, "nothing usable in junk");
    EXPECT_EQ(handOff(std::string(kMaxHandOffBytes + 1, 'c'), reason),
              InstanceChannel::Role::kRefused);
    EXPECT_NE(reason.find("longer than 65536 bytes"), std::string::npos) << reason;
}

TEST_F(InstanceChannelTest, ACommandLineReportedAsNotTakenIsNeverAppliedLater) {
    InstanceChannel server(dir.string());
    ASSERT_EQ(server.start(""), InstanceChannel::Role::kFirst);
    // The running copy is busy (polls nothing) past the second start's limit.
    InstanceChannel second(dir.string());
    EXPECT_EQ(second.start("-Q", 300), InstanceChannel::Role::kNoAnswer);
    std::vector<std::string> got;
    for (int i = 0; i < 20; ++i) {
        server.poll([&](const std::string& m) {
            got.push_back(m);
            return HandOffResult{};
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(got.empty()) << got.front();
}

TEST_F(InstanceChannelTest, TheSendersLimitCoversTheConnect) {
    // A copy that holds the lock and listens but never accepts (stopped):
    // once its queue is full a connect would wait for ever.
    InstanceChannel stopped(dir.string());
    ASSERT_EQ(stopped.start(""), InstanceChannel::Role::kFirst);
    std::vector<int> queued;
    for (int fd; (fd = ConnectRaw(stopped.socketPath(), nullptr)) >= 0 && queued.size() < 64;)
        queued.push_back(fd);
    const auto t0 = std::chrono::steady_clock::now();
    InstanceChannel second(dir.string());
    EXPECT_EQ(second.start("x", 300), InstanceChannel::Role::kNoAnswer);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    for (int fd : queued) close(fd);
}

TEST_F(InstanceChannelTest, PeerCredentialCheck) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EXPECT_TRUE(PeerIsUser(fds[0], geteuid()));
    EXPECT_FALSE(PeerIsUser(fds[0], geteuid() + 1));
    close(fds[0]);
    close(fds[1]);
    int notSocket = dup(0);
    EXPECT_FALSE(PeerIsUser(notSocket, geteuid()));
    close(notSocket);
}

TEST_F(InstanceChannelTest, AnotherUsersCommandLineIsNeverApplied) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    // A folder the other user may enter, so that only the peer check stands
    // between its process and the running copy.
    chmod(dir.c_str(), 0777);
    InstanceChannel server(dir.string());
    ASSERT_EQ(server.start(""), InstanceChannel::Role::kFirst);
    chmod(server.socketPath().c_str(), 0666);
    const std::string message = InstanceChannel::EncodeMessage("-Q");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgid(kOtherUid) != 0 || setuid(kOtherUid) != 0) _exit(3);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, server.socketPath().c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(4);
        send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        char c = 0;
        const ssize_t r = recv(fd, &c, 1, 0);
        _exit(r == 0 || (r < 0 && errno == ECONNRESET) ? 0 : 5);  // closed without an answer
    }
    std::vector<std::string> got;
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        done = true;
    });
    Serve(server, got, done);
    waiter.join();
    EXPECT_TRUE(got.empty());
}

TEST_F(InstanceChannelTest, CopiesStartedTogetherLeaveExactlyOneRunning) {
    constexpr int kCopies = 6;
    std::vector<pid_t> pids;
    const auto go = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    for (int i = 0; i < kCopies; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::this_thread::sleep_until(go);
            InstanceChannel c(dir.string());
            switch (c.start("copy", 5000)) {
                case InstanceChannel::Role::kFirst: {
                    int taken = 0;
                    for (int t = 0; t < 150; ++t) {
                        c.poll([&](const std::string&) {
                            ++taken;
                            return HandOffResult{};
                        });
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                    _exit(taken == kCopies - 1 ? 10 : 11);
                }
                case InstanceChannel::Role::kHandedOff:
                    _exit(20);
                default:
                    _exit(30);
            }
        }
        pids.push_back(pid);
    }
    int first = 0, handed = 0, other = 0;
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (code == 10)
            ++first;
        else if (code == 20)
            ++handed;
        else
            ++other;
    }
    EXPECT_EQ(first, 1);
    EXPECT_EQ(handed, kCopies - 1);
    EXPECT_EQ(other, 0);
}

}  // namespace
}  // namespace cvk
