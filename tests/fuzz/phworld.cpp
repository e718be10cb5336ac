// The physics world through its interface, driven by an arbitrary script:
// bodies of every built shape created, placed, pushed, spun, given masses
// and destroyed, joints made and broken, the world box changed, updates,
// ray casts and box queries, all with whatever floats the input holds (not
// a number and infinities included). Nothing may crash, hang or misbehave.
// Input: 17 bytes per step: the operation, then four raw floats.
#include "Dyn.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void Gravity(const DynBody* body) {
    float mass, ixx, iyy, izz;
    DynBodyGetMassMatrix(body, &mass, &ixx, &iyy, &izz);
    const float force[3] = {0.0f, -9.8f * mass, 0.0f};
    DynBodySetForce(body, force);
}

float Keep(const DynBody*, const float*, int, void*, float t) { return t; }
void Visit(const DynBody*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DynWorld* world = DynCreate(nullptr, nullptr);
    std::vector<DynBody*> bodies;
    std::vector<DynJoint*> joints;
    int steps = 0;
    for (size_t at = 0; at + 17 <= size && steps < 300; at += 17, steps++) {
        int op = data[at] % 16;
        float f[4];
        std::memcpy(f, data + at + 1, sizeof(f));
        unsigned pick;
        std::memcpy(&pick, data + at + 1, sizeof(pick));
        DynBody* body = bodies.empty() ? nullptr : bodies[pick % bodies.size()];
        switch (op) {
            case 0:
            case 1: {
                if (bodies.size() >= 64) break;
                DynCollision* shape = op == 0 ? DynCreateBox(world, f[1], f[2], f[3], nullptr)
                                              : DynCreateSphere(world, f[1], f[2], f[3], nullptr);
                DynBody* created = DynCreateBody(world, shape);
                DynReleaseCollision(world, shape);
                DynBodySetForceAndTorqueCallback(created, Gravity);
                bodies.push_back(created);
                break;
            }
            case 2:
                if (body) {
                    float m[16];
                    DynSetEulerAngle(f + 1, m);
                    m[12] = f[1];
                    m[13] = f[2];
                    m[14] = f[3];
                    DynBodySetMatrix(body, m);
                }
                break;
            case 3:
                if (body) DynBodySetVelocity(body, f + 1);
                break;
            case 4:
                if (body) DynBodySetOmega(body, f + 1);
                break;
            case 5:
                if (body) DynBodySetMassMatrix(body, f[1], f[2], f[3], f[0]);
                break;
            case 6: DynUpdate(world, f[0]); break;
            case 7:
                if (body) {
                    // The body takes its joints along: the script forgets
                    // every joint handle rather than keep a stale one.
                    joints.clear();
                    DynDestroyBody(world, body);
                    bodies.erase(bodies.begin() + static_cast<long>(pick % bodies.size()));
                }
                break;
            case 8: {
                const float p1[3] = {f[1] + f[0], f[2] - f[0], f[3] * 0.5f};
                DynWorldRayCast(world, f + 1, p1, Keep, nullptr, nullptr);
                break;
            }
            case 9: {
                const float hi[3] = {f[1] + 10.0f, f[2] + 10.0f, f[3] + 10.0f};
                DynWorldForEachBodyInAABBDo(world, f + 1, hi, Visit);
                break;
            }
            case 10: {
                const float hi[3] = {f[1] + f[0], f[2] + f[0], f[3] + f[0]};
                DynSetWorldSize(world, f + 1, hi);
                break;
            }
            case 11:
                if (body && joints.size() < 32) {
                    DynBody* other = bodies[(pick / 7) % bodies.size()];
                    // A pin that is not finite is refused with null.
                    if (DynJoint* hinge =
                            DynConstraintCreateHinge(world, f + 1, f, body, other == body ? nullptr : other))
                        joints.push_back(hinge);
                }
                break;
            case 12:
                if (!joints.empty()) {
                    DynDestroyJoint(world, joints.back());
                    joints.pop_back();
                }
                break;
            case 13:
                if (body) DynBodySetContinuousCollisionMode(body, pick & 1);
                break;
            case 14:
                if (body) DynAddBodyImpulse(body, f + 1, f);
                break;
            case 15:
                if (body) {
                    if (pick & 1)
                        DynWorldFreezeBody(world, body);
                    else
                        DynWorldUnfreezeBody(world, body);
                }
                break;
        }
    }
    DynDestroy(world);
    return 0;
}
