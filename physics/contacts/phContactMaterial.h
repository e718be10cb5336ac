// Material groups and material pairs. Every body belongs to a material group
// (a small integer); every unordered pair of groups has one record of
// surface properties, switches, user data and contact callbacks, keyed by
// the smaller id plus the larger id shifted left by 16. The same record is
// the entry that a contact joint keeps per contact point.
#ifndef PH_CONTACTS_CONTACT_MATERIAL_H
#define PH_CONTACTS_CONTACT_MATERIAL_H

#include "Dyn.h"
#include "collision/phContactPoint.h"

#include <cstddef>

class phWorld;

// The fields of a raw contact point (phContactPoint) come with their own
// names, in an order of their own: a contact keeps an entry per point in a
// list, and the pile's row building, its reuse of last step's points and
// its force write-back reach thousands of entries a step, each a separate
// block out of the caches. What those passes read comes first, right after
// the list node's links; what only the contact update, the callbacks and
// the queries read comes last.
struct phContactMaterial {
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

    // Read by every row build.
    phVector m_point;   // world space
    phVector m_normal;  // unit, w = 1; points from body 1 towards body 0
    phVector m_tangent0;
    phVector m_tangent1;
    float m_penetration;  // never negative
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
    // Read by the reuse of last step's points.
    phVector m_localPoint0;  // the point in body 0's frame
    phVector m_localPoint1;  // the same in body 1's frame
    // The rest.
    phBody* m_body0;
    phBody* m_body1;
    const phCollision* m_collision0;
    const phCollision* m_collision1;
    long long m_faceAttribute;
    void* m_userData;
    DynContactEnd m_endCallback;
    DynContactBegin m_beginCallback;
    DynContactProcess m_processCallback;
    DynCompoundChildFilter m_childFilter;
};

// The bytes of an entry that a contact's row build reads (from its start).
constexpr unsigned kContactMaterialRowBytes = offsetof(phContactMaterial, m_localPoint0);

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
