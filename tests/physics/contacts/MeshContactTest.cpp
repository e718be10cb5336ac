// Convex shapes against a course built as a tree collision (a floor of
// triangles with attribute 3 and a wall): the ball over
// the seams of the floor's triangles, a ball in a corner, a box resting
// across several faces, the empty shape, the continuous path, and the face
// attribute reaching the game's contact callback; the directions a body
// remembers between queries never change what a query finds.
#include "CourseFixture.h"
#include "contacts/phContactReduction.h"
#include "contacts/phNarrowPhase.h"
#include "contacts/phWorldContactPair.h"
#include "physics/mesh/CourseSoup.h"
#include "physics/world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

struct Course {
    WorldHolder world;
    DynBody* mesh;
    Course() {
        DynCollision* tree = MakeCourseFloor(world, 4, true, 3, true);
        mesh = DynCreateBody(world, tree);
        DynReleaseCollision(world, tree);
    }
    DynBody* Ball(float r, float x, float y, float z) { return MakeSphereBody(world, r, 1.0f, x, y, z); }
    int Contacts(DynBody* body, phContactPoint* out, float* time = nullptr) {
        float t = time ? *time : 0.0f;
        int n = phWorldCalculateMeshContacts(world.get(), t, Ph(body), Ph(mesh), out, 128);
        if (time) *time = t;
        return n;
    }
};

}  // namespace

TEST(MeshContacts, ABallCrossesTheSeamsWithoutEdgeContacts) {
    Course course;
    DynBody* ball = course.Ball(0.3f, 0.5f, 0.28f, 1.3f);
    int positions = 0;
    for (float x = 0.5f; x <= 3.5f; x += 0.037f) {
        for (float z : {1.3f, 2.0f, 2.51f}) {
            PlaceBody(ball, x, 0.28f, z);
            phContactPoint out[128];
            int n = course.Contacts(ball, out);
            ASSERT_GE(n, 1) << x << " " << z;
            int straight = 0;
            for (int i = 0; i < n; i++) {
                // Every surviving point counts as a face point (within the
                // face filter's 0.999), lies under the ball and carries the
                // floor's attribute; points on the seam itself tilted more
                // are gone.
                EXPECT_GE(out[i].m_normal.y, 0.999f) << x << " " << z;
                EXPECT_NEAR(out[i].m_point.x, x, 0.3f * 0.045f);
                EXPECT_NEAR(out[i].m_point.z, z, 0.3f * 0.045f);
                EXPECT_EQ(out[i].m_faceAttribute, 3);
                EXPECT_NEAR(out[i].m_penetration, 0.02f - 1.0f / 128.0f, 1e-3f);
                EXPECT_EQ(out[i].m_body0, Ph(ball));
                if (out[i].m_normal.y > 0.99999f) straight++;
            }
            EXPECT_GE(straight, 1);
            EXPECT_LE(phWorldPruneContacts(course.world.get(), n, out, 16), 2) << x << " " << z;
            positions++;
        }
    }
    EXPECT_GT(positions, 200);
}

TEST(MeshContacts, FacesEdgesAndTheEmptyShape) {
    Course course;
    // In the corner of wall and floor: one point on each.
    DynBody* ball = course.Ball(0.3f, 0.28f, 0.28f, 2.0f);
    phContactPoint out[128];
    int n = phWorldPruneContacts(course.world.get(), course.Contacts(ball, out), out, 16);
    ASSERT_EQ(n, 2);
    int wall = out[0].m_faceAttribute == 5 ? 0 : 1;
    EXPECT_NEAR(out[wall].m_normal.x, 1.0f, 1e-4f);
    EXPECT_NEAR(out[1 - wall].m_normal.y, 1.0f, 1e-4f);

    // Over the wall's sloping top edge with no face point near: the edge point
    // stays, pointing from the edge to the ball.
    PlaceBody(ball, 0.1f, 1.1f, 0.2f);
    n = course.Contacts(ball, out);
    ASSERT_EQ(n, 1);
    EXPECT_GT(out[0].m_normal.y, 0.5f);
    EXPECT_GT(out[0].m_normal.x, 0.1f);
    // From behind the wall nothing: faces are one-sided.
    PlaceBody(ball, -0.1f, 1.1f, 0.2f);
    EXPECT_EQ(course.Contacts(ball, out), 0);

    // A box turned across several faces: every point up, at most 16.
    DynCollision* boxShape = DynCreateBox(course.world, 1, 1, 1, nullptr);
    DynBody* box = DynCreateBody(course.world, boxShape);
    DynReleaseCollision(course.world, boxShape);
    DynBodySetMassMatrix(box, 1, 1, 1, 1);
    phMatrix turned(phQuaternion(phVector(0, 1, 0, 0), 0.4f), phVector(2.0f, 0.49f, 2.0f, 1));
    DynBodySetMatrix(box, &turned[0][0]);
    n = course.Contacts(box, out);
    ASSERT_GE(n, 4);
    n = phWorldPruneContacts(course.world.get(), n, out, 16);
    EXPECT_LE(n, 16);
    for (int i = 0; i < n; i++) {
        EXPECT_NEAR(out[i].m_normal.y, 1.0f, 1e-3f);
        EXPECT_NEAR(out[i].m_penetration, 0.01f - 1.0f / 128.0f, 1e-3f);
        // Within the overlap (a face parallel to the cut gives itself).
        EXPECT_NEAR(out[i].m_point.y, -0.005f, 0.0051f);
    }

    DynBody* nothing = DynCreateBody(course.world, DynCreateNull(course.world));
    DynReleaseCollision(course.world, DynBodyGetCollision(nothing));
    DynBodySetMassMatrix(nothing, 1, 1, 1, 1);
    PlaceBody(nothing, 1, 0, 1);
    EXPECT_EQ(course.Contacts(nothing, out), 0);
    DynBodySetContinuousCollisionMode(nothing, 1);
    float t = 0.1f;
    EXPECT_EQ(course.Contacts(nothing, out, &t), 0);
}

TEST(MeshContacts, ContinuousPathFindsTheTimeOfImpact) {
    Course course;
    DynBody* ball = course.Ball(0.5f, 1.5f, 3.0f, 1.5f);
    DynBodySetContinuousCollisionMode(ball, 1);
    const float fast[3] = {0, -20, 0};
    DynBodySetVelocity(ball, fast);
    float t = 0.2f;
    phContactPoint out[128];
    int n = course.Contacts(ball, out, &t);
    ASSERT_GE(n, 1);
    EXPECT_NEAR(t, 2.5f / 20.0f, 2e-3f);
    EXPECT_NEAR(out[0].m_normal.y, 1.0f, 1e-3f);

    // Slow: the ordinary contacts, time 0.
    const float slow[3] = {0.1f, 0, 0};
    DynBodySetVelocity(ball, slow);
    PlaceBody(ball, 1.5f, 0.49f, 1.5f);
    t = 0.2f;
    EXPECT_GE(course.Contacts(ball, out, &t), 1);
    EXPECT_EQ(t, 0.0f);
}

namespace {

int g_attribute = -1;
float g_speed = 0.0f;
int ReadFace(const DynMaterial* material, const DynContact* contact) {
    g_attribute = DynMaterialGetContactFaceAttribute(material);
    g_speed = DynMaterialGetContactNormalSpeed(material, contact);
    return 1;
}

}  // namespace

TEST(MeshContacts, TheCallbackSeesTheFaceItTouches) {
    Course course;
    DynBody* ball = course.Ball(0.3f, 2.2f, 0.29f, 1.7f);
    const float down[3] = {0, -1.5f, 0};
    DynBodySetVelocity(ball, down);
    DynMaterialSetCollisionCallback(course.world, 0, 0, nullptr, nullptr, ReadFace, nullptr);
    g_attribute = -1;
    phWorldContactPair(course.world.get(), Ph(course.mesh), Ph(ball));
    EXPECT_EQ(g_attribute, 3);
    EXPECT_NEAR(g_speed, 1.5f, 1e-4f);
}

namespace {

// Two answers of the narrow phase, point by point and bit by bit.
void ExpectSameContacts(int n0, const phContactPoint* a, int n1, const phContactPoint* b, const char* what, int step) {
    ASSERT_EQ(n0, n1) << what << " at step " << step;
    for (int i = 0; i < n0; i++) {
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(a[i].m_point[k], b[i].m_point[k]) << what << " at step " << step << ", point " << i;
            EXPECT_EQ(a[i].m_normal[k], b[i].m_normal[k]) << what << " at step " << step << ", point " << i;
        }
        EXPECT_EQ(a[i].m_penetration, b[i].m_penetration) << what << " at step " << step;
        EXPECT_EQ(a[i].m_faceAttribute, b[i].m_faceAttribute) << what << " at step " << step;
    }
}

DynCollision* BuildCourse(const DynWorld* world, const coursesoup::Course& course) {
    DynCollision* tree = DynCreateTreeCollision(world, nullptr);
    DynTreeCollisionBeginBuild(tree);
    for (const coursesoup::Triangle& t : course.Triangles()) DynTreeCollisionAddFace(tree, 3, t.p, 12, t.attribute);
    DynTreeCollisionEndBuild(tree, 0);
    return tree;
}

}  // namespace

// A body wanders over a course with ramps, banks, walls and faulty faces:
// mostly small moves and turns, now and then a jump to another face, and
// once onto another course and back (taking the directions it remembered
// from the one course as the other's). At every place the query that reads
// and updates the body's remembered directions answers exactly what a query
// without them answers, whichever shape the body has (hulls and boxes use
// the directions, rounded shapes do not).
TEST(MeshContacts, RememberedDirectionsNeverChangeWhatTheQueryFinds) {
    WorldHolder world;
    const coursesoup::Course course(3000);
    DynBody* meshes[2];
    DynCollision* trees[2] = {BuildCourse(world, course), MakeCourseFloor(world, 6, true, 3, true, 0.5f)};
    for (int i = 0; i < 2; i++) {
        meshes[i] = DynCreateBody(world, trees[i]);
        DynReleaseCollision(world, trees[i]);
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    float cloud[3 * 24];
    for (int k = 0; k < 24; k++) {
        cloud[3 * k] = 0.4f * unit(rng);
        cloud[3 * k + 1] = 0.3f * unit(rng);
        cloud[3 * k + 2] = 0.4f * unit(rng);
    }
    const float flat[3 * 6] = {-0.3f, 0.0f,  -0.3f, 0.3f, 0.0f,  -0.3f, 0.0f, 0.0f,   0.4f,
                               -0.3f, 0.02f, 0.0f,  0.3f, 0.02f, 0.1f,  0.0f, -0.01f, 0.0f};
    struct Case {
        const char* what;
        DynCollision* shape;
    } cases[] = {
        {"hull", DynCreateConvexHull(world, 24, cloud, 12, nullptr)},
        {"thin hull", DynCreateConvexHull(world, 6, flat, 12, nullptr)},
        {"box", DynCreateBox(world, 0.7f, 0.3f, 0.5f, nullptr)},
        {"chamfer cylinder", DynCreateChamferCylinder(world, 0.3f, 0.2f, nullptr)},
    };
    const std::vector<coursesoup::Triangle>& faces = course.Triangles();
    for (const Case& c : cases) {
        DynBody* body = MakeBodyWith(world, c.shape, 1.0f, 0.0f, 0.0f, 0.0f);
        phMeshAxisMemory memory;
        int remembered = 0, touching = 0;
        float x = 0.0f, y = 0.0f, z = 0.0f, angles[3] = {0.0f, 0.0f, 0.0f};
        for (int step = 0; step < 400; step++) {
            const int mesh = step >= 300 && step < 340 ? 1 : 0;
            if (step % 40 == 0 || step == 300 || step == 340) {
                // A jump: above the middle of some face (or onto the other course).
                if (mesh == 1) {
                    x = 0.3f + 2.4f * (0.5f + 0.5f * unit(rng));
                    y = 0.1f;
                    z = 0.3f + 2.4f * (0.5f + 0.5f * unit(rng));
                } else {
                    const coursesoup::Triangle& t = faces[static_cast<size_t>(rng() % faces.size())];
                    x = (t.p[0] + t.p[3] + t.p[6]) / 3.0f;
                    y = (t.p[1] + t.p[4] + t.p[7]) / 3.0f + 0.15f;
                    z = (t.p[2] + t.p[5] + t.p[8]) / 3.0f;
                }
            } else {
                // A small move, as a body settling or rolling makes.
                x += 0.01f * unit(rng);
                y += 0.005f * unit(rng);
                z += 0.01f * unit(rng);
                for (float& a : angles) a += 0.02f * unit(rng);
            }
            float m[16];
            DynSetEulerAngle(angles, m);
            m[12] = x;
            m[13] = y;
            m[14] = z;
            DynBodySetMatrix(body, m);
            // On the switch the directions of the course left behind are
            // taken as this course's, as when a new course takes the place
            // of a destroyed one.
            if (step == 300 || step == 340) memory.m_mesh = Ph(meshes[mesh]);
            phContactPoint with[128], without[128];
            float t0 = 0.0f, t1 = 0.0f;
            const int n0 =
                phWorldCalculateMeshContacts(world.get(), t0, Ph(body), Ph(meshes[mesh]), with, 128, &memory);
            const int n1 = phWorldCalculateMeshContacts(world.get(), t1, Ph(body), Ph(meshes[mesh]), without, 128);
            ExpectSameContacts(n0, with, n1, without, c.what, step);
            if (HasFailure()) return;
            remembered += memory.m_count > 0;
            touching += n0 > 0;
        }
        EXPECT_GT(touching, 50) << c.what;
        // Fewer steps remember a direction for hulls and boxes: on a plane
        // of the course its faces do not meet them one by one.
        if (c.shape == cases[2].shape)
            EXPECT_GT(remembered, 30) << c.what;
        else if (c.shape != cases[3].shape)
            EXPECT_GT(remembered, 60) << c.what;
        else
            EXPECT_EQ(remembered, 0) << c.what;
    }
}
