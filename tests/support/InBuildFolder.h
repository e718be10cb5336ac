// Runs a test inside the build folder, where the generated data lies
// ("./data/..."), and goes back afterwards.
#ifndef ZIBRO_TESTS_SUPPORT_INBUILDFOLDER_H
#define ZIBRO_TESTS_SUPPORT_INBUILDFOLDER_H

#include <unistd.h>

#include <climits>
#include <cstdio>

class InBuildFolder {
public:
    InBuildFolder() {
        if (getcwd(old_, sizeof old_) == nullptr) old_[0] = 0;
        ok_ = chdir(ZIBRO_BUILD_DIR) == 0;
    }
    ~InBuildFolder() {
        if (old_[0] && chdir(old_) != 0) std::perror("chdir");
    }
    InBuildFolder(const InBuildFolder&) = delete;
    InBuildFolder& operator=(const InBuildFolder&) = delete;
    bool ok() const { return ok_; }

private:
    char old_[PATH_MAX];
    bool ok_ = false;
};

#endif
