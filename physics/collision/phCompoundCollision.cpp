/*
 * Answers each shape query by looping over the convex children and combining what they return.
 * Per-child data sits in three parallel arrays, so slot i means the same child in each, and adding
 * or removing a child keeps the used slots packed at the front. CalcAABB refreshes the cached
 * world matrices and boxes, and CalculateVolumeBelowPlane reads those matrices, so a box query for
 * the body's current placement has to come first. RayCast needs no such call, since it works from
 * the children's own offsets. Volume and inertia are plain sums, so where children overlap the
 * shared space counts once for each.
 */
#include "collision/phCompoundCollision.h"

#include "collision/phContactPoint.h"
#include "collision/phConvexMassData.h"
#include "contacts/phWorldCollision.h"
#include "world/phBody.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// The count starts at zero and rises only as AddCollision accepts a child, so refused entries
// leave spare slots: four entries with one null give a count of 3 and a capacity of 4.
phCompoundCollision::phCompoundCollision(int count, phCollision* const children[], phWorld* world)
    : phCollision(0, phGetIdentityMatrix(), kCompound),
      m_count(0),
      m_capacity(0),
      m_boxes(nullptr),
      m_world(world),
      m_children(nullptr),
      m_matrices(nullptr) {
    if (count > 0) Reallocate(count);
    for (int i = 0; i < count; i++) AddCollision(children[i]);
}

// The child pointers lie inside the block, so the releases must come before the free. Freeing
// m_matrices also frees the boxes and the pointer array.
phCompoundCollision::~phCompoundCollision() {
    for (int i = 0; i < m_count; i++) phWorldReleaseCollision(m_world, m_children[i]);
    phFree(m_matrices);
}

// CalculateInertia casts children to phConvexCollision without a check and relies on this test
// having admitted them.
bool phCompoundCollision::IsValidChild(const phCollision* shape) {
    return shape && shape->IsType(phConvexCollision::kTypeId);
}

// The capacity must be at least m_count, as the copies below do not check it. The block moves, so
// references and pointers got earlier from GetChildMatrix or GetChildBox do not survive a call.
void phCompoundCollision::Reallocate(int capacity) {
    // One block: the matrices, then two box corners per slot, then the
    // child pointers.
    const std::size_t matrixBytes = sizeof(phMatrix) * static_cast<std::size_t>(capacity);
    const std::size_t boxBytes = 2 * sizeof(phVector) * static_cast<std::size_t>(capacity);
    const std::size_t childBytes = sizeof(phCollision*) * static_cast<std::size_t>(capacity);
    unsigned char* block = static_cast<unsigned char*>(phMalloc(matrixBytes + boxBytes + childBytes));
    phMatrix* matrices = reinterpret_cast<phMatrix*>(block);
    phVector* boxes = reinterpret_cast<phVector*>(block + matrixBytes);
    phCollision** children = reinterpret_cast<phCollision**>(block + matrixBytes + boxBytes);
    if (m_count) {
        std::memcpy(static_cast<void*>(matrices), m_matrices, sizeof(phMatrix) * static_cast<std::size_t>(m_count));
        std::memcpy(static_cast<void*>(boxes), m_boxes, 2 * sizeof(phVector) * static_cast<std::size_t>(m_count));
        std::memcpy(static_cast<void*>(children), m_children, sizeof(phCollision*) * static_cast<std::size_t>(m_count));
    }
    phFree(m_matrices);
    m_matrices = matrices;
    m_boxes = boxes;
    m_children = children;
    m_capacity = capacity;
}

void phCompoundCollision::AddCollision(phCollision* child) {
    if (!IsValidChild(child)) {
        std::fprintf(stderr, "Compound collision: a child that is not a convex shape is left out\n");
        return;
    }
    if (m_count == m_capacity) Reallocate(m_capacity > 0 ? 2 * m_capacity : 1);
    // One reference per slot: a child added twice is counted twice, and each removal gives back
    // one.
    child->AddRef();
    m_children[m_count] = child;
    // Until the first box query the child sits at its offset.
    m_matrices[m_count] = child->GetOffsetMatrix();
    const phVector& p = m_matrices[m_count].m_posit;
    m_boxes[2 * m_count] = m_boxes[2 * m_count + 1] = phVector(p.x, p.y, p.z, 1.0f);
    m_count++;
}

void phCompoundCollision::RemoveCollision(phCollision* child) {
    for (int i = 0; i < m_count; i++) {
        if (m_children[i] != child) continue;
        phWorldReleaseCollision(m_world, child);
        // Matrix and box move together with the pointer, so the cache still fits the moved child.
        // Child indices do change: removing B from A, B, C, D leaves A, D, C.
        const int last = m_count - 1;
        m_children[i] = m_children[last];
        m_matrices[i] = m_matrices[last];
        m_boxes[2 * i] = m_boxes[2 * last];
        m_boxes[2 * i + 1] = m_boxes[2 * last + 1];
        m_count--;
        return;
    }
}

void phCompoundCollision::CalcAABB(const phMatrix& matrix, phVector& p0, phVector& p1) const {
    // Starting from the origin means an empty compound yields a box of no size there. With the
    // origin at x = 10 and one child spanning 12 to 14, the result spans 10 to 14.
    p0 = phVector(matrix.m_posit.x, matrix.m_posit.y, matrix.m_posit.z, matrix.m_posit.w);
    p1 = p0;
    for (int i = 0; i < m_count; i++) {
        // The offset is applied first and the body matrix second. The method is const, yet it
        // writes the cache through the member pointers.
        m_matrices[i] = m_children[i]->GetOffsetMatrix() * matrix;
        m_children[i]->CalcAABB(m_matrices[i], m_boxes[2 * i], m_boxes[2 * i + 1]);
        for (int a = 0; a < 3; a++) {
            p0[a] = std::fmin(p0[a], m_boxes[2 * i][a]);
            p1[a] = std::fmax(p1[a], m_boxes[2 * i + 1][a]);
        }
    }
}

void phCompoundCollision::DebugCollision(const phBody& body, DynCollisionIterator callback) const {
    // Callbacks that ask the body for its collision see the child.
    phBody& lent = const_cast<phBody&>(body);
    phCollision* own = lent.m_collision;
    for (int i = 0; i < m_count; i++) {
        lent.m_collision = m_children[i];
        m_children[i]->DebugCollision(body, callback);
    }
    // The body's collision pointer is swapped for the whole loop, so nothing else should read it
    // until it is put back here.
    lent.m_collision = own;
}

float phCompoundCollision::RayCast(const phVector& p0, const phVector& p1, phContactPoint& contact,
                                   DynWorldRayPrefilterCallback prefilter, const phBody* body, void* userData) const {
    // Accepted hits end at 1, so a returned 1.2 means that no child was hit.
    float best = 1.2f;
    for (int i = 0; i < m_count; i++) {
        // The filter is asked once per child but is handed the compound; the child then gets a
        // null filter so that it does not ask again.
        if (prefilter &&
            !prefilter(body ? body->GetHandle() : nullptr, reinterpret_cast<const DynCollision*>(this), userData))
            continue;
        const phMatrix& offset = m_children[i]->GetOffsetMatrix();
        // Each child writes to a copy, so a miss or a farther hit cannot spoil the best contact so
        // far. Both ray ends go through the same offset, which keeps t comparable between
        // children. With hits at 0.6, 0.4 and 0.4 the second child wins, as a tie keeps the
        // earlier one.
        phContactPoint scratch = contact;
        float t = m_children[i]->RayCast(offset.UntransformVector(p0), offset.UntransformVector(p1), scratch, nullptr,
                                         body, userData);
        // A hit past the segment's end (a curved child may report one) is
        // no hit.
        if (t < best && t >= 0.0f && t <= 1.0f) {
            best = t;
            contact = scratch;
            contact.m_normal = offset.RotateVector(scratch.m_normal);
            contact.m_normal.w = 1.0f;
        }
    }
    return best;
}

float phCompoundCollision::GetVolume() const {
    float volume = 0.0f;
    for (int i = 0; i < m_count; i++) volume += m_children[i]->GetVolume();
    return volume;
}

// Raw integrals are added and converted once at the end, because inertias already taken about each
// child's own centre could not simply be summed. The cross terms are not used.
void phCompoundCollision::CalculateInertia(phVector& inertia, phVector& origin) const {
    float volume = 0.0f;
    phVector sums(0.0f, 0.0f, 0.0f, 0.0f), moments(0.0f, 0.0f, 0.0f, 0.0f);
    for (int i = 0; i < m_count; i++) {
        phVector childSums, childCross, childMoments;
        volume += static_cast<const phConvexCollision*>(m_children[i])
                      ->ConvexMassProperties(childSums, childCross, childMoments);
        sums += childSums;
        moments += childMoments;
    }
    phInertiaFromMassSums(volume, sums, moments, inertia, origin);
}

phVector phCompoundCollision::CalculateVolumeBelowPlane(const phMatrix&, DynGetBuoyancyPlane planeCallback,
                                                        void* context) const {
    phVector sum(0.0f, 0.0f, 0.0f, 0.0f);
    float volume = 0.0f;
    for (int i = 0; i < m_count; i++) {
        phVector part = m_children[i]->CalculateVolumeBelowPlane(m_matrices[i], planeCallback, context);
        // Each part carries its centre in x, y, z and its volume in w, so centres are weighted by
        // volume: y = 1 with volume 2 and y = 4 with volume 1 give 6 / 3 = 2.
        sum += part.Scale(part.w);
        volume += part.w;
    }
    // The small term keeps the division finite when no child has any volume below the plane.
    const float k = 1.0f / (1.0e-6f + volume);
    return phVector(sum.x * k, sum.y * k, sum.z * k, volume);
}
