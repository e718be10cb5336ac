// Hole elements on the real physics engine: the game's world with the ball
// over a flat course whose faces carry one surface attribute, and a step
// that runs what a frame runs for the elements (the element step, physics,
// the ball's read and the cover).
#ifndef ZIBRO_TESTS_GAME_ELEMENTWORLD_H
#define ZIBRO_TESTS_GAME_ELEMENTWORLD_H

#include <cmath>

#include "PlayFixture.h"
#include "game/Maths.h"
#include "game/ObjLoader.h"
#include "game/Prefs.h"

class ElementWorld : public PlayFixture {
protected:
    void SetUp() override {
        PlayFixture::SetUp();
        gamedetails = 3;
        Init_RiBody_Elements();
        FanPower = 0;
        AnimAngle = 90;
    }
    void TearDown() override {
        ResetElementCounters();
        PlayFixture::TearDown();
    }

    // A flat square course at height y, 200 wide, of one face attribute.
    void Floor(int attribute, float y = 0) {
        HoleCollision = DynCreateTreeCollision(PhysicsWorld, nullptr);
        DynTreeCollisionBeginBuild(HoleCollision);
        const float quad[12] = {-100, y, -100, -100, y, 100, 100, y, 100, 100, y, -100};
        DynTreeCollisionAddFace(HoleCollision, 4, quad, 12, attribute);
        DynTreeCollisionEndBuild(HoleCollision, 0);
        HoleBody = DynCreateBody(PhysicsWorld, HoleCollision);
        DynReleaseCollision(PhysicsWorld, HoleCollision);
        DynBodySetMaterialGroupID(HoleBody, MatGroupCourse);
    }

    void PutBall(float x, float y, float z, float vx = 0, float vy = 0, float vz = 0) {
        float m[16];
        BallPlacementMatrix(m, x, y, z);
        DynBodySetMatrix(BallBody, m);
        const float v[3] = {vx, vy, vz}, zero[3] = {0, 0, 0};
        DynBodySetVelocity(BallBody, v);
        DynBodySetOmega(BallBody, zero);
        DynWorldUnfreezeBody(PhysicsWorld, BallBody);
        UpdateBallPosition();
    }
    void BallVelocity(float* v) { DynBodyGetVelocity(BallBody, v); }

    // One logic step of the elements and 0.01 s of physics.
    void Tick() {
        Wind[0] = Wind[1] = Wind[2] = 0;
        UpdateProps();
        DynUpdate(PhysicsWorld, 0.01f);
        UpdateBallPosition();
        UpdateHoleCover();
    }
    void Ticks(int n) {
        for (int i = 0; i < n; i++) Tick();
    }

    static float Y(const DynBody* body) {
        float m[16];
        DynBodyGetMatrix(body, m);
        return m[13];
    }
};

#endif
