// A cube sliding down a slope under kinetic friction: a box on a turned box
// floor, and a hull cube on a turned course of triangles under the game's
// gravity, at the rates the game and its users step at, in both solver
// forms. Each slide must follow g (sin - mu cos) and the cube must slide on
// its face the whole way, never tipping onto an edge and rocking (which
// makes it run away far too fast).
#include "CourseFixture.h"
#include "physics/TestWorld.h"

#include "core/phMatrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

struct Slide {
    float ratio;  // distance slid after 2 s over g (sin - mu cos) t^2 / 2
    float tilt;   // largest angle between the cube's up and the slope's normal
};

// mu 0.5 both ways, no bounce, no damping; the cube starts at rest on the
// slope 20 m up from the turning line.
Slide SlideDown(int architecture, float degrees, float size, int rate, bool course) {
    // Course triangles carry the game's gravity, the box floor the usual.
    ScopedGravity gravity(course ? 25.8f : 9.8f);
    TestWorld world(architecture, 1);
    SetWorldRoom(world, 100);
    SetDefaultContact(world, 0.5f, 0.0f);
    const float angle = degrees * phDegToRad;
    phMatrix turn = phEulerMatrix(0.0f, 0.0f, angle);
    turn.m_posit = phVector(0, 0, 0, 1);
    DynCollision* cubeShape;
    float surface;
    if (course) {
        // 1 m cells, two triangles each, from -30 to 30 m.
        DynCollision* tree = MakeCourseFloor(world, 60, true, 1, false, 1.0f);
        DynBody* floor = DynCreateBody(world, tree);
        DynReleaseCollision(world, tree);
        phMatrix place = turn;
        place.m_posit = turn.TransformVector(phVector(-30, 0, -30, 1));
        place.m_posit.w = 1.0f;
        DynBodySetMatrix(floor, &place[0][0]);
        const float h = 0.5f * size;
        float corners[24];
        for (int i = 0; i < 8; i++) {
            corners[3 * i] = (i & 1) ? h : -h;
            corners[3 * i + 1] = (i & 2) ? h : -h;
            corners[3 * i + 2] = (i & 4) ? h : -h;
        }
        cubeShape = DynCreateConvexHull(world, 8, corners, 12, nullptr);
        surface = 0.0f;
    } else {
        DynBody* floor = MakeBoxBody(world, 80, 1, 80, 0.0f, 0, 0, 0);
        DynBodySetMatrix(floor, &turn[0][0]);
        cubeShape = DynCreateBox(world, size, size, size, nullptr);
        surface = 0.5f;
    }
    DynBody* cube = DynCreateBody(world, cubeShape);
    DynReleaseCollision(world, cubeShape);
    const float inertia = size * size / 6.0f;
    DynBodySetMassMatrix(cube, 1.0f, inertia, inertia, inertia);
    DynBodySetForceAndTorqueCallback(cube, FallUnderGravity);
    DynBodySetAutoFreeze(cube, 0);
    const float noDamping[3] = {0, 0, 0};
    DynBodySetLinearDamping(cube, 0.0f);
    DynBodySetAngularDamping(cube, noDamping);
    phMatrix place = turn;
    place.m_posit = turn.m_front.Scale(20.0f) + turn.m_up.Scale(surface + 0.5f * size);
    place.m_posit.w = 1.0f;
    DynBodySetMatrix(cube, &place[0][0]);

    Slide slide{0.0f, 0.0f};
    for (int step = 0; step < 2 * rate; step++) {
        DynUpdate(world, 1.0f / static_cast<float>(rate));
        const float up = std::min(1.0f, std::fabs(Ph(cube)->m_matrix.m_up.Dot(turn.m_up)));
        slide.tilt = std::max(slide.tilt, std::acos(up));
    }
    const float along = -(Ph(cube)->m_matrix.m_posit - place.m_posit).Dot(turn.m_front);
    const double a = TestGravity() * (std::sin(angle) - 0.5 * std::cos(angle));
    slide.ratio = static_cast<float>(along / (0.5 * a * 4.0));
    return slide;
}

}  // namespace

// 28 to 45 degrees in steps of one (above the friction angle of 26.6), a
// 0.5 and a 1 m cube, five rates: 360 slides a solver form on the box and
// 180 on the course (a 0.5 m cube; the 1 m cube on the course adds time,
// not cases: its seams are met the same way). About two seconds in all.
TEST(SlopeSlide, ACubeSlidesAtTheKineticFrictionRateOnItsFace) {
    for (int architecture : {0, 1})
        for (int course : {0, 1})
            for (int rate : {60, 100, 150, 200, 250})
                for (float size : {0.5f, 1.0f}) {
                    if (course && size > 0.5f) continue;
                    for (int degrees = 28; degrees <= 45; degrees++) {
                        const Slide slide = SlideDown(architecture, static_cast<float>(degrees), size, rate, course);
                        SCOPED_TRACE(testing::Message()
                                     << (architecture ? "SSE" : "scalar") << (course ? ", course" : ", box") << ", "
                                     << rate << " Hz, " << size << " m cube, " << degrees << " degrees");
                        EXPECT_NEAR(slide.ratio, 1.0f, 0.05f);
                        // Sliding on its face: never more than half a degree
                        // off the slope.
                        EXPECT_LT(slide.tilt, 0.0087f);
                    }
                }
}
