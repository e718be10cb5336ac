// phContactPoint: one raw contact between two bodies, as the narrow phase
// and the shapes' ray casts write it. The material record that a contact
// joint keeps per point has the same fields, in its own order.
#ifndef PH_COLLISION_CONTACT_POINT_H
#define PH_COLLISION_CONTACT_POINT_H

#include "core/phVector.h"

class phBody;
class phCollision;

struct phContactPoint {
    phVector m_point;        // world space
    phVector m_normal;       // unit, w = 1; points from body 1 towards body 0
    phVector m_localPoint0;  // the point in body 0's frame (filled by the contact update)
    phVector m_localPoint1;  // the same in body 1's frame
    phBody* m_body0;
    phBody* m_body1;
    const phCollision* m_collision0;
    const phCollision* m_collision1;
    // A mesh face's attribute (sign-extended), or a shape's user id in the
    // low word for ray hits; 0 for convex-convex contacts.
    long long m_faceAttribute;
    float m_penetration;  // never negative
};

#endif
