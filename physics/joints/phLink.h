// phLink: one half of a joint's link. A joint between body 0 and body 1 owns
// two halves (A on body 0, B on body 1 or null); the halves around one body
// are visited by link = link->m_twin->m_next from the body's first link, in
// the order in which the joints were attached.
#ifndef PH_JOINTS_LINK_H
#define PH_JOINTS_LINK_H

class phBody;
class phConstraint;

class phLink {
public:
    phLink* m_twin;
    phLink* m_next;
    phLink* m_prev;         // x.next == y exactly when y.prev == x
    phBody* m_body;         // null for the second half of a one-body joint
    phConstraint* m_joint;  // null once the joint is unlinked
};

#endif
