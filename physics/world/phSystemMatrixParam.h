// The constraint-force solver. For one island of bodies it gathers the rows
// of the island's joints and contacts (one scalar constraint each: a
// Jacobian per body, a desired acceleration, a stiffness, force bounds and a
// force record), and finds forces f with
//
//     A f = b,  A = J M^-1 J^T + R,  b = a - J M^-1 F_ext
//
// by an active-set preconditioned conjugate gradient: rows whose force
// would leave its bounds are held at the bound and leave the system, the
// free rows are solved. Friction rows get bounds proportional to the force
// of their contact's normal row. The forces found are added to the bodies'
// force and torque accumulators and written back through the force records,
// where the next step starts from them.
//
// The solver works in one scratch block per world (allocated with the world,
// reused by every island of every step). Two forms share it: the scalar form
// and the four-lane SSE form. They gather, partition and iterate alike and
// differ only in how a few sums are formed (the vector form sums dot
// products in four lanes), so both give the same forces up to rounding, and
// the same forces bit for bit while fewer than four rows are free.
//
// The block's capacities (512 body slots, 16384 rows and joints, 512 links
// in one ring, 7680 pending walk entries) cover every island of the game;
// a larger island moves the block's arrays to the engine heap instead of
// writing past them. The world keeps that room for its later islands, so a
// large island that comes back step after step allocates nothing more.
#ifndef PH_WORLD_SYSTEM_MATRIX_PARAM_H
#define PH_WORLD_SYSTEM_MATRIX_PARAM_H

#include "core/phConstraint.h"
#include "core/phMatrix.h"
#include "world/phBody.h"

#include <cstdint>
#include <cstring>
#include <limits>

class phWorld;
class phLink;

// The bounds of one island row: lower, upper and the row that scales them
// (-1 plain, -2 contact normal, -3 bounded, 0 or more a friction row scaled
// by that row's force). One 16-byte record, so that the vector form presets
// it in one store.
struct alignas(16) phSolverRowBound {
    float m_lower;
    float m_upper;
    int m_normalIndex;
    int m_unused;
};

// The slots of a row's two bodies (0: the static placeholder).
struct alignas(16) phSolverRowSlots {
    int m_body0;
    int m_body1;
    int m_unused[2];
};

// A slot's accumulator in MatrixTimeVector: linear and angular.
struct phSolverAccumulator {
    phVector m_linear;
    phVector m_angular;
};

// A row's two slots packed for the product: each slot's accumulator as its
// byte offset in the array (body0's low, body1's high), which addresses it
// without a sign extension and a shift per slot.
inline std::uint64_t phPackSlotOffsets(const phSolverRowSlots& slots) {
    const std::uint64_t size = sizeof(phSolverAccumulator);
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(slots.m_body0)) * size |
           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(slots.m_body1)) * size) << 32;
}

// What the rows read and write of a slot's body, kept by slot from the body
// preparation to the forces added at the end of the island: the body's
// force and torque (x, y, z), the force's w lane the inverse mass, and the
// columns of its inverse inertia (the slot's m_invInertia transposed, with
// its fourth row as the w lanes). A large island's bodies are far apart
// and mostly out of the caches; the rows reach these for every row, in any
// order of bodies.
struct phSolverSlotMotion {
    phVector m_accel;
    phVector m_alpha;
    phVector m_inertiaColumns[3];
};

// Where a row moving along the search direction meets its bound: the step
// length and the row, in one key whose order is theirs (nearest first,
// equal steps by row). A step is never negative (a row already past its
// bound meets it at +0), and the bits of such floats order as the floats
// do, so the step's bits go above the row's.
struct phSolverBreakpoint {
    std::uint64_t m_key;

    static phSolverBreakpoint Make(float step, int row) {
        std::uint32_t bits;
        std::memcpy(&bits, &step, sizeof bits);
        return {(static_cast<std::uint64_t>(bits) << 32) | static_cast<std::uint32_t>(row)};
    }
    float Step() const {
        const std::uint32_t bits = static_cast<std::uint32_t>(m_key >> 32);
        float step;
        std::memcpy(&step, &bits, sizeof step);
        return step;
    }
    int Row() const { return static_cast<int>(static_cast<std::uint32_t>(m_key)); }
};

class phSolverBlock {
public:
    enum {
        kMaxBodies = 512,
        kMaxRows = 16384,
        kMaxJoints = 16384,
        kMaxRingLinks = 512,
        kMaxWalkEntries = 7680,
        // The vector form zeroes accumulators in whole blocks of four slots
        // past the body count.
        kAccumulatorSlack = 8,
        // The passes after the sweeps a stalled solve goes on for. After 4,
        // columns of 200 boxes came to rest less calm (0.0090 m/s against
        // 0.0062, median of four layouts); after 6 as calm as with the whole
        // budget.
        kStallPasses = 6
    };

    // Constructs the static-body record; the arrays need no set-up.
    explicit phSolverBlock(bool vector);
    ~phSolverBlock();

    // Start of a dynamics update: the static-body record zeroed; the world,
    // its step and the solver and friction models and friction floor factor
    // copied in.
    void Begin(phWorld* world);
    // Gives back the heap room that an oversized island took (the slots of
    // the last island are gone with it).
    void End();

    // Gathers the island that holds the body (visit mark stamp + 1), builds
    // and solves its rows and adds the constraint forces to its bodies;
    // returns the body slots used, slot 0 included. The slots stay valid
    // until the next island or End().
    int GraphSpanningTree(phBody* body, long long stamp);
    // The island walk, the body preparation and the rows with their J M^-1,
    // diagonal and right-hand side, ready for CalculateReactionsForces;
    // returns the row count (the slots are in m_bodyCount).
    int GatherIsland(phBody* body, long long stamp);

    // J M^-1, the inverse diagonal, the regulariser and the right-hand side
    // of every row; stores both counts.
    void GraphSpanningTreeRows(int rows, int bodies);
    // The same for row i alone (the slots' motion records loaded).
    void PrepareRow(int i);
    // The same for the row at place i from its Jacobian, its bodies' slots,
    // its acceleration and its stiffness.
    void PrepareRowAt(int i, const phJacobian& J, int s0, int s1, float accel, float stiffness);
    // Steps after the rows are gathered: starting forces, partition, the
    // solves with their friction bounds, the write-back and the forces added
    // to the bodies.
    void CalculateReactionsForces();
    // y = A x over the first n rows.
    void MatrixTimeVector(int n, const float* x, float* y);
    // Solves rows 0 to n - 1 in place (held rows moved behind the free
    // ones); returns how many ended free. `first` is not consulted.
    int CalculateForces(int first, int n);
    // Exchanges rows i and j in every row array read after rows move (all
    // but p, q, the accelerations and the stiffnesses).
    void SwapRows(int i, int j);

    // The step of CalculateForces when the conjugate-gradient step would
    // take rows past their bounds: the lowest energy along the path that
    // holds every row at its bound from where it meets it (past rises in
    // between, as far as the reach). The rows met on the way are held
    // (moved behind the free rows), the others moved, the
    // residual of the free rows kept up. `pq` is p A p; the path is
    // followed up to the step `reach` at most. Returns the free row count,
    // `held` the rows held and `step` the step taken. `slope` is r . p when
    // the caller has it, summed as Dot sums it (NaN: the search sums it).
    // The rows' packed slots (m_slotPairs) must be those of the solve.
    int ProjectedSearch(int n, float pq, float reach, int& held, float& step,
                        float slope = std::numeric_limits<float>::quiet_NaN());
    // Classification of the rows within CalculateForces: rows within the
    // bound tolerance of a bound that the residual pushes outward are held
    // (set on it and moved behind the free rows, each changing places with
    // the last free row); the free rows' direction starts from their
    // preconditioned residual, delta its dot product with r summed row after
    // row; maxR the largest |r| of the free rows. Returns the free rows.
    int Classify(int n, float& delta, float& maxR);
    // Over the rows held so far in a projected search: row i's share of A
    // times what the accumulators hold, and adding w times row i's
    // Jacobians to them; row i's diagonal entry of A.
    float Coupling(int i, const phSolverAccumulator* acc) const;
    void Accumulate(int i, float w, phSolverAccumulator* acc) const;
    float DiagonalOf(int i) const;

    // The end of a projected search at step t over rows 0 to n - 1: a row
    // marked stopped (m_unused) takes the bound its p moves it toward and keeps
    // its r; the others take f + t p within their bounds and r - t q, or, when
    // a body of theirs has its w lane set in `moved`, r - (t (q - JM moved) +
    // JM weighted), each coupling summed as the scalar form sums it.
    void SearchUpdate(float* f, float* r, const float* p, const float* q, const phSolverRowBound* bounds,
                      const phSolverRowSlots* slots, const phJacobian* JM, const phSolverAccumulator* moved,
                      const phSolverAccumulator* weighted, float t, int n);
    // Projected Gauss-Seidel sweeps over rows 0 to n - 1 from their forces:
    // row after row, the force that zeroes its residual, held within its
    // bounds. The same sums in both forms (the search accumulators are its
    // scratch). The residual is left stale.
    void ProjectedSweeps(int n, int sweeps);

    // The passes CalculateForces may take over n free rows.
    int PassLimit(int n) const;

    bool IsVector() const { return m_vector; }
    phBody* GetBody(int slot) const { return m_bodies[slot]; }
    phWorld* GetWorld() const { return m_world; }

    // ---- the island (valid during the handling of one island) ----------
    phBody m_staticBody;
    phWorld* m_world;
    int m_rowCount;
    int m_bodyCount;
    int m_solverModel;
    int m_frictionModel;
    float m_frictionFloorFactor;
    int m_jointCount;
    // Conjugate-gradient passes taken since the island (or the hand-built
    // system) was set up.
    int m_iterations;
    // After a large solve's sweeps: the passes its largest residual may go
    // without falling below 0.9 of its best before the solve stops
    // (kStallPasses; 0: no such stop, the budget alone ends it).
    int m_stallPasses;
    // GatherIsland left the friction rows without J M^-1, diagonal and
    // right-hand side: CalculateReactionsForces makes them for the friction
    // rows that take part.
    bool m_frictionRowsPending;
    // GatherIsland left the rows partitioned: plain rows below m_plainEnd,
    // bounded and contact-normal rows below m_boundedEnd, friction rows
    // after them, m_gathered naming each row's place in the gathered order.
    bool m_rowsPartitioned;
    // Every joint of the island is a contact that writes its rows in place:
    // its normal rows' Jacobians go straight to their places (with no
    // plain rows, the partition keeps the normal rows in the order they
    // were gathered), where they are prepared as they are gathered.
    bool m_contactsOnly;
    int m_plainEnd;
    int m_boundedEnd;
    int m_rowCapacity;
    int m_bodyCapacity;

    phBody** m_bodies;
    phMatrix* m_invInertia;
    phSolverAccumulator* m_accumulators;
    // The projected search's second set of slot accumulators.
    phSolverAccumulator* m_searchAccumulators;
    phSolverSlotMotion* m_slotMotion;
    phConstraint** m_joints;

    phSolverRowSlots* m_slots;
    // Each row's two slots in one word (body0 low, body1 high), for the
    // products of one solve: CalculateForces packs its rows' slots at its
    // start, and SwapRows keeps them in step while rows move. The product
    // streams half the bytes it would read from the slot records.
    std::uint64_t* m_slotPairs;
    phJacobian* m_J;
    phJacobian* m_JM;
    // The Jacobians as the joints wrote them, by gathered row (m_gathered
    // names each place's). GatherIsland takes the normal and plain rows to
    // their places; a friction row is taken from here only once the first
    // solve has shown that it takes part.
    phJacobian* m_gatheredJ;
    phSolverRowBound* m_bounds;
    float** m_forceRecord;
    float* m_invDiagonal;
    float* m_regulariser;
    float* m_b;
    float* m_frictionFloor;
    float* m_r;
    float* m_f;
    float* m_q;
    float* m_p;
    int* m_gathered;
    float* m_accel;
    float* m_stiffness;
    phSolverBreakpoint* m_breakpoints;

    // The block one joint fills at a time.
    phJointRowParams m_rowParams;

    // For tests of hand-built systems: room for `rows` rows and `bodies`
    // body slots (slot 0 the static record), counts set, nothing filled.
    void PrepareSystem(int rows, int bodies);

protected:
    // Points the arrays at the block's own storage.
    void Bind();
    // Room for at least this many rows (bodies); moves the arrays to the
    // heap, keeping the first m_rowCount rows (m_bodyCount slots).
    void ReserveRows(int rows);
    void ReserveBodies(int bodies);
    void ReleaseOverflow();
    // The heap room for that many rows (body slots), and pointing the
    // arrays into such a block, keeping the first `keep` rows (slots).
    static std::size_t RowBytes(int capacity);
    static std::size_t BodyBytes(int capacity);
    void CarveRows(char* block, int capacity, int keep);
    void CarveBodies(char* block, int capacity, int keep);
    // Where a fresh heap block of that capacity is kept: in the world's
    // spill when there is a world, else in the block's own overflow.
    static void KeepRoom(void* block, int capacity, void** spill, int* spillCapacity, void*& overflow);

    // The island walk (slots and joint list); the body preparation; the
    // row gathering. Return the slot count, the joint count, the row count.
    int WalkIsland(phBody* body, long long stamp);
    void PrepareBodies();
    int GatherRows();
    // Restart starts the free rows' direction over from their
    // preconditioned residual (see Classify).
    void Restart(int n, float& delta, float& maxR);
    // Residual r = b - A f over the first n rows; the largest |r|.
    float Residual(int n);
    // Dot product over the free rows in the form's order.
    float Dot(const float* a, const float* c, int n) const;
    void WriteBack(int from, int to, bool frictionOnlyBelowFrom);
    // Before the first of the two solves: the friction rows' starting
    // forces, within the grip of their normal rows' starting forces, are
    // taken as known, their share of A moved into the right-hand side of
    // the first nB rows (the rows' own b kept in their friction floor).
    // False when no friction row has a force to fold. Past the first nB
    // rows r keeps each row's folded force, and normalSum is the sum of the
    // contact normal rows' starting forces.
    bool FoldFrictionForces(int nB, int R, float& normalSum);
    // The folded forces (past the first nB rows of r) moved into the
    // right-hand side of the first nB rows, from their own b in the
    // friction floor. False when none is folded.
    bool AddFoldedForces(int nB, int R);
    // After the first solve (before its write-back): when the contact
    // normal rows began it with more than a share above the forces it
    // found (normalSum against their sum), the forces folded for the points
    // whose friction reached its bound last step (they slid) are dropped
    // and, when there were any, the first nB rows take their recorded
    // forces again (true).
    bool DropLandingsFriction(int nB, int R, float normalSum);
    // The sum of the contact normal rows' forces among the first nB rows.
    float ContactNormalSum(int nB) const;
    // Puts the freshly gathered rows in the partition's order.
    void PartitionGatheredRows(int rows);
    // Copies what the solve reads of friction row `from` into row `to`.
    void CopyFrictionRow(int from, int to);
    // The two friction rows of a contact point that grip alike both ways
    // (the same bounds, -k to k) whose forces together pass k are bounded
    // anew, each by its share of k along the force they ask for (with
    // `demand`, from the residual of the first `count` rows; else along the
    // force they took), and their forces scaled back to k. A body that such
    // a point holds on the static world is marked as held at the friction
    // limit. Of the first R rows. 0 when no
    // pair was bounded anew, 2 when, with `demand`, some point was past its
    // circle by more than a small share (bounded along the force asked for,
    // to be solved again), else 1 (all bounded along the force taken).
    int HoldFrictionWithinCircles(int R, int count, bool demand);
    // Whether the island's rows are all contact rows; the normal forces the
    // friction rows' bounds were taken from, kept before the second solve;
    // after a solve, each pair of bodies' friction bounds scaled by the
    // share its normal force moved, where that passed kReboundShare, and
    // whether a row at its bound (or past its new one) changed with them.
    bool ContactsAlone(int nA, int nB) const;
    void KeepFrictionBase(int nB);
    bool ReboundFriction(int R);
    void ApplyForces();
    // A slot's motion record taken from its body and its inverse inertia.
    void LoadSlotMotion(int slot);

    bool m_vector;
    void* m_rowOverflow;
    void* m_bodyOverflow;
    void* m_jointOverflow;
    int m_jointCapacity;

    // ---- the block's own storage, at the capacities above -------------
    phBody* m_ownBodies[kMaxBodies];
    phMatrix m_ownInvInertia[kMaxBodies];
    phSolverAccumulator m_ownAccumulators[kMaxBodies + kAccumulatorSlack];
    phSolverAccumulator m_ownSearchAccumulators[kMaxBodies + kAccumulatorSlack];
    phSolverSlotMotion m_ownSlotMotion[kMaxBodies];
    phConstraint* m_ownJoints[kMaxJoints];
    phLink* m_ownRingLinks[kMaxRingLinks];
    phLink* m_ownWalkStack[kMaxWalkEntries];
    phSolverRowSlots m_ownSlots[kMaxRows];
    alignas(16) std::uint64_t m_ownSlotPairs[kMaxRows];
    phJacobian m_ownJ[kMaxRows];
    phJacobian m_ownJM[kMaxRows];
    phJacobian m_ownGatheredJ[kMaxRows];
    phSolverRowBound m_ownBounds[kMaxRows];
    float* m_ownForceRecord[kMaxRows];
    alignas(16) float m_ownInvDiagonal[kMaxRows];
    alignas(16) float m_ownRegulariser[kMaxRows];
    alignas(16) float m_ownB[kMaxRows];
    alignas(16) float m_ownFrictionFloor[kMaxRows];
    alignas(16) float m_ownR[kMaxRows];
    alignas(16) float m_ownF[kMaxRows];
    alignas(16) float m_ownQ[kMaxRows];
    alignas(16) float m_ownP[kMaxRows];
    alignas(16) int m_ownGathered[kMaxRows];
    alignas(16) float m_ownAccel[kMaxRows];
    alignas(16) float m_ownStiffness[kMaxRows];
    phSolverBreakpoint m_ownBreakpoints[kMaxRows];

private:
    phSolverBlock(const phSolverBlock&) = delete;
    phSolverBlock& operator=(const phSolverBlock&) = delete;
};

// The scalar form.
class phSystemMatrixParam : public phSolverBlock {
public:
    phSystemMatrixParam() : phSolverBlock(false) {}
    static int GetSize();
};

// The four-lane form, with its constant vectors (all lanes 0; the
// absolute-value mask; the row-bound preset).
class phSystemMatrixParamSSE : public phSolverBlock {
public:
    phSystemMatrixParamSSE();
    static int GetSize();

    alignas(16) float m_zero[4];
    alignas(16) unsigned m_absMask[4];
    phSolverRowBound m_boundPreset;
};

// ---- the four-lane kernels (phSolverSSE.cpp) --------------------------------
// Every pointer is 16-byte aligned; every Jacobian w lane is 0.
namespace phSolverSSE {
// Zeroes the accumulators in whole blocks of four slots: every block whose
// first slot is below bodies + 4 (up to slot bodies + 6).
void ZeroAccumulators(phSolverAccumulator* acc, int bodies);
// y = A x. With `threeLanes` the w lanes take no part in the sums, which
// gives the scalar form's numbers bit for bit: its per-component sums, in
// its order, are the lanes' sums, and its ((x + z) + y) is the four-lane
// (lane 0 + lane 2) + (lane 1 + lane 3) with lane 3 cleared.
void MatrixTimeVector(const phSolverRowSlots* slots, const phJacobian* J, const phJacobian* JM,
                      const float* regulariser, phSolverAccumulator* acc, int bodies, int n, const float* x, float* y,
                      bool threeLanes = false);
// y = A x as above, and returns x . y summed as Dot sums it (dotForm 1) or
// row after row as the scalar form does (dotForm 2); 0 with dotForm 0.
float MatrixTimeVectorDot(const phSolverRowSlots* slots, const phJacobian* J, const phJacobian* JM,
                          const float* regulariser, phSolverAccumulator* acc, int bodies, int n, const float* x,
                          float* y, bool threeLanes, int dotForm);
// The same, the rows' slots read from packed pairs (phPackSlotOffsets).
float MatrixTimeVectorDot(const std::uint64_t* pairs, const phJacobian* J, const phJacobian* JM,
                          const float* regulariser, phSolverAccumulator* acc, int bodies, int n, const float* x,
                          float* y, bool threeLanes, int dotForm);
// Four lane sums over rows 0 to 4 floor(n / 4) - 1, combined as
// (l0 + l2) + (l1 + l3), then the remaining rows in order.
float Dot(const float* a, const float* b, int n);
// f += alpha p and r -= alpha q; returns the largest |r| afterwards.
float Step(float* f, float* r, const float* p, const float* q, float alpha, int n);
// z = r x inverse diagonal (into z); returns sum z r in the four-lane order.
float Precondition(const float* r, const float* invDiagonal, float* z, int n);
// The rows whose force f + t p meets the bound it moves toward (p below
// -threshold: the lower, above threshold: the upper) at a step t within the
// reach, with t (0 for a row already past it), in row order; returns how
// many.
int Breakpoints(const float* f, const float* p, const phSolverRowBound* bounds, float reach, float threshold, int n,
                phSolverBreakpoint* out);
// The end of a projected search at step t over rows 0 to n - 1: a row
// marked stopped (m_unused) takes the bound its p moves it toward and keeps
// its r; the others take f + t p within their bounds and r - t q, or, when
// a body of theirs has its w lane set in `moved`, r - (t (q - JM moved) +
// JM weighted), each coupling summed as the scalar form sums it. The rows'
// slots come as packed pairs (phPackSlotOffsets).
void SearchUpdate(float* f, float* r, const float* p, const float* q, const phSolverRowBound* bounds,
                  const std::uint64_t* pairs, const phJacobian* JM, const phSolverAccumulator* moved,
                  const phSolverAccumulator* weighted, float t, int n);
// Projected Gauss-Seidel sweeps over rows 0 to n - 1 from the forces f (in
// place; the accumulators are its scratch): each row in turn moves to the
// force that zeroes its residual b - A f, held within its bounds. The turns
// go over three runs of the rows side by side (rows j, k + j, 2k + j, then
// j + 1, ..., k a third of n), the same order in every sweep. Both forms
// sweep with this kernel.
void ProjectedSweeps(const phSolverRowSlots* slots, const phJacobian* J, const phJacobian* JM, const float* regulariser,
                     const float* invDiagonal, const float* b, const phSolverRowBound* bounds, phSolverAccumulator* acc,
                     int bodies, int n, int sweeps, float* f);
// Precondition and MaxAbs in one pass over r: z and the sum as Precondition
// gives them, the largest |r| into `largest`.
float PreconditionMax(const float* r, const float* invDiagonal, float* z, int n, float& largest);
// Step, then q = r x inverse diagonal in the same pass (q is read before it
// is written); `delta` gets sum q r, in Precondition's order or, with
// `inOrder`, row after row as the scalar form sums it. Returns the largest
// |r|, as Step does.
float StepPrecondition(float* f, float* r, const float* p, float* q, const float* invDiagonal, float alpha, int n,
                       bool inOrder, float& delta);
// p = z + beta p.
void UpdateDirection(float* p, const float* z, float beta, int n);
// The largest |r|.
float MaxAbs(const float* r, int n);
// The first row from `from` on whose force f + alpha p reaches its lower
// bound moving down (p < -threshold) or its upper bound moving up (p >
// threshold); n when none does.
int NextRowAtBound(const float* f, const float* p, const phSolverRowBound* bounds, float alpha, float threshold,
                   int from, int n);
}  // namespace phSolverSSE

#endif
