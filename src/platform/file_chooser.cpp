/*
 * Runs an external chooser program as a child process and takes the chosen path from its standard
 * output. ZenityArguments builds the argument list; chooseExistingFile spawns the child, polls the
 * pipe in short slices so that the caller's callback keeps running, then reaps the child and
 * checks its answer. open_ holds the child's process id from the spawn until the child has been
 * reaped, which lets closeOpenDialog signal it during the wait.
 */
#include "platform/file_chooser.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "base/file_finder.h"
#include "base/text.h"

extern char** environ;

namespace cvk {

std::vector<std::string> ZenityArguments(const std::string& title, const std::string& preset,
                                         const std::vector<FileFilter>& filters) {
    std::vector<std::string> args = {"--file-selection", "--title=" + title};
    if (!preset.empty()) args.push_back("--filename=" + preset);
    for (const FileFilter& f : filters) {
        // A filter named "Charts" with the pattern "*.abc" becomes "Charts | *.abc *.ABC". A
        // pattern that upper-casing leaves unchanged is listed once.
        std::string filterText = f.name + " |";
        for (const std::string& p : f.patterns) {
            filterText += ' ' + p;
            const std::string up = UpperAscii(p);
            if (up != p) filterText += ' ' + up;
        }
        args.push_back("--file-filter=" + filterText);
    }
    return args;
}

bool ZenityFileChooser::chooseExistingFile(const std::string& title, const std::string& preset,
                                           const std::vector<FileFilter>& filters,
                                           std::string& chosen,
                                           const std::function<void()>& whileWaiting) {
    std::vector<std::string> args = ZenityArguments(title, preset, filters);
    args.insert(args.begin(), program_);
    // These pointers lead into the strings of `args`, so `args` must not change until the spawn
    // has returned.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 leaves close-on-exec off for descriptor 1, so the child keeps just that copy of the
    // pipe. The parent closes its own write end below; otherwise the read loop would never see end
    // of file.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The dialog gets a process group of its own, so that closing it ends
    // whatever it started too (a wrapper script's children would otherwise
    // live on, holding our pipe and the terminal's).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group numbered like the child's pid, which is why kill(-pid) reaches the
    // whole group.
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program_.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return false;
    }
    open_ = pid;
    std::string text;
    char buf[4096];
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        // The timeout sets the pace of the callback: about every 50 ms while the dialog is silent.
        const int ready = ::poll(&p, 1, 50);
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            if (whileWaiting) {
                try {
                    whileWaiting();
                } catch (...) {
                    // Leaving for good (the program ends): the dialog goes too.
                    ::kill(-pid, SIGTERM);
                    ::close(out[0]);
                    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                    }
                    open_ = 0;
                    throw;
                }
            }
            continue;
        }
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, std::size_t(n));
        if (text.size() > 65536) break;  // no path is this long
    }
    ::close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    open_ = 0;
    // A non-zero exit or death by a signal counts as no choice, and `chosen` keeps its old value.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // The dialog is asked for an existing file; what it answers is checked too.
    if (text.empty() || !IsRegularFile(text)) return false;
    chosen = text;
    return true;
}

void ZenityFileChooser::closeOpenDialog() {
    // This only signals; the waiting chooseExistingFile still reaps the child. The test matters
    // because kill with 0 would address the caller's own process group.
    if (open_ > 0) ::kill(-open_, SIGTERM);
}

}  // namespace cvk
