// Segment queries over a polygon soup, through a small soup whose walk
// offers every face in order (the BSP soup offers a subset of them).
#include "mesh/phPolygonSoupRayHit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class ListSoup : public phPolygonSoupDatabase {
public:
    ListSoup(const std::vector<float>& vertices, const std::vector<std::vector<int>>& faces)
        : m_vertices(vertices), m_faces(faces), m_offered(0) {}

    void Serialize(phSerializeCallback, void*) const override {}
    void Deserialize(phDeserializeCallback, void*) override {}
    void ForAllSectorsRayHit(const phVector&, const phVector&, phPolySoupFaceCallback callback,
                             void* context) const override {
        for (const std::vector<int>& face : m_faces) {
            m_offered++;
            if (callback(context, m_vertices.data(), 12, face.data(), static_cast<int>(face.size())) == phStopSearch)
                return;
        }
    }
    int Offered() const { return m_offered; }

private:
    std::vector<float> m_vertices;
    std::vector<std::vector<int>> m_faces;
    mutable int m_offered;
};

// The base walk visits nothing.
class SilentSoup : public phPolygonSoupDatabase {
public:
    void Serialize(phSerializeCallback, void*) const override {}
    void Deserialize(phDeserializeCallback, void*) override {}
};

// Two horizontal squares facing up, at heights 1 and 3 (listed upper first).
ListSoup TwoFloors() {
    return ListSoup({0, 3, 0, 0, 3, 1, 1, 3, 1, 1, 3, 0,   // upper: y = 3
                     0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0},  // lower: y = 1
                    {{0, 1, 2, 3}, {4, 5, 6, 7}});
}

}  // namespace

TEST(SoupRayHit, NearestCrossingAndFirstCrossing) {
    ListSoup soup = TwoFloors();
    const phVector top(0.5f, 4, 0.5f, 1), bottom(0.5f, 0, 0.5f, 1);
    EXPECT_FLOAT_EQ(RayCastNearest(soup, top, bottom), 0.25f);
    EXPECT_EQ(soup.Offered(), 2);  // every face visited

    ListSoup first = TwoFloors();
    EXPECT_TRUE(RayTestAnyFace(first, top, bottom));
    EXPECT_EQ(first.Offered(), 1);  // stopped at the first face with a hit

    // The nearest face keeps its normal in the context.
    phPolygonaSoupRayHitStruct ray(top, bottom);
    soup.ForAllSectorsRayHit(top, bottom, phPolygonaSoupRayHitStruct::RayHit, &ray);
    EXPECT_FLOAT_EQ(ray.t, 0.25f);
    EXPECT_GT(ray.normal.y, 0.0f);
}

TEST(SoupRayHit, MissesGiveFalseAndOnePointOne) {
    ListSoup soup = TwoFloors();
    struct Case {
        const char* what;
        phVector p0, p1;
    } cases[] = {
        {"beside the faces", {5, 4, 5, 1}, {5, 0, 5, 1}},
        {"from below: back faces", {0.5f, 0, 0.5f, 1}, {0.5f, 4, 0.5f, 1}},
        {"ends before the face", {0.5f, 4, 0.5f, 1}, {0.5f, 3.5f, 0.5f, 1}},
        {"parallel above", {0, 4, 0.5f, 1}, {1, 4, 0.5f, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(RayTestAnyFace(soup, c.p0, c.p1)) << c.what;
        EXPECT_FLOAT_EQ(RayCastNearest(soup, c.p0, c.p1), 1.1f) << c.what;
    }
    SilentSoup silent;
    EXPECT_FALSE(RayTestAnyFace(silent, {0, 1, 0, 1}, {0, -1, 0, 1}));
    EXPECT_FLOAT_EQ(RayCastNearest(silent, {0, 1, 0, 1}, {0, -1, 0, 1}), 1.1f);
    ListSoup empty({}, {});
    EXPECT_FLOAT_EQ(RayCastNearest(empty, {0, 1, 0, 1}, {0, -1, 0, 1}), 1.1f);
}
