#include "core/phGeometry.h"

#include "core/phKeptBlocks.h"

#include "core/phMemory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

int phClipSegmentToBox(phVector& p0, phVector& p1, const phVector& boxMin, const phVector& boxMax) {
    static const int kAxes[3] = {0, 2, 1};
    for (int axis : kAxes) {
        for (int face = 0; face < 2; face++) {
            bool maxFace = face == 0;
            float plane = maxFace ? boxMax[axis] : boxMin[axis];
            bool out0 = maxFace ? p0[axis] >= plane : p0[axis] <= plane;
            bool out1 = maxFace ? p1[axis] >= plane : p1[axis] <= plane;
            if (out0 && out1) return 0;
            if (out0 || out1) {
                phVector& outside = out0 ? p0 : p1;
                const phVector& inside = out0 ? p1 : p0;
                float t = (plane - inside[axis]) / (outside[axis] - inside[axis]);
                outside.x = inside.x + (outside.x - inside.x) * t;
                outside.y = inside.y + (outside.y - inside.y) * t;
                outside.z = inside.z + (outside.z - inside.z) * t;
                outside[axis] = plane;
            }
        }
    }
    return 1;
}

int phOverlapTest(const phVector& minA, const phVector& maxA, const phVector& minB, const phVector& maxB) {
    if (!(minA.x < maxB.x && minB.x < maxA.x)) return 0;
    if (!(minA.z < maxB.z && minB.z < maxA.z)) return 0;
    if (!(minA.y < maxB.y && minB.y < maxA.y)) return 0;
    return 1;
}

phVector phClosestPointOnSegment(const phVector& point, const phVector& a, const phVector& b) {
    phVector d = b - a;
    float dd = d.Dot(d);
    if (!(dd > 0.0f)) return a;
    float t = (point - a).Dot(d) / dd;
    if (t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    phVector r = a + d.Scale(t);
    r.w = a.w;
    return r;
}

void phSegmentClosestPoints(const phVector& p0, const phVector& p1, const phVector& q0, const phVector& q1,
                            phVector& pointOnP, phVector& pointOnQ) {
    phVector d1 = p1 - p0;
    phVector d2 = q1 - q0;
    phVector r = p0 - q0;
    float a = d1.Dot(d1), b = d1.Dot(d2), c = d1.Dot(r), e = d2.Dot(d2), f = d2.Dot(r);
    float det = a * e - b * b;
    if (std::fabs(det) < 1.0e-8f) {
        pointOnP = p0 + d1.Scale(0.5f);
        pointOnQ = q0 + d2.Scale(0.5f);
    } else {
        float s = (b * f - c * e) / det;
        if (s < 0.0f) {
            pointOnP = p0;
            pointOnQ = phClosestPointOnSegment(p0, q0, q1);
        } else if (s > 1.0f) {
            pointOnP = p1;
            pointOnQ = phClosestPointOnSegment(p1, q0, q1);
        } else {
            float t = (a * f - b * c) / det;
            if (t < 0.0f) {
                pointOnQ = q0;
                pointOnP = phClosestPointOnSegment(q0, p0, p1);
            } else if (t > 1.0f) {
                pointOnQ = q1;
                pointOnP = phClosestPointOnSegment(q1, p0, p1);
            } else {
                pointOnP = p0 + d1.Scale(s);
                pointOnQ = q0 + d2.Scale(t);
            }
        }
    }
    pointOnP.w = p0.w;
    pointOnQ.w = q0.w;
}

int phRayPolygonIntersect(const phVector& p0, const phVector& p1, const float* vertices, int strideInBytes,
                          const int* indices, int indexCount, float& t, phVector& normal) {
    if (indexCount < 3) return 0;
    const char* base = reinterpret_cast<const char*>(vertices);
    auto corner = [&](int i) {
        return phVector(reinterpret_cast<const float*>(base + static_cast<std::ptrdiff_t>(indices[i]) * strideInBytes));
    };
    phVector P0 = corner(0);
    phVector e1 = corner(1) - P0;
    phVector e2 = corner(2) - P0;
    phVector N = e1.Cross(e2);
    phVector dir = p1 - p0;
    float den = N.Dot(dir);
    if (!(den < 0.0f)) return 0;  // back face, parallel (or not a number)
    float param = N.Dot(P0 - p0) / den;
    if (param < 0.0f || param > 1.0f) return 0;
    phVector q = p0 + dir.Scale(param) - P0;

    phVector previous = e1;
    for (int k = 2; k < indexCount; k++) {
        phVector u = previous;
        phVector w = corner(k) - P0;
        previous = w;
        float uu = u.Dot(u), ww = w.Dot(w), uw = u.Dot(w);
        float D = uu * ww - uw * uw;
        if (k > 2 && D <= 0.0f) continue;
        float uq = u.Dot(q), wq = w.Dot(q);
        float alpha = ww * uq - uw * wq;
        float beta = uu * wq - uw * uq;
        if (alpha >= -1.0e-5f * D && beta >= -1.0e-5f * D && alpha + beta <= D) {
            t = param;
            normal = phVector(N.x, N.y, N.z, 1.0f);
            return 1;
        }
    }
    return 0;
}

// ---- vertex welding ------------------------------------------------------------

namespace {

// Runs longer than this are split before they are sorted.
constexpr int kWeldSplitRun = 0x18000;

struct WeldContext {
    const char* data;         // the input vertices (left as they are until the end)
    int stride;               // bytes per vertex
    int floatCount;           // leading floats compared within the tolerance
    int exactWords;           // words after them compared exactly
    int compareWords;         // floatCount + exactWords (at least 3)
    float tolerance;
    int* unique;              // per input vertex: its unique vertex (-1 while unassigned)
    int* leaders;             // scratch for one run's distinct vertices
    std::uint64_t* sortKeys;  // scratch for one run's sort, then for its walk
    float* packed;            // one run's compared words, in sorted order

    const float* Vertex(int record) const {
        return reinterpret_cast<const float*>(data + static_cast<std::size_t>(record) * stride);
    }
    // Two vertices' compared words (as packed) weld.
    bool Same(const float* a, const float* b, float tol) const {
        for (int k = 0; k < floatCount; k++)
            if (!(std::fabs(a[k] - b[k]) < tol)) return false;
        return exactWords == 0 || std::memcmp(a + floatCount, b + floatCount, static_cast<std::size_t>(exactWords) * 4) == 0;
    }
};

// The next position at or after j that may still be unassigned (path
// halving keeps the chains short).
inline int NextOpen(int* skip, int j) {
    while (skip[j] != j) {
        skip[j] = skip[skip[j]];
        j = skip[j];
    }
    return j;
}

// ---- grid walk for crowded windows ------------------------------------------

constexpr std::int64_t kNoCell = std::numeric_limits<std::int64_t>::max();

inline std::uint64_t MixCells(std::int64_t a, std::int64_t b) {
    std::uint64_t h = static_cast<std::uint64_t>(a) * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) ^ (static_cast<std::uint64_t>(b) * 0xC2B2AE3D27D4EB4Full);
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    return h ^ (h >> 32);
}

// Walks a sorted run as the plain walk does, but looks for the matches of
// each new vertex only among records whose cells on the two other axes can
// hold one: for an axis compared within the tolerance, the vertex's cell and
// the neighbour on the side of the cell's half the vertex lies in (cells are
// a little wider than twice the tolerance, so every value that welds with
// it lies in those two; a vertex near the middle takes both neighbours); for
// an axis compared exactly, its own cell; an axis not compared at all is not
// used. Cells
// share buckets by hash; each bucket chains its records in sorted order, so
// the window still ends each scan, and a record of another cell met on the
// way simply does not match: the vertices found are exactly those the plain
// walk finds.
int WeldSortedRunByGrid(WeldContext& ctx, const int* run, int count, int* representative, int axis, float tol,
                        float window) {
    if (count < 1) return 0;
    const std::size_t n = static_cast<std::size_t>(count);
    const int words = ctx.compareWords;
    const float* packed = ctx.packed;
    int secondary[2];
    int mode[2];  // 0: within the tolerance, 1: exactly, 2: not compared
    for (int a = 0, k = 0; a < 3; a++) {
        if (a == axis) continue;
        secondary[k] = a;
        mode[k] = a < ctx.floatCount ? 0 : (a < ctx.floatCount + ctx.exactWords ? 1 : 2);
        k++;
    }
    const double cell = static_cast<double>(tol) * 2.002;
    // The cell of a value; `low` and `high` (when given) are set to -1 and 1
    // when the neighbour below or above may hold a value that welds with it.
    auto cellOf = [&](int k, const float* v, int* low = nullptr, int* high = nullptr) -> std::int64_t {
        float value = v[secondary[k]];
        if (low) *low = *high = 0;
        if (mode[k] == 2) return 0;
        if (mode[k] == 1) {
            std::uint32_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            return bits;
        }
        if (!std::isfinite(value)) return kNoCell;  // welds with nothing
        const double x = static_cast<double>(value) / cell;
        double q = std::floor(x);
        const double bound = 4.0e18;
        if (low) {
            // The tolerance reaches 0.4995 of a cell; a margin of 0.01 more
            // covers the rounding. Clamped cells take both neighbours.
            const double half = x - q;
            const bool clamped = q < -bound || q > bound;
            *low = clamped || half < 0.51 ? -1 : 0;
            *high = clamped || half > 0.49 ? 1 : 0;
        }
        return static_cast<std::int64_t>(q < -bound ? -bound : (q > bound ? bound : q));
    };

    std::size_t buckets = 16;
    while (buckets < n) buckets <<= 1;
    const std::size_t mask = buckets - 1;
    phKeptArray<int> headBuffer(buckets);
    int* heads = headBuffer.Get();
    // The run's sort keys are spent: their memory (8 bytes a record, in use
    // already) holds the chain links and the marks.
    int* next = reinterpret_cast<int*>(ctx.sortKeys);
    char* assigned = reinterpret_cast<char*>(next + count);
    std::memset(heads, 0xff, buckets * sizeof(int));  // -1: an empty chain
    std::memset(assigned, 0, n);
    // Chains in ascending position: link from the last position down.
    for (int p = count - 1; p >= 0; p--) {
        const float* v = packed + static_cast<std::size_t>(p) * words;
        int& head = heads[MixCells(cellOf(0, v), cellOf(1, v)) & mask];
        next[p] = head;
        head = p;
    }

    int unique = 0;
    for (int i = 0; i < count; i++) {
        if (assigned[i]) continue;
        assigned[i] = 1;
        ctx.unique[run[i]] = unique;
        representative[unique] = run[i];
        const float* vi = packed + static_cast<std::size_t>(i) * words;
        float limit = vi[axis] + window;
        int low0, high0, low1, high1;
        std::int64_t c0 = cellOf(0, vi, &low0, &high0), c1 = cellOf(1, vi, &low1, &high1);
        if (std::isfinite(limit) && c0 != kNoCell && c1 != kNoCell) {
            std::size_t seen[9];
            int seenCount = 0;
            for (int d0 = low0; d0 <= high0; d0++) {
                for (int d1 = low1; d1 <= high1; d1++) {
                    const std::size_t bucket = MixCells(c0 + d0, c1 + d1) & mask;
                    if (std::find(seen, seen + seenCount, bucket) != seen + seenCount) continue;
                    seen[seenCount++] = bucket;
                    // Every position up to i has its vertex by now: assigned
                    // records are unlinked as they are met, so the chain
                    // starts at the first open position after i.
                    int* link = &heads[bucket];
                    while (*link != -1) {
                        int j = *link;
                        if (assigned[j]) {
                            *link = next[j];
                            continue;
                        }
                        const float* vj = packed + static_cast<std::size_t>(j) * words;
                        if (!(vj[axis] < limit)) break;
                        if (ctx.Same(vi, vj, tol)) {
                            assigned[j] = 1;
                            ctx.unique[run[j]] = unique;
                            *link = next[j];
                            continue;
                        }
                        link = &next[j];
                    }
                }
            }
        }
        unique++;
    }
    return unique;
}

// The record at position i of a run; a null run is every record in order.
inline int RunRecord(const int* run, int i) { return run ? run[i] : i; }

void AxisSpreads(const WeldContext& ctx, const int* run, int count, double spread[3], double mean[3]) {
    double sum[3] = {0.0, 0.0, 0.0}, sumSq[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < count; i++) {
        const float* v = ctx.Vertex(RunRecord(run, i));
        for (int a = 0; a < 3; a++) {
            sum[a] += v[a];
            sumSq[a] += static_cast<double>(v[a]) * v[a];
        }
    }
    for (int a = 0; a < 3; a++) {
        spread[a] = count * sumSq[a] - sum[a] * sum[a];
        // An axis holding values that are not numbers has no spread to go by.
        if (std::isnan(spread[a])) spread[a] = -std::numeric_limits<double>::infinity();
        mean[a] = count ? sum[a] / count : 0.0;
    }
}

// Sorts keys whose low words are their positions (so all differ): a
// stable radix sort on the high words (digits of 11, 11 and 10 bits, a digit
// every key shares skipped) gives the order of the whole keys. `spare`
// holds count keys.
void SortKeys(std::uint64_t* keys, std::uint64_t* spare, int count) {
    if (count < 512) {
        std::sort(keys, keys + count);
        return;
    }
    constexpr int kShift[3] = {32, 43, 54};
    constexpr unsigned kMask = 2047u;
    unsigned counts[3][kMask + 1] = {};
    for (int i = 0; i < count; i++)
        for (int d = 0; d < 3; d++) counts[d][(keys[i] >> kShift[d]) & kMask]++;
    std::uint64_t* from = keys;
    std::uint64_t* to = spare;
    for (int d = 0; d < 3; d++) {
        unsigned* bucket = counts[d];
        if (bucket[(keys[0] >> kShift[d]) & kMask] == static_cast<unsigned>(count)) continue;
        unsigned total = 0;
        for (unsigned b = 0; b <= kMask; b++) {
            const unsigned here = bucket[b];
            bucket[b] = total;
            total += here;
        }
        for (int i = 0; i < count; i++) to[bucket[(from[i] >> kShift[d]) & kMask]++] = from[i];
        std::swap(from, to);
    }
    if (from != keys) std::memcpy(keys, from, sizeof(std::uint64_t) * static_cast<std::size_t>(count));
}

// Welds the records named by run[0..count) along `axis`, writing the
// representative record of each unique vertex to representative[0..u);
// returns u. `run` is reordered (into sorted order). Unique indices given
// to records are relative to this run.
int WeldSortedRun(WeldContext& ctx, int* run, int count, int axis, float tol, float window, int* representative) {
    // Sort by the axis coordinate; equal coordinates keep their run order.
    std::uint64_t* keys = ctx.sortKeys;
    for (int i = 0; i < count; i++)
        keys[i] = (static_cast<std::uint64_t>(phSortableBits(ctx.Vertex(run[i])[axis])) << 32) | static_cast<std::uint32_t>(i);
    // The packed words are filled only after the sort: their room (three
    // words or more per record) serves the radix sort as its second buffer.
    SortKeys(keys, reinterpret_cast<std::uint64_t*>(ctx.packed), count);
    // Reorder the run: the low word of each sorted key names its old position.
    for (int i = 0; i < count; i++) keys[i] = (keys[i] & 0xffffffff00000000ull) | static_cast<std::uint32_t>(run[static_cast<std::uint32_t>(keys[i])]);
    for (int i = 0; i < count; i++) run[i] = static_cast<int>(static_cast<std::uint32_t>(keys[i]));

    // The compared words of the run, side by side in sorted order, so that
    // the scans below read memory in sequence.
    const int words = ctx.compareWords;
    float* packed = ctx.packed;
    if (words == 3) {  // a copy of known size is a move, not a call
        for (int i = 0; i < count; i++) std::memcpy(packed + static_cast<std::size_t>(i) * 3, ctx.Vertex(run[i]), 12);
    } else {
        for (int i = 0; i < count; i++)
            std::memcpy(packed + static_cast<std::size_t>(i) * words, ctx.Vertex(run[i]), static_cast<std::size_t>(words) * 4);
    }
    const int floatCount = ctx.floatCount;

    // A tolerance that no difference is below: nothing merges, every
    // record is a vertex of its own, in sorted order.
    if (floatCount > 0 && !(tol > 0.0f)) {
        for (int i = 0; i < count; i++) {
            ctx.unique[run[i]] = i;
            representative[i] = run[i];
        }
        return count;
    }

    // How much the plain walk would compare: the records its windows hold in
    // all. Clouds whose bulk shares one coordinate on the sort axis (a flat
    // course with a few far points) hold most of the run in every window;
    // those are walked through a grid on the other two axes instead, which
    // finds exactly the same matches.
    long long windowed = 0;
    for (int i = 0, end = 1; i < count; i++) {
        if (end < i + 1) end = i + 1;
        float limit = packed[static_cast<std::size_t>(i) * words + axis] + window;
        while (end < count && packed[static_cast<std::size_t>(end) * words + axis] < limit) end++;
        windowed += end - i - 1;
    }
    if (windowed > 16ll * count + 4096) return WeldSortedRunByGrid(ctx, run, count, representative, axis, tol, window);

    // Walk in sorted order. `skip` links each position to the next one that
    // may still be unassigned (path-halved as it is followed), so a scan
    // passes over welded records without looking at them; the first record
    // at or past the window ends the scan either way, since positions are in
    // coordinate order.
    // The run's sort keys are spent: their memory (8 bytes a record, in use
    // already) holds the skip links.
    int* skip = reinterpret_cast<int*>(ctx.sortKeys);
    for (int i = 0; i <= count; i++) skip[i] = i;
    int unique = 0;
    for (int i = NextOpen(skip, 0); i < count; i = NextOpen(skip, i + 1)) {
        ctx.unique[run[i]] = unique;
        skip[i] = i + 1;
        representative[unique] = run[i];
        const float* vi = packed + static_cast<std::size_t>(i) * words;
        float limit = vi[axis] + window;
        for (int j = NextOpen(skip, i + 1); j < count; j = NextOpen(skip, j + 1)) {
            const float* vj = packed + static_cast<std::size_t>(j) * words;
            if (!(vj[axis] < limit)) break;
            if (ctx.Same(vi, vj, tol)) {
                ctx.unique[run[j]] = unique;
                skip[j] = j + 1;
            }
        }
        unique++;
    }
    return unique;
}

inline bool SameBits(const float* a, const float* b, int words) {
    for (int k = 0; k < words; k++) {
        std::uint32_t x, y;
        std::memcpy(&x, a + k, sizeof x);
        std::memcpy(&y, b + k, sizeof y);
        if (x != y) return false;
    }
    return true;
}

inline std::uint64_t HashWords(const float* v, int words) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (int k = 0; k < words; k++) {
        std::uint32_t bits;
        std::memcpy(&bits, v + k, sizeof bits);
        h = (h ^ bits) * 0xD6E8FEB86659FD93ull;
        h ^= h >> 29;
    }
    return h;
}

// Welds a run that is not split further. Copies of one vertex (the same
// compared bits, a vertex that welds with itself) meet the same fate in the
// walk: whatever takes the first takes the others, and the first, once it
// starts a vertex, takes them all. So only the first copy of each takes part
// in the sort and the walk (it sorts where the first of the copies sorted,
// as the copies' positions are in run order), and the others follow it.
int WeldLeaf(WeldContext& ctx, const int* run, int count, int axis, int* representative) {
    const float tol = ctx.tolerance + 0.0001f;
    const float window = 2.0f * tol + 0.0001f;
    const int words = ctx.compareWords;
    int* leaders = ctx.leaders;
    int leaderCount = 0;

    // Copies by hash of their compared bits: open addressing over leader
    // records, grown at three quarters load. A copy is marked -2 - its leader.
    struct Table {
        int* at = nullptr;
        std::size_t size = 0;
        void Make(std::size_t n) {
            at = static_cast<int*>(phTakeFilledBlock(n * sizeof(int)));
            size = n;
            std::memset(at, 0xff, n * sizeof(int));  // -1: empty
        }
        ~Table() { phGiveBlock(at); }
    } table;
    std::size_t slots = 64;
    while (slots < static_cast<std::size_t>(count) / 2) slots <<= 1;
    table.Make(slots);
    auto place = [&](int* at, std::size_t size, std::uint64_t hash) {
        std::size_t i = hash & (size - 1);
        while (at[i] >= 0) i = (i + 1) & (size - 1);
        return i;
    };
    std::size_t distinct = 0;
    for (int i = 0; i < count; i++) {
        const int record = RunRecord(run, i);
        const float* v = ctx.Vertex(record);
        if (!ctx.Same(v, v, tol) || !(v[axis] < v[axis] + window)) {
            leaders[leaderCount++] = record;  // welds with no copy of itself
            continue;
        }
        if (4 * (distinct + 1) > 3 * table.size) {
            Table grown;
            grown.Make(2 * table.size);
            for (std::size_t k = 0; k < table.size; k++)
                if (table.at[k] >= 0)
                    grown.at[place(grown.at, grown.size, HashWords(ctx.Vertex(table.at[k]), words))] = table.at[k];
            std::swap(table.at, grown.at);
            std::swap(table.size, grown.size);
        }
        const std::size_t mask = table.size - 1;
        for (std::size_t at = HashWords(v, words) & mask;; at = (at + 1) & mask) {
            const int other = table.at[at];
            if (other < 0) {
                table.at[at] = record;
                distinct++;
                leaders[leaderCount++] = record;
                break;
            }
            if (SameBits(ctx.Vertex(other), v, words)) {
                ctx.unique[record] = -2 - other;
                break;
            }
        }
    }
    const int unique = WeldSortedRun(ctx, leaders, leaderCount, axis, tol, window, representative);
    if (leaderCount < count) {
        for (int i = 0; i < count; i++) {
            const int record = RunRecord(run, i);
            if (ctx.unique[record] <= -2) ctx.unique[record] = ctx.unique[-2 - ctx.unique[record]];
        }
    }
    return unique;
}

// Welds the records named by run[0..count) (a null run: records 0 to
// count - 1, a run never split), writing the representative record of each
// unique vertex to representative[0..u); returns u. Unique indices given to
// records are relative to this run.
int WeldRun(WeldContext& ctx, int* run, int count, int* representative) {
    double spread[3], mean[3];
    AxisSpreads(ctx, run, count, spread, mean);

    if (count > kWeldSplitRun) {
        int axis = 0;
        if (spread[1] > spread[0] && spread[1] > spread[2]) axis = 1;
        if (spread[2] > spread[0] && spread[2] > spread[1]) axis = 2;
        double m = mean[axis];
        int* middle = std::stable_partition(run, run + count, [&](int r) { return ctx.Vertex(r)[axis] < m; });
        int firstCount = static_cast<int>(middle - run);
        // A run whose points all sit on one side of the mean (all equal on
        // the axis) cannot be split; it is welded whole.
        if (firstCount > 0 && firstCount < count) {
            int firstUnique = WeldRun(ctx, run, firstCount, representative);
            int secondUnique = WeldRun(ctx, middle, count - firstCount, representative + firstUnique);
            for (int i = firstCount; i < count; i++) ctx.unique[run[i]] += firstUnique;
            return firstUnique + secondUnique;
        }
    }

    int axis;
    if (spread[1] >= spread[0] && spread[1] >= spread[2]) axis = 1;
    else if (spread[2] >= spread[0]) axis = 2;
    else axis = 0;
    return WeldLeaf(ctx, run, count, axis, representative);
}

}  // namespace

namespace {

bool IsWeldLayout(int strideInBytes, int toleranceBytes, int exactBytes, int vertexCount) {
    return strideInBytes >= 12 && toleranceBytes >= 0 && exactBytes >= 0 && toleranceBytes + exactBytes >= 12 &&
           strideInBytes >= toleranceBytes + exactBytes && vertexCount >= 1;
}

std::size_t CompareWords(int toleranceBytes, int exactBytes) {
    const std::size_t words = static_cast<std::size_t>(toleranceBytes / 4 + exactBytes / 4);
    return words < 3 ? 3 : words;
}

// The weld itself over a valid layout: fills indexListOut and
// representative[0..u) and returns u. `packed` holds compareWords words a
// vertex.
int WeldList(const float* vertexList, int strideInBytes, int toleranceBytes, int exactBytes, int vertexCount,
             int* indexListOut, float tolerance, int* representative, float* packed) {
    std::size_t n = static_cast<std::size_t>(vertexCount);
    // Scratch for the largest run; only what the runs use is touched. The
    // record list is only made for a weld large enough to be split.
    const bool split = vertexCount > kWeldSplitRun;
    // Kept blocks (core/phKeptBlocks.h): a build welds again and again.
    phKeptArray<int> runBuffer(split ? n : 0);
    phKeptArray<int> leaderBuffer(n);
    phKeptArray<std::uint64_t> keyBuffer(n);

    WeldContext ctx;
    ctx.data = reinterpret_cast<const char*>(vertexList);
    ctx.stride = strideInBytes;
    ctx.floatCount = toleranceBytes / 4;
    ctx.exactWords = exactBytes / 4;
    ctx.compareWords = static_cast<int>(CompareWords(toleranceBytes, exactBytes));
    ctx.packed = packed;
    ctx.tolerance = tolerance;
    ctx.unique = indexListOut;
    ctx.leaders = leaderBuffer.Get();
    ctx.sortKeys = keyBuffer.Get();

    int* run = split ? runBuffer.Get() : nullptr;
    for (int i = 0; i < vertexCount; i++) {
        indexListOut[i] = -1;
        if (run) run[i] = i;
    }
    return WeldRun(ctx, run, vertexCount, representative);
}

// Moves the unique vertices to the front through `copy` (unique * stride
// bytes): a representative may lie before its new place.
void GatherVertices(float* vertexList, std::size_t stride, const int* representative, int unique, char* copy) {
    const char* data = reinterpret_cast<const char*>(vertexList);
    if (stride == 12) {  // a copy of known size is a move, not a call
        for (int u = 0; u < unique; u++)
            std::memcpy(copy + static_cast<std::size_t>(u) * 12, data + static_cast<std::size_t>(representative[u]) * 12, 12);
    } else {
        for (int u = 0; u < unique; u++)
            std::memcpy(copy + static_cast<std::size_t>(u) * stride,
                        data + static_cast<std::size_t>(representative[u]) * stride, stride);
    }
    std::memcpy(vertexList, copy, static_cast<std::size_t>(unique) * stride);
}

}  // namespace

int phVertexListToIndexList(float* vertexList, int strideInBytes, int toleranceBytes, int exactBytes,
                            int vertexCount, int* indexListOut, float tolerance) {
    if (!IsWeldLayout(strideInBytes, toleranceBytes, exactBytes, vertexCount)) return 0;
    const std::size_t n = static_cast<std::size_t>(vertexCount);
    const std::size_t stride = static_cast<std::size_t>(strideInBytes);
    const std::size_t packedBytes = n * CompareWords(toleranceBytes, exactBytes) * sizeof(float);
    phKeptArray<int> representativeBuffer(n);
    phKeptArray<float> packedBuffer(packedBytes / sizeof(float));
    const int unique = WeldList(vertexList, strideInBytes, toleranceBytes, exactBytes, vertexCount, indexListOut,
                                tolerance, representativeBuffer.Get(), packedBuffer.Get());

    // The packed words are no longer needed: their memory holds the copy
    // when it is large enough.
    const std::size_t outBytes = static_cast<std::size_t>(unique) * stride;
    phKeptArray<char> outBuffer(outBytes <= packedBytes ? 0 : outBytes);
    char* copy = outBytes <= packedBytes ? reinterpret_cast<char*>(packedBuffer.Get()) : outBuffer.Get();
    GatherVertices(vertexList, stride, representativeBuffer.Get(), unique, copy);
    return unique;
}

int phWeldVertexList(const float* vertexList, int strideInBytes, int toleranceBytes, int exactBytes, int vertexCount,
                     int* indexListOut, float tolerance, int* representativeOut) {
    if (!IsWeldLayout(strideInBytes, toleranceBytes, exactBytes, vertexCount)) return 0;
    phKeptArray<float> packedBuffer(static_cast<std::size_t>(vertexCount) * CompareWords(toleranceBytes, exactBytes));
    return WeldList(vertexList, strideInBytes, toleranceBytes, exactBytes, vertexCount, indexListOut, tolerance,
                    representativeOut, packedBuffer.Get());
}

void phGatherWeldedVertices(float* vertexList, int strideInBytes, const int* representative, int unique) {
    if (unique < 1) return;
    const std::size_t stride = static_cast<std::size_t>(strideInBytes);
    phKeptArray<char> copy(static_cast<std::size_t>(unique) * stride);
    GatherVertices(vertexList, stride, representative, unique, copy.Get());
}

void phGetMinMax(phVector& minOut, phVector& maxOut, const float* points, int count, int strideInBytes) {
    if (count < 1) {
        minOut = maxOut = phVector(0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    minOut = maxOut = phVector(points, 1.0f);
    const char* p = reinterpret_cast<const char*>(points);
    for (int i = 1; i < count; i++) {
        p += strideInBytes;
        const float* v = reinterpret_cast<const float*>(p);
        for (int a = 0; a < 3; a++) {
            if (v[a] < minOut[a]) minOut[a] = v[a];
            if (v[a] > maxOut[a]) maxOut[a] = v[a];
        }
    }
}

int phHasSse2() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("sse2") ? 1 : 0;
#else
    return 0;
#endif
}
