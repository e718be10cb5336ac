// The golfers, parrots and crabs on cal3d over the generated character set:
// the tables of ids, the posed arrays and their bounds, the stance blend,
// the mesh swap with its photo skin, the animals' skins and instances, and a
// golfer drawn alone under a real GL context.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>
#include <cal3d/cal3d.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "GlWindow.h"
#include "HoleScene.h"
#include "frontend/Hud.h"
#include "frontend/PhotoSkins.h"
#include "game/ObjLoader.h"
#include "game/Play.h"
#include "render/Characters.h"
#include "render/DrawingHooks.h"
#include "support/TempDir.h"

namespace {

// One file stands for the whole set: with guss.csf present but others missing, the tests run and
// fail instead of being skipped.
bool HaveCharacters() { return std::filesystem::exists(gltest::BuildDir() + "/data/3dmodel/guss.csf"); }

// Loads the characters once per process from the generated set; the texture
// hook is left to each test.
class Characters : public testing::Test {
protected:
    // The loader takes no path and finds its files from the current folder, so the build folder is
    // entered for the load. With no character set, loadLog_ stays null, and the skip in SetUp
    // keeps the tests from reading it.
    static void SetUpTestSuite() {
        if (!HaveCharacters()) return;
        gltest::WorkingFolder at(gltest::BuildDir());
        testing::internal::CaptureStdout();
        LoadCharacters();
        loadLog_ = new std::string(testing::internal::GetCapturedStdout());
    }
    static void TearDownTestSuite() {
        // Runs after the suite's last test even when nothing was loaded; deleting a null log is
        // harmless.
        FreeCharacters();
        delete loadLog_;
        loadLog_ = nullptr;
    }
    // The models live as long as the suite, so a mesh, a running action, a photo flag or a theme
    // left by one test would carry into the next. The player is selected first because the mesh
    // and the animations belong to the selected golfer.
    void SetUp() override {
        if (!HaveCharacters()) GTEST_SKIP() << "the generated character set is missing: build the data target";
        SelectPlayerCharacter(1);
        SetCharacterMesh(1);
        ClearCharacterAnimations();
        for (int& c : CustomIcon) c = 0;
        Current_theme = 1;
    }
    // What the load printed, owned by the suite: made in SetUpTestSuite and deleted in
    // TearDownTestSuite.
    static std::string* loadLog_;
};
std::string* Characters::loadLog_ = nullptr;

// The current golfer's posed vertices.
std::vector<float> Pose() { return std::vector<float>(GolferVertices, GolferVertices + 3 * 2000); }

// The clear colour (0.1, 0.1, 0.3) as the frame buffer holds it.
bool IsBackground(const std::array<int, 3>& px) {
    // 0.1 * 255 is 25.5 and 0.3 * 255 is 76.5, which a driver may round either way, so one level
    // of difference is allowed.
    return std::abs(px[0] - 26) <= 1 && std::abs(px[1] - 26) <= 1 && std::abs(px[2] - 77) <= 1;
}

// The farthest that a single vertex moved, not an average, so one swinging arm is enough to show.
// Both arrays hold x, y, z triples, and `b` must be at least as long as `a`, whose size alone
// bounds the loop.
float MaxDistance(const std::vector<float>& a, const std::vector<float>& b) {
    float d = 0;
    for (size_t i = 0; i + 2 < a.size(); i += 3)
        d = std::max(d, std::hypot(a[i] - b[i], a[i + 1] - b[i + 1], a[i + 2] - b[i + 2]));
    return d;
}

TEST_F(Characters, EveryFileLoadsAndEveryIdResolves) {
    EXPECT_EQ(*loadLog_, "") << "no load error is printed";
    ASSERT_NE(GolferCoreModel, nullptr);
    // The numbers 1 to 4, 10 to 15 and 20 to 48: 4 + 6 + 29 = 39 animations.
    const int withFile[] = {1,  2,  3,  4,  10, 11, 12, 13, 14, 15, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
                            30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48};
    std::vector<int> ids;
    for (int n : withFile) {
        EXPECT_GE(GolferAnimIds[n], 0) << "animation " << n;
        ids.push_back(GolferAnimIds[n]);
    }
    std::sort(ids.begin(), ids.end());
    // std::unique drops only neighbours that are equal, so the ids are sorted first; getting the
    // end back unchanged means that no two numbers share an id.
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end()) << "39 distinct animations";
    EXPECT_EQ(ids.size(), 39u);
    // A number without a file holds 0, which the check above also accepts as a real id, so an id
    // of 0 alone does not tell that an animation is missing.
    for (int n : {0, 5, 9, 16, 19}) EXPECT_EQ(GolferAnimIds[n], 0) << "number " << n << " has no animation";
    // This is the highest animation number, gaps included, not the 39 that were loaded.
    EXPECT_EQ(GolferAnimCount, 48);
    // Mesh numbers start at 1 and cal3d's ids at 0, so mesh 1 has id 0. The golfer instances below
    // start at 1 too, but the animal instances at 0.
    for (int mesh = 1; mesh <= kGolferMeshes; mesh++) EXPECT_EQ(GolferMeshIds[mesh], mesh - 1);
    for (int i = 1; i <= kGolferInstances; i++) EXPECT_NE(GolferInstances[i], nullptr);
    for (int k = 1; k <= 4; k++) EXPECT_GE(ParrotAnimIds[k], 0);
    for (int k = 1; k <= 2; k++) EXPECT_GE(CrabAnimIds[k], 0);
    EXPECT_GE(ParrotMeshId, 0);
    EXPECT_GE(CrabMeshId, 0);
    for (int i = 0; i < kAnimalInstances; i++) {
        EXPECT_NE(ParrotInstances[i], nullptr);
        EXPECT_NE(CrabInstances[i], nullptr);
    }
}

TEST_F(Characters, UpdateFillsTheArraysWithinTheirBounds) {
    for (int mesh = 1; mesh <= kGolferMeshes; mesh++) {
        SetCharacterMesh(mesh);
        // Cleared so that the count of the mesh before cannot pass for this one's if the update
        // copies nothing.
        GolferFaceCount = 0;
        UpdateCharacter(0.02f);
        // Asks cal3d itself for the counts the arrays should hold. Mesh 0 is the right one to
        // select because a swap leaves just one mesh attached, and instance 1 is the golfer that
        // SetUp selected.
        CalRenderer* r = GolferInstances[1]->getRenderer();
        ASSERT_TRUE(r->beginRendering());
        ASSERT_TRUE(r->selectMeshSubmesh(0, 0));
        const int vertices = r->getVertexCount();
        EXPECT_EQ(GolferFaceCount, r->getFaceCount()) << "mesh " << mesh;
        r->endRendering();
        ASSERT_GT(GolferFaceCount, 100) << "mesh " << mesh;
        ASSERT_LE(vertices, kCharacterMaxVertices);
        // An index at or past the vertex count would make a draw pick up whatever an earlier,
        // larger mesh left in the vertex array.
        for (int i = 0; i < 3 * GolferFaceCount; i++) ASSERT_TRUE(GolferFaces[i] >= 0 && GolferFaces[i] < vertices);
        float top = -1e9f, bottom = 1e9f;
        for (int i = 0; i < vertices; i++) {
            top = std::max(top, GolferVertices[3 * i + 1]);
            bottom = std::min(bottom, GolferVertices[3 * i + 1]);
            const float u = GolferTexCoords[2 * i], v = GolferTexCoords[2 * i + 1];
            ASSERT_TRUE(u >= 0 && u <= 1 && v >= 0 && v <= 1) << "mesh " << mesh;
            const float* n = &GolferNormals[3 * i];
            ASSERT_NEAR(std::hypot(n[0], n[1], n[2]), 1.0f, 0.05f);
        }
        // Standing: the feet on the ground, the head a little over 100 up.
        EXPECT_NEAR(bottom, 0, 2) << "mesh " << mesh;
        EXPECT_GT(top, 100) << "mesh " << mesh;
    }
}

TEST_F(Characters, AnimationsVisiblyMoveTheGolfer) {
    // Each action played alone from the resting pose moves some vertex far.
    for (int number : {2, 20, 23, 28, 29, 33, 40, 41, 44}) {
        ClearCharacterAnimations();
        UpdateCharacter(5);  // let the last actions fade out
        const std::vector<float> rest = Pose();
        float moved = 0;
        PlayCharacterAction(number, 0.05f, 0.05f);
        // Samples 1.2 seconds in steps of 0.1 and keeps the largest distance, since an action may
        // end close to the pose it began from.
        for (int step = 0; step < 12; step++) {
            UpdateCharacter(0.1f);
            moved = std::max(moved, MaxDistance(rest, Pose()));
        }
        EXPECT_GT(moved, 10) << "animation " << number;
    }
}

TEST_F(Characters, StanceBlendWeighsTheCyclesByAimAndPower) {
    // Cycles 11, 12 and 13 share the stance weight of 0.5 by the mixes 0.3 and 0.2 and the
    // remaining 0.5, which gives 0.15, 0.1 and 0.25. Cycle 14 grows with the stroke force: 50 *
    // 0.005 * 0.3 = 0.075.
    GolferStanceWeight = 0.5f;
    GolferStanceMixA = 0.3f;
    GolferStanceMixB = 0.2f;
    strokeforce = 50;
    BlendGolferStance();
    UpdateCharacter(1);  // longer than every delay
    // The mixer's vector is indexed by cal3d's animation id, not by the game's number, and holds
    // null for an animation that is not playing; hence the lookup through GolferAnimIds and the
    // null check before the weight is read.
    auto& animations = GolferInstances[1]->getMixer()->getAnimationVector();
    const struct {
        int number;
        float weight;
    } expected[] = {{1, 0.2f}, {10, 0.5f}, {11, 0.15f}, {12, 0.1f}, {13, 0.25f}, {14, 50 * 0.005f * 0.3f}};
    for (const auto& e : expected) {
        CalAnimation* a = animations[static_cast<size_t>(GolferAnimIds[e.number])];
        ASSERT_NE(a, nullptr) << "cycle " << e.number;
        EXPECT_NEAR(a->getWeight(), e.weight, 1e-4f) << "cycle " << e.number;
    }
}

TEST_F(Characters, MeshSwapAttachesOneMeshAndMakesPhotoSkinsForFramedCharacters) {
    struct Call {
        unsigned target, skin, photo;
    };
    // A lambda can become a plain function pointer only if it captures nothing, so the list it
    // fills has to be static. Being static it outlives the test, which is why it is emptied first.
    static std::vector<Call> calls;
    calls.clear();
    auto* keep = PhotoSkinMaker;
    PhotoSkinMaker = [](unsigned t, unsigned s, unsigned p) { calls.push_back({t, s, p}); };
    // Made-up ids that tell the slot they came from: 1012 is the skin in slot 12 and 1031 the one
    // in slot 31. No GL call is made with them here, as the maker is replaced above.
    for (int i = 0; i < kGolferSkinSlots; i++) GolferSkins[i].id = 1000u + static_cast<unsigned>(i);
    // The photo of player 2 is looked up at 5 + 2, so 77 must turn up as the photo of each
    // recorded call.
    HudTextures[5 + 2].id = 77;

    SelectPlayerCharacter(2);
    EXPECT_EQ(CurrentPlayer, 2);
    const struct {
        int photo, mesh;
        bool composed;
        int slot;
    } cases[] = {
        {1, 12, true, 31},   // framed character, player with a photo: the photo skin
        {1, 3, false, 3},    // any other character keeps its skin even with a photo
        {0, 12, false, 12},  // no photo: the plain framed skin
        {1, 15, true, 31},  {1, 16, false, 16}, {1, 11, true, 31},
    };
    for (const auto& c : cases) {
        calls.clear();
        // The photo flag is set before the mesh because the swap itself decides whether to compose
        // a skin; changing the flag afterwards would record no call.
        CustomIcon[2] = c.photo;
        SetCharacterMesh(c.mesh);
        EXPECT_EQ(GolferMeshOf[2], c.mesh);
        EXPECT_EQ(GolferInstances[2]->getVectorMesh().size(), 1u) << "exactly one mesh attached";
        EXPECT_NE(GolferInstances[2]->getMesh(GolferMeshIds[c.mesh]), nullptr);
        EXPECT_EQ(GolferSkinSlot(), c.slot) << "mesh " << c.mesh << " photo " << c.photo;
        ASSERT_EQ(calls.size(), c.composed ? 1u : 0u) << "mesh " << c.mesh << " photo " << c.photo;
        if (c.composed) {
            // For mesh 12 the call must be (1031, 1012, 77): the composed skin goes to a slot of
            // its own, and the mesh's plain skin is only read, so it is still there when the photo
            // is taken away.
            EXPECT_EQ(calls[0].target, 1031u);
            EXPECT_EQ(calls[0].skin, 1000u + static_cast<unsigned>(c.mesh));
            EXPECT_EQ(calls[0].photo, 77u);
        }
    }
    // The menu's fifth instance has no player photo to look up.
    SelectPlayerCharacter(5);
    SetCharacterMesh(13);
    EXPECT_EQ(GolferSkinSlot(), 13);
    // Out of range does nothing.
    SetCharacterMesh(0);
    // 0 and 22 lie just outside the mesh numbers 1 to 21, and 9 is past the last golfer instance;
    // both the mesh and the selected golfer must stay as they were.
    SetCharacterMesh(22);
    EXPECT_EQ(GolferMeshOf[5], 13);
    SelectPlayerCharacter(9);
    EXPECT_EQ(CurrentCalModel, 5);
    PhotoSkinMaker = keep;
    // The made-up ids must not reach a later test as if they were loaded textures.
    for (TextureRecord& t : GolferSkins) t.id = 0;
}

TEST_F(Characters, PosedMeshTooLargeForTheArraysIsNotCopied) {
    // A mesh of 10001 vertices and faces, attached in place of the dog.
    CalCoreMeshPtr big(new CalCoreMesh());
    // The submesh is handed to the mesh below, which deletes it with itself, so it has no delete
    // here.
    auto* sub = new CalCoreSubmesh();
    const int n = kCharacterMaxVertices + 1;
    // Room for n vertices, one set of texture coordinates, n faces and no springs. It has to come
    // before the set calls, which accept only indices inside the reserved sizes.
    sub->reserve(n, 1, n, 0);
    for (int i = 0; i < n; i++) {
        CalCoreSubmesh::Vertex v;
        v.position = CalVector(static_cast<float>(i % 100), static_cast<float>(i / 100), 0);
        v.normal = CalVector(0, 0, 1);
        v.collapseId = -1;
        v.faceCollapseCount = 0;
        // Each vertex hangs fully on bone 0, so cal3d has an influence to pose it by.
        v.vectorInfluence.push_back({0, 1.0f});
        sub->setVertex(i, v);
        sub->setTextureCoordinate(i, 0, {0, 0});
        CalCoreSubmesh::Face f;
        f.vertexId[0] = i;
        // The modulo wraps the last faces round to the start: face 10000 uses the vertices 10000,
        // 0 and 1, so the indices are valid and only the size is out of bounds.
        f.vertexId[1] = (i + 1) % n;
        f.vertexId[2] = (i + 2) % n;
        sub->setFace(i, f);
    }
    big->addCoreSubmesh(sub);
    const int id = GolferCoreModel->addCoreMesh(big.get());
    const int dog = GolferMeshIds[21];
    // SetCharacterMesh goes through this table, so pointing entry 21 at the new id is enough to
    // attach the large mesh.
    GolferMeshIds[21] = id;
    SetCharacterMesh(21);
    testing::internal::CaptureStdout();
    UpdateCharacter(0.01f);
    const std::string log = testing::internal::GetCapturedStdout();
    // The count drops to 0 instead of keeping the last mesh's, so a draw after the refusal shows
    // nothing rather than faces of the wrong mesh.
    EXPECT_EQ(GolferFaceCount, 0);
    EXPECT_NE(log.find("too large"), std::string::npos);
    SetCharacterMesh(1);
    // The dog's entry goes back only after mesh 1 is attached, so the table names the attached
    // mesh throughout. The update that follows shows that the refusal does not last.
    GolferMeshIds[21] = dog;
    UpdateCharacter(0.01f);
    EXPECT_GT(GolferFaceCount, 0);
}

TEST_F(Characters, ParrotSkinsFollowTheSlotsExceptOnTheme5) {
    // Slots 1, 2, 3 and 4 get the skins 2, 3, 4 and 1. Instance n reads slot n + 1, so instance 0
    // wears skin 2.
    for (int slot = 1; slot <= kParrotSlots; slot++) ParrotSkinOf[slot] = 1 + slot % 4;
    for (int n = 0; n < kAnimalInstances; n++) EXPECT_EQ(ParrotSkinNumber(n), 1 + (n + 1) % 4);
    Current_theme = 5;
    for (int n = 0; n < kAnimalInstances; n++) EXPECT_EQ(ParrotSkinNumber(n), 5);
    Current_theme = 1;
    RandomizeParrotSkins();
    for (int slot = 1; slot <= kParrotSlots; slot++) EXPECT_TRUE(ParrotSkinOf[slot] >= 1 && ParrotSkinOf[slot] <= 4);
}

TEST_F(Characters, AnimalsPoseInPlaceWithoutTimeAndMoveWithIt) {
    for (auto pose : {PoseParrot, PoseCrab}) {
        // Each animal has one set of arrays for its instances together: they hold whichever
        // instance was posed last, so a pose has to be used before the next one is made.
        AnimalArrays& a = pose == PoseParrot ? ParrotArrays : CrabArrays;
        pose(2, 0.05f);
        ASSERT_GT(a.faceCount, 50);
        // 3000 floats are the first 1000 vertices, copied because the next pose writes over the
        // array.
        const std::vector<float> before(a.vertices, a.vertices + 3000);
        pose(2, 0);
        EXPECT_EQ(MaxDistance(before, std::vector<float>(a.vertices, a.vertices + 3000)), 0) << "dt 0 keeps the pose";
        float moved = 0;
        // Ten steps of 0.07 cover 0.7 seconds; the largest distance counts, as an idle cycle can
        // swing back towards its start.
        for (int step = 0; step < 10; step++) {
            pose(2, 0.07f);
            moved = std::max(moved, MaxDistance(before, std::vector<float>(a.vertices, a.vertices + 3000)));
        }
        EXPECT_GT(moved, 0.5f) << "the idle cycle moves it";
    }
    // The actions the holes play move them further.
    PoseCrab(1, 0.01f);
    const std::vector<float> crab(CrabArrays.vertices, CrabArrays.vertices + 3000);
    // The action only starts here; the arrays change with the next PoseCrab, whose half second
    // carries the crab well past the small idle movement.
    PlayCrabAction(1, 2, 0.1f, 0.4f);
    PoseCrab(1, 0.5f);
    EXPECT_GT(MaxDistance(crab, std::vector<float>(CrabArrays.vertices, CrabArrays.vertices + 3000)), 3);
    // Instances past the five, and actions past the tables, are ignored.
    const int faces = ParrotArrays.faceCount;
    for (int n : {-1, 5, 16}) {
        PoseParrot(n, 0.1f);
        PoseCrab(n, 0.1f);
        PlayParrotAction(n, 2, 0.1f, 1);
        PlayCrabAction(n, 2, 0.1f, 0.4f);
    }
    // Instance 0 exists, but the parrots have the actions 1 to 4 and the crabs 1 and 2, so 9 and 3
    // fall outside the tables.
    PlayParrotAction(0, 9, 0.1f, 1);
    PlayCrabAction(0, 3, 0.1f, 1);
    EXPECT_EQ(ParrotArrays.faceCount, faces);
}

TEST_F(Characters, LoadingAgainRebuildsTheModels) {
    gltest::WorkingFolder at(gltest::BuildDir());
    // A mesh other than the default, so that the check for mesh 1 below shows the reload resetting
    // it. The other golfers start with 0, no mesh chosen yet.
    SetCharacterMesh(7);
    testing::internal::CaptureStdout();
    LoadCharacters();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(GolferMeshOf[1], 1);
    EXPECT_EQ(GolferMeshOf[2], 0);
    UpdateCharacter(0.01f);
    EXPECT_GT(GolferFaceCount, 0);
}

// A plain test outside the fixture, so it runs even where the character set was never generated.
// An empty folder makes the loads fail, and the calls that follow must cope with models that do
// not exist.
TEST(CharactersMissing, LoadFailuresPrintAndLeaveEveryOperationHarmless) {
    // Declared before the working folder so that it outlives it: locals are destroyed in reverse
    // order.
    TempDir empty("zibro-chars");
    gltest::WorkingFolder at(empty.path());
    testing::internal::CaptureStdout();
    LoadCharacters();
    const std::string log = testing::internal::GetCapturedStdout();
    for (const char* message :
         {"Error Loading Cal3D skeletal\n", "Error Loading Cal3D Mesh 1\n", "Error Loading Cal3D Mesh 20\n",
          "Error Loading Cal3D CHIEN\n", "Error Loading Parrot_Cal3D skeletal\n", "Error Loading Parrot_Cal3D Mesh\n",
          "Error Loading CRABE_Cal3D skeletal\n", "Error Loading CRABE_Cal3D Mesh\n"})
        EXPECT_NE(log.find(message), std::string::npos) << message;
    SelectPlayerCharacter(1);
    SetCharacterMesh(3);
    BlendGolferStance();
    PlayCharacterAction(28, 0.1f, 1);
    ClearCharacterAnimations();
    UpdateCharacter(0.1f);
    EXPECT_EQ(GolferFaceCount, 0);
    PoseParrot(0, 0.1f);
    PoseCrab(0, 0.1f);
    FreeCharacters();
}

// Under a real context: the golfer drawn alone covers pixels where its
// mesh projects, in its skin's colours.
TEST_F(Characters, GolferDrawnAloneCoversItsProjection) {
    REQUIRE_GL();
    gltest::WorkingFolder at(gltest::BuildDir());
    // The texture loads go through these hooks, which the fixture leaves unset, so they must be in
    // place before LoadCharacterTextures.
    gObjLoaderHooks = kGameObjLoaderHooks;
    testing::internal::CaptureStdout();
    LoadCharacterTextures();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "every skin is found";
    constexpr int kSize = 256;
    struct Shot {
        const char* name;
        int mesh, animation;
        float turn;
        bool closeUp;
    } shots[] = {{"golfer-guss", 1, 1, 20, false},     {"golfer-wizard", 17, 41, -30, false},
                 {"golfer-framed", 12, 43, 10, false}, {"golfer-dog", 21, 28, 40, false},
                 {"golfer-putt", 3, 23, 90, false},    {"golfer-face", 5, 36, 0, true}};
    for (const Shot& s : shots) {
        SetCharacterMesh(s.mesh);
        ClearCharacterAnimations();
        // Full weight and no delay: the one update below already shows this cycle alone, not a mix
        // with the shot before.
        BlendCharacterCycle(s.animation, 1, 0);
        UpdateCharacter(0.4f);
        glViewport(0, 0, kSize, kSize);
        glClearColor(0.1f, 0.1f, 0.3f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // The aspect is 1 because the viewport is square.
        gluPerspective(40, 1, 10, 1000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        if (s.closeUp)
            gluLookAt(0, 100, 70, 0, 92, 0, 0, 1, 0);
        else
            gluLookAt(0, 75, 190, 0, 60, 0, 0, 1, 0);
        glRotatef(s.turn, 0, 1, 0);
        glColor4f(1, 1, 1, 1);
        // TrianglesDrawn is a running total, so only its growth over the call says what this draw
        // added.
        const int before = TrianglesDrawn;
        DrawCharacter(0);
        EXPECT_EQ(TrianglesDrawn - before, GolferFaceCount);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // Every fifth vertex that projects in front of the others shows.
        GLdouble model[16], proj[16];
        GLint view[4];
        glGetDoublev(GL_MODELVIEW_MATRIX, model);
        glGetDoublev(GL_PROJECTION_MATRIX, proj);
        glGetIntegerv(GL_VIEWPORT, view);
        int covered = 0, tried = 0;
        // Takes the centre of every fifth face, the mean of its three corners, as the point to
        // look for.
        for (int f = 0; f < GolferFaceCount; f += 5) {
            double cx = 0, cy = 0, cz = 0;
            for (int k = 0; k < 3; k++) {
                const float* p = &GolferVertices[3 * GolferFaces[3 * f + k]];
                cx += p[0] / 3;
                cy += p[1] / 3;
                cz += p[2] / 3;
            }
            double wx, wy, wz;
            // The modelview matrix read back above includes the turn, so the untransformed
            // vertices can be projected directly. A face hidden behind another still counts as
            // covered, since the nearer one fills its pixel.
            gluProject(cx, cy, cz, model, proj, view, &wx, &wy, &wz);
            const auto px = gltest::Pixel(static_cast<int>(wx), static_cast<int>(wy));
            tried++;
            if (!(IsBackground(px))) covered++;
        }
        if (!s.closeUp) {
            // One centre in ten may miss, as thin faces at the outline can fall between pixels.
            // The close-up is left out because parts of the golfer lie outside its view.
            EXPECT_GT(covered, tried * 9 / 10) << s.name;
        }
        // Steps of 8 over 256 pixels give 32 * 32 = 1024 samples, of which more than 400 must show
        // the clear colour.
        int background = 0;
        for (int y = 0; y < kSize; y += 8)
            for (int x = 0; x < kSize; x += 8) {
                const auto px = gltest::Pixel(x, y);
                if (IsBackground(px)) background++;
            }
        if (!s.closeUp) {
            EXPECT_GT(background, 400) << "the golfer stands inside the view";
        }
        gltest::KeepScreenshot(s.name, kSize, kSize);
    }
    glDisable(GL_CULL_FACE);
}

// The draw modes share the set-up between several draws of one pose: what
// each mode leaves switched on is what the next draw expects.
TEST_F(Characters, DrawModesLeaveTheArraysAsTheNextDrawExpects) {
    REQUIRE_GL();
    UpdateCharacter(0.01f);
    auto on = [](GLenum array) { return glIsEnabled(array) == GL_TRUE; };
    const struct {
        int mode;
        bool vertexAndNormalAfter;
    } cases[] = {{3, true}, {1, true}, {2, false}, {0, false}};
    // The order matters, because each draw starts from the arrays the one before left: 3 and 1
    // keep the vertex and normal arrays on for the next pass, 2 switches them off at the end of
    // the series, and 0 stands alone.
    for (const auto& c : cases) {
        const int before = TrianglesDrawn;
        DrawCharacter(c.mode);
        EXPECT_EQ(TrianglesDrawn - before, GolferFaceCount) << "mode " << c.mode;
        EXPECT_EQ(on(GL_VERTEX_ARRAY), c.vertexAndNormalAfter) << "mode " << c.mode;
        EXPECT_EQ(on(GL_NORMAL_ARRAY), c.vertexAndNormalAfter) << "mode " << c.mode;
        // The texture coordinates are switched off after every mode, even those that keep the
        // other two arrays on.
        EXPECT_FALSE(on(GL_TEXTURE_COORD_ARRAY)) << "mode " << c.mode;
    }
    DrawCharacterUntextured();
    EXPECT_FALSE(on(GL_VERTEX_ARRAY));
    EXPECT_FALSE(on(GL_NORMAL_ARRAY));
    EXPECT_FALSE(on(GL_LIGHTING));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The animals bind their skin by theme and slot, and draw what they pose.
TEST_F(Characters, AnimalsDrawWithTheirThemeSkins) {
    REQUIRE_GL();
    gltest::WorkingFolder at(gltest::BuildDir());
    gObjLoaderHooks = kGameObjLoaderHooks;
    testing::internal::CaptureStdout();
    LoadCharacterTextures();
    testing::internal::GetCapturedStdout();
    // With equal ids the check of the bound texture could not tell the themes apart.
    ASSERT_NE(CrabSkin.id, CrabSkinTheme5.id);
    for (int slot = 1; slot <= kParrotSlots; slot++) ParrotSkinOf[slot] = 1 + slot % 4;
    // Reads the texture still bound after a draw, which works because the animal draws leave their
    // skin bound.
    auto bound = [] {
        GLint id = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &id);
        return static_cast<unsigned>(id);
    };
    for (int theme : {1, 5}) {
        Current_theme = theme;
        const int before = TrianglesDrawn;
        DrawCrab(3, 0.02f);
        EXPECT_EQ(bound(), theme == 5 ? CrabSkinTheme5.id : CrabSkin.id);
        EXPECT_EQ(TrianglesDrawn - before, CrabArrays.faceCount);
        DrawParrot(2, 0.02f);
        // Instance 2 reads slot 3, which holds 1 + 3 % 4 = 4; on theme 5 the slot is passed over
        // and skin 5 is used.
        EXPECT_EQ(bound(), ParrotSkins[theme == 5 ? 5 : 4].id);
        EXPECT_GT(ParrotArrays.faceCount, 0);
    }
    DrawParrot(5, 0.02f);  // past the five instances: nothing
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    Current_theme = 1;
}

}  // namespace

namespace {

// The golfer in a frame of play: beside the ball at the tee, the frame's
// passes draw it (with the player program and the fur shells), and the
// picture differs from the same frame with the golfer away.
using CharactersInTheFrame = gltest::GeneratedHoleTest;

TEST_F(CharactersInTheFrame, GolferStandsBesideTheBall) {
    if (!HaveCharacters()) GTEST_SKIP() << "the generated character set is missing";
    constexpr int kWidth = 640, kHeight = 480;
    // The scene comes first; the detail level and the shader switch are set after it so that
    // loading the hole cannot change them back.
    gltest::LoadHoleScene(1, 1, kWidth, kHeight);
    testing::internal::CaptureStdout();
    LoadCharacters();
    LoadCharacterTextures();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    SelectPlayerCharacter(1);
    SetCharacterMesh(4);
    BlendCharacterCycle(15, 1, 0);
    gamedetails = 4;
    ShadersSupported = 1;
    const float eye[3] = {TeePosition[0] + 9, TeePosition[1] + 5, TeePosition[2] + 9};
    const float target[3] = {TeePosition[0], TeePosition[1] + 1.5f, TeePosition[2]};
    // StillFrame sets the scene up anew for each picture, so the golfer has to be placed after it,
    // 1.2 units along x from the tee. Without that step the golfer stays where StillFrame leaves
    // it.
    auto frame = [&](bool golfer) {
        gltest::StillFrame(eye, target, 45);
        if (golfer)
            for (int k = 0; k < 3; k++) GolferPosition[k] = TeePosition[k] + (k == 0 ? 1.2f : 0.0f);
        Shoot_Angle = 45;
        for (int n = 0; n < 2; n++) RenderFrame();
        return gltest::ReadFrame(kWidth, kHeight);
    };
    const auto without = frame(false);
    const auto with = frame(true);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_GT(GolferFaceCount, 100) << "the frame posed the golfer";
    int changed = 0;
    // Adds up the differences of the three channels: 10 levels in each make 30 and do not count,
    // 11 make 33 and do. The 3000 pixels asked for are about one in a hundred of the 307200.
    for (size_t i = 0; i + 2 < with.size(); i += 3)
        if (std::abs(with[i] - without[i]) + std::abs(with[i + 1] - without[i + 1]) +
                std::abs(with[i + 2] - without[i + 2]) >
            30)
            changed++;
    EXPECT_GT(changed, 3000) << "the golfer covers part of the picture";
    gltest::KeepScreenshot("golfer-in-play", kWidth, kHeight);
    FreeCharacters();
}

}  // namespace

namespace {

// The golfer alone under the programs, as the players page draws it: the
// body (program 9) and then, above detail 3, the fur shells (program 12).
class GolferLook : public gltest::GeneratedHoleTest {
protected:
    static constexpr int kSize = 256;
    void SetUp() override {
        gltest::GeneratedHoleTest::SetUp();
        // A skip in the base class returns only from the base's SetUp, so it has to be checked
        // here before anything is loaded.
        if (IsSkipped()) return;
        if (!HaveCharacters()) GTEST_SKIP() << "the generated character set is missing";
        testing::internal::CaptureStdout();
        LoadCharacters();
        LoadCharacterTextures();
        LoadEffectTextures();
        testing::internal::GetCapturedStdout();
        gamedetails = 4;
        // Set after the base class has loaded its scene, so that the programs chosen in Draw are
        // in use.
        ShadersSupported = 1;
        ShadingAllowed = 1;
        SelectPlayerCharacter(1);
        for (int& c : CustomIcon) c = 0;
    }
    // Runs after a skipped SetUp too, so FreeCharacters may find nothing loaded. The culling and
    // alpha test that Draw changes are put back before the base class cleans up.
    void TearDown() override {
        FreeCharacters();
        glDisable(GL_CULL_FACE);
        glAlphaFunc(GL_GREATER, 0);
        gltest::GeneratedHoleTest::TearDown();
    }
    // Mesh `mesh` posed once: the frames drawn after it compare like with like.
    static void Pose(int mesh) {
        SetCharacterMesh(mesh);
        ClearCharacterAnimations();
        BlendCharacterCycle(1, 1, 0);
        // The only step in time: Draw advances nothing, so two frames after one Pose differ only
        // by what the test changed between them.
        UpdateCharacter(0.2f);
    }
    // The frame of the posed golfer, with the fur shells or not.
    std::vector<unsigned char> Draw(bool fur) {
        glViewport(0, 0, kSize, kSize);
        glClearColor(0.1f, 0.1f, 0.3f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_ALPHA_TEST);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(40, 1, 10, 1000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gluLookAt(0, 80, 150, 0, 65, 0, 0, 1, 0);
        glRotatef(20, 0, 1, 0);
        // Copied after the last glRotatef, so that the global matches the matrix the golfer is
        // drawn under.
        glGetFloatv(GL_MODELVIEW_MATRIX, ModelviewMatrix);
        glColor4f(1, 1, 1, 1);
        // The body keeps only fragments with an alpha above 0.8; the shells lower the limit to
        // 0.4, or their thinner hairs would be cut away.
        glAlphaFunc(GL_GREATER, 0.8f);
        UseShader(9);
        DrawCharacter(0);
        if (fur) {
            glAlphaFunc(GL_GREATER, 0.4f);
            UseShader(12);
            // The same posed arrays are drawn four times, each shell 0.23 larger than the one
            // before. The inner ones go first so that the outer ones blend over them.
            for (float shell : {0.23f, 0.46f, 0.69f, 0.92f}) {
                SetFurSize(shell);
                DrawCharacter(0);
            }
        }
        StopShader();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return gltest::ReadFrame(kSize, kSize);
    }
    // The share of the golfer's pixels (those not of the clear colour in
    // `golfer`) that differ between two frames by more than 24 levels.
    static double ChangedShare(const std::vector<unsigned char>& golfer, const std::vector<unsigned char>& a,
                               const std::vector<unsigned char>& b) {
        int pixels = 0, changed = 0;
        for (size_t i = 0; i + 2 < golfer.size(); i += 3) {
            // The same test as IsBackground, made on a frame already read back. Skipping these
            // pixels makes the share one of the golfer, not of the picture, so it does not depend
            // on how large the golfer stands in the view.
            if (std::abs(golfer[i] - 26) <= 1 && std::abs(golfer[i + 1] - 26) <= 1 && std::abs(golfer[i + 2] - 77) <= 1)
                continue;
            pixels++;
            // The three channel differences are added: 8 levels in each make 24, which still
            // counts as unchanged.
            if (std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) > 24) changed++;
        }
        // A frame without a golfer gives 0 instead of a division by zero.
        return pixels > 0 ? static_cast<double>(changed) / pixels : 0;
    }
};

// The fur grows only where the skin is furry: the capped golfer and the
// beardless wizard have none, the bearded wizard, the afro and the dog have
// theirs. Grown everywhere, it left every golfer speckled.
TEST_F(GolferLook, FurGrowsOnlyOnHairAndCoats) {
    // The limits are shares of the golfer's pixels: mesh 17 must change in 2 to 20 percent of
    // them. The lower limit catches fur that is missing, the upper one fur that spreads over bare
    // skin and cloth.
    const struct {
        int mesh;
        double least, most;
    } cases[] = {{1, 0, 0.01}, {20, 0, 0.01}, {17, 0.02, 0.2}, {9, 0.05, 0.35}, {21, 0.05, 0.6}};
    for (const auto& c : cases) {
        Pose(c.mesh);
        const std::vector<unsigned char> body = Draw(false);
        const std::vector<unsigned char> furred = Draw(true);
        gltest::KeepScreenshot("golfer-fur-" + std::to_string(c.mesh), kSize, kSize);
        // The frame without fur serves as the outline too, so hairs that reach past the body into
        // the background are not counted.
        const double share = ChangedShare(body, body, furred);
        EXPECT_GE(share, c.least) << "mesh " << c.mesh << ": " << share;
        EXPECT_LE(share, c.most) << "mesh " << c.mesh << ": " << share;
    }
}

// The shine (the sphere map where the mesh's mask is bright) is for the
// putter, shoes, buckle and hat band: on cloth and skin it showed as light
// bands, as if one saw through the golfer.
TEST_F(GolferLook, ShineStaysOffClothAndSkin) {
    // A single black texel stands in for a mask that is dark everywhere, which turns the shine
    // off.
    const unsigned black = [] {
        unsigned id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        const unsigned char texel[3] = {0, 0, 0};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, texel);
        // The default minifying filter wants mipmaps; with only level 0 the texture would be
        // incomplete and not sampled as black.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        return id;
    }();
    for (int mesh : {1, 4, 12, 18}) {
        Pose(mesh);
        const std::vector<unsigned char> shining = Draw(false);
        // The loaded mask's id is kept and put back after the one frame without shine, so that the
        // table still owns its own texture when the characters are freed.
        const unsigned mask = GolferMaskTextures[mesh].id;
        GolferMaskTextures[mesh].id = black;
        const std::vector<unsigned char> dull = Draw(false);
        GolferMaskTextures[mesh].id = mask;
        // The share is what the shine alone changes, since both frames come from one pose; up to 8
        // percent leaves room for the small shiny parts.
        const double share = ChangedShare(dull, shining, dull);
        EXPECT_LE(share, 0.08) << "mesh " << mesh << ": " << share;
    }
    // Deleted only now that no entry of the mask table refers to it any more.
    glDeleteTextures(1, &black);
}

}  // namespace
