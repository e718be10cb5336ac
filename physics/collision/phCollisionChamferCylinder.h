// phCollisionChamferCylinder: a cylinder whose rim is fully rounded (a disc
// of radius R in the local y-z plane swept by a sphere of radius r, like a
// wheel), along the local x axis. Its skeleton has 40 vertices (five rings
// of eight, shared edge table); the support mapping works on the exact
// rounded surface, the flat faces answer rays exactly and the plane section
// is the shape's own. The vehicle's tire derives from it.
#ifndef PH_COLLISION_CHAMFER_CYLINDER_H
#define PH_COLLISION_CHAMFER_CYLINDER_H

#include "collision/phCollision.h"

class phCollisionChamferCylinder : public phConvexCollision {
    PH_DECLARE_TYPE_ID("phCollisionChamferCylinder", phConvexCollision)

public:
    // r = |height| / 2; R = |radius| - r, at least 0.1.
    phCollisionChamferCylinder(unsigned signature, float radius, float height, const phMatrix& offset);
    ~phCollisionChamferCylinder() override;

    void SetBoundingBox(const phVector&, const phVector&) override {}
    // A 13 x 24 grid on the rounded surface and the two flat faces.
    void DebugCollision(const phBody& body, DynCollisionIterator callback) const override;
    // Exact on the flat faces, the generic cast on the skeleton elsewhere.
    float RayCast(const phVector& p0, const phVector& p1, phContactPoint& contact,
                  DynWorldRayPrefilterCallback prefilter, const phBody* body, void* userData) const override;
    // From R (the factory's key uses the given radius: release goes by the
    // stored signature).
    unsigned CalculateSignature() const override;
    phVector SupportVertex(const phVector& dir) const override;
    // At most 8 points: where the plane cuts the flat-ended core, or the
    // touching point itself on the rounded rim.
    int CalculatePlaneIntersection(const phVector& normal, const phVector& point, phVector* contacts) const override;

    // The surface point whose outward normal is the unit direction u.
    phVector RoundedPoint(const phVector& u) const;
    // Moves the point onto the plane (normal, offset d); whether it then lies
    // strictly inside the flat-ended core.
    bool ProjectInsideCore(phVector& point, const phVector& normal, float d) const;

    float GetTubeRadius() const { return m_tubeRadius; }
    float GetDiscRadius() const { return m_discRadius; }
    static int GetInstanceCount() { return s_instanceCount; }

protected:
    float m_tubeRadius;  // r: the flat faces lie at x = +-r
    float m_discRadius;  // R
    float m_cosStep;
    float m_sinStep;
    float m_step;
    float m_invStep;
    phVector m_rings[40];

    static int s_instanceCount;
    static phConvexSimplexEdge s_edges[144];
    static phVector s_directions[8];
};

#endif
