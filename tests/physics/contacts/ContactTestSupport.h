// Helpers for the contact tests: bodies placed by hand outside any world
// (the narrow phase only reads their pose, shape and velocities), a convex
// polytope built from its faces, random rigid placements, and a brute-force
// oracle over the Minkowski difference's support function.
#ifndef TESTS_PHYSICS_CONTACTS_CONTACT_TEST_SUPPORT_H
#define TESTS_PHYSICS_CONTACTS_CONTACT_TEST_SUPPORT_H

#include "collision/phCollision.h"
#include "core/phMatrix.h"
#include "world/phBody.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

// A body on the stack holding a shape (no reference taken) at a placement.
class LooseBody {
public:
    LooseBody(phCollision* shape, const phMatrix& matrix) {
        std::memset(static_cast<void*>(&m_body), 0, sizeof(m_body));
        m_body.m_collision = shape;
        m_body.m_mass = phVector(1.0f, 1.0f, 1.0f, 1.0f);
        m_body.m_invMass = phVector(1.0f, 1.0f, 1.0f, 1.0f);
        m_body.m_rotation = phQuaternion(0.0f, 0.0f, 0.0f, 1.0f);
        Place(matrix);
    }
    void Place(const phMatrix& matrix) {
        m_body.m_matrix = matrix;
        m_body.m_globalCentreOfMass = matrix.m_posit;
        m_body.m_collisionWorldMatrix =
            m_body.m_collision->HasOffset() ? m_body.m_collision->GetOffsetMatrix() * matrix : matrix;
    }
    phBody* operator->() { return &m_body; }
    phBody* get() { return &m_body; }

private:
    phBody m_body;
};

inline phMatrix Translation(float x, float y, float z) {
    phMatrix m = phGetIdentityMatrix();
    m.m_posit = phVector(x, y, z, 1.0f);
    return m;
}

inline phMatrix RandomPlacement(std::mt19937& rng, float spread) {
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::uniform_real_distribution<float> uniform(-spread, spread);
    phQuaternion q(normal(rng), normal(rng), normal(rng), normal(rng));
    return phMatrix(q.Normalized(), phVector(uniform(rng), uniform(rng), uniform(rng), 1.0f));
}

// An octahedron with half-diagonals (sx, sy, sz): a convex shape that runs
// on the generic support mapping and plane section of the convex base.
class TestOctahedron : public phConvexCollision {
public:
    TestOctahedron(float sx, float sy, float sz) : phConvexCollision(0x0c7a0c7au, phGetIdentityMatrix(), kConvexHull) {
        m_vertexCount = 6;
        m_vertex = static_cast<phVector*>(phMalloc(6 * sizeof(phVector)));
        m_vertex[0] = phVector(sx, 0, 0, 1);
        m_vertex[1] = phVector(-sx, 0, 0, 1);
        m_vertex[2] = phVector(0, sy, 0, 1);
        m_vertex[3] = phVector(0, -sy, 0, 1);
        m_vertex[4] = phVector(0, 0, sz, 1);
        m_vertex[5] = phVector(0, 0, -sz, 1);
        int faces[8][3];
        int n = 0;
        for (int xs = 0; xs < 2; xs++)
            for (int ys = 0; ys < 2; ys++)
                for (int zs = 0; zs < 2; zs++) {
                    int a = xs, b = 2 + ys, c = 4 + zs;
                    if ((xs + ys + zs) % 2 == 1) std::swap(b, c);
                    faces[n][0] = a;
                    faces[n][1] = b;
                    faces[n][2] = c;
                    n++;
                }
        const int sizes[8] = {3, 3, 3, 3, 3, 3, 3, 3};
        m_simplex = static_cast<phConvexSimplexEdge*>(phMalloc(24 * sizeof(phConvexSimplexEdge)));
        m_edgeCount = static_cast<unsigned short>(phBuildConvexEdgeTable(sizes, 8, &faces[0][0], m_simplex));
        ConvexCollisionSetup();
    }
    void SetBoundingBox(const phVector&, const phVector&) override {}
    unsigned CalculateSignature() const override { return m_signature; }
};

// The support function of the difference body0 - body1 along a world
// direction.
inline float DifferenceSupport(const phBody* body0, const phBody* body1, const phVector& dir) {
    const phConvexCollision* s0 = static_cast<const phConvexCollision*>(body0->m_collision);
    const phConvexCollision* s1 = static_cast<const phConvexCollision*>(body1->m_collision);
    const phMatrix& m0 = body0->m_collisionWorldMatrix;
    const phMatrix& m1 = body1->m_collisionWorldMatrix;
    phVector a = m0.TransformVector(s0->SupportVertex(m0.UnrotateVector(dir)));
    phVector neg(-dir.x, -dir.y, -dir.z, 0.0f);
    phVector b = m1.TransformVector(s1->SupportVertex(m1.UnrotateVector(neg)));
    return (a - b).Dot(dir);
}

// Evenly spread unit directions (a Fibonacci sphere).
inline std::vector<phVector> SphereDirections(int count) {
    std::vector<phVector> dirs;
    const float golden = 2.39996323f;
    for (int i = 0; i < count; i++) {
        float y = 1.0f - 2.0f * (static_cast<float>(i) + 0.5f) / static_cast<float>(count);
        float r = std::sqrt(std::max(0.0f, 1.0f - y * y));
        float phi = golden * static_cast<float>(i);
        dirs.emplace_back(r * std::cos(phi), y, r * std::sin(phi), 0.0f);
    }
    return dirs;
}

// min over directions of the difference's support: the penetration depth
// when positive, minus the separation when negative.
// The directions that decide the overlap of two polytopes: their face
// normals and the cross products of their edges (world space). Curved
// shapes give none.
inline std::vector<phVector> SeparatingAxes(const phBody* body0, const phBody* body1) {
    std::vector<phVector> axes;
    std::vector<phVector> edges[2];
    const phBody* bodies[2] = {body0, body1};
    for (int k = 0; k < 2; k++) {
        const phConvexCollision* shape = static_cast<const phConvexCollision*>(bodies[k]->m_collision);
        if (shape->GetTypeCode() == phCollision::kSphere) return axes;
        const phMatrix& m = bodies[k]->m_collisionWorldMatrix;
        const phVector* v = shape->GetVertices();
        const phConvexSimplexEdge* e = shape->GetEdges();
        for (int i = 0; i < shape->GetEdgeCount(); i++) {
            phVector a = v[e[i].m_vertex], b = v[e[i].m_next->m_vertex], c = v[e[i].m_prev->m_vertex];
            axes.push_back(m.RotateVector((b - a).Cross(c - a)).Normalized());
            edges[k].push_back(m.RotateVector(b - a));
        }
    }
    for (const phVector& a : edges[0])
        for (const phVector& b : edges[1]) {
            phVector c = a.Cross(b);
            if (c.Length2() > 1e-8f) axes.push_back(c.Normalized());
        }
    return axes;
}

// The support function of a polytope has a kink at its minimum, so the
// sampled minimum is refined by a pattern search around it; for two
// polytopes the separating axes give the exact answer.
inline float OracleDepth(const phBody* body0, const phBody* body1, const std::vector<phVector>& samples) {
    float best = 1e30f;
    phVector bestDir(0, 1, 0, 0);
    std::vector<phVector> dirs = samples;
    for (const phVector& axis : SeparatingAxes(body0, body1)) {
        dirs.push_back(axis);
        dirs.push_back(axis.Scale(-1.0f));
    }
    for (const phVector& d : dirs) {
        float h = DifferenceSupport(body0, body1, d);
        if (h < best) {
            best = h;
            bestDir = d;
        }
    }
    for (float step = 0.05f; step > 1e-6f; step *= 0.5f) {
        for (bool improved = true; improved;) {
            improved = false;
            phVector u = std::fabs(bestDir.x) < 0.9f ? phVector(1, 0, 0, 0) : phVector(0, 1, 0, 0);
            phVector t0 = bestDir.Cross(u).Normalized();
            phVector t1 = bestDir.Cross(t0);
            for (int k = 0; k < 8; k++) {
                float angle = 0.785398f * static_cast<float>(k);
                phVector d = bestDir + (t0.Scale(std::cos(angle)) + t1.Scale(std::sin(angle))).Scale(step);
                d.w = 0.0f;
                d = d.Normalized();
                float h = DifferenceSupport(body0, body1, d);
                if (h < best - 1e-7f) {
                    best = h;
                    bestDir = d;
                    improved = true;
                }
            }
        }
    }
    return best;
}

#endif
