// The walk over the bodies that joints join to a body, directly or through
// other bodies: the pair pass asks it which bodies joints keep apart, the
// world which bodies move with a body set in place.
#ifndef PH_CONTACTS_JOINED_BODIES_H
#define PH_CONTACTS_JOINED_BODIES_H

#include "core/phScratch.h"
#include "world/phWorld.h"

// Lists in out (up to capacity) every body that bilateral joints join `body`
// to, depth first from its first link, and returns how many it listed. A
// body for which joins(body) is false is neither listed nor walked through.
// Only a joint marks the body it reaches: one met first through a contact
// (a chain's links touching each other) may still be joined further along.
// The marks (phWorld::kVisitMark in the step stamp) are cleared by the same
// walk again before it returns.
template <typename Joins>
inline int phWalkJoinedBodies(phBody* body, phBody** out, int capacity, Joins joins) {
    if (!body->m_firstLink) return 0;
    const long long mark = phWorld::kVisitMark;
    phLocalStack<phLink*, 2048> stack;
    int count = 0;
    for (const bool marking : {true, false}) {
        if (marking)
            body->m_stepStamp |= mark;
        else
            body->m_stepStamp &= ~mark;
        stack.Push(body->m_firstLink);
        while (!stack.IsEmpty()) {
            phLink* start = stack.Pop();
            phLink* link = start;
            do {
                phBody* other = link->m_twin->m_body;
                if (other && ((other->m_stepStamp & mark) != 0) != marking && link->m_joint->IsBilateral() &&
                    joins(other)) {
                    if (marking) {
                        if (count < capacity) out[count++] = other;
                        other->m_stepStamp |= mark;
                    } else {
                        other->m_stepStamp &= ~mark;
                    }
                    stack.Push(link->m_twin);
                }
                link = link->m_twin->m_next;
            } while (link != start);
        }
    }
    return count;
}

#endif
