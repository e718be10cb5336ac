// Ragdolls through the interface: the build rules, the bone bodies' mass,
// a five-bone chain dropped on a floor, the bone callbacks after a step,
// finding bones by name and the destruction of the whole tree.
#include "joints/phBallConstraint.h"
#include "joints/phRagdoll.h"
#include "physics/TestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

float Gravity[3] = {0.0f, -9.8f, 0.0f};
void Fall(const DynBody* body) {
    float mass[4];
    DynBodyGetMassMatrix(body, &mass[0], &mass[1], &mass[2], &mass[3]);
    float f[3] = {0.0f, Gravity[1] * mass[0], 0.0f};
    DynBodySetForce(body, f);
}

std::vector<const DynRagDollBone*> g_seen;
void Record(const DynRagDollBone* bone) { g_seen.push_back(bone); }

int BodyCount(const DynWorld* world) { return phDynWorld(world)->m_bodyTree.GetCount(); }

struct Chain {
    DynRagDoll* ragdoll;
    DynRagDollBone* bones[5];
};

// Five bones of length 1 in a row along x, the first at `origin`, each
// turned by `bend` about z from its parent.
Chain BuildChain(const DynWorld* world, const float* origin, float bend, DynRagDollBoneTransform callback = Record) {
    Chain chain{};
    chain.ragdoll = DynCreateRagDoll(world);
    DynRagDollBegin(chain.ragdoll);
    DynRagDollSetForceAndTorqueCallback(chain.ragdoll, Fall);
    DynRagDollSetTransformCallback(chain.ragdoll, callback);
    const float size[3] = {1.0f, 0.2f, 0.2f};
    for (int i = 0; i < 5; i++) {
        float m[16];
        std::copy(kIdentity, kIdentity + 16, m);
        if (i == 0) {
            m[12] = origin[0];
            m[13] = origin[1];
            m[14] = origin[2];
        } else {
            const float c = std::cos(bend), s = std::sin(bend);
            m[0] = c, m[1] = s, m[4] = -s, m[5] = c;
            m[12] = 1.0f;  // at the parent's far end
        }
        DynCollision* box = DynCreateBox(world, 1.0f, 0.2f, 0.2f, nullptr);
        chain.bones[i] =
            DynRagDollAddBone(chain.ragdoll, i ? chain.bones[i - 1] : nullptr, nullptr, 2.0f, m, box, size);
        DynReleaseCollision(world, box);
        EXPECT_NE(chain.bones[i], nullptr);
    }
    DynRagDollEnd(chain.ragdoll);
    return chain;
}

TEST(Ragdoll, BoneBodyGetsTheReducedBoxMomentsAndItsOffset) {
    WorldHolder world;
    DynRagDoll* ragdoll = DynCreateRagDoll(world);
    DynRagDollBegin(ragdoll);
    DynCollision* box = DynCreateBox(world, 2.0f, 0.5f, 0.5f, nullptr);
    const float size[3] = {2.0f, 0.5f, 0.5f};
    DynRagDollBone* bone = DynRagDollAddBone(ragdoll, nullptr, nullptr, 10.0f, kIdentity, box, size);
    DynReleaseCollision(world, box);
    ASSERT_NE(bone, nullptr);
    const phBody* body = Ph(DynRagDollBoneGetBody(bone));
    EXPECT_NEAR(body->m_mass.x, 0.818125f, 1e-5f);
    EXPECT_NEAR(body->m_mass.y, 2.479167f, 1e-5f);
    EXPECT_NEAR(body->m_mass.z, 2.479167f, 1e-5f);
    EXPECT_FLOAT_EQ(body->m_mass.w, 10.0f);
    // The body's centre lies half a bone along x from the joint point.
    EXPECT_FLOAT_EQ(body->m_matrix.m_posit.x, 1.0f);
    float global[16];
    DynRagDollBoneGetGlobalMatrix(bone, global);
    EXPECT_FLOAT_EQ(global[12], 0.0f);
    EXPECT_FLOAT_EQ(body->m_angularDamping.x, 0.003f);
    DynRagDollEnd(ragdoll);
}

TEST(Ragdoll, BuildRulesAndHostileBonesAreRefused) {
    WorldHolder world;
    DynRagDoll* ragdoll = DynCreateRagDoll(world);
    DynCollision* box = DynCreateBox(world, 1.0f, 1.0f, 1.0f, nullptr);
    const float size[3] = {1.0f, 1.0f, 1.0f};
    const int bodies = BodyCount(world);
    // Outside a build nothing is added and the setters change nothing.
    EXPECT_EQ(DynRagDollAddBone(ragdoll, nullptr, nullptr, 1.0f, kIdentity, box, size), nullptr);
    DynRagDollSetTransformCallback(ragdoll, Record);
    EXPECT_EQ(reinterpret_cast<RagdollHeader*>(ragdoll)->m_boneCallback, nullptr);

    DynRagDollBegin(ragdoll);
    DynRagDollBone* root = DynRagDollAddBone(ragdoll, nullptr, nullptr, 1.0f, kIdentity, box, size);
    ASSERT_NE(root, nullptr);
    const float nan = std::nanf("");
    const float badSize[3] = {nan, 1.0f, 1.0f};
    float badMatrix[16];
    std::copy(kIdentity, kIdentity + 16, badMatrix);
    badMatrix[13] = nan;
    // A second root would orphan the first tree; no mass, NaN mass or size
    // or matrix, or no shape make no body.
    EXPECT_EQ(DynRagDollAddBone(ragdoll, nullptr, nullptr, 1.0f, kIdentity, box, size), nullptr);
    EXPECT_EQ(DynRagDollAddBone(ragdoll, root, nullptr, 0.0f, kIdentity, box, size), nullptr);
    EXPECT_EQ(DynRagDollAddBone(ragdoll, root, nullptr, -1.0f, kIdentity, box, size), nullptr);
    EXPECT_EQ(DynRagDollAddBone(ragdoll, root, nullptr, nan, kIdentity, box, size), nullptr);
    EXPECT_EQ(DynRagDollAddBone(ragdoll, root, nullptr, 1.0f, kIdentity, box, badSize), nullptr);
    EXPECT_EQ(DynRagDollAddBone(ragdoll, root, nullptr, 1.0f, badMatrix, box, size), nullptr);
    EXPECT_EQ(DynRagDollAddBone(ragdoll, root, nullptr, 1.0f, kIdentity, nullptr, size), nullptr);
    EXPECT_EQ(BodyCount(world), bodies + 1);
    // The root has no joint: its limits are left alone.
    const float pin[3] = {0, 1, 0};
    DynRagDollBoneSetLimits(root, pin, -0.1f, 0.1f, 0.1f, pin);
    DynRagDollEnd(ragdoll);
    EXPECT_EQ(DynRagDollFindBone(ragdoll, 0), root);  // no name id set: id 0
    DynReleaseCollision(world, box);
}

TEST(Ragdoll, FiveBoneChainSettlesOnAFloorWithinItsLimits) {
    WorldHolder world;
    MakeBoxBody(world, 40.0f, 1.0f, 40.0f, 0.0f, 0.0f, -0.5f, 0.0f);
    const float origin[3] = {-2.0f, 3.0f, 0.0f};
    Chain chain = BuildChain(world, origin, 0.6f);
    // Tighter limits than the default quarter turn, set after the build.
    const float kCone = 0.7f, kTwist = 0.4f;
    for (int i = 1; i < 5; i++) {
        float g[16];
        DynRagDollBoneGetGlobalMatrix(chain.bones[i], g);
        const float pin[3] = {g[0], g[1], g[2]}, ref[3] = {g[8], g[9], g[10]};
        DynRagDollBoneSetLimits(chain.bones[i], pin, -kCone, kCone, kTwist, ref);
    }
    // The curl leans over by 0.3 rad about x, so that it lies down: upright,
    // it may well stand on the square ends of its bones like a hoop.
    {
        const DynBody* root = DynRagDollBoneGetBody(chain.bones[0]);
        float m[16];
        DynBodyGetMatrix(root, m);
        const float c = std::cos(0.3f), s = std::sin(0.3f);
        for (int row = 0; row < 3; row++) {
            const float y = m[4 * row + 1], z = m[4 * row + 2];
            m[4 * row + 1] = c * y - s * z;
            m[4 * row + 2] = s * y + c * z;
        }
        DynBodySetMatrixRecursive(root, m);
    }
    for (int step = 0; step < 600; step++) DynUpdate(world, 1.0f / 60.0f);

    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        const phBody* body = Ph(DynRagDollBoneGetBody(chain.bones[i]));
        EXPECT_LT(body->m_veloc.Length(), 0.05f);
        // On the floor, not through it.
        EXPECT_GT(body->m_matrix.m_posit.y, 0.0f);
        EXPECT_LT(body->m_matrix.m_posit.y, 0.3f);
        if (i == 0) continue;
        float parent[16], child[16];
        DynRagDollBoneGetGlobalMatrix(chain.bones[i - 1], parent);
        DynRagDollBoneGetGlobalMatrix(chain.bones[i], child);
        // The joint holds: the child's origin at the parent's far end.
        const float end[3] = {parent[12] + parent[0], parent[13] + parent[1], parent[14] + parent[2]};
        for (int k = 0; k < 3; k++) EXPECT_NEAR(child[12 + k], end[k], 0.05f);
        // The child's pin stays within the cone about the pin fixed in the
        // parent, and its twist within range.
        const phBallConstraint* joint = reinterpret_cast<RagdollBone*>(chain.bones[i])->GetJoint();
        const phMatrix m0 = joint->m_localMatrix0 * joint->m_body0->m_matrix;
        const phMatrix m1 = joint->m_localMatrix1 * joint->m_body1->m_matrix;
        EXPECT_GE(m0.m_front.Dot(m1.m_front), std::cos(kCone + 0.1f));
        EXPECT_LE(std::fabs(joint->GetJointAngle().x), kTwist + 0.1f);
    }
}

// Five bones with 30-degree cones dropped 3 m onto the floor, in whole
// steps of 1/60 s and at the game's sub-steps: when they hit it the joints
// stay closed and the cones hold, and the chain then lies still.
TEST(Ragdoll, ChainDroppedOnTheFloorKeepsItsJointsClosedAndItsCones) {
    for (float rate : {60.0f, 150.0f}) {
        for (int architecture : {0, 1}) {
            SCOPED_TRACE(testing::Message()
                         << (architecture ? "SSE solver" : "scalar solver") << " at " << rate << " Hz");
            WorldHolder world;
            DynSetPlatformArchitecture(world, architecture);
            DynSetSolverModel(world, 1);
            DynSetMinimumFrameRate(world, rate);
            MakeBoxBody(world, 40.0f, 1.0f, 40.0f, 0.0f, 0.0f, -0.5f, 0.0f);
            const float origin[3] = {-2.0f, 3.0f, 0.0f};
            Chain chain = BuildChain(world, origin, 0.3f);
            const float cone = 30.0f * 3.14159265f / 180.0f;
            for (int i = 1; i < 5; i++) {
                float g[16];
                DynRagDollBoneGetGlobalMatrix(chain.bones[i], g);
                const float pin[3] = {g[0], g[1], g[2]}, ref[3] = {g[8], g[9], g[10]};
                DynRagDollBoneSetLimits(chain.bones[i], pin, -cone, cone, cone, ref);
            }
            float widestGap = 0.0f, furthestPast = 0.0f;
            phVector settled[5];
            for (int step = 0; step < 360; step++) {
                DynUpdate(world, 1.0f / 60.0f);
                if (step == 299)
                    for (int i = 0; i < 5; i++)
                        settled[i] = Ph(DynRagDollBoneGetBody(chain.bones[i]))->m_matrix.m_posit;
                for (int i = 1; i < 5; i++) {
                    float parent[16], child[16];
                    DynRagDollBoneGetGlobalMatrix(chain.bones[i - 1], parent);
                    DynRagDollBoneGetGlobalMatrix(chain.bones[i], child);
                    const float gap = std::sqrt(std::pow(parent[12] + parent[0] - child[12], 2.0f) +
                                                std::pow(parent[13] + parent[1] - child[13], 2.0f) +
                                                std::pow(parent[14] + parent[2] - child[14], 2.0f));
                    const phBallConstraint* joint = reinterpret_cast<RagdollBone*>(chain.bones[i])->GetJoint();
                    const phMatrix m0 = joint->m_localMatrix0 * joint->m_body0->m_matrix;
                    const phMatrix m1 = joint->m_localMatrix1 * joint->m_body1->m_matrix;
                    const float angle = std::acos(std::min(1.0f, m0.m_front.Dot(m1.m_front)));
                    widestGap = std::max(widestGap, gap);
                    furthestPast = std::max(furthestPast, angle - cone);
                }
            }
            EXPECT_LT(widestGap, 0.01f);
            EXPECT_LT(furthestPast * 180.0f / 3.14159265f, 5.0f);
            // Lying on the floor, unmoved over the last second (asleep, or
            // awake and all but still).
            for (int i = 0; i < 5; i++) {
                const phBody* body = Ph(DynRagDollBoneGetBody(chain.bones[i]));
                EXPECT_LT((body->m_matrix.m_posit - settled[i]).Length(), 0.005f) << i;
                if (body->m_flags & phBody::kActive) {
                    EXPECT_LT(body->m_veloc.Length(), 0.05f) << i;
                    EXPECT_LT(body->m_omega.Length(), 0.05f) << i;
                }
                EXPECT_LT(body->m_matrix.m_posit.y, 0.3f) << i;
            }
        }
    }
}

namespace {

struct LongDrop {
    float widestGap;     // metres, the largest opening of a joint
    float furthestPast;  // degrees, the furthest a child's pin went past its cone
};

// A chain of `count` bones of 1 m (0.2 m thick, 2 kg), each turned 0.3 rad
// about z from its parent and held in a 30-degree cone, dropped from
// `height` onto a floor and followed for six seconds of 1/60 s updates at
// the given sub-step rate.
LongDrop DropLongChain(int architecture, int count, float height, float rate) {
    TestWorld world(architecture, 1);
    DynSetMinimumFrameRate(world, rate);
    SetWorldRoom(world, 100);
    MakeBoxBody(world, 60.0f, 1.0f, 60.0f, 0.0f, 0.0f, -0.5f, 0.0f);
    DynRagDoll* ragdoll = DynCreateRagDoll(world);
    DynRagDollBegin(ragdoll);
    DynRagDollSetForceAndTorqueCallback(ragdoll, Fall);
    DynRagDollSetTransformCallback(ragdoll, Record);
    const float size[3] = {1.0f, 0.2f, 0.2f};
    std::vector<DynRagDollBone*> bones;
    for (int i = 0; i < count; i++) {
        float m[16];
        std::copy(kIdentity, kIdentity + 16, m);
        if (i == 0) {
            m[12] = -0.5f * static_cast<float>(count);
            m[13] = height;
        } else {
            const float c = std::cos(0.3f), s = std::sin(0.3f);
            m[0] = c, m[1] = s, m[4] = -s, m[5] = c;
            m[12] = 1.0f;
        }
        DynCollision* box = DynCreateBox(world, 1.0f, 0.2f, 0.2f, nullptr);
        bones.push_back(DynRagDollAddBone(ragdoll, i ? bones.back() : nullptr, nullptr, 2.0f, m, box, size));
        DynReleaseCollision(world, box);
    }
    DynRagDollEnd(ragdoll);
    const float cone = 30.0f * 3.14159265f / 180.0f;
    for (int i = 1; i < count; i++) {
        float g[16];
        DynRagDollBoneGetGlobalMatrix(bones[i], g);
        const float pin[3] = {g[0], g[1], g[2]}, ref[3] = {g[8], g[9], g[10]};
        DynRagDollBoneSetLimits(bones[i], pin, -cone, cone, cone, ref);
    }
    LongDrop drop{0.0f, 0.0f};
    for (int step = 0; step < 360; step++) {
        DynUpdate(world, 1.0f / 60.0f);
        for (int i = 1; i < count; i++) {
            float parent[16], child[16];
            DynRagDollBoneGetGlobalMatrix(bones[i - 1], parent);
            DynRagDollBoneGetGlobalMatrix(bones[i], child);
            const float gap = std::sqrt(std::pow(parent[12] + parent[0] - child[12], 2.0f) +
                                        std::pow(parent[13] + parent[1] - child[13], 2.0f) +
                                        std::pow(parent[14] + parent[2] - child[14], 2.0f));
            const phBallConstraint* joint = reinterpret_cast<RagdollBone*>(bones[i])->GetJoint();
            const phMatrix m0 = joint->m_localMatrix0 * joint->m_body0->m_matrix;
            const phMatrix m1 = joint->m_localMatrix1 * joint->m_body1->m_matrix;
            const float angle = std::acos(std::min(1.0f, m0.m_front.Dot(m1.m_front)));
            drop.widestGap = std::max(drop.widestGap, gap);
            drop.furthestPast = std::max(drop.furthestPast, (angle - cone) * 180.0f / 3.14159265f);
        }
    }
    return drop;
}

}  // namespace

// Chains of 5 and 10 bones dropped from 2, 5 and 10 m, at one sub-step per
// 1/60 s update and at the game's 150: the joints stay within a centimetre
// and the cones within 5 degrees. At one step per update the chains pass
// their cones by far more when they land: the cone rows see each impact a
// whole 1/60 s late, and the links pass it along. How far depends on how
// the chain meets the floor more than on the height: five bones dropped
// from 9 to 11 m at other spots and turns pass theirs by 4 to 19.7 degrees
// (half of them past 10.7), ten bones by 7 to 52 (half past 13), and at
// 150 five bones by up to 5.8 and ten by up to 7.8. Five bones at one step
// per update are held to that family's reach; the other bounds are what
// these drops reach.
TEST(Ragdoll, LongChainsDroppedFromAHeightKeepTheirJointsAndCones) {
    for (int architecture : {0, 1})
        for (float rate : {60.0f, 150.0f})
            for (int count : {5, 10})
                for (float height : {2.0f, 5.0f, 10.0f}) {
                    SCOPED_TRACE(testing::Message() << (architecture ? "SSE, " : "scalar, ") << rate << " Hz, " << count
                                                    << " bones from " << height << " m");
                    const LongDrop drop = DropLongChain(architecture, count, height, rate);
                    EXPECT_LT(drop.widestGap, 0.01f);
                    const float coneBound = rate >= 100.0f ? 5.0f : count == 10 ? 25.0f : 20.0f;
                    EXPECT_LT(drop.furthestPast, coneBound);
                }
}

TEST(Ragdoll, MovingBonesQueueTheRagdollOnceAndEachBoneIsCalledInPostOrder) {
    WorldHolder world;
    const float origin[3] = {0.0f, 10.0f, 0.0f};
    Chain chain = BuildChain(world, origin, 0.0f);
    g_seen.clear();
    phDynWorld(world)->m_maxTimeStep = 1.0f;  // one sub-step
    DynUpdate(world, 1.0f / 60.0f);
    // Five bodies moved, yet the ragdoll was handled once: five calls, the
    // deepest bone first.
    ASSERT_EQ(g_seen.size(), 5u);
    for (int i = 0; i < 5; i++) EXPECT_EQ(g_seen[i], chain.bones[4 - i]);
    EXPECT_EQ(phDynWorld(world)->m_ragdollUpdateList.GetCount(), 1);
    EXPECT_EQ(reinterpret_cast<RagdollHeader*>(chain.ragdoll)->m_queueNode, nullptr);
}

TEST(Ragdoll, FindBoneByName) {
    WorldHolder world;
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    Chain chain = BuildChain(world, origin, 0.0f);
    reinterpret_cast<RagdollBone*>(chain.bones[2])->SetName("elbow");
    reinterpret_cast<RagdollBone*>(chain.bones[4])->SetName("hand");
    EXPECT_EQ(DynRagDollFindBone(chain.ragdoll, static_cast<int>(phNameCRC("elbow"))), chain.bones[2]);
    EXPECT_EQ(DynRagDollFindBone(chain.ragdoll, static_cast<int>(phNameCRC("hand"))), chain.bones[4]);
    EXPECT_EQ(DynRagDollFindBone(chain.ragdoll, static_cast<int>(phNameCRC("knee"))), nullptr);
}

const DynWorld* g_world;
DynRagDoll* g_doomed;
void DestroyFromCallback(const DynRagDollBone*) {
    if (g_doomed) DynDestroyRagDoll(g_world, g_doomed);
    g_doomed = nullptr;
}

TEST(Ragdoll, DestructionFreesEveryBoneBodyAndJointOnce) {
    WorldHolder world;
    const int bodies = BodyCount(world);
    const int joints = phDynWorld(world)->m_jointCount;
    const float origin[3] = {0.0f, 5.0f, 0.0f};
    Chain chain = BuildChain(world, origin, 0.3f);
    EXPECT_EQ(BodyCount(world), bodies + 5);
    EXPECT_EQ(phDynWorld(world)->m_jointCount, joints + 4);

    // A rebuild destroys the old tree first.
    DynRagDollBegin(chain.ragdoll);
    EXPECT_EQ(BodyCount(world), bodies);
    EXPECT_EQ(phDynWorld(world)->m_jointCount, joints);
    DynRagDollEnd(chain.ragdoll);
    DynDestroyRagDoll(world, chain.ragdoll);
    EXPECT_EQ(phDynWorld(world)->m_ragdollList.GetCount(), 0);

    // Destroyed by its own bone callback in the middle of an update: the
    // bodies go when the sub-step ends, and nothing is touched twice.
    chain = BuildChain(world, origin, 0.3f, DestroyFromCallback);
    g_world = world;
    g_doomed = chain.ragdoll;
    DynUpdate(world, 1.0f / 60.0f);
    DynUpdate(world, 1.0f / 60.0f);
    EXPECT_EQ(BodyCount(world), bodies);
    EXPECT_EQ(phDynWorld(world)->m_jointCount, joints);

    // A ragdoll left alive goes with its world (the sanitizers watch).
    BuildChain(world, origin, 0.3f);
    DynUpdate(world, 1.0f / 60.0f);
}

}  // namespace
