// A temporary home folder for the preference files: HOME points at an empty
// folder for the test's lifetime and XDG_CONFIG_HOME is unset.
#ifndef ZIBRO_TESTS_GAME_TEMPHOME_H
#define ZIBRO_TESTS_GAME_TEMPHOME_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/TempDir.h"

class TempHome {
public:
    TempHome() : dir_("zibro-home") {
        if (const char* h = std::getenv("HOME")) oldHome_ = h;
        setenv("HOME", dir_.path().c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    ~TempHome() { setenv("HOME", oldHome_.c_str(), 1); }
    const std::string& path() const { return dir_.path(); }
    std::string prefsFolder() const { return dir_.path() + "/.config/zazodededad_uvirizeri/"; }

private:
    TempDir dir_;
    std::string oldHome_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

#endif
