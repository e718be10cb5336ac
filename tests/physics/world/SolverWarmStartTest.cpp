// Warm starts of the two-solve friction model: the first solve (the normal
// rows alone) takes the friction rows' last forces as known, within the
// grip of the starting normal forces, so that a contact whose last forces
// still hold starts both solves at rest.
#include "physics/world/SolverTestSupport.h"

#include <gtest/gtest.h>

namespace {

// One body (unit mass and inertias) touching the ground at a point off its
// centre: a normal row up and a friction row along x (grip 0.5), which the
// point's lever arm couples (A = [[1.25, 0.25], [0.25, 1.25]]). Asked for
// 9.8 up and 1.0 along x, it holds with 8.0 and -0.8, well inside its grip.
HandSystem OffCentreContact() {
    HandSystem s(1);
    s.SetBody(1, 1.0f, 1.0f, 1.0f, 1.0f);
    HandRow normal{};
    normal.s0 = 1;
    normal.J[1] = 1.0f;  // linear y
    normal.J[5] = 0.5f;  // angular z: (0.5, -0.5, 0) x (0, 1, 0)
    normal.lower = 0.0f;
    normal.upper = 1.0e15f;
    normal.normalIndex = -2;
    normal.accel = 9.8f;
    HandRow friction{};
    friction.s0 = 1;
    friction.J[0] = 1.0f;  // linear x
    friction.J[5] = 0.5f;  // angular z: (0.5, -0.5, 0) x (1, 0, 0)
    friction.lower = -0.5f;
    friction.upper = 0.5f;
    friction.normalIndex = 0;
    friction.accel = 1.0f;
    s.rows = {normal, friction};
    return s;
}

template <class Block>
void CheckWarmStarts() {
    struct Case {
        float frictionRecord;
        bool settledAtOnce;
    } cases[] = {
        {-0.8f, true},     // last step's forces still hold: no pass at all
        {-100.0f, false},  // a stale record beyond the grip is taken at the grip, then solved
        {0.0f, false},     // no friction last step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "friction record " << c.frictionRecord);
        HandSystem s = OffCentreContact();
        BlockHolder<Block> block;
        s.Load(*block);
        block->m_frictionModel = 0;
        s.records = {8.0f, c.frictionRecord};
        block->CalculateReactionsForces();
        // The second solve's forces, as the body got them (within the
        // solver's residual goal).
        EXPECT_NEAR(s.bodies[1].m_accel.y, 8.0f, 0.1f);
        EXPECT_NEAR(s.bodies[1].m_accel.x, -0.8f, 0.1f);
        if (c.settledAtOnce) {
            // The normal row records the first solve's force.
            EXPECT_EQ(block->m_iterations, 0);
            EXPECT_NEAR(s.records[0], 8.0f, 1e-3f);
            EXPECT_NEAR(s.records[1], -0.8f, 1e-3f);
        } else {
            EXPECT_GT(block->m_iterations, 0);
        }
    }
}

TEST(PhSolverWarmStart, TheFirstSolveTakesTheFrictionRowsLastForcesAsKnown) {
    CheckWarmStarts<phSystemMatrixParam>();
    CheckWarmStarts<phSystemMatrixParamSSE>();
}

}  // namespace
