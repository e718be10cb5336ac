// Rows of the joints placed by a pivot and pins (hinge, corkscrew, sliding,
// universal) against hand-computed Jacobians, with and without their user
// callbacks.
#include "joints/phCorkscrewConstraint.h"
#include "joints/phHingeConstraint.h"
#include "joints/phSlidingConstraint.h"
#include "joints/phUniversalConstraint.h"

#include "physics/joints/JointTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Child at (0, 2, 3), parent at (2, 2, 3), pivot between them at (1, 2, 3),
// pin along z (given at length 2). The joint frame comes out as front z, up
// y, right -x.
const phVector kPivot(1, 2, 3, 1);
// Front is the pin at unit length, and right is front x up: z x y = -x.
const phVector kFront(0, 0, 1, 0), kUp(0, 1, 0, 0), kRight(-1, 0, 0, 0);
// A second point on the pin, at (1, 2, 19). Holding it sideways as well as the pivot keeps the pin
// from tilting.
const phVector kTip = kPivot + kFront.Scale(16.0f);  // along the pin
// A point off the pin, at (1, 18, 3), which moves sideways when the body rolls about the pin.
const phVector kUpTip = kPivot + kUp.Scale(16.0f);   // along frame up

// What the callback under test does: its result, and what it writes into
// the records.
struct Drive {
    unsigned result = 0;
    std::function<void(DynJointCallbackParam*)> edit;
    int calls = 0;
    float seenStep = 0.0f;
    DynJointCallbackParam seen[2] = {};
};
// The callback gets just the joint and its records, so the tests pass their wishes to it, and read
// back what it saw, through this global.
Drive g_drive;

unsigned DriveCallback(const DynJoint*, DynJointCallbackParam* desc) {
    g_drive.calls++;
    g_drive.seenStep = desc[0].m_timestep;
    // Copied before edit runs, so seen holds what the joint handed over and not what the test
    // wrote into it.
    g_drive.seen[0] = desc[0];
    // An empty std::function throws when called, so a test that sets no edit has to be let through
    // here.
    if (g_drive.edit) g_drive.edit(desc);
    return g_drive.result;
}

struct Row {
    enum Kind { kLinear, kAngular } kind;
    phVector dir;
    phVector p0, p1;
};
// One point serves both bodies, because at rest the two joint frames lie on each other.
Row L(const phVector& dir, const phVector& p) { return {Row::kLinear, dir, p, p}; }
// ExpectAngularRow takes no points. The pivot is there to fill the fields.
Row A(const phVector& dir) { return {Row::kAngular, dir, kPivot, kPivot}; }

// Compares the leading rows with the expected list. Rows after the list are not looked at, so
// callers check the row count first and any driven row separately.
void ExpectRows(const phJointRowParams& params, const std::vector<Row>& rows, const DynBody* child,
                const DynBody* parent) {
    for (size_t i = 0; i < rows.size(); i++) {
        const Row& r = rows[i];
        // Without a parent, body 1's half of the row must be exactly zero. With one, it mirrors
        // body 0's half.
        if (r.kind == Row::kLinear)
            ExpectLinearRow(params, static_cast<int>(i), r.dir, r.p0, r.p1, child, parent);
        else
            ExpectAngularRow(params, static_cast<int>(i), r.dir, parent != nullptr);
        // At rest with the frames on each other nothing needs to move.
        EXPECT_NEAR(params.m_accel[i], 0.0f, 1e-3f) << "row " << i;
        // The block starts out as NaN, so a stiffness the joint never wrote fails here too.
        EXPECT_FLOAT_EQ(params.m_stiffness[i], 1.4f) << "row " << i;
    }
}

class PinJointRows : public ::testing::Test {
protected:
    void SetUp() override {
        // The global outlives each test, so a result or edit left by the one before is cleared
        // here.
        g_drive = Drive();
        // Both bodies stand 1 away from the pivot on x, so the linear rows have lever arms and
        // their angular parts are tested as well.
        child = MakeBoxBody(world, 1, 1, 1, 1, 0, 2, 3);
        parent = MakeBoxBody(world, 1, 1, 1, 1, 2, 2, 3);
    }
    const float pivot[3] = {1, 2, 3};
    const float pin[3] = {0, 0, 2};
    WorldHolder world;
    DynBody* child = nullptr;
    DynBody* parent = nullptr;
};

}  // namespace

TEST_F(PinJointRows, HingeHoldsThePinWithFiveRowsAndDrivesTheTurnWhenAsked) {
    // Three rows hold the pivot point and two hold the far end of the pin sideways, which leaves
    // the turn about the pin free. A front row at the tip would add nothing, as the one at the
    // pivot already stops motion along the pin.
    const std::vector<Row> pinRows = {L(kFront, kPivot), L(kUp, kPivot), L(kRight, kPivot), L(kUp, kTip),
                                      L(kRight, kTip)};
    struct Case {
        const char* name;
        bool callback;
        unsigned result;
        std::function<void(DynJointCallbackParam*)> edit;
        // The number of rows expected. The fields after it describe the sixth row and are not read
        // when this is 5.
        int rows;
        float lower, upper;
        int index;
        float accel;
    } cases[] = {
        {"no callback", false, 0, nullptr, 5, 0, 0, 0, 0},
        {"callback drives nothing", true, 0, [](DynJointCallbackParam* d) { d->m_accel = 3; }, 5, 0, 0, 0, 0},
        {"acceleration only", true, 1, [](DynJointCallbackParam* d) { d->m_accel = 7; }, 6, -1e15f, 1e15f, -1, 7},
        {"a lower bound", true, 1, [](DynJointCallbackParam* d) { d->m_minFriction = -10; }, 6, -10, 1e15f, -3, 0},
        {"both bounds", true, 1,
         [](DynJointCallbackParam* d) {
             // Changing either bound turns the row's index from -1 to -3, as the case before shows
             // with the lower bound alone. With both left open it stays -1.
             d->m_minFriction = -2;
             d->m_maxFriction = 4;
             d->m_accel = -1;
         },
         6, -2, 4, -3, -1},
    };
    for (const DynBody* other : {static_cast<const DynBody*>(parent), static_cast<const DynBody*>(nullptr)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (other ? " (two bodies)" : " (one body)"));
            // A new hinge for each case, so a callback set in one cannot act in the next.
            DynJoint* hinge = DynConstraintCreateHinge(world, pivot, pin, child, other);
            EXPECT_EQ(phDynJoint(hinge)->m_typeId, phConstraint::kHinge);
            if (c.callback) DynHingeSetUserCallback(hinge, DriveCallback);
            g_drive.result = c.result;
            g_drive.edit = c.edit;
            // Cleared for each case, so the check below can ask for exactly one call per build.
            g_drive.calls = 0;
            phJointRowParams params;
            // The step of 0.02 differs from the default of 0.01 in BuildRows, so the callback's
            // record must have taken it from the block. The count is asserted because the checks
            // below index by it.
            ASSERT_EQ(BuildRows(hinge, params, world, 0.02f), c.rows);
            ExpectRows(params, pinRows, child, other);
            auto* joint = static_cast<phHingeConstraint*>(phDynJoint(hinge));
            for (int i = 0; i < 5; i++) {
                // The solver writes each row's force through this pointer, so it must lead to the
                // joint's own entry for that row, where the force getters look.
                EXPECT_EQ(params.m_bounds[i].m_force, &joint->m_rowForce[i]);
                EXPECT_EQ(params.m_bounds[i].m_normalIndex, -1);
            }
            if (c.callback) {
                EXPECT_EQ(g_drive.calls, 1);
                // The record comes open, with the step of the block.
                EXPECT_EQ(g_drive.seen[0].m_accel, 0.0f);
                EXPECT_EQ(g_drive.seen[0].m_minFriction, -1e15f);
                EXPECT_EQ(g_drive.seen[0].m_maxFriction, 1e15f);
                EXPECT_FLOAT_EQ(g_drive.seenStep, 0.02f);
            }
            if (c.rows == 6) {
                ExpectAngularRow(params, 5, kFront, other != nullptr);
                // Compared exactly, since the callback's numbers should pass into the row without
                // any arithmetic.
                EXPECT_EQ(params.m_bounds[5].m_lower, c.lower);
                EXPECT_EQ(params.m_bounds[5].m_upper, c.upper);
                EXPECT_EQ(params.m_bounds[5].m_normalIndex, c.index);
                EXPECT_EQ(params.m_accel[5], c.accel);
                EXPECT_EQ(params.m_bounds[5].m_force, &joint->m_rowForce[5]);
            }
            DynDestroyJoint(world, hinge);
        }
    }
}

// Bit 0 of the result drives the slide from record 0 and bit 1 drives the turn from record 1.
// Driven rows follow the four fixed ones without a gap, so the turn is row 4 for result 2 and row
// 5 for result 3.
TEST_F(PinJointRows, CorkscrewResultBitsChooseTheDrivenRows) {
    // There is no row along front and none against roll, so both the slide and the turn stay free.
    const std::vector<Row> lineRows = {L(kUp, kPivot), L(kRight, kPivot), L(kUp, kTip), L(kRight, kTip)};
    struct Case {
        bool callback;
        unsigned result;
        std::vector<Row> driven;
        std::vector<float> accel;
    } cases[] = {
        {false, 0, {}, {}},
        {true, 0, {}, {}},
        {true, 1, {L(kFront, kPivot)}, {5}},
        {true, 2, {A(kFront)}, {-6}},
        {true, 3, {L(kFront, kPivot), A(kFront)}, {5, -6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "result " << c.result << (c.callback ? "" : " without callback"));
        DynJoint* joint = DynConstraintCreateCorkscrew(world, pivot, pin, child, parent);
        if (c.callback) DynCorkscrewSetUserCallback(joint, DriveCallback);
        g_drive.result = c.result;
        // Both records are written in each case, whatever the result, so a record whose bit is not
        // set has to be ignored.
        g_drive.edit = [](DynJointCallbackParam* d) {
            d[0].m_accel = 5;  // the slide
            d[0].m_maxFriction = 8;
            d[1].m_accel = -6;  // the turn
        };
        phJointRowParams params;
        ASSERT_EQ(BuildRows(joint, params, world), 4 + static_cast<int>(c.driven.size()));
        ExpectRows(params, lineRows, child, parent);
        for (size_t i = 0; i < c.driven.size(); i++) {
            const int n = 4 + static_cast<int>(i);
            if (c.driven[i].kind == Row::kLinear) {
                ExpectLinearRow(params, n, kFront, kPivot, kPivot, child, parent);
                // Record 0 alone had a bound changed, so the slide row gets -3 while the turn row
                // keeps its open bounds and -1.
                EXPECT_EQ(params.m_bounds[n].m_upper, 8.0f);
                EXPECT_EQ(params.m_bounds[n].m_normalIndex, -3);
            } else {
                ExpectAngularRow(params, n, kFront, true);
                EXPECT_EQ(params.m_bounds[n].m_upper, 1e15f);
                EXPECT_EQ(params.m_bounds[n].m_normalIndex, -1);
            }
            EXPECT_EQ(params.m_accel[n], c.accel[i]);
        }
        DynDestroyJoint(world, joint);
    }
}

TEST_F(PinJointRows, CorkscrewAndSliderMeasureTheSlideWithoutResistingIt) {
    DynJoint* corkscrew = DynConstraintCreateCorkscrew(world, pivot, pin, child, parent);
    DynJoint* slider = DynConstraintCreateSlider(world, pivot, pin, child, parent);
    // Body 0 slides 0.75 along the pin.
    PlaceBody(child, 0, 2, 3.75f);
    for (const DynJoint* joint : {corkscrew, slider}) {
        phJointRowParams params;
        const int rows = BuildRows(joint, params, world);
        // The slider's extra row is the one that stops the roll.
        EXPECT_EQ(rows, joint == slider ? 5 : 4);
        // No row lies along the pin, and none has an error to correct.
        for (int i = 0; i < rows; i++) {
            EXPECT_NEAR(params.m_jacobian[i].m_body0.m_linear.Dot(kFront), 0.0f, 1e-6f);
            // The child is 0.75 from where it started, yet the rows must ask for no correction,
            // because that offset is the joint's freedom and not an error.
            EXPECT_NEAR(params.m_accel[i], 0.0f, 1e-3f);
        }
    }
    // Read after the loop, since the joints measure the slide while their rows are built.
    EXPECT_NEAR(DynCorkscrewGetJointPosit(corkscrew), 0.75f, 1e-5f);
    EXPECT_NEAR(DynSliderGetJointPosit(slider), 0.75f, 1e-5f);
}

TEST_F(PinJointRows, SliderHoldsLineAndRollAndTakesFrictionFromItsCallback) {
    // The last row is the roll lock: a turn about the pin moves the up tip along right, and this
    // row forbids that.
    const std::vector<Row> rows5 = {L(kUp, kPivot), L(kRight, kPivot), L(kUp, kTip), L(kRight, kTip),
                                    L(kRight, kUpTip)};
    DynJoint* slider = DynConstraintCreateSlider(world, pivot, pin, child, nullptr);
    phJointRowParams params;
    ASSERT_EQ(BuildRows(slider, params, world), 5);
    ExpectRows(params, rows5, child, nullptr);

    DynSliderSetUserCallback(slider, DriveCallback);
    g_drive.result = 1;
    g_drive.edit = [](DynJointCallbackParam* d) {
        d->m_minFriction = -5;
        d->m_maxFriction = 5;
        d->m_accel = 2;
    };
    // The same block is used again. BuildRows presets it afresh, so nothing from the first build
    // can satisfy these checks.
    ASSERT_EQ(BuildRows(slider, params, world), 6);
    ExpectRows(params, rows5, child, nullptr);
    // The driven row comes after the five fixed ones, which keep their places and contents.
    ExpectLinearRow(params, 5, kFront, kPivot, kPivot, child, nullptr);
    EXPECT_EQ(params.m_bounds[5].m_lower, -5.0f);
    EXPECT_EQ(params.m_bounds[5].m_upper, 5.0f);
    EXPECT_EQ(params.m_bounds[5].m_normalIndex, -3);
    EXPECT_EQ(params.m_accel[5], 2.0f);
}

TEST_F(PinJointRows, UniversalRowsWithPinsSquareAndAtSixtyDegrees) {
    const float pin0[3] = {0, 0, 2}, pin1[3] = {0, 3, 0};
    DynJoint* universal = DynConstraintCreateUniversal(world, pivot, pin0, pin1, child, parent);
    phJointRowParams params;
    ASSERT_EQ(BuildRows(universal, params, world), 4);
    // Across both pins: z x y = -x, of unit length while they are square.
    const phVector upTip = kPivot + kUp.Scale(16.0f);
    // The fourth row acts along front at the up tip. A turn about the axis across both pins would
    // move that point along z, so the row keeps the pins square and leaves the turns about each
    // pin free.
    ExpectRows(params, {L(kFront, kPivot), L(kUp, kPivot), L(kRight, kPivot), L(kFront, upTip)}, child, parent);

    // Body 1 turned by 30 degrees about the axis across the pins: pin 1 now
    // stands at 60 degrees to pin 0 and the cross row is that much shorter.
    TurnBodyAbout(parent, kRight, 0.5235988f, kPivot);
    ASSERT_EQ(BuildRows(universal, params, world), 4);
    const phVector across = params.m_jacobian[2].m_body0.m_linear;
    // The turn takes pin 1 from (0, 1, 0) to (0, 0.866, -0.5). Its cross product with z is
    // (-0.866, 0, 0), which is as long as the sine of 60 degrees and still points along right.
    EXPECT_NEAR(across.Length(), std::sin(1.0471976f), 1e-5f);
    EXPECT_NEAR(across.Normalized().Dot(kRight), 1.0f, 1e-5f);

    // Result 2 drives pin 1 only, in row 4, about body 1's pin.
    DynUniversalSetUserCallback(universal, DriveCallback);
    g_drive.result = 2;
    g_drive.edit = [](DynJointCallbackParam* d) { d[1].m_accel = 4; };
    ASSERT_EQ(BuildRows(universal, params, world), 5);
    phMatrix m0, m1;
    // Pin 1 has turned with the parent, so its direction is taken from the joint's present frames
    // and kUp would no longer match.
    static_cast<phBilateralConstraint*>(phDynJoint(universal))->CalculateGlobalMatrixAndAngle(m0, m1);
    ExpectAngularRow(params, 4, m1.m_up, true);
    EXPECT_EQ(params.m_accel[4], 4.0f);
    g_drive.result = 3;
    ASSERT_EQ(BuildRows(universal, params, world), 6);
    ExpectAngularRow(params, 4, kFront, true);
    // With both bits set pin 0 takes row 4 and pushes pin 1 to row 5, so a driven row's place
    // depends on the result.
    ExpectAngularRow(params, 5, m1.m_up, true);
}
