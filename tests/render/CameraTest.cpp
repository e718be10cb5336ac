// The view camera under a real GL context: its matrices against
// gluPerspective and gluLookAt read back, the frustum planes taken from
// them, the heading, the sun, the rolled photo view and the matrix stacks.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>

#include "GlWindow.h"
#include "game/Prefs.h"
#include "render/Frustum.h"
#include "render/ViewCamera.h"

namespace {

// Both arrays are column-major, as GL hands them out: element 4 * c + r is row r of column c, so
// 12 to 14 hold the translation.
struct Matrices {
    float projection[16];
    float modelview[16];
};

// Reads the top of each stack by name, so the current matrix mode neither matters nor changes.
Matrices Current() {
    Matrices m;
    glGetFloatv(GL_PROJECTION_MATRIX, m.projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, m.modelview);
    return m;
}

// What gluPerspective and gluLookAt give, leaving the stacks as they were.
Matrices Reference(double fov, double aspect, const float* eye, const float* target, double upY, double upZ) {
    // The near and far distances, 1 and 2500, have to equal those of SetViewCamera or the
    // projection checks fail. The stacks come back as they were, but the matrix mode is left at
    // GL_MODELVIEW.
    Matrices m;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluPerspective(fov, aspect, 1.0, 2500.0);
    glGetFloatv(GL_PROJECTION_MATRIX, m.projection);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    gluLookAt(eye[0], eye[1], eye[2], target[0], target[1], target[2], 0, upY, upZ);
    glGetFloatv(GL_MODELVIEW_MATRIX, m.modelview);
    glPopMatrix();
    return m;
}

// The modelview tolerance is ten times wider because its translation is built from coordinates of
// tens of units, where float rounding is larger.
void ExpectSame(const Matrices& a, const Matrices& b) {
    for (int i = 0; i < 16; i++) {
        EXPECT_NEAR(a.projection[i], b.projection[i], 1e-5) << "projection " << i;
        EXPECT_NEAR(a.modelview[i], b.modelview[i], 1e-4) << "modelview " << i;
    }
}

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GL();
        SCREENwidth = 800;
        SCREENheight = 600;
        // GL keeps error flags until they are read, and several can be pending; emptying them here
        // ties a later glGetError check to the test's own calls.
        while (glGetError() != GL_NO_ERROR) {}
    }
};

}  // namespace

TEST_F(CameraTest, ViewMatchesPerspectiveAndLookAtAndGivesTheFrustum) {
    const float target[3] = {10, 2, -5}, eye[3] = {40, 30, 60};
    SetViewCamera(target[0], target[1], target[2], eye[0], eye[1], eye[2], 50);
    const Matrices got = Current();
    ExpectSame(got, Reference(50, 800.0 / 600.0, eye, target, 1, 0));  // the aspect is not 1

    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(ViewTarget[k], target[k]);
        EXPECT_EQ(ViewEye[k], eye[k]);
    }
    EXPECT_EQ(ViewFov, 50);
    // The sky's centre is the eye on the ground plane: the second entry is the eye's z of 60, not
    // its height of 30.
    EXPECT_EQ(SkyCenter[0], 40);
    EXPECT_EQ(SkyCenter[1], 60);
    // The view runs -30 in x and -65 in z, an angle of about -114.8 degrees, so the heading is
    // about 384.8: it is not wrapped into 0 to 360.
    EXPECT_NEAR(CameraHeading, 270 - std::atan2(-65.0, -30.0) * 57.29578, 1e-3);

    float planes[6][4];
    ExtractFrustumPlanesFrom(got.projection, got.modelview, planes);
    for (int p = 0; p < 6; p++)
        for (int k = 0; k < 4; k++) EXPECT_FLOAT_EQ(FrustumPlanes[p][k], planes[p][k]) << p << " " << k;
    EXPECT_TRUE(PointInFrustum(FrustumPlanes, target[0], target[1], target[2]));
    EXPECT_FALSE(PointInFrustum(FrustumPlanes, eye[0], eye[1], eye[2])) << "the eye is before the near plane";
    // Mirrors the target through the eye to (70, 58, 125), about 77 units behind the camera, so a
    // radius of 5 cannot reach the near plane.
    EXPECT_FALSE(
        SphereInFrustum(FrustumPlanes, 2 * eye[0] - target[0], 2 * eye[1] - target[1], 2 * eye[2] - target[2], 5))
        << "behind the camera";

    // The sun at (50, 500, 50) in the world, kept in eye space by GL.
    float light[4];
    // GL multiplies a light position by the modelview matrix current when it is set, so this
    // matches only if the sun is placed after the camera matrix is loaded.
    glGetLightfv(GL_LIGHT0, GL_POSITION, light);
    const float* m = got.modelview;
    for (int r = 0; r < 3; r++)
        EXPECT_NEAR(light[r], m[r] * 50 + m[4 + r] * 500 + m[8 + r] * 50 + m[12 + r], 1e-2) << r;
}

TEST_F(CameraTest, HeadingOfTheView) {
    struct Case {
        float tx, tz, heading;
    };
    // In the first case the eye is straight above the target, where atan2(0, 0) gives 0 and the
    // heading 270. The last gives 270 + 90 = 360, which stays 360 rather than becoming 0.
    const Case cases[] = {{0, 0, 270}, {5, 0, 270}, {0, 5, 180}, {-5, 0, 90}, {0, -5, 360}};
    for (const Case& c : cases) {
        SetViewCamera(c.tx, 0, c.tz, 0, 10, 0, 60);
        EXPECT_NEAR(CameraHeading, c.heading, 1e-3) << c.tx << " " << c.tz;
    }
}

TEST_F(CameraTest, PhotoViewRollsTheHorizon) {
    const float target[3] = {1, 2, 3}, eye[3] = {20, 25, 30};
    SetViewCamera(target[0], target[1], target[2], eye[0], eye[1], eye[2], 70);
    const Matrices view = Current();
    SetPhotoCamera(target[0], target[1], target[2], eye[0], eye[1], eye[2], 70, 0);
    const Matrices photo = Current();
    // With a roll of 0 the two cameras must agree bit for bit, hence no tolerance.
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(view.projection[i], photo.projection[i]) << i;
        EXPECT_EQ(view.modelview[i], photo.modelview[i]) << i;
    }
    SetPhotoCamera(target[0], target[1], target[2], eye[0], eye[1], eye[2], 45, 30);
    // A roll of 30 degrees turns the up vector to about (0, 0.866, 0.5).
    const double r = 30 * 0.0174533;
    ExpectSame(Current(), Reference(45, 800.0 / 600.0, eye, target, std::cos(r), std::sin(r)));
}

TEST_F(CameraTest, EveryCallLeavesTheStacksAsTheFrameExpects) {
    for (int i = 0; i < 5; i++) SetViewCamera(0, 0, 0, 10, 10, 10, 50);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();  // a drawer's push that the next view takes back
    SetViewCamera(0, 0, 0, 10, 10, 10, 50);
    GLint projection = 0, modelview = 0, mode = 0;
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &projection);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &modelview);
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    // One saved projection matrix stays below the camera's, while the modelview stack is back at
    // its base; neither depth may grow with the number of calls.
    EXPECT_EQ(projection, 2);
    EXPECT_EQ(modelview, 1);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "no stack underflow recorded";
    ReapplyViewCamera();
    EXPECT_EQ(ViewEye[0], 10);
}
