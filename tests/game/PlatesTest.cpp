// Turning and lifting plates on their joints, on the real engine.
#include "ElementWorld.h"

namespace {

using PlatesTest = ElementWorld;

// The plate's first axis on the ground, as a heading in degrees.
float Yaw(const DynBody* body) {
    float m[16];
    DynBodyGetMatrix(body, m);
    return static_cast<float>(std::atan2(m[2], m[0]) * kRadToDeg);
}

TEST_F(PlatesTest, SuccessivePlatesStartTurnedAndKeepTurningAtTheirRate) {
    AddMovingPlate(0, 0, 0, 1);
    AddMovingPlate(40, 0, 0, 1);
    EXPECT_NEAR(std::fabs(Yaw(Plate_Body[1]) - Yaw(Plate_Body[0])), 90, 0.5f);
    EXPECT_NEAR(Y(Plate_Body[0]), 1.1f, 1e-3);
    PutBall(-50, 50, -50);
    const float start = Yaw(Plate_Body[0]);
    Ticks(100);  // a second at 0.5 per second
    float turned = std::fabs(Yaw(Plate_Body[0]) - start);
    if (turned > 180) turned = 360 - turned;
    EXPECT_NEAR(turned, 0.5 * kRadToDeg, 3);
    // Nothing freezes it: it still turns after a long quiet spell.
    Ticks(2000);
    const float later = Yaw(Plate_Body[0]);
    Ticks(20);
    EXPECT_GT(std::fabs(Yaw(Plate_Body[0]) - later), 2);
    EXPECT_NEAR(Y(Plate_Body[0]), 1.1f, 0.05f) << "held by its hinge, no gravity";
}

TEST_F(PlatesTest, SailsStartByTheCourseStep) {
    struct Case {
        int theme;
        float step;
    };
    for (const Case c : {Case{4, 90}, Case{1, 45}, Case{5, 45}}) {
        Init_RiBody_Elements();
        Current_theme = c.theme;
        AddMovingPlate(0, 30, 0, 4);
        AddMovingPlate(50, 30, 0, 4);
        float a[16], b[16];
        DynBodyGetMatrix(Plate_Body[0], a);
        DynBodyGetMatrix(Plate_Body[1], b);
        const float angle = static_cast<float>(std::acos(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) * kRadToDeg);
        EXPECT_NEAR(angle, c.step, 0.5f) << c.theme;
    }
}

TEST_F(PlatesTest, ALiftRidesItsSine) {
    AddMovingPlate(0, 10, 0, 5);
    ASSERT_NE(Plate_Body[0], nullptr);
    PutBall(60, 50, 60);
    float low = 100, high = -100;
    for (int i = 0; i < 1200; i++) {  // a lift cycle is 720 steps
        AnimAngle += 0.1f;
        // A frame runs 2.5 frames' worth of physics: so does each step here.
        Wind[0] = Wind[1] = Wind[2] = 0;
        UpdateProps();
        DynUpdate(PhysicsWorld, 0.0125f);
        DynUpdate(PhysicsWorld, 0.0125f);
        const float y = Y(Plate_Body[0]);
        low = std::fmin(low, y);
        high = std::fmax(high, y);
    }
    EXPECT_NEAR(low, 2, 1.0f);
    EXPECT_NEAR(high, 18, 1.0f);
    // Its speed is its distance to the target, and it neither turns nor
    // leaves its line.
    float v[3], w[3], m[16];
    DynBodyGetVelocity(Plate_Body[0], v);
    DynBodyGetOmega(Plate_Body[0], w);
    DynBodyGetMatrix(Plate_Body[0], m);
    EXPECT_NEAR(v[1], 10 + kLiftTravel * SinDeg(5 * AnimAngle) - m[13], 0.5f);
    EXPECT_NEAR(std::fabs(w[0]) + std::fabs(w[1]) + std::fabs(w[2]), 0, 1e-3);
    EXPECT_NEAR(m[12], 0, 0.01f);
    EXPECT_NEAR(m[14], 0, 0.01f);
}

TEST_F(PlatesTest, ATurningWallCarriesTheBallRoundWithIt) {
    Floor(kFacePlain);
    AddMovingPlate(0, 0, 0, 1);
    PutBall(0, BallRadius, 10);
    float travelled = 0, last[3] = {BallPosition[0], 0, BallPosition[2]};
    for (int i = 0; i < 600; i++) {
        Tick();
        travelled += std::hypot(BallPosition[0] - last[0], BallPosition[2] - last[2]);
        last[0] = BallPosition[0];
        last[2] = BallPosition[2];
    }
    EXPECT_GT(travelled, 10) << "swept along by the wall";
    EXPECT_LT(BallPosition[1], 1) << "along the ground";
}

TEST_F(PlatesTest, ARotatingPlateCreaksAboutEveryFiveSeconds) {
    AddMovingPlate(0, 0, 0, 2);
    Plate_Phase[0] = 0;
    PutBall(50, 50, 50);
    int wraps = 0;
    for (int i = 0; i < 1100; i++) {
        const float before = Plate_Phase[0];
        UpdatePlates();
        if (Plate_Phase[0] < before) {
            wraps++;
            EXPECT_GE(Plate_Phase[0], -20);
        }
    }
    EXPECT_EQ(wraps, 2);
}

}  // namespace
