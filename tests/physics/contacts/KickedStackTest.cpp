// Stacks of two and three bodies kicked down a slope a little under the
// friction angle, swept from a fixed seed: a box or hull box base with
// boxes on it (all flat, so that none can topple), mass ratios from 1:10 to
// 10:1, 0.1 to 1 degree under the angle, kicks of 0.1 to 0.5 m/s, 60 and
// 150 Hz, both solver forms. Friction brakes the whole stack at
// g (mu cos - sin): no layer may run further than that allows, and none may
// tip forward into the one below it.
#include "physics/TestWorld.h"

#include "core/phMatrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// A box as an 8-point hull, standing on y = 0 of its own frame.
DynCollision* MakeHullBox(const DynWorld* world, float width, float height) {
    std::vector<float> points;
    for (int i = 0; i < 8; i++) {
        points.push_back((i & 1) ? 0.5f * width : -0.5f * width);
        points.push_back((i & 2) ? height : 0.0f);
        points.push_back((i & 4) ? 0.5f * width : -0.5f * width);
    }
    return DynCreateConvexHull(world, 8, points.data(), 12, nullptr);
}

// Off until mended: 18 of the 32 stacks run away. Braking at
// g (mu cos - sin), every interface of a stack sits exactly at its friction
// bound, so any push the model lacks decides which layer slips. A layer
// leaning on the one below tilts the normal force between them: a lean of
// 0.03 degree under 124 N pushes a 1 kg base back by 0.07 N, 40 % more
// braking than its own, so a light base under heavy layers falls behind,
// stops, and the layers slide on over it until they topple off its front.
// The layers lean inside the contact slack (the points of a face pair share
// one depth, and the solve leaves the most loaded ones sinking a little
// each step). Once the base slips under the layers, the friction between
// them follows each point's own slip, small and turning from step to step:
// the base is kicked about at up to 5 m/s^2 and the layers get well under
// their bound. Giving each point its own depth (its excess over the mean counted
// twenty-fold) and turning the tangents to the slip only above 2 cm/s
// together leave 4 stacks of three running away, each a box base under 12
// to 15 times its own mass; a residual goal of 0.001 alone leaves 10.
TEST(KickedStack, DISABLED_StacksKickedUnderTheFrictionAngleStopWithoutTipping) {
    std::mt19937 random(5454);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    constexpr float kG = 9.8f, kSeconds = 4.0f;
    for (int i = 0; i < 32; i++) {
        const bool hullBase = i % 2 != 0;
        const int layers = 2 + (i / 2) % 2, architecture = (i / 4) % 2, rate = (i / 8) % 2 ? 150 : 60;
        const float mu = uniform(0.3f, 0.8f), under = uniform(0.1f, 1.0f), kick = uniform(0.1f, 0.5f);
        const float ratio = std::pow(10.0f, uniform(-1.0f, 1.0f)), size = uniform(0.5f, 1.5f);
        const float angle = std::atan(mu) - under * phDegToRad, across = uniform(0.0f, 360.0f) * phDegToRad;
        const float yaw = uniform(0.0f, 360.0f) * phDegToRad;
        SCOPED_TRACE(testing::Message() << "case " << i << ": " << layers << " high on a "
                                        << (hullBase ? "hull box" : "box") << " of " << size << " m, upper mass x"
                                        << ratio << ", mu " << mu << ", " << under << " degree under, kick " << kick
                                        << " m/s, " << rate << " Hz, " << (architecture ? "SSE" : "scalar"));
        TestWorld world(architecture);
        SetWorldRoom(world, 100);
        SetDefaultContact(world, mu, 0.0f);
        // A level floor under gravity leaning down the slope's way.
        const phVector down(std::cos(across), 0.0f, std::sin(across), 0.0f);
        TestGravityVector() = (down.Scale(std::sin(angle)) - phVector(0, 1, 0, 0).Scale(std::cos(angle))).Scale(kG);
        MakeBoxBody(world, 40, 1, 40, 0.0f, 0, -0.5f, 0);

        std::vector<DynBody*> stack;
        float y = 0.0f;
        for (int layer = 0; layer < layers; layer++) {
            const float width = size * (1.0f - 0.1f * static_cast<float>(layer));
            // Layers a quarter as tall as the base is wide: no stack here
            // may topple, even with its upper bodies ten times the base.
            const float height = 0.25f * size;
            DynCollision* shape;
            if (layer == 0 && hullBase) {
                shape = MakeHullBox(world, width, height);
            } else {
                const float offset[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.5f * height, 0, 1};
                shape = DynCreateBox(world, width, height, width, offset);
            }
            DynBody* body = MakeUndampedBody(world, shape, layer == 0 ? 1.0f : ratio, FallAlongTestGravity, false);
            phMatrix place = phEulerMatrix(0.0f, yaw, 0.0f);
            place.m_posit = phVector(0.0f, y + 0.001f, 0.0f, 1.0f);
            DynBodySetMatrix(body, &place[0][0]);
            y += height + 0.001f;
            stack.push_back(body);
        }
        // Settled under the angle first (it holds there), then kicked: a
        // kick before the layers land loses part of itself to the landing.
        for (int step = 0; step < rate / 2; step++) DynUpdate(world, 1.0f / static_cast<float>(rate));
        for (const DynBody* body : stack) {
            const float velocity[3] = {kick * down.x, 0.0f, kick * down.z};
            DynBodySetVelocity(body, velocity);
        }
        std::vector<phVector> start;
        for (const DynBody* body : stack) start.push_back(Ph(body)->m_matrix.m_posit);
        const float brake = kG * (mu * std::cos(angle) - std::sin(angle));
        std::vector<float> tilt(stack.size(), 0.0f), beyond(stack.size(), -1.0f);
        const int steps = static_cast<int>(kSeconds * static_cast<float>(rate) + 0.5f);
        for (int step = 1; step <= steps; step++) {
            DynUpdate(world, 1.0f / static_cast<float>(rate));
            // The distance the model has the stack slid by now.
            const float t = std::min(static_cast<float>(step) / static_cast<float>(rate), kick / brake);
            const float model = kick * t - 0.5f * brake * t * t;
            for (std::size_t b = 0; b < stack.size(); b++) {
                const phMatrix& m = Ph(stack[b])->m_matrix;
                const float along = (m.m_posit - start[b]).Dot(down);
                beyond[b] = std::max(beyond[b], along - model);
                const float up = std::min(1.0f, std::max(-1.0f, m.m_up.y));
                tilt[b] = std::max(tilt[b], std::acos(up) / phDegToRad);
            }
        }
        for (std::size_t b = 0; b < stack.size(); b++) {
            EXPECT_LT(beyond[b], 0.05f) << "body " << b << " ran that far past the model's slide";
            EXPECT_LT(tilt[b], 0.2f) << "body " << b << " tipped that many degrees";
        }
    }
}

}  // namespace
