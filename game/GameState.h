// The top-level game state and the values that every logic step advances.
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
extern int Pause;             // 0 running, 1 in-game menu open, 2 waiting for a click after a hole
extern int ShowScoresOnMenu;  // the menu opens its score page and clears it
extern float ModelviewMatrix[16];

// Advanced by every logic step, read by the elements, HUD and renderer.
extern float Wind[3];
extern float PanelTimer;  // photo panel shown while above 0
extern float AnimAngle;
extern float BlurAlpha;
extern float BlurAlphaGoal;
extern float BallHoleDistance;
extern float FlagLift;
extern float CloudShift;
extern float TransUniform;
extern int ElementTick;   // 0 to 200
extern int FanSoundTick;  // 0 to 25
extern int FanPuffTick;   // 0 to 15
extern float HoleCoverPulse;

// One fixed logic step of 0.01 s.
void GameStep();

#endif
