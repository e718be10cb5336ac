#include "render/RenderTargets.h"

#include <cstdio>

#include "game/GameState.h"
#include "game/Prefs.h"
#include "render/GlExt.h"
#include "render/GroundShadow.h"
#include "render/PlainTexture.h"
#include "render/Shaders.h"

RenderTarget RenderTargets[kRenderTargetCount] = {};

namespace {

bool TrailRestarts = false;

bool TargetsActive() { return ShadersSupported == 1 && gamedetails >= 1; }

// Without framebuffer objects a pass drew into the frame buffer: copy its
// 256 by 256 corner into the bound texture.
void CopyFrameCorner() { glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kRenderTargetSize, kRenderTargetSize); }

void TargetQuad(float x0, float y0, float x1, float y1) {
    const PlainTexturing plain;  // steps aside while a blur program is bound
    glBegin(GL_QUADS);
    UprightQuad(x0, y0, x1, y1);
    glEnd();
}

// A blur step's quad. Its program writes full alpha (the colour is white),
// so the step replaces what it covers: it is drawn without blending, which
// changes nothing and costs less. Without a program bound it blends as
// every quad does.
void BlurQuad(float s) {
    GLhandleARB program = glGetHandleARB(GL_PROGRAM_OBJECT_ARB);
    const GLboolean blending = glIsEnabled(GL_BLEND);
    if (program && blending) glDisable(GL_BLEND);
    TargetQuad(0, 0, s, s);
    if (program && blending) glEnable(GL_BLEND);
}

// Whether the alpha test, as it stands, drops every fragment of alpha at
// most `alpha`.
bool AlphaTestDropsUpTo(float alpha) {
    if (!glIsEnabled(GL_ALPHA_TEST)) return false;
    GLint func = GL_ALWAYS;
    GLfloat ref = 0;
    glGetIntegerv(GL_ALPHA_TEST_FUNC, &func);
    glGetFloatv(GL_ALPHA_TEST_REF, &ref);
    switch (func) {
        case GL_NEVER: return true;
        case GL_GREATER:
        case GL_GEQUAL: return ref > alpha;
        case GL_EQUAL: return ref > alpha;
        default: return false;
    }
}

void TargetProjection() {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);  // the quads face the viewer, the side the game culls
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kRenderTargetSize, 0, kRenderTargetSize, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor4f(1, 1, 1, 1);
}

// Starts a pass into target `target` that reads what `bind` binds for
// `source` on unit 0, in the targets' 2D screen. Returns whether culling was on.
GLboolean BeginTargetPass(int target, void (*bind)(int), int source) {
    BindFramebuffer(target);
    glActiveTexture(GL_TEXTURE0);
    bind(source);
    if (UseFBO != 1) CopyFrameCorner();
    const GLboolean culling = glIsEnabled(GL_CULL_FACE);
    TargetProjection();
    return culling;
}

void EndTargetPass(GLboolean culling) {
    glColor4f(1, 1, 1, 1);
    if (UseFBO != 1)
        CopyFrameCorner();
    else
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    if (culling) glEnable(GL_CULL_FACE);
}

}  // namespace

void UprightQuad(float x0, float y0, float x1, float y1) {
    glTexCoord2f(0, 1);
    glVertex2f(x0, y0);
    glTexCoord2f(1, 1);
    glVertex2f(x1, y0);
    glTexCoord2f(1, 0);
    glVertex2f(x1, y1);
    glTexCoord2f(0, 0);
    glVertex2f(x0, y1);
}

unsigned CreateClampedTexture(int format, int size) {
    unsigned name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, format, size, size, 0, static_cast<GLenum>(format), GL_UNSIGNED_BYTE, nullptr);
    return name;
}

void ForgetRenderTargets() {
    for (RenderTarget& t : RenderTargets) t = RenderTarget{};
    ForgetShadowTarget();
    for (unsigned& p : ShaderPrograms) p = 0;
    ForgetPlainTextureProgram();
}

void CreateRenderTargets() {
    if (UseFBO != 1) return;
    for (int n = 0; n < kRenderTargetCount; n++) {
        RenderTarget& t = RenderTargets[n];
        glGenFramebuffersEXT(1, &t.framebuffer);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, t.framebuffer);
        t.colour = CreateClampedTexture(GL_RGBA, kRenderTargetSize);
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, t.colour, 0);
        glGenRenderbuffersEXT(1, &t.depth);
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, t.depth);
        glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, kRenderTargetSize, kRenderTargetSize);
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, t.depth);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT) {
            std::printf("FBO unuported !");
            std::fflush(stdout);
            UseFBO = 0;
        }
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

void BindFramebuffer(int n) {
    if (!TargetsActive() || UseFBO != 1 || n < 0 || n >= kRenderTargetCount) return;
    if (glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT)
        std::printf("fbo error (shaders)\n");
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, RenderTargets[n].framebuffer);
    glClear(GL_DEPTH_BUFFER_BIT);
}

void BindSceneTexture(int n) {
    if (UseFBO == 1 && n >= 0 && n < kRenderTargetCount)
        glBindTexture(GL_TEXTURE_2D, RenderTargets[n].colour);
    else
        glBindTexture(GL_TEXTURE_2D, EffectTextures[5].id);
}

void BindReflectionTexture(int n) {
    if (UseFBO == 1 && n >= 0 && n < kRenderTargetCount)
        glBindTexture(GL_TEXTURE_2D, RenderTargets[n].colour);
    else
        glBindTexture(GL_TEXTURE_2D, EffectTextures[4].id);
}

void BindSceneImage() { glBindTexture(GL_TEXTURE_2D, EffectTextures[5].id); }

void BlurSceneTexture(int rows) {
    if (!TargetsActive()) return;
    const float s = kRenderTargetSize;
    // The trail: drawn unless it restarts or the alpha test as the caller
    // left it drops every pixel of it (its alpha is at most the colour's;
    // the menu's reflection).
    const float trailAlpha = BlurAlpha < 0 ? 0.3f : 0.4f;
    const bool trail = !TrailRestarts && !AlphaTestDropsUpTo(trailAlpha);
    TrailRestarts = false;  // the previous blurred scene, too old to mix in, is not
    // The rows left out would reach later frames through the trail.
    const int needed = trail || UseFBO != 1 ? kRenderTargetSize : SceneRowsForBlurredRows(rows);
    const bool limited = needed < kRenderTargetSize;
    const GLboolean culling = BeginTargetPass(2, BindSceneTexture, 0);
    if (limited) {
        // The first step's picture is upside down: the rows at its top.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, kRenderTargetSize - needed, kRenderTargetSize, needed);
    }
    UseShader(4);
    BlurQuad(s);
    StopShader();

    // The previous blurred scene over the first blur step: a trail of light
    // that settles over a few frames.
    BindSceneTexture(1);
    if (!trail) {
        // nothing of the trail is drawn
    } else if (BlurAlpha < 0) {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glColor4f(1, 1, 1, trailAlpha);
        TargetQuad(-4, -2, s + 4, s + 2);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glColor4f(1, 1, 1, trailAlpha);
        TargetQuad(-2, -2, s + 2, s + 2);
    }

    glColor4f(1, 1, 1, 1);
    BindFramebuffer(1);
    if (UseFBO != 1) CopyFrameCorner();
    if (limited) glScissor(0, 0, kRenderTargetSize, rows);
    BindSceneTexture(2);
    UseShader(6);
    BlurQuad(s);
    StopShader();
    if (limited) {
        glDisable(GL_SCISSOR_TEST);
        TrailRestarts = true;  // the rows left out are of older frames
    }
    EndTargetPass(culling);
}

void RestartSceneTrail() { TrailRestarts = true; }

bool SceneTrailRestarts() { return TrailRestarts; }

void CopyReflectionTexture() {
    if (!TargetsActive()) return;
    glActiveTexture(GL_TEXTURE0);
    BindReflectionTexture(3);
    // Without framebuffer objects the pass drew into the frame buffer's
    // corner, copied into the stand-in. With them the water programs read
    // the reflection's own target, which nothing draws into between this
    // pass and them: a copy would cost a software renderer a wait for the
    // pass and a full-target draw.
    if (UseFBO != 1)
        CopyFrameCorner();
    else
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    const GLboolean culling = glIsEnabled(GL_CULL_FACE);
    TargetProjection();
    if (culling) glEnable(GL_CULL_FACE);
}
