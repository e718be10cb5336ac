// What the stages of the constraint-force solver share: the row-bound
// preset and a few small helpers over the block's arrays.
#ifndef PH_WORLD_SOLVER_INTERNAL_H
#define PH_WORLD_SOLVER_INTERNAL_H

#include "contacts/phContact.h"
#include "core/phConstraint.h"
#include "core/phVector.h"
#include "world/phBody.h"
#include "world/phSystemMatrixParam.h"

#include <cstddef>
#include <cstring>

namespace phSolverDetail {

// The row-bound preset: no bounds to speak of, a plain row.
constexpr float kUnbounded = 1.0e15f;

// How many rows ahead the write-back asks for a row's force record.
constexpr int kRecordsAhead = 16;

inline float Dot3(const phVector& a, const phVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline phVector Lanes3(const phVector& v) { return phVector(v.x, v.y, v.z, 0.0f); }

template <class T>
void CopyPrefix(T* to, const T* from, int count) {
    if (count > 0 && to != from)
        std::memcpy(static_cast<void*>(to), static_cast<const void*>(from),
                    sizeof(T) * static_cast<std::size_t>(count));
}

// A joint whose rows GatherRows writes in place: a contact whose points
// are all there and fit the joint row block.
inline bool InPlace(const phConstraint* joint) {
    if (joint->m_typeId != phConstraint::kContact) return false;
    const phContact* contact = static_cast<const phContact*>(joint);
    return contact->m_rowCount <= phJointRowParams::kMaxRows / 3 && contact->GetCount() >= contact->m_rowCount;
}

template <class T>
inline void SwapIn(T* a, int i, int j) {
    T t = a[i];
    a[i] = a[j];
    a[j] = t;
}

}  // namespace phSolverDetail

inline void phSolverBlock::LoadSlotMotion(int slot) {
    const phBody* body = m_bodies[slot];
    phSolverSlotMotion& motion = m_slotMotion[slot];
    motion.m_accel = phVector(body->m_accel.x, body->m_accel.y, body->m_accel.z, body->m_invMass.w);
    motion.m_alpha = body->m_alpha;
    const phMatrix& I = m_invInertia[slot];
    for (int c = 0; c < 3; c++)
        motion.m_inertiaColumns[c] = phVector(I.m_front[c], I.m_up[c], I.m_right[c], I.m_posit[c]);
}

#endif
