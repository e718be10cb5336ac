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

inline DynBody* MakeBoxBody(const DynWorld* world, float sx, float sy, float sz, float mass, float x, float y, float z) {
    return MakeBodyWith(world, DynCreateBox(world, sx, sy, sz, nullptr), mass, x, y, z);
}

inline DynBody* MakeSphereBody(const DynWorld* world, float r, float mass, float x, float y, float z) {
    return MakeBodyWith(world, DynCreateSphere(world, r, r, r, nullptr), mass, x, y, z);
}

// A force callback: the body's weight at 9.8 m/s^2, straight down.
inline void FallUnderGravity(const DynBody* body) {
    float mass, ixx, iyy, izz;
    DynBodyGetMassMatrix(body, &mass, &ixx, &iyy, &izz);
    const float force[3] = {0.0f, -9.8f * mass, 0.0f};
    DynBodySetForce(body, force);
}

inline phBody* Ph(const DynBody* body) { return phBody::FromHandle(body); }

#endif
