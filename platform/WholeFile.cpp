#include "platform/WholeFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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

// The folder a file lies in, and the file's name in it.
std::string FolderOf(const std::string& target) {
    const size_t slash = target.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
}
std::string NameOf(const std::string& target) {
    const size_t slash = target.rfind('/');
    return slash == std::string::npos ? target : target.substr(slash + 1);
}

// Makes the rename itself durable; a folder that cannot be synced still holds the file.
void SyncFolder(const std::string& target) {
    const int fd = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Whether name is a temporary of the file called base, "<base>.tmp<pid>-<n>",
// made by a process that is gone: a writer that crashed or lost its power
// between creating it and renaming it. A live writer's (this process's
// included: another thread may be writing) is never touched.
bool LeftByADeadWriter(const std::string& name, const std::string& base) {
    const std::string prefix = base + ".tmp";
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    const char* p = name.c_str() + prefix.size();
    long long pid = 0;
    const char* digits = p;
    while (*p >= '0' && *p <= '9' && pid <= INT_MAX) pid = pid * 10 + (*p++ - '0');
    if (p == digits || *p++ != '-' || pid < 1 || pid > INT_MAX) return false;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') p++;
    if (*p) return false;
    return static_cast<pid_t>(pid) != getpid() && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Removes what dead writers of target left in its folder, once a write of
// it has succeeded; nothing else reads or cleans those files.
void RemoveDeadTemporaries(const std::string& target) {
    const std::string base = NameOf(target);
    DIR* dir = opendir(FolderOf(target).c_str());
    if (!dir) return;
    while (const dirent* entry = readdir(dir))
        if (LeftByADeadWriter(entry->d_name, base)) unlinkat(dirfd(dir), entry->d_name, 0);
    closedir(dir);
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
    RemoveDeadTemporaries(target);
    return true;
}
