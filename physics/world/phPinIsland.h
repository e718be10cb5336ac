// The hinges and ball joints of an island closed together: after the bodies
// are integrated, one mass-weighted move of all the bodies closes every
// joint's pivot and lines up every hinge's pins, and one impulse over all
// their rows stops the motion the rows forbid.
#ifndef PH_WORLD_PIN_ISLAND_H
#define PH_WORLD_PIN_ISLAND_H

class phSolverBlock;

// For an island (slots 1 to count - 1 hold its bodies) whose joints are
// hinges and ball joints only, at least one a hinge: closes their gaps and
// stops their rows' relative velocity, marking every body it moves in
// `moved` by island slot, and adds the energy the stop took to giveBack
// when no hinge is driven by its callback. Returns false, having done
// nothing, when the island holds another kind of joint, a joint that is not
// swinging freely (struck a moment ago, or a ball joint at its limits), or
// too many rows; and false when the gaps would not close (having narrowed
// them). The caller then closes them joint by joint.
bool phProjectPinIsland(phSolverBlock* block, int count, unsigned char* moved, float& giveBack);

#endif
