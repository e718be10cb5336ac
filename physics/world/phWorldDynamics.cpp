// The dynamics step: every awake island is gathered once, its joint and
// contact forces solved and its bodies integrated; resting islands go to
// sleep; islands that hold a vehicle first advance in shorter sub-steps with
// their contacts refreshed in between; contacts that no pair refreshed are
// destroyed; the step stamp advances. The scalar and the vector form run
// the same procedure on their own solver block; the vector form runs it
// with denormal results flushed to zero.
#include "contacts/phContact.h"
#include "contacts/phWorldContactPair.h"
#include "core/phScratch.h"
#include "world/phSystemMatrixParam.h"
#include "world/phWorld.h"
#include "world/phWorldIslands.h"

#include <xmmintrin.h>
#include <cmath>
#include <new>

namespace {

// A vehicle's joint island is collected up to this many joints.
constexpr int kMaxVehicleJoints = 8192;

void SetStep(phWorld* world, phSolverBlock* block, float timestep, float invTimestep) {
    world->m_timeStep = timestep;
    world->m_invTimeStep = invTimestep;
    block->m_rowParams.m_timestep = timestep;
    block->m_rowParams.m_invTimestep = invTimestep;
}

void StampVehicles(phWorld* world, long long stamp) {
    for (phVehicleTree::phTreeNode* node = world->m_vehicles.Minimum(); node; node = node->Next())
        node->GetInfo()->m_stepStamp = stamp;
}

bool VehicleIslandAwake(const phVehicleConstraint* vehicle, long long T2) {
    return vehicle->m_stepStamp < T2 && (vehicle->m_body0->m_flags & phBody::kActive);
}

// Islands that hold a vehicle advance in sub-steps of the vehicle rate; all
// but the last refresh the island's forces and contacts in between.
void VehicleSubSteps(phWorld* world, phSolverBlock* block, long long T, long long T2) {
    const float dt0 = world->m_timeStep;
    const float invDt0 = world->m_invTimeStep;
    int n = static_cast<int>(std::ceil(dt0 * world->m_vehicles.m_rate));
    if (n < 1) n = 1;
    const float dt = dt0 / static_cast<float>(n);
    SetStep(world, block, dt, 1.0f / dt);
    phScratchArray<phConstraint*, 64> joints(kMaxVehicleJoints);

    for (int step = 0; step < n - 1; step++) {
        for (phVehicleTree::phTreeNode* node = world->m_vehicles.Minimum(); node; node = node->Next()) {
            phVehicleConstraint* vehicle = node->GetInfo();
            if (!VehicleIslandAwake(vehicle, T2)) continue;
            int count = block->GraphSpanningTree(vehicle->m_body0, T);
            if (count <= 1) continue;
            if (phWorldIntegrateIslandSubStep(block, count, dt)) phWorldFreezeIsland(block, count);
            for (int slot = 1; slot < count; slot++) {
                phBody* body = block->GetBody(slot);
                body->m_stepStamp = T;
                body->m_accel = phVector(0.0f, 0.0f, 0.0f, 0.0f);
                body->m_alpha = phVector(0.0f, 0.0f, 0.0f, 0.0f);
                if (body->m_forceAndTorqueCallback) body->m_forceAndTorqueCallback(body->GetHandle());
                body->m_appliedForce = body->m_accel;
                body->m_appliedTorque = body->m_alpha;
            }
            // The pair driver borrows the solver block: nothing of the island
            // is kept in it past this point.
            block->End();
            int collected = phWorldCollectJointIsland(world, vehicle, joints.Get(), kMaxVehicleJoints);
            for (int i = 0; i < collected; i++) {
                phConstraint* joint = joints[i];
                joint->m_stepStamp = T;
                if (joint->m_typeId == phConstraint::kContact)
                    phWorldContactPair(world, joint->m_body0, joint->m_body1);
            }
            block->Begin(world);
            SetStep(world, block, dt, 1.0f / dt);
            for (int i = 0; i < collected; i++) {
                phConstraint* joint = joints[i];
                if (joint->m_typeId != phConstraint::kVehicle) continue;
                joint->m_stepStamp = T2;
                phVehicleConstraint::CollectTireContacts(static_cast<phVehicleConstraint*>(joint));
            }
        }
        StampVehicles(world, T);
    }

    for (phVehicleTree::phTreeNode* node = world->m_vehicles.Minimum(); node; node = node->Next()) {
        phVehicleConstraint* vehicle = node->GetInfo();
        if (!VehicleIslandAwake(vehicle, T2)) continue;
        int count = block->GraphSpanningTree(vehicle->m_body0, T);
        if (count <= 1) continue;
        if (phWorldIntegrateIsland(block, count, dt)) phWorldFreezeIsland(block, count);
        int collected = phWorldCollectJointIsland(world, vehicle, joints.Get(), kMaxVehicleJoints);
        for (int i = 0; i < collected; i++)
            if (joints[i]->m_typeId == phConstraint::kVehicle) joints[i]->m_stepStamp = T2;
    }
    SetStep(world, block, dt0, invDt0);
}

// Takes a static body out of the active set.
void DropStatic(phWorld* world, phBody* body) {
    world->m_activeBodies.Remove(body->m_activeNode);
    body->m_activeNode = nullptr;
    if (body->m_activationCallback && (body->m_flags & phBody::kActive))
        body->m_activationCallback(body->GetHandle(), 0);
    body->m_flags &= static_cast<unsigned char>(~phBody::kActive);
    world->m_bodiesProcessed++;
}

// Everything of the step up to the destruction of the stale contacts.
void SolveAndIntegrate(phWorld* world, phSolverBlock* block) {
    block->Begin(world);
    const long long T = world->m_stepMark;
    const long long T2 = T + 2;
    if (world->m_vehicles.GetCount() > 0) VehicleSubSteps(world, block, T, T2);

    // The set is walked in body-id order as it stands; a body that an
    // earlier island took out of it meanwhile is passed over.
    phLocalStack<phBody*, 256> active;
    active.Reserve(world->m_activeBodies.GetCount());
    for (phActiveBodyTree::phTreeNode* node = world->m_activeBodies.Minimum(); node; node = node->Next())
        active.Push(node->GetInfo());
    for (int i = 0; i < active.GetCount(); i++) {
        phBody* body = active[i];
        if (!body->m_activeNode) continue;
        if (body->IsStatic()) {
            DropStatic(world, body);
            continue;
        }
        if (body->m_stepStamp >= T2) continue;
        int count = block->GraphSpanningTree(body, T);
        if (phWorldIntegrateIsland(block, count, world->m_timeStep)) phWorldFreezeIsland(block, count);
    }
    block->End();
}

void Finish(phWorld* world) {
    phWorldDestroyStaleContacts(world);
    world->m_stepMark += 2;
}

}  // namespace

void phWorldUpdateDynamics(phWorld* world) {
    auto* block = new (world->m_solverMemory) phSystemMatrixParam();
    SolveAndIntegrate(world, block);
    Finish(world);
}

void phWorldUpdateDynamicsSSE(phWorld* world) {
    const unsigned int saved = _mm_getcsr();
    _mm_setcsr(saved | _MM_FLUSH_ZERO_ON);
    auto* block = new (world->m_solverMemory) phSystemMatrixParamSSE();
    SolveAndIntegrate(world, block);
    _mm_setcsr(saved);
    Finish(world);
}
