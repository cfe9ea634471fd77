/*
 * Finds the file on disk that a path written in a chart refers to, and holds the path helpers and
 * string list beside it. A search splits the path at its last separator, resolves the folder one
 * component at a time against directory listings, then matches the name in the final folder. If
 * the name itself is absent, files sharing its base name become the candidates, handed out one by
 * one. Listings come from the caller's clsFolderCache, or from a store that lasts for one search,
 * so neither reads a folder twice.
 */
#include "base/file_finder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/text.h"

namespace cvk {

// Being 1-based, the result is also the length of the folder part: "bgm/a.wav" gives 4, and the
// first 4 characters are "bgm/".
int32_t LastPathSeparator(const std::string& path) {
    size_t p = path.find_last_of("\\/");
    return p == std::string::npos ? 0 : static_cast<int32_t>(p + 1);
}

std::string GetFolderName(const std::string& path) {
    return path.substr(0, static_cast<size_t>(LastPathSeparator(path)));
}

std::string GetExtension(const std::string& path) {
    size_t dot = path.rfind('.');
    // The dot index is 0-based and the separator position 1-based, so "less than" means the dot
    // lies in the folder part: "v1.2/kick" has its dot at 2 and its separator at 5, and yields no
    // extension.
    if (dot == std::string::npos || static_cast<int32_t>(dot) < LastPathSeparator(path)) return {};
    return path.substr(dot + 1);
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void clsStringVector::clear() {
    // The old strings stay in their slots until overwritten; at() hides them by checking count_.
    count_ = 0;
    reserve(16);
}

void clsStringVector::push_back(const std::string& str) {
    // items_ has capacity_ + 1 slots, so index capacity_ is still valid: with capacity 16 the 17th
    // string fits, and the 18th doubles the capacity first.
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
    if (count_ > n + 1) count_ = n + 1;
}

namespace {

void StatKind(const std::string& path, bool& isFile, bool& isFolder) {
    struct stat st;
    isFile = isFolder = false;
    if (stat(path.c_str(), &st) != 0) return;
    isFile = S_ISREG(st.st_mode);
    isFolder = S_ISDIR(st.st_mode);
}

// A folder that cannot be opened gives an empty list, just like an empty one. The name is appended
// directly to `folder`, which must therefore end in "/" or be empty.
std::vector<clsFolderCache::Entry> ReadFolder(const std::string& folder) {
    std::vector<clsFolderCache::Entry> entries;
    DIR* d = opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return entries;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;  // hidden entries, "." and ".."
        clsFolderCache::Entry entry;
        entry.name = e->d_name;
        entry.upper = UpperAscii(entry.name);
        if (e->d_type == DT_REG) {
            entry.isFile = true;
        } else if (e->d_type == DT_DIR) {
            entry.isFolder = true;
        } else {  // links and file systems without types
            StatKind(folder + entry.name, entry.isFile, entry.isFolder);
        }
        entries.push_back(std::move(entry));
    }
    closedir(d);
    // Charts come from file systems that list names without regard to case:
    // order by the upper-case form (kick.ogg before kick.WAV), and only names
    // alike in it by their bytes.
    std::sort(entries.begin(), entries.end(),
              [](const clsFolderCache::Entry& a, const clsFolderCache::Entry& b) {
                  if (a.upper != b.upper) return a.upper < b.upper;
                  return a.name < b.name;
              });
    return entries;
}

// One search's view of the folders: through the cache when there is one.
class FolderLister {
  public:
    explicit FolderLister(clsFolderCache* cache) : cache_(cache) {}
    // The returned reference stays valid while other folders are added, since an unordered_map
    // does not move its elements when it grows.
    const std::vector<clsFolderCache::Entry>& list(const std::string& folder) {
        if (cache_) return cache_->list(folder);
        auto it = local_.find(folder);
        if (it == local_.end()) it = local_.emplace(folder, ReadFolder(folder)).first;
        return it->second;
    }

  private:
    clsFolderCache* cache_;
    std::unordered_map<std::string, std::vector<clsFolderCache::Entry>> local_;
};

enum class Want { kFile, kDir };

// Entry of `folder` (a real path ending in "/" or empty) named `name` in any
// letter case, of the wanted kind; the exact spelling wins when it exists,
// else the first match in byte order.
std::string MatchEntry(FolderLister& lister, const std::string& folder, const std::string& name,
                       Want want) {
    if (name.empty()) return {};
    // Listings leave out names that start with a dot, so these two are checked on disk instead.
    if (name == "." || name == "..") {
        bool f, dir;
        StatKind(folder + name, f, dir);
        return want == Want::kDir && dir ? name : std::string();
    }
    if (name[0] == '.') return {};  // hidden
    const std::string upper = UpperAscii(name);
    const clsFolderCache::Entry* found = nullptr;
    for (const clsFolderCache::Entry& e : lister.list(folder)) {
        if (e.upper != upper) continue;
        if (want == Want::kFile ? !e.isFile : !e.isFolder) continue;
        if (e.name == name) return name;
        if (!found) found = &e;
    }
    return found ? found->name : std::string();
}

// Resolves the folder part of a chart path (either separator, any letter case)
// to a real folder ending in "/"; false when some component does not exist.
bool ResolveFolder(FolderLister& lister, const std::string& folderPart, std::string& real) {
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
        // Doubled separators, as in "a//b", count as one.
        if (comp.empty()) continue;
        std::string entry = MatchEntry(lister, real, comp, Want::kDir);
        if (entry.empty()) return false;
        real += entry + "/";
    }
    return true;
}

}  // namespace

bool ResolveChartFolder(const std::string& folder, std::string& real) {
    std::string exact = folder;
    for (char& ch : exact)
        if (ch == '\\') ch = '/';
    struct stat st {};
    // One stat call spares listing every parent folder, and it also accepts hidden folders, which
    // the component search skips. An empty path goes on to the search, which succeeds with an
    // empty result.
    if (!exact.empty() && ::stat(exact.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        real = exact.back() == '/' ? exact : exact + "/";
        return true;
    }
    FolderLister lister(nullptr);
    return ResolveFolder(lister, folder, real);
}

const std::vector<clsFolderCache::Entry>& clsFolderCache::list(const std::string& folder) {
    auto it = folders_.find(folder);
    if (it == folders_.end()) it = folders_.emplace(folder, ReadFolder(folder)).first;
    return it->second;
}

std::string clsFileFinder::stripExtension(const std::string& path) {
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || static_cast<int32_t>(dot) < LastPathSeparator(path))
        return path;
    return path.substr(0, dot);
}

// Returns true even when nothing is found; isExist() gives the outcome. The first candidate is
// already selected on return, and findNext moves to the following ones.
bool clsFileFinder::init(const std::string& fullPath, clsFolderCache* cache) {
    originPath_ = fullPath;
    folderPath_.clear();
    foundName_.clear();
    candidates_.clear();
    next_ = 0;
    FolderLister lister(cache);
    std::string realFolder;
    // folderPath_ and foundName_ are still empty here, so a missing folder leaves no partial path
    // behind.
    if (!ResolveFolder(lister, GetFolderName(fullPath), realFolder)) return true;
    folderPath_ = realFolder;
    const std::string name = fullPath.substr(static_cast<size_t>(LastPathSeparator(fullPath)));
    std::string exact = MatchEntry(lister, realFolder, name, Want::kFile);
    if (!exact.empty()) {
        candidates_.push_back(exact);
    } else {
        // Same base name with any extension (or none), in name order.
        const std::string base = UpperAscii(stripExtension(name));
        for (const clsFolderCache::Entry& e : lister.list(realFolder)) {
            if (!e.isFile || e.upper.size() < base.size()) continue;
            if (e.upper.compare(0, base.size(), base) != 0) continue;
            // The base name must end at a dot or at the end of the entry: for a missing
            // "kick.wav", "kick.ogg" and "kick" qualify but "kick2.wav" does not. An empty base
            // matches nothing, as listed names never start with a dot.
            if (e.upper.size() > base.size() && e.upper[base.size()] != '.') continue;
            candidates_.push_back(e.name);
        }
    }
    findNext();
    return true;
}

void clsFileFinder::findNext() {
    // Past the last candidate the name becomes empty, which makes isExist() false and ends a
    // caller's loop; further calls keep it so.
    foundName_ = next_ < candidates_.size() ? candidates_[next_++] : std::string();
}

}  // namespace cvk
