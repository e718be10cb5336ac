// Lowers the largest file this process may write for the object's lifetime,
// so that a write fails part-way as on a full disk (the signal that would
// end the process is ignored meanwhile).
#ifndef ZIBRO_TESTS_SUPPORT_FILESIZELIMIT_H
#define ZIBRO_TESTS_SUPPORT_FILESIZELIMIT_H

#include <sys/resource.h>

#include <csignal>

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldSignal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_;
    void (*oldSignal_)(int);
};

#endif
