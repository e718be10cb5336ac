/*
 * Sets up contact materials and the world's table of them, one entry per pair of material groups.
 * Creating a group adds its pairs with each lower id and with itself, and lookups then go by a key
 * built from the two ids. Separately, a contact's friction forces can be carried over to new
 * tangents.
 */
#include "contacts/phContactMaterial.h"

#include "world/phWorld.h"

phContactMaterial::phContactMaterial()
    : m_point(0.0f, 0.0f, 0.0f, 0.0f),
      m_normal(0.0f, 0.0f, 0.0f, 0.0f),
      m_tangent0(0.0f, 0.0f, 0.0f, 0.0f),
      m_tangent1(0.0f, 0.0f, 0.0f, 0.0f),
      m_penetration(0.0f),
      m_softness(0.1f),
      m_elasticity(0.4f),
      m_staticFriction0(0.9f),
      m_staticFriction1(0.9f),
      m_kineticFriction0(0.5f),
      m_kineticFriction1(0.5f),
      m_normalForce(0.0f),
      m_tangentForce0(0.0f),
      m_tangentForce1(0.0f),
      m_flags(kDefaultFlags),
      m_localPoint0(0.0f, 0.0f, 0.0f, 0.0f),
      m_localPoint1(0.0f, 0.0f, 0.0f, 0.0f),
      m_body0(nullptr),
      m_body1(nullptr),
      m_collision0(nullptr),
      m_collision1(nullptr),
      m_faceAttribute(0),
      m_userData(nullptr),
      m_endCallback(nullptr),
      m_beginCallback(nullptr),
      m_processCallback(nullptr),
      m_childFilter(nullptr) {}

void phContactMaterial::TurnTangents(const phVector& t0, const phVector& t1) {
    // Summed along the old tangents before they are overwritten, then split along the new ones.
    // Forces 3 and 4 along x and y, turned to t0 = y and t1 = -x, become 4 and -3.
    const phVector friction = m_tangent0.Scale(m_tangentForce0) + m_tangent1.Scale(m_tangentForce1);
    m_tangent0 = t0;
    m_tangent1 = t1;
    m_tangentForce0 = friction.Dot(t0);
    m_tangentForce1 = friction.Dot(t1);
}

int phWorldCreateMaterialGroupID(phWorld* world) {
    int id = world->m_materialGroupCount;
    world->m_materialGroupCount = id + 1;
    // The larger id sits in the upper 16 bits: group 2 adds keys 0x20000, 0x20001 and 0x20002.
    for (int g = 0; g <= id; g++) {
        bool existed;
        world->m_materialPairs.Insert(phContactMaterial(), static_cast<unsigned>(g) + (static_cast<unsigned>(id) << 16),
                                      existed);
    }
    return id;
}

int phWorldGetDefaultMaterialGroupID(phWorld* world) { return world->m_defaultGroupId; }

phContactMaterial* phWorldGetMaterialPair(phWorld* world, int id0, int id1) {
    phTree<phContactMaterial, unsigned>::phTreeNode* node = world->m_materialPairs.Find(phMaterialPairKey(id0, id1));
    return node ? &node->GetInfo() : nullptr;
}
