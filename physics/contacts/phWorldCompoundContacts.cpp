// Contacts of compound shapes: each child meets the other body (or each of
// its children) on its own, lent to the body with its world matrix for the
// narrow phase, and the gathered points are thinned as they grow. Between
// two compounds a sweep along the axis of greatest spread picks the child
// pairs whose boxes overlap.
#include "collision/phCompoundCollision.h"
#include "contacts/phContact.h"
#include "contacts/phContactReduction.h"
#include "contacts/phNarrowPhase.h"
#include "contacts/phWorldCollision.h"
#include "contacts/phWorldContactPair.h"
#include "core/phGeometry.h"
#include "core/phScratch.h"
#include "world/phWorld.h"

#include <algorithm>

namespace {

// Thinning while the children's points gather.
constexpr int kGatherLimit = 96;
// The query path thins earlier than the contact path and halves the list instead of cutting it to
// a fixed size: 64 points are reduced to 32.
constexpr int kQueryGatherLimit = 63;
constexpr float kReduceTolerance = 0.01f;

// The cast is unchecked, so the body must be known to have a compound. Call it before lending,
// because Lend puts a child in m_collision.
phCompoundCollision* Compound(const phBody* body) { return static_cast<phCompoundCollision*>(body->m_collision); }

// A body's shape and placement, put back when the pair is done.
class LentShape {
public:
    // Saves the shape and matrix by value once, at construction. Any number of Lend calls may
    // follow, and the destructor still restores the originals. No reference counts change.
    explicit LentShape(phBody* body)
        : m_body(body), m_collision(body->m_collision), m_matrix(body->m_collisionWorldMatrix) {}
    ~LentShape() {
        m_body->m_collision = m_collision;
        m_body->m_collisionWorldMatrix = m_matrix;
    }
    void Lend(phCollision* child, const phMatrix& matrix) {
        m_body->m_collision = child;
        m_body->m_collisionWorldMatrix = matrix;
    }

private:
    phBody* m_body;
    phCollision* m_collision;
    phMatrix m_matrix;
};

// One child in the sweep: its box on the sweep axis and which compound it
// belongs to.
struct SweepEntry {
    float m_min;
    float m_max;
    int m_child;
    // 0 for a child of the first compound, 1 for the second.
    int m_side;
};

// Calls pairFn(i, j) for every child i of compound 0 and child j of
// compound 1 whose cached world boxes overlap.
template <class F>
void SweepChildren(const phCompoundCollision* c0, const phCompoundCollision* c1, F&& pairFn) {
    const int n0 = c0->GetCount(), n1 = c1->GetCount();
    const int n = n0 + n1;
    // Without children on both sides there can be no pair.
    if (n0 == 0 || n1 == 0) return;
    auto boxMin = [&](int side, int i) -> const phVector& {
        return side ? c1->GetChildBoxMin(i) : c0->GetChildBoxMin(i);
    };
    auto boxMax = [&](int side, int i) -> const phVector& {
        return side ? c1->GetChildBoxMax(i) : c0->GetChildBoxMax(i);
    };
    // The axis along which the children's centres spread most.
    double sum[3] = {0, 0, 0}, sum2[3] = {0, 0, 0};
    for (int side = 0; side < 2; side++)
        for (int i = 0; i < (side ? n1 : n0); i++)
            for (int k = 0; k < 3; k++) {
                // The centre of the child's box along axis k.
                const double c = 0.5 * (boxMin(side, i)[k] + boxMax(side, i)[k]);
                sum[k] += c;
                sum2[k] += c * c;
            }
    double v[3];
    // This is n squared times the variance, which ranks the axes just as well without dividing.
    // Centres 0, 2 and 10 give 3 * 104 - 12 * 12 = 168; three centres at 1 give 3 * 3 - 3 * 3 = 0.
    // Doubles limit the loss when the two terms are large and nearly equal.
    for (int k = 0; k < 3; k++) v[k] = n * sum2[k] - sum[k] * sum[k];
    // On equal spread x wins over both others and z over y, so y is chosen only when strictly
    // greatest.
    const int axis = (v[0] >= v[1] && v[0] >= v[2]) ? 0 : (v[2] >= v[0] && v[2] >= v[1]) ? 2 : 1;

    phScratchArray<SweepEntry, 64> pending(n);
    int at = 0;
    for (int side = 0; side < 2; side++)
        for (int i = 0; i < (side ? n1 : n0); i++)
            pending[at++] = SweepEntry{boxMin(side, i)[axis], boxMax(side, i)[axis], i, side};
    // Ties on the start are broken by side and child, giving one fixed order. Without that,
    // std::sort could order equal starts either way, and the order in which contacts are gathered
    // and thinned would vary.
    std::sort(pending.Get(), pending.Get() + n, [](const SweepEntry& a, const SweepEntry& b) {
        if (a.m_min != b.m_min) return a.m_min < b.m_min;
        if (a.m_side != b.m_side) return a.m_side < b.m_side;
        return a.m_child < b.m_child;
    });
    phScratchArray<SweepEntry, 64> active(n);
    int activeCount = 0;
    for (int k = 0; k < n; k++) {
        const SweepEntry& e = pending[k];
        // Children that end before this one starts leave the sweep.
        int kept = 0;
        // Compacts in place; kept never passes a, so no entry is overwritten before it is read.
        // The test is strict: an interval ending at 3 stays active for one starting at 3.
        for (int a = 0; a < activeCount; a++)
            if (!(active[a].m_max < e.m_min)) active[kept++] = active[a];
        activeCount = kept;
        for (int a = 0; a < activeCount; a++) {
            const SweepEntry& o = active[a];
            // Children of the same compound are not tested against each other.
            if (o.m_side == e.m_side) continue;
            // Either side may start later, so the indices are sorted out here: i always belongs to
            // c0 and j to c1.
            const int i = e.m_side ? o.m_child : e.m_child;
            const int j = e.m_side ? e.m_child : o.m_child;
            // Being active together proves overlap on the sweep axis only; this checks the whole
            // boxes.
            if (phOverlapTest(c0->GetChildBoxMin(i), c0->GetChildBoxMax(i), c1->GetChildBoxMin(j),
                              c1->GetChildBoxMax(j)))
                pairFn(i, j);
        }
        // Added after its own comparisons, so an entry never meets itself and each pair comes up
        // once, when its later member arrives.
        active[activeCount++] = e;
    }
}

}  // namespace

void phWorldCompoundContacts(phWorld* world, phBody* body0, phBody* body1, phContactMaterial* pair) {
    phContact* contact;
    const int cached = phWorldGetCachedContactCount(world, body0, body1, contact);
    // With cached contacts the narrow phase is skipped altogether.
    if (cached > 0) {
        phWorldReuseContacts(world, contact, pair, cached);
    } else {
        phContactPoint buffer[kMaxRawContacts];
        int total = 0;
        {
            // The inner block ends the loans early: both bodies must have their own shapes back
            // before the joint is updated and before the chassis flags are read below.
            const phCompoundCollision* compound = Compound(body0);
            LentShape lent0(body0), lent1(body1);
            // These tests read body1's shape, so they must run before the first Lend replaces it
            // with a child.
            const bool convex1 = body1->m_collision->IsType(world->m_typeIdConvex);
            const bool compound1 = body1->m_collision->IsType(world->m_typeIdCompound);
            const phCompoundCollision* other = compound1 ? Compound(body1) : nullptr;
            // One child pair through the filter and the narrow phase.
            auto handle = [&](int i, int j, bool filtered) {
                lent0.Lend(compound->GetChild(i), compound->GetChildMatrix(i));
                if (other) lent1.Lend(other->GetChild(j), other->GetChildMatrix(j));
                // Runs after the lending, so during the callback the bodies carry the child
                // shapes. A refusal just returns; the next Lend or the destructors replace what
                // was lent.
                if (filtered && pair->m_childFilter &&
                    !pair->m_childFilter(reinterpret_cast<const DynMaterial*>(pair), body0->GetHandle(),
                                         body1->GetHandle()))
                    return;
                // Set anew for each pair, since the narrow phase takes it by reference. The result
                // is not used here.
                float t = world->m_timeStep;
                if (convex1 || other)
                    total += phWorldCalculateConvexContacts(world, t, body0, body1, buffer + total);
                else
                    total +=
                        phWorldCalculateMeshContacts(world, t, body0, body1, buffer + total, kMaxRawContacts - total);
                // The convex routine is given no room limit, so space has to be left beforehand.
                // Thinning above 96 keeps at least 32 of the 128 slots free for the next pair.
                if (total > kGatherLimit)
                    total = phWorldReduceContacts(world, total, buffer, kMaxJointContacts, kReduceTolerance);
            };
            if (convex1) {
                for (int i = 0; i < compound->GetCount(); i++)
                    if (phOverlapTest(compound->GetChildBoxMin(i), compound->GetChildBoxMax(i), body1->m_minAABB,
                                      body1->m_maxAABB))
                        handle(i, 0, true);
            } else if (other) {
                SweepChildren(compound, other, [&](int i, int j) { handle(i, j, true); });
            } else {
                // Against a shape that is neither convex nor compound, each child goes straight to
                // the mesh routine, with no box test here and no call to the child filter.
                for (int i = 0; i < compound->GetCount(); i++) handle(i, 0, false);
            }
        }
        // Leaves before the chassis step as well, so a pair with no points registers no body
        // there.
        if (total == 0) return;
        // The gathered list can hold up to 96 points, more than a joint takes, so a final pruning
        // brings it within kMaxJointContacts.
        const int count = phWorldPruneContacts(world, total, buffer, kMaxJointContacts);
        if (count > 0) phWorldUpdateContactJoint(world, contact, body0, body1, pair, count, buffer);
    }
    // A vehicle's chassis waits for its tires' contacts.
    for (phBody* body : {body0, body1}) {
        if (body->m_collision->GetShapeFlags() & phCollision::kFlagChassis) {
            bool existed;
            // Whether the body was already in the tree does not matter, so existed is not read.
            world->m_vehicleContactBodies.Insert(body, body, existed);
        }
    }
}

// ---- queries on bare shapes ------------------------------------------------------------------

namespace {

// Places a child from the given parent matrix rather than from the compound's cached child
// matrices, because a query may put the compound anywhere.
phMatrix ChildMatrix(const phCollision* child, const phMatrix& parent) {
    return child->HasOffset() ? child->GetOffsetMatrix() * parent : parent;
}

}  // namespace

int phWorldCompoundClosestPoints(phWorld* world, phBody* body0, phBody* body1, phTriplex& point0, phTriplex& point1,
                                 phTriplex& normal) {
    const phCompoundCollision* compound = Compound(body0);
    const bool compound1 = body1->m_collision->IsType(world->m_typeIdCompound);
    // Any other shape for body 1 gives 0, with the output points and normal untouched.
    if (!compound1 && !body1->m_collision->IsType(world->m_typeIdConvex)) return 0;
    const phCompoundCollision* other = compound1 ? Compound(body1) : nullptr;
    // Copies, not references: Lend overwrites these matrices in the bodies, and each child must be
    // placed from the original.
    const phMatrix matrix0 = body0->m_collisionWorldMatrix, matrix1 = body1->m_collisionWorldMatrix;
    LentShape lent0(body0), lent1(body1);
    // A squared distance, so pairs 100000 units or more apart are not reported.
    float best = 1.0e10f;
    int found = 0;
    for (int i = 0; i < compound->GetCount(); i++) {
        lent0.Lend(compound->GetChild(i), ChildMatrix(compound->GetChild(i), matrix0));
        // A convex body 1 takes the inner loop once, with its own shape left in place.
        const int others = other ? other->GetCount() : 1;
        for (int j = 0; j < others; j++) {
            if (other) lent1.Lend(other->GetChild(j), ChildMatrix(other->GetChild(j), matrix1));
            phTriplex p, q, n;
            if (!phWorldCalculateClosestPoints(world, body0, body1, p, q, n)) continue;
            const float d2 = (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z);
            // Points and normal are replaced together, so they always come from the same pair. On
            // equal distances the first pair found wins.
            if (d2 < best) {
                best = d2;
                point0 = p;
                point1 = q;
                normal = n;
                found = 1;
            }
        }
    }
    return found;
}

int phWorldCompoundCollide(phWorld* world, float& timeOfImpact, phBody* body0, phBody* body1, phContactPoint* contacts,
                           int maxCount) {
    const phCompoundCollision* compound = Compound(body0);
    const bool compound1 = body1->m_collision->IsType(world->m_typeIdCompound);
    const bool convex1 = body1->m_collision->IsType(world->m_typeIdConvex);
    const phCompoundCollision* other = compound1 ? Compound(body1) : nullptr;
    const phMatrix matrix0 = body0->m_collisionWorldMatrix, matrix1 = body1->m_collisionWorldMatrix;
    LentShape lent0(body0), lent1(body1);
    // Each pair starts from the full time given by the caller, not from an earlier pair's result.
    // From 1, pairs returning 0.6 and then 0.4 leave timeOfImpact at 0.4.
    const float t0 = timeOfImpact;
    int count = 0;
    auto run = [&](bool convex) {
        float t = t0;
        const int room = maxCount - count;
        if (convex) {
            // The convex routine cannot be told how much room is left, so it is called only while
            // a full set of joint contacts still fits. A maxCount below that yields no convex
            // contacts at all.
            if (room < kMaxJointContacts) return;
            count += phWorldCalculateConvexContacts(world, t, body0, body1, contacts + count);
        } else {
            count += phWorldCalculateMeshContacts(world, t, body0, body1, contacts + count, room);
        }
        timeOfImpact = std::min(timeOfImpact, t);
        if (count > kQueryGatherLimit)
            count = phWorldReduceContacts(world, count, contacts, count / 2, kReduceTolerance);
    };
    phVector box1Min, box1Max;
    // Computed from the shape because query bodies carry a zeroed AABB, and done once, as body 1
    // keeps its own shape when it is convex.
    body1->m_collision->CalcAABB(matrix1, box1Min, box1Max);
    for (int i = 0; i < compound->GetCount(); i++) {
        const phCollision* child = compound->GetChild(i);
        const phMatrix childMatrix = ChildMatrix(child, matrix0);
        lent0.Lend(compound->GetChild(i), childMatrix);
        phVector childMin, childMax;
        child->CalcAABB(childMatrix, childMin, childMax);
        if (other) {
            // Every child pair gets a box test, with no sweep: 5 children against 4 make 20 tests.
            // The boxes are computed here, as the cached ones need not match the query's
            // placement.
            for (int j = 0; j < other->GetCount(); j++) {
                const phCollision* otherChild = other->GetChild(j);
                const phMatrix otherMatrix = ChildMatrix(otherChild, matrix1);
                phVector otherMin, otherMax;
                otherChild->CalcAABB(otherMatrix, otherMin, otherMax);
                if (!phOverlapTest(childMin, childMax, otherMin, otherMax)) continue;
                // Lent only once the boxes overlap, and before run, which reads the shapes from
                // the bodies.
                lent1.Lend(other->GetChild(j), otherMatrix);
                run(true);
            }
        } else if (convex1) {
            if (phOverlapTest(childMin, childMax, box1Min, box1Max)) run(true);
        } else {
            run(false);
        }
    }
    return count;
}
