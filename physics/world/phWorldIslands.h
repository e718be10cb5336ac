// Islands, freezing and waking: the joint-island collection, the at-rest
// pass that integrates an island's bodies and decides whether the island may
// sleep, and putting a solved island to sleep. (Freezing and unfreezing one
// body are declared with the world.)
#ifndef PH_WORLD_WORLD_ISLANDS_H
#define PH_WORLD_WORLD_ISLANDS_H

class phWorld;
class phConstraint;
class phSolverBlock;

// The joints reachable from the start joint through dynamic bodies (static
// bodies do not spread the island), depth first, at most max of them;
// returns how many were written. Every visit mark is cleared again.
int phWorldCollectJointIsland(phWorld* world, phConstraint* start, phConstraint** out, int max);

// The at-rest pass over slots 1 to count - 1 of the block (slot 1 the
// root): bodies at rest whose accelerations stay under their limits keep
// still, the others are integrated over the step and tested; every body is
// stamped as visited and woken; members other than the root leave the
// active set. True when the whole island may go to sleep.
bool phWorldIntegrateIsland(phSolverBlock* block, int count, float timestep);
// The same, with each body's transform callback held back while it moves
// (the intermediate sub-steps of a vehicle island).
bool phWorldIntegrateIslandSubStep(phSolverBlock* block, int count, float timestep);

// Puts the island of slots 1 to count - 1 to sleep: active bits cleared and
// activation callbacks told 0 in slot order, then the root leaves the active
// set when it allows auto-freeze.
void phWorldFreezeIsland(phSolverBlock* block, int count);

// The scale k of an island of b bodies: 0.2 x 1.1^b, and 1 from 17 bodies on
// (the speed limits are scaled by k, the acceleration limits by 12 k).
float phWorldIslandRestScale(int bodies);

#endif
