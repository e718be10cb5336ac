// phCollisionNull: the empty shape. A body with it takes part in the world
// (it moves, its callbacks run) but touches nothing: the narrow phase skips
// it, rays pass through it, it has no volume and its box is the single
// point at its placement.
#ifndef PH_COLLISION_NULL_H
#define PH_COLLISION_NULL_H

#include "collision/phCollision.h"

class phCollisionNull : public phConvexCollision {
    PH_DECLARE_TYPE_ID("phCollisionNull", phConvexCollision)

public:
    explicit phCollisionNull(unsigned signature) : phConvexCollision(signature, phGetIdentityMatrix(), kNull) {}

    void SetBoundingBox(const phVector&, const phVector&) override {}
    void CalcAABB(const phMatrix& matrix, phVector& p0, phVector& p1) const override {
        p0 = phVector(matrix.m_posit.x, matrix.m_posit.y, matrix.m_posit.z, 1.0f);
        p1 = p0;
    }
    void DebugCollision(const phBody&, DynCollisionIterator) const override {}
    float RayCast(const phVector&, const phVector&, phContactPoint&, DynWorldRayPrefilterCallback, const phBody*,
                  void*) const override {
        return 1.2f;
    }
    float GetVolume() const override { return 0.0f; }
    void CalculateInertia(phVector& inertia, phVector& origin) const override {
        inertia.x = inertia.y = inertia.z = 0.0f;
        origin.x = origin.y = origin.z = 0.0f;
    }
    phVector CalculateVolumeBelowPlane(const phMatrix&, DynGetBuoyancyPlane, void*) const override {
        return phVector(0.0f, 0.0f, 0.0f, 0.0f);
    }
    unsigned CalculateSignature() const override { return m_signature; }
    // Never asked by the narrow phase, which skips null shapes.
    phVector SupportVertex(const phVector&) const override { return phVector(0.0f, 0.0f, 0.0f, 0.0f); }
    int CalculatePlaneIntersection(const phVector&, const phVector&, phVector*) const override { return 0; }
};

#endif
