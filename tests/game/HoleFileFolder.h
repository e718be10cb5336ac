// A stretch of a test run in a fresh folder that holds hole files of its
// own ("./data/objects/theme<c>/hole<h>.obj"), each with a chosen number of
// star markers: what a saved game is checked against before its hole is
// loaded. The folder before is the current one again afterwards.
#ifndef ZIBRO_TESTS_GAME_HOLEFILEFOLDER_H
#define ZIBRO_TESTS_GAME_HOLEFILEFOLDER_H

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/TempDir.h"

class HoleFileFolder {
public:
    HoleFileFolder() : dir_("zibro-holes") {
        if (getcwd(old_, sizeof old_) == nullptr) old_[0] = 0;
        ok_ = !dir_.path().empty() && chdir(dir_.path().c_str()) == 0;
    }
    ~HoleFileFolder() {
        if (old_[0] && chdir(old_) != 0) std::perror("chdir");
    }
    HoleFileFolder(const HoleFileFolder&) = delete;
    HoleFileFolder& operator=(const HoleFileFolder&) = delete;
    bool ok() const { return ok_; }

    // A hole of one triangle of ground and `stars` star markers of one
    // triangle each; `emptyStars` more markers without a triangle place nothing.
    void Hole(int course, int hole, int stars, int emptyStars = 0) const {
        const std::string folder = dir_ / ("data/objects/theme" + std::to_string(course));
        std::filesystem::create_directories(folder);
        std::string text = "v 0 0 0\nv 10 0 0\nv 0 0 10\nvt 0 0 0\ng ground\nusemtl grass\nf 1/1 2/1 3/1\n\n";
        for (int i = 0; i < emptyStars; i++) text += "g add_Star_empty" + std::to_string(i) + "\n\n";
        for (int i = 0; i < stars; i++) text += "g add_Star" + std::to_string(i) + "\nf 1/1 2/1 3/1\n\n";
        if (FILE* f = std::fopen((folder + "/hole" + std::to_string(hole) + ".obj").c_str(), "w")) {
            std::fputs(text.c_str(), f);
            std::fclose(f);
        }
    }

private:
    TempDir dir_;
    char old_[PATH_MAX];
    bool ok_ = false;
};

#endif
