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
    // The position sits in elements 12 to 14 of the matrix, so index 12 is x. The caller must have
    // set the body moving towards +x and kept it from freezing, or the comparison below fails.
    float before[16], after[16];
    DynBodyGetMatrix(body, before);
    DynUpdate(world, 1.0f / 60.0f);
    DynBodyGetMatrix(body, after);
    // A comparison with NaN is false, so this also fails when the position itself has become NaN.
    EXPECT_GT(after[12], before[12]);
    EXPECT_TRUE(std::isfinite(DynGetTimeStep(world)));
    EXPECT_GT(DynGetTimeStep(world), 0.0f);
}

}  // namespace

// Runs four rates against four steps, each pair in its own world, so no bad value carries over
// into the next of the 16 runs.
TEST(DynWorld, NonFiniteFrameRatesAndStepsKeepTheWorldStepping) {
    const struct {
        // maxStep is the longest step the world must hold after being given that rate: 1/60 s for
        // each of the four.
        float rate, maxStep;
    } rates[] = {{kNaN, 1.0f / 60.0f}, {-kNaN, 1.0f / 60.0f}, {kInf, 1.0f / 60.0f}, {-kInf, 1.0f / 60.0f}};
    // The last step is an ordinary one, which tests a bad rate on its own.
    const float steps[] = {kNaN, kInf, -kInf, 1.0f / 60.0f};
    for (const auto& r : rates) {
        for (float step : steps) {
            SCOPED_TRACE(::testing::Message() << "rate " << r.rate << " step " << step);
            WorldHolder world;
            DynSetMinimumFrameRate(world, r.rate);
            // The comparison is exact, and a NaN limit would fail it too, since NaN equals
            // nothing.
            EXPECT_EQ(world->m_maxTimeStep, r.maxStep);
            DynBody* body = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
            // A body put to sleep would stand still and fail the check that x grows.
            DynBodySetAutoFreeze(body, 0);
            const float v[3] = {3, 0, 0};
            DynBodySetVelocity(body, v);
            // The bad step comes first. The helper reads its starting position only afterwards, so
            // the test demands nothing of how far this step moves the body, only that the next
            // normal one still works.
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
            // Corners 0 to 2 spoil x, y, z of the low corner and 3 to 5 those of the high one:
            // corner 4 sets badHi[1]. The good components are 20, not 50, so a box taken over in
            // part would show as a changed side or minimum.
            float badLo[3] = {-20, -20, -20}, badHi[3] = {20, 20, 20};
            (corner < 3 ? badLo : badHi)[corner % 3] = bad;
            DynSetWorldSize(world, badLo, badHi);
            // The side is still 50 - (-50) = 100 from the valid box; the refused one would have
            // measured 40.
            EXPECT_EQ(world->m_broadPhase.m_worldSide, 100.0f);
            EXPECT_EQ(world->m_broadPhase.m_minBox.x, -50.0f);
        }
    }
    // The body must still be filed in the broad phase after the 18 refused calls.
    EXPECT_NE(Ph(body)->m_broadPhaseCell, nullptr);
    DynBodySetAutoFreeze(body, 0);
    const float v[3] = {3, 0, 0};
    DynBodySetVelocity(body, v);
    ExpectTheWorldSteps(world, body);
}

namespace {

// Every body setter that takes numbers, handed one that is not finite.
struct BadCall {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and get the
    // bad number as an argument.
    void (*call)(const DynBody* body, float bad);
};

// Each entry spoils one number and leaves the rest usable. Where those differ from the body's
// state, as with a height of 5 against its start at 3, a call that is only partly refused moves it
// away from its twin.
const BadCall kBadCalls[] = {
    {"matrix position",
     [](const DynBody* b, float bad) {
         float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, bad, 0, 1};
         DynBodySetMatrix(b, m);
     }},
    {"matrix axis",
     [](const DynBody* b, float bad) {
         float m[16] = {1, bad, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 5, 0, 1};
         DynBodySetMatrix(b, m);
     }},
    {"matrix of a joined group",
     [](const DynBody* b, float bad) {
         // The test makes no joints, so the group here is the one body.
         float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, bad, 0, 2, 5, 0, 1};
         DynBodySetMatrixRecursive(b, m);
     }},
    {"velocity",
     [](const DynBody* b, float bad) {
         const float v[3] = {1, bad, 0};
         DynBodySetVelocity(b, v);
     }},
    {"omega",
     [](const DynBody* b, float bad) {
         const float w[3] = {0, 0, bad};
         DynBodySetOmega(b, w);
     }},
    {"force",
     [](const DynBody* b, float bad) {
         const float f[3] = {bad, 0, 0};
         DynBodySetForce(b, f);
     }},
    {"added force",
     [](const DynBody* b, float bad) {
         const float f[3] = {0, bad, 0};
         DynBodyAddForce(b, f);
     }},
    {"torque",
     [](const DynBody* b, float bad) {
         const float t[3] = {0, 0, bad};
         DynBodySetTorque(b, t);
     }},
    {"added torque",
     [](const DynBody* b, float bad) {
         const float t[3] = {bad, 0, 0};
         DynBodyAddTorque(b, t);
     }},
    {"impulse",
     [](const DynBody* b, float bad) {
         const float dv[3] = {0, bad, 0}, at[3] = {0, 5, 0};
         DynAddBodyImpulse(b, dv, at);
     }},
    {"impulse point",
     [](const DynBody* b, float bad) {
         // The velocity change is valid here and only the point is bad, so applying the impulse
         // anyway would throw the body upwards.
         const float dv[3] = {0, 1, 0}, at[3] = {0, bad, 0};
         DynAddBodyImpulse(b, dv, at);
     }},
    {"mass", [](const DynBody* b, float bad) { DynBodySetMassMatrix(b, bad, 1, 1, 1); }},
    {"inertia", [](const DynBody* b, float bad) { DynBodySetMassMatrix(b, 1, 1, bad, 1); }},
    {"centre of mass",
     [](const DynBody* b, float bad) {
         const float c[3] = {0, bad, 0};
         DynBodySetCentreOfMass(b, c);
     }},
    {"linear damping", [](const DynBody* b, float bad) { DynBodySetLinearDamping(b, bad); }},
    {"angular damping",
     [](const DynBody* b, float bad) {
         const float d[3] = {0.1f, bad, 0.1f};
         DynBodySetAngularDamping(b, d);
     }},
};

bool AllFinite(const float* v, int n) {
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// Adds to the force instead of setting it, so the bad call that follows in the callback case must
// leave this weight standing.
void Gravity(const DynBody* body) {
    const float f[3] = {0, -9.8f, 0};
    DynBodyAddForce(body, f);
}

}  // namespace

// A number that is not finite handed to a body is refused: the body keeps
// the state it had and goes on moving as if the call was never made, both
// when the call comes between updates and from its own force callback.
TEST(DynBody, NonFiniteStateIsRefused) {
    // The force callback is a captureless lambda and can reach the current case only through
    // statics. They must be set before the first update that runs it.
    static const BadCall* current = nullptr;
    static float currentBad = 0.0f;
    for (int architecture : {0, 1})
        for (const BadCall& c : kBadCalls)
            for (float bad : {kNaN, kInf, -kInf})
                for (bool inCallback : {false, true}) {
                    SCOPED_TRACE(::testing::Message() << c.name << " " << bad << (inCallback ? " in callback" : "")
                                                      << " solver " << architecture);
                    WorldHolder world, twin;
                    DynBody* bodies[2];
                    int k = 0;
                    // The order matters: bodies[0] belongs to world and gets the bad number,
                    // bodies[1] belongs to twin and never does.
                    for (const DynWorld* w : {world.get(), twin.get()}) {
                        DynSetPlatformArchitecture(w, architecture);
                        MakeBoxBody(w, 10, 1, 10, 0, 0, -0.5f, 0);  // a floor
                        // The floor's top is at 0 and the box is 1 high, so it falls from 3 to
                        // rest at 0.5: 2.5 m, about 0.71 s or 43 steps. The 120 steps below
                        // therefore cover both free flight and contact.
                        DynBody* body = MakeBoxBody(w, 1, 1, 1, 1, 0, 3, 0);
                        DynBodySetAutoFreeze(body, 0);
                        const float v[3] = {1, 0, 0.5f}, spin[3] = {0, 2, 0};
                        DynBodySetVelocity(body, v);
                        DynBodySetOmega(body, spin);
                        DynBodySetForceAndTorqueCallback(body, Gravity);
                        bodies[k++] = body;
                    }
                    current = &c;
                    currentBad = bad;
                    if (inCallback) {
                        // Replaces the callback of the first body only. The bad call is then
                        // repeated as the updates run, each time after the weight was added.
                        DynBodySetForceAndTorqueCallback(bodies[0], [](const DynBody* body) {
                            Gravity(body);
                            current->call(body, currentBad);
                        });
                    } else {
                        c.call(bodies[0], bad);
                    }
                    for (int step = 0; step < 120; step++) {
                        DynUpdate(world, 1.0f / 60.0f);
                        DynUpdate(twin, 1.0f / 60.0f);
                    }
                    float m[16], twinM[16], v[3], w[3];
                    DynBodyGetMatrix(bodies[0], m);
                    DynBodyGetMatrix(bodies[1], twinM);
                    DynBodyGetVelocity(bodies[0], v);
                    DynBodyGetOmega(bodies[0], w);
                    if (!AllFinite(m, 16) || !AllFinite(v, 3) || !AllFinite(w, 3)) {
                        ADD_FAILURE() << "the body's state is no longer finite";
                        // Goes on to the next combination, so a broken state is reported once and
                        // not again for each matrix element.
                        continue;
                    }
                    // It moved just as the body that was never given the number.
                    for (int i = 0; i < 16; i++) EXPECT_NEAR(m[i], twinM[i], 1e-4f) << i;
                    // Read back in every case, though it matters most for the mass and inertia
                    // entries, which spoil exactly the two values compared here.
                    float mass, ixx, iyy, izz;
                    DynBodyGetMassMatrix(bodies[0], &mass, &ixx, &iyy, &izz);
                    EXPECT_EQ(mass, 1.0f);
                    EXPECT_EQ(iyy, 1.0f);
                }
}
