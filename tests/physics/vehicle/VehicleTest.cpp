// Vehicles through the interface: a four-tire car on a flat course resting
// on its suspension, driven, steered and braked by its tire callback; the
// tire contacts taken from the chassis's contact joints; the sub-steps;
// the tire list's bounds and hostile arguments.
#include "collision/phTireCollision.h"
#include "contacts/phContact.h"
#include "joints/phVehicleConstraint.h"
#include "physics/world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr float kGravity = 9.8f;
constexpr float kChassisMass = 100.0f;

void Fall(const DynBody* body) {
    float m, ixx, iyy, izz;
    DynBodyGetMassMatrix(body, &m, &ixx, &iyy, &izz);
    const float f[3] = {0.0f, -kGravity * m, 0.0f};
    DynBodySetForce(body, f);
}

phVehicleConstraint* As(const DynJoint* vehicle) {
    return static_cast<phVehicleConstraint*>(phDynJoint(vehicle));
}

// What the tire callback applies each step.
struct Drive {
    float torque = 0.0f;       // on every tire
    float steer = 0.0f;        // front tires (x > 0)
    float brakeLimit = 0.0f;   // every tire
};
Drive g_drive;
int g_callbacks = 0;

void TireUpdate(const DynJoint* vehicle) {
    g_callbacks++;
    for (void* tire = DynVehicleGetFirstTireID(vehicle); tire; tire = DynVehicleGetNextTireID(vehicle, tire)) {
        const bool front = DynVehicleGetTireUserData(vehicle, tire) != nullptr;
        DynVehicleSetTireTorque(vehicle, tire, g_drive.torque);
        if (front) DynVehicleSetTireSteerAngle(vehicle, tire, g_drive.steer);
        if (g_drive.brakeLimit > 0.0f) {
            // The acceleration that stops the wheel within this step.
            const float invDt = As(vehicle)->m_rowParams->m_invTimestep;
            DynVehicleSetTireBrakeAcceleration(vehicle, tire, DynVehicleGetTireOmega(vehicle, tire) * invDt,
                                               g_drive.brakeLimit);
        }
    }
}

struct Car {
    DynBody* chassis;
    DynJoint* vehicle;
    void* tires[4];
};

// A 2 x 0.5 x 1 chassis (front along x) at height y with four tires of
// radius 0.3 hanging 0.35 below its centre; axles along -z, so a positive
// torque drives the car towards +x.
Car MakeCar(const DynWorld* world, float x, float y, float z, float spring = 4000.0f, float shock = 300.0f) {
    Car car{};
    car.chassis = MakeBoxBody(world, 2.0f, 0.5f, 1.0f, 0.0f, x, y, z);
    const float m = kChassisMass;
    DynBodySetMassMatrix(car.chassis, m, m * (0.25f + 1.0f) / 12.0f, m * (4.0f + 1.0f) / 12.0f,
                         m * (4.0f + 0.25f) / 12.0f);
    DynBodySetForceAndTorqueCallback(car.chassis, Fall);
    DynBodySetAutoFreeze(car.chassis, 0);
    const float up[3] = {0.0f, 1.0f, 0.0f};
    car.vehicle = DynConstraintCreateVehicle(world, up, car.chassis);
    DynVehicleSetTireCallback(car.vehicle, TireUpdate);
    const float pin[3] = {0.0f, 0.0f, -1.0f};
    static int frontTag;
    for (int i = 0; i < 4; i++) {
        const float tx = i < 2 ? 0.7f : -0.7f, tz = (i % 2) ? 0.5f : -0.5f;
        const float local[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, tx, -0.35f, tz, 1};
        car.tires[i] = DynVehicleAddTire(car.vehicle, local, pin, 5.0f, 0.2f, 0.3f, shock, spring, 0.3f,
                                         i < 2 ? &frontTag : nullptr, 100 + i);
    }
    return car;
}

WorldHolder* MakeCourse() {
    auto* world = new WorldHolder();
    MakeBoxBody(*world, 200.0f, 1.0f, 200.0f, 0.0f, 0.0f, -0.5f, 0.0f);
    return world;
}

float Suspension(const Car& car, int i) {
    return static_cast<phVehicleConstraint::TireNode*>(car.tires[i])->GetInfo().m_suspensionPosit;
}

TEST(Vehicle, Explore) {
    std::unique_ptr<WorldHolder> world(MakeCourse());
    g_drive = Drive();
    Car car = MakeCar(*world, 0.0f, 0.8f, 0.0f);
    for (int step = 0; step < 240; step++) {
        DynUpdate(*world, 1.0f / 60.0f);
        const phBody* b = Ph(car.chassis);
        if (step % 20 == 0)
            std::printf("%d y %.4f vy %.4f x %.4f %.4f %.4f %.4f air %d\n", step, b->m_matrix.m_posit.y, b->m_veloc.y,
                        Suspension(car, 0), Suspension(car, 1), Suspension(car, 2), Suspension(car, 3),
                        static_cast<phVehicleConstraint::TireNode*>(car.tires[0])->GetInfo().m_airborne);
    }
    g_drive.torque = 20.0f;
    for (int step = 0; step < 120; step++) DynUpdate(*world, 1.0f / 60.0f);
    const phBody* b = Ph(car.chassis);
    std::printf("drive pos %.3f %.3f %.3f v %.3f %.3f %.3f spin %.3f\n", b->m_matrix.m_posit.x, b->m_matrix.m_posit.y,
                b->m_matrix.m_posit.z, b->m_veloc.x, b->m_veloc.y, b->m_veloc.z, DynVehicleGetTireOmega(car.vehicle, car.tires[0]));
    g_drive.steer = 0.3f;
    for (int step = 0; step < 120; step++) DynUpdate(*world, 1.0f / 60.0f);
    std::printf("steer pos %.3f %.3f %.3f v %.3f %.3f %.3f w %.3f front %.3f %.3f\n", b->m_matrix.m_posit.x, b->m_matrix.m_posit.y,
                b->m_matrix.m_posit.z, b->m_veloc.x, b->m_veloc.y, b->m_veloc.z, b->m_omega.y, b->m_matrix.m_front.x, b->m_matrix.m_front.z);
    g_drive = Drive();
    g_drive.brakeLimit = 500.0f;
    for (int step = 0; step < 180; step++) {
        DynUpdate(*world, 1.0f / 60.0f);
        const phTireRecord& t = static_cast<phVehicleConstraint::TireNode*>(car.tires[0])->GetInfo();
        if (step % 20 == 0) std::printf("spin %.3f long %d lat %d air %d v %.3f %.3f brake %.1f\n", t.m_spin, t.m_longitudinalSliding, t.m_lateralSliding, t.m_airborne, b->m_veloc.x, b->m_veloc.z, t.m_brakeLimit);
    }
    std::printf("brake pos %.3f %.3f %.3f v %.3f %.3f %.3f\n", b->m_matrix.m_posit.x, b->m_matrix.m_posit.y,
                b->m_matrix.m_posit.z, b->m_veloc.x, b->m_veloc.y, b->m_veloc.z);
}

}  // namespace
