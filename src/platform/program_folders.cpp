/*
 * Works out whether the program runs in place or installed, and so where data and settings live.
 * ResolveProgramFolders only looks at the disk; the home folder it takes last can come from
 * PasswdHome, and MakeFolders does the creating.
 */
#include "platform/program_folders.h"

#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace cvk {

namespace {

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

ProgramFolders ResolveProgramFolders(const std::string& exeFolder, const char* xdgConfigHome,
                                     const char* home, const char* passwdHome) {
    ProgramFolders f;
    f.data = f.config = exeFolder;
    // An image/ folder beside the executable wins, even when that folder is named bin.
    if (IsDirectory(exeFolder + "image")) return f;
    // <prefix>/bin/ -> <prefix>/share/corvink/
    std::string bin = exeFolder;
    while (bin.size() > 1 && bin.back() == '/') bin.pop_back();
    const std::size_t slash = bin.rfind('/');
    if (slash == std::string::npos || bin.substr(slash + 1) != "bin") return f;
    // For "/usr/bin/" the trimmed path has its last slash at 4, giving "/usr/share/corvink/".
    const std::string share = bin.substr(0, slash + 1) + "share/corvink/";
    if (!IsDirectory(share)) return f;
    f.data = share;
    f.installed = true;
    std::string config;
    // An empty or relative value fails this test and falls through to the next candidate.
    if (xdgConfigHome && xdgConfigHome[0] == '/') {
        config = xdgConfigHome;
    } else if (home && home[0] == '/') {
        config = std::string(home) + "/.config";
    } else if (passwdHome && passwdHome[0] == '/') {
        config = std::string(passwdHome) + "/.config";
    } else {
        // Nowhere of the user's own: the data as installed, no settings kept
        // (never the program's own folders, which are not the user's).
        f.config.clear();
        f.keepsSettings = false;
        return f;
    }
    while (config.size() > 1 && config.back() == '/') config.pop_back();
    f.config = config + "/corvink/";
    return f;
}

std::string PasswdHome(uid_t uid) {
    std::vector<char> buf(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A missing entry returns 0 with `found` null, so both are checked. The strings lie in `buf`,
    // hence the copy on return.
    if (getpwuid_r(uid, &entry, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    return found->pw_dir;
}

bool MakeFolders(const std::string& folder) {
    std::string path;
    std::size_t i = 0;
    while (i <= folder.size()) {
        const std::size_t next = folder.find('/', i);
        const std::size_t end = next == std::string::npos ? folder.size() : next;
        path = folder.substr(0, end);
        // "/a/b/" tries "/a", "/a/b", then "/a/b/"; the empty piece before the first slash is
        // skipped.
        if (!path.empty() && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (next == std::string::npos) break;
        i = next + 1;
    }
    // EEXIST also comes from a plain file, so the result is checked.
    return IsDirectory(folder);
}

}  // namespace cvk
