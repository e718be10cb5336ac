// Compounds (children placed right, the cached child boxes, growth and
// removal, the nearest child hit, summed mass properties, the widened child
// boxes of a continuous body), the null shape and the convex modifier, and
// the interface's creators of these shapes.
#include "collision/phCollisionBox.h"
#include "collision/phCollisionCapsule.h"
#include "collision/phCollisionCone.h"
#include "collision/phCollisionConvexHull.h"
#include "collision/phCollisionConvexModifier.h"
#include "collision/phCollisionNull.h"
#include "collision/phCollisionPolygonalSoup.h"
#include "collision/phCollisionSphere.h"
#include "collision/phCompoundCollision.h"

#include "ShapeTestSupport.h"
#include "physics/world/WorldTestSupport.h"
#include "world/phBody.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

phCollision* Box(float sx, float sy, float sz, float x, float y, float z) {
    return new phCollisionBox(0, sx, sy, sz, RigidMatrix(0, 0, 0, x, y, z));
}

// Drops the creator's reference once the compound holds its own.
phCompoundCollision* Compound(std::vector<phCollision*> children) {
    phCompoundCollision* compound =
        new phCompoundCollision(static_cast<int>(children.size()), children.data(), nullptr);
    for (phCollision* c : children) c->Release();
    return compound;
}

}  // namespace

TEST(Compound, ChildrenArePlacedByTheirOffsetsAndTheBoxHoldsTheOrigin) {
    ShapeRef<phCompoundCollision> compound(Compound({Box(1, 1, 1, 10, 0, 0), Box(2, 2, 2, 0, 20, 0)}));
    const phMatrix m = RigidMatrix(0, 1.5707963f, 0, 100, 0, 0);  // a quarter turn about y
    phVector lo, hi;
    compound->CalcAABB(m, lo, hi);
    // The origin of the compound is in the box even with the children far off.
    EXPECT_LE(lo.x, 100.0f);
    EXPECT_GE(hi.x, 100.0f);
    // Child 0 at x = 10 in the compound: the turn carries it to z = -10.
    const phVector c0 = compound->GetChildMatrix(0).m_posit;
    ExpectNear3(c0, m.TransformVector(phVector(10, 0, 0, 1)), 1e-4f);
    ExpectNear3(compound->GetChildBoxMin(0), phVector(c0.x - 0.5f, -0.5f, c0.z - 0.5f, 0), 1e-4f);
    ExpectNear3(compound->GetChildBoxMax(1), phVector(101, 21, 1, 0), 1e-4f);
    for (int a = 0; a < 3; a++) {
        EXPECT_LE(lo[a], compound->GetChildBoxMin(0)[a]);
        EXPECT_GE(hi[a], compound->GetChildBoxMax(1)[a]);
    }
}

TEST(Compound, GrowthRemovalAndTheEmptyCompound) {
    ShapeRef<phCompoundCollision> compound(
        Compound({Box(1, 1, 1, 0, 0, 0), Box(1, 1, 1, 2, 0, 0), Box(1, 1, 1, 4, 0, 0), Box(1, 1, 1, 6, 0, 0)}));
    EXPECT_EQ(compound->GetCapacity(), 4);
    phVector lo, hi;
    compound->CalcAABB(RigidMatrix(0, 0, 0, 0, 3, 0), lo, hi);
    std::vector<phMatrix> cached;
    for (int i = 0; i < 4; i++) cached.push_back(compound->GetChildMatrix(i));
    phCollision* fifth = Box(1, 1, 1, 8, 0, 0);
    compound->AddCollision(fifth);
    fifth->Release();
    EXPECT_EQ(compound->GetCount(), 5);
    EXPECT_EQ(compound->GetCapacity(), 8);
    for (int i = 0; i < 4; i++) {
        ExpectNear3(compound->GetChildMatrix(i).m_posit, cached[static_cast<std::size_t>(i)].m_posit, 0.0f);
        EXPECT_EQ(compound->GetChildBoxMin(i).y, 2.5f);
    }
    // Removing a shape that is not a child changes nothing; removing a child
    // moves the last one into its slot.
    ShapeRef<phCollision> stranger(Box(1, 1, 1, 0, 0, 0));
    compound->RemoveCollision(stranger.get());
    EXPECT_EQ(compound->GetCount(), 5);
    phCollision* first = compound->GetChild(0);
    compound->RemoveCollision(first);
    EXPECT_EQ(compound->GetCount(), 4);
    EXPECT_EQ(compound->GetChild(0)->GetOffsetMatrix().m_posit.x, 8.0f);

    // A compound made empty, and one made with no children at all.
    ShapeRef<phCompoundCollision> single(Compound({new phCollisionSphere(0, 1, phGetIdentityMatrix())}));
    single->RemoveCollision(single->GetChild(0));
    ShapeRef<phCompoundCollision> none(Compound({}));
    for (phCompoundCollision* c : {single.get(), none.get()}) {
        phContactPoint contact;
        EXPECT_FLOAT_EQ(c->RayCast(phVector(-5, 0, 0, 1), phVector(5, 0, 0, 1), contact, nullptr, nullptr, nullptr),
                        1.2f);
        c->CalcAABB(RigidMatrix(0, 0, 0, 1, 2, 3), lo, hi);
        ExpectNear3(lo, phVector(1, 2, 3, 0), 0.0f);
        ExpectNear3(hi, phVector(1, 2, 3, 0), 0.0f);
        EXPECT_EQ(c->GetVolume(), 0.0f);
    }
    // Growth from no slots at all.
    phCollision* sphere = new phCollisionSphere(0, 1, phGetIdentityMatrix());
    none->AddCollision(sphere);
    sphere->Release();
    EXPECT_EQ(none->GetCount(), 1);
    EXPECT_GE(none->GetCapacity(), 1);
}

TEST(Compound, ShapesThatCannotBeChildrenAreLeftOut) {
    phCollisionPolygonalSoup* soup = new phCollisionPolygonalSoup(nullptr, nullptr, nullptr, nullptr);
    ShapeRef<phCompoundCollision> inner(Compound({Box(1, 1, 1, 0, 0, 0)}));
    inner->AddRef();
    testing::internal::CaptureStderr();
    ShapeRef<phCompoundCollision> compound(Compound({soup, inner.get(), Box(1, 1, 1, 0, 0, 0)}));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("left out"), std::string::npos);
    EXPECT_EQ(compound->GetCount(), 1);
    EXPECT_EQ(compound->GetChild(0)->GetTypeCode(), phCollision::kBox);
}

TEST(Compound, RaysTakeTheNearestChildAndMassIsSummed) {
    // Two unit boxes side by side along x make a 2 x 1 x 1 box.
    ShapeRef<phCompoundCollision> pair(Compound({Box(1, 1, 1, 0.5f, 0, 0), Box(1, 1, 1, -0.5f, 0, 0)}));
    ShapeRef<phCollisionBox> whole(new phCollisionBox(0, 2, 1, 1, phGetIdentityMatrix()));
    EXPECT_NEAR(pair->GetVolume(), 2.0f, 1e-4f);
    phVector i1, o1, i2, o2;
    pair->CalculateInertia(i1, o1);
    whole->CalculateInertia(i2, o2);
    ExpectNear3(i1, i2, 1e-4f);
    ExpectNear3(o1, o2, 1e-5f);

    // Along -x through both: the +x child is met first, its normal turned
    // back into the compound's frame.
    ShapeRef<phCompoundCollision> turned(
        Compound({new phCollisionBox(0, 1, 1, 1, RigidMatrix(0, 0, 0.7853982f, -3, 0, 0)),
                  new phCollisionBox(0, 1, 1, 1, RigidMatrix(0, 0, 0.7853982f, 3, 0, 0))}));
    phContactPoint contact;
    contact.m_normal = phVector(0, 0, 0, 0);
    float t = turned->RayCast(phVector(10, 0.2f, 0, 1), phVector(-10, 0.2f, 0, 1), contact, nullptr, nullptr, nullptr);
    const float entry = 3.0f + std::sqrt(0.5f) - 0.2f;  // the turned box's corner edge less the offset of the ray
    EXPECT_NEAR(t, (10.0f - entry) / 20.0f, 1e-4f);
    EXPECT_NEAR(contact.m_normal.x, std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(contact.m_normal.y, std::sqrt(0.5f), 1e-4f);
    EXPECT_EQ(contact.m_normal.w, 1.0f);
}

TEST(Compound, AContinuousBodyWidensEveryChildBox) {
    WorldHolder world;
    DynCollision* box = DynCreateBox(world, 0.2f, 0.2f, 0.2f, nullptr);
    const DynCollision* parts[1] = {box};
    DynCollision* compound = DynCreateCompoundCollision(world, 1, parts);
    DynReleaseCollision(world, box);
    DynBody* body = DynCreateBody(world, compound);
    DynReleaseCollision(world, compound);
    DynBodySetMassMatrix(body, 1, 1, 1, 1);
    DynBodySetContinuousCollisionMode(body, 1);
    const float v[3] = {30, 0, 0};
    DynBodySetVelocity(body, v);
    PlaceBody(body, 0, 0, 0);
    phBody* b = Ph(body);
    phCompoundCollision* c = static_cast<phCompoundCollision*>(b->m_collision);
    const float dt = 1.0f / 60.0f;
    b->UpdateCollisionMatrix(dt);
    // The motion beyond 45 % of the child's size reaches ahead; behind stays.
    EXPECT_NEAR(c->GetChildBoxMax(0).x, 0.1f + 30.0f * dt - 0.45f * 0.2f, 1e-5f);
    EXPECT_FLOAT_EQ(c->GetChildBoxMin(0).x, -0.1f);
    EXPECT_NEAR(b->m_maxAABB.x, 0.1f + 30.0f * dt - 0.3f * 0.2f, 1e-5f);
}

TEST(NullAndModifier, TheNullShapeTouchesNothing) {
    ShapeRef<phCollisionNull> null(new phCollisionNull(phCollisionNull::kTypeId));
    phContactPoint contact;
    EXPECT_FLOAT_EQ(null->RayCast(phVector(-1, 0, 0, 1), phVector(1, 0, 0, 1), contact, nullptr, nullptr, nullptr),
                    1.2f);
    EXPECT_EQ(null->GetVolume(), 0.0f);
    phVector lo, hi;
    null->CalcAABB(RigidMatrix(0.3f, 0.2f, 0.1f, 7, 8, 9), lo, hi);
    ExpectNear3(lo, phVector(7, 8, 9, 0), 0.0f);
    ExpectNear3(hi, phVector(7, 8, 9, 0), 0.0f);
    EXPECT_EQ(null->CalculateSignature(), phCollisionNull::kTypeId);
}

// The contact solver starts each pair from the supports along the search
// directions, which a shape with a fixed support keeps once found. Every
// kind answers them as its own support would, bit for bit, asked twice
// (the second answer from what was kept): those made as spheres that
// answer differently (the ellipse and the point) and a modifier whose
// matrix changes between the two askings, which must not keep the first.
TEST(NullAndModifier, SearchSupportsAreTheShapesOwnEveryTime) {
    auto same = [](const phVector& a, const phVector& b) { return std::memcmp(&a.x, &b.x, 3 * sizeof(float)) == 0; };
    auto expectOwn = [&](const phConvexCollision& shape, const char* name) {
        for (int pass = 0; pass < 2; pass++)
            for (int i = 0; i < 14; i++) {
                const phVector& d = phConvexCollision::kSearchDirections[i];
                EXPECT_TRUE(same(shape.SearchSupport(i), shape.SupportVertex(phVector(d.x, d.y, d.z, 0.0f))))
                    << name << ", direction " << i << ", pass " << pass;
            }
    };
    const float cloud[] = {0.3f, 0.1f, -0.2f, -0.4f, 0.2f,  0.1f,  0.1f, -0.5f,
                           0.3f, 0.2f, 0.4f,  0.4f,  -0.1f, -0.2f, -0.4f};
    ShapeRef<phCollisionBox> box(new phCollisionBox(0, 1, 2, 3, phGetIdentityMatrix()));
    ShapeRef<phCollisionSphere> sphere(new phCollisionSphere(0, 0.7f, phGetIdentityMatrix()));
    ShapeRef<phCollisionEllipse> ellipse(new phCollisionEllipse(0, 0.5f, 1.5f, 0.8f, phGetIdentityMatrix()));
    ShapeRef<phCollisionPoint> point(new phCollisionPoint(0));
    ShapeRef<phCollisionCapsule> capsule(new phCollisionCapsule(0, 0.3f, 1.6f, phGetIdentityMatrix()));
    ShapeRef<phCollisionCone> cone(new phCollisionCone(0, 0.5f, 1.2f, phGetIdentityMatrix()));
    ShapeRef<phCollisionConvexHull> hull(new phCollisionConvexHull(0, 5, 12, cloud, phGetIdentityMatrix()));
    expectOwn(*box, "box");
    expectOwn(*sphere, "sphere");
    expectOwn(*ellipse, "ellipse");
    expectOwn(*point, "point");
    expectOwn(*capsule, "capsule");
    expectOwn(*cone, "cone");
    expectOwn(*hull, "hull");
    ShapeRef<phCollisionConvexModifier> modifier(new phCollisionConvexModifier(box.get(), nullptr));
    expectOwn(*modifier, "modifier");
    phMatrix stretched = phGetIdentityMatrix();
    stretched.m_front.x = 2.0f;
    stretched.m_right.z = 0.5f;
    modifier->ModifierSetMatrix(stretched);
    expectOwn(*modifier, "stretched modifier");
    EXPECT_FLOAT_EQ(modifier->SearchSupport(10).x, 1.0f);  // along +x: the box's half width, doubled
}

TEST(NullAndModifier, TheModifierShowsItsChildThroughTheMatrix) {
    ShapeRef<phCollisionBox> box(new phCollisionBox(0, 2, 2, 2, phGetIdentityMatrix()));
    box->SetUserId(42);
    ShapeRef<phCollisionConvexModifier> modifier(new phCollisionConvexModifier(box.get(), nullptr));
    EXPECT_EQ(modifier->GetUserId(), 42u);
    EXPECT_EQ(modifier->CalculateSignature(), 0u);

    // The identity answers like the child.
    std::mt19937 rng(1);
    for (int i = 0; i < 20; i++) {
        phVector d = RandomUnit(rng);
        ExpectNear3(modifier->SupportVertex(d), box->SupportVertex(d), 1e-6f);
    }
    EXPECT_NEAR(modifier->GetVolume(), box->GetVolume(), 1e-5f);

    // Doubling every axis: support and volume scale.
    phMatrix doubled = phGetIdentityMatrix();
    doubled.m_front.x = doubled.m_up.y = doubled.m_right.z = 2.0f;
    modifier->ModifierSetMatrix(doubled);
    EXPECT_FLOAT_EQ(modifier->GetVolumeScale(), 8.0f);
    EXPECT_NEAR(modifier->GetVolume(), 8.0f * box->GetVolume(), 1e-4f);
    ExpectNear3(modifier->SupportVertex(phVector(1, 1, 1, 0)), phVector(2, 2, 2, 0), 1e-6f);
    phVector lo, hi;
    modifier->CalcAABB(RigidMatrix(0, 0, 0, 10, 0, 0), lo, hi);
    ExpectNear3(lo, phVector(8, -2, -2, 0), 1e-5f);
    ExpectNear3(hi, phVector(12, 2, 2, 0), 1e-5f);

    // A stretch along x with a move: a ray along x meets the stretched face,
    // a ray along a diagonal gets the stretched shape's own normal.
    phMatrix stretch = phGetIdentityMatrix();
    stretch.m_front.x = 3.0f;
    stretch.m_posit = phVector(1, 0, 0, 1);
    modifier->ModifierSetMatrix(stretch);
    phContactPoint contact;
    float t = modifier->RayCast(phVector(10, 0, 0, 1), phVector(0, 0, 0, 1), contact, nullptr, nullptr, nullptr);
    EXPECT_NEAR(t, (10.0f - 4.0f) / 10.0f, 1e-5f);
    ExpectNear3(contact.m_normal, phVector(1, 0, 0, 0), 1e-5f);
    EXPECT_EQ(contact.m_faceAttribute, 42);
    // The section of the plane y = 0.5 (normal +y): the stretched square.
    phVector points[12];
    int n = modifier->CalculatePlaneIntersection(phVector(0, 1, 0, 0), phVector(0, 0.5f, 0, 1), points);
    ASSERT_EQ(n, 4);
    for (int i = 0; i < n; i++) {
        EXPECT_NEAR(points[i].y, 0.5f, 1e-5f);
        EXPECT_NEAR(std::fabs(points[i].x - 1.0f), 3.0f, 1e-5f);
    }

    // A flattened axis: no volume, no hits, no sections; support still works.
    phMatrix flat = phGetIdentityMatrix();
    flat.m_up = phVector(0, 0, 0, 0);
    modifier->ModifierSetMatrix(flat);
    EXPECT_TRUE(modifier->IsSingular());
    EXPECT_EQ(modifier->GetVolumeScale(), 0.0f);
    EXPECT_EQ(modifier->GetVolume(), 0.0f);
    EXPECT_FLOAT_EQ(modifier->RayCast(phVector(0, 5, 0, 1), phVector(0, -5, 0, 1), contact, nullptr, nullptr, nullptr),
                    1.2f);
    EXPECT_EQ(modifier->CalculatePlaneIntersection(phVector(1, 0, 0, 0), phVector(0, 0, 0, 1), points), 0);
    EXPECT_EQ(modifier->SupportVertex(phVector(0, 1, 0, 0)).y, 0.0f);
}

TEST(NullAndModifier, TheInterfaceMakesEveryShape) {
    WorldHolder world;
    struct Case {
        const char* name;
        DynCollision* shape;
        unsigned char type;
    };
    const float cloud[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<Case> cases = {
        {"cone", DynCreateCone(world, 1, 2, nullptr), phCollision::kCone},
        {"capsule", DynCreateCapsule(world, 0.5f, 3, nullptr), phCollision::kCapsule},
        {"cylinder", DynCreateCylinder(world, 1, 2, nullptr), phCollision::kCylinder},
        {"chamfer cylinder", DynCreateChamferCylinder(world, 1, 0.5f, nullptr), phCollision::kChamferCylinder},
        {"hull", DynCreateConvexHull(world, 4, cloud, 12, nullptr), phCollision::kConvexHull},
        {"null", DynCreateNull(world), phCollision::kNull},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.shape, nullptr) << c.name;
        EXPECT_EQ(phDynCollision(c.shape)->GetTypeCode(), c.type) << c.name;
    }
    // Modifiers over convex shapes only.
    DynCollision* modifier = DynCreateConvexHullModifier(world, cases[4].shape);
    ASSERT_NE(modifier, nullptr);
    EXPECT_EQ(phDynCollision(modifier)->GetTypeCode(), phCollision::kConvexModifier);
    EXPECT_EQ(DynCreateConvexHullModifier(world, cases[5].shape), nullptr);
    const DynCollision* parts[2] = {cases[0].shape, cases[4].shape};
    DynCollision* compound = DynCreateCompoundCollision(world, 2, parts);
    EXPECT_EQ(DynCreateConvexHullModifier(world, compound), nullptr);
    // The user id reaches convex shapes only.
    DynConvexCollisionSetUserID(compound, 5);
    EXPECT_EQ(DynConvexCollisionGetUserID(compound), 0u);
    DynConvexCollisionSetUserID(cases[2].shape, 5);
    EXPECT_EQ(DynConvexCollisionGetUserID(cases[2].shape), 5u);
    // A cylinder's ray through the interface, placed by its offset.
    const float offset[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 10, 0, 1};
    DynCollision* raised = DynCreateCylinder(world, 1, 2, offset);
    const float p0[3] = {0, 14, 0}, p1[3] = {0, 6, 0};
    float normal[3];
    int attribute;
    EXPECT_NEAR(DynCollisionRayCast(raised, p0, p1, normal, &attribute), 3.0f / 8.0f, 1e-5f);
    EXPECT_NEAR(normal[1], 1.0f, 1e-5f);
    DynReleaseCollision(world, raised);
    DynReleaseCollision(world, compound);
    DynReleaseCollision(world, modifier);
    for (const Case& c : cases) DynReleaseCollision(world, c.shape);
}
