// The scene texture: the scene at 256 by 256 into render target 0, then
// blurred, for the glass, river and lava programs and the blur overlay. With
// BlurAlpha below 0 it is the glow look: everything dark but what shines.
#include "game/Ball.h"
#include "game/BallTrail.h"
#include "game/Camera.h"
#include "game/Elements.h"
#include "game/GameState.h"
#include "game/Play.h"
#include "render/BallTrailDraw.h"
#include "render/Characters.h"
#include "render/ElementDraw.h"
#include "render/GlExt.h"
#include "render/GroundShadow.h"
#include "render/ObjectDraw.h"
#include "render/ParticleDraw.h"
#include "render/PlayView.h"
#include "render/RenderTargets.h"
#include "render/SceneParts.h"

namespace {

// The sky around the eye (or in place, on the courses with a landscape of
// their own), in the current colour.
void DrawSkyAt() {
    glPushMatrix();
    if (Current_theme != 2 && Current_theme != 4) glTranslatef(SkyCenter[0], 0, SkyCenter[1]);
    DrawPlainObjectMagnified(2);
    glPopMatrix();
}

// The current player's ball where it lies.
void DrawBallAt() {
    glPushMatrix();
    glMultMatrixf(BallMatrix);
    DrawBallModel();
    glPopMatrix();
}

}  // namespace

void RenderSceneTexture() {
    const bool glow = BlurAlpha < 0;
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    BindFramebuffer(0);
    OffscreenPass = 1;
    glViewport(0, 0, kRenderTargetSize, kRenderTargetSize);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushMatrix();

    if (glow)
        glColor4f(0, 0, 0, 1);
    else if (Current_theme == 4 && CurrentHOLE == 9)
        glColor4f(0, 0.5f, 1, 1);
    else if (Current_theme == 5)
        glColor4f(1, 1, 1, 1);
    if (glow) {
        DrawSkyAt();
        DrawBallAt();
        glColor4f(0, 0, 0, 1);
        if (Current_theme == 5) {
            const float fog[4] = {0.2f, 1.2f, 0, 1};
            glFogi(GL_FOG_MODE, GL_LINEAR);
            glFogf(GL_FOG_START, 50);
            glFogf(GL_FOG_END, 310);
            glFogf(GL_FOG_DENSITY, 70);
            glFogfv(GL_FOG_COLOR, fog);
            glEnable(GL_FOG);
            glColor4f(0, 0.6f, 0, 1);
            DrawCourseTinted(100);
            glDisable(GL_FOG);
        } else {
            DrawCourseTinted(100);
        }
    } else {
        DrawSkyBallAndCourse(DrawSkyAt, DrawBallAt);
    }

    glDisable(GL_CULL_FACE);
    if (GolferVisible()) {
        if (glow)
            glColor4f(0, 0, 0, 1);
        else
            glColor4f(GolferTint[0], GolferTint[1], GolferTint[2], 1);
        glPushMatrix();
        ApplyGolferTransform();
        DrawCharacter(0);
        glPopMatrix();
        glColor4f(1, 1, 1, 1);
    }

    glEnable(GL_CULL_FACE);
    if (glow) glColor4f(0.1f, 0.1f, 0.1f, 1);
    DrawElements(2);
    if (glow)
        glColor4f(0.1f, 0.1f, 0.1f, 1);
    else
        DrawStartAndHole();

    glAlphaFunc(GL_GREATER, 0);
    glDepthMask(GL_FALSE);
    if (glow) {
        glColor4f(0, 0, 0, 1);
        DrawObjectTextured(3);
        DrawObjectTextured(3);
    } else {
        DrawWater(1);
    }

    glDisable(GL_CULL_FACE);
    if (PlayState == 103) DrawFireworks(0);
    if (BlurAlpha > 0) DrawParticles();
    glColor4f(1, 1, 1, 1);
    DrawFlames(0);
    DrawBallTrail();
    glDepthMask(GL_TRUE);
    glPopMatrix();

    ShadingAllowed = 1;
    BlurSceneTexture();
    glEnable(GL_CULL_FACE);
}
