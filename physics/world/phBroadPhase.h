// The broad phase: a quadtree of cells over the horizontal plane (x and z;
// y is never split) in which each body sits in the deepest cell whose square
// holds its whole box, at most 9 levels below the root. A cell keeps its
// bodies in three lists, one per axis, sorted by the minimum of the body's
// box on that axis, and sweeps along the axis on which its bodies spread
// most. Each step runs the bodies' force-and-torque callbacks (the force
// pass), then hands every overlapping pair to the contact code: only the
// bodies that moved are swept when few did, every cell otherwise. It also
// answers box queries and ray casts, and reports bodies that leave the world
// box.
#ifndef PH_WORLD_BROAD_PHASE_H
#define PH_WORLD_BROAD_PHASE_H

#include "Dyn.h"
#include "core/phList.h"
#include "core/phScratch.h"
#include "core/phVector.h"
#include "world/phBody.h"

class phWorld;

class phBroadPhaseCell {
public:
    enum { kMaxLevel = 9 };

    // One sorted list with the running sum of its keys and of their squares
    // (the spread that chooses the sweep axis).
    struct SortedList {
        phSortList m_list;
        double m_sum;
        double m_sumSquares;
    };

    phBroadPhaseCell() {}
    void Reset(phWorld* world, unsigned nullTypeId, float x, float y, float z, float size, int level,
               phBroadPhaseCell* parent);

    // Cells come from the engine heap and are recycled through the broad
    // phase's free list.
    static void* operator new(std::size_t size) { return phMalloc(size); }
    static void operator delete(void* ptr) { phFree(ptr); }

    float m_origin[3];
    float m_size;  // covers [x, x + size] by [z, z + size] and all of y
    unsigned short m_level;
    unsigned short m_bodyCount;
    unsigned short m_childCount;
    unsigned short m_sortAxis;  // 0 x, 1 y, 2 z; 65535 until first chosen
    unsigned short m_updateCount;
    unsigned m_nullTypeId;
    unsigned long long m_axisStamp;
    SortedList m_lists[3];
    phWorld* m_world;
    phBroadPhaseCell* m_parent;
    phBroadPhaseCell* m_children[4];  // bit 0: upper half in x, bit 1: upper half in z
};

class phBroadPhase {
public:
    // What the pair pass hands every overlapping pair to (the world's pair
    // driver unless replaced).
    typedef void (*PairHandler)(phWorld* world, phBody* body0, phBody* body1);

    // World box -1000 to 1000 on each axis.
    phBroadPhase();
    ~phBroadPhase();

    void BroadPhaseInit(phWorld* world);
    // Square in x and z from the rounded minimum corner; every body is filed
    // again.
    void BroadPhaseSetWorldSize(const phVector& minBox, const phVector& maxBox);
    // Files the body in the root; its next SetMatrix moves it to its cell.
    void BroadPhaseAddBody(phBody* body);
    void BroadPhaseRemoveBody(phBody* body);
    // The body got a new box: re-file it, queue it as moved, and deactivate
    // and report it when it left the world box. While the pair pass runs
    // (or a ray cast) the re-filing waits until it ends.
    void BroadPhaseUpdateBody(phBody* body);
    // The step's pass: force pass, pairs, vehicles' tire contacts.
    void BroadPhaseUpdate();
    // Every body whose box overlaps the query box.
    void BroadPhaseForEachBodyInAABB(const phVector& minBox, const phVector& maxBox, DynBodyIterator callback);
    // The bodies' ray casts, nearest cells first; the filter hears every
    // nearer hit and returns the new bound.
    void BroadPhaseRayCast(const phVector& p0, const phVector& p1, DynWorldRayFilterCallback filter,
                           DynWorldRayPrefilterCallback preFilter, void* userData);
    // Runs the force-and-torque callbacks of the active bodies with mass and
    // of the bodies joined to them, each once, refreshing their boxes.
    void BroadPhaseForcePass();

    phBroadPhaseCell* GetRoot() const { return m_root; }
    int GetMovedThreshold() const { return m_movedThreshold; }
    int GetFreeCellCount() const;
    void SetPairHandler(PairHandler handler) { m_pairHandler = handler; }

    phVector m_minBox;
    phVector m_maxBox;
    unsigned m_nullTypeId;
    float m_worldSide;
    phWorld* m_world;
    phBroadPhaseCell* m_root;
    phList<phBroadPhaseCell*>* m_freeCells;
    unsigned long long m_stepCounter;
    int m_movedThreshold;
    phBodyList m_movedList;

private:
    phBroadPhase(const phBroadPhase&) = delete;
    phBroadPhase& operator=(const phBroadPhase&) = delete;

    // One of an ancestor's bodies with the parts of its box the full sweep
    // reads, kept together so that filtering touches no body.
    struct ViewEntry {
        phBody* m_body;
        float m_key;    // the minimum on the ancestor's sort axis
        float m_limit;  // the maximum on that axis
        float m_minX, m_maxX, m_minZ, m_maxZ;
    };
    // An ancestor's bodies that reach over a cell's square, as a slice of
    // the entry scratch, in the ancestor's sort order.
    struct AncestorView {
        phBroadPhaseCell* m_cell;
        int m_begin;
        int m_count;
    };

    phBroadPhaseCell* NewCell(float x, float y, float z, float size, int level, phBroadPhaseCell* parent);
    void FreeCell(phBroadPhaseCell* cell);
    // The deepest cell (created as needed) whose square holds the body's box.
    phBroadPhaseCell* FindCell(const phBody* body);
    void FileBody(phBroadPhaseCell* cell, phBody* body);
    // Takes the body out of its cell and frees the cells left empty, but
    // never `keep`.
    void RemoveBody(phBody* body, phBroadPhaseCell* keep);
    void LeaveWorld(phBody* body);
    // Files the bodies whose re-filing waited for a walk to end.
    void RefileDeferred();
    void ChooseAxis(phBroadPhaseCell* cell);
    void ChooseAxisOncePerStep(phBroadPhaseCell* cell);
    // A pair that passes the overlap, activity and null-shape rules goes to
    // the pair handler.
    void TestPair(phBody* body0, phBody* body1);
    void SweepCellAgainstBody(phBroadPhaseCell* cell, phBody* body);
    void IncrementalPass();
    void FullPass();
    void SweepAndPrune(phBroadPhaseCell* cell);
    void MergeWithAncestor(phBroadPhaseCell* cell, const AncestorView& view);
    void AddAncestorView(phBroadPhaseCell* ancestor, const ViewEntry* entries, int count,
                         const phBroadPhaseCell* child);

    PairHandler m_pairHandler;
    bool m_inPairPass;
    int m_castDepth;  // ray casts running (a filter may cast again)
    phBodyList m_deferredRefile;
    phGrowableStack<phBody*> m_activeSnapshot;
    phGrowableStack<ViewEntry> m_entryScratch;
    phGrowableStack<AncestorView> m_viewScratch;
};

#endif
