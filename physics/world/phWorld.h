// phWorld: the engine world. It owns every body, joint, contact, material
// pair and shared shape of a simulation, the pools they come from (blocks of
// 64 slots, never given back while the world lives), the broad phase, the
// active set and the solver's scratch block; phWorldUpdate advances it by
// one sub-step. The operations are free functions over the world, as the
// interface, the contact code and the joints call them.
#ifndef PH_WORLD_WORLD_H
#define PH_WORLD_WORLD_H

#include "Dyn.h"
#include "contacts/phContact.h"
#include "contacts/phContactMaterial.h"
#include "core/phList.h"
#include "core/phPoolContainer.h"
#include "core/phTree.h"
#include "joints/phBallConstraint.h"
#include "joints/phCorkscrewConstraint.h"
#include "joints/phHingeConstraint.h"
#include "joints/phLink.h"
#include "joints/phSlidingConstraint.h"
#include "joints/phUniversalConstraint.h"
#include "joints/phUpVectorConstraint.h"
#include "joints/phVehicleConstraint.h"
#include "world/phBody.h"
#include "world/phBroadPhase.h"

class phCollision;
class phCollisionPoint;

class phWorld {
public:
    // Pools, trees, the default material group, the solver block, the type
    // ids, the broad phase and the world's point shape.
    phWorld();
    // Every body (and with them every joint and contact) goes before any
    // pool is torn down.
    ~phWorld();

    static void* operator new(std::size_t size) { return phMalloc(size); }
    static void operator delete(void* ptr) { phFree(ptr); }
    static void* operator new(std::size_t, void* where) { return where; }
    static void operator delete(void*, void*) {}

    phPoolContainer<phLink> m_linkPool;
    phBroadPhase m_broadPhase;
    phBodyTree m_bodyTree;
    phActiveBodyTree m_activeBodies;
    phTree<phContactMaterial, unsigned> m_materialPairs;
    phTree<phCollision*, unsigned> m_collisionCache;
    phPoolContainer<phBody> m_bodyPool;
    phPoolContainer<phContact> m_contactPool;
    phList<phContact*> m_activeContacts;
    phList<phContact*> m_staleContacts;
    phPoolContainer<phBallConstraint> m_ballPool;
    phPoolContainer<phHingeConstraint> m_hingePool;
    phPoolContainer<phSlidingConstraint> m_slidingPool;
    phPoolContainer<phUpVectorConstraint> m_upVectorPool;
    phPoolContainer<phCorkscrewConstraint> m_corkscrewPool;
    phPoolContainer<phUniversalConstraint> m_universalPool;
    phPoolContainer<phVehicleConstraint> m_vehiclePool;
    phBodyTree m_vehicleContactBodies;
    phVehicleTree m_vehicles;
    // The step stamp: the force pass advances it by one, the island walk
    // stamps with mark + 1, integration with mark + 2, and the dynamics step
    // adds 2 at its end. Bit 60 of a stamp marks visits of graph walks.
    long long m_stepMark;
    int m_updating;
    int m_solverModel;
    int m_frictionModel;
    unsigned m_typeIdBox;
    unsigned m_typeIdNull;
    unsigned m_typeIdCone;
    unsigned m_typeIdSphere;
    unsigned m_typeIdConvex;
    unsigned m_typeIdEllipse;
    unsigned m_typeIdCapsule;
    unsigned m_typeIdCylinder;
    unsigned m_typeIdConvexHull;
    unsigned m_typeIdChamferCylinder;
    unsigned m_typeIdConvexModifier;
    unsigned m_typeIdCompound;
    unsigned m_typeIdPolygonalSoup;
    int m_materialGroupCount;
    int m_jointCount;
    int m_nonContactJointCount;  // joints other than contacts: none lets pair tests skip the link walk
    // Counts every joint other than a contact made or destroyed: a contact
    // asks again whether its bodies are joined when it has moved on.
    unsigned m_jointGeneration;
    int m_bodyCount;
    int m_bodiesProcessed;
    int m_defaultGroupId;
    int m_lastBodyId;
    float m_timeStep;
    float m_invTimeStep;
    float m_defaultSleepSpeed;
    float m_defaultSleepOmega;
    float m_defaultSleepSpeedLow;
    float m_defaultSleepOmegaLow;
    // The grip (force, per unit of the pair's effective mass) at or below
    // which a contact's friction row sits out a step. Each row that sits
    // out loses all its grip: at 0.25 a 1 kg body sliding on a slope lost
    // enough at its lightly loaded points (the back of a sliding base, the
    // many points of a base over several faces) to run 5 to 40 % faster
    // than the friction allows, and crept below the friction angle. At
    // 0.01, the least its setter takes, a dropped row loses a hundredth
    // of a m/s^2 at most.
    float m_frictionFloor;
    void* m_userData;
    unsigned char m_solverArchitecture;
    DynBodyLeaveWorld m_leaveWorldCallback;
    void* m_solverMemory;
    // The solver's heap room for rows and body slots of islands beyond its
    // block's capacities, taken when first needed and kept until the world
    // goes.
    void* m_solverRowSpill;
    int m_solverRowSpillCapacity;
    void* m_solverBodySpill;
    int m_solverBodySpillCapacity;
    phCollisionPoint* m_pointCollision;

    static constexpr long long kVisitMark = 1LL << 60;

private:
    phWorld(const phWorld&) = delete;
    phWorld& operator=(const phWorld&) = delete;
};

// ---- the world and its step --------------------------------------------------
// One sub-step: force pass, pairs, then the dynamics step of the chosen
// solver form.
void phWorldUpdate(phWorld* world, float timestep);
// Mode 0: the scalar solver; mode 1: the processor's SSE2 answer (1 or 0);
// any other mode: the same answer.
void phWorldSetSolverArchitecture(phWorld* world, int mode);
void phWorldSetSolverModel(phWorld* world, int model);
void phWorldSetFrictionModel(phWorld* world, int model);
void phWorldSetFrictionFloor(phWorld* world, float value);
float phWorldGetTimeStep(const phWorld* world);
void phWorldSetUserData(phWorld* world, void* userData);
void* phWorldGetUserData(const phWorld* world);
void phWorldSetLeaveWorldCallback(phWorld* world, DynBodyLeaveWorld callback);
int phWorldGetSolverMemorySize();
void phWorldDestroyAllMaterialGroups(phWorld* world);

// ---- bodies and joints in the world -------------------------------------------
phBody* phWorldCreateBody(phWorld* world, phCollision* collision);
void phWorldDestroyBody(phWorld* world, phBody* body);
void phWorldDestroyAllBodies(phWorld* world);
phConstraint* phWorldAttachJoint(phWorld* world, phConstraint* joint, phBody* body0, phBody* body1);
void phWorldDestroyJoint(phWorld* world, phConstraint* joint);
phLink* phWorldFindLink(phWorld* world, phBody* body0, phBody* body1);
phLink* phWorldFindNextLink(phWorld* world, phLink* half, phBody* body);
int phWorldGetConnectedBodies(phWorld* world, phBody* body, phBody** out, int capacity);
phConstraint* phWorldGetLinkJoint(const phLink* half);
void phWorldSetMatrixOfJoinedGroup(phWorld* world, phBody* body, const phMatrix& matrix);
void phWorldAddBodyImpulse(phWorld* world, phBody* body, const phVector& deltaVeloc, const phVector& point);

phBallConstraint* phWorldCreateBallConstraint(phWorld* world, const phVector& pivot, phBody* child, phBody* parent);
phHingeConstraint* phWorldCreateHingeConstraint(phWorld* world, const phVector& pivot, const phVector& pin,
                                                phBody* child, phBody* parent);
phSlidingConstraint* phWorldCreateSlidingConstraint(phWorld* world, const phVector& pivot, const phVector& pin,
                                                    phBody* child, phBody* parent);
phUpVectorConstraint* phWorldCreateUpVectorConstraint(phWorld* world, const phVector& pin, phBody* body);
phUniversalConstraint* phWorldCreateUniversalConstraint(phWorld* world, const phVector& pivot, const phVector& pin0,
                                                        const phVector& pin1, phBody* child, phBody* parent);
phCorkscrewConstraint* phWorldCreateCorkscrewConstraint(phWorld* world, const phVector& pivot, const phVector& pin,
                                                        phBody* child, phBody* parent);
phVehicleConstraint* phWorldCreateVehicleConstraint(phWorld* world, const phVector& upDir, phBody* chassis);

// ---- the active set ----------------------------------------------------------
// Out of (into) the active set with the activation callback told 0 (1) when
// the active bit changes; nothing when the body is already out (in).
void phWorldFreezeBody(phWorld* world, phBody* body);
void phWorldUnfreezeBody(phWorld* world, phBody* body);

// ---- the dynamics step ---------------------------------------------------------
void phWorldUpdateDynamics(phWorld* world);
void phWorldUpdateDynamicsSSE(phWorld* world);

#endif
