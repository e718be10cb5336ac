// The particle ring, emitters, plant sprites and fireworks, stepped without
// drawing; random draws come from a seeded rand().
#include <gtest/gtest.h>

#include <cstdlib>

#include "game/Camera.h"
#include "game/Particles.h"
#include "game/Play.h"

namespace {

class ParticlesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::srand(7);
        Current_theme = 1;
        ResetParticles();
        ParticleCursor = 0;
        PlantDecalCursor = 0;
    }
    static int Live(int kind) {
        int n = 0;
        for (int i = 0; i < kMaxParticles; i++) n += Particle.kind[i] == kind;
        return n;
    }
    static int Only(int kind) {
        for (int i = 0; i < kMaxParticles; i++)
            if (Particle.kind[i] == kind) return i;
        return -1;
    }
};

}  // namespace

TEST_F(ParticlesTest, SpawnsTakeAFreeSlotNearTheCursorElseOverwriteTheSeventh) {
    for (int i = 0; i < kMaxParticles; i++) SpawnParticle(1, 0, 0, 0);
    EXPECT_EQ(Live(1), kMaxParticles);
    EXPECT_EQ(ParticleCursor, 0);
    // A free slot four ahead is found.
    Particle.kind[4] = 0;
    SpawnParticle(2, 1, 2, 3);
    EXPECT_EQ(Particle.kind[4], 2);
    EXPECT_EQ(ParticleCursor, 5);
    // All busy: the seventh slot from the cursor goes, its particle vanishes.
    SpawnParticle(3, 0, 0, 0);
    EXPECT_EQ(Particle.kind[11], 3);
    EXPECT_EQ(ParticleCursor, 12);
    // Kinds outside the table change nothing.
    for (int kind : {0, 17, 21, -3}) SpawnParticle(kind, 0, 0, 0);
    EXPECT_EQ(ParticleCursor, 12);
}

TEST_F(ParticlesTest, StartValuesAndTheirCourseVariant) {
    SpawnParticle(18, 4, 0, 6);  // rain falls from 200 onto the given height
    const int rain = Only(18);
    EXPECT_EQ(Particle.y[rain], 200);
    EXPECT_EQ(Particle.floor[rain], 0);
    EXPECT_EQ(Particle.spin[rain], 45);
    SpawnParticle(5, 0, 3, 0);
    EXPECT_FLOAT_EQ(Particle.ageRate[Only(5)], 0.15f);
    Current_theme = 4;
    ResetParticles();
    SpawnParticle(5, 0, 3, 0);
    const int plume = Only(5);
    EXPECT_FLOAT_EQ(Particle.ageRate[plume], 0.05f);
    EXPECT_FLOAT_EQ(Particle.vy[plume], 0.2f);
    EXPECT_FLOAT_EQ(Particle.vx[plume], -0.1f);
    // The glare never ages.
    SpawnParticle(10, 0, 5, 0);
    for (int i = 0; i < 500; i++) MoveParticles();
    EXPECT_EQ(Live(10), 1);
}

TEST_F(ParticlesTest, ABurstingLavaBubbleLeavesAPuffAndASpark) {
    SpawnParticle(16, 2, 1, 3);
    const int bubble = Only(16);
    Particle.age[bubble] = 99.7f;  // 0.6 a step: this step passes 100
    MoveParticles();
    EXPECT_EQ(Live(16), 0);
    ASSERT_EQ(Live(8), 1);
    ASSERT_EQ(Live(2), 1);
    // The new particles may take a step of their own in the same pass.
    EXPECT_NEAR(Particle.y[Only(2)], Particle.y[Only(8)] + 1, 0.05);
}

TEST_F(ParticlesTest, WhatSinksBelowTheWaterLeavesARingButRain) {
    // A puff that dies of age below the water still leaves its ring at 0.
    SpawnParticle(1, 5, -3, 7);
    Particle.age[Only(1)] = 100;
    MoveParticles();
    EXPECT_EQ(Live(1), 0);
    ASSERT_EQ(Live(7), 1);
    EXPECT_EQ(Particle.y[Only(7)], 0);
    EXPECT_NEAR(Particle.x[Only(7)], 5.01f, 0.01);

    // Rain whose step ends between -1 and 0 splashes on its floor.
    ResetParticles();
    SpawnParticle(18, 1, 0, 1);
    int drop = Only(18);
    Particle.y[drop] = 0.5f;
    Particle.vy[drop] = -1.2f;
    MoveParticles();
    EXPECT_EQ(Live(18), 0);
    ASSERT_EQ(Live(19), 1);
    EXPECT_EQ(Particle.y[Only(19)], 0);
    EXPECT_EQ(Live(7), 0);

    // Rain carried straight below -1 vanishes with neither splash nor ring.
    ResetParticles();
    SpawnParticle(18, 1, 0, 1);
    drop = Only(18);
    Particle.y[drop] = 0.5f;
    Particle.vy[drop] = -2;
    MoveParticles();
    EXPECT_EQ(Live(18) + Live(19) + Live(7), 0);
}

TEST_F(ParticlesTest, ConfettiBouncesOnItsFloor) {
    SpawnParticle(15, 0, 2, 0);
    const int c = Only(15);
    Particle.vy[c] = -0.5f;
    MoveParticles();
    EXPECT_EQ(Particle.y[c], 2);
    EXPECT_NEAR(Particle.vy[c], 0.4f * (0.5f + 0.0015f), 1e-5);
}

TEST_F(ParticlesTest, MovingPuffIsAlwaysKind17) {
    SpawnMovingParticle(18, 0, 1, 0, 0.5f, 90);
    const int i = Only(17);
    ASSERT_GE(i, 0);
    EXPECT_EQ(Particle.vx[i], 0);
    EXPECT_EQ(Particle.vy[i], 2.0f) << "any other kind rises at 4 x speed";
    EXPECT_EQ(Particle.spinRate[i], 0.5f);
    ResetParticles();
    SpawnMovingParticle(17, 0, 1, 0, 0.5f, 90);
    const int j = Only(17);
    EXPECT_NEAR(Particle.vx[j], 2.0f, 1e-5);
    EXPECT_NEAR(Particle.vz[j], 0, 1e-5);
}

TEST_F(ParticlesTest, EmittersFireByRateAndTheStarBurstGoesQuiet) {
    AddEmitter(0, 5, 0, 2);  // water jet: 8 a step, fires past 100
    for (int i = 0; i < 12; i++) UpdateEmitters();
    EXPECT_EQ(Live(4), 0);
    UpdateEmitters();
    EXPECT_EQ(Live(4), 1);

    ResetParticles();
    AddEmitter(0, 5, 0, 7);
    int shots = 0, steps = 0;
    while (Emitter.kind[0] == 7 && steps < 100000) {
        const int before = Live(15);
        UpdateEmitters();
        shots += Live(15) > before;
        steps++;
        for (int i = 0; i < kMaxParticles; i++) Particle.kind[i] = 0;  // room for every shot
    }
    EXPECT_EQ(shots, 51);
    EXPECT_EQ(Emitter.kind[0], 0);
    EXPECT_EQ(EmitterCount, 1) << "it stays in the table";
}

TEST_F(ParticlesTest, EmitterTableIsBounded) {
    for (int i = 0; i < 20; i++) AddEmitter(i, 0, 0, 1 + i % 8);
    EXPECT_EQ(EmitterCount, kMaxEmitters);
    AddEmitter(0, 0, 0, 9);
    AddEmitter(0, 0, 0, 0);
    EXPECT_EQ(EmitterCount, kMaxEmitters);
    EXPECT_FLOAT_EQ(Emitter.rate[2], 2.5f);
    for (int i = 0; i < 300; i++) UpdateParticles();  // the boulder emitter calls out harmlessly
    ResetParticles();
    EXPECT_EQ(EmitterCount, 0);
}

TEST_F(ParticlesTest, PlantDecalsOverwriteTheOldest) {
    for (int i = 0; i <= kMaxPlantDecals; i++) AddPlantDecal(1, static_cast<float>(i), 0, 0);
    EXPECT_EQ(PlantDecal.x[0], 150);
    EXPECT_EQ(PlantDecal.x[1], 1);
    EXPECT_EQ(PlantDecalCursor, 1);
    ResetParticles();
    EXPECT_EQ(PlantDecal.kind[0], 0);
    EXPECT_EQ(PlantDecalCursor, 1) << "the cursor keeps its place";
}

TEST_F(ParticlesTest, FireworksComeEveryTwelveToTwentyOneStepsAndFadeOut) {
    for (int i = 0; i < kMaxFireworks; i++) FireworkBurst.size[i] = 0;
    FireworkCursor = 0;
    FireworkCountdown = 0;
    CameraEye[0] = 100;
    CameraEye[2] = 0;
    int lastBurst = 0, bursts = 0;
    for (int step = 1; step <= 400; step++) {
        const int cursor = FireworkCursor;
        SpawnFireworks();
        if (FireworkCursor != cursor) {
            if (bursts == 0)
                EXPECT_EQ(step, 11);
            else {
                EXPECT_GE(step - lastBurst, 12);
                EXPECT_LE(step - lastBurst, 21);
            }
            // Beyond the centre as seen from the eye at +x: on the -x side.
            EXPECT_LT(FireworkBurst.x[cursor], 0);
            lastBurst = step;
            bursts++;
        }
    }
    EXPECT_GT(bursts, 15);
    // A burst lives 360 steps: past a size of 40 it is free again.
    EXPECT_EQ(FireworkBurst.size[0], 0) << "the first burst has ended";
    ResetParticles();
    EXPECT_NE(FireworkBurst.size[FireworkCursor == 0 ? kMaxFireworks - 1 : FireworkCursor - 1], 0)
        << "a reset keeps the fireworks";
}

TEST(RotateAboutAxisTest, QuarterTurnsAboutY) {
    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    float out[3];
    RotateAboutAxis(out, x, y, 90);
    // v cos a + (v x k) sin a: x turns to x cross y = +z.
    EXPECT_NEAR(out[0], 0, 1e-6);
    EXPECT_NEAR(out[2], 1, 1e-6);
    RotateAboutAxis(out, y, y, 37);
    EXPECT_NEAR(out[1], 1, 1e-6) << "the axis stays";
    float sum[3];
    AddVectors(sum, x, y);
    EXPECT_EQ(sum[0] + sum[1] + sum[2], 2);
}
