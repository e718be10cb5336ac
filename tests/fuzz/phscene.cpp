// Physical scenes built through the interface from the input and stepped:
// boxes and balls with masses and sizes in sensible ranges, static floors,
// joints of every built-in kind and user joints with linear, angular and
// bounded rows between them (or to the world), kicks, destruction, both
// solver forms and every solver and friction model. Whatever the scene,
// every body's pose and velocities stay finite.
// Input: one byte of settings, then 9 bytes per operation: the operation
// and eight parameter bytes.
#include "Dyn.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Gravity(const DynBody* body) {
    float mass, ixx, iyy, izz;
    DynBodyGetMassMatrix(body, &mass, &ixx, &iyy, &izz);
    const float force[3] = {0.0f, -9.8f * mass, 0.0f};
    DynBodySetForce(body, force);
}

// Parameter byte to [lo, hi].
float Range(uint8_t b, float lo, float hi) { return lo + (hi - lo) * static_cast<float>(b) / 255.0f; }

// A user joint's rows: a linear row between the two bodies' origins, an
// angular row about y and a bounded row, as the game's custom joints write.
void UserRows(const DynJoint* joint) {
    const float p0[3] = {0.0f, 0.0f, 0.0f}, p1[3] = {0.0f, 0.5f, 0.0f}, dir[3] = {0.0f, 1.0f, 0.0f};
    DynUserJointAddLinearRow(joint, p0, p1, dir);
    DynUserJointSetRowStiffness(joint, 0.9f);
    DynUserJointAddAngularRow(joint, 0.1f, dir);
    DynUserJointSetRowMinimumFriction(joint, -2.0f);
    DynUserJointSetRowMaximumFriction(joint, 2.0f);
}

bool Finite(const float* v, int n) {
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    DynWorld* world = DynCreate(nullptr, nullptr);
    const uint8_t settings = data[0];
    DynSetPlatformArchitecture(world, settings & 1);
    DynSetSolverModel(world, (settings >> 1) & 3);
    DynSetFrictionModel(world, (settings >> 3) & 1);
    if (settings & 0x10) DynSetMinimumFrameRate(world, 150.0f);
    std::vector<DynBody*> bodies;
    std::vector<DynJoint*> joints;
    int updates = 0;
    for (size_t at = 1; at + 9 <= size && updates < 200; at += 9) {
        const uint8_t op = data[at] % 12;
        const uint8_t* b = data + at + 1;
        DynBody* first = bodies.empty() ? nullptr : bodies[b[0] % bodies.size()];
        DynBody* second = bodies.empty() || (b[1] & 1) ? nullptr : bodies[b[1] % bodies.size()];
        // A joint from a body to itself is left out: the world's link rings
        // do not hold one.
        if (second == first) second = nullptr;
        const float point[3] = {Range(b[2], -4, 4), Range(b[3], -4, 4), Range(b[4], -4, 4)};
        float pin[3] = {Range(b[5], -1, 1), Range(b[6], -1, 1), Range(b[7], -1, 1)};
        if (pin[0] == 0.0f && pin[1] == 0.0f && pin[2] == 0.0f) pin[1] = 1.0f;
        switch (op) {
            case 0:
            case 1:
            case 2: {
                if (bodies.size() >= 48) break;
                const float s0 = Range(b[5], 0.1f, 3.0f), s1 = Range(b[6], 0.1f, 3.0f), s2 = Range(b[7], 0.1f, 3.0f);
                DynCollision* shape = op == 1 ? DynCreateSphere(world, s0, s0, s0, nullptr)
                                              : DynCreateBox(world, s0, op == 2 ? 0.5f : s1, s2, nullptr);
                DynBody* body = DynCreateBody(world, shape);
                DynReleaseCollision(world, shape);
                float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, point[0] * 3.0f, point[1] * 3.0f, point[2] * 3.0f,
                               1};
                if (op == 2) m[13] = -8.0f;  // a static floor below the scene
                DynBodySetMatrix(body, m);
                if (op != 2) {
                    const float mass = Range(b[0], 0.1f, 50.0f);
                    DynBodySetMassMatrix(body, mass, mass * Range(b[1], 0.05f, 2.0f), mass * Range(b[2], 0.05f, 2.0f),
                                         mass * Range(b[3], 0.05f, 2.0f));
                    DynBodySetForceAndTorqueCallback(body, Gravity);
                    if (b[4] & 1) DynBodySetAutoFreeze(body, 0);
                    if (b[4] & 2) DynBodyCoriolisForcesMode(body, 1);
                }
                bodies.push_back(body);
                break;
            }
            case 3:
                if (first) joints.push_back(DynConstraintCreateBall(world, point, first, second));
                break;
            case 4:
                if (first) joints.push_back(DynConstraintCreateHinge(world, point, pin, first, second));
                break;
            case 5:
                if (first) joints.push_back(DynConstraintCreateSlider(world, point, pin, first, second));
                break;
            case 6:
                if (first) {
                    const float other[3] = {pin[1], pin[2], pin[0]};
                    joints.push_back(DynConstraintCreateUniversal(world, point, pin, other, first, second));
                }
                break;
            case 7:
                if (first) joints.push_back(DynConstraintCreateUpVector(world, pin, first));
                break;
            case 8:
                if (first) joints.push_back(DynConstraintCreateUserJoint(world, 3, UserRows, first, second));
                break;
            case 9:
                if (first) {
                    const float v[3] = {point[0] * 5.0f, point[1] * 5.0f, point[2] * 5.0f};
                    const float w[3] = {pin[0] * 10.0f, pin[1] * 10.0f, pin[2] * 10.0f};
                    DynBodySetVelocity(first, v);
                    DynBodySetOmega(first, w);
                    DynWorldUnfreezeBody(world, first);
                }
                break;
            case 10:
                // Joints go first: destroying a body takes its joints along.
                if (!joints.empty() && (b[2] & 1)) {
                    size_t k = b[3] % joints.size();
                    DynDestroyJoint(world, joints[k]);
                    joints.erase(joints.begin() + static_cast<long>(k));
                } else if (first && joints.empty()) {
                    DynDestroyBody(world, first);
                    bodies.erase(bodies.begin() + static_cast<long>(b[0] % bodies.size()));
                }
                break;
            default: {
                const int steps = 1 + b[0] % 8;
                for (int i = 0; i < steps && updates < 200; i++, updates++) {
                    DynUpdate(world, 1.0f / 60.0f);
                    for (DynBody* body : bodies) {
                        float m[16], v[3], w[3];
                        DynBodyGetMatrix(body, m);
                        DynBodyGetVelocity(body, v);
                        DynBodyGetOmega(body, w);
                        if (!Finite(m, 16) || !Finite(v, 3) || !Finite(w, 3)) std::abort();
                    }
                }
                break;
            }
        }
    }
    DynDestroy(world);
    return 0;
}
