// The row gathering: each joint's rows into the island's arrays (contacts
// write theirs in place), then each row's J M^-1, inverse diagonal,
// regulariser and right-hand side.
#include "world/phSystemMatrixParam.h"

#include "contacts/phContact.h"
#include "contacts/phContactRows.h"
#include "world/phSolverInternal.h"

#include <emmintrin.h>
#include <algorithm>
#include <limits>

using namespace phSolverDetail;

namespace {

// The row stiffness becomes a regulariser of this share of the diagonal.
constexpr float kStiffnessShare = 0.001f;
// A row whose diagonal is not above this moves nothing: it has no
// preconditioner (1/d would be infinite) and keeps its starting force.
constexpr float kSmallestDiagonal = 1.0e-12f;

// A contact's rows straight into the island's arrays, from row `base` on;
// with `normalJ`, the Jacobians of its `normals` normal rows go there, from
// `normalBase` on. The rows' starting forces are read on the way, while the
// points are at hand.
struct IslandRowsOut {
    phJacobian* J;
    phSolverRowBound* bounds;
    float** forceRecord;
    float* accel;
    float* stiffness;
    float* start;
    int base;
    phJacobian* normalJ;
    int normalBase;
    int normals;

    phJacobian& Jacobian(int n) { return normalJ && n < normals ? normalJ[normalBase + n] : J[base + n]; }
    void Normal(int n, float a, float* force) {
        const int row = base + n;
        bounds[row] = {0.0f, kUnbounded, -2, 0};
        forceRecord[row] = force;
        start[row] = *force;
        accel[row] = a;
        stiffness[row] = 1.0f;
    }
    void Friction(int n, int normal, float k, float a, float* force) {
        const int row = base + n;
        bounds[row] = {-k, k, base + normal, 0};
        forceRecord[row] = force;
        start[row] = *force;
        accel[row] = a;
        stiffness[row] = 1.0f;
    }
};

// The starting force of a row whose joint is not written in place: read
// from its record when the solve starts.
const float kStartUnread = std::numeric_limits<float>::quiet_NaN();

// How many joints ahead GatherRows asks for a joint and for its first
// contact point. A contact's points are a list: the address of a point is
// in the point before it, so asking for every point of a joint at once
// waits for each point in turn. Point k is asked for one joint nearer than
// point k - 1, when point k - 1 has had a joint's time to arrive; the points
// from kStagedPoints on are asked for together, a joint ahead.
constexpr int kJointsAhead = 8;
constexpr int kPointsAhead = 5;
constexpr int kStagedPoints = kPointsAhead - 1;

inline void PrefetchLines(const void* p, std::size_t bytes) {
    const char* c = static_cast<const char*>(p);
    for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(c + at);
    __builtin_prefetch(c + bytes - 1);
}

inline void PrefetchJoint(const phConstraint* joint) { PrefetchLines(joint, sizeof(phContact)); }

// What the rows read of a joint's bodies: their motion and mass, the
// centre of mass (the points' arms) and the island slot. A large island's
// bodies do not stay in the caches from their preparation to their rows.
inline void PrefetchBody(const phBody* body) {
    if (!body) return;
    __builtin_prefetch(&body->m_veloc);
    __builtin_prefetch(&body->m_globalCentreOfMass);
    __builtin_prefetch(&body->m_islandSlot);
}

// Asks for a contact's point `first`, or with `rest` for every point of its
// rows from `first` on.
inline void PrefetchContactPoints(const phConstraint* joint, int first, bool rest) {
    if (joint->m_typeId != phConstraint::kContact) return;
    const phContact* contact = static_cast<const phContact*>(joint);
    const int n = rest ? contact->m_rowCount : std::min(first + 1, contact->m_rowCount);
    int i = 0;
    for (const phContact::EntryNode* node = contact->GetFirst(); node && i < n; node = node->GetNext(), i++) {
        if (i < first) continue;
        // The node's links and the part of the entry that the rows read.
        const char* start = reinterpret_cast<const char*>(node);
        const char* info = reinterpret_cast<const char*>(&node->GetInfo());
        PrefetchLines(node, static_cast<std::size_t>(info - start) + kContactMaterialRowBytes);
    }
}

}  // namespace

int phSolverBlock::GatherRows() {
    int R = 0;
    m_rowCount = 0;
    const phSolverRowBound preset = {-kUnbounded, kUnbounded, -1, 0};
    const phVector zero(0.0f, 0.0f, 0.0f, 0.0f);
    // Rows of the joint block written since they were last preset: a joint
    // that writes more rows than its max-rows word starts those from the
    // preset too, not from the bounds of the joint before it.
    int dirty = phJointRowParams::kMaxRows;
    int normals = 0;
    for (int j = 0; j < m_jointCount; j++) {
        // A large island's joints and contact points lie all over the
        // pools, well beyond the caches between one step and the next: they
        // are asked for some joints ahead, the joint itself first, then its
        // bodies and a contact's points one by one.
        if (j + kJointsAhead < m_jointCount) PrefetchJoint(m_joints[j + kJointsAhead]);
        if (j + kPointsAhead < m_jointCount) {
            PrefetchBody(m_joints[j + kPointsAhead]->m_body0);
            PrefetchBody(m_joints[j + kPointsAhead]->m_body1);
        }
        for (int stage = 0; stage <= kStagedPoints; stage++)
            if (j + kPointsAhead - stage < m_jointCount)
                PrefetchContactPoints(m_joints[j + kPointsAhead - stage], stage, stage == kStagedPoints);
        phConstraint* joint = m_joints[j];
        phBody* b0 = joint->m_body0;
        phBody* b1 = joint->m_body1;
        const int s0 = b0->IsStatic() ? 0 : b0->m_islandSlot;
        const int s1 = (!b1 || b1->IsStatic()) ? 0 : b1->m_islandSlot;
        int k;
        phContact* contact = joint->m_typeId == phConstraint::kContact ? static_cast<phContact*>(joint) : nullptr;
        if (contact && InPlace(contact)) {
            // A contact writes its rows in place: they are the rows the
            // joint block would have taken, with the same numbers.
            ReserveRows(R + 3 * std::max(contact->m_rowCount, 0));
            IslandRowsOut out{m_gatheredJ,
                              m_bounds,
                              m_forceRecord,
                              m_accel,
                              m_stiffness,
                              m_f,
                              R,
                              m_contactsOnly ? m_J : nullptr,
                              normals,
                              contact->m_rowCount};
            k = std::max(0, phContactRows::Write(*contact, out, m_rowParams.m_invTimestep));
            const int written = std::min(k, std::max(contact->m_rowCount, 0));
            // In an island of contacts alone the normal rows' places are
            // known: they are prepared while their Jacobians are at hand.
            if (m_contactsOnly)
                for (int n = 0; n < written; n++)
                    PrepareRowAt(normals + n, m_J[normals + n], s0, s1, m_accel[R + n], m_stiffness[R + n]);
            normals += written;
            if (k == 0) continue;
        } else {
            const int presetRows = std::max(dirty, std::min<int>(joint->m_maxRows, phJointRowParams::kMaxRows));
            for (int i = 0; i < presetRows; i++) {
                m_rowParams.m_bounds[i].m_lower = preset.m_lower;
                m_rowParams.m_bounds[i].m_upper = preset.m_upper;
                m_rowParams.m_bounds[i].m_normalIndex = preset.m_normalIndex;
                m_rowParams.m_bounds[i].m_force = nullptr;
            }
            k = joint->BuildJacobianRows(m_rowParams);
            k = std::max(0, std::min(k, static_cast<int>(phJointRowParams::kMaxRows)));
            dirty = k;
            if (k == 0) continue;
            ReserveRows(R + k);
            const bool b1 = joint->m_body1 != nullptr;
            for (int i = 0; i < k; i++) {
                const int row = R + i;
                const phJacobian& src = m_rowParams.m_jacobian[i];
                phJacobian& J = m_gatheredJ[row];
                // Only the three directions of each vector are taken (the w
                // lanes are zero in both forms), and a joint without a body 1
                // contributes nothing through body 1, whatever the row block
                // holds there.
                J.m_body0.m_linear = Lanes3(src.m_body0.m_linear);
                J.m_body0.m_angular = Lanes3(src.m_body0.m_angular);
                J.m_body1.m_linear = b1 ? Lanes3(src.m_body1.m_linear) : zero;
                J.m_body1.m_angular = b1 ? Lanes3(src.m_body1.m_angular) : zero;

                const phRowBound& bound = m_rowParams.m_bounds[i];
                m_bounds[row].m_lower = bound.m_lower;
                m_bounds[row].m_upper = bound.m_upper;
                int normal = bound.m_normalIndex;
                if (normal >= 0) {
                    // A friction row must name another row of its own joint;
                    // one that does not is kept within its own bounds.
                    normal = (normal < k && normal != i) ? normal + R : -3;
                } else if (normal < -3) {
                    normal = -1;
                }
                m_bounds[row].m_normalIndex = normal;
                m_bounds[row].m_unused = 0;
                m_forceRecord[row] = bound.m_force;
                m_f[row] = kStartUnread;
                m_accel[row] = m_rowParams.m_accel[i];
                m_stiffness[row] = m_rowParams.m_stiffness[i];
            }
        }
        const float floor = m_frictionFloorFactor / (m_slotMotion[s0].m_accel.w + m_slotMotion[s1].m_accel.w);
        for (int row = R; row < R + k; row++) {
            m_slots[row] = {s0, s1, {0, 0}};
            m_frictionFloor[row] = floor;
        }
        R += k;
        m_rowCount = R;
    }
    return R;
}

namespace {

// One body's half of a row's J M^-1: the linear Jacobian's x, y and z
// scaled by the inverse mass (w kept), and the inverse inertia times the
// angular Jacobian, w 1.
inline void BodyShare(__m128 lin, __m128 ang, const phSolverSlotMotion& motion, __m128& jmLin, __m128& jmAng) {
    const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const __m128 scaled = _mm_mul_ps(lin, _mm_set1_ps(motion.m_accel.w));
    jmLin = _mm_or_ps(_mm_and_ps(xyz, scaled), _mm_andnot_ps(xyz, lin));
    const __m128 c0 = _mm_load_ps(&motion.m_inertiaColumns[0].x);
    const __m128 c1 = _mm_load_ps(&motion.m_inertiaColumns[1].x);
    const __m128 c2 = _mm_load_ps(&motion.m_inertiaColumns[2].x);
    __m128 t = _mm_add_ps(_mm_mul_ps(c0, _mm_shuffle_ps(ang, ang, _MM_SHUFFLE(0, 0, 0, 0))),
                          _mm_mul_ps(c1, _mm_shuffle_ps(ang, ang, _MM_SHUFFLE(1, 1, 1, 1))));
    t = _mm_add_ps(t, _mm_mul_ps(c2, _mm_shuffle_ps(ang, ang, _MM_SHUFFLE(2, 2, 2, 2))));
    jmAng = _mm_or_ps(_mm_and_ps(xyz, t), _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f));
}

}  // namespace

void phSolverBlock::PrepareRow(int i) {
    // Four lanes at a time, with every sum taken in the order of the
    // three-component dot products it stands for: JM's angular lanes are
    // the inverse inertia's columns weighted by the Jacobian's components,
    // ((c0 a.x + c1 a.y) + c2 a.z), which is each row's dot product; the
    // diagonal and the right-hand side transpose their products so that
    // each dot product is (x + y) + z, and add the dot products in the
    // scalar order.
    PrepareRowAt(i, m_J[i], m_slots[i].m_body0, m_slots[i].m_body1, m_accel[i], m_stiffness[i]);
}

void phSolverBlock::PrepareRowAt(int i, const phJacobian& J, int s0, int s1, float accel, float stiffness) {
    phJacobian& JM = m_JM[i];
    const phSolverSlotMotion& b0 = m_slotMotion[s0];
    const phSolverSlotMotion& b1 = m_slotMotion[s1];
    __m128 lin[2], ang[2], jmLin[2], jmAng[2];
    lin[0] = _mm_load_ps(&J.m_body0.m_linear.x);
    ang[0] = _mm_load_ps(&J.m_body0.m_angular.x);
    lin[1] = _mm_load_ps(&J.m_body1.m_linear.x);
    ang[1] = _mm_load_ps(&J.m_body1.m_angular.x);
    BodyShare(lin[0], ang[0], b0, jmLin[0], jmAng[0]);
    BodyShare(lin[1], ang[1], b1, jmLin[1], jmAng[1]);
    _mm_store_ps(&JM.m_body0.m_linear.x, jmLin[0]);
    _mm_store_ps(&JM.m_body0.m_angular.x, jmAng[0]);
    _mm_store_ps(&JM.m_body1.m_linear.x, jmLin[1]);
    _mm_store_ps(&JM.m_body1.m_angular.x, jmAng[1]);
    __m128 d0 = _mm_mul_ps(lin[0], jmLin[0]), d1 = _mm_mul_ps(ang[0], jmAng[0]);
    __m128 d2 = _mm_mul_ps(lin[1], jmLin[1]), d3 = _mm_mul_ps(ang[1], jmAng[1]);
    _MM_TRANSPOSE4_PS(d0, d1, d2, d3);
    alignas(16) float dots[4];
    _mm_store_ps(dots, _mm_add_ps(_mm_add_ps(d0, d1), d2));
    float d = ((dots[0] + dots[1]) + dots[2]) + dots[3];
    __m128 e0 = _mm_mul_ps(jmLin[0], _mm_load_ps(&b0.m_accel.x));
    __m128 e1 = _mm_mul_ps(jmAng[0], _mm_load_ps(&b0.m_alpha.x));
    __m128 e2 = _mm_mul_ps(jmLin[1], _mm_load_ps(&b1.m_accel.x));
    __m128 e3 = _mm_mul_ps(jmAng[1], _mm_load_ps(&b1.m_alpha.x));
    _MM_TRANSPOSE4_PS(e0, e1, e2, e3);
    _mm_store_ps(dots, _mm_add_ps(_mm_add_ps(e0, e1), e2));
    m_b[i] = accel - ((dots[0] + dots[1]) + (dots[2] + dots[3]));
    float s2 = kStiffnessShare * stiffness;
    m_regulariser[i] = s2 * d;
    m_invDiagonal[i] = d > kSmallestDiagonal ? 1.0f / (d * (1.0f + s2)) : 0.0f;
}

void phSolverBlock::GraphSpanningTreeRows(int rows, int bodies) {
    m_invInertia[0] = phGetZeroMatrix();
    for (int slot = 0; slot < bodies; slot++) LoadSlotMotion(slot);
    for (int i = 0; i < rows; i++) PrepareRow(i);
    m_rowCount = rows;
    m_bodyCount = bodies;
    m_frictionRowsPending = false;
}
