// Helpers for the world, body and joint tests: a world made and destroyed
// through the interface, and bodies with box or sphere shapes.
#ifndef TESTS_PHYSICS_WORLD_WORLD_TEST_SUPPORT_H
#define TESTS_PHYSICS_WORLD_WORLD_TEST_SUPPORT_H

#include "Dyn.h"
#include "world/DynWorld.h"

#include <gtest/gtest.h>

class WorldHolder {
public:
    WorldHolder() : m_world(DynCreate(nullptr, nullptr)) {}
    ~WorldHolder() { DynDestroy(m_world); }
    DynWorld* get() const { return m_world; }
    operator const DynWorld*() const { return m_world; }
    DynWorld* operator->() const { return m_world; }

private:
    WorldHolder(const WorldHolder&) = delete;
    WorldHolder& operator=(const WorldHolder&) = delete;
    DynWorld* m_world;
};

inline void PlaceBody(const DynBody* body, float x, float y, float z) {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    DynBodySetMatrix(body, m);
}

// A body holding the shape (the caller's reference passes to the world),
// with a mass when mass > 0, placed at the point.
inline DynBody* MakeBodyWith(const DynWorld* world, DynCollision* shape, float mass, float x, float y, float z) {
    DynBody* body = DynCreateBody(world, shape);
    DynReleaseCollision(world, shape);
    if (mass > 0.0f) DynBodySetMassMatrix(body, mass, mass, mass, mass);
    PlaceBody(body, x, y, z);
    return body;
}

inline DynBody* MakeBoxBody(const DynWorld* world, float sx, float sy, float sz, float mass, float x, float y,
                            float z) {
    return MakeBodyWith(world, DynCreateBox(world, sx, sy, sz, nullptr), mass, x, y, z);
}

inline DynBody* MakeSphereBody(const DynWorld* world, float r, float mass, float x, float y, float z) {
    return MakeBodyWith(world, DynCreateSphere(world, r, r, r, nullptr), mass, x, y, z);
}

// The gravity FallUnderGravity applies, in m/s^2: 9.8 unless a test holds
// a ScopedGravity (the game's course runs at 25.8).
inline float& TestGravity() {
    static float gravity = 9.8f;
    return gravity;
}

class ScopedGravity {
public:
    explicit ScopedGravity(float gravity) : m_old(TestGravity()) { TestGravity() = gravity; }
    ~ScopedGravity() { TestGravity() = m_old; }
    ScopedGravity(const ScopedGravity&) = delete;
    ScopedGravity& operator=(const ScopedGravity&) = delete;

private:
    float m_old;
};

// A force callback: the body's weight, straight down.
inline void FallUnderGravity(const DynBody* body) {
    float mass, ixx, iyy, izz;
    DynBodyGetMassMatrix(body, &mass, &ixx, &iyy, &izz);
    const float force[3] = {0.0f, -TestGravity() * mass, 0.0f};
    DynBodySetForce(body, force);
}

// The weight FallAlongTestGravity applies, per kg, in any direction the test
// sets (a slope's gravity tilted over a level floor).
inline phVector& TestGravityVector() {
    static phVector gravity(0.0f, -9.8f, 0.0f, 0.0f);
    return gravity;
}

// A force callback: the body's weight along TestGravityVector.
inline void FallAlongTestGravity(const DynBody* body) {
    float mass, ixx, iyy, izz;
    DynBodyGetMassMatrix(body, &mass, &ixx, &iyy, &izz);
    const phVector& g = TestGravityVector();
    const float force[3] = {g.x * mass, g.y * mass, g.z * mass};
    DynBodySetForce(body, force);
}

// A body of `shape` (released here) with `mass` and its shape's inertia
// and centre of mass, driven by `weight`, undamped; put to rest only with
// autoFreeze.
inline DynBody* MakeUndampedBody(const DynWorld* world, DynCollision* shape, float mass, DynApplyForceAndTorque weight,
                                 bool autoFreeze) {
    float inertia[3], origin[3];
    DynConvexCollisionCalculateInertia(shape, inertia, origin);
    DynBody* body = DynCreateBody(world, shape);
    DynReleaseCollision(world, shape);
    DynBodySetMassMatrix(body, mass, mass * inertia[0], mass * inertia[1], mass * inertia[2]);
    DynBodySetCentreOfMass(body, origin);
    DynBodySetForceAndTorqueCallback(body, weight);
    DynBodySetAutoFreeze(body, autoFreeze ? 1 : 0);
    const float noDamping[3] = {0, 0, 0};
    DynBodySetLinearDamping(body, 0.0f);
    DynBodySetAngularDamping(body, noDamping);
    return body;
}

inline phBody* Ph(const DynBody* body) { return phBody::FromHandle(body); }

#endif
