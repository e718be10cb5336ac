// Helpers for the shape tests: shapes held by reference, random directions,
// and checks of polyhedral skeletons.
#ifndef TESTS_PHYSICS_COLLISION_SHAPE_TEST_SUPPORT_H
#define TESTS_PHYSICS_COLLISION_SHAPE_TEST_SUPPORT_H

#include "collision/phCollision.h"
#include "collision/phContactPoint.h"
#include "core/phMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

// Holds the one reference a new shape starts with.
template <class T>
class ShapeRef {
public:
    explicit ShapeRef(T* shape) : m_shape(shape) {}
    ~ShapeRef() { m_shape->Release(); }
    T* operator->() const { return m_shape; }
    T& operator*() const { return *m_shape; }
    T* get() const { return m_shape; }

private:
    ShapeRef(const ShapeRef&) = delete;
    ShapeRef& operator=(const ShapeRef&) = delete;
    T* m_shape;
};

inline phVector RandomUnit(std::mt19937& rng) {
    std::normal_distribution<float> n(0.0f, 1.0f);
    for (;;) {
        phVector v(n(rng), n(rng), n(rng), 0.0f);
        float len2 = v.Dot(v);
        if (len2 > 1.0e-6f) return v.Scale(1.0f / std::sqrt(len2));
    }
}

// A rigid matrix from Euler angles and a position.
inline phMatrix RigidMatrix(float ax, float ay, float az, float x, float y, float z) {
    phMatrix m = phEulerMatrix(ax, ay, az);
    m.m_posit = phVector(x, y, z, 1.0f);
    return m;
}

// The half-edge table closes into a polyhedron: twins pair up, faces loop,
// edges follow the ascending key order, and V - E + F = 2.
inline void ExpectClosedSkeleton(const phConvexCollision& shape) {
    const phConvexSimplexEdge* edges = shape.GetEdges();
    int n = shape.GetEdgeCount();
    long long previous = -1;
    for (int i = 0; i < n; i++) {
        const phConvexSimplexEdge& e = edges[i];
        ASSERT_EQ(e.m_twin->m_twin, &e);
        ASSERT_NE(e.m_twin, &e);
        ASSERT_EQ(e.m_next->m_prev, &e);
        ASSERT_EQ(e.m_prev->m_next, &e);
        // The twin starts where this edge ends.
        ASSERT_EQ(e.m_twin->m_vertex, e.m_next->m_vertex);
        long long key = (static_cast<long long>(e.m_next->m_vertex) << 32) + e.m_vertex;
        ASSERT_GT(key, previous) << "edges are not in key order at " << i;
        previous = key;
    }
    int faces = 0;
    std::vector<bool> seen(static_cast<std::size_t>(n), false);
    for (int i = 0; i < n; i++) {
        if (seen[static_cast<std::size_t>(i)]) continue;
        faces++;
        const phConvexSimplexEdge* e = &edges[i];
        do {
            seen[static_cast<std::size_t>(e - edges)] = true;
            e = e->m_next;
        } while (e != &edges[i]);
    }
    EXPECT_EQ(shape.GetVertexCount() - n / 2 + faces, 2);
}

inline void ExpectNear3(const phVector& a, const phVector& b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

#endif
