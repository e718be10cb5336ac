// The body preparation: each body of the island gets its damping, its
// gyroscopic torque (when it keeps its momentum) and its inverse inertia.
#include "world/phSystemMatrixParam.h"

#include "world/phSolverInternal.h"

void phSolverBlock::PrepareBodies() {
    const float timestep = m_rowParams.m_timestep;
    for (int slot = 1; slot < m_bodyCount; slot++) {
        phBody* body = m_bodies[slot];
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
        // With the Coriolis option a body alone in its island turns in the
        // integration by a step that keeps its momentum in world axes and
        // its energy; a body held by joints or contacts gets the spin change
        // of the same step here, as a torque the solver sees, so that its
        // rows hold the spin the body turns with.
        body->m_freeTurn = (body->m_flags & phBody::kKeepMomentum) && m_jointCount == 0;
        body->m_gyroTorque = phVector(0.0f, 0.0f, 0.0f, 0.0f);
        // A body that turns freely is not held, and its account ends.
        if (body->m_freeTurn) body->m_gyroCredit = 0.0f;
        if ((body->m_flags & phBody::kKeepMomentum) && !body->m_freeTurn && timestep > 0.0f) {
            // The change is taken after the damping and the kick of the
            // step's own torque. Taken from the spin before them, as it was,
            // the three added up to more than each: damping about one axis
            // raised the energy, and a top's weight fed its spin.
            const phVector& I = body->m_mass;
            const phVector w0 = body->m_matrix.UnrotateVector(body->m_omega);
            const phVector t = body->m_matrix.UnrotateVector(body->m_alpha);
            const double h = timestep;
            const double start[3] = {w0.x + h * t.x * body->m_invMass.x, w0.y + h * t.y * body->m_invMass.y,
                                     w0.z + h * t.z * body->m_invMass.z};
            double spin[3], mid[3];
            phBody::GyroscopicStep(start, I, timestep, spin, mid);
            const phVector torque(static_cast<float>(I.x * (spin[0] - start[0]) / h),
                                  static_cast<float>(I.y * (spin[1] - start[1]) / h),
                                  static_cast<float>(I.z * (spin[2] - start[2]) / h), 0.0f);
            const phVector world = body->m_matrix.RotateVector(torque);
            body->m_gyroTorque = phVector(world.x, world.y, world.z, 0.0f);
            body->m_alpha.x += world.x;
            body->m_alpha.y += world.y;
            body->m_alpha.z += world.z;
        }
        body->m_omega.w = 1.0f;
        m_invInertia[slot] = body->CalcInvInertiaMatrix();
        LoadSlotMotion(slot);
    }
}
