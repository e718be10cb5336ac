// The convex narrow phase: the raw contact points of one body pair whose
// boxes overlap. Sphere against sphere and box against sphere have closed
// forms; box pairs, capsule pairs and a capsule against a box find the
// overlap's direction in closed form and take the contact solver's
// sections for the points; every other convex pair goes through the
// contact solver, and a convex shape against a polygon mesh is taken face
// by face. Bodies flagged
// for continuous collision get a time-of-impact search instead.
//
// Every routine writes phContactPoint records whose normal points from body
// 1 towards body 0, with the bodies in the order the entry was given.
#ifndef PH_CONTACTS_NARROW_PHASE_H
#define PH_CONTACTS_NARROW_PHASE_H

#include "collision/phContactPoint.h"
#include "contacts/phMeshAxisMemory.h"
#include "core/phMatrix.h"
#include "core/phVector.h"

class phWorld;
class phBody;
class phCollision;

// Box pairs take the closed form of separating axes when set (the default);
// cleared, they take the general path like any other convex pair, for
// comparing the two in one program.
extern bool g_phBoxBoxClosedForm;
// The same for capsule pairs and a capsule against a box (the closest
// points of their segments and the segment's overlap with the box).
extern bool g_phCapsuleClosedForm;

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

// A capsule, cylinder, cone or chamfer cylinder (the shapes about their
// local x axis) against a plane is symmetric about the plane through its
// axis and the plane's normal, and so is its true contact patch: a rim or
// an end landing touches at one point of that plane, a side lies along a
// line in it. The contact solver sees these shapes faceted and cuts them
// midway through the overlap, so a rim landing gave a chord either side of
// that plane, the solver pressed one end of it, and the shape spun about
// its axis and rolled away from where it landed. Each contact (flag 0 in
// `skip`, when given) is moved across the axis, within its plane, onto
// that plane; normals within 5 degrees of the axis (a base standing on
// the plane) are left as they are.
bool phIsAxialRoundShape(const phCollision* shape);
void phCentreOnAxisPlane(const phMatrix& shapeMatrix, int count, phContactPoint* contacts,
                         const unsigned char* skip = nullptr);

#endif
