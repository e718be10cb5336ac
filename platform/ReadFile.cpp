#include "platform/ReadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a directory";
    if (S_ISFIFO(mode)) return "it is a FIFO";
    if (S_ISSOCK(mode)) return "it is a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device";
    return "it is not a regular file";
}

}  // namespace

std::FILE* OpenRegularFile(const char* path, std::string* why) {
    std::string ignored;
    std::string& reason = why ? *why : ignored;
    reason.clear();
    if (!path || !*path) {
        errno = ENOENT;
        return nullptr;
    }
    // O_NONBLOCK makes the open of a FIFO return at once instead of waiting
    // for a writer; the file's kind is then told from the open descriptor,
    // so nothing can be swapped in between.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int e = errno;
        if (e != ENOENT && e != ENOTDIR) reason = std::string("it cannot be opened (") + std::strerror(e) + ")";
        errno = e;
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = errno;
        reason =
            fstat(fd, &st) == 0 ? KindOf(st.st_mode) : std::string("it cannot be examined (") + std::strerror(e) + ")";
        close(fd);
        errno = EINVAL;
        return nullptr;
    }
    // Reads of a regular file never block; the flag is cleared all the same
    // so that the stream behaves as any other.
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* f = fdopen(fd, "r");
    if (!f) {
        const int e = errno;
        reason = std::string("it cannot be opened (") + std::strerror(e) + ")";
        close(fd);
        errno = e;
    }
    return f;
}

void SkipByteOrderMark(std::FILE* file) {
    unsigned char mark[3] = {};
    if (std::fread(mark, 1, 3, file) == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) return;
    std::rewind(file);
}
