// The game's own joints over the physics engine's user joint: a base that
// owns one user joint and hands its row callback to a virtual, and the dry
// rolling friction that brings a rolling ball to rest instead of letting it
// roll for ever.
//
// Either side can end the pair: deleting the object destroys its joint, and
// the engine destroying the joint (with its body or its world) deletes the
// object. Each happens once.
#ifndef ZIBRO_GAME_CUSTOM_JOINTS_H
#define ZIBRO_GAME_CUSTOM_JOINTS_H

#include "Dyn.h"

class DynCustomJoint {
public:
    // A user joint of at most maxRows rows between the child and the parent
    // (null: the world), in the child's world.
    DynCustomJoint(int maxRows, const DynBody* child, const DynBody* parent);
    virtual ~DynCustomJoint();

    // Adds this step's rows to the joint (once per physics sub-step).
    virtual void SubmitConstraints() = 0;

    int m_maxRows;
    const DynBody* m_child;
    const DynBody* m_parent;
    const DynJoint* m_joint;
    const DynWorld* m_world;

private:
    static void SubmitCallback(const DynJoint* joint);
    static void DestroyCallback(const DynJoint* joint);

    DynCustomJoint(const DynCustomJoint&) = delete;
    DynCustomJoint& operator=(const DynCustomJoint&) = delete;
};

// A torque of bounded size against the child's spin. Above a spin of 0.1
// radians per second one angular row asks the solver to stop the spin
// within the step with no more than the friction torque times the
// coefficient; below it the spin is cut to a fifth each step.
class CustomDryRollingFriction : public DynCustomJoint {
public:
    // The friction torque is radiusFactor times the child's first principal
    // inertia.
    CustomDryRollingFriction(const DynBody* child, float radiusFactor, float coefficient);
    ~CustomDryRollingFriction() override {}

    void SubmitConstraints() override;

    float m_coefficient;
    float m_frictionTorque;
};

#endif
