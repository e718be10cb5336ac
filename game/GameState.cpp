/*
 * Holds the program-wide state as plain globals with their starting values and builds the par
 * table, which FillParTable must do before LoadHole reads a hole's par.
 */
#include "game/GameState.h"

#include <cstring>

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

int PassToggle = 0;
int ShadowTextureDirty = 0;

int ParTable[(kThemeCount + 1) * 19];
int RestartVideo = 1;
int OptionsRequested = 0;
int UpdateAvailable = 0;

void FillParTable() {
    static const int kPars[kThemeCount][kHolesPerTheme] = {
        {3, 2, 3, 2, 2, 2, 3, 4, 3, 3, 2, 2, 3, 5, 3, 3, 2, 4}, {3, 3, 3, 3, 3, 3, 5, 5, 3, 3, 2, 4, 3, 3, 3, 2, 3, 5},
        {2, 2, 3, 2, 3, 3, 4, 3, 3, 3, 3, 4, 2, 4, 3, 3, 3, 3}, {3, 3, 2, 3, 2, 3, 3, 2, 3, 2, 4, 4, 4, 3, 3, 3, 3, 3},
        {2, 2, 3, 3, 2, 2, 3, 2, 3, 2, 3, 3, 3, 2, 2, 3, 3, 3},
    };
    std::memset(ParTable, 0, sizeof ParTable);
    // The source rows start at 0 while themes and holes start at 1, so theme 2, hole 7 reads
    // kPars[1][6], a par of 5, and stores it at index 2 * 19 + 7 = 45.
    for (int theme = 1; theme <= kThemeCount; theme++)
        for (int hole = 1; hole <= kHolesPerTheme; hole++) ParTable[theme * 19 + hole] = kPars[theme - 1][hole - 1];
}
