// Flat-bottomed shapes on slopes, swept from a fixed seed: a box, a hull
// cube, a hexagonal hull prism and a prop-like hull of 20 points, of sizes
// from 0.25 to 2 m and turned any way about the slope's normal, on a turned
// box floor and on turned course triangles of 1 and 0.5 m cells with their
// seams anywhere under the shape, at the usual and the game's gravity, at
// the rates the game and its users step at, in both solver forms. Above the
// friction angle each slides at g (sin - mu cos) on its base, never tipping
// or rocking; below it each stays where it is put.
#include "CourseFixture.h"
#include "physics/SanitizerBuild.h"
#include "physics/TestWorld.h"

#include "core/phMatrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The last three stand on a narrow base (half as long as they are tall)
// with their axis along z: sliding down x, their load sits near the front
// edge of the base.
enum SlopeShape { kBox, kHullCube, kHexPrism, kProp, kLyingHexPrism, kTallBox, kTallHullBox };
const char* const kShapeNames[] = {"box",      "hull cube",    "hex prism", "prop hull", "lying hex prism",
                                   "tall box", "tall hull box"};

// A shape of the given size standing on its base at y = 0 of its own frame.
DynCollision* MakeSlopeShape(const DynWorld* world, SlopeShape kind, float size) {
    std::vector<float> points;
    auto add = [&](float x, float y, float z) {
        points.push_back(x * size);
        points.push_back(y * size);
        points.push_back(z * size);
    };
    switch (kind) {
        case kBox: {
            float offset[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.5f * size, 0, 1};
            return DynCreateBox(world, size, size, size, offset);
        }
        case kTallBox: {
            float offset[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.433f * size, 0, 1};
            return DynCreateBox(world, 0.5f * size, 0.866f * size, 0.8f * size, offset);
        }
        case kTallHullBox:
            for (int i = 0; i < 8; i++) add((i & 1) ? 0.25f : -0.25f, (i & 2) ? 0.866f : 0.0f, (i & 4) ? 0.4f : -0.4f);
            break;
        case kLyingHexPrism:
            // A hexagon of circumradius 0.5 across x and y, a flat side down,
            // drawn out 0.8 along z: it lies on a 0.5 x 0.8 side.
            for (int i = 0; i < 12; i++) {
                const float a = static_cast<float>(i % 6) * 3.14159265f / 3.0f;
                add(0.5f * std::cos(a), 0.433013f + 0.5f * std::sin(a), i < 6 ? -0.4f : 0.4f);
            }
            break;
        case kHullCube:
            for (int i = 0; i < 8; i++) add((i & 1) ? 0.5f : -0.5f, (i & 2) ? 1.0f : 0.0f, (i & 4) ? 0.5f : -0.5f);
            break;
        case kHexPrism:
            // Half as tall as it is wide, standing on a hexagon.
            for (int i = 0; i < 12; i++) {
                const float a = static_cast<float>(i % 6) * 3.14159265f / 3.0f;
                add(0.5f * std::cos(a), i < 6 ? 0.0f : 0.5f, 0.5f * std::sin(a));
            }
            break;
        case kProp: {
            // An uneven flat foot of 8 points, a wider waist of 8 and a top
            // of 4, none of them on a regular grid.
            const float foot[8] = {0.40f, 0.36f, 0.42f, 0.38f, 0.41f, 0.35f, 0.43f, 0.37f};
            for (int i = 0; i < 8; i++) {
                const float a = (static_cast<float>(i) + 0.1f * static_cast<float>(i % 3)) * 3.14159265f / 4.0f;
                add(foot[i] * std::cos(a), 0.0f, foot[i] * std::sin(a));
            }
            for (int i = 0; i < 8; i++) {
                const float a = (static_cast<float>(i) + 0.45f) * 3.14159265f / 4.0f;
                const float r = 0.5f - 0.03f * static_cast<float>(i % 2);
                add(r * std::cos(a), 0.3f + 0.02f * static_cast<float>(i % 3), r * std::sin(a));
            }
            for (int i = 0; i < 4; i++) {
                const float a = (static_cast<float>(i) + 0.3f) * 3.14159265f / 2.0f;
                add(0.22f * std::cos(a), 0.7f + 0.03f * static_cast<float>(i), 0.22f * std::sin(a));
            }
            break;
        }
    }
    return DynCreateConvexHull(world, static_cast<int>(points.size() / 3), points.data(), 12, nullptr);
}

struct SlopeCase {
    SlopeShape shape;
    float size;
    float cell;  // course cells of this side, 0 for a box floor
    float degrees;
    float gravity;
    int rate;
    int architecture;
    float yaw;   // degrees about the slope's normal
    float u, v;  // where it starts in the cells, in cells
    // How far above the slope it starts, along the slope's normal: with a
    // lift it lands on its base first.
    float lift = 0.0f;
    // The speed it starts with along gravity, so that it lands faster.
    float landing = 0.0f;
    // With `across` set the slide runs that many degrees off the floor's own
    // axes: down a floor turned about its normal, or, with tiltGravity, down
    // a level floor under gravity leaning that way.
    bool across = false;
    float acrossDegrees = 0.0f;
    bool tiltGravity = false;
    // With turnTangents set, the pair's process callback turns every
    // point's friction directions towards this fixed world direction.
    bool turnTangents = false;
    float turnDirection[3] = {1.0f, 0.0f, 0.0f};
    float elasticity = 0.0f;
};

struct Slide {
    float ratio;  // distance slid down the slope after 2 s over g (sin - mu cos) t^2 / 2
    float along;  // distance slid down the slope after 2 s
    float tilt;   // largest angle between the shape's up and the slope's normal, degrees
    float side;   // distance moved across the slope, in its plane
};

DynCollision* MakeSlopeShape(const DynWorld* world, SlopeShape kind, float size);

// The case's shape as a 1 kg body driven by `weight`, undamped and never
// put to rest, so that a slide is measured as it runs.
DynBody* MakeSlidingBody(const DynWorld* world, const SlopeCase& c, DynApplyForceAndTorque weight) {
    DynCollision* shape = MakeSlopeShape(world, c.shape, c.size);
    float inertia[3], origin[3];
    DynConvexCollisionCalculateInertia(shape, inertia, origin);
    DynBody* body = DynCreateBody(world, shape);
    DynReleaseCollision(world, shape);
    DynBodySetMassMatrix(body, 1.0f, inertia[0], inertia[1], inertia[2]);
    DynBodySetCentreOfMass(body, origin);
    DynBodySetForceAndTorqueCallback(body, weight);
    DynBodySetAutoFreeze(body, 0);
    const float noDamping[3] = {0, 0, 0};
    DynBodySetLinearDamping(body, 0.0f);
    DynBodySetAngularDamping(body, noDamping);
    return body;
}

int TurnTangentsToThePairsDirection(const DynMaterial* material, const DynContact*) {
    DynMaterialContactRotateTangentDirections(material,
                                              static_cast<const float*>(DynMaterialGetMaterialPairUserData(material)));
    return 1;
}

// The world every slide runs in: mu 0.5 both ways, the case's elasticity
// (none unless it says); the case's process callback.
void SetUpSlopeWorld(const DynWorld* world, const SlopeCase& c) {
    SetSolverForm(world, c.architecture, 1);
    SetWorldRoom(world, 100);
    SetDefaultContact(world, 0.5f, c.elasticity);
    const DynMaterialGroupID id = DynMaterialGetDefaultGroupID(world);
    if (c.turnTangents)
        DynMaterialSetCollisionCallback(world, id, id, const_cast<float*>(c.turnDirection), nullptr,
                                        TurnTangentsToThePairsDirection, nullptr);
}

// The part of a move across `down` in the plane with normal `up`.
float Across(const phVector& move, const phVector& down, const phVector& up) {
    phVector d = move - up.Scale(move.Dot(up));
    d = d - down.Scale(d.Dot(down));
    d.w = 0.0f;
    return std::sqrt(d.Dot(d));
}

// A slide off the floor's axes: the shape starts at the origin, over the
// middle of the floor (a box, or 60 m of cells with the start at (u, v) in
// its cell), and slides down `down`, acrossDegrees off the floor's x axis.
Slide SlideAcross(const SlopeCase& c) {
    WorldHolder world;
    SetUpSlopeWorld(world, c);
    const float angle = c.degrees * phDegToRad;
    const float across = c.acrossDegrees * phDegToRad;
    // The surface's frame (up along its normal) and the floor's turn in it.
    phMatrix surface = phGetIdentityMatrix();
    phMatrix floorTurn = phGetIdentityMatrix();
    phVector down;
    if (c.tiltGravity) {
        down = phVector(std::cos(across), 0.0f, std::sin(across), 0.0f);
        TestGravityVector() = (down.Scale(std::sin(angle)) - surface.m_up.Scale(std::cos(angle))).Scale(c.gravity);
    } else {
        surface = phEulerMatrix(0.0f, 0.0f, angle);
        floorTurn = phEulerMatrix(0.0f, across, 0.0f) * surface;
        down = surface.m_front.Scale(-1.0f);
        TestGravityVector() = phVector(0.0f, -c.gravity, 0.0f, 0.0f);
    }
    surface.m_posit = phVector(0, 0, 0, 1);
    floorTurn.m_posit = phVector(0, 0, 0, 1);
    phMatrix place = floorTurn;
    if (c.cell > 0.0f) {
        const int cells = static_cast<int>(60.0f / c.cell + 0.5f);
        DynCollision* tree = MakeCourseFloor(world, cells, true, 1, false, c.cell);
        DynBody* floor = DynCreateBody(world, tree);
        DynReleaseCollision(world, tree);
        const float middle = std::floor(30.0f / c.cell);
        place.m_posit =
            floorTurn.RotateVector(phVector((middle + c.u) * c.cell, 0, (middle + c.v) * c.cell, 0)).Scale(-1.0f);
        place.m_posit.w = 1.0f;
        DynBodySetMatrix(floor, &place[0][0]);
    } else {
        DynBody* floor = MakeBoxBody(world, 80, 1, 80, 0.0f, 0, -0.5f, 0);
        place.m_posit = floorTurn.RotateVector(phVector(0, -0.5f, 0, 0));
        place.m_posit.w = 1.0f;
        DynBodySetMatrix(floor, &place[0][0]);
    }
    DynBody* body = MakeSlidingBody(world, c, FallAlongTestGravity);
    phMatrix start = phEulerMatrix(0.0f, c.yaw * phDegToRad, 0.0f) * surface;
    start.m_posit = surface.m_up.Scale(c.lift);
    start.m_posit.w = 1.0f;
    DynBodySetMatrix(body, &start[0][0]);
    const phVector fall = TestGravityVector().Scale(c.landing / c.gravity);
    const float fallVelocity[3] = {fall.x, fall.y, fall.z};
    DynBodySetVelocity(body, fallVelocity);

    Slide slide{0.0f, 0.0f, 0.0f, 0.0f};
    for (int step = 0; step < 2 * c.rate; step++) {
        DynUpdate(world, 1.0f / static_cast<float>(c.rate));
        const float up = std::min(1.0f, std::fabs(Ph(body)->m_matrix.m_up.Dot(surface.m_up)));
        slide.tilt = std::max(slide.tilt, std::acos(up) / phDegToRad);
    }
    const phVector move = Ph(body)->m_matrix.m_posit - start.m_posit;
    slide.along = move.Dot(down);
    slide.side = Across(move, down, surface.m_up);
    const double a = c.gravity * (std::sin(angle) - 0.5 * std::cos(angle));
    slide.ratio = static_cast<float>(slide.along / (0.5 * a * 4.0));
    return slide;
}

// Sets the case to slide across the floor's axes (when `across`), down a
// turned floor or under leaning gravity, in a direction drawn from
// `random` (drawn either way, so that the cases after it stay the same).
void TurnAcross(SlopeCase& c, bool across, bool tiltGravity, std::mt19937& random) {
    c.across = across;
    c.tiltGravity = tiltGravity;
    c.acrossDegrees = std::uniform_real_distribution<float>(0.0f, 360.0f)(random);
}

// No damping; the shape starts at rest on the slope 20 m up from the
// turning line.
Slide SlideDown(const SlopeCase& c) {
    if (c.across) return SlideAcross(c);
    ScopedGravity gravity(c.gravity);
    WorldHolder world;
    SetUpSlopeWorld(world, c);
    const float angle = c.degrees * phDegToRad;
    phMatrix turn = phEulerMatrix(0.0f, 0.0f, angle);
    turn.m_posit = phVector(0, 0, 0, 1);
    // The start, 20 m up the slope, in the slope's frame.
    phVector start(20.0f, c.lift, 0.0f, 1.0f);
    if (c.cell > 0.0f) {
        // Cells from -30 to 30 m, placed so that the start lies at (u, v)
        // cells from a corner of a cell.
        const int cells = static_cast<int>(60.0f / c.cell + 0.5f);
        DynCollision* tree = MakeCourseFloor(world, cells, true, 1, false, c.cell);
        DynBody* floor = DynCreateBody(world, tree);
        DynReleaseCollision(world, tree);
        phMatrix place = turn;
        const float ox = 20.0f - (std::floor(50.0f / c.cell) + c.u) * c.cell;
        const float oz = -(std::floor(30.0f / c.cell) + c.v) * c.cell;
        place.m_posit = turn.TransformVector(phVector(ox, 0, oz, 1));
        place.m_posit.w = 1.0f;
        DynBodySetMatrix(floor, &place[0][0]);
    } else {
        DynBody* floor = MakeBoxBody(world, 80, 1, 80, 0.0f, 0, -0.5f, 0);
        phMatrix place = turn;
        place.m_posit = turn.TransformVector(phVector(0, -0.5f, 0, 1));
        place.m_posit.w = 1.0f;
        DynBodySetMatrix(floor, &place[0][0]);
    }
    DynBody* body = MakeSlidingBody(world, c, FallUnderGravity);
    phMatrix place = phEulerMatrix(0.0f, c.yaw * phDegToRad, 0.0f) * turn;
    place.m_posit = turn.TransformVector(start);
    place.m_posit.w = 1.0f;
    DynBodySetMatrix(body, &place[0][0]);
    const float fallVelocity[3] = {0.0f, -c.landing, 0.0f};
    DynBodySetVelocity(body, fallVelocity);

    Slide slide{0.0f, 0.0f, 0.0f, 0.0f};
    for (int step = 0; step < 2 * c.rate; step++) {
        DynUpdate(world, 1.0f / static_cast<float>(c.rate));
        const float up = std::min(1.0f, std::fabs(Ph(body)->m_matrix.m_up.Dot(turn.m_up)));
        slide.tilt = std::max(slide.tilt, std::acos(up) / phDegToRad);
    }
    const phVector move = Ph(body)->m_matrix.m_posit - place.m_posit;
    slide.along = -move.Dot(turn.m_front);
    slide.side = Across(move, turn.m_front.Scale(-1.0f), turn.m_up);
    const double a = c.gravity * (std::sin(angle) - 0.5 * std::cos(angle));
    slide.ratio = static_cast<float>(slide.along / (0.5 * a * 4.0));
    return slide;
}

SlopeCase RandomCase(std::mt19937& random) {
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    SlopeCase c;
    c.shape = static_cast<SlopeShape>(pick(4));
    c.size = std::exp(uniform(std::log(0.25f), std::log(2.0f)));
    const float cells[3] = {0.0f, 0.5f, 1.0f};
    c.cell = cells[pick(3)];
    c.degrees = uniform(28.0f, 45.0f);
    c.gravity = pick(2) ? 25.8f : 9.8f;
    c.rate = pick(2) ? 150 : 60;
    c.architecture = pick(2);
    c.yaw = uniform(0.0f, 360.0f);
    c.u = uniform(0.0f, 1.0f);
    c.v = uniform(0.0f, 1.0f);
    return c;
}

// Case i of the dropped bases' sweeps: the four shapes on a box floor and
// on triangles of 0.5 and 1 m, 60 and 150 Hz, both forms, 28 to 30 and 35
// to 45 degrees, let go up to 5 cm above the slope, half of them falling
// at up to 3 m/s, a third sliding across the floor's axes; elastic ones
// bounce with 0.4 to 0.6.
SlopeCase DroppedCase(int i, std::mt19937& random, bool elastic) {
    const SlopeShape shapes[4] = {kBox, kHullCube, kHexPrism, kProp};
    const float cells[3] = {0.0f, 0.5f, 1.0f};
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    SlopeCase c = RandomCase(random);
    c.shape = shapes[i % 4];
    c.cell = cells[(i / 4) % 3];
    c.rate = (i / 12) % 2 ? 150 : 60;
    c.architecture = (i / 24) % 2;
    c.degrees = (i / 48) % 2 ? uniform(35.0f, 45.0f) : uniform(28.0f, 30.0f);
    c.lift = uniform(0.0f, 0.05f);
    c.landing = (i / 96) % 2 ? uniform(0.0f, 3.0f) : 0.0f;
    if (elastic) c.elasticity = uniform(0.4f, 0.6f);
    TurnAcross(c, (i % 3) == 1, false, random);
    return c;
}

std::string Describe(const SlopeCase& c) {
    std::ostringstream out;
    out << kShapeNames[c.shape] << " of " << c.size << " m on " << (c.cell > 0.0f ? "triangles" : "a box floor");
    if (c.cell > 0.0f) out << " of " << c.cell << " m cells at (" << c.u << ", " << c.v << ")";
    if (c.lift > 0.0f) out << ", " << c.lift * 1000.0f << " mm above it";
    if (c.landing > 0.0f) out << ", falling at " << c.landing << " m/s";
    out << ", " << c.degrees << " degrees, yaw " << c.yaw << ", g " << c.gravity << ", " << c.rate << " Hz, "
        << (c.architecture ? "SSE" : "scalar");
    if (c.across)
        out << ", sliding " << c.acrossDegrees << " degrees off the floor's axes"
            << (c.tiltGravity ? " under leaning gravity" : " on a turned floor");
    if (c.turnTangents)
        out << ", tangents turned to (" << c.turnDirection[0] << ", " << c.turnDirection[1] << ", "
            << c.turnDirection[2] << ")";
    return out.str();
}

}  // namespace

// Slopes of 28 to 45 degrees (the friction angle is 26.6): each slide
// within 5 % of g (sin - mu cos) after 2 s (at 28 degrees that model is a
// twentieth of g, so the friction must hold to a third of a percent) and
// never more than a degree off its base. A shape whose base
// carries the same weight over more points (the hulls' bases, a base over
// several triangles) lost the friction of its lightly loaded points and
// ran up to 40 % fast; a box over small triangles met them face by face
// and slid a tenth too slow or fast.
TEST(SlopeSweep, FlatBasesSlideAtTheKineticFrictionRate) {
    std::mt19937 random(54);
    for (int i = 0; i < 100; i++) {
        const SlopeCase c = RandomCase(random);
        const Slide slide = SlideDown(c);
        SCOPED_TRACE(Describe(c));
        EXPECT_NEAR(slide.ratio, 1.0f, 0.05f);
        EXPECT_LT(slide.tilt, 1.0f);
    }
}

// Below the friction angle (10 to 24 degrees) each stays where it is put:
// under 1 cm in 2 s, on its base.
TEST(SlopeSweep, FlatBasesHoldBelowTheFrictionAngle) {
    std::mt19937 random(26);
    for (int i = 0; i < 40; i++) {
        SlopeCase c = RandomCase(random);
        c.degrees = 10.0f + (c.degrees - 28.0f) * (14.0f / 17.0f);
        const Slide slide = SlideDown(c);
        SCOPED_TRACE(Describe(c));
        EXPECT_LT(std::fabs(slide.along), 0.01f);
        EXPECT_LT(slide.tilt, 1.0f);
    }
}

// Friction grips as hard whichever way the slide runs over the floor: the
// same slides with the slope running any way across the floor's axes, down
// a turned floor and down a level one under leaning gravity. Rows bounded
// each on its own along fixed directions gripped up to sqrt(2) times as
// hard across them: under leaning gravity a box at 35 degrees slid 18 %
// slow, a hex prism at 43 degrees 15 %, and bases at 28 to 29 degrees
// never moved. Rows turned along the last friction force while the base
// slid another way swung further each step and held bases as still.
TEST(SlopeSweep, SlidesOffTheFloorAxesKeepTheFrictionRate) {
    std::mt19937 random(2254);
    for (int i = 0; i < 64; i++) {
        SlopeCase c = RandomCase(random);
        TurnAcross(c, true, (i % 2) != 0, random);
        const Slide slide = SlideDown(c);
        SCOPED_TRACE(Describe(c));
        EXPECT_NEAR(slide.ratio, 1.0f, 0.05f);
        EXPECT_LT(slide.tilt, 1.0f);
    }
}

// One to two degrees above the friction angle every base slides, whichever
// way across the floor's axes (rows along fixed directions could hold a
// base still up to 35 degrees). Here the model is a fiftieth to a
// twenty-fifth of g, so a quarter of it is 1 to 2 % of the friction.
TEST(SlopeSweep, OffAxisBasesJustAboveTheFrictionAngleSlide) {
    std::mt19937 random(2227);
    for (int i = 0; i < 24; i++) {
        SlopeCase c = RandomCase(random);
        c.degrees = 27.57f + (c.degrees - 28.0f) / 17.0f;
        TurnAcross(c, true, (i % 2) != 0, random);
        const Slide slide = SlideDown(c);
        SCOPED_TRACE(Describe(c));
        EXPECT_GT(slide.ratio, 0.75f);
        EXPECT_LT(slide.ratio, 1.25f);
        EXPECT_LT(slide.tilt, 1.0f);
    }
}

// Below the friction angle the static friction holds every way across the
// floor's axes too: under 1 cm in 2 s, on its base.
TEST(SlopeSweep, OffAxisBasesHoldBelowTheFrictionAngle) {
    std::mt19937 random(2226);
    for (int i = 0; i < 24; i++) {
        SlopeCase c = RandomCase(random);
        c.degrees = 10.0f + (c.degrees - 28.0f) * (14.0f / 17.0f);
        TurnAcross(c, true, (i % 2) != 0, random);
        const Slide slide = SlideDown(c);
        SCOPED_TRACE(Describe(c));
        EXPECT_LT(std::fabs(slide.along), 0.01f);
        EXPECT_LT(slide.tilt, 1.0f);
    }
}

// Half a degree to a degree above the friction angle at g 9.8, where the
// pull that friction leaves (0.1 to 0.2 m/s^2) lies under the at-rest
// thresholds: a base that came to rest for a moment on landing stayed
// there for good, up to 27.2 degrees at 60 Hz and 27.4 at 150. Each base
// slides, down the floor's axes and across them.
TEST(SlopeSweep, BasesJustPastTheFrictionAngleDoNotStayAtRest) {
    std::mt19937 random(5401);
    for (int i = 0; i < 24; i++) {
        SlopeCase c = RandomCase(random);
        c.degrees = 27.07f + (c.degrees - 28.0f) * (0.5f / 17.0f);
        c.gravity = 9.8f;
        TurnAcross(c, (i % 3) != 0, (i % 3) == 2, random);
        const Slide slide = SlideDown(c);
        SCOPED_TRACE(Describe(c));
        EXPECT_GT(slide.ratio, 0.5f);
        EXPECT_LT(slide.ratio, 1.5f);
        EXPECT_LT(slide.tilt, 1.0f);
    }
}

// 28 to 29 degrees at g 9.8 and 60 Hz, the model a twentieth of g: the
// static rows of a slow slide each held at its bound pointed the friction
// along the diagonal between them, and scaled back along that it held back
// less than its bound: a box 30 degrees off its own axes ran 7 to 10 %
// fast (along them 5 % slow) and drifted sideways.
TEST(SlopeSweep, SlowSlidesOffTheBaseAxesKeepTheFrictionRate) {
    std::mt19937 random(5402);
    for (int i = 0; i < 24; i++) {
        SlopeCase c = RandomCase(random);
        c.degrees = 28.0f + (c.degrees - 28.0f) / 17.0f;
        c.gravity = 9.8f;
        c.rate = 60;
        TurnAcross(c, true, (i % 2) != 0, random);
        const Slide slide = SlideDown(c);
        SCOPED_TRACE(Describe(c));
        EXPECT_NEAR(slide.ratio, 1.0f, 0.05f);
        EXPECT_LT(slide.side, 0.05f * slide.along);
        EXPECT_LT(slide.tilt, 1.0f);
    }
}

// 28 to 28.5 degrees, the model a twentieth of g or less, each base set
// down 2 mm above the slope: the step after it landed found its normal
// forces against the landing's friction, which tipped the base off its
// back points, and left those points out of the rest of the solve; the
// base sank onto them, and that second landing's friction took 3 to 14 %
// of its speed for good (a box at g 9.8 and 60 Hz slid 5 to 6.5 % short in
// one case of ten, a prop hull under g 25.8 14 %). Every shape, floor, rate
// and form, down the floor's axes and across them: each slide within 5 %.
TEST(SlopeSweep, BasesLandingJustPastTheFrictionAngleKeepTheFrictionRate) {
    const SlopeShape shapes[4] = {kBox, kHullCube, kHexPrism, kProp};
    const float cells[3] = {0.0f, 0.5f, 1.0f};
    std::mt19937 random(5406);
    // Each shape on each floor at each rate in each form, three times.
    for (int i = 0; i < 144; i++) {
        SlopeCase c = RandomCase(random);
        c.shape = shapes[i % 4];
        c.cell = cells[(i / 4) % 3];
        c.rate = (i / 12) % 2 ? 150 : 60;
        c.architecture = (i / 24) % 2;
        c.degrees = 28.0f + (c.degrees - 28.0f) * (0.5f / 17.0f);
        c.lift = 0.002f;
        TurnAcross(c, (i % 3) != 0, (i % 3) == 2, random);
        const Slide slide = SlideDown(c);
        SCOPED_TRACE(Describe(c));
        EXPECT_NEAR(slide.ratio, 1.0f, 0.05f);
        EXPECT_LT(slide.tilt, 1.0f);
    }
}

// Bases set down 0 to 5 cm above the slope, half of them already falling
// at up to 3 m/s, at 28 to 30 degrees (the model a twentieth of g) and at
// 35 to 45. With the landing's friction mu times its normal impulse, a base
// landing at v leaves it sliding at v (sin - mu cos), which then grows at
// g (sin - mu cos): in 2 s from the release it covers the fall's share down
// the slope, then the slide's. The step after a landing took the landing's
// friction as known in its first solve: that friction tipped the base onto
// its front points, whose normal forces bounded the friction at twice what
// the base's weight allowed, and a box dropped 3 cm at 28.5 degrees slid
// back up for a step and ran 6.6 % short for good. Every shape on a box
// floor and on triangles, down the floor's axes and across them, in both
// forms at 60 and 150 Hz, under both gravities: each within 5 % of that
// distance and on its base.
TEST(SlopeSweep, BasesDroppedOntoASlopeKeepTheLandingsFrictionAndThenTheRate) {
    std::mt19937 random(5801);
    for (int i = 0; i < 192; i++) {
        const SlopeCase c = DroppedCase(i, random, false);
        const Slide slide = SlideDown(c);
        SCOPED_TRACE(Describe(c));
        // The fall along gravity down to the slope (the lift is along its
        // normal), the speed it lands with and when, and how far down the
        // slope it got meanwhile.
        const double angle = c.degrees * phDegToRad, g = c.gravity;
        const double height = c.lift / std::cos(angle);
        const double v = std::sqrt(static_cast<double>(c.landing) * c.landing + 2.0 * g * height);
        const double fallTime = (v - c.landing) / g;
        const double a = g * (std::sin(angle) - 0.5 * std::cos(angle));
        const double t = 2.0 - fallTime;
        const double model = (c.landing * fallTime + 0.5 * g * fallTime * fallTime) * std::sin(angle) +
                             v * (a / g) * t + 0.5 * a * t * t;
        EXPECT_NEAR(slide.along / model, 1.0, 0.05);
        EXPECT_LT(slide.tilt, 1.0f);
    }
}

// How far down the slope a point mass gets in 2 s from its release `lift`
// above the slope (along the normal), falling at `landing` along gravity:
// each landing bounces it off at e times its normal speed, and its
// friction, mu times the landing's normal impulse (1 + e) v, takes at
// most the speed it has down the slope; between landings it flies.
double BounceModel(const SlopeCase& c) {
    const double angle = c.degrees * phDegToRad, g = c.gravity, e = c.elasticity, mu = 0.5, total = 2.0;
    const double gn = g * std::cos(angle), gt = g * std::sin(angle);
    const double height = c.lift / std::cos(angle);
    const double v = std::sqrt(static_cast<double>(c.landing) * c.landing + 2.0 * g * height);
    double t = (v - c.landing) / g;
    double x = (c.landing * t + 0.5 * g * t * t) * std::sin(angle);
    double vt = v * std::sin(angle), vn = v * std::cos(angle);
    for (;;) {
        vt = std::max(0.0, vt - mu * (1.0 + e) * vn);
        vn *= e;
        if (vn < 1.0e-4) break;
        const double flight = std::min(2.0 * vn / gn, total - t);
        x += vt * flight + 0.5 * gt * flight * flight;
        vt += gt * flight;
        t += flight;
        if (t >= total) return x;
    }
    const double a = gt - mu * gn, rest = total - t;
    return x + vt * rest + 0.5 * a * rest * rest;
}

// The elastic landings of the family above (elasticity 0.4 to 0.6, the
// game's ball and props): each ends within 5 % of a point mass bouncing
// down the slope. The first solve of a landing step found its normal
// forces without the landing's friction, and that friction tipped the base
// onto its front edge, which then took more normal impulse than it bounded
// the friction by (about 0.4 of it instead of 0.5 while the base slid);
// the step after a landing that stopped the slide kept friction its points
// no longer pressed for, which set the base spinning, so that it came down
// on an edge from then on. One to three cases in a hundred ran up to 27 %
// long.
TEST(SlopeSweep, BasesBouncingOntoASlopeEndWhereAPointMassDoes) {
    std::mt19937 random(5802);
    for (int i = 0; i < 192; i++) {
        const SlopeCase c = DroppedCase(i, random, true);
        const Slide slide = SlideDown(c);
        SCOPED_TRACE(Describe(c) + ", elasticity " + std::to_string(c.elasticity));
        EXPECT_NEAR(slide.along / BounceModel(c), 1.0, 0.05);
        EXPECT_LT(slide.tilt, 1.0f);
    }
}

// Narrow bases (half as long down the slope as the shape is tall): a
// lying hex prism, a tall box and a tall hull box, their axis within 23
// degrees of across the slope. Sliding, their friction pushes the load
// onto the base's front edge (over 90 % of it on the front points). A
// hull's face gave its corners in a new order each step, and the solve
// started each point from whichever point had its place in the list last
// step: a back corner from the front's load and friction. That friction,
// taken as known, tipped the base onto its front, whose normal forces then
// bounded the friction above mu times the weight: a lying prism slid 27 %
// short at 28 degrees, 14 % at 30 and 5 % at 35. Box floor and triangles,
// both forms, 60 and 150 Hz, 28 to 45 degrees, set down on the slope, of
// 0.25 to 1.5 m. A base of a cell or less across the seams of half-metre
// triangles lost a front corner: the face beyond the seam gave the corner,
// the face before it gave the seam's crossing of the front edge within the
// solver's spacing of it, and the outline kept the crossing, a centimetre
// or two behind the corner. Over that shortened front edge a 0.26 m tall
// hull box tipped right over at 28.8 degrees and others ran 14 to 29 %
// fast, rocking.
TEST(SlopeSweep, NarrowBasesLoadedAtTheFrontSlideAtTheKineticFrictionRate) {
    const SlopeShape shapes[3] = {kLyingHexPrism, kTallBox, kTallHullBox};
    const float cells[3] = {0.0f, 0.5f, 1.0f};
    std::mt19937 random(5901);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    for (int i = 0; i < 72; i++) {
        SlopeCase c = RandomCase(random);
        c.shape = shapes[i % 3];
        c.cell = cells[(i / 3) % 3];
        c.rate = (i / 9) % 2 ? 150 : 60;
        c.architecture = (i / 18) % 2;
        c.size = uniform(0.25f, 1.5f);
        c.degrees = (i / 36) % 2 ? uniform(28.0f, 31.0f) : uniform(31.0f, 45.0f);
        c.yaw = uniform(-23.0f, 23.0f) + ((i / 2) % 2 ? 180.0f : 0.0f);
        const Slide slide = SlideDown(c);
        SCOPED_TRACE(Describe(c));
        EXPECT_NEAR(slide.ratio, 1.0f, 0.05f);
        EXPECT_LT(slide.tilt, 1.0f);
    }
}

// Coulomb's law over each step of a landing: no step takes more friction
// than mu times its normal impulse, and while the base still slips at
// every point once the step is done, it takes that much, bounce included
// (an impact that stops the slip takes less). A box and a hull cube of
// half a metre, let go 2 cm above a 30 or 40 degree slope at 2 m/s, set
// down flat, on their front or back edge (tilted 3 degrees about the line
// across the slope) or on a side edge, with and without a bounce. The
// friction bounded by the normal forces found without it took about 0.38
// of the normal impulse of a front edge coming down (landing first, or
// after the back edge), which the friction presses harder into the slope,
// where a rigid box with Coulomb friction at that edge takes 0.5; after an
// elastic landing that stopped the slide (at 30 degrees), the next step
// kept ten times mu times its normal impulse as friction, and spun the
// base.
TEST(SlopeSweep, LandingStepsTakeMuTimesTheirNormalImpulseWhileTheySlip) {
    struct Tilt {
        const char* name;
        float pitch, roll;  // degrees about the slope's normal-free axes
    };
    const Tilt tilts[4] = {{"flat", 0, 0}, {"front edge", 3, 0}, {"back edge", -3, 0}, {"side edge", 0, 3}};
    for (SlopeShape shape : {kBox, kHullCube})
        for (const Tilt& tilt : tilts)
            for (float elasticity : {0.0f, 0.5f})
                for (float degrees : {30.0f, 40.0f})
                    for (int rate : {60, 150})
                        for (int architecture : {0, 1}) {
                            SCOPED_TRACE(testing::Message() << kShapeNames[shape] << " on its " << tilt.name << ", e "
                                                            << elasticity << ", " << degrees << " degrees, " << rate
                                                            << " Hz, " << (architecture ? "SSE" : "scalar"));
                            SlopeCase c;
                            c.shape = shape;
                            c.size = 0.5f;
                            c.cell = 0.0f;
                            c.degrees = degrees;
                            c.gravity = 9.8f;
                            c.rate = rate;
                            c.architecture = architecture;
                            c.yaw = 0.0f;
                            c.u = c.v = 0.0f;
                            c.elasticity = elasticity;
                            ScopedGravity gravity(c.gravity);
                            WorldHolder world;
                            SetUpSlopeWorld(world, c);
                            const float angle = c.degrees * phDegToRad;
                            phMatrix turn = phEulerMatrix(0.0f, 0.0f, angle);
                            turn.m_posit = phVector(0, 0, 0, 1);
                            DynBody* floor = MakeBoxBody(world, 80, 1, 80, 0.0f, 0, -0.5f, 0);
                            phMatrix floorPlace = turn;
                            floorPlace.m_posit = turn.TransformVector(phVector(0, -0.5f, 0, 1));
                            floorPlace.m_posit.w = 1.0f;
                            DynBodySetMatrix(floor, &floorPlace[0][0]);
                            DynBody* body = MakeSlidingBody(world, c, FallUnderGravity);
                            phMatrix place =
                                phEulerMatrix(tilt.roll * phDegToRad, 0.0f, tilt.pitch * phDegToRad) * turn;
                            const float lift = 0.02f + 0.5f * c.size * std::sin(3.0f * phDegToRad);
                            place.m_posit = turn.TransformVector(phVector(20.0f, lift, 0.0f, 1.0f));
                            place.m_posit.w = 1.0f;
                            DynBodySetMatrix(body, &place[0][0]);
                            const float fall[3] = {0.0f, -2.0f, 0.0f};
                            DynBodySetVelocity(body, fall);

                            const float dt = 1.0f / static_cast<float>(rate);
                            const phVector up = turn.m_up, weight(0.0f, -c.gravity * dt, 0.0f, 0.0f);
                            phVector before = Ph(body)->m_veloc;
                            int slipping = 0;
                            for (int step = 0; step < rate / 2; step++) {
                                DynUpdate(world, dt);
                                const phVector after = Ph(body)->m_veloc;
                                // The impulses of the step per unit mass: the
                                // change of velocity less the weight's.
                                phVector impulse = after - before - weight;
                                impulse.w = 0.0f;
                                before = after;
                                const float normal = impulse.Dot(up);
                                const phVector tangent = impulse - up.Scale(normal);
                                const float friction = std::sqrt(tangent.Dot(tangent));
                                const float bound = 0.5f * std::max(normal, 0.0f);
                                const float slack = 0.03f * bound + 0.02f * c.gravity * dt;
                                EXPECT_LE(friction, bound + slack) << "step " << step;
                                // Every point of the base still slips: the slide in
                                // the slope's plane outruns whatever the spin adds.
                                phVector slide = after - up.Scale(after.Dot(up));
                                slide.w = 0.0f;
                                const phVector omega = Ph(body)->m_omega;
                                const float spin = std::sqrt(omega.x * omega.x + omega.y * omega.y + omega.z * omega.z);
                                if (std::sqrt(slide.Dot(slide)) - spin * c.size < 0.1f) continue;
                                slipping++;
                                // A graze (under a tenth of the weight's impulse a
                                // step) whose first solve found no load has no
                                // friction rows this step; what it misses is a
                                // few thousandths of a metre a second.
                                if (normal < 0.1f * c.gravity * dt) continue;
                                // Spin about the normal turns the points' slips
                                // apart (a side edge's friction spins the base
                                // so), and their frictions sum to less, by at most
                                // the cosine of the widest turn from the slide.
                                const float arm = 0.5f * std::sqrt(2.0f) * c.size;
                                const float turnApart = std::fabs(omega.Dot(up)) * arm / std::sqrt(slide.Dot(slide));
                                EXPECT_GE(friction, bound / std::sqrt(1.0f + turnApart * turnApart) - slack)
                                    << "step " << step;
                            }
                            EXPECT_GT(slipping, rate / 8);
                        }
}

// A process callback that only turns the friction directions of a friction
// that grips alike every way changes nothing of the slide: turned to a
// fixed world direction, a box on half-metre triangles at 27.5 degrees ran
// 17 % fast and 12 cm aside in 2 s, a prop hull 14 %, one box in eight on
// a box floor past 5 %. Slopes from 27.5 to 45 degrees, any direction.
TEST(SlopeSweep, TangentsTurnedByTheCallbackLeaveTheSlideAlone) {
    std::mt19937 random(5403);
    for (int i = 0; i < 32; i++) {
        SlopeCase c = RandomCase(random);
        c.degrees = 27.5f + (c.degrees - 28.0f) * (17.5f / 17.0f);
        TurnAcross(c, (i % 2) != 0, (i % 4) == 1, random);
        c.turnTangents = true;
        const float turn = std::uniform_real_distribution<float>(0.0f, 2.0f * 3.14159265f)(random);
        c.turnDirection[0] = std::cos(turn);
        c.turnDirection[2] = std::sin(turn);
        const Slide slide = SlideDown(c);
        SCOPED_TRACE(Describe(c));
        EXPECT_NEAR(slide.ratio, 1.0f, 0.05f);
        EXPECT_LT(slide.side, 0.05f * slide.along);
        EXPECT_LT(slide.tilt, 1.0f);
    }
}

// A raft of 5 x 5 half-metre boxes pressed side to side makes one island of
// some 400 rows, past the size that is solved again within the friction
// circles (its forces are scaled back to them instead): it slides as one
// base does, every box within 5 % of g (sin - mu cos) after 2 s, under
// gravity leaning across the floor's axes. With rows bounded each on its
// own the raft stayed put 45 degrees off them and ran a third slow at 22.5
// and 67.
TEST(SlopeSweep, RaftsOfBoxesSlideAcrossTheFloorAxesAtTheFrictionRate) {
    // 29 degrees at 60 Hz and 35 at 150.
    for (int architecture : {0, 1})
        for (int rate : {60, 150})
            for (float acrossDegrees : {22.5f, 45.0f, 67.0f}) {
                const float degrees = rate == 60 ? 29.0f : 35.0f;
                SCOPED_TRACE(testing::Message() << (architecture ? "SSE, " : "scalar, ") << rate << " Hz, " << degrees
                                                << " degrees, " << acrossDegrees << " off the axes");
                TestWorld world(architecture, 1);
                SetWorldRoom(world, 100);
                SetDefaultContact(world, 0.5f, 0.0f);
                const float angle = degrees * phDegToRad, across = acrossDegrees * phDegToRad;
                const phVector down(std::cos(across), 0.0f, std::sin(across), 0.0f);
                TestGravityVector() =
                    (down.Scale(std::sin(angle)) - phVector(0, 1, 0, 0).Scale(std::cos(angle))).Scale(9.8f);
                MakeBoxBody(world, 80, 1, 80, 0.0f, 0, -0.5f, 0);
                std::vector<DynBody*> boxes;
                std::vector<phVector> start;
                const float noDamping[3] = {0, 0, 0};
                for (int i = 0; i < 25; i++) {
                    DynBody* box = MakeBoxBody(world, 0.5f, 0.5f, 0.5f, 1.0f, 0.497f * static_cast<float>(i % 5), 0.25f,
                                               0.497f * static_cast<float>(i / 5));
                    DynBodySetForceAndTorqueCallback(box, FallAlongTestGravity);
                    DynBodySetAutoFreeze(box, 0);
                    DynBodySetLinearDamping(box, 0.0f);
                    DynBodySetAngularDamping(box, noDamping);
                    boxes.push_back(box);
                    start.push_back(Ph(box)->m_matrix.m_posit);
                }
                for (int step = 0; step < 2 * rate; step++) DynUpdate(world, 1.0f / static_cast<float>(rate));
                const double model = 9.8 * (std::sin(angle) - 0.5 * std::cos(angle)) * 2.0;
                for (std::size_t i = 0; i < boxes.size(); i++) {
                    const float along = (Ph(boxes[i])->m_matrix.m_posit - start[i]).Dot(down);
                    EXPECT_NEAR(along / model, 1.0, 0.05) << "box " << i;
                }
            }
}

// Half a degree past the friction angle a base held still by its floor's
// friction kept the lax at-rest test whenever it touched another body (the
// stricter one was kept for a body alone in its island): with a box
// resting on it, a box beside it or a ball rolling past against its side,
// it stayed at rest up to about 0.85 degree past the angle. Bases from 0.3
// to 1 degree past it at g 9.8, under gravity leaning any way across a
// level floor's axes: the base slides at least half the model's distance in
// 2 s, its companion with it or past it.
TEST(SlopeSweep, BasesTouchingOtherBodiesJustPastTheFrictionAngleSlide) {
    enum Companion { kOnTop, kBeside, kRollingPast };
    const char* const names[] = {"a box on top", "a box beside", "a ball rolling past"};
    std::mt19937 random(5404);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    for (int i = 0; i < 36; i++) {
        const Companion companion = static_cast<Companion>(i % 3);
        const int architecture = (i / 3) % 2, rate = (i / 6) % 2 ? 150 : 60;
        const float size = uniform(0.5f, 1.5f);
        const float degrees = 26.87f + uniform(0.0f, 0.7f);
        const float across = uniform(0.0f, 360.0f) * phDegToRad, angle = degrees * phDegToRad;
        SCOPED_TRACE(testing::Message() << names[companion] << ", base " << size << " m, " << degrees << " degrees, "
                                        << across / phDegToRad << " off the axes, " << rate << " Hz, "
                                        << (architecture ? "SSE" : "scalar"));
        WorldHolder world;
        SlopeCase c;
        c.architecture = architecture;
        SetUpSlopeWorld(world, c);
        const phVector down(std::cos(across), 0.0f, std::sin(across), 0.0f);
        const phVector side(-down.z, 0.0f, down.x, 0.0f);
        TestGravityVector() = (down.Scale(std::sin(angle)) - phVector(0, 1, 0, 0).Scale(std::cos(angle))).Scale(9.8f);
        MakeBoxBody(world, 80, 1, 80, 0.0f, 0, -0.5f, 0);
        auto sliding = [&](DynBody* body) {
            DynBodySetForceAndTorqueCallback(body, FallAlongTestGravity);
            const float noDamping[3] = {0, 0, 0};
            DynBodySetLinearDamping(body, 0.0f);
            DynBodySetAngularDamping(body, noDamping);
            return body;
        };
        DynBody* base = sliding(MakeBoxBody(world, size, size, size, 1.0f, 0.0f, 0.5f * size, 0.0f));
        const float yaw = uniform(0.0f, 360.0f) * phDegToRad;
        phMatrix turn = phEulerMatrix(0.0f, yaw, 0.0f);
        turn.m_posit = Ph(base)->m_matrix.m_posit;
        DynBodySetMatrix(base, &turn[0][0]);
        if (companion == kOnTop) {
            const float s = size * uniform(0.4f, 0.8f);
            sliding(MakeBoxBody(world, s, s, s, uniform(0.5f, 2.0f), 0.0f, size + 0.5f * s, 0.0f));
        } else if (companion == kBeside) {
            // A box of its own size, square to the slope, a hair off the
            // base's side: it leans on the base as the two settle.
            DynBody* other = sliding(MakeBoxBody(world, size, size, size, 1.0f, 0.0f, 0.5f * size, 0.0f));
            phMatrix place = phEulerMatrix(0.0f, yaw, 0.0f);
            place.m_posit = Ph(base)->m_matrix.m_posit + side.Scale(size * 1.002f);
            place.m_posit.w = 1.0f;
            DynBodySetMatrix(other, &place[0][0]);
        } else {
            // A ball starting up the slope, rolling down past the base and
            // brushing its side.
            const float r = 0.5f * size;
            const phVector at = side.Scale(size) - down.Scale(2.0f * size);
            sliding(MakeSphereBody(world, r, 1.0f, at.x, r, at.z));
        }
        const phVector start = Ph(base)->m_matrix.m_posit;
        for (int step = 0; step < 2 * rate; step++) DynUpdate(world, 1.0f / static_cast<float>(rate));
        const float along = (Ph(base)->m_matrix.m_posit - start).Dot(down);
        const double model = 9.8 * (std::sin(angle) - 0.5 * std::cos(angle)) * 2.0;
        EXPECT_GT(along / model, 0.5);
    }
}

// What pushes the top box of TopBoxesOnABaseKeepToTheirFrictionCircle
// besides its weight, per kg; the sweep turns it between the steps.
phVector& TopPush() {
    static phVector push(0.0f, 0.0f, 0.0f, 0.0f);
    return push;
}

void FallAndTakeTheTopPush(const DynBody* body) {
    float mass, ixx, iyy, izz;
    DynBodyGetMassMatrix(body, &mass, &ixx, &iyy, &izz);
    const phVector& p = TopPush();
    const float force[3] = {p.x * mass, (p.y - 9.8f) * mass, p.z * mass};
    DynBodySetForce(body, force);
}

// A box resting on a heavy base, pushed along the base's top across the
// contact's friction directions: the points between two bodies reach their
// friction circles there (the other sweeps push bases over a floor). Pushed
// 6 % past mu g the box slides at the friction rate, within 5 % of
// (push - mu g) t^2 / 2 after 2 s and along the push (with the rows held
// each on its own it missed that rate or ran off to one side); pushed 6 %
// short of it, the push turning through 90 degrees over the 2 s, it stays
// where it was put; pushed 1 % past it and turning, it creeps no further
// than twice the model's distance, whichever way its friction last pointed.
TEST(SlopeSweep, TopBoxesOnABaseKeepToTheirFrictionCircle) {
    std::mt19937 random(5501);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    for (int i = 0; i < 24; i++) {
        const int kind = i % 3;  // 0 past mu g, 1 short of it turning, 2 just past it turning
        const bool past = kind == 0;
        const int architecture = (i / 3) % 2, rate = (i / 6) % 2 ? 150 : 60;
        const float size = uniform(0.3f, 0.9f), yaw = uniform(0.0f, 360.0f), across = uniform(0.0f, 360.0f);
        const char* const kinds[] = {"pushed past mu g", "pushed short of mu g, turning",
                                     "pushed just past mu g, turning"};
        SCOPED_TRACE(testing::Message() << kinds[kind] << ", box " << size << " m, yaw " << yaw << ", pushed " << across
                                        << " degrees, " << rate << " Hz, " << (architecture ? "SSE" : "scalar"));
        WorldHolder world;
        SlopeCase c;
        c.architecture = architecture;
        SetUpSlopeWorld(world, c);
        MakeBoxBody(world, 80, 1, 80, 0.0f, 0, -0.5f, 0);
        MakeBoxBody(world, 3, 0.5f, 3, 50.0f, 0, 0.25f, 0);
        DynBody* box = MakeBoxBody(world, size, size, size, 1.0f, 0.0f, 0.5f + 0.5f * size, 0.0f);
        phMatrix turn = phEulerMatrix(0.0f, yaw * phDegToRad, 0.0f);
        turn.m_posit = Ph(box)->m_matrix.m_posit;
        DynBodySetMatrix(box, &turn[0][0]);
        DynBodySetForceAndTorqueCallback(box, FallAndTakeTheTopPush);
        DynBodySetAutoFreeze(box, 0);
        const float noDamping[3] = {0, 0, 0};
        DynBodySetLinearDamping(box, 0.0f);
        DynBodySetAngularDamping(box, noDamping);
        const float push = (kind == 0 ? 1.06f : kind == 1 ? 0.94f : 1.01f) * 0.5f * 9.8f;
        // Settled first, unpushed.
        TopPush() = phVector(0.0f, 0.0f, 0.0f, 0.0f);
        for (int step = 0; step < rate / 4; step++) DynUpdate(world, 1.0f / static_cast<float>(rate));
        const phVector start = Ph(box)->m_matrix.m_posit;
        const int steps = 2 * rate;
        for (int step = 0; step < steps; step++) {
            const float t = static_cast<float>(step) / static_cast<float>(steps);
            const float a = (across + (past ? 0.0f : 90.0f * t)) * phDegToRad;
            TopPush() = phVector(std::cos(a), 0.0f, std::sin(a), 0.0f).Scale(push);
            DynUpdate(world, 1.0f / static_cast<float>(rate));
        }
        const phVector move = Ph(box)->m_matrix.m_posit - start;
        if (past) {
            const phVector way(std::cos(across * phDegToRad), 0.0f, std::sin(across * phDegToRad), 0.0f);
            const double model = 0.5 * (push - 0.5 * 9.8) * 4.0;
            EXPECT_NEAR(move.Dot(way) / model, 1.0, 0.05);
            EXPECT_LT(Across(move, way, phVector(0, 1, 0, 0)), 0.05 * model);
        } else if (kind == 1) {
            EXPECT_LT(std::sqrt(move.x * move.x + move.z * move.z), 0.005f);
        } else {
            // Creeping at its limit, the box moves about as far as the
            // model's (push - mu g) t^2 / 2, whichever way the push turns.
            const double model = 0.5 * (push - 0.5 * 9.8) * 4.0;
            EXPECT_LT(std::sqrt(move.x * move.x + move.z * move.z), 2.0 * model);
        }
    }
}

// The stricter at-rest test for a base held at its floor's friction limit
// is for a base its own weight pulls along the floor: on a level floor, in
// a heap, bodies leaning on one another reach their floor's friction limit
// at rest, and held to the stricter test they crept at a few millimetres a
// second instead of coming to rest (some heaps of 30 never did in 12 s).
TEST(SlopeSweep, HeapsDroppedOnALevelFloorComeToRestAsSoonAsBefore) {
    // Seeds 34 and 56 crept for more than 12 s under the stricter test (as
    // gcc drew the heaps then). In each of the heaps from 70 on, in the form
    // named, one box lying alone on the floor crept round in a circle at
    // 1.3 mm/s and rocked over its base for good, while its solve took last
    // step's forces as they stood within the whole residual goal.
    struct Heap {
        unsigned seed;
        int architecture;  // -1: the world's own
    };
    const Heap heaps[] = {{1, -1},  {2, -1}, {3, -1},  {4, -1},  {5, -1},  {6, -1},   {34, -1},
                          {56, -1}, {70, 0}, {304, 0}, {199, 1}, {348, 1}, {1124, 0}, {1156, 1}};
    for (const Heap& h : heaps) {
        const unsigned seed = h.seed;
        SCOPED_TRACE(testing::Message() << "heap seed " << seed << ", form " << h.architecture);
        std::mt19937 random(seed);
        auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
        TestWorld world(h.architecture);
        SetWorldRoom(world, 100);
        SetDefaultContact(world, 0.5f, 0.0f);
        MakeBoxBody(world, 24, 1, 24, 0.0f, 0, -0.5f, 0);
        std::vector<DynBody*> heap;
        for (int i = 0; i < 30; i++) {
            DynCollision* shape = MakeSlopeShape(world, static_cast<SlopeShape>(i % 4), uniform(0.3f, 0.7f));
            float inertia[3], origin[3];
            DynConvexCollisionCalculateInertia(shape, inertia, origin);
            DynBody* body = MakeBodyWith(world, shape, 0.0f, 0, 0, 0);
            DynBodySetMassMatrix(body, 1.0f, inertia[0], inertia[1], inertia[2]);
            DynBodySetCentreOfMass(body, origin);
            DynBodySetAutoFreeze(body, 1);
            DynBodySetForceAndTorqueCallback(body, FallUnderGravity);
            phMatrix place = phEulerMatrix(0.0f, uniform(0.0f, 2.0f * phPi), 0.0f);
            // Drawn one after the other: the arguments of one call are taken
            // in whatever order the compiler likes, and gcc and clang built
            // heaps with every body's x and z swapped.
            const float x = uniform(-0.75f, 0.75f);
            const float z = uniform(-0.75f, 0.75f);
            place.m_posit = phVector(x, 0.5f + 0.35f * static_cast<float>(i), z, 1.0f);
            DynBodySetMatrix(body, &place[0][0]);
            heap.push_back(body);
        }
        int asleepFrom = -1;
        for (int step = 0; step < 12 * 60; step++) {
            DynUpdate(world, 1.0f / 60.0f);
            const bool asleep = std::none_of(heap.begin(), heap.end(),
                                             [](const DynBody* b) { return DynBodyGetSleepingState(b) != 0; });
            if (!asleep)
                asleepFrom = -1;
            else if (asleepFrom < 0)
                asleepFrom = step;
        }
        ASSERT_GE(asleepFrom, 0) << "the heap never came to rest in 12 s";
        EXPECT_LT(static_cast<float>(asleepFrom) / 60.0f, 10.5f);
    }
}

// Stacks of two and three bodies (a box or hull cube base, boxes on it) 0.3
// to 1 degree past the friction angle, for frictions of 0.3 to 0.8, under
// gravity leaning any way across a level box floor or course triangles,
// sleeping on and off: the solve split the stack's pull among its bodies as
// it came, the base at its floor's limit under the stricter at-rest test
// and the body above it over it but under the lax one its points between
// two bodies keep, and stacks of three stayed at rest up to half a degree
// past the angle (sleeping with sleep on). Every body of the stack slides
// at least half the model's distance in 2 s.
TEST(SlopeSweep, StacksJustPastTheFrictionAngleSlide) {
    const SlopeShape bases[2] = {kBox, kHullCube};
    std::mt19937 random(5405);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    for (int i = 0; i < 48; i++) {
        const SlopeShape base = bases[i % 2];
        const int layers = 2 + (i / 2) % 2, architecture = (i / 4) % 2, rate = (i / 8) % 2 ? 150 : 60;
        const bool sleep = (i / 16) % 2 != 0, tilted = (random() % 2u) != 0;
        const float cells[3] = {0.0f, 0.5f, 1.0f};
        const float cell = cells[random() % 3u];
        const float mu = uniform(0.3f, 0.8f), spread = uniform(0.0f, 1.0f), size = uniform(0.5f, 2.0f);
        // Most of them near 0.3 degree, where the pull left is least.
        const float past = 0.3f + 0.7f * spread * spread;
        const float angle = std::atan(mu) + past * phDegToRad, across = uniform(0.0f, 360.0f) * phDegToRad;
        const float yaw = uniform(0.0f, 360.0f) * phDegToRad, u = uniform(0.0f, 1.0f), v = uniform(0.0f, 1.0f);
        SCOPED_TRACE(testing::Message() << layers << " high on a " << kShapeNames[base] << " of " << size << " m, mu "
                                        << mu << ", " << past << " degree past, " << across / phDegToRad
                                        << " off the axes, on " << (cell > 0.0f ? "triangles" : "a box floor") << " "
                                        << cell << ", " << rate << " Hz, " << (architecture ? "SSE" : "scalar")
                                        << (sleep ? ", sleep on" : "") << (tilted ? ", turned floor" : ""));
        TestWorld world(architecture);
        SetWorldRoom(world, 100);
        SetDefaultContact(world, mu, 0.0f);
        // Down a floor turned to the slope under upright gravity, or down a
        // level one under gravity leaning the slope's way.
        phMatrix surface = phGetIdentityMatrix(), floorTurn = phGetIdentityMatrix();
        phVector down(std::cos(across), 0.0f, std::sin(across), 0.0f);
        if (tilted) {
            surface = phEulerMatrix(0.0f, 0.0f, angle);
            floorTurn = phEulerMatrix(0.0f, across, 0.0f) * surface;
            down = surface.m_front.Scale(-1.0f);
            TestGravityVector() = phVector(0.0f, -9.8f, 0.0f, 0.0f);
        } else {
            TestGravityVector() =
                (down.Scale(std::sin(angle)) - phVector(0, 1, 0, 0).Scale(std::cos(angle))).Scale(9.8f);
        }
        DynBody* floor;
        phVector corner(0.0f, -0.5f, 0.0f, 0.0f);
        if (cell > 0.0f) {
            const int n = static_cast<int>(20.0f / cell + 0.5f);
            const float middle = std::floor(10.0f / cell) * cell;
            floor = MakeBodyWith(world, MakeCourseFloor(world, n, true, 1, false, cell), 0.0f, 0, 0, 0);
            corner = phVector(-middle - u * cell, 0.0f, -middle - v * cell, 0.0f);
        } else {
            floor = MakeBoxBody(world, 40, 1, 40, 0.0f, 0, 0, 0);
        }
        phMatrix floorPlace = floorTurn;
        floorPlace.m_posit = floorTurn.RotateVector(corner);
        floorPlace.m_posit.w = 1.0f;
        DynBodySetMatrix(floor, &floorPlace[0][0]);
        // Each body's mass from its volume, the boxes on the base of a
        // density from half to twice the base's, and the inertia of its
        // shape.
        std::vector<DynBody*> stack;
        float y = 0.0f;
        for (int layer = 0; layer < layers; layer++) {
            const float width = size * (1.0f - 0.2f * static_cast<float>(layer));
            const float height = layer == 0 ? size : 0.5f * width;
            DynCollision* shape;
            if (layer == 0) {
                shape = MakeSlopeShape(world, base, size);
            } else {
                const float offset[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.5f * height, 0, 1};
                shape = DynCreateBox(world, width, height, width, offset);
            }
            const float mass = DynConvexCollisionCalculateVolume(shape) * (layer == 0 ? 1.0f : uniform(0.5f, 2.0f));
            DynBody* body = MakeUndampedBody(world, shape, mass, FallAlongTestGravity, sleep);
            phMatrix place = phEulerMatrix(0.0f, yaw, 0.0f) * surface;
            place.m_posit = surface.m_up.Scale(y);
            place.m_posit.w = 1.0f;
            DynBodySetMatrix(body, &place[0][0]);
            y += height + 0.001f;
            stack.push_back(body);
        }
        std::vector<phVector> start;
        for (const DynBody* body : stack) start.push_back(Ph(body)->m_matrix.m_posit);
        for (int step = 0; step < 2 * rate; step++) DynUpdate(world, 1.0f / static_cast<float>(rate));
        const double model = 9.8 * (std::sin(angle) - mu * std::cos(angle)) * 2.0;
        for (std::size_t b = 0; b < stack.size(); b++) {
            const float along = (Ph(stack[b])->m_matrix.m_posit - start[b]).Dot(down);
            EXPECT_GT(along / model, 0.5) << "body " << b << " of the stack";
        }
    }
}

// Hinged chains of three to five links built overlapping (each link's
// centre a sixth to half of its size from the next, so that links one or
// more apart lie deep in each other, joined only through the links between
// them and so colliding), dropped onto a slope past the friction angle.
// Pushed apart, such links and the hinges that hold them fought with
// forces hundreds of times their weight, the island's first solve stopped
// short with the floor's points held at no force, and the chain's friction
// fell to a third of its bound: half of such chains slid more than a tenth
// too fast, some at three times the model. Their contacts now only keep
// them from sinking further into each other, and the chain slides at
// g (sin - mu cos) once it has landed.
TEST(SlopeSweep, HingedChainsBuiltOverlappingSlideAtTheFrictionRate) {
    std::mt19937 random(251);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    int cases = 32;
    if (kUnderSanitizer) cases = 8;
    for (int i = 0; i < cases; i++) {
        const int architecture = i % 2, rate = (i / 2) % 2 ? 150 : 60;
        const bool hull = (i / 4) % 2 != 0;
        const float gravity = (i / 8) % 2 ? 9.8f : 25.8f;
        const int links = 3 + static_cast<int>(uniform(0.0f, 2.99f));
        const float size = uniform(0.2f, 0.5f), spacing = size * uniform(0.15f, 0.5f);
        const float angle = uniform(31.0f, 37.0f) * phDegToRad, drop = uniform(0.0f, 3.0f);
        const float height = uniform(0.6f, 1.2f);
        SCOPED_TRACE(testing::Message() << links << (hull ? " hull" : " box") << " links of " << size << " m, "
                                        << spacing << " m apart, " << angle / phDegToRad << " degrees, " << drop
                                        << " m/s down from " << height << " m, g " << gravity << ", " << rate << " Hz, "
                                        << (architecture ? "SSE" : "scalar"));
        TestWorld world(architecture);
        SetWorldRoom(world, 500);
        SetDefaultContact(world, 0.5f, 0.0f);
        TestGravityVector() = phVector(0.0f, -gravity, 0.0f, 0.0f);
        const phMatrix surface = phEulerMatrix(0.0f, 0.0f, -angle);
        const phVector down = surface.m_front, up = surface.m_up, side = surface.m_right;
        ASSERT_LT(down.y, 0.0f);
        DynBody* floor = MakeBoxBody(world, 400, 1, 40, 0.0f, 0, 0, 0);
        phMatrix floorPlace = surface;
        floorPlace.m_posit = up.Scale(-0.5f) + down.Scale(150.0f);
        floorPlace.m_posit.w = 1.0f;
        DynBodySetMatrix(floor, &floorPlace[0][0]);
        std::vector<DynBody*> chain;
        for (int k = 0; k < links; k++) {
            DynCollision* shape;
            const float half = 0.5f * size;
            if (hull) {
                float points[24];
                for (int c = 0; c < 8; c++)
                    for (int a = 0; a < 3; a++) points[3 * c + a] = (c >> a) & 1 ? half : -half;
                shape = DynCreateConvexHull(world, 8, points, 12, nullptr);
            } else {
                shape = DynCreateBox(world, size, size, size, nullptr);
            }
            DynBody* body = MakeUndampedBody(world, shape, uniform(0.5f, 1.5f), FallAlongTestGravity, false);
            phMatrix place = surface;
            place.m_posit = up.Scale(height) + side.Scale(spacing * static_cast<float>(k));
            place.m_posit.w = 1.0f;
            DynBodySetMatrix(body, &place[0][0]);
            const float velocity[3] = {0.0f, -drop, 0.0f};
            DynBodySetVelocity(body, velocity);
            chain.push_back(body);
        }
        for (int k = 1; k < links; k++) {
            const phVector pivot = up.Scale(height) + side.Scale(spacing * (static_cast<float>(k) - 0.5f));
            const float at[3] = {pivot.x, pivot.y, pivot.z}, pin[3] = {side.x, side.y, side.z};
            DynConstraintCreateHinge(world, at, pin, chain[k], chain[k - 1]);
        }
        auto speeds = [&]() {
            std::vector<double> along;
            for (const DynBody* body : chain) {
                float v[3];
                DynBodyGetVelocity(body, v);
                along.push_back(v[0] * down.x + v[1] * down.y + v[2] * down.z);
            }
            return along;
        };
        // Landed and risen out of the landing by 2.5 s; from there on the
        // speed grows at the model's rate.
        const float step = 1.0f / static_cast<float>(rate);
        for (int s = 0; s < 5 * rate / 2; s++) DynUpdate(world, step);
        const std::vector<double> landed = speeds();
        for (int s = 0; s < 3 * rate / 2; s++) DynUpdate(world, step);
        const std::vector<double> end = speeds();
        const double model = gravity * (std::sin(angle) - 0.5 * std::cos(angle)) * 1.5;
        for (int k = 0; k < links; k++) {
            EXPECT_LT((end[k] - landed[k]) / model, 1.05) << "link " << k;
            EXPECT_GT((end[k] - landed[k]) / model, 0.95) << "link " << k;
        }
    }
    TestGravityVector() = phVector(0.0f, -9.8f, 0.0f, 0.0f);
}
