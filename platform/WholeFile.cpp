#include "platform/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace {

// The file a path names: a link is followed so that replacing it keeps the link.
std::string Target(const char* path) {
    struct stat st;
    char resolved[PATH_MAX];
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode) && realpath(path, resolved)) return resolved;
    return path;
}

// A new file beside target, created for this writer alone; -1 when the
// folder takes no new file.
int MakeTemporary(const std::string& target, std::string& name) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; attempt++) {
        name = target + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Makes the rename itself durable; a folder that cannot be synced still holds the file.
void SyncFolder(const std::string& target) {
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Removes a temporary file, leaving errno to tell why the write failed.
void Discard(const std::string& temporary) {
    const int why = errno;
    unlink(temporary.c_str());
    errno = why;
}

}  // namespace

bool WriteWholeFile(const char* path, const std::function<bool(std::FILE*)>& write) {
    if (!path || !*path || !write) return false;
    const std::string target = Target(path);
    std::string temporary;
    const int fd = MakeTemporary(target, temporary);
    if (fd < 0) return false;
    struct stat old;
    if (stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd, old.st_mode & 07777);
    std::FILE* file = fdopen(fd, "w");
    if (!file) {
        close(fd);
        Discard(temporary);
        return false;
    }
    bool ok = write(file);
    ok = std::fflush(file) == 0 && !std::ferror(file) && ok;
    ok = ok && fsync(fd) == 0;
    ok = std::fclose(file) == 0 && ok;
    ok = ok && std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        Discard(temporary);
        return false;
    }
    SyncFolder(target);
    return true;
}
