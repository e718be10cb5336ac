// The water surface of a hole.
#include "game/CommonObjects.h"
#include "game/GameState.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "render/GlExt.h"
#include "render/ObjectDraw.h"
#include "render/SceneParts.h"
#include "render/Shaders.h"

// The corners run counter-clockwise seen from above, so the quad's front faces up; uv[k] belongs
// to corner k.
void LevelQuad(float half, float y, const float uv[4][2]) {
    const float corners[4][2] = {{-half, half}, {half, half}, {half, -half}, {-half, -half}};
    glBegin(GL_QUADS);
    for (int k = 0; k < 4; k++) {
        glTexCoord2f(uv[k][0], uv[k][1]);
        glVertex3f(corners[k][0], y, corners[k][1]);
    }
    glEnd();
}

// Returns 0 for no program, which DrawWater takes as leaving UseShader out.
int WaterProgram(int mode, int holeEndScreen, int details) {
    if (details <= 0) return 0;
    if (mode == 0) return holeEndScreen == 1 ? 15 : 2;
    if (mode == 1) return 16;
    return 0;
}

void DrawWater(int mode) {
    if (gamedetails > 0) {
        // Detail 1 counts as 2 here: the water keeps its program.
        const int saved = gamedetails;
        // WaterProgram answers the same for 1 and 2, so the raised global can matter only to the
        // calls below; it must be put back before returning.
        if (gamedetails == 1) gamedetails = 2;
        const int program = WaterProgram(mode, HoleEndScreen, gamedetails);
        if (program) UseShader(program);
        DrawObjectKeepUnits(3);
        StopShader();
        gamedetails = saved;
        return;
    }
    // Detail 0: one flat tinted sheet.
    glAlphaFunc(GL_GREATER, 0);
    switch (Current_theme) {
        case 2: glColor4f(0.4f, 0.5f, 0.4f, 1); break;
        case 3: glColor4f(0.2f, 0, 0.3f, 1); break;
        case 5: glColor4f(0.3f, 0.5f, 0.45f, 1); break;
        default: glColor4f(1, 1, 1, 1); break;
    }
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, SimpleWaterTexture.id);
    // The coordinates reach 12 across 2400 units, so one repeat of the texture spans 200 units.
    const float uv[4][2] = {{0, 0}, {12, 0}, {12, 12}, {0, 12}};
    LevelQuad(1200, 0, uv);
    // The current colour is GL state, so the tint would otherwise carry over into later draws.
    glColor4f(1, 1, 1, 1);
}
