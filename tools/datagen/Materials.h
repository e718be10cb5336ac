// Names of the course materials. The holes name them in "usemtl" lines and
// the texture module paints one image per name ("./data/textures/NAME.xxx").
#pragma once

#include <string>

namespace datagen {

enum class Surface {
    Green,      // fairway
    LiteGreen,  // tee box
    Sand,
    Rim,   // borders: sides and top
    Wall,  // inner walls and blocks
    Base,  // the platform's sides down into the sea
    Glass,
    Metal,
    Lava,
    Trampo,
    Path,  // plain stone or planks
    Garden,
    Plant,    // alpha-cut leaves
    Foliage,  // tree crowns
    Trunk,
    River,
    Water,
    Deco,  // flags, banners, ornaments
    Count
};

constexpr int kThemeCount = 6;  // 0 is the podium scene, 1..5 the courses

inline std::string courseMaterial(int theme, Surface s) {
    static const char* const names[] = {"green", "litegreen", "sand",  "rim",    "wall",  "base",
                                        "glass", "metal",     "lava",  "trampo", "path",  "garden",
                                        "plant", "foliage",   "trunk", "river",  "water", "deco"};
    return "t" + std::to_string(theme) + "_" + names[int(s)];
}

}  // namespace datagen
