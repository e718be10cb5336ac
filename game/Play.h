// Play within a hole: the play sub-state, the players and the turn.
#ifndef ZIBRO_GAME_PLAY_H
#define ZIBRO_GAME_PLAY_H

constexpr int kMaxPlayers = 4;
constexpr int kPlayerNameSize = 100;
constexpr int kHoles = 18;
constexpr int kStrokeCap = 30;  // strokes of a hole that was never finished
// The best round total still worth a podium: 18 holes at par 3.
constexpr int kWinnerBound = 54;

// The game types, the values of GameType: what a round counts and what its
// holes hold. Saved games and score file names store these numbers.
enum GameTypes : int {
    kStrokePlay = 1,       // strokes against par
    kStarGame = 2,         // strokes against par, less the stars collected
    kStrokeAllowance = 3,  // strokes per hole for each player; none left, done
    kBareCourse = 4,       // holes without loose props, animals or launchers
};
// The types the menu offers, in its order.
constexpr int kFirstMenuGameType = kStrokePlay;
constexpr int kLastMenuGameType = kStrokeAllowance;

// PlayState values.
enum {
    kPlayTitleCard = -1,
    kPlayRolling = 0,
    kPlayAiming = 1,
    kPlayHoleIn = 2,
    kPlayCelebration = 3,
    kPlayNextHole = 4,
    kPlayEndOfTurn = 5,
    kPlayEndOfGame = 100,
    kPlayGameOver = 101,
    kPlayWinner = 102,
    kPlayPodium = 103,
};
extern int PlayState;

// The player table: indexed by player 1 to 4, index 0 unused.
extern char Player_Name[kMaxPlayers + 1][kPlayerNameSize];
extern int Player_Ball[kMaxPlayers + 1];
extern int Player_Char[kMaxPlayers + 1];
extern int Player_Active[kMaxPlayers + 1];
extern int CustomIcon[kMaxPlayers + 1];  // 1 when the player has a photo
extern int Player_Played[kMaxPlayers + 1];
extern int Player_Done[kMaxPlayers + 1];
extern int Player_Strikes[kMaxPlayers + 1];
extern int Player_Strikes_Left[kMaxPlayers + 1];
extern float Player_PREV[kMaxPlayers + 1][3];  // where each ball lies between turns
extern int ScoreTable[kMaxPlayers + 1][19];    // strokes per player and hole 1..18, 30 until scored
extern int players;                            // number of players, written to the player file

extern int GameType;       // GameTypes
extern int Current_theme;  // course 1 to 5
extern int CurrentHOLE;    // 1 to 18
extern int CurrentPlayer;  // 1 to 4
extern int HolePar;
extern float Shoot_Angle;  // aim in degrees, 45 at program start
extern float strokeforce;  // shot power 0 to 100
// The ball's position as the last frame read it from its body (never below
// -7.3); the play step writes it only when it moves the ball itself.
extern float BallPosition[3];
extern int GolferIdleSteps;
extern int HoleEndScreen;  // 1 asks the main loop for a hole photo
extern int BallLostSteps;  // steps the ball has spent below the course

// Working values of the play step.
extern int BallInWater;        // 1 while the ball is below height 0; -1 at a turn start
extern float CameraIdleSteps;  // steps since the ball started rolling
extern int CelebrationSteps;
extern int PhotoDelay;   // -49 to 50
extern int RoundWinner;  // 0 none
extern float EndRoundTimer;
extern float FadeAlpha;
extern float GolferStanceWeight, GolferStanceMixA, GolferStanceMixB;
extern float GolferPosition[3];
extern float FanPower;
extern float FanBladeAngle;

// The play step of one logic step while GameState is 1.
void PlayStep();

#endif
