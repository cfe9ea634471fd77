#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cvk {

bool WriteAll(int fd, std::string_view data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

int OpenNonBlocking(const std::string& path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    } while (fd < 0 && errno == EINTR);
    // A FIFO without a reader (or a device without its hardware) answers a
    // non-blocking open for writing with ENXIO: not a regular file either.
    if (fd < 0 && errno == ENXIO) errno = EINVAL;
    return fd;
}

// Keeps `fd` only when it is a regular file, then makes it blocking again.
int KeepRegular(int fd) {
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    const int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

}  // namespace

int OpenRegularFile(const std::string& path, int flags, LinkRule links, mode_t mode) {
    if (links == LinkRule::kFollow) return KeepRegular(OpenNonBlocking(path, flags, mode));
    // A link as the last component fails with ELOOP. A missing file is made
    // with O_EXCL, which never follows a link either (a dangling one gives
    // EEXIST); a file that appears between the two opens is opened again.
    const int plain = (flags & ~(O_CREAT | O_EXCL)) | O_NOFOLLOW;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = OpenNonBlocking(path, plain, 0);
        if (fd >= 0 || errno != ENOENT || !(flags & O_CREAT)) return KeepRegular(fd);
        fd = OpenNonBlocking(path, plain | O_CREAT | O_EXCL, mode);
        if (fd >= 0 || errno != EEXIST) return KeepRegular(fd);
    }
    return -1;
}

bool ReadRegularFile(const std::string& path, std::string& text) {
    const int fd = OpenRegularFile(path, O_RDONLY, LinkRule::kFollow);
    if (fd < 0) return false;
    std::string out;
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    if (ok) text = std::move(out);
    return ok;
}

bool AppendToRegularFile(const std::string& path, std::string_view data, LinkRule links) {
    const int fd = OpenRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, links);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data);
    if (close(fd) != 0) ok = false;
    return ok;
}

bool WriteRegularFile(const std::string& path, std::string_view data, LinkRule links) {
    // Truncated only once it is known to be a regular file.
    const int fd = OpenRegularFile(path, O_WRONLY | O_CREAT, links);
    if (fd < 0) return false;
    bool ok = ftruncate(fd, 0) == 0 && WriteAll(fd, data);
    if (close(fd) != 0) ok = false;
    return ok;
}

std::string FileErrorText(int error) {
    if (error == EINVAL) return "not a regular file";
    if (error == ELOOP || error == EEXIST) return "is a symbolic link";
    return std::strerror(error);
}

}  // namespace cvk
