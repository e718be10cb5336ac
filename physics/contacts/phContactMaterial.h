// Material groups and material pairs. Every body belongs to a material group
// (a small integer); every unordered pair of groups has one record of
// surface properties, switches, user data and contact callbacks, keyed by
// the smaller id plus the larger id shifted left by 16. The same record is
// the entry that a contact joint keeps per contact point.
#ifndef PH_CONTACTS_CONTACT_MATERIAL_H
#define PH_CONTACTS_CONTACT_MATERIAL_H

#include "Dyn.h"
#include "collision/phContactPoint.h"

class phWorld;

struct phContactMaterial : public phContactPoint {
    // Flag bits (m_flags).
    enum : unsigned char {
        kCollidable = 1,
        kFriction0 = 2,
        kFriction1 = 4,
        kTangent0Accel = 8,
        kTangent1Accel = 16,
        kNormalAccel = 32,
        kContinuous = 64,
        kDefaultFlags = 0x47
    };

    // Point 0, the default surface (softness 0.1, elasticity 0.4, static
    // friction 0.9, kinetic 0.5), forces 0, flags 0x47.
    phContactMaterial();

    // Turns the friction directions to t0 and t1 (in the contact plane).
    // The friction forces kept from the last step are re-expressed along the
    // new directions: the directions follow the sliding and so turn from
    // step to step, and a force kept along an old direction would be taken
    // along the new one by the next solve, which starts from those forces.
    void TurnTangents(const phVector& t0, const phVector& t1);

    phVector m_tangent0;
    phVector m_tangent1;
    void* m_userData;
    float m_softness;
    float m_elasticity;
    float m_staticFriction0;
    float m_staticFriction1;
    float m_kineticFriction0;
    float m_kineticFriction1;
    float m_normalForce;
    float m_tangentForce0;
    float m_tangentForce1;
    unsigned char m_flags;
    DynContactEnd m_endCallback;
    DynContactBegin m_beginCallback;
    DynContactProcess m_processCallback;
    DynCompoundChildFilter m_childFilter;
};

inline unsigned phMaterialPairKey(int id0, int id1) {
    unsigned a = static_cast<unsigned>(id0), b = static_cast<unsigned>(id1);
    return a < b ? a + (b << 16) : b + (a << 16);
}

// A new group with its pair to every group so far (itself included).
int phWorldCreateMaterialGroupID(phWorld* world);
int phWorldGetDefaultMaterialGroupID(phWorld* world);
// The pair's record, or null when no pair has that key.
phContactMaterial* phWorldGetMaterialPair(phWorld* world, int id0, int id1);

#endif
