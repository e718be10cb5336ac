// Placeholder: see phContact.h.
#include "contacts/phContact.h"

#include "world/phWorld.h"

void phContact::Remove(phWorld* world) {
    if (m_poolNode) {
        world->m_activeContacts.Remove(m_poolNode);
        m_poolNode = nullptr;
    }
    world->m_contactPool.Release(this);
}

void phWorldQueueStaleContact(phWorld* world, phContact* contact) { world->m_staleContacts.Append(contact); }

void phWorldDestroyStaleContacts(phWorld* world) {
    while (phList<phContact*>::phListNode* node = world->m_staleContacts.GetFirst()) {
        phContact* contact = node->GetInfo();
        world->m_staleContacts.Remove(node);
        phWorldDestroyJoint(world, contact);
    }
}
