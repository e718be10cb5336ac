#include "core/phWeld.h"

#include "core/phBuildThreads.h"
#include "core/phGeometry.h"
#include "core/phKeptBlocks.h"
#include "core/phScratch.h"

#include "core/phMemory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Runs longer than this are split before they are sorted.
constexpr int kWeldSplitRun = 0x18000;

struct WeldContext {
    const char* data;  // the input vertices (left as they are until the end)
    int stride;        // bytes per vertex
    int floatCount;    // leading floats compared within the tolerance
    int exactWords;    // words after them compared exactly
    int compareWords;  // floatCount + exactWords (at least 3)
    float tolerance;
    int* unique;              // per input vertex: its unique vertex (-1 while unassigned)
    int* leaders;             // scratch for one run's distinct vertices
    std::uint64_t* sortKeys;  // scratch for one run's sort, then for its walk
    float* packed;            // one run's compared words, in sorted order
    // Tables taken ahead for a piece welded on another thread (which must
    // not allocate): the copies' table, large enough never to grow, and the
    // grid's chain heads, one a record. Null: the weld takes its own.
    int* copyTable = nullptr;
    std::size_t copyTableSize = 0;
    int* gridHeads = nullptr;

    const float* Vertex(int record) const {
        return reinterpret_cast<const float*>(data + static_cast<std::size_t>(record) * stride);
    }
    // Two vertices' compared words (as packed) weld.
    bool Same(const float* a, const float* b, float tol) const {
        for (int k = 0; k < floatCount; k++)
            if (!(std::fabs(a[k] - b[k]) < tol)) return false;
        return exactWords == 0 ||
               std::memcmp(a + floatCount, b + floatCount, static_cast<std::size_t>(exactWords) * 4) == 0;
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
    // Cells by a product, not a quotient: any consistent map serves, and the
    // product's last bit moves a value by far less than the margins below.
    const double perCell = 1.0 / cell;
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
        const double x = static_cast<double>(value) * perCell;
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
    phKeptArray<int> headBuffer(ctx.gridHeads ? 0 : buckets);
    int* heads = ctx.gridHeads ? ctx.gridHeads : headBuffer.Get();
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
        keys[i] = (static_cast<std::uint64_t>(phSortableBits(ctx.Vertex(run[i])[axis])) << 32) |
                  static_cast<std::uint32_t>(i);
    // The packed words are filled only after the sort: their room (three
    // words or more per record) serves the radix sort as its second buffer.
    SortKeys(keys, reinterpret_cast<std::uint64_t*>(ctx.packed), count);
    // Reorder the run: the low word of each sorted key names its old position.
    for (int i = 0; i < count; i++)
        keys[i] =
            (keys[i] & 0xffffffff00000000ull) | static_cast<std::uint32_t>(run[static_cast<std::uint32_t>(keys[i])]);
    for (int i = 0; i < count; i++) run[i] = static_cast<int>(static_cast<std::uint32_t>(keys[i]));

    // The compared words of the run, side by side in sorted order, so that
    // the scans below read memory in sequence.
    const int words = ctx.compareWords;
    float* packed = ctx.packed;
    if (words == 3) {  // a copy of known size is a move, not a call
        for (int i = 0; i < count; i++) std::memcpy(packed + static_cast<std::size_t>(i) * 3, ctx.Vertex(run[i]), 12);
    } else {
        for (int i = 0; i < count; i++)
            std::memcpy(packed + static_cast<std::size_t>(i) * words, ctx.Vertex(run[i]),
                        static_cast<std::size_t>(words) * 4);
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

// The tolerance a leaf compares within (the weld's own and a margin) and
// the reach of its walk's windows along the sort axis.
inline float LeafTolerance(const WeldContext& ctx) { return ctx.tolerance + 0.0001f; }
inline float LeafWindow(float tol) { return 2.0f * tol + 0.0001f; }

// Welds a run that is not split further. Copies of one vertex (the same
// compared bits, a vertex that welds with itself) meet the same fate in the
// walk: whatever takes the first takes the others, and the first, once it
// starts a vertex, takes them all. So only the first copy of each takes part
// in the sort and the walk (it sorts where the first of the copies sorted,
// as the copies' positions are in run order), and the others follow it.
int WeldLeaf(WeldContext& ctx, const int* run, int count, int axis, int* representative) {
    const float tol = LeafTolerance(ctx);
    const float window = LeafWindow(tol);
    const int words = ctx.compareWords;
    int* leaders = ctx.leaders;
    int leaderCount = 0;

    // Copies by hash of their compared bits: open addressing over leader
    // records, grown at three quarters load. A copy is marked -2 - its leader.
    struct Table {
        int* at = nullptr;
        std::size_t size = 0;
        bool owned = false;
        void Make(std::size_t n, int* given = nullptr) {
            owned = given == nullptr;
            at = owned ? static_cast<int*>(phTakeFilledBlock(n * sizeof(int))) : given;
            size = n;
            std::memset(at, 0xff, n * sizeof(int));  // -1: empty
        }
        ~Table() {
            if (owned) phGiveBlock(at);
        }
    } table;
    std::size_t slots = 64;
    while (slots < static_cast<std::size_t>(count) / 2) slots <<= 1;
    if (ctx.copyTable)
        table.Make(ctx.copyTableSize, ctx.copyTable);
    else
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
            std::swap(table.owned, grown.owned);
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
// The first step of welding run[0..count): a run over kWeldSplitRun
// records is split at the mean of its widest axis (the records below it
// first, each side in run order) and the count of the first part returned;
// else 0, with the axis the run is welded along in `axis`. A run whose
// points all sit on one side of the mean (all equal on the axis) cannot be
// split; it is welded whole.
int SplitRunOrPickAxis(const WeldContext& ctx, int* run, int count, int& axis) {
    double spread[3], mean[3];
    AxisSpreads(ctx, run, count, spread, mean);

    if (count > kWeldSplitRun) {
        int along = 0;
        if (spread[1] > spread[0] && spread[1] > spread[2]) along = 1;
        if (spread[2] > spread[0] && spread[2] > spread[1]) along = 2;
        double m = mean[along];
        int* middle = std::stable_partition(run, run + count, [&](int r) { return ctx.Vertex(r)[along] < m; });
        int firstCount = static_cast<int>(middle - run);
        if (firstCount > 0 && firstCount < count) return firstCount;
    }

    if (spread[1] >= spread[0] && spread[1] >= spread[2])
        axis = 1;
    else if (spread[2] >= spread[0])
        axis = 2;
    else
        axis = 0;
    return 0;
}

// Welds the records named by run[0..count) (a null run: records 0 to
// count - 1, a run never split), writing the representative record of each
// unique vertex to representative[0..u); returns u. Unique indices given to
// records are relative to this run.
int WeldRun(WeldContext& ctx, int* run, int count, int* representative) {
    int axis = 0;
    const int firstCount = SplitRunOrPickAxis(ctx, run, count, axis);
    if (firstCount > 0) {
        int firstUnique = WeldRun(ctx, run, firstCount, representative);
        int secondUnique = WeldRun(ctx, run + firstCount, count - firstCount, representative + firstUnique);
        for (int i = firstCount; i < count; i++) ctx.unique[run[i]] += firstUnique;
        return firstUnique + secondUnique;
    }
    return WeldLeaf(ctx, run, count, axis, representative);
}

// ---- pieces for the build threads -------------------------------------------

// A weld that other threads help with is cut into pieces that share
// nothing: the runs a split makes, and within a run cuts where its walk
// cannot cross. Before such a cut every record lies a whole window or more
// below every record after it on the sort axis, so no scan of the walk (nor
// of the grid walk) reaches past it, copies of a vertex never lie on both
// sides, and the sort puts the records before it first. Welded one by one,
// each piece's unique vertices numbered on from those before it, the pieces
// give exactly what welding the run whole gives, whoever welds them.
struct WeldPiece {
    int from;   // its first position in the weld's record list
    int count;  // its records
    int axis;   // its run's sort axis
};

// Runs are cut into pieces of about a target size, no smaller than this.
constexpr int kWeldPieceMinimum = 4096;
// Cuts are looked for in at most this many bins of a run's values.
constexpr int kWeldCutBins = 4096;

// The tables a piece of `count` records takes ahead (so that a thread
// welding it never allocates): a copies' table that never grows, and one
// grid chain head a record, as WeldLeaf and the grid walk size them.
std::size_t PieceCopyTableSize(int count) {
    std::size_t size = 64;
    while (3 * size < 4 * static_cast<std::size_t>(count)) size <<= 1;
    return size;
}
std::size_t PieceGridHeads(int count) {
    std::size_t heads = 16;
    while (heads < static_cast<std::size_t>(count)) heads <<= 1;
    return heads;
}

// Cuts the run run[from..from + count), welded along `axis`, into pieces of
// about `target` records where nothing crosses (see above) and lists them.
// A run holding values that are not finite on the axis is not cut. `spare`
// and `binOfRecord` hold count ints.
void CutRun(const WeldContext& ctx, int* run, int from, int count, int axis, int target, int* spare, int* binOfRecord,
            phGrowableStack<WeldPiece>& pieces) {
    int* part = run + from;
    const int want = count / std::max(target, kWeldPieceMinimum);
    const float window = LeafWindow(LeafTolerance(ctx));
    float lo = std::numeric_limits<float>::infinity(), hi = -lo;
    bool finite = true;
    for (int i = 0; i < count && finite && want >= 2; i++) {
        const float v = ctx.Vertex(part[i])[axis];
        finite = std::isfinite(v);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // Bins at least a window wide (and a little more): an empty bin is
    // likely a gap the walk does not cross, as the check below makes sure.
    const double range = static_cast<double>(hi) - lo;
    const double width = std::max(range / kWeldCutBins, static_cast<double>(window) * 1.0625);
    const int bins =
        want >= 2 && finite && range > 0.0 && std::isfinite(width)
            ? static_cast<int>(std::min(static_cast<double>(kWeldCutBins), std::floor(range / width) + 1.0))
            : 0;
    if (bins < 3) {
        pieces.Push(WeldPiece{from, count, axis});
        return;
    }
    // Bins in the order of the values (the map only ever rises).
    const double perBin = 1.0 / width;
    phKeptArray<int> binBuffer(static_cast<std::size_t>(bins));
    int* bin = binBuffer.Get();
    std::memset(bin, 0, sizeof(int) * static_cast<std::size_t>(bins));
    for (int i = 0; i < count; i++) {
        const double at = (static_cast<double>(ctx.Vertex(part[i])[axis]) - lo) * perBin;
        const int b = std::min(bins - 1, static_cast<int>(at));
        binOfRecord[i] = b;
        bin[b]++;
    }

    // For each of the want - 1 even cuts the empty bin nearest to it, by
    // the records below the bin; a bin goes to the even cut nearest to it,
    // so the cuts chosen come in order and cut off records on both sides.
    phScratchArray<int, 64> cutBin(want), cutBelow(want), even(want + 1);
    for (int k = 0; k <= want; k++) even[k] = static_cast<int>(static_cast<long long>(count) * k / want);
    for (int k = 0; k < want; k++) cutBin[k] = -1;
    for (int b = 0, below = 0, k = 1; b < bins; below += bin[b], b++) {
        while (k + 1 < want && 2 * static_cast<long long>(below) > static_cast<long long>(even[k]) + even[k + 1]) k++;
        if (bin[b] != 0 || below == 0 || below == count) continue;
        if (cutBin[k] < 0 || std::abs(below - even[k]) < std::abs(cutBelow[k] - even[k])) {
            cutBin[k] = b;
            cutBelow[k] = below;
        }
    }
    // Each bin's piece (in place of its count), where each piece starts,
    // and the first and last of its bins that hold records: its lowest value
    // lies in the one, its highest in the other.
    phScratchArray<int, 64> start(want + 1), firstBin(want), lastBin(want);
    int made = 0;
    start[0] = 0;
    firstBin[0] = -1;
    for (int b = 0, k = 1; b < bins; b++) {
        for (; k < want && cutBin[k] <= b; k++) {
            if (cutBin[k] < 0) continue;
            start[++made] = cutBelow[k];
            firstBin[made] = -1;
        }
        if (bin[b] != 0) {
            if (firstBin[made] < 0) firstBin[made] = b;
            lastBin[made] = b;
        }
        bin[b] = made;
    }
    start[++made] = count;
    // Records to their pieces, in run order within each.
    phScratchArray<int, 64> fill(made);
    phScratchArray<float, 64> low(made), high(made);
    for (int p = 0; p < made; p++) {
        fill[p] = start[p];
        low[p] = std::numeric_limits<float>::infinity();
        high[p] = -low[p];
    }
    for (int i = 0; i < count; i++) {
        const int b = binOfRecord[i];
        const int p = bin[b];
        spare[fill[p]++] = part[i];
        if (b == firstBin[p] || b == lastBin[p]) {
            const float v = ctx.Vertex(part[i])[axis];
            low[p] = std::min(low[p], v);
            high[p] = std::max(high[p], v);
        }
    }
    std::memcpy(part, spare, sizeof(int) * static_cast<std::size_t>(count));
    // A cut stands only where the walk from the highest value before it
    // stops at the lowest value after it (the walk's own sum); else the
    // pieces on both sides stay one.
    int first = 0;
    for (int p = 1; p <= made; p++) {
        if (p < made && low[p] < high[p - 1] + window) continue;
        pieces.Push(WeldPiece{from + start[first], start[p] - start[first], axis});
        first = p;
    }
}

// Lists the pieces of run[from..from + count) as WeldRun would weld it:
// split as it splits, each run it welds whole cut further.
void ListPieces(const WeldContext& ctx, int* run, int from, int count, int target, int* spare, int* binOfRecord,
                phGrowableStack<WeldPiece>& pieces) {
    int axis = 0;
    const int firstCount = SplitRunOrPickAxis(ctx, run + from, count, axis);
    if (firstCount > 0) {
        ListPieces(ctx, run, from, firstCount, target, spare, binOfRecord, pieces);
        ListPieces(ctx, run, from + firstCount, count - firstCount, target, spare, binOfRecord, pieces);
        return;
    }
    CutRun(ctx, run, from, count, axis, target, spare, binOfRecord, pieces);
}

// Welds records 0 to count - 1 in pieces that `helpers` take beside this
// thread; the same result as WeldRun over them. `run` holds count ints.
int WeldInPieces(WeldContext& ctx, int* run, int count, int* representative, phSharedJobs& helpers) {
    for (int i = 0; i < count; i++) run[i] = i;
    const int target = std::max(kWeldPieceMinimum, count / (4 * helpers.Threads()));
    phLocalStack<WeldPiece, 64> pieces;
    // The leaders' and the keys' scratch are free until the pieces are welded.
    ListPieces(ctx, run, 0, count, target, ctx.leaders, reinterpret_cast<int*>(ctx.sortKeys), pieces);
    const int pieceCount = pieces.GetCount();
    if (pieceCount == 1) {
        helpers.Close();
        return WeldLeaf(ctx, run, count, pieces[0].axis, representative);
    }

    // Each piece's share of the scratch, its tables taken here. A piece's
    // packed words start on an even word: their room serves its sort as
    // 8-byte keys (the packed buffer has a word of slack for each piece).
    phScratchArray<std::size_t, 64> tableAt(pieceCount + 1);
    tableAt[0] = 0;
    for (int p = 0; p < pieceCount; p++)
        tableAt[p + 1] = tableAt[p] + PieceCopyTableSize(pieces[p].count) + PieceGridHeads(pieces[p].count);
    phKeptArray<int> tables(tableAt[pieceCount]);
    phScratchArray<int, 64> uniques(pieceCount);
    auto weldPiece = [&](int p) {
        const WeldPiece& piece = pieces[p];
        WeldContext share = ctx;
        share.leaders = ctx.leaders + piece.from;
        share.sortKeys = ctx.sortKeys + piece.from;
        const std::size_t packedAt = static_cast<std::size_t>(piece.from) * ctx.compareWords + p;
        share.packed = ctx.packed + (packedAt + 1) / 2 * 2;
        share.copyTable = tables.Get() + tableAt[p];
        share.copyTableSize = PieceCopyTableSize(piece.count);
        share.gridHeads = share.copyTable + share.copyTableSize;
        uniques[p] = WeldLeaf(share, run + piece.from, piece.count, piece.axis, representative + piece.from);
    };
    helpers.Run(pieceCount, weldPiece);

    // Each piece's unique vertices follow those of the pieces before it.
    int unique = 0;
    for (int p = 0; p < pieceCount; p++) {
        const WeldPiece& piece = pieces[p];
        if (unique != piece.from)
            std::memmove(representative + unique, representative + piece.from,
                         sizeof(int) * static_cast<std::size_t>(uniques[p]));
        if (unique != 0)
            for (int i = piece.from; i < piece.from + piece.count; i++) ctx.unique[run[i]] += unique;
        unique += uniques[p];
    }
    return unique;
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

// The packed words' buffer of a weld: compareWords words a vertex and a
// word of slack for each piece it may be cut into (see WeldInPieces).
std::size_t PackedFloats(int vertexCount, int toleranceBytes, int exactBytes) {
    const std::size_t n = static_cast<std::size_t>(vertexCount);
    return n * CompareWords(toleranceBytes, exactBytes) + n / 2048 + 2;
}

// The weld itself over a valid layout: fills indexListOut and
// representative[0..u) and returns u. `packed` holds PackedFloats floats.
// With helpers on other threads the weld is cut into pieces for them.
int WeldList(const float* vertexList, int strideInBytes, int toleranceBytes, int exactBytes, int vertexCount,
             int* indexListOut, float tolerance, int* representative, float* packed, phSharedJobs* helpers) {
    std::size_t n = static_cast<std::size_t>(vertexCount);
    const bool inPieces = helpers && helpers->Threads() > 1;
    if (helpers && !inPieces) helpers->Close();
    // Scratch for the largest run; only what the runs use is touched. The
    // record list is only made for a weld large enough to be split.
    const bool split = vertexCount > kWeldSplitRun || inPieces;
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

    if (inPieces) {
        for (int i = 0; i < vertexCount; i++) indexListOut[i] = -1;
        return WeldInPieces(ctx, runBuffer.Get(), vertexCount, representative, *helpers);
    }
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
            std::memcpy(copy + static_cast<std::size_t>(u) * 12,
                        data + static_cast<std::size_t>(representative[u]) * 12, 12);
    } else {
        for (int u = 0; u < unique; u++)
            std::memcpy(copy + static_cast<std::size_t>(u) * stride,
                        data + static_cast<std::size_t>(representative[u]) * stride, stride);
    }
    std::memcpy(vertexList, copy, static_cast<std::size_t>(unique) * stride);
}

}  // namespace

int phVertexListToIndexList(float* vertexList, int strideInBytes, int toleranceBytes, int exactBytes, int vertexCount,
                            int* indexListOut, float tolerance) {
    if (!IsWeldLayout(strideInBytes, toleranceBytes, exactBytes, vertexCount)) return 0;
    const std::size_t n = static_cast<std::size_t>(vertexCount);
    const std::size_t stride = static_cast<std::size_t>(strideInBytes);
    const std::size_t packedBytes = PackedFloats(vertexCount, toleranceBytes, exactBytes) * sizeof(float);
    phKeptArray<int> representativeBuffer(n);
    phKeptArray<float> packedBuffer(packedBytes / sizeof(float));
    const int unique = WeldList(vertexList, strideInBytes, toleranceBytes, exactBytes, vertexCount, indexListOut,
                                tolerance, representativeBuffer.Get(), packedBuffer.Get(), nullptr);

    // The packed words are no longer needed: their memory holds the copy
    // when it is large enough.
    const std::size_t outBytes = static_cast<std::size_t>(unique) * stride;
    phKeptArray<char> outBuffer(outBytes <= packedBytes ? 0 : outBytes);
    char* copy = outBytes <= packedBytes ? reinterpret_cast<char*>(packedBuffer.Get()) : outBuffer.Get();
    GatherVertices(vertexList, stride, representativeBuffer.Get(), unique, copy);
    return unique;
}

int phWeldVertexList(const float* vertexList, int strideInBytes, int toleranceBytes, int exactBytes, int vertexCount,
                     int* indexListOut, float tolerance, int* representativeOut, phSharedJobs* helpers) {
    if (!IsWeldLayout(strideInBytes, toleranceBytes, exactBytes, vertexCount)) {
        if (helpers) helpers->Close();
        return 0;
    }
    phKeptArray<float> packedBuffer(PackedFloats(vertexCount, toleranceBytes, exactBytes));
    return WeldList(vertexList, strideInBytes, toleranceBytes, exactBytes, vertexCount, indexListOut, tolerance,
                    representativeOut, packedBuffer.Get(), helpers);
}

void phGatherWeldedVertices(float* vertexList, int strideInBytes, const int* representative, int unique) {
    if (unique < 1) return;
    const std::size_t stride = static_cast<std::size_t>(strideInBytes);
    phKeptArray<char> copy(static_cast<std::size_t>(unique) * stride);
    GatherVertices(vertexList, stride, representative, unique, copy.Get());
}
