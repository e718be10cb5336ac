/*
 * Sets a joint's defaults before attaching it to its bodies, and on removal runs the base cleanup
 * before freeing the object.
 */
#include "joints/phUserConstraint.h"

#include "world/phWorld.h"

phUserConstraint::phUserConstraint(phWorld* world, phBody* body0, phBody* body1, int userKind) {
    Init();
    m_maxRows = 6;
    m_collisionEnabled = 0;
    m_typeId = static_cast<unsigned short>(kUser + userKind);
    phWorldAttachJoint(world, this, body0, body1);
}

void phUserConstraint::Remove(phWorld* world) {
    phBilateralConstraint::Remove(world);
    delete this;
}
