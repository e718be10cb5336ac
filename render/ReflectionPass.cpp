// The mirrored reflection: the scene seen under the water plane, drawn at
// 256 by 256 into render target 3 and copied for the water programs.
#include "game/Camera.h"
#include "game/Elements.h"
#include "game/Play.h"
#include "render/Characters.h"
#include "render/ElementDraw.h"
#include "render/Frustum.h"
#include "render/GlExt.h"
#include "render/GroundShadow.h"
#include "render/ObjectDraw.h"
#include "render/ParticleDraw.h"
#include "render/PlayView.h"
#include "render/RenderTargets.h"
#include "render/SceneParts.h"

void RenderReflection() {
    MirrorFlag = 1;
    BindFramebuffer(3);
    OffscreenPass = 1;
    glViewport(0, 0, kRenderTargetSize, kRenderTargetSize);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    glPushMatrix();
    glScalef(1, -1, 1);
    const double plane[4] = {0, 1, 0, 0};
    glClipPlane(GL_CLIP_PLANE0, plane);
    glEnable(GL_CLIP_PLANE0);

    // The mirror turns every winding: the culled side swaps.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glPushMatrix();
    if (Current_theme != 2 && Current_theme != 4) glTranslatef(SkyCenter[0], 0, SkyCenter[1]);
    DrawPlainObjectMagnified(2);
    glPopMatrix();
    glCullFace(GL_FRONT);

    if (GolferVisible()) {
        glPushMatrix();
        ApplyGolferTransform();
        DrawCharacter(0);
        glPopMatrix();
    }

    glCullFace(GL_BACK);
    DrawCourseTinted(Current_theme);
    DrawElements(0);
    glAlphaFunc(GL_GREATER, 0);
    glDepthMask(GL_FALSE);
    if (PlayState == 103) DrawFireworks(0);
    DrawParticles();
    DrawFlames(0);

    // The light the course throws on the water around it.
    glDisable(GL_CLIP_PLANE0);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, GetWaterLuminanceTexture());
    glColor4f(1, 1, 1, 1);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int twice = 0; twice < 2; twice++) LevelQuad(100, 1, uv);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);

    glPopMatrix();
    glDepthMask(GL_TRUE);
    ShadingAllowed = 1;
    MirrorFlag = 0;
    CopyReflectionTexture();
    glCullFace(GL_FRONT);
}
