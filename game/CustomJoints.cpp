#include "game/CustomJoints.h"

#include <cmath>

DynCustomJoint::DynCustomJoint(int maxRows, const DynBody* child, const DynBody* parent)
    : m_maxRows(maxRows), m_child(child), m_parent(parent), m_joint(nullptr), m_world(DynBodyGetWorld(child)) {
    m_joint = DynConstraintCreateUserJoint(m_world, maxRows, SubmitCallback, child, parent);
    DynJointSetUserData(m_joint, this);
    DynJointSetDestructor(m_joint, DestroyCallback);
}

DynCustomJoint::~DynCustomJoint() {
    // The engine already let the joint go (and cleared its link to us) when
    // this deletion came from the destroy callback.
    if (DynJointGetUserData(m_joint)) {
        DynJointSetDestructor(m_joint, nullptr);
        // Destruction waits for the end of a running update, and the solver
        // may still ask the joint for rows meanwhile: it must not find us.
        DynJointSetUserData(m_joint, nullptr);
        DynDestroyJoint(m_world, m_joint);
    }
}

void DynCustomJoint::SubmitCallback(const DynJoint* joint) {
    if (DynCustomJoint* self = static_cast<DynCustomJoint*>(DynJointGetUserData(joint))) self->SubmitConstraints();
}

void DynCustomJoint::DestroyCallback(const DynJoint* joint) {
    DynCustomJoint* self = static_cast<DynCustomJoint*>(DynJointGetUserData(joint));
    DynJointSetDestructor(joint, nullptr);
    DynJointSetUserData(joint, nullptr);
    delete self;
}

CustomDryRollingFriction::CustomDryRollingFriction(const DynBody* child, float radiusFactor, float coefficient)
    : DynCustomJoint(1, child, nullptr), m_coefficient(coefficient), m_frictionTorque(0.0f) {
    float mass, ixx, iyy, izz;
    DynBodyGetMassMatrix(child, &mass, &ixx, &iyy, &izz);
    m_frictionTorque = radiusFactor * ixx;
}

void CustomDryRollingFriction::SubmitConstraints() {
    float omega[3];
    DynBodyGetOmega(m_child, omega);
    float spin = std::sqrt(omega[0] * omega[0] + omega[1] * omega[1] + omega[2] * omega[2]);
    if (spin > 0.1f) {
        const float pin[3] = {omega[0] / spin, omega[1] / spin, omega[2] / spin};
        DynUserJointAddAngularRow(m_joint, 0.0f, pin);
        // Stop the spin within the step, with a torque no larger than the
        // friction allows.
        DynUserJointSetRowAcceleration(m_joint, -spin / DynGetTimeStep(m_world));
        float limit = m_frictionTorque * m_coefficient;
        DynUserJointSetRowMinimumFriction(m_joint, -limit);
        DynUserJointSetRowMaximumFriction(m_joint, limit);
    } else {
        const float slower[3] = {0.2f * omega[0], 0.2f * omega[1], 0.2f * omega[2]};
        DynBodySetOmega(m_child, slower);
    }
}
