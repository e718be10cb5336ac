#include "render/GroundShadow.h"

#include <algorithm>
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

// The target's 2D screen: its viewport, one unit a texel, nothing culled
// (the flat quads face the viewer, the side the game's culling removes) and
// no depth test.
void ShadowTargetScreen() {
    const float size = kShadowTargetSize;
    glViewport(0, 0, kShadowTargetSize, kShadowTargetSize);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, size, 0, size, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Where the clouds of the current composition lie (x0, y0, x1, y1 in
// texels, past the last) and what they were blended with, for
// ExtendShadowClouds to draw more of the same layer.
struct CloudLayer {
    int box[4] = {0, 0, kShadowTargetSize, kShadowTargetSize};
    float shift = 0;
    GLboolean blend = GL_FALSE, alphaTest = GL_FALSE;
    GLint blendSource = GL_ONE, blendDestination = GL_ZERO;
};
CloudLayer Clouds;

void ReadCloudBlending(CloudLayer* layer) {
    layer->blend = glIsEnabled(GL_BLEND);
    layer->alphaTest = glIsEnabled(GL_ALPHA_TEST);
    glGetIntegerv(GL_BLEND_SRC, &layer->blendSource);
    glGetIntegerv(GL_BLEND_DST, &layer->blendDestination);
}

// The cloud texture over the whole target, drifted by shift.
void DrawCloudQuad(float size, float c) {
    glBindTexture(GL_TEXTURE_2D, CloudsTexture.id);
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
}

// The cloud quad within a box, by the scissor: the pixels, coordinates and
// filtering stay those of the whole quad. Needs the scissor test on.
void DrawCloudsIn(int x0, int y0, int x1, int y1, float size, float c) {
    if (x1 <= x0 || y1 <= y0) return;
    glScissor(x0, y0, x1 - x0, y1 - y0);
    DrawCloudQuad(size, c);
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

void ComposeShadowTexture(const int* cloudBox) {
    const float size = kShadowTargetSize;
    if (UseFBO == 1) {
        if (glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT) std::printf("fbo error \n");
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, ShadowFramebuffer);
    }
    const GLboolean culling = glIsEnabled(GL_CULL_FACE);
    ShadowTargetScreen();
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

    // The cloud layer covers the whole target and is most of the work. With
    // a box, and the plain program (which ExtendShadowClouds can bind again
    // to draw more of it), only the box gets it.
    Clouds = CloudLayer{};
    Clouds.shift = CloudShift;
    ReadCloudBlending(&Clouds);
    if (cloudBox && plain.active() && UseFBO == 1) {
        for (int k = 0; k < 4; k++) Clouds.box[k] = cloudBox[k];
        const GLboolean scissoring = glIsEnabled(GL_SCISSOR_TEST);
        GLint scissorBox[4] = {};
        glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
        glEnable(GL_SCISSOR_TEST);
        DrawCloudsIn(cloudBox[0], cloudBox[1], cloudBox[2], cloudBox[3], size, Clouds.shift);
        glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
        if (!scissoring) glDisable(GL_SCISSOR_TEST);
    } else {
        DrawCloudQuad(size, Clouds.shift);
    }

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

void ExtendShadowClouds(const int* box) {
    const int n = kShadowTargetSize;
    const int want[4] = {box ? box[0] : 0, box ? box[1] : 0, box ? box[2] : n, box ? box[3] : n};
    const int* had = Clouds.box;
    const int grown[4] = {std::min(had[0], want[0]), std::min(had[1], want[1]), std::max(had[2], want[2]),
                          std::max(had[3], want[3])};
    if (std::equal(grown, grown + 4, had) || UseFBO != 1 || !ShadowFramebuffer) return;

    // Whatever pass is under way keeps its state: it is put back as found.
    GLint framebuffer = 0, activeUnit = GL_TEXTURE0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
    const GLhandleARB program = glGetHandleARB(GL_PROGRAM_OBJECT_ARB);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    if (program) glUseProgramObjectARB(0);
    for (GLenum unit : {GL_TEXTURE3, GL_TEXTURE2, GL_TEXTURE1, GL_TEXTURE0}) {
        glActiveTexture(unit);
        for (GLenum cap : {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_GEN_S,
                           GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q})
            glDisable(cap);
    }
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, ShadowFramebuffer);
    ShadowTargetScreen();
    for (GLenum cap : {GL_STENCIL_TEST, GL_FOG, GL_LIGHTING, GL_COLOR_SUM, GL_POLYGON_OFFSET_FILL, GL_COLOR_LOGIC_OP,
                       GL_CLIP_PLANE0, GL_CLIP_PLANE1, GL_CLIP_PLANE2, GL_CLIP_PLANE3, GL_CLIP_PLANE4, GL_CLIP_PLANE5})
        glDisable(cap);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glColor4f(1, 1, 1, 1);
    glAlphaFunc(GL_GREATER, 0);
    Clouds.alphaTest ? glEnable(GL_ALPHA_TEST) : glDisable(GL_ALPHA_TEST);
    Clouds.blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    glBlendFunc(static_cast<GLenum>(Clouds.blendSource), static_cast<GLenum>(Clouds.blendDestination));
    glEnable(GL_SCISSOR_TEST);
    {
        const PlainTexturing plain;
        if (plain.active()) {
            // The grown box less the one drawn: below, above, left, right.
            const float size = static_cast<float>(n), c = Clouds.shift;
            DrawCloudsIn(grown[0], grown[1], grown[2], had[1], size, c);
            DrawCloudsIn(grown[0], had[3], grown[2], grown[3], size, c);
            DrawCloudsIn(grown[0], had[1], had[0], had[3], size, c);
            DrawCloudsIn(had[2], had[1], grown[2], had[3], size, c);
        }
    }
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(framebuffer));
    glPopAttrib();
    if (program) glUseProgramObjectARB(program);
    glActiveTexture(static_cast<GLenum>(activeUnit));
    for (int k = 0; k < 4; k++) Clouds.box[k] = grown[k];
}

void BindShadowTexture() { glBindTexture(GL_TEXTURE_2D, UseFBO == 1 ? ShadowColorTexture : BallShadowTexture.id); }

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
