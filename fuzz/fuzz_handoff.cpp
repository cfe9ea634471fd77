// libFuzzer target for the hand-off's message framing, both ways. Even
// first byte: the rest is what a client sends the running copy, in chunks
// the second byte sizes, served by the real channel until it answers or
// drops the connection (every command line delivered must be whole and
// within the size bound). Odd: the rest is what a running copy answers a
// second start, read by the real sender. Anything but an answer, a drop or
// a refusal (a crash, a sanitizer report, a connection never finished) is
// a finding.
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "platform/instance_channel.h"

namespace {

std::string TempFolder() {
    char tmpl[] = "/tmp/cvk-fuzz-handoff-XXXXXX";
    return mkdtemp(tmpl) ? std::string(tmpl) : std::string("/tmp");
}

cvk::InstanceChannel& Server() {
    static cvk::InstanceChannel* server = [] {
        auto* s = new cvk::InstanceChannel(TempFolder());
        if (s->start("") != cvk::InstanceChannel::Role::kFirst) abort();
        // Whatever has not arrived whole by the next poll is dropped: the
        // client has sent all it will before the server looks.
        s->setMessageDeadline(0);
        return s;
    }();
    return *server;
}

int Connect(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) abort();
    return fd;
}

void ClientToRunningCopy(const uint8_t* data, size_t size) {
    cvk::InstanceChannel& server = Server();
    const std::size_t chunk = size > 0 ? std::size_t(data[0]) * 64 + 1 : 1;
    const std::string bytes(reinterpret_cast<const char*>(data) + (size > 0), size - (size > 0));
    const int fd = Connect(server.socketPath());
    auto deliver = [](const std::string& line) {
        if (line.size() > cvk::kMaxHandOffBytes) abort();
        return cvk::HandOffResult{line.size() % 2 == 0, line.substr(0, 16)};
    };
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t w =
            send(fd, bytes.data() + sent, std::min(chunk, bytes.size() - sent), MSG_NOSIGNAL);
        if (w > 0) {
            sent += std::size_t(w);
            continue;
        }
        if (w < 0 && errno == EAGAIN) {
            server.poll(deliver);  // reads what is there (or drops it: then send fails)
            continue;
        }
        break;  // the copy has finished with the connection
    }
    for (int i = 0; i < 100; ++i) {
        server.poll(deliver);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
            close(fd);
            server.poll(deliver);
            return;
        }
    }
    abort();  // the running copy never finished with a connection
}

void RunningCopyToSender(const uint8_t* data, size_t size) {
    static const std::string folder = TempFolder();
    static const std::string path = folder + "/fake.sock";
    static int listener = [] {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0)
            abort();
        return fd;
    }();
    const std::string answer(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::thread copy([&] {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) return;
        char buf[64];
        (void)recv(fd, buf, sizeof buf, 0);
        (void)send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        close(fd);
    });
    std::string reason;
    const int status = cvk::InstanceChannel::SendMessage(
        path, cvk::InstanceChannel::EncodeMessage("-P"), 5000, &reason);
    copy.join();
    if (reason.size() > cvk::kMaxReasonBytes) abort();
    if (status == -1 && !answer.empty()) abort();  // an answer was there to read
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] % 2 == 0)
        ClientToRunningCopy(data + 1, size - 1);
    else
        RunningCopyToSender(data, size);
    return 0;
}
