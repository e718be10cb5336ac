// phTireCollision: the shape of one vehicle tire, a unit chamfered cylinder
// (radius 1, width 1, axle along x) stretched by (width, radius, radius).
// The vehicle places it as a child of the chassis compound, moves it every
// step by its offset matrix, and keeps in it the contacts collected for the
// tire that step. Its mass properties and signature are the unit shape's:
// the chassis's mass matrix is the caller's, and tires are never shared.
#ifndef PH_COLLISION_TIRE_COLLISION_H
#define PH_COLLISION_TIRE_COLLISION_H

#include "collision/phCollisionChamferCylinder.h"

class phBody;
class phWorld;
struct phContactMaterial;
struct phContactPoint;
struct phTireRecord;

// One contact handed to the vehicle's solver: body 0 is the other body,
// body 1 the chassis; the normal is the direction the tire pushes along
// (w: the sort key).
struct phTireContact {
    phBody* m_body0;
    const phCollision* m_collision0;
    phBody* m_body1;
    const phCollision* m_collision1;
    phVector m_position;
    phVector m_normal;
    float m_staticFriction0;
    float m_staticFriction1;
    float m_kineticFriction0;
    float m_kineticFriction1;
    float m_penetration;
};

class phTireCollision : public phCollisionChamferCylinder {
public:
    enum { kMaxContacts = 6 };

    // Width and radius must be positive and finite (the caller checks).
    phTireCollision(phWorld* world, phTireRecord* tire, float width, float radius, const phMatrix& tireMatrix,
                    unsigned userId);
    ~phTireCollision() override;

    // Sets the offset matrix, keeping the tire and offset flags.
    void SetTireMatrix(const phMatrix& matrix);

    void CalcAABB(const phMatrix& matrix, phVector& p0, phVector& p1) const override;
    void DebugCollision(const phBody& body, DynCollisionIterator callback) const override;
    // The hit fraction of the unit shape (the same under scale); the normal
    // is turned back into the scaled shape's normal.
    float RayCast(const phVector& p0, const phVector& p1, phContactPoint& contact,
                  DynWorldRayPrefilterCallback prefilter, const phBody* body, void* userData) const override;
    phVector SupportVertex(const phVector& dir) const override;
    int CalculatePlaneIntersection(const phVector& normal, const phVector& point, phVector* contacts) const override;

    const phVector& GetScale() const { return m_scale; }

private:
    // While the unit shape's own queries run they may ask for support
    // points: those must be the unit shape's too.
    struct UnitScope {
        explicit UnitScope(const phTireCollision* tire) : m_tire(tire) { m_tire->m_unitDepth++; }
        ~UnitScope() { m_tire->m_unitDepth--; }
        const phTireCollision* m_tire;
    };
    mutable int m_unitDepth = 0;

public:
    phVector m_scale;     // (width, radius, radius)
    phVector m_invScale;  // its reciprocals
    phWorld* m_world;
    float m_innerRadius2;  // (0.75 radius)^2
    int m_contactCount;
    int m_selectedCount;
    int m_pairCount;
    phTireContact m_contacts[kMaxContacts];
    const void* m_pairs[kMaxContacts][4];  // body 0, collision 0, body 1, collision 1
    phContactMaterial* m_selected[kMaxContacts];
    phTireRecord* m_tire;
};

#endif
