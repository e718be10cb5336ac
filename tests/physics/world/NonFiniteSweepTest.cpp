// Every entry of the interface that takes a number, handed NaN, +inf and
// -inf, between updates or from inside the callback it belongs to, in both
// solver forms: the number is refused where it enters, and every body of a
// busy scene ends bit for bit where it ends in a twin that never made the
// call. A callback's joint row with a number it cannot use is left out, as
// if the callback had not asked for it. A course face with a corner that
// is not finite is left out when the mesh is built.
#include "physics/world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Where an entry is called from.
enum Hook {
    kBetween,    // between two updates
    kContact,    // the material pair's process callback
    kForce,      // a body's force callback
    kPlane,      // the buoyancy plane callback writes the number
    kHinge,      // the hinge callback writes desc fields
    kSlider,     // the slider callback
    kCorkscrew,  // the corkscrew callback (both records)
    kUniversal,  // the universal callback (both records)
    kUserRows,   // the user joint's row callback
    kTires,      // the vehicle's tire callback
    kRayFilter,  // a world ray cast's filter returns the number
};

struct Scene;

// What a call is handed: the scene, and what the hook it runs in has.
struct Context {
    Scene* scene;
    const DynMaterial* material;
    const DynJoint* joint;
    DynJointCallbackParam* desc;
    const DynBody* body;
    float* out;
};

struct Entry {
    const char* name;
    Hook hook;
    void (*call)(const Context& c, float bad);
    // A value that asks for what the entry already has (an infinite force
    // bound on its own side): the joint callbacks' row is then driven in
    // the twin too, with its preset bounds. 0 for none.
    float same = 0.0f;
};

struct Scene {
    const DynWorld* world;
    DynBody* moving[12];
    int count = 0;
    DynJoint* ball;
    DynJoint* hinge;
    DynJoint* upVector;
    DynJoint* vehicle;
    void* tire;
    DynRagDollBone* bone;
    DynBody* bob;
    // The entry under test (null in a twin), its number, and the joint
    // callback that drives its rows in a twin (kBetween: none).
    const Entry* entry;
    float bad;
    Hook drive;
    bool started;  // the 30th update has come
};

Scene* g_scene = nullptr;

bool Active(Hook hook) { return g_scene && g_scene->entry && g_scene->entry->hook == hook; }

void Run(Hook hook, const Context& c) {
    if (Active(hook)) g_scene->entry->call(c, g_scene->bad);
}

int Process(const DynMaterial* material, const DynContact*) {
    Run(kContact, {g_scene, material, nullptr, nullptr, nullptr, nullptr});
    return 1;
}

int Plane(int, void*, const float*, float* plane) {
    plane[0] = 0, plane[1] = 1, plane[2] = 0, plane[3] = -0.5f;
    Run(kPlane, {g_scene, nullptr, nullptr, nullptr, nullptr, plane});
    return 1;
}

void Weight(const DynBody* body) {
    FallUnderGravity(body);
    Run(kForce, {g_scene, nullptr, nullptr, nullptr, body, nullptr});
    if (body == g_scene->bob) {
        const float down[3] = {0, -9.8f, 0};
        DynBodyAddBuoyancyForce(body, 0.8f, 0.1f, 0.1f, down, Plane, nullptr);
    }
}

// A joint callback drives its rows when the entry under test is its own
// (whose number must then leave the row out) or, in a twin, when told to.
unsigned Drive(Hook hook, const DynJoint* joint, DynJointCallbackParam* desc, unsigned all) {
    if (Active(hook)) {
        Run(hook, {g_scene, nullptr, joint, desc, nullptr, nullptr});
        return all;
    }
    return g_scene->started && g_scene->drive == hook ? all : 0;
}
unsigned Hinge(const DynJoint* j, DynJointCallbackParam* d) { return Drive(kHinge, j, d, 1); }
unsigned Slider(const DynJoint* j, DynJointCallbackParam* d) { return Drive(kSlider, j, d, 1); }
unsigned Corkscrew(const DynJoint* j, DynJointCallbackParam* d) { return Drive(kCorkscrew, j, d, 3); }
unsigned Universal(const DynJoint* j, DynJointCallbackParam* d) { return Drive(kUniversal, j, d, 3); }

void UserRows(const DynJoint* joint) {
    const float p0[3] = {4, 2, 0}, p1[3] = {4, 2, 0}, up[3] = {0, 1, 0};
    DynUserJointAddLinearRow(joint, p0, p1, up);
    Run(kUserRows, {g_scene, nullptr, joint, nullptr, nullptr, nullptr});
}

void Tires(const DynJoint* vehicle) {
    DynVehicleSetTireTorque(vehicle, g_scene->tire, 20.0f);
    Run(kTires, {g_scene, nullptr, vehicle, nullptr, nullptr, nullptr});
}

float RayFilter(const DynBody*, const float*, int, void*, float t) {
    float out = t;
    Run(kRayFilter, {g_scene, nullptr, nullptr, nullptr, nullptr, &out});
    return out;
}

DynBody* Moving(Scene& s, DynBody* body) {
    DynBodySetForceAndTorqueCallback(body, Weight);
    DynBodySetAutoFreeze(body, 0);
    s.moving[s.count++] = body;
    return body;
}

// A floor; a box sliding on it (its contacts run the pair's callback); a
// pendulum on a ball joint with a cone; a door on a hinge, a block on a
// slider, a corkscrew and a universal joint, each with its callback; a
// body on a user joint; one held upright; a ball floating in a pool; a
// one-tire vehicle; a two-bone ragdoll. The entry is called at the 30th
// update, or from its callback from then on.
void RunScene(int architecture, const Entry* entry, float bad, Hook drive, float out[][22], int& bodies) {
    WorldHolder holder;
    const DynWorld* world = holder;
    Scene s{};
    s.world = world;
    s.drive = drive;
    g_scene = &s;
    DynSetPlatformArchitecture(world, architecture);
    MakeBoxBody(world, 60, 1, 60, 0.0f, 0, -0.5f, 0);
    const DynMaterialGroupID id = DynMaterialGetDefaultGroupID(world);
    DynMaterialSetCollisionCallback(world, id, id, nullptr, nullptr, Process, nullptr);

    DynBody* slider = Moving(s, MakeBoxBody(world, 1, 1, 1, 1, -6, 0.5f, 6));
    const float slide[3] = {4, 0, 1};
    DynBodySetVelocity(slider, slide);

    const float pinX[3] = {1, 0, 0}, pinY[3] = {0, 1, 0}, pinZ[3] = {0, 0, 1};
    DynBody* pendulum = Moving(s, MakeSphereBody(world, 0.2f, 1, 1, 3, 0));
    const float pivot[3] = {0, 3, 0};
    s.ball = DynConstraintCreateBall(world, pivot, pendulum, nullptr);
    DynBallSetConeLimits(s.ball, pinX, 0.8f, 0.5f);
    const float push[3] = {0, 0, 1.5f};
    DynBodySetVelocity(pendulum, push);

    DynBody* door = Moving(s, MakeSphereBody(world, 0.2f, 1, -2, 2, 0));
    const float hingePivot[3] = {-2, 3, 0};
    s.hinge = DynConstraintCreateHinge(world, hingePivot, pinZ, door, nullptr);
    DynHingeSetUserCallback(s.hinge, Hinge);

    DynBody* block = Moving(s, MakeSphereBody(world, 0.2f, 1, 2, 4, 0));
    const float sliderPivot[3] = {2, 4, 0}, slant[3] = {0.6f, 0.8f, 0};
    DynSliderSetUserCallback(DynConstraintCreateSlider(world, sliderPivot, slant, block, nullptr), Slider);

    DynBody* screw = Moving(s, MakeSphereBody(world, 0.2f, 1, 6, 4, 3));
    const float screwPivot[3] = {6, 4, 3}, screwPin[3] = {0.8f, 0.6f, 0};
    DynCorkscrewSetUserCallback(DynConstraintCreateCorkscrew(world, screwPivot, screwPin, screw, nullptr), Corkscrew);
    const float spin[3] = {1, 0.5f, 0};
    DynBodySetOmega(screw, spin);

    DynBody* cross = Moving(s, MakeBoxBody(world, 0.4f, 0.4f, 0.4f, 1, -6, 4, -3));
    const float crossPivot[3] = {-6, 4.5f, -3};
    DynUniversalSetUserCallback(DynConstraintCreateUniversal(world, crossPivot, pinX, pinZ, cross, nullptr), Universal);
    DynBodySetOmega(cross, spin);

    DynBody* held = Moving(s, MakeSphereBody(world, 0.2f, 1, 4, 2, 0));
    DynConstraintCreateUserJoint(world, 2, UserRows, held, nullptr);

    DynBody* upright = Moving(s, MakeBoxBody(world, 0.5f, 2, 0.5f, 1, 8, 1.2f, -6));
    s.upVector = DynConstraintCreateUpVector(world, pinY, upright);
    const float tip[3] = {1, 0, 0};
    DynBodySetOmega(upright, tip);

    s.bob = Moving(s, MakeSphereBody(world, 0.2f, 1, -4, 0.6f, 0));

    DynBody* chassis = Moving(s, MakeBoxBody(world, 2, 0.5f, 1, 50, 10, 0.8f, 8));
    s.vehicle = DynConstraintCreateVehicle(world, pinY, chassis);
    DynVehicleSetTireCallback(s.vehicle, Tires);
    const float local[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.7f, -0.35f, 0, 1}, axle[3] = {0, 0, -1};
    s.tire = DynVehicleAddTire(s.vehicle, local, axle, 5, 0.2f, 0.3f, 300, 4000, 0.3f, nullptr, 1);

    DynRagDoll* ragdoll = DynCreateRagDoll(world);
    DynRagDollBegin(ragdoll);
    DynCollision* boneShape = DynCreateBox(world, 0.3f, 1, 0.3f, nullptr);
    const float size[3] = {0.3f, 1, 0.3f};
    const float top[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -10, 4, -8, 1};
    const float low[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -10, 3, -8, 1};
    DynRagDollBone* root = DynRagDollAddBone(ragdoll, nullptr, nullptr, 2, top, boneShape, size);
    s.bone = DynRagDollAddBone(ragdoll, root, nullptr, 2, low, boneShape, size);
    DynReleaseCollision(world, boneShape);
    DynRagDollEnd(ragdoll);
    Moving(s, DynRagDollBoneGetBody(root));
    Moving(s, DynRagDollBoneGetBody(s.bone));

    for (int step = 0; step < 60; step++) {
        if (step == 30) {
            // The callbacks' entries run from now on.
            s.entry = entry;
            s.bad = bad;
            s.started = true;
            if (entry && entry->hook == kBetween) entry->call({&s, nullptr, nullptr, nullptr, nullptr, nullptr}, bad);
            if (entry && entry->hook == kRayFilter) {
                const float p0[3] = {-6, 5, 6}, p1[3] = {-6, -5, 6};
                DynWorldRayCast(world, p0, p1, RayFilter, nullptr, nullptr);
            }
        }
        DynUpdate(world, 1.0f / 60.0f);
    }
    bodies = 0;
    for (int i = 0; i < s.count; i++) {
        float* row = out[bodies++];
        DynBodyGetMatrix(s.moving[i], row);
        DynBodyGetVelocity(s.moving[i], row + 16);
        DynBodyGetOmega(s.moving[i], row + 19);
    }
    g_scene = nullptr;
}

// The entries of Dyn.h that take a number and change what a world does; each
// puts the bad number in one place (every number of an entry has the same
// check, so one of a point's three stands for the others).
const Entry kEntries[] = {
    // ---- world
    {"DynSetMinimumFrameRate", kBetween, [](const Context& c, float b) { DynSetMinimumFrameRate(c.scene->world, b); }},
    {"DynSetWorldSize", kBetween,
     [](const Context& c, float b) {
         const float lo[3] = {-100, b, -100}, hi[3] = {100, 100, 100};
         DynSetWorldSize(c.scene->world, lo, hi);
     }},
    {"DynUpdate", kBetween, [](const Context& c, float b) { DynUpdate(c.scene->world, b); }},
    {"DynWorldForEachBodyInAABBDo", kBetween,
     [](const Context& c, float b) {
         const float p0[3] = {-10, b, -10}, p1[3] = {10, 10, 10};
         DynWorldForEachBodyInAABBDo(c.scene->world, p0, p1, [](const DynBody* body) {
             const float v[3] = {0, 5, 0};
             DynBodySetVelocity(body, v);
         });
     }},
    {"DynWorldRayCast point", kBetween,
     [](const Context& c, float b) {
         const float p0[3] = {-6, b, 6}, p1[3] = {-6, -5, 6};
         DynWorldRayCast(c.scene->world, p0, p1, RayFilter, nullptr, nullptr);
     }},
    {"DynWorldRayCast filter's return", kRayFilter, [](const Context& c, float b) { *c.out = b; }},
    // ---- material pairs
    {"DynMaterialSetDefaultSoftness", kBetween,
     [](const Context& c, float b) { DynMaterialSetDefaultSoftness(c.scene->world, 0, 0, b); }},
    {"DynMaterialSetDefaultElasticity", kBetween,
     [](const Context& c, float b) { DynMaterialSetDefaultElasticity(c.scene->world, 0, 0, b); }},
    {"DynMaterialSetDefaultFriction static", kBetween,
     [](const Context& c, float b) { DynMaterialSetDefaultFriction(c.scene->world, 0, 0, b, 0.4f); }},
    {"DynMaterialSetDefaultFriction kinetic", kBetween,
     [](const Context& c, float b) { DynMaterialSetDefaultFriction(c.scene->world, 0, 0, 0.6f, b); }},
    // ---- inside the contact callback
    {"DynMaterialContactRotateTangentDirections", kContact,
     [](const Context& c, float b) {
         const float dir[3] = {b, 0, 0.5f};
         DynMaterialContactRotateTangentDirections(c.material, dir);
     }},
    {"DynMaterialSetContactSoftness", kContact,
     [](const Context& c, float b) { DynMaterialSetContactSoftness(c.material, b); }},
    {"DynMaterialSetContactElasticity", kContact,
     [](const Context& c, float b) { DynMaterialSetContactElasticity(c.material, b); }},
    {"DynMaterialSetContactStaticFrictionCoef", kContact,
     [](const Context& c, float b) { DynMaterialSetContactStaticFrictionCoef(c.material, b, 0); }},
    {"DynMaterialSetContactKineticFrictionCoef", kContact,
     [](const Context& c, float b) { DynMaterialSetContactKineticFrictionCoef(c.material, b, 1); }},
    {"DynMaterialSetContactNormalAcceleration", kContact,
     [](const Context& c, float b) { DynMaterialSetContactNormalAcceleration(c.material, b); }},
    {"DynMaterialSetContactTangentAcceleration", kContact,
     [](const Context& c, float b) { DynMaterialSetContactTangentAcceleration(c.material, b, 0); }},
    // ---- bodies (the body setters have their own sweep)
    {"DynBodySetFreezeThreshold", kBetween,
     [](const Context& c, float b) {
         float speed, spin, newSpeed, newSpin;
         DynBodyGetFreezeThreshold(c.scene->moving[0], &speed, &spin);
         DynBodySetFreezeThreshold(c.scene->moving[0], b, 0.1f, 10);
         DynBodySetFreezeThreshold(c.scene->moving[0], 0.1f, b, 10);
         DynBodyGetFreezeThreshold(c.scene->moving[0], &newSpeed, &newSpin);
         EXPECT_EQ(newSpeed, speed);
         EXPECT_EQ(newSpin, spin);
     }},
    {"DynBodyAddBuoyancyForce", kForce,
     [](const Context& c, float b) {
         const float down[3] = {0, -9.8f, 0};
         if (c.body == c.scene->bob) DynBodyAddBuoyancyForce(c.body, 0.8f, b, 0.1f, down, Plane, nullptr);
     }},
    {"DynGetBuoyancyPlane's plane", kPlane, [](const Context& c, float b) { c.out[1] = b; }},
    // ---- joints
    {"DynJointSetStiffness", kBetween, [](const Context& c, float b) { DynJointSetStiffness(c.scene->hinge, b); }},
    {"DynBallSetConeLimits", kBetween,
     [](const Context& c, float b) {
         const float pin[3] = {1, 0, 0};
         DynBallSetConeLimits(c.scene->ball, pin, b, 0.5f);
     }},
    {"DynUpVectorSetPin", kBetween,
     [](const Context& c, float b) {
         const float pin[3] = {0, 1, b};
         DynUpVectorSetPin(c.scene->upVector, pin);
     }},
    {"DynHingeCallback acceleration", kHinge, [](const Context& c, float b) { c.desc->m_accel = b; }},
    {"DynHingeCallback minimum friction", kHinge, [](const Context& c, float b) { c.desc->m_minFriction = b; }, -kInf},
    {"DynHingeCallback maximum friction", kHinge, [](const Context& c, float b) { c.desc->m_maxFriction = b; }, kInf},
    {"DynSliderCallback acceleration", kSlider, [](const Context& c, float b) { c.desc->m_accel = b; }},
    {"DynSliderCallback minimum friction", kSlider, [](const Context& c, float b) { c.desc->m_minFriction = b; },
     -kInf},
    {"DynSliderCallback maximum friction", kSlider, [](const Context& c, float b) { c.desc->m_maxFriction = b; }, kInf},
    {"DynCorkscrewCallback acceleration", kCorkscrew,
     [](const Context& c, float b) {
         c.desc[0].m_accel = b;
         c.desc[1].m_accel = b;
     }},
    {"DynCorkscrewCallback maximum friction", kCorkscrew,
     [](const Context& c, float b) {
         c.desc[0].m_maxFriction = b;
         c.desc[1].m_maxFriction = b;
     },
     kInf},
    {"DynUniversalCallback acceleration", kUniversal,
     [](const Context& c, float b) {
         c.desc[0].m_accel = b;
         c.desc[1].m_accel = b;
     }},
    {"DynUniversalCallback minimum friction", kUniversal,
     [](const Context& c, float b) {
         c.desc[0].m_minFriction = b;
         c.desc[1].m_minFriction = b;
     },
     -kInf},
    // ---- user joint rows
    {"DynUserJointAddLinearRow", kUserRows,
     [](const Context& c, float b) {
         const float p0[3] = {4, 2, 0}, p1[3] = {4, b, 0}, dir[3] = {1, 0, 0};
         DynUserJointAddLinearRow(c.joint, p0, p1, dir);
     }},
    {"DynUserJointAddAngularRow", kUserRows,
     [](const Context& c, float b) {
         const float dir[3] = {0, 0, 1};
         DynUserJointAddAngularRow(c.joint, b, dir);
     }},
    {"DynUserJointAddGeneralRow", kUserRows,
     [](const Context& c, float b) {
         const float j0[6] = {1, 0, 0, 0, b, 0}, j1[6] = {-1, 0, 0, 0, 0, 0};
         DynUserJointAddGeneralRow(c.joint, j0, j1);
     }},
    {"DynUserJointSetRowMinimumFriction", kUserRows,
     [](const Context& c, float b) { DynUserJointSetRowMinimumFriction(c.joint, b); }},
    {"DynUserJointSetRowMaximumFriction", kUserRows,
     [](const Context& c, float b) { DynUserJointSetRowMaximumFriction(c.joint, b); }},
    {"DynUserJointSetRowAcceleration", kUserRows,
     [](const Context& c, float b) { DynUserJointSetRowAcceleration(c.joint, b); }},
    {"DynUserJointSetRowSpringDamperAcceleration", kUserRows,
     [](const Context& c, float b) { DynUserJointSetRowSpringDamperAcceleration(c.joint, 10.0f, b); }},
    {"DynUserJointSetRowStiffness", kUserRows,
     [](const Context& c, float b) { DynUserJointSetRowStiffness(c.joint, b); }},
    // ---- vehicles and ragdolls
    {"DynVehicleSetTireTorque", kTires,
     [](const Context& c, float b) { DynVehicleSetTireTorque(c.joint, c.scene->tire, b); }},
    {"DynVehicleSetTireSteerAngle", kTires,
     [](const Context& c, float b) { DynVehicleSetTireSteerAngle(c.joint, c.scene->tire, b); }},
    {"DynVehicleSetTireBrakeAcceleration", kTires,
     [](const Context& c, float b) { DynVehicleSetTireBrakeAcceleration(c.joint, c.scene->tire, b, 100.0f); }},
    {"DynVehicleAddTire", kBetween,
     [](const Context& c, float b) {
         const float local[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -0.7f, -0.35f, 0, 1}, axle[3] = {0, 0, -1};
         EXPECT_EQ(DynVehicleAddTire(c.scene->vehicle, local, axle, 5, 0.2f, b, 300, 4000, 0.3f, nullptr, 2), nullptr);
     }},
    {"DynRagDollBoneSetLimits", kBetween,
     [](const Context& c, float b) {
         const float dir[3] = {0, -1, 0}, side[3] = {1, 0, 0};
         DynRagDollBoneSetLimits(c.scene->bone, dir, -0.5f, b, 0.3f, side);
     }},
};

}  // namespace

TEST(NonFiniteSweep, EveryNumberEnteringThroughTheInterfaceIsCheckedWhereItEnters) {
    static float twin[2][12][22];
    int twinCount = 0;
    for (int architecture : {0, 1}) RunScene(architecture, nullptr, 0.0f, kBetween, twin[architecture], twinCount);
    for (int architecture : {0, 1})
        for (const Entry& entry : kEntries)
            for (float bad : {kNaN, kInf, -kInf}) {
                SCOPED_TRACE(::testing::Message() << (architecture ? "SSE, " : "scalar, ") << entry.name << " " << bad);
                float bodies[12][22] = {}, driven[12][22] = {};
                int count = 0;
                RunScene(architecture, &entry, bad, kBetween, bodies, count);
                ASSERT_EQ(count, twinCount);
                // An infinite bound on its own side asks for no bound: the
                // row is driven as with the preset bounds.
                const float(*expected)[22] = twin[architecture];
                if (entry.same != 0.0f && bad == entry.same) {
                    RunScene(architecture, nullptr, 0.0f, entry.hook, driven, count);
                    expected = driven;
                }
                for (int b = 0; b < count; b++) {
                    for (int k = 0; k < 22; k++) ASSERT_TRUE(std::isfinite(bodies[b][k])) << "body " << b;
                    EXPECT_EQ(std::memcmp(bodies[b], expected[b], sizeof bodies[b]), 0) << "body " << b;
                }
            }
}

namespace {

void Append(void* handle, const void* buffer, size_t size) {
    auto* bytes = static_cast<std::vector<unsigned char>*>(handle);
    bytes->insert(bytes->end(), static_cast<const unsigned char*>(buffer),
                  static_cast<const unsigned char*>(buffer) + size);
}

// A 4 x 4 course of 1 m cells, two triangles each, tilted a little so that
// a box slides over its seams; with one face more whose corner `corner` is
// `bad`, added after `at` faces, when `bad` is not 0. Returns the box's
// matrix and velocities after a second and the built mesh's bytes.
void SlideOnCourse(int architecture, float bad, int at, int corners, int corner, float out[22],
                   std::vector<unsigned char>& bytes) {
    WorldHolder world;
    DynSetPlatformArchitecture(world, architecture);
    DynCollision* tree = DynCreateTreeCollision(world, nullptr);
    DynTreeCollisionBeginBuild(tree);
    int added = 0;
    auto extra = [&]() {
        if (bad == 0.0f || added != at) return;
        float face[12] = {1.2f, 0.5f, 1.2f, 1.3f, 0.5f, 2.8f, 2.8f, 0.5f, 2.7f, 2.6f, 0.5f, 1.1f};
        face[3 * corner + (corner % 3)] = bad;
        DynTreeCollisionAddFace(tree, corners, face, 12, 7);
    };
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            const float x = static_cast<float>(i), z = static_cast<float>(j), y0 = -0.1f * x, y1 = -0.1f * (x + 1);
            const float a[9] = {x, y0, z, x, y0, z + 1, x + 1, y1, z + 1};
            const float b[9] = {x, y0, z, x + 1, y1, z + 1, x + 1, y1, z};
            extra();
            added++;
            DynTreeCollisionAddFace(tree, 3, a, 12, 1);
            DynTreeCollisionAddFace(tree, 3, b, 12, 1);
        }
    extra();
    DynTreeCollisionEndBuild(tree, 1);
    bytes.clear();
    DynTreeCollisionSerialize(tree, Append, &bytes);
    DynBody* course = DynCreateBody(world, tree);
    DynReleaseCollision(world, tree);
    (void)course;
    DynBody* box = MakeBoxBody(world, 0.4f, 0.4f, 0.4f, 1, 0.7f, 0.2f, 1.6f);
    DynBodySetForceAndTorqueCallback(box, FallUnderGravity);
    DynBodySetAutoFreeze(box, 0);
    const float v[3] = {2, 0, 0.7f};
    DynBodySetVelocity(box, v);
    for (int step = 0; step < 60; step++) DynUpdate(world, 1.0f / 60.0f);
    DynBodyGetMatrix(box, out);
    DynBodyGetVelocity(box, out + 16);
    DynBodyGetOmega(box, out + 19);
}

}  // namespace

// A course face with a corner that is not finite put NaN into the box that
// slid onto it at the first step. It is refused when the mesh is built: the
// mesh and everything on it are as if it had never been added, wherever it
// comes among the faces, whichever of its corners is bad.
TEST(NonFiniteSweep, CourseFaceWithACornerThatIsNotFiniteIsLeftOut) {
    for (int architecture : {0, 1}) {
        float twin[22];
        std::vector<unsigned char> twinBytes, bytes;
        SlideOnCourse(architecture, 0.0f, 0, 3, 0, twin, twinBytes);
        for (float bad : {kNaN, kInf, -kInf})
            for (int at : {0, 7, 16})
                for (int corners : {3, 4})
                    for (int corner = 0; corner < corners; corner++) {
                        SCOPED_TRACE(::testing::Message()
                                     << (architecture ? "SSE" : "scalar") << ", " << bad << " in corner " << corner
                                     << " of " << corners << ", after face " << at);
                        float out[22];
                        SlideOnCourse(architecture, bad, at, corners, corner, out, bytes);
                        EXPECT_TRUE(bytes == twinBytes);
                        EXPECT_EQ(std::memcmp(out, twin, sizeof out), 0);
                    }
    }
}

// A shape's size or offset entry that is not finite made a shape whose box,
// volume and inertia were not numbers: a body of it hung in the air and let
// everything fall through it. Each creator now gives the null shape, the
// same handle DynCreateNull gives, for every size and matrix entry.
TEST(NonFiniteSweep, ShapeSizesAndOffsetsThatAreNotFiniteGiveTheNullShape) {
    WorldHolder world;
    DynCollision* null = DynCreateNull(world);
    using Make = DynCollision* (*)(const DynWorld*, const float* sizes, const float* offset);
    const struct {
        const char* name;
        int sizes;
        Make make;
    } kCreators[] = {
        {"box", 3,
         [](const DynWorld* w, const float* s, const float* m) { return DynCreateBox(w, s[0], s[1], s[2], m); }},
        {"sphere", 3,
         [](const DynWorld* w, const float* s, const float* m) { return DynCreateSphere(w, s[0], s[1], s[2], m); }},
        {"ellipse", 3,
         [](const DynWorld* w, const float* s, const float* m) { return DynCreateSphere(w, s[0], 2 * s[1], s[2], m); }},
        {"cone", 2, [](const DynWorld* w, const float* s, const float* m) { return DynCreateCone(w, s[0], s[1], m); }},
        {"capsule", 2,
         [](const DynWorld* w, const float* s, const float* m) { return DynCreateCapsule(w, s[0], s[1], m); }},
        {"cylinder", 2,
         [](const DynWorld* w, const float* s, const float* m) { return DynCreateCylinder(w, s[0], s[1], m); }},
        {"chamfer cylinder", 2,
         [](const DynWorld* w, const float* s, const float* m) { return DynCreateChamferCylinder(w, s[0], s[1], m); }},
        {"hull", 0,
         [](const DynWorld* w, const float*, const float* m) {
             const float cube[24] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1};
             return DynCreateConvexHull(w, 8, cube, 12, m);
         }},
    };
    for (const auto& creator : kCreators)
        for (float bad : {kNaN, kInf, -kInf})
            for (int at = 0; at < creator.sizes + 16; at++) {
                SCOPED_TRACE(::testing::Message() << creator.name << ", entry " << at << " = " << bad);
                float sizes[3] = {0.5f, 0.7f, 0.9f};
                float offset[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.1f, 0.2f, 0.3f, 1};
                if (at < creator.sizes)
                    sizes[at] = bad;
                else
                    offset[at - creator.sizes] = bad;
                DynCollision* shape = creator.make(world, sizes, offset);
                EXPECT_EQ(shape, null);
                DynReleaseCollision(world, shape);
            }
    // A user mesh whose box is not finite is never made: its data goes back
    // to its destroy callback at once.
    static int destroyed = 0;
    auto destroy = [](void*) { destroyed++; };
    for (float bad : {kNaN, kInf, -kInf})
        for (int at = 0; at < 6; at++) {
            float box[6] = {-1, -1, -1, 1, 1, 1};
            box[at] = bad;
            destroyed = 0;
            DynCollision* shape = DynCreateUserMeshCollision(world, box, box + 3, nullptr, nullptr, nullptr, destroy);
            EXPECT_EQ(shape, null) << "entry " << at << " = " << bad;
            EXPECT_EQ(destroyed, 1);
            DynReleaseCollision(world, shape);
        }
    // Finite numbers still make their shapes.
    for (const auto& creator : kCreators) {
        const float sizes[3] = {0.5f, 0.7f, 0.9f};
        DynCollision* shape = creator.make(world, sizes, nullptr);
        EXPECT_NE(shape, null) << creator.name;
        DynReleaseCollision(world, shape);
    }
    DynReleaseCollision(world, null);
}

namespace {

// A hull modifier sliding on a floor, its matrix set at the 5th update to
// the identity with entry `at` = `bad` (no call when `at` < 0). Returns the
// body's matrix and velocities after a second, and the modifier's matrix.
void SlideModifier(int architecture, int at, float bad, float out[22], float modifier[16]) {
    WorldHolder world;
    DynSetPlatformArchitecture(world, architecture);
    MakeBoxBody(world, 20, 1, 20, 0.0f, 0, -0.5f, 0);
    const float cube[24] = {-0.5f, -0.5f, -0.5f, 0.5f, -0.5f, -0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f,
                            -0.5f, -0.5f, 0.5f,  0.5f, -0.5f, 0.5f,  -0.5f, 0.5f, 0.5f,  0.5f, 0.5f, 0.5f};
    DynCollision* hull = DynCreateConvexHull(world, 8, cube, 12, nullptr);
    DynCollision* shape = DynCreateConvexHullModifier(world, hull);
    DynReleaseCollision(world, hull);
    DynBody* body = DynCreateBody(world, shape);
    DynBodySetMassMatrix(body, 1, 1.0f / 6, 1.0f / 6, 1.0f / 6);
    const float start[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.6f, 0, 1};
    DynBodySetMatrix(body, start);
    DynBodySetForceAndTorqueCallback(body, FallUnderGravity);
    DynBodySetAutoFreeze(body, 0);
    const float v[3] = {2, 0, 0.5f};
    DynBodySetVelocity(body, v);
    for (int step = 0; step < 60; step++) {
        if (step == 5 && at >= 0) {
            float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            m[at] = bad;
            DynConvexHullModifierSetMatrix(shape, m);
        }
        DynUpdate(world, 1.0f / 60.0f);
    }
    DynBodyGetMatrix(body, out);
    DynBodyGetVelocity(body, out + 16);
    DynBodyGetOmega(body, out + 19);
    DynConvexHullModifierGetMatrix(shape, modifier);
    DynReleaseCollision(world, shape);
}

}  // namespace

// A modifier's matrix with an entry that is not finite took the body's box
// with it and stopped the body dead. The matrix is refused: the modifier
// keeps the one it had, and the world runs bit for bit as its twin.
TEST(NonFiniteSweep, ModifierMatrixThatIsNotFiniteIsRefused) {
    for (int architecture : {0, 1}) {
        float twin[22], twinModifier[16];
        SlideModifier(architecture, -1, 0.0f, twin, twinModifier);
        for (float bad : {kNaN, kInf, -kInf})
            for (int at = 0; at < 16; at++) {
                SCOPED_TRACE(::testing::Message()
                             << (architecture ? "SSE, " : "scalar, ") << "entry " << at << " = " << bad);
                float out[22], modifier[16];
                SlideModifier(architecture, at, bad, out, modifier);
                EXPECT_EQ(std::memcmp(out, twin, sizeof out), 0);
                EXPECT_EQ(std::memcmp(modifier, twinModifier, sizeof modifier), 0);
            }
    }
}
