// The tire shape against the stretched chamfered cylinder it stands for:
// its box, support mapping, ray hits and plane sections under a scale that
// differs per axis, checked against dense samples of the scaled surface.
#include "collision/phTireCollision.h"
#include "physics/collision/ShapeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;

phTireCollision* MakeTire(float width, float radius) {
    return new phTireCollision(nullptr, nullptr, width, radius, phGetIdentityMatrix(), 7);
}

// Points of the unit shape's surface (a disc of radius 0.5 in y-z swept by
// a ball of radius 0.5), stretched by (width, radius, radius).
std::vector<phVector> SampleSurface(float width, float radius) {
    std::vector<phVector> points;
    const float R = 0.5f, r = 0.5f;
    for (int i = 0; i < 96; i++) {
        const float theta = 2.0f * kPi * static_cast<float>(i) / 96.0f;
        for (int j = 0; j <= 48; j++) {
            const float phi = -0.5f * kPi + kPi * static_cast<float>(j) / 48.0f;
            const float ring = R + r * std::cos(phi);
            points.emplace_back(width * r * std::sin(phi), radius * ring * std::cos(theta),
                                radius * ring * std::sin(theta), 1.0f);
        }
    }
    return points;
}

struct Scale {
    float width;
    float radius;
};
const Scale kScales[] = {{0.3f, 0.5f}, {1.0f, 1.0f}, {0.1f, 2.0f}, {3.0f, 0.25f}};

TEST(TireShape, BoxIsTheStretchedCylinders) {
    ShapeRef<phTireCollision> tire(MakeTire(0.3f, 0.5f));
    phVector p0, p1;
    tire->CalcAABB(phGetIdentityMatrix(), p0, p1);
    EXPECT_NEAR(p0.x, -0.15f, 1e-4f);
    EXPECT_NEAR(p1.x, 0.15f, 1e-4f);
    for (int k = 1; k < 3; k++) {
        EXPECT_NEAR(p0[k], -0.5f, 1e-4f);
        EXPECT_NEAR(p1[k], 0.5f, 1e-4f);
    }
    EXPECT_EQ(tire->GetShapeFlags() & (phCollision::kFlagTire | phCollision::kFlagOffset),
              phCollision::kFlagTire | phCollision::kFlagOffset);
    EXPECT_EQ(tire->GetUserId(), 7u);
    EXPECT_EQ(tire->GetTypeCode(), phCollision::kChamferCylinder);
}

TEST(TireShape, SupportMatchesDenseSamplesOfTheScaledSurface) {
    std::mt19937 rng(11);
    for (const Scale& s : kScales) {
        SCOPED_TRACE(testing::Message() << "width " << s.width << " radius " << s.radius);
        ShapeRef<phTireCollision> tire(MakeTire(s.width, s.radius));
        const std::vector<phVector> samples = SampleSurface(s.width, s.radius);
        // The sampling's own gap bounds how far the samples fall short.
        const float slack = 0.01f * std::max(s.width, s.radius);
        for (int n = 0; n < 200; n++) {
            const phVector d = RandomUnit(rng);
            const phVector support = tire->SupportVertex(d);
            float best = -1e30f;
            for (const phVector& p : samples) best = std::max(best, p.Dot(d));
            EXPECT_GE(support.Dot(d), best - 5e-4f);
            EXPECT_LE(support.Dot(d), best + slack);
        }
    }
}

TEST(TireShape, RayHitsTheScaledSurfaceWithItsNormal) {
    for (const Scale& s : kScales) {
        SCOPED_TRACE(testing::Message() << "width " << s.width << " radius " << s.radius);
        ShapeRef<phTireCollision> tire(MakeTire(s.width, s.radius));
        phContactPoint contact{};
        // Along the axle through the centre: the flat face at width / 2.
        float t = tire->RayCast(phVector(2.0f * s.width, 0, 0, 1), phVector(-2.0f * s.width, 0, 0, 1), contact, nullptr,
                                nullptr, nullptr);
        EXPECT_NEAR(t, (2.0f * s.width - 0.5f * s.width) / (4.0f * s.width), 1e-3f);
        EXPECT_NEAR(contact.m_normal.x, 1.0f, 1e-3f);
        // Across the tread: the rim at the radius.
        t = tire->RayCast(phVector(0, 3.0f * s.radius, 0, 1), phVector(0, -s.radius, 0, 1), contact, nullptr, nullptr,
                          nullptr);
        EXPECT_NEAR(t, 2.0f / 4.0f, 1e-3f);
        EXPECT_NEAR(contact.m_normal.y, 1.0f, 1e-3f);
        // Slanted rays at the rounded shoulder: the hit point is the support
        // point of the returned normal, which only holds for the true normal
        // of the stretched surface.
        std::mt19937 rng(5);
        int hits = 0;
        for (int n = 0; n < 100; n++) {
            const phVector dir = RandomUnit(rng);
            phVector p0 = dir.Scale(3.0f * std::max(s.width, s.radius));
            phVector p1 = p0.Scale(-1.0f);
            p0.w = p1.w = 1.0f;
            t = tire->RayCast(p0, p1, contact, nullptr, nullptr, nullptr);
            if (!(t <= 1.0f)) continue;
            hits++;
            const phVector hit = p0 + (p1 - p0).Scale(t);
            phVector normal = contact.m_normal;
            normal.w = 0.0f;
            EXPECT_NEAR(normal.Length(), 1.0f, 1e-3f);
            const phVector support = tire->SupportVertex(normal);
            EXPECT_NEAR(support.Dot(normal), hit.Dot(normal), 0.02f * std::max(s.width, s.radius));
        }
        EXPECT_EQ(hits, 100);
    }
}

TEST(TireShape, PlaneSectionLiesOnThePlaneInsideTheScaledShape) {
    for (const Scale& s : kScales) {
        SCOPED_TRACE(testing::Message() << "width " << s.width << " radius " << s.radius);
        ShapeRef<phTireCollision> tire(MakeTire(s.width, s.radius));
        // A ground plane just under the tread, normal up, cutting the bottom.
        const phVector normal(0.0f, 1.0f, 0.0f, 0.0f);
        const phVector point(0.0f, -0.98f * s.radius, 0.0f, 1.0f);
        phVector polygon[16];
        const int count = tire->CalculatePlaneIntersection(normal, point, polygon);
        ASSERT_GT(count, 0);
        for (int i = 0; i < count; i++) {
            EXPECT_NEAR(polygon[i].y, point.y, 1e-3f * s.radius);
            EXPECT_LE(std::fabs(polygon[i].x), 0.5f * s.width + 1e-4f);
            EXPECT_LE(std::fabs(polygon[i].z), s.radius);
        }
    }
}

TEST(TireShape, VolumeIsTheStretchedShapesAndSignatureTheUnitShapes) {
    ShapeRef<phTireCollision> tire(MakeTire(0.3f, 2.0f));
    ShapeRef<phCollisionChamferCylinder> unit(new phCollisionChamferCylinder(0, 1.0f, 1.0f, phGetIdentityMatrix()));
    EXPECT_NEAR(tire->GetVolume(), unit->GetVolume() * 0.3f * 2.0f * 2.0f, 1e-3f);
    EXPECT_EQ(tire->CalculateSignature(), unit->CalculateSignature());
}

}  // namespace
