// The body preparation: each body of the island gets its gyroscopic torque
// (when it keeps its momentum), its damping and its inverse inertia.
#include "world/phSystemMatrixParam.h"

void phSolverBlock::PrepareBodies() {
    for (int slot = 1; slot < m_bodyCount; slot++) {
        phBody* body = m_bodies[slot];
        if (body->m_flags & phBody::kKeepMomentum) {
            // Euler's equations: I dw/dt = torque - w x (I w). The body-axis
            // vector below is -(w x I w), so it is added to the torque.
            phVector l = body->m_matrix.UnrotateVector(body->m_omega);
            const phVector& I = body->m_mass;
            phVector gyro(l.y * l.z * (I.y - I.z), l.x * l.z * (I.z - I.x), l.x * l.y * (I.x - I.y), 0.0f);
            phVector world = body->m_matrix.RotateVector(gyro);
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
