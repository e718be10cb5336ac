// Every generated mesh obeys the loader's rules, and the 90 holes and the
// podium are complete: one tee and one cup each, drawn groups, blobs and
// elements within the game's tables, every material's texture present, and
// every group keyword and surface attribute used somewhere on the courses.
#include "DataFiles.h"
#include "ObjReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace datatest;
namespace fs = std::filesystem;

namespace {

// Runs the OBJ reader over small hand-made texts first, then over the generated meshes. The first
// two tests pin down the reader's error reports and its keyword table, since the data tests rely
// on both. The rest read files from disk: one walks the whole objects folder, one takes a fixed
// list of props, and two go through the list built here, which holds 5 themes of 18 holes plus
// hole0, 91 files. Limits are checked per file, while keyword and surface coverage is gathered
// across the list and checked after the loop.
std::vector<fs::path> courseFiles() {
    std::vector<fs::path> files;
    for (int t = 1; t <= 5; ++t)
        for (int h = 1; h <= 18; ++h)
            files.push_back(dataDir() / "objects" / ("theme" + std::to_string(t)) /
                            ("hole" + std::to_string(h) + ".obj"));
    files.push_back(dataDir() / "objects" / "theme0" / "hole0.obj");
    return files;
}

// Materials carry no extension, so each of the three is tried in turn and one existing file is
// enough.
bool textureExists(const std::string& material) {
    for (const char* ext : {".jpg", ".png", ".tga"})
        if (fs::exists(dataDir() / "textures" / (material + ext))) return true;
    return false;
}

}  // namespace

TEST(ObjReader, CatchesWhatTheLoaderWouldMisread) {
    // The accepted baseline. Each case below is a similar small mesh with one rule broken, so an
    // error can be traced to that rule. The final empty line matters: without it the group counts
    // as unfinished.
    const std::string good = "v 0 0 0\nv 1 0 0\nv 0 0 1\nvt 0 0 0\ng green_a\nusemtl x\nf 1/1 2/1 3/1\n\n";
    EXPECT_TRUE(readObj(good).errors.empty());
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"no blank line after the faces", "v 0 0 0\nv 1 0 0\nv 0 0 1\nvt 0 0 0\ng a\nf 1/1 2/1 3/1\n"},
        {"next group before the blank line",
         "v 0 0 0\nv 1 0 0\nv 0 0 1\nvt 0 0 0\ng a\nf 1/1 2/1 3/1\ng b\nf 1/1 2/1 3/1\n\n"},
        {"vertex index out of range", "v 0 0 0\nv 1 0 0\nvt 0 0 0\ng a\nf 1/1 2/1 3/1\n\n"},
        {"texture index out of range", "v 0 0 0\nv 1 0 0\nv 0 0 1\nvt 0 0 0\ng a\nf 1/1 2/2 3/1\n\n"},
        {"two-number vt", "v 0 0 0\nv 1 0 0\nv 0 0 1\nvt 0 0\ng a\nf 1/1 2/1 3/1\n\n"},
        {"octal-looking index", "v 0 0 0\nv 1 0 0\nv 0 0 1\nvt 0 0 0\ng a\nf 01/1 2/1 3/1\n\n"},
        {"carriage return", "v 0 0 0\r\nv 1 0 0\nv 0 0 1\nvt 0 0 0\ng a\nf 1/1 2/1 3/1\n\n"},
    };
    for (const Case& c : cases) EXPECT_FALSE(readObj(c.text).errors.empty()) << c.what;

    // Quads give two triangles, stored in reverse order: (d, c, b), (d, b, a).
    ObjData q = readObj("v 0 0 0\nv 1 0 0\nv 1 0 1\nv 0 0 1\nvt 0 0 0\ng a\nf 1/1 2/1 3/1 4/1\n\n");
    ASSERT_EQ(q.groups.size(), 1u);
    ASSERT_EQ(q.groups[0].faces.size(), 2u);
    EXPECT_EQ(q.groups[0].faces[0].v, (std::array<int, 3>{4, 3, 2}));
    EXPECT_EQ(q.groups[0].faces[1].v, (std::array<int, 3>{4, 2, 1}));
}

// Rows cover names that match more than one table entry or only part of one. "coli_noculi_x" first
// matches the 10-character "coli_nocul" (kind 8) and then "coli_noculi" (kind 10), and the later
// match stands. "add_Y_Platform" gets 1020 because only "add_Y_Plat" is compared, and "wates" gets
// 15 through "wate".
TEST(ObjReader, KeywordTable) {
    struct Case {
        const char* name;
        int kind, attribute;
        bool collides;
    } cases[] = {
        {"coli_noculi_x", 10, 0, true},
        {"coli_nocull_x", 8, 0, true},
        {"superhicamera", -1, 0, true},
        {"hicamera", -1, 0, true},
        {"lite_green_a", 9, 8, true},
        {"green_a", 9, 3, true},
        {"trampo_pad", 9, 9, true},
        {"sand_x", 4, 1, true},
        {"wall_x", 4, 5, true},
        {"border_x", 4, 4, true},
        {"lava_x", 22, 6, true},
        {"metal_x", 23, 7, true},
        {"glass_x", 3, 2, true},
        {"wates", 15, 0, true},
        {"ghost_x", 1, 0, false},
        {"foliage_x", 24, 0, false},
        {"add_Y_Platform", 1020, 0, false},
        {"anything", 0, 0, true},
    };
    for (const Case& c : cases) {
        Group g;
        g.name = c.name;
        classify(g);
        EXPECT_EQ(g.kind, c.kind) << c.name;
        EXPECT_EQ(g.attribute, c.attribute) << c.name;
        EXPECT_EQ(g.collides, c.collides) << c.name;
    }
}

TEST(ObjData, EveryMeshFollowsTheLoaderRulesAndHasItsTextures) {
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(dataDir() / "objects")) {
        if (e.path().extension() != ".obj") continue;
        ++files;
        SCOPED_TRACE(e.path().string());
        ObjData d = readObj(readFile(e.path()));
        for (const std::string& m : d.errors) ADD_FAILURE() << m;
        for (const Group& g : d.groups) {
            EXPECT_FALSE(g.faces.empty()) << g.name;
            // Groups without a material and those whose material starts with "dummy" need no
            // picture on disk.
            if (!g.material.empty() && g.material.compare(0, 5, "dummy") != 0) {
                EXPECT_TRUE(textureExists(g.material)) << "no texture for material " << g.material;
            }
            // Kinds from 1000 up are item markers and -1 is a camera hint; neither needs a
            // material. Kind 0, an unknown keyword, counts as drawn.
            if (g.kind < 1000 && g.kind != -1) {
                EXPECT_FALSE(g.material.empty()) << "drawn group " << g.name << " has no material";
            }
        }
    }
    // The 91 course files plus at least 40 other meshes.
    EXPECT_GE(files, 91 + 40);
}

TEST(ObjData, HullPropsFitTheHullPointTable) {
    for (const char* name : {"inflapalm.obj", "inflaring.obj", "volcanoparts.obj", "box.obj", "box2.obj"}) {
        ObjData d = readObj(readFile(dataDir() / "objects" / name));
        size_t tris = 0;
        for (const Group& g : d.groups) tris += g.faces.size();
        // Also catches an absent file: it reads as empty text, which parses without errors into no
        // groups.
        EXPECT_GT(tris, 0u) << name;
        // Three corners of three coordinates make 9 numbers per triangle, so 2222 triangles
        // (19998) fit and 2223 (20007) don't.
        EXPECT_LE(tris * 9, 20000u) << name << ": more hull points than the table holds";
    }
}

TEST(ObjData, HolesAreCompleteAndWithinTheGameTables) {
    std::set<std::string> keywords;
    std::set<int> attributes;
    for (const fs::path& file : courseFiles()) {
        SCOPED_TRACE(file.string());
        ObjData d = readObj(readFile(file));
        // Stops the test at the first broken file, because the lookups below index d.v directly
        // and rely on the range checks made while reading. The message is built only on failure,
        // so front() isn't called on an empty list.
        ASSERT_TRUE(d.errors.empty()) << d.errors.front();
        std::map<int, int> items;
        int drawn = 0, blobs = 0;
        for (const Group& g : d.groups) {
            // The keyword is the text before the first underscore: "coli_shaded_x" gives "coli",
            // and "start" stays whole.
            keywords.insert(g.name.substr(0, g.name.find('_') == std::string::npos ? g.name.size() : g.name.find('_')));
            if (g.kind >= 1000 || g.kind == -1) {
                ++items[g.kind];
                ASSERT_EQ(g.faces.size(), 1u) << g.name << ": a marker is one triangle";
                // File indices count from 1, hence the - 1. Faces are stored reversed, so p is the
                // third corner of the face line and q the second. The direction between them must
                // have some length on the ground plane; height is ignored, so an upright edge
                // fails.
                const P3 &p = d.v[size_t(g.faces[0].v[0] - 1)], &q = d.v[size_t(g.faces[0].v[1] - 1)];
                EXPECT_GT(std::hypot(q.x - p.x, q.z - p.z), 0.5) << g.name << ": no heading";
                if (g.kind == 1011 || g.kind == 1013) ++blobs;
            } else {
                ++drawn;
                // Surfaces count only on groups that collide. Attribute 0, the default for
                // keywords that set none, is gathered too.
                if (g.collides) attributes.insert(g.attribute);
            }
        }
        // operator[] adds a zero for a kind that never occurred, so a hole without a tee fails
        // here with 0.
        EXPECT_EQ(items[1000], 1) << "one tee";
        EXPECT_EQ(items[1001], 1) << "one cup";
        EXPECT_LE(drawn, 100) << "drawn groups";
        EXPECT_LE(blobs, 600);
        // Element tables (capacity per hole).
        const std::pair<int, int> caps[] = {{1035, 16}, {1034, 16}, {1032, 16}, {1027 + 0, 16}, {1023, 15}, {1037, 16},
                                            {1036, 4},  {1038, 4},  {1014, 16}, {1012, 16},     {1018, 16}, {1015, 16},
                                            {1021, 1},  {1003, 20}, {1017, 20}, {1004, 10},     {1009, 30}};
        for (auto [kind, cap] : caps) EXPECT_LE(items[kind], cap) << "items of kind " << kind;
        // These kinds share one limit, so the sum is tested: 10 of kind 1027 and 7 of kind 1028
        // would each be within 16 but fail together. The three sums below work the same way.
        EXPECT_LE(items[1027] + items[1028], 16) << "fans";
        EXPECT_LE(items[1029] + items[1030] + items[1031] + items[1033], 10) << "hull props";
        EXPECT_LE(items[1019] + items[1020] + items[1022] + items[1025] + items[1039], 10) << "plates";
        EXPECT_LE(items[1002] + items[1006] + items[1007] + items[1008] + items[1010] + items[1016] + items[1026], 14)
            << "emitters";
        for (const P3& p : d.v) {
            EXPECT_LE(std::fabs(p.x), 400.0);
            EXPECT_LE(std::fabs(p.y), 400.0);
            EXPECT_LE(std::fabs(p.z), 400.0);
        }
    }
    // Over the courses every group keyword and every surface is used.
    const char* const all[] = {
        "coli",   "shaded",   "transp",  "glass",   "border", "ball",     "shadelight", "plant",
        "nocull", "green",    "noculi",  "flag",    "start",  "hole",     "emiter",     "beachball",
        "crabe",  "sand",     "wall",    "feuille", "tree",   "papillon", "palm",       "parrot",
        "add",    "fakehole", "water",   "scooter", "river",  "herbe",    "hicamera",   "superhicamera",
        "lava",   "metal",    "foliage", "lite",    "trampo", "ghost"};
    // Both sets now cover all the course files, so a keyword may be absent from single holes as
    // long as one of them uses it.
    for (const char* k : all) EXPECT_TRUE(keywords.count(k)) << "no group starts with " << k;
    for (int a = 0; a <= 9; ++a) EXPECT_TRUE(attributes.count(a)) << "no surface of attribute " << a;
}

TEST(ObjData, EveryItemKeywordIsUsed) {
    std::set<int> kinds;
    std::set<std::string> geometry;
    for (const fs::path& file : courseFiles()) {
        ObjData d = readObj(readFile(file));
        for (const Group& g : d.groups) {
            kinds.insert(g.kind);
            for (const char* k : {"coli_shaded", "coli_transp", "coli_glass", "coli_border", "coli_ball",
                                  "coli_shadelight", "coli_plante", "coli_nocull", "coli_green", "coli_noculi"})
                if (g.name.compare(0, std::strlen(k), k) == 0) geometry.insert(k);
        }
    }
    for (int k = 1000; k <= 1039; ++k) {
        // No row of the keyword table yields 1005, so no group could satisfy the check.
        if (k != 1005) {
            EXPECT_TRUE(kinds.count(k)) << "item kind " << k << " never used";
        }
    }
    EXPECT_TRUE(kinds.count(-1)) << "no camera hint";
    EXPECT_EQ(geometry.size(), 10u) << "every coli_ form";
}
