// The world a sweep's case runs in: its solver form and model, room for
// the scene about the origin, and the default material pair's grip and
// bounce.
#ifndef TESTS_PHYSICS_TEST_WORLD_H
#define TESTS_PHYSICS_TEST_WORLD_H

#include "physics/world/WorldTestSupport.h"

// Solver form `architecture` (0 scalar, 1 SSE) and solver `model`; -1
// leaves the world's own.
inline void SetSolverForm(const DynWorld* world, int architecture, int model = -1) {
    if (architecture >= 0) DynSetPlatformArchitecture(world, architecture);
    if (model >= 0) DynSetSolverModel(world, model);
}

// Room for the bodies: a cube reaching `half` metres every way from the
// origin.
inline void SetWorldRoom(const DynWorld* world, float half) {
    const float lo[3] = {-half, -half, -half}, hi[3] = {half, half, half};
    DynSetWorldSize(world, lo, hi);
}

// The default material pair: `friction` static and kinetic alike, and
// `elasticity`.
inline void SetDefaultContact(const DynWorld* world, float friction, float elasticity) {
    const DynMaterialGroupID id = DynMaterialGetDefaultGroupID(world);
    DynMaterialSetDefaultFriction(world, id, id, friction, friction);
    DynMaterialSetDefaultElasticity(world, id, id, elasticity);
}

// Bodies of the default material pair pass through each other: what holds
// them is their joints alone.
inline void SetNoDefaultCollision(const DynWorld* world) {
    const DynMaterialGroupID id = DynMaterialGetDefaultGroupID(world);
    DynMaterialSetDefaultCollidable(world, id, id, 0);
}

// A world made in one solver form and model (see SetSolverForm).
class TestWorld : public WorldHolder {
public:
    explicit TestWorld(int architecture, int model = -1) { SetSolverForm(get(), architecture, model); }
};

#endif
