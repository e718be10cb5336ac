// Sets an environment variable for the life of the object and puts back the
// old value (or its absence) afterwards.
#ifndef ZIBRO_TESTS_SUPPORT_SCOPEDENV_H
#define ZIBRO_TESTS_SUPPORT_SCOPEDENV_H

#include <cstdlib>
#include <string>

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (old) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // PATH with folder in front of the current one.
    static std::string PathWith(const std::string& folder) {
        const char* old = std::getenv("PATH");
        return old ? folder + ":" + old : folder;
    }

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

#endif
