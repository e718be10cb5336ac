// A ball as the game makes it rolling across the seams of a course built as
// the game builds it: whatever its direction to the seams, its speed and the
// number of sub-steps, it never leaves the floor.
#include "physics/world/WorldTestSupport.h"
#include "CourseFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

void BallGravity(const DynBody* body) {
    float mass, ixx, iyy, izz;
    DynBodyGetMassMatrix(body, &mass, &ixx, &iyy, &izz);
    const float force[3] = {0, -25.8f * mass, 0};
    DynBodySetForce(body, force);
}

// The highest upward speed of a ball of radius 0.3 pushed along the floor at
// the given heading (degrees from the x seams) and speed.
float HighestUpSpeed(int architecture, float rate, float cell, float heading, float speed) {
    WorldHolder world;
    DynSetPlatformArchitecture(world, architecture);
    DynSetSolverModel(world, 1);
    DynSetMinimumFrameRate(world, rate);
    const int cells = static_cast<int>(std::ceil(30.0f / cell));
    DynCollision* tree = MakeCourseFloor(world, cells, true, 1, false, cell);
    DynCreateBody(world, tree);
    DynReleaseCollision(world, tree);
    const float r = 0.3f;
    // Start half a cell off the seams so that the ball settles on one face.
    const float start = 1.25f * cell;
    DynBody* ball = MakeSphereBody(world, r, 1.0f, start, r, start + 0.3f * cell);
    DynBodySetMassMatrix(ball, 1.0f, 0.001f, 0.001f, 0.001f);
    DynBodySetForceAndTorqueCallback(ball, BallGravity);
    DynBodySetAutoFreeze(ball, 0);
    for (int step = 0; step < 20; step++) DynUpdate(world, 1.0f / 60.0f);
    const float a = heading * 3.14159265f / 180.0f;
    const float v[3] = {speed * std::cos(a), 0.0f, speed * std::sin(a)};
    // Rolling already: the contact point does not slide.
    const float w[3] = {v[2] / r, 0.0f, -v[0] / r};
    DynBodySetVelocity(ball, v);
    DynBodySetOmega(ball, w);
    float highest = 0.0f;
    const int updates = static_cast<int>(std::min(90.0f, 60.0f * 20.0f / speed));
    for (int step = 0; step < updates; step++) {
        DynUpdate(world, 1.0f / 60.0f);
        float now[3];
        DynBodyGetVelocity(ball, now);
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
                        EXPECT_LT(up, 0.05f) << "solver " << architecture << " rate " << rate << " cell "
                                             << cell << " heading " << heading << " speed " << speed;
                    }
}
