// The tire shape: every query runs on the unit chamfered cylinder with its
// inputs brought into the unit shape's space and its outputs scaled back.
#include "collision/phTireCollision.h"

#include "collision/phContactPoint.h"

#include <cmath>

namespace {

phVector Scaled(const phVector& v, const phVector& s) { return phVector(v.x * s.x, v.y * s.y, v.z * s.z, s.w); }

phVector Unit(const phVector& v, float w) {
    const float len2 = v.x * v.x + v.y * v.y + v.z * v.z + 1.0e-12f;
    const float k = 1.0f / std::sqrt(len2);
    return phVector(v.x * k, v.y * k, v.z * k, w);
}

}  // namespace

phTireCollision::phTireCollision(phWorld* world, phTireRecord* tire, float width, float radius,
                                 const phMatrix& tireMatrix, unsigned userId)
    : phCollisionChamferCylinder(0, 1.0f, 1.0f, tireMatrix),
      m_scale(width, radius, radius, 1.0f),
      m_invScale(1.0f / width, 1.0f / radius, 1.0f / radius, 1.0f),
      m_world(world),
      m_innerRadius2((0.75f * radius) * (0.75f * radius)),
      m_contactCount(0),
      m_selectedCount(0),
      m_pairCount(0),
      m_contacts{},
      m_pairs{},
      m_selected{},
      m_tire(tire) {
    SetUserId(userId);
    SetTireMatrix(tireMatrix);
}

phTireCollision::~phTireCollision() {}

void phTireCollision::SetTireMatrix(const phMatrix& matrix) {
    SetOffsetMatrix(matrix);
    SetShapeFlags(static_cast<unsigned char>(GetShapeFlags() | kFlagTire | kFlagOffset));
}

void phTireCollision::CalcAABB(const phMatrix& matrix, phVector& p0, phVector& p1) const {
    phMatrix m = matrix;
    m.m_front = m.m_front.Scale(m_scale.x);
    m.m_up = m.m_up.Scale(m_scale.y);
    m.m_right = m.m_right.Scale(m_scale.z);
    phConvexCollision::CalcAABB(m, p0, p1);
}

void phTireCollision::DebugCollision(const phBody& body, DynCollisionIterator callback) const {
    // The base draws through the offset matrix: it is stretched for the call.
    phMatrix& offset = const_cast<phMatrix&>(m_offset);
    const phMatrix saved = offset;
    offset.m_front = saved.m_front.Scale(m_scale.x);
    offset.m_up = saved.m_up.Scale(m_scale.y);
    offset.m_right = saved.m_right.Scale(m_scale.z);
    {
        UnitScope unit(this);
        phCollisionChamferCylinder::DebugCollision(body, callback);
    }
    offset = saved;
}

float phTireCollision::RayCast(const phVector& p0, const phVector& p1, phContactPoint& contact,
                               DynWorldRayPrefilterCallback prefilter, const phBody* body, void* userData) const {
    UnitScope unit(this);
    const float t = phCollisionChamferCylinder::RayCast(Scaled(p0, m_invScale), Scaled(p1, m_invScale), contact,
                                                        prefilter, body, userData);
    if (t >= 0.0f && t <= 1.0f) {
        // The unit shape's normal at the hit, from the point itself (the
        // generic cast's normal is only as good as its last face, and the
        // stretch would magnify its error); a normal n of the unit shape is
        // S^-1 n on the stretched one.
        const phVector a = Scaled(p0, m_invScale), b = Scaled(p1, m_invScale);
        const phVector q = a + (b - a).Scale(t);
        const float yz = std::sqrt(q.y * q.y + q.z * q.z);
        const float k = yz > m_discRadius ? m_discRadius / yz : 1.0f;
        const phVector n(q.x, q.y - q.y * k, q.z - q.z * k, 0.0f);
        if (n.Dot(n) > 1.0e-12f)
            contact.m_normal = Unit(Scaled(n, m_invScale), 1.0f);
        else
            contact.m_normal = Unit(Scaled(contact.m_normal, m_invScale), 1.0f);
    }
    return t;
}

phVector phTireCollision::SupportVertex(const phVector& dir) const {
    if (m_unitDepth) return phCollisionChamferCylinder::SupportVertex(dir);
    // The unit shape is a disc of radius R in y-z swept by a ball of radius
    // r: its support is the disc's plus the ball's, exactly. (The unit
    // shape's own mapping is faceted, and the stretch would magnify that.)
    const phVector d = Unit(Scaled(dir, m_scale), 0.0f);
    const float yz = std::sqrt(d.y * d.y + d.z * d.z);
    const float k = yz > 1.0e-6f ? m_discRadius / yz : 0.0f;
    const phVector unit(m_tubeRadius * d.x, k * d.y + m_tubeRadius * d.y, k * d.z + m_tubeRadius * d.z, 1.0f);
    return Scaled(unit, m_scale);
}

int phTireCollision::CalculatePlaneIntersection(const phVector& normal, const phVector& point,
                                                phVector* contacts) const {
    const phVector n = Unit(Scaled(normal, m_scale), m_scale.w);
    const phVector p = Scaled(point, m_invScale);
    UnitScope unit(this);
    const int count = phCollisionChamferCylinder::CalculatePlaneIntersection(n, p, contacts);
    for (int i = 0; i < count; i++) contacts[i] = Scaled(contacts[i], m_scale);
    return count;
}
