// A four-tire car on a flat course, shared by the vehicle tests and the
// vehicle benchmark: a 2 x 0.5 x 1 chassis of 100 kg unless given (front along x) with
// tires of radius 0.3 hanging 0.35 below its centre at (+-0.7, +-0.5). The
// axles point along -z, so a positive axle torque drives the car towards
// +x, and a positive steering angle turns the front tires towards -z.
#ifndef TESTS_PHYSICS_VEHICLE_VEHICLE_FIXTURE_H
#define TESTS_PHYSICS_VEHICLE_VEHICLE_FIXTURE_H

#include "Dyn.h"
#include "joints/phVehicleConstraint.h"
#include "world/DynWorld.h"

namespace vehicle_fixture {

constexpr float kGravity = 9.8f;
constexpr float kChassisMass = 100.0f;
constexpr float kTireMass = 5.0f;
constexpr float kTireRadius = 0.3f;
constexpr float kTireDrop = 0.35f;  // tire centre below the chassis centre
constexpr float kTireX = 0.7f, kTireZ = 0.5f;

inline void Fall(const DynBody* body) {
    float m, ixx, iyy, izz;
    DynBodyGetMassMatrix(body, &m, &ixx, &iyy, &izz);
    const float f[3] = {0.0f, -kGravity * m, 0.0f};
    DynBodySetForce(body, f);
}

// What the tire callback applies each step.
struct Drive {
    float torque = 0.0f;      // on every tire
    float steer = 0.0f;       // on the front tires
    float brakeLimit = 0.0f;  // on every tire: stop the wheel within this limit
};
inline Drive& CurrentDrive() {
    static Drive drive;
    return drive;
}
inline int& TireCallbackCount() {
    static int count = 0;
    return count;
}
inline int& FrontTag() {
    static int tag = 0;
    return tag;
}

inline phVehicleConstraint* Engine(const DynJoint* vehicle) {
    return static_cast<phVehicleConstraint*>(phDynJoint(vehicle));
}

inline void TireUpdate(const DynJoint* vehicle) {
    TireCallbackCount()++;
    const Drive& drive = CurrentDrive();
    for (void* tire = DynVehicleGetFirstTireID(vehicle); tire; tire = DynVehicleGetNextTireID(vehicle, tire)) {
        DynVehicleSetTireTorque(vehicle, tire, drive.torque);
        if (DynVehicleGetTireUserData(vehicle, tire) == &FrontTag())
            DynVehicleSetTireSteerAngle(vehicle, tire, drive.steer);
        if (drive.brakeLimit > 0.0f) {
            // The spin's change that stops the wheel within this step.
            const float invDt = Engine(vehicle)->m_rowParams->m_invTimestep;
            DynVehicleSetTireBrakeAcceleration(vehicle, tire, DynVehicleGetTireOmega(vehicle, tire) * invDt,
                                               drive.brakeLimit);
        }
    }
}

struct Car {
    DynBody* chassis;
    DynJoint* vehicle;
    void* tires[4];
};

inline Car MakeCar(const DynWorld* world, float x, float y, float z, float spring = 4000.0f, float shock = 300.0f,
                   float mass = kChassisMass) {
    Car car{};
    DynCollision* box = DynCreateBox(world, 2.0f, 0.5f, 1.0f, nullptr);
    car.chassis = DynCreateBody(world, box);
    DynReleaseCollision(world, box);
    const float m = mass;
    DynBodySetMassMatrix(car.chassis, m, m * (0.25f + 1.0f) / 12.0f, m * (4.0f + 1.0f) / 12.0f,
                         m * (4.0f + 0.25f) / 12.0f);
    const float place[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    DynBodySetMatrix(car.chassis, place);
    DynBodySetForceAndTorqueCallback(car.chassis, Fall);
    DynBodySetAutoFreeze(car.chassis, 0);
    const float up[3] = {0.0f, 1.0f, 0.0f};
    car.vehicle = DynConstraintCreateVehicle(world, up, car.chassis);
    DynVehicleSetTireCallback(car.vehicle, TireUpdate);
    const float pin[3] = {0.0f, 0.0f, -1.0f};
    for (int i = 0; i < 4; i++) {
        const float tx = i < 2 ? kTireX : -kTireX, tz = (i % 2) ? kTireZ : -kTireZ;
        const float local[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, tx, -kTireDrop, tz, 1};
        car.tires[i] = DynVehicleAddTire(car.vehicle, local, pin, kTireMass, 0.2f, kTireRadius, shock, spring, 0.3f,
                                         i < 2 ? &FrontTag() : nullptr, 100 + i);
    }
    return car;
}

// A static floor whose top is y = 0.
inline DynBody* MakeFloor(const DynWorld* world, float size) {
    DynCollision* box = DynCreateBox(world, size, 1.0f, size, nullptr);
    DynBody* floor = DynCreateBody(world, box);
    DynReleaseCollision(world, box);
    const float place[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -0.5f, 0, 1};
    DynBodySetMatrix(floor, place);
    return floor;
}

}  // namespace vehicle_fixture

#endif
