// The tree collision through the interface (build, ray casts, the face
// collector and its limits, face attributes, serialization, the debug face
// walk), and the polygonal soup's scratch polygon: face tests, plane
// section, closest point to a sphere and the contact filter.
#include "collision/phCollisionPolygonalSoup.h"
#include "collision/phCollisionSphere.h"
#include "collision/phContactPoint.h"
#include "world/DynCollisionTree.h"

#include "physics/collision/ShapeTestSupport.h"
#include "physics/world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A floor of n x n unit quads (two triangles each, attribute 3) at y = 0,
// from (0, 0) to (n, n), and a wall (attribute 5) at x = 0.
DynCollision* MakeFloor(const DynWorld* world, int n, int optimize = 0, DynTreeCollisionCallback callback = nullptr) {
    DynCollision* tree = DynCreateTreeCollision(world, callback);
    DynTreeCollisionBeginBuild(tree);
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            float x = static_cast<float>(i), z = static_cast<float>(j);
            // Counter-clockwise from above, 4 floats per vertex.
            const float a[12] = {x, 0, z, 1, x, 0, z + 1, 1, x + 1, 0, z + 1, 1};
            const float b[12] = {x, 0, z, 1, x + 1, 0, z + 1, 1, x + 1, 0, z, 1};
            DynTreeCollisionAddFace(tree, 3, a, 16, 3);
            DynTreeCollisionAddFace(tree, 3, b, 16, 3);
        }
    const float wall[9] = {0, 0, 0, 0, 1, 0, 0, 0, static_cast<float>(n)};
    DynTreeCollisionAddFace(tree, 3, wall, 12, 5);
    DynTreeCollisionEndBuild(tree, optimize);
    return tree;
}

DynUserMeshCollideDesc* NewRequest() {
    auto* request = new DynUserMeshCollideDesc();
    std::memset(static_cast<void*>(request), 0, sizeof *request);
    return request;
}

// Collects through the soup's own collide callback.
int Collect(const DynCollision* tree, const phVector& lo, const phVector& hi, DynUserMeshCollideDesc* request) {
    phCollisionPolygonalSoup* soup = static_cast<phCollisionPolygonalSoup*>(phDynCollision(tree));
    request->m_boxP0 = lo;
    request->m_boxP1 = hi;
    request->m_userData = soup->GetUserData();
    soup->GetCollideCallback()(request);
    return request->m_faceCount;
}

int gFaceCalls;
const int* gLastFace;
void CountFace(const DynBody*, const DynBody*, const float*, int, int, const int* indices) {
    gFaceCalls++;
    gLastFace = indices;
}

}  // namespace

TEST(TreeCollision, RaysHitTheFloorWithTheFaceAttribute) {
    WorldHolder world;
    for (int optimize : {0, 1}) {
        DynCollision* tree = MakeFloor(world, 8, optimize);
        float normal[3] = {9, 9, 9};
        int attribute = -1;
        const float above[3] = {2.5f, 4, 3.25f}, below[3] = {2.5f, -4, 3.25f};
        EXPECT_FLOAT_EQ(DynCollisionRayCast(tree, above, below, normal, &attribute), 0.5f);
        EXPECT_NEAR(normal[1], 1.0f, 1e-6f);
        EXPECT_EQ(attribute, 3);
        // The wall from its front (+x side).
        const float front[3] = {2, 0.5f, 4}, back[3] = {-2, 0.5f, 4};
        EXPECT_FLOAT_EQ(DynCollisionRayCast(tree, front, back, normal, &attribute), 0.5f);
        EXPECT_EQ(attribute, 5);
        EXPECT_NEAR(normal[0], 1.0f, 1e-6f);
        // Short of the floor, beside it and from below: a value above 1 and
        // nothing written.
        normal[1] = 9;
        attribute = -1;
        const float shortEnd[3] = {2.5f, 1, 3.25f}, besideA[3] = {20, 4, 3}, besideB[3] = {20, -4, 3};
        EXPECT_GT(DynCollisionRayCast(tree, above, shortEnd, normal, &attribute), 1.0f);
        EXPECT_GT(DynCollisionRayCast(tree, besideA, besideB, normal, &attribute), 1.0f);
        EXPECT_GT(DynCollisionRayCast(tree, below, above, normal, &attribute), 1.0f);
        EXPECT_EQ(normal[1], 9.0f);
        EXPECT_EQ(attribute, -1);
        DynReleaseCollision(world, tree);
    }
}

TEST(TreeCollision, TheRayHitCallbackReturnsTwoOnAMissAndLeavesTheRequest) {
    WorldHolder world;
    DynCollision* tree = MakeFloor(world, 2);
    phCollisionPolygonalSoup* soup = static_cast<phCollisionPolygonalSoup*>(phDynCollision(tree));
    DynUserMeshRayHitDesc request;
    request.m_p0 = phVector(10, 1, 10, 1);
    request.m_p1 = phVector(10, -1, 10, 1);
    request.m_normalOut = phVector(7, 7, 7, 7);
    request.m_userIdOut = 77;
    request.m_userData = soup->GetUserData();
    EXPECT_EQ(soup->GetRayHitCallback()(&request), 2.0f);
    EXPECT_EQ(request.m_normalOut.x, 7.0f);
    EXPECT_EQ(request.m_userIdOut, 77);
    DynReleaseCollision(world, tree);
}

TEST(TreeCollision, ASingleTriangleIsHeldTwice) {
    WorldHolder world;
    DynCollision* tree = DynCreateTreeCollision(world, nullptr);
    DynTreeCollisionBeginBuild(tree);
    const float tri[9] = {0, 0, 0, 0, 0, 1, 1, 0, 0};
    DynTreeCollisionAddFace(tree, 3, tri, 12, 4);
    DynTreeCollisionEndBuild(tree, 0);
    DynUserMeshCollideDesc* request = NewRequest();
    EXPECT_EQ(Collect(tree, phVector(-1, -1, -1, 1), phVector(2, 2, 2, 1), request), 2);
    EXPECT_EQ(request->m_userAttribute[0], 4);
    EXPECT_EQ(request->m_userAttribute[1], 4);
    float lo[3], hi[3];
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    DynCollisionCalculateAABB(tree, identity, lo, hi);
    EXPECT_FLOAT_EQ(lo[0], 0.0f);
    EXPECT_FLOAT_EQ(hi[2], 1.0f);
    delete request;
    DynReleaseCollision(world, tree);
}

TEST(TreeCollision, TheCollectorCallsTheFaceCallbackAndStopsAtItsLimits) {
    WorldHolder world;
    gFaceCalls = 0;
    DynCollision* tree = MakeFloor(world, 40, 0, CountFace);  // 3201 faces
    DynUserMeshCollideDesc* request = NewRequest();
    // A small box: a few faces, each handed to the face callback.
    int few = Collect(tree, phVector(3.2f, -0.1f, 3.2f, 1), phVector(3.8f, 0.1f, 3.8f, 1), request);
    EXPECT_EQ(few, 2);
    EXPECT_EQ(gFaceCalls, 2);
    for (int i = 0; i < few; i++) EXPECT_EQ(request->m_faceIndexCount[i], 3);
    // The vertices of the collected faces lie in the box's cell.
    for (int i = 0; i < 3 * few; i++) {
        const float* v = request->m_vertex + request->m_faceVertexIndex[i] * (request->m_vertexStrideInBytes / 4);
        EXPECT_GE(v[0], 3.0f);
        EXPECT_LE(v[0], 4.0f);
    }
    // The attribute word before a face's indices reads and writes through
    // the interface; a pointer outside the tree is ignored.
    EXPECT_EQ(DynTreeCollisionGetFaceAtribute(tree, gLastFace), 3);
    DynTreeCollisionSetFaceAtribute(tree, const_cast<int*>(gLastFace), 8);
    EXPECT_EQ(DynTreeCollisionGetFaceAtribute(tree, gLastFace), 8);
    int foreign[4] = {6, 0, 1, 2};
    EXPECT_EQ(DynTreeCollisionGetFaceAtribute(tree, foreign + 1), 0);
    DynTreeCollisionSetFaceAtribute(tree, foreign + 1, 9);
    EXPECT_EQ(foreign[0], 6);
    // The whole floor: the first 2048 faces.
    gFaceCalls = 0;
    EXPECT_EQ(Collect(tree, phVector(-1, -1, -1, 1), phVector(41, 1, 41, 1), request), 2048);
    EXPECT_EQ(gFaceCalls, 2048);
    delete request;
    DynReleaseCollision(world, tree);
}

TEST(TreeCollision, SerializationRoundTripAndDamagedStreams) {
    WorldHolder world;
    DynCollision* tree = MakeFloor(world, 6);
    std::vector<unsigned char> bytes;
    DynTreeCollisionSerialize(
        tree,
        [](void* handle, const void* buffer, size_t size) {
            auto* out = static_cast<std::vector<unsigned char>*>(handle);
            out->insert(out->end(), static_cast<const unsigned char*>(buffer),
                        static_cast<const unsigned char*>(buffer) + size);
        },
        &bytes);
    struct Reader {
        const std::vector<unsigned char>* bytes;
        size_t at;
    };
    auto read = [](void* handle, void* buffer, size_t size) {
        Reader& r = *static_cast<Reader*>(handle);
        for (size_t i = 0; i < size; i++, r.at++)
            static_cast<unsigned char*>(buffer)[i] = r.at < r.bytes->size() ? (*r.bytes)[r.at] : 0;
    };
    Reader reader{&bytes, 0};
    DynCollision* copy = DynCreateTreeCollisionFromSerialization(world, nullptr, read, &reader);
    for (float x = 0.25f; x < 6.0f; x += 0.7f) {
        const float p0[3] = {x, 2, 6 - x}, p1[3] = {x, -2, 6 - x};
        float n0[3], n1[3];
        int a0 = -1, a1 = -2;
        EXPECT_EQ(DynCollisionRayCast(copy, p0, p1, n0, &a0), DynCollisionRayCast(tree, p0, p1, n1, &a1));
        EXPECT_EQ(a0, a1);
    }
    // A damaged stream gives an empty tree that nothing hits.
    std::vector<unsigned char> bad = bytes;
    bad[8] = 0xff;  // the node count
    Reader badReader{&bad, 0};
    testing::internal::CaptureStderr();
    DynCollision* broken = DynCreateTreeCollisionFromSerialization(world, nullptr, read, &badReader);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("damaged"), std::string::npos);
    const float p0[3] = {1, 2, 1}, p1[3] = {1, -2, 1};
    float n[3];
    int a;
    EXPECT_GT(DynCollisionRayCast(broken, p0, p1, n, &a), 1.0f);
    DynReleaseCollision(world, broken);
    DynReleaseCollision(world, copy);
    DynReleaseCollision(world, tree);
}

TEST(TreeCollision, BuildCallsOutOfOrderAreHarmless) {
    WorldHolder world;
    DynCollision* tree = DynCreateTreeCollision(world, nullptr);
    const float tri[9] = {0, 0, 0, 0, 0, 1, 1, 0, 0};
    DynTreeCollisionAddFace(tree, 3, tri, 12, 1);  // before any begin
    DynTreeCollisionEndBuild(tree, 0);
    DynTreeCollisionBeginBuild(tree);
    DynTreeCollisionAddFace(tree, 2, tri, 12, 1);      // too few vertices
    DynTreeCollisionAddFace(tree, 3, nullptr, 12, 1);  // no vertices
    DynTreeCollisionAddFace(tree, 3, tri, -12, 1);     // a stride that reads backwards
    testing::internal::CaptureStderr();
    DynTreeCollisionAddFace(tree, 1 << 30, tri, 12, 1);  // far past the face limit: refused before any read
    EXPECT_NE(testing::internal::GetCapturedStderr().find("left out"), std::string::npos);
    DynTreeCollisionAddFace(tree, 3, tri, 12, 1);
    DynTreeCollisionEndBuild(tree, 0);
    DynTreeCollisionEndBuild(tree, 0);  // a second end
    const float p0[3] = {0.2f, 1, 0.2f}, p1[3] = {0.2f, -1, 0.2f};
    float n[3];
    int a = 0;
    EXPECT_FLOAT_EQ(DynCollisionRayCast(tree, p0, p1, n, &a), 0.5f);
    EXPECT_EQ(a, 1);
    // Tree calls on a shape that is not a tree do nothing.
    DynCollision* box = DynCreateBox(world, 1, 1, 1, nullptr);
    DynTreeCollisionBeginBuild(box);
    DynTreeCollisionAddFace(box, 3, tri, 12, 1);
    DynTreeCollisionEndBuild(box, 0);
    EXPECT_EQ(DynTreeCollisionGetFaceAtribute(box, &a), 0);
    DynReleaseCollision(world, box);
    DynReleaseCollision(world, tree);
}

TEST(TreeCollision, LargeFacesAreCutIntoFansOrRefusedWithAMessage) {
    WorldHolder world;
    // Regular polygons in the plane y = 0, facing up, of 100 and 300 sides.
    auto polygon = [](int sides, float cx) {
        std::vector<float> v;
        for (int i = 0; i < sides; i++) {
            float a = -6.28318f * static_cast<float>(i) / static_cast<float>(sides);
            v.insert(v.end(), {cx + 4.0f * std::cos(a), 0.0f, 4.0f * std::sin(a)});
        }
        return v;
    };
    const std::vector<float> hundred = polygon(100, 0.0f), big = polygon(300, 20.0f);
    DynCollision* tree = DynCreateTreeCollision(world, nullptr);
    DynTreeCollisionBeginBuild(tree);
    DynTreeCollisionAddFace(tree, 100, hundred.data(), 12, 7);
    testing::internal::CaptureStderr();
    DynTreeCollisionAddFace(tree, 300, big.data(), 12, 8);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("left out"), std::string::npos);
    DynTreeCollisionEndBuild(tree, 1);
    // The 100-gon is whole to rays; the faces a query hands out fit the
    // narrow phase's face copy.
    for (float x = -3.5f; x <= 3.5f; x += 0.5f) {
        const float p0[3] = {x, 1, 0.3f}, p1[3] = {x, -1, 0.3f};
        float n[3];
        int a = 0;
        EXPECT_FLOAT_EQ(DynCollisionRayCast(tree, p0, p1, n, &a), 0.5f) << x;
        EXPECT_EQ(a, 7);
    }
    const float p0[3] = {20, 1, 0}, p1[3] = {20, -1, 0};
    float n[3];
    int a;
    EXPECT_GT(DynCollisionRayCast(tree, p0, p1, n, &a), 1.0f);
    DynUserMeshCollideDesc* request = NewRequest();
    ASSERT_GT(Collect(tree, phVector(-5, -1, -5, 1), phVector(5, 1, 5, 1), request), 1);
    for (int i = 0; i < request->m_faceCount; i++)
        EXPECT_LE(request->m_faceIndexCount[i], phCollisionPolygonalSoup::phCollisionConvexPolygon::kMaxVertices);
    delete request;
    DynReleaseCollision(world, tree);
}

namespace {
std::vector<std::vector<float>> gDebugFaces;
void RecordDebugFace(const DynBody*, int count, const float* v, int) { gDebugFaces.emplace_back(v, v + 3 * count); }
}  // namespace

TEST(TreeCollision, ABodyWithATreeWalksItsFacesInWorldSpace) {
    WorldHolder world;
    DynCollision* tree = MakeFloor(world, 2);
    DynBody* body = DynCreateBody(world, tree);
    DynReleaseCollision(world, tree);
    PlaceBody(body, 10, 20, 30);
    EXPECT_TRUE(Ph(body)->IsStatic());
    gDebugFaces.clear();
    DynBodyForEachPolygonDo(body, RecordDebugFace);
    EXPECT_EQ(gDebugFaces.size(), 9u);
    for (const std::vector<float>& f : gDebugFaces) {
        ASSERT_EQ(f.size(), 9u);
        for (int i = 0; i < 3; i++) {
            EXPECT_GE(f[3 * i], 10.0f);
            EXPECT_LE(f[3 * i], 12.0f);
            EXPECT_GE(f[3 * i + 1], 20.0f);
            EXPECT_GE(f[3 * i + 2], 30.0f);
        }
    }
}

// ---- user meshes and the soup shape ------------------------------------------------

namespace {
int gDestroyed;
void CountDestroy(void*) { gDestroyed++; }
}  // namespace

TEST(PolygonalSoup, UserMeshesAnswerThroughTheirCallbacks) {
    WorldHolder world;
    gDestroyed = 0;
    const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    DynCollision* mesh = DynCreateUserMeshCollision(world, lo, hi, nullptr, nullptr, nullptr, CountDestroy);
    const float p0[3] = {0, 5, 0}, p1[3] = {0, -5, 0};
    float n[3];
    int a;
    EXPECT_FLOAT_EQ(DynCollisionRayCast(mesh, p0, p1, n, &a), 1.2f);
    float bmin[3], bmax[3];
    const float place[16] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 5, 0, 0, 1};  // turned about y, moved by x 5
    DynCollisionCalculateAABB(mesh, place, bmin, bmax);
    EXPECT_FLOAT_EQ(bmin[0], 4.0f);
    EXPECT_FLOAT_EQ(bmax[0], 6.0f);
    // A body with a user mesh walks its faces through the mesh's own collide
    // callback, which reports them to the debug callback it is handed.
    DynBody* body = DynCreateBody(world, mesh);
    gDebugFaces.clear();
    DynBodyForEachPolygonDo(body, RecordDebugFace);
    EXPECT_TRUE(gDebugFaces.empty());  // this mesh reports nothing
    DynDestroyBody(world, body);
    DynReleaseCollision(world, mesh);
    EXPECT_EQ(gDestroyed, 1);
    DynCollision* talking = DynCreateUserMeshCollision(
        world, lo, hi, nullptr,
        [](DynUserMeshCollideDesc* request) {
            if (!request->m_debugCallback) return;
            const float face[9] = {0, 0, 0, 0, 0, 1, 1, 0, 0};
            request->m_debugCallback(request->m_polySoupBody, 3, face, 0);
        },
        nullptr, nullptr);
    body = DynCreateBody(world, talking);
    DynReleaseCollision(world, talking);
    DynBodyForEachPolygonDo(body, RecordDebugFace);
    EXPECT_EQ(gDebugFaces.size(), 1u);

    // A hit's attribute keeps its high word at zero.
    phCollisionPolygonalSoup soup(
        nullptr, nullptr,
        [](DynUserMeshRayHitDesc* request) {
            request->m_normalOut = phVector(0, 1, 0, 1);
            request->m_userIdOut = -1;
            return 0.25f;
        },
        nullptr);
    phContactPoint contact;
    contact.m_faceAttribute = 0;
    EXPECT_FLOAT_EQ(soup.RayCast(phVector(0, 1, 0, 1), phVector(0, -1, 0, 1), contact, nullptr, nullptr, nullptr),
                    0.25f);
    EXPECT_EQ(contact.m_faceAttribute, 0xffffffffLL);
}

namespace {

// A unit square face in the plane y = 0, counter-clockwise from above.
struct SquareFace {
    float vertices[12] = {0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 0, 0};
    int indices[4] = {0, 1, 2, 3};
};

phMatrix At(float x, float y, float z) {
    phMatrix m = phGetIdentityMatrix();
    m.m_posit = phVector(x, y, z, 1.0f);
    return m;
}

}  // namespace

TEST(ConvexPolygon, QuickTestAcceptsShapesReachingTheBandAroundTheFace) {
    ShapeRef<phCollisionSphere> ball(new phCollisionSphere(0, 0.5f, phGetIdentityMatrix()));
    ShapeRef<phCollisionPolygonalSoup::phCollisionConvexPolygon> polygon(
        new phCollisionPolygonalSoup::phCollisionConvexPolygon());
    SquareFace face;
    polygon->SetFace(face.vertices, 3, face.indices, 4);
    struct Case {
        float gap;  // from the face plane to the ball's nearest point (negative: behind)
        int accepted;
    } cases[] = {{0.2f, 0}, {0.05f, 1}, {-0.3f, 1}, {-1.05f, 1}, {-1.2f, 0}};
    for (const Case& c : cases) {
        // matrix: face frame to the ball's frame; the ball sits at height
        // 0.5 + gap above the face, so the face lies at -(0.5 + gap).
        float centre = 0.5f + c.gap;
        phMatrix toBall = At(-0.5f, -centre, -0.5f);
        EXPECT_EQ(polygon->QuickTest(*ball, toBall), c.accepted) << c.gap;
        if (c.accepted) {
            ExpectNear3(polygon->GetFaceNormal(), phVector(0, 1, 0, 0), 1e-6f);
            ExpectNear3(polygon->GetFaceVertices()[2], phVector(1, 0, 1, 0), 0.0f);
        }
    }
    // The continuous test takes any shape with a part in front.
    EXPECT_EQ(polygon->QuickTestContinue(*ball, At(-0.5f, -3.0f, -0.5f)), 1);
    EXPECT_EQ(polygon->QuickTestContinue(*ball, At(-0.5f, 3.0f, -0.5f)), 0);
    // Faces the local copy cannot hold are refused.
    std::vector<int> many(65, 0);
    polygon->SetFace(face.vertices, 3, many.data(), 65);
    EXPECT_EQ(polygon->QuickTest(*ball, At(0, -0.5f, 0)), 0);
}

TEST(ConvexPolygon, PlaneSectionSupportAndClosestPoint) {
    ShapeRef<phCollisionSphere> ball(new phCollisionSphere(0, 0.5f, phGetIdentityMatrix()));
    ShapeRef<phCollisionPolygonalSoup::phCollisionConvexPolygon> polygon(
        new phCollisionPolygonalSoup::phCollisionConvexPolygon());
    SquareFace face;
    polygon->SetFace(face.vertices, 3, face.indices, 4);
    ASSERT_EQ(polygon->QuickTest(*ball, At(-0.5f, -0.5f, -0.5f)), 1);
    phVector out[16];
    // A plane parallel to the face gives the whole face.
    EXPECT_EQ(polygon->CalculatePlaneIntersection(phVector(0, -1, 0, 0), phVector(0, 0, 0, 1), out), 4);
    // x = 0.25 facing -x: the part at x < 0.25 pushed onto the plane, plus
    // the two crossings.
    int n = polygon->CalculatePlaneIntersection(phVector(-1, 0, 0, 0), phVector(0.25f, 0, 0, 1), out);
    ASSERT_EQ(n, 2);
    for (int i = 0; i < n; i++) EXPECT_NEAR(out[i].x, 0.25f, 1e-6f);
    EXPECT_NE(out[0].z, out[1].z);
    ExpectNear3(polygon->SupportVertex(phVector(1, 0, 1, 0)), phVector(1, 0, 1, 0), 0.0f);

    struct Case {
        phVector centre;
        float radius;
        int found;
        phVector closest;
    } cases[] = {
        {phVector(0.3f, 0.4f, 0.6f, 1), 0.5f, 1, phVector(0.3f, 0, 0.6f, 1)},  // above the inside
        {phVector(1.3f, 0.0f, 0.5f, 1), 0.5f, 1, phVector(1.0f, 0, 0.5f, 1)},  // beside an edge
        {phVector(-0.3f, 0.1f, -0.3f, 1), 0.5f, 1, phVector(0, 0, 0, 1)},      // off a corner
        {phVector(0.5f, 0.6f, 0.5f, 1), 0.5f, 0, phVector(0, 0, 0, 1)},        // too high
    };
    for (const Case& c : cases) {
        phVector q(9, 9, 9, 9);
        EXPECT_EQ(polygon->ClosestPointToSphere(c.centre, c.radius, q), c.found);
        if (c.found) ExpectNear3(q, c.closest, 1e-6f);
    }
    // A face of two vertices has no closest point.
    polygon->SetFace(face.vertices, 3, face.indices, 2);
    phVector q;
    EXPECT_EQ(polygon->ClosestPointToSphere(phVector(0, 0, 0, 1), 5.0f, q), 0);
}

TEST(ConvexPolygon, TheContactFilterDropsAndFlagsByNormal) {
    ShapeRef<phCollisionSphere> ball(new phCollisionSphere(0, 0.5f, phGetIdentityMatrix()));
    ShapeRef<phCollisionPolygonalSoup::phCollisionConvexPolygon> polygon(
        new phCollisionPolygonalSoup::phCollisionConvexPolygon());
    SquareFace face;
    polygon->SetFace(face.vertices, 3, face.indices, 4);
    ASSERT_EQ(polygon->QuickTest(*ball, At(-0.5f, -0.5f, -0.5f)), 1);
    // Normals at these angles from the face normal (degrees).
    const float angles[5] = {0.0f, 3.0f, 60.0f, 86.0f, 170.0f};
    phContactPoint contacts[5];
    for (int i = 0; i < 5; i++) {
        float a = angles[i] * 3.14159f / 180.0f;
        contacts[i].m_normal = phVector(std::sin(a), std::cos(a), 0, 1);
        contacts[i].m_penetration = angles[i];
    }
    unsigned char flags[5] = {9, 9, 9, 9, 9};
    int n = polygon->FilterContactsByNormal(5, contacts, phGetIdentityMatrix(), flags);
    ASSERT_EQ(n, 3);
    std::vector<std::pair<float, int>> kept;
    for (int i = 0; i < n; i++) kept.emplace_back(contacts[i].m_penetration, flags[i]);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept[0], std::make_pair(0.0f, 0));
    EXPECT_EQ(kept[1], std::make_pair(3.0f, 1));
    EXPECT_EQ(kept[2], std::make_pair(60.0f, 1));
    // A rotated face frame carries the face normal: the face turned upside
    // down drops what faced up.
    phMatrix flip = phGetIdentityMatrix();
    flip.m_up = phVector(0, -1, 0, 0);
    contacts[0].m_normal = phVector(0, 1, 0, 1);
    EXPECT_EQ(polygon->FilterContactsByNormal(1, contacts, flip, flags), 0);
}
