// Two-body stacks sliding down a slope past its friction angle, swept from
// a fixed seed: a box or hull cube base with a box a tenth narrower on it,
// of a tenth to three times the base's mass, 0.5 to 2 degrees past the
// angle, turned any way, at 60 and 150 Hz, in both solver forms. With one
// friction for every surface no body slides faster than a body alone,
// g (sin - mu cos): the base's friction never pulls the top down the slope
// harder than the floor holds the base back. Between the two moving bodies
// each point once took its friction along its own slip, the top's turning on
// the base grew step by step, and the top ran up to four times that rate and
// slid off. Still outside this sweep: stacks of three and tops heavier than
// three times the base at 60 Hz, where one case in fifty or so still sets
// the base turning on its floor; and the last tenth or so of a single
// slide's rate (the layers sink into one another as they slide and their
// normals tilt), which is why the bound is 1.3 times a free slide.
#include "physics/world/WorldTestSupport.h"

#include "core/phMatrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

phVector& StackGravity() {
    static phVector gravity(0.0f, -9.8f, 0.0f, 0.0f);
    return gravity;
}

void FallAlongStackGravity(const DynBody* body) {
    float mass, ixx, iyy, izz;
    DynBodyGetMassMatrix(body, &mass, &ixx, &iyy, &izz);
    const phVector& g = StackGravity();
    const float force[3] = {g.x * mass, g.y * mass, g.z * mass};
    DynBodySetForce(body, force);
}

DynCollision* MakeLayerShape(const DynWorld* world, bool hull, float width, float height) {
    if (!hull) return DynCreateBox(world, width, height, width, nullptr);
    std::vector<float> points;
    for (int i = 0; i < 8; i++) {
        points.push_back((i & 1 ? 0.5f : -0.5f) * width);
        points.push_back((i & 2 ? 0.5f : -0.5f) * height);
        points.push_back((i & 4 ? 0.5f : -0.5f) * width);
    }
    return DynCreateConvexHull(world, 8, points.data(), 3 * sizeof(float), nullptr);
}

TEST(StackSlide, NoLayerOfASlidingStackOutrunsAFreeSlide) {
    std::mt19937 random(5454);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    for (int i = 0; i < 48; i++) {
        const int layers = 2, architecture = i % 2, rate = (i / 2) % 2 ? 150 : 60;
        const bool hullBase = (i / 4) % 2 != 0;
        const float ratio = std::pow(10.0f, uniform(-1.0f, std::log10(3.0f)));
        const float mu = uniform(0.4f, 0.7f), past = uniform(0.5f, 2.0f), width = uniform(0.5f, 1.0f);
        const float across = uniform(0.0f, 360.0f) * phDegToRad, yaw = uniform(0.0f, 360.0f) * phDegToRad;
        const float height = width * uniform(0.1f, 0.2f);
        SCOPED_TRACE(testing::Message() << (hullBase ? "hull" : "box") << " base of " << width << " m, "
                                        << "box top of " << ratio << " times its mass, mu " << mu << ", " << past
                                        << " degree past, " << rate << " Hz, " << (architecture ? "SSE" : "scalar"));
        WorldHolder world;
        DynSetPlatformArchitecture(world, architecture);
        const float lo[3] = {-100, -100, -100}, hi[3] = {100, 100, 100};
        DynSetWorldSize(world, lo, hi);
        const DynMaterialGroupID id = DynMaterialGetDefaultGroupID(world);
        DynMaterialSetDefaultFriction(world, id, id, mu, mu);
        DynMaterialSetDefaultElasticity(world, id, id, 0.0f);
        MakeBoxBody(world, 60, 1, 60, 0.0f, 0, -0.5f, 0);
        // Down a level floor under gravity leaning the slope's way.
        const float angle = std::atan(mu) + past * phDegToRad;
        const phVector down(std::cos(across), 0.0f, std::sin(across), 0.0f);
        StackGravity() = (down.Scale(std::sin(angle)) - phVector(0, 1, 0, 0).Scale(std::cos(angle))).Scale(9.8f);
        std::vector<DynBody*> stack;
        float y = 0.0f;
        for (int layer = 0; layer < layers; layer++) {
            const float w = width * (1.0f - 0.1f * static_cast<float>(layer));
            DynBody* body =
                MakeBodyWith(world, MakeLayerShape(world, layer == 0 && hullBase, w, height), 0.0f, 0, 0, 0);
            const float mass = layer ? ratio : 1.0f;
            DynBodySetMassMatrix(body, mass, mass * (w * w + height * height) / 12.0f, mass * w * w / 6.0f,
                                 mass * (w * w + height * height) / 12.0f);
            DynBodySetForceAndTorqueCallback(body, FallAlongStackGravity);
            DynBodySetAutoFreeze(body, 0);
            const float noDamping[3] = {0, 0, 0};
            DynBodySetLinearDamping(body, 0.0f);
            DynBodySetAngularDamping(body, noDamping);
            phMatrix place = phEulerMatrix(0.0f, yaw, 0.0f);
            place.m_posit = phVector(0.0f, y + 0.5f * height, 0.0f, 1.0f);
            DynBodySetMatrix(body, &place[0][0]);
            y += height;
            stack.push_back(body);
        }
        std::vector<phVector> start;
        for (const DynBody* body : stack) start.push_back(Ph(body)->m_matrix.m_posit);
        // Up to 2 s, or until a body's centre comes near the edge of the one
        // under it: from there it tips off, and its fall is no slide. The
        // turning of each body on the one under it about the floor's normal
        // is watched on the way (friction only ever takes it away).
        std::vector<float> widths;
        for (int layer = 0; layer < layers; layer++)
            widths.push_back(width * (1.0f - 0.1f * static_cast<float>(layer)));
        float spin = 0.0f;
        int steps = 0;
        for (bool standing = true; standing && steps < 2 * rate; steps++) {
            DynUpdate(world, 1.0f / static_cast<float>(rate));
            for (std::size_t b = 1; b < stack.size(); b++) {
                const phBody* upper = Ph(stack[b]);
                const phBody* lower = Ph(stack[b - 1]);
                spin = std::max(spin, std::fabs(upper->m_omega.y - lower->m_omega.y));
                const phVector off = upper->m_matrix.m_posit - lower->m_matrix.m_posit;
                if (off.x * off.x + off.z * off.z > 0.35f * 0.35f * widths[b - 1] * widths[b - 1]) standing = false;
            }
        }
        const double t = static_cast<double>(steps) / rate;
        const double model = 0.5 * 9.8 * (std::sin(angle) - mu * std::cos(angle)) * t * t;
        EXPECT_LT(spin, 0.1f);
        for (std::size_t b = 0; b < stack.size(); b++) {
            const float along = (Ph(stack[b])->m_matrix.m_posit - start[b]).Dot(down);
            EXPECT_LT(along / model, 1.3) << "body " << b << " of the stack after " << t << " s";
        }
    }
}

}  // namespace
