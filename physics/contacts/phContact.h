// phContact: the joint the engine keeps between two bodies whose shapes
// touch, one per touching pair. It holds one material entry per contact
// point (a copy of the pair's surface properties plus the point), in the
// order the pair driver last accepted them, newest first; the first
// m_rowCount entries give rows. Each such point gives a non-penetration row
// along its normal and up to two friction rows along its tangents.
//
// Contacts come from the world's contact pool. One that a step did not
// refresh is queued as stale by the solver and handed back to the pool at
// the end of that step.
#ifndef PH_CONTACTS_CONTACT_H
#define PH_CONTACTS_CONTACT_H

#include "contacts/phContactMaterial.h"
#include "core/phConstraint.h"
#include "core/phList.h"

class phContact : public phConstraint, public phList<phContactMaterial> {
public:
    typedef phList<phContactMaterial>::phListNode EntryNode;

    // Friction rows switch from static to kinetic bounds above this tangent
    // speed; a normal speed above kBounceSpeed bounces.
    static constexpr float kSlideSpeed = 0.3f;
    // Tangent speeds above this slip; a point slower than this is still, and
    // its friction directions follow its pair's last friction force.
    static constexpr float kCreepSpeed = 0.001f;
    static constexpr float kBounceSpeed = 0.001f;
    // The position correction acts on at most this much penetration.
    static constexpr float kMaxCorrection = 0.5f;

    phContact() {}
    using phList<phContactMaterial>::Remove;
    ~phContact() override { RemoveAll(); }

    // Contacts keep no destructor callback.
    void SetDestructorCallback(phConstraintDestructorCallback) override {}
    // Releases the entries, leaves the active list, waits on the pool's free
    // list.
    void Remove(phWorld* world) override;
    // Rows 0 to n - 1 are the normal rows of the counted points in list
    // order; the friction rows follow in point order (tangent 0 before
    // tangent 1). Returns the number of rows.
    int BuildJacobianRows(phJointRowParams& params) override;
    // The rows of one point: its normal row at normalIndex, its friction rows
    // from frictionIndex on (advanced past them).
    void BuildContactPointRows(phJointRowParams& params, phContactMaterial& entry, int normalIndex,
                               int& frictionIndex) const;

    // The contact's node in the world's active list.
    phList<phContact*>::phListNode* m_poolNode = nullptr;
    // The world's step mark at the last refresh; the solver queues a contact
    // whose stamp differs from the running step's as stale.
    long long m_refreshStamp = 0;
    // Points that give rows, counted from the first entry.
    int m_rowCount = 0;
    // 1 when the two bodies are joined to each other through joints, found
    // as the contact is made and again at a refresh after any joint was
    // made or destroyed (the world's joint generation it was found at).
    unsigned char m_joined = 0;
    unsigned m_joinedGeneration = 0;
    // For joined bodies, the overlap their joints hold them in: the deepest
    // point's penetration as the contact was made while they were joined,
    // on the step after they were built in each other (zero otherwise, and
    // for good once a refresh finds them not joined). Only overlap beyond
    // it is pushed out, and only while m_joined (see PointRows).
    float m_heldPenetration = 0.0f;
    // The pair's surface as a refresh that kept the points last wrote it
    // into the first m_count of them, with no callback shown the points
    // since: valid while m_surfaceStamp equals m_refreshStamp (any other
    // refresh of the points sets it to -1). A pair that keeps its surface
    // then has nothing to write into them again.
    struct Surface {
        void* m_userData;
        float m_values[6];         // softness, elasticity, static and kinetic frictions
        unsigned char m_switches;  // the pair's flag bits 0 to 2
        int m_count;
    };
    Surface m_surface;
    long long m_surfaceStamp = -1;
};

// A contact from the world's pool, on the active list, as a fresh joint of
// the contact kind (3 rows at most, the bodies collide, stamp and rows 0).
// The caller sets the bodies and attaches it.
phContact* phWorldCreateContact(phWorld* world);
// Queues a contact that the step did not refresh; destroys the queue.
void phWorldQueueStaleContact(phWorld* world, phContact* contact);
void phWorldDestroyStaleContacts(phWorld* world);

#endif
