// The active set: freezing and waking single bodies. (The island
// collection and the at-rest pass of the dynamics step belong with the
// solver.)
#include "world/phWorld.h"

void phWorldFreezeBody(phWorld* world, phBody* body) {
    if (!body->m_activeNode) return;
    world->m_activeBodies.Remove(body->m_activeNode);
    body->m_activeNode = nullptr;
    if (body->m_activationCallback && (body->m_flags & phBody::kActive)) body->m_activationCallback(body->GetHandle(), 0);
    body->m_flags &= static_cast<unsigned char>(~phBody::kActive);
}

void phWorldUnfreezeBody(phWorld* world, phBody* body) {
    if (body->m_activeNode) return;
    bool existed;
    body->m_activeNode = world->m_activeBodies.Insert(body, body, existed);
    if (body->m_activationCallback && !(body->m_flags & phBody::kActive)) body->m_activationCallback(body->GetHandle(), 1);
    body->m_flags |= phBody::kActive;
}
