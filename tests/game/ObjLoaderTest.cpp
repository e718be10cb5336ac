// The OBJ loader without a display: group keywords, the stored winding and
// the collision's file order, placed items, the draw order, texture
// requests, and hostile files (bad indexes, huge counts, CRLF, no closing
// blank line, overlong names and lines) that must never be read or written
// out of bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "ObjRecorder.h"
#include "game/BallTrail.h"
#include "game/Hole.h"
#include "game/ObjLoader.h"
#include "game/PhysicsSetup.h"

using namespace objtest;

namespace {

// SetUp empties the loader's tables and swaps in the recording hooks. TearDown puts the game's
// hooks back and clears HoleCollision, which would otherwise keep pointing at the fake tree. A
// test that needs a fresh start between two loads calls ResetLoader itself, since the recorder
// keeps adding to its lists.
class ObjLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { ResetLoader(); }
    void TearDown() override { RestoreLoader(); }
};

void ExpectPoint(const float* p, float x, float y, float z) {
    EXPECT_FLOAT_EQ(p[0], x);
    EXPECT_FLOAT_EQ(p[1], y);
    EXPECT_FLOAT_EQ(p[2], z);
}

// The three corners a collision face received, as (x, y, z) triples.
std::vector<std::vector<float>> Corners(const CollisionFace& f) {
    std::vector<std::vector<float>> out;
    for (int k = 0; k < f.vertexCount; k++) {
        // The stride is in bytes, so it is divided down to floats: with 16, corner 1 starts at
        // float 4, and the fourth value of each corner is left out.
        const float* v = &f.vertices[k * f.stride / sizeof(float)];
        out.push_back({v[0], v[1], v[2]});
    }
    return out;
}

// A flat triangle file head: three positions and one texture coordinate.
const char* kTriangleHead = "v 0 0 0\nv 1 0 0\nv 0 0 1\nvt 0 0 0\n";

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

}  // namespace

// A name is matched by its leading characters, and the class has four parts that vary separately.
// "sand_trap" and "border_top" share kind 4 but carry face attributes 1 and 4; "coli_plant" has a
// kind of its own yet does not collide. A name that matches no row, such as "coli_course", gets
// kind 0 with attribute 0 and still collides.
TEST(ObjKeywords, EveryRowOfTheTableInItsOrder) {
    struct Case {
        const char* name;
        int kind, attribute, collides, hiCamera;
    };
    // clang-format off
    const Case cases[] = {
        {"coli_shaded_garden", 1, 0, 1, 0}, {"shaded_base", 1, 0, 1, 0},
        {"coli_transp", 2, 0, 1, 0},        {"transp_panel", 2, 0, 1, 0},
        {"coli_glass", 3, 2, 1, 0},         {"glass_roof", 3, 2, 1, 0},
        {"coli_border", 4, 4, 1, 0},        {"border_top", 4, 4, 1, 0},
        {"coli_ball", 5, 0, 1, 0},          {"ball_orb", 5, 0, 1, 0},
        {"coli_shadelight", 6, 0, 1, 0},    {"shadelight_x", 6, 0, 1, 0},
        {"coli_plant", 7, 0, 0, 0},         {"plant_bush", 7, 0, 0, 0},
        {"coli_plan", 0, 0, 1, 0},  // ten characters are compared, not nine
        {"coli_nocul", 8, 0, 1, 0},         {"nocull_fence", 8, 0, 1, 0},
        {"coli_green", 9, 3, 1, 0},         {"green_fairway", 9, 3, 1, 0},
        {"coli_noculi", 10, 0, 1, 0},  // row 8 matches too, row 10 wins
        {"noculi", 10, 0, 1, 0},
        {"flag_bunting", 13, 0, 0, 0},      {"start", 1000, 0, 0, 0},
        {"hole", 1001, 0, 0, 0},            {"emiter_smoke", 1002, 0, 0, 0},
        {"beachball", 1003, 0, 0, 0},       {"crabe", 1004, 0, 0, 0},
        {"sand_trap", 4, 1, 1, 0},          {"wall_side", 4, 5, 1, 0},
        {"emiter_waterjet", 1006, 0, 0, 0}, {"emiter_fire", 1007, 0, 0, 0},
        {"emiter_waterfall", 1008, 0, 0, 0}, {"feuille", 1009, 0, 0, 0},
        {"emiter_boulder", 1010, 0, 0, 0},  {"tree_shadow", 1011, 0, 0, 0},
        {"papillon", 1012, 0, 0, 0},        {"palm_shadow", 1013, 0, 0, 0},
        {"parrot", 1014, 0, 0, 0},          {"add_flame", 1015, 0, 0, 0},
        {"add_glare", 1016, 0, 0, 0},       {"add_tiki", 1017, 0, 0, 0},
        {"add_firefly", 1018, 0, 0, 0},     {"add_Y_Wall", 1019, 0, 0, 0},
        {"add_Y_Plat", 1020, 0, 0, 0},      {"add_Plane", 1021, 0, 0, 0},
        {"add_Y_SPlat", 1022, 0, 0, 0},     {"add_Star", 1023, 0, 0, 0},
        {"add_plante", 1024, 0, 0, 0},      {"add_X_SPlat", 1025, 0, 0, 0},
        {"emiter_lava", 1026, 0, 0, 0},     {"add_ventiloo", 1027, 0, 0, 0},
        {"add_verti_ventiloo", 1028, 0, 0, 0}, {"add_infla_palm", 1029, 0, 0, 0},
        {"add_infla_ring", 1030, 0, 0, 0},  {"add_volcanopar", 1031, 0, 0, 0},
        {"add_canon", 1032, 0, 0, 0},       {"add_box", 1033, 0, 0, 0},
        {"add_Bumper", 1034, 0, 0, 0},      {"add_Trampo", 1035, 0, 0, 0},
        {"add_Poulpe", 1036, 0, 0, 0},      {"fakehole", 1037, 0, 0, 0},
        {"add_ghost", 1038, 0, 0, 0},       {"add_Move_Plate", 1039, 0, 0, 0},
        {"wate", 15, 0, 1, 0},  // four characters of "water"
        {"scooter", 16, 0, 1, 0},           {"river", 20, 0, 0, 0},
        {"herbe_tuft", 21, 0, 0, 0},        {"hicamera", -1, 0, 1, 1},
        {"superhic", -1, 0, 1, 2},          {"superhicamera", -1, 0, 1, 2},
        {"lava_flow", 22, 6, 1, 0},         {"metal_plate", 23, 7, 1, 0},
        {"foliage_crown", 24, 0, 0, 0},     {"lite_green_tee", 9, 8, 1, 0},
        {"trampoline", 9, 9, 1, 0},
        {"ghost_wall", 1, 0, 0, 0},  // "ghost" overrides whatever matched
        {"coli_course", 0, 0, 1, 0},        {"Sand", 0, 0, 1, 0},  // case-sensitive
        {"glass", 3, 2, 1, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        const ObjGroupClass got = ClassifyObjGroup(c.name);
        EXPECT_EQ(got.kind, c.kind) << c.name;
        EXPECT_EQ(got.faceAttribute, c.attribute) << c.name;
        EXPECT_EQ(got.collides, c.collides) << c.name;
        EXPECT_EQ(got.hiCamera, c.hiCamera) << c.name;
    }
}

TEST_F(ObjLoaderTest, QuadsAndTrianglesKeepTheWindingAndTheCollisionGetsFileOrder) {
    LoadText(1,
             "v 0 0 0\nv 1 0 0\nv 1 0 1\nv 0 0 1\n"
             "vt 0 0 0\nvt 1 0 0\nvt 1 1 0\nvt 0 1 0\n"
             "g coli_quad\nf 1/1 2/2 3/3 4/4\n\n"
             "g sand_tri\nf 3/3 4/4 1/1\n\n",
             "", 2.0f);
    ASSERT_EQ(Rec().compiled.size(), 2u);
    const std::vector<ObjFace>& quad = Rec().compiled[0].faces;
    ASSERT_EQ(quad.size(), 2u);
    // (d, c, b) and (d, b, a), positions scaled, texture v flipped.
    ExpectPoint(quad[0].Corner1, 0, 0, 2);
    // At scale 2 the file corners a to d are (0, 0, 0), (2, 0, 0), (2, 0, 2) and (0, 0, 2). The
    // texture v is stored as 1 - v, so d's (0, 1) becomes (0, 0) and b's (1, 0) becomes (1, 1).
    ExpectPoint(quad[0].Corner2, 2, 0, 2);
    ExpectPoint(quad[0].Corner3, 2, 0, 0);
    ExpectPoint(quad[0].Tex1, 0, 0, 0);
    ExpectPoint(quad[0].Tex2, 1, 0, 0);
    ExpectPoint(quad[0].Tex3, 1, 1, 0);
    ExpectPoint(quad[1].Corner1, 0, 0, 2);
    ExpectPoint(quad[1].Corner2, 2, 0, 0);
    ExpectPoint(quad[1].Corner3, 0, 0, 0);
    EXPECT_EQ(quad[1].Index1, 4);
    EXPECT_EQ(quad[1].Index2, 2);
    EXPECT_EQ(quad[1].Index3, 1);
    // (Corner2 - Corner3) x (Corner1 - Corner3), not normalised; the vertex
    // normals sent with the list are the normalised sums.
    ExpectPoint(quad[0].Normal, 0, -4, 0);
    // For the first triangle Corner2 - Corner3 is (0, 0, 2) and Corner1 - Corner3 is (-2, 0, 2),
    // which gives the cross product (0, -4, 0). The second triangle gives the same, so any sum of
    // them normalises to (0, -1, 0).
    for (const std::vector<float>& n : Rec().compiled[0].normals) ExpectPoint(n.data(), 0, -1, 0);
    const std::vector<ObjFace>& tri = Rec().compiled[1].faces;
    ASSERT_EQ(tri.size(), 1u);
    EXPECT_EQ(tri[0].Index1, 1);
    EXPECT_EQ(tri[0].Index2, 4);
    EXPECT_EQ(tri[0].Index3, 3);

    // The collision sees every triangle in the file's corner order, (x, y, z, 1)
    // 16 bytes apart, with the group's face attribute.
    const std::vector<std::string> calls = {"begin", "face", "face", "face", "end"};
    // One begin and one end enclose the faces of both groups, so the tree is built per file and
    // not per group. A plain "end" also shows that the optimize argument was zero; the recorder
    // would write "end optimised" otherwise.
    EXPECT_EQ(Rec().treeCalls, calls);
    ASSERT_EQ(Rec().faces.size(), 3u);
    using P = std::vector<std::vector<float>>;
    // The quad reaches the collision as (b, c, d) and (a, b, d), the reverse of the stored (d, c,
    // b) and (d, b, a). Drawing and collision therefore wind in opposite directions, and a change
    // to one order must not leak into the other.
    EXPECT_EQ(Corners(Rec().faces[0]), (P{{2, 0, 0}, {2, 0, 2}, {0, 0, 2}}));
    EXPECT_EQ(Corners(Rec().faces[1]), (P{{0, 0, 0}, {2, 0, 0}, {0, 0, 2}}));
    EXPECT_EQ(Corners(Rec().faces[2]), (P{{2, 0, 2}, {0, 0, 2}, {0, 0, 0}}));
    for (const CollisionFace& f : Rec().faces) {
        EXPECT_EQ(f.vertexCount, 3);
        EXPECT_EQ(f.stride, 16);
        EXPECT_EQ(f.vertices[3], 1.0f);
    }
    EXPECT_EQ(Rec().faces[0].attribute, kFacePlain);
    EXPECT_EQ(Rec().faces[2].attribute, kFaceSand);

    // Groups are numbered from 1 here because ResetLoader set DisplayListCount to 0. The single
    // quad line counts as two, since FaceCount holds triangles and not face lines.
    EXPECT_EQ(GroupTable[1].FaceCount, 2);
    EXPECT_EQ(GroupTable[1].TriangleCount, 2);
    EXPECT_STREQ(GroupTable[2].Name, "sand_tri");
    EXPECT_EQ(ObjectTable[1].FirstGroup, 1);
    EXPECT_EQ(ObjectTable[1].LastGroup, 2);
    EXPECT_STREQ(ObjectTable[1].FileName, "test.obj");
}

TEST_F(ObjLoaderTest, GroupsThatDoNotCollideAndOtherSlotsAddNoCollisionFaces) {
    const std::string text = std::string(kTriangleHead) +
                             "g plant_bush\nf 1/1 2/1 3/1\n\ng river\nf 1/1 2/1 3/1\n\n"
                             "g ghost_wall\nf 1/1 2/1 3/1\n\ng coli_x\nf 1/1 2/1 3/1\n\n";
    // Of the four groups only coli_x collides: plant and river have no collision by their kind,
    // and "ghost" switches it off for a wall that would have had it. Drawing ignores that flag, so
    // four lists are still compiled.
    LoadText(1, text);
    EXPECT_EQ(Rec().faces.size(), 1u);
    EXPECT_EQ(Rec().compiled.size(), 4u) << "every geometry group is drawn";
    ResetLoader();
    LoadText(2, text);
    EXPECT_TRUE(Rec().faces.empty());
    EXPECT_TRUE(Rec().treeCalls.empty()) << "only the course builds the tree collision";
}

TEST_F(ObjLoaderTest, MarkersPlaceTheirItemWithPositionAndHeading) {
    LoadText(1,
             "v 10 0 20\nv 10 0 30\nv 20 0 20\nv 0 5 0\nvt 0 0 0\n"
             "g start\nf 4/1 2/1 1/1\n\n"
             "g hole\nf 4/1 3/1 1/1\n\n"
             "g add_Trampo_1\nf 2/1 3/1 4/1 1/1\n\n"
             "g tree_shadow\nf 4/1 2/1 1/1\n\n"
             "g palm_shadow2\nf 4/1 2/1 1/1\n\n"
             "g hicamera\nf 4/1 2/1 1/1\n\n",
             "", 0.5f);
    // The position is the last vertex of the first face line; the heading
    // runs from it to the second stored corner.
    ASSERT_EQ(Rec().items.size(), 3u);
    const PlacedItem& tee = Rec().items[0];
    EXPECT_EQ(tee.kind, 1000);
    EXPECT_FLOAT_EQ(tee.x, 5);
    EXPECT_FLOAT_EQ(tee.y, 0);
    EXPECT_FLOAT_EQ(tee.z, 10);
    EXPECT_NEAR(tee.heading, 180, 1e-4);
    EXPECT_EQ(Rec().items[1].kind, 1001);
    EXPECT_NEAR(Rec().items[1].heading, 270, 1e-4);
    EXPECT_EQ(Rec().items[2].kind, 1035);
    EXPECT_FLOAT_EQ(Rec().items[2].x, 5);  // a quad's first stored triangle starts at d
    // The first stored triangle is (d, c, b), so the heading runs from vertex 1 at (5, 0, 10) to
    // vertex 4 at (0, 2.5, 0). The angle is about -116.57 degrees and the result about 386.57:
    // headings are not wrapped to 360, so callers must accept larger values.
    EXPECT_NEAR(Rec().items[2].heading, 270 - std::atan2(-10.0, -5.0) * 57.29578, 1e-3);

    ASSERT_EQ(TreeBlobCount, 2);
    // Shadow markers are not passed to placeItem but fill the TreeBlob arrays. U is 5 * 2.56 + 256
    // = 268.8 and V is 10 * -2.56 + 256 = 230.4, so V runs against world z. The size is what tells
    // the two marker kinds apart: 0 for tree_shadow, 0.25 for palm_shadow.
    EXPECT_FLOAT_EQ(TreeBlob_U[0], 5 * 2.56f + 256);
    EXPECT_FLOAT_EQ(TreeBlob_Y[0], 0);
    EXPECT_FLOAT_EQ(TreeBlob_V[0], 10 * -2.56f + 256);
    EXPECT_FLOAT_EQ(TreeBlob_Angle[0], 45);
    EXPECT_FLOAT_EQ(TreeBlob_Size[0], 0);
    EXPECT_FLOAT_EQ(TreeBlob_Size[1], 0.25f);
    EXPECT_EQ(HiCamera, 1);

    // The six marker groups keep their table rows but are taken out of drawing, so none is
    // compiled or sorted. This holds for hicamera too, although its name is classified as
    // colliding: it sets HiCamera and adds no collision face.
    for (int g = 1; g <= 6; g++) EXPECT_EQ(GroupTable[g].Kind, kKindNotDrawn) << GroupTable[g].Name;
    EXPECT_TRUE(Rec().faces.empty());
    EXPECT_TRUE(Rec().compiled.empty());
    EXPECT_EQ(SortedGroupCount, 0);
}

TEST_F(ObjLoaderTest, PlantMarkerPlantsAndOtherMarkersGoToTheGame) {
    // Through the game's own item calls (placeholders of the element tables
    // for now): the tee and cup markers land in the ball module.
    gObjLoaderHooks.placeItem = PlaceHoleItem;
    testing::internal::CaptureStdout();
    LoadText(1,
             "v 3 1 4\nv 3 1 9\nv 8 1 4\nvt 0 0 0\n"
             "g start\nf 3/1 2/1 1/1\n\ng hole\nf 2/1 3/1 1/1\n\n"
             "g add_plante\nf 3/1 2/1 1/1\n\ng add_ghost\nf 3/1 2/1 1/1\n\n");
    const std::string out = testing::internal::GetCapturedStdout();
    // Both markers end at vertex 1, hence the same position. The tee's second stored corner is
    // vertex 2, offset (0, 5) in x and z, giving 180; the cup's is vertex 3, offset (5, 0), giving
    // 270.
    ExpectPoint(TeePosition, 3, 1, 4);
    EXPECT_NEAR(TeeAngle, 180, 1e-4);
    ExpectPoint(HolePosition, 3, 1, 4);
    EXPECT_NEAR(HoleAngle, 270, 1e-4);
    EXPECT_EQ(out, "") << "placing markers is no news for stdout";
}

TEST_F(ObjLoaderTest, DrawOrderSortsByKindAndTextureAndSwapsEqualKeys) {
    // The names must be known before the load, because the fake loader sets a record's id at the
    // moment the texture is asked for. The path is the usemtl word put between "./data/textures/"
    // and ".tex".
    Rec().textureNames["./data/textures/rock.tex"] = 7;
    Rec().textureNames["./data/textures/five.tex"] = 5;
    LoadText(1, std::string(kTriangleHead) +
                    "g shaded_a\nusemtl rock\nf 1/1 2/1 3/1\n\n"
                    "g shaded_b\nusemtl rock\nf 1/1 2/1 3/1\n\n"
                    "g coli_x\nusemtl rock\nf 1/1 2/1 3/1\n\n"
                    "g transp_y\nusemtl five\nf 1/1 2/1 3/1\n\n"
                    "g start\nf 1/1 2/1 3/1\n\n"
                    "g border_empty\nusemtl rock\n\n");
    // Keys: 20007, 20007, 10007, 130005 (kind 2 goes after everything), the
    // marker is left out, the empty border group (50007) still takes a place.
    ASSERT_EQ(SortedGroupCount, 5);
    // A key is (kind + 1) * 10000 plus the texture id: kind 4 with texture 7 gives 50007. Kind 2
    // is counted as 12, so transp_y gets 130005; its plain key of 30005 would put it ahead of the
    // border group. Groups 1 and 2 tie at 20007 and come out as 2, 1.
    const int groups[5] = {3, 2, 1, 6, 4};
    const int keys[5] = {10007, 20007, 20007, 50007, 130005};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(SortedGroupList[i].Group, groups[i]) << i;
        EXPECT_EQ(SortedGroupList[i].Key, keys[i]) << i;
    }
}

TEST_F(ObjLoaderTest, TextureOverrideAndMaterials) {
    const std::string text =
        "usemtl before_any_group\ng plain\nusemtl grass\nusemtl dummy_x\ng herbe_tuft\nusemtl straw\n";
    struct Case {
        const char* override;
        std::vector<std::pair<std::string, int>> calls;
    };
    // With the override "x" the materials still decide: the line before any group and the dummy_
    // material ask for nothing, and the herbe group loads with mode 3 in place of the 6 passed in.
    // "@" asks for no texture at all. A real path replaces the materials and is loaded with mode
    // 0, even for the herbe group.
    const Case cases[] = {
        {"", {{"./data/textures/grass.tex", 6}, {"./data/textures/straw.tex", 3}}},
        {"x", {{"./data/textures/grass.tex", 6}, {"./data/textures/straw.tex", 3}}},
        {"@", {}},
        {"./data/textures/ball2.jpg",
         {{"./data/textures/ball2.jpg", 0}, {"./data/textures/ball2.jpg", 0}, {"./data/textures/ball2.jpg", 0}}},
    };
    for (const Case& c : cases) {
        ResetLoader();
        LoadText(2, text, c.override, 1, 6);
        std::vector<std::pair<std::string, int>> got;
        for (const TextureCall& t : Rec().textures) got.emplace_back(t.path, t.mode);
        EXPECT_EQ(got, c.calls) << "override \"" << c.override << "\"";
    }
}

TEST_F(ObjLoaderTest, BoxAndSphereOfAUnitCube) {
    LoadText(2,
             "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\nvt 0 0 0\n"
             "g cube\n"
             "f 1/1 4/1 3/1 2/1\nf 5/1 6/1 7/1 8/1\nf 1/1 2/1 6/1 5/1\n"
             "f 2/1 3/1 7/1 6/1\nf 3/1 4/1 8/1 7/1\nf 4/1 1/1 5/1 8/1\n\n");
    const ObjGroup& g = GroupTable[1];
    EXPECT_EQ(g.FaceCount, 12);
    EXPECT_EQ(g.TriangleCount, 12);
    EXPECT_FLOAT_EQ(g.CentreX, 0.5f);
    EXPECT_FLOAT_EQ(g.CentreY, 0.5f);
    EXPECT_FLOAT_EQ(g.CentreZ, 0.5f);
    // The diagonal is sqrt(3) = 1.7321, and 1.7321 / 2.5 = 0.6928. The corners lie 0.866 from the
    // centre, so they stick out of this sphere; do not rely on it to enclose the group.
    EXPECT_NEAR(g.Radius, 0.6928, 1e-4);  // the diagonal over 2.5, not 2
    EXPECT_FLOAT_EQ(g.MaxY, 1);
    EXPECT_FLOAT_EQ(g.MinY, 0);
}

TEST_F(ObjLoaderTest, MissingFileIsReportedAndTheCourseKeepsItsLastRange) {
    LoadText(1, std::string(kTriangleHead) + "g coli_a\nf 1/1 2/1 3/1\n\ng coli_b\nf 1/1 2/1 3/1\n\n");
    ASSERT_EQ(SortedGroupCount, 2);
    // Only the recorded calls are cleared, so that the second load is seen alone. The tables must
    // stay as they are, because the failed load sorts again from the range kept in ObjectTable[1],
    // groups 1 to 2.
    Rec().treeCalls.clear();
    testing::internal::CaptureStdout();
    LoadObj(1, "/nonexistent/hole1.obj", "", 0.25f, 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("OBJ file not found : /nonexistent/hole1.obj\n"),
              std::string::npos);
    const std::vector<std::string> calls = {"begin", "end"};
    EXPECT_EQ(Rec().treeCalls, calls) << "the tree collision is still ended";
    EXPECT_EQ(SortedGroupCount, 2) << "the draw order is rebuilt from the course's last groups";
    EXPECT_STREQ(ObjectTable[1].FileName, "test.obj");
}

TEST_F(ObjLoaderTest, BadFaceIndexesSkipTheFaceWithAMessage) {
    testing::internal::CaptureStdout();
    LoadText(1,
             "v 0 0 0\nv 1 0 0\nv 0 0 1\nvt 0 0 0\nvt 1 0 0\n"
             "g coli_a\n"
             "f 1/1 2/2 3/2\n"
             "f 0/1 2/2 3/2\n"
             "f -1/1 2/2 3/2\n"
             "f 1/1 2/2 4/2\n"
             "f 1/1 2/3 3/2\n"
             "f 99999999999999999999/1 2/2 3/2\n"
             "f 1/1 2/2 3/2 9/1\n"
             "f 1/1 2/2\n"
             "f 010/1 2/2 3/2\n\n");
    const std::string out = testing::internal::GetCapturedStdout();
    // Three positions and two texture coordinates exist, so just the first face line is valid. The
    // quad with corner 9 is refused whole and not cut down to a triangle. The line with two
    // corners is dropped as well but gives no "out of range" text, which is why eight bad lines
    // make seven messages.
    EXPECT_EQ(GroupTable[1].FaceCount, 1);
    EXPECT_EQ(Rec().faces.size(), 1u);
    size_t messages = 0;
    for (size_t at = out.find("out of range"); at != std::string::npos; at = out.find("out of range", at + 1))
        messages++;
    EXPECT_EQ(messages, 7u) << out;  // indexes are decimal: "010" is ten, not eight
}

TEST_F(ObjLoaderTest, CrlfAndNoClosingBlankLineLoseNoFaces) {
    // The three groups end in three ways: at a blank line holding just a carriage return, at the
    // next "g" line, and at the end of the file with no newline. Each must still hand on its one
    // face. The names are compared below to show that no carriage return stays on them.
    LoadText(1,
             "v 0 0 0\r\nv 1 0 0\r\nv 0 0 1\r\nvt 0 0 0\r\n"
             "g coli_a\r\nf 1/1 2/1 3/1\r\n\r\n"
             "g coli_b\r\nf 1/1 2/1 3/1\r\n"
             "g sand_c\r\nf 1/1 2/1 3/1");
    EXPECT_STREQ(GroupTable[1].Name, "coli_a");
    EXPECT_STREQ(GroupTable[2].Name, "coli_b");
    EXPECT_EQ(GroupTable[3].Kind, 4);
    for (int g = 1; g <= 3; g++) EXPECT_EQ(GroupTable[g].FaceCount, 1) << g;
    EXPECT_EQ(Rec().faces.size(), 3u);
    EXPECT_EQ(Rec().faces[2].attribute, kFaceSand);
    EXPECT_EQ(Rec().compiled.size(), 3u);
}

TEST_F(ObjLoaderTest, OverlongNamesAndLinesAreCutNotSplit) {
    const std::string longName = "sand" + std::string(296, 'x');
    // A 255-character comment followed on the same line by what looks like a
    // position: a reader that splits long lines would take it for one.
    const std::string longLine = "#" + std::string(254, 'c') + "v 9 9 9\n";
    LoadText(1, std::string(kTriangleHead) + longLine + "g " + longName + "\nf 1/1 2/1 3/1\n\n");
    EXPECT_EQ(ObjVertexCount, 3);
    // The name has 300 characters and is cut to leave room for the terminator. Its kind and face
    // attribute still come out as sand, since they depend on the first characters alone.
    EXPECT_EQ(std::strlen(GroupTable[1].Name), static_cast<size_t>(kObjNameSize - 1));
    EXPECT_EQ(GroupTable[1].Kind, 4);
    EXPECT_EQ(Rec().faces.at(0).attribute, kFaceSand);
}

TEST_F(ObjLoaderTest, HugeCountsAreRefusedAtTheTableLimits) {
    std::ostringstream file;
    // The x value is the loop counter, so position n has x = n - 1 and a stored corner tells which
    // position it came from. Five lines more than the table size are written to run past its end.
    for (int i = 0; i < kMaxObjVertices + 5; i++) file << "v " << i << " 0 " << (i % 7) << "\n";
    file << "vt 0 0 0\ng coli_big\n";
    // Indexes start at 1, which leaves one usable entry fewer than the table size. These two lines
    // stand on either side of that limit: 9999 was kept, while 10000 was refused and so cannot be
    // used by a face.
    file << "f 9999/1 1/1 2/1\nf 10000/1 1/1 2/1\n";
    for (int i = 0; i < kMaxObjFaces + 2; i++) file << "f 1/1 2/1 " << (3 + i % 100) << "/1\n";
    file << "\n";
    testing::internal::CaptureStdout();
    LoadText(1, file.str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ObjVertexCount, kMaxObjVertices - 1);
    EXPECT_EQ(GroupTable[1].FaceCount, kMaxObjFaces - 1);
    EXPECT_NE(out.find("more than 9999 positions"), std::string::npos);
    EXPECT_NE(out.find("more than 9999 triangles"), std::string::npos);
    EXPECT_FLOAT_EQ(Rec().faces.at(0).vertices[0], 9998);  // position 9999 is the last one kept
}

TEST_F(ObjLoaderTest, GroupSortListTreeBlobAndHullLimitsHold) {
    // Group numbers end at 9999.
    DisplayListCount = kMaxGroups - 3;
    testing::internal::CaptureStdout();
    LoadText(1, std::string(kTriangleHead) + Repeat("g coli_g\nf 1/1 2/1 3/1\n\n", 4));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("no room for more groups"), std::string::npos);
    // Starting from kMaxGroups - 3, two more numbers fit. The other two groups are dropped with
    // the message, and their triangles must not be added to the last group or to the collision, so
    // two faces arrive instead of four.
    EXPECT_EQ(DisplayListCount, kMaxGroups - 1);
    EXPECT_EQ(ObjectTable[1].LastGroup, kMaxGroups - 1);
    EXPECT_EQ(Rec().faces.size(), 2u);

    // At most 100 drawn course groups and 600 tree blobs.
    ResetLoader();
    testing::internal::CaptureStdout();
    LoadText(1, std::string(kTriangleHead) + Repeat("g coli_g\nf 1/1 2/1 3/1\n\n", 150) +
                    Repeat("g tree_shadow\nf 1/1 2/1 3/1\n\n", 700));
    // The text is not checked here, but the capture has to be ended: GoogleTest allows one stdout
    // capture at a time, and the next block starts another.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(SortedGroupCount, kMaxSortedGroups);
    EXPECT_EQ(TreeBlobCount, kMaxTreeBlobs);

    // At most 6666 hull points: whole triangles only.
    ResetLoader();
    // This has to come after ResetLoader, which sets the switch back to 0.
    HullPointCollect = 1;
    testing::internal::CaptureStdout();
    LoadText(3, std::string(kTriangleHead) + "g hull\n" + Repeat("f 1/1 2/1 3/1\n", 2300) + "\n");
    testing::internal::GetCapturedStdout();
    // HullPointCount counts floats, not points. 6666 points make 2222 triangles of nine floats
    // each, 19998 in all, while the 2300 face lines would need 20700.
    EXPECT_EQ(HullPointCount, 2222 * 9);
}

TEST_F(ObjLoaderTest, HullPointsAreCollectedInFileOrderAndMadeIntoCompounds) {
    HullPointCollect = 1;
    LoadText(3, "v 1 2 3\nv 4 5 6\nv 7 8 9\nvt 0 0 0\ng box\nf 1/1 2/1 3/1\n\n", "", 2);
    // The points carry the scale of 2 and keep the order of the face line, as the collision faces
    // do, and not the reversed order of the stored triangles.
    ASSERT_EQ(HullPointCount, 9);
    const float expected[9] = {2, 4, 6, 8, 10, 12, 14, 16, 18};
    for (int i = 0; i < 9; i++) EXPECT_FLOAT_EQ(HullPoints[i], expected[i]) << i;

    // The prop loader collects only while it reads, then makes ten compounds.
    const std::string dir = testing::TempDir();
    const std::string path = dir + "/hullprop.obj";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nvt 0 0 0\ng hull\n"
        "f 1/1 2/1 3/1\nf 1/1 3/1 4/1\nf 1/1 4/1 2/1\nf 2/1 4/1 3/1\n\n",
        f);
    std::fclose(f);
    init_Dyn_physic();
    LoadConvexHullProp(34, 2, path.c_str(), "", 1, 0);
    EXPECT_EQ(HullPointCollect, 0);
    // Four triangles give 36 floats. The nine left from the load above are not among them, so the
    // prop loader starts its count afresh; otherwise this would be 45, and points of one prop
    // would end up in the hull of the next.
    EXPECT_EQ(HullPointCount, 4 * 9);
    for (int k = 0; k < kHullPropBodies; k++) EXPECT_NE(ConvexHullProps[2][k], nullptr) << k;
    destroy_Dyn_physic();
    std::remove(path.c_str());
}

TEST_F(ObjLoaderTest, EveryGeneratedHoleLoadsCleanly) {
    namespace fs = std::filesystem;
    const std::vector<fs::path> holes = GeneratedHoles();
    if (holes.empty()) GTEST_SKIP() << "no generated holes";
    // Runs over the demo holes found in the build folder, with a reset before each so that the
    // items and group counts belong to one hole. The loader's real file opening is used here, not
    // the in-memory text of the other tests.
    for (const fs::path& hole : holes) {
        ResetLoader();
        testing::internal::CaptureStdout();
        LoadObj(1, hole.c_str(), "", 0.25f, 0);
        const std::string out = testing::internal::GetCapturedStdout();
        // "OBJ file" begins the missing-file message, so finding it in the output fails the hole,
        // and the whole text is shown.
        EXPECT_EQ(out.find("OBJ file"), std::string::npos) << hole << ": " << out;
        int tees = 0, cups = 0;
        for (const PlacedItem& item : Rec().items) {
            tees += item.kind == 1000;
            cups += item.kind == 1001;
        }
        EXPECT_EQ(tees, 1) << hole;
        EXPECT_EQ(cups, 1) << hole;
        EXPECT_FALSE(Rec().faces.empty()) << hole;
        EXPECT_GT(SortedGroupCount, 0) << hole;
        // The draw list holds group numbers, not rows, so each entry is looked up in GroupTable to
        // show that no marker group slipped into it.
        for (int i = 0; i < SortedGroupCount; i++)
            EXPECT_NE(GroupTable[SortedGroupList[i].Group].Kind, kKindNotDrawn) << hole;
    }
}
