/*
 * Runs tools by fork and execvp, handing over the argument vector as it stands. RunCommand waits
 * for the tool and passes on its exit status, while StartCommand waits just for a short-lived
 * middle process. StartCommand asks FindProgram first, because a failed exec in the grandchild is
 * reported to nobody.
 */
#include "platform/Command.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <string>

int RunCommand(const char* const* argv) {
    if (!argv || !argv[0] || !argv[0][0]) return -1;
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec: the parent may
        // have other threads holding locks.
        execvp(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A tool ended by a signal has no exit status and gives -1.
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -1;
}

namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat st;
    // Folders can carry the execute bit too; the regular-file test keeps them out.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool FindProgram(const char* name) {
    if (!name || !*name) return false;
    const std::string tool = name;
    if (tool.find('/') != std::string::npos) return IsExecutableFile(tool);
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // Equality lets an empty last entry count: "/bin:" gives "/bin", then start 5 equals the size
    // and the current folder is searched.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string dir = end > start ? folders.substr(start, end - start) : ".";
        if (IsExecutableFile(dir + "/" + tool)) return true;
        start = end + 1;
    }
    return false;
}

bool StartCommand(const char* const* argv) {
    if (!argv || !argv[0] || !FindProgram(argv[0])) return false;
    // Two forks: the middle process leaves at once and is waited for here,
    // so the tool itself is adopted by init.
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const pid_t tool = fork();
        if (tool == 0) {
            execvp(argv[0], const_cast<char* const*>(argv));
            _exit(127);
        }
        // Tells the waiting parent whether the second fork worked.
        _exit(tool < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
