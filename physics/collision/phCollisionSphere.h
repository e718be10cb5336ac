// Spheres, ellipsoids and the point shape. Their polyhedral skeleton (a
// once-subdivided octahedron, shared by all of them) serves the common
// convex set-up; support mapping, ray cast and plane section are closed
// forms. The support mapping is that of a latitude-longitude faceting of the
// sphere with the shape's angle step.
#ifndef PH_COLLISION_SPHERE_H
#define PH_COLLISION_SPHERE_H

#include "collision/phCollision.h"

// The sines and cosines of a faceted support's grid angles, so that the
// support finds its cell without arc functions. Grid angle k is step * k, its
// sine and cosine exactly what the arc functions give for it, for k from -H
// to H (H a little past half a turn). A direction finds its cell by a rough
// angle and exact comparisons against the table; where it lies within a
// hair of a cell's edge, closer than the arc functions' rounding could
// tell apart, the support is worked out the long way instead, so the
// answer is always the one FacetedSupport gives.
class phArcGrid {
public:
    explicit phArcGrid(float step);
    ~phArcGrid();

    // FacetedSupport's answer for this grid's step.
    phVector Support(const phVector& dir, float radius) const;

    float GetStep() const { return m_step; }

private:
    phArcGrid(const phArcGrid&) = delete;
    phArcGrid& operator=(const phArcGrid&) = delete;

    // The cell k (grid angles k and k + 1) that angle(dir) falls in; false
    // where the cell is not sure.
    bool LongitudeCell(float y, float z, int& k) const;
    bool LatitudeCell(float x, int& k) const;
    float Sin(int k) const { return m_sin[k]; }
    float Cos(int k) const { return m_cos[k]; }

    float m_step;
    float m_invStep;
    float m_cosStep;
    float m_sinStep;
    int m_half;      // H
    float* m_block;  // the table's memory
    float* m_sin;    // indexed -H to H
    float* m_cos;
};

class phCollisionSphere : public phConvexCollision {
    PH_DECLARE_TYPE_ID("phCollisionSphere", phConvexCollision)

public:
    phCollisionSphere(unsigned signature, float radius, const phMatrix& offset);
    ~phCollisionSphere() override;

    void SetBoundingBox(const phVector&, const phVector&) override {}
    void CalcAABB(const phMatrix& matrix, phVector& p0, phVector& p1) const override;
    // 512 triangles: the octahedron's faces split three times.
    void DebugCollision(const phBody& body, DynCollisionIterator callback) const override;
    float RayCast(const phVector& p0, const phVector& p1, phContactPoint& contact,
                  DynWorldRayPrefilterCallback prefilter, const phBody* body, void* userData) const override;
    unsigned CalculateSignature() const override;
    phVector SupportVertex(const phVector& dir) const override;
    int CalculatePlaneIntersection(const phVector& normal, const phVector& point, phVector* contacts) const override;

    // The support of a latitude-longitude faceting of a sphere of the
    // radius with the angle step (and its inverse, cosine and sine): exact
    // at the poles, else the best of the four corners of the grid cell the
    // direction falls in (the first of equals).
    static phVector FacetedSupport(const phVector& dir, float radius, float step, float invStep, float cosStep,
                                   float sinStep);

    float GetRadius() const { return m_radius; }
    float GetArcStep() const { return m_step; }
    static int GetInstanceCount() { return s_instanceCount; }

protected:
    // The tessellation placed by offset x body matrix.
    void DebugTessellation(const phBody& body, const phMatrix& offset, DynCollisionIterator callback) const;

    float m_radius;
    float m_step;
    float m_invStep;
    float m_cosStep;
    float m_sinStep;
    phVector m_scaled[18];
    phArcGrid m_grid;

    static int s_instanceCount;
    static phVector s_unitVertex[18];
    static phConvexSimplexEdge s_edges[96];
};

// A unit sphere stretched by three radii.
class phCollisionEllipse : public phCollisionSphere {
    PH_DECLARE_TYPE_ID("phCollisionEllipse", phCollisionSphere)

public:
    phCollisionEllipse(unsigned signature, float rx, float ry, float rz, const phMatrix& offset);

    void CalcAABB(const phMatrix& matrix, phVector& p0, phVector& p1) const override;
    void DebugCollision(const phBody& body, DynCollisionIterator callback) const override;
    // The hit normal is the ellipsoid's own surface normal.
    float RayCast(const phVector& p0, const phVector& p1, phContactPoint& contact,
                  DynWorldRayPrefilterCallback prefilter, const phBody* body, void* userData) const override;
    unsigned CalculateSignature() const override;
    phVector SupportVertex(const phVector& dir) const override;
    int CalculatePlaneIntersection(const phVector& normal, const phVector& point, phVector* contacts) const override;

    const phVector& GetRadii() const { return m_radii; }

private:
    // Front, up and right rows of the matrix scaled by the three radii.
    phMatrix Stretch(const phMatrix& matrix) const;

    phVector m_radii;
    phVector m_invRadii;
};

// The world's point shape: a sphere of radius 1 that reports no volume and
// supports at its origin. It answers as a sphere.
class phCollisionPoint : public phCollisionSphere {
public:
    explicit phCollisionPoint(unsigned signature);

    float GetVolume() const override { return 0.0f; }
    void CalculateInertia(phVector& inertia, phVector& origin) const override;
    phVector SupportVertex(const phVector&) const override { return phVector(0.0f, 0.0f, 0.0f, 0.0f); }
};

#endif
