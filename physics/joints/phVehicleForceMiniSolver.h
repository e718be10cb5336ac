// phVehicleForceMiniSolver: the vehicle's own small constrained system,
// solved once per step and per vehicle on the stack. Its bodies are the
// static world (index 0), the chassis (1), one body per tire (2 upward) and
// the dynamic bodies the tires touch; every row couples a body 0 (chassis,
// world or touched body) with a tire. A bounded, preconditioned conjugate
// gradient finds the row forces; they become the chassis's force and
// torque, reactions on the touched bodies, and the tires' suspension travel
// and spin.
#ifndef PH_JOINTS_VEHICLE_FORCE_MINI_SOLVER_H
#define PH_JOINTS_VEHICLE_FORCE_MINI_SOLVER_H

#include "core/phConstraint.h"
#include "core/phMatrix.h"
#include "world/phBody.h"

class phVehicleConstraint;
struct phTireRecord;

class phVehicleForceMiniSolver {
public:
    enum { kMaxRows = 512, kMaxBodies = 64, kMaxTireBodies = 32 };

    struct alignas(16) Row {
        phJacobian m_J;
        phJacobian m_JMinv;  // the Jacobian times each body's inverse mass
        float m_force;
        float m_accel;  // the right side, then the residual
        float m_dir;    // search direction
        float m_Ap;
        float m_regulariser;
        float m_invPreconditioner;
        float m_active;
        float m_lower;
        float m_upper;
        int m_body0;
        int m_body1;
    };
    struct alignas(16) BodyVector {
        phVector m_linear;
        phVector m_angular;
    };
    struct alignas(16) TireBody {
        phVector m_force;
        phVector m_torque;
        phVector m_veloc;
        phVector m_omega;
    };

    phVehicleForceMiniSolver();

    // Builds and solves the system; writes the chassis's force and torque,
    // the tires' state and the accumulated reactions.
    void Solve(phVehicleConstraint* vehicle, float dt);
    // A linear row between the chassis and the tire body through the point
    // pair, along the unit direction.
    void CalculateTireLinearJacobians(int tireBody, int row, const phConstraint::phPointParam& param,
                                      const phVector& dir);

    int GetRowCount() const { return m_rowCount; }
    int GetBodyCount() const { return m_bodyCount; }
    int GetFirstTouched() const { return m_firstTouched; }
    const Row& GetRow(int i) const { return m_rows[i]; }
    phBody* GetBody(int i) const { return m_bodies[i]; }
    const BodyVector& GetAccumulator(int i) const { return m_accum[i]; }
    // Passes of the last solve after its last clamp, and clamps.
    int GetPasses() const { return m_passes; }

private:
    int NewRow(int body0, int body1);
    void AddRows(phVehicleConstraint* vehicle, float dt);
    void AddContactRows(phVehicleConstraint* vehicle, float dt);
    void PrepareRows();
    void ConjugateGradient();
    void ApplyForces(phVehicleConstraint* vehicle);
    void Integrate(phVehicleConstraint* vehicle, float dt);
    bool RowsLeft(int n) const { return m_rowCount + n <= kMaxRows; }

    phBody m_static;  // the world: no mass, no motion
    BodyVector m_scratch[kMaxBodies];
    Row m_rows[kMaxRows];
    TireBody m_tireBodies[kMaxTireBodies];
    BodyVector m_accum[kMaxBodies];
    phBody* m_bodies[kMaxBodies];
    phTireRecord* m_tirePointers[kMaxTireBodies];
    // How far each tire moves out along its suspension, after the solve, to
    // leave the overlap with what it touches.
    float m_pushOut[kMaxTireBodies];
    phMatrix m_chassisInvInertia;
    int m_rowCount;
    int m_bodyCount;
    int m_firstTouched;
    int m_passes;
};

#endif
