// The body preparation: each body of the island gets its gyroscopic torque
// (when it keeps its momentum), its damping and its inverse inertia.
#include "world/phSystemMatrixParam.h"

#include <cmath>

namespace {

// The body-axis spin change of one implicit step of Euler's equations
// without torque, at the step's midpoint: w solves
//   I (w - w0) + h m x (I m) = 0,  m = (w + w0) / 2,
// by Newton steps from w0 with the Jacobian I + h/2 (skew(m) I - skew(I m)).
// Taken explicitly, as -h w0 x (I w0), the term fed a tilted spin energy
// every step (a box spun at 3 rad/s at 60 updates a second gained tens of
// times its spin's energy in two minutes). The backward step (w for m) is
// bounded too but drains the tumble: a spin of 5 rad/s about a tilted axis
// lost half its energy and turned its momentum by a fifth in 10 s at 60
// updates a second. At the midpoint both the energy (m . I (w - w0) = 0)
// and the momentum's length (I m . I (w - w0) = 0) are kept, and the tumble
// of the middle axis with them; what the Newton steps leave over may not
// lift the energy above the start. Worked in double so that the step's
// small change is not lost to rounding at high spin.
phVector GyroscopicChange(const phVector& w0, const phVector& inertia, float timestep) {
    const double h = timestep;
    const double I[3] = {inertia.x, inertia.y, inertia.z};
    const double s[3] = {w0.x, w0.y, w0.z};
    double w[3] = {s[0], s[1], s[2]};
    for (int newton = 0; newton < 2; newton++) {
        const double m[3] = {0.5 * (w[0] + s[0]), 0.5 * (w[1] + s[1]), 0.5 * (w[2] + s[2])};
        const double Im[3] = {I[0] * m[0], I[1] * m[1], I[2] * m[2]};
        const double f[3] = {I[0] * (w[0] - s[0]) + h * (m[1] * Im[2] - m[2] * Im[1]),
                             I[1] * (w[1] - s[1]) + h * (m[2] * Im[0] - m[0] * Im[2]),
                             I[2] * (w[2] - s[2]) + h * (m[0] * Im[1] - m[1] * Im[0])};
        // J = I + h/2 (skew(m) I - skew(I m)), skew(a) b = a x b.
        const double k = 0.5 * h;
        const double J[3][3] = {{I[0], k * (-m[2] * I[1] + Im[2]), k * (m[1] * I[2] - Im[1])},
                                {k * (m[2] * I[0] - Im[2]), I[1], k * (-m[0] * I[2] + Im[0])},
                                {k * (-m[1] * I[0] + Im[1]), k * (m[0] * I[1] - Im[0]), I[2]}};
        const double c00 = J[1][1] * J[2][2] - J[1][2] * J[2][1];
        const double c01 = J[1][2] * J[2][0] - J[1][0] * J[2][2];
        const double c02 = J[1][0] * J[2][1] - J[1][1] * J[2][0];
        const double det = J[0][0] * c00 + J[0][1] * c01 + J[0][2] * c02;
        if (!(std::fabs(det) > 1.0e-30) || !std::isfinite(det)) break;
        // w -= J^-1 f, by the adjugate.
        const double inv = 1.0 / det;
        const double d[3] = {(c00 * f[0] + (J[0][2] * J[2][1] - J[0][1] * J[2][2]) * f[1] +
                              (J[0][1] * J[1][2] - J[0][2] * J[1][1]) * f[2]) *
                                 inv,
                             (c01 * f[0] + (J[0][0] * J[2][2] - J[0][2] * J[2][0]) * f[1] +
                              (J[0][2] * J[1][0] - J[0][0] * J[1][2]) * f[2]) *
                                 inv,
                             (c02 * f[0] + (J[0][1] * J[2][0] - J[0][0] * J[2][1]) * f[1] +
                              (J[0][0] * J[1][1] - J[0][1] * J[1][0]) * f[2]) *
                                 inv};
        if (!std::isfinite(d[0]) || !std::isfinite(d[1]) || !std::isfinite(d[2])) break;
        for (int i = 0; i < 3; i++) w[i] -= d[i];
    }
    const double before = I[0] * s[0] * s[0] + I[1] * s[1] * s[1] + I[2] * s[2] * s[2];
    const double after = I[0] * w[0] * w[0] + I[1] * w[1] * w[1] + I[2] * w[2] * w[2];
    if (after > before && after > 0.0) {
        const double scale = std::sqrt(before / after);
        for (int i = 0; i < 3; i++) w[i] *= scale;
    }
    return phVector(static_cast<float>(w[0] - s[0]), static_cast<float>(w[1] - s[1]), static_cast<float>(w[2] - s[2]),
                    0.0f);
}

}  // namespace

void phSolverBlock::PrepareBodies() {
    const float timestep = m_rowParams.m_timestep;
    for (int slot = 1; slot < m_bodyCount; slot++) {
        phBody* body = m_bodies[slot];
        if ((body->m_flags & phBody::kKeepMomentum) && timestep > 0.0f) {
            // The spin change of the implicit step, handed to the solver as
            // the torque that makes it over the step (the integration turns
            // m_alpha back through the same inverse inertia and matrix), so
            // that the rows see the spin the body will have.
            const phVector& I = body->m_mass;
            const phVector l = body->m_matrix.UnrotateVector(body->m_omega);
            const phVector dw = GyroscopicChange(l, I, timestep);
            const float invStep = 1.0f / timestep;
            const phVector torque(I.x * dw.x * invStep, I.y * dw.y * invStep, I.z * dw.z * invStep, 0.0f);
            const phVector world = body->m_matrix.RotateVector(torque);
            body->m_alpha.x += world.x;
            body->m_alpha.y += world.y;
            body->m_alpha.z += world.z;
        }
        body->m_veloc -= body->m_veloc.Scale(body->m_linearDamping);
        // The spin is damped in body axes, and only the share it loses is
        // taken back to the world: the whole spin taken into body axes and
        // back picked up the matrix's roundings every step, which lifted a
        // fast-spinning ball's energy a little each time (a ring of undamped
        // balls crept up by 5 J of its 830 in 5 minutes, and a spin about
        // an undamped axis crept up by 2 % in 2 minutes while another axis
        // was damped).
        const phVector& damping = body->m_angularDamping;
        if (damping.x != 0.0f || damping.y != 0.0f || damping.z != 0.0f) {
            phVector loss = body->m_matrix.UnrotateVector(body->m_omega);
            for (int i = 0; i < 3; i++) loss[i] *= damping[i];
            body->m_omega -= body->m_matrix.RotateVector(loss);
        }
        body->m_omega.w = 1.0f;
        m_invInertia[slot] = body->CalcInvInertiaMatrix();
    }
}
