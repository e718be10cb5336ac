// Round shapes dropped tilted, swept from a fixed seed: capsules and
// cylinders on their sides, chamfer cylinders lying flat and cones on their
// bases, at random spots, yaws and tilts up to 12 degrees, onto a box floor
// and onto course triangles. Landing on a rim or an end gives no torque
// about the shape's rolling axis, so each must come to rest near where it
// lands; a roll can only come from a contact that leans.
#include "CourseFixture.h"
#include "physics/world/WorldTestSupport.h"

#include "core/phMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// kLyingCone: a cone dropped with its axis level, to fall onto its side.
enum RoundShape { kCapsule, kCylinder, kChamfer, kCone, kLyingCone };
const char* const kRoundNames[] = {"capsule", "cylinder", "chamfer cylinder", "cone", "lying cone"};

struct DropCase {
    RoundShape shape;
    float cell;      // course cells of this side, 0 for a box floor
    float x, z;      // where it is dropped
    float yaw;       // degrees about the vertical
    float tilt;      // degrees off its resting pose, about a horizontal axis
    float tiltAxis;  // degrees: the direction of that axis about the vertical
    float gravity;
    int rate;
    int architecture;
    float radius = 0.0f;  // with height, the shape's size; 0 for the usual one
    float height = 0.0f;
};

struct Rest {
    bool landed;
    float drift;  // horizontal distance from where it first touched
    float roll;   // the same across a lying shape's axis (all of it for a standing one)
    float speed;  // at the end
};

DynCollision* MakeRoundShape(const DynWorld* world, RoundShape shape, float radius, float height) {
    if (radius > 0.0f) {
        if (shape == kCylinder) return DynCreateCylinder(world, radius, height, nullptr);
        if (shape == kCone || shape == kLyingCone) return DynCreateCone(world, radius, height, nullptr);
    }
    switch (shape) {
        case kCapsule: return DynCreateCapsule(world, 0.5f, 2.0f, nullptr);
        case kCylinder: return DynCreateCylinder(world, 0.5f, 2.0f, nullptr);
        case kChamfer: return DynCreateChamferCylinder(world, 1.0f, 0.4f, nullptr);
        case kCone:
        case kLyingCone: return DynCreateCone(world, 0.5f, 1.0f, nullptr);
    }
    return nullptr;
}

Rest DropAndSettle(const DropCase& c, float seconds) {
    ScopedGravity gravity(c.gravity);
    WorldHolder world;
    DynSetPlatformArchitecture(world, c.architecture);
    DynSetSolverModel(world, 1);
    const DynMaterialGroupID id = DynMaterialGetDefaultGroupID(world);
    DynMaterialSetDefaultFriction(world, id, id, 0.5f, 0.5f);
    if (c.cell > 0.0f) {
        const int cells = 2 * static_cast<int>(std::ceil(8.0f / c.cell));
        DynCollision* tree = MakeCourseFloor(world, cells, true, 1, false, c.cell);
        DynBody* floor = DynCreateBody(world, tree);
        DynReleaseCollision(world, tree);
        const float half = -0.5f * static_cast<float>(cells) * c.cell;
        PlaceBody(floor, half, 0.0f, half);
    } else {
        MakeBoxBody(world, 20, 1, 20, 0.0f, 0, -0.5f, 0);
    }
    DynCollision* shape = MakeRoundShape(world, c.shape, c.radius, c.height);
    float inertia[3], origin[3];
    DynConvexCollisionCalculateInertia(shape, inertia, origin);
    DynBody* body = DynCreateBody(world, shape);
    DynReleaseCollision(world, shape);
    DynBodySetMassMatrix(body, 2.0f, 2.0f * inertia[0], 2.0f * inertia[1], 2.0f * inertia[2]);
    DynBodySetCentreOfMass(body, origin);
    DynBodySetForceAndTorqueCallback(body, FallUnderGravity);
    DynBodySetAutoFreeze(body, 0);
    // The resting pose: the axis (x) lying for capsules and cylinders,
    // standing for the chamfer cylinder and the cone (a cone's base lies
    // towards -x).
    const bool standing = c.shape == kChamfer || c.shape == kCone;
    phMatrix pose = standing ? phEulerMatrix(0.0f, 0.0f, 90.0f * phDegToRad) : phGetIdentityMatrix();
    const float axis = c.tiltAxis * phDegToRad;
    const phVector tiltAxis(std::cos(axis), 0.0f, std::sin(axis), 0.0f);
    const phMatrix tilt(phQuaternion(tiltAxis, c.tilt * phDegToRad), phVector(0, 0, 0, 1));
    phMatrix place = pose * tilt * phEulerMatrix(0.0f, c.yaw * phDegToRad, 0.0f);
    place.m_posit = phVector(c.x, 0.0f, c.z, 1.0f);
    // 0.2 m above the floor at its lowest.
    DynBodySetMatrix(body, &place[0][0]);
    float p0[3], p1[3];
    DynBodyGetAABB(body, p0, p1);
    place.m_posit.y = 0.2f - p0[1];
    DynBodySetMatrix(body, &place[0][0]);

    Rest rest{false, 0.0f, 0.0f, 0.0f};
    float landX = 0.0f, landZ = 0.0f, m[16], v[3];
    const int steps = static_cast<int>(seconds * static_cast<float>(c.rate) + 0.5f);
    for (int step = 0; step < steps; step++) {
        DynUpdate(world, 1.0f / static_cast<float>(c.rate));
        DynBodyGetMatrix(body, m);
        if (!rest.landed) {
            DynBodyGetAABB(body, p0, p1);
            if (p0[1] < 0.01f) {
                rest.landed = true;
                landX = m[12];
                landZ = m[14];
            }
        }
    }
    DynBodyGetVelocity(body, v);
    rest.drift = std::hypot(m[12] - landX, m[14] - landZ);
    rest.roll = rest.drift;
    if (!standing) {
        // A lying shape's tip onto its side may slide it along its axis a
        // little; a roll goes across it.
        const float ax = m[0], az = m[2], length = std::hypot(ax, az);
        rest.roll = std::fabs((m[12] - landX) * az - (m[14] - landZ) * ax) / length;
    }
    rest.speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return rest;
}

DropCase RandomDrop(std::mt19937& random) {
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    DropCase c;
    c.shape = static_cast<RoundShape>(pick(4));
    const float cells[3] = {0.0f, 0.5f, 1.0f};
    c.cell = cells[pick(3)];
    c.x = uniform(-2.0f, 2.0f);
    c.z = uniform(-2.0f, 2.0f);
    c.yaw = uniform(0.0f, 360.0f);
    c.tilt = uniform(-12.0f, 12.0f);
    c.tiltAxis = uniform(0.0f, 180.0f);
    c.gravity = pick(2) ? 25.8f : 9.8f;
    c.rate = pick(2) ? 150 : 60;
    c.architecture = pick(2);
    return c;
}

}  // namespace

// 64 drops from 0.2 m over 8 s each, the game's gravity and the usual, 60
// and 150 Hz, both solver forms. A cylinder landing on its rim on course
// triangles was spun about its axis by the chord of contact points either
// side of the rim's lowest point, and rolled 0.2 to 0.6 m away.
TEST(TiltedDropSweep, RoundShapesComeToRestWhereTheyLand) {
    std::mt19937 random(1);
    for (int i = 0; i < 64; i++) {
        const DropCase c = RandomDrop(random);
        const Rest rest = DropAndSettle(c, 8.0f);
        SCOPED_TRACE(testing::Message() << kRoundNames[c.shape] << " on "
                                        << (c.cell > 0.0f ? "triangles" : "a box floor") << " (cells " << c.cell
                                        << " m) at (" << c.x << ", " << c.z << "), yaw " << c.yaw << ", tilt " << c.tilt
                                        << " about " << c.tiltAxis << ", g " << c.gravity << ", " << c.rate << " Hz, "
                                        << (c.architecture ? "SSE" : "scalar"));
        EXPECT_TRUE(rest.landed);
        EXPECT_LT(rest.roll, 0.1f);
        EXPECT_LT(rest.speed, 0.01f);
    }
}

// Cones and cylinders of random sizes dropped with the axis level (tilted
// up to 12 degrees), to land on a rim and tip onto their sides. The rows
// first are landings that rolled away: a drop with no sliding at the first
// touch took its friction along directions fixed by the floor's normal
// alone, each clamped on its own, so the pushed-back rim slid a little
// across the axis and the shape went on rolling (a cone about its apex).
// Tipping over the rim moves a shape along its axis; only the motion
// across it counts.
TEST(TiltedDropSweep, LyingConesAndCylindersDoNotRollAway) {
    std::vector<DropCase> cases = {
        {kLyingCone, 0.5f, 0.866f, 1.316f, 54.4f, -7.28f, 90.0f, 25.8f, 60, 0, 0.574f, 0.518f},
        {kLyingCone, 0.0f, 0.901f, 1.836f, 171.5f, -9.46f, 90.0f, 25.8f, 60, 0, 0.221f, 0.778f},
        {kCylinder, 0.0f, 0.056f, 1.373f, 212.8f, 8.70f, 90.0f, 25.8f, 60, 0, 0.405f, 1.184f},
    };
    std::mt19937 random(7);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    const float cells[3] = {0.0f, 0.5f, 1.0f};
    for (int i = 0; i < 120; i++) {
        DropCase c;
        c.shape = i % 4 == 3 ? kCylinder : kLyingCone;
        c.cell = cells[random() % 3];
        c.x = uniform(-2.0f, 2.0f);
        c.z = uniform(-2.0f, 2.0f);
        c.yaw = uniform(0.0f, 360.0f);
        c.tilt = uniform(-12.0f, 12.0f);
        c.tiltAxis = 90.0f;
        c.gravity = random() % 2 ? 25.8f : 9.8f;
        c.rate = random() % 2 ? 150 : 60;
        c.architecture = static_cast<int>(random() % 2);
        c.radius = uniform(0.2f, 0.6f);
        c.height = uniform(0.5f, 2.0f);
        cases.push_back(c);
    }
    for (const DropCase& c : cases) {
        const Rest rest = DropAndSettle(c, 8.0f);
        SCOPED_TRACE(testing::Message() << kRoundNames[c.shape] << " r " << c.radius << " h " << c.height << " on "
                                        << (c.cell > 0.0f ? "triangles" : "a box floor") << " (cells " << c.cell
                                        << " m) at (" << c.x << ", " << c.z << "), yaw " << c.yaw << ", tilt " << c.tilt
                                        << ", g " << c.gravity << ", " << c.rate << " Hz, "
                                        << (c.architecture ? "SSE" : "scalar"));
        EXPECT_TRUE(rest.landed);
        EXPECT_LT(rest.roll, 0.05f);
        EXPECT_LT(rest.speed, 0.01f);
    }
}
