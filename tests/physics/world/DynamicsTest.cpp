// The dynamics step on jointed scenes: pendulums keep their lengths under
// both solver forms, the two forms step the same scenes alike, bodies are
// integrated once per update, rows without a body 1 never bring in what the
// joint left in body 1's half, the processor's floating-point mode
// comes back as it was, and an island larger than the solver block takes
// its heap room once.
#include "physics/TestWorld.h"
#include "physics/world/TestJoint.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// A ball of unit mass at the point, falling under gravity.
DynBody* Bob(const DynWorld* world, float x, float y, float z) {
    DynCollision* shape = DynCreateSphere(world, 0.1f, 0.1f, 0.1f, nullptr);
    DynBody* body = DynCreateBody(world, shape);
    DynReleaseCollision(world, shape);
    DynBodySetMassMatrix(body, 1.0f, 0.004f, 0.004f, 0.004f);
    PlaceBody(body, x, y, z);
    DynBodySetForceAndTorqueCallback(body, FallUnderGravity);
    DynBodySetAutoFreeze(body, 0);
    return body;
}

phVector Position(const DynBody* body) { return Ph(body)->m_matrix.m_posit; }

float Distance(const phVector& a, const phVector& b) {
    phVector d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

}  // namespace

TEST(PhDynamics, PendulumsKeepTheirLengthsInBothForms) {
    for (int architecture : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "architecture " << architecture);
        TestWorld world(architecture, 1);
        // A single pendulum from the origin, released level; a double
        // pendulum beside it, its second bob hung from the first one's
        // centre.
        DynBody* single = Bob(world, 1.0f, 0.0f, 0.0f);
        TestJoint* pivot = TestJoint::Attach(world, Ph(single), nullptr, BallRows);
        pivot->m_local0 = phVector(-1.0f, 0.0f, 0.0f, 1.0f);
        pivot->m_local1 = phVector(0.0f, 0.0f, 0.0f, 1.0f);
        DynBody* upper = Bob(world, 1.0f, 0.0f, 5.0f);
        DynBody* lower = Bob(world, 2.0f, 0.0f, 5.0f);
        TestJoint* top = TestJoint::Attach(world, Ph(upper), nullptr, BallRows);
        top->m_local0 = phVector(-1.0f, 0.0f, 0.0f, 1.0f);
        top->m_local1 = phVector(0.0f, 0.0f, 5.0f, 1.0f);
        TestJoint* link = TestJoint::Attach(world, Ph(lower), Ph(upper), BallRows);
        link->m_local0 = phVector(-1.0f, 0.0f, 0.0f, 1.0f);

        float lowest = 0.0f, highestLater = -1.0f, leftmost = 1.0f;
        float worstSingle = 0.0f, worstTop = 0.0f, worstLink = 0.0f;
        for (int step = 0; step < 600; step++) {  // 10 s
            DynUpdate(world, 1.0f / 60.0f);
            const phVector p = Position(single);
            worstSingle = std::max(worstSingle, std::fabs(Distance(p, phVector(0, 0, 0, 1)) - 1.0f));
            worstTop = std::max(worstTop, std::fabs(Distance(Position(upper), phVector(0, 0, 5, 1)) - 1.0f));
            worstLink = std::max(worstLink, std::fabs(Distance(Position(lower), Position(upper)) - 1.0f));
            lowest = std::min(lowest, p.y);
            leftmost = std::min(leftmost, p.x);
            if (step > 60) highestLater = std::max(highestLater, p.y);
            ASSERT_TRUE(std::isfinite(Position(lower).x));
        }
        // Released level at one step a frame the rods stretch by a couple of
        // centimetres at the bottom of the swing: the rows hold them with
        // their spring alone, with no centripetal push that would feed energy.
        EXPECT_LT(worstSingle, 0.025f);
        EXPECT_LT(worstTop, 0.03f);
        EXPECT_LT(worstLink, 0.04f);
        // It swings through the bottom to the other side, and never above
        // where it was let go.
        EXPECT_LT(lowest, -0.98f);
        EXPECT_LT(leftmost, -0.5f);
        EXPECT_LT(highestLater, 0.02f);
    }
}

namespace {

// A chain of `count` bobs hung from a global point, each one `spacing`
// further along the direction; returns the bobs.
std::vector<DynBody*> Chain(const DynWorld* world, int count, const phVector& top, const phVector& direction) {
    std::vector<DynBody*> bobs;
    phBody* previous = nullptr;
    for (int i = 1; i <= count; i++) {
        phVector at = top + direction.Scale(static_cast<float>(i));
        DynBody* bob = Bob(world, at.x, at.y, at.z);
        TestJoint* joint = TestJoint::Attach(world, Ph(bob), previous, BallRows);
        joint->m_local0 = phVector(-direction.x, -direction.y, -direction.z, 1.0f);
        joint->m_local1 = previous ? phVector(0.0f, 0.0f, 0.0f, 1.0f) : top;
        previous = Ph(bob);
        bobs.push_back(bob);
    }
    return bobs;
}

bool SameMatrix(const DynBody* a, const DynBody* b) {
    return std::memcmp(&Ph(a)->m_matrix, &Ph(b)->m_matrix, sizeof(phMatrix)) == 0 &&
           std::memcmp(&Ph(a)->m_veloc, &Ph(b)->m_veloc, sizeof(phVector)) == 0;
}

}  // namespace

TEST(PhDynamics, ScalarAndVectorFormsStepScenesAlike) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int trial = 0; trial < 12; trial++) {
        // One bob gives three rows (all free: the forms agree bit for bit);
        // longer chains agree within rounding over a second (a chain of six
        // solved in two passes lets rounding grow to a few millimetres).
        const int count = 1 + trial % 6;
        phVector direction(unit(rng), unit(rng), unit(rng), 0.0f);
        direction = direction.Normalized();
        // The vector form is the world's own.
        TestWorld scalar(0, trial % 3), vector(-1, trial % 3);
        ASSERT_EQ(scalar->m_solverArchitecture, 0);
        ASSERT_EQ(vector->m_solverArchitecture, 1);
        std::vector<DynBody*> a = Chain(scalar, count, phVector(0, 0, 0, 1), direction);
        std::vector<DynBody*> b = Chain(vector, count, phVector(0, 0, 0, 1), direction);
        for (int step = 0; step < 60; step++) {
            DynUpdate(scalar, 1.0f / 60.0f);
            DynUpdate(vector, 1.0f / 60.0f);
        }
        for (int i = 0; i < count; i++) {
            SCOPED_TRACE(testing::Message() << "trial " << trial << " bob " << i << " of " << count);
            if (count == 1) {
                EXPECT_TRUE(SameMatrix(a[i], b[i]));
            }
            EXPECT_LT(Distance(Position(a[i]), Position(b[i])), count < 6 ? 1e-3f : 4e-3f);
        }
    }
}

namespace {

// Ball rows that leave poison in body 1's half, as a joint without a body 1
// may: the solver must not read it.
int PoisonedBallRows(TestJoint& joint, phJointRowParams& params) {
    int rows = BallRows(joint, params);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < rows; i++) {
        params.m_jacobian[i].m_body1.m_linear = phVector(nan, 1e30f, -1e30f, nan);
        params.m_jacobian[i].m_body1.m_angular = phVector(std::numeric_limits<float>::infinity(), nan, 1e38f, 7.0f);
    }
    return rows;
}

}  // namespace

TEST(PhDynamics, RowsWithoutABody1IgnoreWhatTheJointLeftInItsHalf) {
    for (int architecture : {0, 1}) {
        TestWorld clean(architecture), poisoned(architecture);
        DynBody* a = Bob(clean, 1.0f, 0.0f, 0.0f);
        DynBody* b = Bob(poisoned, 1.0f, 0.0f, 0.0f);
        TestJoint::Attach(clean, Ph(a), nullptr, BallRows)->m_local0 = phVector(-1, 0, 0, 1);
        TestJoint::Attach(poisoned, Ph(b), nullptr, PoisonedBallRows)->m_local0 = phVector(-1, 0, 0, 1);
        for (int step = 0; step < 120; step++) {
            DynUpdate(clean, 1.0f / 60.0f);
            DynUpdate(poisoned, 1.0f / 60.0f);
        }
        EXPECT_TRUE(std::isfinite(Position(b).x) && std::isfinite(Position(b).y));
        EXPECT_TRUE(SameMatrix(a, b)) << "architecture " << architecture;
    }
}

namespace {

struct Mxcsr {
    static inline unsigned seen = 0;
};

}  // namespace

TEST(PhDynamics, TheVectorFormFlushesDenormalsAndGivesTheCallersModeBack) {
    const unsigned original = _mm_getcsr();
    const unsigned modes[] = {original & ~0x8040u, original | 0x8000u, (original & ~0x8000u) | 0x0040u};
    for (unsigned mode : modes) {
        WorldHolder world;
        DynBody* body = Bob(world, 0.0f, 0.0f, 0.0f);
        // A joint so that an island with rows is solved too.
        TestJoint::Attach(world, Ph(body), nullptr, BallRows);
        _mm_setcsr(mode);
        DynUpdate(world, 1.0f / 60.0f);
        const unsigned after = _mm_getcsr();
        _mm_setcsr(original);
        // The control bits; the low six are sticky exception flags that any
        // arithmetic after the step may raise.
        EXPECT_EQ(after & ~0x3fu, mode & ~0x3fu);
    }
    // Callbacks called from the vector form's dynamics step run with
    // flush-to-zero set.
    WorldHolder world;
    DynBody* body = Bob(world, 0.0f, 0.0f, 0.0f);
    DynBodySetTransformCallback(body, [](const DynBody*, const float*) { Mxcsr::seen = _mm_getcsr(); });
    _mm_setcsr(original & ~0x8000u);
    DynUpdate(world, 1.0f / 60.0f);
    _mm_setcsr(original);
    EXPECT_TRUE(Mxcsr::seen & 0x8000u);
}

namespace {

// Three angular rows held within +-0.001, as a weak limit would write them.
int WeakAngularRows(TestJoint& joint, phJointRowParams& params) {
    const phVector axes[3] = {phVector(1, 0, 0, 0), phVector(0, 1, 0, 0), phVector(0, 0, 1, 0)};
    for (int i = 0; i < 3; i++) {
        joint.SetAngularRow(i, params, axes[i], 1.0f, 0.0f, &joint.m_force[i]);
        params.m_bounds[i].m_lower = -0.001f;
        params.m_bounds[i].m_upper = 0.001f;
        params.m_bounds[i].m_normalIndex = -3;
    }
    return 3;
}

}  // namespace

TEST(PhDynamics, RowsBeyondAJointsRowLimitStartFromThePresetBounds) {
    // A joint that writes more rows than its row limit says, leaving their
    // bounds to the preset, after one that bounded those rows tightly: its
    // rows must not inherit the other joint's bounds.
    for (int architecture : {0, 1}) {
        TestWorld world(architecture);
        DynBody* bob = Bob(world, 1.0f, 0.0f, 0.0f);
        TestJoint::Attach(world, Ph(bob), nullptr, WeakAngularRows)->m_maxRows = 3;
        TestJoint* ball = TestJoint::Attach(world, Ph(bob), nullptr, BallRows);
        ball->m_local0 = phVector(-1.0f, 0.0f, 0.0f, 1.0f);
        ball->m_maxRows = 1;
        for (int step = 0; step < 120; step++) DynUpdate(world, 1.0f / 60.0f);
        EXPECT_NEAR(Distance(Position(bob), phVector(0, 0, 0, 1)), 1.0f, 0.02f) << "architecture " << architecture;
    }
}

TEST(PhDynamics, GyroscopicTermKeepsAFreeBodysAngularMomentum) {
    // A free body of unequal inertias (1, 2, 3) spun about a tilted axis,
    // with the gyroscopic term on: Euler's equations keep its angular
    // momentum I w (in world space) and its energy. The term with the other
    // sign feeds the tumble instead; without it the spin just stays put in
    // body axes and the momentum turns with the body.
    for (int architecture : {0, 1}) {
        TestWorld world(architecture);
        DynBody* body = MakeBoxBody(world, 1, 1, 1, 0.0f, 0, 0, 0);
        DynBodySetMassMatrix(body, 1.0f, 1.0f, 2.0f, 3.0f);
        DynBodySetAutoFreeze(body, 0);
        DynBodyCoriolisForcesMode(body, 1);
        DynBodySetLinearDamping(body, 0.0f);
        const float noDamping[3] = {0.0f, 0.0f, 0.0f};
        DynBodySetAngularDamping(body, noDamping);
        const float omega[3] = {0.3f, 2.0f, 0.3f};
        DynBodySetOmega(body, omega);
        auto momentum = [&]() {
            const phBody* b = Ph(body);
            phVector local = b->m_matrix.UnrotateVector(b->m_omega);
            return b->m_matrix.RotateVector(
                phVector(local.x * b->m_mass.x, local.y * b->m_mass.y, local.z * b->m_mass.z, 0.0f));
        };
        const phVector start = momentum();
        float worst = 0.0f;
        for (int step = 0; step < 300; step++) {
            DynUpdate(world, 1.0f / 60.0f);
            const phVector d = momentum() - start;
            worst = std::max(worst, std::sqrt(d.Dot(d)) / std::sqrt(start.Dot(start)));
        }
        EXPECT_LT(worst, 0.05f) << "architecture " << architecture;
    }
}

namespace {

int g_largeBlocks = 0;
void* CountingMalloc(int size) {
    if (size >= (1 << 20)) g_largeBlocks++;
    return std::malloc(static_cast<std::size_t>(size));
}

}  // namespace

TEST(PhDynamics, AnIslandBeyondTheSolverBlocksRoomTakesHeapRoomOnlyOnce) {
    // 600 bobs in a chain, each link held by ten ball joints: 601 body slots
    // and 18000 rows, more than the solver block holds. The first step
    // takes room from the heap; the world keeps it, and the next steps take
    // no more. The chain holds together all the while.
    for (int architecture : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "architecture " << architecture);
        TestWorld world(architecture, 1);
        SetWorldRoom(world, 500);
        const phVector along(0.3f, 0.0f, 0.0f, 0.0f);
        std::vector<DynBody*> bobs = Chain(world, 600, phVector(0.0f, 0.0f, 0.0f, 1.0f), along);
        for (std::size_t i = 1; i < bobs.size(); i++)
            for (int k = 0; k < 9; k++) {
                TestJoint* joint = TestJoint::Attach(world, Ph(bobs[i]), Ph(bobs[i - 1]), BallRows);
                joint->m_local0 = phVector(-along.x, 0.0f, 0.0f, 1.0f);
            }
        DynUpdate(world, 1.0f / 60.0f);
        EXPECT_NE(phDynWorld(world)->m_solverRowSpill, nullptr);
        EXPECT_NE(phDynWorld(world)->m_solverBodySpill, nullptr);

        g_largeBlocks = 0;
        phSetMemoryAllocators(CountingMalloc, nullptr);
        for (int step = 0; step < 3; step++) DynUpdate(world, 1.0f / 60.0f);
        phSetMemoryAllocators(nullptr, nullptr);
        EXPECT_EQ(g_largeBlocks, 0);
        for (std::size_t i = 1; i < bobs.size(); i++)
            EXPECT_NEAR(Distance(Position(bobs[i]), Position(bobs[i - 1])), 0.3f, 0.02f) << i;
    }
}
