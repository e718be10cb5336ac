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
#include <cstdint>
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
    {"DynGetBuoyancyPlane's plane a", kPlane, [](const Context& c, float b) { c.out[0] = b; }},
    {"DynGetBuoyancyPlane's plane c", kPlane, [](const Context& c, float b) { c.out[2] = b; }},
    {"DynGetBuoyancyPlane's plane d", kPlane, [](const Context& c, float b) { c.out[3] = b; }},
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

namespace {

const float kUntouched = 12345.0f;

void Fill(float* v, int count) {
    for (int i = 0; i < count; i++) v[i] = kUntouched;
}

bool Untouched(const float* v, int count) {
    for (int i = 0; i < count; i++)
        if (v[i] != kUntouched) return false;
    return true;
}

// A turned matrix at (x, y, z): every entry of it is used.
void Placed(float m[16], float x, float y, float z) {
    const float angles[3] = {0.3f, 0.2f, 0.1f};
    DynSetEulerAngle(angles, m);
    m[12] = x, m[13] = y, m[14] = z;
}

// A flat 4 x 4 m floor around the origin, two triangles a cell.
DynCollision* MakeFloor(const DynWorld* world) {
    DynCollision* tree = DynCreateTreeCollision(world, nullptr);
    DynTreeCollisionBeginBuild(tree);
    for (int j = -2; j < 2; j++)
        for (int i = -2; i < 2; i++) {
            const float x = static_cast<float>(i), z = static_cast<float>(j);
            const float a[9] = {x, 0, z, x, 0, z + 1, x + 1, 0, z + 1}, b[9] = {x, 0, z, x + 1, 0, z + 1, x + 1, 0, z};
            DynTreeCollisionAddFace(tree, 3, a, 12, 1);
            DynTreeCollisionAddFace(tree, 3, b, 12, 1);
        }
    DynTreeCollisionEndBuild(tree, 1);
    return tree;
}

struct Shapes {
    const char* name[6] = {"box", "sphere", "ellipse", "hull", "compound", "tree"};
    DynCollision* shape[6];
    bool convex[6] = {true, true, true, true, false, false};
    const DynWorld* world;
    explicit Shapes(const DynWorld* w) : world(w) {
        const float cube[24] = {-0.4f, -0.4f, -0.4f, 0.4f, -0.4f, -0.4f, -0.4f, 0.4f, -0.4f, 0.4f, 0.4f, -0.4f,
                                -0.4f, -0.4f, 0.4f,  0.4f, -0.4f, 0.4f,  -0.4f, 0.4f, 0.4f,  0.4f, 0.4f, 0.4f};
        const float offset[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.2f, 0, 0, 1};
        shape[0] = DynCreateBox(w, 0.8f, 0.6f, 0.7f, nullptr);
        shape[1] = DynCreateSphere(w, 0.5f, 0.5f, 0.5f, nullptr);
        shape[2] = DynCreateSphere(w, 0.5f, 0.3f, 0.4f, nullptr);
        shape[3] = DynCreateConvexHull(w, 8, cube, 12, nullptr);
        DynCollision* parts[2] = {DynCreateBox(w, 0.5f, 0.5f, 0.5f, nullptr),
                                  DynCreateSphere(w, 0.3f, 0.3f, 0.3f, offset)};
        shape[4] = DynCreateCompoundCollision(w, 2, parts);
        DynReleaseCollision(w, parts[0]);
        DynReleaseCollision(w, parts[1]);
        shape[5] = MakeFloor(w);
    }
    ~Shapes() {
        for (DynCollision* s : shape) DynReleaseCollision(world, s);
    }
};

}  // namespace

// The shape queries wrote NaN into their outputs for a matrix, point, speed
// or step that was not finite. Each now refuses it: it answers no contact,
// no closest point, no hit, and leaves every output as it was; with finite
// numbers the same calls find what they should.
TEST(NonFiniteSweep, ShapeQueriesRefuseMatricesPointsAndSpeedsThatAreNotFinite) {
    WorldHolder world;
    Shapes shapes(world);
    DynCollision* other = DynCreateBox(world, 0.6f, 0.6f, 0.6f, nullptr);
    const float step = 1.0f / 60.0f, still[3] = {0, 0, 0}, toward[3] = {-120, 0, 0};
    for (int s = 0; s < 6; s++) {
        DynCollision* shape = shapes.shape[s];
        SCOPED_TRACE(shapes.name[s]);
        float m[16], near[16], far[16], out[3 * 8 * 3 + 1], toi;
        Placed(m, 0, 0, 0);
        Placed(near, 0.3f, 0.2f, 0.1f);
        Placed(far, 1.5f, 0.3f, 0.1f);
        const float point[3] = {2, 0.2f, 0.1f};
        // Finite numbers: a box, contacts, closest points, a swept contact.
        DynCollisionCalculateAABB(shape, m, out, out + 3);
        for (int i = 0; i < 6; i++) EXPECT_TRUE(std::isfinite(out[i]));
        EXPECT_GT(DynCollisionCollide(world, 8, shape, m, other, near, out, out + 24, out + 48), 0);
        // (A swept compound finds no contact.)
        if (s != 4) {
            EXPECT_GT(DynCollisionCollideContinue(world, 8, step, shape, m, still, still, other, far, toward, still,
                                                  &toi, out, out + 24, out + 48),
                      0);
        }
        if (shapes.convex[s]) {
            EXPECT_EQ(DynCollisionClosestPoint(world, shape, m, other, far, out, out + 3, out + 6), 1);
            EXPECT_EQ(DynCollisionPointDistance(world, point, shape, m, out, out + 3), 1);
        }
        for (float bad : {kNaN, kInf, -kInf}) {
            SCOPED_TRACE(::testing::Message() << bad);
            for (int side = 0; side < 2; side++)
                for (int at = 0; at < 16; at++) {
                    SCOPED_TRACE(::testing::Message() << "matrix " << side << " entry " << at);
                    float a[16], b[16], c[16];
                    std::memcpy(a, m, sizeof a);
                    std::memcpy(b, near, sizeof b);
                    std::memcpy(c, far, sizeof c);
                    (side ? b : a)[at] = bad;
                    (side ? c : a)[at] = bad;
                    if (side == 0) {
                        Fill(out, 6);
                        DynCollisionCalculateAABB(shape, a, out, out + 3);
                        EXPECT_TRUE(Untouched(out, 6));
                        Fill(out, 6);
                        EXPECT_EQ(DynCollisionPointDistance(world, point, shape, a, out, out + 3), 0);
                        EXPECT_TRUE(Untouched(out, 6));
                    }
                    Fill(out, 73);
                    EXPECT_EQ(DynCollisionCollide(world, 8, shape, a, other, b, out, out + 24, out + 48), 0);
                    EXPECT_TRUE(Untouched(out, 73));
                    EXPECT_EQ(DynCollisionClosestPoint(world, shape, a, other, c, out, out + 3, out + 6), 0);
                    EXPECT_TRUE(Untouched(out, 73));
                    toi = kUntouched;
                    EXPECT_EQ(DynCollisionCollideContinue(world, 8, step, shape, a, still, still, other, c, toward,
                                                          still, &toi, out, out + 24, out + 48),
                              0);
                    EXPECT_TRUE(Untouched(out, 73));
                    EXPECT_EQ(toi, kUntouched);
                }
            // The point, the step and each speed.
            for (int at = 0; at < 3; at++) {
                float p[3] = {point[0], point[1], point[2]};
                p[at] = bad;
                Fill(out, 6);
                EXPECT_EQ(DynCollisionPointDistance(world, p, shape, m, out, out + 3), 0);
                EXPECT_TRUE(Untouched(out, 6));
            }
            for (int which = -1; which < 4; which++)
                for (int at = 0; at < (which < 0 ? 1 : 3); at++) {
                    SCOPED_TRACE(::testing::Message() << "speed " << which << " entry " << at);
                    float speeds[4][3] = {{0, 0, 0}, {0, 0, 0}, {-120, 0, 0}, {0, 0, 0}};
                    float dt = step;
                    (which < 0 ? dt : speeds[which][at]) = bad;
                    Fill(out, 73);
                    toi = kUntouched;
                    EXPECT_EQ(DynCollisionCollideContinue(world, 8, dt, shape, m, speeds[0], speeds[1], other, far,
                                                          speeds[2], speeds[3], &toi, out, out + 24, out + 48),
                              0);
                    EXPECT_TRUE(Untouched(out, 73));
                    EXPECT_EQ(toi, kUntouched);
                }
        }
    }
    DynReleaseCollision(world, other);
}

namespace {

int g_meshRays = 0;
float g_meshAnswer = 0.0f;
float MeshRay(DynUserMeshRayHitDesc*) {
    g_meshRays++;
    return g_meshAnswer;
}
void MeshCollide(DynUserMeshCollideDesc*) {}

}  // namespace

// A ray with an end that is not finite reached every shape's ray code, and a
// user mesh's callback, as NaN; a user mesh callback's answer that is not
// finite came back as the hit parameter. Both are misses now: the answer is
// past the segment's end, the normal and attribute are untouched, and the
// mesh's callback is not asked about a ray it cannot use.
TEST(NonFiniteSweep, RayCastsRefuseEndsAndMeshAnswersThatAreNotFinite) {
    WorldHolder world;
    Shapes shapes(world);
    const float box[6] = {-1, -1, -1, 1, 1, 1};
    DynCollision* mesh = DynCreateUserMeshCollision(world, box, box + 3, nullptr, MeshCollide, MeshRay, nullptr);
    const float top[3] = {0.05f, 3, 0.1f}, bottom[3] = {0.05f, -3, 0.1f};
    float normal[3];
    int attribute;
    for (int s = 0; s < 7; s++) {
        DynCollision* shape = s < 6 ? shapes.shape[s] : mesh;
        SCOPED_TRACE(s < 6 ? shapes.name[s] : "user mesh");
        g_meshAnswer = 0.4f;
        const float t = DynCollisionRayCast(shape, top, bottom, normal, &attribute);
        EXPECT_TRUE(t >= 0.0f && t <= 1.0f);
        for (float bad : {kNaN, kInf, -kInf})
            for (int at = 0; at < 6; at++) {
                SCOPED_TRACE(::testing::Message() << "end entry " << at << " = " << bad);
                float p0[3] = {top[0], top[1], top[2]}, p1[3] = {bottom[0], bottom[1], bottom[2]};
                (at < 3 ? p0 : p1)[at % 3] = bad;
                Fill(normal, 3);
                attribute = 77;
                g_meshRays = 0;
                const float miss = DynCollisionRayCast(shape, p0, p1, normal, &attribute);
                EXPECT_TRUE(std::isfinite(miss) && miss > 1.0f) << miss;
                EXPECT_TRUE(Untouched(normal, 3));
                EXPECT_EQ(attribute, 77);
                EXPECT_EQ(g_meshRays, 0);
            }
    }
    for (float bad : {kNaN, kInf, -kInf}) {
        g_meshAnswer = bad;
        Fill(normal, 3);
        attribute = 77;
        const float miss = DynCollisionRayCast(mesh, top, bottom, normal, &attribute);
        EXPECT_TRUE(std::isfinite(miss) && miss > 1.0f) << bad << " gave " << miss;
        EXPECT_TRUE(Untouched(normal, 3));
        EXPECT_EQ(attribute, 77);
    }
    // A world ray with an end that is not finite asks neither the mesh nor
    // the filter.
    DynBody* body = DynCreateBody(world, mesh);
    (void)body;
    static int filtered = 0;
    auto filter = [](const DynBody*, const float*, int, void*, float t) {
        filtered++;
        return t;
    };
    g_meshAnswer = 0.4f;
    g_meshRays = filtered = 0;
    DynWorldRayCast(world, top, bottom, filter, nullptr, nullptr);
    EXPECT_EQ(g_meshRays, 1);
    EXPECT_EQ(filtered, 1);
    for (float bad : {kNaN, kInf, -kInf})
        for (int at = 0; at < 6; at++) {
            float p0[3] = {top[0], top[1], top[2]}, p1[3] = {bottom[0], bottom[1], bottom[2]};
            (at < 3 ? p0 : p1)[at % 3] = bad;
            g_meshRays = filtered = 0;
            DynWorldRayCast(world, p0, p1, filter, nullptr, nullptr);
            EXPECT_EQ(g_meshRays, 0) << "end entry " << at << " = " << bad;
            EXPECT_EQ(filtered, 0) << "end entry " << at << " = " << bad;
        }
    DynReleaseCollision(world, mesh);
}

namespace {

// A world ray's filter: answers the hit parameter (`nearest`) or 1 (every
// hit), except at call `at`, where it answers `answer`; a NaN answer stands
// for "the limit the cast had" in a twin. Records every call.
struct FilterRun {
    bool nearest;
    int at;
    float answer;
    float limit;
    std::vector<float> calls;
};

float RecordingFilter(const DynBody* body, const float* normal, int, void* data, float t) {
    FilterRun& run = *static_cast<FilterRun*>(data);
    const float index = static_cast<float>(reinterpret_cast<std::uintptr_t>(body) % 1000003);
    run.calls.insert(run.calls.end(), {index, t, normal[0], normal[1], normal[2]});
    const int call = static_cast<int>(run.calls.size() / 5) - 1;
    float out = run.nearest ? t : 1.0f;
    if (call == run.at) out = run.answer;
    run.limit = out;
    return out;
}

}  // namespace

// A filter answer of NaN or -inf ended the cast and +inf let it go on to any
// hit. Such an answer is refused: the cast goes on exactly as if the filter
// had answered the limit it already had, whichever call it comes from.
TEST(NonFiniteSweep, RayFilterAnswersThatAreNotFiniteLeaveTheCastAsItWas) {
    for (int architecture : {0, 1}) {
        WorldHolder world;
        DynSetPlatformArchitecture(world, architecture);
        for (int i = 0; i < 6; i++) MakeBoxBody(world, 1, 1, 1, 0.0f, -7.5f + 3 * i, 0, 0.2f * i);
        MakeSphereBody(world, 0.8f, 0.0f, 9, 0.1f, 0);
        const float p0[3] = {-12, 0.1f, 0.3f}, p1[3] = {12, 0.05f, 0.4f};
        for (bool nearest : {false, true})
            for (int at : {0, 1, 3}) {
                // A cast after the nearest hit stops after the second.
                if (nearest && at > 1) continue;
                // The twin answers the limit it had at call `at`: 1 at the
                // first (a hit lies within the segment), the last answer after.
                FilterRun twin{nearest, -1, 0.0f, 1.0f, {}};
                {
                    FilterRun probe{nearest, -1, 0.0f, 1.0f, {}};
                    DynWorldRayCast(world, p0, p1, RecordingFilter, &probe, nullptr);
                    ASSERT_GT(probe.calls.size(), static_cast<size_t>(5 * at)) << "too few hits";
                    float limit = 1.0f;
                    for (int k = 0; k < at; k++) limit = nearest ? probe.calls[5 * k + 1] : 1.0f;
                    twin.at = at;
                    twin.answer = limit;
                }
                DynWorldRayCast(world, p0, p1, RecordingFilter, &twin, nullptr);
                for (float bad : {kNaN, kInf, -kInf}) {
                    SCOPED_TRACE(::testing::Message()
                                 << (architecture ? "SSE, " : "scalar, ") << (nearest ? "nearest" : "every hit")
                                 << ", call " << at << " answers " << bad);
                    FilterRun run{nearest, at, bad, 1.0f, {}};
                    DynWorldRayCast(world, p0, p1, RecordingFilter, &run, nullptr);
                    EXPECT_TRUE(run.calls == twin.calls)
                        << run.calls.size() / 5 << " calls, twin " << twin.calls.size() / 5;
                }
            }
    }
}

// The Euler angle helpers and the joints' stop helpers turned an input that
// was not finite into NaN or infinite answers. They refuse it: the Euler
// helpers leave their output untouched, the stop helpers answer 0, as for no
// stop asked.
TEST(NonFiniteSweep, EulerAndStopHelpersRefuseInputsThatAreNotFinite) {
    for (float bad : {kNaN, kInf, -kInf}) {
        SCOPED_TRACE(::testing::Message() << bad);
        for (int at = 0; at < 16; at++) {
            float m[16], angles[3];
            Placed(m, 1, 2, 3);
            m[at] = bad;
            Fill(angles, 3);
            DynGetEulerAngle(m, angles);
            EXPECT_TRUE(Untouched(angles, 3)) << "matrix entry " << at;
        }
        for (int at = 0; at < 3; at++) {
            float angles[3] = {0.3f, 0.2f, 0.1f}, m[16];
            angles[at] = bad;
            Fill(m, 16);
            DynSetEulerAngle(angles, m);
            EXPECT_TRUE(Untouched(m, 16)) << "angle " << at;
        }
    }

    WorldHolder world;
    const float pin[3] = {1, 0, 0}, pin1[3] = {0, 0, 1}, pivot[3] = {0, 2, 0};
    DynJoint* hinge = DynConstraintCreateHinge(world, pivot, pin, MakeSphereBody(world, 0.2f, 1, 0, 1, 0), nullptr);
    DynJoint* slider = DynConstraintCreateSlider(world, pivot, pin, MakeSphereBody(world, 0.2f, 1, 1, 2, 0), nullptr);
    DynJoint* screw = DynConstraintCreateCorkscrew(world, pivot, pin, MakeSphereBody(world, 0.2f, 1, 2, 2, 0), nullptr);
    DynJoint* cross =
        DynConstraintCreateUniversal(world, pivot, pin, pin1, MakeSphereBody(world, 0.2f, 1, 3, 2, 0), nullptr);
    using Stop = float (*)(const DynJoint*, const DynJointCallbackParam*, float);
    const struct {
        const char* name;
        DynJoint* joint;
        Stop stop;
    } kStops[] = {
        {"hinge", hinge, DynHingeCalculateStopAlpha},
        {"slider", slider, DynSliderCalculateStopAccel},
        {"corkscrew slide", screw, DynCorkscrewCalculateStopAccel},
        {"corkscrew turn", screw, DynCorkscrewCalculateStopAlpha},
        {"universal 0", cross, DynUniversalCalculateStopAlpha0},
        {"universal 1", cross, DynUniversalCalculateStopAlpha1},
    };
    for (const auto& stop : kStops) {
        SCOPED_TRACE(stop.name);
        DynJointCallbackParam desc{0.0f, -1.0e15f, 1.0e15f, 1.0f / 60.0f};
        const float asked = stop.stop(stop.joint, &desc, 0.3f);
        EXPECT_TRUE(std::isfinite(asked) && asked != 0.0f) << asked;
        for (float bad : {kNaN, kInf, -kInf}) {
            EXPECT_EQ(stop.stop(stop.joint, &desc, bad), 0.0f) << bad;
            DynJointCallbackParam badStep{0.0f, -1.0e15f, 1.0e15f, bad};
            EXPECT_EQ(stop.stop(stop.joint, &badStep, 0.3f), 0.0f) << "step " << bad;
        }
        // A step so short (a caller's own record) that the answer would
        // overflow asks for no stop: never an infinite answer.
        for (float tiny : {1.0e-19f, 1.0e-22f, 1.0e-30f, 1.0e-44f}) {
            DynJointCallbackParam shortStep{0.0f, -1.0e15f, 1.0e15f, tiny};
            EXPECT_TRUE(std::isfinite(stop.stop(stop.joint, &shortStep, 0.3f))) << "step " << tiny;
            EXPECT_TRUE(std::isfinite(stop.stop(stop.joint, &shortStep, -0.3f))) << "step " << tiny;
        }
    }
}

namespace {

struct Reader {
    const std::vector<unsigned char>* bytes;
    size_t at;
};

// Reads on from the stream; past its end, zeros.
void Read(void* handle, void* buffer, size_t size) {
    Reader& r = *static_cast<Reader*>(handle);
    const size_t left = r.bytes->size() - r.at, n = size < left ? size : left;
    std::memcpy(buffer, r.bytes->data() + r.at, n);
    std::memset(static_cast<unsigned char*>(buffer) + n, 0, size - n);
    r.at += n;
}

// The box and the answer of a vertical ray through the middle of a tree read
// from `bytes`.
void ReadTree(const DynWorld* world, const std::vector<unsigned char>& bytes, float box[6], float& t) {
    Reader reader{&bytes, 0};
    DynCollision* tree = DynCreateTreeCollisionFromSerialization(world, nullptr, Read, &reader);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    DynCollisionCalculateAABB(tree, identity, box, box + 3);
    const float top[3] = {0.3f, 2, 0.2f}, bottom[3] = {0.3f, -2, 0.2f};
    float normal[3];
    int attribute;
    t = DynCollisionRayCast(tree, top, bottom, normal, &attribute);
    DynReleaseCollision(world, tree);
}

}  // namespace

// A course stream with a number that is not finite in its bounds, a corner
// or a node's planes was taken: the course's box went to NaN or infinity
// and bodies fell through it. Such a stream is damaged, and refused as one
// with counts out of range is: the tree is left empty.
TEST(NonFiniteSweep, CourseStreamWithANumberThatIsNotFiniteIsRefused) {
    WorldHolder world;
    DynCollision* floor = MakeFloor(world);
    std::vector<unsigned char> bytes;
    DynTreeCollisionSerialize(floor, Append, &bytes);
    DynReleaseCollision(world, floor);

    float box[6], t;
    ReadTree(world, bytes, box, t);
    for (float v : box) ASSERT_TRUE(std::isfinite(v));
    ASSERT_TRUE(t >= 0.0f && t <= 1.0f);

    // The stream: 4 counts (vertices, indices, nodes), the two bounds of 4
    // floats, the corners, the indices, then the nodes, each starting with
    // its two planes.
    int counts[4];
    std::memcpy(counts, bytes.data(), sizeof counts);
    const size_t corners = 48,
                 nodes = corners + 12 * static_cast<size_t>(counts[0]) + 4 * static_cast<size_t>(counts[1]);
    ASSERT_GT(counts[2], 0);
    ASSERT_EQ((bytes.size() - nodes) % static_cast<size_t>(counts[2]), 0u);
    const size_t nodeSize = (bytes.size() - nodes) / static_cast<size_t>(counts[2]),
                 last = nodes + nodeSize * (counts[2] - 1);
    std::vector<unsigned char> broken = bytes;
    const int outOfRange = -1;
    std::memcpy(broken.data(), &outOfRange, sizeof outOfRange);
    float brokenBox[6], brokenT;
    ReadTree(world, broken, brokenBox, brokenT);

    const size_t offsets[] = {16,    20,        24,   32,      36, 40, corners, corners + 4, nodes - 4 * counts[1] - 4,
                              nodes, nodes + 4, last, last + 4};
    for (float bad : {kNaN, kInf, -kInf})
        for (size_t offset : offsets) {
            SCOPED_TRACE(::testing::Message() << bad << " at byte " << offset);
            std::vector<unsigned char> damaged = bytes;
            std::memcpy(damaged.data() + offset, &bad, sizeof bad);
            ReadTree(world, damaged, box, t);
            EXPECT_EQ(std::memcmp(box, brokenBox, sizeof box), 0);
            EXPECT_EQ(t, brokenT);
        }
}
