// The ball joints of an island closed together: after the bodies are
// integrated, the joints' gaps are closed by one mass-weighted move of all
// their bodies at once, and their pivots' relative velocities stopped by one
// impulse over all of them, each solved over the tree the joints and bodies
// make (in time linear in its size), or whole for a small island whose
// joints close a loop.
#ifndef PH_WORLD_BALL_TREE_H
#define PH_WORLD_BALL_TREE_H

class phSolverBlock;

// Closes the gaps of the island's ball joints (slots 1 to count - 1 hold
// its bodies) and stops their pivots'
// relative velocity (leaving out the joints whose limit rows are on),
// marking every body it moves in `moved` by island slot. The energy the
// stop took is added to giveBack when the island has been quiet long
// enough (see phBallConstraint's quiet time). Returns false when the ball
// joints close a loop of more than 16 joints (having done nothing), when a
// joint's island is not quiet, or when the gaps would not close (having
// narrowed them); the caller then closes them joint by joint.
bool phProjectBallTree(phSolverBlock* block, int count, unsigned char* moved, float& giveBack);

#endif
