/*
 * Fills the numbered model, skinned mesh and texture slots that a course's holes share.
 * LoadCommonObjects sets strokes and scores first, loads a saved game if there is one, and only
 * then picks models by Current_theme. The skinned meshes follow the models, and the effect
 * textures come last.
 */
#include "game/CommonObjects.h"

#include <cstdio>

#include "game/Ball.h"
#include "game/ObjLoader.h"
#include "game/Play.h"
#include "game/SaveGame.h"
#include "game/SkinnedMesh.h"

TextureRecord PoulpeSkin;
TextureRecord GhostSkin;
TextureRecord FlameTexture;
TextureRecord SimpleWaterTexture;
TextureRecord FogTexture;

namespace {

void Load(int slot, const char* path, float scale, const char* texture = "", int mode = 0) {
    LoadObj(slot, path, texture, scale, mode);
}

// Course 5 and any unlisted number share the last sky, so the path is never null.
const char* Sky(int course) {
    switch (course) {
        case 1: return "./data/objects/sky1.obj";
        case 2: return "./data/objects/theme2/forest.obj";
        case 3: return "./data/objects/skytiki.obj";
        case 4: return "./data/objects/sky4.obj";
        default: return "./data/objects/sky5.obj";
    }
}

// Courses 1 and 4 share a surface; 3, 5 and any unlisted number take the third.
const char* Water(int course) {
    switch (course) {
        case 1:
        case 4: return "./data/objects/water1.obj";
        case 2: return "./data/objects/water2.obj";
        default: return "./data/objects/water3.obj";
    }
}

void LoadSkinnedMeshes() {
    // Octopuses: four copies, out of step with each other.
    LoadSkinnedMesh(1, "poulpe");
    // The copies are made from mesh 1, so it must be loaded before them.
    for (int copy = 2; copy <= 4; copy++) CloneSkinnedMesh(1, copy);
    LoadSkinnedAnimation(1, "poulpe1");
    LoadSkinnedAnimation(2, "poulpe2");
    // Starting points in percent, used by both groups. The octopuses also alternate animations:
    // mesh 1 plays 1 from 8, mesh 2 plays 2 from 65, mesh 3 plays 1 from 30 and mesh 4 plays 2
    // from 90.
    const float start[4] = {8, 65, 30, 90};
    for (int m = 0; m < 4; m++) {
        PlaySkinnedAnimation(1 + m, m % 2 == 0 ? 1 : 2, 0);
        SetSkinnedAnimationPercent(1 + m, start[m]);
    }
    // Ghosts: the scare (animation 4) goes back to the float (3) from frame 1.
    LoadSkinnedMesh(5, "ghost");
    for (int copy = 6; copy <= 8; copy++) CloneSkinnedMesh(5, copy);
    LoadSkinnedAnimation(3, "ghost1");
    LoadSkinnedAnimation(4, "ghost2");
    LinkSkinnedAnimation(4, 3, 1);
    // All four ghosts start on animation 3, so only the start percentages set them apart.
    for (int m = 0; m < 4; m++) {
        PlaySkinnedAnimation(5 + m, 3, 0);
        SetSkinnedAnimationPercent(5 + m, start[m]);
    }
}

}  // namespace

int StrokeAllowance(int course) {
    switch (course) {
        case 1: return 5;
        case 2:
        case 3:
        case 4: return 7;
        case 5: return 3;
        default: return 0;
    }
}

void LoadCommonObjects() {
    // Runs before the saved game is loaded, so these are starting values that the load can still
    // replace. On course 2 an active player gets 7 strokes and an inactive one 0.
    for (int p = 0; p <= kMaxPlayers; p++)
        Player_Strikes_Left[p] = Player_Active[p] == 1 ? StrokeAllowance(Current_theme) : 0;
    for (int p = 1; p <= kMaxPlayers; p++)
        for (int h = 1; h <= kHoles; h++) ScoreTable[p][h] = kStrokeCap;
    // A resumed game loads the scenery of its own course.
    if (SaveGameExists()) LoadSaveGame(0);

    // Read only after LoadSaveGame, which may change the course; taken earlier, the sky, water and
    // props could belong to the wrong one.
    const int c = Current_theme;
    Load(2, Sky(c), c == 2 ? 0.25f : 1);
    Load(3, Water(c), 2);
    Load(4, "./data/objects/start.obj", 0.35f);
    Load(5, "./data/objects/hole.obj", 0.25f);
    Load(6, "./data/objects/flag.obj", 0.3f);
    Load(7, "./data/objects/cube.obj", 1);
    Load(8, "./data/objects/feuille.obj", 0.9f);
    Load(10, "./data/objects/ball.obj", BallRadius);
    Load(11, "./data/objects/beachball.obj", 1.5f);
    // k picks both the slot and the picture: 2 puts ball2.jpg in slot 12 and 6 puts ball6.jpg in
    // slot 16. Mesh and scale match slot 10, so these balls have the same size.
    for (int k = 2; k <= 6; k++) {
        char texture[64];
        std::snprintf(texture, sizeof texture, "./data/textures/ball%d.jpg", k);
        Load(10 + k, "./data/objects/ball.obj", BallRadius, texture);
    }
    Load(17, "./data/objects/boulder.obj", 5, "./data/textures/stone1.jpg");
    Load(18, "./data/objects/papillon.obj", 0.0005f);
    Load(19, "./data/objects/papillon2.obj", 0.0005f);
    Load(20, "./data/objects/papillon3.obj", 0.0005f);
    // The two models need different scales, so path and scale are chosen together.
    if (c == 5)
        Load(21, "./data/objects/tono1.obj", 0.15f);
    else
        Load(21, "./data/objects/tiki2.obj", 0.1f);
    Load(22, "./data/objects/firefly1.obj", 0.0005f);
    Load(23, "./data/objects/firefly2.obj", 0.0005f);
    Load(24, "./data/objects/firefly3.obj", 0.0005f);
    Load(25, "./data/objects/testcube.obj", 0.01f);
    Load(26, "./data/objects/yrotplat.obj", 0.01f);
    Load(27, "./data/objects/avion.obj", 0.04f);
    Load(28,
         c == 4   ? "./data/objects/windmill.obj"
         : c == 5 ? "./data/objects/yrotplat3.obj"
                  : "./data/objects/yrotplat2.obj",
         0.01f);
    Load(29, "./data/objects/etoile.obj", 0.03f);
    Load(30, "./data/objects/flag2.obj", 0.3f);
    Load(31, "./data/objects/helice.obj", 0.2f);
    Load(50, c == 5 ? "./data/objects/canon2.obj" : "./data/objects/canon.obj", 0.2f);
    Load(51, "./data/objects/bumper.obj", 0.23f);
    Load(52, "./data/objects/trampo.obj", 0.23f, "", 6);
    Load(53, "./data/objects/plate.obj", 0.2f);

    LoadSkinnedMeshes();

    // Through the loader's texture call, so that a game starts without a
    // display where the loader has none.
    auto load = gObjLoaderHooks.loadTexture;
    load(&PoulpeSkin, "./data/textures/poulpe.jpg", 4);
    load(&GhostSkin, "./data/textures/ghost.jpg", 4);
    load(&FlameTexture, "./data/textures/flame.jpg", 4);
    load(&SimpleWaterTexture, "./data/textures/simplewater.png", 0);
    load(&FogTexture, "./data/textures/fog.png", 0);
}
