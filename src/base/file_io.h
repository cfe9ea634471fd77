#pragma once
// Small POSIX file helpers.
#include <sys/types.h>

#include <string>
#include <string_view>

namespace cvk {

// Writes all of `data` to the open descriptor, going on after interrupted or
// short writes. False on the first real failure.
bool WriteAll(int fd, std::string_view data);

// Whether a file the program writes may be reached through a symbolic link.
// Files in a chart folder come from downloaded archives: a link there is
// refused (the open fails), and a new file is created exclusively, so a
// dangling link never creates its target. The configuration folder is the
// user's own, so its files may be links.
enum class LinkRule { kFollow, kRefuse };

// Opens `path` with `flags` (O_RDONLY, O_WRONLY or O_RDWR, maybe O_APPEND or
// O_CREAT) so that the open itself never waits: a FIFO or a device is opened
// without blocking and then refused. The descriptor is returned only for a
// regular file, set back to blocking and close-on-exec; -1 otherwise, with
// errno telling why (EINVAL for a file that is not a regular one, ELOOP or
// EEXIST for a refused link). With O_CREAT and LinkRule::kRefuse a missing
// file is created with O_EXCL.
int OpenRegularFile(const std::string& path, int flags, LinkRule links, mode_t mode = 0644);

// The whole content of the regular file at `path` (links followed). False
// when it is missing, unreadable or not a regular file.
bool ReadRegularFile(const std::string& path, std::string& text);

// Appends `data` to the regular file at `path`, created when missing.
bool AppendToRegularFile(const std::string& path, std::string_view data, LinkRule links);

// Replaces the content of the regular file at `path` with `data` (created
// when missing, cut to the new length when it existed).
bool WriteRegularFile(const std::string& path, std::string_view data, LinkRule links);

// The reason text of an errno value left by the helpers above ("not a
// regular file" for EINVAL, "is a symbolic link" for ELOOP, else strerror).
std::string FileErrorText(int error);

}  // namespace cvk
