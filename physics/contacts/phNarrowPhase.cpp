#include "contacts/phNarrowPhase.h"

#include "collision/phCollision.h"
#include "collision/phCollisionBox.h"
#include "collision/phCollisionCapsule.h"
#include "collision/phCollisionSphere.h"
#include "contacts/phContactSolver.h"
#include "world/phBody.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr int kMaxConvexContacts = 16;
// Contact depth of the closed forms: for two balls and a box with a ball an
// overlap of more than 1/256 makes a contact; 1/128 of any overlap is left
// to the solver's slack. The closed forms that stand in for the general path
// (a ball with a capsule or a hull) make a contact at any overlap, as it
// does: contacts that waited for 1/256 let a pile of them settle lower.
constexpr float kTouch = 1.0f / 256.0f;
constexpr float kSlack = 1.0f / 128.0f;
// Mesh contacts on an edge this close (squared) to a face contact go.
constexpr float kEdgePruneDistance2 = 0.04f;
// The contact solver merges points closer (squared) than this.
constexpr float kContactSpacing2 = 0.002f;

const phVector kOrigin(0.0f, 0.0f, 0.0f, 1.0f);

const phConvexCollision* Convex(const phBody* body) { return static_cast<const phConvexCollision*>(body->m_collision); }

void Fill(phContactPoint* contacts, int count, phBody* body0, phBody* body1) {
    for (int i = 0; i < count; i++) {
        contacts[i].m_body0 = body0;
        contacts[i].m_body1 = body1;
        contacts[i].m_collision0 = body0->m_collision;
        contacts[i].m_collision1 = body1->m_collision;
    }
}

// Boxes apart by less than this (and the boxes' turns taken 1e-4 wider)
// are left to the general solver: the matrices it works with are made
// rigid again, and a face's support points may stand out of the box by a
// rounding.
constexpr float kBoxesApartMargin = 1.0e-3f;

inline phVector Point(const phVector& v) { return phVector(v.x, v.y, v.z, 1.0f); }

// Shapes whose every support point lies in the box their set-up found from
// the supports along the axes (corners, vertices and points of a sphere).
bool SupportsInBox(const phConvexCollision* shape) {
    const unsigned char type = shape->GetTypeCode();
    return type == phCollision::kBox || type == phCollision::kSphere || type == phCollision::kCapsule ||
           type == phCollision::kConvexHull;
}

// True when the shapes' boxes (the local boxes of their support mappings,
// placed by the collision matrices) are apart by more than `margin` along
// one of the fifteen axes of two boxes; false for other shapes.
bool BoxesApart(const phBody* body0, const phBody* body1, float margin) {
    const phConvexCollision* shape0 = Convex(body0);
    const phConvexCollision* shape1 = Convex(body1);
    if (!SupportsInBox(shape0) || !SupportsInBox(shape1)) return false;
    const phMatrix& m0 = body0->m_collisionWorldMatrix;
    const phMatrix& m1 = body1->m_collisionWorldMatrix;
    const phVector h0 = shape0->GetBoxSize(), h1 = shape1->GetBoxSize();
    const phVector t =
        m1.TransformVector(Point(shape1->GetBoxOrigin())) - m0.TransformVector(Point(shape0->GetBoxOrigin()));
    float r[3][3], a[3][3], ta[3];
    for (int i = 0; i < 3; i++) {
        ta[i] = t.x * m0[i].x + t.y * m0[i].y + t.z * m0[i].z;
        for (int j = 0; j < 3; j++) {
            r[i][j] = m0[i].x * m1[j].x + m0[i].y * m1[j].y + m0[i].z * m1[j].z;
            a[i][j] = std::fabs(r[i][j]) + 1.0e-4f;
        }
    }
    for (int i = 0; i < 3; i++)
        if (std::fabs(ta[i]) > h0[i] + h1[0] * a[i][0] + h1[1] * a[i][1] + h1[2] * a[i][2] + margin) return true;
    for (int j = 0; j < 3; j++) {
        const float tb = ta[0] * r[0][j] + ta[1] * r[1][j] + ta[2] * r[2][j];
        if (std::fabs(tb) > h0[0] * a[0][j] + h0[1] * a[1][j] + h0[2] * a[2][j] + h1[j] + margin) return true;
    }
    for (int i = 0; i < 3; i++) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; j++) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const float ra = h0[i1] * a[i2][j] + h0[i2] * a[i1][j];
            const float rb = h1[j1] * a[i][j2] + h1[j2] * a[i][j1];
            if (std::fabs(ta[i2] * r[i1][j] - ta[i1] * r[i2][j]) > ra + rb + margin) return true;
        }
    }
    return false;
}

// A ball or a capsule as the segment its surface keeps a radius from (a
// ball's ends are its centre), in world space; false for other shapes.
// Their faceted supports lie on that surface.
bool RoundCore(const phBody* body, phVector& p, phVector& q, float& radius) {
    const phCollision* shape = body->m_collision;
    const phMatrix& m = body->m_collisionWorldMatrix;
    if (shape->GetTypeCode() == phCollision::kSphere) {
        p = q = m.m_posit;
        radius = static_cast<const phCollisionSphere*>(shape)->GetRadius();
        return true;
    }
    if (shape->GetTypeCode() == phCollision::kCapsule) {
        const phCollisionCapsule* capsule = static_cast<const phCollisionCapsule*>(shape);
        const float half = capsule->GetHalfLength();
        p = m.TransformVector(phVector(half, 0.0f, 0.0f, 1.0f));
        q = m.TransformVector(phVector(-half, 0.0f, 0.0f, 1.0f));
        radius = capsule->GetRadius();
        return true;
    }
    return false;
}

// The fractions s and t along segments p0 q0 and p1 q1 (either may be a
// point) of their closest points.
void ClosestOnSegments(const phVector& p0, const phVector& q0, const phVector& p1, const phVector& q1, float& s,
                       float& t) {
    phVector d0 = q0 - p0, d1 = q1 - p1, r = p0 - p1;
    d0.w = d1.w = r.w = 0.0f;
    const float a = d0.Dot(d0), e = d1.Dot(d1), f = d1.Dot(r);
    s = 0.0f;
    t = 0.0f;
    if (a <= 1.0e-12f && e <= 1.0e-12f) {
    } else if (a <= 1.0e-12f) {
        t = std::min(std::max(f / e, 0.0f), 1.0f);
    } else {
        const float c = d0.Dot(r);
        if (e <= 1.0e-12f) {
            s = std::min(std::max(-c / a, 0.0f), 1.0f);
        } else {
            const float b = d0.Dot(d1), denom = a * e - b * b;
            s = denom > 0.0f ? std::min(std::max((b * f - c * e) / denom, 0.0f), 1.0f) : 0.0f;
            t = (b * s + f) / e;
            if (t < 0.0f) {
                t = 0.0f;
                s = std::min(std::max(-c / a, 0.0f), 1.0f);
            } else if (t > 1.0f) {
                t = 1.0f;
                s = std::min(std::max((b - c) / a, 0.0f), 1.0f);
            }
        }
    }
}

inline phVector Along(const phVector& p, const phVector& q, float s) {
    phVector d = q - p;
    d.w = 0.0f;
    return p + d.Scale(s);
}

// The squared distance between segments p0 q0 and p1 q1 (either may be a
// point).
float SegmentDistance2(const phVector& p0, const phVector& q0, const phVector& p1, const phVector& q1) {
    float s, t;
    ClosestOnSegments(p0, q0, p1, q1, s, t);
    phVector gap = Along(p0, q0, s) - Along(p1, q1, t);
    gap.w = 0.0f;
    return gap.Dot(gap);
}

// True when two round shapes (balls and capsules) are apart by more than
// `margin`: their segments further apart than the radii.
bool CoresApart(const phBody* body0, const phBody* body1, float margin) {
    phVector p0, q0, p1, q1;
    float r0, r1;
    if (!RoundCore(body0, p0, q0, r0) || !RoundCore(body1, p1, q1, r1)) return false;
    const float reach = r0 + r1 + margin;
    return SegmentDistance2(p0, q0, p1, q1) > reach * reach;
}

// True when a ball or capsule and another shape are apart by more than
// `margin` by one of the other's face planes (hulls keep them).
bool RoundOffFaces(const phBody* round, const phBody* other, float margin) {
    phVector p, q;
    float radius;
    if (!RoundCore(round, p, q, radius)) return false;
    const phMatrix& m = other->m_collisionWorldMatrix;
    return Convex(other)->SegmentApart(m.UntransformVector(p), m.UntransformVector(q), radius + margin);
}

// The general path: overlap proven, the nearest face of the difference,
// its contact points. Shapes whose boxes stand apart cannot overlap, and the
// difference's walk would only prove it the long way: about a quarter of a
// tumbling pile's pairs, whose boxes meet in the broad phase's world-aligned
// boxes only; balls and capsules apart, another eighth, have exact tests of
// their own, and so have balls and capsules off a hull's face (most of the
// rest).
int SolverContacts(phBody* body0, phBody* body1, phContactPoint* contacts) {
    if (BoxesApart(body0, body1, kBoxesApartMargin) || CoresApart(body0, body1, kBoxesApartMargin) ||
        RoundOffFaces(body0, body1, kBoxesApartMargin) || RoundOffFaces(body1, body0, kBoxesApartMargin))
        return 0;
    phContactSolver solver(body0, Convex(body0), body1, Convex(body1));
    if (!solver.Overlap(kOrigin, kBoxesApartMargin)) return 0;
    return solver.CalculateContacts(solver.CalculateClipPlane(), 0, contacts, kMaxConvexContacts);
}

// One contact between round shapes from the closest points a (on body 0's
// core) and b (on body 1's): the normal from b to a, the point in the middle
// of the overlap, as the ball pairs give it. False when they do not touch.
bool RoundContact(const phVector& a, const phVector& b, float r0, float r1, phContactPoint& contact) {
    phVector g = a - b;
    g.w = 0.0f;
    const float dist2 = g.Dot(g);
    const float reach = r0 + r1;
    if (!(dist2 < reach * reach)) return false;
    const float dist = std::sqrt(dist2);
    const float s = dist - reach;
    const phVector n = g.Scale(1.0f / dist);
    contact.m_point = a - n.Scale(r0 + 0.5f * s);
    contact.m_point.w = 1.0f;
    contact.m_normal = phVector(n.x, n.y, n.z, 1.0f);
    contact.m_penetration = std::max(0.0f, -s - kSlack);
    contact.m_faceAttribute = 0;
    return true;
}

// The closest points a and b of two round shapes' cores (segments, a ball's
// a point), their radii, and how far apart a and b are, squared.
struct RoundPair {
    phVector p0, q0, p1, q1, a, b;
    float r0, r1, reach, dist2;
};

RoundPair ClosestCores(const phBody* body0, const phBody* body1) {
    RoundPair c;
    RoundCore(body0, c.p0, c.q0, c.r0);
    RoundCore(body1, c.p1, c.q1, c.r1);
    float s, t;
    ClosestOnSegments(c.p0, c.q0, c.p1, c.q1, s, t);
    c.a = Along(c.p0, c.q0, s);
    c.b = Along(c.p1, c.q1, t);
    phVector g = c.a - c.b;
    g.w = 0.0f;
    c.reach = c.r0 + c.r1;
    c.dist2 = g.Dot(g);
    return c;
}

// A ball and a capsule (either order) by the closest points of their cores:
// the capsule's segment and the ball's centre. The faceted surfaces the
// general path walks lie within a ten-thousandth of a radius of the round
// ones. A centre on the capsule's axis has no direction of its own; the
// general path finds the way out.
int BallCapsuleContacts(phBody* body0, phBody* body1, phContactPoint* contacts) {
    const RoundPair c = ClosestCores(body0, body1);
    if (!(c.dist2 < c.reach * c.reach)) return 0;
    if (!(c.dist2 > 1.0e-6f * c.reach * c.reach)) return SolverContacts(body0, body1, contacts);
    return RoundContact(c.a, c.b, c.r0, c.r1, contacts[0]) ? 1 : 0;
}

// A ball against a hull (body 0 the hull) by the nearest point of the hull
// to the ball's centre: a point shape in the ball's place walks only the
// hull's supports, where the ball's faceted support costs most of the
// general walk. A centre on or inside the hull has no nearest point
// outside, and a walk that stopped short (its gap across the direction it
// found much narrower than the points' distance) has no trustworthy one;
// the general path takes both.
int HullBallContacts(phBody* hullBody, phBody* ballBody, phContactPoint* contacts) {
    if (BoxesApart(hullBody, ballBody, kBoxesApartMargin) || RoundOffFaces(ballBody, hullBody, kBoxesApartMargin))
        return 0;
    static const phCollisionPoint centre(0u);
    phTriplex onHull, atCentre, normal;
    {
        phContactSolver solver(hullBody, Convex(hullBody), ballBody, &centre);
        if (!solver.CalculateClosetPoints(onHull, atCentre, normal))
            return SolverContacts(hullBody, ballBody, contacts);
    }
    const float r = static_cast<const phCollisionSphere*>(ballBody->m_collision)->GetRadius();
    const phVector c = ballBody->m_collisionWorldMatrix.m_posit;
    const phVector q(onHull.x, onHull.y, onHull.z, 1.0f);
    phVector d = c - q;
    d.w = 0.0f;
    const float dist2 = d.Dot(d);
    const float reach = r + 1.0e-3f;
    if (!(dist2 < reach * reach)) return 0;
    if (!(dist2 > 1.0e-8f)) return SolverContacts(hullBody, ballBody, contacts);
    // The gap across the direction found, from the centre to the hull's
    // support plane: never wider than the true gap, and as wide when the
    // direction is right.
    const float between = std::sqrt(dist2);
    const phVector away = d.Scale(1.0f / between);
    const phMatrix& m = hullBody->m_collisionWorldMatrix;
    const phVector top = m.TransformVector(Point(Convex(hullBody)->SupportVertex(m.UnrotateVector(away))));
    const float dist = away.Dot(c) - away.Dot(top);
    if (!(between - dist < 1.0e-3f)) return SolverContacts(hullBody, ballBody, contacts);
    if (!(dist < r)) return 0;
    if (!(dist > 1.0e-4f)) return SolverContacts(hullBody, ballBody, contacts);
    const float s = dist - r;
    // From the ball (body 1) to the hull (body 0).
    const phVector n = away.Scale(-1.0f);
    phContactPoint& contact = contacts[0];
    contact.m_point = c + n.Scale(r + 0.5f * s);
    contact.m_point.w = 1.0f;
    contact.m_normal = phVector(n.x, n.y, n.z, 1.0f);
    contact.m_penetration = std::max(0.0f, -s - kSlack);
    contact.m_faceAttribute = 0;
    return 1;
}

int SphereSphereContacts(const phBody* body0, const phBody* body1, phContactPoint* contacts) {
    const phVector c0 = body0->m_collisionWorldMatrix.m_posit;
    const phVector c1 = body1->m_collisionWorldMatrix.m_posit;
    const float r0 = static_cast<const phCollisionSphere*>(body0->m_collision)->GetRadius();
    const float r1 = static_cast<const phCollisionSphere*>(body1->m_collision)->GetRadius();
    const phVector d = c1 - c0;
    const float dist2 = d.Dot(d);
    phContactPoint& contact = contacts[0];
    contact.m_faceAttribute = 0;
    if (dist2 < 0.0001f) {
        // Centres together: any direction separates them; up is as good as
        // any and keeps the answer steady.
        contact.m_point = phVector(c0.x, c0.y + r0, c0.z, 1.0f);
        contact.m_normal = phVector(0.0f, 1.0f, 0.0f, 1.0f);
        contact.m_penetration = 0.01f;
        return 1;
    }
    const float dist = std::sqrt(dist2);
    const float s = dist - (r0 + r1);
    if (s > -kTouch) return 0;
    float depth = std::fabs(s) - kSlack;
    float shift = 0.0f;
    if (depth < 0.0f)
        depth = 0.0f;
    else
        shift = -0.5f * depth;
    const phVector n = (c0 - c1).Scale(1.0f / dist);
    contact.m_point = c0 - n.Scale(r0 + shift);
    contact.m_point.w = 1.0f;
    contact.m_normal = phVector(n.x, n.y, n.z, 1.0f);
    contact.m_penetration = depth;
    return 1;
}

// Body 0 a box, body 1 a sphere: by the region of the box's frame that
// holds the sphere's centre.
int BoxSphereContacts(phBody* boxBody, phBody* sphereBody, phContactPoint* contacts) {
    const phMatrix& frame = boxBody->m_collisionWorldMatrix;
    const phVector h = static_cast<const phCollisionBox*>(boxBody->m_collision)->GetHalfSize();
    const float r = static_cast<const phCollisionSphere*>(sphereBody->m_collision)->GetRadius();
    const phVector c = frame.UntransformVector(sphereBody->m_collisionWorldMatrix.m_posit);

    int outside = 0;
    phVector q = c;
    phVector n(0.0f, 0.0f, 0.0f, 0.0f);
    for (int axis = 0; axis < 3; axis++) {
        if (c[axis] < -h[axis]) {
            q[axis] = -h[axis];
            n[axis] = 1.0f;
            outside++;
        } else if (c[axis] > h[axis]) {
            q[axis] = h[axis];
            n[axis] = -1.0f;
            outside++;
        }
    }
    // The centre inside the box: the solver finds the way out.
    if (outside == 0) return SolverContacts(boxBody, sphereBody, contacts);

    float s;
    if (outside == 1) {
        s = n.Dot(q - c) - r;
    } else {
        phVector d = q - c;
        d.w = 0.0f;
        const float len = d.Length();
        if (!(len > 0.0f)) return 0;
        n = d.Scale(1.0f / len);
        s = len - r;
    }
    if (s > -kTouch) return 0;
    phVector point = c + n.Scale(r + 0.5f * s);
    point.w = 1.0f;
    phContactPoint& contact = contacts[0];
    contact.m_point = frame.TransformVector(point);
    contact.m_point.w = 1.0f;
    contact.m_normal = frame.RotateVector(phVector(n.x, n.y, n.z, 0.0f));
    contact.m_normal.w = 1.0f;
    contact.m_penetration = std::max(0.0f, std::fabs(s) - kSlack);
    contact.m_faceAttribute = 0;
    return 1;
}

// Contacts found with the pair's bodies taken the other way round: their
// normals point from body 1 to body 0 and are turned back.
void FlipNormals(phContactPoint* contacts, int count) {
    for (int i = 0; i < count; i++) {
        contacts[i].m_normal.x = -contacts[i].m_normal.x;
        contacts[i].m_normal.y = -contacts[i].m_normal.y;
        contacts[i].m_normal.z = -contacts[i].m_normal.z;
    }
}

// Two boxes by their fifteen separating axes, worked in box 0's frame. The
// least overlap gives the plane the general path's walk over the
// difference finds (the difference's nearest face is the least overlap of
// the fifteen; the walk reaches it to within its tolerance), and the
// general path's own sections at the plane midway through the overlap give
// the points: the closed form saves the walk, not the rules of where points
// sit or how many there are. Axes tied to the last bit go to the first
// met: box 0's faces, box 1's, then the edge pairs. A wider preference
// (box 0's face unless another is shallower by a millimetre) keeps normals
// the walk would not take, and a cube sliding on a slope then slides slow.
// Returns -1 for overlaps that are not numbers
// (the caller takes the general path).
//
// Edge pairs closer to parallel than about a twentieth of a degree give no
// axis of their own: the faces next to them on the difference stand for
// them, and their cross product is mostly rounding.
constexpr float kParallel2 = 1.0e-6f;

int BoxBoxContacts(phBody* body0, phBody* body1, phContactPoint* contacts) {
    const phCollisionBox* box0 = static_cast<const phCollisionBox*>(body0->m_collision);
    const phCollisionBox* box1 = static_cast<const phCollisionBox*>(body1->m_collision);
    const phMatrix& m0 = body0->m_collisionWorldMatrix;
    const phMatrix& m1 = body1->m_collisionWorldMatrix;
    const phVector h0 = box0->GetHalfSize(), h1 = box1->GetHalfSize();
    const phVector t(m1.m_posit.x - m0.m_posit.x, m1.m_posit.y - m0.m_posit.y, m1.m_posit.z - m0.m_posit.z, 0.0f);
    // Box 1's axes (columns) and the centres' gap in box 0's frame.
    float r[3][3], a[3][3], ta[3];
    for (int i = 0; i < 3; i++) {
        ta[i] = t.x * m0[i].x + t.y * m0[i].y + t.z * m0[i].z;
        for (int j = 0; j < 3; j++) {
            r[i][j] = m0[i].x * m1[j].x + m0[i].y * m1[j].y + m0[i].z * m1[j].z;
            a[i][j] = std::fabs(r[i][j]);
        }
    }
    // Boxes placed just touching meet to within the roundings of their
    // placements, which the walk takes as touching too.
    const float touch =
        -1.0e-6f * (h0.x + h0.y + h0.z + h1.x + h1.y + h1.z + std::fabs(t.x) + std::fabs(t.y) + std::fabs(t.z));
    // The least overlap and its axis in box 0's frame (not yet signed).
    float depth = 0.0f;
    phVector axis(0.0f, 0.0f, 0.0f, 0.0f);
    bool first = true;
    // 1 when the axis leaves the boxes overlapping, 0 when it parts them,
    // -1 for a rounding gone wild.
    auto consider = [&](float d, float x, float y, float z) {
        if (!(d > touch)) return d <= touch ? 0 : -1;
        if (first || d < depth) {
            first = false;
            depth = d;
            axis = phVector(x, y, z, 0.0f);
        }
        return 1;
    };
    for (int i = 0; i < 3; i++) {
        const float d = h0[i] + h1[0] * a[i][0] + h1[1] * a[i][1] + h1[2] * a[i][2] - std::fabs(ta[i]);
        const int seen = consider(d, i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f);
        if (seen <= 0) return seen;
    }
    for (int j = 0; j < 3; j++) {
        const float tb = ta[0] * r[0][j] + ta[1] * r[1][j] + ta[2] * r[2][j];
        const float d = h1[j] + h0[0] * a[0][j] + h0[1] * a[1][j] + h0[2] * a[2][j] - std::fabs(tb);
        const int seen = consider(d, r[0][j], r[1][j], r[2][j]);
        if (seen <= 0) return seen;
    }
    for (int i = 0; i < 3; i++) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; j++) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            // Axis i of box 0 across axis j of box 1: r[i1][j] along axis
            // i2 less r[i2][j] along axis i1.
            const float length2 = r[i1][j] * r[i1][j] + r[i2][j] * r[i2][j];
            if (!(length2 > kParallel2)) continue;
            const float ra = h0[i1] * a[i2][j] + h0[i2] * a[i1][j];
            const float rb = h1[j1] * a[i][j2] + h1[j2] * a[i][j1];
            const float inverse = 1.0f / std::sqrt(length2);
            const float d = (ra + rb - std::fabs(ta[i2] * r[i1][j] - ta[i1] * r[i2][j])) * inverse;
            float u[3];
            u[i] = 0.0f;
            u[i1] = -r[i2][j] * inverse;
            u[i2] = r[i1][j] * inverse;
            const int seen = consider(d, u[0], u[1], u[2]);
            if (seen <= 0) return seen;
        }
    }
    // Boxes deeper into each other than the thinner one is thick (a plate
    // passed through, boxes set into each other): the sections at the mid
    // plane no longer meet near the overlap, and the point made in their
    // place could lie a metre outside both boxes. The general walk takes
    // these.
    const float thinnest = 2.0f * std::min(std::min(std::min(h0.x, h0.y), h0.z), std::min(std::min(h1.x, h1.y), h1.z));
    if (depth > thinnest) return -1;
    // From box 0 towards box 1.
    const phVector n = axis.x * ta[0] + axis.y * ta[1] + axis.z * ta[2] < 0.0f ? axis.Scale(-1.0f) : axis;
    // Box 0's extreme along n; box 1's extreme back along it lies the
    // overlap below, and the mid plane halfway between them.
    const float reach0 = h0.x * std::fabs(n.x) + h0.y * std::fabs(n.y) + h0.z * std::fabs(n.z);
    // The point taken should the sections miss each other: the middle of
    // the two boxes' extreme features (a face's or an edge's centre where n
    // lies square to an axis).
    auto side = [](float along, float half) { return std::fabs(along) < 1.0e-5f ? 0.0f : along < 0.0f ? -half : half; };
    const phVector tn(ta[0], ta[1], ta[2], 0.0f);
    phVector witness(side(n.x, h0.x) + tn.x, side(n.y, h0.y) + tn.y, side(n.z, h0.z) + tn.z, 0.0f);
    for (int j = 0; j < 3; j++) {
        const phVector bj(r[0][j], r[1][j], r[2][j], 0.0f);
        witness -= bj.Scale(side(n.Dot(bj), h1[j]));
    }
    witness = Point(witness.Scale(0.5f));
    phContactSolver solver(body0, box0, body1, box1);
    return solver.ContactsAcross(n, -depth, reach0 - 0.5f * depth, witness, 0, contacts, kMaxConvexContacts);
}

// A round shape on a box's face: see phCentreOnAxisPlane.
void CentreOnBoxFace(const phBody* body0, const phBody* body1, int count, phContactPoint* contacts) {
    const bool round0 =
        phIsAxialRoundShape(body0->m_collision) && body1->m_collision->GetTypeCode() == phCollision::kBox;
    const bool round1 =
        phIsAxialRoundShape(body1->m_collision) && body0->m_collision->GetTypeCode() == phCollision::kBox;
    if (count <= 0 || !(round0 || round1)) return;
    const phBody* round = round0 ? body0 : body1;
    const phMatrix& box = round0 ? body1->m_collisionWorldMatrix : body0->m_collisionWorldMatrix;
    const phVector n(contacts[0].m_normal.x, contacts[0].m_normal.y, contacts[0].m_normal.z, 0.0f);
    const float along =
        std::max(std::fabs(n.Dot(box.m_front)), std::max(std::fabs(n.Dot(box.m_up)), std::fabs(n.Dot(box.m_right))));
    if (along > 0.99999f) phCentreOnAxisPlane(round->m_collisionWorldMatrix, count, contacts);
}

// How far a point (world space) stands outside a capsule or a box.
float OutsideOf(const phBody* body, const phVector& point) {
    phVector p, q;
    float r;
    if (RoundCore(body, p, q, r)) {
        float s, t;
        ClosestOnSegments(p, q, point, point, s, t);
        phVector g = point - Along(p, q, s);
        g.w = 0.0f;
        return g.Length() - r;
    }
    const phVector h = static_cast<const phCollisionBox*>(body->m_collision)->GetHalfSize();
    const phVector local = body->m_collisionWorldMatrix.UntransformVector(point);
    phVector g(0.0f, 0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 3; i++) g[i] = local[i] - std::min(std::max(local[i], -h[i]), h[i]);
    return g.Length();
}

// The sections at the mid plane are ill-conditioned where they barely
// cross: a plane that grazes one shape's section line meets the other's
// far from where the shapes touch (a capsule's end-on point past a box's
// edge, two near-tangent sections missing each other), and a capsule
// centred on a narrow face it crosses at a slant is moved off that face.
// The closed forms know both surfaces exactly: points standing outside
// either by more than the contact depth go, and when none is left the
// middle of the overlap stands alone.
int KeepOnSurfaces(const phBody* body0, const phBody* body1, const phVector& mid, int count, phContactPoint* contacts) {
    if (count <= 0) return count;
    // A shape thinner than half the overlap has the mid plane past its
    // far side: there even the middle stands outside, and points no
    // further out stay.
    const float limit = kTouch + std::max(0.0f, std::max(OutsideOf(body0, mid), OutsideOf(body1, mid)));
    int kept = 0;
    for (int i = 0; i < count; i++) {
        const phVector& point = contacts[i].m_point;
        if (OutsideOf(body0, point) < limit && OutsideOf(body1, point) < limit) contacts[kept++] = contacts[i];
    }
    if (kept > 0) return kept;
    contacts[0].m_point = Point(mid);
    return 1;
}

// The general path's contacts for an overlap whose direction and depth are
// known: n (unit, world space) from body 0 towards body 1, `depth` the
// overlap along it and `mid` (world space) a point of the plane midway
// through the overlap, near where the two shapes' extreme points meet (the
// point taken should the sections miss each other). The shapes' own
// sections at that plane give the points, as the walk's face gives them.
// Sections that give no point at all (a faceted end cut just off its
// skeleton) return -1: the walk's slightly other plane may find some.
int ContactsAlong(phBody* body0, phBody* body1, const phVector& n, float depth, const phVector& mid,
                  phContactPoint* contacts) {
    const phMatrix& m0 = body0->m_collisionWorldMatrix;
    phVector n0 = m0.UnrotateVector(phVector(n.x, n.y, n.z, 0.0f));
    n0.w = 0.0f;
    const phVector witness = m0.UntransformVector(Point(mid));
    phContactSolver solver(body0, Convex(body0), body1, Convex(body1));
    const int count = solver.ContactsAcross(n0, -depth, n0.Dot(witness), witness, 0, contacts, kMaxConvexContacts);
    return count > 0 ? count : -1;
}

// Two capsules by the closest points of their segments: the overlap lies
// along the line between them, the radii less their distance deep (the
// faceted surfaces the walk sees lie within a ten-thousandth of a radius of
// the round ones), and the sections at the mid plane give the points: one
// where the capsules cross, two where they lie side by side. Segments that
// meet or nearly do have no direction of their own: -1, the general path
// takes them.
int CapsuleCapsuleContacts(phBody* body0, phBody* body1, phContactPoint* contacts) {
    const RoundPair c = ClosestCores(body0, body1);
    const phVector &p0 = c.p0, &q0 = c.q0, &p1 = c.p1, &q1 = c.q1, &a = c.a;
    const float r0 = c.r0, reach = c.reach, dist2 = c.dist2;
    if (!(dist2 < reach * reach)) return dist2 >= reach * reach ? 0 : -1;
    if (!(dist2 > 1.0e-6f * reach * reach)) return -1;
    phVector g = c.b - a;
    g.w = 0.0f;
    const float dist = std::sqrt(dist2);
    const float depth = reach - dist;
    const phVector n = g.Scale(1.0f / dist);
    const phVector mid = a + n.Scale(r0 - 0.5f * depth);
    int count = KeepOnSurfaces(body0, body1, mid, ContactsAlong(body0, body1, n, depth, mid, contacts), contacts);
    if (count != 1) return count;
    // Capsules lying side by side touch along a line, but the mid plane
    // then cuts each faceted band in a bare segment and two segments give
    // one point, on which the pair would seesaw: the ends of the stretch
    // along which they touch (where it is longer than the points' spacing)
    // stand in for it.
    phVector d0 = q0 - p0, d1 = q1 - p1;
    d0.w = d1.w = 0.0f;
    const float length2 = d0.Dot(d0);
    const float cross2 = d0.Cross(d1).Dot(d0.Cross(d1));
    if (!(length2 > 0.0f) || !(cross2 < 1.0e-3f * length2 * d1.Dot(d1))) return count;
    const float u0 = d0.Dot(p1 - p0) / length2, u1 = d0.Dot(q1 - p0) / length2;
    const float ends[2] = {std::max(0.0f, std::min(u0, u1)), std::min(1.0f, std::max(u0, u1))};
    // Cores that do not overlap lengthwise touch by an end: one point.
    if (!(ends[0] < ends[1])) return count;
    phContactPoint line[2];
    int made = 0;
    for (const float e : ends) {
        const phVector x = Along(p0, q0, e);
        float s1, t1;
        ClosestOnSegments(x, x, p1, q1, s1, t1);
        phVector gap = Along(p1, q1, t1) - x;
        gap.w = 0.0f;
        const float apart = gap.Length();
        if (!(apart < reach) || !(apart > 0.0f)) continue;
        line[made] = contacts[0];
        line[made].m_point = Point(x + gap.Scale((r0 - 0.5f * (reach - apart)) / apart));
        made++;
    }
    if (made < 2) return count;
    const phVector span = line[1].m_point - line[0].m_point;
    if (!(span.Dot(span) > kContactSpacing2)) return count;
    contacts[0] = line[0];
    contacts[1] = line[1];
    return 2;
}

// The fraction t along the segment p + t d (box space) of its point nearest
// the box of half sizes h: the squared distance is convex along the
// segment, and its slope, piecewise linear, changes only where the segment
// crosses a face plane; the root lies between two such crossings.
float SegmentNearestBox(const phVector& p, const phVector& d, const phVector& h) {
    auto slope = [&](float t) {
        float sum = 0.0f;
        for (int i = 0; i < 3; i++) {
            const float x = p[i] + t * d[i];
            sum += d[i] * (x > h[i] ? x - h[i] : x < -h[i] ? x + h[i] : 0.0f);
        }
        return sum;
    };
    if (slope(0.0f) >= 0.0f) return 0.0f;
    if (slope(1.0f) <= 0.0f) return 1.0f;
    float cross[8];
    int count = 0;
    cross[count++] = 0.0f;
    for (int i = 0; i < 3; i++) {
        if (d[i] == 0.0f) continue;
        for (const float side : {-h[i], h[i]}) {
            const float t = (side - p[i]) / d[i];
            if (t > 0.0f && t < 1.0f) cross[count++] = t;
        }
    }
    cross[count++] = 1.0f;
    for (int i = 2; i < count - 1; i++)
        for (int j = i; j > 1 && cross[j] < cross[j - 1]; j--) std::swap(cross[j], cross[j - 1]);
    int k = 0;
    while (k + 2 < count && slope(cross[k + 1]) < 0.0f) k++;
    const float lo = cross[k], hi = cross[k + 1];
    // Within [lo, hi] each axis is inside its slab or beyond one face
    // throughout: which, from the middle.
    const float middle = 0.5f * (lo + hi);
    float num = 0.0f, den = 0.0f;
    for (int i = 0; i < 3; i++) {
        const float x = p[i] + middle * d[i];
        const float face = x > h[i] ? h[i] : x < -h[i] ? -h[i] : 0.0f;
        if (face == 0.0f) continue;
        num += d[i] * (p[i] - face);
        den += d[i] * d[i];
    }
    if (!(den > 0.0f)) return lo;
    return std::min(std::max(-num / den, lo), hi);
}

// A capsule against a box (either order), in the box's frame. A segment
// outside the box: the overlap lies along the line from the box's nearest
// point to the segment's, the radius less their distance deep, exactly the
// nearest face of the difference the walk finds. A segment that reaches
// into the box: the least overlap over the axes of a segment and a box
// (the box's three faces, the segment across its three edges), the radius
// more. The sections at the mid plane give the points, two where the
// capsule lies along a face.
int BoxCapsuleContacts(phBody* body0, phBody* body1, phContactPoint* contacts) {
    const bool box0 = body0->m_collision->GetTypeCode() == phCollision::kBox;
    const phBody* boxBody = box0 ? body0 : body1;
    const phBody* capsuleBody = box0 ? body1 : body0;
    const phMatrix& frame = boxBody->m_collisionWorldMatrix;
    const phVector h = static_cast<const phCollisionBox*>(boxBody->m_collision)->GetHalfSize();
    phVector pw, qw;
    float r;
    RoundCore(capsuleBody, pw, qw, r);
    const phVector p = frame.UntransformVector(pw), q = frame.UntransformVector(qw);
    phVector d = q - p;
    d.w = 0.0f;
    const float t = SegmentNearestBox(p, d, h);
    const phVector x = Along(p, q, t);
    phVector g(0.0f, 0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 3; i++) g[i] = x[i] - std::min(std::max(x[i], -h[i]), h[i]);
    const float dist2 = g.Dot(g);
    if (!(dist2 < r * r)) return dist2 >= r * r ? 0 : -1;
    // n from the box towards the capsule, the overlap along it, and the
    // capsule's extreme point towards the box.
    phVector n;
    float depth;
    phVector deepest;
    if (dist2 > 1.0e-6f * r * r) {
        const float dist = std::sqrt(dist2);
        n = g.Scale(1.0f / dist);
        depth = r - dist;
        deepest = x;
    } else {
        // The segment touches the box or reaches in, but an end may stand
        // a rounding error outside a face: the least overlap along an axis
        // may be just below zero and is still the one to take.
        bool found = false;
        depth = 0.0f;
        // Axes across the segment closer to parallel to an edge than a
        // twentieth of a degree are the faces beside them.
        // The box's edge an axis across the segment runs square to, or -1.
        int edge = -1;
        auto consider = [&](phVector u, float least2, int across) {
            const float length2 = u.Dot(u);
            if (!(length2 > least2)) return;
            u = u.Scale(1.0f / std::sqrt(length2));
            const float reach = h.x * std::fabs(u.x) + h.y * std::fabs(u.y) + h.z * std::fabs(u.z);
            const float up = u.Dot(p), uq = u.Dot(q);
            // Pushed out along +u: past the box's reach from the segment's
            // lowest end; along -u the same from its highest.
            const float out = reach - std::min(up, uq), back = reach + std::max(up, uq);
            if (!found || out < depth) {
                found = true;
                depth = out;
                n = u;
                deepest = up < uq ? p : q;
                edge = across;
            }
            if (back < depth) {
                depth = back;
                n = u.Scale(-1.0f);
                deepest = up > uq ? p : q;
                edge = across;
            }
        };
        for (int i = 0; i < 3; i++) {
            phVector axis(0.0f, 0.0f, 0.0f, 0.0f);
            axis[i] = 1.0f;
            consider(axis, 0.5f, -1);
            consider(d.Cross(axis), kParallel2 * d.Dot(d), i);
        }
        if (!found || !(depth + r > 0.0f)) return -1;
        depth += r;
        // The segment's extreme end along the axis may lie far from the box
        // (across a plate, or square to an edge's axis, where either end
        // will do): the mid plane stays, but the point on it that stands in
        // should the sections miss is taken over the part of the segment
        // inside the box, where the shapes overlap.
        const float level = n.Dot(deepest);
        float lo = 0.0f, hi = 1.0f;
        for (int i = 0; i < 3; i++) {
            const float slack = h[i] + kTouch;
            if (d[i] == 0.0f) continue;
            float a = (-slack - p[i]) / d[i], b = (slack - p[i]) / d[i];
            if (a > b) std::swap(a, b);
            lo = std::max(lo, a);
            hi = std::min(hi, b);
        }
        if (!(lo <= hi)) lo = hi = t;
        const phVector in0 = Along(p, q, lo), in1 = Along(p, q, hi);
        const float step = n.Dot(in1) - n.Dot(in0);
        // The candidate's point on the mid plane and how far it stands
        // outside either shape.
        auto onPlane = [&](const phVector& at) { return at + n.Scale(level - n.Dot(at) - r + 0.5f * depth); };
        auto outside = [&](const phVector& at) {
            const phVector m = onPlane(at);
            phVector g(0.0f, 0.0f, 0.0f, 0.0f);
            for (int i = 0; i < 3; i++) g[i] = m[i] - std::min(std::max(m[i], -h[i]), h[i]);
            float s, u;
            ClosestOnSegments(p, q, m, m, s, u);
            phVector c = m - Along(p, q, s);
            c.w = 0.0f;
            return std::max(g.Length(), c.Length() - r);
        };
        phVector inside = std::fabs(step) < kTouch ? (in0 + in1).Scale(0.5f) : step < 0.0f ? in1 : in0;
        if (edge >= 0) {
            // Across an edge the segment touches where it passes the box's
            // edge furthest along the axis (which of two, where the axis
            // runs along a face, the nearer answer tells).
            phVector e0(0.0f, 0.0f, 0.0f, 1.0f);
            for (int i = 0; i < 3; i++) e0[i] = n[i] < 0.0f ? -h[i] : h[i];
            phVector e1 = e0;
            e0[edge] = -h[edge];
            e1[edge] = h[edge];
            float s, u;
            ClosestOnSegments(p, q, e0, e1, s, u);
            const phVector passing = Along(p, q, s);
            if (outside(passing) < outside(inside)) inside = passing;
        }
        deepest = inside + n.Scale(level - n.Dot(inside));
    }
    n.w = 0.0f;
    phVector mid = deepest - n.Scale(r - 0.5f * depth);
    mid.w = 1.0f;
    phVector nw = frame.RotateVector(n);
    if (!box0) nw = nw.Scale(-1.0f);
    const phVector midWorld = frame.TransformVector(mid);
    const int count = ContactsAlong(body0, body1, nw, depth, midWorld, contacts);
    CentreOnBoxFace(body0, body1, count, contacts);
    return KeepOnSurfaces(body0, body1, midWorld, count, contacts);
}

bool IsNull(const phBody* body) { return body->m_collision->GetTypeCode() == phCollision::kNull; }
bool IsContinuous(const phBody* body) { return (body->m_flags & phBody::kContinuous) != 0; }

}  // namespace

bool g_phBoxBoxClosedForm = true;
bool g_phCapsuleClosedForm = true;

int phWorldCalculateConvexContacts(phWorld*, float& timeOfImpact, phBody* body0, phBody* body1,
                                   phContactPoint* contacts) {
    const unsigned char t0 = body0->m_collision->GetTypeCode();
    const unsigned char t1 = body1->m_collision->GetTypeCode();
    int count = 0;
    if (IsContinuous(body0) || IsContinuous(body1)) {
        // An empty shape has no support to sweep.
        if (t0 == phCollision::kNull || t1 == phCollision::kNull) return 0;
        phContactSolver solver(body0, Convex(body0), body1, Convex(body1));
        count = solver.HullHullContinueContacts(timeOfImpact, contacts, 0, kMaxConvexContacts);
    } else {
        if (t0 == phCollision::kSphere && t1 == phCollision::kSphere) {
            count = SphereSphereContacts(body0, body1, contacts);
        } else if (t0 == phCollision::kSphere && t1 == phCollision::kBox) {
            count = BoxSphereContacts(body1, body0, contacts);
            FlipNormals(contacts, count);
        } else if (t0 == phCollision::kBox && t1 == phCollision::kSphere) {
            count = BoxSphereContacts(body0, body1, contacts);
        } else if (t0 == phCollision::kNull || t1 == phCollision::kNull) {
            count = 0;
        } else if (t0 == phCollision::kConvexHull && t1 == phCollision::kSphere) {
            count = HullBallContacts(body0, body1, contacts);
        } else if (t0 == phCollision::kSphere && t1 == phCollision::kConvexHull) {
            count = HullBallContacts(body1, body0, contacts);
            FlipNormals(contacts, count);
        } else if (t0 == phCollision::kBox && t1 == phCollision::kBox) {
            count = g_phBoxBoxClosedForm ? BoxBoxContacts(body0, body1, contacts) : -1;
            if (count < 0) count = SolverContacts(body0, body1, contacts);
        } else if ((t0 == phCollision::kSphere && t1 == phCollision::kCapsule) ||
                   (t0 == phCollision::kCapsule && t1 == phCollision::kSphere)) {
            count = BallCapsuleContacts(body0, body1, contacts);
        } else {
            count = -1;
            if (g_phCapsuleClosedForm && t0 == phCollision::kCapsule && t1 == phCollision::kCapsule)
                count = CapsuleCapsuleContacts(body0, body1, contacts);
            else if (g_phCapsuleClosedForm && ((t0 == phCollision::kCapsule && t1 == phCollision::kBox) ||
                                               (t0 == phCollision::kBox && t1 == phCollision::kCapsule)))
                count = BoxCapsuleContacts(body0, body1, contacts);
            // The closed forms centre their own points (before they check
            // them against the shapes).
            if (count < 0) {
                count = SolverContacts(body0, body1, contacts);
                CentreOnBoxFace(body0, body1, count, contacts);
            }
        }
        if (count > 0) timeOfImpact = 0.0f;
    }
    Fill(contacts, count, body0, body1);
    return count;
}

bool phIsAxialRoundShape(const phCollision* shape) {
    const unsigned char type = shape->GetTypeCode();
    return type == phCollision::kCapsule || type == phCollision::kCylinder || type == phCollision::kCone ||
           type == phCollision::kChamferCylinder;
}

void phCentreOnAxisPlane(const phMatrix& shapeMatrix, int count, phContactPoint* contacts, const unsigned char* skip) {
    const phVector axis(shapeMatrix.m_front.x, shapeMatrix.m_front.y, shapeMatrix.m_front.z, 0.0f);
    const phVector origin = shapeMatrix.m_posit;
    // The sine of 5 degrees, squared.
    constexpr float kBase2 = 0.0076f;
    for (int i = 0; i < count; i++) {
        if (skip && skip[i]) continue;
        const phVector n(contacts[i].m_normal.x, contacts[i].m_normal.y, contacts[i].m_normal.z, 0.0f);
        const phVector across = axis.Cross(n);
        const float length2 = across.Dot(across);
        if (!(length2 > kBase2) || !std::isfinite(length2)) continue;
        phVector d = contacts[i].m_point - origin;
        d.w = 0.0f;
        phVector& p = contacts[i].m_point;
        p = p - across.Scale(across.Dot(d) / length2);
        p.w = 1.0f;
    }
}

int phWorldCalculateClosestPoints(phWorld*, phBody* body0, phBody* body1, phTriplex& point0, phTriplex& point1,
                                  phTriplex& normal) {
    if (IsNull(body0) || IsNull(body1)) return 0;
    phContactSolver solver(body0, Convex(body0), body1, Convex(body1));
    return solver.CalculateClosetPoints(point0, point1, normal);
}

int phWorldPruneEdgeContacts(phWorld*, int count, phContactPoint* contacts, unsigned char* edgeFlags) {
    // Face contacts first, edge and corner contacts last.
    int lo = 0, hi = count - 1;
    while (lo <= hi) {
        if (edgeFlags[lo] == 0) {
            lo++;
        } else if (edgeFlags[hi] != 0) {
            hi--;
        } else {
            std::swap(contacts[lo], contacts[hi]);
            std::swap(edgeFlags[lo], edgeFlags[hi]);
            lo++;
            hi--;
        }
    }
    const int faceCount = lo;
    if (faceCount == 0 || faceCount == count) return count;
    for (int i = 0; i < faceCount; i++) {
        for (int j = faceCount; j < count;) {
            const phVector d = contacts[j].m_point - contacts[i].m_point;
            if (d.Dot(d) < kEdgePruneDistance2) {
                count--;
                contacts[j] = contacts[count];
                edgeFlags[j] = edgeFlags[count];
            } else {
                j++;
            }
        }
    }
    return count;
}
