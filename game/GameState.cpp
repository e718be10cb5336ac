#include "game/GameState.h"

int GameState = 0;
int QuitGame = 0;
int Pause = 0;
int ShowScoresOnMenu = 0;
float ModelviewMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

float Wind[3] = {0, 0, 0};
float PanelTimer = 0;
float AnimAngle = 0;
float BlurAlpha = 0;
float BlurAlphaGoal = 0;
float BallHoleDistance = 0;
float FlagLift = 0;
float CloudShift = 0;
float TransUniform = 0;
int ElementTick = 0;
int FanSoundTick = 0;
int FanPuffTick = 0;
float HoleCoverPulse = 0;

// Placeholder: the game-state machine (start, menu loading, menu, play,
// leave, save and quit) replaces this. Until then a step only walks the start
// states to the menu and honours the quit states, so that the program opens
// its window, shows the menu state and can be left.
void GameStep() {
    Wind[0] = Wind[1] = Wind[2] = 0;
    switch (GameState) {
        case kStateStart:
            GameState = kStateLoadMenu;
            break;
        case kStateLoadMenu:
            GameState = kStateMenu;
            break;
        case kStateLeaveGame:
            GameState = kStateLoadMenu;
            break;
        case kStateSaveAndQuit:
        case kStateQuit:
            QuitGame = 1;
            break;
        default:
            break;
    }
}
