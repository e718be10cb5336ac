// Contacts on a course: a ball dropped above each generated hole's tee, on
// the hole's real tree collision, comes to rest on the fairway.
#include "game/ObjRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

using namespace objtest;

namespace {

constexpr float kRadius = 0.3f;  // the game's ball
constexpr float kStep = 1.0f / 60.0f;

// Set as the ball's force callback. The force is scaled by the mass read from the body, so the
// fall is 9.8 whatever the mass.
void Gravity(const DynBody* body) {
    float mass, ix, iy, iz;
    DynBodyGetMassMatrix(body, &mass, &ix, &iy, &iz);
    const float force[3] = {0, -9.8f * mass, 0};
    DynBodySetForce(body, force);
}

// A world as the game sets it up, and a ball (a solid sphere of mass 1).
struct Scene {
    // The scene owns the world and destroys it when it goes out of scope. Bodies made by Ball
    // belong to that world, so their pointers must not outlive the scene.
    DynWorld* world;
    Scene() : world(DynCreate(nullptr, nullptr)) {
        DynSetPlatformArchitecture(world, 0);
        DynSetSolverModel(world, 1);
        const float lo[3] = {-300, -300, -300}, hi[3] = {300, 300, 300};
        DynSetWorldSize(world, lo, hi);
    }
    ~Scene() { DynDestroy(world); }
    DynBody* Ball(float x, float y, float z) {
        DynCollision* sphere = DynCreateSphere(world, kRadius, kRadius, kRadius, nullptr);
        DynBody* ball = DynCreateBody(world, sphere);
        // The body keeps its own hold on the sphere, so the creator's reference can go at once.
        DynReleaseCollision(world, sphere);
        // Two fifths of mass times radius squared, for a mass of 1: 0.4 * 0.09 = 0.036 about each
        // axis.
        const float inertia = 0.4f * kRadius * kRadius;
        DynBodySetMassMatrix(ball, 1.0f, inertia, inertia, inertia);
        DynBodySetForceAndTorqueCallback(ball, Gravity);
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
        DynBodySetMatrix(ball, m);
        return ball;
    }
};

void Position(const DynBody* body, float* p) {
    float m[16];
    DynBodyGetMatrix(body, m);
    p[0] = m[12];
    p[1] = m[13];
    p[2] = m[14];
}

float Speed(const DynBody* body) {
    float v[3];
    DynBodyGetVelocity(body, v);
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

}  // namespace

TEST(CourseContacts, ABallDroppedOnEveryTeeComesToRestOnTheFairway) {
    const auto holes = GeneratedHoles();
    if (holes.empty()) GTEST_SKIP() << "no generated holes";
    for (const auto& hole : holes) {
        Scene scene;
        ResetLoader();
        // The tree and these hooks must be in place before LoadObj, which hands over the course
        // faces while it reads the hole.
        gObjLoaderHooks.beginBuild = DynTreeCollisionBeginBuild;
        gObjLoaderHooks.addFace = DynTreeCollisionAddFace;
        gObjLoaderHooks.endBuild = DynTreeCollisionEndBuild;
        HoleCollision = DynCreateTreeCollision(scene.world, nullptr);
        testing::internal::CaptureStdout();
        LoadObj(1, hole.c_str(), "", 0.25f, 0);
        testing::internal::GetCapturedStdout();
        // The course body holds the tree from here on.
        DynCreateBody(scene.world, HoleCollision);
        // A local pointer is kept for the ray cast at the end, as the global is cleared below. It
        // stays valid for as long as the course body does.
        const DynCollision* tree = HoleCollision;
        DynReleaseCollision(scene.world, HoleCollision);
        HoleCollision = nullptr;

        const PlacedItem* tee = nullptr;
        for (const PlacedItem& item : Rec().items)
            if (item.kind == 1000) tee = &item;
        ASSERT_NE(tee, nullptr) << hole;
        DynBody* ball = scene.Ball(tee->x, tee->y + kRadius + 0.5f, tee->z);
        // Counts slow steps in a row, up to 30, which is half a second; the whole run is limited
        // to 600 steps, or ten seconds.
        int still = 0, step = 0;
        for (; step < 600 && still < 30; step++) {
            DynUpdate(scene.world, kStep);
            // One fast step sets the count back to zero, so a ball that is slow for a moment at
            // the top of a bounce is not taken for one at rest.
            still = Speed(ball) < 0.05f ? still + 1 : 0;
        }
        EXPECT_GE(still, 30) << hole << ": the ball is still moving at " << Speed(ball);
        // It rests on the course: one radius above the surface under it.
        float p[3];
        Position(ball, p);
        const float above[3] = {p[0], p[1] + 2.0f, p[2]}, below[3] = {p[0], p[1] - 2.0f, p[2]};
        float normal[3];
        int attribute;
        const float t = DynCollisionRayCast(tree, above, below, normal, &attribute);
        ASSERT_LE(t, 1.0f) << hole << ": no course under the ball";
        // The ray is 4 long and starts 2 above the ball's middle. A ball resting 0.3 above the
        // ground gives t = 2.3 / 4 = 0.575, which puts the surface 0.3 below the middle.
        const float surface = above[1] - 4.0f * t;
        EXPECT_NEAR(p[1] - surface, kRadius, 0.03f) << hole;
        RestoreLoader();
    }
}
