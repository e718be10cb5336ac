// The gyroscopic (Coriolis) option on free bodies of unequal moments: with
// it on, a tilted spin keeps its energy (never more than it started with),
// its angular momentum in world axes, and the tumble of the middle axis;
// with it off the spin stays put in world axes.
#include "physics/world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

struct Spinner {
    DynBody* body;
    float start;  // kinetic energy at the start
    phVector momentum;
    float worstEnergy;    // highest energy over the start
    float worstMomentum;  // largest change of the momentum over its length
};

float Energy(const DynBody* body) {
    const phBody* b = Ph(body);
    const phVector l = b->m_matrix.UnrotateVector(b->m_omega);
    return 0.5f * (b->m_mass.x * l.x * l.x + b->m_mass.y * l.y * l.y + b->m_mass.z * l.z * l.z);
}

phVector Momentum(const DynBody* body) {
    const phBody* b = Ph(body);
    const phVector l = b->m_matrix.UnrotateVector(b->m_omega);
    return b->m_matrix.RotateVector(phVector(l.x * b->m_mass.x, l.y * b->m_mass.y, l.z * b->m_mass.z, 0.0f));
}

float Length(const phVector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// A free, undamped body with the shape's own moments for its mass, turned
// to a random attitude, its centre of mass at its origin.
DynBody* FreeBody(const DynWorld* world, DynCollision* shape, float mass, std::mt19937& rng, int index) {
    float inertia[3], origin[3];
    DynConvexCollisionCalculateInertia(shape, inertia, origin);
    DynBody* body = MakeBodyWith(world, shape, 0.0f, 10.0f * static_cast<float>(index), 0.0f, 0.0f);
    DynBodySetMassMatrix(body, mass, mass * inertia[0], mass * inertia[1], mass * inertia[2]);
    DynBodySetCentreOfMass(body, origin);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    phVector q(u(rng), u(rng), u(rng), u(rng));
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    const float x = q.x / n, y = q.y / n, z = q.z / n, w = q.w / n;
    // clang-format off
    const float m[16] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0,
                         2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0,
                         2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0,
                         10.0f * static_cast<float>(index), 0, 0, 1};
    // clang-format on
    DynBodySetMatrix(body, m);
    DynBodySetAutoFreeze(body, 0);
    DynBodySetLinearDamping(body, 0.0f);
    const float none[3] = {0.0f, 0.0f, 0.0f};
    DynBodySetAngularDamping(body, none);
    return body;
}

// A box, a hull of random points stretched along its axes and a cylinder,
// each of random size.
DynCollision* Shape(const DynWorld* world, int kind, std::mt19937& rng) {
    std::uniform_real_distribution<float> size(0.2f, 2.0f);
    if (kind == 0) return DynCreateBox(world, size(rng), size(rng), size(rng), nullptr);
    if (kind == 1) {
        const float a = size(rng), b = size(rng), c = size(rng);
        std::uniform_real_distribution<float> u(-0.5f, 0.5f);
        std::vector<float> points;
        for (int i = 0; i < 24; i++) {
            points.push_back(a * u(rng));
            points.push_back(b * u(rng));
            points.push_back(c * u(rng));
        }
        return DynCreateConvexHull(world, 24, points.data(), 3 * sizeof(float), nullptr);
    }
    return DynCreateCylinder(world, 0.5f * size(rng), size(rng), nullptr);
}

}  // namespace

TEST(Gyroscopic, TiltedSpinsNeverGainEnergyAndKeepTheirMomentum) {
    // Per rate and solver form, one world of free bodies (boxes, hulls and
    // cylinders of random sizes, spun at 0.5 to 20 rad/s about random
    // axes) stepped for two minutes with the option on. The explicit term
    // this replaced gained tens of times the spin's energy at 60 updates a
    // second. The implicit step may not gain; the momentum in world axes is
    // held over the first 10 s to within what the step's first-order turn
    // of the body leaves (up to 10 % for 20 rad/s at 60 updates a second,
    // under 1 % for slow spins; the backward step lost up to 70 % and four
    // fifths of the energy).
    std::mt19937 rng(54);
    for (int architecture : {0, 1}) {
        for (float rate : {60.0f, 150.0f, 240.0f}) {
            SCOPED_TRACE(testing::Message() << "architecture " << architecture << ", " << rate << " Hz");
            WorldHolder world;
            DynSetPlatformArchitecture(world, architecture);
            const float lo[3] = {-100, -100, -100}, hi[3] = {100, 100, 100};
            DynSetWorldSize(world, lo, hi);
            std::vector<Spinner> spinners;
            std::uniform_real_distribution<float> u(-1.0f, 1.0f), spin(0.5f, 20.0f), mass(0.2f, 5.0f);
            for (int i = 0; i < 6; i++) {
                DynBody* body = FreeBody(world, Shape(world, i % 3, rng), mass(rng), rng, i);
                DynBodyCoriolisForcesMode(body, 1);
                phVector axis(u(rng), u(rng), u(rng), 0.0f);
                axis = axis.Scale(spin(rng) / Length(axis));
                const float omega[3] = {axis.x, axis.y, axis.z};
                DynBodySetOmega(body, omega);
                spinners.push_back({body, Energy(body), Momentum(body), 0.0f, 0.0f});
            }
            const int steps = static_cast<int>(120.0f * rate);
            for (int step = 1; step <= steps; step++) {
                DynUpdate(world, 1.0f / rate);
                for (Spinner& s : spinners) {
                    s.worstEnergy = std::max(s.worstEnergy, Energy(s.body) / s.start - 1.0f);
                    if (step <= 10.0f * rate)
                        s.worstMomentum =
                            std::max(s.worstMomentum, Length(Momentum(s.body) - s.momentum) / Length(s.momentum));
                }
            }
            for (const Spinner& s : spinners) {
                EXPECT_LT(s.worstEnergy, 0.005f) << "body " << (&s - spinners.data());
                EXPECT_LT(s.worstMomentum, 0.12f) << "body " << (&s - spinners.data());
                EXPECT_GT(Energy(s.body), 0.5f * s.start) << "body " << (&s - spinners.data());
            }
        }
    }
}

TEST(Gyroscopic, ASpinAboutTheMiddleAxisTumbles) {
    // A spin mostly about the axis of the middle moment is unstable: the
    // body flips over and the spin about that axis turns round, in body
    // axes, at 60 and 240 updates a second and in both forms.
    for (int architecture : {0, 1}) {
        for (float rate : {60.0f, 240.0f}) {
            SCOPED_TRACE(testing::Message() << "architecture " << architecture << ", " << rate << " Hz");
            WorldHolder world;
            DynSetPlatformArchitecture(world, architecture);
            DynBody* body = MakeBoxBody(world, 1, 1, 1, 0.0f, 0, 0, 0);
            DynBodySetMassMatrix(body, 1.0f, 1.0f, 2.0f, 3.0f);
            DynBodySetAutoFreeze(body, 0);
            const float none[3] = {0.0f, 0.0f, 0.0f};
            DynBodySetAngularDamping(body, none);
            DynBodyCoriolisForcesMode(body, 1);
            const float omega[3] = {0.02f, 3.0f, 0.02f};
            DynBodySetOmega(body, omega);
            float lowest = 3.0f;
            for (int step = 0; step < static_cast<int>(10.0f * rate); step++) {
                DynUpdate(world, 1.0f / rate);
                const phBody* b = Ph(body);
                lowest = std::min(lowest, b->m_matrix.UnrotateVector(b->m_omega).y);
            }
            EXPECT_LT(lowest, -1.5f);
        }
    }
}

TEST(Gyroscopic, OffLeavesTheSpinInWorldAxesUntouched) {
    // Without the option there is no gyroscopic term: a free undamped body
    // of unequal moments keeps its world spin bit for bit, whatever its
    // attitude, while with the option on the same spin tumbles.
    std::mt19937 rng(7);
    for (int architecture : {0, 1}) {
        for (int mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "architecture " << architecture << ", option " << mode);
            WorldHolder world;
            DynSetPlatformArchitecture(world, architecture);
            DynBody* body = FreeBody(world, Shape(world, 0, rng), 2.0f, rng, 0);
            DynBodySetMassMatrix(body, 2.0f, 0.5f, 1.0f, 2.0f);
            DynBodyCoriolisForcesMode(body, mode);
            const float omega[3] = {1.0f, 4.0f, -2.0f};
            DynBodySetOmega(body, omega);
            for (int step = 0; step < 600; step++) DynUpdate(world, 1.0f / 60.0f);
            float now[3];
            DynBodyGetOmega(body, now);
            const bool same = now[0] == omega[0] && now[1] == omega[1] && now[2] == omega[2];
            EXPECT_EQ(same, mode == 0);
        }
    }
}
