// The shape flag byte that the vehicle reads and writes: offset matrix 1,
// chassis 2, tire 4. An offset change touches its own bit only.
#include "collision/phCollisionSphere.h"

#include "ShapeTestSupport.h"

TEST(ShapeFlags, TireChassisAndOffsetShareTheByteWithoutOverlap) {
    ShapeRef<phCollisionSphere> shape(new phCollisionSphere(0, 0.5f, phGetIdentityMatrix()));
    ASSERT_EQ(shape->GetShapeFlags(), 0);
    shape->SetShapeFlags(phCollision::kFlagTire | phCollision::kFlagChassis);
    EXPECT_EQ(shape->GetShapeFlags(), 6);
    EXPECT_EQ(shape->SetOffsetMatrix(RigidMatrix(0, 0, 0, 1, 0, 0)), 7);
    EXPECT_EQ(shape->SetOffsetMatrix(phGetIdentityMatrix()), 6);
    shape->SetShapeFlags(phCollision::kFlagTire);
    EXPECT_EQ(shape->GetShapeFlags(), 4);
}
