// The constraint-force solver's block: its storage (its own arrays and the
// heap room of larger islands), the start and end of a dynamics update, the
// stages of one island in order and the two forms. The stages are one file
// each: the island walk (phSolverWalk.cpp), the body preparation
// (phSolverBodies.cpp), the row gathering (phSolverRows.cpp), the partition
// with its friction coupling (phSolverPartition.cpp) and the active-set
// conjugate gradient (phSolverGradient.cpp), shared by the scalar and the
// four-lane form (the latter's kernels are in phSolverSSE.cpp).
#include "world/phSystemMatrixParam.h"

#include "core/phScratch.h"
#include "world/phSolverInternal.h"
#include "world/phWorld.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

using namespace phSolverDetail;

namespace {

constexpr std::size_t Align16(std::size_t n) { return (n + 15) & ~static_cast<std::size_t>(15); }

// Carves consecutive 16-byte aligned arrays from one heap block.
class Carver {
public:
    explicit Carver(char* base) : m_at(base) {}
    template <class T>
    T* Take(int count) {
        T* p = reinterpret_cast<T*>(m_at);
        m_at += Align16(sizeof(T) * static_cast<std::size_t>(count));
        return p;
    }

private:
    char* m_at;
};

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
      m_stallPasses(kStallPasses),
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
    m_slotMotion = m_ownSlotMotion;
    m_joints = m_ownJoints;
    m_slots = m_ownSlots;
    m_slotPairs = m_ownSlotPairs;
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
    return Align16(sizeof(phSolverRowSlots) * n) + Align16(sizeof(std::uint64_t) * n) +
           3 * Align16(sizeof(phJacobian) * n) + Align16(sizeof(phSolverRowBound) * n) + Align16(sizeof(float*) * n) +
           12 * Align16(sizeof(float) * n) + Align16(sizeof(phSolverBreakpoint) * n) + 16;
}

std::size_t phSolverBlock::BodyBytes(int capacity) {
    return Align16(sizeof(phBody*) * static_cast<std::size_t>(capacity)) +
           Align16(sizeof(phMatrix) * static_cast<std::size_t>(capacity)) +
           2 * Align16(sizeof(phSolverAccumulator) * static_cast<std::size_t>(capacity + kAccumulatorSlack)) +
           Align16(sizeof(phSolverSlotMotion) * static_cast<std::size_t>(capacity)) + 16;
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
    move(m_slotPairs);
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
    phSolverSlotMotion* motion = carve.Take<phSolverSlotMotion>(capacity);
    CopyPrefix(slots, m_bodies, keep);
    CopyPrefix(inertia, m_invInertia, keep);
    CopyPrefix(motion, m_slotMotion, keep);
    m_bodies = slots;
    m_invInertia = inertia;
    m_slotMotion = motion;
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

int phSolverBlock::GatherIsland(phBody* body, long long stamp) {
    End();
    int slots = WalkIsland(body, stamp);
    if (slots < 2) return 0;
    PrepareBodies();
    if (m_jointCount == 0) return 0;
    m_invInertia[0] = phGetZeroMatrix();
    LoadSlotMotion(0);
    int rows = GatherRows();
    // A joint's rows may add forces to its bodies on the way (a vehicle's
    // tires push what they touch): the records are taken again.
    if (!m_contactsOnly)
        for (int slot = 0; slot < slots; slot++) LoadSlotMotion(slot);
    if (rows > 0) {
        PartitionGatheredRows(rows);
        // The friction rows wait until their normal rows' forces tell which
        // of them take part (in a resting pile most sit out).
        // The normal rows of an island of contacts alone were prepared as
        // they were gathered.
        if (!m_contactsOnly) {
            for (int i = 0; i < m_boundedEnd; i++) {
                m_J[i] = m_gatheredJ[m_gathered[i]];
                PrepareRow(i);
            }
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
