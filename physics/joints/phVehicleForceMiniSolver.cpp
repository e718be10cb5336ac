// The vehicle's force solve: rows for each tire's attachment to the chassis
// and for each of its contacts, a bounded preconditioned conjugate gradient
// over them, then the forces applied and the tires' suspension and spin
// advanced.
#include "joints/phVehicleForceMiniSolver.h"

#include "collision/phTireCollision.h"
#include "joints/phVehicleConstraint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Large but finite, so a row without a limit goes through the same bound test in the conjugate
// gradient as a limited one.
constexpr float kUnbounded = 1.0e15f;
constexpr float kTwoPi = 6.2831855f;
// Divided by a tire's radius this caps its spin: a radius of 0.4 gives at most 1000 radians per
// unit of time.
constexpr float kMaxRimSpeed = 400.0f;
constexpr float kMaxPenetration = 0.1f;
// Compared with the largest absolute residual among the active rows, so it is an error in
// acceleration and does not scale with the vehicle.
constexpr float kResidualTolerance = 0.1f;
// Every row yields by this share of its diagonal times the force it carries.
constexpr float kBaseRegulariser = 0.001f;
// Share of a tire's overlap with the ground taken out in one step.
constexpr float kPushOut = 0.5f;

const phVector kZero(0.0f, 0.0f, 0.0f, 0.0f);

// Clears w, which points carry as 1, so that it cannot leak into later sums of directions, forces
// and torques.
phVector Dir(const phVector& v) { return phVector(v.x, v.y, v.z, 0.0f); }

float Dot(const phJacobianPair& a, const phJacobianPair& b) {
    return a.m_linear.Dot(b.m_linear) + a.m_angular.Dot(b.m_angular);
}
// Used in two ways: with an inverse-mass Jacobian and a force it gives the row's acceleration, and
// with a plain Jacobian and a body's acceleration it gives that body's part of the row's motion.
float Dot(const phJacobianPair& a, const phVector& linear, const phVector& angular) {
    return a.m_linear.Dot(linear) + a.m_angular.Dot(angular);
}

}  // namespace

// Sets only the counters. Rows, accumulators and tire slots are filled as Solve claims them, so an
// entry at or beyond its count holds nothing usable.
phVehicleForceMiniSolver::phVehicleForceMiniSolver() : m_rowCount(0), m_bodyCount(0), m_firstTouched(0), m_passes(0) {}

// Makes no capacity check: callers ask RowsLeft first, for the most rows they may add. The
// inverse-mass products, active flag and preconditioner stay unset until PrepareRows.
int phVehicleForceMiniSolver::NewRow(int body0, int body1) {
    Row& row = m_rows[m_rowCount];
    row.m_J.m_body0 = {kZero, kZero};
    row.m_J.m_body1 = {kZero, kZero};
    row.m_force = 0.0f;
    row.m_accel = 0.0f;
    row.m_regulariser = 0.0f;
    row.m_lower = -kUnbounded;
    row.m_upper = kUnbounded;
    row.m_body0 = body0;
    row.m_body1 = body1;
    return m_rowCount++;
}

// Fixes the sign rule of the attachment rows: the row measures chassis motion minus tire motion
// along the direction, so a positive force pushes the chassis along it and the tire against it. It
// resets regulariser and bounds, so a caller that wants its own must set them after this call.
void phVehicleForceMiniSolver::CalculateTireLinearJacobians(int tireBody, int row,
                                                            const phConstraint::phPointParam& param,
                                                            const phVector& dir) {
    Row& r = m_rows[row];
    r.m_body0 = 1;
    r.m_body1 = tireBody;
    r.m_J.m_body0 = {Dir(dir), Dir(param.m_r0.Cross(dir))};
    r.m_J.m_body1 = {Dir(-dir), Dir(-param.m_r1.Cross(dir))};
    // The chassis point already accelerates by its centripetal term while the chassis turns.
    // Moving that term to the right side leaves the row asking only for the linear and angular
    // accelerations that keep the two points together.
    r.m_accel = (param.m_centripetal1 - param.m_centripetal0).Dot(dir);
    r.m_regulariser = 0.0f;
    r.m_lower = -kUnbounded;
    r.m_upper = kUnbounded;
}

// The order is fixed. Contact rows need the tire bodies made by AddRows, PrepareRows needs all
// rows and the forces gathered so far, and Integrate needs the chassis force that ApplyForces has
// completed. The time step must be above zero because contact rows divide by it. Reactions on
// touched bodies stay in their accumulators; only the chassis is written to directly.
void phVehicleForceMiniSolver::Solve(phVehicleConstraint* vehicle, float dt) {
    // 1. The world's record, the chassis, and their accumulators.
    std::memset(static_cast<void*>(&m_static), 0, sizeof(m_static));
    // Zeroed, this record has no velocity and no inverse mass, so contacts with fixed things can
    // use index 0 without a special case.
    m_bodies[0] = &m_static;
    m_bodies[1] = vehicle->m_body0;
    m_bodyCount = 2;
    m_rowCount = 0;
    m_passes = 0;
    m_accum[0] = {kZero, kZero};
    m_accum[1] = {kZero, kZero};

    AddRows(vehicle, dt);
    AddContactRows(vehicle, dt);
    PrepareRows();
    ConjugateGradient();
    ApplyForces(vehicle);
    Integrate(vehicle, dt);
}

// 2. A body per tire at its attachment point, tied to the chassis by five
// rows (six with the brake).
void phVehicleForceMiniSolver::AddRows(phVehicleConstraint* vehicle, float dt) {
    phBody* chassis = vehicle->m_body0;
    const phMatrix& R = chassis->m_matrix;
    const phVector upW = vehicle->GetWorldUp();
    const phVector v = Dir(chassis->m_veloc);
    const phVector w = Dir(chassis->m_omega);
    // At least 1, which keeps the division below defined for a vehicle without tires.
    const int n = std::max(vehicle->m_tires.GetCount(), 1);
    // The suspension softens less as tires are added: one tire gives 1, two give about 0.414 and
    // four about 0.189. PrepareRows later multiplies this by the row's diagonal.
    const float suspensionRegulariser = std::pow(2.0f, 1.0f / static_cast<float>(n)) - 1.0f;

    for (phVehicleConstraint::TireNode* node = vehicle->m_tires.GetFirst(); node; node = node->GetNext()) {
        phTireRecord& tire = node->GetInfo();
        // AddTire keeps the count within the tire bodies and rows.
        if (m_bodyCount >= kMaxTireBodies || !RowsLeft(6)) {
            // An index of -1 makes AddContactRows pass the tire over, and Integrate then moves it
            // by its load alone.
            tire.m_solverIndex = -1;
            continue;
        }
        const int index = m_bodyCount++;
        // Tires are reached through this table and m_tireBodies. Their slots in m_bodies are not
        // filled, though they share the same numbering.
        m_tirePointers[index] = &tire;
        m_pushOut[index] = 0.0f;
        m_accum[index] = {kZero, kZero};

        // Two rotations take the pin from tire space to chassis space and then to the world, so
        // steering, which turns the local matrix, is included.
        const phVector pinW = Dir(R.RotateVector(tire.m_localMatrix.RotateVector(tire.m_pin)));
        phVector local = tire.m_localMatrix.m_posit + vehicle->m_upDir.Scale(tire.m_suspensionPosit);
        // The up direction itself carries w 1, so the sum needs its w set back before it is
        // transformed as a point.
        local.w = 1.0f;
        const phVector P = R.TransformVector(local);
        const phVector r = Dir(P - chassis->m_globalCentreOfMass);
        const phVector vP = v + w.Cross(r);
        const phVector forward = upW.Cross(pinW);

        // Both speeds come from the chassis's own velocity, not from that of the attachment point,
        // so turning on the spot does not show in them.
        tire.m_sideSpeed = v.Dot(pinW);
        tire.m_longitudinalSpeed = v.Dot(forward);
        tire.m_solverIndex = index;

        TireBody& body = m_tireBodies[index];
        // Force and torque start with the caller's inputs only. AddContactRows relies on this when
        // it estimates the load, and ApplyForces adds the row forces afterwards.
        body.m_force = upW.Scale(tire.m_load);
        body.m_torque = pinW.Scale(tire.m_axleTorque);
        // The tire has no free velocity of its own: it moves with its chassis point, plus the
        // suspension speed along up and the spin about the pin.
        body.m_veloc = vP + upW.Scale(tire.m_suspensionSpeed);
        body.m_omega = w + pinW.Scale(tire.m_spin);

        phConstraint::phPointParam param;
        param.m_r0 = r;
        // The attachment lies at the tire's centre, so these rows put no torque on the tire.
        param.m_r1 = kZero;
        param.m_posit0 = P;
        param.m_posit1 = P;
        param.m_veloc0 = vP;
        param.m_veloc1 = body.m_veloc;
        param.m_centripetal0 = w.Cross(w.Cross(r));
        param.m_centripetal1 = kZero;
        param.m_stiffness = 1.0f;

        // This row and the next hold the tire to the chassis along forward and along the pin,
        // leaving up to the suspension.
        CalculateTireLinearJacobians(index, NewRow(1, index), param, forward);
        CalculateTireLinearJacobians(index, NewRow(1, index), param, pinW);

        // The suspension: a spring and damper solved implicitly over the step.
        const int s = NewRow(1, index);
        CalculateTireLinearJacobians(index, s, param, upW);
        const float k = tire.m_suspensionSpring, c = tire.m_suspensionShock;
        // Spring and damper act as an acceleration, evaluated at the end of the step so that stiff
        // values stay stable. With k 100, c 10, a step of 0.01, travel 0.05 and no speed, it is 5
        // / 1.11, about 4.5. The positive sign drives the chassis up relative to the tire, which
        // closes the travel.
        m_rows[s].m_accel =
            (k * tire.m_suspensionPosit + (c + dt * k) * tire.m_suspensionSpeed) / (1.0f + c * dt + k * dt * dt);
        m_rows[s].m_regulariser = suspensionRegulariser;

        // Couples the relative rotation of chassis and tire about one axis. With its right side
        // left at 0 and no bounds, the row stops any relative angular acceleration there.
        auto angular = [&](const phVector& axis) {
            const int a = NewRow(1, index);
            m_rows[a].m_J.m_body0 = {kZero, axis};
            m_rows[a].m_J.m_body1 = {kZero, Dir(-axis)};
            return a;
        };
        // Locking up and forward leaves the pin as the only axis about which the tire can turn
        // freely.
        angular(upW);
        angular(forward);
        // Without a brake limit the row is left out, so the pin stays free. With one, the bounds
        // cap the braking torque: a limit of 500 keeps it between -500 and 500, however large the
        // requested acceleration.
        if (tire.m_brakeLimit > 1.0e-10f) {
            const int b = angular(pinW);
            m_rows[b].m_accel = tire.m_brakeAcceleration;
            m_rows[b].m_lower = -tire.m_brakeLimit;
            m_rows[b].m_upper = tire.m_brakeLimit;
        }
    }
}

// 3. A normal row per contact and, under load, two friction rows.
void phVehicleForceMiniSolver::AddContactRows(phVehicleConstraint* vehicle, float dt) {
    phBody* chassis = vehicle->m_body0;
    const phMatrix& R = chassis->m_matrix;
    const float invDt = 1.0f / dt;
    const phVector upW = vehicle->GetWorldUp();
    // Touched bodies are numbered after the last tire, so this must be taken once AddRows has
    // finished and before any contact is read.
    m_firstTouched = m_bodyCount;

    for (phVehicleConstraint::TireNode* node = vehicle->m_tires.GetFirst(); node; node = node->GetNext()) {
        phTireRecord& tire = node->GetInfo();
        // The flags are cleared before the early exit, so a tire without a shape or a solver index
        // counts as airborne.
        tire.m_airborne = 1;
        tire.m_longitudinalSliding = 0;
        tire.m_lateralSliding = 0;
        const int index = tire.m_solverIndex;
        if (index < 0 || !tire.m_shape) continue;
        const TireBody& tireBody = m_tireBodies[index];
        const phVector pinW = Dir(R.RotateVector(tire.m_localMatrix.RotateVector(tire.m_pin)));
        phVector local = tire.m_localMatrix.m_posit + vehicle->m_upDir.Scale(tire.m_suspensionPosit);
        local.w = 1.0f;
        const phVector P = R.TransformVector(local);

        const int contacts = std::min<int>(tire.m_shape->m_contactCount, phTireCollision::kMaxContacts);
        for (int c = 0; c < contacts; c++) {
            // Three is the most one contact can add: a normal row and two friction rows.
            if (!RowsLeft(3)) return;
            const phTireContact& contact = tire.m_shape->m_contacts[c];
            const float p = std::min(contact.m_penetration, kMaxPenetration);
            const float static0 = 3.0f * contact.m_staticFriction0, kinetic0 = 3.0f * contact.m_kineticFriction0;
            const float static1 = 2.0f * contact.m_staticFriction1, kinetic1 = 2.0f * contact.m_kineticFriction1;

            // The chassis may be either body of the contact; the other one is what the tire
            // touches.
            phBody* B = contact.m_body0 == chassis ? contact.m_body1 : contact.m_body0;
            int bIndex = 0;
            float g = 0.0f;
            if (B && B->m_invMass.w != 0.0f) {
                // Stands in for the touched body's mobility, which PrepareRows leaves out: a light
                // body makes the contact softer. A tire of mass 20 gives 0.2 against a body of
                // mass 100, and the cap of 0.5 against one of mass 10.
                g = std::min(B->m_invMass.w * tire.m_mass, 0.5f);
                bIndex = -1;
                // Reuses the slot when several contacts or tires touch the same body, so their
                // reactions add up in one accumulator.
                for (int i = m_firstTouched; i < m_bodyCount; i++)
                    if (m_bodies[i] == B) bIndex = i;
                if (bIndex < 0) {
                    // A body the tables cannot take is left to the contact
                    // solver's absence: the contact is skipped.
                    if (m_bodyCount >= kMaxBodies) continue;
                    bIndex = m_bodyCount++;
                    m_bodies[bIndex] = B;
                    m_accum[bIndex] = {kZero, kZero};
                }
            }
            const phBody* body = bIndex ? B : &m_static;
            const phVector N = Dir(contact.m_normal);
            const phVector rB = Dir(contact.m_position - body->m_globalCentreOfMass);
            const phVector rT = Dir(contact.m_position - P);
            const phVector vB = bIndex ? Dir(body->m_veloc) + Dir(body->m_omega).Cross(rB) : kZero;
            const phVector vT = tireBody.m_veloc + tireBody.m_omega.Cross(rT);
            // Velocity of the tire's surface relative to what it touches, spin included. A wheel
            // rolling without slip therefore has almost none along the ground.
            const phVector u = Dir(vT - vB);
            tire.m_airborne = 0;

            auto contactRow = [&](const phVector& dir) {
                // These rows measure the touched body minus the tire, so a positive force pushes
                // the tire against the given direction. Asking for the relative velocity divided
                // by the step cancels it within one step.
                const int row = NewRow(bIndex, index);
                m_rows[row].m_J.m_body0 = {dir, Dir(rB.Cross(dir))};
                m_rows[row].m_J.m_body1 = {Dir(-dir), Dir(-rT.Cross(dir))};
                return row;
            };
            const int normal = contactRow(N);
            // The contact can push but not pull. A tire already moving away gets a negative right
            // side, and its force is then held at 0.
            m_rows[normal].m_lower = 0.0f;
            m_rows[normal].m_upper = kUnbounded;
            m_rows[normal].m_regulariser = g;
            // The tire stops against what it touches without bouncing off
            // (its suspension takes the blow), and its overlap is taken out
            // by moving it along its suspension, not by a speed: a speed
            // lifts the light tire off, the compressed spring slams it back
            // within the step, and a heavy car on soft springs hops on its
            // tires for ever.
            m_rows[normal].m_accel = invDt * u.Dot(N);
            // The normal points from the tire into what it touches, so flat ground below gives 1,
            // a wall about 0 and a surface above a negative value, which moves nothing.
            const float rise = -N.Dot(upW);
            // Taking the largest value keeps several contacts from adding up. An overlap of 0.04
            // on flat ground moves the tire 0.02, and the depth cap limits any step to 0.05.
            if (rise > 0.0f) m_pushOut[index] = std::max(m_pushOut[index], kPushOut * p * rise);

            // Estimates the force pressing the tire on the surface from its load and the
            // attachment force of the previous solve. The friction bounds are thus known before
            // this solve starts, at the price of following load changes one step late.
            const float load = (tireBody.m_force - tire.m_chassisReaction).Dot(N);
            if (load > 0.0f) {
                // The row yields by its base regulariser's share of the load
                // it carries; without asking for that back, a resting tire
                // would sink at a speed growing with the car's weight.
                const phVector arm = Dir(rT.Cross(N));
                // The same diagonal that PrepareRows computes for this row, since the touched body
                // adds nothing there. With an inverse mass of 0.05, a normal through the centre
                // and a load of 4000, the correction is 0.2.
                const float diagonal = tire.m_invMass + arm.Dot(arm) * tire.m_invInertia;
                m_rows[normal].m_accel += kBaseRegulariser * diagonal * load;
            }
            if (!(load > 0.0f)) continue;
            // Rolling direction in the contact plane. When the pin is nearly parallel to the
            // normal, as in contact on the tire's side, the product has almost no length; the
            // contact then keeps its normal row and gets no friction.
            phVector d1 = N.Cross(pinW);
            const float len2 = d1.Dot(d1);
            if (!(len2 > 1.0e-4f)) continue;
            d1 = d1.Scale(1.0f / std::sqrt(len2));
            // The part of the pin that lies in the contact plane, at right angles to the rolling
            // direction.
            const phVector d2 = Dir(d1.Cross(N));

            const float along = u.Dot(d1);
            const int longitudinal = contactRow(d1);
            m_rows[longitudinal].m_regulariser = tire.m_longitudinalSoftness;
            m_rows[longitudinal].m_accel = invDt * along;
            // A static coefficient of 0.8 and a load of 1000 give a bound of 2400. At or above the
            // slide speed the kinetic coefficient replaces the static one, so a slide speed of 0
            // makes the tire count as sliding.
            float bound = static0 * load;
            if (std::fabs(along) >= tire.m_longitudinalSlideSpeed) {
                tire.m_longitudinalSliding = 1;
                bound = kinetic0 * load;
            }
            m_rows[longitudinal].m_lower = -bound;
            m_rows[longitudinal].m_upper = bound;

            const float across = u.Dot(d2);
            const int lateral = contactRow(d2);
            m_rows[lateral].m_regulariser = tire.m_lateralSoftness;
            m_rows[lateral].m_accel = invDt * across;
            // Limited apart from the rolling direction, so using up grip along one axis does not
            // reduce what the other may carry.
            bound = static1 * load;
            if (std::fabs(across) >= tire.m_lateralSlideSpeed) {
                tire.m_lateralSliding = 1;
                bound = kinetic1 * load;
            }
            m_rows[lateral].m_lower = -bound;
            m_rows[lateral].m_upper = bound;
        }
    }
}

// 4. Inverse-mass products, diagonal, right side net of the external
// forces, regulariser and preconditioner.
void phVehicleForceMiniSolver::PrepareRows() {
    phBody* chassis = m_bodies[1];
    m_chassisInvInertia = chassis->CalcInvInertiaMatrix();
    const float chassisInvMass = chassis->m_invMass.w;
    // During the step m_accel and m_alpha hold force and torque: they are multiplied by inverse
    // mass and inertia here, and ApplyForces adds row forces to them.
    const phVector chassisForce = Dir(chassis->m_accel), chassisTorque = Dir(chassis->m_alpha);
    for (int i = 0; i < m_rowCount; i++) {
        Row& row = m_rows[i];
        const phTireRecord& tire = *m_tirePointers[row.m_body1];
        const TireBody& tireBody = m_tireBodies[row.m_body1];
        if (row.m_body0 == 1) {
            row.m_JMinv.m_body0 = {row.m_J.m_body0.m_linear.Scale(chassisInvMass),
                                   Dir(m_chassisInvInertia.RotateVector(row.m_J.m_body0.m_angular))};
        } else {
            // World and touched bodies count as immovable inside the solve. They still receive the
            // row's force in ApplyForces, through the plain Jacobian.
            row.m_JMinv.m_body0 = {kZero, kZero};
        }
        row.m_JMinv.m_body1 = {row.m_J.m_body1.m_linear.Scale(tire.m_invMass),
                               row.m_J.m_body1.m_angular.Scale(tire.m_invInertia)};
        const float d = Dot(row.m_J.m_body0, row.m_JMinv.m_body0) + Dot(row.m_J.m_body1, row.m_JMinv.m_body1);
        // Takes off the acceleration that the known forces already cause, so the rows supply only
        // the rest.
        row.m_accel -= Dot(row.m_JMinv.m_body0, chassisForce, chassisTorque) +
                       Dot(row.m_JMinv.m_body1, tireBody.m_force, tireBody.m_torque);
        row.m_force = 0.0f;
        const float regulariser = row.m_regulariser + kBaseRegulariser;
        // Scaling by the diagonal makes softness a relative share, independent of mass. For the
        // suspension of a four-tire vehicle the share is about 0.190, and the preconditioner
        // divides by 1.190 times the diagonal.
        row.m_regulariser = regulariser * d;
        if (d > 1.0e-12f && std::isfinite(d) && std::isfinite(row.m_accel)) {
            row.m_active = 1.0f;
            row.m_invPreconditioner = 1.0f / (d * (regulariser + 1.0f));
        } else {
            // A row that moves nothing (or holds no number) takes no force.
            row.m_active = 0.0f;
            row.m_invPreconditioner = 0.0f;
            // A value that is not a number would survive multiplication by the zero flag, so the
            // right side itself is cleared.
            row.m_accel = 0.0f;
        }
    }
}

// 5. Conjugate gradient with an active set: a row whose force would leave
// its bounds is held at the bound and the search restarts without it.
void phVehicleForceMiniSolver::ConjugateGradient() {
    const int n = m_rowCount;
    if (n == 0) return;
    // All forces start at 0, so the right side is already the residual. Here rho is the residual's
    // product with its preconditioned form, and m is the largest active residual.
    float rho = 0.0f, m = 0.0f;
    for (int i = 0; i < n; i++) {
        Row& row = m_rows[i];
        const float z = row.m_accel * row.m_invPreconditioner * row.m_active;
        row.m_dir = z;
        rho += row.m_accel * z;
        m = std::max(m, std::fabs(row.m_accel * row.m_active));
    }
    // With 24 rows this allows 10 passes since the last clamp.
    const int maxPasses = static_cast<int>(std::sqrt(static_cast<float>(n))) + 6;
    int passes = 0;
    while (passes < maxPasses && m > kResidualTolerance) {
        // The system matrix is not formed. The first loop sums the acceleration that the search
        // direction gives each body, the second reads it back through each row, and rows influence
        // one another through the bodies they share.
        for (int b = 0; b < m_bodyCount; b++) m_scratch[b] = {kZero, kZero};
        for (int i = 0; i < n; i++) {
            const Row& row = m_rows[i];
            BodyVector& s0 = m_scratch[row.m_body0];
            BodyVector& s1 = m_scratch[row.m_body1];
            s0.m_linear += row.m_JMinv.m_body0.m_linear.Scale(row.m_dir);
            s0.m_angular += row.m_JMinv.m_body0.m_angular.Scale(row.m_dir);
            s1.m_linear += row.m_JMinv.m_body1.m_linear.Scale(row.m_dir);
            s1.m_angular += row.m_JMinv.m_body1.m_angular.Scale(row.m_dir);
        }
        float pAp = 0.0f;
        for (int i = 0; i < n; i++) {
            Row& row = m_rows[i];
            const BodyVector& s0 = m_scratch[row.m_body0];
            const BodyVector& s1 = m_scratch[row.m_body1];
            row.m_Ap = Dot(row.m_J.m_body0, s0.m_linear, s0.m_angular) +
                       Dot(row.m_J.m_body1, s1.m_linear, s1.m_angular) + row.m_dir * row.m_regulariser;
            pAp += row.m_dir * row.m_Ap;
        }
        float alpha = rho / std::max(pAp, 1.0e-16f);
        int clamped = -1;
        float bound = 0.0f;
        // Each row that would cross a bound shortens the step, and later rows are tested with the
        // shortened one, so the last row recorded is the tightest. A force of 60 moving by 20 per
        // unit with a limit of 100 cuts a step of 3 to 2.
        for (int i = 0; i < n; i++) {
            const Row& row = m_rows[i];
            if (row.m_active == 0.0f) continue;
            const float f = row.m_force + alpha * row.m_dir;
            if (f > row.m_upper) {
                alpha = (row.m_upper - row.m_force) / row.m_dir;
                clamped = i;
                bound = row.m_upper;
            } else if (f < row.m_lower) {
                alpha = (row.m_lower - row.m_force) / row.m_dir;
                clamped = i;
                bound = row.m_lower;
            }
        }
        for (int i = 0; i < n; i++) {
            Row& row = m_rows[i];
            row.m_force += alpha * row.m_dir;
            // Held rows are updated too. Their direction is 0, so their force stays put, while
            // their residual is ignored through the active flag.
            row.m_accel -= alpha * row.m_Ap;
        }
        if (clamped < 0) {
            m = 0.0f;
            for (int i = 0; i < n; i++) m = std::max(m, std::fabs(m_rows[i].m_accel * m_rows[i].m_active));
            if (m > kResidualTolerance) {
                float rhoNext = 0.0f;
                for (int i = 0; i < n; i++) {
                    Row& row = m_rows[i];
                    row.m_Ap = row.m_accel * row.m_invPreconditioner * row.m_active;  // z
                    rhoNext += row.m_Ap * row.m_accel;
                }
                const float beta = rhoNext / std::max(rho, 1.0e-17f);
                // The preconditioned residual plus a share of the old direction keeps successive
                // directions conjugate, which holds only while the set of active rows is
                // unchanged.
                for (int i = 0; i < n; i++) m_rows[i].m_dir = m_rows[i].m_Ap + beta * m_rows[i].m_dir;
                rho = rhoNext;
            }
            passes++;
        } else {
            // The row stays at its bound for the rest of the solve. The other residuals already
            // include its force, so the search can start again from them without the old
            // direction.
            m_rows[clamped].m_active = 0.0f;
            rho = 0.0f;
            m = 0.0f;
            for (int i = 0; i < n; i++) {
                Row& row = m_rows[i];
                const float z = row.m_accel * row.m_invPreconditioner * row.m_active;
                row.m_dir = z;
                rho += z * row.m_accel;
                m = std::max(m, std::fabs(row.m_accel * row.m_active));
            }
            // Written exactly, so that rounding in the shortened step cannot leave the force
            // slightly past its limit.
            m_rows[clamped].m_force = bound;
            // Each clamp earns a fresh allowance of passes. The loop still ends, because each
            // clamp retires one row and retired rows are not tested again.
            passes = 0;
        }
    }
    m_passes = passes;
}

// 6. Row forces onto the bodies; the chassis's share onto the chassis.
void phVehicleForceMiniSolver::ApplyForces(phVehicleConstraint* vehicle) {
    for (phVehicleConstraint::TireNode* node = vehicle->m_tires.GetFirst(); node; node = node->GetNext())
        node->GetInfo().m_chassisReaction = kZero;
    for (int i = 0; i < m_rowCount; i++) {
        const Row& row = m_rows[i];
        const float f = row.m_force;
        if (f == 0.0f) continue;
        BodyVector& a = m_accum[row.m_body0];
        a.m_linear += row.m_J.m_body0.m_linear.Scale(f);
        a.m_angular += row.m_J.m_body0.m_angular.Scale(f);
        TireBody& tire = m_tireBodies[row.m_body1];
        tire.m_force += row.m_J.m_body1.m_linear.Scale(f);
        tire.m_torque += row.m_J.m_body1.m_angular.Scale(f);
        // Only attachment rows count here. The tire's side is negated to give the force on the
        // chassis, which the next step's AddContactRows reads as part of the load.
        if (row.m_body0 == 1) m_tirePointers[row.m_body1]->m_chassisReaction -= row.m_J.m_body1.m_linear.Scale(f);
    }
    phBody* chassis = vehicle->m_body0;
    chassis->m_accel += m_accum[1].m_linear;
    chassis->m_alpha += m_accum[1].m_angular;
}

// 7. Suspension travel from the tire's acceleration relative to the
// chassis point it hangs from; spin from the torque about the pin.
void phVehicleForceMiniSolver::Integrate(phVehicleConstraint* vehicle, float dt) {
    phBody* chassis = vehicle->m_body0;
    const phMatrix& R = chassis->m_matrix;
    const phVector upW = vehicle->GetWorldUp();
    const phVector w = Dir(chassis->m_omega);
    // Read after ApplyForces, so it holds the outside forces together with the tires' own.
    const phVector a = Dir(chassis->m_accel).Scale(chassis->m_invMass.w);
    // The chassis's angular acceleration from the torque it now carries.
    const phVector alpha = Dir(m_chassisInvInertia.RotateVector(Dir(chassis->m_alpha)));
    for (phVehicleConstraint::TireNode* node = vehicle->m_tires.GetFirst(); node; node = node->GetNext()) {
        phTireRecord& tire = node->GetInfo();
        const bool solved = tire.m_solverIndex >= 2;
        const phVector force = solved ? m_tireBodies[tire.m_solverIndex].m_force : upW.Scale(tire.m_load);
        const phVector torque = solved ? m_tireBodies[tire.m_solverIndex].m_torque : kZero;
        const phVector pinW = Dir(R.RotateVector(tire.m_localMatrix.RotateVector(tire.m_pin)));
        const phVector r =
            Dir(R.RotateVector(tire.m_localMatrix.m_posit + vehicle->m_upDir.Scale(tire.m_suspensionPosit)));

        const phVector pointAccel = a + alpha.Cross(r) + w.Cross(w.Cross(r));
        // What matters for the travel is how much faster the tire accelerates along up than its
        // chassis point, which also carries the chassis's angular and centripetal terms.
        const float relative = (force.Scale(tire.m_invMass) - pointAccel).Dot(upW);
        // Speed first, then travel with the new speed. A relative acceleration of 20 over a step
        // of 0.01 adds 0.2 to the speed and, from rest, 0.002 to the travel.
        tire.m_suspensionSpeed += dt * relative;
        tire.m_suspensionPosit += dt * tire.m_suspensionSpeed;
        // Changes the travel only and leaves the suspension speed alone, so clearing an overlap
        // adds no motion to the next step.
        if (solved) tire.m_suspensionPosit += m_pushOut[tire.m_solverIndex];

        // Half the torque's step before the turn and half after; the rim
        // speed stays within its limit after each half.
        const float h = 0.5f * dt * tire.m_invInertia * torque.Dot(pinW);
        const float maxSpin = kMaxRimSpeed / tire.m_radius;
        // The slight decay is applied once per step, in this first half only, and lets a free
        // wheel slow down gradually.
        tire.m_spin = std::max(-maxSpin, std::min((tire.m_spin + h) * 0.9999f, maxSpin));
        // The remainder keeps the sign of the angle, so a wheel turning backwards holds a negative
        // angle above minus one full turn.
        tire.m_angle = std::fmod(tire.m_angle + dt * tire.m_spin, kTwoPi);
        tire.m_spin = std::max(-maxSpin, std::min(tire.m_spin + h, maxSpin));
    }
}
