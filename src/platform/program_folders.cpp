#include "platform/program_folders.h"

#include <sys/stat.h>

#include <cerrno>

namespace cvk {

namespace {

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

ProgramFolders ResolveProgramFolders(const std::string& exeFolder, const char* xdgConfigHome,
                                     const char* home) {
    ProgramFolders f;
    f.data = f.config = exeFolder;
    if (IsDirectory(exeFolder + "image")) return f;
    // <prefix>/bin/ -> <prefix>/share/corvink/
    std::string bin = exeFolder;
    while (bin.size() > 1 && bin.back() == '/') bin.pop_back();
    const std::size_t slash = bin.rfind('/');
    if (slash == std::string::npos || bin.substr(slash + 1) != "bin") return f;
    const std::string share = bin.substr(0, slash + 1) + "share/corvink/";
    if (!IsDirectory(share)) return f;
    std::string config;
    if (xdgConfigHome && xdgConfigHome[0] == '/')
        config = xdgConfigHome;
    else if (home && home[0] == '/')
        config = std::string(home) + "/.config";
    else
        return f;  // nowhere of the user's own to write: stay in place
    while (config.size() > 1 && config.back() == '/') config.pop_back();
    f.data = share;
    f.config = config + "/corvink/";
    f.installed = true;
    return f;
}

bool MakeFolders(const std::string& folder) {
    std::string path;
    std::size_t i = 0;
    while (i <= folder.size()) {
        const std::size_t next = folder.find('/', i);
        const std::size_t end = next == std::string::npos ? folder.size() : next;
        path = folder.substr(0, end);
        if (!path.empty() && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (next == std::string::npos) break;
        i = next + 1;
    }
    return IsDirectory(folder);
}

}  // namespace cvk
