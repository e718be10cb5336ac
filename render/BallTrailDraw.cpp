/*
 * Both drawings add light to the scene through additive blending with texturing off. Each then
 * puts back ordinary alpha blending, texturing and white.
 */
#include "render/BallTrailDraw.h"

#include <GL/gl.h>

#include "game/BallTrail.h"
#include "game/Maths.h"

// Each pair of neighbouring slots gets two crossed quads, one upright and one flat, so the ribbon
// shows from the side and from above.
void DrawBallTrail() {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    // Fades with the slot number: 0.15 at slot 0, 0.075 at slot 4, and 0 at slot 8.
    auto alpha = [](int i) { return 0.15f * (1 - 0.125f * static_cast<float>(i)); };
    for (int i = 1; i <= kTrailDrawnSlots; i++) {
        const int j = i - 1;
        glColor4f(0.5f, 1, 1, alpha(i));
        glVertex3f(TrailX[i], TrailY[i] - 0.25f, TrailZ[i]);
        glVertex3f(TrailX[i], TrailY[i] + 0.25f, TrailZ[i]);
        glColor4f(0.5f, 1, 1, alpha(j));
        glVertex3f(TrailX[j], TrailY[j] + 0.25f, TrailZ[j]);
        glVertex3f(TrailX[j], TrailY[j] - 0.25f, TrailZ[j]);

        // The flat quad spans 0.25 to either side, at right angles to each slot's own heading, so
        // neighbours share an edge where the trail bends.
        const float hi = TrailHeading[i], hj = TrailHeading[j];
        glColor4f(0.5f, 1, 1, alpha(i));
        glVertex3f(TrailX[i] + SinDeg(hi - 90) * 0.25f, TrailY[i], TrailZ[i] + CosDeg(hi - 90) * 0.25f);
        glVertex3f(TrailX[i] + SinDeg(hi + 90) * 0.25f, TrailY[i], TrailZ[i] + CosDeg(hi + 90) * 0.25f);
        glColor4f(0.5f, 1, 1, alpha(j));
        glVertex3f(TrailX[j] + SinDeg(hj + 90) * 0.25f, TrailY[j], TrailZ[j] + CosDeg(hj + 90) * 0.25f);
        glVertex3f(TrailX[j] + SinDeg(hj - 90) * 0.25f, TrailY[j], TrailZ[j] + CosDeg(hj - 90) * 0.25f);
    }
    glEnd();
    glEnable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
}

void DrawAimArrow(float x, float y, float z, float angle, float power) {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glPushMatrix();
    glTranslatef(x, y, z);
    // The axis points down, so positive angles turn clockwise seen from above.
    glRotatef(angle, 0, -1, 0);
    glBegin(GL_QUADS);
    glColor4f(1, 1, 0.6f, 0.5f);
    glVertex3f(-0.25f, 0, 0);
    glVertex3f(0.25f, 0, 0);
    glColor4f(1, 1, 0.6f, 0);
    // The far end narrows and fades to nothing; a power of 8 puts it 2 units away, and 0 leaves no
    // area.
    glVertex3f(0.1f, 0, 0.25f * power);
    glVertex3f(-0.1f, 0, 0.25f * power);
    glEnd();
    glPopMatrix();
    glEnable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
}
