// The rows of a contact joint, written through an output that says where
// each one goes: the joint row block that BuildJacobianRows fills, or the
// solver's island arrays straight away (a pile hands the solver tens of
// thousands of contact rows a step, and a stop in the row block on the way
// costs as much as making them). One formula serves both.
//
// Out provides:
//   phJacobian& Jacobian(int n)  the row's Jacobian, to be written whole;
//   void Normal(int n, float accel, float* force)
//       a normal row: lower bound 0, no upper bound, stiffness 1;
//   void Friction(int n, int normal, float k, float accel, float* force)
//       a friction row within -k to k times the force of row `normal`
//       (of this joint), stiffness 1.
#ifndef PH_CONTACTS_CONTACT_ROWS_H
#define PH_CONTACTS_CONTACT_ROWS_H

#include "contacts/phContact.h"
#include "world/phBody.h"

#include <algorithm>
#include <cmath>

namespace phContactRows {

inline phVector Direction(const phVector& v) { return phVector(v.x, v.y, v.z, 0.0f); }

// The linear Jacobian along dir through the point, with arms r0 and r1
// (body 1's half zero without a body 1).
inline void LinearJacobian(phJacobian& row, const phVector& dir, const phVector& r0, const phVector& r1,
                           bool twoBodies) {
    const phVector d = Direction(dir);
    row.m_body0.m_linear = d;
    row.m_body0.m_angular = r0.Cross(d);
    if (twoBodies) {
        row.m_body1.m_linear = phVector(-d.x, -d.y, -d.z, 0.0f);
        row.m_body1.m_angular = d.Cross(r1);
    } else {
        row.m_body1.m_linear = phVector(0.0f, 0.0f, 0.0f, 0.0f);
        row.m_body1.m_angular = phVector(0.0f, 0.0f, 0.0f, 0.0f);
    }
}

// One point's rows: its normal row at normalIndex, its friction rows from
// frictionIndex on (advanced past them).
template <class Out>
inline void PointRows(const phContact& contact, Out& out, float invTimestep, phContactMaterial& entry, int normalIndex,
                      int& frictionIndex) {
    // The arms and the velocities of the material points at the contact
    // point, one moving with each body.
    const phBody* b0 = contact.m_body0;
    const phBody* b1 = contact.m_body1;
    const phVector& p = entry.m_point;
    const phVector r0 = Direction(p - b0->m_globalCentreOfMass);
    const phVector veloc0 = Direction(b0->m_veloc) + Direction(b0->m_omega).Cross(r0);
    phVector r1(0.0f, 0.0f, 0.0f, 0.0f), veloc1(0.0f, 0.0f, 0.0f, 0.0f);
    if (b1) {
        r1 = Direction(p - b1->m_globalCentreOfMass);
        veloc1 = Direction(b1->m_veloc) + Direction(b1->m_omega).Cross(r1);
    }
    LinearJacobian(out.Jacobian(normalIndex), entry.m_normal, r0, r1, b1 != nullptr);

    const phVector e = veloc1 - veloc0;
    float s = e.Dot(entry.m_normal);
    // Two bodies joined through joints (a chain built with its links
    // overlapping) are held in each other by those joints: pushed apart,
    // their contact and the joints fought with forces hundreds of times the
    // bodies' weight, the island's solve stopped short of them, and the
    // floor's friction on the chain fell to a third of its bound. Their
    // contact pushes out only what they sank in beyond the overlap they were
    // held in, as bodies pressed or thrown into each other.
    float depth = entry.m_penetration;
    if (contact.m_joined) depth = std::max(0.0f, depth - contact.m_heldPenetration);
    const float correction = std::min(depth, phContact::kMaxCorrection) * 10.0f * entry.m_softness;
    if (s > phContact::kBounceSpeed) s *= 1.0f + entry.m_elasticity;
    float accel = (s + correction) * invTimestep;
    if (entry.m_flags & phContactMaterial::kNormalAccel) accel += entry.m_normalForce;
    out.Normal(normalIndex, accel, &entry.m_normalForce);

    struct Tangent {
        unsigned char rowFlag, accelFlag;
        const phVector* dir;
        float staticFriction, kineticFriction;
        float* force;
    };
    const Tangent tangents[2] = {
        {phContactMaterial::kFriction0, phContactMaterial::kTangent0Accel, &entry.m_tangent0, entry.m_staticFriction0,
         entry.m_kineticFriction0, &entry.m_tangentForce0},
        {phContactMaterial::kFriction1, phContactMaterial::kTangent1Accel, &entry.m_tangent1, entry.m_staticFriction1,
         entry.m_kineticFriction1, &entry.m_tangentForce1},
    };
    // A point with both friction rows, sliding (above the sliding speed,
    // with no given accelerations), shares its kinetic friction between
    // the rows in proportion to the slip along each: the friction opposes
    // the slip whichever way the tangents lie. Slower, both rows take the
    // static friction (chosen by the whole slip, not each row's part of
    // it), and the solver holds the two forces together within the circle
    // of that bound (HoldFrictionWithinCircles). Rows bounded each on its
    // own grip up to sqrt(2) times as hard across their diagonal as along
    // either, and a row across the slip stops all sliding its way as static
    // friction: a slide off the tangents' axes ran slow or kept to the
    // first tangent, and a base on a slope up to that much steeper than its
    // friction angle stayed put.
    constexpr unsigned char kBothRows = phContactMaterial::kFriction0 | phContactMaterial::kFriction1;
    constexpr unsigned char kGivenAccel = phContactMaterial::kTangent0Accel | phContactMaterial::kTangent1Accel;
    const bool both = (entry.m_flags & kBothRows) == kBothRows;
    const float vt0 = e.Dot(entry.m_tangent0), vt1 = e.Dot(entry.m_tangent1);
    const float slip = std::sqrt(vt0 * vt0 + vt1 * vt1);
    const bool shared = both && !(entry.m_flags & kGivenAccel) && slip > phContact::kSlideSpeed && std::isfinite(slip);
    for (const Tangent& t : tangents) {
        if (!(entry.m_flags & t.rowFlag)) continue;
        const int row = frictionIndex++;
        LinearJacobian(out.Jacobian(row), *t.dir, r0, r1, b1 != nullptr);
        const float vt = e.Dot(*t.dir);
        float k = (both ? slip : std::fabs(vt)) > phContact::kSlideSpeed ? t.kineticFriction : t.staticFriction;
        if (shared) k *= std::fabs(vt) / slip;
        out.Friction(row, normalIndex, k, (entry.m_flags & t.accelFlag) ? *t.force : vt * invTimestep, t.force);
    }
}

// Rows 0 to n - 1 are the normal rows of the counted points in list order;
// the friction rows follow in point order (tangent 0 before tangent 1).
// Returns the number of rows.
template <class Out>
inline int Write(phContact& contact, Out& out, float invTimestep) {
    const int n = contact.m_rowCount;
    if (n < 1) return n;
    int frictionIndex = n;
    int i = 0;
    for (phContact::EntryNode* node = contact.GetFirst(); node && i < n; node = node->GetNext(), i++)
        PointRows(contact, out, invTimestep, node->GetInfo(), i, frictionIndex);
    return frictionIndex;
}

}  // namespace phContactRows

#endif
