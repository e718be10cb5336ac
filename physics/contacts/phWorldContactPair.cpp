#include "contacts/phWorldContactPair.h"

#include "collision/phCollision.h"
#include "contacts/phContact.h"
#include "contacts/phContactReduction.h"
#include "contacts/phJoinedBodies.h"
#include "contacts/phNarrowPhase.h"
#include "core/phScratch.h"
#include "world/phWorld.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Cached points stand while they stay this deep and this close (squared)
// to where both bodies carry them, and do not lie on one line.
constexpr float kRestingPenetration = 0.0005f;
constexpr float kDrift2 = 1.0e-6f;
constexpr float kLineDistance2 = 1.0e-4f;
// A new point within this distance (squared, on body 0) of one of last
// step's points takes that point's forces as its starting forces.
constexpr float kSamePoint2 = 1.0e-4f;
// Relative tangent speeds (squared) below this take the tangent from the
// normal alone.
constexpr float kTangentSpeed2 = 0.01f;
// Below that, for shapes without an axis to follow, sliding (squared) above
// this still sets the tangent; last step's friction forces (squared) below
// this do not turn it.
constexpr float kCreepSpeed2 = phContact::kCreepSpeed * phContact::kCreepSpeed;
constexpr float kFrictionForce2 = 1.0e-8f;
// The joint filter's first buffer of joined bodies.
constexpr int kJoinedBodies = 512;

const DynMaterial* MaterialHandle(const phContactMaterial* material) {
    return reinterpret_cast<const DynMaterial*>(material);
}
const DynContact* ContactHandle(const phContact* contact) { return reinterpret_cast<const DynContact*>(contact); }

bool AtRest(const phBody* body) { return (body->m_flags & phBody::kAtRest) != 0; }
bool IsChassis(const phBody* body) { return (body->m_collision->GetShapeFlags() & phCollision::kFlagChassis) != 0; }

phVector Negated(const phVector& v) { return phVector(-v.x, -v.y, -v.z, v.w); }

// The pair's surface: user data, softness, elasticity and frictions, the
// switches of bits 0 to 2; the user's accelerations (bits 3 to 5) cleared.
void CopyPairProperties(phContactMaterial& entry, const phContactMaterial& pair) {
    entry.m_userData = pair.m_userData;
    entry.m_softness = pair.m_softness;
    entry.m_elasticity = pair.m_elasticity;
    entry.m_staticFriction0 = pair.m_staticFriction0;
    entry.m_staticFriction1 = pair.m_staticFriction1;
    entry.m_kineticFriction0 = pair.m_kineticFriction0;
    entry.m_kineticFriction1 = pair.m_kineticFriction1;
    entry.m_flags = static_cast<unsigned char>((entry.m_flags & 0xc0) | (pair.m_flags & 0x07));
}

// The surface that CopyPairProperties writes, as a contact keeps it.
void TakeSurface(phContact::Surface& surface, const phContactMaterial& pair) {
    surface.m_userData = pair.m_userData;
    const float values[6] = {pair.m_softness,        pair.m_elasticity,       pair.m_staticFriction0,
                             pair.m_staticFriction1, pair.m_kineticFriction0, pair.m_kineticFriction1};
    std::memcpy(surface.m_values, values, sizeof values);
    surface.m_switches = static_cast<unsigned char>(pair.m_flags & 0x07);
}

// The same bits (a zero's sign and a NaN's payload included).
bool SameSurface(const phContact::Surface& surface, const phContactMaterial& pair) {
    phContact::Surface now;
    TakeSurface(now, pair);
    return now.m_userData == surface.m_userData && now.m_switches == surface.m_switches &&
           std::memcmp(now.m_values, surface.m_values, sizeof now.m_values) == 0;
}

// The velocity of the point moving with the body (taken about the body's
// matrix position, as the tangent has always been chosen).
phVector PointVelocity(const phBody* body, const phVector& p) {
    phVector arm = p - body->m_matrix.m_posit;
    arm.w = 0.0f;
    phVector omega(body->m_omega.x, body->m_omega.y, body->m_omega.z, 0.0f);
    phVector v(body->m_veloc.x, body->m_veloc.y, body->m_veloc.z, 0.0f);
    return v + omega.Cross(arm);
}

// The friction force the pair's points took last step (points whose
// tangent forces held given accelerations left out).
phVector LastFriction(const phContact* contact) {
    constexpr unsigned char kGivenAccel = phContactMaterial::kTangent0Accel | phContactMaterial::kTangent1Accel;
    phVector sum(0.0f, 0.0f, 0.0f, 0.0f);
    int i = 0;
    for (const phContact::EntryNode* node = contact->GetFirst(); node && i < contact->m_rowCount;
         node = node->GetNext(), i++) {
        const phContactMaterial& entry = node->GetInfo();
        if (entry.m_flags & kGivenAccel) continue;
        sum += entry.m_tangent0.Scale(entry.m_tangentForce0) + entry.m_tangent1.Scale(entry.m_tangentForce1);
    }
    sum.w = 0.0f;
    return sum;
}

bool RoundShapeInPair(const phBody* body0, const phBody* body1) {
    return phIsAxialRoundShape(body0->m_collision) || (body1 && phIsAxialRoundShape(body1->m_collision));
}

// v less its part along the normal n, and its length squared.
phVector InPlane(const phVector& v, const phVector& n, float& length2) {
    const phVector dir(n.x, n.y, n.z, 0.0f);
    phVector t = v - dir.Scale(v.Dot(dir));
    t.w = 0.0f;
    length2 = t.Dot(t);
    return t;
}

// The slip of body 1 on body 0 at p, in the contact plane.
phVector Slip(const phBody* body0, const phBody* body1, const phVector& p, const phVector& n, float& speed2) {
    return InPlane(PointVelocity(body1, p) - PointVelocity(body0, p), n, speed2);
}

// Bodies at rest are not moved and keep whatever slow velocity they had:
// their pair does not slide.
bool PairAtRest(const phBody* body0, const phBody* body1) { return AtRest(body0) && (!body1 || AtRest(body1)); }

// The first friction direction of a point that grips alike every way and
// has no axis to follow (see FirstTangent): along its sliding, however
// slow, else along the pair's last friction force. Each direction's
// friction is clamped on its own, so the two rows hold up to sqrt(2)
// times the friction across their diagonal: a base on a slope steeper than
// its friction angle, running across directions fixed from the normal,
// stayed put. Along its last friction the base grips as hard whichever way
// the slope runs, and once it slides the second row lies across the
// sliding with nothing to stop (a first row along the last friction while
// sliding another way stopped the sliding across it with the second row's
// full grip, and the next step's turn along that force overshot, swinging
// further each step). Returns false with neither to go by.
bool FollowedTangent(const phVector& slip, float speed2, bool atRest, const phVector& n, const phVector& lastFriction,
                     phVector& tangent) {
    if (!atRest && speed2 > kCreepSpeed2 && std::isfinite(speed2)) {
        tangent = slip.Scale(1.0f / std::sqrt(speed2));
        return true;
    }
    float force2;
    const phVector f = InPlane(lastFriction, n, force2);
    if (!(force2 > kFrictionForce2) || !std::isfinite(force2)) return false;
    tangent = f.Scale(1.0f / std::sqrt(force2));
    return true;
}

// The first friction direction: along the sliding when there is some; for a
// capsule, cylinder, cone or chamfer cylinder, else along its axis as seen
// in the contact plane; else as FollowedTangent gives; else any direction
// in that plane chosen from the normal alone. A round shape landing square
// on its rim, with no sliding yet, took its friction along the floor's
// fixed directions: the push back across the axis left it rolling (a cone
// about its apex) long after it had come down. Along the axis the landing
// stays symmetric about the plane through it, as its contacts are
// (phCentreOnAxisPlane).
phVector FirstTangent(const phBody* body0, const phBody* body1, const phVector& p, const phVector& n,
                      const phVector& lastFriction) {
    float speed2;
    const phVector vt = Slip(body0, body1, p, n, speed2);
    if (speed2 > kTangentSpeed2 && std::isfinite(speed2)) return vt.Scale(1.0f / std::sqrt(speed2));
    for (const phBody* body : {body0, body1}) {
        if (!body || !phIsAxialRoundShape(body->m_collision)) continue;
        const phVector& front = body->m_collisionWorldMatrix.m_front;
        float length2;
        const phVector axis = InPlane(phVector(front.x, front.y, front.z, 0.0f), n, length2);
        // Not for an axis within 5 degrees of the normal (an end standing).
        if (length2 > 0.0076f && std::isfinite(length2)) return axis.Scale(1.0f / std::sqrt(length2));
    }
    phVector tangent;
    if (FollowedTangent(vt, speed2, PairAtRest(body0, body1), n, lastFriction, tangent)) return tangent;
    const float s = std::fabs(n.z) > 0.577f ? n.z : n.x;
    return phVector(-n.z * s, -n.y * n.z, n.x * s + n.y * n.y, 0.0f).Normalized();
}

// Both friction rows on, with the same frictions and no given
// accelerations: the point grips alike every way across its plane.
bool GripsAlike(const phContactMaterial& entry) {
    constexpr unsigned char kBothRows = phContactMaterial::kFriction0 | phContactMaterial::kFriction1;
    constexpr unsigned char kGivenAccel = phContactMaterial::kTangent0Accel | phContactMaterial::kTangent1Accel;
    return (entry.m_flags & (kBothRows | kGivenAccel)) == kBothRows &&
           entry.m_staticFriction0 == entry.m_staticFriction1 && entry.m_kineticFriction0 == entry.m_kineticFriction1;
}

// The process callback for one point. A point that still grips alike every
// way once the callback is done takes back the friction directions it came
// with: turning them changes nothing of what the friction may do, but the
// rows follow the sliding (FirstTangent, FollowLastFriction), and rows
// turned to a fixed direction across it each took their full static grip,
// the pair held back less than its bound and pushed the base sideways: a
// box turned a fixed way on a slope slid 17 % fast and 12 cm aside in 2 s.
// Directions turned together with given accelerations or frictions of
// their own stay as the callback left them.
int ProcessPoint(phContactMaterial* pair, phContactMaterial& entry, phContact* contact) {
    const phVector t0 = entry.m_tangent0, t1 = entry.m_tangent1;
    const int keep = pair->m_processCallback(MaterialHandle(&entry), ContactHandle(contact));
    const phVector& turned = entry.m_tangent0;
    if ((turned.x != t0.x || turned.y != t0.y || turned.z != t0.z) && GripsAlike(entry)) entry.TurnTangents(t0, t1);
    return keep;
}

// Kept points turn their first friction direction as points made afresh
// take it (FollowedTangent), in pairs without a round shape: a base resting
// on a slope keeps its points step after step, and along directions fixed
// when it landed its rows held it on a slope up to sqrt(2) times as steep
// as its friction allows. The pair's force, not each point's own: the
// points' forces also carry the turning that holds the base, each its own
// way, and rows turned each along its own force held it up to the same
// sqrt(2). Only points whose rows grip alike both ways turn (both rows on,
// the same frictions, no given accelerations); a point whose first
// direction lies within about a degree of the new one keeps it.
void FollowLastFriction(phContact* contact, int count) {
    const phBody* body0 = contact->m_body0;
    const phBody* body1 = contact->m_body1;
    if (!body1 || RoundShapeInPair(body0, body1)) return;
    const phVector friction = LastFriction(contact);
    const bool atRest = PairAtRest(body0, body1);
    int i = 0;
    for (phContact::EntryNode* node = contact->GetFirst(); node && i < count; node = node->GetNext(), i++) {
        phContactMaterial& entry = node->GetInfo();
        if (!GripsAlike(entry)) continue;
        float speed2;
        const phVector slip = Slip(body0, body1, entry.m_point, entry.m_normal, speed2);
        phVector t0;
        if (!FollowedTangent(slip, speed2, atRest, entry.m_normal, friction, t0)) continue;
        const float along = t0.Dot(entry.m_tangent0), across = t0.Dot(entry.m_tangent1);
        if (!(across * across > 4.0e-4f * along * along)) continue;
        entry.TurnTangents(t0, entry.m_normal.Cross(t0));
    }
}

}  // namespace

// ---- joint filter ------------------------------------------------------------------------

namespace {

// Whether `other` is among the bodies phWalkJoinedBodies lists from `start`
// with `joins`: first into a buffer of kJoinedBodies, and for a group that
// fills it, again with room for every body.
template <typename Joins>
bool AmongJoinedBodies(phWorld* world, phBody* start, const phBody* other, Joins joins) {
    phScratchArray<phBody*, kJoinedBodies> joined(kJoinedBodies);
    int count = phWalkJoinedBodies(start, joined.Get(), kJoinedBodies, joins);
    if (count < kJoinedBodies) {
        for (int i = 0; i < count; i++)
            if (joined[i] == other) return true;
        return false;
    }
    phScratchArray<phBody*, 1> all(world->m_bodyCount + 1);
    count = phWalkJoinedBodies(start, all.Get(), world->m_bodyCount + 1, joins);
    for (int i = 0; i < count; i++)
        if (all[i] == other) return true;
    return false;
}

}  // namespace

bool phWorldJointsKeepApart(phWorld* world, phBody* body0, phBody* body1) {
    phBody* start = body0->m_invMass.w != 0.0f ? body0 : body1;
    phBody* other = start == body0 ? body1 : body0;
    if ((body0->m_flags | body1->m_flags) & phBody::kJointCollision) {
        // Only the joints between the two bodies decide; with no joint but
        // contacts in the world there is none to find.
        if (world->m_nonContactJointCount == 0) return false;
        for (phLink* link = phWorldFindLink(world, start, other); link;
             link = phWorldFindNextLink(world, link, other)) {
            const phConstraint* joint = link->m_joint;
            if (joint && joint->m_typeId != phConstraint::kContact && !joint->m_collisionEnabled) return true;
        }
        return false;
    }
    // Bodies joined, directly or through others, by jointed constraints
    // never collide.
    if (!start->m_firstLink) return false;
    return AmongJoinedBodies(world, start, other, [](const phBody*) { return true; });
}

bool phWorldJoinedByJoints(phWorld* world, phBody* body0, phBody* body1) {
    if (body0->m_invMass.w == 0.0f || body1->m_invMass.w == 0.0f) return false;
    if (world->m_nonContactJointCount == 0 || !body0->m_firstLink || !body1->m_firstLink) return false;
    // A joint between the two themselves that lets them collide asks for
    // them to be kept apart (two boards hinged at an edge, pressed together).
    for (phLink* link = phWorldFindLink(world, body0, body1); link; link = phWorldFindNextLink(world, link, body1)) {
        const phConstraint* joint = link->m_joint;
        if (joint && joint->m_typeId != phConstraint::kContact && joint->m_collisionEnabled) return false;
    }
    // A static body ends the walk: bodies hung from the same static body
    // (the floor, a fixed post) are not joined to each other by it.
    return AmongJoinedBodies(world, body0, body1, [](const phBody* body) { return body->m_invMass.w != 0.0f; });
}

namespace {

// The deepest overlap among the contact's points; with `before`, the
// overlap they were in before the last step moved the bodies: each point's
// penetration less what the bodies closed along its normal in that step.
// Links built overlapping lie in each other from the start; bodies thrown
// or pressed into each other arrive there within a step, at the speed that
// carried them.
float DeepestOverlap(const phWorld* world, phContact* contact, bool before) {
    const phBody* b0 = contact->m_body0;
    const phBody* b1 = contact->m_body1;
    float deepest = 0.0f;
    int i = 0;
    for (phContact::EntryNode* node = contact->GetFirst(); node && i < contact->m_rowCount;
         node = node->GetNext(), i++) {
        const phContactMaterial& entry = node->GetInfo();
        float closed = 0.0f;
        if (before) {
            const phVector r0 = entry.m_point - b0->m_globalCentreOfMass;
            const phVector r1 = entry.m_point - b1->m_globalCentreOfMass;
            phVector e = b1->m_veloc + b1->m_omega.Cross(r1) - b0->m_veloc - b0->m_omega.Cross(r0);
            e.w = 0.0f;
            closed = std::max(0.0f, e.Dot(entry.m_normal)) * world->m_timeStep;
        }
        deepest = std::max(deepest, entry.m_penetration - closed);
    }
    return deepest;
}

// True when the overlap the contact finds was built by hand: either body
// was created since the world's last step ended (or during this one), or
// placed (SetMatrix) so that the two stand otherwise to each other than
// before. Bodies moved together, as a joined group placed as one, keep the
// overlap they were already in (an impact's, say): holding it kept thrown
// bodies in each other for good once the group was placed mid-impact.
bool BuiltForThisStep(const phWorld* world, const phContact* contact) {
    const long long since = world->m_stepMark - 1;
    const phBody* bodies[2] = {contact->m_body0, contact->m_body1};
    phMatrix before[2];
    bool placed = false;
    for (int i = 0; i < 2; i++) {
        const phBody* body = bodies[i];
        if (!body) return false;
        before[i] = body->m_matrix;
        if (body->m_placedMark < since) continue;
        if (!body->m_placedFromKnown) return true;
        before[i] = body->m_placedFrom;
        placed = true;
    }
    if (!placed) return false;
    // Body 1 as seen from body 0, before and now: a millimetre or a
    // thousandth of a radian is the rounding of a group moved far.
    const phMatrix was = before[1] * before[0].Inverse();
    const phMatrix now = bodies[1]->m_matrix * bodies[0]->m_matrix.Inverse();
    const float kMoved = 1.0e-3f;
    for (int row = 0; row < 4; row++)
        for (int col = 0; col < 3; col++)
            if (std::fabs(was[row][col] - now[row][col]) > kMoved) return true;
    return false;
}

// The contact's m_joined, found again when it was just made (fresh) or a
// joint was made or destroyed since it was last found, and the overlap its
// joints hold the bodies in. That overlap is the one the bodies were built
// in: only a contact made while its bodies are joined, on the first step
// after one of them was created or placed by hand into a new pose to the
// other (BuiltForThisStep), records one (the overlap they were in before
// that step). Any contact made later (bodies thrown into each other, a
// contact refused for a step and made again, a body moved into a group
// that collides, a group placed as one mid-impact) finds bodies the joints
// did not put there and pushes them fully apart: holding what it found at
// impact kept a ragdoll's thighs in each other for good, and a box resting
// on a plate sank deeper each time their contact was refused and made
// again. A contact found not joined drops its hold for good: one that
// already existed when its bodies became joined (again) had been pushing
// them apart and holds nothing, or a joint destroyed and made again would
// bring an overlap back that the contact had meanwhile pushed out. The
// held overlap never grows: it is the overlap the bodies were built in.
void KeepJoinedUpToDate(phWorld* world, phContact* contact, bool fresh) {
    if (fresh || contact->m_joinedGeneration != world->m_jointGeneration) {
        contact->m_joined =
            contact->m_body1 && phWorldJoinedByJoints(world, contact->m_body0, contact->m_body1) ? 1 : 0;
        contact->m_joinedGeneration = world->m_jointGeneration;
    }
    if (!contact->m_joined) {
        contact->m_heldPenetration = 0.0f;
        return;
    }
    if (fresh)
        contact->m_heldPenetration = BuiltForThisStep(world, contact) ? DeepestOverlap(world, contact, true) : 0.0f;
}

}  // namespace

// ---- the driver ----------------------------------------------------------------------------

void phWorldContactPair(phWorld* world, phBody* body0, phBody* body1) {
    if (body0 == body1) return;
    if (phWorldJointsKeepApart(world, body0, body1)) return;

    // A body whose group was never created has no pair with anyone.
    phContactMaterial* pair = phWorldGetMaterialPair(world, body0->m_materialGroupID, body1->m_materialGroupID);
    if (!pair || !(pair->m_flags & phContactMaterial::kCollidable)) return;
    if (pair->m_beginCallback && !pair->m_beginCallback(MaterialHandle(pair), body0->GetHandle(), body1->GetHandle()))
        return;

    // Continuous collision only where both the body and the pair allow it.
    const unsigned char saved0 = body0->m_flags & phBody::kContinuous;
    const unsigned char saved1 = body1->m_flags & phBody::kContinuous;
    if (!(pair->m_flags & phContactMaterial::kContinuous)) {
        body0->m_flags &= static_cast<unsigned char>(~phBody::kContinuous);
        body1->m_flags &= static_cast<unsigned char>(~phBody::kContinuous);
    }

    const phCollision* shape0 = body0->m_collision;
    const phCollision* shape1 = body1->m_collision;
    if (shape0->IsType(world->m_typeIdCompound))
        phWorldCompoundContacts(world, body0, body1, pair);
    else if (shape1->IsType(world->m_typeIdCompound))
        phWorldCompoundContacts(world, body1, body0, pair);
    else if (shape0->IsType(world->m_typeIdConvex))
        phWorldConvexContacts(world, body0, body1, pair);
    else if (shape1->IsType(world->m_typeIdConvex))
        phWorldConvexContacts(world, body1, body0, pair);

    if (pair->m_endCallback) pair->m_endCallback(MaterialHandle(pair));

    body0->m_flags = static_cast<unsigned char>((body0->m_flags & ~phBody::kContinuous) | saved0);
    body1->m_flags = static_cast<unsigned char>((body1->m_flags & ~phBody::kContinuous) | saved1);
}

void phWorldConvexContacts(phWorld* world, phBody* body0, phBody* body1, phContactMaterial* pair) {
    phContact* contact;
    const int cached = phWorldGetCachedContactCount(world, body0, body1, contact);
    if (cached > 0) {
        phWorldReuseContacts(world, contact, pair, cached);
        return;
    }
    float t = world->m_timeStep;
    phContactPoint buffer[kMaxRawContacts];
    int count = body1->m_collision->IsType(world->m_typeIdConvex)
                    ? phWorldCalculateConvexContacts(world, t, body0, body1, buffer)
                    : phWorldCalculateMeshContacts(world, t, body0, body1, buffer, kMaxRawContacts, &body0->m_meshAxes);
    if (count <= 0) return;
    count = phWorldPruneContacts(world, count, buffer, kMaxJointContacts);
    if (count > 0) phWorldUpdateContactJoint(world, contact, body0, body1, pair, count, buffer);
}

// ---- reuse of last step's points -------------------------------------------------------------

namespace {

// The pair's contact joint, or null. A pair has at most one (it is made only
// when none is found here), and its halves lie in both bodies' rings of
// links, so the two rings are walked side by side: the floor under a pile
// holds a link for every body on it, a body on it only a few.
phContact* FindPairContact(phBody* body0, phBody* body1) {
    phLink* const first0 = body0->m_firstLink;
    phLink* const first1 = body1->m_firstLink;
    if (!first0) return nullptr;
    phLink* link0 = first0;
    phLink* link1 = first1;
    for (;;) {
        if (link0->m_twin->m_body == body1 && link0->m_joint && link0->m_joint->m_typeId == phConstraint::kContact)
            return static_cast<phContact*>(link0->m_joint);
        link0 = link0->m_twin->m_next;
        if (link0 == first0) return nullptr;
        if (link1) {
            if (link1->m_twin->m_body == body0 && link1->m_joint && link1->m_joint->m_typeId == phConstraint::kContact)
                return static_cast<phContact*>(link1->m_joint);
            link1 = link1->m_twin->m_next;
            if (link1 == first1) link1 = nullptr;  // body 0's ring alone decides from here
        }
    }
}

}  // namespace

int phWorldGetCachedContactCount(phWorld*, phBody* body0, phBody* body1, phContact*& contact) {
    contact = FindPairContact(body0, body1);
    // A vehicle's chassis rebuilds its contacts every step.
    const bool chassis0 = IsChassis(body0), chassis1 = IsChassis(body1);
    if (chassis0) body0->m_flags &= static_cast<unsigned char>(~phBody::kAtRest);
    if (chassis1) body1->m_flags &= static_cast<unsigned char>(~phBody::kAtRest);
    if (chassis0 || chassis1 || !contact) return 0;

    const int n = contact->m_maxRows / 3;
    const bool resting = AtRest(body0) && AtRest(body1);
    if (contact->m_maxRows <= 8 || contact->GetCount() == 0) return resting ? n : 0;
    if (resting) return n;

    // Points that neither sank in (beyond the overlap joints hold the
    // bodies in) nor slid on either body stand.
    const phBody* owner0 = contact->m_body0;
    const phBody* owner1 = contact->m_body1;
    const float deepest = kRestingPenetration + (contact->m_joined ? contact->m_heldPenetration : 0.0f);
    int i = 0;
    for (phContact::EntryNode* node = contact->GetFirst(); node && i < n; node = node->GetNext(), i++) {
        phContactMaterial& entry = node->GetInfo();
        if (!(entry.m_penetration <= deepest)) return 0;
        const phVector w0 = owner0->m_matrix.TransformVector(entry.m_localPoint0);
        const phVector w1 = owner1 ? owner1->m_matrix.TransformVector(entry.m_localPoint1) : w0;
        entry.m_point = (w0 + w1).Scale(0.5f);
        entry.m_point.w = 1.0f;
        const phVector d = w1 - w0;
        if (!(d.Dot(d) <= kDrift2)) return 0;
    }

    // ... unless they lie on one line (an edge): the pair could roll over it.
    phContact::EntryNode* first = contact->GetFirst();
    const phVector p0 = first->GetInfo().m_point;
    phVector q = p0;
    float far2 = 0.0f;
    i = 1;
    for (phContact::EntryNode* node = first->GetNext(); node && i < n; node = node->GetNext(), i++) {
        const phVector d = node->GetInfo().m_point - p0;
        if (d.Dot(d) > far2) {
            far2 = d.Dot(d);
            q = node->GetInfo().m_point;
        }
    }
    if (!(far2 > 0.0f)) return 0;
    const phVector axis = q - p0;
    const float s = 1.0f / far2;
    i = 1;
    for (phContact::EntryNode* node = first->GetNext(); node && i < n; node = node->GetNext(), i++) {
        const phVector& p = node->GetInfo().m_point;
        const phVector foot = p0 + axis.Scale((p - p0).Dot(axis) * s);
        const phVector d = foot - p;
        if (d.Dot(d) > kLineDistance2) return n;
    }
    return 0;
}

void phWorldReuseContacts(phWorld* world, phContact* contact, phContactMaterial* pair, int count) {
    // Points kept since the last such refresh already hold the pair's
    // surface when it has not changed (a pile keeps thousands of points
    // step after step, each a separate block to reach).
    FollowLastFriction(contact, count);
    const bool written = !pair->m_processCallback && contact->m_surfaceStamp == contact->m_refreshStamp &&
                         count <= contact->m_surface.m_count && SameSurface(contact->m_surface, *pair);
    contact->m_rowCount = count;
    contact->m_refreshStamp = world->m_stepMark;
    KeepJoinedUpToDate(world, contact, false);
    if (written) {
        contact->m_surfaceStamp = contact->m_refreshStamp;
        return;
    }
    int i = 0;
    for (phContact::EntryNode* node = contact->GetFirst(); node && i < count; node = node->GetNext(), i++) {
        phContactMaterial& entry = node->GetInfo();
        CopyPairProperties(entry, *pair);
        // A kept point stays counted whatever the callback answers.
        if (pair->m_processCallback) ProcessPoint(pair, entry, contact);
    }
    if (pair->m_processCallback) {
        contact->m_surfaceStamp = -1;
    } else {
        TakeSurface(contact->m_surface, *pair);
        contact->m_surface.m_count = i;
        contact->m_surfaceStamp = contact->m_refreshStamp;
    }
}

// ---- writing a contact joint ---------------------------------------------------------------

phContact* phWorldUpdateContactJoint(phWorld* world, phContact* contact, phBody* body0, phBody* body1,
                                     phContactMaterial* pair, int count, phContactPoint* points) {
    // The moving body is body 0: normals point towards it.
    bool flip = false;
    if (body0->m_invMass.w == 0.0f) {
        flip = true;
        std::swap(body0, body1);
    }
    const bool fresh = !contact;
    if (!contact) {
        contact = phWorldCreateContact(world);
        phWorldAttachJoint(world, contact, body0, body1);
    } else if (contact->m_body0 != body0) {
        // The contact keeps its own order.
        flip = !flip;
        body0 = contact->m_body0;
        body1 = contact->m_body1;
    }
    if (flip)
        for (int i = 0; i < count; i++) points[i].m_normal = Negated(points[i].m_normal);

    const phVector lastFriction = LastFriction(contact);
    // Last step's points, where they lie on body 0 and the forces they
    // took. The solve starts each point from the forces of the point found
    // at the same place: the points come in whatever order the shapes give
    // them, and a hull's face gives its corners in a new order from step to
    // step (and a point more or less); taken by place in the list, a back
    // corner started from the front corner's load and friction, the first
    // solve tipped the base onto its front with that friction, and the
    // friction bound from that load held a base sliding down a slope back
    // by 2 % of its weight and more.
    struct Last {
        phVector local, friction;
        float normal;
        bool taken;
    };
    Last last[kMaxJointContacts];
    int lastCount = 0;
    const int lastRows = contact->m_rowCount;
    {
        int i = 0;
        for (const phContact::EntryNode* node = contact->GetFirst();
             node && i < contact->m_rowCount && lastCount < kMaxJointContacts; node = node->GetNext(), i++) {
            const phContactMaterial& entry = node->GetInfo();
            Last& l = last[lastCount++];
            l.local = entry.m_localPoint0;
            l.friction = entry.m_tangent0.Scale(entry.m_tangentForce0) + entry.m_tangent1.Scale(entry.m_tangentForce1);
            l.friction.w = 0.0f;
            l.normal = entry.m_normalForce;
            l.taken = false;
        }
    }
    int match[kMaxJointContacts];
    bool anyMatch = false;
    // Only against a static body (a floor). Two moving bodies that a joint
    // holds deep in each other (neighbours of a hinged chain built
    // overlapping) push apart with hundreds of times their weight through
    // points of which only half or so are found again each step, the rest
    // starting from nothing: started so, a chain's friction on its floor
    // fell to a third of its bound while it rose out of its landing, and it
    // slid down a slope 1.45 times as fast as friction allows (1.08 with
    // such pairs handed their forces out by list place).
    const bool byPlace = !body1 || body1->m_invMass.w == 0.0f;
    for (int i = 0; i < count && i < kMaxJointContacts; i++) {
        match[i] = -1;
        if (!lastCount || !byPlace) continue;
        const phVector local = body0->m_matrix.UntransformVector(points[i].m_point);
        float best = kSamePoint2;
        for (int j = 0; j < lastCount; j++) {
            if (last[j].taken) continue;
            phVector d = local - last[j].local;
            d.w = 0.0f;
            const float d2 = d.Dot(d);
            if (d2 < best) {
                best = d2;
                match[i] = j;
            }
        }
        if (match[i] >= 0) {
            last[match[i]].taken = true;
            anyMatch = true;
        }
    }
    contact->m_rowCount = 0;
    contact->m_refreshStamp = world->m_stepMark;
    contact->m_surfaceStamp = -1;
    for (int i = 0; i < count; i++) {
        const phContactPoint& point = points[i];
        phContact::EntryNode* node =
            contact->m_rowCount == contact->GetCount() ? contact->Addtop() : contact->GetLast();
        phContactMaterial& entry = node->GetInfo();

        // The entry names the bodies in the contact's order, each with the
        // shape of its own that made the point.
        const bool sameOrder = point.m_body0 == body0;
        entry.m_point = point.m_point;
        entry.m_normal = point.m_normal;
        entry.m_faceAttribute = point.m_faceAttribute;
        entry.m_penetration = point.m_penetration;
        entry.m_body0 = body0;
        entry.m_body1 = body1;
        entry.m_collision0 = sameOrder ? point.m_collision0 : point.m_collision1;
        entry.m_collision1 = sameOrder ? point.m_collision1 : point.m_collision0;
        CopyPairProperties(entry, *pair);
        // Against a moving body, or with no point found again (a rolling
        // shape's point moves over it), a point starts from the forces of
        // the point that came at its place in last step's list: the rows
        // hold last step's points last first, and the nodes past them are
        // left from older steps. Handed out as the nodes came (each from
        // the list's end), a pair with one node more than its points gave
        // each point its neighbour's load of two steps before: a hull
        // leaning on another by two points of 3 and 7 N started them the
        // other way round every step, and crept over for seconds before its
        // heap could come to rest.
        {
            int j = i < kMaxJointContacts ? match[i] : -1;
            const int place = lastRows - 1 - i;
            if (j < 0 && (!byPlace || !anyMatch) && place >= 0 && place < lastCount) j = place;
            entry.m_normalForce = j >= 0 ? last[j].normal : 0.0f;
            entry.m_tangent0 = j >= 0 ? last[j].friction : phVector(0.0f, 0.0f, 0.0f, 0.0f);
            entry.m_tangent1 = phVector(0.0f, 0.0f, 0.0f, 0.0f);
            entry.m_tangentForce0 = 1.0f;
            entry.m_tangentForce1 = 0.0f;
        }

        const phVector tangent0 = FirstTangent(body0, body1, entry.m_point, entry.m_normal, lastFriction);
        entry.TurnTangents(tangent0, entry.m_normal.Cross(tangent0));

        if (pair->m_processCallback && !ProcessPoint(pair, entry, contact)) continue;
        if (!(entry.m_flags & phContactMaterial::kCollidable)) continue;

        contact->m_rowCount++;
        entry.m_localPoint0 = body0->m_matrix.UntransformVector(entry.m_point);
        entry.m_localPoint0.w = 1.0f;
        entry.m_localPoint1 = body1 ? body1->m_matrix.UntransformVector(entry.m_point) : entry.m_localPoint0;
        entry.m_localPoint1.w = 1.0f;
        if (node != contact->GetFirst() && contact->GetCount() > 1) {
            contact->Unlink(node);
            contact->AddtopNode(node);
        }
    }
    contact->m_maxRows = static_cast<unsigned short>(3 * contact->m_rowCount);
    KeepJoinedUpToDate(world, contact, fresh);
    return contact;
}
