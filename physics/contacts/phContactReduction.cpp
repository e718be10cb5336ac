#include "contacts/phContactReduction.h"

#include "core/phScratch.h"

#include <algorithm>
#include <cmath>

namespace {

// Points closer than this are one point.
constexpr float kMergeDistance = 0.005f;
constexpr float kMergeDistance2 = 2.5e-5f;
// The reduction widens its reach at most this many times; past that the
// last points simply go (only points spread over astronomical distances
// get there).
constexpr int kMaxPasses = 64;

bool Finite(const phVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Moves the finite points to the front, keeping their order.
int DropNonFinite(int count, phContactPoint* points) {
    int kept = 0;
    for (int i = 0; i < count; i++) {
        if (!Finite(points[i].m_point)) continue;
        if (kept != i) points[kept] = points[i];
        kept++;
    }
    return kept;
}

int Compact(int count, phContactPoint* points, const unsigned char* marked) {
    int kept = 0;
    for (int i = 0; i < count; i++) {
        if (marked[i]) continue;
        if (kept != i) points[kept] = points[i];
        kept++;
    }
    return kept;
}

// One sweep in increasing x over the unmarked points: a point that lies
// within `tolerance` of a point kept before it is marked. With a target
// (toRemove >= 0) the sweep ends once that many are marked. Returns how
// many it marked.
int SweepPass(int count, const phContactPoint* points, unsigned char* marked, float tolerance, int toRemove) {
    phScratchArray<int, 128> order(count);
    phScratchArray<int, 128> active(count);
    int n = 0;
    for (int i = 0; i < count; i++)
        if (!marked[i]) order[n++] = i;
    std::sort(order.Get(), order.Get() + n, [&](int a, int b) {
        const float xa = points[a].m_point.x, xb = points[b].m_point.x;
        return xa < xb || (xa == xb && a < b);
    });
    const float tolerance2 = tolerance * tolerance;
    int first = 0, last = 0, removed = 0;
    for (int k = 0; k < n; k++) {
        const int i = order[k];
        const phVector& p = points[i].m_point;
        while (first < last && points[active[first]].m_point.x < p.x - tolerance) first++;
        bool near = false;
        for (int a = first; a < last && !near; a++) {
            const phVector d = points[active[a]].m_point - p;
            near = d.Dot(d) < tolerance2;
        }
        if (near) {
            marked[i] = 1;
            removed++;
            if (toRemove >= 0 && removed == toRemove) break;
        } else {
            active[last++] = i;
        }
    }
    return removed;
}

}  // namespace

int phWorldReduceContacts(phWorld*, int count, phContactPoint* points, int maxCount, float tolerance) {
    if (maxCount < 1) return 0;
    count = DropNonFinite(count, points);
    if (count <= maxCount) return count;
    int toRemove = count - maxCount;
    phScratchArray<unsigned char, 128> marked(count);
    std::fill(marked.Get(), marked.Get() + count, static_cast<unsigned char>(0));
    if (!(tolerance > 0.0f)) tolerance = kMergeDistance;
    for (int pass = 0; toRemove > 0 && pass < kMaxPasses; pass++) {
        toRemove -= SweepPass(count, points, marked.Get(), tolerance, toRemove);
        tolerance *= 2.0f;
    }
    for (int i = count - 1; toRemove > 0 && i >= 0; i--) {
        if (!marked[i]) {
            marked[i] = 1;
            toRemove--;
        }
    }
    return Compact(count, points, marked.Get());
}

int phWorldPruneContacts(phWorld* world, int count, phContactPoint* points, int maxCount) {
    count = DropNonFinite(count, points);
    if (count <= 8) {
        for (int i = 0; i < count; i++) {
            for (int j = i + 1; j < count;) {
                const phVector d = points[i].m_point - points[j].m_point;
                if (d.Dot(d) < kMergeDistance2) {
                    points[j] = points[count - 1];
                    count--;
                } else {
                    j++;
                }
            }
        }
        return count;
    }
    if (count > maxCount) count = phWorldReduceContacts(world, count, points, maxCount, 0.01f);
    phScratchArray<unsigned char, 128> marked(count);
    std::fill(marked.Get(), marked.Get() + count, static_cast<unsigned char>(0));
    SweepPass(count, points, marked.Get(), kMergeDistance, -1);
    return Compact(count, points, marked.Get());
}
