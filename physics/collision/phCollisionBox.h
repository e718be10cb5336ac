// phCollisionBox: a rectangular box centred on its local origin. Support
// mapping, plane section, box and ray cast are closed forms; faces and mass
// properties are the generic convex ones. All boxes share one edge table.
#ifndef PH_COLLISION_BOX_H
#define PH_COLLISION_BOX_H

#include "collision/phCollision.h"

#include <cmath>

class phCollisionBox : public phConvexCollision {
    PH_DECLARE_TYPE_ID("phCollisionBox", phConvexCollision)

public:
    // Full edge lengths along x, y and z (their absolute values are used).
    phCollisionBox(unsigned signature, float dx, float dy, float dz, const phMatrix& offset);
    ~phCollisionBox() override;

    void SetBoundingBox(const phVector&, const phVector&) override {}
    void CalcAABB(const phMatrix& matrix, phVector& p0, phVector& p1) const override;
    float RayCast(const phVector& p0, const phVector& p1, phContactPoint& contact,
                  DynWorldRayPrefilterCallback prefilter, const phBody* body, void* userData) const override;
    unsigned CalculateSignature() const override;
    phVector SupportVertex(const phVector& dir) const override;
    int CalculatePlaneIntersection(const phVector& normal, const phVector& point, phVector* contacts) const override;

    const phVector& GetHalfSize() const { return m_size; }
    // SupportVertex without the virtual call, for the contact solver's walks.
    phVector BoxSupport(const phVector& dir) const {
        return phVector(std::signbit(dir.x) ? m_negSize.x : m_size.x, std::signbit(dir.y) ? m_negSize.y : m_size.y,
                        std::signbit(dir.z) ? m_negSize.z : m_size.z, 0.0f);
    }

    // The vertex loops of the six faces, outward.
    static const int kFaces[6][4];
    static int GetInstanceCount() { return s_instanceCount; }

private:
    phVector m_size;       // half sizes, w = 1
    phVector m_negSize;    // their negation, w = 1
    phVector m_corner[8];  // vertex i: -x when bit 0 is set, -y for bit 1, -z for bit 2

    static int s_instanceCount;
    static phConvexSimplexEdge s_edges[24];
};

#endif
