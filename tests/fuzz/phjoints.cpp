// Joints of every kind made, placed and driven by an arbitrary script with
// finite numbers (zero-length and parallel pins, pivots on bodies, bodies
// turned anywhere, limits of any size, callbacks asking for anything), then
// asked for their rows as the solver asks: every row written must stay
// finite and within the joint's own rows, and the world must step.
// Input: 13 bytes per step: the operation, then six 16-bit numbers read as
// thousandths.
#include "Dyn.h"
#include "world/DynWorld.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The acceleration and the friction bounds the callbacks ask for. Operation 8 sets them, and later
// world updates drive the joints with the same values.
float g_drive[3];

// The two friction bounds are passed on unordered, so the minimum may lie above the maximum.
void Fill(DynJointCallbackParam& desc) {
    desc.m_accel = g_drive[0];
    desc.m_minFriction = g_drive[1];
    desc.m_maxFriction = g_drive[2];
}
// The hinge and the slider hand over one record, the corkscrew and the
// universal joint two.
unsigned DriveOne(const DynJoint*, DynJointCallbackParam* desc) {
    Fill(desc[0]);
    // The whole part's lowest bit is the answer: 3.2 gives 1, -2.5 gives 0.
    return static_cast<unsigned>(std::fabs(g_drive[0])) & 1u;
}
unsigned DriveTwo(const DynJoint*, DynJointCallbackParam* desc) {
    Fill(desc[0]);
    Fill(desc[1]);
    return static_cast<unsigned>(std::fabs(g_drive[0])) & 3u;
}

float g_userRows[6];
// Asks for 0 to 11 rows whatever number the joint was made with, so it may ask for more than the
// joint has. With v[0] = -14.5, 14 % 12 gives two rows, one linear and one angular. The vectors
// are overlapping windows on the same six numbers.
void UserRows(const DynJoint* joint) {
    const float* v = g_userRows;
    const int rows = static_cast<int>(std::fabs(v[0])) % 12;
    for (int i = 0; i < rows; i++) {
        switch (i % 3) {
            case 0: DynUserJointAddLinearRow(joint, v, v + 3, v + 1); break;
            case 1: DynUserJointAddAngularRow(joint, v[2], v + 3); break;
            default: DynUserJointAddGeneralRow(joint, v, v); break;
        }
        DynUserJointSetRowSpringDamperAcceleration(joint, v[4], v[5]);
        DynUserJointSetRowMinimumFriction(joint, v[1]);
        DynUserJointSetRowMaximumFriction(joint, v[2]);
        DynUserJointSetRowStiffness(joint, v[3]);
    }
}

void CheckRows(const DynWorld* world, const DynJoint* handle) {
    phConstraint* joint = phDynJoint(handle);
    phJointRowParams params;
    // Cleared first, so a number the joint leaves unwritten reads as a finite zero in the checks
    // below.
    std::memset(static_cast<void*>(&params), 0, sizeof(params));
    params.m_world = phDynWorld(world);
    params.m_timestep = 1.0f / 60.0f;
    params.m_invTimestep = 60.0f;
    for (int i = 0; i < joint->m_maxRows; i++) params.m_bounds[i] = {-1.0e15f, 1.0e15f, -1, nullptr};
    // A marker past the joint's rows shows a write beyond them.
    if (joint->m_maxRows < phJointRowParams::kMaxRows) params.m_accel[joint->m_maxRows] = 12345.0f;
    const int rows = joint->BuildJacobianRows(params);
    if (rows < 0 || rows > joint->m_maxRows) std::abort();
    // The marker exists only when the joint leaves a slot free in the array; a joint that fills it
    // is checked by its row count alone.
    if (joint->m_maxRows < phJointRowParams::kMaxRows && params.m_accel[joint->m_maxRows] != 12345.0f) std::abort();
    for (int i = 0; i < rows; i++) {
        // Reads the row as 16 consecutive floats from here on, so it depends on the row's members
        // being laid out without gaps.
        const float* numbers = &params.m_jacobian[i].m_body0.m_linear.x;
        for (int k = 0; k < 16; k++)
            if (!std::isfinite(numbers[k])) std::abort();
        if (!std::isfinite(params.m_accel[i]) || !std::isfinite(params.m_stiffness[i])) std::abort();
    }
}

}  // namespace

// Runs whole 13-byte records, at most 200: 30 bytes make two steps and the last four are ignored.
// Both vectors must list exactly what is alive in the world, since later steps pick handles from
// them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DynWorld* world = DynCreate(nullptr, nullptr);
    std::vector<DynBody*> bodies;
    std::vector<DynJoint*> joints;
    int steps = 0;
    for (size_t at = 0; at + 13 <= size && steps < 200; at += 13, steps++) {
        const int op = data[at] % 12;
        float f[6];
        for (int i = 0; i < 6; i++) {
            int16_t raw;
            std::memcpy(&raw, data + at + 1 + 2 * i, sizeof(raw));
            // Any 16-bit value gives a finite number, from -32.768 to 32.767.
            f[i] = raw * 0.001f;
        }
        // Shares its bytes with f[0]. Bytes 5 and 2 make 517: with four bodies, body is number 1
        // and other is 172 % 4 = 0.
        const unsigned pick = data[at + 1] | (data[at + 2] << 8);
        DynBody* body = bodies.empty() ? nullptr : bodies[pick % bodies.size()];
        DynBody* other = bodies.size() < 2 || (pick & 0x100) ? nullptr : bodies[(pick / 3) % bodies.size()];
        // A joint never ties a body to itself; without a second body it holds the first to the
        // world.
        if (other == body) other = nullptr;
        DynJoint* joint = joints.empty() ? nullptr : joints[pick % joints.size()];
        switch (op) {
            case 0: {
                if (bodies.size() >= 24) break;
                DynCollision* box = DynCreateBox(world, 1.0f, 1.0f, 1.0f, nullptr);
                DynBody* created = DynCreateBody(world, box);
                DynReleaseCollision(world, box);
                // The mass makes the body movable.
                DynBodySetMassMatrix(created, 1.0f, 0.2f, 0.2f, 0.2f);
                bodies.push_back(created);
                break;
            }
            case 1:
                if (body) {
                    float m[16];
                    DynSetEulerAngle(f, m);
                    // The position goes in after the angles have filled the matrix.
                    m[12] = f[3];
                    m[13] = f[4];
                    m[14] = f[5];
                    DynBodySetMatrix(body, m);
                }
                break;
            case 2:
                if (body) {
                    DynBodySetVelocity(body, f);
                    DynBodySetOmega(body, f + 3);
                }
                break;
            case 3:
            case 4:
            case 5:
            case 6: {
                if (!body || joints.size() >= 32) break;
                DynJoint* made = nullptr;
                // Each operation covers two kinds, chosen by bit 9 of pick: operation 4 with the
                // bit set gives 3, the corkscrew. Both 6 and 7 make a user joint.
                switch ((op - 3) * 2 + (pick >> 9 & 1)) {
                    case 0: made = DynConstraintCreateBall(world, f, body, other); break;
                    case 1: made = DynConstraintCreateHinge(world, f, f + 3, body, other); break;
                    case 2: made = DynConstraintCreateSlider(world, f, f + 3, body, other); break;
                    case 3: made = DynConstraintCreateCorkscrew(world, f, f + 3, body, other); break;
                    case 4: made = DynConstraintCreateUniversal(world, f, f + 3, f + 1, body, other); break;
                    case 5: made = DynConstraintCreateUpVector(world, f + 3, body); break;
                    default:
                        // The row count runs from -655 to 655, so zero and negative counts are
                        // tried too.
                        made =
                            DynConstraintCreateUserJoint(world, static_cast<int>(f[0] * 20.0f), UserRows, body, other);
                }
                joints.push_back(made);
                break;
            }
            case 7:
                if (joint) {
                    // Every setter is called whatever the joint's kind, so each also meets joints
                    // it was not meant for.
                    DynBallSetConeLimits(joint, f, f[3], f[4]);
                    DynHingeSetUserCallback(joint, DriveOne);
                    DynSliderSetUserCallback(joint, DriveOne);
                    DynCorkscrewSetUserCallback(joint, DriveTwo);
                    DynUniversalSetUserCallback(joint, DriveTwo);
                    DynUpVectorSetPin(joint, f + 3);
                    DynJointSetStiffness(joint, f[5]);
                }
                break;
            case 8:
                // The new numbers must be in place before CheckRows, whose row building may run
                // the callbacks.
                std::memcpy(g_drive, f, sizeof(g_drive));
                std::memcpy(g_userRows, f, sizeof(g_userRows));
                for (DynJoint* j : joints) CheckRows(world, j);
                break;
            case 9:
                if (joint) {
                    DynDestroyJoint(world, joint);
                    // The size has not changed since joint was picked, so this is the same entry.
                    joints.erase(joints.begin() + static_cast<long>(pick % joints.size()));
                }
                break;
            case 10:
                if (body) {
                    // Its joints go with it.
                    for (size_t i = 0; i < joints.size();) {
                        // Reads the joint itself, so this loop must finish before the body is
                        // destroyed and takes its joints along. After an erase the next joint
                        // slides into slot i, which is therefore looked at again.
                        phConstraint* c = phDynJoint(joints[i]);
                        if (c->m_body0 == phDynBody(body) || c->m_body1 == phDynBody(body))
                            joints.erase(joints.begin() + static_cast<long>(i));
                        else
                            i++;
                    }
                    DynDestroyBody(world, body);
                    bodies.erase(bodies.begin() + static_cast<long>(pick % bodies.size()));
                }
                break;
            // Only operation 11 gets here.
            default: DynUpdate(world, 1.0f / 60.0f); break;
        }
    }
    DynDestroy(world);
    return 0;
}
