// The four 256 by 256 off-screen render targets and the passes over them:
// 0 the scene texture, 1 the blurred scene, 2 the first blur step (mixed with
// the previous blurred scene), 3 the reflection, which the water programs
// read. Without framebuffer objects the passes draw into the frame buffer
// and copy into the stand-in images.
#ifndef ZIBRO_RENDER_RENDERTARGETS_H
#define ZIBRO_RENDER_RENDERTARGETS_H

constexpr int kRenderTargetCount = 4;
constexpr int kRenderTargetSize = 256;

struct RenderTarget {
    unsigned framebuffer;
    unsigned colour;  // RGBA texture
    unsigned depth;   // 24-bit depth renderbuffer
};
extern RenderTarget RenderTargets[kRenderTargetCount];

// The corners of a 2D quad from (x0, y0) to (x1, y1) inside glBegin(GL_QUADS),
// texture (0, 1) at (x0, y0) and (1, 0) at (x1, y1): a picture read from the
// bottom row up, as render targets and the shadow composition draw them.
void UprightQuad(float x0, float y0, float x1, float y1);
// A square texture of the format, linear and clamped, without pixels: the
// colour of an off-screen target.
unsigned CreateClampedTexture(int format, int size);
// Forgets the names of the off-screen targets, the ground-shadow target and
// the programs once their GL context is gone, so that nothing deletes them
// later in a new context that has given the same numbers to new objects.
void ForgetRenderTargets();
// Makes the four targets; an incomplete one turns framebuffer objects off
// with "FBO unuported !".
void CreateRenderTargets();
// Binds target n and clears its depth (shaders on, detail 1 or more, FBOs).
void BindFramebuffer(int n);
// Binds target n's colour texture on the active unit, or the stand-in image.
void BindSceneTexture(int n);
void BindReflectionTexture(int n);
void BindSceneImage();
// The two blur passes over the scene texture. The
// first blur step mixes in the previous blurred scene (a light trail),
// except after RestartSceneTrail: then the trail starts from this scene.
// The first step turns the picture upside down, the second back.
// `rows`: the lowest rows of the blurred scene that anything reads. Fewer
// than all, and without a trail to carry the others into later frames, the
// steps draw only those and the rows they read, and the next blur starts
// its trail afresh.
void BlurSceneTexture(int rows = kRenderTargetSize);
// The lowest rows of the scene texture that the blur reads for the lowest
// `rows` rows of the blurred scene: the vertical step reads 5 rows beside
// each, and 3 more are kept as a margin.
constexpr int SceneRowsForBlurredRows(int rows) { return rows + 8 < kRenderTargetSize ? rows + 8 : kRenderTargetSize; }
// Called when a scene-texture pass is left out: the blurred scene in the
// targets is of an older frame, and the next blur does not mix it in.
void RestartSceneTrail();
// Whether the targets' blurred scene is of an older frame (a pass was left
// out since the last blur).
bool SceneTrailRestarts();
// Ends the reflection pass, in the targets' 2D screen with the reflection
// bound on unit 0: without framebuffer objects its corner of the frame
// buffer is copied into the stand-in image; with them the water reads the
// reflection's target itself.
void CopyReflectionTexture();

#endif
