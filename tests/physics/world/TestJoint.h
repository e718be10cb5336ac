// A joint of the tests' own, linked into a world like any joint: its rows
// come from a function the test picks (none, a ball joint made of three
// linear rows, ...). It lives in engine memory and goes when the world lets
// it go.
#ifndef TESTS_PHYSICS_WORLD_TEST_JOINT_H
#define TESTS_PHYSICS_WORLD_TEST_JOINT_H

#include "core/phConstraint.h"
#include "world/DynWorld.h"
#include "world/phBody.h"

class TestJoint : public phConstraint {
public:
    typedef int (*RowBuilder)(TestJoint& joint, phJointRowParams& params);

    explicit TestJoint(RowBuilder builder = nullptr) : m_builder(builder) {
        Init();
        m_typeId = kUser;
        m_maxRows = 6;
        for (float& f : m_force) f = 0.0f;
    }
    void SetDestructorCallback(phConstraintDestructorCallback) override {}
    void Remove(phWorld*) override { delete this; }
    int BuildJacobianRows(phJointRowParams& params) override {
        m_builds++;
        return m_builder ? m_builder(*this, params) : 0;
    }

    // Linked between the two bodies (body 1 null: the world) in `world`.
    static TestJoint* Attach(const DynWorld* world, phBody* body0, phBody* body1, RowBuilder builder = nullptr) {
        auto* joint = new TestJoint(builder);
        phWorldAttachJoint(phDynWorld(world), joint, body0, body1);
        return joint;
    }

    RowBuilder m_builder;
    int m_builds = 0;
    phVector m_local0 = phVector(0.0f, 0.0f, 0.0f, 1.0f);  // the anchor in body 0's frame
    phVector m_local1 = phVector(0.0f, 0.0f, 0.0f, 1.0f);  // in body 1's frame, or global without body 1
    float m_force[phJointRowParams::kMaxRows];
};

// A ball joint: three linear rows holding body 0's anchor on body 1's (or
// on the global point).
inline int BallRows(TestJoint& joint, phJointRowParams& params) {
    const phVector p0 = joint.m_body0->m_matrix.TransformVector(joint.m_local0);
    const phVector p1 = joint.m_body1 ? joint.m_body1->m_matrix.TransformVector(joint.m_local1) : joint.m_local1;
    phConstraint::phPointParam param;
    joint.FillPointParam(param, 1.0f, p0, p1);
    const phVector axes[3] = {phVector(1.0f, 0.0f, 0.0f, 0.0f), phVector(0.0f, 1.0f, 0.0f, 0.0f),
                              phVector(0.0f, 0.0f, 1.0f, 0.0f)};
    for (int i = 0; i < 3; i++) joint.SetLinearRow(i, params, axes[i], param, &joint.m_force[i]);
    return 3;
}

#endif
