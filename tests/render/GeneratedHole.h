// A generated hole loaded as play loads it: the course's sky, water, tee
// mark, cup, flag and ball, the course in slot 1 with its shadow images.
// Shared by the frame tests and the frame benchmark; runs in the folder
// whose data/ the generator wrote.
#pragma once

#include <cstdio>

#include "frontend/Hud.h"
#include "frontend/Text.h"
#include "game/Ball.h"
#include "game/BallTrail.h"
#include "game/Camera.h"
#include "game/CommonObjects.h"
#include "game/Hole.h"
#include "game/HoleLoading.h"
#include "game/ObjLoader.h"
#include "game/Particles.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "render/DrawingHooks.h"
#include "render/GroundShadow.h"
#include "render/ObjectDraw.h"
#include "render/Shaders.h"
#include "render/Texture.h"

inline void LoadGeneratedHole(int theme, int hole) {
    gObjLoaderHooks = kGameObjLoaderHooks;
    HoleCollision = nullptr;
    CylinderTexCoordMode = 0;
    DeleteAllGroupLists();
    FreeTextureCache();
    ResetParticles();
    LoadShadowTextures();
    LoadEffectTextures();
    LoadTexture(&SimpleWaterTexture, "./data/textures/simplewater.png", 0);
    LoadTexture(&FogTexture, "./data/textures/fog.png", 0);
    LoadObj(2, "./data/objects/sky1.obj", "", 1, 0);
    LoadObj(3, "./data/objects/water1.obj", "", 2, 0);
    LoadObj(4, "./data/objects/start.obj", "", 0.35f, 0);
    LoadObj(5, "./data/objects/hole.obj", "", 0.25f, 0);
    LoadObj(6, "./data/objects/flag.obj", "", 0.3f, 0);
    LoadObj(10, "./data/objects/ball.obj", "", BallRadius, 0);
    // Only the first colour's ball is loaded: every player plays it (a menu
    // drawn before may have left other objects in the other balls' slots).
    for (int p = 1; p <= kMaxPlayers; p++) Player_Ball[p] = 1;
    Current_theme = theme;
    CurrentHOLE = hole;
    char path[128];
    std::snprintf(path, sizeof path, "./data/objects/theme%d/hole%d.obj", theme, hole);
    LoadObj(1, path, "", 0.25f, 0);
    LoadHoleShadowTextures(hole, theme);
}

// The ball at the tee and the camera at eye, looking at target.
inline void PlaceBallAtTeeAndCamera(const float eye[3], const float target[3], float fov) {
    BallMatrix[12] = TeePosition[0];
    BallMatrix[13] = TeePosition[1] + BallRadius;
    BallMatrix[14] = TeePosition[2];
    for (int k = 0; k < 3; k++) {
        CameraEye[k] = eye[k];
        CameraTarget[k] = target[k];
    }
    CameraFov = fov;
}

// The hole loaded as above with the HUD's pictures and words (after the
// loading, which empties the texture cache), its particles run for a while,
// and the view the frame benchmarks draw: the ball at the tee, the camera
// above and behind it.
inline void LoadGeneratedHoleView(int theme, int hole) {
    LoadGeneratedHole(theme, hole);
    LoadTextTable();
    LoadFontTexture();
    LoadHudTextures();
    for (int i = 0; i < 1000; i++) UpdateParticles();
    const float eye[3] = {TeePosition[0] + 14, TeePosition[1] + 12, TeePosition[2] + 10};
    PlaceBallAtTeeAndCamera(eye, TeePosition, 50);
}
