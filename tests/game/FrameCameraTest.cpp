// Where the frame puts the camera for each state of play. No GL: the ray cast
// against the course is a fake that answers a fixed fraction.
#include <gtest/gtest.h>

#include <cmath>

#include "game/Ball.h"
#include "game/BallTrail.h"
#include "game/Camera.h"
#include "game/FrameCamera.h"
#include "game/GameState.h"
#include "game/HoleLoading.h"
#include "game/Launchers.h"
#include "game/Maths.h"
#include "game/ObjLoader.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "program/MainLoop.h"

namespace {

// Fraction that the fake cast answers. SetUp puts it back to 2.0, which leaves the goals
// unshortened; gRayCalls and the two end points record what the camera code asked for.
float gRayAnswer = 2.0f;
int gRayCalls = 0;
float gRayFrom[3], gRayTo[3];

// Copies both end points instead of keeping the pointers, which may lead to locals of the caller
// that are gone by the time a test reads them.
float FakeRayCast(const float* p0, const float* p1) {
    gRayCalls++;
    for (int k = 0; k < 3; k++) {
        gRayFrom[k] = p0[k];
        gRayTo[k] = p1[k];
    }
    return gRayAnswer;
}

class FrameCameraTest : public ::testing::Test {
protected:
    // The camera code works on globals, so each input is set here and no test depends on the one
    // before. BallHoleDistance is an input of its own: the positions below lie about 39 apart, yet
    // it says 50, and tests change it without moving the ball.
    void SetUp() override {
        FrameCameraRayCast = FakeRayCast;
        gRayAnswer = 2.0f;
        gRayCalls = 0;
        PlayState = 1;
        FreeCamera = 0;
        RotItem_Selected = -1;
        CameraIdleSteps = 0;
        BallLostSteps = 0;
        HiCamera = 0;
        NearHoleFrames = 0;
        Current_theme = 1;
        CurrentHOLE = 1;
        gamedetails = 2;
        BlurAlphaGoal = 0;
        Shoot_Angle = 30;
        strokeforce = 40;
        BallHoleDistance = 50;
        Set(BallPosition, 10, 2, -5);
        Set(HolePosition, 40, 1, 20);
        Set(TeePosition, -40, 0, -20);
        Set(GolferPosition, 8, 2, -6);
        Set(CameraEye, 0, 50, 0);
        Set(CameraTarget, 0, 0, 0);
        CameraFov = 55;
    }
    // The hook is a global pointer; left on the fake, it would answer for other tests in the same
    // program.
    void TearDown() override { FrameCameraRayCast = HoleCollisionRayCast; }
    static void Set(float* v, float x, float y, float z) {
        v[0] = x;
        v[1] = y;
        v[2] = z;
    }
};

// A macro, so that a failure is reported at the line of the test that used it. It evaluates v
// three times, so pass it nothing with side effects.
#define EXPECT_VEC(v, x, y, z)          \
    do {                                \
        EXPECT_NEAR((v)[0], (x), 1e-3); \
        EXPECT_NEAR((v)[1], (y), 1e-3); \
        EXPECT_NEAR((v)[2], (z), 1e-3); \
    } while (0)

}  // namespace

// With power 40 and aim 30, d is 18 and r is 14. The goal eye lands at (19, 16.8, -20.6) and the
// target at (3, 3.5, 7.1), on opposite sides of the ball.
TEST_F(FrameCameraTest, AimingLooksOverTheBallAlongTheAim) {
    // Far from the hole: eye d behind and 13 + 0.045 p above, target r ahead.
    const float p = 40, h = 30, d = 16 + 0.05f * p, r = 10 + 0.1f * p;
    UpdateFrameCamera();
    EXPECT_VEC(CameraGoalEye, 10 + d * SinDeg(h), 2 + 13 + 0.045f * p, -5 - d * CosDeg(h));
    EXPECT_VEC(CameraGoalTarget, 10 + r * SinDeg(h + 180), 3.5f, -5 - r * CosDeg(h + 180));
    EXPECT_EQ(CameraGoalFov, 50);
    // One aiming frame lifts the count from 0 straight past the fifty frames that the near-hole
    // view waits for.
    EXPECT_EQ(NearHoleFrames, 51);
    // The ray runs from 3 above the ball to the goal eye.
    ASSERT_EQ(gRayCalls, 1);
    EXPECT_VEC(gRayFrom, 10, 5, -5);
    EXPECT_VEC(gRayTo, CameraGoalEye[0], CameraGoalEye[1], CameraGoalEye[2]);

    // Within 20 of the hole: lower and narrower.
    BallHoleDistance = 10;
    UpdateFrameCamera();
    // Sideways the eye keeps the same d and heading; only its height, the target's height and the
    // field of view change.
    EXPECT_VEC(CameraGoalEye, 10 + d * SinDeg(h), 10, -5 - d * CosDeg(h));
    EXPECT_NEAR(CameraGoalTarget[1], 4, 1e-4);
    EXPECT_EQ(CameraGoalFov, 40);
}

// A pulled eye stops at 0.9 of the way to the wall and rises as it comes closer. For t = 0.5 it
// stands 8.1 from the ball instead of 18 and at height 21 instead of 16.8, while the target's
// distance halves from 14 to 7.
TEST_F(FrameCameraTest, AWallBetweenBallAndEyePullsTheEyeInUnlessTooClose) {
    const float p = 40, h = 30, d = 16 + 0.05f * p, r = 10 + 0.1f * p;
    struct Case {
        float t;
        bool pulled;
    };
    // 2.0 is the cast's "no face"; 0.3 or closer leaves the goal alone.
    for (const Case c :
         {Case{0.5f, true}, Case{0.31f, true}, Case{0.3f, false}, Case{0.1f, false}, Case{2.0f, false}}) {
        SCOPED_TRACE(c.t);
        gRayAnswer = c.t;
        // Pulled and free cases follow each other without a reset, so the goals must be worked out
        // afresh in each call and not from the last ones.
        UpdateFrameCamera();
        if (c.pulled) {
            const float t = c.t;
            EXPECT_VEC(CameraGoalEye, 10 + 0.9f * t * d * SinDeg(h), 2 + 13 + 0.05f * p * (5 - 4 * t),
                       -5 - 0.9f * t * d * CosDeg(h));
            EXPECT_VEC(CameraGoalTarget, 10 + t * r * SinDeg(h + 180), 3.5f, -5 - t * r * CosDeg(h + 180));
        } else {
            EXPECT_VEC(CameraGoalEye, 10 + d * SinDeg(h), 2 + 13 + 0.045f * p, -5 - d * CosDeg(h));
        }
    }
}

TEST_F(FrameCameraTest, FreeCameraCirclesTheMiddleOfTheHoleAndDropsThePower) {
    FreeCamera = 1;
    FreeCamYaw = 70;
    FreeCamPitch = 40;
    UpdateFrameCamera();
    EXPECT_EQ(strokeforce, 0);
    // Tee and hole have their middle at (0, 0.5, 0). The eye circles it at 140 and 40 above, about
    // (131.6, 40.5, 47.9), and looks at a point 20 below it.
    const float k = 160 - 20;
    EXPECT_VEC(CameraGoalEye, k * SinDeg(70), 0.5f + 40, 0 + k * CosDeg(70));
    EXPECT_VEC(CameraGoalTarget, 0, 0.5f - 20, 0);
    EXPECT_EQ(CameraGoalFov, 60);
    // Walls do not pull this camera in: no ray is cast at all.
    EXPECT_EQ(gRayCalls, 0);
    // One hole of course 4 looks from higher and further back.
    Current_theme = 4;
    CurrentHOLE = 15;
    UpdateFrameCamera();
    // Here the middle itself is shifted by 15 up and 5 along z, so the target's height becomes
    // -4.5.
    EXPECT_VEC(CameraGoalTarget, 0, 15.5f - 20, 5);
}

TEST_F(FrameCameraTest, RollingBallViews) {
    PlayState = 0;
    // Moving: only a wider field of view.
    UpdateFrameCamera();
    EXPECT_EQ(CameraGoalFov, 65);
    EXPECT_VEC(CameraEye, 0, 50, 0);

    // Idle long enough: the high view from the ball's side away from the
    // centre, its height by the hole's camera hint; x and y of the eye at once.
    CameraIdleSteps = 200;
    HiCamera = 2;
    UpdateFrameCamera();
    // The arctangent takes the direction from the ball to the origin, 153.4 degrees, which makes h
    // 116.6. The eye goal is then about (50.2, 82, -25.1), farther out than the ball on the same
    // side.
    const float h = 270 - std::atan2(5.0, -10.0) * 57.29578f;
    EXPECT_VEC(CameraGoalEye, 10 + 45 * SinDeg(h), 82, -5 + 45 * CosDeg(h));
    EXPECT_NEAR(CameraEye[0], CameraGoalEye[0], 1e-4);
    EXPECT_NEAR(CameraEye[1], CameraGoalEye[1], 1e-4);
    // Unlike x and y, z does not jump to its goal of about -25 in this call.
    EXPECT_NEAR(CameraEye[2], 0, 1e-4);
    EXPECT_VEC(CameraTarget, 10, 2, -5);
    EXPECT_EQ(CameraGoalFov, 40);
}

// 500 idle steps would be enough for the high view, but the hold comes first: it marks the ball as
// moving and sets its travel to 100. The eye goal is about (41.7, 13.5, 4.5), 25 from the canon
// sideways.
TEST_F(FrameCameraTest, ACanonHoldingTheBallKeepsItMovingAndFramesTheCanon) {
    PlayState = 0;
    CameraIdleSteps = 500;
    RotItem_Selected = 3;
    RotItem_X[3] = 20;
    RotItem_Y[3] = 4;
    RotItem_Z[3] = -8;
    RotItem_Angle[3] = 60;
    BallMoving = 0;
    BallTravel = 0;
    UpdateFrameCamera();
    EXPECT_EQ(BallMoving, 1);
    EXPECT_EQ(BallMotionTick, 0);
    EXPECT_EQ(BallTravel, 100.0);
    EXPECT_VEC(CameraGoalTarget, 20, 11, -8);
    EXPECT_VEC(CameraGoalEye, 20 + 25 * SinDeg(120), 13.5f, -8 - 25 * CosDeg(120));
    EXPECT_EQ(CameraGoalFov, 45);
    // TearDown does not clear the hold, so it is released here.
    RotItem_Selected = -1;
}

TEST_F(FrameCameraTest, NearTheHoleTheViewHoldsStillAfterFiftyFrames) {
    PlayState = 0;
    BallHoleDistance = 10;
    for (int i = 0; i < 50; i++) UpdateFrameCamera();
    EXPECT_EQ(NearHoleFrames, 50);
    EXPECT_VEC(CameraEye, 0, 50, 0);  // not yet
    // A target unlike any computed one shows that the goal is taken from where the camera looks
    // now.
    Set(CameraTarget, 1, 2, 3);
    UpdateFrameCamera();
    // The line from ball to hole runs at 39.8 degrees, so a is -220.2. The eye lands at about
    // (52.9, 9, 35.3): 20 beyond the hole as seen from the ball, and 10 degrees off that line.
    const float a = 10 - (270 - std::atan2(20.0 + 5, 40.0 - 10) * 57.29578f);
    EXPECT_NEAR(HoleViewAngle, a, 1e-3);
    EXPECT_VEC(CameraEye, 40 + 20 * SinDeg(a), 9, 20 - 20 * CosDeg(a));
    EXPECT_VEC(CameraGoalTarget, 1, 2, 3);
    // Leaving the hole's surroundings starts the count again.
    BallHoleDistance = 15;
    UpdateFrameCamera();
    EXPECT_EQ(NearHoleFrames, 0);
}

TEST_F(FrameCameraTest, ALostBallTurnsTheGolferAndWidensTheView) {
    PlayState = 0;
    BallLostSteps = 301;
    UpdateFrameCamera();
    // From the golfer the ball lies at (2, 1), so a is 243.4 and the eye is put at about (0.8, 12,
    // -9.6), 8 behind the golfer with the ball ahead. Eye, target and field of view are set
    // directly, not as goals.
    const float a = 270 - std::atan2(-5.0 + 6, 10.0 - 8) * 57.29578f;
    EXPECT_NEAR(Shoot_Angle, a, 1e-3);
    EXPECT_VEC(CameraEye, 8 + 8 * SinDeg(a), 12, -6 + 8 * CosDeg(a));
    EXPECT_VEC(CameraTarget, 10, 5, -5);
    EXPECT_NEAR(CameraFov, 60 + 0.05f * 301, 1e-4);
}

TEST_F(FrameCameraTest, TitleCardAndCelebration) {
    PlayState = -1;
    AnimAngle = 90;  // the goal target sits at the tee
    OrbitAngle = 30;
    UpdateFrameCamera();
    EXPECT_VEC(CameraGoalTarget, -40, 5, -20);
    // The eye swings up to 45 degrees either side of 120 as AnimAngle runs. At 90 the cosine is
    // zero, so b is 120 and the eye goal is about (3.3, 35, -45).
    const float b = 45 * CosDeg(90) + 120;
    EXPECT_VEC(CameraGoalEye, -40 + 50 * SinDeg(b), 35, -20 + 50 * CosDeg(b));
    EXPECT_EQ(CameraGoalFov, 60);
    EXPECT_NEAR(BlurAlphaGoal, 0.45f, 1e-6);

    PlayState = 3;
    UpdateFrameCamera();
    // The celebration sets the camera itself rather than its goals, so the view cuts to the golfer
    // in one frame.
    EXPECT_VEC(CameraEye, 8 + 10 * SinDeg(-70), 8, -6 + 10 * CosDeg(-70));
    EXPECT_VEC(CameraTarget, 8, 5, -6);
    EXPECT_EQ(CameraFov, 60);
}

TEST_F(FrameCameraTest, BlurGoalByCourseAndDetail) {
    PlayState = 5;  // a state that moves no camera
    struct Case {
        int theme, details;
        float before, after;
    };
    // The first two cases expect a value written for the course. The last two start from 0.2 to
    // show that at details 4 and 1 the goal is left as it was.
    for (const Case c : {Case{4, 2, 0, -1}, Case{5, 2, 0, 0.5f}, Case{1, 4, 0.2f, 0.2f}, Case{4, 1, 0.2f, 0.2f}}) {
        Current_theme = c.theme;
        gamedetails = c.details;
        BlurAlphaGoal = c.before;
        UpdateFrameCamera();
        EXPECT_FLOAT_EQ(BlurAlphaGoal, c.after) << c.theme << " " << c.details;
    }
}
