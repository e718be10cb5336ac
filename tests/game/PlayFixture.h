// A game in play without a display: a fresh preferences home, the headless
// loader, the game's physics world with the ball, and the globals of play
// set to a known hole: the tee at the origin, the cup 20 along x.
#ifndef ZIBRO_TESTS_GAME_PLAYFIXTURE_H
#define ZIBRO_TESTS_GAME_PLAYFIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "Headless.h"
#include "TempHome.h"
#include "game/Ball.h"
#include "game/BallTrail.h"
#include "game/Camera.h"
#include "game/Elements.h"
#include "game/HoleLoading.h"
#include "game/Launchers.h"
#include "game/PhysicsSetup.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "program/GameStep.h"
#include "program/MainLoop.h"
#include "program/Startup.h"
#include "support/InBuildFolder.h"

// Sets every play global that a test may depend on.
inline void ResetPlayGlobals() {
    GameState = kStatePlaying;
    QuitGame = 0;
    Pause = 0;
    PlayState = kPlayAiming;
    GameType = 1;
    Current_theme = 1;
    CurrentHOLE = 1;
    CurrentPlayer = 1;
    HolePar = 3;
    Shoot_Angle = 0;
    strokeforce = 0;
    MouseButtonDown = MouseClicked = 0;
    LastKey = 0;
    BallLostSteps = 0;
    BallInWater = 0;
    CameraIdleSteps = 0;
    HoleEndScreen = 0;
    GolferIdleSteps = 0;
    ShowScoresOnMenu = 0;
    OnlineScores = 0;
    Star_count = 0;
    for (float& a : Star_a) a = 0;
    RotItem_Selected = -1;
    for (int p = 0; p <= kMaxPlayers; p++) {
        Player_Active[p] = Player_Played[p] = Player_Done[p] = Player_Strikes[p] = Player_Strikes_Left[p] = 0;
        for (int h = 0; h < 19; h++) ScoreTable[p][h] = kStrokeCap;
        for (float& c : Player_PREV[p]) c = 0;
    }
    Player_Active[1] = 1;
    SetTeeMarker(0, 0, 0, 90);
    SetHoleMarker(20, 0, 0, 0);
    SetVector3(BallPosition, 0, BallRadius, 0);
    SetVector3(GolferPosition, 0, 0, 0);
    FillParTable();
}

class PlayFixture : public ::testing::Test {
protected:
    void SetUp() override {
        CreatePrefsFolder();
        ResetPlayGlobals();
        init_Dyn_physic();
        CreateBall();
    }
    void TearDown() override { destroy_Dyn_physic(); }

    // One logic step with the ball held where the test put it.
    void Step() { GameStep(); }
    void Steps(int n) {
        for (int i = 0; i < n; i++) GameStep();
    }
    // The ball lies still at (x, z) on the ground.
    void BallAt(float x, float z, float y = BallRadius) { SetVector3(BallPosition, x, y, z); }
    // The motion test as a shot leaves it.
    void JustShot() {
        PlayState = kPlayRolling;
        ResetBallMotion();
    }
    std::string ScoreFile() const { return home_.prefsFolder() + "1-1.score"; }

    TempHome home_;
    HeadlessLoader loader_;
};

#endif
