// The active set and the islands: freezing and waking single bodies, the
// joint-island collection, the at-rest pass of the dynamics step and the
// freezing of a resting island.
#include "world/phWorldIslands.h"

#include "contacts/phContact.h"
#include "core/phGeometry.h"
#include "core/phScratch.h"
#include "world/phSystemMatrixParam.h"
#include "world/phWorld.h"

#include <cmath>

void phWorldFreezeBody(phWorld* world, phBody* body) {
    if (!body->m_activeNode) return;
    world->m_activeBodies.Remove(body->m_activeNode);
    body->m_activeNode = nullptr;
    if (body->m_activationCallback && (body->m_flags & phBody::kActive)) body->m_activationCallback(body->GetHandle(), 0);
    body->m_flags &= static_cast<unsigned char>(~phBody::kActive);
}

void phWorldUnfreezeBody(phWorld* world, phBody* body) {
    if (body->m_activeNode) return;
    bool existed;
    body->m_activeNode = world->m_activeBodies.Insert(body, body->m_bodyId, existed);
    if (body->m_activationCallback && !(body->m_flags & phBody::kActive)) body->m_activationCallback(body->GetHandle(), 1);
    body->m_flags |= phBody::kActive;
}

int phWorldCollectJointIsland(phWorld*, phConstraint* start, phConstraint** out, int max) {
    const long long mark = phWorld::kVisitMark;
    phLocalStack<phConstraint*, 256> stack;
    start->m_stepStamp |= mark;
    stack.Push(start);
    int count = 0;
    if (max > 0) {
        do {
            phConstraint* joint = stack.Pop();
            out[count++] = joint;
            phBody* bodies[2] = {joint->m_body0, joint->m_body1};
            for (phBody* body : bodies) {
                // Static bodies do not spread the island.
                if (!body || body->IsStatic() || !body->m_firstLink) continue;
                phLink* first = body->m_firstLink;
                phLink* link = first;
                do {
                    phConstraint* next = link->m_joint;
                    if (!(next->m_stepStamp & mark)) {
                        next->m_stepStamp |= mark;
                        stack.Push(next);
                    }
                    link = link->m_twin->m_next;
                } while (link != first);
            }
        } while (!stack.IsEmpty() && count < max);
    }
    for (int i = 0; i < stack.GetCount(); i++) stack[i]->m_stepStamp &= ~mark;
    for (int i = 0; i < count; i++) out[i]->m_stepStamp &= ~mark;
    return count;
}

float phWorldIslandRestScale(int bodies) {
    const float p = static_cast<float>(std::pow(static_cast<double>(1.1f), bodies));
    return p > 5.0f ? 1.0f : 0.2f * p;
}

namespace {

// |a|^2 and |alpha|^2 of the body's gathered force and torque: the torque
// taken into body axes and scaled by each axis's inverse inertia.
void ForceAccelerations(const phBody* body, float& linear2, float& angular2) {
    phVector a = body->m_accel.Scale(body->m_invMass.w);
    phVector torque = body->m_matrix.UnrotateVector(body->m_alpha);
    phVector alpha(torque.x * body->m_invMass.x, torque.y * body->m_invMass.y, torque.z * body->m_invMass.z, 0.0f);
    linear2 = a.Dot(a);
    angular2 = alpha.Dot(alpha);
}

// Most sweeps of the position projection over an island's joints.
constexpr int kProjectionSweeps = 16;

// The integration of one body without its transform callback and box: they
// follow once the island's joints have moved their bodies back together.
void Integrate(phBody* body, float timestep) {
    body->m_netForce = body->m_accel;
    body->m_netTorque = body->m_alpha;
    body->IntegrateMotion(timestep);
}

// The joints of the island move their bodies back to where they hold them,
// sweeping the joint list forwards and backwards in turn (a chain closes in
// fewer sweeps) until a sweep moves nothing; every body moved is marked.
void ProjectJoints(phSolverBlock* block, unsigned char* moved) {
    const int joints = block->m_jointCount;
    // An island that touches something is being struck or held: a joint
    // gives none of a swing's energy back to it.
    bool touches = false;
    for (int i = 0; i < joints && !touches; i++) {
        const phConstraint* joint = block->m_joints[i];
        touches = joint->m_typeId == phConstraint::kContact && static_cast<const phContact*>(joint)->m_rowCount > 0;
    }
    for (int sweep = 0; sweep < kProjectionSweeps; sweep++) {
        bool any = false;
        for (int i = 0; i < joints; i++) {
            phConstraint* joint = block->m_joints[(sweep & 1) ? joints - 1 - i : i];
            if (!joint->ProjectPositions(touches)) continue;
            any = true;
            const phBody* bodies[2] = {joint->m_body0, joint->m_body1};
            for (const phBody* body : bodies)
                if (body && !body->IsStatic()) moved[body->m_islandSlot] = 1;
        }
        if (!any) break;
    }
}

bool InsideWorld(const phWorld* world, const phBody* body) {
    return phOverlapTest(body->m_minAABB, body->m_maxAABB, world->m_broadPhase.m_minBox, world->m_broadPhase.m_maxBox) != 0;
}

bool AtRestPass(phSolverBlock* block, int count, float timestep, bool holdTransform) {
    phWorld* world = block->GetWorld();
    const int bodies = count - 1;
    world->m_bodiesProcessed += bodies;
    const float k = phWorldIslandRestScale(bodies);
    const float m = 12.0f * k;
    const long long visit = world->m_stepMark + 2;
    // Slot marks: the body moved this step (integrated or moved back by a
    // joint) and needs its transform callback and box.
    phScratchArray<unsigned char, phSolverBlock::kMaxBodies> moved(count);
    for (int slot = 0; slot < count; slot++) moved[slot] = 0;
    for (int slot = 1; slot < count; slot++) {
        phBody* body = block->GetBody(slot);
        if (body->m_flags & phBody::kAtRest) {
            float linear2, angular2;
            ForceAccelerations(body, linear2, angular2);
            if (!(m * body->m_sleepSpeed > linear2 && m * body->m_sleepOmega > angular2)) {
                body->m_flags &= static_cast<unsigned char>(~phBody::kAtRest);
                Integrate(body, timestep);
                moved[slot] = 1;
            }
        } else {
            Integrate(body, timestep);
            moved[slot] = 1;
            // The integration left the accelerations in m_accel and m_alpha.
            const bool rest = m * body->m_sleepSpeed > body->m_accel.Dot(body->m_accel) &&
                              m * body->m_sleepOmega > body->m_alpha.Dot(body->m_alpha) &&
                              k * body->m_sleepSpeedLow > body->m_veloc.Dot(body->m_veloc) &&
                              k * body->m_sleepOmegaLow > body->m_omega.Dot(body->m_omega);
            if (rest) body->m_flags |= phBody::kAtRest;
            else body->m_flags &= static_cast<unsigned char>(~phBody::kAtRest);
        }
    }
    ProjectJoints(block, moved.Get());

    bool island = true;
    for (int slot = 1; slot < count; slot++) {
        phBody* body = block->GetBody(slot);
        const unsigned char before = body->m_flags;
        if (moved[slot]) {
            if (!holdTransform && body->m_transformCallback) body->m_transformCallback(body->GetHandle(), &body->m_matrix[0][0]);
            body->UpdateCollisionMatrix(timestep);
        }
        if (!((body->m_flags & phBody::kAutoFreeze) && (body->m_flags & phBody::kAtRest))) island = false;
        body->m_stepStamp = visit;
        // A body that has just left the world (which put it to sleep and
        // told its callback so) is not woken again.
        const unsigned char lost = before & static_cast<unsigned char>(~body->m_flags) &
                                   static_cast<unsigned char>(phBody::kActive | phBody::kAutoFreeze);
        const bool leftWorld = lost && !body->m_activeNode && !InsideWorld(world, body);
        if (!leftWorld) {
            if (!(body->m_flags & phBody::kActive) && body->m_activationCallback)
                body->m_activationCallback(body->GetHandle(), 1);
            body->m_flags |= phBody::kActive;
        }
        if (slot >= 2 && body->m_activeNode) {
            // The root stands for the island in the active set.
            if (body->m_flags & phBody::kAutoFreeze) {
                world->m_activeBodies.Remove(body->m_activeNode);
                body->m_activeNode = nullptr;
            } else {
                island = false;
            }
        }
    }
    return island;
}

}  // namespace

bool phWorldIntegrateIsland(phSolverBlock* block, int count, float timestep) {
    return AtRestPass(block, count, timestep, false);
}

bool phWorldIntegrateIslandSubStep(phSolverBlock* block, int count, float timestep) {
    return AtRestPass(block, count, timestep, true);
}

void phWorldFreezeIsland(phSolverBlock* block, int count) {
    if (count <= 1) return;
    for (int slot = 1; slot < count; slot++) {
        phBody* body = block->GetBody(slot);
        body->m_flags &= static_cast<unsigned char>(~phBody::kActive);
        if (body->m_activationCallback) body->m_activationCallback(body->GetHandle(), 0);
    }
    phBody* root = block->GetBody(1);
    if ((root->m_flags & phBody::kAutoFreeze) && root->m_activeNode) {
        block->GetWorld()->m_activeBodies.Remove(root->m_activeNode);
        root->m_activeNode = nullptr;
    }
}
