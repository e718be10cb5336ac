// The five 256 by 256 off-screen render targets and the passes over them:
// 0 the scene texture, 1 the blurred scene, 2 the first blur step (mixed with
// the previous blurred scene), 3 the reflection, 4 the copy of the
// reflection that the water programs read. Without framebuffer objects the
// passes draw into the frame buffer and copy into the stand-in images.
#ifndef ZIBRO_RENDER_RENDERTARGETS_H
#define ZIBRO_RENDER_RENDERTARGETS_H

constexpr int kRenderTargetCount = 5;
constexpr int kRenderTargetSize = 256;

struct RenderTarget {
    unsigned framebuffer;
    unsigned colour;  // RGBA texture
    unsigned depth;   // 24-bit depth renderbuffer
};
extern RenderTarget RenderTargets[kRenderTargetCount];

// Makes the five targets; an incomplete one turns framebuffer objects off
// with "FBO unuported !".
void CreateRenderTargets();
// Binds target n and clears its depth (shaders on, detail 1 or more, FBOs).
void BindFramebuffer(int n);
// Binds target n's colour texture on the active unit, or the stand-in image.
void BindSceneTexture(int n);
void BindReflectionTexture(int n);
void BindSceneImage();
// The two blur passes over the scene texture, and the reflection copy.
void BlurSceneTexture();
void CopyReflectionTexture();

#endif
