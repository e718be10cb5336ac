// The order of a plane section's points: sorted by a cheap pseudo-angle, it
// must stay the order std::sort makes of atan2's angles, point for point,
// ties and signed zeros included, or every section (and every contact built
// on one) would move.
#include "collision/phCollisionBox.h"
#include "collision/phCollisionConvexHull.h"
#include "collision/phSection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// The order sections always had.
std::vector<int> Atan2Order(const std::vector<float>& xy) {
    const int count = static_cast<int>(xy.size() / 2);
    std::vector<float> angle(count);
    std::vector<int> order(count);
    for (int i = 0; i < count; i++) {
        angle[i] = std::atan2(xy[2 * i + 1], xy[2 * i]);
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&](int a, int b) { return angle[a] < angle[b]; });
    return order;
}

std::vector<int> Sorted(const std::vector<float>& xy) {
    std::vector<int> order(xy.size() / 2);
    phSortByAngle(xy.data(), static_cast<int>(order.size()), order.data());
    return order;
}

struct Case {
    const char* name;
    std::vector<float> xy;
};

}  // namespace

TEST(PlaneSectionOrder, HandPickedPointsKeepAtan2sOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const Case cases[] = {
        {"square", {1, 0, 0, 1, -1, 0, 0, -1}},
        // atan2(-0, x < 0) is -pi and atan2(+0, x < 0) is +pi: opposite ends.
        {"signed zeros", {-1, 0.0f, -1, -0.0f, 1, -0.0f, 1, 0.0f, -0.0f, 1, -0.0f, -1, 0.0f, 2}},
        // The same direction at other lengths: equal angles keep their order.
        {"equal angles", {2, 2, 1, 1, -3, 3, 3, 3, -1, 1, 0.5f, 0.5f}},
        {"ties at the seam", {-1, 0.0f, -2, 0.0f, -1, -0.0f, -2, -0.0f, -1, tiny, -1, -tiny}},
        // Angles a float step apart, either side of a quadrant's edge.
        {"near ties",
         {1, 1, 1, std::nextafter(1.0f, 2.0f), std::nextafter(1.0f, 2.0f), 1, 1e-7f, 1, -1e-7f, 1, 0.0f, 1, 1, 1e-30f,
          1, -1e-30f}},
        {"a point at the centre", {0.0f, 0.0f, 1, 0, -0.0f, 0.0f, 0, 1, -1, -1}},
        {"not numbers", {1, 0, nan, 1, 0, 1, -1, nan, -1, 0, inf, 1, 1, -inf}},
        {"one point", {3, -4}},
    };
    for (const Case& c : cases) EXPECT_EQ(Sorted(c.xy), Atan2Order(c.xy)) << c.name;
}

TEST(PlaneSectionOrder, RandomAndCrowdedPointsKeepAtan2sOrder) {
    std::mt19937 random(47);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int trial = 0; trial < 20000; trial++) {
        // Up to 24 points: past 16 std::sort's own order holds.
        const int count = 1 + trial % 24;
        std::vector<float> xy(2 * count);
        const int kind = trial % 4;
        for (int i = 0; i < count; i++) {
            float x = unit(random), y = unit(random);
            if (kind == 1) {
                // Points on a few rays: many exact and near ties.
                const float a = 0.25f * std::floor(4.0f * unit(random)) * 3.14159265f;
                const float r = 0.5f + unit(random);
                x = r * std::cos(a);
                y = r * std::sin(a);
            } else if (kind == 2) {
                // A section's size: millimetres, on a grid of float steps.
                x = 1e-3f * std::round(unit(random) * 8.0f) + (i % 3) * 1e-9f;
                y = 1e-3f * std::round(unit(random) * 8.0f);
            } else if (kind == 3 && i % 2) {
                // Mirrored points: each angle and its negative.
                x = xy[2 * i - 2];
                y = -xy[2 * i - 1];
            }
            xy[2 * i] = x;
            xy[2 * i + 1] = y;
        }
        ASSERT_EQ(Sorted(xy), Atan2Order(xy)) << "trial " << trial;
    }
}

// A hull's sections walk its own table of edge ends; the same planes through
// the walk over half edges must give the same points in the same order,
// bit for bit, planes through vertices (points on the plane itself) included.
TEST(PlaneSectionOrder, HullSectionsMatchTheWalkOverHalfEdges) {
    std::mt19937 random(46);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int compared = 0;
    for (int cloud = 0; cloud < 40; cloud++) {
        std::vector<float> points(3 * 24);
        for (float& p : points) p = 0.4f * unit(random);
        phCollisionConvexHull* hull = new phCollisionConvexHull(0, 24, 12, points.data(), phGetIdentityMatrix());
        const phVector* vertex = hull->GetVertices();
        const int count = hull->GetVertexCount();
        ASSERT_GT(count, 3);
        for (int plane = 0; plane < 50; plane++) {
            const phVector normal = phVector(unit(random), unit(random), unit(random), 0.0f).Normalized();
            // Through a vertex, or at a random depth between the extremes.
            phVector point = vertex[plane % count];
            if (plane % 2) point = point.Scale(unit(random));
            point.w = 1.0f;
            std::vector<float> distance(count);
            const float d = -normal.Dot(point);
            for (int i = 0; i < count; i++) distance[i] = normal.Dot(vertex[i]) + d;
            std::vector<phVector> expected(hull->GetEdgeCount() / 2 + count + 1);
            const int n = phPlaneSection(vertex, count, hull->GetEdges(), hull->GetEdgeCount(), distance.data(), normal,
                                         expected.data());
            // The shape's own section thins beyond twelve points.
            if (n > 12) continue;
            std::vector<phVector> got(hull->GetEdgeCount() / 2 + count + 1);
            const int m = hull->CalculatePlaneIntersection(normal, point, got.data());
            bool above = false, below = false;
            for (float s : distance) {
                above |= s > 0.0f;
                below |= s < 0.0f;
            }
            ASSERT_EQ(m, above && below ? n : 0) << "cloud " << cloud << " plane " << plane;
            for (int i = 0; i < m; i++) {
                EXPECT_EQ(got[i].x, expected[i].x);
                EXPECT_EQ(got[i].y, expected[i].y);
                EXPECT_EQ(got[i].z, expected[i].z);
            }
            compared += m > 0;
        }
        hull->Release();
    }
    EXPECT_GT(compared, 1000);
}

namespace {

// A box's section by the walk over its half edges that the box's own
// section follows: from the first edge in table order whose ends lie on
// opposite sides (the product of their distances negative), around each
// face to the edge that climbs back above the plane.
int WalkedBoxSection(const phCollisionBox& box, const phVector& normal, const phVector& point, phVector* out) {
    const phVector* corner = box.GetVertices();
    const phConvexSimplexEdge* edges = box.GetEdges();
    const float d = -normal.Dot(point);
    float s[8];
    for (int i = 0; i < 8; i++) s[i] = normal.Dot(corner[i]) + d;
    const phConvexSimplexEdge* first = nullptr;
    for (int i = 0; i < 24 && !first; i++)
        if (s[edges[i].m_vertex] * s[edges[i].m_twin->m_vertex] < 0.0f) first = &edges[i];
    if (!first) return 0;
    if (s[first->m_twin->m_vertex] > 0.0f) first = first->m_twin;
    int count = 0;
    const phConvexSimplexEdge* e = first;
    for (int step = 0; step < 24; step++) {
        const phVector& a = corner[e->m_vertex];
        const phVector ab = corner[e->m_twin->m_vertex] - a;
        phVector p = a - ab.Scale(s[e->m_vertex] / normal.Dot(ab));
        p.w = a.w;
        if (count == 0 || (p - out[count - 1]).Length2() >= 1.0e-8f) out[count++] = p;
        const phConvexSimplexEdge* g = e->m_next;
        while (g != e && !(s[g->m_twin->m_vertex] > 0.0f)) g = g->m_next;
        if (g == e) break;
        e = g->m_twin;
        if (e == first || count == 6) break;
    }
    if (count > 1 && (out[count - 1] - out[0]).Length2() < 1.0e-8f) count--;
    return count;
}

}  // namespace

// The box takes its section's path from the corners' sides alone when every
// corner lies clearly off the plane; it must give the walk's points in the
// walk's order, bit for bit, over every pattern of sides a plane makes, and
// leave planes through corners, a hair off them, along faces and not numbers
// to the walk itself.
TEST(PlaneSectionOrder, BoxSectionsMatchTheWalkOverHalfEdges) {
    std::mt19937 random(52);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    bool seen[256] = {};
    int compared = 0;
    for (int shape = 0; shape < 8; shape++) {
        const float size[3] = {0.1f + 2.0f * std::fabs(unit(random)), 0.1f + 2.0f * std::fabs(unit(random)),
                               shape == 0 ? 40.0f : 0.1f + 2.0f * std::fabs(unit(random))};
        phCollisionBox* box = new phCollisionBox(0, size[0], size[1], size[2], phGetIdentityMatrix());
        const phVector* corner = box->GetVertices();
        for (int plane = 0; plane < 2000; plane++) {
            phVector normal = phVector(unit(random), unit(random), unit(random), 0.0f).Normalized();
            // Along the axes and the diagonals now and then: planes along
            // faces and through several corners at once.
            if (plane % 7 == 0) normal = phVector(0.0f, plane % 2 ? 1.0f : -1.0f, 0.0f, 0.0f);
            if (plane % 11 == 0) normal = phVector(1.0f, plane % 2 ? 1.0f : -1.0f, 1.0f, 0.0f).Normalized();
            phVector point(unit(random) * size[0], unit(random) * size[1], unit(random) * size[2], 1.0f);
            point = point.Scale(0.5f);
            if (plane % 5 == 0) point = corner[plane % 8];
            // A corner shifted by a hair: a side of about 1e-20.
            if (plane % 13 == 0) point = corner[plane % 8] + normal.Scale(1.0e-20f);
            if (plane == 999) normal.x = nan;
            phVector got[12], expected[12];
            const int n = WalkedBoxSection(*box, normal, point, expected);
            const int m = box->CalculatePlaneIntersection(normal, point, got);
            ASSERT_EQ(m, n) << "box " << shape << " plane " << plane;
            for (int i = 0; i < m; i++) {
                EXPECT_EQ(got[i].x, expected[i].x);
                EXPECT_EQ(got[i].y, expected[i].y);
                EXPECT_EQ(got[i].z, expected[i].z);
                EXPECT_EQ(got[i].w, expected[i].w);
            }
            unsigned above = 0;
            const float d = -normal.Dot(point);
            for (int i = 0; i < 8; i++) above |= static_cast<unsigned>(normal.Dot(corner[i]) + d > 0.0f) << i;
            seen[above] = true;
            compared += m > 0;
        }
        box->Release();
    }
    // A plane splits a box's corners in 104 ways (both sides empty among
    // them); most of them come up.
    int patterns = 0;
    for (bool s : seen) patterns += s;
    EXPECT_GT(patterns, 90);
    EXPECT_GT(compared, 10000);
}
