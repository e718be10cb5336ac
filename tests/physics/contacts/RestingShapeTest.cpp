// Round shapes dropped on a flat floor come to rest where they land: a
// cylinder or capsule on its side, an ellipsoid or chamfer cylinder lying
// flat and a cone on its base neither rock on nor roll away, in both solver
// forms; on a course's triangles as on a box, wherever they land (on a
// face, across a seam, over a corner shared by several triangles).
#include "CourseFixture.h"
#include "physics/world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

enum ShapeKind { kCylinder, kEllipsoid, kCapsule, kCone, kChamfer };

struct Drop {
    const char* name;
    ShapeKind kind;
    float roll;                 // degrees about z turning the shape's x axis (90: x points up)
    float lowest;               // its lowest point below its origin once turned
    float tilt;                 // extra degrees about z, so that one side lands first
    float cell;                 // a floor of triangles with cells of this side, 0 for a box
    float x = 0.3f, z = -0.2f;  // where it is dropped (a course has a corner at 0, 0)
};

DynCollision* MakeShape(const DynWorld* world, ShapeKind kind) {
    switch (kind) {
        case kCylinder: return DynCreateCylinder(world, 0.5f, 2.0f, nullptr);
        case kEllipsoid: return DynCreateSphere(world, 1.0f, 0.5f, 1.0f, nullptr);
        case kCapsule: return DynCreateCapsule(world, 0.5f, 2.0f, nullptr);
        case kCone: return DynCreateCone(world, 0.5f, 1.0f, nullptr);
        case kChamfer: return DynCreateChamferCylinder(world, 1.0f, 0.4f, nullptr);
    }
    return nullptr;
}

// How the world steps and what the shape is made of.
struct Setting {
    int rate = 60;         // steps a second
    float seconds = 4.0f;  // how long it runs
    float gravity = 9.8f;
    float turnY = 30.0f;        // degrees about y after the turn about z
    bool propMaterial = false;  // the game's heavy props on its course
};

struct Rest {
    bool landed;
    float drift;  // horizontal distance from where it first touched
    float speed;
    float spin;
};

Rest DropOnFloor(int architecture, const Drop& drop, const Setting& setting = Setting()) {
    ScopedGravity gravity(setting.gravity);
    WorldHolder world;
    DynSetPlatformArchitecture(world, architecture);
    DynSetSolverModel(world, 1);
    DynMaterialGroupID course = DynMaterialGetDefaultGroupID(world), prop = course;
    if (setting.propMaterial) {
        // As the game sets its world up: the level's own pair, and a heavy
        // prop (a tiki) on the course.
        DynMaterialSetDefaultFriction(world, course, course, 0.1f, 0.1f);
        DynMaterialSetDefaultElasticity(world, course, course, 0.5f);
        DynMaterialSetDefaultSoftness(world, course, course, 0.1f);
        course = DynMaterialCreateGroupID(world);
        prop = DynMaterialCreateGroupID(world);
        DynMaterialSetDefaultFriction(world, prop, course, 1.0f, 0.9f);
        DynMaterialSetDefaultElasticity(world, prop, course, 0.1f);
    }
    if (drop.cell > 0.0f) {
        // Some 16 m across, centred on a corner of the cells.
        const int cells = 2 * static_cast<int>(std::ceil(8.0f / drop.cell));
        DynCollision* tree = MakeCourseFloor(world, cells, true, 1, false, drop.cell);
        DynBody* floor = DynCreateBody(world, tree);
        DynReleaseCollision(world, tree);
        DynBodySetMaterialGroupID(floor, course);
        const float half = -0.5f * static_cast<float>(cells) * drop.cell;
        PlaceBody(floor, half, 0.0f, half);
    } else {
        DynBodySetMaterialGroupID(MakeBoxBody(world, 20, 1, 20, 0.0f, 0, -0.5f, 0), course);
    }
    DynCollision* shape = MakeShape(world, drop.kind);
    float inertia[3], origin[3];
    DynConvexCollisionCalculateInertia(shape, inertia, origin);
    DynBody* body = DynCreateBody(world, shape);
    DynReleaseCollision(world, shape);
    DynBodySetMassMatrix(body, 2.0f, 2.0f * inertia[0], 2.0f * inertia[1], 2.0f * inertia[2]);
    DynBodySetCentreOfMass(body, origin);
    DynBodySetMaterialGroupID(body, prop);
    DynBodySetForceAndTorqueCallback(body, FallUnderGravity);
    // Freezing would stop a slow roll and hide it.
    DynBodySetAutoFreeze(body, 0);
    // Turned about z (roll and tilt), then about y, dropped from 0.2 above
    // the floor at an arbitrary spot.
    const float a = (drop.roll + drop.tilt) * 3.14159265f / 180.0f, b = setting.turnY * 3.14159265f / 180.0f;
    const float c = std::cos(a), s = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    const float m0[16] = {c * cb, s, -c * sb, 0, -s * cb, c, s * sb, 0, sb, 0, cb, 0, drop.x, drop.lowest + 0.2f,
                          drop.z, 1};
    DynBodySetMatrix(body, m0);
    Rest rest{false, 0, 0, 0};
    float landX = 0, landZ = 0, m[16], v[3], w[3];
    const int steps = static_cast<int>(setting.seconds * static_cast<float>(setting.rate) + 0.5f);
    for (int step = 0; step < steps; step++) {
        DynUpdate(world, 1.0f / static_cast<float>(setting.rate));
        DynBodyGetMatrix(body, m);
        if (!rest.landed && m[13] < drop.lowest + 0.01f) {
            rest.landed = true;
            landX = m[12];
            landZ = m[14];
        }
    }
    DynBodyGetVelocity(body, v);
    DynBodyGetOmega(body, w);
    rest.drift = std::hypot(m[12] - landX, m[14] - landZ);
    rest.speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    rest.spin = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    return rest;
}

}  // namespace

TEST(RestingShapes, RoundShapesComeToRestWhereTheyLand) {
    const Drop drops[] = {
        {"cylinder on its side", kCylinder, 0, 0.5f, 0, 0},
        {"cylinder landing on one end of its side", kCylinder, 0, 0.5f, 4, 0},
        {"ellipsoid lying flat", kEllipsoid, 0, 0.5f, 0, 0},
        {"ellipsoid lying flat on a course", kEllipsoid, 0, 0.5f, 0, 1},
        {"capsule lying", kCapsule, 0, 0.5f, 0, 0},
        {"capsule landing on one end", kCapsule, 0, 0.5f, 4, 0},
        {"cone on its base", kCone, 90, 0.5f, 0, 0},
        {"cone landing on its rim", kCone, 90, 0.5f, 4, 0},
        {"chamfer cylinder lying flat", kChamfer, 90, 0.2f, 0, 0},
        {"chamfer cylinder landing on its rim", kChamfer, 90, 0.2f, 4, 0},
        // On courses of 2 m and 3 m cells: over a face's middle, across the
        // diagonal seam of a cell and over a corner of the cells.
        {"cylinder on a 2 m course's face", kCylinder, 0, 0.5f, 0, 2, 0.67f, 1.33f},
        {"cylinder across a 2 m course's seam", kCylinder, 0, 0.5f, 0, 2, 1.0f, 1.0f},
        {"cylinder over a 2 m course's corner", kCylinder, 0, 0.5f, 0, 2, 0.0f, 0.0f},
        {"cylinder on a 3 m course's face", kCylinder, 0, 0.5f, 0, 3, 1.0f, 2.0f},
        {"cylinder across a 3 m course's seam", kCylinder, 0, 0.5f, 0, 3, 1.5f, 1.5f},
        {"cylinder over a 3 m course's corner", kCylinder, 0, 0.5f, 0, 3, 0.0f, 0.0f},
        {"cylinder crossing a 2 m course's cell edges", kCylinder, 0, 0.5f, 0, 2},
        {"cylinder crossing a 3 m course's cell edges", kCylinder, 0, 0.5f, 0, 3},
        {"cylinder landing on one end over a 2 m course's corner", kCylinder, 0, 0.5f, 4, 2, 0.0f, 0.0f},
        {"capsule on a 2 m course's face", kCapsule, 0, 0.5f, 0, 2, 0.67f, 1.33f},
        {"capsule across a 2 m course's seam", kCapsule, 0, 0.5f, 0, 2, 1.0f, 1.0f},
        {"capsule over a 2 m course's corner", kCapsule, 0, 0.5f, 0, 2, 0.0f, 0.0f},
        {"capsule on a 3 m course's face", kCapsule, 0, 0.5f, 0, 3, 1.0f, 2.0f},
        {"capsule across a 3 m course's seam", kCapsule, 0, 0.5f, 0, 3, 1.5f, 1.5f},
        {"capsule over a 3 m course's corner", kCapsule, 0, 0.5f, 0, 3, 0.0f, 0.0f},
        {"capsule crossing a 2 m course's cell edges", kCapsule, 0, 0.5f, 0, 2},
        {"capsule crossing a 3 m course's cell edges", kCapsule, 0, 0.5f, 0, 3},
        {"capsule landing on one end over a 3 m course's corner", kCapsule, 0, 0.5f, 4, 3, 0.0f, 0.0f},
        {"ellipsoid over a 2 m course's corner", kEllipsoid, 0, 0.5f, 0, 2, 0.0f, 0.0f},
        {"cone over a 2 m course's corner", kCone, 90, 0.5f, 0, 2, 0.0f, 0.0f},
        {"chamfer cylinder over a 3 m course's corner", kChamfer, 90, 0.2f, 0, 3, 0.0f, 0.0f},
    };
    for (int architecture : {0, 1})
        for (const Drop& drop : drops) {
            const Rest rest = DropOnFloor(architecture, drop);
            const char* form = architecture ? "SSE solver: " : "scalar solver: ";
            EXPECT_TRUE(rest.landed) << form << drop.name;
            EXPECT_LT(rest.drift, 0.2f) << form << drop.name;
            EXPECT_LT(rest.speed, 0.01f) << form << drop.name;
            EXPECT_LT(rest.spin, 0.02f) << form << drop.name;
        }
}

// Capsules and cylinders landing tilted on courses of 1 m and 0.5 m cells
// (two triangles a cell), over a face's middle, across a cell's diagonal
// seam, across the seam between cells and over a corner of the cells, at
// the game's gravity and at the rates it steps at, on the engine's default
// material and on the game's prop material: each stays within 0.1 m of
// where it first touched and is at rest after 20 s, as on a box floor.
TEST(RestingShapes, RoundShapesLandingTiltedOnCourseTrianglesRest) {
    struct Spot {
        const char* name;
        float x, z;  // in cells from a corner of the cells
    };
    const Spot spots[] = {{"a face's middle", 0.67f, 0.33f},
                          {"a diagonal seam", 0.4f, 0.4f},
                          {"a cell seam", 0.4f, 0.0f},
                          {"a corner", 0.0f, 0.0f}};
    for (int architecture : {0, 1})
        for (ShapeKind kind : {kCylinder, kCapsule})
            for (float cell : {1.0f, 0.5f})
                for (const Spot& spot : spots)
                    for (int rate : {60, 150})
                        for (bool prop : {false, true}) {
                            Setting setting;
                            setting.rate = rate;
                            setting.seconds = 20.0f;
                            setting.gravity = 25.8f;
                            setting.turnY = 23.0f;
                            setting.propMaterial = prop;
                            const Drop drop{"", kind, 0, 0.5f, 4, cell, spot.x * cell, spot.z * cell};
                            const Rest rest = DropOnFloor(architecture, drop, setting);
                            SCOPED_TRACE(testing::Message() << (architecture ? "SSE" : "scalar") << ", "
                                                            << (kind == kCylinder ? "cylinder" : "capsule") << " over "
                                                            << spot.name << " of " << cell << " m cells, " << rate
                                                            << " Hz, " << (prop ? "prop" : "default") << " material");
                            EXPECT_TRUE(rest.landed);
                            EXPECT_LT(rest.drift, 0.1f);
                            EXPECT_LT(rest.speed, 0.01f);
                            EXPECT_LT(rest.spin, 0.02f);
                        }
}
