// The ground-shadow texture end to end: blobs composed at a world point
// darken (or light) the course at that point, not at the point mirrored in
// z, with framebuffer objects and through the copy without them.
#include <gtest/gtest.h>

#include <GL/glu.h>

#include <vector>

#include "HoleScene.h"
#include "game/Hole.h"
#include "render/GlExt.h"

namespace {

// A square RGBA texture of the pixels, sampled linearly.
GLuint RgbaTexture(int size, const std::vector<unsigned char>& px) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return name;
}

GLuint SolidTexture(int size, unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    std::vector<unsigned char> px(static_cast<size_t>(size) * size * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
        px[i + 3] = a;
    }
    return RgbaTexture(size, px);
}

class GroundShadowTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GL();
        SetGlDefaults();
        gltest::InitGraphicsOnce();
        savedFbo_ = UseFBO;
        // A mid-grey hole, clouds and trees that add nothing, a solid blob.
        HoleShadowTexture.id = SolidTexture(4, 128, 128, 128, 255);
        CloudsTexture.id = SolidTexture(4, 0, 0, 0, 0);
        TreeBlobTexture.id = SolidTexture(4, 0, 0, 0, 0);
        BallBlobTexture.id = SolidTexture(4, 255, 255, 255, 255);
        BallShadowTexture.id = SolidTexture(512, 255, 255, 255, 255);
        TreeBlobCount = 0;
        BallBlobOn = 0;
        ShadowBlobCount = 0;
    }
    void TearDown() override {
        UseFBO = savedFbo_;
        for (TextureRecord* r :
             {&HoleShadowTexture, &CloudsTexture, &TreeBlobTexture, &BallBlobTexture, &BallShadowTexture}) {
            glDeleteTextures(1, &r->id);
            r->id = 0;
        }
        BallBlobOn = 0;
    }

    // The course seen from straight above: one quad over the whole texture,
    // white on unit 0, the composed shadow on unit 1 through the course's
    // own texture coordinates.
    void DrawGroundFromAbove() {
        const int s = gltest::kSize;
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glViewport(0, 0, s, s);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-100, 100, -100, 100, -100, 100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gluLookAt(0, 50, 0, 0, 0, 0, 0, 0, -1);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glDisable(GL_ALPHA_TEST);
        glActiveTexture(GL_TEXTURE0);
        glDisable(GL_TEXTURE_2D);
        glActiveTexture(GL_TEXTURE1);
        glEnable(GL_TEXTURE_2D);
        BindShadowTexture();
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
        for (const float* c : {kCorners[0], kCorners[1], kCorners[2], kCorners[3]}) {
            ShadowTexCoord(c[0], 0, c[1]);
            glVertex3f(c[0], 0, c[1]);
        }
        glEnd();
        glDisable(GL_TEXTURE_2D);
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glEnable(GL_ALPHA_TEST);
        glEnable(GL_CULL_FACE);
    }

    // The grey level of the ground at the world point (x, 0, z).
    int GroundAt(float x, float z) {
        double model[16], proj[16], sx, sy, sz;
        GLint view[4];
        glGetDoublev(GL_MODELVIEW_MATRIX, model);
        glGetDoublev(GL_PROJECTION_MATRIX, proj);
        glGetIntegerv(GL_VIEWPORT, view);
        gluProject(x, 0, z, model, proj, view, &sx, &sy, &sz);
        return gltest::Pixel(static_cast<int>(sx), static_cast<int>(sy))[0];
    }

    static constexpr float kCorners[4][2] = {{-100, -100}, {100, -100}, {100, 100}, {-100, 100}};
    int savedFbo_ = 0;
};

}  // namespace

TEST_F(GroundShadowTest, BlobsLandWhereTheyWereAddedWithAndWithoutFramebufferObjects) {
    for (int fbo : {1, 0}) {
        SCOPED_TRACE(fbo ? "framebuffer object" : "copied into the ball-shadow image");
        UseFBO = fbo;
        CreateShadowTarget();
        AddShadowBlob(30, 5, 40, 8);     // dark
        AddShadowBlob(-50, 0, -20, -8);  // a light spot
        BallBlobOn = 1;
        BallPosition[0] = -60;
        BallPosition[2] = 70;
        ComposeShadowTexture();
        EXPECT_EQ(ShadowBlobCount, 0) << "the list is emptied";
        DrawGroundFromAbove();
        const int base = GroundAt(0, 0);
        EXPECT_NEAR(base, 128, 3) << "the baked picture alone";
        EXPECT_LT(GroundAt(30, 40), base - 50) << "dark where the blob was added";
        EXPECT_NEAR(GroundAt(30, -40), base, 3) << "not at the mirrored point";
        EXPECT_GT(GroundAt(-50, -20), base + 50) << "the light spot";
        EXPECT_NEAR(GroundAt(-50, 20), base, 3);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(GroundShadowTest, TheBallBlobFollowsTheBallOnlyWhileItIsOn) {
    UseFBO = 1;
    CreateShadowTarget();
    // The ball blob is a few pixels wide: read the composed texture itself.
    auto texel = [](float x, float z) {
        std::vector<unsigned char> px(512 * 512 * 3);
        BindShadowTexture();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        const int u = static_cast<int>(ShadowPixelU(x)), v = static_cast<int>(ShadowPixelV(z));
        return static_cast<int>(px[(static_cast<size_t>(v) * 512 + u) * 3]);
    };
    BallPosition[0] = 10;
    BallPosition[2] = -60;
    BallBlobOn = 1;
    ComposeShadowTexture();
    EXPECT_LT(texel(10, -60), 80);
    EXPECT_NEAR(texel(10, 60), 128, 3);
    BallBlobOn = 0;
    ComposeShadowTexture();
    EXPECT_NEAR(texel(10, -60), 128, 3);
}

namespace {

// A 512 by 512 picture, its colour varying over the image; alpha 0 over the
// left half when `holeOnTheLeft`, else opaque.
GLuint PatternTexture(bool holeOnTheLeft) {
    const int n = 512;
    std::vector<unsigned char> px(static_cast<size_t>(n) * n * 4);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            unsigned char* p = &px[(static_cast<size_t>(y) * n + x) * 4];
            p[0] = static_cast<unsigned char>(x * 7 + y);
            p[1] = static_cast<unsigned char>(x ^ y);
            p[2] = static_cast<unsigned char>(y * 3);
            p[3] = holeOnTheLeft && x < n / 2 ? 0 : 255;
        }
    return RgbaTexture(n, px);
}

// The composed picture as the course samples it.
std::vector<unsigned char> ComposedPicture() {
    std::vector<unsigned char> px(512 * 512 * 3);
    glActiveTexture(GL_TEXTURE0);
    BindShadowTexture();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    return px;
}

}  // namespace

TEST_F(GroundShadowTest, TheBakedPictureDrawnOnceAndCopiedComposesAsDrawnEveryFrame) {
    glDeleteTextures(1, &HoleShadowTexture.id);
    HoleShadowTexture.id = PatternTexture(false);
    AddShadowBlob(30, 5, 40, 8);
    // Drawn every frame: without framebuffer objects the picture is drawn in
    // the frame buffer and copied from there.
    UseFBO = 0;
    ComposeShadowTexture();
    const std::vector<unsigned char> drawn = ComposedPicture();
    UseFBO = 1;
    CreateShadowTarget();
    for (int frame = 0; frame < 3; frame++) {
        SCOPED_TRACE(frame);
        AddShadowBlob(30, 5, 40, 8);
        ComposeShadowTexture();
        EXPECT_TRUE(ComposedPicture() == drawn) << "the same bytes as the drawn picture";
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GroundShadowTest, WhereTheBakedPictureIsTransparentTheFrameBeforeShowsThrough) {
    glDeleteTextures(1, &HoleShadowTexture.id);
    HoleShadowTexture.id = PatternTexture(true);
    UseFBO = 1;
    CreateShadowTarget();
    auto texel = [](const std::vector<unsigned char>& px, float x, float z) {
        const int u = static_cast<int>(ShadowPixelU(x)), v = static_cast<int>(ShadowPixelV(z));
        return static_cast<int>(px[(static_cast<size_t>(v) * 512 + u) * 3 + 1]);
    };
    AddShadowBlob(-50, 0, 20, 8);  // on the transparent half
    ComposeShadowTexture();
    const std::vector<unsigned char> first = ComposedPicture();
    ASSERT_LT(texel(first, -50, 20), 80);
    ComposeShadowTexture();  // no blob this time
    const std::vector<unsigned char> second = ComposedPicture();
    EXPECT_EQ(texel(second, -50, 20), texel(first, -50, 20)) << "the blob of the frame before stays";
    EXPECT_TRUE(second == first) << "the opaque half is drawn again as it was";
}

TEST_F(GroundShadowTest, ABlobListPastItsRoomDropsTheRest) {
    for (int i = 0; i < kMaxShadowBlobs + 50; i++) AddShadowBlob(0, 0, 0, 1);
    EXPECT_EQ(ShadowBlobCount, kMaxShadowBlobs);
    ShadowBlobCount = 0;
}

TEST_F(GroundShadowTest, ANewHoleReplacesTheShadowTarget) {
    UseFBO = 1;
    CreateShadowTarget();
    const GLuint texture = ShadowColorTexture;
    CreateShadowTarget();
    ASSERT_NE(ShadowColorTexture, 0u);
    // The old texture is gone (or its name was handed out again).
    if (ShadowColorTexture != texture) {
        EXPECT_FALSE(glIsTexture(texture));
    }
}

TEST_F(GroundShadowTest, CloudsGoOnlyIntoTheBoxAndTheScissorBoxIsLeftAsItWas) {
    glDeleteTextures(1, &CloudsTexture.id);
    CloudsTexture.id = SolidTexture(4, 0, 0, 0, 255);  // black, opaque
    UseFBO = 1;
    CreateShadowTarget();
    glScissor(1, 2, 3, 4);
    const int box[4] = {100, 150, 200, 260};
    ComposeShadowTexture(box);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    GLint scissor[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    EXPECT_EQ(scissor[0], 1);
    EXPECT_EQ(scissor[3], 4);
    const std::vector<unsigned char> px = ComposedPicture();
    auto grey = [&](int x, int y) { return static_cast<int>(px[(static_cast<size_t>(y) * 512 + x) * 3]); };
    // Inside the box, corners included: the clouds; outside: the hole's grey.
    EXPECT_EQ(grey(100, 150), 0);
    EXPECT_EQ(grey(199, 259), 0);
    const int outside[][2] = {{99, 200}, {200, 200}, {150, 149}, {150, 260}, {0, 0}, {511, 511}};
    for (const auto& xy : outside) EXPECT_EQ(grey(xy[0], xy[1]), 128) << xy[0] << "," << xy[1];
    // Without a box the clouds cover it all, the scissor test left off.
    ComposeShadowTexture();
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(ComposedPicture()[0], 0);
}

TEST_F(GroundShadowTest, MoreCloudsDrawnInAnotherPassComeOutAsComposedAtOnce) {
    glDeleteTextures(1, &HoleShadowTexture.id);
    HoleShadowTexture.id = PatternTexture(false);
    glDeleteTextures(1, &CloudsTexture.id);
    {
        // Clouds of every alpha over a pattern, clear in places.
        std::vector<unsigned char> px(64 * 64 * 4);
        for (size_t i = 0; i < px.size(); i++) px[i] = static_cast<unsigned char>(i * 37 % 251);
        CloudsTexture.id = RgbaTexture(64, px);
    }
    UseFBO = 1;
    CreateShadowTarget();
    CloudShift = 0.3f;
    const int all[4] = {40, 30, 300, 400};
    ComposeShadowTexture(all);
    const std::vector<unsigned char> atOnce = ComposedPicture();

    const int first[4] = {100, 150, 200, 260}, then[4] = {40, 30, 300, 400};
    ComposeShadowTexture(first);
    // A pass of another kind under way: the window's frame buffer, a clip
    // plane, culling, depth, half the colour mask, a program, a viewport
    // and a matrix of its own.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    const double plane[4] = {0, 1, 0, 0};
    glClipPlane(GL_CLIP_PLANE0, plane);
    glEnable(GL_CLIP_PLANE0);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
    glViewport(1, 2, 30, 40);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(5, 6, 7);
    const GLhandleARB program = ShaderPrograms[3];
    glUseProgramObjectARB(program);
    glActiveTexture(GL_TEXTURE2);
    ExtendShadowClouds(then);
    ExtendShadowClouds(first);  // already there: nothing more

    GLint framebuffer = -1, viewport[4] = {}, active = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    GLfloat m[16] = {};
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_EQ(framebuffer, 0);
    EXPECT_EQ(viewport[2], 30);
    EXPECT_EQ(active, GL_TEXTURE2);
    EXPECT_FALSE(mask[1]);
    EXPECT_EQ(m[13], 6);
    EXPECT_TRUE(glIsEnabled(GL_CLIP_PLANE0) && glIsEnabled(GL_CULL_FACE) && glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(glGetHandleARB(GL_PROGRAM_OBJECT_ARB), program);
    glUseProgramObjectARB(0);
    glActiveTexture(GL_TEXTURE0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_CLIP_PLANE0);
    EXPECT_TRUE(ComposedPicture() == atOnce) << "the same bytes as the larger box composed at once";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    CloudShift = 0;
}
