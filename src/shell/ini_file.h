#pragma once
// An INI reader and writer with the rules of the Windows profile-string
// functions: section and key names match without regard to ASCII letter
// case, spaces around names and values are dropped, a value in double quotes
// is read without them, lines may end in CR LF or LF, and everything that is
// not the key being written stays as it is. Files are replaced through a
// temporary file in the same folder and a rename, so a crash never leaves a
// half-written file behind.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cvk {

// The most characters a read returns.
inline constexpr std::size_t kIniMaxValueChars = 127;

// The value of `key` in `section` of INI text, or `def` when there is none.
// Not shortened.
std::string IniGetValue(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view def);

// The text with `key` in `section` set to `value`: an existing key line is
// replaced, a new key goes after the last entry of its section, a new section
// is added at the end. New lines end in CR LF.
std::string IniSetValue(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value);

// Cuts a read value to at most `maxChars` bytes and to the text before its
// first NUL; a UTF-8 character is never split (the cut moves before it).
std::string IniLimitValue(std::string value, std::size_t maxChars = kIniMaxValueChars);

// Reads a value from the file at `path` (a missing file reads as empty), cut
// by IniLimitValue.
std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view def);

// Sets a value in the file at `path`, creating file and section as needed.
// False when the file cannot be written (it then stays as it was) or when
// the value holds a line break, which would add lines of its own.
bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);

// One key to set.
struct IniEntry {
    std::string section, key, value;
};

// Sets every entry in the file at `path`, in their order, as
// WriteProfileString would one after another, with one read of the file,
// one write and one flush to disk. An entry WriteProfileString would refuse
// (a line break in it) is left out and the others are written. False when
// one was left out or the file could not be written (it then stays as it
// was).
bool WriteProfileStrings(const std::string& path, const std::vector<IniEntry>& entries);

// Replaces the file at `path` with `content` through a temporary file in the
// same folder and a rename. When `path` is a symbolic link, the file it points
// to is replaced (the temporary file goes beside it) and the link stays. A
// read-only file is not replaced, nor anything that is not a regular file. False on any failure;
// the old file is kept.
bool ReplaceFileAtomically(const std::string& path, std::string_view content);

}  // namespace cvk
