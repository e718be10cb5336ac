// The main scene pass, drawn full screen after the off-screen pass.
#include "game/Ball.h"
#include "game/BallTrail.h"
#include "game/Camera.h"
#include "game/CommonObjects.h"
#include "game/Elements.h"
#include "game/GameState.h"
#include "game/Hole.h"
#include "game/Input.h"
#include "game/Play.h"
#include "render/BallTrailDraw.h"
#include "render/ElementDraw.h"
#include "render/Frustum.h"
#include "render/GlExt.h"
#include "render/ObjectDraw.h"
#include "render/ParticleDraw.h"
#include "render/PlayView.h"
#include "render/SceneParts.h"

namespace {

// The sky dome follows the eye, except on the courses whose sky is a
// landscape of its own.
void DrawSky() {
    glPushMatrix();
    if (Current_theme != 2 && Current_theme != 4) glTranslatef(SkyCenter[0], 0, SkyCenter[1]);
    DrawPlainObjectMagnified(2);
    glPopMatrix();
}

// Whether the sky may be drawn after the ball and the covering groups of
// the course: the sky's groups set no state of their own and the ball,
// drawn in the current colour of the given alpha, hides what is behind it.
bool SkyCanFollow(float colourAlpha) {
    if (SkyAfterCourse != 1 || colourAlpha != 1 || !ObjectIsPlain(2)) return false;
    const int ball = CurrentBallSlot();
    return ball == 0 || ObjectCovers(ball);
}

// Blending and the alpha test as the pass found them, to be turned off for
// pixels of full alpha and back on after.
struct OpaqueState {
    GLboolean blend, alphaTest;
};
OpaqueState ReadOpaqueState() { return {glIsEnabled(GL_BLEND), glIsEnabled(GL_ALPHA_TEST)}; }
void SetOpaqueDrawing(const OpaqueState& found, bool opaque) {
    if (found.blend) opaque ? glDisable(GL_BLEND) : glEnable(GL_BLEND);
    if (found.alphaTest) opaque ? glDisable(GL_ALPHA_TEST) : glEnable(GL_ALPHA_TEST);
}

// Four layers of drifting fog over course 5.
void DrawFogLayers() {
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, FogTexture.id);
    glColor4f(1, 1, 1, 0.2f);
    const float p = AnimPhase;
    const float heights[4] = {0.75f, 1.0f, 1.25f, 1.5f};
    glBegin(GL_QUADS);
    for (int layer = 0; layer < 4; layer++) {
        const float y = heights[layer];
        const bool wide = layer % 2 == 0;
        const float u0 = wide ? p : -p, u1 = wide ? p + 10 : 6 - p, v0 = p, v1 = wide ? p + 10 : p + 6;
        glTexCoord2f(u0, v0);
        glVertex3f(1500, y, 1500);
        glTexCoord2f(u1, v0);
        glVertex3f(-1500, y, 1500);
        glTexCoord2f(u1, v1);
        glVertex3f(-1500, y, -1500);
        glTexCoord2f(u0, v1);
        glVertex3f(1500, y, -1500);
    }
    glEnd();
    glEnable(GL_TEXTURE_2D);
    glDepthMask(GL_TRUE);
}

// The golfer's object-to-world matrix for the programs that light it.
void ReadGolferMatrix() {
    glPushMatrix();
    glLoadIdentity();
    ApplyGolferTransform();
    glGetFloatv(GL_MODELVIEW_MATRIX, ModelviewMatrix);
    glPopMatrix();
}

}  // namespace

void DrawSkyBallAndCourse(void (*drawSky)(), void (*drawBall)()) {
    // The sky lies behind everything else. When the ball and the first
    // groups of the course hide whatever is behind their pixels, they go
    // first and the sky after them: its pixels under them then fail the
    // depth test instead of being shaded and painted over.
    GLfloat skyColour[4];
    glGetFloatv(GL_CURRENT_COLOR, skyColour);
    // Pixels of full alpha come out the same without blending and without
    // the alpha test (which they pass), and cost less.
    const int hiding = SkyCanFollow(skyColour[3]) ? CoveringCoursePrefix() : 0;
    const OpaqueState blendState = ReadOpaqueState();
    if (hiding == 0) {
        drawSky();
    } else {
        SetOpaqueDrawing(blendState, true);
    }
    drawBall();
    glColor4f(1, 1, 1, 1);
    if (hiding > 0) {
        DrawCourseGroups(0, hiding);
        glColor4fv(skyColour);
        SetOpaqueDrawing(blendState, ObjectCovers(2));
        drawSky();
        SetOpaqueDrawing(blendState, false);
        DrawCourseGroups(hiding, SortedGroupCount);
    } else {
        DrawCourse();
    }
}

void RenderScene() {
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);  // stored winding is reversed: this hides the faces turned away
    OffscreenPass = 0;
    glAlphaFunc(GL_GREATER, 0.5f);
    DrawSkyBallAndCourse(DrawSky, [] {
        // The ball: its object-to-world matrix for the ball program, then
        // the model under the camera.
        for (int i = 0; i < 16; i++) ModelviewMatrix[i] = BallMatrix[i];
        glPushMatrix();
        glMultMatrixf(BallMatrix);
        DrawBallModel();
        glPopMatrix();
    });
    // The course and the sky are most of the pass's pixels and most of its
    // vertices. Handing them to the driver now lets a threaded rasterizer
    // (llvmpipe) fill them while the rest of the frame, the HUD included, is
    // still being sent, instead of waiting for the whole frame.
    glFlush();
    ReadGolferMatrix();
    DrawPlayerGolfer(1);
    DrawStartAndHole();
    DrawElements(1);

    glAlphaFunc(GL_GREATER, 0);
    DrawOtherBalls();
    DrawWater(0);
    glAlphaFunc(GL_GREATER, 0.2f);
    DrawGolferFur();

    glDepthMask(GL_FALSE);
    glAlphaFunc(GL_GREATER, 0);
    glDisable(GL_CULL_FACE);
    DrawBallTrail();
    if (PlayState == 103) DrawFireworks(1);
    DrawParticles();
    DrawFlames(1);

    if (Current_theme == 5) DrawFogLayers();
    glDepthMask(GL_TRUE);

    glDisable(GL_DEPTH_TEST);
    if (Pause != 2) DrawAimArrow(BallPosition[0], BallPosition[1], BallPosition[2], Shoot_Angle, strokeforce);
    if (DebugBoxes == 1) DrawObjectBoxes(1);
    glEnable(GL_DEPTH_TEST);
}
