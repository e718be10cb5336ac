// The ball joints of an island closed together. Closed one joint at a time,
// each pair of bodies sharing the gap by mass, a light link between the
// world and a heavy bob took nearly all of each gap and pushed it on to the
// next joint; sixteen sweeps left the bob out, the pivot rows lifted it back
// the next step, and the chain gained a third of its energy as the joint
// opened. Here the gaps are closed by the smallest mass-weighted move of all
// the bodies that closes every gap at once (to first order, repeated while a
// gap is left):
//
//   [ M  J' ] [ dq ]   [  0 ]
//   [ J  0  ] [ l  ] = [ -C ]
//
// with M the bodies' masses and inertias, J the joints' pivot rows and C
// the gaps. Where the bodies and joints form a tree, the system is factored
// leaf first without fill, each node a body's 6 or a joint's 3 unknowns; a
// small island whose joints close a loop is solved through the joints' own
// dense block instead (joint by joint, a ring of 1 and 100 kg balls gained
// 32 times its energy and opened by metres). The same system with the
// pivots' relative velocities on the right stops them all with one impulse.
#include "world/phBallTree.h"

#include "core/phScratch.h"
#include "joints/phBallConstraint.h"
#include "world/phSystemMatrixParam.h"
#include "world/phWorld.h"

#include <algorithm>
#include <cmath>

namespace {

// A gap shorter than this is closed, and so is one within a few roundings
// of the pivot's coordinates.
constexpr float kClosed = 1.0e-5f;
constexpr float kRounding = 4.0f * 1.1920929e-7f;
// Most moves per step; a swinging chain's gaps close in one or two, a fast
// chain of 100 links whipping near straight needs up to about six. Light
// links whipped straight by a heavy bob open by 10-15 cm in a step and
// take up to 15, halved often: given 8 moves of at most 3 halvings, a
// chain of 10 with a 100 kg bob was left to the joint by joint closing,
// which cannot move the bob, and came apart by metres.
constexpr int kMaxMoves = 32;
// Most ball joints of an island with a loop solved whole (its system is
// dense, 3 rows a joint); a larger one is left to the joint by joint
// closing.
constexpr int kMostLoopJoints = 16;
// Most tries of one move, each at half the length of the last.
constexpr int kMaxHalvings = 6;

struct Node {
    int dim;             // 6 for a body, 3 for a joint
    int parent;          // node index, -1 for a root
    double inv[6][6];    // the inverse of the eliminated diagonal block
    double link[6][6];   // inv times the block to the parent (dim x the parent's dim)
    double block[6][6];  // the block of the system between the node and its parent
    double rhs[6];
};

struct Joint {
    phBallConstraint* joint;
    int body[2];  // body node of body 0 and body 1, -1 for the world or a static body
    phVector arm[2];
    bool cut;  // left out of the velocity stop
};

struct Body {
    phBody* body;
    double mass;
    double inertia[3][3];  // world space
};

// Gauss-Jordan with partial pivoting; a pivot that vanishes leaves the
// inverse not finite, which the caller sees in its results.
void Invert(int n, const double a[6][6], double out[6][6]) {
    double m[6][12];
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            m[i][j] = a[i][j];
            m[i][n + j] = i == j ? 1.0 : 0.0;
        }
    for (int c = 0; c < n; c++) {
        int p = c;
        for (int r = c + 1; r < n; r++)
            if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
        if (p != c)
            for (int j = 0; j < 2 * n; j++) std::swap(m[p][j], m[c][j]);
        const double d = 1.0 / m[c][c];
        for (int j = 0; j < 2 * n; j++) m[c][j] *= d;
        for (int r = 0; r < n; r++) {
            if (r == c || m[r][c] == 0.0) continue;
            const double f = m[r][c];
            for (int j = 0; j < 2 * n; j++) m[r][j] -= f * m[c][j];
        }
    }
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) out[i][j] = m[i][n + j];
}

// The inverse of a symmetric block that is positive definite (sign 1, a
// body's) or negative definite (sign -1, a joint's), through its factors
// L D L' (one division a column and no root: the factor's cost is the chain
// of them); Gauss-Jordan when rounding has left it neither. The outer loops
// are unrolled in full, which leaves every inner loop a fixed length the
// compiler unrolls too at -O3 (see CMakeLists.txt): without it the factor
// of the chain's links spends its time on loop counters (a sixth less time
// a step in the chain of 100, the same results).
template <int n>
void InvertDefinite(double sign, const double a[6][6], double out[6][6]) {
    double l[6][6], li[6][6], d[6], recip[6];
#pragma GCC unroll 6
    for (int j = 0; j < n; j++) {
        double dj = sign * a[j][j];
        for (int k = 0; k < j; k++) dj -= l[j][k] * l[j][k] * d[k];
        if (!(dj > 0.0)) {
            Invert(n, a, out);
            return;
        }
        d[j] = dj;
        recip[j] = 1.0 / dj;
        for (int i = j + 1; i < n; i++) {
            double v = sign * a[i][j];
            for (int k = 0; k < j; k++) v -= l[i][k] * l[j][k] * d[k];
            l[i][j] = v * recip[j];
        }
    }
#pragma GCC unroll 6
    // L's inverse, unit lower triangular too.
    for (int j = 0; j < n; j++) {
        li[j][j] = 1.0;
        for (int i = j + 1; i < n; i++) {
            double v = 0.0;
            for (int k = j; k < i; k++) v += l[i][k] * li[k][j];
            li[i][j] = -v;
        }
    }
#pragma GCC unroll 6
    for (int i = 0; i < n; i++)
        for (int j = 0; j <= i; j++) {
            double v = 0.0;
            for (int k = i; k < n; k++) v += li[k][i] * recip[k] * li[k][j];
            out[i][j] = out[j][i] = sign * v;
        }
}

// The joint's pivot row block for one of its bodies: the pivot's move per
// body move (dx, dtheta) is dx + dtheta x r, signed + for body 1 and - for
// body 0 (the gap is body 1's pivot minus body 0's).
void PivotRows(const phVector& r, double sign, double rows[3][6]) {
    const double x = r.x, y = r.y, z = r.z;
    const double skew[3][3] = {{0.0, z, -y}, {-z, 0.0, x}, {y, -x, 0.0}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            rows[i][j] = i == j ? sign : 0.0;
            rows[i][3 + j] = sign * skew[i][j];
        }
}

// Folds an eliminated node of D unknowns into its parent of P: the link
// (inv block) and the parent's block less block' inv block.
template <int D, int P>
void Fold(Node& node, Node& parent) {
    for (int r = 0; r < D; r++)
        for (int c = 0; c < P; c++) {
            double sum = 0.0;
            for (int k = 0; k < D; k++) sum += node.inv[r][k] * node.block[k][c];
            node.link[r][c] = sum;
        }
    for (int r = 0; r < P; r++)
        for (int c = 0; c <= r; c++) {
            double sum = 0.0;
            for (int k = 0; k < D; k++) sum += node.block[k][r] * node.link[k][c];
            parent.inv[r][c] -= sum;
            if (c != r) parent.inv[c][r] -= sum;
        }
}

// Where a body is, to take a move back.
struct Place {
    phVector centre;
    phQuaternion rotation;
    phMatrix matrix;
    static Place Of(const phBody* body) { return {body->m_globalCentreOfMass, body->m_rotation, body->m_matrix}; }
    void Restore(phBody* body) const {
        body->m_globalCentreOfMass = centre;
        body->m_rotation = rotation;
        body->m_matrix = matrix;
    }
};

class BallTree {
public:
    BallTree(int joints, int bodies)
        : m_joints(joints), m_bodies(bodies), m_nodes(joints + bodies), m_order(joints + bodies) {}

    // Fills the joints and bodies from the block; false when a body is not
    // the island's or a loop has too many joints to solve whole.
    bool Build(phSolverBlock* block, int count);
    // Moves the bodies until every gap is closed, marking what it moved;
    // false when the moves run out or stall first.
    bool CloseGaps(unsigned char* moved);
    // Stops the pivots' relative velocities of the joints not cut; returns
    // the energy that took.
    double StopPivots();
    int JointCount() const { return m_jointCount; }
    phBallConstraint* GetJoint(int i) { return m_joints[i].joint; }

private:
    // The arms and gaps at the bodies' present places; returns the widest
    // gap as a share of what counts as closed there.
    float Measure(phVector* gaps);
    void Factor(bool cutLimited);
    void Solve();
    // The same system for bodies and joints that close a loop, which has
    // no order without fill: solved through the joints' own block
    // (J M^-1 J'), dense.
    void SolveDense(bool cutLimited);
    // Factor and Solve, or SolveDense for a loop.
    void SolveSystem(bool cutLimited) {
        if (m_loop) {
            SolveDense(cutLimited);
        } else {
            Factor(cutLimited);
            Solve();
        }
    }

    phScratchArray<Joint, 32> m_joints;
    phScratchArray<Body, 32> m_bodies;
    phScratchArray<Node, 16> m_nodes;
    phScratchArray<int, 64> m_order;  // leaves first
    int m_jointCount = 0, m_bodyCount = 0, m_nodeCount = 0;
    bool m_loop = false;
};

bool BallTree::Build(phSolverBlock* block, int count) {
    phScratchArray<int, 64> slotNode(count);
    phScratchArray<int, 64> root(count);  // union-find over body nodes
    for (int slot = 0; slot < count; slot++) slotNode[slot] = -1;
    auto find = [&](int b) {
        while (root[b] != b) b = root[b] = root[root[b]];
        return b;
    };
    for (int i = 0; i < block->m_jointCount; i++) {
        phConstraint* constraint = block->m_joints[i];
        if (constraint->m_typeId != phConstraint::kBall) continue;
        Joint& j = m_joints[m_jointCount];
        j.joint = static_cast<phBallConstraint*>(constraint);
        j.cut = false;
        phBody* bodies[2] = {constraint->m_body0, constraint->m_body1};
        for (int k = 0; k < 2; k++) {
            j.body[k] = -1;
            phBody* body = bodies[k];
            if (!body || body->IsStatic()) continue;
            const int slot = body->m_islandSlot;
            if (slot < 1 || slot >= count || block->GetBody(slot) != body) return false;
            if (slotNode[slot] < 0) {
                slotNode[slot] = m_bodyCount;
                root[m_bodyCount] = m_bodyCount;
                Body& b = m_bodies[m_bodyCount++];
                b.body = body;
                b.mass = body->m_mass.w;
                const double inv[3] = {body->m_invMass.x, body->m_invMass.y, body->m_invMass.z};
                double moment[3];
                for (int a = 0; a < 3; a++) moment[a] = inv[a] > 0.0 ? 1.0 / inv[a] : 1.0e12 * (1.0 + b.mass);
                const phMatrix& m = body->m_matrix;
                for (int r = 0; r < 3; r++)
                    for (int c = 0; c < 3; c++) {
                        double sum = 0.0;
                        for (int a = 0; a < 3; a++) sum += m[a][r] * moment[a] * m[a][c];
                        b.inertia[r][c] = sum;
                    }
            }
            j.body[k] = slotNode[slot];
        }
        if (j.body[0] < 0 && j.body[1] < 0) continue;
        if (j.body[0] >= 0 && j.body[1] >= 0) {
            const int a = find(j.body[0]), b = find(j.body[1]);
            if (a == b)
                m_loop = true;
            else
                root[a] = b;
        }
        m_jointCount++;
    }
    // A loop is solved whole (see SolveDense) when it is small enough.
    m_nodeCount = m_bodyCount + m_jointCount;
    if (m_loop) return m_jointCount <= kMostLoopJoints;
    // Nodes: bodies first, then joints. Each body's joints, then a walk
    // from each body not yet reached lists every node after its parent.
    m_nodeCount = m_bodyCount + m_jointCount;
    phScratchArray<int, 64> first(m_bodyCount + 1);
    phScratchArray<int, 64> list(2 * m_jointCount + 1);
    for (int b = 0; b <= m_bodyCount; b++) first[b] = 0;
    for (int i = 0; i < m_jointCount; i++)
        for (int k = 0; k < 2; k++)
            if (m_joints[i].body[k] >= 0) first[m_joints[i].body[k] + 1]++;
    for (int b = 0; b < m_bodyCount; b++) first[b + 1] += first[b];
    {
        phScratchArray<int, 64> fill(m_bodyCount + 1);
        for (int b = 0; b < m_bodyCount; b++) fill[b] = first[b];
        for (int i = 0; i < m_jointCount; i++)
            for (int k = 0; k < 2; k++)
                if (m_joints[i].body[k] >= 0) list[fill[m_joints[i].body[k]]++] = i;
    }
    for (int n = 0; n < m_nodeCount; n++) {
        m_nodes[n].dim = n < m_bodyCount ? 6 : 3;
        m_nodes[n].parent = -2;  // not reached
    }
    // A joint's diagonal block is zero until a body below it is folded in,
    // so a joint to the world (one body) is best a root: each part starts
    // from its first such joint. Further ones are leaves and hold their
    // body through a stiff share (see Factor).
    int placed = 0;
    phLocalStack<int, 64> stack;
    auto walk = [&](int start) {
        m_nodes[start].parent = -1;
        stack.Push(start);
        while (!stack.IsEmpty()) {
            const int n = stack.Pop();
            m_order[placed++] = n;
            if (n < m_bodyCount) {
                for (int e = first[n]; e < first[n + 1]; e++) {
                    const int jn = m_bodyCount + list[e];
                    if (m_nodes[jn].parent != -2) continue;
                    m_nodes[jn].parent = n;
                    stack.Push(jn);
                }
            } else {
                const Joint& j = m_joints[n - m_bodyCount];
                for (int k = 0; k < 2; k++) {
                    const int b = j.body[k];
                    if (b < 0 || m_nodes[b].parent != -2) continue;
                    m_nodes[b].parent = n;
                    stack.Push(b);
                }
            }
        }
    };
    for (int i = 0; i < m_jointCount; i++) {
        const Joint& j = m_joints[i];
        const int b = j.body[0] >= 0 ? j.body[0] : j.body[1];
        if ((j.body[0] < 0 || j.body[1] < 0) && m_nodes[b].parent == -2) walk(m_bodyCount + i);
    }
    for (int start = 0; start < m_bodyCount; start++)
        if (m_nodes[start].parent == -2) walk(start);
    // Leaves first: the walk's order backwards.
    for (int i = 0; i < placed / 2; i++) std::swap(m_order[i], m_order[placed - 1 - i]);
    return placed == m_nodeCount;
}

float BallTree::Measure(phVector* gaps) {
    float worst = 0.0f;
    for (int i = 0; i < m_jointCount; i++) {
        Joint& j = m_joints[i];
        const phBallConstraint* joint = j.joint;
        phVector p0, p1;
        joint->GetPivots(p0, p1);
        const phBody* bodies[2] = {joint->m_body0, joint->m_body1};
        const phVector points[2] = {p0, p1};
        for (int k = 0; k < 2; k++) {
            const phVector r = j.body[k] >= 0 ? points[k] - bodies[k]->m_globalCentreOfMass : phVector(0, 0, 0, 0);
            j.arm[k] = phVector(r.x, r.y, r.z, 0.0f);
        }
        phVector gap = p1 - p0;
        gap.w = 0.0f;
        if (gaps) gaps[i] = gap;
        // Far from the origin the pivots' own rounding is larger than a
        // closed gap.
        const float reach = std::max(std::max(std::fabs(p0.x), std::fabs(p0.y)), std::fabs(p0.z));
        const float share = std::sqrt(gap.Dot(gap)) / (kClosed + kRounding * reach);
        if (!(share <= worst)) worst = share;  // a gap that is not a number counts as open
    }
    return worst;
}

void BallTree::Factor(bool cutLimited) {
    // The diagonal blocks, then each node's block to its parent.
    for (int n = 0; n < m_nodeCount; n++) {
        Node& node = m_nodes[n];
        for (int r = 0; r < 6; r++)
            for (int c = 0; c < 6; c++) node.inv[r][c] = 0.0;
        if (n < m_bodyCount) {
            const Body& b = m_bodies[n];
            for (int a = 0; a < 3; a++) node.inv[a][a] = b.mass;
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 3; c++) node.inv[3 + r][3 + c] = b.inertia[r][c];
        }
        if (node.parent < 0) continue;
        // The block between a joint and a body is that body's pivot rows
        // (joint rows by body columns), transposed when the body is the
        // child.
        const int jn = n < m_bodyCount ? node.parent : n;
        const int bn = n < m_bodyCount ? n : node.parent;
        const Joint& j = m_joints[jn - m_bodyCount];
        const int k = j.body[0] == bn ? 0 : 1;
        double rows[3][6];
        const bool cut = cutLimited && j.cut;
        PivotRows(j.arm[k], k == 0 ? -1.0 : 1.0, rows);
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 6; c++) {
                const double v = cut ? 0.0 : rows[r][c];
                if (n < m_bodyCount)
                    node.block[c][r] = v;
                else
                    node.block[r][c] = v;
            }
    }
    // Leaf first: a node's block is final once its children are folded in.
    for (int i = 0; i < m_nodeCount; i++) {
        const int n = m_order[i];
        Node& node = m_nodes[n];
        const int d = node.dim;
        double diag[6][6];
        for (int r = 0; r < d; r++)
            for (int c = 0; c < d; c++) diag[r][c] = node.inv[r][c];
        if (n >= m_bodyCount) {
            const Joint& j = m_joints[n - m_bodyCount];
            // A joint left out of the stop holds no impulse. Otherwise a
            // small share keeps the block invertible: a joint with no body
            // folded in yet (a second joint to the world) holds its body as
            // a very stiff spring, and a joint that repeats another gives
            // way a little rather than not at all.
            double scale = -(diag[0][0] + diag[1][1] + diag[2][2]) / 3.0;
            for (int k = 0; k < 2; k++)
                if (j.body[k] >= 0) scale += 1.0 / m_bodies[j.body[k]].mass;
            const double regular = (cutLimited && j.cut) ? 1.0 : 1.0e-9 * scale;
            for (int a = 0; a < 3; a++) diag[a][a] -= regular;
        }
        if (n < m_bodyCount)
            InvertDefinite<6>(1.0, diag, node.inv);
        else
            InvertDefinite<3>(-1.0, diag, node.inv);
        if (node.parent < 0) continue;
        if (n < m_bodyCount)
            Fold<6, 3>(node, m_nodes[node.parent]);
        else
            Fold<3, 6>(node, m_nodes[node.parent]);
    }
}

// Solve's two sweeps for a node of D unknowns and its parent of P (0 for a
// root), at fixed sizes the compiler unrolls.
template <int D, int P>
void Forward(const Node& node, Node& parent) {
    for (int c = 0; c < P; c++) {
        double sum = 0.0;
        for (int k = 0; k < D; k++) sum += node.link[k][c] * node.rhs[k];
        parent.rhs[c] -= sum;
    }
}

template <int D, int P>
void Backward(Node& node, const Node* parent) {
    double x[6];
    for (int r = 0; r < D; r++) {
        double sum = 0.0;
        for (int k = 0; k < D; k++) sum += node.inv[r][k] * node.rhs[k];
        x[r] = sum;
    }
    for (int r = 0; r < D; r++)
        for (int c = 0; c < P; c++) x[r] -= node.link[r][c] * parent->rhs[c];
    // The parent's right side holds its solution by now (roots first).
    for (int r = 0; r < D; r++) node.rhs[r] = x[r];
}

void BallTree::Solve() {
    for (int i = 0; i < m_nodeCount; i++) {
        const int n = m_order[i];
        Node& node = m_nodes[n];
        if (node.parent < 0) continue;
        if (n < m_bodyCount)
            Forward<6, 3>(node, m_nodes[node.parent]);
        else
            Forward<3, 6>(node, m_nodes[node.parent]);
    }
    for (int i = m_nodeCount - 1; i >= 0; i--) {
        const int n = m_order[i];
        Node& node = m_nodes[n];
        const Node* parent = node.parent >= 0 ? &m_nodes[node.parent] : nullptr;
        if (n < m_bodyCount) {
            if (parent)
                Backward<6, 3>(node, parent);
            else
                Backward<6, 0>(node, parent);
        } else {
            if (parent)
                Backward<3, 6>(node, parent);
            else
                Backward<3, 0>(node, parent);
        }
    }
}

void BallTree::SolveDense(bool cutLimited) {
    const int rows = 3 * m_jointCount;
    // Each body's inverse mass and world inverse inertia.
    phScratchArray<double, 32 * 9> inverse(9 * m_bodyCount);
    for (int b = 0; b < m_bodyCount; b++) {
        double in[6][6], out[6][6];
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) in[r][c] = m_bodies[b].inertia[r][c];
        InvertDefinite<3>(1.0, in, out);
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) inverse[9 * b + 3 * r + c] = out[r][c];
    }
    // Each joint's rows for each of its bodies, and M^-1 J' for them.
    struct Side {
        double rows[3][6];
        double moved[6][3];  // M^-1 times the rows, transposed
    };
    phScratchArray<Side, 32> sides(2 * m_jointCount);
    for (int i = 0; i < m_jointCount; i++) {
        const Joint& j = m_joints[i];
        for (int k = 0; k < 2; k++) {
            Side& side = sides[2 * i + k];
            const int b = j.body[k];
            if (b < 0) continue;
            PivotRows(j.arm[k], k == 0 ? -1.0 : 1.0, side.rows);
            if (cutLimited && j.cut)
                for (int r = 0; r < 3; r++)
                    for (int c = 0; c < 6; c++) side.rows[r][c] = 0.0;
            const double invMass = 1.0 / m_bodies[b].mass;
            for (int r = 0; r < 3; r++) {
                for (int c = 0; c < 3; c++) side.moved[c][r] = invMass * side.rows[r][c];
                for (int c = 0; c < 3; c++) {
                    double sum = 0.0;
                    for (int a = 0; a < 3; a++) sum += inverse[9 * b + 3 * c + a] * side.rows[r][3 + a];
                    side.moved[3 + c][r] = sum;
                }
            }
        }
    }
    // A = J M^-1 J', with the small share that keeps a repeated joint
    // solvable (as in Factor); a joint left out holds no impulse.
    phScratchArray<double, 24 * 24> a(rows * rows);
    phScratchArray<double, 24> x(rows);
    for (int e = 0; e < rows * rows; e++) a[e] = 0.0;
    for (int i = 0; i < m_jointCount; i++)
        for (int l = 0; l < m_jointCount; l++)
            for (int ki = 0; ki < 2; ki++)
                for (int kl = 0; kl < 2; kl++) {
                    const int b = m_joints[i].body[ki];
                    if (b < 0 || b != m_joints[l].body[kl]) continue;
                    const Side& si = sides[2 * i + ki];
                    const Side& sl = sides[2 * l + kl];
                    for (int r = 0; r < 3; r++)
                        for (int c = 0; c < 3; c++) {
                            double sum = 0.0;
                            for (int d = 0; d < 6; d++) sum += si.rows[r][d] * sl.moved[d][c];
                            a[(3 * i + r) * rows + 3 * l + c] += sum;
                        }
                }
    for (int i = 0; i < m_jointCount; i++) {
        const Joint& j = m_joints[i];
        double scale = 0.0;
        for (int k = 0; k < 2; k++)
            if (j.body[k] >= 0) scale += 1.0 / m_bodies[j.body[k]].mass;
        const double regular = (cutLimited && j.cut) ? 1.0 : 1.0e-9 * scale;
        for (int r = 0; r < 3; r++) {
            a[(3 * i + r) * rows + 3 * i + r] += regular;
            x[3 * i + r] = m_nodes[m_bodyCount + i].rhs[r];
        }
    }
    // Cholesky in place (A is positive definite with the share), then
    // the two triangular solves.
    for (int c = 0; c < rows; c++) {
        double d = a[c * rows + c];
        for (int k = 0; k < c; k++) d -= a[c * rows + k] * a[c * rows + k];
        d = d > 0.0 ? std::sqrt(d) : 0.0;
        const double inv = d > 0.0 ? 1.0 / d : 0.0;
        a[c * rows + c] = d;
        for (int r = c + 1; r < rows; r++) {
            double v = a[r * rows + c];
            for (int k = 0; k < c; k++) v -= a[r * rows + k] * a[c * rows + k];
            a[r * rows + c] = v * inv;
        }
    }
    for (int r = 0; r < rows; r++) {
        double v = x[r];
        for (int k = 0; k < r; k++) v -= a[r * rows + k] * x[k];
        x[r] = a[r * rows + r] > 0.0 ? v / a[r * rows + r] : 0.0;
    }
    for (int r = rows - 1; r >= 0; r--) {
        double v = x[r];
        for (int k = r + 1; k < rows; k++) v -= a[k * rows + r] * x[k];
        x[r] = a[r * rows + r] > 0.0 ? v / a[r * rows + r] : 0.0;
    }
    // Each body's move: M^-1 J' times the joints' impulses.
    for (int b = 0; b < m_bodyCount; b++)
        for (int r = 0; r < 6; r++) m_nodes[b].rhs[r] = 0.0;
    for (int i = 0; i < m_jointCount; i++)
        for (int k = 0; k < 2; k++) {
            const int b = m_joints[i].body[k];
            if (b < 0) continue;
            const Side& side = sides[2 * i + k];
            for (int r = 0; r < 6; r++)
                for (int c = 0; c < 3; c++) m_nodes[b].rhs[r] += side.moved[r][c] * x[3 * i + c];
        }
}

bool Finite6(const double* x) {
    for (int i = 0; i < 6; i++)
        if (!std::isfinite(x[i])) return false;
    return true;
}

bool BallTree::CloseGaps(unsigned char* moved) {
    phScratchArray<phVector, 32> gaps(m_jointCount);
    phScratchArray<Place, 32> before(m_bodyCount);
    float open = Measure(gaps.Get());
    for (int pass = 0; pass < kMaxMoves && open > 1.0f; pass++) {
        for (int n = 0; n < m_nodeCount; n++)
            for (int r = 0; r < 6; r++) m_nodes[n].rhs[r] = 0.0;
        for (int i = 0; i < m_jointCount; i++) {
            Node& node = m_nodes[m_bodyCount + i];
            node.rhs[0] = -gaps[i].x;
            node.rhs[1] = -gaps[i].y;
            node.rhs[2] = -gaps[i].z;
        }
        SolveSystem(false);
        for (int b = 0; b < m_bodyCount; b++) before[b] = Place::Of(m_bodies[b].body);
        // The move is right to first order only: where it turns links far
        // (a fast chain near straight) it can leave wider gaps than it
        // closes, and a chain of 100 links came apart by metres. Such a move
        // is taken back and tried at half its length.
        float scale = 1.0f, next = open;
        for (int tries = 0; tries < kMaxHalvings; tries++, scale *= 0.5f) {
            for (int b = 0; b < m_bodyCount; b++) {
                const double* x = m_nodes[b].rhs;
                if (!Finite6(x)) continue;
                const double s = scale;
                m_bodies[b].body->Displace(phVector(static_cast<float>(s * x[0]), static_cast<float>(s * x[1]),
                                                    static_cast<float>(s * x[2]), 0.0f),
                                           phVector(static_cast<float>(s * x[3]), static_cast<float>(s * x[4]),
                                                    static_cast<float>(s * x[5]), 0.0f));
            }
            next = Measure(gaps.Get());
            if (next < open) break;
            for (int b = 0; b < m_bodyCount; b++) before[b].Restore(m_bodies[b].body);
        }
        if (!(next < open)) {
            Measure(gaps.Get());
            return false;
        }
        for (int b = 0; b < m_bodyCount; b++) moved[m_bodies[b].body->m_islandSlot] = 1;
        open = next;
    }
    return open <= 1.0f;
}

double BallTree::StopPivots() {
    bool anyCut = false, anyStop = false;
    for (int i = 0; i < m_jointCount; i++) {
        m_joints[i].cut = m_joints[i].joint->m_limitRowsOn;
        anyCut = anyCut || m_joints[i].cut;
        anyStop = anyStop || !m_joints[i].cut;
    }
    if (!anyStop) return 0.0;
    // Made again where the bodies are now: the last move can turn links of
    // a fast chain by a few degrees, and a stop with the arms from before
    // it left the pivots drifting apart (a chain of 100 opened by 27 cm).
    Measure(nullptr);
    for (int n = 0; n < m_nodeCount; n++)
        for (int r = 0; r < 6; r++) m_nodes[n].rhs[r] = 0.0;
    for (int i = 0; i < m_jointCount; i++) {
        const Joint& j = m_joints[i];
        if (j.cut) continue;
        phVector relative(0.0f, 0.0f, 0.0f, 0.0f);
        for (int k = 0; k < 2; k++) {
            if (j.body[k] < 0) continue;
            const phBody* body = m_bodies[j.body[k]].body;
            const phVector omega(body->m_omega.x, body->m_omega.y, body->m_omega.z, 0.0f);
            phVector v = phVector(body->m_veloc.x, body->m_veloc.y, body->m_veloc.z, 0.0f) + omega.Cross(j.arm[k]);
            relative = k == 1 ? relative + v : relative - v;
        }
        Node& node = m_nodes[m_bodyCount + i];
        node.rhs[0] = -relative.x;
        node.rhs[1] = -relative.y;
        node.rhs[2] = -relative.z;
    }
    SolveSystem(anyCut);
    double lost = 0.0;
    for (int b = 0; b < m_bodyCount; b++) {
        const double* x = m_nodes[b].rhs;
        if (!Finite6(x)) continue;
        const Body& info = m_bodies[b];
        phBody* body = info.body;
        double spin = 0.0;
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) spin += x[3 + r] * info.inertia[r][c] * x[3 + c];
        lost += 0.5 * (info.mass * (x[0] * x[0] + x[1] * x[1] + x[2] * x[2]) + spin);
        const float vw = body->m_veloc.w, ww = body->m_omega.w;
        body->m_veloc += phVector(static_cast<float>(x[0]), static_cast<float>(x[1]), static_cast<float>(x[2]), 0.0f);
        body->m_veloc.w = vw;
        body->m_omega += phVector(static_cast<float>(x[3]), static_cast<float>(x[4]), static_cast<float>(x[5]), 0.0f);
        body->m_omega.w = ww;
    }
    return lost;
}

}  // namespace

bool phProjectBallTree(phSolverBlock* block, int count, unsigned char* moved, float& giveBack) {
    int balls = 0;
    for (int i = 0; i < block->m_jointCount; i++)
        if (block->m_joints[i]->m_typeId == phConstraint::kBall) balls++;
    if (balls == 0) return true;
    BallTree tree(balls, 2 * balls);
    if (!tree.Build(block, count)) return false;
    if (tree.JointCount() == 0) return true;
    // An island struck or held a moment ago is left to the joint by joint
    // closing (see phWorldIslands.cpp).
    for (int i = 0; i < tree.JointCount(); i++)
        if (!tree.GetJoint(i)->SwingsFreely()) return false;
    // What the moves could not close (a fast chain near straight) is left
    // to the joint by joint closing, which takes each gap where it is.
    if (!tree.CloseGaps(moved)) return false;
    const double lost = tree.StopPivots();
    if (lost > 0.0 && std::isfinite(lost)) giveBack += static_cast<float>(lost);
    return true;
}
