// The ball: its body in the physics world, its contact callback against the
// course and the motion test that tells the play step when it has stopped.
#ifndef ZIBRO_GAME_BALL_H
#define ZIBRO_GAME_BALL_H

#include "Dyn.h"

constexpr float BallRadius = 0.3f;
// Below this height the frame holds the ball's tracked position.
constexpr float kBallFloor = -7.3f;

extern DynBody* BallBody;
// A heavy box standing for the golfer, so that props bump into him.
extern DynBody* GolferBody;
// The ball body's matrix as the last frame read it.
extern float BallMatrix[16];
extern int BallBlobOn;         // 1: the ground-shadow composer draws the ball's blob
extern int TrampolineContact;  // 1 when the last ball contact was on a trampoline face

// Motion test state.
extern int BallMoving;
extern int BallMotionTick;
extern double BallTravel;  // travel summed since the last completed test
extern float BallLastTravel;

// Creates the ball and the golfer's box in PhysicsWorld (after every body of
// the last hole was destroyed).
void CreateBall();
// The process callback of the (ball, course) material pair.
int BallContactCallback(const DynMaterial* material, const DynContact* contact);
// One sound of a contact: effect id, volume 0..255, pan 0..255, rate in Hz.
struct ContactSound {
    int effect;
    int volume;
    int pan;
    int rate;
};
// What one processed contact of the ball does, by the face attribute of the
// course triangle touched and the contact's normal speed.
struct BallContactEffect {
    bool brake;      // sand: the velocity is cut
    int blob;        // the new BallBlobOn
    int trampoline;  // the new TrampolineContact
    int soundCount;
    ContactSound sounds[2];
    int particleCount;
    int particles[4];  // kinds, spawned at the ball
    bool swallow;      // lava: the ball goes back above the player's last position
};
BallContactEffect BallContactEffectFor(int attribute, float speed);
// Does what BallContactEffectFor says.
void BallContact(int attribute, float speed);
// Marks the ball as moving and restarts the motion test.
void ResetBallMotion();
// One step of the motion test; 1 while the ball moves.
int BallIsMoving();
// The ball's matrix for a body placed at (x, y, z): a quarter turn of pitch
// and 20 degrees of roll, as every placement of the ball uses.
void BallPlacementMatrix(float* matrix, float x, float y, float z);

// The part of a play frame that is not drawing: reads the ball body into
// BallMatrix and BallPosition (height held at -7.3 or above). The frame
// render calls it where it reads the ball; play without a display calls it
// once per frame in its place.
void UpdateBallPosition();

#endif
