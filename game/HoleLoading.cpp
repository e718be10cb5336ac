/*
 * Turns a theme and hole number into a playable hole. LoadHole first resets the players and
 * elements and destroys the old bodies, then reads the course file, which supplies the collision
 * triangles and the tee, and from that tee places ball, camera and trail. A saved game, when one
 * exists, is laid over the result at the very end. The current theme, the physics world and the
 * par table must be ready before the call. The path, star count and orbit angle queries take theme
 * and hole as arguments, so they also serve holes other than the current one.
 */
#include "game/HoleLoading.h"

#include <cmath>
#include <cstdio>

#include "game/Ball.h"
#include "game/BallTrail.h"
#include "game/Camera.h"
#include "game/DrawingHooks.h"
#include "game/Elements.h"
#include "game/GameState.h"
#include "game/Hole.h"
#include "game/Launchers.h"
#include "game/Maths.h"
#include "game/ObjLoader.h"
#include "game/Particles.h"
#include "game/PhysicsSetup.h"
#include "game/Play.h"
#include "game/SaveGame.h"
#include "game/Sound.h"
#include "game/StarsAndHoles.h"
#include "platform/Display.h"

DynCollision* HoleCollision = nullptr;
DynBody* HoleBody = nullptr;
float OrbitAngle = 0;

namespace {

// The tree collision's face callback: the game needs nothing from it.
void IgnoreTreeFaces(const DynBody*, const DynBody*, const float*, int, int, const int*) {}

struct HullProp {
    int slot;
    const char* file;
    float scale;
};

// The convex-hull props are reloaded with every hole; the compounds of the
// last hole go first (their bodies went with the world's bodies).
void ReloadHullProps() {
    ReleaseHullProps();
    const HullProp props[4] = {
        {33, "./data/objects/inflapalm.obj", 0.02f},
        {34, "./data/objects/inflaring.obj", 0.02f},
        {35, "./data/objects/volcanoparts.obj", 0.02f},
        {36, Current_theme == 5 ? "./data/objects/box2.obj" : "./data/objects/box.obj", 0.2f},
    };
    for (int k = 0; k < 4; k++) LoadConvexHullProp(props[k].slot, k + 1, props[k].file, "", props[k].scale, 0);
}

// A saved game resumes over the freshly loaded hole.
void ResumeSavedGame() {
    if (!LoadSaveGame(1)) return;  // refused: the hole plays from its tee
    PlayState = 1;
    float matrix[16];
    BallPlacementMatrix(matrix, BallPosition[0], BallPosition[1], BallPosition[2]);
    DynBodySetMatrix(BallBody, matrix);
    gDrawingHooks.selectGolfer(CurrentPlayer);
    gDrawingHooks.setGolferMesh(Player_Char[CurrentPlayer]);
    gDrawingHooks.clearGolferAnimations();
    gDrawingHooks.blendGolferCycle(kAnimPutted, 0, 0);
    gDrawingHooks.playGolferAction(kAnimStart, 0.1f, 1.5f);
    ShadowTextureDirty = 1;
    // Counted afresh from the table, where a slot above 0 counts as a star, so that the count
    // agrees with the stars after the save has been read.
    Star_count = 0;
    for (int i = 0; i < kMaxStars; i++)
        if (Star_a[i] > 0) Star_count++;
    char music[16];
    std::snprintf(music, sizeof music, "theme%d", Current_theme);
    Play_music(music, 100);
}

}  // namespace

void ReleaseHullProps() {
    for (auto& kind : ConvexHullProps)
        for (DynCollision*& compound : kind) {
            if (compound && PhysicsWorld) DynReleaseCollision(PhysicsWorld, compound);
            // Cleared even when there is no world to release into, so a second call finds nothing
            // left to release and GetHullCollision cannot return a stale handle.
            compound = nullptr;
        }
}

std::string HoleFilePath(int theme, int hole) {
    char path[64];
    std::snprintf(path, sizeof path, "./data/objects/theme%i/hole%d.obj", theme, hole);
    return path;
}

int HoleStarCount(int theme, int hole) {
    const int markers = CountObjItems(HoleFilePath(theme, hole).c_str(), kStarMarker);
    // The minimum lets a negative count through unchanged, which is how the -1 of an unreadable
    // file reaches the caller.
    return markers < kMaxStars ? markers : kMaxStars;  // the star table's room
}

float HoleOrbitAngle(int theme, int hole) {
    struct Entry {
        int hole, theme;
        float angle;
    };
    // Rows give the hole first and the theme second: {17, 1, 160} is hole 17 of theme 1. A hole
    // without a row starts its orbit at 0.
    static const Entry kTable[] = {
        {2, 1, 180}, {2, 2, 180},  {5, 1, 90},   {5, 4, 180},  {6, 2, 180}, {6, 5, 90},   {7, 3, 180},
        {8, 2, 180}, {8, 3, 180},  {9, 3, -90},  {10, 3, 180}, {11, 4, 90}, {12, 4, 180}, {14, 2, 180},
        {14, 4, 90}, {15, 4, 180}, {16, 1, 180}, {17, 1, 160}, {17, 2, 45}, {17, 4, 180}, {18, 2, 90},
    };
    for (const Entry& e : kTable)
        if (e.hole == hole && e.theme == theme) return e.angle;
    return 0;
}

void LoadHole(int hole) {
    for (int p = 1; p <= kMaxPlayers; p++) Player_Strikes[p] = 0;
    Stop_all_sounds();
    ShowMouseCursor(0);
    for (int p = 1; p <= kMaxPlayers; p++) {
        Player_Played[p] = 0;
        Player_Done[p] = 0;
        // With a stroke allowance, a player who has none left sits the hole out.
        if (GameType == kStrokeAllowance && Player_Strikes_Left[p] == 0 && Player_Active[p] == 1) Player_Done[p] = 1;
    }
    // UpdateCanons catches the ball only while this is -1; an index left from the last hole would
    // make the canon of that number seize the new ball at once.
    RotItem_Selected = -1;

    ResetElementCounters();
    HoleCollision = nullptr;  // it goes with the course body
    HoleBody = nullptr;
    DynDestroyAllBodies(PhysicsWorld);
    // The ball is a body too, so it has to be created after the old bodies are destroyed and
    // before its matrix is set below.
    CreateBall();
    ReloadHullProps();

    // Stands only when theme or hole falls outside the par table's range, tested further down.
    HolePar = 3;
    HiCamera = 0;
    ResetParticles();
    gDrawingHooks.randomizeParrotSkins();

    Init_RiBody_Elements();

    HoleCollision = DynCreateTreeCollision(PhysicsWorld, IgnoreTreeFaces);
    // Group numbers double as display list numbers, so the old lists must go before LoadObj
    // compiles the new ones; deleting afterwards would take the new course with them.
    gDrawingHooks.deleteHoleDisplayLists();
    // A hole file without its markers must not inherit the last hole's.
    SetTeeMarker(0, 0, 0, 0);
    SetHoleMarker(0, 0, 0, 0);
    LoadObj(1, HoleFilePath(Current_theme, hole).c_str(), "", 0.25f, 0);
    gDrawingHooks.loadHoleShadowTextures(hole, Current_theme);

    HoleBody = DynCreateBody(PhysicsWorld, HoleCollision);
    // This drops the creator's reference and leaves the body as the owner, so destroying the body
    // also ends the collision. Releasing it again elsewhere would be one release too many.
    DynReleaseCollision(PhysicsWorld, HoleCollision);
    DynBodySetMaterialGroupID(HoleBody, MatGroupCourse);

    Shoot_Angle = 180 - TeeAngle;

    float matrix[16];
    // The extra 2 starts the ball clear above the tee, and gravity then brings it down onto the
    // course.
    BallPlacementMatrix(matrix, TeePosition[0], TeePosition[1] + BallRadius + 2.0f, TeePosition[2]);
    const float zero[3] = {0, 0, 0};
    DynBodySetMatrix(BallBody, matrix);
    DynBodySetVelocity(BallBody, zero);
    DynBodySetOmega(BallBody, zero);
    // The ball's tracked position follows the body from the first step on.
    for (int k = 0; k < 3; k++) BallPosition[k] = matrix[12 + k];
    for (int k = 0; k < 16; k++) BallMatrix[k] = matrix[k];

    // With TeeAngle 0 the shot angle is 180 and a is 90 degrees, so the eye lies 80 along positive
    // z from the tee and 80 above it.
    const float a = (Shoot_Angle - 90) * 0.0174533f;
    const float eye[3] = {TeePosition[0] + static_cast<float>(std::cos(a)) * 80, TeePosition[1] + 80,
                          TeePosition[2] + static_cast<float>(std::sin(a)) * 80};
    for (int k = 0; k < 3; k++) {
        // Current and goal values are set together; with the goal alone the camera would still
        // start from its place on the last hole.
        CameraEye[k] = CameraGoalEye[k] = eye[k];
        CameraTarget[k] = CameraGoalTarget[k] = TeePosition[k];
    }
    SetVector3(GolferPosition, -50, -50, -50);

    ResetBallTrail(TeePosition[0], TeePosition[1], TeePosition[2]);
    BlurAlpha = 0;
    if (Current_theme == 4) {
        AddEmitter(1750, 110, -50, 3);
        AddEmitter(-1300, 0, -1100, 3);
    }
    // Runs the particles ahead so that the emitters added above have already filled the air when
    // the hole first appears. It has to follow both the reset and the emitters.
    for (int i = 0; i < 1000; i++) UpdateParticles();
    for (int p = 1; p <= kMaxPlayers; p++) SetVector3(Player_PREV[p], TeePosition[0], TeePosition[1], TeePosition[2]);

    const float worldMin[3] = {-kWorldHalfSize, -kWorldHalfSize, -kWorldHalfSize};
    const float worldMax[3] = {kWorldHalfSize, kWorldHalfSize, kWorldHalfSize};
    DynSetWorldSize(PhysicsWorld, worldMin, worldMax);

    FadeAlpha = 1.0f;
    // The podium, theme 0 and hole 0, passes this test and reads index 0, which FillParTable
    // leaves at 0.
    if (Current_theme >= 0 && Current_theme <= kThemeCount && hole >= 0 && hole <= 18)
        HolePar = ParTable[Current_theme * 19 + hole];
    AnimAngle = 90;
    OrbitAngle = HoleOrbitAngle(Current_theme, hole);
    PlayState = -1;

    // Must stay last: resuming overwrites the ball placement and the PlayState of -1 set above,
    // and a refused save leaves those defaults in force.
    if (SaveGameExists() == 1) ResumeSavedGame();
}
