// Placeholder: the pair driver that the broad phase hands overlapping body
// pairs to; the contacts task replaces it with contact generation.
#ifndef PH_CONTACTS_WORLD_CONTACT_PAIR_H
#define PH_CONTACTS_WORLD_CONTACT_PAIR_H

class phWorld;
class phBody;

void phWorldContactPair(phWorld* world, phBody* body0, phBody* body1);

#endif
