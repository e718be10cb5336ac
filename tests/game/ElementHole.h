// A hole file with every element kind on one flat course, written into a
// folder of its own with the prop models of the generated data beside it,
// so that the game's own hole loader reads it. `props` loose props are
// spread over the course (hulls, beach balls, tikis, crabs and leaves).
#ifndef ZIBRO_TESTS_GAME_ELEMENTHOLE_H
#define ZIBRO_TESTS_GAME_ELEMENTHOLE_H

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/TempDir.h"

// Builds a small OBJ hole file in memory, writes it to disk and makes its folder the working
// directory for as long as the object lives. The constructor lays out the data tree, links the
// models, writes the text from Text() and then changes directory. Text() drives a Writer, whose
// running vertex count numbers the faces. The destructor goes back to the earlier directory, so
// the object must outlive every load that uses relative paths.
class ElementHole {
public:
    explicit ElementHole(int props) : dir_("zibro-elements") {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::create_directories(dir_ / "data/objects/theme1", ec);
        for (const char* f : {"inflapalm.obj", "inflaring.obj", "volcanoparts.obj", "box.obj", "box2.obj"})
            fs::create_symlink(std::string(ZIBRO_BUILD_DIR) + "/data/objects/" + f,
                               dir_ / ("data/objects/" + std::string(f)), ec);
        const std::string text = Text(props);
        // Both holes get the same text, so a test can go from hole 1 to hole 2 and expect equal
        // body counts.
        for (int hole : {1, 2}) {
            if (FILE* out =
                    std::fopen((dir_ / ("data/objects/theme1/hole" + std::to_string(hole) + ".obj")).c_str(), "w")) {
                std::fputs(text.c_str(), out);
                std::fclose(out);
            }
        }
        // Must run before chdir. An empty old_ tells the destructor that there is no directory to
        // go back to.
        if (getcwd(old_, sizeof old_) == nullptr) old_[0] = 0;
        ok_ = !dir_.path().empty() && chdir(dir_.path().c_str()) == 0;
    }
    ~ElementHole() {
        if (old_[0] && chdir(old_) != 0) std::perror("chdir");
    }
    bool ok() const { return ok_; }

    // Where the course's items stand (world units).
    static constexpr float kTee[3] = {-60, 0, 0};
    static constexpr float kCup[3] = {60, 0, 0};

private:
    struct Writer {
        std::string s;
        // Vertices written so far. OBJ indices start at 1, so this is also the index of the newest
        // vertex.
        int v = 0;
        void Vertex(float x, float y, float z) {
            char line[96];
            // Coordinates are written four times as large: the tee at x = -60 becomes -240, and
            // the tests read world units back after loading. Each vertex brings its own vt, so
            // Face can use one index for both.
            std::snprintf(line, sizeof line, "v %g %g %g\nvt 0 0 0\n", 4 * x, 4 * y, 4 * z);
            s += line;
            v++;
        }
        void Face(int a, int b, int c) {
            char line[96];
            std::snprintf(line, sizeof line, "f %d/%d %d/%d %d/%d\n", a, a, b, b, c, c);
            s += line;
        }
        void Quad(const char* group, float x0, float z0, float x1, float z1, float y) {
            Vertex(x0, y, z0);
            Vertex(x0, y, z1);
            Vertex(x1, y, z1);
            Vertex(x1, y, z0);
            s += std::string("g ") + group + "\n";
            // After the first quad v is 4, giving triangles 1-2-3 and 1-3-4. Both face up (+y) as
            // long as x0 < x1 and z0 < z1.
            Face(v - 3, v - 2, v - 1);
            Face(v - 3, v - 1, v);
            s += "\n";
        }
        // A marker: the last corner is the place, the middle one gives the
        // heading (here along +x).
        void Marker(const char* name, float x, float y, float z) {
            Vertex(x, y, z + 1);
            Vertex(x + 2, y, z);
            Vertex(x, y, z);
            s += std::string("g ") + name + "\n";
            Face(v - 2, v - 1, v);
            s += "\n";
        }
    };

    static std::string Text(int props) {
        Writer w;
        w.Quad("coli_course", -95, -95, 95, 95, 0);
        w.Quad("trampo_pad", -44, 26, -36, 34, 0.01f);
        w.Marker("start", kTee[0], kTee[1], kTee[2]);
        w.Marker("hole", kCup[0], kCup[1], kCup[2]);
        w.Marker("add_Trampo", -40, 3, 30);
        w.Marker("add_Bumper", -20, 3, 30);
        w.Marker("add_canon", 0, 3, 30);
        w.Marker("add_ventiloo", 20, 2, 30);
        w.Marker("add_verti_ventiloo", 40, 0, 30);
        for (int i = 0; i < 3; i++) w.Marker("add_Star", -30.0f + 20 * i, 1, -10);
        w.Marker("fakehole", 30, 0, -10);
        w.Marker("add_Poulpe", -80, -2, -80);
        w.Marker("add_ghost", -60, 2, -40);
        w.Marker("parrot", -50, 4, -40);
        w.Marker("papillon", -40, 12, -40);
        w.Marker("add_firefly", -30, 12, -40);
        w.Marker("add_flame", -20, 2, -40);
        w.Marker("add_Plane", 0, 40, -40);
        w.Marker("emiter_boulder", 80, 5, -80);
        w.Marker("add_Y_Wall", 70, 0, -60);
        w.Marker("add_Y_Plate", -70, 40, 70);
        w.Marker("add_Y_SPlate", -20, 40, 70);
        w.Marker("add_X_SPlate", 30, 40, 70);
        w.Marker("add_Move_Plate", 85, 20, 85);
        static const char* const kProps[] = {"add_infla_palm", "add_infla_ring", "add_volcanopart", "add_box",
                                             "beachball",      "add_tiki",       "crabe",           "feuille",
                                             "beachball",      "add_tiki"};
        for (int i = 0; i < props; i++) {
            // Twenty props to a row, x from -85 to 67, with rows going back from z = -20. Up to
            // 200 props stay over the course.
            const float x = -85.0f + 8 * static_cast<float>(i % 20), z = -20.0f - 8 * static_cast<float>(i / 20);
            // Index 7 is the feuille, which starts higher than the rest.
            w.Marker(kProps[i % 10], x, i % 10 == 7 ? 8 : 1, z);
        }
        return w.s;
    }

    // Declared first, so it is destroyed after the destructor body has left the folder.
    TempDir dir_;
    char old_[PATH_MAX] = {};
    bool ok_ = false;
};

#endif
