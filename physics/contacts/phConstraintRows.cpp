// The row helpers of phConstraint: every joint and the contact joint write
// their rows into the solver's row block through these.
#include "core/phConstraint.h"

#include "world/phBody.h"

namespace {

const phVector kZero(0.0f, 0.0f, 0.0f, 0.0f);

inline phVector Direction(const phVector& v) { return phVector(v.x, v.y, v.z, 0.0f); }

// The implicit spring-damper response over one step of length dt.
inline float SpringDamper(float error, float speed, float ks, float kd, float dt) {
    return (ks * error + kd * speed + ks * dt * speed) / (1.0f + kd * dt + ks * dt * dt);
}

// The linear Jacobian along dir through the point pair; body 1's half is
// zero without a body 1.
void WriteLinearJacobian(phJacobian& row, const phVector& dir, const phConstraint::phPointParam& param,
                         bool twoBodies) {
    phVector d = Direction(dir);
    row.m_body0.m_linear = d;
    row.m_body0.m_angular = param.m_r0.Cross(d);
    if (twoBodies) {
        row.m_body1.m_linear = phVector(-d.x, -d.y, -d.z, 0.0f);
        row.m_body1.m_angular = d.Cross(param.m_r1);
    } else {
        row.m_body1.m_linear = kZero;
        row.m_body1.m_angular = kZero;
    }
}

}  // namespace

void phConstraint::FillPointParam(phPointParam& param, float stiffness, const phVector& p0, const phVector& p1) const {
    const phBody* b0 = m_body0;
    param.m_posit0 = p0;
    param.m_posit1 = p1;
    param.m_r0 = Direction(p0 - b0->m_globalCentreOfMass);
    phVector omega0 = Direction(b0->m_omega);
    param.m_veloc0 = Direction(b0->m_veloc) + omega0.Cross(param.m_r0);
    param.m_centripetal0 = omega0.Cross(omega0.Cross(param.m_r0));
    if (const phBody* b1 = m_body1) {
        param.m_r1 = Direction(p1 - b1->m_globalCentreOfMass);
        phVector omega1 = Direction(b1->m_omega);
        param.m_veloc1 = Direction(b1->m_veloc) + omega1.Cross(param.m_r1);
        param.m_centripetal1 = omega1.Cross(omega1.Cross(param.m_r1));
    } else {
        param.m_r1 = kZero;
        param.m_veloc1 = kZero;
        param.m_centripetal1 = kZero;
    }
    param.m_stiffness = stiffness;
}

void phConstraint::SetGeneralRow(int n, phJointRowParams& params, const float* jac0, const float* jac1,
                                 float* force) const {
    phJacobian& row = params.m_jacobian[n];
    row.m_body0.m_linear = phVector(jac0[0], jac0[1], jac0[2], 0.0f);
    row.m_body0.m_angular = phVector(jac0[3], jac0[4], jac0[5], 0.0f);
    row.m_body1.m_linear = phVector(jac1[0], jac1[1], jac1[2], 0.0f);
    row.m_body1.m_angular = phVector(jac1[3], jac1[4], jac1[5], 0.0f);
    params.m_accel[n] = 0.0f;
    params.m_stiffness[n] = 1.0f;
    params.m_bounds[n].m_force = force;
}

void phConstraint::SetLinearRowJacobian(int n, phJointRowParams& params, const phVector& dir,
                                        const phPointParam& param) const {
    WriteLinearJacobian(params.m_jacobian[n], dir, param, m_body1 != nullptr);
}

void phConstraint::SetLinearRow(int n, phJointRowParams& params, const phVector& dir, const phPointParam& param,
                                float* force) const {
    WriteLinearJacobian(params.m_jacobian[n], dir, param, m_body1 != nullptr);
    float error = (param.m_posit1 - param.m_posit0).Dot(dir);
    float speed = (param.m_veloc1 - param.m_veloc0).Dot(dir);
    // No centripetal feed-forward: the bodies are integrated with explicit
    // steps, and asking the row for the exact centripetal acceleration turns
    // the velocity inward a step early while nothing shortens it, so an
    // undamped pendulum gained energy every swing until it went over the
    // top. Left to the spring and damper, the row only ever takes energy out.
    params.m_accel[n] = SpringDamper(error, speed, kRowSpring, kRowDamper, params.m_timestep);
    params.m_stiffness[n] = param.m_stiffness;
    params.m_bounds[n].m_force = force;
}

void phConstraint::SetAngularRow(int n, phJointRowParams& params, const phVector& dir, float stiffness, float relAngle,
                                 float* force) const {
    phJacobian& row = params.m_jacobian[n];
    phVector d = Direction(dir);
    row.m_body0.m_linear = kZero;
    row.m_body0.m_angular = d;
    row.m_body1.m_linear = kZero;
    row.m_body1.m_angular = m_body1 ? phVector(-d.x, -d.y, -d.z, 0.0f) : kZero;
    phVector omega1 = m_body1 ? Direction(m_body1->m_omega) : kZero;
    float spin = (omega1 - Direction(m_body0->m_omega)).Dot(d);
    params.m_accel[n] = SpringDamper(relAngle, spin, kRowSpring, kRowDamper, params.m_timestep);
    params.m_stiffness[n] = stiffness;
    params.m_bounds[n].m_force = force;
}

float phConstraint::CalculateSpringDamperAcceleration(int n, const phJointRowParams& params, float relPosit,
                                                      const phVector& p0, const phVector& p1, float ks,
                                                      float kd) const {
    const phJacobian& row = params.m_jacobian[n];
    const phVector& dir = row.m_body0.m_linear;
    float jv = row.m_body0.m_linear.Dot(m_body0->m_veloc) + row.m_body0.m_angular.Dot(m_body0->m_omega);
    if (m_body1) jv += row.m_body1.m_linear.Dot(m_body1->m_veloc) + row.m_body1.m_angular.Dot(m_body1->m_omega);
    float speed = -jv;
    float error = (p1 - p0).Dot(dir) + relPosit;
    return SpringDamper(error, speed, ks, kd, params.m_timestep);
}
