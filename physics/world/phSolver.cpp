// The constraint-force solver: the island walk, the body preparation, the
// row gathering, the partition with its friction coupling and the active-set
// conjugate gradient, shared by the scalar and the four-lane form (the
// latter's kernels are in phSolverSSE.cpp).
#include "world/phSystemMatrixParam.h"

#include "contacts/phContact.h"
#include "contacts/phContactRows.h"
#include "joints/phLink.h"
#include "core/phScratch.h"
#include "world/phWorld.h"

#include <emmintrin.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

// The row-bound preset: no bounds to speak of, a plain row.
constexpr float kUnbounded = 1.0e15f;

// CalculateForces: a row within this of a bound sits on it; the goal of the
// largest residual; the thresholds of the step limit and of the divisions.
constexpr float kBoundTolerance = 1.0e-5f;
constexpr float kResidualGoal = 0.1f;
constexpr float kDirectionThreshold = 1.0e-16f;
constexpr float kSmallestDenominator = 1.0e-16f;
constexpr float kSmallestStep = 1.0e-8f;
constexpr float kSmallestPreviousDot = 1.0e-17f;
// Starting forces that leave no residual above this are kept unsolved.
constexpr float kSolveThreshold = 1.0e-4f;
// The row stiffness becomes a regulariser of this share of the diagonal.
constexpr float kStiffnessShare = 0.001f;
// The projected search trusts the curvature it keeps up down to this share
// of the curvature it starts from.
constexpr float kSearchCurvatureShare = 1.0e-3f;
// The projected search looks at the rows that meet their bound within this
// many conjugate-gradient steps.
constexpr float kSearchReach = 4.0f;
// Times one solve lets go of the rows it held that the forces came to pull
// back inside.
constexpr int kReleaseRounds = 1;
// A row whose diagonal is not above this moves nothing: it has no
// preconditioner (1/d would be infinite) and keeps its starting force.
constexpr float kSmallestDiagonal = 1.0e-12f;

inline float Dot3(const phVector& a, const phVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline phVector Lanes3(const phVector& v) { return phVector(v.x, v.y, v.z, 0.0f); }

constexpr std::size_t Align16(std::size_t n) { return (n + 15) & ~static_cast<std::size_t>(15); }

// Carves consecutive 16-byte aligned arrays from one heap block.
class Carver {
public:
    explicit Carver(char* base) : m_at(base) {}
    template <class T> T* Take(int count) {
        T* p = reinterpret_cast<T*>(m_at);
        m_at += Align16(sizeof(T) * static_cast<std::size_t>(count));
        return p;
    }

private:
    char* m_at;
};

template <class T> void CopyPrefix(T* to, const T* from, int count) {
    if (count > 0 && to != from)
        std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), sizeof(T) * static_cast<std::size_t>(count));
}

// A joint whose rows GatherRows writes in place: a contact whose points
// are all there and fit the joint row block.
inline bool InPlace(const phConstraint* joint) {
    if (joint->m_typeId != phConstraint::kContact) return false;
    const phContact* contact = static_cast<const phContact*>(joint);
    return contact->m_rowCount <= phJointRowParams::kMaxRows / 3 && contact->GetCount() >= contact->m_rowCount;
}

template <class T> inline void SwapIn(T* a, int i, int j) {
    T t = a[i];
    a[i] = a[j];
    a[j] = t;
}

}  // namespace

phSolverBlock::phSolverBlock(bool vector)
    : m_world(nullptr),
      m_rowCount(0),
      m_bodyCount(0),
      m_solverModel(0),
      m_frictionModel(0),
      m_frictionFloorFactor(0.25f),
      m_jointCount(0),
      m_iterations(0),
      m_frictionRowsPending(false),
      m_rowsPartitioned(false),
      m_contactsOnly(false),
      m_plainEnd(0),
      m_boundedEnd(0),
      m_vector(vector),
      m_rowOverflow(nullptr),
      m_bodyOverflow(nullptr),
      m_jointOverflow(nullptr) {
    std::memset(static_cast<void*>(&m_staticBody), 0, sizeof(m_staticBody));
    Bind();
}

phSolverBlock::~phSolverBlock() { ReleaseOverflow(); }

void phSolverBlock::Bind() {
    m_iterations = 0;
    m_frictionRowsPending = false;
    m_rowsPartitioned = false;
    m_rowCapacity = kMaxRows;
    m_bodyCapacity = kMaxBodies;
    m_jointCapacity = kMaxJoints;
    m_bodies = m_ownBodies;
    m_invInertia = m_ownInvInertia;
    m_accumulators = m_ownAccumulators;
    m_searchAccumulators = m_ownSearchAccumulators;
    m_joints = m_ownJoints;
    m_slots = m_ownSlots;
    m_J = m_ownJ;
    m_JM = m_ownJM;
    m_gatheredJ = m_ownGatheredJ;
    m_bounds = m_ownBounds;
    m_forceRecord = m_ownForceRecord;
    m_invDiagonal = m_ownInvDiagonal;
    m_regulariser = m_ownRegulariser;
    m_b = m_ownB;
    m_frictionFloor = m_ownFrictionFloor;
    m_r = m_ownR;
    m_f = m_ownF;
    m_q = m_ownQ;
    m_p = m_ownP;
    m_gathered = m_ownGathered;
    m_accel = m_ownAccel;
    m_stiffness = m_ownStiffness;
    m_breakpoints = m_ownBreakpoints;
    // Once the world has room for larger islands, every island works in it:
    // no island then moves its rows there half way.
    if (m_world && m_world->m_solverRowSpill) {
        CarveRows(static_cast<char*>(m_world->m_solverRowSpill), m_world->m_solverRowSpillCapacity, 0);
        m_rowCapacity = m_world->m_solverRowSpillCapacity;
    }
    if (m_world && m_world->m_solverBodySpill) {
        CarveBodies(static_cast<char*>(m_world->m_solverBodySpill), m_world->m_solverBodySpillCapacity, 0);
        m_bodyCapacity = m_world->m_solverBodySpillCapacity;
    }
}

void phSolverBlock::ReleaseOverflow() {
    phFree(m_rowOverflow);
    phFree(m_bodyOverflow);
    phFree(m_jointOverflow);
    m_rowOverflow = m_bodyOverflow = m_jointOverflow = nullptr;
}

std::size_t phSolverBlock::RowBytes(int capacity) {
    const std::size_t n = static_cast<std::size_t>(capacity) + 4;
    return Align16(sizeof(phSolverRowSlots) * n) + 3 * Align16(sizeof(phJacobian) * n) +
           Align16(sizeof(phSolverRowBound) * n) + Align16(sizeof(float*) * n) + 12 * Align16(sizeof(float) * n) +
           Align16(sizeof(phSolverBreakpoint) * n) + 16;
}

std::size_t phSolverBlock::BodyBytes(int capacity) {
    return Align16(sizeof(phBody*) * static_cast<std::size_t>(capacity)) +
           Align16(sizeof(phMatrix) * static_cast<std::size_t>(capacity)) +
           2 * Align16(sizeof(phSolverAccumulator) * static_cast<std::size_t>(capacity + kAccumulatorSlack)) + 16;
}

void phSolverBlock::CarveRows(char* block, int capacity, int keep) {
    const int n = capacity + 4;
    Carver carve(block);
    auto move = [&](auto*& array) {
        using T = std::remove_reference_t<decltype(*array)>;
        T* fresh = carve.Take<T>(n);
        CopyPrefix(fresh, array, keep);
        array = fresh;
    };
    move(m_slots);
    move(m_J);
    move(m_JM);
    move(m_gatheredJ);
    move(m_bounds);
    move(m_forceRecord);
    move(m_invDiagonal);
    move(m_regulariser);
    move(m_b);
    move(m_frictionFloor);
    move(m_r);
    move(m_f);
    move(m_q);
    move(m_p);
    move(m_gathered);
    move(m_accel);
    move(m_stiffness);
    m_breakpoints = carve.Take<phSolverBreakpoint>(n);
}

void phSolverBlock::CarveBodies(char* block, int capacity, int keep) {
    Carver carve(block);
    phBody** slots = carve.Take<phBody*>(capacity);
    phMatrix* inertia = carve.Take<phMatrix>(capacity);
    m_accumulators = carve.Take<phSolverAccumulator>(capacity + kAccumulatorSlack);
    m_searchAccumulators = carve.Take<phSolverAccumulator>(capacity + kAccumulatorSlack);
    CopyPrefix(slots, m_bodies, keep);
    CopyPrefix(inertia, m_invInertia, keep);
    m_bodies = slots;
    m_invInertia = inertia;
}

void phSolverBlock::KeepRoom(void* block, int capacity, void** spill, int* spillCapacity, void*& overflow) {
    if (spill) {
        // The world keeps the room for its next large islands.
        phFree(*spill);
        *spill = block;
        *spillCapacity = capacity;
    } else {
        // Without a world the block gives it back when the island is done.
        phFree(overflow);
        overflow = block;
    }
}

void phSolverBlock::ReserveRows(int rows) {
    if (rows <= m_rowCapacity) return;
    int capacity = m_rowCapacity;
    while (capacity < rows) capacity *= 2;
    char* block = static_cast<char*>(phMalloc(RowBytes(capacity)));
    CarveRows(block, capacity, std::min(m_rowCount, m_rowCapacity));
    KeepRoom(block, capacity, m_world ? &m_world->m_solverRowSpill : nullptr,
             m_world ? &m_world->m_solverRowSpillCapacity : nullptr, m_rowOverflow);
    m_rowCapacity = capacity;
}

void phSolverBlock::ReserveBodies(int bodies) {
    if (bodies <= m_bodyCapacity) return;
    int capacity = m_bodyCapacity;
    while (capacity < bodies) capacity *= 2;
    char* block = static_cast<char*>(phMalloc(BodyBytes(capacity)));
    CarveBodies(block, capacity, m_bodyCount);
    KeepRoom(block, capacity, m_world ? &m_world->m_solverBodySpill : nullptr,
             m_world ? &m_world->m_solverBodySpillCapacity : nullptr, m_bodyOverflow);
    m_bodyCapacity = capacity;
}

void phSolverBlock::PrepareSystem(int rows, int bodies) {
    m_rowCount = 0;
    m_bodyCount = 0;
    ReserveRows(rows);
    ReserveBodies(bodies);
    m_rowCount = rows;
    m_bodyCount = bodies;
    m_iterations = 0;
    m_frictionRowsPending = false;
    m_rowsPartitioned = false;
    m_bodies[0] = &m_staticBody;
    m_invInertia[0] = phGetZeroMatrix();
}

void phSolverBlock::Begin(phWorld* world) {
    std::memset(static_cast<void*>(&m_staticBody), 0, sizeof(m_staticBody));
    m_world = world;
    m_solverModel = world->m_solverModel;
    m_frictionModel = world->m_frictionModel;
    m_frictionFloorFactor = world->m_frictionFloor;
    m_rowParams.m_world = world;
    m_rowParams.m_timestep = world->m_timeStep;
    m_rowParams.m_invTimestep = world->m_invTimeStep;
}

int phSolverBlock::PassLimit(int n) const {
    int limit;
    if (m_solverModel == 0) {
        limit = n;
    } else if (m_solverModel == 1) {
        limit = static_cast<int>(std::floor(std::sqrt(static_cast<float>(std::max(0, n - 16))))) + 16;
    } else {
        limit = m_solverModel;
    }
    return std::min(limit, n);
}

// ---- the island walk ---------------------------------------------------------

int phSolverBlock::WalkIsland(phBody* root, long long stamp) {
    const long long mark = stamp + 1;
    m_bodies[0] = &m_staticBody;
    m_bodyCount = 1;
    m_jointCount = 0;
    m_contactsOnly = true;
    int vehicles = 0;

    auto takeSlot = [&](phBody* body) {
        body->m_stepStamp = mark;
        ReserveBodies(m_bodyCount + 1);
        body->m_islandSlot = m_bodyCount;
        m_bodies[m_bodyCount++] = body;
    };
    auto listJoint = [&](phConstraint* joint) {
        if (m_jointCount == m_jointCapacity) {
            int capacity = m_jointCapacity * 2;
            auto* fresh = static_cast<phConstraint**>(phMalloc(sizeof(phConstraint*) * static_cast<std::size_t>(capacity)));
            CopyPrefix(fresh, m_joints, m_jointCount);
            phFree(m_jointOverflow);
            m_jointOverflow = fresh;
            m_joints = fresh;
            m_jointCapacity = capacity;
        }
        if (!InPlace(joint)) m_contactsOnly = false;
        if (joint->m_typeId == phConstraint::kVehicle) {
            // Vehicle joints lead the list.
            m_joints[m_jointCount++] = m_joints[vehicles];
            m_joints[vehicles++] = joint;
        } else {
            m_joints[m_jointCount++] = joint;
        }
    };

    if (!root->m_firstLink) {
        takeSlot(root);
        return m_bodyCount;
    }
    phGrowableStack<phLink*> stack(m_ownWalkStack, kMaxWalkEntries);
    phGrowableStack<phLink*> ring(m_ownRingLinks, kMaxRingLinks);
    stack.Push(root->m_firstLink);
    while (!stack.IsEmpty()) {
        phLink* entry = stack.Pop();
        ring.Clear();
        phLink* link = entry;
        do {
            ring.Push(link);
            link = link->m_twin->m_next;
        } while (link != entry);
        for (int i = 0; i < ring.GetCount(); i++) {
            link = ring[i];
            phBody* own = link->m_body;
            phBody* other = link->m_twin->m_body;
            const bool otherJoins = other && !other->IsStatic() && other->m_stepStamp < mark;
            if (otherJoins) stack.Push(link->m_twin);
            if (own->m_stepStamp < mark) takeSlot(own);
            if (otherJoins) takeSlot(other);
            phConstraint* joint = link->m_joint;
            if (joint->m_typeId == phConstraint::kContact && static_cast<phContact*>(joint)->m_refreshStamp != stamp) {
                // Not refreshed by the pair pass this step: the bodies no
                // longer touch. It goes at the end of the step.
                joint->m_stepStamp = mark;
                static_cast<phContact*>(joint)->m_refreshStamp = stamp;
                phWorldQueueStaleContact(m_world, static_cast<phContact*>(joint));
            } else if (joint->m_stepStamp < mark) {
                joint->m_stepStamp = mark;
                listJoint(joint);
            }
        }
    }
    return m_bodyCount;
}

void phSolverBlock::PrepareBodies() {
    for (int slot = 1; slot < m_bodyCount; slot++) {
        phBody* body = m_bodies[slot];
        if (body->m_flags & phBody::kKeepMomentum) {
            // Euler's equations: I dw/dt = torque - w x (I w). The body-axis
            // vector below is -(w x I w), so it is added to the torque.
            phVector l = body->m_matrix.UnrotateVector(body->m_omega);
            const phVector& I = body->m_mass;
            phVector gyro(l.y * l.z * (I.y - I.z), l.x * l.z * (I.z - I.x), l.x * l.y * (I.x - I.y), 0.0f);
            phVector world = body->m_matrix.RotateVector(gyro);
            body->m_alpha.x += world.x;
            body->m_alpha.y += world.y;
            body->m_alpha.z += world.z;
        }
        body->m_veloc -= body->m_veloc.Scale(body->m_linearDamping);
        phVector spin = body->m_matrix.UnrotateVector(body->m_omega);
        for (int i = 0; i < 3; i++) spin[i] -= spin[i] * body->m_angularDamping[i];
        body->m_omega = body->m_matrix.RotateVector(spin);
        body->m_omega.w = 1.0f;
        m_invInertia[slot] = body->CalcInvInertiaMatrix();
    }
}

// ---- row gathering ---------------------------------------------------------------

namespace {

// A contact's rows straight into the island's arrays, from row `base` on.
// A contact's rows straight into the island's arrays, from row `base` on;
// with `normalJ`, the Jacobians of its `normals` normal rows go there, from
// `normalBase` on. The rows' starting forces are read on the way, while the
// points are at hand.
struct IslandRowsOut {
    phJacobian* J;
    phSolverRowBound* bounds;
    float** forceRecord;
    float* accel;
    float* stiffness;
    float* start;
    int base;
    phJacobian* normalJ;
    int normalBase;
    int normals;

    phJacobian& Jacobian(int n) { return normalJ && n < normals ? normalJ[normalBase + n] : J[base + n]; }
    void Normal(int n, float a, float* force) {
        const int row = base + n;
        bounds[row] = {0.0f, kUnbounded, -2, 0};
        forceRecord[row] = force;
        start[row] = *force;
        accel[row] = a;
        stiffness[row] = 1.0f;
    }
    void Friction(int n, int normal, float k, float a, float* force) {
        const int row = base + n;
        bounds[row] = {-k, k, base + normal, 0};
        forceRecord[row] = force;
        start[row] = *force;
        accel[row] = a;
        stiffness[row] = 1.0f;
    }
};

// The starting force of a row whose joint is not written in place: read
// from its record when the solve starts.
const float kStartUnread = std::numeric_limits<float>::quiet_NaN();

// How many joints ahead GatherRows asks for a joint, for its first contact
// point and for the rest of its points.
constexpr int kJointsAhead = 8;
constexpr int kPointsAhead = 5;
constexpr int kMorePointsAhead = 2;

inline void PrefetchLines(const void* p, std::size_t bytes) {
    const char* c = static_cast<const char*>(p);
    for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(c + at);
    __builtin_prefetch(c + bytes - 1);
}

inline void PrefetchJoint(const phConstraint* joint) { PrefetchLines(joint, sizeof(phContact)); }

// Asks for a contact's first point (count 1), or for its points after the
// first up to `count` (the first was asked for earlier).
inline void PrefetchContactPoints(const phConstraint* joint, int count) {
    if (joint->m_typeId != phConstraint::kContact) return;
    const phContact* contact = static_cast<const phContact*>(joint);
    const int n = std::min(count, contact->m_rowCount);
    int i = 0;
    for (const phContact::EntryNode* node = contact->GetFirst(); node && i < n; node = node->GetNext(), i++)
        if (count == 1 || i > 0) PrefetchLines(node, sizeof(phContact::EntryNode));
}

}  // namespace

int phSolverBlock::GatherRows() {
    int R = 0;
    m_rowCount = 0;
    const phSolverRowBound preset = {-kUnbounded, kUnbounded, -1, 0};
    const phVector zero(0.0f, 0.0f, 0.0f, 0.0f);
    // Rows of the joint block written since they were last preset: a joint
    // that writes more rows than its max-rows word starts those from the
    // preset too, not from the bounds of the joint before it.
    int dirty = phJointRowParams::kMaxRows;
    int normals = 0;
    for (int j = 0; j < m_jointCount; j++) {
        // A large island's joints and contact points lie all over the
        // pools, well beyond the caches between one step and the next: they
        // are asked for some joints ahead, the joint itself first, then a
        // contact's first point, then the points after it.
        if (j + kJointsAhead < m_jointCount) PrefetchJoint(m_joints[j + kJointsAhead]);
        if (j + kPointsAhead < m_jointCount) PrefetchContactPoints(m_joints[j + kPointsAhead], 1);
        if (j + kMorePointsAhead < m_jointCount)
            PrefetchContactPoints(m_joints[j + kMorePointsAhead], phJointRowParams::kMaxRows / 3);
        phConstraint* joint = m_joints[j];
        int k;
        phContact* contact = joint->m_typeId == phConstraint::kContact ? static_cast<phContact*>(joint) : nullptr;
        if (contact && InPlace(contact)) {
            // A contact writes its rows in place: they are the rows the
            // joint block would have taken, with the same numbers.
            ReserveRows(R + 3 * std::max(contact->m_rowCount, 0));
            IslandRowsOut out{m_gatheredJ, m_bounds, m_forceRecord, m_accel, m_stiffness, m_f, R,
                              m_contactsOnly ? m_J : nullptr, normals, contact->m_rowCount};
            k = std::max(0, phContactRows::Write(*contact, out, m_rowParams.m_invTimestep));
            normals += std::min(k, std::max(contact->m_rowCount, 0));
            if (k == 0) continue;
        } else {
            const int presetRows = std::max(dirty, std::min<int>(joint->m_maxRows, phJointRowParams::kMaxRows));
            for (int i = 0; i < presetRows; i++) {
                m_rowParams.m_bounds[i].m_lower = preset.m_lower;
                m_rowParams.m_bounds[i].m_upper = preset.m_upper;
                m_rowParams.m_bounds[i].m_normalIndex = preset.m_normalIndex;
                m_rowParams.m_bounds[i].m_force = nullptr;
            }
            k = joint->BuildJacobianRows(m_rowParams);
            k = std::max(0, std::min(k, static_cast<int>(phJointRowParams::kMaxRows)));
            dirty = k;
            if (k == 0) continue;
            ReserveRows(R + k);
            const bool b1 = joint->m_body1 != nullptr;
            for (int i = 0; i < k; i++) {
                const int row = R + i;
                const phJacobian& src = m_rowParams.m_jacobian[i];
                phJacobian& J = m_gatheredJ[row];
                // Only the three directions of each vector are taken (the w
                // lanes are zero in both forms), and a joint without a body 1
                // contributes nothing through body 1, whatever the row block
                // holds there.
                J.m_body0.m_linear = Lanes3(src.m_body0.m_linear);
                J.m_body0.m_angular = Lanes3(src.m_body0.m_angular);
                J.m_body1.m_linear = b1 ? Lanes3(src.m_body1.m_linear) : zero;
                J.m_body1.m_angular = b1 ? Lanes3(src.m_body1.m_angular) : zero;

                const phRowBound& bound = m_rowParams.m_bounds[i];
                m_bounds[row].m_lower = bound.m_lower;
                m_bounds[row].m_upper = bound.m_upper;
                int normal = bound.m_normalIndex;
                if (normal >= 0) {
                    // A friction row must name another row of its own joint;
                    // one that does not is kept within its own bounds.
                    normal = (normal < k && normal != i) ? normal + R : -3;
                } else if (normal < -3) {
                    normal = -1;
                }
                m_bounds[row].m_normalIndex = normal;
                m_bounds[row].m_unused = 0;
                m_forceRecord[row] = bound.m_force;
                m_f[row] = kStartUnread;
                m_accel[row] = m_rowParams.m_accel[i];
                m_stiffness[row] = m_rowParams.m_stiffness[i];
            }
        }
        phBody* b0 = joint->m_body0;
        phBody* b1 = joint->m_body1;
        const int s0 = b0->IsStatic() ? 0 : b0->m_islandSlot;
        const int s1 = (!b1 || b1->IsStatic()) ? 0 : b1->m_islandSlot;
        const float floor = m_frictionFloorFactor / (m_bodies[s0]->m_invMass.w + m_bodies[s1]->m_invMass.w);
        for (int row = R; row < R + k; row++) {
            m_slots[row] = {s0, s1, {0, 0}};
            m_frictionFloor[row] = floor;
        }
        R += k;
        m_rowCount = R;
    }
    return R;
}

namespace {

// One body's half of a row's J M^-1: the linear Jacobian's x, y and z
// scaled by the inverse mass (w kept), and the inverse inertia times the
// angular Jacobian, w 1.
inline void BodyShare(__m128 lin, __m128 ang, float invMass, const phMatrix& inertia, __m128& jmLin, __m128& jmAng) {
    const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const __m128 scaled = _mm_mul_ps(lin, _mm_set1_ps(invMass));
    jmLin = _mm_or_ps(_mm_and_ps(xyz, scaled), _mm_andnot_ps(xyz, lin));
    __m128 c0 = _mm_load_ps(&inertia.m_front.x), c1 = _mm_load_ps(&inertia.m_up.x);
    __m128 c2 = _mm_load_ps(&inertia.m_right.x), c3 = _mm_load_ps(&inertia.m_posit.x);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    __m128 t = _mm_add_ps(_mm_mul_ps(c0, _mm_shuffle_ps(ang, ang, _MM_SHUFFLE(0, 0, 0, 0))),
                          _mm_mul_ps(c1, _mm_shuffle_ps(ang, ang, _MM_SHUFFLE(1, 1, 1, 1))));
    t = _mm_add_ps(t, _mm_mul_ps(c2, _mm_shuffle_ps(ang, ang, _MM_SHUFFLE(2, 2, 2, 2))));
    jmAng = _mm_or_ps(_mm_and_ps(xyz, t), _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f));
}

}  // namespace

void phSolverBlock::PrepareRow(int i) {
    // Four lanes at a time, with every sum taken in the order of the
    // three-component dot products it stands for: JM's angular lanes are
    // the inverse inertia's columns weighted by the Jacobian's components,
    // ((c0 a.x + c1 a.y) + c2 a.z), which is each row's dot product; the
    // diagonal and the right-hand side transpose their products so that
    // each dot product is (x + y) + z, and add the dot products in the
    // scalar order.
    const phJacobian& J = m_J[i];
    phJacobian& JM = m_JM[i];
    const phBody* b0 = m_bodies[m_slots[i].m_body0];
    const phBody* b1 = m_bodies[m_slots[i].m_body1];
    __m128 lin[2], ang[2], jmLin[2], jmAng[2];
    lin[0] = _mm_load_ps(&J.m_body0.m_linear.x);
    ang[0] = _mm_load_ps(&J.m_body0.m_angular.x);
    lin[1] = _mm_load_ps(&J.m_body1.m_linear.x);
    ang[1] = _mm_load_ps(&J.m_body1.m_angular.x);
    BodyShare(lin[0], ang[0], b0->m_invMass.w, m_invInertia[m_slots[i].m_body0], jmLin[0], jmAng[0]);
    BodyShare(lin[1], ang[1], b1->m_invMass.w, m_invInertia[m_slots[i].m_body1], jmLin[1], jmAng[1]);
    _mm_store_ps(&JM.m_body0.m_linear.x, jmLin[0]);
    _mm_store_ps(&JM.m_body0.m_angular.x, jmAng[0]);
    _mm_store_ps(&JM.m_body1.m_linear.x, jmLin[1]);
    _mm_store_ps(&JM.m_body1.m_angular.x, jmAng[1]);
    __m128 d0 = _mm_mul_ps(lin[0], jmLin[0]), d1 = _mm_mul_ps(ang[0], jmAng[0]);
    __m128 d2 = _mm_mul_ps(lin[1], jmLin[1]), d3 = _mm_mul_ps(ang[1], jmAng[1]);
    _MM_TRANSPOSE4_PS(d0, d1, d2, d3);
    alignas(16) float dots[4];
    _mm_store_ps(dots, _mm_add_ps(_mm_add_ps(d0, d1), d2));
    float d = ((dots[0] + dots[1]) + dots[2]) + dots[3];
    __m128 e0 = _mm_mul_ps(jmLin[0], _mm_load_ps(&b0->m_accel.x));
    __m128 e1 = _mm_mul_ps(jmAng[0], _mm_load_ps(&b0->m_alpha.x));
    __m128 e2 = _mm_mul_ps(jmLin[1], _mm_load_ps(&b1->m_accel.x));
    __m128 e3 = _mm_mul_ps(jmAng[1], _mm_load_ps(&b1->m_alpha.x));
    _MM_TRANSPOSE4_PS(e0, e1, e2, e3);
    _mm_store_ps(dots, _mm_add_ps(_mm_add_ps(e0, e1), e2));
    m_b[i] = m_accel[i] - ((dots[0] + dots[1]) + (dots[2] + dots[3]));
    float s2 = kStiffnessShare * m_stiffness[i];
    m_regulariser[i] = s2 * d;
    m_invDiagonal[i] = d > kSmallestDiagonal ? 1.0f / (d * (1.0f + s2)) : 0.0f;
}

void phSolverBlock::GraphSpanningTreeRows(int rows, int bodies) {
    m_invInertia[0] = phGetZeroMatrix();
    for (int i = 0; i < rows; i++) PrepareRow(i);
    m_rowCount = rows;
    m_bodyCount = bodies;
    m_frictionRowsPending = false;
}

// ---- the solve ---------------------------------------------------------------------

void phSolverBlock::SwapRows(int i, int j) {
    if (i == j) return;
    SwapIn(m_slots, i, j);
    SwapIn(m_J, i, j);
    SwapIn(m_JM, i, j);
    SwapIn(m_bounds, i, j);
    SwapIn(m_forceRecord, i, j);
    SwapIn(m_invDiagonal, i, j);
    SwapIn(m_regulariser, i, j);
    SwapIn(m_b, i, j);
    SwapIn(m_frictionFloor, i, j);
    SwapIn(m_r, i, j);
    SwapIn(m_f, i, j);
    SwapIn(m_q, i, j);
    SwapIn(m_p, i, j);
    SwapIn(m_gathered, i, j);
    SwapIn(m_accel, i, j);
    SwapIn(m_stiffness, i, j);
}

void phSolverBlock::MatrixTimeVector(int n, const float* x, float* y) {
    // Both forms run the four-lane product; the scalar form's sums over x,
    // y and z are its lanes', in the same order.
    phSolverSSE::MatrixTimeVector(m_slots, m_J, m_JM, m_regulariser, m_accumulators, m_bodyCount, n, x, y,
                                  !m_vector);
}

float phSolverBlock::Dot(const float* a, const float* c, int n) const {
    if (m_vector) return phSolverSSE::Dot(a, c, n);
    float sum = 0.0f;
    for (int i = 0; i < n; i++) sum += a[i] * c[i];
    return sum;
}

int phSolverBlock::Classify(int n, float& delta, float& maxR) {
    delta = 0.0f;
    maxR = 0.0f;
    int i = 0;
    while (i < n) {
        const phSolverRowBound& bound = m_bounds[i];
        float held;
        bool isHeld = false;
        if (std::fabs(bound.m_lower - m_f[i]) < kBoundTolerance && m_r[i] < 0.0f) {
            held = bound.m_lower;
            isHeld = true;
        } else if (std::fabs(bound.m_upper - m_f[i]) < kBoundTolerance && m_r[i] > 0.0f) {
            held = bound.m_upper;
            isHeld = true;
        }
        if (isHeld) {
            m_f[i] = held;
            SwapRows(i, n - 1);
            n--;
            continue;
        }
        float z = m_r[i] * m_invDiagonal[i];
        m_p[i] = z;
        delta += z * m_r[i];
        maxR = std::max(maxR, std::fabs(m_r[i]));
        i++;
    }
    return n;
}

void phSolverBlock::RebuildDirection(int n, float& delta, float& maxR) {
    if (m_vector) {
        delta = phSolverSSE::Precondition(m_r, m_invDiagonal, m_p, n);
        maxR = phSolverSSE::MaxAbs(m_r, n);
        return;
    }
    delta = 0.0f;
    maxR = 0.0f;
    for (int i = 0; i < n; i++) {
        float z = m_r[i] * m_invDiagonal[i];
        m_p[i] = z;
        delta += z * m_r[i];
        maxR = std::max(maxR, std::fabs(m_r[i]));
    }
}

float phSolverBlock::Coupling(int i, const phSolverAccumulator* acc) const {
    const phJacobian& JM = m_JM[i];
    const phSolverAccumulator& a0 = acc[m_slots[i].m_body0];
    const phSolverAccumulator& a1 = acc[m_slots[i].m_body1];
    return (Dot3(JM.m_body0.m_linear, a0.m_linear) + Dot3(JM.m_body0.m_angular, a0.m_angular)) +
           (Dot3(JM.m_body1.m_linear, a1.m_linear) + Dot3(JM.m_body1.m_angular, a1.m_angular));
}

void phSolverBlock::Accumulate(int i, float w, phSolverAccumulator* acc) const {
    // The w lane of a dynamic slot's linear part marks it as reached (the
    // sums take three lanes; the static slot couples nothing).
    const int s0 = m_slots[i].m_body0, s1 = m_slots[i].m_body1;
    const phJacobian& J = m_J[i];
    phSolverAccumulator& a0 = acc[s0];
    a0.m_linear += J.m_body0.m_linear.Scale(w);
    a0.m_angular += J.m_body0.m_angular.Scale(w);
    a0.m_linear.w = s0 != 0 ? 1.0f : 0.0f;
    phSolverAccumulator& a1 = acc[s1];
    a1.m_linear += J.m_body1.m_linear.Scale(w);
    a1.m_angular += J.m_body1.m_angular.Scale(w);
    a1.m_linear.w = s1 != 0 ? 1.0f : 0.0f;
}

float phSolverBlock::DiagonalOf(int i) const {
    const phJacobian& J = m_J[i];
    const phJacobian& JM = m_JM[i];
    float d = (Dot3(J.m_body0.m_linear, JM.m_body0.m_linear) + Dot3(J.m_body0.m_angular, JM.m_body0.m_angular)) +
              (Dot3(J.m_body1.m_linear, JM.m_body1.m_linear) + Dot3(J.m_body1.m_angular, JM.m_body1.m_angular));
    if (m_slots[i].m_body0 == m_slots[i].m_body1 && m_slots[i].m_body0 != 0)
        d += Dot3(J.m_body0.m_linear, JM.m_body1.m_linear) + Dot3(J.m_body0.m_angular, JM.m_body1.m_angular) +
             Dot3(J.m_body1.m_linear, JM.m_body0.m_linear) + Dot3(J.m_body1.m_angular, JM.m_body0.m_angular);
    return d + m_regulariser[i];
}

int phSolverBlock::ProjectedSearch(int n, float pq, float reach, int& held, float& step) {
    // The step at which each row moving toward a bound meets it, for the
    // rows that meet it within the reach, in a heap (nearest first; equal
    // steps by row, so the order does not depend on the heap's own).
    int count = phSolverSSE::Breakpoints(m_f, m_p, m_bounds, reach, kDirectionThreshold, n, m_breakpoints);
    auto later = [](const phSolverBreakpoint& a, const phSolverBreakpoint& b) {
        return a.m_step > b.m_step || (a.m_step == b.m_step && a.m_row > b.m_row);
    };
    std::make_heap(m_breakpoints, m_breakpoints + count, later);

    // Along the path the energy falls at the rate G - (t - t0) C on each
    // piece, C = d A d for the direction d of the rows still moving. When a
    // row stops, its share leaves d; A d and the row's residual are found
    // from the accumulators of the rows stopped so far: of p_j J_j (moved)
    // and of t_j p_j J_j (in the search accumulators).
    phSolverAccumulator* moved = m_accumulators;
    phSolverAccumulator* weighted = m_searchAccumulators;
    phSolverSSE::ZeroAccumulators(moved, m_bodyCount);
    phSolverSSE::ZeroAccumulators(weighted, m_bodyCount);
    float G = Dot(m_r, m_p, n);
    float C = pq;
    float t = 0.0f;
    held = 0;
    // C is kept up by differences; once it is down to the rounding of the
    // first one it says nothing more, and the search stops where it is.
    const float lowestCurvature = kSearchCurvatureShare * pq;
    // The energy along the path (from 0 at the start) and the lowest point
    // met so far within the reach: its step and the rows stopped before it.
    // Stopped rows are taken from the heap into its tail, nearest last.
    const int candidates = count;
    float energy = 0.0f, lowest = 0.0f, best = 0.0f;
    int bestHeld = 0;
    for (;;) {
        const bool next = count > 0;
        const float at = next ? m_breakpoints[0].m_step : reach;
        if (!next || at >= kSmallestStep) {
            if (!(C > lowestCurvature)) break;
            // The lowest point of this piece, when it lies within it.
            if (G > 0.0f && t + G / C <= at) {
                const float low = energy - 0.5f * G * G / C;
                if (low < lowest) {
                    lowest = low;
                    best = t + G / C;
                    bestHeld = held;
                }
            }
            if (!next) break;
        }
        std::pop_heap(m_breakpoints, m_breakpoints + count, later);
        count--;
        const float piece = at - t;
        energy += piece * (0.5f * C * piece - G);
        G -= piece * C;
        t = at;
        const int k = m_breakpoints[count].m_row;
        const float pk = m_p[k];
        const float Ad = m_q[k] - Coupling(k, moved);
        const float rk = m_r[k] - t * Ad - Coupling(k, weighted);
        G -= pk * rk;
        C += pk * (pk * DiagonalOf(k) - 2.0f * Ad);
        Accumulate(k, pk, moved);
        Accumulate(k, t * pk, weighted);
        held++;
        // Rows already at their bound stop at once.
        if (at < kSmallestStep || energy < lowest) {
            lowest = std::min(lowest, energy);
            best = t;
            bestHeld = held;
        }
    }
    // Back to the lowest point: the rows stopped beyond it move on, and the
    // accumulators hold the rows stopped before it.
    t = best;
    held = bestHeld;
    if (held < candidates - count) {
        phSolverSSE::ZeroAccumulators(moved, m_bodyCount);
        phSolverSSE::ZeroAccumulators(weighted, m_bodyCount);
        for (int j = 0; j < held; j++) {
            const phSolverBreakpoint& stop = m_breakpoints[candidates - 1 - j];
            Accumulate(stop.m_row, m_p[stop.m_row], moved);
            Accumulate(stop.m_row, stop.m_step * m_p[stop.m_row], weighted);
        }
    }
    for (int j = 0; j < held; j++) m_bounds[m_breakpoints[candidates - 1 - j].m_row].m_unused = 1;
    step = t;

    // The forces and the residual of the rows still free at the step found;
    // the rows stopped on the way sit exactly on their bounds.
    for (int i = 0; i < n; i++) {
        phSolverRowBound& bound = m_bounds[i];
        if (bound.m_unused) {
            m_f[i] = m_p[i] < 0.0f ? bound.m_lower : bound.m_upper;
            continue;
        }
        const float f = m_f[i] + t * m_p[i];
        m_f[i] = std::min(std::max(f, bound.m_lower), bound.m_upper);
        // Rows without a body of a stopped row see nothing of them.
        const int s0 = m_slots[i].m_body0, s1 = m_slots[i].m_body1;
        if (moved[s0].m_linear.w != 0.0f || moved[s1].m_linear.w != 0.0f)
            m_r[i] -= t * (m_q[i] - Coupling(i, moved)) + Coupling(i, weighted);
        else
            m_r[i] -= t * m_q[i];
    }
    for (int i = 0; i < n;) {
        if (m_bounds[i].m_unused) {
            m_bounds[i].m_unused = 0;
            SwapRows(i, n - 1);
            n--;
        } else {
            i++;
        }
    }
    return n;
}

int phSolverBlock::CalculateForces(int, int n) {
    const int total = n;
    int releases = 0;
    float delta, maxR;
    n = Classify(n, delta, maxR);
    int passLimit = PassLimit(n);
    if (passLimit < 1 || maxR <= kResidualGoal) return n;
    int pass = 0;
    for (;;) {
        m_iterations++;
        MatrixTimeVector(n, m_p, m_q);
        float pq = Dot(m_p, m_q, n);
        const float curvature = pq;
        if (pq < kSmallestDenominator) pq = kSmallestDenominator;
        float alpha = delta / pq;

        if (phSolverSSE::NextRowAtBound(m_f, m_p, m_bounds, alpha, kDirectionThreshold, 0, n) < n) {
            // The step would take rows past their bounds: go along the path
            // that holds each row where it meets its bound, as far as the
            // energy falls, and start the directions over.
            int held;
            float step;
            n = ProjectedSearch(n, curvature, kSearchReach * alpha, held, step);
            if (held == 0 && !(step > 0.0f)) {
                // Nothing left to move (no descent, or a direction without
                // any weight): the forces stand as they are.
                return n;
            }
            n = Classify(n, delta, maxR);
            if (held > 0) {
                passLimit = PassLimit(n);
                pass = 0;
            } else {
                pass++;
            }
        } else {
            if (!(alpha > 0.0f)) {
                // Nothing left to move (no descent, or a direction without
                // any weight): the forces stand as they are.
                return n;
            }
            {
                // Element by element the same in both forms; the largest
                // |r| does not depend on the order it is taken in.
                maxR = phSolverSSE::Step(m_f, m_r, m_p, m_q, alpha, n);
                if (maxR > kResidualGoal) {
                    float deltaNext;
                    if (m_vector) {
                        deltaNext = phSolverSSE::Precondition(m_r, m_invDiagonal, m_q, n);
                    } else {
                        deltaNext = 0.0f;
                        for (int i = 0; i < n; i++) {
                            m_q[i] = m_r[i] * m_invDiagonal[i];
                            deltaNext += m_q[i] * m_r[i];
                        }
                    }
                    const float beta = deltaNext / std::max(delta, kSmallestPreviousDot);
                    phSolverSSE::UpdateDirection(m_p, m_q, beta, n);
                    delta = deltaNext;
                }
                pass++;
            }
        }
        if (maxR <= kResidualGoal && n < total && releases < kReleaseRounds) {
            // The free rows are solved. Rows held on the way that the
            // forces now pull back inside are let go, and the solve goes on.
            releases++;
            Residual(total);
            bool inward = false;
            for (int i = n; i < total && !inward; i++) {
                const phSolverRowBound& bound = m_bounds[i];
                inward = (m_f[i] == bound.m_lower && m_r[i] > kResidualGoal) ||
                         (m_f[i] == bound.m_upper && m_r[i] < -kResidualGoal);
            }
            if (inward) {
                n = Classify(total, delta, maxR);
                passLimit = PassLimit(n);
                pass = 0;
                if (maxR > kResidualGoal) continue;
            }
        }
        if (pass >= passLimit || maxR <= kResidualGoal) return n;
    }
}

float phSolverBlock::Residual(int n) {
    MatrixTimeVector(n, m_f, m_q);
    float maxR = 0.0f;
    for (int i = 0; i < n; i++) {
        m_r[i] = m_b[i] - m_q[i];
        maxR = std::max(maxR, std::fabs(m_r[i]));
    }
    return maxR;
}

void phSolverBlock::WriteBack(int from, int to, bool frictionOnlyBelowFrom) {
    for (int i = frictionOnlyBelowFrom ? 0 : from; i < to; i++) {
        if (i < from && m_bounds[i].m_normalIndex < 0) continue;
        if (float* record = m_forceRecord[i]) *record = m_f[i];
    }
}

void phSolverBlock::ApplyForces() {
    for (int i = 0; i < m_rowCount; i++) {
        const phJacobian& J = m_J[i];
        const float f = m_f[i];
        phBody* b0 = m_bodies[m_slots[i].m_body0];
        phBody* b1 = m_bodies[m_slots[i].m_body1];
        for (int c = 0; c < 3; c++) {
            b0->m_accel[c] += f * J.m_body0.m_linear[c];
            b0->m_alpha[c] += f * J.m_body0.m_angular[c];
        }
        for (int c = 0; c < 3; c++) {
            b1->m_accel[c] += f * J.m_body1.m_linear[c];
            b1->m_alpha[c] += f * J.m_body1.m_angular[c];
        }
    }
}

void phSolverBlock::CopyFrictionRow(int from, int to) {
    // What the solve reads of a friction row; the rest is rebuilt (the
    // residual and the directions) or no longer read (the partition's
    // numbers and the friction floor).
    m_slots[to] = m_slots[from];
    // Friction rows waiting since the gathering still have their Jacobians
    // where they were gathered.
    m_J[to] = m_frictionRowsPending ? m_gatheredJ[m_gathered[from]] : m_J[from];
    m_bounds[to] = m_bounds[from];
    m_forceRecord[to] = m_forceRecord[from];
    m_f[to] = m_f[from];
    if (m_frictionRowsPending) {
        m_accel[to] = m_accel[from];
        m_stiffness[to] = m_stiffness[from];
    } else {
        m_JM[to] = m_JM[from];
        m_invDiagonal[to] = m_invDiagonal[from];
        m_regulariser[to] = m_regulariser[from];
        m_b[to] = m_b[from];
    }
}

namespace {

// The row's starting force within what its kind allows: a bounded row
// within its bounds, a contact normal row not pulling.
inline float StartingForce(const phSolverRowBound& bound, float f) {
    if (bound.m_normalIndex == -3) return std::min(std::max(f, bound.m_lower), bound.m_upper);
    if (bound.m_normalIndex == -2 && f < 0.0f) return 0.0f;
    return f;
}

}  // namespace

void phSolverBlock::PartitionGatheredRows(int R) {
    // The order the partition's exchanges give is worked out on the row
    // numbers (m_gathered: the row each place takes), exchanging only the
    // small row arrays on the way. The starting forces, accelerations,
    // stiffnesses and friction floors are then each taken once to their
    // places, into arrays not filled yet (q, r, p, the inverse diagonal),
    // and the two arrays of each pair exchange their storage. The Jacobians
    // stay where they were gathered: each is taken to its place when its
    // row is prepared.
    int* order = m_gathered;
    for (int i = 0; i < R; i++) order[i] = i;
    auto exchange = [&](int i, int j) {
        if (i == j) return;
        SwapIn(order, i, j);
        SwapIn(m_slots, i, j);
        SwapIn(m_bounds, i, j);
        SwapIn(m_forceRecord, i, j);
    };
    int nA = 0;
    for (int i = 0; i < R; i++)
        if (m_bounds[i].m_normalIndex == -1) exchange(i, nA++);
    int nB = nA;
    for (int i = nA; i < R; i++) {
        const int kind = m_bounds[i].m_normalIndex;
        if (kind == -3 || kind == -2) exchange(i, nB++);
    }
    for (int i = 0; i < R; i++) {
        const int from = order[i];
        m_q[i] = m_f[from];
        m_r[i] = m_accel[from];
        m_p[i] = m_stiffness[from];
        m_invDiagonal[i] = m_frictionFloor[from];
    }
    std::swap(m_f, m_q);
    std::swap(m_accel, m_r);
    std::swap(m_stiffness, m_p);
    std::swap(m_frictionFloor, m_invDiagonal);
    m_plainEnd = nA;
    m_boundedEnd = nB;
    m_rowsPartitioned = true;
}

bool phSolverBlock::FoldFrictionForces(int nB, int R) {
    // The normal rows' places by gathered row (in q until the first solve
    // takes it over).
    int* place = reinterpret_cast<int*>(m_q);
    for (int i = 0; i < R; i++) place[m_gathered[i]] = i;
    phSolverAccumulator* acc = m_searchAccumulators;
    phSolverSSE::ZeroAccumulators(acc, m_bodyCount);
    bool any = false;
    for (int i = nB; i < R; i++) {
        const phSolverRowBound& bound = m_bounds[i];
        const float fN = std::max(m_f[place[bound.m_normalIndex]], 0.0f);
        const float lower = fN * bound.m_lower, upper = fN * bound.m_upper;
        if (!(std::min(-lower, upper) > m_frictionFloor[i])) continue;
        const float f = std::min(std::max(m_f[i], lower), upper);
        if (f == 0.0f) continue;
        any = true;
        const phJacobian& J = m_frictionRowsPending ? m_gatheredJ[m_gathered[i]] : m_J[i];
        phSolverAccumulator& a0 = acc[m_slots[i].m_body0];
        phSolverAccumulator& a1 = acc[m_slots[i].m_body1];
        a0.m_linear += J.m_body0.m_linear.Scale(f);
        a0.m_angular += J.m_body0.m_angular.Scale(f);
        a1.m_linear += J.m_body1.m_linear.Scale(f);
        a1.m_angular += J.m_body1.m_angular.Scale(f);
    }
    if (!any) return false;
    // A normal row's friction floor is never read: it keeps the row's own
    // right-hand side (and moves with the row through the solve).
    for (int i = 0; i < nB; i++) {
        m_frictionFloor[i] = m_b[i];
        m_b[i] -= Coupling(i, acc);
    }
    return true;
}

void phSolverBlock::CalculateReactionsForces() {
    int R = m_rowCount;
    // Starting forces and the partition: plain rows first, then bounded and
    // contact-normal rows, then friction rows (the island's rows come
    // partitioned from GatherIsland).
    int nA, nB;
    if (m_rowsPartitioned) {
        nA = m_plainEnd;
        nB = m_boundedEnd;
        // Rows written in place brought their starting forces along.
        for (int i = 0; i < R; i++) {
            if (!std::isnan(m_f[i])) continue;
            const float* record = m_forceRecord[i];
            m_f[i] = record ? *record : 0.0f;
        }
        for (int i = nA; i < nB; i++) m_f[i] = StartingForce(m_bounds[i], m_f[i]);
    } else {
        for (int i = 0; i < R; i++) {
            const float* record = m_forceRecord[i];
            m_f[i] = record ? *record : 0.0f;
            m_gathered[i] = i;
        }
        nA = 0;
        for (int i = 0; i < R; i++)
            if (m_bounds[i].m_normalIndex == -1) SwapRows(i, nA++);
        nB = nA;
        for (int i = nA; i < R; i++) {
            const int kind = m_bounds[i].m_normalIndex;
            if (kind != -3 && kind != -2) continue;
            m_f[i] = StartingForce(m_bounds[i], m_f[i]);
            SwapRows(i, nB++);
        }
    }
    m_rowsPartitioned = false;

    int c = nB;
    if (m_frictionModel == 0) {
        // Last step's friction forces are taken as known in the first solve:
        // without them the normal forces it finds are those of a contact
        // without grip, and the second solve has to undo them step after step
        // even at rest.
        const bool folded = nB < R && FoldFrictionForces(nB, R);
        if (Residual(nB) > kSolveThreshold) c = CalculateForces(nA, nB);
        if (folded)
            for (int i = 0; i < nB; i++) m_b[i] = m_frictionFloor[i];
        WriteBack(0, nB, false);
        if (nB == R) {
            ApplyForces();
            return;
        }
    }

    // Friction rows follow their normal rows to where the partition took
    // them (the inverse permutation is kept in q).
    int* inverse = reinterpret_cast<int*>(m_q);
    for (int i = 0; i < R; i++) inverse[m_gathered[i]] = i;
    for (int i = nB; i < R; i++) m_bounds[i].m_normalIndex = inverse[m_bounds[i].m_normalIndex];

    // The friction rows get their bounds from their normal rows' forces;
    // a row with too little grip sits out the step. The rows that stay end
    // in the order that exchanging each row that sits out with the last row
    // gives: that order is worked out on the row numbers (q), and then each
    // row that stays is copied once to its place. A row only ever moves to a
    // lower place, so no row is overwritten before it is copied.
    int* order = reinterpret_cast<int*>(m_q);
    for (int i = nB; i < R; i++) order[i] = i;
    for (int i = nB; i < R;) {
        const int row = order[i];
        phSolverRowBound& bound = m_bounds[row];
        const float fN = std::max(m_f[bound.m_normalIndex], 0.0f);
        const float lower = fN * bound.m_lower;
        const float upper = fN * bound.m_upper;
        if (std::min(-lower, upper) > m_frictionFloor[row]) {
            bound.m_lower = lower;
            bound.m_upper = upper;
            m_f[row] = std::min(std::max(m_f[row], lower), upper);
            i++;
        } else {
            order[i] = order[R - 1];
            R--;
        }
    }
    for (int i = nB; i < R; i++)
        if (order[i] != i || m_frictionRowsPending) CopyFrictionRow(order[i], i);
    m_rowCount = R;
    if (m_frictionRowsPending) {
        // Only the friction rows that take part get their J M^-1, diagonal
        // and right-hand side.
        for (int i = nB; i < R; i++) PrepareRow(i);
        m_frictionRowsPending = false;
    }

    // Rows the first solve held at a bound keep its forces and move behind
    // the rows of the second solve.
    int count = R;
    if (c < nB) {
        for (int j = c, e = R - 1; j < nB && j < e; j++, e--) SwapRows(j, e);
        count = R - (nB - c);
    }
    if (Residual(count) > kSolveThreshold) CalculateForces(nA, count);
    // With the two-pass model the first two groups keep the first solve's
    // forces in their records; every friction row records its own.
    if (m_frictionModel == 0) WriteBack(nB, R, true);
    else WriteBack(0, R, false);
    ApplyForces();
}

int phSolverBlock::GatherIsland(phBody* body, long long stamp) {
    End();
    int slots = WalkIsland(body, stamp);
    if (slots < 2) return 0;
    PrepareBodies();
    if (m_jointCount == 0) return 0;
    int rows = GatherRows();
    if (rows > 0) {
        PartitionGatheredRows(rows);
        // The friction rows wait until their normal rows' forces tell which
        // of them take part (in a resting pile most sit out).
        m_invInertia[0] = phGetZeroMatrix();
        for (int i = 0; i < m_boundedEnd; i++) {
            if (!m_contactsOnly) m_J[i] = m_gatheredJ[m_gathered[i]];
            PrepareRow(i);
        }
        m_rowCount = rows;
        m_bodyCount = slots;
        m_frictionRowsPending = true;
    }
    return rows;
}

int phSolverBlock::GraphSpanningTree(phBody* body, long long stamp) {
    if (GatherIsland(body, stamp) > 0) CalculateReactionsForces();
    return m_bodyCount;
}

void phSolverBlock::End() {
    ReleaseOverflow();
    Bind();
}

// ---- the two forms --------------------------------------------------------------

int phSystemMatrixParam::GetSize() { return static_cast<int>(sizeof(phSystemMatrixParam)); }

phSystemMatrixParamSSE::phSystemMatrixParamSSE() : phSolverBlock(true) {
    for (int i = 0; i < 4; i++) {
        m_zero[i] = 0.0f;
        m_absMask[i] = 0x7fffffffu;
    }
    m_boundPreset = {-kUnbounded, kUnbounded, -1, 0};
}

int phSystemMatrixParamSSE::GetSize() { return static_cast<int>(sizeof(phSystemMatrixParamSSE)); }
