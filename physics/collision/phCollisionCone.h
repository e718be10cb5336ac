// phCollisionCone: a right circular cone along the local x axis, its base
// disc at x = -h and its apex at x = +h. The skeleton is an eight-sided
// pyramid (shared edge table); the support mapping is a closed form on a
// faceted circle; box, ray cast and mass properties are the generic ones.
#ifndef PH_COLLISION_CONE_H
#define PH_COLLISION_CONE_H

#include "collision/phCollision.h"

class phCollisionCone : public phConvexCollision {
    PH_DECLARE_TYPE_ID("phCollisionCone", phConvexCollision)

public:
    // Absolute values of the radius and the full height are used.
    phCollisionCone(unsigned signature, float radius, float height, const phMatrix& offset);
    ~phCollisionCone() override;

    void SetBoundingBox(const phVector&, const phVector&) override {}
    // 24 side triangles and a 24-sided base.
    void DebugCollision(const phBody& body, DynCollisionIterator callback) const override;
    unsigned CalculateSignature() const override;
    phVector SupportVertex(const phVector& dir) const override;
    int CalculatePlaneIntersection(const phVector& normal, const phVector& point, phVector* contacts) const override;

    float GetRadius() const { return m_radius; }
    float GetHalfHeight() const { return m_halfHeight; }
    float GetRadiusOverHeight() const { return m_radiusOverHeight; }
    static int GetInstanceCount() { return s_instanceCount; }

private:
    float m_halfHeight;
    float m_radius;
    float m_sinHalfAngle;
    float m_cosStep;
    float m_sinStep;
    float m_step;
    float m_invStep;
    float m_radiusOverHeight;
    phVector m_pyramid[9];

    static int s_instanceCount;
    static phConvexSimplexEdge s_edges[32];
};

#endif
