// A ball as the game makes it on a course built as the game builds it:
// rolling across the seams, whatever its direction to them, its speed and
// the number of sub-steps, it never leaves the floor; lying or landing on a
// seam or a corner of the triangles it is held as on a face's middle; and
// rolled at a wall over the seams it still meets the wall.
#include "CourseFixture.h"
#include "physics/world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// A world as the game runs it, with a course of cells of the given side
// (and the wall at x = 0 when asked) and the game's ball at (x, y, z).
struct BallOnCourse {
    WorldHolder world;
    DynBody* ball;
    BallOnCourse(int architecture, float rate, float cell, bool wall, float x, float y, float z) {
        DynSetPlatformArchitecture(world, architecture);
        DynSetSolverModel(world, 1);
        DynSetMinimumFrameRate(world, rate);
        const int cells = static_cast<int>(std::ceil(30.0f / cell));
        DynCollision* tree = MakeCourseFloor(world, cells, true, 1, wall, cell);
        DynCreateBody(world, tree);
        DynReleaseCollision(world, tree);
        ball = MakeSphereBody(world, 0.3f, 1.0f, x, y, z);
        DynBodySetMassMatrix(ball, 1.0f, 0.001f, 0.001f, 0.001f);
        DynBodySetForceAndTorqueCallback(ball, CourseGravity);
        DynBodySetAutoFreeze(ball, 0);
    }
    void Step() { DynUpdate(world, 1.0f / 60.0f); }
    void Position(float* p) const {
        float m[16];
        DynBodyGetMatrix(ball, m);
        p[0] = m[12];
        p[1] = m[13];
        p[2] = m[14];
    }
};

// The highest upward speed of a ball of radius 0.3 pushed along the floor at
// the given heading (degrees from the x seams) and speed.
float HighestUpSpeed(int architecture, float rate, float cell, float heading, float speed) {
    // Start half a cell off the seams so that the ball settles on one face.
    const float r = 0.3f, start = 1.25f * cell;
    BallOnCourse scene(architecture, rate, cell, false, start, r, start + 0.3f * cell);
    for (int step = 0; step < 20; step++) scene.Step();
    const float a = heading * 3.14159265f / 180.0f;
    const float v[3] = {speed * std::cos(a), 0.0f, speed * std::sin(a)};
    // Rolling already: the contact point does not slide.
    const float w[3] = {v[2] / r, 0.0f, -v[0] / r};
    DynBodySetVelocity(scene.ball, v);
    DynBodySetOmega(scene.ball, w);
    float highest = 0.0f;
    const int updates = static_cast<int>(std::min(90.0f, 60.0f * 20.0f / speed));
    for (int step = 0; step < updates; step++) {
        scene.Step();
        float now[3];
        DynBodyGetVelocity(scene.ball, now);
        highest = std::max(highest, now[1]);
    }
    return highest;
}

}  // namespace

TEST(ContactScenes, ABallCrossesCourseSeamsAtAnyHeadingWithoutAHop) {
    for (int architecture : {0, 1})
        for (float rate : {50.0f, 150.0f, 250.0f})
            for (float cell : {2.0f, 3.0f})
                for (float heading = 0.0f; heading <= 90.0f; heading += 7.5f)
                    for (float speed : {1.0f, 3.0f, 5.0f, 8.0f}) {
                        const float up = HighestUpSpeed(architecture, rate, cell, heading, speed);
                        EXPECT_LT(up, 0.05f) << "solver " << architecture << " rate " << rate << " cell " << cell
                                             << " heading " << heading << " speed " << speed;
                    }
}

// Where a ball lies on the course decides which of its contacts are edge
// contacts; wherever that is, a face contact must still hold it up. Dropped
// as the game drops it on a tee (0.05 above, falling at 3 m/s), the ball
// sinks and comes back as on a face's middle, and it stays where it landed:
// just off a corner, the faces that do not hold it must not push it away.
TEST(ContactScenes, ABallOnASeamOrACornerIsHeldAsOnAFace) {
    const float cell = 2.0f, c = 4.0f;  // (c, c) is a corner shared by six triangles
    struct Spot {
        const char* name;
        float x, z;
    };
    const Spot spots[] = {
        {"a face's middle", c + 1.3f, c + 0.6f},  // the yardstick: first
        {"the diagonal seam", c + 0.7f, c + 0.7f},
        {"a cell seam", c + 0.9f, c},
        {"a hair off the cell seam", c + 0.9f, c + 0.0004f},
        {"the corner", c, c},
        {"0.03 mm off the corner", c + 0.00003f, c - 0.00001f},
        {"0.2 mm off the corner", c + 0.0002f, c - 0.0001f},
        {"1 mm off the corner", c - 0.001f, c + 0.0005f},
    };
    constexpr int kSteps = 120;
    for (int architecture : {0, 1})
        for (float rate : {50.0f, 250.0f}) {
            float face[kSteps];
            for (const Spot& spot : spots) {
                BallOnCourse scene(architecture, rate, cell, false, spot.x, 0.35f, spot.z);
                const float fall[3] = {0, -3, 0};
                DynBodySetVelocity(scene.ball, fall);
                const std::string what = std::string(spot.name) + ", solver " + std::to_string(architecture) +
                                         ", rate " + std::to_string(static_cast<int>(rate));
                float p[3] = {0, 0, 0};
                for (int step = 0; step < kSteps; step++) {
                    scene.Step();
                    scene.Position(p);
                    if (&spot == spots)
                        face[step] = p[1];
                    else
                        ASSERT_NEAR(p[1], face[step], 0.001f) << what << " at step " << step;
                }
                EXPECT_NEAR(std::hypot(p[0] - spot.x, p[2] - spot.z), 0.0f, 0.0005f) << what;
            }
        }
}

// The wall stands on the floor's seams: a ball rolled at it over them is
// turned back by it, at any heading, and never gets into it.
TEST(ContactScenes, ABallRolledAtAWallOverTheSeamsMeetsIt) {
    for (int architecture : {0, 1})
        for (float cell : {2.0f, 3.0f})
            for (float heading = 0.0f; heading <= 60.0f; heading += 15.0f) {
                BallOnCourse scene(architecture, 250.0f, cell, true, 1.6f, 0.3f, 2.3f);
                const float a = heading * 3.14159265f / 180.0f;
                const float v[3] = {-5.0f * std::cos(a), 0.0f, 5.0f * std::sin(a)};
                DynBodySetVelocity(scene.ball, v);
                float nearest = 10.0f, p[3];
                for (int step = 0; step < 60; step++) {
                    scene.Step();
                    scene.Position(p);
                    nearest = std::min(nearest, p[0]);
                }
                float w[3];
                DynBodyGetVelocity(scene.ball, w);
                const std::string what = "solver " + std::to_string(architecture) + ", cell " +
                                         std::to_string(static_cast<int>(cell)) + ", heading " +
                                         std::to_string(static_cast<int>(heading));
                EXPECT_GT(nearest, 0.3f - 0.03f) << what;  // at most a little into the wall
                EXPECT_GT(w[0], 0.0f) << what;             // on its way back
                EXPECT_NEAR(p[1], 0.3f, 0.01f) << what;    // on the floor
            }
}
