// Vehicles through the interface: a four-tire car on a flat course resting
// on its suspension, driven, steered and braked by its tire callback, with
// both solver forms; the tire contacts taken from the chassis's contact
// joint; the sub-steps; the tire list's bounds and hostile arguments; and
// the destruction of a vehicle with its tire shapes.
#include "collision/phTireCollision.h"
#include "contacts/phContact.h"
#include "joints/phLink.h"
#include "physics/vehicle/VehicleFixture.h"
#include "physics/world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using namespace vehicle_fixture;

constexpr float kStep = 1.0f / 60.0f;

phTireRecord& TireOf(void* tire) { return static_cast<phVehicleConstraint::TireNode*>(tire)->GetInfo(); }

void Steps(const DynWorld* world, int steps) {
    for (int i = 0; i < steps; i++) DynUpdate(world, kStep);
}

// The sub-step the vehicle runs at: the 1/60 s update split at 179 Hz.
float SubStep() { return kStep / std::ceil(kStep * 179.0f); }

class VehicleOnCourse : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        CurrentDrive() = Drive();
        phWorldSetSolverArchitecture(phDynWorld(world), GetParam());
        ASSERT_EQ(phDynWorld(world)->m_solverArchitecture, GetParam());
        MakeFloor(world, 400.0f);
    }
    WorldHolder world;
};

// The suspension row is a spring and damper solved implicitly and softened
// by its regulariser (2^(1/4) - 1 for four tires) against the row's own
// diagonal: it comes to rest where that softened spring carries the
// chassis's weight share.
float RestTravel(float k, float c) {
    const float dt = SubStep();
    const float x = kTireX, z = kTireZ;
    const float m = kChassisMass;
    const float ixx = m * (0.25f + 1.0f) / 12.0f, izz = m * (4.0f + 0.25f) / 12.0f;
    const float diagonal = 1.0f / m + z * z / ixx + x * x / izz + 1.0f / kTireMass;
    const float weight = m * kGravity / 4.0f;
    return weight * (1.0f + c * dt + k * dt * dt) * (std::pow(2.0f, 0.25f) - 1.0f + 0.001f) * diagonal / k;
}

TEST_P(VehicleOnCourse, SettlesOnItsSuspensionAtTheRestTravelOfItsTires) {
    struct Case {
        float spring, shock;
    };
    const Case cases[] = {{4000.0f, 300.0f}, {1500.0f, 150.0f}};
    float travel[2];
    for (int c = 0; c < 2; c++) {
        SCOPED_TRACE(c);
        Car car = MakeCar(world, 10.0f * c, 0.8f, 0.0f, cases[c].spring, cases[c].shock);
        Steps(world, 180);
        const phBody* chassis = Ph(car.chassis);
        EXPECT_LT(chassis->m_veloc.Length(), 0.01f);
        EXPECT_LT(chassis->m_omega.Length(), 0.01f);
        const float expected = RestTravel(cases[c].spring, cases[c].shock);
        for (int i = 0; i < 4; i++) {
            const phTireRecord& tire = TireOf(car.tires[i]);
            EXPECT_EQ(tire.m_airborne, 0);
            EXPECT_NEAR(tire.m_suspensionPosit, expected, 0.05f * expected);
            EXPECT_NEAR(tire.m_suspensionSpeed, 0.0f, 1e-3f);
            // The tire reports the load it carries: a quarter of the chassis.
            EXPECT_NEAR(DynVehicleGetTireLoad(car.vehicle, car.tires[i]), kChassisMass * kGravity / 4.0f, 5.0f);
        }
        // The tires carry it: their bottoms on the floor (sunk in a little).
        const float bottom = chassis->m_matrix.m_posit.y - kTireDrop + expected - kTireRadius;
        EXPECT_NEAR(bottom, 0.0f, 0.02f);
        EXPECT_LT(bottom, 0.0f);
        EXPECT_NEAR(chassis->m_matrix.m_up.y, 1.0f, 1e-4f);
        travel[c] = expected;
        DynDestroyBody(world, car.chassis);
    }
    EXPECT_GT(travel[1], travel[0]);  // the softer spring gives way further
}

// Light and heavy cars on soft and hard springs: each comes to rest on its
// tires within 3 s and stays there, every tire carrying a steady quarter of
// the weight (no hopping on the tires, no slow sinking into the course).
TEST_P(VehicleOnCourse, ComesToRestWhateverItsMassAndSprings) {
    const float masses[] = {100.0f, 800.0f, 2000.0f};
    const float springs[] = {5000.0f, 20000.0f, 200000.0f};
    int placed = 0;
    for (float mass : masses)
        for (float spring : springs) {
            SCOPED_TRACE(testing::Message() << mass << " kg on springs of " << spring);
            Car car = MakeCar(world, 10.0f * placed++, 0.8f, 0.0f, spring, 300.0f, mass);
            Steps(world, 180);
            const float share = mass * kGravity / 4.0f;
            float lowest = share, highest = share, fastest = 0.0f;
            for (int step = 0; step < 60; step++) {
                Steps(world, 1);
                fastest = std::max(fastest, std::fabs(Ph(car.chassis)->m_veloc.y));
                for (void* tire : car.tires) {
                    const float load = DynVehicleGetTireLoad(car.vehicle, tire);
                    lowest = std::min(lowest, load);
                    highest = std::max(highest, load);
                }
            }
            EXPECT_LT(fastest, 1e-3f);
            EXPECT_GT(lowest, 0.99f * share);
            EXPECT_LT(highest, 1.01f * share);
            for (void* tire : car.tires) EXPECT_EQ(TireOf(tire).m_airborne, 0);
            DynDestroyBody(world, car.chassis);
        }
}

TEST_P(VehicleOnCourse, DrivesSteersAndBrakes) {
    Car car = MakeCar(world, 0.0f, 0.7f, 0.0f);
    Steps(world, 60);
    const phBody* chassis = Ph(car.chassis);

    // Torque on the axles drives it forward, the wheels rolling.
    CurrentDrive().torque = 20.0f;
    Steps(world, 120);
    EXPECT_GT(chassis->m_veloc.x, 2.0f);
    EXPECT_NEAR(chassis->m_veloc.z, 0.0f, 0.05f);
    EXPECT_NEAR(chassis->m_matrix.m_front.x, 1.0f, 1e-3f);
    const float rim = DynVehicleGetTireOmega(car.vehicle, car.tires[2]) * kTireRadius;
    EXPECT_NEAR(rim, chassis->m_veloc.x, 0.1f * chassis->m_veloc.x);

    // Steered left (towards -z), it turns left: it yaws about +y and its
    // path bends towards -z.
    CurrentDrive().steer = 0.3f;
    const float z0 = chassis->m_matrix.m_posit.z;
    Steps(world, 60);
    EXPECT_GT(chassis->m_omega.y, 0.2f);
    EXPECT_LT(chassis->m_matrix.m_front.z, -0.2f);
    EXPECT_LT(chassis->m_matrix.m_posit.z, z0 - 0.5f);
    EXPECT_NEAR(chassis->m_matrix.m_up.y, 1.0f, 0.05f);  // it stays on its wheels

    // Steered right, it turns the other way.
    CurrentDrive().steer = -0.3f;
    Steps(world, 90);
    EXPECT_LT(chassis->m_omega.y, -0.2f);

    // Brakes stop the wheels and the car.
    CurrentDrive() = Drive();
    CurrentDrive().brakeLimit = 500.0f;
    const float speed = chassis->m_veloc.Length();
    EXPECT_GT(speed, 2.0f);
    Steps(world, 60);
    EXPECT_LT(chassis->m_veloc.Length(), 0.05f);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(DynVehicleGetTireOmega(car.vehicle, car.tires[i]), 0.0f, 0.2f);
}

int g_transforms = 0;
void CountTransform(const DynBody*, const float*) { g_transforms++; }

TEST_P(VehicleOnCourse, SubStepsCallTheTireCallbackEachButTheTransformCallbackOnce) {
    Car car = MakeCar(world, 0.0f, 0.7f, 0.0f);
    Steps(world, 30);
    DynBodySetTransformCallback(car.chassis, CountTransform);
    TireCallbackCount() = 0;
    g_transforms = 0;
    phDynWorld(world)->m_maxTimeStep = 1.0f;  // one world sub-step per update
    DynUpdate(world, kStep);
    EXPECT_EQ(TireCallbackCount(), 3);  // 1/60 s at 179 Hz: three vehicle sub-steps
    EXPECT_EQ(g_transforms, 1);
}

TEST_P(VehicleOnCourse, TiresTakeTheirPointsFromTheGeneralContactSolver) {
    Car car = MakeCar(world, 0.0f, 0.7f, 0.0f);
    Steps(world, 30);
    // The chassis's contact with the floor keeps its points, none of them
    // counted for the general solver: they all went to the tires.
    int contacts = 0;
    const phLink* first = Ph(car.chassis)->m_firstLink;
    const phLink* link = first;
    do {
        if (link->m_joint->m_typeId == phConstraint::kContact) {
            contacts++;
            const phContact* contact = static_cast<const phContact*>(link->m_joint);
            EXPECT_GT(contact->GetCount(), 0);
            EXPECT_EQ(contact->m_rowCount, 0);
        }
        link = link->m_twin->m_next;
    } while (link != first);
    EXPECT_EQ(contacts, 1);
}

TEST_P(VehicleOnCourse, TiresNeverTakePointsOnAnotherVehiclesChassis) {
    Car below = MakeCar(world, 0.0f, 0.7f, 0.0f);
    // Dropped onto the roof of the first: its tires touch a chassis that
    // carries a vehicle, so those points stay with the general solver.
    Car above = MakeCar(world, 0.0f, 1.6f, 0.0f);
    Steps(world, 90);
    const phBody* top = Ph(above.chassis);
    EXPECT_LT(top->m_veloc.Length(), 0.05f);
    EXPECT_GT(top->m_matrix.m_posit.y, Ph(below.chassis)->m_matrix.m_posit.y + 0.5f);
    for (void* tire : above.tires) EXPECT_EQ(TireOf(tire).m_airborne, 1);
    for (void* tire : below.tires) EXPECT_EQ(TireOf(tire).m_airborne, 0);
    int counted = 0;
    const phLink* first = top->m_firstLink;
    const phLink* link = first;
    do {
        if (link->m_joint->m_typeId == phConstraint::kContact)
            counted += static_cast<const phContact*>(link->m_joint)->m_rowCount;
        link = link->m_twin->m_next;
    } while (link != first);
    EXPECT_GT(counted, 0);
}

TEST_P(VehicleOnCourse, RestsOnALooseBoardThatItPressesIntoTheCourse) {
    // A light dynamic board under all four tires: the tires' reactions go
    // onto it (scaled so that it is never thrown), the course holds both.
    DynBody* board = MakeBoxBody(world, 4.0f, 0.1f, 3.0f, 10.0f, 0.0f, 0.05f, 0.0f);
    DynBodySetForceAndTorqueCallback(board, Fall);
    Car car = MakeCar(world, 0.0f, 0.8f, 0.0f);
    Steps(world, 180);
    const phBody* plank = Ph(board);
    EXPECT_NEAR(plank->m_matrix.m_posit.y, 0.05f, 0.02f);
    EXPECT_LT(plank->m_veloc.Length(), 0.05f);
    EXPECT_NEAR(plank->m_matrix.m_up.y, 1.0f, 1e-3f);
    const phBody* chassis = Ph(car.chassis);
    EXPECT_LT(chassis->m_veloc.Length(), 0.05f);
    for (void* tire : car.tires) EXPECT_EQ(TireOf(tire).m_airborne, 0);
    // On the board, not on the course: a board's thickness higher.
    const float travel = TireOf(car.tires[0]).m_suspensionPosit;
    EXPECT_NEAR(chassis->m_matrix.m_posit.y - kTireDrop + travel - kTireRadius, 0.1f, 0.03f);
}

INSTANTIATE_TEST_SUITE_P(SolverForms, VehicleOnCourse, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) { return info.param ? "Vector" : "Scalar"; });

TEST(Vehicle, HostileTireArgumentsAreRefused) {
    WorldHolder world;
    Car car = MakeCar(world, 0.0f, 5.0f, 0.0f);
    const float local[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -0.35f, 0, 1};
    const float pin[3] = {0, 0, 1}, noPin[3] = {0, 0, 0};
    const float nan = std::nanf(""), inf = INFINITY;
    float badLocal[16];
    std::copy(local, local + 16, badLocal);
    badLocal[13] = nan;
    struct Case {
        const float* local;
        const float* pin;
        float mass, width, radius, shock, spring;
    };
    const Case refused[] = {
        {local, pin, 0.0f, 0.2f, 0.3f, 1, 1},   {local, pin, 1.0f, 0.0f, 0.3f, 1, 1},
        {local, pin, 1.0f, 0.2f, 0.0f, 1, 1},   {local, pin, nan, 0.2f, 0.3f, 1, 1},
        {local, pin, 1.0f, inf, 0.3f, 1, 1},    {local, pin, 1.0f, 0.2f, 0.3f, nan, 1},
        {local, noPin, 1.0f, 0.2f, 0.3f, 1, 1}, {badLocal, pin, 1.0f, 0.2f, 0.3f, 1, 1},
    };
    for (const Case& c : refused)
        EXPECT_EQ(DynVehicleAddTire(car.vehicle, c.local, c.pin, c.mass, c.width, c.radius, c.shock, c.spring, 0.3f,
                                    nullptr, 0),
                  nullptr);
    EXPECT_EQ(Engine(car.vehicle)->GetTires().GetCount(), 4);

    // Negative sizes count as their magnitudes.
    void* tire = DynVehicleAddTire(car.vehicle, local, pin, -2.0f, -0.2f, -0.4f, -10.0f, -100.0f, -0.3f, nullptr, 0);
    ASSERT_NE(tire, nullptr);
    EXPECT_FLOAT_EQ(TireOf(tire).m_mass, 2.0f);
    EXPECT_FLOAT_EQ(TireOf(tire).m_radius, 0.4f);
    EXPECT_FLOAT_EQ(TireOf(tire).m_inertia, 0.4f * 2.0f * 0.16f);
    EXPECT_FLOAT_EQ(TireOf(tire).m_suspensionSpring, 100.0f);
    EXPECT_FLOAT_EQ(TireOf(tire).m_shape->GetScale().x, 0.2f);

    // Up to 30 tires: the solver's tables hold no more.
    while (DynVehicleAddTire(car.vehicle, local, pin, 1.0f, 0.2f, 0.3f, 1, 1, 0.3f, nullptr, 0)) {}
    EXPECT_EQ(Engine(car.vehicle)->GetTires().GetCount(), phVehicleConstraint::kMaxTires);

    // Removing null or another vehicle's tire changes nothing; the handle
    // accessors answer neutrally for them.
    Car other = MakeCar(world, 10.0f, 5.0f, 0.0f);
    DynVehicleRemoveTire(car.vehicle, nullptr);
    DynVehicleRemoveTire(car.vehicle, other.tires[0]);
    EXPECT_EQ(Engine(other.vehicle)->GetTires().GetCount(), 4);
    EXPECT_EQ(DynVehicleGetTireOmega(car.vehicle, other.tires[0]), 0.0f);
    EXPECT_EQ(DynVehicleGetNextTireID(car.vehicle, other.tires[0]), nullptr);
    DynVehicleRemoveTire(other.vehicle, other.tires[0]);
    EXPECT_EQ(Engine(other.vehicle)->GetTires().GetCount(), 3);
    EXPECT_EQ(DynVehicleGetFirstTireID(other.vehicle), other.tires[1]);
}

TEST(Vehicle, ThirtyTiresOnTheGroundStayWithinTheSolversTables) {
    // Each tire may bring six contacts (three rows each): more rows than the
    // solver holds. The surplus is left out, never written past the tables.
    WorldHolder world;
    CurrentDrive() = Drive();
    MakeFloor(world, 100.0f);
    Car car = MakeCar(world, 0.0f, 0.62f, 0.0f);
    for (int i = 4; i < phVehicleConstraint::kMaxTires; i++) {
        const float x = -0.9f + 0.07f * static_cast<float>(i);
        const float local[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, -kTireDrop, 0.0f, 1};
        const float pin[3] = {0, 0, -1};
        ASSERT_NE(DynVehicleAddTire(car.vehicle, local, pin, 1.0f, 0.9f, 0.3f, 100, 4000, 0.3f, nullptr, 0), nullptr);
    }
    Steps(world, 30);
    const phBody* chassis = Ph(car.chassis);
    EXPECT_TRUE(std::isfinite(chassis->m_matrix.m_posit.y));
    EXPECT_GT(chassis->m_matrix.m_posit.y, 0.2f);
}

TEST(Vehicle, AirborneWheelsSpinUpToTheRimSpeedLimitAndRunDownSlowly) {
    WorldHolder world;
    CurrentDrive() = Drive();
    Car car = MakeCar(world, 0.0f, 50.0f, 0.0f);  // no course: in the air
    phDynWorld(world)->m_maxTimeStep = 1.0f;
    CurrentDrive().torque = 1.0e5f;
    Steps(world, 10);
    for (void* tire : car.tires) {
        // Held at a rim speed of 400.
        EXPECT_NEAR(TireOf(tire).m_spin * kTireRadius, 400.0f, 1e-2f);
        EXPECT_EQ(TireOf(tire).m_airborne, 1);
    }
    // Free of torque and brake, a wheel loses a ten-thousandth per sub-step.
    CurrentDrive() = Drive();
    Steps(world, 1);
    const float before = TireOf(car.tires[0]).m_spin;
    Steps(world, 1);
    EXPECT_NEAR(TireOf(car.tires[0]).m_spin, before * std::pow(0.9999f, 3.0f), 1e-3f);
    EXPECT_LT(std::fabs(TireOf(car.tires[0]).m_angle), 6.2831855f);
}

TEST(Vehicle, TireMatrixSpinsAboutThePinAndFollowsTheSuspension) {
    WorldHolder world;
    Car car = MakeCar(world, 0.0f, 5.0f, 0.0f);
    phVehicleConstraint* vehicle = Engine(car.vehicle);
    phTireRecord& tire = TireOf(car.tires[0]);
    // The shape's axle (its x axis) lies along the tire's pin.
    phMatrix m = vehicle->GetTireMatrix(tire);
    EXPECT_NEAR(std::fabs(m.m_front.z), 1.0f, 1e-5f);
    EXPECT_NEAR(m.m_posit.x, kTireX, 1e-6f);
    EXPECT_NEAR(m.m_posit.y, -kTireDrop, 1e-6f);
    tire.m_angle = 0.5f;
    tire.m_suspensionPosit = 0.1f;
    m = vehicle->GetTireMatrix(tire);
    EXPECT_NEAR(std::fabs(m.m_front.z), 1.0f, 1e-5f);  // spinning keeps the axle
    EXPECT_NEAR(std::fabs(m.m_up.y), std::cos(0.5f), 1e-5f);
    EXPECT_NEAR(m.m_posit.y, -kTireDrop + 0.1f, 1e-6f);
    tire.m_spin = 3.0f;
    tire.m_suspensionSpeed = 1.0f;
    DynVehicleReset(car.vehicle);
    EXPECT_EQ(tire.m_angle, 0.0f);
    EXPECT_EQ(tire.m_spin, 0.0f);
    EXPECT_EQ(tire.m_suspensionPosit, 0.0f);
    EXPECT_EQ(tire.m_suspensionSpeed, 0.0f);
}

TEST(Vehicle, WithoutTiresAtRestItIsPressedDown) {
    WorldHolder world;
    DynBody* chassis = MakeBoxBody(world, 1.0f, 1.0f, 1.0f, 4.0f, 0.0f, 5.0f, 0.0f);
    DynBodySetAutoFreeze(chassis, 0);
    const float up[3] = {0.0f, 1.0f, 0.0f};
    ASSERT_NE(DynConstraintCreateVehicle(world, up, chassis), nullptr);
    phDynWorld(world)->m_maxTimeStep = 1.0f;
    DynUpdate(world, kStep);
    // A force of -mass along up over the update: 1 m/s^2 downwards.
    EXPECT_NEAR(Ph(chassis)->m_veloc.y, -kStep, 0.2f * kStep);
    EXPECT_LT(Ph(chassis)->m_veloc.y, 0.0f);
}

int g_destroyed = 0;
void CountDestroyed(const DynJoint*) { g_destroyed++; }

TEST(Vehicle, DestroyingTheChassisRemovesTheVehicleAndItsTireShapesOnce) {
    WorldHolder world;
    const int shapes = phCollisionChamferCylinder::GetInstanceCount();
    const int joints = phDynWorld(world)->m_jointCount;
    MakeFloor(world, 100.0f);
    Car car = MakeCar(world, 0.0f, 0.7f, 0.0f);
    EXPECT_EQ(phCollisionChamferCylinder::GetInstanceCount(), shapes + 4);
    EXPECT_NE(Ph(car.chassis)->m_collision->GetShapeFlags() & phCollision::kFlagChassis, 0);
    g_destroyed = 0;
    DynJointSetDestructor(car.vehicle, CountDestroyed);
    Steps(world, 10);
    DynVehicleRemoveTire(car.vehicle, car.tires[3]);
    EXPECT_EQ(phCollisionChamferCylinder::GetInstanceCount(), shapes + 3);
    DynDestroyBody(world, car.chassis);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(phCollisionChamferCylinder::GetInstanceCount(), shapes);
    EXPECT_EQ(phDynWorld(world)->m_vehicles.GetCount(), 0);
    EXPECT_EQ(phDynWorld(world)->m_jointCount, joints);
    // The pool hands the joint out again, fresh.
    Car again = MakeCar(world, 0.0f, 0.7f, 0.0f);
    EXPECT_EQ(Engine(again.vehicle)->GetTires().GetCount(), 4);
    Steps(world, 10);
}

}  // namespace
