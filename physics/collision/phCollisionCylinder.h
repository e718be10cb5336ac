// phCollisionCylinder: a solid circular cylinder along the local x axis. Its
// skeleton is an eight-sided prism (shared edge table); the support mapping
// answers on the rim at the shape's finer angle step, and the ray cast is
// exact.
#ifndef PH_COLLISION_CYLINDER_H
#define PH_COLLISION_CYLINDER_H

#include "collision/phCollision.h"

class phCollisionCylinder : public phConvexCollision {
    PH_DECLARE_TYPE_ID("phCollisionCylinder", phConvexCollision)

public:
    // Absolute values are used; height 0 is a flat disc.
    phCollisionCylinder(unsigned signature, float radius, float height, const phMatrix& offset);
    ~phCollisionCylinder() override;

    void SetBoundingBox(const phVector&, const phVector&) override {}
    // 24 side quadrilaterals and two 24-sided ends.
    void DebugCollision(const phBody& body, DynCollisionIterator callback) const override;
    float RayCast(const phVector& p0, const phVector& p1, phContactPoint& contact,
                  DynWorldRayPrefilterCallback prefilter, const phBody* body, void* userData) const override;
    unsigned CalculateSignature() const override;
    phVector SupportVertex(const phVector& dir) const override;
    int CalculatePlaneIntersection(const phVector& normal, const phVector& point, phVector* contacts) const override;

    float GetHalfHeight() const { return m_halfHeight; }
    float GetRadius() const { return m_radius; }
    static int GetInstanceCount() { return s_instanceCount; }

private:
    float m_halfHeight;
    float m_radius;
    float m_cosStep;
    float m_sinStep;
    float m_step;
    float m_invStep;
    phVector m_prism[16];

    static int s_instanceCount;
    static phConvexSimplexEdge s_edges[48];
};

#endif
