#include "render/GroundShadow.h"

#include <cstdio>
#include <vector>

#include "game/Ball.h"
#include "game/GameState.h"
#include "game/Hole.h"
#include "game/Maths.h"
#include "game/Play.h"
#include "render/GlExt.h"
#include "render/PlainTexture.h"
#include "render/RenderTargets.h"
#include "render/Shaders.h"

unsigned ShadowFramebuffer = 0;
unsigned ShadowColorTexture = 0;
int ShadowTargetWidth = kShadowTargetSize;
int ShadowTargetHeight = kShadowTargetSize;

TextureRecord HoleShadowTexture;
TextureRecord WaterLuminanceTexture;
TextureRecord BallShadowTexture;
TextureRecord BallBlobTexture;
TextureRecord CloudsTexture;
TextureRecord ParticlesTexture;
TextureRecord PlantParticlesTexture;
TextureRecord ArtifiTexture;
TextureRecord TreeBlobTexture;

float ShadowBlob_U[kMaxShadowBlobs] = {};
float ShadowBlob_Y[kMaxShadowBlobs] = {};
float ShadowBlob_V[kMaxShadowBlobs] = {};
float ShadowBlob_Size[kMaxShadowBlobs] = {};
int ShadowBlobCount = 0;

float GolferTint[3] = {1, 1, 1};

namespace {

// The baked picture is the same in every frame of a hole, so it is drawn
// once into a target of its own and each composition copies it from there
// instead of drawing it again. The copy is kept for the hole's picture it
// was drawn from (the texture name; hole loading and the menu make the
// targets afresh, which forgets it). When some of its pixels fail the alpha
// test, the frame before shows through them and the picture is drawn every
// frame as it was.
struct BakedLayer {
    unsigned framebuffer = 0;
    unsigned texture = 0;
    unsigned source = 0;  // the HoleShadowTexture name drawn into it, 0 none
    bool usable = false;
};
BakedLayer Baked;

// One RGB colour target of the shadow's size; false when incomplete.
bool MakeColourTarget(unsigned* framebuffer, unsigned* texture) {
    glGenFramebuffersEXT(1, framebuffer);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, *framebuffer);
    *texture = CreateClampedTexture(GL_RGB, ShadowTargetWidth);  // square: width = height
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, *texture, 0);
    return glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
}

void DeleteColourTarget(unsigned* framebuffer, unsigned* texture) {
    if (*framebuffer) glDeleteFramebuffersEXT(1, framebuffer);
    if (*texture) glDeleteTextures(1, texture);
    *framebuffer = *texture = 0;
}

// The baked picture of the hole, upright: its top row at z = -100. It
// covers the whole target, so it is written without blending.
void DrawBakedPicture(float size) {
    glBindTexture(GL_TEXTURE_2D, HoleShadowTexture.id);
    glAlphaFunc(GL_GREATER, 0);
    glColor4f(1, 1, 1, 1);
    const GLboolean blending = glIsEnabled(GL_BLEND);
    glDisable(GL_BLEND);
    glBegin(GL_QUADS);
    UprightQuad(0, 0, size, size);
    glEnd();
    if (blending) glEnable(GL_BLEND);
}

// The baked picture drawn over black and over white; equal results mean no
// pixel kept what was under it. Leaves the picture in the baked target.
bool DrawBakedLayerOnce(float size) {
    const int n = kShadowTargetSize;
    std::vector<unsigned char> overBlack(static_cast<size_t>(n) * n * 3), overWhite(overBlack.size());
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    GLint packAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int pass = 0; pass < 2; pass++) {
        const float c = static_cast<float>(pass);
        glClearColor(c, c, c, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        DrawBakedPicture(size);
        glReadPixels(0, 0, n, n, GL_RGB, GL_UNSIGNED_BYTE, pass == 0 ? overBlack.data() : overWhite.data());
    }
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    return overBlack == overWhite;
}

// True when the baked target holds the current hole's picture, drawing it
// there first when the picture is new. Needs the composition's 2D set-up.
bool BakedLayerReady(float size) {
    if (UseFBO != 1 || HoleShadowTexture.id == 0) return false;
    if (Baked.source == HoleShadowTexture.id) return Baked.usable;
    Baked.source = HoleShadowTexture.id;
    Baked.usable = false;
    if (!Baked.framebuffer && !MakeColourTarget(&Baked.framebuffer, &Baked.texture)) {
        DeleteColourTarget(&Baked.framebuffer, &Baked.texture);
        return false;
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, Baked.framebuffer);
    Baked.usable = DrawBakedLayerOnce(size);
    return Baked.usable;
}

}  // namespace

void CreateShadowTarget() {
    if (UseFBO != 1) return;
    // One target serves every hole: the previous one goes first, and with it
    // the copy of the previous hole's baked picture.
    DeleteColourTarget(&ShadowFramebuffer, &ShadowColorTexture);
    DeleteColourTarget(&Baked.framebuffer, &Baked.texture);
    Baked = BakedLayer{};
    if (!MakeColourTarget(&ShadowFramebuffer, &ShadowColorTexture)) std::printf("fbo error \n");
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
}

void ForgetShadowTarget() {
    ShadowFramebuffer = ShadowColorTexture = 0;
    Baked = BakedLayer{};
}

void LoadHoleShadowTextures(int hole, int theme) {
    CreateShadowTarget();
    char path[128];
    std::snprintf(path, sizeof path, "./data/shadows/theme%i/hole%d.tex", theme, hole);
    LoadTexture(&HoleShadowTexture, path, 4);
    std::snprintf(path, sizeof path, "./data/shadows/theme%i/water%dLuminance.tex", theme, hole);
    LoadTexture(&WaterLuminanceTexture, path, 4);
}

void LoadShadowTextures() {
    LoadTexture(&BallShadowTexture, "./data/shadows/ballshadow.jpg", 4);
    LoadTexture(&BallBlobTexture, "./data/shadows/ballblob.png", 4);
    LoadTexture(&CloudsTexture, "./data/shadows/clouds.png", 3);
    LoadTexture(&ParticlesTexture, "./data/shadows/particles.png", 3);
    LoadTexture(&PlantParticlesTexture, "./data/shadows/plantesparticles.png", 3);
    LoadTexture(&ArtifiTexture, "./data/textures/artifi.jpg", 3);
    LoadTexture(&TreeBlobTexture, "./data/shadows/treeblob.png", 4);
}

void ComposeMenuShadowTexture() {
    CreateShadowTarget();
    LoadTexture(&HoleShadowTexture, "./data/shadows/shademenu.tex", 0);
    GolferPosition[0] = GolferPosition[1] = GolferPosition[2] = 0;
    GolferTint[0] = GolferTint[1] = GolferTint[2] = 1;
    ShadowTextureDirty = 1;
    ComposeShadowTexture();
}

void ComposeShadowTexture() {
    const float size = kShadowTargetSize;
    if (UseFBO == 1) {
        if (glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT)
            std::printf("fbo error \n");
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, ShadowFramebuffer);
    }
    glViewport(0, 0, kShadowTargetSize, kShadowTargetSize);
    glDisable(GL_DEPTH_TEST);
    // The flat quads face the viewer, the side the game's culling removes.
    const GLboolean culling = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, size, 0, size, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);

    if (BakedLayerReady(size)) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, Baked.framebuffer);  // read from
        glBindTexture(GL_TEXTURE_2D, ShadowColorTexture);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kShadowTargetSize, kShadowTargetSize);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, ShadowFramebuffer);
    } else {
        if (UseFBO == 1) glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, ShadowFramebuffer);
        DrawBakedPicture(size);
    }
    glAlphaFunc(GL_GREATER, 0);
    glColor4f(1, 1, 1, 1);

    if (ShadowTextureDirty == 1) {
        ShadowTextureDirty = 0;
        GolferTint[0] = GolferTint[1] = GolferTint[2] = 1;
    }

    // The blobs, trees and clouds are plain textured quads.
    const PlainTexturing plain;
    glColor4f(0, 0, 0, 0.6f);
    glBindTexture(GL_TEXTURE_2D, BallBlobTexture.id);
    if (BallBlobOn == 1) {
        glPushMatrix();
        glTranslatef(ShadowPixelU(BallPosition[0]), ShadowPixelV(BallPosition[2]), 0);
        glBegin(GL_QUADS);
        UprightQuad(-2, -1.5f, 1.5f, 2);
        glEnd();
        glPopMatrix();
    }

    glBegin(GL_QUADS);
    for (int i = 0; i < ShadowBlobCount; i++) {
        const float s = ShadowBlob_Size[i];
        if (s > 0)
            glColor4f(0, 0, 0, 0.6f);
        else
            glColor4f(1, 1, 0.6f, 1);
        const float u = ShadowBlob_U[i], v = ShadowBlob_V[i];
        UprightQuad(u - s, v - s, u + s, v + s);
    }
    glEnd();

    // Tree shadows wobble a little in the wind.
    glColor4f(1, 1, 1, 1);
    glBindTexture(GL_TEXTURE_2D, TreeBlobTexture.id);
    glBegin(GL_QUADS);
    const int trees = TreeBlobCount < kMaxTreeBlobs ? TreeBlobCount : kMaxTreeBlobs;
    for (int i = 0; i < trees; i++) {
        const float u = TreeBlob_U[i], v = TreeBlob_V[i], c = TreeBlob_Size[i], h = TreeBlob_Angle[i];
        const float k = 45.0f * i, a = AnimAngle;
        glTexCoord2f(c, 1);
        glVertex2f(u - h + 2 * SinDeg(k + a), v - h + 2 * SinDeg(k - 2 * a));
        glTexCoord2f(c + 0.25f, 1);
        glVertex2f(u + h + 2 * SinDeg(k + 2 * a), v - h + 2 * SinDeg(k + a));
        glTexCoord2f(c + 0.25f, 0);
        glVertex2f(u + h + 2 * SinDeg(k + a), v + h + 2 * SinDeg(k - a));
        glTexCoord2f(c, 0);
        glVertex2f(u - h + 2 * SinDeg(k + 2 * a), v + h + 2 * SinDeg(k - a));
    }
    glEnd();

    glBindTexture(GL_TEXTURE_2D, CloudsTexture.id);
    const float c = CloudShift;
    glBegin(GL_QUADS);
    glTexCoord2f(c, c + 1);
    glVertex2f(0, 0);
    glTexCoord2f(c + 1, c + 1);
    glVertex2f(size, 0);
    glTexCoord2f(c + 1, c);
    glVertex2f(size, size);
    glTexCoord2f(c, c);
    glVertex2f(0, size);
    glEnd();

    if (UseFBO != 1) {
        glBindTexture(GL_TEXTURE_2D, BallShadowTexture.id);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kShadowTargetSize, kShadowTargetSize);
    } else {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    }
    glColor4f(1, 1, 1, 1);
    glAlphaFunc(GL_GREATER, 0.6f);
    glEnable(GL_DEPTH_TEST);
    if (culling) glEnable(GL_CULL_FACE);
    ShadowBlobCount = 0;
}

void BindShadowTexture() {
    glBindTexture(GL_TEXTURE_2D, UseFBO == 1 ? ShadowColorTexture : BallShadowTexture.id);
}

unsigned GetHoleShadowTexture() { return HoleShadowTexture.id; }

unsigned GetWaterLuminanceTexture() { return WaterLuminanceTexture.id; }

void AddShadowBlob(float x, float y, float z, float size) {
    if (ShadowBlobCount >= kMaxShadowBlobs) return;
    const int i = ShadowBlobCount++;
    ShadowBlob_U[i] = ShadowPixelU(x);
    ShadowBlob_Y[i] = y;
    ShadowBlob_V[i] = ShadowPixelV(z);
    ShadowBlob_Size[i] = size;
}
