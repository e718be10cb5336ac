/*
 * Sets up, steps and tears down a simulation world, and holds the small setters that tune it.
 * Construction readies the default material group, the solver's scratch block, the shape type ids
 * and the broad phase, so a world can be stepped at once. Each update publishes the time step in
 * the world, runs the broad phase, then hands over to one of two dynamics routines picked by
 * m_solverArchitecture. Teardown empties the world of bodies while its pools and trees still
 * exist.
 */
#include "world/phWorld.h"

#include "collision/phCollisionBox.h"
#include "collision/phCollisionNull.h"
#include "collision/phCollisionSphere.h"
#include "contacts/phWorldCollision.h"
#include "core/phProcessor.h"
#include "world/phSystemMatrixParam.h"

#include <algorithm>

phWorld::phWorld()
    : m_stepMark(2),
      m_updating(0),
      m_solverModel(0),
      m_frictionModel(0),
      m_materialGroupCount(0),
      m_jointCount(0),
      m_nonContactJointCount(0),
      m_jointGeneration(0),
      m_bodyCount(0),
      m_bodiesProcessed(0),
      m_defaultGroupId(0),
      m_lastBodyId(0),
      m_timeStep(0.0f),
      m_invTimeStep(0.0f),
      m_defaultSleepSpeed(0.01f),
      m_defaultSleepOmega(0.01f),
      m_defaultSleepSpeedLow(0.001f),
      m_defaultSleepOmegaLow(0.001f),
      m_frictionFloor(0.01f),
      m_userData(nullptr),
      m_solverArchitecture(0),
      m_leaveWorldCallback(nullptr),
      m_solverMemory(nullptr),
      m_solverRowSpill(nullptr),
      m_solverRowSpillCapacity(0),
      m_solverBodySpill(nullptr),
      m_solverBodySpillCapacity(0),
      m_pointCollision(nullptr) {
    // The world is passed on while its constructor still runs; this works because the initializer
    // list has already built the pools and trees and zeroed the counters.
    m_defaultGroupId = phWorldCreateMaterialGroupID(this);
    // Sized for the larger of the two solver forms, so switching architecture later needs no new
    // block.
    m_solverMemory = phMalloc(static_cast<std::size_t>(phWorldGetSolverMemorySize()));

    m_typeIdBox = phCollisionBox::kTypeId;
    m_typeIdNull = phCollisionNull::kTypeId;
    m_typeIdCone = phTypeId("phCollisionCone");
    m_typeIdSphere = phCollisionSphere::kTypeId;
    m_typeIdConvex = phConvexCollision::kTypeId;
    m_typeIdEllipse = phCollisionEllipse::kTypeId;
    m_typeIdCapsule = phTypeId("phCollisionCapsule");
    m_typeIdCylinder = phTypeId("phCollisionCylinder");
    m_typeIdConvexHull = phTypeId("phCollisionConvexHull");
    m_typeIdChamferCylinder = phTypeId("phCollisionChamferCylinder");
    m_typeIdConvexModifier = phTypeId("phCollisionConvexModifier");
    m_typeIdCompound = phTypeId("phCompoundCollision");
    m_typeIdPolygonalSoup = phTypeId("phCollisionPolygonalSoup");

    m_broadPhase.BroadPhaseInit(this);
    m_solverArchitecture = static_cast<unsigned char>(phHasSse2());
    m_pointCollision = new phCollisionPoint(0x12344321u);
}

// The body loop asks for the root afresh each time and ends only when the tree is empty, so it
// relies on phWorldDestroyBody taking the body out of m_bodyTree.
phWorld::~phWorld() {
    phWorldReleaseCollision(this, m_pointCollision);
    m_pointCollision = nullptr;
    while (phBodyTree::phTreeNode* root = m_bodyTree.GetRoot()) phWorldDestroyBody(this, root->GetInfo());
    phWorldDestroyAllMaterialGroups(this);
    // Shapes still shared by the cache lose its reference; those the caller
    // still holds live on.
    phWorldDestroyCollisionCache(this);
    phFree(m_solverMemory);
    m_solverMemory = nullptr;
    phFree(m_solverRowSpill);
    phFree(m_solverBodySpill);
    m_solverRowSpill = m_solverBodySpill = nullptr;
    // The members go in reverse order: the vehicle set, the joint pools
    // (vehicle first), the contact lists and pools, the body pool, the
    // trees, the broad phase and the link pool.
}

// The timestep must not be zero, as its inverse is stored too: 0.02 gives 50. Both are set before
// the broad phase runs, so the whole step sees the new values.
void phWorldUpdate(phWorld* world, float timestep) {
    world->m_updating = 1;
    world->m_bodiesProcessed = 0;
    world->m_timeStep = timestep;
    world->m_invTimeStep = 1.0f / timestep;
    world->m_broadPhase.BroadPhaseUpdate();
    if (world->m_solverArchitecture == 1)
        phWorldUpdateDynamicsSSE(world);
    else
        phWorldUpdateDynamics(world);
    world->m_updating = 0;
}

void phWorldSetSolverArchitecture(phWorld* world, int mode) {
    // The probe limits what a caller can force: with a probe of 0, mode 1 stores 0 and
    // phWorldUpdate takes the scalar path.
    int probe = phHasSse2();
    if (mode == 0)
        world->m_solverArchitecture = 0;
    else if (mode == 1)
        world->m_solverArchitecture = static_cast<unsigned char>(probe == 0 || probe == 1 ? probe : 1);
    else
        world->m_solverArchitecture = static_cast<unsigned char>(probe);
}

// Negative models become 0: -3 stores 0, 4 stays 4.
void phWorldSetSolverModel(phWorld* world, int model) { world->m_solverModel = model > 0 ? model : 0; }
void phWorldSetFrictionModel(phWorld* world, int model) { world->m_frictionModel = model; }
// A value of 0.001 is raised to 0.01, while 0.25 is kept.
void phWorldSetFrictionFloor(phWorld* world, float value) { world->m_frictionFloor = std::max(value, 0.01f); }
// Gives the step last passed to phWorldUpdate, or 0 before the first update.
float phWorldGetTimeStep(const phWorld* world) { return world->m_timeStep; }
void phWorldSetUserData(phWorld* world, void* userData) { world->m_userData = userData; }
void* phWorldGetUserData(const phWorld* world) { return world->m_userData; }
void phWorldSetLeaveWorldCallback(phWorld* world, DynBodyLeaveWorld callback) {
    world->m_leaveWorldCallback = callback;
}

int phWorldGetSolverMemorySize() {
    return std::max(phSystemMatrixParamSSE::GetSize(), std::max(phSystemMatrixParam::GetSize(), 0));
}

void phWorldDestroyAllMaterialGroups(phWorld* world) {
    world->m_materialPairs.RemoveAll();
    // The count returns to zero before the default group is made again, so numbering restarts as
    // in a new world.
    world->m_materialGroupCount = 0;
    world->m_defaultGroupId = phWorldCreateMaterialGroupID(world);
}
