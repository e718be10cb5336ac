// Placeholder: the dynamics step until the constraint-force solver, the
// islands and the vehicle sub-steps land (that task replaces this file).
// Joints and contacts are not solved: every awake body with mass is its own
// island, gets the body preparation of the solver (its linear and angular
// damping), is integrated under the at-rest test of its thresholds and
// freezes alone. Bodies move freely; the step stamps advance as the real
// step advances them.
#include "contacts/phContact.h"
#include "core/phScratch.h"
#include "world/phWorld.h"

#include <cmath>

namespace {

// The solver's preparation of a body: damping per step.
void PrepareBody(phBody* body) {
    body->m_veloc -= body->m_veloc.Scale(body->m_linearDamping);
    phVector spin = body->m_matrix.UnrotateVector(body->m_omega);
    for (int i = 0; i < 3; i++) spin[i] -= spin[i] * body->m_angularDamping[i];
    body->m_omega = body->m_matrix.RotateVector(spin);
    body->m_omega.w = 1.0f;
}

// The at-rest pass over a one-body island (1.1 ^ 1 gives k = 0.22 and
// m = 2.64): true when the body may go to sleep.
bool IntegrateLoneBody(phWorld* world, phBody* body, float timestep, long long visitStamp) {
    world->m_bodiesProcessed++;
    const float k = 0.2f * 1.1f;
    const float m = 12.0f * k;
    auto accelerations = [&](float& linear2, float& angular2) {
        phVector a = body->m_accel.Scale(body->m_invMass.w);
        phVector torque = body->m_matrix.UnrotateVector(body->m_alpha);
        phVector alpha(torque.x * body->m_invMass.x, torque.y * body->m_invMass.y, torque.z * body->m_invMass.z, 0.0f);
        linear2 = a.Dot(a);
        angular2 = alpha.Dot(alpha);
    };
    if (body->m_flags & phBody::kAtRest) {
        float linear2, angular2;
        accelerations(linear2, angular2);
        if (!(m * body->m_sleepSpeed > linear2 && m * body->m_sleepOmega > angular2)) {
            body->m_flags &= static_cast<unsigned char>(~phBody::kAtRest);
            body->UpdateMotion(timestep);
        }
    } else {
        body->UpdateMotion(timestep);
        float linear2 = body->m_accel.Dot(body->m_accel);
        float angular2 = body->m_alpha.Dot(body->m_alpha);
        bool rest = m * body->m_sleepSpeed > linear2 && m * body->m_sleepOmega > angular2 &&
                    k * body->m_sleepSpeedLow > body->m_veloc.Dot(body->m_veloc) &&
                    k * body->m_sleepOmegaLow > body->m_omega.Dot(body->m_omega);
        if (rest) body->m_flags |= phBody::kAtRest;
        else body->m_flags &= static_cast<unsigned char>(~phBody::kAtRest);
    }
    bool island = (body->m_flags & phBody::kAutoFreeze) && (body->m_flags & phBody::kAtRest);
    body->m_stepStamp = visitStamp;
    // A body that left the world box while it moved stays asleep.
    if (!(body->m_flags & phBody::kActive) && body->m_activeNode) {
        if (body->m_activationCallback) body->m_activationCallback(body->GetHandle(), 1);
        body->m_flags |= phBody::kActive;
    }
    return island;
}

}  // namespace

void phWorldUpdateDynamics(phWorld* world) {
    const long long T = world->m_stepMark;
    const long long T2 = T + 2;
    // The active set as it stands (callbacks may change it meanwhile).
    phLocalStack<phBody*, 256> active;
    for (phBodyTree::phTreeNode* node = world->m_activeBodies.Minimum(); node; node = node->Next())
        active.Push(node->GetInfo());
    for (int i = 0; i < active.GetCount(); i++) {
        phBody* body = active[i];
        if (!body->m_activeNode) continue;
        if (body->IsStatic()) {
            world->m_activeBodies.Remove(body->m_activeNode);
            body->m_activeNode = nullptr;
            if (body->m_activationCallback && (body->m_flags & phBody::kActive))
                body->m_activationCallback(body->GetHandle(), 0);
            body->m_flags &= static_cast<unsigned char>(~phBody::kActive);
            world->m_bodiesProcessed++;
            continue;
        }
        if (body->m_stepStamp >= T2) continue;
        body->m_stepStamp = T + 1;
        body->m_islandSlot = 1;
        PrepareBody(body);
        if (IntegrateLoneBody(world, body, world->m_timeStep, T2)) {
            body->m_flags &= static_cast<unsigned char>(~phBody::kActive);
            if (body->m_activationCallback) body->m_activationCallback(body->GetHandle(), 0);
            if ((body->m_flags & phBody::kAutoFreeze) && body->m_activeNode) {
                world->m_activeBodies.Remove(body->m_activeNode);
                body->m_activeNode = nullptr;
            }
        }
    }
    phWorldDestroyStaleContacts(world);
    world->m_stepMark += 2;
}

void phWorldUpdateDynamicsSSE(phWorld* world) { phWorldUpdateDynamics(world); }
