/*
 * Holds the state of a round and advances it one logic step at a time. PlayStep does the shared
 * work of fans, weather, pausing and effects, then runs the one sub-state named by PlayState. A
 * turn goes from aiming through Shoot to rolling, then either to the end of the turn or through
 * holing out and celebration to it; EndOfTurn picks the next player and returns to aiming. Rounds
 * finish at a podium or a game-over scene. BallPosition, the ball's body and Player_PREV must be
 * kept in agreement whenever the ball is moved by hand.
 */
#include "game/Play.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game/Ball.h"
#include "game/BallTrail.h"
#include "game/Camera.h"
#include "game/DrawingHooks.h"
#include "game/Elements.h"
#include "game/GameState.h"
#include "game/HoleLoading.h"
#include "game/Input.h"
#include "game/Launchers.h"
#include "game/Maths.h"
#include "game/ObjLoader.h"
#include "game/Particles.h"
#include "game/PhysicsSetup.h"
#include "game/Scores.h"
#include "game/Sound.h"
#include "platform/Display.h"

int PlayState = 0;

// Players are numbered from 1, so entry 0 of these tables is a filler.
char Player_Name[kMaxPlayers + 1][kPlayerNameSize] = {"", "yourname", "spimy", "mucky", "mulu"};
int Player_Ball[kMaxPlayers + 1] = {0, 1, 6, 3, 2};
int Player_Char[kMaxPlayers + 1] = {0, 1, 2, 3, 4};
int Player_Active[kMaxPlayers + 1] = {};
int CustomIcon[kMaxPlayers + 1] = {};
int Player_Played[kMaxPlayers + 1] = {};
int Player_Done[kMaxPlayers + 1] = {};
int Player_Strikes[kMaxPlayers + 1] = {};
int Player_Strikes_Left[kMaxPlayers + 1] = {};
// Where the player's ball lay at the end of the last turn: the start of the next one, and the
// place a lost ball returns to.
float Player_PREV[kMaxPlayers + 1][3] = {};
int ScoreTable[kMaxPlayers + 1][19] = {};
int players = 1;

int GameType = kStrokePlay;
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

int BallInWater = 0;
float CameraIdleSteps = 0;
int CelebrationSteps = 0;
int PhotoDelay = 0;
int RoundWinner = 0;
float EndRoundTimer = 0;
float FadeAlpha = 0;
float GolferStanceWeight = 0, GolferStanceMixA = 0, GolferStanceMixB = 0;
float GolferPosition[3] = {0, 0, 0};
float FanPower = 0;
float FanBladeAngle = 0;

namespace {

constexpr unsigned char kEsc = 27;
constexpr float kLostHeight = -7.2f;
constexpr float kCupRadius = 0.5f;

// Limits to 0 and a million before the cast, because converting a float beyond the range of int is
// undefined.
int Whole(float value) { return static_cast<int>(std::min(1e6f, std::max(0.0f, value))); }

bool IsSmallCharacter(int player) { return Player_Char[player] >= 11 && Player_Char[player] <= 15; }

// Vertical ray through the course from `top` down to `bottom` at (x, z):
// the hit fraction, exactly 2 when nothing is hit.
float CastDown(float x, float z, float top, float bottom) {
    // Without a course the answer is the same 2 as for a miss, so callers need one test. A hit
    // lies at top - t x (top - bottom).
    if (!HoleCollision) return 2.0f;
    const float p0[3] = {x, top, z}, p1[3] = {x, bottom, z};
    float normal[3];
    int attribute = 0;
    return DynCollisionRayCast(HoleCollision, p0, p1, normal, &attribute);
}

void PlaceBallBody(float x, float y, float z) {
    if (!BallBody) return;
    float matrix[16];
    BallPlacementMatrix(matrix, x, y, z);
    DynBodySetMatrix(BallBody, matrix);
}

// Waking the body and setting the motion variables belong together: a shot and a put-back ball
// both go through here before the rolling logic looks at the ball.
void WakeBall() {
    if (PhysicsWorld && BallBody) DynWorldUnfreezeBody(PhysicsWorld, BallBody);
    BallMoving = 1;
    BallMotionTick = 0;
    BallTravel = 100;
}

void Splash() {
    SpawnParticle(2, BallPosition[0], 0.5f, BallPosition[2]);
    SpawnParticle(2, BallPosition[0], 0.7f, BallPosition[2]);
    SpawnParticle(3, BallPosition[0], BallPosition[1] + 0.5f, BallPosition[2]);
    SpawnParticle(3, BallPosition[0], BallPosition[1] + 0.5f, BallPosition[2]);
    Play_sound_at(kSfxWater, 20000 + static_cast<int>(RandomInt(1000)), BallPosition[0], BallPosition[2]);
}

void ScaleBallVelocity(float factor) {
    if (!BallBody) return;
    float v[3];
    DynBodyGetVelocity(BallBody, v);
    for (float& c : v) c *= factor;
    DynBodySetVelocity(BallBody, v);
}

bool PressOrEsc() { return MouseButtonDown == 1 || LastKey == kEsc; }

void LeaveGameFromEndScene() {
    // The press or key is used up here, so it does not act again in what follows.
    LastKey = 0;
    MouseButtonDown = -1;
    PlayState = kPlayNextHole;
    Pause = 0;
    GameState = kStateLeaveGame;
}

// ---- common part ------------------------------------------------------------

void CommonPlayWork() {
    // The negative half of the sine is cut off, so the fan blows for half its cycle and rests for
    // the other: full power at AnimAngle 30, none from 60 to 120.
    FanPower = std::max(0.0f, SinDeg(3 * AnimAngle));
    FanBladeAngle += 10 * FanPower;
    // The blades advance at most 10 degrees a step, so one subtraction is enough to wrap.
    if (FanBladeAngle > 360) FanBladeAngle -= 360;
    if (GolferPosition[1] < 0 && ElementTick == 0) SpawnParticle(3, GolferPosition[0], 0.3f, GolferPosition[2]);
    if (Current_theme == 2 && FanPuffTick == 0) {
        const float r1 = RandomInt(240), r2 = RandomInt(50), r3 = RandomInt(240);
        SpawnParticle(12, BallPosition[0] - 20 + r1, BallPosition[1] + 0.1f * r2, BallPosition[2] - 20 + r3);
    }
    if (Current_theme == 5 && PassToggle == 0) {
        const float x = BallPosition[0] - 80 + RandomInt(160), z = BallPosition[2] - 80 + RandomInt(160);
        // The ray runs from height 100 to 0, so t = 0.9 means ground at 10. On a miss the floor
        // becomes -2, under the -1 cut in MoveParticles, and the drop vanishes without a splash.
        const float t = CastDown(x, z, 100, 0);
        SpawnParticle(18, x, t == 2.0f ? -2.0f : (1 - t) * 100, z);
    }
    // States above 99 get no effects from here; Podium makes the two update calls itself. Esc is
    // ignored while a lost ball is being counted. A pause begun here still lets this step's
    // updates run and holds from the next.
    if (Pause == 0 && PlayState <= 99) {
        if (LastKey == kEsc && BallLostSteps == 0) {
            Pause = 1;
            LastKey = 0;
            ShowMouseCursor(1);
        }
        UpdateParticles();
        UpdateProps();
    }
}

// ---- sub-states ---------------------------------------------------------------

void TitleCard() {
    if (FadeAlpha > 0) FadeAlpha -= 0.005f;
    // Parks the golfer far from the course until play begins.
    SetVector3(GolferPosition, 1000, 1000, 1000);
    strokeforce = 0;
    if (MouseButtonDown != 1) return;
    PlayState = kPlayRolling;
    Play_sound(kSfxWhoosh, 150, 0, 30000);
    Play_sound(kSfxWhoosh, 150, 128, 40000);
    Play_sound(kSfxWhoosh, 150, 255, 20000);
    const float a = Shoot_Angle + 180, d = 10 + 0.1f * strokeforce;
    const float target[3] = {BallPosition[0] + d * SinDeg(a), BallPosition[1] + 1.5f, BallPosition[2] - d * CosDeg(a)};
    const float eye[3] = {BallPosition[0] + 66 * SinDeg(Shoot_Angle), BallPosition[1] + 13 + 0.05f * strokeforce,
                          BallPosition[2] - 66 * CosDeg(Shoot_Angle)};
    // The camera and its goal are set alike, so the view cuts to the ball instead of gliding
    // there. The eye stands 66 units behind it, against the direction of the shot.
    for (int k = 0; k < 3; k++) {
        CameraTarget[k] = CameraGoalTarget[k] = target[k];
        CameraEye[k] = CameraGoalEye[k] = eye[k];
    }
    CameraFov = CameraGoalFov = 50;
}

void StoppedOutsideTheHole() {
    // Starting below zero lengthens the wait before Aiming lets the golfer fidget.
    GolferIdleSteps = -static_cast<int>(RandomInt(1000));
    PlayState = kPlayEndOfTurn;
    GolferPosition[1] = 500;  // hidden until the turn places the golfer
    Play_sound(kSfxWhoosh, 70, 128, 30000);
    // Lowers the rate that Shoot raised to 250 for the fast part of the roll.
    if (PhysicsWorld) DynSetMinimumFrameRate(PhysicsWorld, 50);
    ShadowTextureDirty = 1;
}

// A ball that stays below the course is brought back where the player last
// shot from; the stroke stays counted.
void PutLostBallBack() {
    BallLostSteps = 0;
    // Must come before BallPosition is overwritten: the camera starts from where the ball was
    // lost.
    for (int k = 0; k < 3; k++) CameraTarget[k] = BallPosition[k];
    for (int k = 0; k < 3; k++) BallPosition[k] = Player_PREV[CurrentPlayer][k];
    // The stored position is restored first because EndOfTurn saves BallPosition again as this
    // player's resting place; otherwise the lost spot would be kept.
    PlaceBallBody(BallPosition[0], BallPosition[1] + BallRadius, BallPosition[2]);
    if (BallBody) {
        const float up[3] = {0, 1, 0}, zero[3] = {0, 0, 0};
        DynBodySetVelocity(BallBody, up);
        DynBodySetOmega(BallBody, zero);
    }
    ResetBallTrail(BallPosition[0], BallPosition[1], BallPosition[2]);
    WakeBall();
    gDrawingHooks.clearGolferAnimations();
    gDrawingHooks.blendGolferCycle(kAnimPutted, 0, 0);
    gDrawingHooks.playGolferAction(kAnimStart, 0.1f, 1.5f);
    BallInWater = 0;
    StoppedOutsideTheHole();
    CameraIdleSteps = -100;
    FadeAlpha = 1;
}

void BallRolling() {
    // Counting the steps of a lost ball restarts once it has come out of the water.
    if (BallInWater == 0) BallLostSteps = 0;
    if (Current_theme != 4) BlurAlphaGoal = 0.4f;

    bool putBack = false;
    if (BallPosition[1] < kLostHeight) {
        BallLostSteps++;
        if (BallLostSteps == 100) gDrawingHooks.playGolferAction(kAnimHurray4, 0.1f, 1.5f);
        if (BallLostSteps == 300) Play_sound(kSfxDive, 70, 128, 30000);
        // Counts steps below kLostHeight: the golfer reacts at 100, a sound follows at 300 and the
        // ball returns on step 801.
        if (BallLostSteps > 800) {
            PutLostBallBack();
            putBack = true;
        }
    }
    if (!putBack) {
        if (BallPosition[1] < 0 && BallInWater == 0) {
            // The flag makes the splash and the sharp braking happen once per entry. After that
            // the ball loses 1.5 percent a step under water, which halves its speed in about 46
            // steps.
            BallInWater = 1;
            Splash();
            ScaleBallVelocity(0.25f);
        }
        if (BallPosition[1] < 0) ScaleBallVelocity(0.985f);
        if (BallPosition[1] >= 0 && BallInWater == 1) {
            BallInWater = 0;
            Splash();
        }
        // A ball at rest below the lost height does not end the turn here; it has to wait for the
        // put-back above.
        if (BallIsMoving() == 0 && BallPosition[1] > kLostHeight) {
            if (BallHoleDistance < kCupRadius)
                PlayState = kPlayHoleIn;
            else
                StoppedOutsideTheHole();
        }
    }
    if (CameraIdleSteps < 600) CameraIdleSteps += 1;
    // The counter rises by 1 and stops at 600, so an exact match triggers once per shot. Aiming
    // sets it back to 0.
    if (CameraIdleSteps == 150)
        gDrawingHooks.blendGolferCycle(IsSmallCharacter(CurrentPlayer) ? kAnimWaitFramed : kAnimPutted, 20, 6);
    if (CameraIdleSteps == 100 && PhysicsWorld) DynSetMinimumFrameRate(PhysicsWorld, 150);
}

void Shoot() {
    const float p = strokeforce;
    Player_Played[CurrentPlayer] = 1;
    int action;
    // With the ground near the ball's underside four strengths of swing are told apart, so a force
    // of 50 takes the third. With raised ground there are two.
    if (GolferStanceWeight == 0)
        action = p > 85 ? kAnimPut4Stance : p > 20 ? kAnimPut3Stance : p > 7.5f ? kAnimPut2Stance : kAnimPut1Stance;
    else
        action = p > 15.5f ? kAnimPut2 : kAnimPut1;
    gDrawingHooks.clearGolferAnimations();
    gDrawingHooks.playGolferAction(action, 0.1f, 0.5f);

    // With Shoot_Angle 0 the ball goes along +z. A force of 40 gives 34 along the ground and 2
    // upward.
    const float a = Shoot_Angle + 90;
    const float v[3] = {0.85f * p * CosDeg(a), 0.05f * p, 0.85f * p * SinDeg(a)};
    PlayState = kPlayRolling;
    WakeBall();
    // Set after WakeBall, so the speed goes to a body that has been unfrozen.
    if (BallBody) DynBodySetVelocity(BallBody, v);
    if (PhysicsWorld) DynSetMinimumFrameRate(PhysicsWorld, 250);

    // Forces up to 50 raise no puffs; 100 raises five.
    for (int i = 0; i < 0.1f * p - 5; i++)
        SpawnParticle(8, BallPosition[0] - 0.5f + 0.01f * RandomInt(100), BallPosition[1] + 0.1f,
                      BallPosition[2] - 0.5f + 0.01f * RandomInt(100));
    // At force 100 the first sound has volume 210 and rate 13000. The second grows with the square
    // of the force, so it is nearly absent from gentle strokes.
    Play_sound(kSfxStrike1, Whole(2 * p + 10), 128, Whole(10000 + 30 * p));
    Play_sound(kSfxStrike2, Whole(p * p / 40), 128, 10000);
    strokeforce = 0;
    Player_Strikes[CurrentPlayer]++;
    // The allowance may reach 0 here without ending anything. EndOfTurn checks it once the ball
    // has stopped, so the last stroke can still go in.
    if (GameType == kStrokeAllowance) Player_Strikes_Left[CurrentPlayer]--;
}

void Aiming() {
    BallInWater = BallPosition[1] < 0 ? 1 : 0;
    if (BallBody) {
        // Repeated on each aiming step, which holds the ball still on a slope.
        const float zero[3] = {0, 0, 0};
        DynBodySetVelocity(BallBody, zero);
    }
    if (Current_theme != 4) BlurAlphaGoal = 0.4f;

    // Two thousand steps without a shot bring a random idle gesture, and a stroke being built up
    // is dropped. The table is indexed by the draw less one, so it relies on draws from 1 to 4.
    if (++GolferIdleSteps > 2000) {
        static const int kIdleActions[4] = {kAnimLook1, kAnimLook2, kAnimLook1, kAnimLook3};
        gDrawingHooks.playGolferAction(kIdleActions[static_cast<int>(RandomInt(4)) - 1], 0.05f, 0.2f);
        GolferIdleSteps = -static_cast<int>(RandomInt(1000));
        strokeforce = 0;
    }

    // The golfer's stance: where the ground lies on either side of him.
    const float bx = BallPosition[0], by = BallPosition[1], bz = BallPosition[2];
    // The two probes lie 20 degrees to either side of the golfer's own spot at Shoot_Angle - 10.
    const float a1 = Shoot_Angle - 30, a2 = Shoot_Angle + 10;
    const float t1 = CastDown(bx + 2.5f * CosDeg(a1), bz + 2.5f * SinDeg(a1), by + 4, by - 4);
    const float t2 = CastDown(bx + 2.5f * CosDeg(a2), bz + 2.5f * SinDeg(a2), by + 4, by - 4);
    // A larger fraction means lower ground, and 0.1 of the 8-unit ray is a difference of 0.8. At
    // most one of the two mixes is 1.
    GolferStanceMixA = t1 > t2 + 0.1f ? 1.0f : 0.0f;
    GolferStanceMixB = t2 > t1 + 0.1f ? 1.0f : 0.0f;
    // Takes the higher of the two grounds: a fraction of 0.5 is level with the ball. If both rays
    // miss, the formula gives 12 below the ball, and the floor of by - 0.5 keeps the golfer beside
    // it.
    const float ground = std::max(by + 4 - 8 * std::min(t1, t2), by - 0.5f);
    GolferStanceWeight = ground - 0.7f > by - BallRadius ? 0.7f : 0.0f;

    GolferPosition[0] = bx + 2.5f * CosDeg(Shoot_Angle - 10);
    GolferPosition[2] = bz + 2.5f * SinDeg(Shoot_Angle - 10);
    // Steps up at once so the golfer does not sink into a rise, but closes a fifth of the gap per
    // step when going down. This also brings him down from the height of 500 where the last turn
    // hid him.
    GolferPosition[1] = ground > GolferPosition[1] ? ground : 0.8f * GolferPosition[1] + 0.2f * ground;
    CameraIdleSteps = 0;

    if ((MouseClicked == 1 || LastKey == ' ') && strokeforce > 0.5f) Shoot();
}

void HoleIn() {
    const int s = Player_Strikes[CurrentPlayer], p = HolePar;
    // Holing out earns three strokes back, added before EndOfTurn tests the allowance.
    if (GameType == kStrokeAllowance) Player_Strikes_Left[CurrentPlayer] += 3;
    int action = kAnimHurray4, effect = kSfxHoleBad;
    // A single stroke is tested first, so it gets its own cheer even where par is 1.
    if (s <= 1) {
        action = kAnimHurray;
        effect = kSfxHoleGood;
    } else if (s == p) {
        action = kAnimHurray2;
        effect = kSfxHoleGood;
    } else if (s < p) {
        action = kAnimHurray3;
        effect = kSfxHoleGood;
    }
    gDrawingHooks.playGolferAction(action, 0.1f, 1.5f);
    Play_sound(effect, 255, 128, 25000);
    Shoot_Angle = 0;
    PlayState = kPlayCelebration;
    SetVector3(GolferPosition, HolePosition[0], HolePosition[1], HolePosition[2] + 1.5f);
    CelebrationSteps = 0;
    PhotoDelay = static_cast<int>(RandomInt(100)) - 50;
}

void Celebration() {
    const int s = Player_Strikes[CurrentPlayer], p = HolePar;
    Shoot_Angle = 0.05f * static_cast<float>(CelebrationSteps) + (Current_theme == 5 ? 170 : -10);
    CelebrationSteps++;
    // Reached on one step per celebration. Two under par needs a draw above 40 and par a draw
    // above 60; from four over par the first test cannot pass with draws up to 100, leaving the
    // second chance for scores above 6.
    if (CelebrationSteps == 500 + PhotoDelay && HoleEndScreen == 0) {
        // The better the hole, the likelier its photo.
        if (RandomInt(100) > 10 * (s - p) + 60)
            HoleEndScreen = 1;
        else if (RandomInt(100) > 40 && s > 6)
            HoleEndScreen = 1;
    }
    if (CelebrationSteps > 950 || MouseButtonDown == 1) {
        // Marking the player done takes him out of NextPlayer's search for this hole.
        Player_Done[CurrentPlayer] = 1;
        PlayState = kPlayEndOfTurn;
        if (CurrentHOLE >= 1 && CurrentHOLE <= kHoles) ScoreTable[CurrentPlayer][CurrentHOLE] = s;
    }
}

// Walks the numbers after the current one and wraps: with four players the first candidate after 4
// is 1. Six tries then also reach the current player again, who goes on when nobody else is left.
// If no player qualifies, the last candidate comes back, so the caller has to test for the end of
// the hole itself.
int NextPlayer(int current) {
    int candidate = current;
    for (int k = 1; k <= 6; k++) {
        candidate = (current - 1 + k) % kMaxPlayers + 1;
        if (Player_Active[candidate] == 1 && Player_Done[candidate] == 0) break;
    }
    return candidate;
}

// The aim at a turn start: toward the hole, or toward the nearest star still
// waiting while stars remain, then turned a little aside.
void AimFromRestingBall() {
    float tx = HolePosition[0], tz = HolePosition[2];
    if (Star_count > 0) {
        float best = 10000;
        int nearest = 0;
        for (int i = 0; i < kMaxStars; i++) {
            if (Star_a[i] != 1) continue;
            const float dx = BallPosition[0] - Star_x[i], dz = BallPosition[2] - Star_z[i];
            const float d = std::sqrt(dx * dx + dz * dz);
            if (d < best) {
                best = d;
                nearest = i;
            }
        }
        tx = Star_x[nearest];
        tz = Star_z[nearest];
    }
    // Turns the bearing into the angle that Shoot uses: a target straight along +z gives -90 - 270
    // = -360, the same direction as 0.
    Shoot_Angle = static_cast<float>(std::atan2(BallPosition[2] - tz, BallPosition[0] - tx) * kRadToDeg) - 270;
    // The sideways turn leaves the player something to correct before shooting.
    const float turn = 6 + RandomInt(5);
    Shoot_Angle += RandomInt(100) > 50 ? turn : -turn;
}

void EndOfTurn() {
    FreeCamera = 0;
    Player_Strikes[CurrentPlayer] = std::min(Player_Strikes[CurrentPlayer], kStrokeCap);
    // Saved before CurrentPlayer changes below, or the resting place would go to the wrong player.
    for (int k = 0; k < 3; k++) Player_PREV[CurrentPlayer][k] = BallPosition[k];
    RotItem_Selected = -1;
    BallInWater = -1;
    PlayState = kPlayAiming;

    // A player who has used up the allowance is done with this hole, and must be marked before
    // NextPlayer runs so that he is skipped.
    if (GameType == kStrokeAllowance && Player_Strikes_Left[CurrentPlayer] <= 0 && Player_Done[CurrentPlayer] == 0 &&
        Player_Active[CurrentPlayer] == 1) {
        Player_Done[CurrentPlayer] = 1;
        Play_sound(kSfxHoleBad, 250, 128, 20000);
    }

    CurrentPlayer = NextPlayer(CurrentPlayer);
    // A player who has already shot on this hole resumes from his own ball; the first turn starts
    // a little above the tee, aimed by the tee's angle.
    if (Player_Played[CurrentPlayer] == 1) {
        for (int k = 0; k < 3; k++) BallPosition[k] = Player_PREV[CurrentPlayer][k];
        AimFromRestingBall();
    } else {
        SetVector3(BallPosition, TeePosition[0], TeePosition[1] + BallRadius + 0.05f, TeePosition[2]);
        Shoot_Angle = 180 - TeeAngle;
    }
    PlaceBallBody(BallPosition[0], BallPosition[1], BallPosition[2]);

    int active = 0, done = 0;
    for (int p = 1; p <= kMaxPlayers; p++) {
        active += Player_Active[p] == 1;
        done += Player_Done[p] == 1;
    }
    // The hole ends when as many players are done as are active, which requires that inactive ones
    // are not marked done. Clearing the button keeps the press already held from counting as the
    // awaited click.
    if (active == done) {
        MouseButtonDown = 0;
        Pause = 2;  // the hole is over: wait for a click
        ResetBallTrail(BallPosition[0], BallPosition[1], BallPosition[2]);
    }

    gDrawingHooks.selectGolfer(CurrentPlayer);
    gDrawingHooks.setGolferMesh(Player_Char[CurrentPlayer]);
    gDrawingHooks.clearGolferAnimations();
    gDrawingHooks.blendGolferCycle(kAnimPutted, 0, 0);
    gDrawingHooks.playGolferAction(kAnimStart, 0.1f, 1.5f);
}

void EndOfGame() {
    ShowScoresOnMenu = 1;
    RoundWinner = 0;
    // The lowest total wins, but a total above this bound does not count. If no player gets under
    // it, RoundWinner stays 0 and the round goes to the game-over scene.
    int best = kWinnerBound;
    for (int p = 1; p <= kMaxPlayers; p++) {
        int total = 0;
        for (int h = 1; h <= kHoles; h++) total += ScoreTable[p][h];
        if (total <= best) {  // equal totals go to the higher player number
            best = total;
            RoundWinner = p;
        }
    }
    if (RoundWinner != 0) {
        PlayState = kPlayWinner;
        return;
    }
    Play_music("gameover", 150);
    SaveScoreTable();
    EndRoundTimer = 0;
    PlayState = kPlayGameOver;
}

void GameOver() {
    EndRoundTimer += 0.005f;
    // Brings the sine into 0 to 1 so the goal target sways between hole and tee: AnimAngle 90
    // looks at the tee, 270 at the hole.
    const float s = (SinDeg(AnimAngle) + 1) / 2;
    for (int k = 0; k < 3; k++) CameraGoalTarget[k] = s * TeePosition[k] + (1 - s) * HolePosition[k];
    CameraGoalTarget[1] += 5;
    const float b = OrbitAngle + 90 + 45 * CosDeg(AnimAngle);
    CameraGoalEye[0] = CameraGoalTarget[0] + 50 * SinDeg(b);
    CameraGoalEye[1] = CameraGoalTarget[1] + 30;
    CameraGoalEye[2] = CameraGoalTarget[2] + 50 * CosDeg(b);
    CameraGoalFov = 60;
    if (PressOrEsc()) LeaveGameFromEndScene();
}

void WinnerSetUp() {
    ShowScoresOnMenu = 1;
    Play_music("winner", 200);
    SaveScoreTable();
    // The course number is switched to 0 for loading the podium and to 3 for the two objects, then
    // restored on the last line. The loading calls have to stay inside their own stretch.
    const int course = Current_theme;
    Current_theme = 0;
    LoadHole(0);  // the podium scene
    Current_theme = 3;
    LoadObj(2, "./data/objects/skytiki.obj", "", 1, 0);
    LoadObj(3, "./data/objects/water3.obj", "", 2, 0);
    // Clears the input so that an earlier press does not leave the podium on its first step.
    MouseButtonDown = -1;
    LastKey = 0;
    Pause = 0;
    PlayState = kPlayPodium;
    CurrentPlayer = RoundWinner != 0 ? RoundWinner : 1;
    gDrawingHooks.selectGolfer(CurrentPlayer);
    gDrawingHooks.setGolferMesh(Player_Char[CurrentPlayer]);
    gDrawingHooks.clearGolferAnimations();
    gDrawingHooks.blendGolferCycle(kAnimPodium, 100, 0);
    EndRoundTimer = 0;
    CelebrationSteps = static_cast<int>(RandomInt(20));
    AnimAngle = 0;
    Shoot_Angle = 90;
    Current_theme = course;
}

void Podium() {
    EndRoundTimer += 0.005f;
    // Stops at 5000, so the end screen at 2500 is raised once and does not come again.
    if (CelebrationSteps < 5000) CelebrationSteps++;
    if (CelebrationSteps == 2500) HoleEndScreen = 1;
    SpawnFireworks();
    UpdateParticles();
    UpdateProps();
    SetVector3(CameraTarget, 0, 40, 0);
    SetVector3(CameraGoalTarget, 0, 40, 0);
    // The timer adds 0.1 degree a step here, so the camera swings in and out once in 3600 steps:
    // 70 away at height 70 when the cosine is 1, 10 away at height 40 when it is -1.
    const float c = CosDeg(20 * EndRoundTimer), r = 40 + 30 * c;
    SetVector3(CameraEye, r * SinDeg(AnimAngle), 55 + 15 * c, r * CosDeg(AnimAngle));
    // The goal follows the eye exactly, leaving no difference to glide across.
    SetVector3(CameraGoalEye, CameraEye[0], CameraEye[1], CameraEye[2]);
    SetVector3(GolferPosition, 0, 35.5f, 0);
    if (PressOrEsc()) LeaveGameFromEndScene();
}

}  // namespace

void PlayStep() {
    // Runs before the switch, and a sub-state that changes PlayState hands over on the next step,
    // so one sub-state acts per call.
    CommonPlayWork();
    switch (PlayState) {
        case kPlayTitleCard: TitleCard(); break;
        case kPlayRolling: BallRolling(); break;
        case kPlayAiming: Aiming(); break;
        case kPlayHoleIn: HoleIn(); break;
        case kPlayCelebration: Celebration(); break;
        case kPlayNextHole:
            // Advanced before loading, since LoadHole is given the number of the new hole.
            CurrentHOLE++;
            LoadHole(CurrentHOLE);
            break;
        case kPlayEndOfTurn: EndOfTurn(); break;
        case kPlayEndOfGame: EndOfGame(); break;
        case kPlayGameOver: GameOver(); break;
        case kPlayWinner: WinnerSetUp(); break;
        case kPlayPodium: Podium(); break;
        default: break;
    }
}
