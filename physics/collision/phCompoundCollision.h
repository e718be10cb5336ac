// phCompoundCollision: several convex shapes as one body shape. Each child
// keeps its own offset matrix, which places it in the compound. The
// compound answers the shape queries through its children and keeps, per
// child, the child's world matrix and world box from the last box query; the
// pair driver works on the children with them. That cache makes a compound
// belong to one body: the game makes one compound per body.
#ifndef PH_COLLISION_COMPOUND_COLLISION_H
#define PH_COLLISION_COMPOUND_COLLISION_H

#include "collision/phCollision.h"

class phWorld;

class phCompoundCollision : public phCollision {
    PH_DECLARE_TYPE_ID("phCompoundCollision", phCollision)

public:
    // Takes a reference to each child. Children must be convex and not
    // null shapes (the narrow phase has nothing else to run on a child);
    // others are left out with a message.
    phCompoundCollision(int count, phCollision* const children[], phWorld* world);
    // Releases every child through the world.
    ~phCompoundCollision() override;

    // Whether a shape can be a child.
    static bool IsValidChild(const phCollision* shape);

    // Appends a child (the capacity doubles, at least to one slot). A shape
    // that cannot be a child is refused.
    void AddCollision(phCollision* child);
    // Removes the first slot holding the child (the last child moves into
    // it); a shape that is not a child changes nothing.
    void RemoveCollision(phCollision* child);

    void SetBoundingBox(const phVector&, const phVector&) override {}
    // Contains the compound's origin; caches each child's world matrix and
    // box.
    void CalcAABB(const phMatrix& matrix, phVector& p0, phVector& p1) const override;
    void DebugCollision(const phBody& body, DynCollisionIterator callback) const override;
    // The nearest child hit (the normal in the compound's frame).
    float RayCast(const phVector& p0, const phVector& p1, phContactPoint& contact,
                  DynWorldRayPrefilterCallback prefilter, const phBody* body, void* userData) const override;
    float GetVolume() const override;
    void CalculateInertia(phVector& inertia, phVector& origin) const override;
    // Through each child's cached world matrix (the matrix argument is not
    // used).
    phVector CalculateVolumeBelowPlane(const phMatrix& matrix, DynGetBuoyancyPlane planeCallback,
                                       void* context) const override;
    unsigned CalculateSignature() const override { return 0; }

    int GetCount() const { return m_count; }
    int GetCapacity() const { return m_capacity; }
    phCollision* GetChild(int i) const { return m_children[i]; }
    const phMatrix& GetChildMatrix(int i) const { return m_matrices[i]; }
    const phVector& GetChildBoxMin(int i) const { return m_boxes[2 * i]; }
    const phVector& GetChildBoxMax(int i) const { return m_boxes[2 * i + 1]; }
    // The child's cached box, writable (the body widens it for continuous
    // collision).
    phVector* GetChildBox(int i) { return &m_boxes[2 * i]; }

private:
    // A block for `capacity` slots holding the existing children's slots.
    void Reallocate(int capacity);

    int m_count;
    int m_capacity;
    phVector* m_boxes;  // two per slot: world box minimum and maximum
    phWorld* m_world;
    phCollision** m_children;
    // Matrices, boxes and child pointers of all slots share this block.
    phMatrix* m_matrices;
};

#endif
