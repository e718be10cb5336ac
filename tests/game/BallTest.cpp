// The ball: its contact callback by surface and speed, the motion test
// window, lava from inside a physics update, the frame's read of its body;
// the prop impact sounds; the trail and its helpers.
#include <cmath>
#include <vector>

#include "PlayFixture.h"
#include "game/ObjLoader.h"

namespace {

class BallTest : public PlayFixture {};

struct Sound {
    int effect, volume, pan, rate;
};

}  // namespace

// Runs a table through BallContactEffectFor, which returns its decision as a value, so sounds,
// particles and flags can be compared without a world step or a sound device.
TEST_F(BallTest, EachSurfaceSoundsByTheContactSpeed) {
    struct Case {
        int attribute;
        float speed;
        std::vector<Sound> sounds;
        std::vector<int> particles;
        bool brake, swallow;
        int blob, trampoline;
    };
    // The plain face shows how the numbers grow: speed 5 gives volume 50 and rate 20500, speed 40
    // gives rate 24000. Ten units of volume per unit of speed would make 400 there, so the
    // expected value is the limit, 255.
    const Case cases[] = {
        {kFacePlain, 5, {{9, 50, 128, 20500}}, {}, false, false, 1, 0},
        {kFaceSand, 5, {{5, 50, 128, 20500}}, {11}, true, false, 1, 0},
        {kFaceSand, 0.1f, {}, {}, false, false, 1, 0},  // a ball resting on sand: not braked, not heard
        {kFaceGlass, 30, {{3, 240, 128, 35000}}, {8}, false, false, 1, 0},
        {kFaceGreen, 2, {{0, 16, 128, 32000}}, {}, false, false, 1, 0},
        {kFaceBorder, 3, {{4, 24, 128, 20300}}, {}, false, false, 1, 0},
        {kFaceWall, 3, {{4, 24, 128, 20300}}, {}, false, false, 1, 0},
        {kFaceLava, 1, {{26, 200, 228, 18000}, {26, 200, 28, 22000}}, {1, 8, 8}, false, true, 1, 0},
        {kFaceMetal, 10, {{28, 100, 128, 13300}}, {}, false, false, 1, 0},
        {kFaceLightGreen, 2, {{0, 16, 128, 32000}}, {}, false, false, 0, 0},
        {kFaceTrampoline, 5, {}, {}, false, false, 1, 1},                   // silent, but the trampoline knows
        {kFaceTrampoline, 25, {}, {8}, false, false, 1, 1},                 // hard hits throw dust on any face
        {kFacePlain, 40, {{9, 255, 128, 24000}}, {8}, false, false, 1, 0},  // loudness held to the range
        {kFaceLava, 0.05f, {}, {}, false, false, 1, 0},                     // touching lava too softly does nothing
        {-3, 5, {}, {}, false, false, 1, 0},                                // no surface of ours
    };
    for (const Case& c : cases) {
        const BallContactEffect e = BallContactEffectFor(c.attribute, c.speed);
        const std::string what = std::to_string(c.attribute) + " at " + std::to_string(c.speed);
        // This has to be an assertion that stops the test, because the loop below indexes the
        // expected sounds by the count returned.
        ASSERT_EQ(e.soundCount, static_cast<int>(c.sounds.size())) << what;
        for (int i = 0; i < e.soundCount; i++) {
            EXPECT_EQ(e.sounds[i].effect, c.sounds[i].effect) << what;
            EXPECT_EQ(e.sounds[i].volume, c.sounds[i].volume) << what;
            EXPECT_EQ(e.sounds[i].pan, c.sounds[i].pan) << what;
            EXPECT_EQ(e.sounds[i].rate, c.sounds[i].rate) << what;
        }
        // Comparing whole vectors checks number and order together: lava must give 1, 8, 8 in that
        // sequence.
        EXPECT_EQ(std::vector<int>(e.particles, e.particles + e.particleCount), c.particles) << what;
        EXPECT_EQ(e.brake, c.brake) << what;
        EXPECT_EQ(e.swallow, c.swallow) << what;
        EXPECT_EQ(e.blob, c.blob) << what;
        EXPECT_EQ(e.trampoline, c.trampoline) << what;
    }
}

TEST_F(BallTest, SandBrakesTheBodyAndFlagsFollowTheLastContact) {
    const float v0[3] = {10, 5, -10};
    DynBodySetVelocity(BallBody, v0);
    // A contact at 0.1 is still too soft to brake, so the velocity must come back unchanged. The
    // one at 0.2 keeps three tenths of the horizontal speed and a fifth of the vertical: 10, 5,
    // -10 becomes 3, 1, -3.
    BallContact(kFaceSand, 0.1f);
    float v[3];
    DynBodyGetVelocity(BallBody, v);
    EXPECT_FLOAT_EQ(v[0], 10);
    BallContact(kFaceSand, 0.2f);
    DynBodyGetVelocity(BallBody, v);
    EXPECT_FLOAT_EQ(v[0], 3);
    EXPECT_FLOAT_EQ(v[1], 1);
    EXPECT_FLOAT_EQ(v[2], -3);

    // Even a touch this soft sets the flag, since the flags follow the face and not the speed.
    // Each later contact overwrites them: light green clears both, and plain turns the blob on
    // again.
    BallContact(kFaceTrampoline, 0.05f);
    EXPECT_EQ(TrampolineContact, 1);
    BallContact(kFaceLightGreen, 3);
    EXPECT_EQ(TrampolineContact, 0);
    EXPECT_EQ(BallBlobOn, 0);
    BallContact(kFacePlain, 3);
    EXPECT_EQ(BallBlobOn, 1);
}

namespace {
// Stands for the contact the engine processes during an update: the ball
// meets lava once, from inside DynUpdate.
int gLavaContacts = 0;
// Takes the place of the ball's own force callback, and so has to pass each call on to
// BallForceCallback, or the body would go through the step without its usual forces.
void LavaOnce(const DynBody* body) {
    // The counter rises on every call but the contact is made only on the first, so a count of at
    // least 1 afterwards proves that the callback ran.
    if (gLavaContacts++ == 0) BallContact(kFaceLava, 4);
    BallForceCallback(body);
}
}  // namespace

TEST_F(BallTest, LavaFromInsideThePhysicsUpdatePutsTheBallBackSafely) {
    // The resting place the ball must return to. Its height of 2 leads to the expected 62, because
    // the ball is put back 60 above it.
    SetVector3(Player_PREV[1], 4, 2, -6);
    const float start[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 30, -1, 30, 1};
    DynBodySetMatrix(BallBody, start);
    const float v0[3] = {20, -3, 0};
    DynBodySetVelocity(BallBody, v0);
    BallAt(30, 30, -1);
    gLavaContacts = 0;
    DynBodySetForceAndTorqueCallback(BallBody, LavaOnce);
    DynUpdate(PhysicsWorld, 1.0f / 60);
    ASSERT_GE(gLavaContacts, 1);
    // Checked before UpdateBallPosition runs, so these values can only have been written by the
    // contact itself during the update.
    EXPECT_FLOAT_EQ(BallPosition[1], 62);
    EXPECT_FLOAT_EQ(TrailY[7], 62) << "the trail starts again there";
    EXPECT_FLOAT_EQ(CameraTarget[0], 30) << "the camera looks where the ball sank";
    // Reads the position back from the body. Without this call the checks below would only see the
    // globals again and would miss a body left in the lava.
    UpdateBallPosition();
    EXPECT_NEAR(BallPosition[0], 4, 1e-3);
    EXPECT_NEAR(BallPosition[1], 62 + BallRadius, 0.05f) << "the body is where the callback put it";
    EXPECT_NEAR(BallPosition[2], -6, 1e-3);
    float v[3];
    DynBodyGetVelocity(BallBody, v);
    // The ball went in at 20 along x, so a speed near zero shows that the old velocity was dropped
    // with the move.
    EXPECT_NEAR(v[0], 0, 1e-3);
    EXPECT_LT(std::fabs(v[1]), 1) << "only gravity since the lava";
}

TEST_F(BallTest, TheMotionTestLooksAtWindowsOfElevenSteps) {
    BallAt(1, 1);
    ResetBallMotion();
    // Test 11 closes the first window and still reports motion; test 22 closes the second and is
    // the first to report rest.
    for (int i = 1; i <= 21; i++) ASSERT_EQ(BallIsMoving(), 1) << "test " << i << " after a shot";
    EXPECT_EQ(BallIsMoving(), 0) << "the 22nd test is the first that finds the ball at rest";

    struct Case {
        float stepLength;
        int moving;
    };
    // Eleven steps of 0.0003 add up to 0.0033 and count as rest, eleven of 0.0004 make 0.0044 and
    // count as motion, so the limit lies between those sums. Both runs start on a window boundary
    // because the 22 tests above end one.
    for (const Case c : {Case{0.0003f, 0}, Case{0.0004f, 1}}) {
        for (int i = 0; i < 11; i++) {
            BallPosition[0] += c.stepLength;
            BallIsMoving();
        }
        // Reads the stored flag, since another call to BallIsMoving would already count towards
        // the next window.
        EXPECT_EQ(BallMoving, c.moving) << c.stepLength;
        EXPECT_NEAR(BallLastTravel, 11 * c.stepLength, 1e-5);
    }
}

TEST_F(BallTest, TheFrameTracksTheBallNoLowerThanTheFloor) {
    struct Case {
        float y, tracked;
    };
    // One height above the floor, one exactly on it and one far below, which must be held at -7.3
    // in both the position and the matrix while x and z pass through unchanged.
    for (const Case c : {Case{3, 3}, Case{-7.3f, -7.3f}, Case{-40, -7.3f}}) {
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, c.y, -5, 1};
        DynBodySetMatrix(BallBody, m);
        UpdateBallPosition();
        EXPECT_FLOAT_EQ(BallPosition[1], c.tracked) << c.y;
        EXPECT_FLOAT_EQ(BallMatrix[13], c.tracked) << c.y;
        EXPECT_FLOAT_EQ(BallPosition[0], 2);
        EXPECT_FLOAT_EQ(BallPosition[2], -5);
    }
}

TEST_F(BallTest, TheBallAndTheGolfersBoxAreSetUp) {
    float mass = 0, ixx = 0, iyy = 0, izz = 0;
    DynBodyGetMassMatrix(BallBody, &mass, &ixx, &iyy, &izz);
    EXPECT_FLOAT_EQ(mass, 1);
    EXPECT_EQ(DynBodyGetMaterialGroupID(BallBody), MatGroupBall);
    EXPECT_FLOAT_EQ(DynBodyGetLinearDamping(BallBody), 0.05f);
    DynBodyGetMassMatrix(GolferBody, &mass, &ixx, &iyy, &izz);
    EXPECT_FLOAT_EQ(mass, 500);
    float m[16];
    DynBodyGetMatrix(GolferBody, m);
    EXPECT_FLOAT_EQ(m[13], 160) << "parked above the course";

    // Gravity of 25.8 pulls the ball down and the wind pushes it.
    Wind[0] = 6;
    const float still[3] = {0, 0, 0};
    DynBodySetVelocity(BallBody, still);
    DynUpdate(PhysicsWorld, 1.0f / 60);
    // The wind is a global, so it is cleared as soon as the step is done.
    Wind[0] = 0;
    float v[3];
    DynBodyGetVelocity(BallBody, v);
    // The ball has mass 1 and starts from rest, so one step of 1/60 gives a speed of force over
    // 60: 0.43 downwards and 0.1 along x. The tolerances leave room for the slight damping.
    EXPECT_NEAR(v[1], -25.8f / 60, 0.02f);
    EXPECT_NEAR(v[0], 6.0f / 60, 0.01f);
}

TEST_F(BallTest, PropImpactsSoundAboveTheirThreshold) {
    struct Case {
        ImpactKind kind;
        float speed;
        int effect, volume, rate;
    };
    // An effect of -1 means silence. Above the threshold the volume is ten times the speed, so 2.0
    // gives 20, until it reaches 255.
    const Case cases[] = {
        {kImpactLightProp, 0.5f, -1, 0, 0},  // exactly the threshold: silent
        {kImpactLightProp, 1.0f, 21, 10, 21500},
        {kImpactHeavyProp, 0.8f, -1, 0, 0},
        {kImpactHeavyProp, 2.0f, 0, 20, 31000},
        {kImpactTiki, 0.1f, -1, 0, 0},
        {kImpactTiki, 2.0f, 22, 20, 10200},
        {kImpactLightProp, 1e9f, 21, 255, 1000000},  // held to the range, never an overflow
    };
    for (const Case& c : cases) {
        const ImpactSound s = ImpactSoundFor(c.kind, c.speed);
        EXPECT_EQ(s.effect, c.effect) << c.kind << " " << c.speed;
        // A silent result is judged by its effect alone; the zeros in those rows are never
        // compared.
        if (c.effect < 0) continue;
        EXPECT_EQ(s.volume, c.volume) << c.kind << " " << c.speed;
        EXPECT_EQ(s.rate, c.rate) << c.kind << " " << c.speed;
    }
}

TEST_F(BallTest, TheWorldComesAndGoesWithItsGroups) {
    const DynMaterialGroupID groups[] = {MatGroupCourse,    MatGroupBall,      MatGroupSlide,
                                         MatGroupLightProp, MatGroupHeavyProp, MatGroupTiki};
    // Each group is compared with the ones before it, which covers every pair once. Two equal ids
    // would make contact rules set for one group apply to the other as well.
    for (size_t i = 0; i < 6; i++) {
        EXPECT_NE(groups[i], DynMaterialGetDefaultGroupID(PhysicsWorld));
        for (size_t j = 0; j < i; j++) EXPECT_NE(groups[i], groups[j]);
    }
    init_Dyn_physic();  // a second start replaces the world
    CreateBall();
    // The pointer must be null afterwards, which is the state the second call below has to cope
    // with.
    destroy_Dyn_physic();
    EXPECT_EQ(PhysicsWorld, nullptr);
    destroy_Dyn_physic();  // twice is harmless
    // Leaves a world and a ball in place at the end of the test, as there were at its start.
    init_Dyn_physic();
    CreateBall();
}

// ---- the trail ----------------------------------------------------------------

TEST(BallTrail, TheCursorRunsFromTenDownToOneAndNeverBackToZero) {
    // The reset writes the same point into every slot, so no slot can still hold a position from
    // before it.
    ResetBallTrail(1, 2, 3);
    for (int i = 0; i < kTrailSlots; i++) {
        EXPECT_EQ(TrailX[i], 1);
        EXPECT_EQ(TrailZ[i], 3);
        EXPECT_EQ(TrailHeading[i], 0);
    }
    EXPECT_EQ(TrailCursor, 0);
    std::vector<int> seen;
    // Two full rounds of ten and one step more, so the jump from 1 back to 10 is seen twice. The
    // cursor is 0 only between a reset and the first point added.
    for (int i = 0; i < 21; i++) {
        AddBallTrailPoint(1, 2, 3);
        seen.push_back(TrailCursor);
    }
    const std::vector<int> want = {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 10};
    EXPECT_EQ(seen, want);
}

TEST(BallTrail, DrawnSlotsHoldOlderPositionsAndTheDirectionOfTravel) {
    ResetBallTrail(0, 0, 0);
    // The x of each point is its number, so a slot's value tells its age. Slot 0 must hold the
    // newest, 200, and the slots after it ever smaller values; only slot 1 may equal the one
    // before it.
    for (int i = 1; i <= 200; i++) AddBallTrailPoint(static_cast<float>(i), 0, 0);
    EXPECT_EQ(TrailX[0], 200);
    EXPECT_LE(TrailX[1], TrailX[0]);
    for (int i = 2; i <= 10; i++) EXPECT_LT(TrailX[i], TrailX[i - 1]) << i;
    for (int i = 1; i <= 10; i++) EXPECT_NEAR(TrailHeading[i], 270, 1e-3) << "moving along +x, slot " << i;
}

TEST(BallTrail, UnitVectorOfZeroIsZero) {
    // Filled with nines so that a function that leaves the output untouched for a zero vector
    // fails.
    float v[3] = {9, 9, 9};
    UnitVector(v, 0, 0, 0);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 0);
    // The length is 5, so the parts become 3/5 and -4/5 with their signs kept.
    UnitVector(v, 3, 0, -4);
    EXPECT_FLOAT_EQ(v[0], 0.6f);
    EXPECT_FLOAT_EQ(v[2], -0.8f);
}
