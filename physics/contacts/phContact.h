// Placeholder: the contact joint as far as the world's contact pool and
// lists need it (its kind, pooled release, the stale-contact queue); the
// contacts task replaces it with the contact points and their rows.
#ifndef PH_CONTACTS_CONTACT_H
#define PH_CONTACTS_CONTACT_H

#include "core/phConstraint.h"
#include "core/phList.h"

class phContact : public phConstraint {
public:
    void SetDestructorCallback(phConstraintDestructorCallback) override {}
    void Remove(phWorld* world) override;
    int BuildJacobianRows(phJointRowParams&) override { return 0; }

    phList<phContact*>::phListNode* m_poolNode = nullptr;
    long long m_refreshStamp = 0;
    int m_rowCount = 0;
};

// Queues a contact that the step did not refresh; destroys the queue.
void phWorldQueueStaleContact(phWorld* world, phContact* contact);
void phWorldDestroyStaleContacts(phWorld* world);

#endif
