#pragma once
// Path procedures, the growable string list and the file finder that turns a
// file name written in a chart into the files that actually exist.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace cvk {

// 1-based position of the last "\" or "/", 0 when there is none.
int32_t LastPathSeparator(const std::string& path);
// The folder with its trailing separator; empty when there is no separator.
std::string GetFolderName(const std::string& path);
// Everything after the last "." that follows the last separator; else empty.
std::string GetExtension(const std::string& path);
// An existing regular file (links followed) at exactly this path. Wildcard
// characters are ordinary characters here: "*.bms" names no file.
bool IsRegularFile(const std::string& path);

// The real folder a chart names (either separator, any letter case, as the
// file finder resolves it), ending in "/"; false when it does not exist.
// A folder that exists exactly as written is taken as it is.
bool ResolveChartFolder(const std::string& folder, std::string& real);

class clsStringVector {
  public:
    clsStringVector() { clear(); }
    void clear();
    void push_back(const std::string& str);
    int32_t size() const { return count_; }
    std::string at(int32_t num) const;
    int32_t capacity() const { return capacity_; }

  private:
    void reserve(int32_t n);
    std::vector<std::string> items_;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

// Folder listings kept for the length of one chart load, so that a chart
// naming a thousand files in one folder lists that folder once. Visible
// entries only, in name order.
class clsFolderCache {
  public:
    struct Entry {
        std::string name;
        std::string upper;  // ASCII letters upper-cased, for case-blind matching
        bool isFile = false;
        bool isFolder = false;
    };
    // `folder` is a real path ending in "/" or empty (the current folder).
    const std::vector<Entry>& list(const std::string& folder);
    void clear() { folders_.clear(); }

  private:
    std::unordered_map<std::string, std::vector<Entry>> folders_;
};

// Charts come from Windows: names use "\" or "/" and need not match the disk's
// letter case. Each path component is matched case-insensitively; hidden files
// and folders are skipped; candidates come in name order so loads repeat.
class clsFileFinder {
  public:
    // With a cache, folder listings are taken from (and kept in) it.
    bool init(const std::string& fullPath, clsFolderCache* cache = nullptr);
    void findNext();
    bool isExist() const { return !foundName_.empty(); }
    std::string getFullPath() const { return folderPath_ + foundName_; }
    const std::string& getOrigin() const { return originPath_; }

  private:
    static std::string stripExtension(const std::string& path);
    std::string folderPath_;
    std::string foundName_;
    std::string originPath_;
    std::vector<std::string> candidates_;
    size_t next_ = 0;
};

}  // namespace cvk
