/*
 * Answers convex queries on a child shape by moving each question into the child's frame and the
 * answer back out. ModifierSetMatrix prepares what the rest share: the matrix, its inverse, the
 * determinant as volume scale and a singular flag. Directions go in through the transpose of the
 * matrix and points through the inverse, while results return through the matrix itself. Support,
 * box and buoyancy do without the inverse, so they still answer for a flattened matrix, whereas
 * RayCast and CalculatePlaneIntersection test the flag first.
 */
#include "collision/phCollisionConvexModifier.h"

#include "collision/phContactPoint.h"
#include "contacts/phWorldCollision.h"
#include "world/phBody.h"

#include <cmath>

namespace {

// A direction of the modifier's frame as the child sees it.
phVector IntoChild(const phMatrix& m, const phVector& d) { return m.UnrotateVector(d); }

// A point of the child's frame carried by a full (affine) matrix.
phVector Carry(const phMatrix& m, const phVector& p) {
    phVector q = m.TransformVector(p);
    // The result takes its w from the matrix, so the w of p does not decide it.
    q.w = m.m_posit.w;
    return q;
}

}  // namespace

phCollisionConvexModifier::phCollisionConvexModifier(phConvexCollision* child, phWorld* world)
    : phConvexCollision(0, phGetIdentityMatrix(), kConvexModifier),
      m_matrix(phGetIdentityMatrix()),
      m_inverse(phGetIdentityMatrix()),
      m_world(world),
      m_child(child),
      m_volumeScale(1.0f),
      m_singular(false) {
    // This reference is given back by phWorldReleaseCollision in the destructor.
    m_child->AddRef();
    m_userId = m_child->GetUserId();
}

phCollisionConvexModifier::~phCollisionConvexModifier() { phWorldReleaseCollision(m_world, m_child); }

void phCollisionConvexModifier::ModifierSetMatrix(const phMatrix& matrix) {
    m_matrix = matrix;
    // Gauss-Jordan on [m | I], column by column, without row swaps: a small
    // pivot gets the first later row with a usable entry added to it.
    double a[4][8];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            // The arithmetic is in double; just the finished inverse and determinant are narrowed
            // to float.
            a[i][j] = matrix[i][j];
            a[i][4 + j] = i == j ? 1.0 : 0.0;
        }
    double determinant = 1.0;
    bool singular = false;
    for (int c = 0; c < 4 && !singular; c++) {
        // The negated test also treats NaN as a small pivot. The limit is absolute: a pure scale
        // of 0.0005 on x finds no usable row below and counts as singular.
        if (!(std::fabs(a[c][c]) > 0.001)) {
            int r = c + 1;
            while (r < 4 && !(std::fabs(a[r][c]) > 0.001)) r++;
            if (r == 4) {
                singular = true;
                break;
            }
            // Adding a row leaves the determinant unchanged, where a swap would flip its sign, so
            // the product of pivots needs no correction. A matrix exchanging x and y gets pivots 1
            // and -1, hence -1. An earlier row cannot serve, as it would bring back the 1 in its
            // own finished column.
            for (int j = 0; j < 8; j++) a[c][j] += a[r][j];
        }
        const double pivot = a[c][c];
        determinant *= pivot;
        for (int j = 0; j < 8; j++) a[c][j] /= pivot;
        for (int r = 0; r < 4; r++) {
            if (r == c || a[r][c] == 0.0) continue;
            // The factor is copied first because the loop overwrites a[r][c] when j reaches c.
            const double f = a[r][c];
            for (int j = 0; j < 8; j++) a[r][j] -= f * a[c][j];
        }
    }
    m_singular = singular;
    if (singular) {
        // Zero scale makes GetVolume return 0. The identity is just a filler, and m_singular keeps
        // the queries that need an inverse from using it.
        m_volumeScale = 0.0f;
        m_inverse = phGetIdentityMatrix();
        return;
    }
    m_volumeScale = static_cast<float>(determinant);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) m_inverse[i][j] = static_cast<float>(a[i][4 + j]);
}

phVector phCollisionConvexModifier::SupportVertex(const phVector& dir) const {
    // The farthest point of a mapped shape along dir is the mapped farthest point of the child
    // along the transposed direction. With x scaled by 2, (1, 1, 0) becomes (2, 1, 0) before
    // normalising.
    const phVector s = m_child->SupportVertex(IntoChild(m_matrix, dir).Normalized());
    return Carry(m_matrix, s);
}

void phCollisionConvexModifier::CalcAABB(const phMatrix& m, phVector& p0, phVector& p1) const {
    for (int axis = 0; axis < 3; axis++)
        for (int side = 0; side < 2; side++) {
            phVector world(0.0f, 0.0f, 0.0f, 0.0f);
            world[axis] = side ? 1.0f : -1.0f;
            // The world axis is turned into this shape's frame, the support point found there is
            // placed in the world, and its one matching coordinate bounds the box.
            const phVector extreme = m.TransformVector(SupportVertex(m.UnrotateVector(world)));
            (side ? p1 : p0)[axis] = extreme[axis];
        }
    p0.w = p1.w = 1.0f;
}

void phCollisionConvexModifier::DebugCollision(const phBody& body, DynCollisionIterator callback) const {
    // The child is drawn with the modifier matrix in place of its offset,
    // and callbacks that ask the body for its collision see the child.
    phConvexCollision* child = m_child;
    // Both the child's offset and the body's collision pointer are changed for the length of the
    // call, so both are saved here and must be put back after the child has drawn.
    const phMatrix offset = child->GetOffsetMatrix();
    phBody& lent = const_cast<phBody&>(body);
    phCollision* own = lent.m_collision;
    child->SetOffsetMatrix(m_matrix);
    lent.m_collision = child;
    child->DebugCollision(body, callback);
    lent.m_collision = own;
    child->SetOffsetMatrix(offset);
}

float phCollisionConvexModifier::RayCast(const phVector& p0, const phVector& p1, phContactPoint& contact,
                                         DynWorldRayPrefilterCallback prefilter, const phBody* body,
                                         void* userData) const {
    // The filter is asked here about the modifier itself; the child is then given a null filter,
    // so it is not asked again. The value 1.2 lies beyond the segment's end at 1 and means no hit.
    if (prefilter &&
        !prefilter(body ? body->GetHandle() : nullptr, reinterpret_cast<const DynCollision*>(this), userData))
        return 1.2f;
    if (m_singular) return 1.2f;
    phVector q0 = Carry(m_inverse, p0), q1 = Carry(m_inverse, p1);
    q0.w = p0.w;
    q1.w = p1.w;
    // An affine map keeps ratios along a line, so the child's t holds unchanged for the original
    // segment.
    const float t = m_child->RayCast(q0, q1, contact, nullptr, body, userData);
    if (t >= 0.0f && t <= 1.0f) {
        phVector n = m_inverse.UnrotateVector(contact.m_normal).Normalized();
        n.w = 1.0f;
        contact.m_normal = n;
    }
    return t;
}

// A mirroring matrix has a negative determinant, so the absolute value is taken: scales (2, 1, -1)
// give -2 and double the volume.
float phCollisionConvexModifier::GetVolume() const { return m_child->GetVolume() * std::fabs(m_volumeScale); }

int phCollisionConvexModifier::CalculatePlaneIntersection(const phVector& normal, const phVector& point,
                                                          phVector* contacts) const {
    if (m_singular) return 0;
    // The normal takes the transpose and the point the inverse, which keeps the plane the same set
    // of points under scale or shear.
    phVector n = IntoChild(m_matrix, normal).Normalized();
    phVector p = Carry(m_inverse, point);
    p.w = 1.0f;
    const int count = m_child->CalculatePlaneIntersection(n, p, contacts);
    for (int i = 0; i < count; i++) contacts[i] = Carry(m_matrix, contacts[i]);
    return count;
}

phVector phCollisionConvexModifier::CalculateVolumeBelowPlane(const phMatrix& matrix, DynGetBuoyancyPlane planeCallback,
                                                              void* context) const {
    // The plane in the modifier's frame, then in the child's.
    phVector n;
    float d;
    if (LocalBuoyancyPlane(matrix, planeCallback, context, n, d)) {
        // The offset must be updated while n is still in the modifier's frame, since the next line
        // overwrites it. For x = pM + t, n.x + d equals (n turned back).p + (d + n.t).
        d += n.Dot(m_matrix.m_posit);
        n = m_matrix.UnrotateVector(n);
    }
    const phVector part = m_child->VolumeBelowPlaneKernel(n, d);
    phVector centre(0.0f, 0.0f, 0.0f, 1.0f);
    // For a tiny or zero submerged volume the division is skipped and the centre stays at the
    // child's origin.
    if (part.w > 1.0e-8f) centre = phVector(part.x, part.y, part.z, 1.0f).Scale(0.5f / part.w);
    centre.w = 1.0f;
    const phVector world = matrix.TransformVector(Carry(m_matrix, centre));
    // The centroid follows the affine map as a point, while the volume in w grows by the
    // determinant's size.
    return phVector(world.x, world.y, world.z, part.w * std::fabs(m_volumeScale));
}
