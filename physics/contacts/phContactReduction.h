// Thinning of raw contact points: a body pair's narrow phase may give up to
// 128 points, a contact joint keeps at most 16. The reduction drops points
// that crowd others (sweeping along x, widening its reach until enough are
// gone); the pruning also merges points closer than 0.005.
#ifndef PH_CONTACTS_CONTACT_REDUCTION_H
#define PH_CONTACTS_CONTACT_REDUCTION_H

#include "collision/phContactPoint.h"

class phWorld;

// Removes count - maxCount points (points that are not finite go first),
// keeping the order of the rest; returns the new count (maxCount, or fewer
// when fewer finite points were given, 0 for a maxCount below 1).
int phWorldReduceContacts(phWorld* world, int count, phContactPoint* points, int maxCount, float tolerance);
// Up to 8 points: near duplicates go, the last point taking the place of
// each. More: reduced to maxCount, then near duplicates go in x order.
int phWorldPruneContacts(phWorld* world, int count, phContactPoint* points, int maxCount);

#endif
