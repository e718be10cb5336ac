// The constraint-force solver on hand-built systems: the product A x against
// a dense oracle, the active-set conjugate gradient against the
// complementarity conditions, pass limits per solver model, the partition
// with its friction coupling and the short-cut for forces that already
// solve the system; the scalar and the four-lane form side by side.
#include "physics/SanitizerBuild.h"
#include "physics/world/SolverTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr float kGoal = 0.1f;

// Solves all rows of the block with the given solver model, as the solver's
// own callers do: forces from f (or from clamp(0) when cold), r = b - A f.
int SolveAll(phSolverBlock& block, int model, bool cold) {
    block.m_solverModel = model;
    const int n = block.m_rowCount;
    if (cold)
        for (int i = 0; i < n; i++)
            block.m_f[i] = std::min(std::max(0.0f, block.m_bounds[i].m_lower), block.m_bounds[i].m_upper);
    block.MatrixTimeVector(n, block.m_f, block.m_q);
    for (int i = 0; i < n; i++) block.m_r[i] = block.m_b[i] - block.m_q[i];
    return block.CalculateForces(0, n);
}

// Every row within its bounds, the free rows (the first `free`) within the
// residual goal and the others exactly at a bound; with `signs`, a held
// row's residual does not pull it back inside by more than the goal.
int CheckSolution(const HandSystem& s, const phSolverBlock& block, int free, bool signs) {
    const int n = s.RowCount();
    std::vector<double> r = s.TrueResidual(block, n);
    int held = 0;
    for (int i = 0; i < n; i++) {
        const phSolverRowBound& bound = block.m_bounds[i];
        const float f = block.m_f[i];
        SCOPED_TRACE(testing::Message() << "row " << i << " of " << n << ", " << free << " free");
        EXPECT_GE(f, bound.m_lower);
        EXPECT_LE(f, bound.m_upper);
        if (i < free) {
            EXPECT_LE(std::fabs(r[i]), kGoal + 1e-3);
            continue;
        }
        held++;
        const bool atLower = f == bound.m_lower, atUpper = f == bound.m_upper;
        EXPECT_TRUE(atLower || atUpper);
        if (signs && atLower) {
            EXPECT_LE(r[i], kGoal + 1e-3);
        }
        if (signs && atUpper) {
            EXPECT_GE(r[i], -kGoal - 1e-3);
        }
    }
    return held;
}

}  // namespace

TEST(PhSolver, MatrixTimeVectorMatchesTheDenseProductInBothForms) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 20; trial++) {
        HandSystem s = RandomSystem(rng, 1 + trial % 7, 1 + trial * 3);
        BlockHolder<phSystemMatrixParam> scalar;
        BlockHolder<phSystemMatrixParamSSE> vector;
        s.Load(*scalar);
        s.Load(*vector);
        const int n = s.RowCount();
        std::vector<float> x(static_cast<std::size_t>(n));
        std::uniform_real_distribution<float> unit(-3.0f, 3.0f);
        for (float& v : x) v = unit(rng);
        std::vector<double> A = s.DenseA(*scalar, n);
        std::vector<float> ys(static_cast<std::size_t>(n)), yv(static_cast<std::size_t>(n));
        scalar->MatrixTimeVector(n, x.data(), ys.data());
        vector->MatrixTimeVector(n, x.data(), yv.data());
        for (int i = 0; i < n; i++) {
            double expect = 0.0;
            for (int j = 0; j < n; j++) expect += A[static_cast<std::size_t>(i) * n + j] * x[j];
            EXPECT_NEAR(ys[i], expect, 1e-4 * (1.0 + std::fabs(expect))) << "trial " << trial << " row " << i;
            // Both forms sum each row in the same order.
            EXPECT_EQ(ys[i], yv[i]) << "trial " << trial << " row " << i;
        }
    }
}

TEST(PhSolver, TheFusedKernelsGiveTheSeparateKernelsNumbersBitForBit) {
    // The solve's passes take the product with p . q, the step with the
    // preconditioned residual and its sum, and the restart with the largest
    // residual in one pass each: every number must be what the separate
    // kernels give, in each form's own order of sums (four lanes, or row
    // after row in the scalar form), over sizes that leave 0 to 3 rows past
    // the last four. The restart's sum is also r . z as Dot sums it (the
    // projected search takes it for its starting slope).
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> unit(-3.0f, 3.0f);
    for (int trial = 0; trial < 40; trial++) {
        HandSystem s = RandomSystem(rng, 1 + trial % 9, 1 + trial);
        BlockHolder<phSystemMatrixParam> block;
        s.Load(*block);
        const int n = s.RowCount();
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << n << " rows");
        auto fill = [&](float* v) {
            for (int i = 0; i < n; i++) v[i] = unit(rng);
        };
        std::vector<float> f(static_cast<std::size_t>(n) + 4), r(f), p(f), q(f), y(f), f2(f), r2(f), q2(f), z(f);
        fill(p.data());
        fill(f.data());
        fill(r.data());
        for (bool scalar : {false, true}) {
            // The product and p . q.
            block->MatrixTimeVector(n, p.data(), q.data());
            const float fused = phSolverSSE::MatrixTimeVectorDot(
                block->m_slots, block->m_J, block->m_JM, block->m_regulariser, block->m_accumulators,
                block->m_bodyCount, n, p.data(), y.data(), true, scalar ? 2 : 1);
            float dot = 0.0f;
            for (int i = 0; i < n; i++) dot += p[i] * q[i];
            EXPECT_EQ(fused, scalar ? dot : phSolverSSE::Dot(p.data(), q.data(), n)) << scalar;
            for (int i = 0; i < n; i++) EXPECT_EQ(y[i], q[i]) << i;
            // The same product read through the solve's packed slot pairs.
            std::vector<std::uint64_t> pairs(static_cast<std::size_t>(n));
            for (int i = 0; i < n; i++) pairs[i] = phPackSlotOffsets(block->m_slots[i]);
            const float packed = phSolverSSE::MatrixTimeVectorDot(
                pairs.data(), block->m_J, block->m_JM, block->m_regulariser, block->m_accumulators, block->m_bodyCount,
                n, p.data(), y.data(), true, scalar ? 2 : 1);
            EXPECT_EQ(packed, fused) << scalar;
            for (int i = 0; i < n; i++) EXPECT_EQ(y[i], q[i]) << i;

            // The step and the preconditioned residual.
            f2 = f;
            r2 = r;
            q2 = q;
            const float alpha = 0.1f + 0.01f * static_cast<float>(trial);
            const float most = phSolverSSE::Step(f.data(), r.data(), p.data(), q.data(), alpha, n);
            float delta = 0.0f;
            if (scalar) {
                for (int i = 0; i < n; i++) {
                    z[i] = r[i] * block->m_invDiagonal[i];
                    delta += z[i] * r[i];
                }
            } else {
                delta = phSolverSSE::Precondition(r.data(), block->m_invDiagonal, z.data(), n);
            }
            float fusedDelta = 0.0f;
            const float fusedMost = phSolverSSE::StepPrecondition(f2.data(), r2.data(), p.data(), q2.data(),
                                                                  block->m_invDiagonal, alpha, n, scalar, fusedDelta);
            EXPECT_EQ(fusedMost, most);
            EXPECT_EQ(fusedDelta, delta) << scalar;
            for (int i = 0; i < n; i++) {
                EXPECT_EQ(f2[i], f[i]) << i;
                EXPECT_EQ(r2[i], r[i]) << i;
                EXPECT_EQ(q2[i], z[i]) << i;
            }
        }
        // The restart: z, its sum and the largest |r|.
        float largest = -1.0f;
        const float sum = phSolverSSE::PreconditionMax(r.data(), block->m_invDiagonal, q.data(), n, largest);
        EXPECT_EQ(sum, phSolverSSE::Precondition(r.data(), block->m_invDiagonal, z.data(), n));
        EXPECT_EQ(sum, phSolverSSE::Dot(r.data(), q.data(), n));
        EXPECT_EQ(largest, phSolverSSE::MaxAbs(r.data(), n));
        for (int i = 0; i < n; i++) EXPECT_EQ(q[i], z[i]) << i;
    }
}

TEST(PhSolver, TheSearchsLastUpdateMatchesTheRowByRowUpdateBitForBit) {
    // Rows stopped by the search, rows with a body of a stopped row and
    // plain rows mixed in every lane of the four, and rows past both ends
    // of their bounds: the four-lane update gives what one row at a time
    // gives, and a stopped row keeps its residual.
    std::mt19937 rng(37);
    std::uniform_real_distribution<float> unit(-2.0f, 2.0f);
    for (int trial = 0; trial < 60; trial++) {
        HandSystem s = RandomSystem(rng, 2 + trial % 7, 1 + trial % 31);
        BlockHolder<phSystemMatrixParam> block;
        s.Load(*block);
        const int n = s.RowCount();
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << n << " rows");
        phSolverAccumulator* moved = block->m_accumulators;
        phSolverAccumulator* weighted = block->m_searchAccumulators;
        phSolverSSE::ZeroAccumulators(moved, block->m_bodyCount);
        phSolverSSE::ZeroAccumulators(weighted, block->m_bodyCount);
        // The accumulators' w lanes hold junk that a coupling must not read:
        // only x, y and z count.
        for (int k = 1; k <= block->m_bodyCount; k++) {
            if (rng() % 3 != 0) continue;
            moved[k].m_linear = phVector(unit(rng), unit(rng), unit(rng), 1.0f);
            moved[k].m_angular = phVector(unit(rng), unit(rng), unit(rng), 3.0f);
            weighted[k].m_linear = phVector(unit(rng), unit(rng), unit(rng), 1.0f);
            weighted[k].m_angular = phVector(unit(rng), unit(rng), unit(rng), -5.0f);
        }
        for (int i = 0; i < n; i++) {
            block->m_f[i] = unit(rng);
            block->m_p[i] = i % 9 == 0 ? 0.0f : unit(rng);
            block->m_q[i] = unit(rng);
            block->m_r[i] = unit(rng);
            block->m_bounds[i].m_lower = -1.0f + 0.5f * unit(rng);
            block->m_bounds[i].m_upper = 1.0f + 0.5f * unit(rng);
            block->m_bounds[i].m_unused = rng() % 4 == 0 ? 1 : 0;
        }
        const float t = 0.5f + 0.25f * unit(rng);
        std::vector<float> f(block->m_f, block->m_f + n), r(block->m_r, block->m_r + n);
        auto dot3 = [](const phVector& a, const phVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
        auto coupling = [&](int i, const phSolverAccumulator* acc) {
            const phJacobian& JM = block->m_JM[i];
            const phSolverAccumulator& a0 = acc[block->m_slots[i].m_body0];
            const phSolverAccumulator& a1 = acc[block->m_slots[i].m_body1];
            return (dot3(JM.m_body0.m_linear, a0.m_linear) + dot3(JM.m_body0.m_angular, a0.m_angular)) +
                   (dot3(JM.m_body1.m_linear, a1.m_linear) + dot3(JM.m_body1.m_angular, a1.m_angular));
        };
        for (int i = 0; i < n; i++) {
            const phSolverRowBound& bound = block->m_bounds[i];
            const float p = block->m_p[i], q = block->m_q[i];
            if (bound.m_unused) {
                f[i] = p < 0.0f ? bound.m_lower : bound.m_upper;
                continue;
            }
            f[i] = std::min(std::max(f[i] + t * p, bound.m_lower), bound.m_upper);
            const int s0 = block->m_slots[i].m_body0, s1 = block->m_slots[i].m_body1;
            if (moved[s0].m_linear.w != 0.0f || moved[s1].m_linear.w != 0.0f)
                r[i] -= t * (q - coupling(i, moved)) + coupling(i, weighted);
            else
                r[i] -= t * q;
        }
        std::vector<std::uint64_t> pairs(static_cast<std::size_t>(n));
        for (int i = 0; i < n; i++) pairs[static_cast<std::size_t>(i)] = phPackSlotOffsets(block->m_slots[i]);
        phSolverSSE::SearchUpdate(block->m_f, block->m_r, block->m_p, block->m_q, block->m_bounds, pairs.data(),
                                  block->m_JM, moved, weighted, t, n);
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(block->m_f[i], f[i]) << i;
            EXPECT_EQ(block->m_r[i], r[i]) << i;
        }
    }
}

TEST(PhSolver, RandomBoxedSystemsMeetTheComplementarityConditions) {
    // One solve keeps every row within its bounds, brings the free rows
    // within the goal and holds the others exactly at a bound. A row is held
    // when its bound is met and is not let go within the same solve, so
    // when coupled rows move on after it its residual may come to pull it
    // back; the solves of the following steps start from the forces found
    // (all rows free again) and settle that. A few such warm-started solves
    // meet every complementarity condition, held rows pushing outward.
    struct Case {
        float coupling;
        int repeats;
    } cases[] = {{0.1f, 3}, {0.25f, 3}, {1.0f, 8}};
    for (const Case& c : cases) {
        std::mt19937 rng(5);
        int held = 0, rows = 0;
        for (int trial = 0; trial < 200; trial++) {
            SCOPED_TRACE(testing::Message() << "coupling " << c.coupling << " trial " << trial);
            HandSystem s = RandomSystem(rng, 10, 8 + trial % 40, c.coupling);
            BlockHolder<phSystemMatrixParam> block;
            s.Load(*block);
            CheckSolution(s, *block, SolveAll(*block, 0, true), false);
            int free = 0;
            for (int k = 0; k < c.repeats; k++) free = SolveAll(*block, 0, false);
            held += CheckSolution(s, *block, free, true);
            rows += s.RowCount();
        }
        // Both kinds of rows were met in numbers.
        EXPECT_GT(held, rows / 5) << c.coupling;
        EXPECT_LT(held, rows * 4 / 5) << c.coupling;
    }
}

TEST(PhSolver, PassLimitsFollowTheSolverModel) {
    struct Case {
        int model, n, limit;
    } cases[] = {{0, 100, 100}, {1, 100, 25}, {1, 16, 16}, {1, 10, 10},     {1, 17, 17},
                 {1, 32, 20},   {4, 100, 4},  {4, 3, 3},   {250, 100, 100}, {0, 0, 0}};
    BlockHolder<phSystemMatrixParam> block;
    for (const Case& c : cases) {
        block->m_solverModel = c.model;
        EXPECT_EQ(block->PassLimit(c.n), c.limit) << "model " << c.model << " n " << c.n;
    }

    // A chain of 100 bodies joined in a line: a slowly converging system of
    // 100 free rows. Each model stops at its limit (no row reaches a bound,
    // so the pass count never restarts); model 0 may take all 100 passes.
    auto chain = []() {
        HandSystem s(100);
        for (int k = 1; k <= 100; k++) s.SetBody(k, 1.0f, 1.0f, 1.0f, 1.0f);
        for (int i = 0; i < 100; i++) {
            HandRow row{};
            row.s0 = i + 1;
            row.s1 = i;  // row 0 holds body 1 to the static slot
            row.J[0] = 1.0f;
            row.J[6] = -1.0f;
            row.lower = -1.0e15f;
            row.upper = 1.0e15f;
            row.normalIndex = -1;
            row.accel = (i % 2 ? 1000.0f : -1000.0f);
            s.rows.push_back(row);
        }
        return s;
    };
    struct Passes {
        int model, expected;
    } passes[] = {{1, 25}, {4, 4}, {30, 30}};
    for (const Passes& c : passes) {
        HandSystem s = chain();
        s.Load(*block);
        EXPECT_EQ(SolveAll(*block, c.model, true), 100);
        EXPECT_EQ(block->m_iterations, c.expected) << "model " << c.model;
    }
    HandSystem s = chain();
    s.Load(*block);
    EXPECT_EQ(SolveAll(*block, 0, true), 100);
    EXPECT_GT(block->m_iterations, 25);
    EXPECT_LE(block->m_iterations, 100);
    // Within the goal up to the rounding of forces of this size.
    float largest = 0.0f;
    for (int i = 0; i < 100; i++) largest = std::max(largest, std::fabs(block->m_f[i]));
    std::vector<double> r = s.TrueResidual(*block, 100);
    for (double v : r) EXPECT_LE(std::fabs(v), kGoal + 1e-5 * largest);
}

namespace {

// One body of unit mass and inertia over the static slot, touching it along
// y: a contact-normal row (desired acceleration an) and a friction row along
// x scaled by it (desired acceleration at, coefficient 0.5).
HandSystem Contact(float an, float at) {
    HandSystem s(1);
    s.SetBody(1, 1.0f, 1.0f, 1.0f, 1.0f);
    HandRow normal{};
    normal.s0 = 1;
    normal.J[1] = 1.0f;
    normal.lower = 0.0f;
    normal.upper = 1.0e15f;
    normal.normalIndex = -2;
    normal.accel = an;
    normal.stiffness = 0.0f;
    HandRow friction = normal;
    friction.J[1] = 0.0f;
    friction.J[0] = 1.0f;
    friction.lower = -0.5f;
    friction.upper = 0.5f;
    friction.normalIndex = 0;
    friction.accel = at;
    s.rows = {normal, friction};
    return s;
}

}  // namespace

TEST(PhSolver, FrictionRowsAreBoundedByTheirNormalRowsForce) {
    // at: what the row asks for; the grip is 0.5 x 9.8 = 4.9.
    struct Case {
        float an, at;
        int frictionModel;
        float normal, friction;
        bool frictionRecorded;
    } cases[] = {
        {9.8f, 3.0f, 0, 9.8f, 3.0f, true},    // sticks
        {9.8f, 8.0f, 0, 9.8f, 4.9f, true},    // slides at the bound
        {9.8f, -8.0f, 0, 9.8f, -4.9f, true},  // the other way
        {9.8f, 8.0f, 1, 9.8f, 4.9f, true},    // all rows in one solve: the bound from the starting normal force
        {-5.0f, 3.0f, 0, 0.0f, 0.0f, false},  // pulled apart: no normal force, the friction row sits out
        {0.3f, 3.0f, 0, 0.3f, 0.0f, false},   // grip 0.15 not above the friction floor 0.25
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "an " << c.an << " at " << c.at << " model " << c.frictionModel);
        HandSystem s = Contact(c.an, c.at);
        BlockHolder<phSystemMatrixParam> block;
        s.Load(*block);
        block->m_frictionModel = c.frictionModel;
        block->m_frictionFloor[1] = 0.25f;
        // The one-solve model starts the normal row from its record.
        s.records = {c.frictionModel ? c.normal : 0.0f, 123.0f};
        block->CalculateReactionsForces();
        EXPECT_NEAR(s.records[0], c.normal, 1e-3f);
        EXPECT_NEAR(s.records[1], c.frictionRecorded ? c.friction : 123.0f, 1e-3f);
        EXPECT_NEAR(s.bodies[1].m_accel.y, c.normal, 1e-3f);
        EXPECT_NEAR(s.bodies[1].m_accel.x, c.friction, 1e-3f);
        EXPECT_EQ(block->m_rowCount, c.frictionRecorded ? 2 : 1);
    }
}

TEST(PhSolver, ForcesThatAlreadySolveTheRowsAreKept) {
    // Three plain rows on three bodies of unit mass, stiffness 0: A = 1, so
    // the forces equal to the accelerations leave no residual at all.
    HandSystem s(3);
    for (int k = 1; k <= 3; k++) {
        s.SetBody(k, 1.0f, 1.0f, 1.0f, 1.0f);
        HandRow row{};
        row.s0 = k;
        row.J[k - 1] = 1.0f;
        row.lower = -1.0e15f;
        row.upper = 1.0e15f;
        row.normalIndex = -1;
        row.accel = 1.5f * static_cast<float>(k);
        s.rows.push_back(row);
    }
    for (float offset : {0.0f, 0.5f}) {
        for (phBody& body : s.bodies) body.m_accel = phVector(0.0f, 0.0f, 0.0f, 0.0f);
        BlockHolder<phSystemMatrixParam> block;
        s.Load(*block);
        s.records = {1.5f + offset, 3.0f, 4.5f};
        block->CalculateReactionsForces();
        EXPECT_EQ(block->m_iterations, offset == 0.0f ? 0 : 1) << offset;
        EXPECT_EQ(s.records, (std::vector<float>{1.5f, 3.0f, 4.5f})) << offset;
        for (int k = 1; k <= 3; k++) EXPECT_FLOAT_EQ(s.bodies[k].m_accel[k - 1], 1.5f * static_cast<float>(k));
    }
}

TEST(PhSolver, ScalarAndVectorFormsAgree) {
    // Bit for bit while fewer than four rows are free (every sum is then
    // formed in the same order); within rounding otherwise.
    std::mt19937 rng(23);
    int exact = 0;
    for (int trial = 0; trial < 300; trial++) {
        const int rows = 1 + trial % 30;
        HandSystem s = RandomSystem(rng, 6, rows, trial % 2 ? 1.0f : 0.2f);
        HandSystem v = s;
        BlockHolder<phSystemMatrixParam> scalar;
        BlockHolder<phSystemMatrixParamSSE> vector;
        s.Load(*scalar);
        v.Load(*vector);
        const int fs = SolveAll(*scalar, trial % 3, true);
        const int fv = SolveAll(*vector, trial % 3, true);
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << rows << " rows");
        if (rows < 4) {
            exact++;
            EXPECT_EQ(fs, fv);
            for (int i = 0; i < rows; i++) EXPECT_EQ(scalar->m_f[i], vector->m_f[i]) << i;
            continue;
        }
        // Both solutions meet the goal (when the model allows every pass);
        // on the well-conditioned systems the
        // forces agree row by row (rows may end in another order: they are
        // matched by their force records).
        std::vector<double> rS = s.TrueResidual(*scalar, rows), rV = v.TrueResidual(*vector, rows);
        for (int i = 0; i < fs && trial % 3 == 0; i++) EXPECT_LE(std::fabs(rS[i]), kGoal + 1e-3);
        for (int i = 0; i < fv && trial % 3 == 0; i++) EXPECT_LE(std::fabs(rV[i]), kGoal + 1e-3);
        if (trial % 2) continue;
        std::vector<float> forceS(static_cast<std::size_t>(rows)), forceV(static_cast<std::size_t>(rows));
        for (int i = 0; i < rows; i++) {
            forceS[static_cast<std::size_t>(scalar->m_forceRecord[i] - s.records.data())] = scalar->m_f[i];
            forceV[static_cast<std::size_t>(vector->m_forceRecord[i] - v.records.data())] = vector->m_f[i];
        }
        for (int i = 0; i < rows; i++) EXPECT_NEAR(forceS[i], forceV[i], 0.05f * (1.0f + std::fabs(forceS[i]))) << i;
    }
    EXPECT_GE(exact, 30);
}

TEST(PhSolver, ARowsArraysMoveTogetherWhenTheSolveHoldsIt) {
    // Rows held on the way change places with the free ones; every array
    // read after a solve (the write-back, the residual of the held rows,
    // the friction pass) has to go along with its row. Each row, found
    // again by its force record, still has its own slots, Jacobians, J M^-1,
    // bounds, inverse diagonal, regulariser, right-hand side, friction floor
    // and gathered place: in both forms, with every pass and with a limited
    // model, on systems that hold many rows.
    std::mt19937 rng(61);
    int moved = 0;
    for (int trial = 0; trial < 60; trial++) {
        const int rows = 6 + trial * 7 % 90;
        const HandSystem original = RandomSystem(rng, 8, rows, trial % 2 ? 1.0f : 0.3f);
        for (int form = 0; form < 2; form++) {
            SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << rows << " rows, form " << form);
            HandSystem s = original;
            BlockHolder<phSystemMatrixParam> scalar;
            BlockHolder<phSystemMatrixParamSSE> vector;
            phSolverBlock& block = form ? static_cast<phSolverBlock&>(*vector) : *scalar;
            s.Load(block);
            for (int i = 0; i < rows; i++) {
                block.m_frictionFloor[i] = 0.5f + static_cast<float>(i);
                block.m_gathered[i] = i;
            }
            const std::vector<phSolverRowSlots> slots(block.m_slots, block.m_slots + rows);
            const std::vector<phJacobian> J(block.m_J, block.m_J + rows), JM(block.m_JM, block.m_JM + rows);
            const std::vector<phSolverRowBound> bounds(block.m_bounds, block.m_bounds + rows);
            const std::vector<float> invDiagonal(block.m_invDiagonal, block.m_invDiagonal + rows);
            const std::vector<float> regulariser(block.m_regulariser, block.m_regulariser + rows);
            const std::vector<float> b(block.m_b, block.m_b + rows);
            SolveAll(block, trial % 3 == 0 ? 1 : 0, true);
            for (int i = 0; i < rows; i++) {
                const int k = static_cast<int>(block.m_forceRecord[i] - s.records.data());
                ASSERT_GE(k, 0);
                ASSERT_LT(k, rows);
                SCOPED_TRACE(testing::Message() << "place " << i << ", row " << k);
                moved += k != i;
                EXPECT_EQ(block.m_slots[i].m_body0, slots[k].m_body0);
                EXPECT_EQ(block.m_slots[i].m_body1, slots[k].m_body1);
                EXPECT_EQ(std::memcmp(&block.m_J[i], &J[k], sizeof(phJacobian)), 0);
                EXPECT_EQ(std::memcmp(&block.m_JM[i], &JM[k], sizeof(phJacobian)), 0);
                EXPECT_EQ(block.m_bounds[i].m_lower, bounds[k].m_lower);
                EXPECT_EQ(block.m_bounds[i].m_upper, bounds[k].m_upper);
                EXPECT_EQ(block.m_bounds[i].m_normalIndex, bounds[k].m_normalIndex);
                EXPECT_EQ(block.m_invDiagonal[i], invDiagonal[k]);
                EXPECT_EQ(block.m_regulariser[i], regulariser[k]);
                EXPECT_EQ(block.m_b[i], b[k]);
                EXPECT_EQ(block.m_frictionFloor[i], 0.5f + static_cast<float>(k));
                EXPECT_EQ(block.m_gathered[i], k);
                EXPECT_GE(block.m_f[i], bounds[k].m_lower);
                EXPECT_LE(block.m_f[i], bounds[k].m_upper);
            }
        }
    }
    // Rows did change places, in numbers.
    EXPECT_GT(moved, 500);
}

TEST(PhSolver, TheVectorFormsLookAheadFindsTheRowsTheRowWalkFinds) {
    // Forces, directions and bounds with rows on, near and past their
    // bounds; every start and a few step lengths.
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int trial = 0; trial < 200; trial++) {
        const int n = trial % 23;
        BlockHolder<phSystemMatrixParamSSE> block;
        block->PrepareSystem(n + 4, 1);
        for (int i = 0; i < n; i++) {
            block->m_f[i] = unit(rng);
            block->m_p[i] = (i % 5 == 0) ? 1e-17f * unit(rng) : unit(rng);
            block->m_bounds[i] = {block->m_f[i] - (i % 7 == 0 ? 0.0f : 0.5f + unit(rng)),
                                  block->m_f[i] + (i % 6 == 0 ? 0.0f : 0.5f + unit(rng)), -3, 0};
        }
        for (float alpha : {0.0f, 0.3f, 1.0f, 3.0f}) {
            for (int from = 0; from <= n; from++) {
                int expected = n;
                for (int i = from; i < n && expected == n; i++) {
                    const float p = block->m_p[i], next = block->m_f[i] + alpha * p;
                    if ((p < -1e-16f && next <= block->m_bounds[i].m_lower) ||
                        (p > 1e-16f && next >= block->m_bounds[i].m_upper))
                        expected = i;
                }
                EXPECT_EQ(phSolverSSE::NextRowAtBound(block->m_f, block->m_p, block->m_bounds, alpha, 1e-16f, from, n),
                          expected)
                    << "trial " << trial << " alpha " << alpha << " from " << from;
            }
        }
    }
}

TEST(PhSolver, ClassifyHoldsTheRowsARowWalkHolds) {
    // Rows on their bounds with the residual pushing out (held), pushing in
    // or just off the bound (free), in runs, at the start and the end of
    // four-row blocks and in the last rows; every count up to 41. The walk:
    // a held row changes places with the last free row, which is looked at
    // next; the free rows' p = r / d, delta = sum p r row after row and the
    // largest |r|, bit for bit, in both forms.
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> kind(0, 5);
    for (int trial = 0; trial < 240; trial++) {
        const int n = trial % 42;
        // From the trial: few held rows, about half, or almost all.
        const int heldShare = trial / 42 % 3;
        std::vector<float> f(n), r(n), invDiagonal(n);
        std::vector<phSolverRowBound> bounds(n);
        for (int i = 0; i < n; i++) {
            const float lower = -1.0f - unit(rng), upper = 1.0f + unit(rng);
            bounds[i] = {lower, upper, -3, 0};
            r[i] = unit(rng);
            invDiagonal[i] = 0.5f + unit(rng) * 0.25f;
            f[i] = 0.5f * unit(rng);
            const bool hold = heldShare == 0 ? kind(rng) == 0 : heldShare == 1 ? kind(rng) < 3 : kind(rng) < 5;
            if (!hold) {
                // Some free rows sit on a bound with the residual inward,
                // or just beyond the tolerance off it.
                if (kind(rng) == 0) f[i] = r[i] < 0.0f ? upper : lower;
                if (kind(rng) == 0) f[i] = (r[i] < 0.0f ? lower : upper) + (r[i] < 0.0f ? 2e-5f : -2e-5f);
                continue;
            }
            const float nudge = 4e-6f * unit(rng);
            f[i] = (r[i] < 0.0f ? lower : upper) + nudge;
            if (r[i] == 0.0f) r[i] = 0.5f;
        }
        // The walk the classification follows.
        std::vector<float> wantF = f, wantR = r, wantD = invDiagonal, wantP(n);
        std::vector<phSolverRowBound> wantBounds = bounds;
        std::vector<int> wantRow(n);
        for (int i = 0; i < n; i++) wantRow[i] = i;
        float wantDelta = 0.0f, wantMax = 0.0f;
        int m = n;
        for (int i = 0; i < m;) {
            const phSolverRowBound& b = wantBounds[i];
            const bool low = std::fabs(b.m_lower - wantF[i]) < 1e-5f && wantR[i] < 0.0f;
            const bool high = !low && std::fabs(b.m_upper - wantF[i]) < 1e-5f && wantR[i] > 0.0f;
            if (low || high) {
                wantF[i] = low ? b.m_lower : b.m_upper;
                std::swap(wantF[i], wantF[m - 1]);
                std::swap(wantR[i], wantR[m - 1]);
                std::swap(wantD[i], wantD[m - 1]);
                std::swap(wantBounds[i], wantBounds[m - 1]);
                std::swap(wantRow[i], wantRow[m - 1]);
                m--;
                continue;
            }
            wantP[i] = wantR[i] * wantD[i];
            wantDelta += wantP[i] * wantR[i];
            wantMax = std::max(wantMax, std::fabs(wantR[i]));
            i++;
        }
        for (int form = 0; form < 2; form++) {
            SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << n << " rows, form " << form);
            BlockHolder<phSystemMatrixParam> scalar;
            BlockHolder<phSystemMatrixParamSSE> vector;
            phSolverBlock& block = form ? static_cast<phSolverBlock&>(*vector) : *scalar;
            block.PrepareSystem(n + 4, 1);
            for (int i = 0; i < n; i++) {
                block.m_f[i] = f[i];
                block.m_r[i] = r[i];
                block.m_invDiagonal[i] = invDiagonal[i];
                block.m_bounds[i] = bounds[i];
                block.m_gathered[i] = i;
                block.m_slots[i] = {0, 0, {0, 0}};
            }
            float delta = -1.0f, maxR = -1.0f;
            ASSERT_EQ(block.Classify(n, delta, maxR), m);
            EXPECT_EQ(std::memcmp(&delta, &wantDelta, sizeof delta), 0) << delta << " against " << wantDelta;
            EXPECT_EQ(maxR, wantMax);
            for (int i = 0; i < n; i++) {
                SCOPED_TRACE(testing::Message() << "place " << i);
                EXPECT_EQ(block.m_gathered[i], wantRow[i]);
                EXPECT_EQ(std::memcmp(&block.m_f[i], &wantF[i], sizeof(float)), 0);
                if (i < m) {
                    EXPECT_EQ(std::memcmp(&block.m_p[i], &wantP[i], sizeof(float)), 0);
                }
            }
        }
    }
}

TEST(PhSolver, TheVectorFormZeroesAccumulatorsInWholeBlocksOfFour) {
    // Every block of four slots whose first slot is below the body count + 4.
    struct Case {
        int bodies, zeroed;
    } cases[] = {{1, 8}, {2, 8}, {4, 8}, {5, 12}, {8, 12}, {9, 16}};
    for (const Case& c : cases) {
        phSolverAccumulator acc[24];
        for (phSolverAccumulator& a : acc) a.m_linear = a.m_angular = phVector(7.0f, 7.0f, 7.0f, 7.0f);
        phSolverSSE::ZeroAccumulators(acc, c.bodies);
        for (int k = 0; k < 24; k++) {
            const float expected = k < c.zeroed ? 0.0f : 7.0f;
            EXPECT_EQ(acc[k].m_linear.w, expected) << c.bodies << " bodies, slot " << k;
            EXPECT_EQ(acc[k].m_angular.x, expected) << c.bodies << " bodies, slot " << k;
        }
    }
}

TEST(PhSolver, TheProjectedSearchGoesDownhillPastSeveralBounds) {
    // From forces inside their bounds along a direction that takes rows past
    // them: the search goes down the energy 1/2 f A f - b f along the path
    // that holds each row at its bound from where it meets it to the lowest
    // point it finds (also past the bounds of several rows, and past a rise
    // between them), with nothing lower before it on the path, the
    // rows met on the way sit on their bounds behind the free ones, and the
    // residual it keeps for the free rows is b - A f.
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int searched = 0;
    for (int trial = 0; trial < 200; trial++) {
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        HandSystem s = RandomSystem(rng, 4 + trial % 5, 4 + trial % 29, trial % 2 ? 1.0f : 0.3f);
        BlockHolder<phSystemMatrixParam> block;
        s.Load(*block);
        const int n = s.RowCount();
        for (int i = 0; i < n; i++) {
            const phSolverRowBound& b = block->m_bounds[i];
            const float lo = std::max(b.m_lower, -5.0f), hi = std::min(b.m_upper, 5.0f);
            block->m_f[i] = lo + (hi - lo) * 0.5f * (unit(rng) + 1.0f);
        }
        // A direction downhill (the scaled residual) with some noise.
        block->MatrixTimeVector(n, block->m_f, block->m_q);
        for (int i = 0; i < n; i++) {
            block->m_r[i] = block->m_b[i] - block->m_q[i];
            block->m_p[i] = block->m_r[i] * block->m_invDiagonal[i] + unit(rng);
        }
        const std::vector<double> A = s.DenseA(*block, n);
        const std::vector<double> b(block->m_b, block->m_b + n);
        auto energy = [&](const std::vector<double>& f) {
            double e = 0.0;
            for (int i = 0; i < n; i++) {
                double Af = 0.0;
                for (int j = 0; j < n; j++) Af += A[static_cast<std::size_t>(i) * n + j] * f[j];
                e += 0.5 * f[i] * Af - b[i] * f[i];
            }
            return e;
        };
        // The path, with the forces and bounds as they stand before the
        // search reorders the rows.
        std::vector<double> f0(n), p0(n), lo(n), hi(n);
        for (int i = 0; i < n; i++) {
            f0[i] = block->m_f[i];
            p0[i] = block->m_p[i];
            lo[i] = block->m_bounds[i].m_lower;
            hi[i] = block->m_bounds[i].m_upper;
        }
        auto along = [&](double t) {
            std::vector<double> f(n);
            for (int i = 0; i < n; i++) f[i] = std::min(std::max(f0[i] + t * p0[i], lo[i]), hi[i]);
            return f;
        };
        std::vector<const float*> record(n);
        for (int i = 0; i < n; i++) record[i] = block->m_forceRecord[i];
        block->MatrixTimeVector(n, block->m_p, block->m_q);
        float pq = 0.0f;
        for (int i = 0; i < n; i++) pq += block->m_p[i] * block->m_q[i];
        int held = 0;
        float step = 0.0f;
        // The search reads the rows' packed slots, as a solve packs them.
        for (int i = 0; i < n; i++) block->m_slotPairs[i] = phPackSlotOffsets(block->m_slots[i]);
        const int free = block->ProjectedSearch(n, pq, 1e30f, held, step);
        EXPECT_EQ(free + held, n);
        if (held > 1) searched++;

        // The forces are the path's at the step found (matched by record).
        std::vector<double> expected = along(step), found(n);
        for (int i = 0; i < n; i++) {
            const int original =
                static_cast<int>(std::find(record.begin(), record.end(), block->m_forceRecord[i]) - record.begin());
            EXPECT_NEAR(block->m_f[i], expected[original], 1e-3 * (1.0 + std::fabs(expected[original]))) << i;
            found[original] = block->m_f[i];
            if (i >= free) {
                EXPECT_TRUE(block->m_f[i] == block->m_bounds[i].m_lower || block->m_f[i] == block->m_bounds[i].m_upper)
                    << i;
            }
        }
        // Nothing on the path before it is lower.
        const double best = energy(found), slack = 1e-4 * (1.0 + std::fabs(best));
        for (int k = 0; k <= 100; k++)
            EXPECT_LE(best, energy(along(step * k / 100.0)) + slack) << "step " << step << " at " << k << "%";
        std::vector<double> r = s.TrueResidual(*block, n);
        for (int i = 0; i < free; i++) EXPECT_NEAR(block->m_r[i], r[i], 1e-3 * (1.0 + std::fabs(r[i]))) << i;
    }
    EXPECT_GT(searched, 50);
}

TEST(PhSolver, ALimitedModelSpendsAtMostItsPassLimitAndSixteenOnOneSolve) {
    // Coupled systems of a few hundred rows, a third of them contact-like
    // and a third boxed: a cold solve meets bound after bound. Each held
    // row starts the directions over, but with a limited model the solve
    // as a whole stops at the pass limit of its rows and 16 more (as many
    // again below 16), and with the model that sizes its limit by the rows
    // never past 48 passes, however many rows it has, with every row within
    // its bounds and the energy below where it started.
    std::mt19937 rng(61);
    int stopped = 0, stoppedAtMost = 0;
    for (int trial = 0; trial < 12; trial++) {
        const int rows = 150 + 25 * trial, model = trial % 3 == 2 ? 8 : 1;
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << rows << " rows, model " << model);
        HandSystem s = RandomSystem(rng, 40, rows, 1.0f);
        BlockHolder<phSystemMatrixParamSSE> block;
        s.Load(*block);
        block->m_solverModel = model;
        const int limit = block->PassLimit(rows);
        const int budget = std::min(limit + std::min(limit, 16), model == 1 ? 48 : 1 << 30);
        SolveAll(*block, model, true);
        EXPECT_LE(block->m_iterations, budget);
        if (block->m_iterations == budget) stopped++;
        if (block->m_iterations == 48 && limit + 16 > 48) stoppedAtMost++;
        // Energy 1/2 f A f - b f, from the true residual: 1/2 f (A f - 2 b).
        std::vector<double> r = s.TrueResidual(*block, rows);
        double energy = 0.0;
        for (int i = 0; i < rows; i++) {
            const float f = block->m_f[i];
            EXPECT_GE(f, block->m_bounds[i].m_lower);
            EXPECT_LE(f, block->m_bounds[i].m_upper);
            energy += 0.5 * f * (-r[i] - block->m_b[i]);
        }
        EXPECT_LT(energy, 0.0);
    }
    // The budget, not the goal, ended some of them, the largest at 48.
    EXPECT_GT(stopped, 0);
    EXPECT_GT(stoppedAtMost, 0);

    // A model that names its passes keeps them past 48, in both forms.
    const HandSystem large = RandomSystem(rng, 40, 425, 1.0f);
    for (int vector : {0, 1}) {
        HandSystem s = large;
        BlockHolder<phSystemMatrixParam> scalar;
        BlockHolder<phSystemMatrixParamSSE> sse;
        phSolverBlock& block = vector ? static_cast<phSolverBlock&>(*sse) : *scalar;
        s.Load(block);
        SolveAll(block, 64, true);
        EXPECT_GT(block.m_iterations, 48) << vector;
        EXPECT_LE(block.m_iterations, 64 + 16) << vector;
    }
}

namespace {

// A well-conditioned random system whose answer is known: forces f* with a
// share of the rows at a bound, b = A f* + s with s pushing each of those
// rows outward (0 for the free rows), so f* is the one minimum. Loaded into
// the block, forces from clamp(0).
std::vector<float> LoadKnownAnswer(HandSystem& s, phSolverBlock& block, std::mt19937& rng) {
    s.Load(block);
    const int n = s.RowCount();
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> answer(static_cast<std::size_t>(n));
    std::vector<float> push(static_cast<std::size_t>(n), 0.0f);
    for (int i = 0; i < n; i++) {
        const phSolverRowBound& bound = block.m_bounds[i];
        const float pick = unit(rng), size = 1.0f + 4.0f * unit(rng);
        float f = 10.0f * (unit(rng) - 0.5f);
        if (bound.m_normalIndex == -2) {
            // Contact-like: half apart (held at 0, pulled away), half pressed.
            f = pick < 0.5f ? 0.0f : 5.0f * unit(rng);
            if (pick < 0.5f) push[i] = -size;
        } else if (bound.m_normalIndex == -3) {
            // Boxed: a third at each bound, pushed past it; a third inside.
            if (pick < 1.0f / 3.0f) {
                f = bound.m_lower;
                push[i] = -size;
            } else if (pick < 2.0f / 3.0f) {
                f = bound.m_upper;
                push[i] = size;
            } else {
                f = bound.m_lower + (bound.m_upper - bound.m_lower) * unit(rng);
            }
        }
        answer[i] = f;
    }
    // A f* = J M^-1 J^T f* + regulariser f*, slot by slot in double (the
    // dense A of a few thousand rows would cost the test seconds).
    std::vector<double> sums(static_cast<std::size_t>(s.BodyCount()) * 6, 0.0);
    auto halves = [&](int i, auto&& visit) {
        const phJacobian& J = block.m_J[i];
        visit(block.m_slots[i].m_body0, J.m_body0);
        visit(block.m_slots[i].m_body1, J.m_body1);
    };
    for (int i = 0; i < n; i++)
        halves(i, [&](int slot, const phJacobianPair& J) {
            for (int c = 0; c < 3; c++) {
                sums[slot * 6 + c] += static_cast<double>(J.m_linear[c]) * answer[i];
                sums[slot * 6 + 3 + c] += static_cast<double>(J.m_angular[c]) * answer[i];
            }
        });
    for (int i = 0; i < n; i++) {
        double sum = static_cast<double>(block.m_regulariser[i]) * answer[i];
        halves(i, [&](int slot, const phJacobianPair& J) {
            if (slot == 0) return;
            const double* t = &sums[slot * 6];
            const phMatrix& I = block.m_invInertia[slot];
            for (int c = 0; c < 3; c++) {
                sum += J.m_linear[c] * static_cast<double>(block.m_bodies[slot]->m_invMass.w) * t[c];
                sum += J.m_angular[c] * (I[c][0] * t[3] + I[c][1] * t[4] + I[c][2] * t[5]);
            }
        });
        block.m_b[i] = static_cast<float>(sum) + push[i];
        block.m_f[i] = std::min(std::max(0.0f, block.m_bounds[i].m_lower), block.m_bounds[i].m_upper);
    }
    return answer;
}

}  // namespace

TEST(PhSolver, ProjectedSweepsFindTheHeldRowsAndConvergeToTheKnownAnswer) {
    // A few sweeps from a cold start already put most rows that the answer
    // holds on their bound; many sweeps reach the answer. Both forms sweep
    // with the same sums: the same forces bit for bit.
    std::mt19937 rng(71);
    for (int trial = 0; trial < 6; trial++) {
        const int dynamic = 10 + 5 * trial, rows = 5 * dynamic;
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << rows << " rows");
        HandSystem s = RandomSystem(rng, dynamic, rows, 0.2f);
        HandSystem v = s;
        BlockHolder<phSystemMatrixParam> scalar;
        BlockHolder<phSystemMatrixParamSSE> vector;
        std::mt19937 pick(static_cast<unsigned>(trial));
        const std::vector<float> answer = LoadKnownAnswer(s, *scalar, pick);
        pick.seed(static_cast<unsigned>(trial));
        LoadKnownAnswer(v, *vector, pick);
        int atBound = 0, found = 0;
        scalar->ProjectedSweeps(rows, 4);
        vector->ProjectedSweeps(rows, 4);
        for (int i = 0; i < rows; i++) {
            ASSERT_EQ(scalar->m_f[i], vector->m_f[i]) << i;
            const phSolverRowBound& bound = scalar->m_bounds[i];
            EXPECT_GE(scalar->m_f[i], bound.m_lower) << i;
            EXPECT_LE(scalar->m_f[i], bound.m_upper) << i;
            if (answer[i] != bound.m_lower && answer[i] != bound.m_upper) continue;
            atBound++;
            if (scalar->m_f[i] == answer[i]) found++;
        }
        EXPECT_GT(atBound, rows / 6);
        EXPECT_GE(found, atBound * 9 / 10) << found << " of " << atBound;
        scalar->ProjectedSweeps(rows, 200);
        vector->ProjectedSweeps(rows, 200);
        for (int i = 0; i < rows; i++) {
            EXPECT_EQ(scalar->m_f[i], vector->m_f[i]) << i;
            EXPECT_NEAR(scalar->m_f[i], answer[i], 1e-3f * (1.0f + std::fabs(answer[i]))) << i;
            const phSolverRowBound& bound = scalar->m_bounds[i];
            if (answer[i] == bound.m_lower || answer[i] == bound.m_upper) {
                EXPECT_EQ(scalar->m_f[i], answer[i]) << i;
            }
        }
    }
}

TEST(PhSolver, ASweepIsGaussSeidelOverThreeInterleavedRuns) {
    // The sweep takes rows j, k + j, 2k + j together when they share no
    // body: against a plain Gauss-Seidel in that order (double, dense A)
    // over two sweeps, on islands of few bodies where rows share bodies
    // often, some rows with both halves on one body, and row counts that
    // leave the last run one or two short. A row that read its sums before
    // a row ahead of it on the same body had added its change would be off
    // by that coupling.
    std::mt19937 rng(83);
    for (int rows : {1, 2, 4, 5, 31, 64, 200}) {
        for (int dynamic : {3, 12}) {
            SCOPED_TRACE(testing::Message() << rows << " rows on " << dynamic << " bodies");
            HandSystem s = RandomSystem(rng, dynamic, rows, 1.0f);
            for (int i = 2; i < rows; i += 7) s.rows[i].s1 = s.rows[i].s0;
            BlockHolder<phSystemMatrixParamSSE> block;
            s.Load(*block);
            const int n = s.RowCount();
            for (int i = 0; i < n; i++)
                block->m_f[i] = std::min(std::max(0.0f, block->m_bounds[i].m_lower), block->m_bounds[i].m_upper);
            std::vector<double> f(block->m_f, block->m_f + n);
            const std::vector<double> A = s.DenseA(*block, n);
            const int k = (n + 2) / 3;
            for (int sweep = 0; sweep < 2; sweep++)
                for (int j = 0; j < k; j++)
                    for (int i = j; i < n; i += k) {
                        double r = block->m_b[i];
                        for (int c = 0; c < n; c++) r -= A[static_cast<std::size_t>(i) * n + c] * f[c];
                        const double next = f[i] + r * block->m_invDiagonal[i];
                        f[i] = std::min<double>(std::max<double>(next, block->m_bounds[i].m_lower),
                                                block->m_bounds[i].m_upper);
                    }
            block->ProjectedSweeps(n, 2);
            for (int i = 0; i < n; i++) EXPECT_NEAR(block->m_f[i], f[i], 1e-3 * (1.0 + std::fabs(f[i]))) << i;
        }
    }
}

TEST(PhSolver, ALargeIslandThatClampsAtOnceStartsFromSweepsAndKeepsToItsBudget) {
    // Islands of 1000 rows and more (fewer sweeps below 3000) whose first
    // step takes rows past their bounds: the model that sizes its budget by
    // the rows sweeps first, then takes 16 passes at most after the first;
    // both forms end within the bounds, with every held row exactly on its
    // bound, and agree. Over eighteen islands, six of each size, they bring
    // at least as many rows near the known answer as solves without the
    // sweeps on the same budget of 48 passes (a model naming 32 passes:
    // 32 + 16) bring there. One island alone is no judge: which rows land
    // within 1 % of the answer turns on rounding, and the two solves trade
    // places from island to island by up to 2 % of the rows. The sweeps'
    // gain is in the larger islands (about 1 % of their rows); on the
    // smallest the two come out even, the swept one in fewer passes, and
    // sweeps that did nothing would leave it 20 % short.
    struct Case {
        int dynamic, rows;
    } cases[] = {{180, 1100}, {400, 2400}, {540, 3200}};
    long allSwept[2] = {0, 0}, allPlain = 0;
    for (const Case& c : cases) {
        long swept[2] = {0, 0}, plain = 0, total = 0;
        for (unsigned seed = 73; seed < 79; seed++) {
            SCOPED_TRACE(testing::Message() << c.rows << " rows, seed " << seed);
            std::mt19937 rng(seed);
            const HandSystem base = RandomSystem(rng, c.dynamic, c.rows, 0.2f);
            std::vector<float> forces[2];
            // Solves the island with a model; the rows near the answer.
            auto solve = [&](phSolverBlock& block, int model, std::vector<float>* out) {
                HandSystem s = base;
                std::mt19937 pick(seed + 1000);
                const std::vector<float> answer = LoadKnownAnswer(s, block, pick);
                const int n = s.RowCount();
                const int free = SolveAll(block, model, false);
                int near = 0;
                if (out) out->resize(static_cast<std::size_t>(n));
                for (int i = 0; i < n; i++) {
                    const int row = static_cast<int>(block.m_forceRecord[i] - s.records.data());
                    const float f = block.m_f[i];
                    const phSolverRowBound& bound = block.m_bounds[i];
                    EXPECT_GE(f, bound.m_lower);
                    EXPECT_LE(f, bound.m_upper);
                    if (i >= free) {
                        EXPECT_TRUE(f == bound.m_lower || f == bound.m_upper) << i;
                    }
                    if (out) (*out)[static_cast<std::size_t>(row)] = f;
                    if (std::fabs(f - answer[static_cast<std::size_t>(row)]) <= 0.01f * (1.0f + std::fabs(f))) near++;
                }
                return near;
            };
            for (int vector : {0, 1}) {
                BlockHolder<phSystemMatrixParam> scalar;
                BlockHolder<phSystemMatrixParamSSE> sse;
                phSolverBlock& block = vector ? static_cast<phSolverBlock&>(*sse) : *scalar;
                swept[vector] += solve(block, 1, &forces[vector]);
                EXPECT_LE(block.m_iterations, 17) << (vector ? "SSE" : "scalar");
            }
            BlockHolder<phSystemMatrixParamSSE> unswept;
            plain += solve(*unswept, 32, nullptr);
            total += c.rows;
            for (std::size_t i = 0; i < forces[0].size(); i++)
                EXPECT_NEAR(forces[0][i], forces[1][i], 0.01f * (1.0f + std::fabs(forces[0][i]))) << i;
        }
        std::printf("%d rows, %ld over six islands: %ld near the answer (scalar), %ld (SSE), %ld without sweeps\n",
                    c.rows, total, swept[0], swept[1], plain);
        for (int vector : {0, 1}) allSwept[vector] += swept[vector];
        allPlain += plain;
    }
    EXPECT_GE(allSwept[0], allPlain) << "scalar";
    EXPECT_GE(allSwept[1], allPlain) << "SSE";
}

TEST(PhSolver, AfterItsSweepsASolveStopsWhereItsResidualStallsAndKeepsItsPassesWhileItFalls) {
    // Islands of 1100 to 3200 rows that sweep first. With six rows a body
    // the conjugate gradient falls to the goal after the sweeps, and the
    // stop leaves the solve as it was, bit for bit. With twelve (as many
    // rows again as the bodies can answer, the way a pile's contact points
    // outnumber its boxes' freedoms) the largest residual stalls above the
    // goal while the held rows change, and the stop ends the solve passes
    // early (about 30 % fewer passes), every row within its bounds and the
    // energy within 1 % of where the whole budget takes it; both forms stop
    // at the same pass.
    struct Case {
        int rowsPerBody;
        float coupling;
        bool converges;
    } cases[] = {{6, 0.5f, true}, {12, 0.5f, false}, {12, 1.0f, false}};
    unsigned seeds = 2;
    if (kUnderSanitizer) seeds = 1;
    for (const Case& c : cases) {
        int stoppedPasses = 0, fullPasses = 0;
        for (int rows : {1100, 2400, 3200}) {
            for (unsigned seed = 73; seed < 73 + seeds; seed++) {
                SCOPED_TRACE(testing::Message() << rows << " rows, " << c.rowsPerBody << " a body, coupling "
                                                << c.coupling << ", seed " << seed);
                std::mt19937 rng(seed);
                const HandSystem base = RandomSystem(rng, rows / c.rowsPerBody, rows, c.coupling);
                struct Outcome {
                    int passes, free;
                    double energy, maxR;
                    std::vector<float> forces;  // in the order of the rows as built
                };
                auto solve = [&](phSolverBlock& block, int stallPasses) {
                    HandSystem s = base;
                    block.m_stallPasses = stallPasses;
                    std::mt19937 pick(seed + 1000);
                    LoadKnownAnswer(s, block, pick);
                    Outcome out{0, SolveAll(block, 1, false), 0.0, 0.0, std::vector<float>(rows)};
                    out.passes = block.m_iterations;
                    const std::vector<double> r = s.TrueResidual(block, rows);
                    for (int i = 0; i < rows; i++) {
                        const phSolverRowBound& bound = block.m_bounds[i];
                        EXPECT_GE(block.m_f[i], bound.m_lower) << i;
                        EXPECT_LE(block.m_f[i], bound.m_upper) << i;
                        // 1/2 f A f - b f, from r = b - A f.
                        out.energy += 0.5 * block.m_f[i] * (-r[i] - static_cast<double>(block.m_b[i]));
                        if (i < out.free) out.maxR = std::max(out.maxR, std::fabs(r[i]));
                        out.forces[static_cast<std::size_t>(block.m_forceRecord[i] - s.records.data())] = block.m_f[i];
                    }
                    return out;
                };
                BlockHolder<phSystemMatrixParam> scalar;
                BlockHolder<phSystemMatrixParamSSE> sse, full;
                const Outcome stopped[2] = {solve(*scalar, phSolverBlock::kStallPasses),
                                            solve(*sse, phSolverBlock::kStallPasses)};
                const Outcome whole = solve(*full, 0);
                ASSERT_GT(whole.passes, 1) << "the island did not sweep";
                EXPECT_EQ(stopped[0].passes, stopped[1].passes);
                for (std::size_t i = 0; i < whole.forces.size(); i++)
                    ASSERT_NEAR(stopped[0].forces[i], stopped[1].forces[i], 0.01f * (1.0f + std::fabs(whole.forces[i])))
                        << i;
                if (c.converges) {
                    EXPECT_LE(whole.maxR, kGoal + 1e-3);
                    EXPECT_EQ(stopped[1].passes, whole.passes);
                    EXPECT_EQ(stopped[1].forces, whole.forces);
                } else {
                    EXPECT_LE(stopped[1].passes, whole.passes);
                    EXPECT_LE(std::fabs(stopped[1].energy - whole.energy), 0.01 * std::fabs(whole.energy));
                }
                stoppedPasses += stopped[1].passes;
                fullPasses += whole.passes;
            }
        }
        std::printf("%d rows a body, coupling %.1f: %d passes with the stop, %d without\n", c.rowsPerBody,
                    static_cast<double>(c.coupling), stoppedPasses, fullPasses);
        if (!c.converges) {
            EXPECT_LE(stoppedPasses, fullPasses * 4 / 5);
        }
    }
}

TEST(PhSolver, AnIslandSettlingTowardsSleepKeepsItsWholeBudgetThroughAStall) {
    // The stalling islands of the test above, their bodies now allowed to
    // fall asleep. While every one of them moves under four times the speed
    // and spin its at-rest test allows (the tenths of its freeze
    // thresholds) the solve runs its whole budget, bit for bit as with the
    // stop off, so the island's last bodies come to rest as calm as they
    // would; one body past that, or one that is kept awake, and the solve
    // ends bit for bit as that of an island whose bodies may not sleep.
    struct Case {
        const char* name;
        float speed, spin;  // of the last body, in at-rest speeds
        bool keptAwake;     // the last body may not fall asleep
        bool stops;
    } cases[] = {
        {"all slow", 3.0f, 3.0f, false, false},
        {"one sliding", 5.0f, 0.0f, false, true},
        {"one spinning", 0.0f, 5.0f, false, true},
        {"one kept awake", 1.0f, 1.0f, true, true},
    };
    struct Outcome {
        int passes;
        std::vector<float> forces;  // in the order of the rows as built
    };
    int stoppedEarly = 0;
    for (int rows : {1100, 2400, 3200}) {
        std::mt19937 rng(73);
        const HandSystem base = RandomSystem(rng, rows / 12, rows, 0.5f);
        // c null: no body may sleep (the flags of a bare island).
        auto solve = [&](phSolverBlock& block, int stallPasses, const Case* c) {
            HandSystem s = base;
            const float atRest = 0.001f;  // the tenths, squared as the world's defaults
            std::mt19937 turn(5);
            std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
            for (int k = 1; c && k < s.BodyCount(); k++) {
                phBody& body = s.bodies[static_cast<std::size_t>(k)];
                const bool last = k == s.BodyCount() - 1;
                body.m_flags = (last && c->keptAwake) ? 0 : phBody::kAutoFreeze;
                body.m_sleepSpeedLow = atRest;
                body.m_sleepOmegaLow = atRest;
                phVector d(unit(turn), unit(turn), unit(turn), 0.0f);
                d = d.Scale(1.0f / std::sqrt(d.Dot(d)));
                body.m_veloc = d.Scale((last ? c->speed : 3.0f) * std::sqrt(atRest));
                body.m_omega = d.Scale((last ? c->spin : 3.0f) * std::sqrt(atRest));
            }
            block.m_stallPasses = stallPasses;
            std::mt19937 pick(1073);
            LoadKnownAnswer(s, block, pick);
            SolveAll(block, 1, false);
            Outcome out{block.m_iterations, std::vector<float>(static_cast<std::size_t>(rows))};
            for (int i = 0; i < rows; i++)
                out.forces[static_cast<std::size_t>(block.m_forceRecord[i] - s.records.data())] = block.m_f[i];
            return out;
        };
        for (int vector : {0, 1}) {
            auto run = [&](int stallPasses, const Case* c) {
                if (vector) {
                    BlockHolder<phSystemMatrixParamSSE> block;
                    return solve(*block, stallPasses, c);
                }
                BlockHolder<phSystemMatrixParam> block;
                return solve(*block, stallPasses, c);
            };
            const Outcome awake = run(phSolverBlock::kStallPasses, nullptr);
            const Outcome whole = run(0, nullptr);
            if (awake.passes < whole.passes) stoppedEarly++;
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << rows << " rows, " << c.name << (vector ? ", SSE" : ", scalar"));
                const Outcome got = run(phSolverBlock::kStallPasses, &c);
                const Outcome& want = c.stops ? awake : whole;
                EXPECT_EQ(got.passes, want.passes);
                EXPECT_EQ(got.forces, want.forces);
            }
        }
    }
    // The stop must have had something to do: islands that stall.
    EXPECT_GE(stoppedEarly, 2);
}
