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

void ToDouble(const phVector& v, double out[3]) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

void Cross(const double a[3], const double b[3], double out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double Dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Mul3(const double m[3][3], const double v[3], double out[3]) {
    for (int r = 0; r < 3; r++) out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
}

class PinIsland {
public:
    PinIsland(phSolverBlock* block, int count)
        : m_block(block),
          m_count(count),
          m_slotBody(count),
          m_bodies(count),
          m_rows(kMostRows),
          m_target(kMostRows),
          m_K(kMostRows * (kMostRows + 1)),
          m_lambda(kMostRows) {}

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
        return m_bodyCount > 0;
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
        for (int i = 0; i < m_block->m_jointCount; i++) {
            phConstraint* joint = m_block->m_joints[i];
            if (joint->m_typeId != phConstraint::kHinge && joint->m_typeId != phConstraint::kBall) continue;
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

    // lambda = K^-1 target with K = J M^-1 J'.
    bool Solve() {
        const int n = m_rowCount, w = n + 1;
        double* K = m_K.Get();
        for (int i = 0; i < n; i++) {
            const Row& ri = m_rows[i];
            for (int j = i; j < n; j++) {
                const Row& rj = m_rows[j];
                double sum = 0.0;
                for (int ki = 0; ki < 2; ki++)
                    for (int kj = 0; kj < 2; kj++) {
                        const int b = ri.body[ki];
                        if (b < 0 || b != rj.body[kj]) continue;
                        double it[3];
                        Mul3(m_bodies[b].invInertia, rj.ang[kj], it);
                        sum += m_bodies[b].invMass * Dot3(ri.lin[ki], rj.lin[kj]) + Dot3(ri.ang[ki], it);
                    }
                K[i * w + j] = sum;
                K[j * w + i] = sum;
            }
            K[i * w + n] = m_target[i];
        }
        for (int c = 0; c < n; c++) {
            int best = c;
            for (int r = c + 1; r < n; r++)
                if (std::fabs(K[r * w + c]) > std::fabs(K[best * w + c])) best = r;
            if (!(std::fabs(K[best * w + c]) > 1.0e-12)) return false;
            if (best != c)
                for (int j = 0; j < w; j++) std::swap(K[c * w + j], K[best * w + j]);
            for (int r = c + 1; r < n; r++) {
                const double f = K[r * w + c] / K[c * w + c];
                if (f == 0.0) continue;
                for (int j = c; j < w; j++) K[r * w + j] -= f * K[c * w + j];
            }
        }
        for (int i = n - 1; i >= 0; i--) {
            double sum = K[i * w + n];
            for (int j = i + 1; j < n; j++) sum -= K[i * w + j] * m_lambda[j];
            m_lambda[i] = sum / K[i * w + i];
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
    int m_bodyCount = 0;
    int m_rowCount = 0;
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
