// The active-set conjugate gradient: the product A x, the classification
// of the rows, the projected search along the path that holds rows at their
// bounds, and the solve itself.
#include "world/phSystemMatrixParam.h"

#include "world/phSolverInternal.h"
#include "world/phWorldIslands.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace phSolverDetail;

namespace {

// CalculateForces: a row within this of a bound sits on it; the goal of the
// largest residual; the thresholds of the step limit and of the divisions.
constexpr float kBoundTolerance = 1.0e-5f;
constexpr float kResidualGoal = 0.1f;
// A solve starts from last step's forces and takes them as they stand only
// when its largest residual lies within this, half the goal. Taken within
// the goal itself, a box lying on a floor on points kept from step to step
// was left each step with a slip of up to the goal's 1.7 mm/s (at 60 Hz):
// its points' friction from last step, never solved again, turned that
// creep round in a circle and rocked it back and forth over its base every
// other step, and it never came to rest (a lone box in about one heap of
// 500 dropped on a level floor). Within a quarter of the goal, piles at
// rest paid up to a quarter more a step for their extra solves; within
// half they pay about nothing.
constexpr float kStartGoal = 0.05f;
constexpr float kDirectionThreshold = 1.0e-16f;
constexpr float kSmallestDenominator = 1.0e-16f;
constexpr float kSmallestStep = 1.0e-8f;
constexpr float kSmallestPreviousDot = 1.0e-17f;
// The projected search trusts the curvature it keeps up down to this share
// of the curvature it starts from.
constexpr float kSearchCurvatureShare = 1.0e-3f;
// The projected search looks at the rows that meet their bound within this
// many conjugate-gradient steps.
constexpr float kSearchReach = 4.0f;
// With a limited solver model, the passes one solve may take in all: the
// pass limit of the rows free at its start, and as many again up to this
// many (a small island may take two limits; a large one, whose limit is
// long, little more than one).
constexpr int kPassBudgetExtra = 16;
// With the solver model that sets the limit by the island's size, never
// more than this many: an island whose contacts keep changing holds rows at
// almost every pass and spends whatever budget it gets without reaching the
// goal, and past this many passes its boxes come to rest no better (heaps
// and columns of 200 to 1000), while a budget growing with the square root
// of its rows made its cost grow faster than the island. A model that names
// its passes keeps them.
constexpr int kPassBudgetMost = 48;
// An island of this many rows or more whose first step already takes rows
// past their bounds gets projected Gauss-Seidel sweeps first, and then this
// many passes of the conjugate gradient at most: 8 sweeps from 3000 rows,
// 6 below. Smaller islands are cheap as they are, and came to rest less
// calm with the sweeps (a heap of 200 boxes at 0.024 m/s against 0.008).
// With 8 sweeps from 1500 rows a wall of 200 boxes hit by a ball (islands
// of 1000 to 2300 rows) ended some 15 cm lower and less calm; with 6 from
// 1000 rows it ends as high and calmer than without.
constexpr int kSweepRows = 1000;
constexpr int kLargeSweepRows = 3000;
constexpr int kSweeps = 6;
constexpr int kLargeSweeps = 8;
constexpr int kSweptPasses = 16;
// ... when its first step takes at least this many rows past their bounds.
constexpr int kSweepClamps = 16;
// After the sweeps the conjugate gradient stops once its largest residual
// has not come below this share of its best within m_stallPasses passes
// (kStallPasses unless a test turns the stop off). The large islands in
// motion that sweep (columns of 1000 boxes: 19,000 rows) fall from 3.3 to
// 2.3 in their first passes, then zig-zag between 2.3 and 2.8 to the end of
// their budget, their held rows changing at every pass: those passes cost
// about 1.75 % of a step each and leave the boxes no calmer, while a solve
// still on its way down keeps its whole budget.
constexpr float kStallShare = 0.9f;
// ... unless its best lies within this, five goals: such a solve is near its
// end (stopped after 4 passes, a pyramid of 210 boxes settling stalled once
// at 0.12 and came 2.5 mm lower than with its whole budget), while the
// islands in motion stall far above it (columns of 1000 boxes at 2.1 in the
// middle, 0.37 the least).
constexpr float kStallFloor = 5.0f * kResidualGoal;
// ... and only in an island whose bodies' masses lie within this ratio of
// each other. Heavy bodies on light ones converge slowly along their
// supports while the largest residual stands still: layers 30 times as heavy
// as the boxes under them, stopped on a stall, jittered three times as much,
// sank deeper and in time let a column give way, and a pyramid with a heavy
// upper half fell asleep seconds later.
constexpr float kStallMassRatio = 4.0f;

// Whether the island's moving bodies weigh within kStallMassRatio of each
// other.
bool LikeMasses(phBody* const* bodies, int count) {
    float least = 0.0f, most = 0.0f;
    for (int i = 0; i < count; i++) {
        const float inverse = bodies[i]->m_invMass.w;
        if (!(inverse > 0.0f)) continue;
        if (least == 0.0f || inverse < least) least = inverse;
        if (inverse > most) most = inverse;
    }
    return most <= kStallMassRatio * least;
}
// ... and only while the island is not settling: once every moving body of
// an island that may fall asleep moves under four times the speed and spin
// its at-rest test allows (the tenths of its freeze thresholds, squared as
// they are: 16 on the squares), the solve keeps its whole budget. Stopped
// on a stall there, the last bodies of interlocked columns of 1000 boxes
// kept jittering over their at-rest limits and the columns could fall
// asleep seconds later; in motion the stop still pays.
constexpr float kSettleSquares = 16.0f;

// Whether the island may fall asleep (all its moving bodies allow it) and
// all of them move slowly enough to be close to it.
bool Settling(phBody* const* bodies, int count) {
    const float k = phWorldIslandRestScale(count - 1);
    bool any = false;
    for (int i = 0; i < count; i++) {
        const phBody* body = bodies[i];
        if (!(body->m_invMass.w > 0.0f)) continue;
        if (!(body->m_flags & phBody::kAutoFreeze)) return false;
        const float limit = kSettleSquares * k;
        if (!(body->m_veloc.Dot(body->m_veloc) < limit * body->m_sleepSpeedLow &&
              body->m_omega.Dot(body->m_omega) < limit * body->m_sleepOmegaLow))
            return false;
        any = true;
    }
    return any;
}
// Times one solve lets go of the rows it held that the forces came to pull
// back inside.
constexpr int kReleaseRounds = 1;

// Row i's share of A times what each of two accumulators holds, the terms
// summed as Coupling sums them: the search needs both for the same rows,
// and one inlined pass loads the row's JM and slots once.
inline void CouplingOfBoth(const phJacobian& JM, const phSolverAccumulator& a0, const phSolverAccumulator& a1,
                           const phSolverAccumulator& b0, const phSolverAccumulator& b1, float& a, float& b) {
    a = (Dot3(JM.m_body0.m_linear, a0.m_linear) + Dot3(JM.m_body0.m_angular, a0.m_angular)) +
        (Dot3(JM.m_body1.m_linear, a1.m_linear) + Dot3(JM.m_body1.m_angular, a1.m_angular));
    b = (Dot3(JM.m_body0.m_linear, b0.m_linear) + Dot3(JM.m_body0.m_angular, b0.m_angular)) +
        (Dot3(JM.m_body1.m_linear, b1.m_linear) + Dot3(JM.m_body1.m_angular, b1.m_angular));
}

}  // namespace

int phSolverBlock::PassLimit(int n) const {
    int limit;
    if (m_solverModel == 0) {
        limit = n;
    } else if (m_solverModel == 1) {
        limit = static_cast<int>(std::floor(std::sqrt(static_cast<float>(std::max(0, n - 16))))) + 16;
    } else {
        limit = m_solverModel;
    }
    return std::min(limit, n);
}

void phSolverBlock::SwapRows(int i, int j) {
    // Not the arrays that nothing reads again wherever rows change places:
    // the direction p and the product q (the solve makes both anew before
    // it reads them: after a classification, a search or a residual), nor
    // the acceleration and stiffness (read only when a row is prepared,
    // before any row of its solve moves).
    if (i == j) return;
    SwapIn(m_slots, i, j);
    // The pairs packed afresh from the records just exchanged, rather than
    // exchanged: row i is anywhere, and its pair need not be read first.
    m_slotPairs[i] = phPackSlotOffsets(m_slots[i]);
    m_slotPairs[j] = phPackSlotOffsets(m_slots[j]);
    SwapIn(m_J, i, j);
    SwapIn(m_JM, i, j);
    SwapIn(m_bounds, i, j);
    SwapIn(m_forceRecord, i, j);
    SwapIn(m_invDiagonal, i, j);
    SwapIn(m_regulariser, i, j);
    SwapIn(m_b, i, j);
    SwapIn(m_frictionFloor, i, j);
    SwapIn(m_r, i, j);
    SwapIn(m_f, i, j);
    SwapIn(m_gathered, i, j);
}

void phSolverBlock::MatrixTimeVector(int n, const float* x, float* y) {
    // Both forms run the four-lane product; the scalar form's sums over x,
    // y and z are its lanes', in the same order.
    phSolverSSE::MatrixTimeVector(m_slots, m_J, m_JM, m_regulariser, m_accumulators, m_bodyCount, n, x, y, !m_vector);
}

float phSolverBlock::Dot(const float* a, const float* c, int n) const {
    if (m_vector) return phSolverSSE::Dot(a, c, n);
    float sum = 0.0f;
    for (int i = 0; i < n; i++) sum += a[i] * c[i];
    return sum;
}

int phSolverBlock::Classify(int n, float& delta, float& maxR) {
    delta = 0.0f;
    maxR = 0.0f;
    // Most rows stay free: four at a time, their held tests side by side;
    // a block that holds a row goes row by row up to it. The sum of z r
    // runs row after row either way, and the largest |r| does not depend
    // on the order it is taken in (max(|r|, largest) keeps the largest when
    // r is not a number, as std::max(largest, |r|) does).
    const __m128 tolerance = _mm_set1_ps(kBoundTolerance);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 zero = _mm_setzero_ps();
    __m128 largest = _mm_setzero_ps();
    int i = 0;
    while (i < n) {
        // Past the last whole block, row by row.
        int end = i;
        if (i + 4 <= n) {
            __m128 b0 = _mm_load_ps(&m_bounds[i].m_lower), b1 = _mm_load_ps(&m_bounds[i + 1].m_lower);
            __m128 b2 = _mm_load_ps(&m_bounds[i + 2].m_lower), b3 = _mm_load_ps(&m_bounds[i + 3].m_lower);
            _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
            const __m128 f = _mm_loadu_ps(m_f + i), r = _mm_loadu_ps(m_r + i);
            const __m128 atLower = _mm_cmplt_ps(_mm_and_ps(_mm_sub_ps(b0, f), absMask), tolerance);
            const __m128 atUpper = _mm_cmplt_ps(_mm_and_ps(_mm_sub_ps(b1, f), absMask), tolerance);
            const __m128 held =
                _mm_or_ps(_mm_and_ps(atLower, _mm_cmplt_ps(r, zero)), _mm_and_ps(atUpper, _mm_cmpgt_ps(r, zero)));
            const int mask = _mm_movemask_ps(held);
            if (mask == 0) {
                const __m128 z = _mm_mul_ps(r, _mm_loadu_ps(m_invDiagonal + i));
                _mm_storeu_ps(m_p + i, z);
                alignas(16) float zr[4];
                _mm_store_ps(zr, _mm_mul_ps(z, r));
                delta = (((delta + zr[0]) + zr[1]) + zr[2]) + zr[3];
                largest = _mm_max_ps(_mm_and_ps(r, absMask), largest);
                i += 4;
                continue;
            }
            end = i + __builtin_ctz(static_cast<unsigned>(mask));
        }
        // Row by row: the rows of the block before its first held row, then
        // that row.
        for (; i < end; i++) {
            const float z = m_r[i] * m_invDiagonal[i];
            m_p[i] = z;
            delta += z * m_r[i];
            maxR = std::max(maxR, std::fabs(m_r[i]));
        }
        const phSolverRowBound& bound = m_bounds[i];
        float held;
        bool isHeld = false;
        if (std::fabs(bound.m_lower - m_f[i]) < kBoundTolerance && m_r[i] < 0.0f) {
            held = bound.m_lower;
            isHeld = true;
        } else if (std::fabs(bound.m_upper - m_f[i]) < kBoundTolerance && m_r[i] > 0.0f) {
            held = bound.m_upper;
            isHeld = true;
        }
        if (isHeld) {
            m_f[i] = held;
            SwapRows(i, n - 1);
            n--;
            continue;
        }
        const float z = m_r[i] * m_invDiagonal[i];
        m_p[i] = z;
        delta += z * m_r[i];
        maxR = std::max(maxR, std::fabs(m_r[i]));
        i++;
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, largest);
    for (float lane : lanes) maxR = std::max(maxR, lane);
    return n;
}

void phSolverBlock::Restart(int n, float& delta, float& maxR) {
    if (m_vector) {
        delta = phSolverSSE::PreconditionMax(m_r, m_invDiagonal, m_p, n, maxR);
        return;
    }
    delta = 0.0f;
    maxR = 0.0f;
    for (int i = 0; i < n; i++) {
        const float z = m_r[i] * m_invDiagonal[i];
        m_p[i] = z;
        delta += z * m_r[i];
        maxR = std::max(maxR, std::fabs(m_r[i]));
    }
}

float phSolverBlock::Coupling(int i, const phSolverAccumulator* acc) const {
    const phJacobian& JM = m_JM[i];
    const phSolverAccumulator& a0 = acc[m_slots[i].m_body0];
    const phSolverAccumulator& a1 = acc[m_slots[i].m_body1];
    return (Dot3(JM.m_body0.m_linear, a0.m_linear) + Dot3(JM.m_body0.m_angular, a0.m_angular)) +
           (Dot3(JM.m_body1.m_linear, a1.m_linear) + Dot3(JM.m_body1.m_angular, a1.m_angular));
}

__attribute__((always_inline)) inline void phSolverBlock::Accumulate(int i, float w, phSolverAccumulator* acc) const {
    // The w lane of a dynamic slot's linear part marks it as reached (the
    // sums take three lanes; the static slot couples nothing).
    const int s0 = m_slots[i].m_body0, s1 = m_slots[i].m_body1;
    const phJacobian& J = m_J[i];
    phSolverAccumulator& a0 = acc[s0];
    a0.m_linear += J.m_body0.m_linear.Scale(w);
    a0.m_angular += J.m_body0.m_angular.Scale(w);
    a0.m_linear.w = s0 != 0 ? 1.0f : 0.0f;
    phSolverAccumulator& a1 = acc[s1];
    a1.m_linear += J.m_body1.m_linear.Scale(w);
    a1.m_angular += J.m_body1.m_angular.Scale(w);
    a1.m_linear.w = s1 != 0 ? 1.0f : 0.0f;
}

__attribute__((always_inline)) inline float phSolverBlock::DiagonalOf(int i) const {
    const phJacobian& J = m_J[i];
    const phJacobian& JM = m_JM[i];
    float d = (Dot3(J.m_body0.m_linear, JM.m_body0.m_linear) + Dot3(J.m_body0.m_angular, JM.m_body0.m_angular)) +
              (Dot3(J.m_body1.m_linear, JM.m_body1.m_linear) + Dot3(J.m_body1.m_angular, JM.m_body1.m_angular));
    if (m_slots[i].m_body0 == m_slots[i].m_body1 && m_slots[i].m_body0 != 0)
        d += Dot3(J.m_body0.m_linear, JM.m_body1.m_linear) + Dot3(J.m_body0.m_angular, JM.m_body1.m_angular) +
             Dot3(J.m_body1.m_linear, JM.m_body0.m_linear) + Dot3(J.m_body1.m_angular, JM.m_body0.m_angular);
    return d + m_regulariser[i];
}

int phSolverBlock::ProjectedSearch(int n, float pq, float reach, int& held, float& step, float slope) {
    // The step at which each row moving toward a bound meets it, for the
    // rows that meet it within the reach, in a heap (nearest first; equal
    // steps by row, so the order does not depend on the heap's own).
    int count = phSolverSSE::Breakpoints(m_f, m_p, m_bounds, reach, kDirectionThreshold, n, m_breakpoints);
    auto later = [](const phSolverBreakpoint& a, const phSolverBreakpoint& b) { return a.m_key > b.m_key; };
    std::make_heap(m_breakpoints, m_breakpoints + count, later);

    // Along the path the energy falls at the rate G - (t - t0) C on each
    // piece, C = d A d for the direction d of the rows still moving. When a
    // row stops, its share leaves d; A d and the row's residual are found
    // from the accumulators of the rows stopped so far: of p_j J_j (moved)
    // and of t_j p_j J_j (in the search accumulators).
    phSolverAccumulator* moved = m_accumulators;
    phSolverAccumulator* weighted = m_searchAccumulators;
    phSolverSSE::ZeroAccumulators(moved, m_bodyCount);
    phSolverSSE::ZeroAccumulators(weighted, m_bodyCount);
    float G = slope == slope ? slope : Dot(m_r, m_p, n);
    float C = pq;
    float t = 0.0f;
    held = 0;
    // C is kept up by differences; once it is down to the rounding of the
    // first one it says nothing more, and the search stops where it is.
    const float lowestCurvature = kSearchCurvatureShare * pq;
    // The energy along the path (from 0 at the start) and the lowest point
    // met so far within the reach: its step and the rows stopped before it.
    // Stopped rows are taken from the heap into its tail, nearest last.
    const int candidates = count;
    float energy = 0.0f, lowest = 0.0f, best = 0.0f;
    int bestHeld = 0;
    for (;;) {
        const bool next = count > 0;
        const float at = next ? m_breakpoints[0].Step() : reach;
        if (!next || at >= kSmallestStep) {
            if (!(C > lowestCurvature)) break;
            // The lowest point of this piece, when it lies within it.
            if (G > 0.0f && t + G / C <= at) {
                const float low = energy - 0.5f * G * G / C;
                if (low < lowest) {
                    lowest = low;
                    best = t + G / C;
                    bestHeld = held;
                }
            }
            if (!next) break;
        }
        std::pop_heap(m_breakpoints, m_breakpoints + count, later);
        count--;
        const float piece = at - t;
        energy += piece * (0.5f * C * piece - G);
        G -= piece * C;
        t = at;
        const int k = m_breakpoints[count].Row();
        const float pk = m_p[k];
        const int k0 = m_slots[k].m_body0, k1 = m_slots[k].m_body1;
        float cm, cw;
        CouplingOfBoth(m_JM[k], moved[k0], moved[k1], weighted[k0], weighted[k1], cm, cw);
        const float Ad = m_q[k] - cm;
        const float rk = m_r[k] - t * Ad - cw;
        G -= pk * rk;
        C += pk * (pk * DiagonalOf(k) - 2.0f * Ad);
        Accumulate(k, pk, moved);
        Accumulate(k, t * pk, weighted);
        held++;
        // Rows already at their bound stop at once.
        if (at < kSmallestStep || energy < lowest) {
            lowest = std::min(lowest, energy);
            best = t;
            bestHeld = held;
        }
    }
    // Back to the lowest point: the rows stopped beyond it move on, and the
    // accumulators hold the rows stopped before it.
    t = best;
    held = bestHeld;
    if (held < candidates - count) {
        phSolverSSE::ZeroAccumulators(moved, m_bodyCount);
        phSolverSSE::ZeroAccumulators(weighted, m_bodyCount);
        for (int j = 0; j < held; j++) {
            const phSolverBreakpoint& stop = m_breakpoints[candidates - 1 - j];
            const int row = stop.Row();
            Accumulate(row, m_p[row], moved);
            Accumulate(row, stop.Step() * m_p[row], weighted);
        }
    }
    for (int j = 0; j < held; j++) m_bounds[m_breakpoints[candidates - 1 - j].Row()].m_unused = 1;
    step = t;

    // The forces and the residual of the rows still free at the step found;
    // the rows stopped on the way sit exactly on their bounds.
    phSolverSSE::SearchUpdate(m_f, m_r, m_p, m_q, m_bounds, m_slotPairs, m_JM, moved, weighted, t, n);
    // The rows stopped go behind the free ones: each, from the lowest,
    // changes places with the last row (again while the row it gets stopped
    // too), as a walk over every row would, without the walk: the rows
    // between them stay where they are.
    phSolverBreakpoint* stopped = m_breakpoints + candidates - held;
    std::sort(stopped, stopped + held,
              [](const phSolverBreakpoint& a, const phSolverBreakpoint& b) { return a.Row() < b.Row(); });
    for (int j = 0; j < held; j++) {
        const int i = stopped[j].Row();
        // Past the free rows: it came to an earlier place and went behind.
        if (i >= n) break;
        while (i < n && m_bounds[i].m_unused) {
            m_bounds[i].m_unused = 0;
            SwapRows(i, n - 1);
            n--;
        }
    }
    return n;
}

void phSolverBlock::ProjectedSweeps(int n, int sweeps) {
    phSolverSSE::ProjectedSweeps(m_slots, m_J, m_JM, m_regulariser, m_invDiagonal, m_b, m_bounds, m_searchAccumulators,
                                 m_bodyCount, n, sweeps, m_f);
}

int phSolverBlock::CalculateForces(int, int n) {
    const int total = n;
    int releases = 0;
    float delta, maxR;
    // The rows' slots packed for the products of this solve (SwapRows keeps
    // them in step from here on).
    for (int i = 0; i < total; i++) m_slotPairs[i] = phPackSlotOffsets(m_slots[i]);
    n = Classify(n, delta, maxR);
    int passLimit = PassLimit(n);
    if (passLimit < 1 || maxR <= kStartGoal) return n;
    // Holding a row starts the directions and the pass count over; with a
    // limited solver model the whole solve also has a budget of passes, or
    // an island whose contacts keep changing pays a full pass limit for
    // every row it holds.
    const int firstPass = m_iterations;
    int budget = std::numeric_limits<int>::max();
    if (m_solverModel != 0) budget = passLimit + std::min(passLimit, kPassBudgetExtra);
    if (m_solverModel == 1) budget = std::min(budget, kPassBudgetMost);
    int pass = 0;
    bool swept = false;
    // After the sweeps: the best largest residual so far and the passes since
    // it last fell below kStallShare of the mark before.
    bool watchStall = false;
    float bestR = 0.0f;
    int stalled = 0;
    // p is the preconditioned residual and delta its dot product with r as
    // Dot sums it: after a restart, or after a classification in the scalar
    // form (whose sums run row after row, as its Dot's do).
    bool fresh = !m_vector;
    for (;;) {
        m_iterations++;
        // The product and p . q in one pass over the rows.
        float pq = phSolverSSE::MatrixTimeVectorDot(m_slotPairs, m_J, m_JM, m_regulariser, m_accumulators, m_bodyCount,
                                                    n, m_p, m_q, !m_vector, m_vector ? 1 : 2);
        const float curvature = pq;
        if (pq < kSmallestDenominator) pq = kSmallestDenominator;
        float alpha = delta / pq;

        const bool clamps = phSolverSSE::NextRowAtBound(m_f, m_p, m_bounds, alpha, kDirectionThreshold, 0, n) < n;
        const bool sweep =
            clamps && !swept && m_solverModel == 1 && total >= kSweepRows &&
            phSolverSSE::Breakpoints(m_f, m_p, m_bounds, alpha, kDirectionThreshold, n, m_breakpoints) >= kSweepClamps;
        if (clamps) swept = true;
        if (sweep) {
            // An island in motion: its rows come to their bounds a few at a
            // pass and each pass restarts the directions, so the solve would
            // spend its budget learning which rows are held. Sweeps of
            // projected Gauss-Seidel move many rows to their bounds (and
            // free others) at once for about two products each;
            // the conjugate gradient then polishes from there, with a
            // shorter budget: past it the boxes come to rest no better. An
            // island at rest whose step clamps a row or two (a pyramid of
            // 120 boxes: 15 at most) goes on as before.
            ProjectedSweeps(total, total >= kLargeSweepRows ? kLargeSweeps : kSweeps);
            Residual(total);
            n = Classify(total, delta, maxR);
            fresh = !m_vector;
            budget = std::min(budget, m_iterations - firstPass + kSweptPasses);
            passLimit = PassLimit(n);
            pass = 0;
            if (maxR <= kResidualGoal) return n;
            watchStall = m_stallPasses > 0 && LikeMasses(m_bodies, m_bodyCount) && !Settling(m_bodies, m_bodyCount);
            bestR = maxR;
            continue;
        }
        if (clamps) {
            // The step would take rows past their bounds: go along the path
            // that holds each row where it meets its bound, as far as the
            // energy falls, and start the directions over.
            int held;
            float step;
            // Right after a restart p is the preconditioned residual and
            // delta is r . p, summed as Dot sums it.
            n = ProjectedSearch(n, curvature, kSearchReach * alpha, held, step,
                                fresh ? delta : std::numeric_limits<float>::quiet_NaN());
            if (held == 0 && !(step > 0.0f)) {
                // Nothing left to move (no descent, or a direction without
                // any weight): the forces stand as they are.
                return n;
            }
            // The rows the search met sit on their bounds and were held by
            // it; the rows it left free need no new look (one it left on a
            // bound by rounding is met at once by the next step's search):
            // the directions start over from the preconditioned residual.
            Restart(n, delta, maxR);
            fresh = true;
            if (held > 0) {
                passLimit = PassLimit(n);
                pass = 0;
            } else {
                pass++;
            }
        } else {
            if (!(alpha > 0.0f)) {
                // Nothing left to move (no descent, or a direction without
                // any weight): the forces stand as they are.
                return n;
            }
            {
                // Element by element the same in both forms; the largest
                // |r| does not depend on the order it is taken in. The
                // preconditioned residual comes in the same pass (the last
                // pass's is not used).
                float deltaNext;
                maxR = phSolverSSE::StepPrecondition(m_f, m_r, m_p, m_q, m_invDiagonal, alpha, n, !m_vector, deltaNext);
                if (maxR > kResidualGoal) {
                    const float beta = deltaNext / std::max(delta, kSmallestPreviousDot);
                    phSolverSSE::UpdateDirection(m_p, m_q, beta, n);
                    fresh = false;
                    delta = deltaNext;
                }
                pass++;
            }
        }
        if (maxR <= kResidualGoal && n < total && releases < kReleaseRounds) {
            // The free rows are solved. Rows held on the way that the
            // forces now pull back inside are let go, and the solve goes on.
            releases++;
            Residual(total);
            bool inward = false;
            for (int i = n; i < total && !inward; i++) {
                const phSolverRowBound& bound = m_bounds[i];
                inward = (m_f[i] == bound.m_lower && m_r[i] > kResidualGoal) ||
                         (m_f[i] == bound.m_upper && m_r[i] < -kResidualGoal);
            }
            if (inward) {
                n = Classify(total, delta, maxR);
                fresh = !m_vector;
                passLimit = PassLimit(n);
                pass = 0;
                if (maxR > kResidualGoal) continue;
            }
        }
        if (pass >= passLimit || maxR <= kResidualGoal || m_iterations - firstPass >= budget) return n;
        if (watchStall) {
            if (maxR < kStallShare * bestR) {
                bestR = maxR;
                stalled = 0;
            } else if (bestR > kStallFloor && ++stalled >= m_stallPasses && m_stallPasses > 0) {
                return n;
            }
        }
    }
}

float phSolverBlock::Residual(int n) {
    MatrixTimeVector(n, m_f, m_q);
    float maxR = 0.0f;
    for (int i = 0; i < n; i++) {
        m_r[i] = m_b[i] - m_q[i];
        maxR = std::max(maxR, std::fabs(m_r[i]));
    }
    return maxR;
}
