// The hinges and ball joints of an island closed together. Closed one joint
// at a time, each pair of bodies sharing a gap by mass, a light link between
// the world and a heavy bob took nearly all of each gap and pushed it on to
// the next joint: sixteen sweeps left a hinged pair of 1 and 100 kg open by
// 3 cm, the rows stopped what leaned out of it, and the pair lost three
// quarters of its energy in a minute. Here the gaps are closed by the
// smallest mass-weighted move of all the bodies that closes every gap at
// once (to first order, repeated while a gap is left):
//
//   J M^-1 J' l = C,   dq = M^-1 J' l
//
// with M the bodies' masses and inertias, J the joints' rows (three at a
// pivot, two more across a hinge's pin) and C the gaps. The system is
// dense, a handful of rows a joint: an island of hinged links is small. The
// same system with the rows' relative velocities on the right stops them
// all with one impulse.
#include "world/phPinIsland.h"

#include "core/phDouble3.h"
#include "core/phScratch.h"
#include "joints/phBallConstraint.h"
#include "joints/phHingeConstraint.h"
#include "world/phSystemMatrixParam.h"
#include "world/phWorld.h"

#include <algorithm>
#include <cmath>

namespace {

// A gap (metres) or a tilt of a hinge's pins (radians) under this is closed.
constexpr double kClosed = 1.0e-5;
// Most rows solved together (12 hinges); a larger island is left to the
// joint by joint closing.
constexpr int kMostRows = 60;
// Most moves per step; a swinging chain closes in one or two.
constexpr int kMaxMoves = 8;
// A hinge's swing counts as free this long after its island last touched
// anything (as phHingeConstraint keeps it).
constexpr float kQuietTime = 0.25f;

struct Body {
    phBody* body;
    double invMass;
    double invInertia[3][3];  // world space
};

// Row i: body k (-1 for the world or a static body) moves along lin[k] and
// turns about ang[k]; its value is the sum of lin . v + ang . omega.
struct Row {
    int body[2];
    double lin[2][3];
    double ang[2][3];
};

using phDouble3::Cross;
using phDouble3::Dot3;
using phDouble3::Mul3;
using phDouble3::ToDouble;

class PinIsland {
public:
    PinIsland(phSolverBlock* block, int count)
        : m_block(block),
          m_count(count),
          m_slotBody(count),
          m_bodies(count),
          m_rows(kMostRows),
          m_target(kMostRows),
          m_K(kMostRows * kMostRows),
          m_lambda(kMostRows),
          m_first(kMostRows),
          m_touches(2 * kMostRows),
          m_touchStart(count + 1),
          m_touchFill(count),
          m_joints(block->m_jointCount),
          m_order(block->m_jointCount),
          m_seen(block->m_jointCount) {}

    // Takes the island's joints; false when one of them is not for this
    // solve.
    bool Build(bool& driven) {
        driven = false;
        for (int slot = 0; slot < m_count; slot++) m_slotBody[slot] = -1;
        int rows = 0;
        for (int i = 0; i < m_block->m_jointCount; i++) {
            phConstraint* joint = m_block->m_joints[i];
            if (joint->m_typeId == phConstraint::kContact) continue;
            if (joint->m_typeId == phConstraint::kHinge) {
                const phHingeConstraint* hinge = static_cast<const phHingeConstraint*>(joint);
                if (hinge->m_quietTime < kQuietTime) return false;
                driven = driven || hinge->m_driven;
                rows += 5;
            } else if (joint->m_typeId == phConstraint::kBall) {
                const phBallConstraint* ball = static_cast<const phBallConstraint*>(joint);
                if (ball->m_limitRowsOn || !ball->SwingsFreely()) return false;
                rows += 3;
            } else {
                return false;
            }
            if (rows > kMostRows) return false;
            phBody* bodies[2] = {joint->m_body0, joint->m_body1};
            for (phBody* body : bodies) {
                if (!body || body->IsStatic()) continue;
                const int slot = body->m_islandSlot;
                if (slot < 1 || slot >= m_count || m_block->GetBody(slot) != body) return false;
                if (m_slotBody[slot] >= 0) continue;
                m_slotBody[slot] = m_bodyCount;
                Body& b = m_bodies[m_bodyCount++];
                b.body = body;
                b.invMass = body->m_invMass.w;
                const phMatrix inertia = body->CalcInvInertiaMatrix();
                for (int r = 0; r < 3; r++)
                    for (int c = 0; c < 3; c++) b.invInertia[r][c] = inertia[r][c];
            }
        }
        if (m_bodyCount == 0) return false;
        Order();
        return true;
    }

    // Closes the gaps; false when they would not close.
    bool CloseGaps(unsigned char* moved) {
        for (int move = 0; move <= kMaxMoves; move++) {
            const double gap = FillRows();
            if (!(gap <= kClosed)) {
                if (move == kMaxMoves || !Solve()) return false;
            } else {
                return true;
            }
            for (int b = 0; b < m_bodyCount; b++) {
                double l[3], a[3];
                BodyShare(b, l, a);
                phBody* body = m_bodies[b].body;
                body->Displace(
                    phVector(static_cast<float>(l[0]), static_cast<float>(l[1]), static_cast<float>(l[2]), 0.0f),
                    phVector(static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(a[2]), 0.0f));
                moved[body->m_islandSlot] = 1;
            }
        }
        return false;
    }

    // Stops the rows' relative velocity; returns the energy that took.
    double StopRows() {
        FillRows();
        for (int i = 0; i < m_rowCount; i++) {
            double sum = 0.0;
            for (int k = 0; k < 2; k++) {
                const int b = m_rows[i].body[k];
                if (b < 0) continue;
                double v[3], w[3];
                ToDouble(m_bodies[b].body->m_veloc, v);
                ToDouble(m_bodies[b].body->m_omega, w);
                sum += Dot3(m_rows[i].lin[k], v) + Dot3(m_rows[i].ang[k], w);
            }
            m_target[i] = -sum;
        }
        if (!Solve()) return 0.0;
        double lost = 0.0;
        for (int i = 0; i < m_rowCount; i++) lost += 0.5 * m_lambda[i] * m_target[i];
        if (!std::isfinite(lost) || !(lost > 0.0)) return 0.0;
        for (int b = 0; b < m_bodyCount; b++) {
            double l[3], a[3];
            BodyShare(b, l, a);
            phBody* body = m_bodies[b].body;
            const float vw = body->m_veloc.w, ww = body->m_omega.w;
            body->m_veloc +=
                phVector(static_cast<float>(l[0]), static_cast<float>(l[1]), static_cast<float>(l[2]), 0.0f);
            body->m_veloc.w = vw;
            body->m_omega +=
                phVector(static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(a[2]), 0.0f);
            body->m_omega.w = ww;
        }
        return lost;
    }

private:
    // The joints in the order a walk over the bodies meets them, from the
    // ones that hold the island to the world: a chain's rows then couple
    // only with their neighbours' (see Solve).
    void Order() {
        m_jointCount = 0;
        for (int i = 0; i < m_block->m_jointCount; i++) {
            phConstraint* joint = m_block->m_joints[i];
            if (joint->m_typeId == phConstraint::kHinge || joint->m_typeId == phConstraint::kBall)
                m_joints[m_jointCount++] = joint;
        }
        for (int i = 0; i < m_jointCount; i++) m_seen[i] = 0;
        int done = 0;
        for (int pass = 0; pass < 2; pass++)
            for (int start = 0; start < m_jointCount; start++) {
                if (m_seen[start]) continue;
                const bool anchored = BodyOf(m_joints[start]->m_body0) < 0 || BodyOf(m_joints[start]->m_body1) < 0;
                if (pass == 0 && !anchored) continue;
                int head = done;
                m_order[done++] = start;
                m_seen[start] = 1;
                while (head < done) {
                    const phConstraint* at = m_joints[m_order[head++]];
                    const int bodies[2] = {BodyOf(at->m_body0), BodyOf(at->m_body1)};
                    for (int next = 0; next < m_jointCount; next++) {
                        if (m_seen[next]) continue;
                        const int nb[2] = {BodyOf(m_joints[next]->m_body0), BodyOf(m_joints[next]->m_body1)};
                        bool shares = false;
                        for (int a = 0; a < 2; a++)
                            for (int b = 0; b < 2; b++) shares = shares || (bodies[a] >= 0 && bodies[a] == nb[b]);
                        if (!shares) continue;
                        m_order[done++] = next;
                        m_seen[next] = 1;
                    }
                }
            }
    }

    int BodyOf(const phBody* body) { return body && !body->IsStatic() ? m_slotBody[body->m_islandSlot] : -1; }

    // A row along (or about) dir for both bodies at their arms; the angular
    // rows have no arm.
    void AddRow(const int bodies[2], const double arms[2][3], const double dir[3], bool angular, double target) {
        Row& row = m_rows[m_rowCount];
        for (int k = 0; k < 2; k++) {
            const double sense = k == 0 ? 1.0 : -1.0;
            row.body[k] = bodies[k];
            double turn[3];
            Cross(arms[k], dir, turn);
            for (int c = 0; c < 3; c++) {
                row.lin[k][c] = angular ? 0.0 : sense * dir[c];
                row.ang[k][c] = sense * (angular ? dir[c] : turn[c]);
            }
        }
        m_target[m_rowCount++] = target;
    }

    // The rows at the bodies' present places, their gaps as targets;
    // returns the largest gap.
    double FillRows() {
        m_rowCount = 0;
        double largest = 0.0;
        for (int o = 0; o < m_jointCount; o++) {
            phConstraint* joint = m_joints[m_order[o]];
            const int bodies[2] = {BodyOf(joint->m_body0), BodyOf(joint->m_body1)};
            const phBody* owners[2] = {joint->m_body0, joint->m_body1};
            phMatrix m0, m1;
            static_cast<phBilateralConstraint*>(joint)->CalculateGlobalMatrixAndAngle(m0, m1);
            const phVector pivots[2] = {m0.m_posit, m1.m_posit};
            double arms[2][3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
            for (int k = 0; k < 2; k++)
                if (bodies[k] >= 0) ToDouble(pivots[k] - owners[k]->m_globalCentreOfMass, arms[k]);
            double gap[3], axes[3][3];
            ToDouble(m1.m_posit - m0.m_posit, gap);
            ToDouble(m0.m_front, axes[0]);
            ToDouble(m0.m_up, axes[1]);
            ToDouble(m0.m_right, axes[2]);
            largest = std::max(largest, std::sqrt(Dot3(gap, gap)));
            for (int a = 0; a < 3; a++) AddRow(bodies, arms, axes[a], false, Dot3(gap, axes[a]));
            if (joint->m_typeId != phConstraint::kHinge) continue;
            // The turn that brings pin 0 onto pin 1, as an angle about the
            // axis of their cross product.
            double f0[3], f1[3], tilt[3];
            ToDouble(m0.m_front, f0);
            ToDouble(m1.m_front, f1);
            Cross(f0, f1, tilt);
            const double sine = std::sqrt(Dot3(tilt, tilt));
            const double angle = std::atan2(sine, Dot3(f0, f1));
            const double scale = sine > 0.0 ? angle / sine : 1.0;
            largest = std::max(largest, angle);
            for (int a = 1; a < 3; a++) AddRow(bodies, arms, axes[a], true, scale * Dot3(tilt, axes[a]));
        }
        return largest;
    }

    // lambda = K^-1 target with K = J M^-1 J', by Cholesky over each row's
    // envelope (from its first coupled row on): rows come joint by joint,
    // and a chain's joints couple only with their neighbours, so a chain of
    // ten hinges factors in a few thousand products rather than 40000. A
    // pivot that vanishes (joints that close a loop over-determine it)
    // fails the solve.
    bool Solve() {
        const int n = m_rowCount;
        double* K = m_K.Get();
        for (int i = 0; i < n; i++) {
            m_first[i] = i;
            for (int j = 0; j <= i; j++) K[i * n + j] = 0.0;
        }
        // Only rows that share a body couple: each body's rows, found by a
        // count over the bodies, add their products.
        for (int b = 0; b <= m_bodyCount; b++) m_touchStart[b] = 0;
        for (int i = 0; i < n; i++)
            for (int k = 0; k < 2; k++)
                if (m_rows[i].body[k] >= 0) m_touchStart[m_rows[i].body[k] + 1]++;
        for (int b = 0; b < m_bodyCount; b++) m_touchStart[b + 1] += m_touchStart[b];
        for (int b = 0; b < m_bodyCount; b++) m_touchFill[b] = m_touchStart[b];
        for (int i = 0; i < n; i++)
            for (int k = 0; k < 2; k++) {
                const int b = m_rows[i].body[k];
                if (b >= 0) m_touches[m_touchFill[b]++] = 2 * i + k;
            }
        for (int b = 0; b < m_bodyCount; b++) {
            const Body& body = m_bodies[b];
            for (int p = m_touchStart[b]; p < m_touchStart[b + 1]; p++) {
                const int i = m_touches[p] >> 1, ki = m_touches[p] & 1;
                double it[3];
                Mul3(body.invInertia, m_rows[i].ang[ki], it);
                // Rows come in rising order in each body's list.
                for (int q = m_touchStart[b]; q <= p; q++) {
                    const int j = m_touches[q] >> 1, kj = m_touches[q] & 1;
                    K[i * n + j] +=
                        body.invMass * Dot3(m_rows[i].lin[ki], m_rows[j].lin[kj]) + Dot3(m_rows[j].ang[kj], it);
                    m_first[i] = std::min(m_first[i], j);
                }
            }
        }
        for (int i = 0; i < n; i++) {
            const double diagonal = K[i * n + i];
            for (int j = m_first[i]; j <= i; j++) {
                double sum = K[i * n + j];
                for (int k = std::max(m_first[i], m_first[j]); k < j; k++) sum -= K[i * n + k] * K[j * n + k];
                if (j < i) {
                    K[i * n + j] = sum / K[j * n + j];
                } else {
                    if (!(sum > 1.0e-10 * diagonal)) return false;
                    K[i * n + i] = std::sqrt(sum);
                }
            }
        }
        for (int i = 0; i < n; i++) {
            double sum = m_target[i];
            for (int k = m_first[i]; k < i; k++) sum -= K[i * n + k] * m_lambda[k];
            m_lambda[i] = sum / K[i * n + i];
        }
        for (int i = n - 1; i >= 0; i--) {
            double sum = m_lambda[i];
            for (int k = i + 1; k < n; k++)
                if (m_first[k] <= i) sum -= K[k * n + i] * m_lambda[k];
            m_lambda[i] = sum / K[i * n + i];
            if (!std::isfinite(m_lambda[i])) return false;
        }
        return true;
    }

    // Body b's linear and angular change under the row impulses lambda.
    void BodyShare(int b, double l[3], double a[3]) {
        double lin[3] = {0.0, 0.0, 0.0}, ang[3] = {0.0, 0.0, 0.0};
        for (int i = 0; i < m_rowCount; i++)
            for (int k = 0; k < 2; k++) {
                if (m_rows[i].body[k] != b) continue;
                for (int c = 0; c < 3; c++) {
                    lin[c] += m_lambda[i] * m_rows[i].lin[k][c];
                    ang[c] += m_lambda[i] * m_rows[i].ang[k][c];
                }
            }
        for (int c = 0; c < 3; c++) l[c] = m_bodies[b].invMass * lin[c];
        Mul3(m_bodies[b].invInertia, ang, a);
    }

    phSolverBlock* m_block;
    int m_count;
    phScratchArray<int, 64> m_slotBody;
    phScratchArray<Body, 16> m_bodies;
    phScratchArray<Row, kMostRows> m_rows;
    phScratchArray<double, kMostRows> m_target;
    phScratchArray<double, 1> m_K;
    phScratchArray<double, kMostRows> m_lambda;
    phScratchArray<int, kMostRows> m_first;  // each row's first coupled row
    // Each body's rows (2 row + side) from m_touchStart[body] on.
    phScratchArray<int, 2 * kMostRows> m_touches;
    phScratchArray<int, 17> m_touchStart;
    phScratchArray<int, 16> m_touchFill;
    int m_bodyCount = 0;
    int m_rowCount = 0;
    phScratchArray<phConstraint*, 32> m_joints;  // the hinges and balls
    phScratchArray<int, 32> m_order;             // of m_joints, walk order
    phScratchArray<unsigned char, 32> m_seen;
    int m_jointCount = 0;
};

}  // namespace

bool phProjectPinIsland(phSolverBlock* block, int count, unsigned char* moved, float& giveBack) {
    PinIsland island(block, count);
    bool driven = false;
    if (!island.Build(driven)) return false;
    if (!island.CloseGaps(moved)) return false;
    const double lost = island.StopRows();
    // A driven hinge's turn is the callback's: what the stop took is not
    // handed back to the island's motion.
    if (!driven && lost > 0.0 && std::isfinite(lost)) giveBack += static_cast<float>(lost);
    return true;
}
