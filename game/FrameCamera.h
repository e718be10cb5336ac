// Where the play camera should go for the current state of play: the goal
// values the game step eases toward, and the views that jump at once (the
// near-hole view, a lost ball, the celebration). Run by the frame render
// after it has read the ball.
#ifndef ZIBRO_GAME_FRAMECAMERA_H
#define ZIBRO_GAME_FRAMECAMERA_H

// The ray cast against the hole's collision from p0 to p1: the hit fraction,
// exactly 2 when nothing is hit. Tests replace it.
extern float (*FrameCameraRayCast)(const float* p0, const float* p1);
float HoleCollisionRayCast(const float* p0, const float* p1);

// The camera goals of one frame by PlayState, then the blur goal of the
// detail level.
void UpdateFrameCamera();

#endif
