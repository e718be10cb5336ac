// The ground-shadow texture: a 512 by 512 top-down picture of the hole,
// composed every frame from the hole's baked shadow image, the ball's blob,
// the blobs and light spots that drawers add during the frame, wobbling tree
// shadows and drifting cloud shadows. Course groups sample it on texture
// unit 1.
//
// One convention holds for the composition, the baked images, the tree blobs
// and the texture coordinates of the course: world x runs along the texture's
// s and world z along its t, both over -100..100, so that texture
// coordinate (x / 200 + 0.5, 0.5 - z / 200) samples the pixel
// (2.56 x + 256, 256 - 2.56 z) where a blob at (x, z) is drawn. In the image
// files the top row is z = -100 and the left column x = -100.
#ifndef ZIBRO_RENDER_GROUNDSHADOW_H
#define ZIBRO_RENDER_GROUNDSHADOW_H

#include "game/GameState.h"  // ShadowTextureDirty
#include "render/Texture.h"

constexpr int kShadowTargetSize = 512;
constexpr int kMaxShadowBlobs = 600;

extern unsigned ShadowFramebuffer;
extern unsigned ShadowColorTexture;
extern int ShadowTargetWidth;
extern int ShadowTargetHeight;

extern TextureRecord HoleShadowTexture;
extern TextureRecord WaterLuminanceTexture;
extern TextureRecord BallShadowTexture;
extern TextureRecord BallBlobTexture;
extern TextureRecord CloudsTexture;
extern TextureRecord ParticlesTexture;
extern TextureRecord PlantParticlesTexture;
extern TextureRecord ArtifiTexture;
extern TextureRecord TreeBlobTexture;

// The frame's blob list, in shadow-texture pixels; size > 0 a dark blob of
// that half-size, 0 or less a light spot.
extern float ShadowBlob_U[kMaxShadowBlobs];
extern float ShadowBlob_Y[kMaxShadowBlobs];
extern float ShadowBlob_V[kMaxShadowBlobs];
extern float ShadowBlob_Size[kMaxShadowBlobs];
extern int ShadowBlobCount;

extern float GolferTint[3];

// Shadow-texture pixel of a world point.
inline float ShadowPixelU(float x) { return 2.56f * x + 256; }
inline float ShadowPixelV(float z) { return -2.56f * z + 256; }

// Makes the shadow target (with framebuffer objects), deleting the previous
// one and the copy of the previous baked picture.
void CreateShadowTarget();
// Forgets the targets' names without deleting them (their context is gone).
void ForgetShadowTarget();
// The target, then the hole's baked shadow and water-luminance images.
void LoadHoleShadowTextures(int hole, int theme);
// The seven shared images.
void LoadShadowTextures();
void ComposeMenuShadowTexture();
// The frame's ground shadow: the baked picture, the blobs, the trees and
// the drifting clouds. With a box (x0, y0, x1, y1 in texels, x1 and y1 past
// the last), the clouds are drawn only there: the texels the frame reads
// come out as without it, the others are left without clouds.
void ComposeShadowTexture(const int* cloudBox = nullptr);
// Draws the current composition's clouds over the rest of the box (nullptr:
// the whole target) as the composition would have, in any pass and state,
// which it leaves as found. For what is about to read the shadow where the
// composition's box left the clouds out. Does nothing when the clouds are
// there already.
void ExtendShadowClouds(const int* box);
// Binds the composed picture on the active unit.
void BindShadowTexture();
unsigned GetHoleShadowTexture();
unsigned GetWaterLuminanceTexture();
// Adds a blob to this frame's list; entries past the list's room are dropped.
void AddShadowBlob(float x, float y, float z, float size);

#endif
