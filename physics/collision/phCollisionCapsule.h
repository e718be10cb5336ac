// phCollisionCapsule: a cylinder with a hemisphere on each end, along the
// local x axis. Its skeleton has 48 vertices (eight rings of six, shared
// edge table); the support mapping works on the shape's finer angle grid and
// the ray cast is exact.
#ifndef PH_COLLISION_CAPSULE_H
#define PH_COLLISION_CAPSULE_H

#include "collision/phCollision.h"
#include "collision/phCollisionSphere.h"

class phCollisionCapsule : public phConvexCollision {
    PH_DECLARE_TYPE_ID("phCollisionCapsule", phConvexCollision)

public:
    // The cylindrical part's half length is |height| / 2 - radius, at least
    // 0.05.
    phCollisionCapsule(unsigned signature, float radius, float height, const phMatrix& offset);
    ~phCollisionCapsule() override;

    void SetBoundingBox(const phVector&, const phVector&) override {}
    // 16 band quadrilaterals and 64 triangles per cap.
    void DebugCollision(const phBody& body, DynCollisionIterator callback) const override;
    // Exact; a hit beyond the segment's end is no hit.
    float RayCast(const phVector& p0, const phVector& p1, phContactPoint& contact,
                  DynWorldRayPrefilterCallback prefilter, const phBody* body, void* userData) const override;
    // From the derived half length (the factory's key uses half the given
    // height: release goes by the stored signature).
    unsigned CalculateSignature() const override;
    phVector SupportVertex(const phVector& dir) const override;
    int CalculatePlaneIntersection(const phVector& normal, const phVector& point, phVector* contacts) const override;

    float GetHalfLength() const { return m_halfLength; }
    float GetRadius() const { return m_radius; }
    // (L, r), (-L, r), (L, -r), (-L, -r): the x of the first two are the end
    // spheres' centres.
    const phVector& GetCorner(int i) const { return m_corner[i]; }
    static int GetInstanceCount() { return s_instanceCount; }

private:
    float m_halfLength;
    float m_radius;
    float m_step;
    float m_invStep;
    float m_cosStep;
    float m_sinStep;
    phVector m_corner[4];
    phVector m_rings[48];
    phArcGrid m_grid;

    static int s_instanceCount;
    static phConvexSimplexEdge s_edges[180];
};

#endif
