// phCollisionConvexModifier: another convex shape seen through a modifier
// matrix, an affine map (rotation, scale, shear, translation) that may change
// at any time. Every query goes to the child through the matrix or its
// inverse. Modifiers are never shared (signature 0).
#ifndef PH_COLLISION_CONVEX_MODIFIER_H
#define PH_COLLISION_CONVEX_MODIFIER_H

#include "collision/phCollision.h"

class phWorld;

class phCollisionConvexModifier : public phConvexCollision {
    PH_DECLARE_TYPE_ID("phCollisionConvexModifier", phConvexCollision)

public:
    // Holds one reference to the child, which must be convex (the factory
    // refuses null shapes and compounds); the matrix starts as the identity.
    phCollisionConvexModifier(phConvexCollision* child, phWorld* world);
    // Releases the child through the world.
    ~phCollisionConvexModifier() override;

    phMatrix ModifierGetMatrix() const override { return m_matrix; }
    // Stores the matrix, its inverse and its determinant (the volume scale).
    // A matrix without an inverse (a flattened axis) keeps its support
    // mapping and box but hits no ray and cuts no section.
    void ModifierSetMatrix(const phMatrix& matrix) override;

    void SetBoundingBox(const phVector&, const phVector&) override {}
    void CalcAABB(const phMatrix& matrix, phVector& p0, phVector& p1) const override;
    // The child's faces through the modifier matrix.
    void DebugCollision(const phBody& body, DynCollisionIterator callback) const override;
    // The normal is carried back by the inverse transpose.
    float RayCast(const phVector& p0, const phVector& p1, phContactPoint& contact,
                  DynWorldRayPrefilterCallback prefilter, const phBody* body, void* userData) const override;
    float GetVolume() const override;
    phVector CalculateVolumeBelowPlane(const phMatrix& matrix, DynGetBuoyancyPlane planeCallback,
                                       void* context) const override;
    unsigned CalculateSignature() const override { return 0; }
    phVector SupportVertex(const phVector& dir) const override;
    int CalculatePlaneIntersection(const phVector& normal, const phVector& point, phVector* contacts) const override;

    phConvexCollision* GetChild() const { return m_child; }
    float GetVolumeScale() const { return m_volumeScale; }
    bool IsSingular() const { return m_singular; }

private:
    phMatrix m_matrix;
    phMatrix m_inverse;
    phWorld* m_world;
    phConvexCollision* m_child;
    float m_volumeScale;
    bool m_singular;
};

#endif
