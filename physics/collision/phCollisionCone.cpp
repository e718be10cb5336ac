/*
 * Models a cone through an eight-sided pyramid for the generic convex code and through closed
 * forms for its own queries. The constructor derives the sizes, the sine of the half angle and the
 * arc step that SupportVertex later reads.
 */
#include "collision/phCollisionCone.h"

#include "collision/phAxialShape.h"
#include "world/phBody.h"

#include <cmath>

int phCollisionCone::s_instanceCount = 0;
phConvexSimplexEdge phCollisionCone::s_edges[32];

phCollisionCone::phCollisionCone(unsigned signature, float radius, float height, const phMatrix& offset)
    : phConvexCollision(signature, offset, kCone) {
    const float fullHeight = std::fabs(height);
    m_halfHeight = fullHeight * 0.5f;
    m_radius = std::fabs(radius);
    // Radius 3 and height 4 give a sine of 3 / 5 = 0.6 and, further down, a radius over full
    // height of 0.75.
    m_sinHalfAngle = m_radius / std::sqrt(fullHeight * fullHeight + m_radius * m_radius);
    m_step = CalculateArcStep(m_radius);
    m_invStep = 1.0f / m_step;
    m_cosStep = std::cos(m_step);
    m_sinStep = std::sin(m_step);
    m_radiusOverHeight = m_halfHeight > 0.0f ? 0.5f * m_radius / m_halfHeight : 0.0f;
    for (int k = 0; k < 8; k++) {
        float a = static_cast<float>(k) * phPi * 0.25f;
        m_pyramid[k] = phVector(-m_halfHeight, m_radius * std::cos(a), m_radius * std::sin(a), 1.0f);
    }
    m_pyramid[8] = phVector(m_halfHeight, 0.0f, 0.0f, 1.0f);
    AttachSharedSkeleton(m_pyramid, 9, s_edges, 32, s_instanceCount, [](phConvexSimplexEdge* table) {
        int sizes[9], indices[32];
        int n = 0;
        for (int k = 0; k < 8; k++) {
            sizes[k] = 3;
            // The sides run k - 1, k, apex and the base runs from 7 down to 0, so all faces wind
            // outward and each base edge is walked once in each direction.
            indices[n++] = (k + 7) % 8;
            indices[n++] = k;
            indices[n++] = 8;
        }
        sizes[8] = 8;
        for (int k = 7; k >= 0; k--) indices[n++] = k;
        phBuildConvexEdgeTable(sizes, 9, indices, table);
    });
}

phCollisionCone::~phCollisionCone() { DetachSharedSkeleton(s_instanceCount); }

unsigned phCollisionCone::CalculateSignature() const {
    const float sizes[2] = {m_radius, m_halfHeight};
    return MakeSignature(kCone, sizes, 2, m_offset);
}

phVector phCollisionCone::SupportVertex(const phVector& dir) const {
    // For a unit direction this is where apex and rim tie. With radius 3 and height 4, dir.x = 0.6
    // gives the apex 2 * 0.6 = 1.2 and the rim -1.2 + 3 * 0.8 = 1.2; anything steeper belongs to
    // the apex.
    if (dir.x > m_sinHalfAngle) return phVector(m_halfHeight, 0.0f, 0.0f, 1.0f);
    // The rim is sampled at multiples of m_step: the angle is rounded down, and the better of that
    // point and the next one is returned.
    const float a0 = m_step * std::floor(std::atan2(dir.y, dir.z) * m_invStep);
    const float y0 = m_radius * std::sin(a0), z0 = m_radius * std::cos(a0);
    const float y1 = y0 * m_cosStep + z0 * m_sinStep, z1 = z0 * m_cosStep - y0 * m_sinStep;
    if (dir.y * y1 + dir.z * z1 > dir.y * y0 + dir.z * z0) return phVector(-m_halfHeight, y1, z1, 1.0f);
    return phVector(-m_halfHeight, y0, z0, 1.0f);
}

int phCollisionCone::CalculatePlaneIntersection(const phVector& normal, const phVector& point,
                                                phVector* contacts) const {
    // Here the plane is within about 2.6 degrees of parallel to the base disc.
    if (std::fabs(normal.x) >= 0.999f) return phConvexCollision::CalculatePlaneIntersection(normal, point, contacts);
    return phSectionInAxisFrame(*this, phAxisFrame(normal), normal, point, contacts);
}

void phCollisionCone::DebugCollision(const phBody& body, DynCollisionIterator callback) const {
    if (!callback) return;
    const phMatrix matrix = m_offset * body.m_matrix;
    float rim[24 * 3];
    phRingPoints(matrix, -m_halfHeight, m_radius, 24, rim);
    const phVector apex = matrix.TransformVector(phVector(m_halfHeight, 0.0f, 0.0f, 1.0f));
    for (int k = 0; k < 24; k++) {
        int next = (k + 1) % 24;
        const float face[9] = {rim[3 * k],        rim[3 * k + 1], rim[3 * k + 2], rim[3 * next], rim[3 * next + 1],
                               rim[3 * next + 2], apex.x,         apex.y,         apex.z};
        callback(body.GetHandle(), 3, face, 0);
    }
    float base[24 * 3];
    // The rim is reversed so that the base faces away from the apex.
    for (int k = 0; k < 24; k++)
        for (int c = 0; c < 3; c++) base[3 * k + c] = rim[3 * (23 - k) + c];
    callback(body.GetHandle(), 24, base, 0);
}
