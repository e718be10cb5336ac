// The partition and the friction coupling: the rows in their order (plain,
// bounded and contact-normal, friction), the starting forces, the first
// solve with last step's friction folded in, the friction rows' bounds from
// their normal rows' forces, the second solve, the write-back and the
// forces added to the bodies.
#include "world/phSystemMatrixParam.h"

#include "world/phSolverInternal.h"

#include <emmintrin.h>
#include <algorithm>
#include <cmath>

using namespace phSolverDetail;

namespace {

// Starting forces that leave no residual above this are kept unsolved.
constexpr float kSolveThreshold = 1.0e-4f;
// A point's two friction forces are held within the circle of their bound
// once their sum (squared) passes it by this share.
constexpr float kCircleSlack = 1.0001f;
// Points past their circle by no more than this share (squared) are only
// scaled back along the forces they took: so near the circle the force they
// ask for points the same way, and solving the island again for them alone
// cost the dropped pile a tenth of its time.
constexpr float kCircleResolve = 1.02f;
// A point whose two friction forces together reach this share of their
// bound (squared) holds its bodies at its friction limit.
constexpr float kLimitShare = 0.998f;
// A body's own pull along its floor, as a share of one point's friction
// bound, from which that point's limit marks it (see AtRestPass).
constexpr float kOwnPullShare = 0.25f;
// Islands of at most this many rows are solved again within the circles;
// larger ones (piles, whose solves already spend their budget of passes)
// keep the forces scaled back to them.
constexpr int kCircleSolveRows = 256;
// A point whose friction reached this share of its bound last step slid
// (held within its circle it reaches it to a few parts in a million).
constexpr float kHeldShare = 0.995f;
// An island's contact points started the first solve with more than this
// many times the normal force it found for them: the step follows a
// landing (see CalculateReactionsForces). A base set down on a slope from
// 1 mm to 5 cm starts with 2 to 3 times what it finds; sliding over course
// triangles, where each seam lifts the normal forces for a step, 1.3 to
// 1.6 times (those steps keep the friction of the points that slid).
constexpr float kLandingShare = 1.5f;
// Islands of at most this many rows give the second solve the rows the
// first one held too (see CalculateReactionsForces). In a settling pile of
// 500 boxes many held rows ask for force again after the second solve, and
// solving them took that pile's solve from 34 passes to 65 and 96 (its time
// from 6.6 to 8.5 ms) for no steadier pile.
constexpr int kHeldRowsReturnRows = 256;
// A pair's friction bounds follow its normal force once a solve moved
// that force by more than this share from the one they were taken from.
constexpr float kReboundShare = 0.02f;
// At most this many solves again with the bounds moved.
constexpr int kReboundPasses = 3;

// How many rows ahead a loop over the friction rows asks for a row's
// Jacobian where it was gathered.
constexpr int kGatheredAhead = 8;

// A Jacobian's lines (it may straddle two).
inline void PrefetchLines(const phJacobian* J) {
    const char* at = reinterpret_cast<const char*>(J);
    __builtin_prefetch(at);
    __builtin_prefetch(at + sizeof(phJacobian) - 1);
}

// The row's starting force within what its kind allows: a bounded row
// within its bounds, a contact normal row not pulling.
inline float StartingForce(const phSolverRowBound& bound, float f) {
    if (bound.m_normalIndex == -3) return std::min(std::max(f, bound.m_lower), bound.m_upper);
    if (bound.m_normalIndex == -2 && f < 0.0f) return 0.0f;
    return f;
}

}  // namespace

void phSolverBlock::WriteBack(int from, int to, bool frictionOnlyBelowFrom) {
    // The records are the contact points' own fields, one block each, out
    // of the caches in a large island: asked for some rows ahead.
    for (int i = frictionOnlyBelowFrom ? 0 : from; i < to; i++) {
        if (i + kRecordsAhead < to)
            if (const float* ahead = m_forceRecord[i + kRecordsAhead]) __builtin_prefetch(ahead, 1);
        if (i < from && m_bounds[i].m_normalIndex < 0) continue;
        if (float* record = m_forceRecord[i]) *record = m_f[i];
    }
}

void phSolverBlock::ApplyForces() {
    // Each of x, y and z gets f times its Jacobian component, one
    // multiplication and one addition as in three scalar steps; w is kept.
    // The sums are taken in the slots' records, row after row, and then
    // given to the bodies.
    const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    for (int i = 0; i < m_rowCount; i++) {
        const phJacobian& J = m_J[i];
        const __m128 f = _mm_set1_ps(m_f[i]);
        auto add = [&](phVector& to, const phVector& jacobian) {
            const __m128 was = _mm_loadu_ps(&to.x);
            const __m128 sum = _mm_add_ps(was, _mm_mul_ps(f, _mm_load_ps(&jacobian.x)));
            _mm_storeu_ps(&to.x, _mm_or_ps(_mm_and_ps(xyz, sum), _mm_andnot_ps(xyz, was)));
        };
        phSolverSlotMotion& m0 = m_slotMotion[m_slots[i].m_body0];
        phSolverSlotMotion& m1 = m_slotMotion[m_slots[i].m_body1];
        add(m0.m_accel, J.m_body0.m_linear);
        add(m0.m_alpha, J.m_body0.m_angular);
        add(m1.m_accel, J.m_body1.m_linear);
        add(m1.m_alpha, J.m_body1.m_angular);
    }
    for (int slot = 0; slot < m_bodyCount; slot++) {
        phBody* body = m_bodies[slot];
        const phSolverSlotMotion& motion = m_slotMotion[slot];
        body->m_accel = phVector(motion.m_accel.x, motion.m_accel.y, motion.m_accel.z, body->m_accel.w);
        body->m_alpha = motion.m_alpha;
    }
}

void phSolverBlock::CopyFrictionRow(int from, int to) {
    // What the solve reads of a friction row; the rest is rebuilt (the
    // residual and the directions) or no longer read (the partition's
    // numbers and the friction floor).
    m_slots[to] = m_slots[from];
    // Friction rows waiting since the gathering still have their Jacobians
    // where they were gathered.
    m_J[to] = m_frictionRowsPending ? m_gatheredJ[m_gathered[from]] : m_J[from];
    m_bounds[to] = m_bounds[from];
    m_forceRecord[to] = m_forceRecord[from];
    m_f[to] = m_f[from];
    if (m_frictionRowsPending) {
        m_accel[to] = m_accel[from];
        m_stiffness[to] = m_stiffness[from];
    } else {
        m_JM[to] = m_JM[from];
        m_invDiagonal[to] = m_invDiagonal[from];
        m_regulariser[to] = m_regulariser[from];
        m_b[to] = m_b[from];
    }
}

void phSolverBlock::PartitionGatheredRows(int R) {
    // The order the partition's exchanges give is worked out on the row
    // numbers (m_gathered: the row each place takes), exchanging only the
    // small row arrays on the way. The starting forces, accelerations,
    // stiffnesses and friction floors are then each taken once to their
    // places, into arrays not filled yet (q, r, p, the inverse diagonal;
    // an island of contacts alone has its normal rows prepared already and
    // stiffness 1 in every row), and the two arrays of each pair exchange
    // their storage. The Jacobians
    // stay where they were gathered: each is taken to its place when its
    // row is prepared.
    int* order = m_gathered;
    for (int i = 0; i < R; i++) order[i] = i;
    auto exchange = [&](int i, int j) {
        if (i == j) return;
        SwapIn(order, i, j);
        SwapIn(m_slots, i, j);
        SwapIn(m_bounds, i, j);
        SwapIn(m_forceRecord, i, j);
    };
    // An island of contacts alone has no plain rows.
    int nA = 0;
    for (int i = 0; i < R && !m_contactsOnly; i++)
        if (m_bounds[i].m_normalIndex == -1) exchange(i, nA++);
    int nB = nA;
    for (int i = nA; i < R; i++) {
        const int kind = m_bounds[i].m_normalIndex;
        if (kind == -3 || kind == -2) exchange(i, nB++);
    }
    if (m_contactsOnly) {
        // The normal rows were prepared in their places (the inverse
        // diagonal is taken), and every contact row has stiffness 1.
        for (int i = 0; i < R; i++) {
            const int from = order[i];
            m_q[i] = m_f[from];
            m_r[i] = m_accel[from];
            m_p[i] = m_frictionFloor[from];
        }
        std::swap(m_frictionFloor, m_p);
    } else {
        for (int i = 0; i < R; i++) {
            const int from = order[i];
            m_q[i] = m_f[from];
            m_r[i] = m_accel[from];
            m_p[i] = m_stiffness[from];
            m_invDiagonal[i] = m_frictionFloor[from];
        }
        std::swap(m_stiffness, m_p);
        std::swap(m_frictionFloor, m_invDiagonal);
    }
    std::swap(m_f, m_q);
    std::swap(m_accel, m_r);
    m_plainEnd = nA;
    m_boundedEnd = nB;
    m_rowsPartitioned = true;
}

bool phSolverBlock::FoldFrictionForces(int nB, int R, float& normalSum) {
    // The normal rows' places by gathered row (in q until the first solve
    // takes it over).
    int* place = reinterpret_cast<int*>(m_q);
    for (int i = 0; i < R; i++) place[m_gathered[i]] = i;
    // Each row's force within its bound (zero for a row with too little
    // grip), kept in r past the first nB rows (the first solve reads and
    // writes only those).
    for (int i = nB; i < R; i++) {
        const phSolverRowBound& bound = m_bounds[i];
        const float fN = std::max(m_f[place[bound.m_normalIndex]], 0.0f);
        const float lower = fN * bound.m_lower, upper = fN * bound.m_upper;
        m_r[i] = std::min(-lower, upper) > m_frictionFloor[i] ? std::min(std::max(m_f[i], lower), upper) : 0.0f;
    }
    normalSum = ContactNormalSum(nB);
    for (int i = 0; i < nB; i++) m_frictionFloor[i] = m_b[i];
    return AddFoldedForces(nB, R);
}

bool phSolverBlock::AddFoldedForces(int nB, int R) {
    phSolverAccumulator* acc = m_searchAccumulators;
    phSolverSSE::ZeroAccumulators(acc, m_bodyCount);
    bool any = false;
    for (int i = nB; i < R; i++) {
        const float f = m_r[i];
        if (m_frictionRowsPending && i + kGatheredAhead < R)
            PrefetchLines(&m_gatheredJ[m_gathered[i + kGatheredAhead]]);
        if (f == 0.0f) continue;
        any = true;
        const phJacobian& J = m_frictionRowsPending ? m_gatheredJ[m_gathered[i]] : m_J[i];
        phSolverAccumulator& a0 = acc[m_slots[i].m_body0];
        phSolverAccumulator& a1 = acc[m_slots[i].m_body1];
        a0.m_linear += J.m_body0.m_linear.Scale(f);
        a0.m_angular += J.m_body0.m_angular.Scale(f);
        a1.m_linear += J.m_body1.m_linear.Scale(f);
        a1.m_angular += J.m_body1.m_angular.Scale(f);
    }
    // A normal row's friction floor is never read: it keeps the row's own
    // right-hand side (and moves with the row through the solve).
    for (int i = 0; i < nB; i++) m_b[i] = any ? m_frictionFloor[i] - Coupling(i, acc) : m_frictionFloor[i];
    return any;
}

float phSolverBlock::ContactNormalSum(int nB) const {
    float sum = 0.0f;
    for (int i = 0; i < nB; i++)
        if (m_bounds[i].m_normalIndex == -2) sum += std::max(m_f[i], 0.0f);
    return sum;
}

bool phSolverBlock::DropLandingsFriction(int nB, int R, float normalSum) {
    if (!(normalSum > kLandingShare * ContactNormalSum(nB))) return false;
    // The first solve moved the normal rows: their places anew, and their
    // starting forces (still in their records) by place.
    int* place = reinterpret_cast<int*>(m_q);
    for (int i = 0; i < R; i++) place[m_gathered[i]] = i;
    auto start = [&](int i) {
        const float* record = m_forceRecord[place[m_bounds[i].m_normalIndex]];
        return record ? std::max(*record, 0.0f) : 0.0f;
    };
    // The bound a row's folded force (in r) met: a point slid if its force
    // reached the larger of its rows' bounds, or either row reached its
    // own. A point's rows are the two friction rows that name the same
    // normal row (the first met is kept by that row's place, in p), or one.
    const float* folded = m_r;
    auto reach = [&](int i) {
        const phSolverRowBound& bound = m_bounds[i];
        return folded[i] < 0.0f ? -start(i) * bound.m_lower : start(i) * bound.m_upper;
    };
    auto reached = [&](int i) { return folded[i] != 0.0f && std::fabs(folded[i]) >= kHeldShare * reach(i); };
    int* first = reinterpret_cast<int*>(m_p);
    for (int i = nB; i < R; i++) first[place[m_bounds[i].m_normalIndex]] = -1;
    bool any = false;
    for (int i = nB; i < R; i++) {
        const int normal = place[m_bounds[i].m_normalIndex];
        const int j = first[normal];
        if (j < 0) {
            first[normal] = i;
            continue;
        }
        first[normal] = R;
        const float k = std::max(reach(i), reach(j));
        const float f2 = folded[i] * folded[i] + folded[j] * folded[j];
        if (reached(i) || reached(j) || (f2 > 0.0f && f2 >= kHeldShare * kHeldShare * k * k)) {
            m_r[i] = m_r[j] = 0.0f;
            any = true;
        }
    }
    for (int i = nB; i < R; i++) {
        if (first[place[m_bounds[i].m_normalIndex]] != i || !reached(i)) continue;
        m_r[i] = 0.0f;
        any = true;
    }
    if (!any) return false;
    // The solve starts over from the recorded forces, as it would have with
    // that friction left out from the start.
    for (int i = 0; i < nB; i++) {
        const float* record = m_forceRecord[i];
        m_f[i] = record ? *record : 0.0f;
    }
    return true;
}

bool phSolverBlock::ContactsAlone(int nA, int nB) const {
    if (nA > 0) return false;
    for (int i = 0; i < nB; i++)
        if (m_bounds[i].m_normalIndex != -2) return false;
    return true;
}

void phSolverBlock::KeepFrictionBase(int nB) {
    // The first solve's normal forces by gathered row (the accelerations
    // were last read when the friction rows were prepared).
    for (int i = 0; i < nB; i++)
        if (m_bounds[i].m_normalIndex == -2) m_accel[m_gathered[i]] = std::max(m_f[i], 0.0f);
}

bool phSolverBlock::ReboundFriction(int R) {
    // The pairs of bodies in contact, each named by its first normal row
    // (in p), with the normal force its points' friction was bounded by
    // (in r) and the force they take now (in q), by that row's place.
    int* pairs = reinterpret_cast<int*>(m_p);
    int pairCount = 0;
    auto pairOf = [&](int i) {
        const phSolverRowSlots& slots = m_slots[i];
        for (int k = 0; k < pairCount; k++) {
            const phSolverRowSlots& other = m_slots[pairs[k]];
            if (other.m_body0 == slots.m_body0 && other.m_body1 == slots.m_body1) return pairs[k];
        }
        return -1;
    };
    bool moved = false;
    for (int i = 0; i < R; i++) {
        if (m_bounds[i].m_normalIndex != -2) continue;
        int pair = pairOf(i);
        if (pair < 0) {
            pair = pairs[pairCount++] = i;
            m_r[pair] = m_q[pair] = 0.0f;
        }
        const float was = m_accel[m_gathered[i]], now = std::max(m_f[i], 0.0f);
        m_r[pair] += was;
        m_q[pair] += now;
        moved = moved || std::fabs(now - was) > kReboundShare * was;
    }
    if (!moved) return false;
    bool any = false;
    for (int i = 0; i < R; i++) {
        phSolverRowBound& bound = m_bounds[i];
        if (bound.m_normalIndex < 0) continue;
        const int pair = pairOf(i);
        if (pair < 0) continue;
        const float was = m_r[pair], now = m_q[pair];
        if (!(was > 0.0f) || !(std::fabs(now - was) > kReboundShare * was)) continue;
        const float scale = now / was;
        const bool held = m_f[i] >= kHeldShare * bound.m_upper || m_f[i] <= kHeldShare * bound.m_lower;
        bound.m_lower *= scale;
        bound.m_upper *= scale;
        const float f = std::min(std::max(m_f[i], bound.m_lower), bound.m_upper);
        if (held || f != m_f[i]) any = true;
        m_f[i] = f;
    }
    // The bases move on where the bounds moved with them.
    for (int i = 0; i < R; i++) {
        if (m_bounds[i].m_normalIndex != -2) continue;
        const int pair = pairOf(i);
        const float was = m_r[pair], now = m_q[pair];
        if (was > 0.0f && std::fabs(now - was) > kReboundShare * was) m_accel[m_gathered[i]] = std::max(m_f[i], 0.0f);
    }
    return any;
}

int phSolverBlock::HoldFrictionWithinCircles(int R, int count, bool demand) {
    // A contact point's friction rows are the only two rows that name the
    // same normal row: the first of them met is kept by that row's number
    // (in p, free between the solves; the residual takes q).
    int* first = reinterpret_cast<int*>(m_p);
    if (demand) {
        // The force the rows ask for (and a solve again) only when some
        // point is well past its circle.
        bool far = false;
        for (int i = 0; i < R; i++) first[i] = -1;
        for (int i = 0; i < R && !far; i++) {
            const int normal = m_bounds[i].m_normalIndex;
            if (normal < 0 || normal >= R) continue;
            const int j = first[normal];
            if (j < 0) {
                first[normal] = i;
                continue;
            }
            const float k = m_bounds[j].m_upper;
            const float f2 = m_f[j] * m_f[j] + m_f[i] * m_f[i];
            far = k > 0.0f && f2 > kCircleResolve * k * k;
        }
        demand = far;
    }
    for (int i = 0; i < R; i++) first[i] = -1;
    bool residual = false, any = false;
    for (int i = 0; i < R; i++) {
        const int normal = m_bounds[i].m_normalIndex;
        if (normal < 0 || normal >= R) continue;
        const int j = first[normal];
        if (j < 0) {
            first[normal] = i;
            continue;
        }
        phSolverRowBound& a = m_bounds[j];
        phSolverRowBound& b = m_bounds[i];
        const float k = a.m_upper;
        if (!(k > 0.0f) || a.m_lower != -k || b.m_upper != k || b.m_lower != -k) continue;
        const float f2 = m_f[j] * m_f[j] + m_f[i] * m_f[i];
        if (!(f2 > kLimitShare * k * k) || !std::isfinite(f2)) continue;
        // A point on the static world (a floor) holds its body at its
        // friction limit while the body's own weight pulls it along the
        // floor (a slope): the at-rest test asks more of it (AtRestPass),
        // whatever else the body touches. On a level floor a body reaches
        // its limit only as others lean on it, in a heap at rest; held to
        // the stricter test, such heaps crept instead of coming to rest.
        const int s0 = m_slots[i].m_body0, s1 = m_slots[i].m_body1;
        if ((s0 == 0) != (s1 == 0)) {
            phBody* body = m_bodies[s0 + s1];
            const phVector& t0 = s0 ? m_J[i].m_body0.m_linear : m_J[i].m_body1.m_linear;
            const phVector& t1 = s0 ? m_J[j].m_body0.m_linear : m_J[j].m_body1.m_linear;
            const float p0 = body->m_appliedForce.Dot(t0), p1 = body->m_appliedForce.Dot(t1);
            if (p0 * p0 + p1 * p1 > kOwnPullShare * kOwnPullShare * k * k) body->m_flags |= phBody::kFrictionLimit;
        }
        if (!(f2 > kCircleSlack * k * k)) continue;
        // The force the point's rows ask for, each row given what the
        // others left it (its force plus its residual over its diagonal),
        // not the force they were clamped to: two rows each held at its
        // bound point along the diagonal between them, however the point
        // slips, and scaled back along that the friction pushed the base
        // sideways and held it back less than its bound.
        if (demand && !residual && j < count && i < count) {
            Residual(count);
            residual = true;
        }
        float d0 = m_f[j], d1 = m_f[i];
        if (residual && j < count && i < count) {
            const float e0 = d0 + m_r[j] * m_invDiagonal[j], e1 = d1 + m_r[i] * m_invDiagonal[i];
            const float e2 = e0 * e0 + e1 * e1;
            if (e2 > k * k && std::isfinite(e2)) {
                d0 = e0;
                d1 = e1;
            }
        }
        const float s = k / std::sqrt(d0 * d0 + d1 * d1);
        m_f[j] = d0 * s;
        m_f[i] = d1 * s;
        a.m_upper = std::fabs(m_f[j]);
        a.m_lower = -a.m_upper;
        b.m_upper = std::fabs(m_f[i]);
        b.m_lower = -b.m_upper;
        any = true;
    }
    return any ? (demand ? 2 : 1) : 0;
}

void phSolverBlock::CalculateReactionsForces() {
    int R = m_rowCount;
    // Starting forces and the partition: plain rows first, then bounded and
    // contact-normal rows, then friction rows (the island's rows come
    // partitioned from GatherIsland).
    int nA, nB;
    if (m_rowsPartitioned) {
        nA = m_plainEnd;
        nB = m_boundedEnd;
        // Rows written in place brought their starting forces along (in an
        // island of contacts alone, every row).
        for (int i = 0; i < R && !m_contactsOnly; i++) {
            if (!std::isnan(m_f[i])) continue;
            const float* record = m_forceRecord[i];
            m_f[i] = record ? *record : 0.0f;
        }
        for (int i = nA; i < nB; i++) m_f[i] = StartingForce(m_bounds[i], m_f[i]);
    } else {
        for (int i = 0; i < R; i++) {
            const float* record = m_forceRecord[i];
            m_f[i] = record ? *record : 0.0f;
            m_gathered[i] = i;
        }
        nA = 0;
        for (int i = 0; i < R; i++)
            if (m_bounds[i].m_normalIndex == -1) SwapRows(i, nA++);
        nB = nA;
        for (int i = nA; i < R; i++) {
            const int kind = m_bounds[i].m_normalIndex;
            if (kind != -3 && kind != -2) continue;
            m_f[i] = StartingForce(m_bounds[i], m_f[i]);
            SwapRows(i, nB++);
        }
    }
    m_rowsPartitioned = false;

    int c = nB;
    if (m_frictionModel == 0) {
        // Last step's friction forces are taken as known in the first solve:
        // without them the normal forces it finds are those of a contact
        // without grip, and the second solve has to undo them step after step
        // even at rest.
        float normalSum = 0.0f;
        bool folded = nB < R && FoldFrictionForces(nB, R, normalSum);
        if (Residual(nB) > kSolveThreshold) c = CalculateForces(nA, nB);
        // A point that slid took its friction at the bound its normal force
        // gave; after a landing that force is the landing's, and carried as
        // a force that friction (twice and more what the base's weight
        // holds) tipped the base onto its front points, whose normal forces
        // then bounded the second solve's friction at twice mu times the
        // normal force it applied: a base sliding down a slope just past its
        // friction angle turned back up it (28.5 degrees, 3 cm drop: 0.934
        // of the model's speed for good). When the island's points find
        // much less normal force than they started with, the first solve
        // runs again with only the friction of the points that held (the
        // friction of each point that slid is then left to the second
        // solve, bounded by the normal forces found without it).
        if (folded && DropLandingsFriction(nB, R, normalSum)) {
            for (int i = nA; i < nB; i++) m_f[i] = StartingForce(m_bounds[i], m_f[i]);
            folded = AddFoldedForces(nB, R);
            if (Residual(nB) > kSolveThreshold) c = CalculateForces(nA, nB);
        }
        if (folded)
            for (int i = 0; i < nB; i++) m_b[i] = m_frictionFloor[i];
        WriteBack(0, nB, false);
        if (nB == R) {
            ApplyForces();
            return;
        }
    }

    // Friction rows follow their normal rows to where the partition took
    // them (the inverse permutation is kept in q).
    int* inverse = reinterpret_cast<int*>(m_q);
    for (int i = 0; i < R; i++) inverse[m_gathered[i]] = i;
    for (int i = nB; i < R; i++) m_bounds[i].m_normalIndex = inverse[m_bounds[i].m_normalIndex];

    // The friction rows get their bounds from their normal rows' forces;
    // a row with too little grip sits out the step. The rows that stay end
    // in the order that exchanging each row that sits out with the last row
    // gives: that order is worked out on the row numbers (q), and then each
    // row that stays is copied once to its place. A row only ever moves to a
    // lower place, so no row is overwritten before it is copied.
    int* order = reinterpret_cast<int*>(m_q);
    for (int i = nB; i < R; i++) order[i] = i;
    for (int i = nB; i < R;) {
        const int row = order[i];
        phSolverRowBound& bound = m_bounds[row];
        const float fN = std::max(m_f[bound.m_normalIndex], 0.0f);
        const float lower = fN * bound.m_lower;
        const float upper = fN * bound.m_upper;
        if (std::min(-lower, upper) > m_frictionFloor[row]) {
            bound.m_lower = lower;
            bound.m_upper = upper;
            m_f[row] = std::min(std::max(m_f[row], lower), upper);
            i++;
        } else {
            order[i] = order[R - 1];
            R--;
        }
    }
    if (m_frictionRowsPending) {
        // Only the friction rows that take part get their J M^-1, diagonal
        // and right-hand side, each as it reaches its place (its Jacobian
        // still at hand). Their Jacobians lie where they were gathered, in
        // the order of the partition's exchanges: asked for some rows ahead.
        for (int i = nB; i < R; i++) {
            if (i + kGatheredAhead < R) PrefetchLines(&m_gatheredJ[m_gathered[order[i + kGatheredAhead]]]);
            CopyFrictionRow(order[i], i);
            PrepareRow(i);
        }
        m_frictionRowsPending = false;
    } else {
        for (int i = nB; i < R; i++)
            if (order[i] != i) CopyFrictionRow(order[i], i);
    }
    m_rowCount = R;

    // Rows the first solve held at a bound keep its forces and move behind
    // the rows of the second solve, in a large island. A small island's
    // second solve takes them again and holds those still pushed outward:
    // the first solve meets last step's friction as a known force, and
    // where that friction is far from this step's it holds points at zero
    // that this step needs. The step after a landing is such a step: the
    // friction that stopped the landing's slide, as large as the landing's
    // normal force allowed, tipped the body off its back points in the
    // first solve, the body sank and tipped onto them unheld, and the
    // second landing's friction cost a box sliding down a slope just past
    // its friction angle 4 to 6 % of its speed for good.
    int count = R;
    if (c < nB && R > kHeldRowsReturnRows) {
        for (int j = c, e = R - 1; j < nB && j < e; j++, e--) SwapRows(j, e);
        count = R - (nB - c);
    }
    // The friction rows' bounds come from the normal forces the first
    // solve found, but friction at a point below the centre of mass turns
    // the body and moves the normal force it needs: on a landing, found
    // without the landing's friction, a base coming down on its front edge
    // needs more (the friction presses that edge in) and took about 0.4 of
    // its normal impulse as friction instead of mu = 0.5 while it slid; on
    // its back edge less. The step after a landing that stopped the slide,
    // found with that friction carried, bounded friction that the second
    // solve kept with almost no normal force, and spun the base onto an
    // edge: bouncing bases (elasticity 0.4 to 0.6) ran up to 27 % long. A
    // body alone on the static world, in contact only, has its friction
    // bounds follow each pair's normal force and is solved again, a few
    // times at most. (Taken to every island of up to 256 rows, a dropped
    // pile of 150 boxes took about a tenth longer a step and stayed awake
    // more often, and a ragdoll's bones landing on the floor passed their
    // cones by 15 degrees.)
    const bool rebound = m_frictionModel == 0 && count == R && m_bodyCount == 2 && ContactsAlone(nA, nB);
    if (rebound) KeepFrictionBase(nB);
    if (Residual(count) > kSolveThreshold) CalculateForces(nA, count);
    for (int pass = 0; rebound && pass < kReboundPasses && ReboundFriction(R); pass++)
        if (Residual(count) > kSolveThreshold) CalculateForces(nA, count);
    // Friction rows bounded each on its own grip up to sqrt(2) times as
    // hard across their diagonal as along either row: a base sliding across
    // its points' friction directions ran slow, and on a slope up to that
    // much steeper than its friction angle held. Points whose two forces
    // went past their bound together take it along the force they ask for,
    // and the rows of a small island are solved once more within those
    // bounds (in a pile of 500 boxes that solve took half as many passes
    // again; there the bound is taken along the force the rows took).
    const bool again = R <= kCircleSolveRows;
    if (HoldFrictionWithinCircles(R, count, again) == 2 && Residual(count) > kSolveThreshold)
        CalculateForces(nA, count);
    // With the two-pass model the first two groups keep the first solve's
    // forces in their records; every friction row records its own.
    if (m_frictionModel == 0)
        WriteBack(nB, R, true);
    else
        WriteBack(0, R, false);
    ApplyForces();
}
