// Hand-built systems for the constraint-force solver: bodies with given
// inverse masses and inertias, rows with given Jacobians, bounds and
// accelerations, loaded straight into a solver block; and a dense oracle of
// A = J M^-1 J^T + R in double precision to check the block's answers by.
#ifndef TESTS_PHYSICS_WORLD_SOLVER_TEST_SUPPORT_H
#define TESTS_PHYSICS_WORLD_SOLVER_TEST_SUPPORT_H

#include "core/phMemory.h"
#include "world/phSystemMatrixParam.h"

#include <cstring>
#include <new>
#include <random>
#include <vector>

// A solver block of either form in engine memory, as the world keeps one.
template <class Block>
class BlockHolder {
public:
    BlockHolder() : m_memory(phMalloc(static_cast<std::size_t>(Block::GetSize()))), m_block(new (m_memory) Block()) {}
    ~BlockHolder() {
        m_block->End();
        phFree(m_memory);
    }
    Block* operator->() const { return m_block; }
    Block& operator*() const { return *m_block; }

private:
    BlockHolder(const BlockHolder&) = delete;
    BlockHolder& operator=(const BlockHolder&) = delete;
    void* m_memory;
    Block* m_block;
};

struct HandRow {
    int s0, s1;
    float J[12];  // body 0 linear, angular, body 1 linear, angular
    float lower, upper;
    int normalIndex;
    float accel, stiffness;
};

struct HandSystem {
    // Slot 0 is the static placeholder; slots 1.. hold these bodies.
    std::vector<phBody> bodies;
    std::vector<phMatrix> invInertia;
    std::vector<HandRow> rows;
    std::vector<float> records;  // one force record per row

    explicit HandSystem(int dynamicBodies)
        : bodies(static_cast<std::size_t>(dynamicBodies) + 1), invInertia(static_cast<std::size_t>(dynamicBodies) + 1) {
        for (phBody& body : bodies) std::memset(static_cast<void*>(&body), 0, sizeof(phBody));
        for (phMatrix& m : invInertia) m = phGetZeroMatrix();
    }
    int BodyCount() const { return static_cast<int>(bodies.size()); }
    int RowCount() const { return static_cast<int>(rows.size()); }

    void SetBody(int slot, float invMass, float ix, float iy, float iz) {
        bodies[slot].m_invMass = phVector(ix, iy, iz, invMass);
        phMatrix m = phGetZeroMatrix();
        m[0][0] = ix;
        m[1][1] = iy;
        m[2][2] = iz;
        invInertia[slot] = m;
    }

    // Into the block: rows, slots, bounds, records; then J M^-1, the
    // diagonal and b.
    void Load(phSolverBlock& block) {
        records.resize(rows.size(), 0.0f);
        block.PrepareSystem(RowCount(), BodyCount());
        for (int k = 1; k < BodyCount(); k++) {
            block.m_bodies[k] = &bodies[k];
            block.m_invInertia[k] = invInertia[k];
        }
        for (int i = 0; i < RowCount(); i++) {
            const HandRow& row = rows[i];
            phJacobian& J = block.m_J[i];
            J.m_body0.m_linear = phVector(row.J[0], row.J[1], row.J[2], 0.0f);
            J.m_body0.m_angular = phVector(row.J[3], row.J[4], row.J[5], 0.0f);
            J.m_body1.m_linear = phVector(row.J[6], row.J[7], row.J[8], 0.0f);
            J.m_body1.m_angular = phVector(row.J[9], row.J[10], row.J[11], 0.0f);
            block.m_slots[i] = {row.s0, row.s1, {0, 0}};
            block.m_bounds[i] = {row.lower, row.upper, row.normalIndex, 0};
            block.m_forceRecord[i] = &records[i];
            block.m_accel[i] = row.accel;
            block.m_stiffness[i] = row.stiffness;
            block.m_frictionFloor[i] = 0.0f;
        }
        block.GraphSpanningTreeRows(RowCount(), BodyCount());
    }

    // The dense A (double) of the rows in the block's current order.
    std::vector<double> DenseA(const phSolverBlock& block, int n) const {
        std::vector<double> A(static_cast<std::size_t>(n) * n, 0.0);
        auto weighted = [&](int slot, const phJacobianPair& J, double out[6]) {
            const phBody* body = block.m_bodies[slot];
            const phMatrix& I = block.m_invInertia[slot];
            for (int c = 0; c < 3; c++) out[c] = J.m_linear[c] * static_cast<double>(body->m_invMass.w);
            for (int c = 0; c < 3; c++)
                out[3 + c] = I[c][0] * static_cast<double>(J.m_angular[0]) +
                             I[c][1] * static_cast<double>(J.m_angular[1]) +
                             I[c][2] * static_cast<double>(J.m_angular[2]);
        };
        for (int i = 0; i < n; i++) {
            for (int j = 0; j < n; j++) {
                double sum = 0.0;
                const int si[2] = {block.m_slots[i].m_body0, block.m_slots[i].m_body1};
                const int sj[2] = {block.m_slots[j].m_body0, block.m_slots[j].m_body1};
                const phJacobianPair* Ji[2] = {&block.m_J[i].m_body0, &block.m_J[i].m_body1};
                const phJacobianPair* Jj[2] = {&block.m_J[j].m_body0, &block.m_J[j].m_body1};
                for (int a = 0; a < 2; a++)
                    for (int b = 0; b < 2; b++) {
                        if (si[a] != sj[b] || si[a] == 0) continue;
                        double w[6];
                        weighted(sj[b], *Jj[b], w);
                        for (int c = 0; c < 3; c++) sum += Ji[a]->m_linear[c] * w[c] + Ji[a]->m_angular[c] * w[3 + c];
                    }
                if (i == j) sum += block.m_regulariser[i];
                A[static_cast<std::size_t>(i) * n + j] = sum;
            }
        }
        return A;
    }

    // b - A f in double over the first n rows of the block.
    std::vector<double> TrueResidual(const phSolverBlock& block, int n) const {
        std::vector<double> A = DenseA(block, n);
        std::vector<double> r(static_cast<std::size_t>(n));
        for (int i = 0; i < n; i++) {
            double sum = 0.0;
            for (int j = 0; j < n; j++) sum += A[static_cast<std::size_t>(i) * n + j] * block.m_f[j];
            r[i] = block.m_b[i] - sum;
        }
        return r;
    }
};

// A random island: `dynamic` bodies with inverse masses and inertias in
// [0.5, 2], rows between random body pairs (every fourth between a body and
// the static slot). Bounds: a third free, a third boxed around 0, a third
// contact-like [0, inf). With coupling 1 every Jacobian entry is random in
// [-1, 1]; below 1 row i acts mainly along its own degree of freedom of its
// body 0 (rows <= 6 x dynamic), the rest scaled by the coupling, which
// keeps A well conditioned and close to diagonal.
inline HandSystem RandomSystem(std::mt19937& rng, int dynamic, int rows, float coupling = 1.0f) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> mass(0.5f, 2.0f);
    std::uniform_int_distribution<int> body(1, dynamic);
    HandSystem s(dynamic);
    for (int k = 1; k <= dynamic; k++) s.SetBody(k, mass(rng), mass(rng), mass(rng), mass(rng));
    for (int i = 0; i < rows; i++) {
        HandRow row{};
        row.s0 = coupling < 1.0f ? 1 + (i / 6) % dynamic : body(rng);
        row.s1 = (i % 4 == 0) ? 0 : body(rng);
        if (row.s1 == row.s0) row.s1 = 0;
        for (float& j : row.J) j = coupling * unit(rng);
        if (coupling < 1.0f) row.J[i % 6] += unit(rng) < 0.0f ? -1.0f : 1.0f;
        switch (i % 3) {
            case 0:
                row.lower = -1.0e15f;
                row.upper = 1.0e15f;
                row.normalIndex = -1;
                break;
            case 1:
                row.lower = -2.0f - 3.0f * (unit(rng) + 1.0f);
                row.upper = 2.0f + 3.0f * (unit(rng) + 1.0f);
                row.normalIndex = -3;
                break;
            default:
                row.lower = 0.0f;
                row.upper = 1.0e15f;
                row.normalIndex = -2;
                break;
        }
        row.accel = 20.0f * unit(rng);
        row.stiffness = 0.5f * (unit(rng) + 1.0f);
        s.rows.push_back(row);
    }
    return s;
}

#endif
