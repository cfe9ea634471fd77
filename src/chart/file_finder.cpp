/*
 * Finds the real file behind a path whose separators, letter case or extension may differ from
 * what is on disk. init resolves the folder one component at a time, then collects candidates: the
 * named file alone if it exists, otherwise files with the same base name. findNext hands them out
 * one by one through foundName_, so init must run before it.
 */
#include "chart/file_finder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace cvk {

// Gives the index just after the last separator, so "a/b.wav" gives 2 and a path without a folder
// gives 0. The callers use it directly as the length of the folder part.
int32_t LastPathSeparator(const std::string& path) {
    size_t p = path.find_last_of("\\/");
    return p == std::string::npos ? 0 : static_cast<int32_t>(p + 1);
}

std::string GetFolderName(const std::string& path) {
    return path.substr(0, static_cast<size_t>(LastPathSeparator(path)));
}

std::string GetExtension(const std::string& path) {
    size_t dot = path.rfind('.');
    // A dot before the file name belongs to a folder: in "a.b/c" the dot is at 1 and the name
    // starts at 4, so there is no extension.
    if (dot == std::string::npos || static_cast<int32_t>(dot) < LastPathSeparator(path)) return {};
    return path.substr(dot + 1);
}

void clsStringVector::clear() {
    count_ = 0;
    reserve(16);
}

void clsStringVector::push_back(const std::string& str) {
    // reserve keeps one slot more than capacity_, so a count equal to the capacity still fits.
    // With capacity 16 there are 17 slots, and the 18th push grows the store to 32.
    if (count_ > capacity_) reserve(capacity_ * 2);
    items_[static_cast<size_t>(count_)] = str;
    ++count_;
}

std::string clsStringVector::at(int32_t num) const {
    if (num < 0 || num >= count_) return {};
    return items_[static_cast<size_t>(num)];
}

void clsStringVector::reserve(int32_t n) {
    capacity_ = n;
    items_.resize(static_cast<size_t>(n) + 1);
    // Shrinking drops the entries past the last slot, so the count must follow or at would read
    // beyond items_.
    if (count_ > n + 1) count_ = n + 1;
}

namespace {

// Folds only ASCII letters; other bytes, such as those of UTF-8 names, must match exactly.
bool EqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

enum class Want { kFile, kDir };

bool IsKind(const std::string& path, Want want) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    return want == Want::kDir ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

// Visible entries of a folder in name order ("" means the current folder).
std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;  // hidden entries, "." and ".."
        names.emplace_back(e->d_name);
    }
    closedir(d);
    // readdir promises no order. Sorting makes the choice repeatable when several entries differ
    // only in letter case.
    std::sort(names.begin(), names.end());
    return names;
}

// Entry of `folder` (a real path ending in "/" or empty) named `name` in any
// letter case, of the wanted kind; the exact spelling wins when it exists.
std::string MatchEntry(const std::string& folder, const std::string& name, Want want) {
    if (name.empty()) return {};
    // Names with a leading dot skip this test. "." and ".." are handled next, and other such names
    // find nothing because ListFolder leaves hidden entries out.
    if (name[0] != '.' && IsKind(folder + name, want)) return name;
    if (name == "." || name == "..") return IsKind(folder + name, Want::kDir) ? name : "";
    for (const std::string& entry : ListFolder(folder))
        if (EqualsNoCase(entry, name) && IsKind(folder + entry, want)) return entry;
    return {};
}

// Resolves the folder part of a chart path (either separator, any letter case)
// to a real folder ending in "/"; false when some component does not exist.
bool ResolveFolder(const std::string& folderPart, std::string& real) {
    real.clear();
    size_t i = 0;
    if (!folderPart.empty() && (folderPart[0] == '/' || folderPart[0] == '\\')) {
        real.assign(1, '/');
        i = 1;
    }
    while (i < folderPart.size()) {
        size_t j = folderPart.find_first_of("\\/", i);
        if (j == std::string::npos) j = folderPart.size();
        std::string comp = folderPart.substr(i, j - i);
        i = j + 1;
        // Doubled or trailing separators give empty components, which are skipped.
        if (comp.empty()) continue;
        std::string entry = MatchEntry(real, comp, Want::kDir);
        if (entry.empty()) return false;
        // Adds the spelling found on disk, since the next component is looked up inside this path:
        // "Songs\A" may become "songs/" and then "songs/a/".
        real += entry + "/";
    }
    return true;
}

}  // namespace

std::string clsFileFinder::stripExtension(const std::string& path) {
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || static_cast<int32_t>(dot) < LastPathSeparator(path))
        return path;
    return path.substr(0, dot);
}

// Returns true even when the folder or file is not found; an empty foundName_ tells the caller so.
// The old results are cleared first, so nothing from an earlier path remains.
bool clsFileFinder::init(const std::string& fullPath) {
    originPath_ = fullPath;
    folderPath_.clear();
    foundName_.clear();
    candidates_.clear();
    next_ = 0;
    std::string realFolder;
    if (!ResolveFolder(GetFolderName(fullPath), realFolder)) return true;
    folderPath_ = realFolder;
    const std::string name = fullPath.substr(static_cast<size_t>(LastPathSeparator(fullPath)));
    std::string exact = MatchEntry(realFolder, name, Want::kFile);
    if (!exact.empty()) {
        candidates_.push_back(exact);
    } else {
        // Same base name with any extension (or none), in name order.
        const std::string base = stripExtension(name);
        // For "song.wav" the base is "song": "Song.ogg" and "song" are taken, but "song2.ogg" is
        // not, as the character after the base must be a dot.
        for (const std::string& entry : ListFolder(realFolder)) {
            if (entry.size() < base.size()) continue;
            if (!EqualsNoCase(entry.substr(0, base.size()), base)) continue;
            if (entry.size() > base.size() && entry[base.size()] != '.') continue;
            if (IsKind(realFolder + entry, Want::kFile)) candidates_.push_back(entry);
        }
    }
    findNext();
    return true;
}

// After the last candidate the name becomes empty and next_ stays put, so further calls keep
// giving an empty name.
void clsFileFinder::findNext() {
    foundName_ = next_ < candidates_.size() ? candidates_[next_++] : std::string();
}

}  // namespace cvk
