// The polygon-soup builder: faces cleaned and cut on arrival, welding and
// compaction at the end, the attribute merge, and whole generated courses.
#include "CourseSoup.h"
#include "MeshFixtures.h"
#include "core/phBuildThreads.h"
#include "mesh/phPolygonSoupBuilder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>

using namespace meshtest;

namespace {

// The points lie back to back as three floats each, which lets AddPolygon pass the address of the
// first one with a stride of 12 bytes.
typedef std::vector<std::array<float, 3>> Polygon;

// A face read back from the builder, with the attribute taken out of the record so that the
// vertices can be compared on their own.
struct OutFace {
    int attribute;
    std::vector<int> vertices;
};

// Adds a face as the tree collision does: its own vertices, indices 0..n-1.
void AddPolygon(phPolygonSoupDatabaseBuilder& builder, const Polygon& points, int attribute) {
    std::vector<int> indices(points.size());
    for (std::size_t i = 0; i < points.size(); i++) indices[i] = static_cast<int>(i);
    int count = static_cast<int>(points.size());
    // Since each call brings its own points, two polygons share no vertex until End welds them,
    // even where their corners coincide. The list must not be empty, as its first point is
    // dereferenced.
    builder.AddMesh(&points[0][0], count, 12, 1, &count, indices.data(), &attribute, phGetIdentityMatrix());
}

// A record is the attribute followed by the vertex indices, and its count includes the attribute.
// A triangle 0, 1, 2 of attribute 7 is stored as 7, 0, 1, 2 with a count of 4, so r moves on by 4
// to the next attribute.
std::vector<OutFace> Faces(const phPolygonSoupDatabaseBuilder& b) {
    std::vector<OutFace> faces;
    const int* counts = b.faceVertexCount.GetData();
    const int* records = b.faceVertexIndex.GetData();
    for (int f = 0, r = 0; f < b.faceCount; r += counts[f], f++)
        faces.push_back({records[r], std::vector<int>(records + r + 1, records + r + counts[f])});
    return faces;
}

// Gives the points as plain floats, the form in which the loop helpers take them.
const float* Points(const phPolygonSoupDatabaseBuilder& b) { return &b.vertexPoints.GetData()->x; }

// What every finished soup must be: records that add up, at least three
// distinct vertices per face, indices in range, convex faces. Returns the
// area per attribute.
std::map<int, double> CheckSoup(const phPolygonSoupDatabaseBuilder& b) {
    std::map<int, double> area;
    int indexTotal = 0;
    for (const OutFace& f : Faces(b)) {
        // The extra one is the attribute slot: a triangle and a square together use 4 + 5 = 9
        // entries.
        indexTotal += static_cast<int>(f.vertices.size()) + 1;
        EXPECT_GE(f.vertices.size(), 3u);
        // A set drops repeats, so it is smaller than the list as soon as a face visits a vertex
        // twice.
        EXPECT_EQ(std::set<int>(f.vertices.begin(), f.vertices.end()).size(), f.vertices.size());
        for (int v : f.vertices) EXPECT_TRUE(v >= 0 && v < b.vertexCount) << v;
        double normal[3];
        LoopNormal(f.vertices, Points(b), normal);
        EXPECT_TRUE(IsConvex(f.vertices, Points(b), normal))
            << "face of " << f.vertices.size() << " attribute " << f.attribute;
        area[f.attribute] += LoopArea(f.vertices, Points(b));
    }
    EXPECT_EQ(indexTotal, b.indexCount);
    return area;
}

// Corners run counterclockwise from (radius, 0). The angle of corner n would be the full turn, so
// the first point is not repeated at the end.
Polygon Regular(int n, float radius, float z = 0) {
    Polygon p;
    for (int i = 0; i < n; i++) {
        float a = 6.2831853f * i / n;
        p.push_back({radius * std::cos(a), radius * std::sin(a), z});
    }
    return p;
}

}  // namespace

TEST(SoupBuilder, SingleFacesAreCleanedOnArrival) {
    // The areas follow from the shapes: the thin triangle has 0.002 * 1 / 2 = 0.001, and the L has
    // 2 * 1 + 1 * 1 = 3. Corners is read only when a face is expected to survive.
    struct Case {
        const char* what;
        Polygon points;
        std::size_t faces;
        std::size_t corners;  // of the first face
        double area;
    } cases[] = {
        {"square stays whole", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 1, 4, 1.0},
        {"sides 0.002 apart stay", {{0, 0, 0}, {0.002f, 0, 0}, {0, 1, 0}}, 1, 3, 0.001},
        {"a side of 0.0005 drops it", {{0, 0, 0}, {0.0005f, 0, 0}, {0, 1, 0}}, 0, 0, 0.0},
        {"collinear corner goes", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}}, 1, 3, 1.0},
        {"all collinear drops it", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 0, 0, 0.0},
        {"L-hexagon is cut", {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}}, 2, 4, 3.0},
    };
    for (const Case& c : cases) {
        phPolygonSoupDatabaseBuilder builder;
        builder.Begin();
        AddPolygon(builder, c.points, 7);
        // Ended without optimising, so that merging cannot change the face and corner counts the
        // cleaning produced.
        builder.End(false);
        std::map<int, double> area = CheckSoup(builder);
        EXPECT_EQ(static_cast<std::size_t>(builder.faceCount), c.faces) << c.what;
        // Looking up an attribute with no face yields 0, which is just what the dropped cases
        // expect.
        EXPECT_NEAR(area[7], c.area, 1e-5) << c.what;
        for (const OutFace& f : Faces(builder)) EXPECT_EQ(f.attribute, 7) << c.what;
        if (c.faces) {
            EXPECT_EQ(Faces(builder)[0].vertices.size(), c.corners) << c.what;
        }
    }
}

TEST(SoupBuilder, RepeatedIndexIsDroppedOnlyFromAFaceTheMeshRefuses) {
    float points[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    int indices[] = {0, 1, 1, 2};
    int count = 4, attribute = 2;
    phPolygonSoupDatabaseBuilder builder;
    builder.Begin();
    builder.AddMesh(points, 3, 12, 1, &count, indices, &attribute, phGetIdentityMatrix());
    // Read before End on purpose: a face of four corners is cleaned on arrival, so the repeated
    // index must be gone already.
    ASSERT_EQ(builder.faceCount, 1);
    EXPECT_EQ(Faces(builder)[0].vertices, (std::vector<int>{0, 1, 2}));
    // A pinch (a vertex visited twice) is two lobes of area 0.5 each: both
    // stay, and nothing covers more than they do, whether the face comes
    // pinched or welding pinches it (vertex 5 lies within the tolerance of
    // vertex 0). A lobe of a lobe is a lobe too.
    float bow[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, -1, 0, 0, -1, -1, 0, 0.0004f, 0, 0, 0, 1, 0, -1, 1, 0};
    // Every lobe is half a unit square: corners 0, 1, 2, then 0, 3, 4, then 0, 6, 7. Two lobes
    // make 1.0 and three make 1.5.
    const struct {
        const char* what;
        std::vector<int> face;
        double area;
    } pinches[] = {
        {"pinched", {0, 1, 2, 0, 3, 4}, 1.0},
        {"pinched by the weld", {0, 1, 2, 5, 3, 4}, 1.0},
        {"pinched twice", {0, 1, 2, 0, 3, 4, 0, 6, 7}, 1.5},
    };
    for (const auto& c : pinches) {
        for (bool optimize : {false, true}) {
            count = static_cast<int>(c.face.size());
            // The builder is reused, and Begin has to clear the previous soup, or the areas would
            // add up from pass to pass.
            builder.Begin();
            builder.AddMesh(bow, 8, 12, 1, &count, c.face.data(), &attribute, phGetIdentityMatrix());
            builder.End(optimize);
            // The margin leaves room for the 0.0004 by which welding may move a corner, yet a lost
            // or doubled lobe would be off by 0.5.
            EXPECT_NEAR(CheckSoup(builder)[attribute], c.area, 1e-3) << c.what << (optimize ? ", optimised" : "");
        }
    }
}

TEST(SoupBuilder, WeldingJoinsVerticesWithinTheTolerance) {
    phPolygonSoupDatabaseBuilder builder;
    builder.Begin();
    AddPolygon(builder, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 1);
    AddPolygon(builder, {{1.0005f, 0, 0}, {1, 1, 0}, {0, 1.0005f, 0}}, 1);
    AddPolygon(builder, {{5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, 1);
    // Nothing is welded on arrival: three triangles bring 3 * 3 = 9 vertices.
    EXPECT_EQ(builder.vertexCount, 9);
    builder.End(false);
    // Two pairs lie 0.0005 apart, near (1, 0, 0) and near (0, 1, 0). Each pair becomes one vertex,
    // so 9 - 2 = 7 remain; the third triangle is too far off to join.
    EXPECT_EQ(builder.vertexCount, 7);
    std::vector<OutFace> faces = Faces(builder);
    ASSERT_EQ(faces.size(), 3u);
    // Counts the common vertices through a set, so the result does not depend on the corner at
    // which either face starts.
    std::set<int> first(faces[0].vertices.begin(), faces[0].vertices.end());
    int shared = 0;
    for (int v : faces[1].vertices) shared += static_cast<int>(first.count(v));
    EXPECT_EQ(shared, 2);
}

TEST(SoupBuilder, OptimisingMergesCoplanarFacesOfOneAttribute) {
    // The two halves of a unit square. They run along the diagonal in opposite directions, as
    // neighbours facing the same way do.
    Polygon a = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    Polygon b = {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    struct Case {
        const char* what;
        int attributeA, attributeB;
        // When set, the first half is added twice in place of the second, and attributeB goes
        // unused.
        bool twiceA;
        std::size_t faces;
    } cases[] = {
        {"same attribute: one square", 4, 4, false, 1},
        {"different attributes stay apart", 4, 6, false, 2},
        {"a face given twice stays twice", 4, 4, true, 2},
    };
    for (const Case& c : cases) {
        phPolygonSoupDatabaseBuilder builder;
        builder.Begin();
        AddPolygon(builder, a, c.attributeA);
        if (c.twiceA)
            AddPolygon(builder, a, c.attributeA);
        else
            AddPolygon(builder, b, c.attributeB);
        builder.End(true);
        std::map<int, double> area = CheckSoup(builder);
        EXPECT_EQ(static_cast<std::size_t>(builder.faceCount), c.faces) << c.what;
        // Only the merging case has one known result, a square of four corners and area 1.
        if (!c.twiceA && c.attributeA == c.attributeB) {
            EXPECT_EQ(Faces(builder)[0].vertices.size(), 4u);
            EXPECT_NEAR(area[4], 1.0, 1e-6);
        }
    }
}

TEST(SoupBuilder, LoneFaceIsDuplicated) {
    phPolygonSoupDatabaseBuilder builder;
    builder.Begin();
    AddPolygon(builder, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 3);
    builder.End(false);
    builder.DuplicateSingleFace();
    ASSERT_EQ(builder.faceCount, 2);
    // Two records of one attribute and three vertices each: 2 * 4 = 8.
    EXPECT_EQ(builder.indexCount, 8);
    std::vector<OutFace> faces = Faces(builder);
    EXPECT_EQ(faces[0].vertices, faces[1].vertices);
    EXPECT_EQ(faces[0].attribute, 3);
    EXPECT_EQ(faces[1].attribute, 3);
    builder.DuplicateSingleFace();  // two faces: nothing more
    EXPECT_EQ(builder.faceCount, 2);
}

TEST(SoupBuilder, FacesBeyondTheFilterLimitAreRefusedClearly) {
    phPolygonSoupDatabaseBuilder builder;
    builder.Begin();
    // Refusals are reported on stderr, so the capture has to start before the first refused face
    // and end after the last.
    testing::internal::CaptureStderr();
    // The two polygons sit either side of the limit: 205 corners are refused, while 204 must come
    // through whole.
    AddPolygon(builder, Regular(205, 10), 1);
    AddPolygon(builder, Regular(204, 10, 1), 2);
    float points[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // Index 3 is one past the three points given, so this face is refused for its index and not
    // for its size.
    int bad[] = {0, 1, 3};
    int count = 3, attribute = 3;
    builder.AddMesh(points, 3, 12, 1, &count, bad, &attribute, phGetIdentityMatrix());
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(builder.GetRefusedFaceCount(), 2);
    EXPECT_NE(message.find("205"), std::string::npos);
    EXPECT_NE(message.find("vertex 3"), std::string::npos);
    builder.End(false);
    std::vector<OutFace> faces = Faces(builder);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].attribute, 2);
    // With radius 10 the sides are about 0.31 long and each corner turns by under 2 degrees.
    // Cleaning must still not take these corners for collinear ones.
    EXPECT_EQ(faces[0].vertices.size(), 204u);
}

TEST(SoupBuilder, NonConvexAndSelfCrossingFacesBecomeConvexPieces) {
    // A 12-pointed star (24 corners) and a pentagram traced through its
    // points (every corner turns left, yet it crosses itself).
    Polygon star;
    // Even corners lie at radius 3 and odd ones at radius 1, so every second corner is a notch
    // that no convex piece can run across.
    for (int i = 0; i < 24; i++) {
        float r = i % 2 ? 1.0f : 3.0f, a = 6.2831853f * i / 24;
        star.push_back({r * std::cos(a), r * std::sin(a), 0});
    }
    double starArea = 0;
    // The shoelace sum, positive because the corners run counterclockwise. The modulo closes the
    // loop from corner 23 back to corner 0.
    for (int i = 0; i < 24; i++) {
        const auto& p = star[i];
        const auto& q = star[(i + 1) % 24];
        starArea += 0.5 * (p[0] * q[1] - q[0] * p[1]);
    }
    Polygon pentagram;
    for (int i = 0; i < 5; i++) {
        // The corners are visited in the order 0, 2, 4, 1, 3, which draws the star shape. Centred
        // on x = 5, it stays clear of the first star, which ends at x = 3, so the two cannot weld.
        float a = 6.2831853f * (2 * i % 5) / 5;
        pentagram.push_back({5 + std::cos(a), std::sin(a), 0});
    }
    phPolygonSoupDatabaseBuilder builder;
    builder.Begin();
    AddPolygon(builder, star, 1);
    AddPolygon(builder, pentagram, 2);
    builder.End(false);
    // The pentagram winds twice round its middle and so has no single obvious area. For it the
    // convexity and index tests in here are what counts.
    std::map<int, double> area = CheckSoup(builder);
    EXPECT_NEAR(area[1], starArea, 1e-3);
    int starPieces = 0;
    for (const OutFace& f : Faces(builder)) starPieces += f.attribute == 1;
    // A lower bound only, so the cutting is free to choose its pieces.
    EXPECT_GE(starPieces, 12);
}

TEST(SoupBuilder, LargeSoupsAreHalvedAndStillMerge) {
    // 4608 coplanar triangles: over the halving threshold.
    phPolygonSoupDatabaseBuilder builder;
    builder.Begin();
    for (int j = 0; j < 48; j++)
        for (int i = 0; i < 48; i++) {
            // Whole-number coordinates make neighbouring corners coincide exactly. The 13824
            // incoming vertices stand for just 49 * 49 = 2401 points.
            float x = static_cast<float>(i), y = static_cast<float>(j);
            AddPolygon(builder, {{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0}}, 2);
            AddPolygon(builder, {{x, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}}, 2);
        }
    builder.End(true);
    std::map<int, double> area = CheckSoup(builder);
    EXPECT_NEAR(area[2], 48.0 * 48.0, 1e-2);
    // Not a single face, since parts optimised separately may leave seams between them, but far
    // fewer than the 4608 that came in.
    EXPECT_LT(builder.faceCount, 40);
}

TEST(SoupBuilder, SoupThatCannotBeHalvedIsOptimisedWhole) {
    // 4097 triangles that all reach across the middle of the widest axis:
    // every one would go to the same half, again and again.
    phPolygonSoupDatabaseBuilder builder;
    builder.Begin();
    for (int k = 0; k < 4097; k++) {
        // The triangles fill 64 layers of 64 and one more: k = 4096 gives y = 0 and z = 0.256.
        // Steps of 0.004 are wider than the welding tolerance, so no two corners join.
        float y = 0.004f * (k % 64), z = 0.004f * (k / 64);
        AddPolygon(builder, {{-1, y, z}, {1, y, z}, {0, y + 0.5f, z}}, 1);
    }
    builder.End(true);
    std::map<int, double> area = CheckSoup(builder);
    // Without shared edges nothing can merge, so each triangle has to come out, with its area of 2
    // * 0.5 / 2 = 0.5.
    EXPECT_EQ(builder.faceCount, 4097);
    EXPECT_NEAR(area[1], 4097 * 0.5, 1e-2);
}

TEST(SoupBuilder, GeneratedCourseComesOutClean) {
    for (bool optimize : {false, true}) {
        coursesoup::Course course(optimize ? 5000 : 20000);
        std::map<int, double> expected;
        // The area of degenerate triangles is kept apart, because cleaning may drop them. It
        // serves below as the margin by which an attribute's area may differ.
        double degenerateArea = 0;
        // The conditional picks the variable to add to, either the degenerate sum or the entry of
        // the triangle's attribute.
        for (const coursesoup::Triangle& t : course.Triangles())
            (t.degenerate ? degenerateArea : expected[t.attribute]) += coursesoup::Area(t.p);

        phPolygonSoupDatabaseBuilder builder;
        coursesoup::AddCourse(builder, course);
        builder.End(optimize);

        std::map<int, double> area = CheckSoup(builder);
        EXPECT_EQ(builder.GetRefusedFaceCount(), 0);
        // No attribute may turn up that only degenerate triangles had, or that none had.
        for (const auto& entry : area) EXPECT_TRUE(expected.count(entry.first)) << entry.first;
        for (const auto& entry : expected)
            EXPECT_NEAR(area[entry.first], entry.second, degenerateArea + 1e-4 * entry.second)
                << "attribute " << entry.first << (optimize ? " optimised" : "");
        if (optimize) {
            // Guards against a merge that does nothing: the areas alone would still agree if every
            // triangle were left as it came.
            EXPECT_LT(builder.faceCount, course.Count() / 2);
            // Merged corners turn by a sine above 0.1, so merged faces stay
            // below 63 corners: the convex face shape of the soup holds 64.
            for (const OutFace& f : Faces(builder)) EXPECT_LE(f.vertices.size(), 64u);
        }
    }
}

// Triangles of three distinct vertices wait in their records and are
// filtered together at the end, on the build threads: the records must be
// the ones filtering each on arrival gives, drops and new first corners
// included.
TEST(SoupBuilder, TrianglesFilteredTogetherMatchFilteringEachOnArrival) {
    const coursesoup::Course course(6000);
    const std::vector<coursesoup::Triangle>& triangles = course.Triangles();
    // Run with one thread and with three, so that the order of the records cannot depend on how
    // the work is shared out.
    for (int threads : {1, 3}) {
        phSetBuildThreads(threads);
        phPolygonSoupDatabaseBuilder builder;
        builder.Begin();
        for (const coursesoup::Triangle& t : triangles)
            AddPolygon(builder, {{t.p[0], t.p[1], t.p[2]}, {t.p[3], t.p[4], t.p[5]}, {t.p[6], t.p[7], t.p[8]}},
                       t.attribute);
        std::vector<OutFace> expected;
        for (std::size_t i = 0; i < triangles.size(); i++) {
            // Every polygon appended three points of its own and nothing is welded yet, so
            // triangle i owns vertices 3i to 3i + 2. Triangle 2, for example, has 6, 7 and 8.
            const int first = 3 * static_cast<int>(i);
            int work[9] = {first, first + 1, first + 2};
            int counts[3];
            // The face is rewritten in place: work then holds the pieces one after another and
            // counts their lengths. A dropped triangle gives 0 pieces and adds nothing to the
            // expected list.
            const int pieces = builder.FilterFace(3, work, counts);
            for (int p = 0, read = 0; p < pieces; read += counts[p], p++)
                expected.push_back({triangles[i].attribute, std::vector<int>(work + read, work + read + counts[p])});
        }
        // Called only after the expected list is complete, so that list is worked out while the
        // triangles still wait in their records.
        builder.FilterWaitingTriangles();
        const std::vector<OutFace> filtered = Faces(builder);
        ASSERT_EQ(filtered.size(), expected.size()) << threads << " threads";
        EXPECT_LT(filtered.size(), triangles.size());  // the course's degenerate triangles go
        for (std::size_t f = 0; f < expected.size(); f++) {
            EXPECT_EQ(filtered[f].attribute, expected[f].attribute) << f;
            EXPECT_EQ(filtered[f].vertices, expected[f].vertices) << f;
        }
    }
    // The thread setting belongs to no builder and outlives this test, so it is put back for those
    // that follow.
    phSetBuildThreads(0);
}

TEST(SoupBuilder, TriangleEntryGivesWhatTheMeshEntryGives) {
    // Corners with zeros of both signs, tiny, huge and ordinary values, a
    // stride wider than a point: the soup's points, records and counts the
    // same bit for bit through AddTriangle as through AddMesh.
    const float values[] = {0.0f, -0.0f, 1.0f, -2.5f, 1.0e-42f, -3.0e38f, 123.456f, -0.001f};
    // A fixed seed makes the 300 triangles the same on every run, so a failure can be repeated.
    std::uint32_t state = 7u;
    auto pick = [&] {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after very few steps. Shifting by 8 takes better
        // mixed ones, and the modulo matches the eight values.
        return values[(state >> 8) % 8u];
    };
    phPolygonSoupDatabaseBuilder byMesh, byTriangle;
    byMesh.Begin();
    byTriangle.Begin();
    for (int t = 0; t < 300; t++) {
        // The fourth float is filled as well, so an entry that read past a point or ignored the
        // stride would pick up a wrong value.
        float corners[3][4];  // a stride of 16 bytes
        for (auto& corner : corners)
            for (float& v : corner) v = pick();
        const int attribute = t % 5;
        int count = 3;
        const int indices[3] = {0, 1, 2};
        byMesh.AddMesh(&corners[0][0], 3, 16, 1, &count, indices, &attribute, phGetIdentityMatrix());
        byTriangle.AddTriangle(&corners[0][0], 16, attribute);
    }
    // The counts are asserted first because the comparisons below take their lengths from byMesh
    // and would otherwise read past a shorter array.
    ASSERT_EQ(byTriangle.vertexCount, byMesh.vertexCount);
    ASSERT_EQ(byTriangle.faceCount, byMesh.faceCount);
    ASSERT_EQ(byTriangle.indexCount, byMesh.indexCount);
    // Compared as bytes, since 0.0f and -0.0f are equal as floats and a lost sign would go
    // unnoticed.
    EXPECT_EQ(std::memcmp(byTriangle.vertexPoints.GetData(), byMesh.vertexPoints.GetData(),
                          sizeof(phTriplex) * static_cast<std::size_t>(byMesh.vertexCount)),
              0);
    EXPECT_EQ(std::memcmp(byTriangle.faceVertexIndex.GetData(), byMesh.faceVertexIndex.GetData(),
                          sizeof(int) * static_cast<std::size_t>(byMesh.indexCount)),
              0);
    EXPECT_EQ(std::memcmp(byTriangle.faceVertexCount.GetData(), byMesh.faceVertexCount.GetData(),
                          sizeof(int) * static_cast<std::size_t>(byMesh.faceCount)),
              0);
    // And ended the same way.
    byMesh.End(false);
    byTriangle.End(false);
    ASSERT_EQ(byTriangle.faceCount, byMesh.faceCount);
    // Both lists have the same length, as the face counts were just asserted equal, so one index
    // serves for both.
    const std::vector<OutFace> a = Faces(byTriangle), b = Faces(byMesh);
    for (std::size_t f = 0; f < a.size(); f++) {
        EXPECT_EQ(a[f].attribute, b[f].attribute) << f;
        EXPECT_EQ(a[f].vertices, b[f].vertices) << f;
    }
}
