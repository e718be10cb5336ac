// The scene's drawers under Xvfb: the water mirrors what stands above it,
// the physics debug view outlines each collision polygon, and the hole photo
// hands over its picture, captions and thumbnail.
#include <gtest/gtest.h>

#include <GL/glu.h>

#include <string>
#include <vector>

#include "HoleScene.h"
#include "frontend/HolePhoto.h"
#include "frontend/Hud.h"
#include "frontend/Text.h"
#include "game/PhysicsSetup.h"
#include "render/GlExt.h"
#include "render/RenderTargets.h"
#include "render/SceneParts.h"
#include "support/TempDir.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

// A box from lo to hi as OBJ text, every face wound counter-clockwise seen
// from outside.
std::string BoxObj(const char* group, const float lo[3], const float hi[3]) {
    std::string s;
    char line[128];
    for (int i = 0; i < 8; i++) {
        std::snprintf(line, sizeof line, "v %g %g %g\n", (i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1],
                      (i & 4) ? hi[2] : lo[2]);
        s += line;
    }
    s += "vt 0 0 0\nvt 1 0 0\nvt 1 1 0\nvt 0 1 0\n";
    s += std::string("g ") + group + "\nusemtl box\n";
    // Corners 1-based: bit 0 x, bit 1 y, bit 2 z.
    const int faces[6][4] = {{1, 3, 7, 5}, {2, 6, 8, 4}, {1, 5, 6, 2}, {3, 4, 8, 7}, {1, 2, 4, 3}, {5, 7, 8, 6}};
    for (const auto& f : faces) {
        std::snprintf(line, sizeof line, "f %d/1 %d/2 %d/3 %d/4\n", f[0], f[1], f[2], f[3]);
        s += line;
    }
    return s + "\n";
}

class SceneDrawTest : public gltest::GeneratedHoleTest {
protected:
    // The window pixel of a world point in the view last applied.
    static std::array<int, 3> PixelOf(float x, float y, float z) {
        double model[16], proj[16], sx, sy, sz;
        GLint view[4] = {0, 0, kWidth, kHeight};
        glGetDoublev(GL_MODELVIEW_MATRIX, model);
        glGetDoublev(GL_PROJECTION_MATRIX, proj);
        gluProject(x, y, z, model, proj, view, &sx, &sy, &sz);
        return gltest::Pixel(static_cast<int>(sx), static_cast<int>(sy));
    }

    TempDir dir_{"zibro-scene"};
};

}  // namespace

TEST_F(SceneDrawTest, WaterShowsTheReflectionOfAnObjectAboveIt) {
    gltest::LoadHoleScene(1, 1, kWidth, kHeight);
    ASSERT_EQ(ShadersEnabled(), 1);
    ASSERT_TRUE(imgtest::WriteTga(dir_ / "red.tga", imgtest::Solid(4, 4, 3, {255, 20, 20})));
    const float lo[3] = {-20, 12, -20}, hi[3] = {20, 40, 20};  // file units: scale 0.25
    DeleteHoleDisplayLists();
    testing::internal::CaptureStdout();
    LoadObj(1, dir_.Write("box.obj", BoxObj("coli_box", lo, hi)).c_str(), (dir_ / "red.tex").c_str(), 0.25f, 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(SortedGroupCount, 1);
    const float eye[3] = {0, 4, 40}, target[3] = {0, 1, 0};
    gltest::StillFrame(eye, target, 50);
    BallMatrix[12] = BallMatrix[14] = 500;  // the ball out of the way
    gamedetails = 2;

    // The mirror image of the box's middle, under the water line.
    auto redUnderBox = [&] {
        for (int frame = 0; frame < 2; frame++) RenderFrame();
        ReapplyViewCamera();
        return PixelOf(0, -6.5f, 0);
    };
    const auto with = redUnderBox();
    gltest::KeepScreenshot("water-reflection", kWidth, kHeight);
    const int sorted = SortedGroupCount;
    SortedGroupCount = 0;  // the box gone
    const auto without = redUnderBox();
    SortedGroupCount = sorted;
    EXPECT_GT(with[0] - without[0], 40) << "the red box shows in the water";
    EXPECT_GT(with[0], with[2] + 30) << "and it is red there";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

namespace {

std::vector<const DynBody*> gBodies;
int gPolygonEdges = 0;
void CountEdges(const DynBody*, int vertexCount, const float*, int) { gPolygonEdges += vertexCount; }
void CountBody(const DynBody* body) { DynBodyForEachPolygonDo(body, CountEdges); }

}  // namespace

TEST_F(SceneDrawTest, DebugViewDrawsOneSegmentPerPolygonEdge) {
    DynWorld* world = DynCreate(nullptr, nullptr);
    ASSERT_NE(world, nullptr);
    for (int i = 0; i < 3; i++) {
        DynCollision* box = DynCreateBox(world, 2, 1 + i, 3, nullptr);
        DynBody* body = DynCreateBody(world, box);
        DynReleaseCollision(world, box);
        float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5.0f * i, 1, 0, 1};
        DynBodySetMatrix(body, m);
    }
    PhysicsWorld = world;
    gPolygonEdges = 0;
    DynWorldForEachBodyDo(world, CountBody);
    ASSERT_GT(gPolygonEdges, 0);

    // Count the lines GL receives: feedback mode returns each one.
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-50, 50, -50, 50, -50, 50);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    std::vector<GLfloat> feedback(64 * 1024);
    glFeedbackBuffer(static_cast<GLsizei>(feedback.size()), GL_3D, feedback.data());
    glRenderMode(GL_FEEDBACK);
    DrawPhysicsDebug();
    const GLint values = glRenderMode(GL_RENDER);
    int lines = 0;
    for (GLint i = 0; i < values;) {
        const GLint token = static_cast<GLint>(feedback[i]);
        if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            lines++;
            i += 1 + 2 * 3;
        } else {
            ADD_FAILURE() << "unexpected feedback token " << token;
            break;
        }
    }
    EXPECT_EQ(lines, gPolygonEdges) << "a closed outline per face";
    PhysicsWorld = nullptr;
    DynDestroy(world);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

namespace {

struct PhotoRecord {
    int saved = 0, copied = 0;
    std::string name, line1, line2;
    std::array<int, 3> frameCorner{}, photoMiddle{}, thumbnailMiddle{};
} gPhoto;

void RecordPhoto(const char* name, const char* line1, const char* line2) {
    gPhoto.saved++;
    gPhoto.name = name;
    gPhoto.line1 = line1;
    gPhoto.line2 = line2;
    gPhoto.frameCorner = gltest::Pixel(3, 3);
    gPhoto.photoMiddle = gltest::Pixel(kPhotoSize / 2, kPhotoSize / 2);
    gltest::KeepScreenshot("hole-photo", kPhotoSize, kPhotoSize);
}

void RecordThumbnail() {
    gPhoto.copied++;
    gPhoto.thumbnailMiddle = gltest::Pixel(kPhotoThumbSize / 2, kPhotoThumbSize / 2);
}

}  // namespace

TEST_F(SceneDrawTest, HolePhotoHandsOverPictureCaptionsAndThumbnailAndKeepsTheCamera) {
    gltest::LoadHoleScene(1, 1, gltest::kWindowSize, gltest::kWindowSize);
    testing::internal::CaptureStdout();
    LoadTexture(&HudTextures[63], "./data/interface/photofilter.png", 4);
    LoadTextTableFrom("./data/interface/global.txt");
    testing::internal::GetCapturedStdout();
    const float eye[3] = {TeePosition[0] + 20, TeePosition[1] + 20, TeePosition[2] + 20};
    gltest::StillFrame(eye, TeePosition, 60);
    for (int k = 0; k < 3; k++) GolferPosition[k] = TeePosition[k];
    gamedetails = 2;
    RenderFrame();  // the photo is taken in a frame of play: the ground shadow is composed
    PlayState = 3;
    GameType = 1;
    CurrentPlayer = 2;
    Player_Strikes[2] = 3;
    HolePar = 3;
    HoleEndScreen = 1;
    gamedetails = 2;
    const HolePhotoHooks saved = gHolePhotoHooks;
    gHolePhotoHooks = {RecordPhoto, RecordThumbnail};
    gPhoto = PhotoRecord{};
    float keptEye[3], keptTarget[3];
    std::copy(CameraEye, CameraEye + 3, keptEye);
    std::copy(CameraTarget, CameraTarget + 3, keptTarget);
    const float keptFov = CameraFov;

    TakeHolePhoto();
    gHolePhotoHooks = saved;

    EXPECT_EQ(gPhoto.saved, 1);
    EXPECT_EQ(gPhoto.copied, 1);
    EXPECT_EQ(gPhoto.name, Player_Name[2]);
    EXPECT_EQ(gPhoto.line1, std::string(GlobalText[0]) + ", hole 1");
    EXPECT_EQ(gPhoto.line2, "Made a PAR !");
    // The frame's paper border at the corner, the scene in the middle.
    EXPECT_GT(gPhoto.frameCorner[0] + gPhoto.frameCorner[1] + gPhoto.frameCorner[2], 600);
    EXPECT_NE(gPhoto.photoMiddle, gPhoto.frameCorner);
    EXPECT_GT(gPhoto.thumbnailMiddle[0] + gPhoto.thumbnailMiddle[1] + gPhoto.thumbnailMiddle[2], 30);
    EXPECT_EQ(HoleEndScreen, 0);
    EXPECT_EQ(PanelTimer, 8.0f);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(CameraEye[k], keptEye[k]);
        EXPECT_EQ(CameraTarget[k], keptTarget[k]);
    }
    EXPECT_EQ(CameraFov, keptFov);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(SceneDrawTest, EffectsAndTheWaitScreenDrawAndLeaveTheStateAsFound) {
    gltest::LoadHoleScene(1, 1, kWidth, kHeight);
    const float eye[3] = {0, 30, 60}, target[3] = {0, 5, 0};
    gltest::StillFrame(eye, target, 60);
    ReapplyViewCamera();
    // Every particle kind, plant sprites and a round of fireworks.
    for (int kind = 1; kind <= 20; kind++) SpawnParticle(kind, kind * 2.0f - 20, 5, 0);
    SpawnMovingParticle(17, 0, 5, 5, 0.3f, 45);
    for (int i = 0; i < 10; i++) AddPlantDecal(1, i * 1.0f, 0, 10);
    for (int i = 0; i < 60; i++) SpawnFireworks();
    for (int i = 0; i < 20; i++) MoveParticles();
    glDepthMask(GL_FALSE);
    glAlphaFunc(GL_GREATER, 0);
    glDisable(GL_CULL_FACE);
    ShadowBlobCount = 0;
    DrawParticles();
    DrawFireworks(1);
    DrawGlowSprite(0, 8, 0, 2);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_TRUE(depthWrites);
    GLint source = 0, destination = 0;
    glGetIntegerv(GL_BLEND_SRC, &source);
    glGetIntegerv(GL_BLEND_DST, &destination);
    EXPECT_EQ(source, GL_SRC_ALPHA);
    EXPECT_EQ(destination, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(ShadowBlobCount, 3) << "the fireworks' light spots";
    ShadowBlobCount = 0;
    ResetParticles();

    glEnable(GL_CULL_FACE);
    ShowWaitScreen();
    EXPECT_NE(WaitTexture.id, 0u);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 0.5f);
    EXPECT_EQ(clear[1], 1.0f);
    // The last frame it drew shows the picture in the middle (Mesa keeps the
    // back buffer across the swap).
    glReadBuffer(GL_BACK);
    const auto middle = gltest::Pixel(kWidth / 2, kHeight / 2);
    glReadBuffer(GL_BACK);
    EXPECT_NE(middle, (std::array<int, 3>{0, 0, 0})) << "the wait picture, not the black around it";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Input that arrives while the wait screen shows (a load) is kept for the
// main loop: a release taken here would leave the button held in the game's
// eyes, and the player's next click would be ignored; a close would be lost.
TEST_F(SceneDrawTest, TheWaitScreenLeavesPendingInputInTheQueue) {
    SDL_Event drained;
    while (SDL_PollEvent(&drained)) {}
    SDL_Event release{};
    release.type = SDL_MOUSEBUTTONUP;
    release.button.type = SDL_MOUSEBUTTONUP;
    release.button.button = SDL_BUTTON_LEFT;
    release.button.state = SDL_RELEASED;
    SDL_Event close{};
    close.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&release), 0);
    ASSERT_EQ(SDL_PushEvent(&close), 0);
    ShowWaitScreen();
    std::vector<Uint8> seen;
    SDL_Event event;
    while (SDL_PollEvent(&event))
        if (event.type == SDL_MOUSEBUTTONUP || event.type == SDL_QUIT) seen.push_back(event.type);
    EXPECT_EQ(seen, (std::vector<Uint8>{SDL_MOUSEBUTTONUP, SDL_QUIT}));
}
