// Bodies joined through joints that still collide: their contacts leave
// them the overlap their joints hold them in (a chain built with its links
// in each other, see SlopeSweep), but push out what they sink in beyond
// it when pressed or thrown into each other, just as between bodies not
// joined at all.
#include "physics/TestWorld.h"

#include "contacts/phContact.h"
#include "contacts/phWorldContactPair.h"
#include "core/phMatrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

DynBody* Block(const DynWorld* world, float sx, float sy, float sz, float mass, float x, float y, float z) {
    DynBody* body = MakeBoxBody(world, sx, sy, sz, mass, x, y, z);
    DynBodySetMassMatrix(body, mass, mass * (sy * sy + sz * sz) / 12.0f, mass * (sx * sx + sz * sz) / 12.0f,
                         mass * (sx * sx + sy * sy) / 12.0f);
    DynBodySetForceAndTorqueCallback(body, FallUnderGravity);
    return body;
}

// A capsule along x, centred at the point.
DynBody* Rod(const DynWorld* world, float radius, float length, float mass, float x, float y, float z) {
    DynBody* body = MakeBodyWith(world, DynCreateCapsule(world, radius, length, nullptr), mass, x, y, z);
    const float across = mass * (3.0f * radius * radius + length * length) / 12.0f;
    DynBodySetMassMatrix(body, mass, 0.4f * mass * radius * radius, across, across);
    DynBodySetForceAndTorqueCallback(body, FallUnderGravity);
    return body;
}

// The deepest overlap of any two of the bodies' shapes as they stand.
float DeepestOverlap(const DynWorld* world, const std::vector<DynBody*>& bodies) {
    float deepest = 0.0f;
    for (std::size_t i = 0; i < bodies.size(); i++)
        for (std::size_t j = i + 1; j < bodies.size(); j++) {
            float m0[16], m1[16], points[3 * 16], normals[3 * 16], depths[16];
            DynBodyGetMatrix(bodies[i], m0);
            DynBodyGetMatrix(bodies[j], m1);
            const int n = DynCollisionCollide(world, 16, DynBodyGetCollision(bodies[i]), m0,
                                              DynBodyGetCollision(bodies[j]), m1, points, normals, depths);
            for (int k = 0; k < n; k++) deepest = std::max(deepest, depths[k]);
        }
    return deepest;
}

// A scene: the bodies whose overlap is measured after `seconds`, which
// must then be under `bound`.
struct JoinedScene {
    std::vector<DynBody*> bodies;
    float seconds;
    float bound;
};

// Nine capsule rods hinged end to end with their collision on, leaning
// `lean` (run over rise) from upright, the lowest at `height`.
JoinedScene DroppedChain(const DynWorld* world, float lean, float height) {
    const phVector along = phVector(lean, 1.0f, 0.0f, 0.0f).Scale(1.0f / std::sqrt(1.0f + lean * lean));
    const phVector base(0.0f, height, 0.0f, 0.0f);
    const float length = 0.45f, spacing = 1.02f * length, pin[3] = {0.0f, 0.0f, 1.0f};
    std::vector<DynBody*> rods;
    for (int i = 0; i < 9; i++) {
        const phVector at = base + along.Scale(spacing * i);
        DynBody* rod = Rod(world, 0.125f, length, 1.0f, 0.0f, 0.0f, 0.0f);
        const float m[16] = {along.x, along.y, 0, 0, -along.y, along.x, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 1};
        DynBodySetMatrix(rod, m);
        rods.push_back(rod);
    }
    for (int i = 1; i < 9; i++) {
        const phVector at = base + along.Scale(spacing * (i - 0.5f));
        const float pivot[3] = {at.x, at.y, at.z};
        DynJointSetCollisionState(DynConstraintCreateHinge(world, pivot, pin, rods[i], rods[i - 1]), 1);
    }
    return JoinedScene{rods, 15.0f, 0.01f};
}

struct SceneCase {
    const char* name;
    std::function<JoinedScene(const DynWorld*, DynBody* floor)> build;
};

const float kPinZ[3] = {0.0f, 0.0f, 1.0f};

const SceneCase kScenes[] = {
    // Two boards hinged at an edge, their collision switched on, a 40 kg
    // cube dropped on the top one: it sank 8 cm into the lower and stayed.
    {"hinged boards under a heavy cube",
     [](const DynWorld* world, DynBody*) {
         DynBody* lower = Block(world, 0.8f, 0.1f, 0.5f, 1.0f, 0.0f, 0.05f, 0.0f);
         DynBody* upper = Block(world, 0.8f, 0.1f, 0.5f, 1.0f, 0.0f, 0.151f, 0.0f);
         const float pivot[3] = {-0.4f, 0.1005f, 0.0f};
         DynJointSetCollisionState(DynConstraintCreateHinge(world, pivot, kPinZ, upper, lower), 1);
         Block(world, 0.4f, 0.4f, 0.4f, 40.0f, 0.1f, 0.9f, 0.0f);
         // Under the cube at 60 Hz any contact rests some 2 cm deep, as
         // between boards not hinged at all.
         return JoinedScene{{lower, upper}, 10.0f, 0.025f};
     }},
    // Five boards folded in a zigzag stack, each hinged to the next at
    // alternate ends with their collision on, a 20 kg block dropped on top.
    {"folded stack under a heavy block",
     [](const DynWorld* world, DynBody*) {
         std::vector<DynBody*> boards;
         const float t = 0.1f;
         for (int i = 0; i < 5; i++)
             boards.push_back(Block(world, 0.6f, t, 0.5f, 1.0f, 0.0f, (i + 0.5f) * t + 0.001f * (i + 1), 0.0f));
         for (int i = 1; i < 5; i++) {
             const float pivot[3] = {i % 2 ? 0.3f : -0.3f, i * t + 0.001f * i + 0.0005f, 0.0f};
             DynJointSetCollisionState(DynConstraintCreateHinge(world, pivot, kPinZ, boards[i], boards[i - 1]), 1);
         }
         Block(world, 0.48f, 0.3f, 0.4f, 20.0f, 0.0f, 1.1f, 0.0f);
         return JoinedScene{boards, 10.0f, 0.02f};
     }},
    // Five thin boards folded in a zigzag with each board 85 % of its
    // thickness into the one two along (joined through the one between),
    // asleep on the floor when an 80 kg block lands on them from 5 cm: the
    // landing woke them with no contacts for that step, the block drove the
    // lowest 2 cm (of 3) into the floor, and they slept there.
    {"thin overlapping fold woken by a landing block",
     [](const DynWorld* world, DynBody* floor) {
         std::vector<DynBody*> boards;
         const float t = 0.03f, gap = 0.5f * t * (1.0f - 0.85f);
         for (int i = 0; i < 5; i++)
             boards.push_back(Block(world, 0.6f, t, 0.5f, 1.0f, 0.0f, 0.5f * t + 0.001f + i * gap, 0.0f));
         for (int i = 1; i < 5; i++) {
             const float pivot[3] = {i % 2 ? 0.3f : -0.3f, 0.5f * t + 0.001f + (i - 0.5f) * gap, 0.0f};
             DynConstraintCreateHinge(world, pivot, kPinZ, boards[i], boards[i - 1]);
         }
         Block(world, 0.48f, 0.3f, 0.4f, 80.0f, 0.0f, t + 0.001f + 4 * gap + 0.155f + 0.05f, 0.0f);
         return JoinedScene{{floor, boards[0]}, 5.0f, 0.012f};
     }},
    // Nine rods hinged end to end with their collision on, standing all
    // but upright 3 m up: at 60 Hz the chain folds onto itself as it lands
    // (at 150 Hz it mostly falls over whole), its links pressed together at
    // their hinges under the rest of the chain. They sank 1.2 to 2 cm into
    // each other and stayed.
    {"chain dropped onto itself, leaning 0.02",
     [](const DynWorld* world, DynBody*) { return DroppedChain(world, 0.02f, 3.0f); }},
    {"chain dropped onto itself, leaning 0.04",
     [](const DynWorld* world, DynBody*) { return DroppedChain(world, 0.04f, 3.0f); }},
    // Two cubes built 4 cm in each other, each on a ball joint to the
    // same static post (then to the floor body): the post joins neither to
    // the other.
    {"cubes hung from one static post",
     [](const DynWorld* world, DynBody*) {
         DynBody* post = MakeBoxBody(world, 0.2f, 0.2f, 0.2f, 0.0f, 0.0f, 3.1f, 0.0f);
         DynBody* a = Block(world, 0.3f, 0.3f, 0.3f, 1.0f, -0.125f, 2.0f, 0.0f);
         DynBody* b = Block(world, 0.3f, 0.3f, 0.3f, 1.0f, 0.125f, 2.0f, 0.0f);
         const float pa[3] = {-0.125f, 3.0f, 0.0f}, pb[3] = {0.125f, 3.0f, 0.0f};
         DynConstraintCreateBall(world, pa, a, post);
         DynConstraintCreateBall(world, pb, b, post);
         return JoinedScene{{a, b}, 0.5f, 0.035f};
     }},
    {"cubes standing on balls to the floor",
     [](const DynWorld* world, DynBody* floor) {
         DynBody* a = Block(world, 0.3f, 0.3f, 0.3f, 1.0f, -0.125f, 0.5f, 0.0f);
         DynBody* b = Block(world, 0.3f, 0.3f, 0.3f, 1.0f, 0.125f, 0.5f, 0.0f);
         const float pa[3] = {-0.125f, 0.35f, 0.0f}, pb[3] = {0.125f, 0.35f, 0.0f};
         DynConstraintCreateBall(world, pa, a, floor);
         DynConstraintCreateBall(world, pb, b, floor);
         return JoinedScene{{a, b}, 0.5f, 0.02f};
     }},
};

// A world as every scene here uses: a box floor, friction 0.5, no bounce.
struct JoinedWorld {
    TestWorld world;
    DynBody* floor = nullptr;
    JoinedWorld(int architecture) : world(architecture) {
        SetWorldRoom(world, 500);
        SetDefaultContact(world, 0.5f, 0.0f);
        floor = MakeBoxBody(world, 120, 1, 40, 0.0f, 0, -0.5f, 0);
    }
};

}  // namespace

TEST(JoinedContacts, BodiesPressedIntoEachOtherArePushedOut) {
    for (const SceneCase& scene : kScenes)
        for (int architecture = 0; architecture < 2; architecture++)
            for (int rate : {60, 150}) {
                SCOPED_TRACE(testing::Message()
                             << scene.name << ", " << rate << " Hz, " << (architecture ? "SSE" : "scalar"));
                JoinedWorld joined(architecture);
                const DynWorld* world = joined.world;
                const JoinedScene built = scene.build(world, joined.floor);
                const int steps = static_cast<int>(built.seconds * static_cast<float>(rate));
                for (int s = 0; s < steps; s++) DynUpdate(world, 1.0f / static_cast<float>(rate));
                EXPECT_LT(DeepestOverlap(world, built.bodies), built.bound);
            }
}

// A heavy block resting on a board, the two joined through a rod ball-jointed
// to each: every fifth step both joints are destroyed, one step taken
// without them, and made again. The block's contact already existed when
// its bodies became joined again, so it holds none of the overlap it finds
// then: had it held that, the block sank a little deeper each time (6 cm
// into the board after 20 s at 60 Hz, against 1 cm with the joints left be).
TEST(JoinedContacts, JointsMadeAgainLetNoRestingBodySinkFurther) {
    for (int architecture = 0; architecture < 2; architecture++)
        for (int rate : {60, 150}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << (architecture ? "SSE" : "scalar"));
            JoinedWorld scene(architecture);
            const DynWorld* world = scene.world;
            const float t = 0.1f;
            DynBody* board = Block(world, 1.0f, t, 1.0f, 1.0f, 0.0f, 0.5f * t + 0.001f, 0.0f);
            DynBody* block = Block(world, 0.6f, t, 0.6f, 80.0f, 0.0f, 1.5f * t + 0.002f, 0.0f);
            DynBody* rod = Block(world, 2.0f, 0.1f, 0.1f, 1.0f, 0.0f, 0.05f, 2.0f);
            // The contact is made again, and may hold what it then finds,
            // when sleeping bodies wake: that is not what this looks at.
            for (DynBody* body : {board, block, rod}) DynBodySetAutoFreeze(body, 0);
            const float toBoard[3] = {-0.45f, 0.5f * t, 0.45f}, toBlock[3] = {0.25f, 1.5f * t, 0.25f};
            auto join = [&](DynJoint*& a, DynJoint*& b) {
                a = DynConstraintCreateBall(world, toBoard, rod, board);
                b = DynConstraintCreateBall(world, toBlock, block, rod);
            };
            DynJoint *first = nullptr, *second = nullptr;
            join(first, second);
            const float step = 1.0f / static_cast<float>(rate);
            const int steps = 20 * rate;
            for (int s = 1; s <= steps; s++) {
                if (s % 5 == 0) {
                    DynDestroyJoint(world, first);
                    DynDestroyJoint(world, second);
                    DynUpdate(world, step);
                    join(first, second);
                }
                DynUpdate(world, step);
            }
            EXPECT_LT(DeepestOverlap(world, {board, block}), 0.015f);
        }
}

namespace {

const DynBody* g_refusedA = nullptr;
const DynBody* g_refusedB = nullptr;
int RefuseThePair(const DynMaterial*, const DynBody* b0, const DynBody* b1) {
    return (b0 == g_refusedA && b1 == g_refusedB) || (b0 == g_refusedB && b1 == g_refusedA) ? 0 : 1;
}

}  // namespace

// A 10 kg box resting on a 1 kg plate, the two joined through a rod
// ball-jointed to each, their contact refused for one step in every five
// (by the contact callback, or by moving the box into a group that does not
// collide with the plate's): made again, the contact found the box in the
// plate and held that overlap as if the joints had built them so, and the
// box sank deeper each time (12 cm after 20 s against 3.6 with no joints).
// The joined pair may sink no deeper than the same pair not joined.
TEST(JoinedContacts, ContactRefusedAndMadeAgainHoldsNoOverlap) {
    for (int architecture = 0; architecture < 2; architecture++)
        for (int rate : {60, 150})
            for (bool byGroup : {false, true}) {
                SCOPED_TRACE(testing::Message() << rate << " Hz, " << (architecture ? "SSE" : "scalar")
                                                << (byGroup ? ", group swap" : ", callback"));
                float overlap[2] = {};
                for (int joined = 0; joined < 2; joined++) {
                    JoinedWorld scene(architecture);
                    const DynWorld* world = scene.world;
                    const DynMaterialGroupID id = DynMaterialGetDefaultGroupID(world);
                    const DynMaterialGroupID apart = DynMaterialCreateGroupID(world);
                    DynMaterialSetDefaultCollidable(world, apart, id, 0);
                    const float t = 0.1f;
                    DynBody* plate = Block(world, 1.0f, t, 1.0f, 1.0f, 0.0f, 0.5f * t + 0.001f, 0.0f);
                    DynBody* box = Block(world, 0.6f, t, 0.6f, 10.0f, 0.0f, 1.5f * t + 0.002f, 0.0f);
                    DynBody* rod = Block(world, 2.0f, 0.1f, 0.1f, 1.0f, 0.0f, 0.05f, 2.0f);
                    for (DynBody* body : {plate, box, rod}) DynBodySetAutoFreeze(body, 0);
                    if (joined) {
                        const float toPlate[3] = {-0.45f, 0.5f * t, 0.45f}, toBox[3] = {0.25f, 1.5f * t, 0.25f};
                        DynConstraintCreateBall(world, toPlate, rod, plate);
                        DynConstraintCreateBall(world, toBox, box, rod);
                    }
                    g_refusedA = g_refusedB = nullptr;
                    if (!byGroup)
                        DynMaterialSetCollisionCallback(world, id, id, nullptr, RefuseThePair, nullptr, nullptr);
                    const float step = 1.0f / static_cast<float>(rate);
                    for (int s = 1; s <= 20 * rate; s++) {
                        const bool refuse = s > rate && s % 5 == 0;
                        if (refuse && byGroup) DynBodySetMaterialGroupID(box, apart);
                        if (refuse && !byGroup) g_refusedA = plate, g_refusedB = box;
                        DynUpdate(world, step);
                        DynBodySetMaterialGroupID(box, id);
                        g_refusedA = g_refusedB = nullptr;
                    }
                    overlap[joined] = DeepestOverlap(world, {plate, box});
                }
                EXPECT_LT(overlap[1], overlap[0] + 0.005f) << "not joined " << overlap[0];
            }
}

// A clamshell free in space: two capsule doors 0.6 m long hinged to the
// ends of a short base, swung shut over it so that their ends cross into
// each other within a step. Joined through the base, their contact made at
// impact held the overlap it found then, and the doors lay 4 cm in each
// other for good: a contact made after the bodies were built holds none.
TEST(JoinedContacts, JoinedBodiesThrownTogetherArePushedApart) {
    ScopedGravity weightless(0.0f);
    for (int architecture = 0; architecture < 2; architecture++)
        for (int rate : {60, 150})
            for (float spin : {15.0f, 26.3f, 40.0f}) {
                SCOPED_TRACE(testing::Message()
                             << rate << " Hz, " << (architecture ? "SSE" : "scalar") << ", " << spin << " rad/s");
                JoinedWorld scene(architecture);
                const DynWorld* world = scene.world;
                const float t = 0.062f, base = 0.265f, door = 0.605f, y = 2.0f;
                DynBody* middle = Block(world, base, t, t, 1.738f, 0.0f, y, 0.0f);
                const float x = 0.5f * base + 0.5f * door + 0.002f;
                DynBody* left = Rod(world, 0.5f * t, door, 1.079f, -x, y, 0.0f);
                DynBody* right = Rod(world, 0.5f * t, door, 1.494f, x, y, 0.0f);
                const float pl[3] = {-0.5f * base - 0.001f, y + 0.5f * t, 0.0f};
                const float pr[3] = {0.5f * base + 0.001f, y + 0.5f * t, 0.0f};
                DynConstraintCreateHinge(world, pl, kPinZ, left, middle);
                DynConstraintCreateHinge(world, pr, kPinZ, right, middle);
                // Each door turning about its hinge.
                const float arm = x - pr[0], drop = y - pr[1];
                const float vl[3] = {-spin * drop, spin * arm, 0.0f}, vr[3] = {spin * drop, spin * arm, 0.0f};
                const float wl[3] = {0.0f, 0.0f, -spin}, wr[3] = {0.0f, 0.0f, spin};
                DynBodySetVelocity(left, vl);
                DynBodySetOmega(left, wl);
                DynBodySetVelocity(right, vr);
                DynBodySetOmega(right, wr);
                const float step = 1.0f / static_cast<float>(rate);
                float deepest = 0.0f, held = 0.0f;
                for (int s = 0; s < 2 * rate; s++) {
                    DynUpdate(world, step);
                    deepest = std::max(deepest, DeepestOverlap(world, {left, right}));
                    phContact* contact = nullptr;
                    phWorldGetCachedContactCount(phDynWorld(world), Ph(left), Ph(right), contact);
                    if (contact && contact->m_joined) held = std::max(held, contact->m_heldPenetration);
                }
                EXPECT_GT(deepest, 0.01f);  // they met
                EXPECT_EQ(held, 0.0f);
            }
}

// A zigzag of three boards hinged at alternate ends with the outer two
// built `overlap` of their thickness into each other, a 20 kg block on top
// at 25.8 m/s^2: the outer boards may sink into each other beyond what they
// were built with about as far as boards of the same fold built just
// touching do (the fold's loop of hinges lets any contact in it sink some
// 2 cm under this load, and how far is chaotic: the case built a fifth in
// ends within 0.5 cm of the touching fold in a gcc build and 1.4 cm past it
// in a clang build, whose sums round differently).
TEST(JoinedContacts, LoadedFoldSinksBeyondItsBuiltOverlapAsATouchingOne) {
    ScopedGravity course(25.8f);
    for (int architecture = 0; architecture < 2; architecture++)
        for (int rate : {60, 150}) {
            float grown[4] = {};
            const float overlaps[4] = {0.0f, 0.2f, 0.4f, 0.6f};
            for (int k = 0; k < 4; k++) {
                JoinedWorld scene(architecture);
                const DynWorld* world = scene.world;
                const float t = 0.1f, gap = 0.5f * t * (1.0f - overlaps[k]);
                std::vector<DynBody*> boards;
                for (int i = 0; i < 3; i++)
                    boards.push_back(Block(world, 0.6f, t, 0.5f, 1.0f, 0.0f, 0.5f * t + 0.001f + i * gap, 0.0f));
                for (int i = 1; i < 3; i++) {
                    const float pivot[3] = {i % 2 ? 0.3f : -0.3f, 0.5f * t + 0.001f + (i - 0.5f) * gap, 0.0f};
                    DynConstraintCreateHinge(world, pivot, kPinZ, boards[i], boards[i - 1]);
                }
                Block(world, 0.48f, 0.3f, 0.4f, 20.0f, 0.0f, t + 0.001f + 2 * gap + 0.155f, 0.0f);
                const float built = DeepestOverlap(world, {boards[0], boards[2]});
                for (int s = 0; s < 6 * rate; s++) DynUpdate(world, 1.0f / static_cast<float>(rate));
                grown[k] = DeepestOverlap(world, {boards[0], boards[2]}) - built;
            }
            for (int k = 1; k < 4; k++)
                EXPECT_LT(grown[k], grown[0] + 0.015f)
                    << rate << " Hz, " << (architecture ? "SSE" : "scalar") << ", built " << overlaps[k]
                    << " of the thickness in, touching grew " << grown[0];
        }
}

// Six bevelled hull boards folded in a zigzag with those two apart built
// 60 % of their thickness into each other, an 81.5 kg box dropped on them:
// the contacts' held overlap shrank wherever the boards parted for a step
// under the load, was pushed out against the hinges when they pressed back
// in, and the fold shook at up to 1.5 m/s for good, never asleep.
namespace {

// The fastest any of the fold's bodies moves from 3 s to 5 s.
float LoadedFoldSpeedAfterSettling(int architecture, int rate) {
    JoinedWorld scene(architecture);
    const DynWorld* world = scene.world;
    const float length = 0.49f, t = 0.046f, width = 0.52f, gap = 0.5f * t * (1.0f - 0.6f);
    // Each corner cut back by a tenth of the thickness.
    std::vector<float> corners;
    const float bevel = 0.1f * t;
    for (int i = 0; i < 8; i++) {
        const float x = (i & 1) ? 0.5f * length : -0.5f * length, y = (i & 2) ? 0.5f * t : -0.5f * t,
                    z = (i & 4) ? 0.5f * width : -0.5f * width;
        const float in[3] = {x > 0 ? -bevel : bevel, y > 0 ? -bevel : bevel, z > 0 ? -bevel : bevel};
        corners.insert(corners.end(), {x + in[0], y, z, x, y + in[1], z, x, y, z + in[2]});
    }
    std::vector<DynBody*> boards;
    for (int i = 0; i < 6; i++) {
        DynCollision* hull =
            DynCreateConvexHull(world, static_cast<int>(corners.size() / 3), corners.data(), 12, nullptr);
        DynBody* board = MakeBodyWith(world, hull, 1.0f, 0.0f, 0.5f * t + 0.001f + i * gap, 0.0f);
        DynBodySetMassMatrix(board, 1.0f, (t * t + width * width) / 12.0f, (length * length + width * width) / 12.0f,
                             (length * length + t * t) / 12.0f);
        DynBodySetForceAndTorqueCallback(board, FallUnderGravity);
        boards.push_back(board);
    }
    for (int i = 1; i < 6; i++) {
        const float pivot[3] = {i % 2 ? 0.5f * length : -0.5f * length, 0.5f * t + 0.001f + (i - 0.5f) * gap, 0.0f};
        DynConstraintCreateHinge(world, pivot, kPinZ, boards[i], boards[i - 1]);
    }
    DynBody* box =
        Block(world, 0.8f * length, 0.3f, 0.8f * width, 81.5f, 0.0f, t + 0.001f + 5 * gap + 0.155f + 0.18f, 0.0f);
    boards.push_back(box);
    float fastest = 0.0f;
    for (int s = 0; s < 5 * rate; s++) {
        DynUpdate(world, 1.0f / static_cast<float>(rate));
        if (s < 3 * rate) continue;
        for (DynBody* body : boards) {
            float v[3];
            DynBodyGetVelocity(body, v);
            fastest = std::max(fastest, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
        }
    }
    return fastest;
}

}  // namespace

TEST(JoinedContacts, LoadedOverlappingFoldComesToRest) {
    for (int architecture = 0; architecture < 2; architecture++)
        for (int rate : {60, 150}) {
            EXPECT_LT(LoadedFoldSpeedAfterSettling(architecture, rate), 0.1f)
                << rate << " Hz, " << (architecture ? "SSE" : "scalar");
        }
}

namespace {

// The overlap the contact between the two bodies holds, 0 with none.
float HeldOverlap(const DynWorld* world, const DynBody* a, const DynBody* b) {
    phContact* contact = nullptr;
    phWorldGetCachedContactCount(phDynWorld(world), Ph(a), Ph(b), contact);
    return contact && contact->m_joined ? contact->m_heldPenetration : 0.0f;
}

void Stop(const DynBody* body) {
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    DynBodySetVelocity(body, zero);
    DynBodySetOmega(body, zero);
}

void Raise(const DynBody* body, float dy) {
    float m[16];
    DynBodyGetMatrix(body, m);
    m[13] += dy;
    DynBodySetMatrix(body, m);
}

enum class Placement { kGroup, kEachBody, kOneIntoOther };

}  // namespace

// Two bodies on sliders to a rod, free in space, thrown at each other; on
// the step they first overlap the three are placed 2 m higher by hand, at a
// stop. Moved together, they keep the overlap of the impact, which the
// placement did not build: their contact made on the next step held it,
// and two spheres stayed 5.4 cm in each other for good. Moving one of them
// into the other does build an overlap, which is held as built. (Stopped
// in each other so, the pair is not always pushed fully apart within 2 s
// even unheld: the contact's own matter, not the hold's.)
TEST(JoinedContacts, BodiesPlacedTogetherMidImpactHoldNoOverlap) {
    ScopedGravity weightless(0.0f);
    const struct {
        const char* name;
        Placement placement;
    } kPlacements[] = {{"group placed as one", Placement::kGroup},
                       {"each body placed", Placement::kEachBody},
                       {"one moved into the other", Placement::kOneIntoOther}};
    for (const auto& placed : kPlacements)
        for (int architecture = 0; architecture < 2; architecture++)
            for (int rate : {60, 150})
                for (int sphere = 0; sphere < 2; sphere++)
                    for (float speed : {1.2f, 3.7f}) {
                        SCOPED_TRACE(testing::Message()
                                     << placed.name << ", " << rate << " Hz, " << (architecture ? "SSE" : "scalar")
                                     << ", " << (sphere ? "spheres" : "cubes") << ", " << speed << " m/s");
                        JoinedWorld scene(architecture);
                        const DynWorld* world = scene.world;
                        const float t = 0.074f, y = 2.0f, x = 0.5f * t + 0.3f;
                        auto make = [&](float at, float mass) {
                            if (!sphere) return Block(world, t, t, t, mass, at, y, 0.0f);
                            const float r = 0.5f * t;
                            DynBody* ball =
                                MakeBodyWith(world, DynCreateSphere(world, r, r, r, nullptr), mass, at, y, 0.0f);
                            const float inertia = 0.4f * mass * r * r;
                            DynBodySetMassMatrix(ball, mass, inertia, inertia, inertia);
                            DynBodySetForceAndTorqueCallback(ball, FallUnderGravity);
                            return ball;
                        };
                        DynBody* a = make(-x, 0.7f);
                        DynBody* c = make(x, 1.3f);
                        DynBody* rod = Block(world, 1.2f, 0.05f, 0.05f, 1.0f, 0.0f, y + 0.6f, 0.0f);
                        const float along[3] = {1.0f, 0.0f, 0.0f}, pa[3] = {-x, y, 0.0f}, pc[3] = {x, y, 0.0f};
                        DynConstraintCreateSlider(world, pa, along, a, rod);
                        DynConstraintCreateSlider(world, pc, along, c, rod);
                        // Stopped in each other, weightless, they may fall asleep
                        // before they are apart: not what this looks at.
                        for (DynBody* body : {a, c, rod}) DynBodySetAutoFreeze(body, 0);
                        const float va[3] = {speed, 0.0f, 0.0f}, vc[3] = {-speed, 0.0f, 0.0f};
                        DynBodySetVelocity(a, va);
                        DynBodySetVelocity(c, vc);
                        const float step = 1.0f / static_cast<float>(rate);
                        bool moved = false;
                        float atPlacement = 0.0f;
                        for (int s = 0; s < 2 * rate; s++) {
                            DynUpdate(world, step);
                            if (moved || !(DeepestOverlap(world, {a, c}) > 0.0f)) continue;
                            moved = true;
                            if (placed.placement == Placement::kGroup) {
                                float m[16];
                                DynBodyGetMatrix(rod, m);
                                m[13] += 2.0f;
                                DynBodySetMatrixRecursive(rod, m);
                            } else {
                                for (DynBody* body : {a, c, rod}) {
                                    Raise(body, 2.0f);
                                    Stop(body);
                                }
                            }
                            if (placed.placement == Placement::kOneIntoOther) {
                                float m[16];
                                DynBodyGetMatrix(c, m);
                                m[12] -= 0.02f;
                                DynBodySetMatrix(c, m);
                            }
                            atPlacement = DeepestOverlap(world, {a, c});
                        }
                        ASSERT_TRUE(moved);
                        if (placed.placement == Placement::kOneIntoOther) {
                            EXPECT_GT(HeldOverlap(world, a, c), 0.5f * atPlacement);
                        } else {
                            EXPECT_GT(atPlacement, 0.004f);  // the impact's overlap was there to keep
                            EXPECT_EQ(HeldOverlap(world, a, c), 0.0f);
                            EXPECT_LT(DeepestOverlap(world, {a, c}), atPlacement + 0.001f);
                        }
                    }
}

// A box created half its thickness into a plate lying on the floor and
// joined to it the same step, through a rod ball-jointed to each: their
// contact holds the overlap they were built in. The box's joint is
// destroyed a second later (the box is pushed out as from any body) and
// made again a second after that: the contact, found not joined meanwhile,
// holds nothing any more. It kept its hold while not joined, and the box
// stopped where the new joint found it, 3.9 cm deep.
TEST(JoinedContacts, JointMadeAgainBringsNoHeldOverlapBack) {
    ScopedGravity course(25.8f);
    for (int architecture = 0; architecture < 2; architecture++)
        for (int rate : {60, 150})
            for (float t : {0.08f, 0.19f})
                for (float mass : {0.5f, 3.0f}) {
                    SCOPED_TRACE(testing::Message() << rate << " Hz, " << (architecture ? "SSE" : "scalar") << ", " << t
                                                    << " m thick, " << mass << " kg");
                    JoinedWorld scene(architecture);
                    const DynWorld* world = scene.world;
                    DynBody* plate = Block(world, 1.0f, t, 1.0f, 1.0f, 0.0f, 0.5f * t + 0.001f, 0.0f);
                    DynBody* rod = Block(world, 2.0f, 0.1f, 0.1f, 1.0f, 0.0f, 0.05f, 2.0f);
                    const float toPlate[3] = {-0.45f, 0.5f * t, 0.45f};
                    DynConstraintCreateBall(world, toPlate, rod, plate);
                    DynBody* box = nullptr;
                    DynJoint* joint = nullptr;
                    auto join = [&]() {
                        float m[16];
                        DynBodyGetMatrix(box, m);
                        const float pivot[3] = {m[12] + 0.25f, m[13], m[14] + 0.25f};
                        joint = DynConstraintCreateBall(world, pivot, box, rod);
                    };
                    const float step = 1.0f / static_cast<float>(rate);
                    float builtHeld = 0.0f, atRemake = 0.0f, heldAfter = 0.0f;
                    for (int s = 1; s <= 4 * rate; s++) {
                        if (s == rate) {
                            box = Block(world, 0.6f, t, 0.6f, mass, 0.0f, 1.5f * t + 0.001f - 0.5f * t, 0.0f);
                            join();
                        }
                        if (s == 2 * rate) {
                            builtHeld = HeldOverlap(world, plate, box);
                            DynDestroyJoint(world, joint);
                        }
                        if (s == 3 * rate) {
                            atRemake = DeepestOverlap(world, {plate, box});
                            join();
                        }
                        for (DynBody* body : {plate, rod, box})
                            if (body) DynBodySetAutoFreeze(body, 0);
                        DynUpdate(world, step);
                        if (s >= 3 * rate) heldAfter = std::max(heldAfter, HeldOverlap(world, plate, box));
                    }
                    EXPECT_GT(builtHeld, 0.3f * t);  // built in each other: held
                    EXPECT_EQ(heldAfter, 0.0f);
                    EXPECT_LT(DeepestOverlap(world, {plate, box}), atRemake + 0.003f);
                }
}
