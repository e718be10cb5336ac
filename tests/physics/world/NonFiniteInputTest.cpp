// Step inputs that are not finite numbers: the world keeps stepping.
#include "physics/world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// One update of a 60th of a second moves a body thrown along x.
void ExpectTheWorldSteps(const DynWorld* world, DynBody* body) {
    float before[16], after[16];
    DynBodyGetMatrix(body, before);
    DynUpdate(world, 1.0f / 60.0f);
    DynBodyGetMatrix(body, after);
    EXPECT_GT(after[12], before[12]);
    EXPECT_TRUE(std::isfinite(DynGetTimeStep(world)));
    EXPECT_GT(DynGetTimeStep(world), 0.0f);
}

}  // namespace

TEST(DynWorld, NonFiniteFrameRatesAndStepsKeepTheWorldStepping) {
    const struct {
        float rate, maxStep;
    } rates[] = {{kNaN, 1.0f / 60.0f}, {-kNaN, 1.0f / 60.0f}, {kInf, 0.001f}, {-kInf, 1.0f / 60.0f}};
    const float steps[] = {kNaN, kInf, -kInf, 1.0f / 60.0f};
    for (const auto& r : rates) {
        for (float step : steps) {
            SCOPED_TRACE(::testing::Message() << "rate " << r.rate << " step " << step);
            WorldHolder world;
            DynSetMinimumFrameRate(world, r.rate);
            EXPECT_EQ(world->m_maxTimeStep, r.maxStep);
            DynBody* body = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
            DynBodySetAutoFreeze(body, 0);
            const float v[3] = {3, 0, 0};
            DynBodySetVelocity(body, v);
            DynUpdate(world, step);
            ExpectTheWorldSteps(world, body);
        }
    }
}

TEST(DynWorld, WorldBoxWithANonFiniteCornerIsRefused) {
    WorldHolder world;
    DynBody* body = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
    const float lo[3] = {-50, -50, -50}, hi[3] = {50, 50, 50};
    DynSetWorldSize(world, lo, hi);
    for (float bad : {kNaN, kInf, -kInf}) {
        for (int corner = 0; corner < 6; corner++) {
            float badLo[3] = {-20, -20, -20}, badHi[3] = {20, 20, 20};
            (corner < 3 ? badLo : badHi)[corner % 3] = bad;
            DynSetWorldSize(world, badLo, badHi);
            EXPECT_EQ(world->m_broadPhase.m_worldSide, 100.0f);
            EXPECT_EQ(world->m_broadPhase.m_minBox.x, -50.0f);
        }
    }
    EXPECT_NE(Ph(body)->m_broadPhaseCell, nullptr);
    DynBodySetAutoFreeze(body, 0);
    const float v[3] = {3, 0, 0};
    DynBodySetVelocity(body, v);
    ExpectTheWorldSteps(world, body);
}
