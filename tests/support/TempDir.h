// A fresh folder under /tmp for one test, removed with everything in it when
// the object goes out of scope.
#ifndef ZIBRO_TESTS_SUPPORT_TEMPDIR_H
#define ZIBRO_TESTS_SUPPORT_TEMPDIR_H

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TempDir {
public:
    explicit TempDir(const std::string& tag = "zibro") {
        std::string templ = "/tmp/" + tag + "-XXXXXX";
        if (mkdtemp(templ.data())) path_ = templ;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Empty when the folder could not be made.
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Writes a text file in the folder and returns its path.
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string path = *this / name;
        if (FILE* f = std::fopen(path.c_str(), "w")) {
            std::fputs(text.c_str(), f);
            std::fclose(f);
        }
        return path;
    }

private:
    std::string path_;
};

// The whole content of a file; empty when it cannot be read.
inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

#endif
