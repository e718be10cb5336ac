// What every hole has: the water surface, the balls, the golfer placed at its
// position and turned by the aim with its fur shells, plus the picture shown
// while assets load and the physics debug view.
#ifndef ZIBRO_RENDER_SCENEPARTS_H
#define ZIBRO_RENDER_SCENEPARTS_H

#include "Dyn.h"
#include "render/Texture.h"

extern TextureRecord WaitTexture;  // "./data/interface/wait.jpg"

// Mode 0 the main pass, 1 the scene-texture pass.
void DrawWater(int mode);
// The current player's ball at the current matrix.
void DrawBallModel();
// The object slot of the current player's ball, 0 none.
int CurrentBallSlot();
// The balls the other players left on the course.
void DrawOtherBalls();
void DrawGolferFur();
// Mode 1 in the main pass (animation step, program, shadow blob); other
// modes draw the golfer as it stands.
void DrawPlayerGolfer(int mode);
// Shows the wait picture before a long load.
void ShowWaitScreen();
// Outlines every collision polygon of the physics world.
void DrawPhysicsDebug();
void DrawBodyCollision(const DynBody* body);
void DrawCollisionPolygon(const DynBody* body, int vertexCount, const float* vertices, int faceId);

// A horizontal square of half-size `half` at height y, its corners (x, z) =
// (-half, half), (half, half), (half, -half), (-half, -half) with the
// texture coordinates uv in that order.
void LevelQuad(float half, float y, const float uv[4][2]);

// The rules behind the drawers, without GL.
// The object slot of a ball colour (1 slot 10, 2 to 6 slots 12 to 16), 0 none.
int BallSlotOfColour(int colour);
// The program DrawWater binds (0 none) for the mode, photo request and detail.
int WaterProgram(int mode, int holeEndScreen, int details);
// The fur shells DrawGolferFur draws, in order; returns their count.
int FurShells(int holeEndScreen, float eyeDistance, float* sizes);

#endif
