// The active set and the islands: freezing and waking single bodies, the
// joint-island collection, the at-rest pass of the dynamics step and the
// freezing of a resting island.
#include "world/phWorldIslands.h"

#include "contacts/phContact.h"
#include "core/phGeometry.h"
#include "core/phScratch.h"
#include "joints/phHingeConstraint.h"
#include "world/phBallTree.h"
#include "world/phPinIsland.h"
#include "world/phSystemMatrixParam.h"
#include "world/phWorld.h"

#include <algorithm>
#include <cmath>

void phWorldFreezeBody(phWorld* world, phBody* body) {
    if (!body->m_activeNode) return;
    world->m_activeBodies.Remove(body->m_activeNode);
    body->m_activeNode = nullptr;
    if (body->m_activationCallback && (body->m_flags & phBody::kActive))
        body->m_activationCallback(body->GetHandle(), 0);
    body->m_flags &= static_cast<unsigned char>(~phBody::kActive);
}

void phWorldUnfreezeBody(phWorld* world, phBody* body) {
    if (body->m_activeNode) return;
    bool existed;
    body->m_activeNode = world->m_activeBodies.Insert(body, body->m_bodyId, existed);
    if (body->m_activationCallback && !(body->m_flags & phBody::kActive))
        body->m_activationCallback(body->GetHandle(), 1);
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

// The share of the at-rest thresholds (squared accelerations) that a body
// held at a contact's friction limit must stay under.
constexpr float kFrictionLimitShare = 1.0f / 16.0f;

// Most sweeps of the position projection over an island's joints.
constexpr int kProjectionSweeps = 16;

// The integration of one body without its transform callback and box: they
// follow once the island's joints have moved their bodies back together.
void Integrate(phBody* body, float timestep) {
    body->m_netForce = body->m_accel;
    body->m_netTorque = body->m_alpha;
    body->IntegrateMotion(timestep);
}

phVector Dir(const phVector& v) { return phVector(v.x, v.y, v.z, 0.0f); }

// The kinetic energy of the body's motion relative to a frame moving at
// `frame` (its spin counts whole).
float KineticEnergy(const phBody* body, const phVector& frame) {
    const phVector v = Dir(body->m_veloc) - frame;
    const phVector w = body->m_matrix.UnrotateVector(Dir(body->m_omega));
    const phVector& i = body->m_mass;
    return 0.5f * (body->m_mass.w * v.Dot(v) + i.x * w.x * w.x + i.y * w.y * w.y + i.z * w.z * w.z);
}

// How much energy the joints may give back to an island's motion at the end
// of a step. With a constant applied force F the explicit step keeps
// E' = K + U + dt/2 F.v (U the force's potential), to within a ripple over
// each swing that comes back; the joints' stops take the drift's lean and
// their moves lift the bodies (a body swinging below its pivot drifts
// outward, downward, and is moved back up). A single pendulum's step hands
// both back together; a chain's did not, and a chain of bobs gained energy
// at one sub-step per update. So what is given back never takes E' above
// what it was at the start of the step, F's work over the bodies' whole
// move (the joints' moves included) counted in, plus what earlier steps
// held back: the ripple's dips are kept as credit for its rises, so that
// the swing is not ground down by them.
class EnergyBudget {
public:
    // Before the island's bodies are integrated.
    EnergyBudget(phSolverBlock* block, int count, float timestep) : m_start(count), m_timestep(timestep) {
        for (int slot = 1; slot < count; slot++) {
            phBody* body = block->GetBody(slot);
            m_start[slot] = body->m_globalCentreOfMass;
            m_energy += KineticEnergy(body, phVector(0.0f, 0.0f, 0.0f, 0.0f)) + HalfStepWork(body);
            // An island that split or joined keeps the credit of its parts.
            m_energy += body->m_swingCredit;
            m_credit += body->m_swingCredit;
            body->m_swingCredit = 0.0f;
        }
    }
    // How much more kinetic energy the island's motion may take now.
    float Left(phSolverBlock* block, int count) {
        float left = m_energy;
        for (int slot = 1; slot < count; slot++) {
            const phBody* body = block->GetBody(slot);
            const phVector move = Dir(body->m_globalCentreOfMass - m_start[slot]);
            left +=
                Dir(body->m_appliedForce).Dot(move) + Dir(body->m_appliedTorque).Dot(Dir(body->m_omega)) * m_timestep;
            left -= KineticEnergy(body, phVector(0.0f, 0.0f, 0.0f, 0.0f)) + HalfStepWork(body);
        }
        return std::isfinite(left) ? left : 0.0f;
    }
    // What was left after the give-back goes on to the next step, below
    // zero too: a step that rose by itself is paid back before anything is
    // given again. An island that touches something is struck or held, and
    // its account ends.
    //
    // Only a dip of the ripple is credit, though: a step's own dip is at
    // most a few hundredths of the applied forces' work over it (dt |F.v|;
    // more only near a swing's end, where both are tiny), while a step
    // that loses far more has been struck inside (a light link whipping a
    // heavy bob straight, which the rows stop as an inelastic blow). Kept as
    // credit, such a loss was handed back bit by bit over the following
    // swings by the stops' overstated losses: a 1 kg link with a 100 kg bob
    // swung from 120 degrees climbed from 0.58 to 0.71 of its start in five
    // minutes. What a step adds to the credit beyond 3 % of that work is the
    // blow's, and dropped (at a tenth, some of a blow still came back: 0.4 %
    // over 100 s).
    void Keep(phSolverBlock* block, int count, float credit) {
        if (count <= 1) return;
        float work = 0.0f, rounding = 0.0f;
        for (int slot = 1; slot < count; slot++) {
            const phBody* body = block->GetBody(slot);
            work += std::fabs(Dir(body->m_appliedForce).Dot(Dir(body->m_veloc)));
            rounding += Rounding(body);
        }
        const float most = std::max(m_credit, 0.0f) + kRippleShare * m_timestep * work + rounding;
        block->GetBody(1)->m_swingCredit = std::min(credit, most);
    }

private:
    // What the rounding of the body's place (a float, its last bit some
    // micrometres ten metres out) makes of the work its applied force did
    // over the step: the account reads that work from the move, and a
    // step's rounding is as often for it as against it. Only what it took
    // was kept as debt, what it gave was dropped beyond the ripple's share,
    // and a slow swing, whose share is small, lost to it steadily: a
    // hinged or ball-jointed rod swung 10 degrees kept 95 % after two
    // minutes.
    static float Rounding(const phBody* body) {
        const phVector& p = body->m_globalCentreOfMass;
        const float far = std::max(std::max(std::fabs(p.x), std::fabs(p.y)), std::fabs(p.z));
        const phVector f = Dir(body->m_appliedForce);
        return 2.0f * std::sqrt(f.Dot(f)) * far * 1.1920929e-7f;
    }
    float HalfStepWork(const phBody* body) const {
        return 0.5f * m_timestep * Dir(body->m_appliedForce).Dot(Dir(body->m_veloc));
    }
    static constexpr float kRippleShare = 0.03f;
    phScratchArray<phVector, phSolverBlock::kMaxBodies> m_start;
    float m_timestep;
    float m_energy = 0.0f;
    float m_credit = 0.0f;  // what earlier steps carried in
};

// Hands `energy` back to the island's motion about its centre of mass (about
// the fixed world when a joint holds it to the world or a static body), all
// of it scaled alike: every joint's relative velocity scales with it, so
// what the joints stopped stays stopped, and a free island keeps its
// momentum. Handed back joint by joint instead, each joint scaled its own
// pair's motion, which reopened its neighbours' pivots for them to stop and
// give back in turn: a chain of bobs gained energy at one sub-step per
// update. Energy of more than a sixteenth of the motion's (a quarter of its
// speed) is a blow, not a drift, and none of it is given back.
void GiveBack(phSolverBlock* block, int count, bool anchored, float energy) {
    if (!(energy > 0.0f)) return;
    phVector frame(0.0f, 0.0f, 0.0f, 0.0f);
    if (!anchored) {
        float mass = 0.0f;
        for (int slot = 1; slot < count; slot++) {
            const phBody* body = block->GetBody(slot);
            frame += Dir(body->m_veloc).Scale(body->m_mass.w);
            mass += body->m_mass.w;
        }
        if (!(mass > 0.0f)) return;
        frame = frame.Scale(1.0f / mass);
        frame.w = 0.0f;
    }
    float kept = 0.0f;
    for (int slot = 1; slot < count; slot++) kept += KineticEnergy(block->GetBody(slot), frame);
    if (!(kept > 0.0f) || !(16.0f * energy <= kept)) return;
    const float scale = std::sqrt((kept + energy) / kept);
    if (!std::isfinite(scale)) return;
    for (int slot = 1; slot < count; slot++) {
        phBody* body = block->GetBody(slot);
        const float vw = body->m_veloc.w, ww = body->m_omega.w;
        body->m_veloc = frame + (Dir(body->m_veloc) - frame).Scale(scale);
        body->m_veloc.w = vw;
        body->m_omega = Dir(body->m_omega).Scale(scale);
        body->m_omega.w = ww;
    }
}

// The joints of the island move their bodies back to where they hold them,
// sweeping the joint list forwards and backwards in turn (a chain closes in
// fewer sweeps) until a sweep moves nothing; every body moved is marked.
// What the joints' stops took from a drift is then given back to the
// island as a whole.
// Whether the island's hinges are closed and their stop handed back: only
// while the island has touched nothing for a quarter second, no hinge has a
// callback (driving or not this step) and all of them turn about one
// direction, with no ball joint among them. Touching, the contacts and the
// closing fought: a chain started a few mm sunk into a floor crawled 0.36 m
// along it, gaining 14 J. A callback that switched a weak brake on and off
// lost a quarter of the swing in 20 s, each switch between closing and not
// costing energy.
// Driven, the stop took the centripetal part of an off-axis body's turn
// with nothing given back: a motor at 2 rad/s^2 stalled at 6.8 rad/s and a
// friction callback braked 5-8 times past its bound. With crossed pins (or
// a hinge under a ball joint) a light link under a heavy one gained up to
// 15 % of its swing, and closing the gaps without handing the stop back
// still gained 10 % (or lost most of a ball-jointed child's swing). Those
// islands keep the rows alone.
bool HingesProjected(phSolverBlock* block) {
    constexpr float kParallel = 1.0e-3f;  // sine of the largest angle between pins
    constexpr float kQuietTime = 0.25f;   // seconds free of any contact
    bool first = true;
    phVector pin(0.0f, 0.0f, 0.0f, 0.0f);
    for (int i = 0; i < block->m_jointCount; i++) {
        const phConstraint* joint = block->m_joints[i];
        if (joint->m_typeId == phConstraint::kBall) return false;
        if (joint->m_typeId != phConstraint::kHinge) continue;
        const phHingeConstraint* hinge = static_cast<const phHingeConstraint*>(joint);
        if (hinge->m_driven || hinge->m_userCallback || hinge->m_quietTime < kQuietTime) return false;
        phMatrix m0, m1;
        hinge->CalculateGlobalMatrixAndAngle(m0, m1);
        phVector front = m0.m_front;
        front.w = 0.0f;
        if (first) {
            pin = front;
            first = false;
            continue;
        }
        phVector cross = pin.Cross(front);
        cross.w = 0.0f;
        if (cross.Dot(cross) > kParallel * kParallel * pin.Dot(pin) * front.Dot(front)) return false;
    }
    return true;
}

void ProjectJoints(phSolverBlock* block, int count, EnergyBudget& budget, unsigned char* moved) {
    const int joints = block->m_jointCount;
    // An island that touches something is being struck or held: a joint
    // gives none of a swing's energy back to it.
    bool touches = false;
    for (int i = 0; i < joints && !touches; i++) {
        const phConstraint* joint = block->m_joints[i];
        touches = joint->m_typeId == phConstraint::kContact && static_cast<const phContact*>(joint)->m_rowCount > 0;
    }
    bool anchored = false;
    for (int i = 0; i < joints && !anchored; i++) {
        const phConstraint* joint = block->m_joints[i];
        if (joint->m_typeId == phConstraint::kContact) continue;
        anchored = !joint->m_body0 || joint->m_body0->IsStatic() || !joint->m_body1 || joint->m_body1->IsStatic();
    }
    float giveBack = 0.0f;
    // While the island touches something (or did a moment ago), contacts
    // hold some of its bodies where they are, which the projection does not
    // see: closed over the whole tree, a chain's gaps after a landing were
    // spread over every bone, bending the joints between past their cones
    // (11 degrees where joint by joint they stay within 5). Joint by joint,
    // each move stays by the joint that opened.
    // The tree knows only ball joints; an island with a hinge is closed by
    // the dense solve over its hinges and balls together.
    bool hinges = false;
    for (int i = 0; i < joints && !hinges; i++) hinges = block->m_joints[i]->m_typeId == phConstraint::kHinge;
    const bool projectHinges = hinges && !touches && HingesProjected(block);
    const bool tree = !touches && (projectHinges ? phProjectPinIsland(block, count, moved, giveBack)
                                                 : phProjectBallTree(block, count, moved, giveBack));
    for (int sweep = 0; !tree && sweep < kProjectionSweeps; sweep++) {
        bool any = false;
        for (int i = 0; i < joints; i++) {
            phConstraint* joint = block->m_joints[(sweep & 1) ? joints - 1 - i : i];
            if (joint->m_typeId == phConstraint::kHinge && !projectHinges) {
                // A blow still counts against the swing once it is free again.
                if (touches) static_cast<phHingeConstraint*>(joint)->m_quietTime = 0.0f;
                continue;
            }
            if (!joint->ProjectPositions(touches, giveBack)) continue;
            any = true;
            const phBody* bodies[2] = {joint->m_body0, joint->m_body1};
            for (const phBody* body : bodies)
                if (body && !body->IsStatic()) moved[body->m_islandSlot] = 1;
        }
        if (!any) break;
    }
    if (!touches) GiveBack(block, count, anchored, std::min(giveBack, budget.Left(block, count)));
    // The account is read again after the give-back: scaling the motion
    // changes the force's half-step term (dt/2 F.v) besides the kinetic
    // energy, and carried as left minus given, that change crept into the
    // credit, a chain with a 0.01 or 100 kg bob gaining 0.6-1 % in 5 minutes.
    budget.Keep(block, count, touches ? 0.0f : budget.Left(block, count));
}

bool InsideWorld(const phWorld* world, const phBody* body) {
    return phOverlapTest(body->m_minAABB, body->m_maxAABB, world->m_broadPhase.m_minBox,
                         world->m_broadPhase.m_maxBox) != 0;
}

// Whether the island as a whole is pulled past what holds it: its mass's
// mean acceleration from the forces left on its bodies (the forces between
// them cancel in the sum) over the stricter at-rest threshold. A stack on a
// slope past its friction angle shares its pull among its bodies as the
// solve happens to split it: the base held at its floor's limit was left
// under the stricter threshold while the body above it took the rest, under
// the lax one its points (between two bodies) keep, and the stack stayed at
// rest up to half a degree past the angle.
bool IslandPulledPast(phSolverBlock* block, int count, float m) {
    phVector force(0.0f, 0.0f, 0.0f, 0.0f);
    float mass = 0.0f, threshold = 0.0f;
    for (int slot = 1; slot < count; slot++) {
        const phBody* body = block->GetBody(slot);
        force += Dir(body->m_accel);
        mass += body->m_mass.w;
        threshold = std::max(threshold, body->m_sleepSpeed);
    }
    if (!(mass > 0.0f)) return false;
    const phVector a = force.Scale(1.0f / mass);
    return !(m * threshold > a.Dot(a));
}

bool AtRestPass(phSolverBlock* block, int count, float timestep, bool holdTransform) {
    phWorld* world = block->GetWorld();
    const int bodies = count - 1;
    world->m_bodiesProcessed += bodies;
    const float k = phWorldIslandRestScale(bodies);
    const float mRest = 12.0f * k;
    const long long visit = world->m_stepMark + 2;
    // Slot marks: the body moved this step (integrated or moved back by a
    // joint) and needs its transform callback and box.
    phScratchArray<unsigned char, phSolverBlock::kMaxBodies> moved(count);
    EnergyBudget budget(block, count, timestep);
    for (int slot = 0; slot < count; slot++) moved[slot] = 0;
    // A body that a point on the static world (a floor) held at its
    // friction limit is pulled past what the friction can hold: on a slope
    // just steeper than its friction angle the pull left lies under the
    // at-rest thresholds, and a base that had come to rest for a moment on
    // landing never slid. It stays at rest only under a quarter of the
    // accelerations (a sixteenth of their squares), whatever else it
    // touches. When such a body is pulled past even that, the island's
    // other bodies are held to it too: a box resting on a base that slides
    // stayed at rest and held the base back by its friction. Points between
    // two bodies do not count: in piles and columns they reach their limits
    // at rest, and held awake their bodies never came to rest (a dropped
    // pile took twice as long a step over 7 s).
    const float mLimit = mRest * kFrictionLimitShare;
    bool slipping = false, marked = false;
    for (int slot = 1; slot < count && !slipping; slot++) {
        const phBody* body = block->GetBody(slot);
        if (!(body->m_flags & phBody::kFrictionLimit)) continue;
        marked = true;
        float linear2, angular2;
        ForceAccelerations(body, linear2, angular2);
        slipping = !(mLimit * body->m_sleepSpeed > linear2 && mLimit * body->m_sleepOmega > angular2);
    }
    if (marked && !slipping) slipping = IslandPulledPast(block, count, mLimit);
    for (int slot = 1; slot < count; slot++) {
        phBody* body = block->GetBody(slot);
        const bool limit = slipping || (body->m_flags & phBody::kFrictionLimit) != 0;
        body->m_flags &= static_cast<unsigned char>(~phBody::kFrictionLimit);
        const float m = limit ? mLimit : mRest;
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
            if (rest)
                body->m_flags |= phBody::kAtRest;
            else
                body->m_flags &= static_cast<unsigned char>(~phBody::kAtRest);
        }
    }
    ProjectJoints(block, count, budget, moved.Get());

    bool island = true;
    for (int slot = 1; slot < count; slot++) {
        phBody* body = block->GetBody(slot);
        const unsigned char before = body->m_flags;
        if (moved[slot]) {
            if (!holdTransform && body->m_transformCallback)
                body->m_transformCallback(body->GetHandle(), &body->m_matrix[0][0]);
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
