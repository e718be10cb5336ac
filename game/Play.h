// Play within a hole: the play sub-state, the players and the turn.
#ifndef ZIBRO_GAME_PLAY_H
#define ZIBRO_GAME_PLAY_H

constexpr int kMaxPlayers = 4;
constexpr int kPlayerNameSize = 100;

// -1 title card, 0 ball rolling, 1 aiming, 2 hole-in, 3 celebration, 4 next
// hole, 5 end of a turn, 100 end of the game, 101 game over, 102 winner
// set-up, 103 podium.
extern int PlayState;

// The player table: indexed by player 1 to 4, index 0 unused.
extern char Player_Name[kMaxPlayers + 1][kPlayerNameSize];
extern int Player_Ball[kMaxPlayers + 1];
extern int Player_Char[kMaxPlayers + 1];
extern int Player_Active[kMaxPlayers + 1];
extern int Player_Played[kMaxPlayers + 1];
extern int Player_Done[kMaxPlayers + 1];
extern int Player_Strikes[kMaxPlayers + 1];
extern int Player_Strikes_Left[kMaxPlayers + 1];
extern int ScoreTable[kMaxPlayers + 1][19];  // strokes per player and hole 1..18, 30 until scored
extern int players;                          // number of players, written to the player file

extern int GameType;       // 1 to 4
extern int Current_theme;  // course 1 to 5
extern int CurrentHOLE;    // 1 to 18
extern int CurrentPlayer;  // 1 to 4
extern int HolePar;
extern float Shoot_Angle;  // aim in degrees, 45 at program start
extern float strokeforce;  // shot power 0 to 100
extern float BallPosition[3];
extern int GolferIdleSteps;
extern int HoleEndScreen;  // 1 asks the main loop for a hole photo
extern int BallLostSteps;  // steps the ball has spent below the course

// The play step of one logic step while GameState is 1.
void PlayStep();

#endif
