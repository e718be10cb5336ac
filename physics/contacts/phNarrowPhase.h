// The convex narrow phase: the raw contact points of one body pair whose
// boxes overlap. Sphere against sphere and box against sphere have closed
// forms; every other convex pair goes through the contact solver, and a
// convex shape against a polygon mesh is taken face by face. Bodies flagged
// for continuous collision get a time-of-impact search instead.
//
// Every routine writes phContactPoint records whose normal points from body
// 1 towards body 0, with the bodies in the order the entry was given.
#ifndef PH_CONTACTS_NARROW_PHASE_H
#define PH_CONTACTS_NARROW_PHASE_H

#include "collision/phContactPoint.h"
#include "contacts/phMeshAxisMemory.h"
#include "core/phVector.h"

class phWorld;
class phBody;

// Two convex shapes: at most 16 points. timeOfImpact is in-out: in, the
// step's time (the continuous path's limit); out, 0 when the shapes touch
// now, else the time of the first impact.
int phWorldCalculateConvexContacts(phWorld* world, float& timeOfImpact, phBody* body0, phBody* body1,
                                   phContactPoint* contacts);
// A convex body against a polygon-soup body (the convex body first). The
// memory, when given, is read and updated; it changes how much work the
// query does, not its result.
int phWorldCalculateMeshContacts(phWorld* world, float& timeOfImpact, phBody* convexBody, phBody* meshBody,
                                 phContactPoint* contacts, int maxContacts, phMeshAxisMemory* memory = nullptr);
// Closest points of two separated convex shapes (world space) and the unit
// direction from body 0's shape to body 1's; 0 when they overlap or the
// search fails.
int phWorldCalculateClosestPoints(phWorld* world, phBody* body0, phBody* body1, phTriplex& point0, phTriplex& point1,
                                  phTriplex& normal);
// Mesh contacts on an edge or corner (flag 1) within 0.2 of a face contact
// (flag 0) go; returns the new count.
int phWorldPruneEdgeContacts(phWorld* world, int count, phContactPoint* contacts, unsigned char* edgeFlags);

#endif
