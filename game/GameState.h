// The top-level game state, the values that every logic step advances
// (program/GameStep.h), the par table and the restart loop's requests.
#ifndef ZIBRO_GAME_GAMESTATE_H
#define ZIBRO_GAME_GAMESTATE_H

// GameState values.
enum {
    kStateStart = 0,
    kStateLoadMenu = -101,
    kStateMenu = -100,
    kStateStartGame = -1,
    kStatePlaying = 1,
    kStateLeaveGame = -102,
    kStateSaveAndQuit = -500,
    kStateQuit = -1000,
};

extern int GameState;  // 0 at every start of the restart loop
extern int QuitGame;   // 1 ends the main loop after the current frame
// 0 running, 1 in-game menu open, 2 the hole is over for every player and the
// game waits for a click. While non-zero a step does only its first items and
// the main loop runs no physics.
extern int Pause;
extern int ShowScoresOnMenu;  // the menu opens its score page and clears it
extern float ModelviewMatrix[16];

// Advanced by every logic step, read by the elements, HUD and renderer. The
// camera values (current and goal) are in game/Camera.h.
extern float Wind[3];
extern float PanelTimer;  // photo panel shown while above 0
extern float AnimAngle;   // degrees, 0 to 360
extern float BlurAlpha;
extern float BlurAlphaGoal;
extern float BallHoleDistance;  // on the ground plane
extern float FlagLift;
extern float CloudShift;    // 0 to 1
extern float TransUniform;  // 0 to 360
extern int ElementTick;     // 0 to 200
extern int FanSoundTick;    // 0 to 25
extern int FanPuffTick;     // 0 to 15
extern float HoleCoverPulse;

// Shared with the drawing side (render/): PassToggle flips every frame and
// picks the off-screen pass (theme 5's rain also falls on every other
// frame); ShadowTextureDirty 1 asks the next ground-shadow composition to
// start the golfer's tint afresh.
extern int PassToggle;
extern int ShadowTextureDirty;

// Par of every hole: index theme times 19 plus hole (themes 1 to 5, holes 1
// to 18; slot 0 of each row of 19 holds no par).
constexpr int kThemeCount = 5;
constexpr int kHolesPerTheme = 18;
extern int ParTable[(kThemeCount + 1) * 19];

// Requests to the restart loop, and what its update check found.
extern int RestartVideo;      // 1 = run a pass of the restart loop (again)
extern int OptionsRequested;  // 1 = open the settings dialog at the next pass
extern int UpdateAvailable;   // > 0 when the update check found a newer version
void FillParTable();

#endif
