#include "program/GameStep.h"

#include <SDL/SDL.h>

#include <cmath>

#include "frontend/Hud.h"
#include "frontend/Menu.h"
#include "frontend/PhotoSkins.h"
#include "frontend/Text.h"
#include "game/BallTrail.h"
#include "game/Camera.h"
#include "game/CommonObjects.h"
#include "game/Hole.h"
#include "game/HoleLoading.h"
#include "game/Input.h"
#include "game/PhysicsSetup.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "game/SaveGame.h"
#include "render/Characters.h"
#include "render/GroundShadow.h"
#include "render/ObjectDraw.h"
#include "render/SceneParts.h"
#include "render/Shaders.h"
#include "render/Texture.h"

namespace {

// The click (or Esc) that ends the wait after every player finished a hole:
// on to the next hole, or to the end of the game after hole 18 or when, in
// the game with a stroke allowance, nobody has a stroke left.
void EndHoleWait() {
    if (Pause != 2 || (MouseButtonDown != 1 && LastKey != 27)) return;
    Pause = 0;
    MouseButtonDown = -1;
    LastKey = 0;
    PlayState = 4;
    int strokesLeft = 0;
    for (int p = 1; p <= kMaxPlayers; p++) strokesLeft += Player_Strikes_Left[p];
    if ((GameType == kStrokeAllowance && strokesLeft == 0) || CurrentHOLE > 17) PlayState = 100;
}

void EaseCamera() {
    for (int k = 0; k < 3; k++) CameraTarget[k] = 0.9f * CameraTarget[k] + 0.1f * CameraGoalTarget[k];
    CameraEye[0] = 0.96f * CameraEye[0] + 0.04f * CameraGoalEye[0];
    CameraEye[2] = 0.96f * CameraEye[2] + 0.04f * CameraGoalEye[2];
    CameraEye[1] = 0.98f * CameraEye[1] + 0.02f * CameraGoalEye[1];
    CameraFov = 0.9f * CameraFov + 0.1f * CameraGoalFov;
}

void AdvanceWorldValues() {
    BlurAlpha = 0.99f * BlurAlpha + 0.01f * BlurAlphaGoal;
    EaseCamera();
    const float dx = BallPosition[0] - HolePosition[0], dz = BallPosition[2] - HolePosition[2];
    BallHoleDistance = std::sqrt(dx * dx + dz * dz);
    if (BallHoleDistance < 20)
        FlagLift += (15 - FlagLift) * 0.015f;
    else
        FlagLift *= 0.9f;
    CloudShift += 0.00002f;
    if (CloudShift > 1) CloudShift -= 1;
    TransUniform += 0.008f;
    if (TransUniform > 360) TransUniform -= 360;
    if (++ElementTick == 201) ElementTick = 0;
    if (++FanSoundTick == 26) FanSoundTick = 0;
    if (++FanPuffTick == 16) FanPuffTick = 0;
    HoleCoverPulse *= 0.95f;
}

// The images that both the menu and play need.
void LoadSharedTextures() {
    LoadHudTextures();
    LoadCharacterTextures();
    LoadShadowTextures();
    LoadFontTexture();
    LoadEffectTextures();
}

// Set when the start found a saved game to resume, until the game starts.
bool ResumeExpected = false;

void Start() {
    if (ShadersEnabled() == 0) gamedetails = 0;
    FreeTextureCache();
    // A saved game resumes at once, without the menu.
    ResumeExpected = SaveGameExists() != 0;
    GameState = ResumeExpected ? kStateStartGame : kStateLoadMenu;
}

void LoadMenu() {
    ShowWaitScreen();
    SDL_ShowCursor(1);
    FreeTextureCache();
    LoadSharedTextures();
    LoadMenuAssets();
    GameState = kStateMenu;
    LoadPrefs();
    // The menu scene's modelview: the identity scaled by 0.0001 on all three axes.
    for (int i = 0; i < 16; i++) ModelviewMatrix[i] = 0;
    ModelviewMatrix[0] = ModelviewMatrix[5] = ModelviewMatrix[10] = 0.0001f;
    ModelviewMatrix[15] = 1;
}

void StartGame() {
    // The saved game passed every check at the start, that against its hole
    // included; should it be refused all the same when the hole is loaded
    // (the file changed meanwhile), the menu comes as if there had been none.
    const bool resuming = ResumeExpected;
    ResumeExpected = false;
    const int hole = CurrentHOLE, course = Current_theme, type = GameType;
    BallLostSteps = 0;
    ShowWaitScreen();
    DeleteAllGroupLists();
    FreeTextureCache();
    PlayState = 0;
    ClearCharacterAnimations();
    LoadSharedTextures();
    LoadCommonObjects();
    LoadPlayerPhotos();
    init_Dyn_physic();
    GameState = kStatePlaying;
    CurrentPlayer = 1;
    LoadHole(CurrentHOLE);
    if (resuming && PlayState != kPlayAiming) {
        CurrentHOLE = hole;
        Current_theme = course;
        GameType = type;
        GameState = kStateLeaveGame;
    }
}

void LeaveGame() {
    DeleteHoleDisplayLists();
    DeleteAllGroupLists();
    destroy_Dyn_physic();
    GameState = kStateLoadMenu;
}

// A game that cannot be saved is not given up: play goes back to the pause
// menu, which shows why, and the player may try again or quit without it.
void SaveAndQuit() {
    ShowWaitScreen();
    if (!SaveGame()) {
        GameState = kStatePlaying;
        Pause = 1;
        SDL_ShowCursor(1);
        return;
    }
    SDL_Delay(500);
    QuitGame = 1;
}

}  // namespace

void GameStep() {
    Wind[0] = Wind[1] = Wind[2] = 0;
    if (PanelTimer > 0) PanelTimer -= 0.01f;
    AnimAngle += 0.1f;
    if (AnimAngle > 360) AnimAngle -= 360;
    UpdateTrackBanner();
    EndHoleWait();
    if (Pause != 0) return;

    AdvanceWorldValues();
    switch (GameState) {
        case kStateStart: Start(); break;
        case kStateLoadMenu: LoadMenu(); break;
        case kStateMenu: UpdateMenu(); break;
        case kStateStartGame: StartGame(); break;
        case kStatePlaying: PlayStep(); break;
        case kStateLeaveGame: LeaveGame(); break;
        case kStateSaveAndQuit: SaveAndQuit(); break;
        case kStateQuit: QuitGame = 1; break;
        default: break;
    }
    AddBallTrailPoint(BallPosition[0], BallPosition[1], BallPosition[2]);
}
