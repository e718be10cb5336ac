#include "game/Play.h"

int PlayState = 0;

char Player_Name[kMaxPlayers + 1][kPlayerNameSize] = {"", "yourname", "spimy", "mucky", "mulu"};
int Player_Ball[kMaxPlayers + 1] = {0, 1, 6, 3, 2};
int Player_Char[kMaxPlayers + 1] = {0, 1, 2, 3, 4};
int Player_Active[kMaxPlayers + 1] = {};
int Player_Played[kMaxPlayers + 1] = {};
int Player_Done[kMaxPlayers + 1] = {};
int Player_Strikes[kMaxPlayers + 1] = {};
int Player_Strikes_Left[kMaxPlayers + 1] = {};
int ScoreTable[kMaxPlayers + 1][19] = {};
int players = 1;

int GameType = 1;
int Current_theme = 1;
int CurrentHOLE = 1;
int CurrentPlayer = 1;
int HolePar = 0;
float Shoot_Angle = 45;
float strokeforce = 0;
float BallPosition[3] = {0, 0, 0};
int GolferIdleSteps = 0;
int HoleEndScreen = 0;
int BallLostSteps = 0;

// Placeholder: play within a hole (title card, aiming, the shot, the rolling
// ball, hole-in, turns, next hole and the end scenes) replaces this; until
// then a hole is never played.
void PlayStep() {}
