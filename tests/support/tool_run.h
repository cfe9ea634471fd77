#pragma once
// Running a command line from a test and collecting what it prints; the
// built corvink-chart in particular.
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace cvk::test {

struct ToolRun {
    bool started = false;  // the shell could be started
    int status = -1;       // the exit status, -1 when it did not exit
    std::string out;
};

// Runs `cmd` through the shell and collects its standard output.
inline ToolRun RunCommand(const std::string& cmd) {
    ToolRun r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    r.started = true;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// The built corvink-chart with `args`: its standard output, or with
// `errOnly` its standard error only.
inline ToolRun Tool(const std::string& args, bool errOnly = false) {
    return RunCommand(std::string(CORVINK_BINARY_DIR "/corvink-chart ") + args +
                      (errOnly ? " 2>&1 >/dev/null" : " 2>/dev/null"));
}

// corvink-chart dump with `args`.
inline ToolRun Dump(const std::string& args) {
    return Tool("dump " + args);
}

inline bool Has(const std::string& out, const std::string& piece) {
    return out.find(piece) != std::string::npos;
}

}  // namespace cvk::test
