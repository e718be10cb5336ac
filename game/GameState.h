// The top-level game state and the values that every logic step advances.
//
// GameStep is the game logic of one fixed step of 0.01 s: it advances the
// values that animate the world and eases the camera, then dispatches on
// GameState (start, menu loading, menu, game start, play, leaving the game,
// save and quit, quit) and ends every unpaused step with a ball-trail point.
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

extern int GameState;         // 0 at every start of the restart loop
extern int QuitGame;          // 1 ends the main loop after the current frame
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

// One fixed logic step of 0.01 s.
void GameStep();

#endif
