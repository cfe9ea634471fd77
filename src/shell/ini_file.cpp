#include "shell/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/file_io.h"
#include "base/text.h"

namespace cvk {

namespace {

struct Line {
    std::string_view body;  // without its line end
    std::string_view eol;   // "\r\n", "\n" or "" for a last line without one
};

std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) {
            lines.push_back({text.substr(pos), {}});
            break;
        }
        std::size_t end = nl;
        if (end > pos && text[end - 1] == '\r') --end;
        lines.push_back({text.substr(pos, end - pos), text.substr(end, nl + 1 - end)});
        pos = nl + 1;
    }
    return lines;
}

bool SameName(std::string_view a, std::string_view b) {
    return EqualsIgnoreCase(TrimBlanks(a), TrimBlanks(b));
}

// The section name of a header line "[name]", or false.
bool SectionName(std::string_view body, std::string_view& name) {
    std::string_view t = TrimBlanks(body);
    if (t.empty() || t.front() != '[') return false;
    std::size_t close = t.find(']');
    name = close == std::string_view::npos ? t.substr(1) : t.substr(1, close - 1);
    return true;
}

// Key and value of an entry line "key=value", or false.
bool Entry(std::string_view body, std::string_view& key, std::string_view& value) {
    std::size_t eq = body.find('=');
    if (eq == std::string_view::npos) return false;
    key = TrimBlanks(body.substr(0, eq));
    value = TrimBlanks(body.substr(eq + 1));
    return true;
}

}  // namespace

std::string IniGetValue(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view def) {
    bool inSection = false, sectionSeen = false;
    for (const Line& line : SplitLines(text)) {
        std::string_view name;
        if (SectionName(line.body, name)) {
            // Only the first section of a name counts, as with the profile functions.
            if (inSection) break;
            inSection = !sectionSeen && SameName(name, section);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection) continue;
        std::string_view k, v;
        if (!Entry(line.body, k, v) || !SameName(k, key)) continue;
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        return std::string(v);
    }
    return std::string(def);
}

std::string IniSetValue(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value) {
    const std::vector<Line> lines = SplitLines(text);
    std::string entry = std::string(TrimBlanks(key)) + "=" + std::string(value);

    // Find the first section of that name and, inside it, the key or the
    // last non-blank line.
    std::size_t header = lines.size(), keyLine = lines.size(), lastEntry = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view name;
        if (SectionName(lines[i].body, name)) {
            if (header != lines.size()) break;
            if (SameName(name, section)) {
                header = i;
                lastEntry = i;
            }
            continue;
        }
        if (header == lines.size()) continue;
        if (!TrimBlanks(lines[i].body).empty()) lastEntry = i;
        std::string_view k, v;
        if (Entry(lines[i].body, k, v) && SameName(k, key)) {
            keyLine = i;
            break;
        }
    }

    std::string out;
    out.reserve(text.size() + entry.size() + section.size() + 8);
    auto emit = [&out](std::string_view body, std::string_view eol) {
        out.append(body);
        out.append(eol);
    };
    if (header == lines.size()) {
        out.append(text);
        if (!out.empty() && out.back() != '\n') out.append("\r\n");
        out.append("[").append(TrimBlanks(section)).append("]\r\n");
        out.append(entry).append("\r\n");
        return out;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == keyLine) {
            emit(entry, lines[i].eol.empty() ? std::string_view("\r\n") : lines[i].eol);
            continue;
        }
        if (keyLine == lines.size() && i == lastEntry) {
            emit(lines[i].body, lines[i].eol.empty() ? std::string_view("\r\n") : lines[i].eol);
            emit(entry, "\r\n");
            continue;
        }
        emit(lines[i].body, lines[i].eol);
    }
    return out;
}

std::string IniLimitValue(std::string value, std::size_t maxChars) {
    const std::size_t nul = value.find('\0');
    if (nul != std::string::npos) value.resize(nul);
    if (value.size() <= maxChars) return value;
    std::size_t cut = maxChars;
    // When the cut falls inside a UTF-8 character (a lead byte at most three
    // bytes back whose sequence runs past the cut), the whole character goes.
    // Other bytes (text in a legacy code page) are cut where they stand.
    auto byte = [&value](std::size_t i) { return static_cast<unsigned char>(value[i]); };
    if ((byte(cut) & 0xC0) == 0x80) {
        for (std::size_t back = 1; back <= 3 && back <= cut; ++back) {
            const unsigned char b = byte(cut - back);
            if ((b & 0xC0) == 0x80) continue;
            const std::size_t len = b >= 0xF0 && b <= 0xF7   ? 4
                                    : b >= 0xE0 && b <= 0xEF ? 3
                                    : b >= 0xC2 && b <= 0xDF ? 2
                                                             : 0;
            if (len > back) cut -= back;
            break;
        }
    }
    value.resize(cut);
    return value;
}

namespace {
// A FIFO or device named cvk.ini is not read (opening it could wait for
// ever) and counts as a file that exists but cannot be read.
bool ReadWholeFile(const std::string& path, std::string& text) {
    return ReadRegularFile(path, text);
}
}  // namespace

std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view def) {
    std::string text;
    if (!ReadWholeFile(path, text)) text.clear();
    return IniLimitValue(IniGetValue(text, section, key, def));
}

namespace {
// A line break in a value, key or section would add lines of its own; a
// value is cut at its first NUL.
bool IsWritableEntry(std::string_view section, std::string_view key, std::string_view& value) {
    if (value.find_first_of("\r\n") != std::string_view::npos ||
        key.find_first_of("\r\n=") != std::string_view::npos ||
        section.find_first_of("\r\n]") != std::string_view::npos)
        return false;
    const std::size_t nul = value.find('\0');
    if (nul != std::string_view::npos) value = value.substr(0, nul);
    return true;
}

// The file's text to change; false when it exists but cannot be read (it
// must not be replaced by one holding only the new keys).
bool ReadForUpdate(const std::string& path, std::string& text) {
    if (ReadWholeFile(path, text)) return true;
    text.clear();
    return access(path.c_str(), F_OK) != 0;
}
}  // namespace

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
    if (!IsWritableEntry(section, key, value)) return false;
    std::string text;
    if (!ReadForUpdate(path, text)) return false;
    return ReplaceFileAtomically(path, IniSetValue(text, section, key, value));
}

bool WriteProfileStrings(const std::string& path, const std::vector<IniEntry>& entries) {
    std::string text;
    if (!ReadForUpdate(path, text)) return false;
    bool all = true;
    for (const IniEntry& e : entries) {
        std::string_view value = e.value;
        if (!IsWritableEntry(e.section, e.key, value)) {
            all = false;
            continue;
        }
        text = IniSetValue(text, e.section, e.key, value);
    }
    return ReplaceFileAtomically(path, text) && all;
}

namespace {
// The file a path names once symbolic links are followed (a link to a link
// included; a relative link counts from its own folder). The path itself when
// it is no link; a dangling link gives the path its target would have. False
// for a chain of links that never ends.
bool FollowLinks(std::string path, std::string& target) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = path;
            return true;
        }
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) return false;
        link.resize(static_cast<std::size_t>(n));
        if (link.empty()) return false;
        if (link.front() != '/') {
            const std::size_t slash = path.rfind('/');
            link = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
        }
        path = std::move(link);
    }
    return false;
}
}  // namespace

bool ReplaceFileAtomically(const std::string& path, std::string_view content) {
    // A settings file kept elsewhere through a symbolic link stays a link:
    // the new text replaces the file it points to, through a temporary file
    // in that file's folder.
    std::string target;
    if (!FollowLinks(path, target)) return false;
    // A read-only file is not replaced, as a write to it would fail. The
    // write bits are looked at as well as access(), which lets root write
    // anything.
    struct stat st {};
    const bool exists = stat(target.c_str(), &st) == 0;
    // Only a regular file is replaced: a FIFO, device or folder stays as it is.
    if (exists && !S_ISREG(st.st_mode)) return false;
    if (exists && ((st.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0)) return false;
    std::string tmpl = target + ".XXXXXX";
    int fd = mkstemp(tmpl.data());
    if (fd < 0) return false;
    bool ok = true;
    // Keep the permissions of the file being replaced; a new file gets the
    // usual 0644.
    const mode_t mode = exists ? (st.st_mode & 07777) : 0644;
    if (fchmod(fd, mode) != 0) ok = false;
    if (ok && !WriteAll(fd, content)) ok = false;
    if (ok && fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    if (ok && rename(tmpl.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) unlink(tmpl.c_str());
    return ok;
}

}  // namespace cvk
