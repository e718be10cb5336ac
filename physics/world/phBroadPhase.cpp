#include "world/phBroadPhase.h"

#include "collision/phCollision.h"
#include "collision/phCollisionNull.h"
#include "contacts/phWorldContactPair.h"
#include "core/phGeometry.h"
#include "joints/phVehicleConstraint.h"
#include "world/phWorld.h"

#include <algorithm>
#include <cmath>

// ---- cells ---------------------------------------------------------------------

void phBroadPhaseCell::Reset(phWorld* world, unsigned nullTypeId, float x, float y, float z, float size, int level,
                             phBroadPhaseCell* parent) {
    m_origin[0] = x;
    m_origin[1] = y;
    m_origin[2] = z;
    m_size = size;
    m_level = static_cast<unsigned short>(level);
    m_bodyCount = 0;
    m_childCount = 0;
    m_sortAxis = 65535;
    m_updateCount = 0;
    m_nullTypeId = nullTypeId;
    m_axisStamp = 0;
    for (SortedList& list : m_lists) {
        list.m_sum = 0.0;
        list.m_sumSquares = 0.0;
    }
    m_world = world;
    m_parent = parent;
    for (phBroadPhaseCell*& child : m_children) child = nullptr;
}

namespace {

// Whether the body's box reaches over the cell's square (x and z; the cell
// spans all of y). Bodies filed in a cell lie inside its square, so a body
// that does not reach over it cannot overlap any of them.
inline bool ReachesOverSquare(const phBody* body, const phBroadPhaseCell* cell) {
    return body->m_maxAABB.x > cell->m_origin[0] && body->m_minAABB.x < cell->m_origin[0] + cell->m_size &&
           body->m_maxAABB.z > cell->m_origin[2] && body->m_minAABB.z < cell->m_origin[2] + cell->m_size;
}

inline float Key(const phSortList::phListNode* node) { return node->GetInfo().m_key; }

// Moves a node whose key changed until its list is ascending again (after
// equal keys when it moves back).
void Reposition(phSortList& list, phSortList::phListNode* node) {
    float key = Key(node);
    phSortList::phListNode* next = node->GetNext();
    if (next && Key(next) < key) {
        while (next->GetNext() && Key(next->GetNext()) < key) next = next->GetNext();
        list.Unlink(node);
        list.InsertNodeAfter(next, node);
        return;
    }
    phSortList::phListNode* prev = node->GetPrev();
    if (prev && Key(prev) > key) {
        while (prev->GetPrev() && Key(prev->GetPrev()) > key) prev = prev->GetPrev();
        list.Unlink(node);
        list.InsertNodeAfter(prev->GetPrev(), node);
    }
}

}  // namespace

// ---- construction and world box ---------------------------------------------------

phBroadPhase::phBroadPhase()
    : m_minBox(-1000.0f, -1000.0f, -1000.0f, 1.0f),
      m_maxBox(1000.0f, 1000.0f, 1000.0f, 1.0f),
      m_nullTypeId(phCollisionNull::kTypeId),
      m_worldSide(0.0f),
      m_world(nullptr),
      m_root(nullptr),
      m_freeCells(nullptr),
      m_stepCounter(1),
      m_movedThreshold(1),
      m_pairHandler(phWorldContactPair),
      m_inPairPass(false),
      m_castDepth(0),
      m_activeSnapshot(nullptr, 0),
      m_entryScratch(nullptr, 0),
      m_viewScratch(nullptr, 0) {
    void* memory = phMalloc(sizeof(phList<phBroadPhaseCell*>));
    m_freeCells = new (memory) phList<phBroadPhaseCell*>();
}

phBroadPhase::~phBroadPhase() {
    // Bodies still filed give their cells back first.
    phGrowableStack<phBroadPhaseCell*> stack(nullptr, 0);
    if (m_root) stack.Push(m_root);
    while (!stack.IsEmpty()) {
        phBroadPhaseCell* cell = stack.Pop();
        for (phBroadPhaseCell* child : cell->m_children)
            if (child) stack.Push(child);
        cell->~phBroadPhaseCell();
        phBroadPhaseCell::operator delete(cell);
    }
    m_root = nullptr;
    while (phList<phBroadPhaseCell*>::phListNode* node = m_freeCells->GetFirst()) {
        phBroadPhaseCell* cell = node->GetInfo();
        m_freeCells->Remove(node);
        cell->~phBroadPhaseCell();
        phBroadPhaseCell::operator delete(cell);
    }
    m_freeCells->~phList<phBroadPhaseCell*>();
    phFree(m_freeCells);
}

int phBroadPhase::GetFreeCellCount() const { return m_freeCells->GetCount(); }

void phBroadPhase::BroadPhaseInit(phWorld* world) {
    m_world = world;
    m_nullTypeId = phCollisionNull::kTypeId;
    m_stepCounter = 1;
    m_movedThreshold = 1;
    phVector minBox = m_minBox, maxBox = m_maxBox;
    BroadPhaseSetWorldSize(minBox, maxBox);
}

phBroadPhaseCell* phBroadPhase::NewCell(float x, float y, float z, float size, int level, phBroadPhaseCell* parent) {
    phBroadPhaseCell* cell;
    if (phList<phBroadPhaseCell*>::phListNode* node = m_freeCells->GetFirst()) {
        cell = node->GetInfo();
        m_freeCells->Remove(node);
    } else {
        cell = new phBroadPhaseCell();
    }
    cell->Reset(m_world, m_nullTypeId, x, y, z, size, level, parent);
    return cell;
}

void phBroadPhase::FreeCell(phBroadPhaseCell* cell) { m_freeCells->Addtop(cell); }

void phBroadPhase::BroadPhaseSetWorldSize(const phVector& minBox, const phVector& maxBox) {
    m_stepCounter = 1;
    m_movedThreshold = 1;
    m_minBox = phVector(minBox.x, minBox.y, minBox.z, 1.0f);
    m_maxBox = phVector(maxBox.x, maxBox.y, maxBox.z, 1.0f);
    // The root's corner on a 1/512 grid; the world is square in x and z.
    float x0 = std::floor(minBox.x * 512.0f) * 0.001953125f;
    float y0 = std::floor(minBox.y * 512.0f) * 0.001953125f;
    float z0 = std::floor(minBox.z * 512.0f) * 0.001953125f;
    m_worldSide = std::ceil(std::max(maxBox.x - minBox.x, maxBox.z - minBox.z));
    m_minBox.x = x0;
    m_minBox.z = z0;
    m_maxBox.x = x0 + m_worldSide;
    m_maxBox.z = z0 + m_worldSide;
    if (!m_world) return;

    for (phBodyTree::phTreeNode* node = m_world->m_bodyTree.Minimum(); node; node = node->Next())
        BroadPhaseRemoveBody(node->GetInfo());
    // Filing a body may report it as outside the world, and the report may
    // destroy, create or move bodies: walk the bodies as they stood, and
    // skip those destroyed meanwhile and those already filed again.
    struct Filed {
        phBody* m_body;
        int m_bodyId;
    };
    phGrowableStack<Filed> bodies(nullptr, 0);
    bodies.Reserve(m_world->m_bodyCount);
    for (phBodyTree::phTreeNode* node = m_world->m_bodyTree.Minimum(); node; node = node->Next())
        bodies.Push(Filed{node->GetInfo(), node->GetInfo()->m_bodyId});
    for (int i = 0; i < bodies.GetCount(); i++) {
        phBody* body = bodies[i].m_body;
        if (!m_world->m_bodyTree.Find(body) || body->m_bodyId != bodies[i].m_bodyId || body->m_broadPhaseCell) continue;
        if (!m_root) m_root = NewCell(x0, y0, z0, m_worldSide, 0, nullptr);
        FileBody(m_root, body);
        body->SetMatrix(body->m_matrix);
    }
}

// ---- filing bodies ---------------------------------------------------------------

void phBroadPhase::FileBody(phBroadPhaseCell* cell, phBody* body) {
    for (int axis = 0; axis < 3; axis++) {
        phBroadPhaseCell::SortedList& sorted = cell->m_lists[axis];
        float key = body->m_minAABB[axis];
        phSortList::phListNode* node = sorted.m_list.Append(phSortArrayEntry{body, key});
        Reposition(sorted.m_list, node);
        sorted.m_sum += key;
        sorted.m_sumSquares += static_cast<double>(key) * key;
        body->m_sortNode[axis] = node;
    }
    cell->m_bodyCount++;
    cell->m_updateCount++;
    body->m_broadPhaseCell = cell;
}

void phBroadPhase::BroadPhaseAddBody(phBody* body) {
    if (!m_root) m_root = NewCell(m_minBox.x, m_minBox.y, m_minBox.z, m_worldSide, 0, nullptr);
    FileBody(m_root, body);
}

void phBroadPhase::RemoveBody(phBody* body, phBroadPhaseCell* keep) {
    if (body->m_movedNode) {
        m_movedList.Remove(body->m_movedNode);
        body->m_movedNode = nullptr;
    }
    if (body->m_flags & phBody::kRefileDeferred) {
        body->m_flags &= static_cast<unsigned char>(~phBody::kRefileDeferred);
        for (phBodyList::phListNode* node = m_deferredRefile.GetFirst(); node; node = node->GetNext())
            if (node->GetInfo() == body) {
                m_deferredRefile.Remove(node);
                break;
            }
    }
    phBroadPhaseCell* cell = body->m_broadPhaseCell;
    if (cell) {
        for (int axis = 0; axis < 3; axis++) {
            phBroadPhaseCell::SortedList& sorted = cell->m_lists[axis];
            float key = Key(body->m_sortNode[axis]);
            sorted.m_sum -= key;
            sorted.m_sumSquares -= static_cast<double>(key) * key;
            sorted.m_list.Remove(body->m_sortNode[axis]);
            body->m_sortNode[axis] = nullptr;
        }
        cell->m_bodyCount--;
        cell->m_updateCount++;
        body->m_broadPhaseCell = nullptr;
        // Cells left with neither bodies nor children go to the free list.
        while (cell && cell != keep && cell->m_bodyCount == 0 && cell->m_childCount == 0) {
            phBroadPhaseCell* parent = cell->m_parent;
            if (parent) {
                for (phBroadPhaseCell*& child : parent->m_children)
                    if (child == cell) child = nullptr;
                parent->m_childCount--;
            } else {
                m_root = nullptr;
            }
            FreeCell(cell);
            cell = parent;
        }
    }
    body->m_pairStamp = 0;
}

void phBroadPhase::BroadPhaseRemoveBody(phBody* body) { RemoveBody(body, nullptr); }

phBroadPhaseCell* phBroadPhase::FindCell(const phBody* body) {
    const phVector& lo = body->m_minAABB;
    const phVector& hi = body->m_maxAABB;
    // The descent from the root agrees with the descent from any cell whose
    // square holds the box (that square lies within one half of each of its
    // ancestors): start from the body's cell, or the nearest ancestor that
    // still holds the box.
    phBroadPhaseCell* cell = body->m_broadPhaseCell ? body->m_broadPhaseCell : m_root;
    while (cell->m_parent && !(lo.x >= cell->m_origin[0] && hi.x <= cell->m_origin[0] + cell->m_size &&
                               lo.z >= cell->m_origin[2] && hi.z <= cell->m_origin[2] + cell->m_size))
        cell = cell->m_parent;
    while (cell->m_level < phBroadPhaseCell::kMaxLevel) {
        float x0 = cell->m_origin[0], z0 = cell->m_origin[2], size = cell->m_size;
        if (!(lo.x >= x0 && hi.x <= x0 + size && lo.z >= z0 && hi.z <= z0 + size)) break;
        float h = size * 0.5f;
        int q = 0;
        if (lo.x > x0 + h)
            q |= 1;
        else if (!(x0 + h > hi.x))
            break;  // crosses the midline in x
        if (lo.z > z0 + h)
            q |= 2;
        else if (!(z0 + h > hi.z))
            break;  // crosses the midline in z
        phBroadPhaseCell* child = cell->m_children[q];
        if (!child) {
            child = NewCell(x0 + ((q & 1) ? h : 0.0f), cell->m_origin[1], z0 + ((q & 2) ? h : 0.0f), h,
                            cell->m_level + 1, cell);
            cell->m_children[q] = child;
            cell->m_childCount++;
        }
        cell = child;
    }
    return cell;
}

void phBroadPhase::BroadPhaseUpdateBody(phBody* body) {
    if (m_inPairPass || m_castDepth > 0) {
        // The pass or a ray cast may be walking this body's lists: re-file it
        // afterwards.
        if (!(body->m_flags & phBody::kRefileDeferred)) {
            body->m_flags |= phBody::kRefileDeferred;
            m_deferredRefile.Append(body);
        }
        return;
    }
    // A body waiting to be filed again after a world box change may be moved
    // by a report before any cell exists.
    if (!m_root) m_root = NewCell(m_minBox.x, m_minBox.y, m_minBox.z, m_worldSide, 0, nullptr);
    phBroadPhaseCell* target = FindCell(body);
    if (target == body->m_broadPhaseCell) {
        target->m_updateCount++;
        for (int axis = 0; axis < 3; axis++) {
            phBroadPhaseCell::SortedList& sorted = target->m_lists[axis];
            phSortList::phListNode* node = body->m_sortNode[axis];
            float oldKey = Key(node);
            float key = body->m_minAABB[axis];
            if (key == oldKey) continue;
            sorted.m_sum += static_cast<double>(key) - oldKey;
            sorted.m_sumSquares += static_cast<double>(key) * key - static_cast<double>(oldKey) * oldKey;
            node->GetInfo().m_key = key;
            Reposition(sorted.m_list, node);
        }
    } else {
        RemoveBody(body, target);
        FileBody(target, body);
    }

    if (m_movedList.GetCount() < 2 * m_movedThreshold && !body->m_movedNode)
        body->m_movedNode = m_movedList.Append(body);

    if (!phOverlapTest(body->m_minAABB, body->m_maxAABB, m_minBox, m_maxBox)) LeaveWorld(body);
}

void phBroadPhase::LeaveWorld(phBody* body) {
    const unsigned char kept = body->m_flags & (phBody::kActive | phBody::kAutoFreeze);
    if (body->m_activeNode) {
        m_world->m_activeBodies.Remove(body->m_activeNode);
        body->m_activeNode = nullptr;
    }
    if ((body->m_flags & phBody::kActive) && body->m_activationCallback)
        body->m_activationCallback(body->GetHandle(), 0);
    body->m_flags &= static_cast<unsigned char>(~(phBody::kActive | phBody::kAutoFreeze));
    if (m_world->m_leaveWorldCallback) {
        m_world->m_leaveWorldCallback(body->GetHandle());
        // The callback may have put the body back inside.
        if (phOverlapTest(body->m_minAABB, body->m_maxAABB, m_minBox, m_maxBox)) {
            body->m_flags |= kept;
            if (!body->m_activeNode) {
                bool existed;
                body->m_activeNode = m_world->m_activeBodies.Insert(body, body->m_bodyId, existed);
            }
        }
    }
}

// ---- the step's pass ------------------------------------------------------------------

void phBroadPhase::BroadPhaseForcePass() {
    phWorld* world = m_world;
    long long stamp = ++world->m_stepMark;
    // The active set as it stands: callbacks may take bodies out of it (a
    // body that leaves the world) while the pass runs.
    m_activeSnapshot.Clear();
    m_activeSnapshot.Reserve(world->m_activeBodies.GetCount());
    for (phActiveBodyTree::phTreeNode* node = world->m_activeBodies.Minimum(); node; node = node->Next())
        m_activeSnapshot.Push(node->GetInfo());

    int capacity = phWorldGetSolverMemorySize() / static_cast<int>(sizeof(phBody*));
    phGrowableStack<phBody*> stack(static_cast<phBody**>(world->m_solverMemory), capacity);
    for (int i = 0; i < m_activeSnapshot.GetCount(); i++) {
        phBody* root = m_activeSnapshot[i];
        if (!root->m_activeNode || root->IsStatic() || root->m_stepStamp >= stamp) continue;
        root->m_stepStamp = stamp;
        stack.Push(root);
        while (!stack.IsEmpty()) {
            phBody* body = stack.Pop();
            body->m_accel = phVector(0.0f, 0.0f, 0.0f, 0.0f);
            body->m_alpha = phVector(0.0f, 0.0f, 0.0f, 0.0f);
            if (body->m_forceAndTorqueCallback) body->m_forceAndTorqueCallback(body->GetHandle());
            body->m_appliedForce = body->m_accel;
            body->m_appliedTorque = body->m_alpha;
            body->UpdateCollisionMatrix(world->m_timeStep);
            if (phLink* first = body->m_firstLink) {
                phLink* link = first;
                do {
                    phBody* other = link->m_twin->m_body;
                    if (other && other->m_stepStamp < stamp) {
                        other->m_stepStamp = stamp;
                        if (!other->IsStatic()) stack.Push(other);
                    }
                    link = link->m_twin->m_next;
                } while (link != first);
            }
        }
    }
}

void phBroadPhase::BroadPhaseUpdate() {
    m_stepCounter++;
    BroadPhaseForcePass();

    m_inPairPass = true;
    if (m_movedList.GetCount() <= m_movedThreshold)
        IncrementalPass();
    else
        FullPass();
    m_inPairPass = false;

    while (phBodyList::phListNode* node = m_movedList.GetFirst()) {
        node->GetInfo()->m_movedNode = nullptr;
        m_movedList.Remove(node);
    }
    // Bodies moved by the pair pass's callbacks are filed now (and queued as
    // moved for the next step).
    RefileDeferred();

    int bits = 0;
    for (unsigned n = static_cast<unsigned>(m_world->m_bodyCount); n; n >>= 1) bits++;
    m_movedThreshold = m_world->m_bodyCount > 0 ? 2 * (1 + bits) : 2;

    phVehicleConstraint::CollectAllTireContacts(m_world->m_vehicleContactBodies);
}

void phBroadPhase::RefileDeferred() {
    while (phBodyList::phListNode* node = m_deferredRefile.GetFirst()) {
        phBody* body = node->GetInfo();
        m_deferredRefile.Remove(node);
        body->m_flags &= static_cast<unsigned char>(~phBody::kRefileDeferred);
        if (body->m_broadPhaseCell) BroadPhaseUpdateBody(body);
    }
}

void phBroadPhase::ChooseAxis(phBroadPhaseCell* cell) {
    if (cell->m_updateCount > 10000) {
        for (phBroadPhaseCell::SortedList& sorted : cell->m_lists) {
            sorted.m_sum = 0.0;
            sorted.m_sumSquares = 0.0;
            for (phSortList::phListNode* node = sorted.m_list.GetFirst(); node; node = node->GetNext()) {
                double key = Key(node);
                sorted.m_sum += key;
                sorted.m_sumSquares += key * key;
            }
        }
        cell->m_updateCount = 0;
    }
    double n = cell->m_bodyCount;
    double spread[3];
    for (int axis = 0; axis < 3; axis++) {
        const phBroadPhaseCell::SortedList& sorted = cell->m_lists[axis];
        spread[axis] = n * sorted.m_sumSquares - sorted.m_sum * sorted.m_sum;
    }
    if (spread[0] >= spread[1] && spread[0] >= spread[2])
        cell->m_sortAxis = 0;
    else if (spread[2] >= spread[0] && spread[2] >= spread[1])
        cell->m_sortAxis = 2;
    else
        cell->m_sortAxis = 1;
}

void phBroadPhase::ChooseAxisOncePerStep(phBroadPhaseCell* cell) {
    if (cell->m_axisStamp == m_stepCounter) return;
    cell->m_axisStamp = m_stepCounter;
    ChooseAxis(cell);
}

inline void phBroadPhase::TestPair(phBody* body0, phBody* body1) {
    if (!phOverlapTest(body0->m_minAABB, body0->m_maxAABB, body1->m_minAABB, body1->m_maxAABB)) return;
    bool live0 = (body0->m_flags & phBody::kActive) && body0->m_invMass.w > 0.0f;
    bool live1 = (body1->m_flags & phBody::kActive) && body1->m_invMass.w > 0.0f;
    if (!live0 && !live1) return;
    // The null shape's type code (no other class has it, none derives from
    // it): the same answer as IsType(m_nullTypeId) without its chain of
    // virtual calls.
    if (body0->m_collision->GetTypeCode() == phCollision::kNull ||
        body1->m_collision->GetTypeCode() == phCollision::kNull)
        return;
    m_pairHandler(m_world, body0, body1);
}

void phBroadPhase::SweepCellAgainstBody(phBroadPhaseCell* cell, phBody* body) {
    int axis = cell->m_sortAxis;
    float limit = body->m_maxAABB[axis];
    long long stamp = static_cast<long long>(m_stepCounter);
    phSortList::phListNode* node = cell->m_lists[axis].m_list.GetFirst();
    while (node && Key(node) < limit) {
        phBody* other = node->GetInfo().m_body;
        node = node->GetNext();
        if (other == body || other->m_pairStamp == stamp) continue;
        TestPair(body, other);
    }
}

void phBroadPhase::IncrementalPass() {
    long long stamp = static_cast<long long>(m_stepCounter);
    phLocalStack<phBroadPhaseCell*, 64> stack;
    while (phBodyList::phListNode* node = m_movedList.GetFirst()) {
        phBody* body = node->GetInfo();
        body->m_movedNode = nullptr;
        m_movedList.Remove(node);
        phBroadPhaseCell* cell = body->m_broadPhaseCell;
        if (!cell || body->m_pairStamp >= stamp) continue;
        body->m_pairStamp = stamp;
        for (phBroadPhaseCell* ancestor = cell->m_parent; ancestor; ancestor = ancestor->m_parent) {
            if (!ancestor->m_bodyCount) continue;
            ChooseAxisOncePerStep(ancestor);
            SweepCellAgainstBody(ancestor, body);
        }
        // The body's own cell and the cells below it that its box reaches.
        stack.Clear();
        stack.Push(cell);
        while (!stack.IsEmpty()) {
            phBroadPhaseCell* c = stack.Pop();
            if (c->m_bodyCount) {
                ChooseAxisOncePerStep(c);
                SweepCellAgainstBody(c, body);
            }
            for (phBroadPhaseCell* child : c->m_children)
                if (child && ReachesOverSquare(body, child)) stack.Push(child);
        }
    }
}

void phBroadPhase::SweepAndPrune(phBroadPhaseCell* cell) {
    int axis = cell->m_sortAxis;
    for (phSortList::phListNode* e = cell->m_lists[axis].m_list.GetFirst(); e; e = e->GetNext()) {
        phBody* body = e->GetInfo().m_body;
        float limit = body->m_maxAABB[axis];
        for (phSortList::phListNode* f = e->GetNext(); f && Key(f) < limit; f = f->GetNext())
            TestPair(body, f->GetInfo().m_body);
    }
}

void phBroadPhase::MergeWithAncestor(phBroadPhaseCell* cell, const AncestorView& view) {
    int axis = view.m_cell->m_sortAxis;
    const ViewEntry* entries = m_entryScratch.GetData() + view.m_begin;
    int count = view.m_count;
    phSortList::phListNode* node = cell->m_lists[axis].m_list.GetFirst();
    int j = 0;
    while (node && j < count) {
        if (Key(node) < entries[j].m_key) {
            phBody* body = node->GetInfo().m_body;
            float limit = body->m_maxAABB[axis];
            for (int k = j; k < count && entries[k].m_key < limit; k++) TestPair(body, entries[k].m_body);
            node = node->GetNext();
        } else {
            phBody* body = entries[j].m_body;
            float limit = entries[j].m_limit;
            for (phSortList::phListNode* f = node; f && Key(f) < limit; f = f->GetNext())
                TestPair(body, f->GetInfo().m_body);
            j++;
        }
    }
}

void phBroadPhase::AddAncestorView(phBroadPhaseCell* ancestor, const ViewEntry* entries, int count,
                                   const phBroadPhaseCell* child) {
    int begin = m_entryScratch.GetCount();
    const float x0 = child->m_origin[0], z0 = child->m_origin[2], x1 = x0 + child->m_size, z1 = z0 + child->m_size;
    for (int i = 0; i < count; i++) {
        const ViewEntry& e = entries[i];
        if (e.m_maxX > x0 && e.m_minX < x1 && e.m_maxZ > z0 && e.m_minZ < z1) m_entryScratch.Push(e);
    }
    int kept = m_entryScratch.GetCount() - begin;
    if (kept) m_viewScratch.Push(AncestorView{ancestor, begin, kept});
}

void phBroadPhase::FullPass() {
    // Every cell, depth first (children pushed in slot order, so slot 3 goes
    // first): each cell's own sweep and prune, then a merge with each
    // ancestor that holds bodies, nearest first. An ancestor's bodies enter
    // a cell's merge only when they reach over the cell's square; the others
    // could not overlap any body filed below it. Each frame keeps, for the
    // ancestors, the slices of their sorted entries that reach over its
    // cell, filtered from the parent's slices.
    struct Frame {
        phBroadPhaseCell* m_cell;
        int m_viewBegin;
        int m_viewCount;
        int m_entryEnd;  // scratch tops after the frame's own slices
        int m_viewEnd;
    };
    if (!m_root) return;
    m_entryScratch.Clear();
    m_viewScratch.Clear();
    phLocalStack<Frame, 64> stack;
    stack.Push(Frame{m_root, 0, 0, 0, 0});
    phLocalStack<ViewEntry, 256> own;
    while (!stack.IsEmpty()) {
        Frame frame = stack.Pop();
        m_entryScratch.Truncate(frame.m_entryEnd);
        m_viewScratch.Truncate(frame.m_viewEnd);
        phBroadPhaseCell* cell = frame.m_cell;
        if (cell->m_bodyCount) {
            ChooseAxis(cell);
            SweepAndPrune(cell);
            for (int v = 0; v < frame.m_viewCount; v++) {
                AncestorView view = m_viewScratch[frame.m_viewBegin + v];
                MergeWithAncestor(cell, view);
            }
        }
        if (!cell->m_childCount) continue;
        own.Clear();
        if (cell->m_bodyCount) {
            int axis = cell->m_sortAxis;
            for (phSortList::phListNode* node = cell->m_lists[axis].m_list.GetFirst(); node; node = node->GetNext()) {
                phBody* body = node->GetInfo().m_body;
                own.Push(ViewEntry{body, Key(node), body->m_maxAABB[axis], body->m_minAABB.x, body->m_maxAABB.x,
                                   body->m_minAABB.z, body->m_maxAABB.z});
            }
        }
        // Room for every child's slices at once: the slices are filtered out
        // of the scratch itself, which must not move meanwhile.
        int need = own.GetCount();
        for (int v = 0; v < frame.m_viewCount; v++) need += m_viewScratch[frame.m_viewBegin + v].m_count;
        m_entryScratch.Reserve(m_entryScratch.GetCount() + 4 * need);
        for (phBroadPhaseCell* child : cell->m_children) {
            if (!child) continue;
            int viewBegin = m_viewScratch.GetCount();
            if (own.GetCount()) AddAncestorView(cell, own.GetData(), own.GetCount(), child);
            for (int v = 0; v < frame.m_viewCount; v++) {
                AncestorView view = m_viewScratch[frame.m_viewBegin + v];
                AddAncestorView(view.m_cell, m_entryScratch.GetData() + view.m_begin, view.m_count, child);
            }
            int viewEnd = m_viewScratch.GetCount();
            stack.Push(Frame{child, viewBegin, viewEnd - viewBegin, m_entryScratch.GetCount(), viewEnd});
        }
    }
}

// ---- queries ------------------------------------------------------------------

void phBroadPhase::BroadPhaseForEachBodyInAABB(const phVector& minBox, const phVector& maxBox,
                                               DynBodyIterator callback) {
    if (!m_root || !callback) return;
    // The bodies are gathered first: the callback may move or destroy them.
    phLocalStack<phBody*, 256> found;
    phLocalStack<phBroadPhaseCell*, 64> stack;
    stack.Push(m_root);
    while (!stack.IsEmpty()) {
        phBroadPhaseCell* cell = stack.Pop();
        // The root also holds the bodies outside its square.
        if (cell != m_root) {
            phVector lo(cell->m_origin[0], -1.0e10f, cell->m_origin[2], 0.0f);
            phVector hi(cell->m_origin[0] + cell->m_size, 1.0e10f, cell->m_origin[2] + cell->m_size, 0.0f);
            if (!phOverlapTest(lo, hi, minBox, maxBox)) continue;
        }
        for (phSortList::phListNode* node = cell->m_lists[0].m_list.GetFirst(); node; node = node->GetNext()) {
            phBody* body = node->GetInfo().m_body;
            if (phOverlapTest(body->m_minAABB, body->m_maxAABB, minBox, maxBox)) found.Push(body);
        }
        for (phBroadPhaseCell* child : cell->m_children)
            if (child) stack.Push(child);
    }
    for (int i = 0; i < found.GetCount(); i++) callback(found[i]->GetHandle());
}

namespace {

// Where the segment enters the square of the cell (x and z), or a value of
// 1 or more when it does not cross it.
float EntryIntoSquare(const phVector& p0, const phVector& delta, const phBroadPhaseCell* cell) {
    float tMin = 0.0f, tMax = 1.0f;
    for (int axis = 0; axis < 3; axis += 2) {
        float lo = cell->m_origin[axis], hi = lo + cell->m_size;
        if (std::fabs(delta[axis]) < 1.0e-12f) {
            if (p0[axis] < lo || p0[axis] > hi) return 2.0f;
            continue;
        }
        float ta = (lo - p0[axis]) / delta[axis], tb = (hi - p0[axis]) / delta[axis];
        if (ta > tb) std::swap(ta, tb);
        tMin = std::max(tMin, ta);
        tMax = std::min(tMax, tb);
        if (tMin > tMax) return 2.0f;
    }
    return tMin;
}

// Whether the segment touches the box at all (a slightly grown box: a body's
// shape lies inside its box, so a segment that misses the box cannot hit
// the shape).
bool SegmentTouchesAABB(const phVector& p0, const phVector& delta, const phVector& lo, const phVector& hi) {
    float tMin = 0.0f, tMax = 1.0f;
    for (int axis = 0; axis < 3; axis++) {
        float margin = 1.0e-4f * (1.0f + std::fabs(lo[axis]) + std::fabs(hi[axis]));
        float a = lo[axis] - margin, b = hi[axis] + margin;
        if (std::fabs(delta[axis]) < 1.0e-12f) {
            if (p0[axis] < a || p0[axis] > b) return false;
            continue;
        }
        float ta = (a - p0[axis]) / delta[axis], tb = (b - p0[axis]) / delta[axis];
        if (ta > tb) std::swap(ta, tb);
        tMin = std::max(tMin, ta);
        tMax = std::min(tMax, tb);
        if (tMin > tMax) return false;
    }
    return true;
}

struct CellEntry {
    float m_t;
    phBroadPhaseCell* m_cell;
};

}  // namespace

void phBroadPhase::BroadPhaseRayCast(const phVector& p0, const phVector& p1, DynWorldRayFilterCallback filter,
                                     DynWorldRayPrefilterCallback preFilter, void* userData) {
    if (!filter || !m_root) return;
    phVector delta = p1 - p0;
    float dx = std::fabs(delta.x), dy = std::fabs(delta.y), dz = std::fabs(delta.z);
    // The axis along which the segment moves least.
    int axis;
    if (dy >= dx && dz >= dx)
        axis = 0;
    else if (dy < dx && dz >= dy)
        axis = 1;
    else
        axis = 2;
    float keyLimit = std::max(p0[axis], p1[axis]);

    // The crossed cells in a heap by entry parameter; the root always (it
    // also holds the bodies outside its square).
    phLocalStack<CellEntry, 520> heap;
    phLocalStack<phBroadPhaseCell*, 64> walk;
    auto less = [](const CellEntry& a, const CellEntry& b) { return a.m_t > b.m_t; };
    heap.Push(CellEntry{0.0f, m_root});
    for (phBroadPhaseCell* child : m_root->m_children)
        if (child) walk.Push(child);
    while (!walk.IsEmpty()) {
        phBroadPhaseCell* cell = walk.Pop();
        float t = EntryIntoSquare(p0, delta, cell);
        if (!(t < 1.0f)) continue;
        heap.Push(CellEntry{t, cell});
        std::push_heap(heap.GetData(), heap.GetData() + heap.GetCount(), less);
        for (phBroadPhaseCell* child : cell->m_children)
            if (child) walk.Push(child);
    }

    // The filter may move bodies: their cells and lists stay as they are
    // until the walk ends. (Destruction from a filter waits for the end of
    // the cast too: see DynWorldRayCast.)
    m_castDepth++;
    float maxT = 1.1f;
    while (!heap.IsEmpty()) {
        std::pop_heap(heap.GetData(), heap.GetData() + heap.GetCount(), less);
        CellEntry entry = heap.Pop();
        if (!(entry.m_t < maxT)) break;
        for (phSortList::phListNode* node = entry.m_cell->m_lists[axis].m_list.GetFirst(); node && Key(node) < keyLimit;
             node = node->GetNext()) {
            const phBody* body = node->GetInfo().m_body;
            if (!SegmentTouchesAABB(p0, delta, body->m_minAABB, body->m_maxAABB)) continue;
            maxT = body->RayCast(p0, p1, filter, preFilter, userData, maxT);
        }
    }
    if (--m_castDepth == 0 && !m_inPairPass) RefileDeferred();
}
