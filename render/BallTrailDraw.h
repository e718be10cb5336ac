// Drawing the ball's trail and the aim arrow (game/BallTrail.h).
#ifndef ZIBRO_RENDER_BALLTRAILDRAW_H
#define ZIBRO_RENDER_BALLTRAILDRAW_H

// Additive ribbons between the drawn slots of the trail.
void DrawBallTrail();
// The aim arrow at the ball: turned by angle degrees, 0.25 x power long.
void DrawAimArrow(float x, float y, float z, float angle, float power);

#endif
