// Whole scenes with contacts, each run for ten simulated seconds under both
// solver forms: a box resting on a static box carries its weight and falls
// asleep; a stack of five boxes stands and falls asleep; a box on a slope
// sticks below its friction angle and slides above it; a body that starts
// touching a sleeping one wakes it in the same update; interlocked columns
// of boxes come to rest standing within three seconds.
#include "physics/SanitizerBuild.h"
#include "physics/world/WorldTestSupport.h"

#include "contacts/phContact.h"
#include "joints/phLink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/phMatrix.h"

namespace {

constexpr float kGravity = 9.8f;
constexpr float kStep = 1.0f / 60.0f;
constexpr int kTenSeconds = 600;

void Gravity(const DynBody* body) {
    float mass, ixx, iyy, izz;
    DynBodyGetMassMatrix(body, &mass, &ixx, &iyy, &izz);
    const float force[3] = {0.0f, -kGravity * mass, 0.0f};
    DynBodySetForce(body, force);
}

// A unit cube of the given mass under gravity.
DynBody* Crate(const DynWorld* world, float mass, float x, float y, float z) {
    DynBody* body = MakeBoxBody(world, 1, 1, 1, 0.0f, x, y, z);
    DynBodySetMassMatrix(body, mass, mass / 6.0f, mass / 6.0f, mass / 6.0f);
    DynBodySetForceAndTorqueCallback(body, Gravity);
    return body;
}

phVector Position(const DynBody* body) { return Ph(body)->m_matrix.m_posit; }
bool Asleep(const DynBody* body) { return !(Ph(body)->m_flags & phBody::kActive) && !Ph(body)->m_activeNode; }

// The contact joint between the two bodies, if they touch.
phContact* ContactBetween(const DynBody* a, const DynBody* b) {
    phLink* first = Ph(a)->m_firstLink;
    if (!first) return nullptr;
    phLink* link = first;
    do {
        if (link->m_joint->m_typeId == phConstraint::kContact && link->m_twin->m_body == Ph(b))
            return static_cast<phContact*>(link->m_joint);
        link = link->m_twin->m_next;
    } while (link != first);
    return nullptr;
}

// The sum of the normal forces of the contact's points that give rows.
float NormalForce(const phContact* contact) {
    float sum = 0.0f;
    int i = 0;
    for (auto* node = contact->GetFirst(); node && i < contact->m_rowCount; node = node->GetNext(), i++)
        sum += node->GetInfo().m_normalForce;
    return sum;
}

struct Wakes {
    static inline int count = 0;
    static void Record(const DynBody*, unsigned state) { count += state == 1; }
};

}  // namespace

TEST(Scenes, ABoxRestingOnAStaticBoxCarriesItsWeightAndSleeps) {
    for (int architecture : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "architecture " << architecture);
        WorldHolder world;
        DynSetPlatformArchitecture(world, architecture);
        DynSetSolverModel(world, 1);
        DynBody* floor = MakeBoxBody(world, 6, 1, 6, 0.0f, 0, 0, 0);
        const float mass = 2.0f;
        DynBody* crate = Crate(world, mass, 0.3f, 1.02f, -0.2f);
        phVector settled(0, 0, 0, 0);
        for (int step = 0; step < kTenSeconds; step++) {
            DynUpdate(world, kStep);
            if (step == 60) settled = Position(crate);
        }
        // The normal forces of the last solved step (the contact keeps them
        // while the box sleeps) carry m g.
        const phContact* contact = ContactBetween(crate, floor);
        ASSERT_NE(contact, nullptr);
        EXPECT_NEAR(NormalForce(contact), mass * kGravity, 0.01f * mass * kGravity);
        const phVector end = Position(crate);
        EXPECT_NEAR(end.y, 1.0f, 0.02f);
        EXPECT_LT(std::fabs(end.x - settled.x) + std::fabs(end.y - settled.y) + std::fabs(end.z - settled.z), 0.005f);
        EXPECT_NEAR(end.x, 0.3f, 0.01f);
        EXPECT_NEAR(end.z, -0.2f, 0.01f);
        EXPECT_TRUE(Asleep(crate));
    }
}

TEST(Scenes, AStackOfFiveBoxesStandsAndSleeps) {
    for (int architecture : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "architecture " << architecture);
        WorldHolder world;
        DynSetPlatformArchitecture(world, architecture);
        DynSetSolverModel(world, 1);
        MakeBoxBody(world, 10, 1, 10, 0.0f, 0, 0, 0);
        std::vector<DynBody*> stack;
        for (int i = 0; i < 5; i++) {
            // Slightly apart and a little off the column, as a player would
            // stack them.
            const float jitter = (i % 2 ? 0.02f : -0.02f);
            stack.push_back(Crate(world, 1.0f, jitter, 1.01f + 1.02f * static_cast<float>(i), -jitter));
        }
        for (int step = 0; step < kTenSeconds; step++) DynUpdate(world, kStep);
        for (int i = 0; i < 5; i++) {
            SCOPED_TRACE(testing::Message() << "box " << i);
            const phVector p = Position(stack[i]);
            EXPECT_NEAR(p.y, 1.0f + static_cast<float>(i), 0.03f);
            EXPECT_LT(std::fabs(p.x), 0.06f);
            EXPECT_LT(std::fabs(p.z), 0.06f);
            EXPECT_NEAR(Ph(stack[i])->m_matrix.m_up.y, 1.0f, 1e-3f);
            EXPECT_TRUE(Asleep(stack[i]));
        }
    }
}

TEST(Scenes, ABoxOnASlopeSticksBelowItsFrictionAngleAndSlidesAbove) {
    // Static friction 0.6, kinetic 0.4: the friction angle is 31 degrees.
    struct Case {
        float degrees;
        bool slides;
    } cases[] = {{10.0f, false}, {25.0f, false}, {29.0f, false}, {34.0f, true}, {45.0f, true}};
    for (int architecture : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "architecture " << architecture << ", " << c.degrees << " degrees");
            WorldHolder world;
            DynSetPlatformArchitecture(world, architecture);
            DynSetSolverModel(world, 1);
            const float lo[3] = {-400, -400, -400}, hi[3] = {400, 400, 400};
            DynSetWorldSize(world, lo, hi);
            const DynMaterialGroupID id = DynMaterialGetDefaultGroupID(world);
            DynMaterialSetDefaultFriction(world, id, id, 0.6f, 0.4f);
            const float angle = c.degrees * phDegToRad;
            // A long slab turned about z (down the slope is -x), the box near
            // its upper end.
            phMatrix turn = phEulerMatrix(0.0f, 0.0f, angle);
            turn.m_posit = phVector(0, 0, 0, 1);
            DynBody* slope = MakeBoxBody(world, 600, 1, 4, 0.0f, 0, 0, 0);
            DynBodySetMatrix(slope, &turn[0][0]);
            DynBody* crate = Crate(world, 1.0f, 0, 0, 0);
            phMatrix place = turn;
            place.m_posit = turn.m_front.Scale(250.0f) + turn.m_up.Scale(1.0f);
            place.m_posit.w = 1.0f;
            DynBodySetMatrix(crate, &place[0][0]);
            const phVector start = place.m_posit;
            for (int step = 0; step < kTenSeconds; step++) DynUpdate(world, kStep);
            const phVector end = Position(crate);
            const float along = (end - start).Dot(turn.m_front);
            if (c.slides) {
                // Kinetic friction: a = g (sin - 0.4 cos), against the
                // body's linear damping (0.00209 of the speed per step, a
                // rate k per second) for ten seconds; it starts under static
                // friction until it slides at 0.3.
                const double a = kGravity * (std::sin(angle) - 0.4 * std::cos(angle));
                const double k = -60.0 * std::log(1.0 - 0.00209), t = 10.0;
                const double expected = a / k * (t - (1.0 - std::exp(-k * t)) / k);
                EXPECT_NEAR(-along, expected, 0.08 * expected);
            } else {
                EXPECT_GT(along, -0.05f);
                EXPECT_TRUE(Asleep(crate));
            }
            // On the slope either way: not through it, not tumbling.
            EXPECT_NEAR((end - start).Dot(turn.m_up), 0.0f, 0.05f);
            EXPECT_NEAR(Ph(crate)->m_matrix.m_up.Dot(turn.m_up), 1.0f, 1e-2f);
        }
    }
}

TEST(Scenes, ABodyThatStartsTouchingASleepingOneWakesItInTheSameUpdate) {
    for (int architecture : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "architecture " << architecture);
        WorldHolder world;
        DynSetPlatformArchitecture(world, architecture);
        MakeBoxBody(world, 10, 1, 10, 0.0f, 0, 0, 0);
        DynBody* sleeper = Crate(world, 1.0f, 0, 1.0f, 0);
        for (int step = 0; step < 120 && !Asleep(sleeper); step++) DynUpdate(world, kStep);
        ASSERT_TRUE(Asleep(sleeper));
        DynBodySetAutoactiveCallback(sleeper, Wakes::Record);
        Wakes::count = 0;
        DynCollision* ball = DynCreateSphere(world, 0.3f, 0.3f, 0.3f, nullptr);
        DynBody* dropped = DynCreateBody(world, ball);
        DynReleaseCollision(world, ball);
        DynBodySetMassMatrix(dropped, 1.0f, 0.036f, 0.036f, 0.036f);
        DynBodySetForceAndTorqueCallback(dropped, Gravity);
        PlaceBody(dropped, 0.2f, 3.0f, 0.1f);
        bool touched = false;
        for (int step = 0; step < 120 && !touched; step++) {
            DynUpdate(world, kStep);
            touched = ContactBetween(dropped, sleeper) != nullptr;
            EXPECT_EQ(Wakes::count, touched ? 1 : 0) << "update " << step;
        }
        EXPECT_TRUE(touched);
    }
}

TEST(Scenes, InterlockedColumnsComeToRestStanding) {
    // Columns of ten unit boxes 1.05 apart, each box turned up to 0.3 rad
    // about the vertical so that it reaches into the next column: one island
    // of 2,000 to 4,000 rows in motion as the boxes settle, whose solves
    // sweep and then stall on the way (the solver stops those early). Both
    // forms still bring every box to rest in its place within 3 s: mean
    // speed 0.003-0.007 m/s and every box within 4.6 cm of its level, with
    // the stop or without it.
    struct Case {
        int columnsX, columnsZ;
    } cases[] = {{2, 5}, {4, 5}};
    int architectures = 2;
    if (kUnderSanitizer) architectures = 1;
    for (const Case& c : cases) {
        for (int architecture = 1; architecture >= 2 - architectures; architecture--) {
            SCOPED_TRACE(testing::Message()
                         << c.columnsX << " x " << c.columnsZ << " columns, architecture " << architecture);
            WorldHolder world;
            DynSetPlatformArchitecture(world, architecture);
            DynSetSolverModel(world, 1);
            MakeBoxBody(world, 40, 1, 40, 0.0f, 0, -0.5f, 0);
            std::mt19937 rng(23);
            std::uniform_real_distribution<float> turn(-0.3f, 0.3f);
            std::vector<DynBody*> boxes;
            std::vector<int> levels;
            for (int i = 0; i < c.columnsX; i++)
                for (int j = 0; j < c.columnsZ; j++)
                    for (int level = 0; level < 10; level++) {
                        DynBody* box = Crate(world, 1.0f, 0, 0, 0);
                        float m[16];
                        const float angles[3] = {0.0f, turn(rng), 0.0f};
                        DynSetEulerAngle(angles, m);
                        m[12] = 1.05f * (static_cast<float>(i) - 0.5f * static_cast<float>(c.columnsX - 1));
                        m[13] = 0.5f + 1.01f * static_cast<float>(level);
                        m[14] = 1.05f * (static_cast<float>(j) - 0.5f * static_cast<float>(c.columnsZ - 1));
                        DynBodySetMatrix(box, m);
                        boxes.push_back(box);
                        levels.push_back(level);
                    }
            for (int step = 0; step < 180; step++) DynUpdate(world, kStep);
            double speed = 0.0;
            for (std::size_t k = 0; k < boxes.size(); k++) {
                float v[3];
                DynBodyGetVelocity(boxes[k], v);
                speed += std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                EXPECT_NEAR(Position(boxes[k]).y, 0.5f + static_cast<float>(levels[k]), 0.06f) << "box " << k;
            }
            EXPECT_LT(speed / static_cast<double>(boxes.size()), 0.015);
        }
    }
}
