// The pair driver: turns one pair of bodies whose boxes overlap into their
// contact joint. It drops pairs that joints keep apart, looks up the pair's
// material and runs its callbacks, keeps last step's points when the bodies
// rest, otherwise runs the narrow phase (each child of a compound apart),
// thins the points to at most 16 and writes them into the contact joint,
// creating and attaching it on first touch. A pair that yields no point
// leaves its contact alone: the solver drops contacts a step did not refresh.
#ifndef PH_CONTACTS_WORLD_CONTACT_PAIR_H
#define PH_CONTACTS_WORLD_CONTACT_PAIR_H

#include "collision/phContactPoint.h"

class phWorld;
class phBody;
class phContact;
struct phContactMaterial;

// Raw points per pair, and the most a contact joint keeps.
constexpr int kMaxRawContacts = 128;
constexpr int kMaxJointContacts = 16;

void phWorldContactPair(phWorld* world, phBody* body0, phBody* body1);
// Body 0's shape is convex (body 1's convex or a polygon soup).
void phWorldConvexContacts(phWorld* world, phBody* body0, phBody* body1, phContactMaterial* pair);
// Body 0's shape is a compound.
void phWorldCompoundContacts(phWorld* world, phBody* body0, phBody* body1, phContactMaterial* pair);
// How many of the existing contact's points may stand this step (0: build
// new ones); the contact joint between the bodies, or null, goes to contact.
int phWorldGetCachedContactCount(phWorld* world, phBody* body0, phBody* body1, phContact*& contact);
// Refreshes the first count entries of a contact with the pair's properties.
void phWorldReuseContacts(phWorld* world, phContact* contact, phContactMaterial* pair, int count);
// Writes the points into the contact joint (made and attached when null)
// and returns it.
phContact* phWorldUpdateContactJoint(phWorld* world, phContact* contact, phBody* body0, phBody* body1,
                                     phContactMaterial* pair, int count, phContactPoint* points);
// True when a joint between the bodies keeps them from colliding.
bool phWorldJointsKeepApart(phWorld* world, phBody* body0, phBody* body1);
// True when both bodies move and joints join them to each other, directly or
// through other bodies.
bool phWorldJoinedByJoints(phWorld* world, phBody* body0, phBody* body1);

#endif
