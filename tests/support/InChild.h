// Runs a piece of a test in a child process, for code that might block for
// good (a read from a FIFO with no writer): the test waits for the child
// with a generous deadline instead of hanging, and the child is killed when
// the deadline passes. Its stderr is kept for the test to read.
#ifndef ZIBRO_TESTS_SUPPORT_INCHILD_H
#define ZIBRO_TESTS_SUPPORT_INCHILD_H

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

struct ChildRun {
    bool finished = false;  // false: still running at the deadline, killed
    int exitCode = -1;      // the child's exit status, -1 when it did not exit
    std::string stderrText;
};

// body runs in the child, whose exit status is what body returns.
inline ChildRun RunInChild(const std::function<int()>& body,
                           std::chrono::seconds deadline = std::chrono::seconds(120)) {
    ChildRun run;
    char errPath[] = "/tmp/zibro-child-stderr-XXXXXX";
    const int errFd = mkstemp(errPath);
    if (errFd < 0) return run;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(errFd, 2);
        const int status = body();
        std::fflush(nullptr);
        _exit(status);
    }
    close(errFd);
    if (pid < 0) {
        unlink(errPath);
        return run;
    }
    const auto end = std::chrono::steady_clock::now() + deadline;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            run.finished = true;
            if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
            break;
        }
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream in(errPath);
    std::stringstream text;
    text << in.rdbuf();
    run.stderrText = text.str();
    unlink(errPath);
    return run;
}

#endif
