#include "collision/phDoublePlaneBSPPolygonSoup.h"

#include "core/phBuildThreads.h"
#include "core/phGeometry.h"
#include "core/phKeptBlocks.h"
#include "core/phMemory.h"
#include "core/phProcessor.h"
#include "core/phScratch.h"
#include "core/phWeld.h"
#include "mesh/phPolygonSoupBuilder.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace {

constexpr float kS = 0.707106f;
constexpr float kH = 0.866025f;

inline float Along(int k, const float* p) {
    const float* d = phDoublePlaneBSPTree::kDirections[k];
    return d[0] * p[0] + d[1] * p[1] + d[2] * p[2];
}

// Overlap penalty of a face that reaches `overlap` below the split into
// the other side: 1, and 1 more for each of 0.25, 0.5, 1, 2, 4, 8 and 16
// that the overlap exceeds.
inline int OverlapPenalty(float overlap) {
    return 1 + (overlap > 0.25f) + (overlap > 0.5f) + (overlap > 1.0f) + (overlap > 2.0f) + (overlap > 4.0f) +
           (overlap > 8.0f) + (overlap > 16.0f);
}

using Faces = phDoublePlaneBSPTree::Faces;

// The overlap penalties of the faces from..n - 1 whose minima m[j] lie
// below the split s, summed four at a time without a branch per face; the
// sum stops once above `budget` (what it returns then only says so).
// m[n] to m[n + 3] must hold +infinity, which costs nothing.
#if defined(__SSE2__)
long long Penalties(const float* m, int from, int n, float s, long long budget) {
    const __m128 split = _mm_set1_ps(s);
    const __m128 t0 = _mm_set1_ps(0.25f), t1 = _mm_set1_ps(0.5f), t2 = _mm_set1_ps(1.0f), t3 = _mm_set1_ps(2.0f),
                 t4 = _mm_set1_ps(4.0f), t5 = _mm_set1_ps(8.0f), t6 = _mm_set1_ps(16.0f);
    long long total = 0;
    for (int j = from; j < n; j += 4) {
        const __m128 v = _mm_loadu_ps(m + j);
        const __m128 overlap = _mm_sub_ps(split, v);
        // Each test that holds is -1 in its lane.
        __m128i count = _mm_castps_si128(_mm_cmplt_ps(v, split));
        count = _mm_add_epi32(count, _mm_castps_si128(_mm_cmpgt_ps(overlap, t0)));
        count = _mm_add_epi32(count, _mm_castps_si128(_mm_cmpgt_ps(overlap, t1)));
        count = _mm_add_epi32(count, _mm_castps_si128(_mm_cmpgt_ps(overlap, t2)));
        count = _mm_add_epi32(count, _mm_castps_si128(_mm_cmpgt_ps(overlap, t3)));
        count = _mm_add_epi32(count, _mm_castps_si128(_mm_cmpgt_ps(overlap, t4)));
        count = _mm_add_epi32(count, _mm_castps_si128(_mm_cmpgt_ps(overlap, t5)));
        count = _mm_add_epi32(count, _mm_castps_si128(_mm_cmpgt_ps(overlap, t6)));
        count = _mm_add_epi32(count, _mm_shuffle_epi32(count, 0x4E));
        count = _mm_add_epi32(count, _mm_shuffle_epi32(count, 0xB1));
        total -= _mm_cvtsi128_si32(count);
        if (total > budget) break;
    }
    return total;
}

// The first position from `from` on whose maximum is not at most `limit`
// (the maxima are in order); the four after the last must not be numbers.
inline int RunEnd(const float* maxima, int from, float limit) {
    const __m128 bound = _mm_set1_ps(limit);
    for (int j = from;; j += 4) {
        const int within = _mm_movemask_ps(_mm_cmple_ps(_mm_loadu_ps(maxima + j), bound));
        if (within != 15) return j + __builtin_ctz(static_cast<unsigned>(~within));
    }
}
#else
inline int RunEnd(const float* maxima, int from, float limit) {
    int end = from;
    while (maxima[end] <= limit) end++;
    return end;
}

long long Penalties(const float* m, int from, int n, float s, long long budget) {
    long long total = 0;
    for (int j = from; j < n && total <= budget; j++)
        if (m[j] < s) total += OverlapPenalty(s - m[j]);
    return total;
}
#endif

constexpr int kDirections = phDoublePlaneBSPTree::kDirectionCount;
// Groups below this many faces choose their split over all directions.
constexpr int kSmallGroup = 64;
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// A penalty sum with no best cost to beat yet.
constexpr long long kNoBudget = std::numeric_limits<long long>::max();

unsigned LeafCode(const Faces& faces, int face) {
    const int start = faces.starts[face], count = faces.starts[face + 1] - start;
    return (static_cast<unsigned>(start + 3) << 8) | (static_cast<unsigned>(count - 3) << 1) | 1u;
}

inline float FaceMin(const Faces& faces, int face, int axis) { return faces.extents[6 * face + axis]; }
inline float FaceMax(const Faces& faces, int face, int axis) { return faces.extents[6 * face + 3 + axis]; }

// Directions 9 to 11 repeat 6 to 8: their splits cost what the earlier
// ones cost, and the earlier direction wins a tie, so they are never taken
// and never looked at.
inline bool IsRepeatedDirection(int k) { return k >= 9 && k <= 11; }

// Insertion sort of keys that are often nearly in order already. key[-1]
// must be readable and hold 0, which no key is below: it ends every shift
// without a bound check.
void SortKeys(std::uint64_t* key, int n) {
    for (int i = 1; i < n; i++) {
        const std::uint64_t k = key[i];
        if (key[i - 1] <= k) continue;
        int j = i;
        do {
            key[j] = key[j - 1];
            j--;
        } while (key[j - 1] > k);
        key[j] = k;
    }
}

// A face's extent along every direction: the smallest and largest d . x
// over its vertices, each d . x summed as d0 x0 + d1 x1, then + d2 x2.
#if defined(__SSE2__)
void FaceExtents(const float* vertices, const int* indices, int count, float* lo, float* hi) {
    struct Table {
        alignas(16) float x[kDirections], y[kDirections], z[kDirections];
        Table() {
            for (int k = 0; k < kDirections; k++) {
                x[k] = phDoublePlaneBSPTree::kDirections[k][0];
                y[k] = phDoublePlaneBSPTree::kDirections[k][1];
                z[k] = phDoublePlaneBSPTree::kDirections[k][2];
            }
        }
    };
    static const Table table;
    __m128 low[kDirections / 4], high[kDirections / 4];
    for (int q = 0; q < kDirections / 4; q++) {
        low[q] = _mm_set1_ps(1.0e20f);
        high[q] = _mm_set1_ps(-1.0e20f);
    }
    for (int j = 0; j < count; j++) {
        const float* p = vertices + 3 * static_cast<std::ptrdiff_t>(indices[j]);
        const __m128 px = _mm_set1_ps(p[0]), py = _mm_set1_ps(p[1]), pz = _mm_set1_ps(p[2]);
        for (int q = 0; q < kDirections / 4; q++) {
            const __m128 d = _mm_add_ps(
                _mm_add_ps(_mm_mul_ps(_mm_load_ps(table.x + 4 * q), px), _mm_mul_ps(_mm_load_ps(table.y + 4 * q), py)),
                _mm_mul_ps(_mm_load_ps(table.z + 4 * q), pz));
            // As std::min (lo, d) and std::max (hi, d): the old value stays
            // unless d is beyond it.
            low[q] = _mm_min_ps(d, low[q]);
            high[q] = _mm_max_ps(d, high[q]);
        }
    }
    for (int q = 0; q < kDirections / 4; q++) {
        _mm_store_ps(lo + 4 * q, low[q]);
        _mm_store_ps(hi + 4 * q, high[q]);
    }
}
#else
void FaceExtents(const float* vertices, const int* indices, int count, float* lo, float* hi) {
    for (int k = 0; k < kDirections; k++) {
        lo[k] = 1.0e20f;
        hi[k] = -1.0e20f;
    }
    for (int j = 0; j < count; j++) {
        const float* p = vertices + 3 * static_cast<std::ptrdiff_t>(indices[j]);
        for (int k = 0; k < kDirections; k++) {
            const float d = Along(k, p);
            lo[k] = std::min(lo[k], d);
            hi[k] = std::max(hi[k], d);
        }
    }
}
#endif

// The directions a small group sorts (0 to 2 come in order from the large
// splits), each with the direction whose order its sort starts from (-1:
// the order by face number) and whether that order is taken backwards, in
// an order that has every start ready. Each starts
// from a direction (or its opposite) at most 45 degrees away, whose order is
// mostly right already.
constexpr int kSortSequence[][3] = {{13, 0, 0}, {3, 0, 0},  {12, 3, 0}, {15, 0, 0}, {4, 15, 0},  {14, 4, 0},
                                    {20, 2, 1}, {7, 20, 0}, {21, 7, 0}, {19, 0, 0}, {6, 19, 0},  {18, 6, 0},
                                    {16, 2, 0}, {5, 16, 0}, {17, 5, 0}, {22, 2, 0}, {23, 22, 0}, {8, 23, 1}};

// The extents along directions 3 to 23 (the repeated 9 to 11 left out) of
// `lanes` (4, or 8 on the AVX2 paths) triangles side by side, corners[t]
// the vertex indices of the one in lane t, written to slots slot to
// slot + lanes - 1 of lo and hi: each lane through FaceExtents' steps in
// its order (d . x as d0 x0 + d1 x1, then + d2 x2; the corners met in
// turn, a later one taken only when beyond), so bit for bit its results.
// The slots must exist (slot + lanes at most kSmallGroup).
template <int kLanes, class Vector>
inline void TriangleExtentsLanes(const float* vertices, const int* const* corners, float (*lo)[kSmallGroup],
                                 float (*hi)[kSmallGroup], int slot) {
    alignas(32) float p[3][3][kLanes];
    for (int t = 0; t < kLanes; t++)
        for (int c = 0; c < 3; c++) {
            const float* q = vertices + 3 * static_cast<std::ptrdiff_t>(corners[t][c]);
            for (int a = 0; a < 3; a++) p[c][a][t] = q[a];
        }
    typename Vector::Type corner[3][3];
    for (int c = 0; c < 3; c++)
        for (int a = 0; a < 3; a++) corner[c][a] = Vector::Load(p[c][a]);
    for (int k = 3; k < kDirections; k++) {
        if (IsRepeatedDirection(k)) continue;
        const float* d = phDoublePlaneBSPTree::kDirections[k];
        const typename Vector::Type dx = Vector::Set(d[0]), dy = Vector::Set(d[1]), dz = Vector::Set(d[2]);
        typename Vector::Type low = Vector::Set(1.0e20f), high = Vector::Set(-1.0e20f);
        for (int c = 0; c < 3; c++) {
            const typename Vector::Type along =
                Vector::Add(Vector::Add(Vector::Mul(dx, corner[c][0]), Vector::Mul(dy, corner[c][1])),
                            Vector::Mul(dz, corner[c][2]));
            low = Vector::Min(along, low);
            high = Vector::Max(along, high);
        }
        Vector::Store(lo[k] + slot, low);
        Vector::Store(hi[k] + slot, high);
    }
}

#if defined(__SSE2__)
struct Sse {
    using Type = __m128;
    static Type Load(const float* p) { return _mm_load_ps(p); }
    static void Store(float* p, Type v) { _mm_storeu_ps(p, v); }
    static Type Set(float v) { return _mm_set1_ps(v); }
    static Type Add(Type a, Type b) { return _mm_add_ps(a, b); }
    static Type Mul(Type a, Type b) { return _mm_mul_ps(a, b); }
    // As _mm_min_ps and _mm_max_ps: the second operand where equal.
    static Type Min(Type a, Type b) { return _mm_min_ps(a, b); }
    static Type Max(Type a, Type b) { return _mm_max_ps(a, b); }
};
#else
struct Sse {
    struct Type {
        float v[4];
    };
    static Type Load(const float* p) { return Type{{p[0], p[1], p[2], p[3]}}; }
    static void Store(float* p, Type v) { std::memcpy(p, v.v, sizeof v.v); }
    static Type Set(float v) { return Type{{v, v, v, v}}; }
    template <class Op>
    static Type Each(Type a, Type b, Op op) {
        Type r;
        for (int i = 0; i < 4; i++) r.v[i] = op(a.v[i], b.v[i]);
        return r;
    }
    static Type Add(Type a, Type b) {
        return Each(a, b, [](float x, float y) { return x + y; });
    }
    static Type Mul(Type a, Type b) {
        return Each(a, b, [](float x, float y) { return x * y; });
    }
    static Type Min(Type a, Type b) {
        return Each(a, b, [](float x, float y) { return std::min(y, x); });
    }
    static Type Max(Type a, Type b) {
        return Each(a, b, [](float x, float y) { return std::max(y, x); });
    }
};
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// TriangleExtentsLanes eight lanes wide.
__attribute__((target("avx2"))) void TriangleExtents8(const float* vertices, const int* const* corners,
                                                      float (*lo)[kSmallGroup], float (*hi)[kSmallGroup], int slot) {
    alignas(32) float p[3][3][8];
    for (int t = 0; t < 8; t++)
        for (int c = 0; c < 3; c++) {
            const float* q = vertices + 3 * static_cast<std::ptrdiff_t>(corners[t][c]);
            for (int a = 0; a < 3; a++) p[c][a][t] = q[a];
        }
    __m256 corner[3][3];
    for (int c = 0; c < 3; c++)
        for (int a = 0; a < 3; a++) corner[c][a] = _mm256_load_ps(p[c][a]);
    for (int k = 3; k < kDirections; k++) {
        if (IsRepeatedDirection(k)) continue;
        const float* d = phDoublePlaneBSPTree::kDirections[k];
        const __m256 dx = _mm256_set1_ps(d[0]), dy = _mm256_set1_ps(d[1]), dz = _mm256_set1_ps(d[2]);
        __m256 low = _mm256_set1_ps(1.0e20f), high = _mm256_set1_ps(-1.0e20f);
        for (int c = 0; c < 3; c++) {
            const __m256 along =
                _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, corner[c][0]), _mm256_mul_ps(dy, corner[c][1])),
                              _mm256_mul_ps(dz, corner[c][2]));
            low = _mm256_min_ps(along, low);
            high = _mm256_max_ps(along, high);
        }
        _mm256_storeu_ps(lo[k] + slot, low);
        _mm256_storeu_ps(hi[k] + slot, high);
    }
}
#endif

// Triangles a block takes on the widest path the build may take.
inline int TriangleBlock(int bytes) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (bytes >= 32) return 8;
#endif
    (void)bytes;
    return 4;
}

void TriangleExtents(int lanes, const float* vertices, const int* const* corners, float (*lo)[kSmallGroup],
                     float (*hi)[kSmallGroup], int slot) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (lanes == 8) {
        TriangleExtents8(vertices, corners, lo, hi, slot);
        return;
    }
#endif
    TriangleExtentsLanes<4, Sse>(vertices, corners, lo, hi, slot);
}

// A small group's orders at a split: the stable partition of positions
// first to first + n - 1 of each order along directions 0 to
// directions - 1 (the repeated ones left out) from `from` into `to`, the
// slots marked 0 in `side` (by slot, all kSmallGroup marks set) first and
// those marked 1 from position first + left on. On processors with 64-byte
// byte permutes and compresses an order takes a handful of instructions;
// false, with nothing written, elsewhere (the caller parts the orders byte
// by byte, which gives the same orders).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2"))) void PartOrders64(
    const unsigned char (*from)[kSmallGroup], unsigned char (*to)[kSmallGroup], int first, int n, int left,
    int directions, const unsigned char* side) {
    static_assert(kSmallGroup == 64, "one order fills one register");
    const __mmask64 live = n >= 64 ? ~0ull : (1ull << n) - 1;
    const __mmask64 lower = (1ull << left) - 1;
    const __mmask64 upper = n - left >= 64 ? ~0ull : (1ull << (n - left)) - 1;
    const __m512i marks = _mm512_loadu_si512(side);
    for (int d = 0; d < directions; d++) {
        if (IsRepeatedDirection(d)) continue;
        const __m512i order = _mm512_maskz_loadu_epi8(live, from[d] + first);
        const __m512i marked = _mm512_maskz_permutexvar_epi8(live, order, marks);
        const __mmask64 up = _mm512_mask_test_epi8_mask(live, marked, marked);
        const __mmask64 down = live & ~up;
        _mm512_mask_storeu_epi8(to[d] + first, lower, _mm512_maskz_compress_epi8(down, order));
        _mm512_mask_storeu_epi8(to[d] + first + left, upper, _mm512_maskz_compress_epi8(up, order));
    }
}
#endif

// A small group's order along one direction on processors with 64-byte
// vectors: the keys (sortable maximum, slot) of the n slots, n at most 64,
// in eight registers, put in order by a bitonic network (the keys differ in
// their slots, so any sort gives the order the insertion sort gives), and
// their slots written to `order`. With no branch on the keys, it costs the
// same whether the faces come nearly in order or not.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// GCC 12's headers fill the registers these intrinsics leave free from an
// unset value on purpose, which its own warnings then report.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// One step of the network: every key against the one `kApart` positions
// away, the lower of the two kept first where the block of kBlock keys
// goes up (every other block goes down; the last block is the whole).
template <int kRegisters, int kBlock, int kApart>
__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2"))) inline void SortOrder64Step(__m512i* r) {
    if constexpr (kApart >= 8) {
        constexpr int apart = kApart / 8;
#pragma GCC unroll 8
        for (int a = 0; a < kRegisters; a++) {
            if (a & apart) continue;
            const int b = a | apart;
            const __m512i low = _mm512_min_epu64(r[a], r[b]), high = _mm512_max_epu64(r[a], r[b]);
            const bool ascending = ((8 * a) & kBlock) == 0;
            r[a] = ascending ? low : high;
            r[b] = ascending ? high : low;
        }
    } else {
        const __m512i partner = kApart == 1   ? _mm512_set_epi64(6, 7, 4, 5, 2, 3, 0, 1)
                                : kApart == 2 ? _mm512_set_epi64(5, 4, 7, 6, 1, 0, 3, 2)
                                              : _mm512_set_epi64(3, 2, 1, 0, 7, 6, 5, 4);
        // Lanes whose partner lies above them.
        constexpr unsigned lower = kApart == 1 ? 0x55u : kApart == 2 ? 0x33u : 0x0Fu;
#pragma GCC unroll 8
        for (int a = 0; a < kRegisters; a++) {
            // Lanes that go up: by lane in blocks below 8, by register from 8 on.
            const unsigned up = kBlock == 2 ? 0x33u : kBlock == 4 ? 0x0Fu : (((8 * a) & kBlock) == 0 ? 0xFFu : 0u);
            const __mmask8 takeLow = static_cast<__mmask8>(~(lower ^ up));
            const __m512i other = _mm512_permutexvar_epi64(partner, r[a]);
            r[a] = _mm512_mask_blend_epi64(takeLow, _mm512_max_epu64(r[a], other), _mm512_min_epu64(r[a], other));
        }
    }
    if constexpr (kApart > 1) SortOrder64Step<kRegisters, kBlock, kApart / 2>(r);
}

// Bitonic blocks of 2, 4, ... up to all 8 kRegisters keys.
template <int kRegisters, int kBlock = 2>
__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2"))) inline void SortOrder64Network(__m512i* r) {
    SortOrder64Step<kRegisters, kBlock, kBlock / 2>(r);
    if constexpr (kBlock < 8 * kRegisters) SortOrder64Network<kRegisters, 2 * kBlock>(r);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2"))) void SortOrder64(const float* maximum, int n,
                                                                                    unsigned char* order) {
    __m512i r[8];
    const int registers = n <= 8 ? 1 : n <= 16 ? 2 : n <= 32 ? 4 : 8;
    for (int a = 0; a < registers; a++) {
        const int here = std::max(0, std::min(8, n - 8 * a));
        const __mmask8 live = static_cast<__mmask8>((1u << here) - 1u);
        // As phSortableBits: -0 as +0, then the sign turns the word over.
        const __m256 value =
            _mm256_add_ps(_mm512_castps512_ps256(_mm512_maskz_loadu_ps(static_cast<__mmask16>(live), maximum + 8 * a)),
                          _mm256_setzero_ps());
        const __m256i bits = _mm256_castps_si256(value);
        const __m256i flip = _mm256_or_si256(_mm256_srai_epi32(bits, 31), _mm256_set1_epi32(INT32_MIN));
        const __m512i key = _mm512_slli_epi64(_mm512_cvtepu32_epi64(_mm256_xor_si256(bits, flip)), 6);
        const __m512i slot = _mm512_add_epi64(_mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0), _mm512_set1_epi64(8 * a));
        // Lanes past n sort last.
        r[a] = _mm512_mask_or_epi64(_mm512_set1_epi64(-1), live, key, slot);
    }
    if (registers == 1)
        SortOrder64Network<1>(r);
    else if (registers == 2)
        SortOrder64Network<2>(r);
    else if (registers == 4)
        SortOrder64Network<4>(r);
    else
        SortOrder64Network<8>(r);
    for (int a = 0; a * 8 < n; a++) {
        const int here = std::min(8, n - 8 * a);
        const __m512i slots = _mm512_and_si512(r[a], _mm512_set1_epi64(63));
        _mm512_mask_cvtepi64_storeu_epi8(order + 8 * a, static_cast<__mmask8>((1u << here) - 1u), slots);
    }
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// The same on processors with AVX2, whose 32-byte vectors have no byte
// compress: the marks are looked up by slot from a 64-bit mask of the
// slots marked 1 (a byte of it by slot / 8, a bit by slot % 8, both with
// byte shuffles), then each 8 slots of an order are parted by a byte
// shuffle from a table of the 256 masks of 8. A group of 8 or fewer is
// parted in one shuffle and blended into its place. A larger one is packed
// 8 slots at a time, written whole: the downs first, each from where the
// last one's ended, then the ups after them, and the 8 bytes past the
// group, which the last write runs over, are put back. So `from` and `to`
// must be readable 32 bytes past their last order (the group's padding).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// For every mask of 8 bits, the byte shuffle that parts 8 bytes stably:
// those whose bit is 0 first, then those whose bit is 1.
struct PartTable {
    alignas(64) unsigned char shuffle[256][8] = {};
    constexpr PartTable() {
        for (int mask = 0; mask < 256; mask++) {
            int out = 0;
            for (int side = 0; side < 2; side++)
                for (int bit = 0; bit < 8; bit++)
                    if (((mask >> bit) & 1) == side) shuffle[mask][out++] = static_cast<unsigned char>(bit);
        }
    }
};
constexpr PartTable kPartTable;

__attribute__((target("avx2,popcnt"))) inline __m128i PartEight(__m128i eight, unsigned mask) {
    return _mm_shuffle_epi8(eight, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPartTable.shuffle[mask])));
}

__attribute__((target("avx2,popcnt"))) void PartOrders32(const unsigned char (*from)[kSmallGroup],
                                                         unsigned char (*to)[kSmallGroup], int first, int n,
                                                         int directions, const unsigned char* side) {
    static_assert(kSmallGroup == 64, "the marks fill one 64-bit mask");
    const __m256i zero = _mm256_setzero_si256();
    const std::uint64_t low = static_cast<std::uint32_t>(
        ~_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(side)), zero)));
    const std::uint64_t high = static_cast<std::uint32_t>(~_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(side + 32)), zero)));
    const std::uint64_t marks = low | high << 32;
    const __m256i markBytes = _mm256_broadcastsi128_si256(_mm_cvtsi64_si128(static_cast<long long>(marks)));
    const __m256i bits =
        _mm256_broadcastsi128_si256(_mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1));
    const __m256i seven = _mm256_set1_epi8(7);
    if (n <= 8) {
        // Slots past n count as marked 1: they stay after the group's own.
        const unsigned past = 255u & ~((1u << n) - 1u);
        const __m128i own = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(n)),
                                           _mm_set_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
        for (int d = 0; d < directions; d++) {
            if (IsRepeatedDirection(d)) continue;
            const __m128i slots = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from[d] + first));
            const __m128i byte =
                _mm_shuffle_epi8(_mm256_castsi256_si128(markBytes),
                                 _mm_and_si128(_mm_srli_epi16(slots, 3), _mm256_castsi256_si128(seven)));
            const __m128i bit =
                _mm_shuffle_epi8(_mm256_castsi256_si128(bits), _mm_and_si128(slots, _mm256_castsi256_si128(seven)));
            const unsigned isDown =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(byte, bit), _mm_setzero_si128())));
            const unsigned up = (~isDown & 255u) | past;
            unsigned char* parted = to[d] + first;
            const __m128i kept = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(parted));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(parted), _mm_blendv_epi8(kept, PartEight(slots, up), own));
        }
        return;
    }
    const std::uint64_t live = n >= 64 ? ~0ull : (1ull << n) - 1;
    for (int d = 0; d < directions; d++) {
        if (IsRepeatedDirection(d)) continue;
        const unsigned char* order = from[d] + first;
        unsigned char* parted = to[d] + first;
        std::uint64_t up = 0;
        for (int h = 0; h < n; h += 32) {
            const __m256i slots = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(order + h));
            const __m256i byte = _mm256_shuffle_epi8(markBytes, _mm256_and_si256(_mm256_srli_epi16(slots, 3), seven));
            const __m256i bit = _mm256_shuffle_epi8(bits, _mm256_and_si256(slots, seven));
            const __m256i isDown = _mm256_cmpeq_epi8(_mm256_and_si256(byte, bit), zero);
            up |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(~_mm256_movemask_epi8(isDown))) << h;
        }
        // Slots past n count as neither: each side's pack leaves them after
        // its own.
        const std::uint64_t downFirst = up | ~live, upFirst = ~(up & live);
        std::uint64_t after;
        std::memcpy(&after, parted + n, sizeof after);
        int at = 0;
        for (int g = 0; g < n; g += 8) {
            const unsigned mask = static_cast<unsigned>(downFirst >> g) & 255u;
            const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(order + g));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(parted + at), PartEight(eight, mask));
            at += 8 - _mm_popcnt_u32(mask);
        }
        for (int g = 0; g < n; g += 8) {
            const unsigned mask = static_cast<unsigned>(upFirst >> g) & 255u;
            const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(order + g));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(parted + at), PartEight(eight, mask));
            at += 8 - _mm_popcnt_u32(mask);
        }
        std::memcpy(parted + n, &after, sizeof after);
    }
}

// A small group's order along one direction on processors with AVX2: each
// slot's place is the number of slots whose key (sortable maximum, slot)
// is below its own, counted eight slots at a time against every other
// slot's maximum (those before it count when not above it, those after it
// when below). With no branch on the keys, it costs the same whether the
// faces come nearly in order or not. `keys` holds the n keys as signed
// words, room for them up to the next multiple of 8.
__attribute__((target("avx2"))) void RankOrder32(std::int32_t* keys, int n, unsigned char* order) {
    const int rounded = (n + 7) & ~7;
    // Keys past n, counted as slots after every real one: none is below
    // them, so they count for no slot.
    for (int j = n; j < rounded; j++) keys[j] = std::numeric_limits<std::int32_t>::max();
    alignas(32) std::int32_t place[kSmallGroup];
    const __m256i lane = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    for (int base = 0; base < n; base += 8) {
        const __m256i mine = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keys + base));
        // Minus the slots before the eight that are above, minus the slots
        // after them that are below (each test that holds is -1).
        __m256i before[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
        __m256i after[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
        for (int j = 0; j < base; j += 8)
            for (int u = 0; u < 8; u++)
                before[u & 1] =
                    _mm256_add_epi32(before[u & 1], _mm256_cmpgt_epi32(_mm256_set1_epi32(keys[j + u]), mine));
        for (int j = base + 8; j < rounded; j += 8)
            for (int u = 0; u < 8; u++)
                after[u & 1] = _mm256_add_epi32(after[u & 1], _mm256_cmpgt_epi32(mine, _mm256_set1_epi32(keys[j + u])));
        // The eight among themselves: each lane against the lane r further
        // on (turning round), which lies before it from lane 8 - r on.
        __m256i among = _mm256_setzero_si256();
        for (int r = 1; r < 8; r++) {
            const __m256i other = _mm256_permutevar8x32_epi32(
                mine, _mm256_and_si256(_mm256_add_epi32(lane, _mm256_set1_epi32(r)), _mm256_set1_epi32(7)));
            const __m256i earlier = _mm256_cmpgt_epi32(lane, _mm256_set1_epi32(7 - r));
            const __m256i counted = _mm256_or_si256(_mm256_cmpgt_epi32(mine, other),
                                                    _mm256_and_si256(earlier, _mm256_cmpeq_epi32(mine, other)));
            among = _mm256_sub_epi32(among, counted);
        }
        const __m256i count =
            _mm256_add_epi32(_mm256_add_epi32(_mm256_set1_epi32(base), _mm256_add_epi32(before[0], before[1])),
                             _mm256_sub_epi32(among, _mm256_add_epi32(after[0], after[1])));
        _mm256_store_si256(reinterpret_cast<__m256i*>(place + base), count);
    }
    for (int i = 0; i < n; i++) order[place[i]] = static_cast<unsigned char>(i);
}

// The keys of RankOrder32 for the maxima along a direction: as
// phSortableBits, then as signed words (the top bit turned over).
__attribute__((target("avx2"))) void SortOrder32(const float* maximum, int n, unsigned char* order) {
    alignas(32) std::int32_t keys[kSmallGroup];
    for (int a = 0; 8 * a < n; a++) {
        // -0 as +0; a negative value's other bits turn over.
        const __m256i value = _mm256_castps_si256(_mm256_add_ps(_mm256_loadu_ps(maximum + 8 * a), _mm256_setzero_ps()));
        const __m256i key = _mm256_xor_si256(value, _mm256_srli_epi32(_mm256_srai_epi32(value, 31), 1));
        _mm256_store_si256(reinterpret_cast<__m256i*>(keys + 8 * a), key);
    }
    RankOrder32(keys, n, order);
}
#endif

// A direction's maxima and minima of a small group in its order (the n
// slots of `order`, n at most kSmallGroup), on processors with 64-byte
// vectors: each row of 64 values is four registers, read by two-register
// permutes sixteen slots at a time. False, with nothing written, elsewhere.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// GCC 12's headers fill the unused lanes from an unset value (see above).
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f,avx512bw"))) void GatherOrder64(const float* maxK, const float* minK,
                                                               const unsigned char* order, int n, float* maxima,
                                                               float* minima) {
    static_assert(kSmallGroup == 64, "a row fills four registers");
    const __m512 max0 = _mm512_loadu_ps(maxK), max1 = _mm512_loadu_ps(maxK + 16), max2 = _mm512_loadu_ps(maxK + 32),
                 max3 = _mm512_loadu_ps(maxK + 48);
    const __m512 min0 = _mm512_loadu_ps(minK), min1 = _mm512_loadu_ps(minK + 16), min2 = _mm512_loadu_ps(minK + 32),
                 min3 = _mm512_loadu_ps(minK + 48);
    for (int j = 0; j < n; j += 16) {
        const __mmask16 live = static_cast<__mmask16>(n - j >= 16 ? 0xFFFFu : (1u << (n - j)) - 1u);
        const __m512i slot = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_maskz_loadu_epi8(live, order + j)));
        // Slots 32 to 63 come from the upper two registers.
        const __mmask16 upper = _mm512_test_epi32_mask(slot, _mm512_set1_epi32(32));
        _mm512_mask_storeu_ps(maxima + j, live,
                              _mm512_mask_blend_ps(upper, _mm512_permutex2var_ps(max0, slot, max1),
                                                   _mm512_permutex2var_ps(max2, slot, max3)));
        _mm512_mask_storeu_ps(minima + j, live,
                              _mm512_mask_blend_ps(upper, _mm512_permutex2var_ps(min0, slot, min1),
                                                   _mm512_permutex2var_ps(min2, slot, min3)));
    }
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

bool GatherOrderVector(int bytes, const float* maxK, const float* minK, const unsigned char* order, int n,
                       float* maxima, float* minima) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (bytes >= 64) {
        GatherOrder64(maxK, minK, order, n, maxima, minima);
        return true;
    }
#endif
    (void)bytes, (void)maxK, (void)minK, (void)order, (void)n, (void)maxima, (void)minima;
    return false;
}

// A split's parting of a small group's orders on the widest path the build
// may take; false, with nothing written, on the plain path.
bool PartOrdersVector(int bytes, const unsigned char (*from)[kSmallGroup], unsigned char (*to)[kSmallGroup], int first,
                      int n, int left, int directions, const unsigned char* side) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (bytes >= 64) {
        PartOrders64(from, to, first, n, left, directions, side);
        return true;
    }
    if (bytes >= 32) {
        PartOrders32(from, to, first, n, directions, side);
        return true;
    }
    return false;
#else
    (void)bytes, (void)from, (void)to, (void)first, (void)n, (void)left, (void)directions, (void)side;
    return false;
#endif
}

// A group of fewer than kSmallGroup faces and the whole subtree below it.
// Every face's extent along every direction and, per direction, the group's
// slots ordered by (maximum, face number) are kept here; splitting a node
// partitions every order stably, so nothing is sorted below the group.
class SmallGroup {
public:
    SmallGroup(const Faces& faces, phDoublePlaneBSPNode* nodes)
        : m_faces(faces), m_nodes(nodes), m_bytes(phBuildVectorBytes()) {}

    // The group's faces in the orders of their maxima along directions 0,
    // 1 and 2 (by face number where equal), as the large splits keep them;
    // the group's root is `node` and its other n - 2 nodes are numbered from
    // `next` on. `slotOf` has a byte for every face, free for the group's
    // faces (the large splits are done with them).
    void Build(int node, const int* const* orders, int n, int next, unsigned char* slotOf) {
        m_n = n;
        m_next = next;
        // Slots go by face number, so that ordering by (key, slot) is
        // ordering by (key, face number). The faces are sorted by number
        // from the axis order nearest to it (the fewest steps down): a
        // course's faces are numbered lane by lane, so one axis order is
        // mostly in number order already.
        int seed = 0;
        int fewest = n;
        for (int a = 0; a < 3; a++) {
            int descents = 0;
            for (int i = 1; i < n; i++) descents += orders[a][i] < orders[a][i - 1];
            if (descents < fewest) {
                fewest = descents;
                seed = a;
            }
        }
        const int* faces = orders[seed];
        std::uint64_t sentinelAndKeys[kSmallGroup + 1];
        sentinelAndKeys[0] = 0;
        std::uint64_t* byNumber = sentinelAndKeys + 1;
        for (int i = 0; i < n; i++)
            byNumber[i] =
                static_cast<std::uint64_t>(static_cast<std::uint32_t>(faces[i])) << 6 | static_cast<unsigned>(i);
        SortKeys(byNumber, n);
        for (int l = 0; l < n; l++) {
            m_face[l] = static_cast<int>(byNumber[l] >> 6);
            slotOf[m_face[l]] = static_cast<unsigned char>(l);
        }
        // The orders along directions 0 to 2 are the axis orders, in slots.
        for (int a = 0; a < 3; a++)
            for (int i = 0; i < n; i++) m_orders[0][a][i] = slotOf[orders[a][i]];
        Extents();
        Orders();

        struct Task {
            int node, first, count, buffer;
        };
        Task stack[kSmallGroup];
        int top = 0;
        stack[top++] = Task{node, 0, n, 0};
        while (top > 0) {
            const Task task = stack[--top];
            int childNode[2];
            int sizes[2];
            Split(task.buffer, task.node, task.first, task.count, childNode, sizes);
            if (childNode[1] >= 0) stack[top++] = Task{childNode[1], task.first + sizes[0], sizes[1], 1 - task.buffer};
            if (childNode[0] >= 0) stack[top++] = Task{childNode[0], task.first, sizes[0], 1 - task.buffer};
        }
    }

private:
    void Extents() {
        for (int l = 0; l < m_n; l++) {
            const int face = m_face[l];
            for (int a = 0; a < 3; a++) {
                m_min[a][l] = FaceMin(m_faces, face, a);
                m_max[a][l] = FaceMax(m_faces, face, a);
            }
        }
        // Triangles (nearly every face of a course) a block of slots at a
        // time, each lane through FaceExtents' steps; a block holding a
        // larger face goes face by face.
        const int block = TriangleBlock(m_bytes);
        for (int l = 0; l < m_n; l += block) {
            const int* corners[8];
            bool triangles = true;
            for (int t = 0; t < block; t++) {
                // Lanes past the group repeat its last face; their slots are
                // scratch.
                const int face = m_face[std::min(l + t, m_n - 1)];
                const int start = m_faces.starts[face] + 3;
                triangles = triangles && m_faces.starts[face + 1] - start == 3;
                corners[t] = m_faces.indices + start;
            }
            if (triangles) {
                TriangleExtents(block, m_faces.vertices, corners, m_min, m_max, l);
                continue;
            }
            for (int t = 0; t < block && l + t < m_n; t++) FaceExtentsOf(l + t);
        }
    }

    // The extents of the face in slot l along directions 3 to 23.
    void FaceExtentsOf(int l) {
        const int face = m_face[l];
        alignas(16) float lo[kDirections], hi[kDirections];
        const int start = m_faces.starts[face] + 3, end = m_faces.starts[face + 1];
        FaceExtents(m_faces.vertices, m_faces.indices + start, end - start, lo, hi);
        for (int k = 3; k < kDirections; k++) {
            m_min[k][l] = lo[k];
            m_max[k][l] = hi[k];
        }
    }

    void Orders() {
        const int n = m_n;
        std::uint64_t key[kSmallGroup], sentinelAndSorted[kSmallGroup + 1];
        sentinelAndSorted[0] = 0;
        std::uint64_t* sorted = sentinelAndSorted + 1;
        for (const auto& step : kSortSequence) {
            const int k = step[0], seed = step[1];
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
            if (m_bytes >= 64) {
                SortOrder64(m_max[k], n, m_orders[0][k]);
                continue;
            }
            if (m_bytes >= 32) {
                SortOrder32(m_max[k], n, m_orders[0][k]);
                continue;
            }
#endif
            const bool backwards = step[2] != 0;
            const float* maxK = m_max[k];
            for (int l = 0; l < n; l++)
                key[l] = static_cast<std::uint64_t>(phSortableBits(maxK[l])) << 6 | static_cast<unsigned>(l);
            if (seed >= 0) {
                const unsigned char* from = m_orders[0][seed];
                if (backwards) {
                    for (int i = 0; i < n; i++) sorted[i] = key[from[n - 1 - i]];
                } else {
                    for (int i = 0; i < n; i++) sorted[i] = key[from[i]];
                }
            } else {
                std::memcpy(sorted, key, sizeof(std::uint64_t) * static_cast<std::size_t>(n));
            }
            SortKeys(sorted, n);
            unsigned char* order = m_orders[0][k];
            for (int i = 0; i < n; i++) order[i] = static_cast<unsigned char>(sorted[i] & 63u);
        }
    }

    // The cheapest split over all directions, as the large groups' split is
    // described: candidates at the start of each run of maxima within 1e-4
    // of the run's first, cost 2 |nL - nR| plus the overlap penalties of the
    // faces after the run that reach below its start. Once a best cost is
    // known, a run can only win if it ends within a quarter of that cost of
    // the middle, so the walk starts at a run start just before that window
    // (a maximum more than 1e-4 above the previous one always starts a run)
    // and stops past it; a candidate whose first term alone is above the
    // best cost is not summed.
    void Choose(int buffer, int first, int n, int& bestK, float& bestSplit) const {
        long long bestCost = -1;
        bestK = 0;
        bestSplit = m_max[0][m_orders[buffer][0][first]];
        for (int k = 0; k < kDirections; k++) {
            if (IsRepeatedDirection(k)) continue;
            unsigned char pair[2];
            const unsigned char* order = Order(buffer, k, first, n, pair);
            const float* maxK = m_max[k];
            const float* minK = m_min[k];
            int start = 0;
            int stop = n;
            if (bestCost >= 0) {
                // All the maxima within 1e-4 of the first (a flat lane seen
                // along y): one run, whose cost 2 n does not beat the best.
                if (2LL * n >= bestCost && maxK[order[n - 1]] <= maxK[order[0]] + 1.0e-4f) continue;
            }
            // The maxima and minima in the order, for the run ends and the
            // penalty sums; no run reaches past a maximum that is not a
            // number.
            alignas(16) float maxima[kSmallGroup + 4], minima[kSmallGroup + 4];
            if (!GatherOrderVector(m_bytes, maxK, minK, order, n, maxima, minima)) {
                for (int j = 0; j < n; j++) {
                    maxima[j] = maxK[order[j]];
                    minima[j] = minK[order[j]];
                }
            }
            for (int j = n; j < n + 4; j++) {
                maxima[j] = std::numeric_limits<float>::quiet_NaN();
                minima[j] = kInfinity;
            }
            if (bestCost >= 0) {
                const int reach = static_cast<int>(std::min<long long>(bestCost / 2, n));
                const int lowEnd = n - reach > 0 ? (n - reach + 1) / 2 : 0;
                stop = (n + reach) / 2;
                start = std::max(0, lowEnd - 1);
                while (start > 0 && !(maxima[start] > maxima[start - 1] + 1.0e-4f)) start--;
            }
            while (start < stop) {
                const float s = maxima[start];
                const int end = RunEnd(maxima, start + 1, s + 1.0e-4f);
                long long cost = 2LL * std::abs(end - (n - end));
                if (bestCost < 0 || cost <= bestCost) {
                    // Once the sum is above the best cost it cannot win.
                    cost += Penalties(minima, end, n, s, bestCost < 0 ? kNoBudget : bestCost - cost);
                    if (bestCost < 0 || cost < bestCost) {
                        bestCost = cost;
                        bestK = k;
                        bestSplit = s;
                        // No split of n faces costs less than 2 (n mod 2).
                        if (bestCost <= 2 * (n % 2)) return;
                    }
                }
                start = end;
            }
        }
    }

    // Choose for a node of two faces (a third of all nodes), to the same
    // split: along each direction the pair in order as Order puts it, then
    // its one or two runs.
    void ChooseTwo(int buffer, int first, int& bestK, float& bestSplit) const {
        const unsigned char* byFirst = m_orders[buffer][0] + first;
        const unsigned char a = byFirst[0], b = byFirst[1];
        // A split of two faces costs 0 at least and 8 at most.
        int bestCost = 1 << 30;
        bestK = 0;
        bestSplit = m_max[0][a];
        for (int k = 0; k < kDirections; k++) {
            if (IsRepeatedDirection(k)) continue;
            const float maxA = m_max[k][a], maxB = m_max[k][b];
            const std::uint32_t keyA = phSortableBits(maxA), keyB = phSortableBits(maxB);
            const bool swap = keyB < keyA || (keyB == keyA && b < a);
            const float low = swap ? maxB : maxA, high = swap ? maxA : maxB;
            if (high <= low + 1.0e-4f) {
                // One run: both faces go below it.
                if (4 < bestCost) {
                    bestCost = 4;
                    bestK = k;
                    bestSplit = low;
                }
                continue;
            }
            const float highMin = swap ? m_min[k][a] : m_min[k][b];
            const int cost = highMin < low ? OverlapPenalty(low - highMin) : 0;
            if (cost < bestCost) {
                bestCost = cost;
                bestK = k;
                bestSplit = low;
                if (bestCost <= 0) return;
            }
            // The second run: both faces below it.
            if (4 < bestCost) {
                bestCost = 4;
                bestK = k;
                bestSplit = high;
            }
        }
    }

    // Choose for a node of three faces (many nodes are: a split of six or
    // seven faces leaves them), to the same split. The general walk takes
    // the first candidate, over the directions in turn and the runs in
    // order, of the least cost (its windows and early stops only pass over
    // candidates that cannot cost less than the best so far); here every
    // candidate of three faces is costed in a few steps without loops: the
    // first run, then the one after it, then the last.
    void ChooseThree(int buffer, int first, int& bestK, float& bestSplit) const {
        // A split of three faces costs 2 at least and 18 at most.
        int bestCost = 1 << 30;
        bestK = 0;
        bestSplit = m_max[0][m_orders[buffer][0][first]];
        auto penalty = [](float s, float m) { return m < s ? OverlapPenalty(s - m) : 0; };
        for (int k = 0; k < kDirections; k++) {
            if (IsRepeatedDirection(k)) continue;
            const unsigned char* order = m_orders[buffer][k] + first;
            const float* maxK = m_max[k];
            const float* minK = m_min[k];
            const float max0 = maxK[order[0]], max1 = maxK[order[1]], max2 = maxK[order[2]];
            const float min1 = minK[order[1]], min2 = minK[order[2]];
            // The first run, from the smallest maximum: the maxima are in
            // order, so a later face within 1e-4 follows an earlier one.
            float s = max0;
            float limit = s + 1.0e-4f;
            int end = 1 + (max1 <= limit) + (max2 <= limit);
            int cost =
                2 * std::abs(2 * end - 3) + (end <= 1 ? penalty(s, min1) : 0) + (end <= 2 ? penalty(s, min2) : 0);
            if (cost < bestCost) {
                bestCost = cost;
                bestK = k;
                bestSplit = s;
                if (bestCost <= 2) return;
            }
            if (end == 3) continue;
            // The run after it.
            s = end == 1 ? max1 : max2;
            limit = s + 1.0e-4f;
            end = end + 1 + (end == 1 && max2 <= limit);
            cost = 2 * std::abs(2 * end - 3) + (end <= 2 ? penalty(s, min2) : 0);
            if (cost < bestCost) {
                bestCost = cost;
                bestK = k;
                bestSplit = s;
                if (bestCost <= 2) return;
            }
            if (end == 3) continue;
            // The last face alone: all three go below it.
            if (6 < bestCost) {
                bestCost = 6;
                bestK = k;
                bestSplit = max2;
            }
        }
    }

    // The slots at positions first to first + n - 1 in their order along
    // direction k. A pair of faces keeps its order along direction 0 only
    // (its parent partitions no other): along the others the two are put in
    // order here, by (maximum, slot) as the sorted orders go.
    const unsigned char* Order(int buffer, int k, int first, int n, unsigned char pair[2]) const {
        if (n != 2 || k == 0) return m_orders[buffer][k] + first;
        const unsigned char* byFirst = m_orders[buffer][0] + first;
        unsigned char a = byFirst[0], b = byFirst[1];
        const std::uint32_t keyA = phSortableBits(m_max[k][a]), keyB = phSortableBits(m_max[k][b]);
        if (keyB < keyA || (keyB == keyA && b < a)) std::swap(a, b);
        pair[0] = a;
        pair[1] = b;
        return pair;
    }

    void Split(int buffer, int nodeIndex, int first, int n, int childNode[2], int sizes[2]) {
        int k;
        float s;
        if (n == 2)
            ChooseTwo(buffer, first, k, s);
        else if (n == 3)
            ChooseThree(buffer, first, k, s);
        else
            Choose(buffer, first, n, k, s);
        unsigned char pair[2];
        const unsigned char* byK = Order(buffer, k, first, n, pair);
        // Every slot's mark is set (slots of other nodes 0): the wide
        // partition below reads them all.
        alignas(64) unsigned char side[kSmallGroup] = {};
        int left = 0;
        for (int i = 0; i < n; i++) {
            const int slot = byK[i];
            side[slot] = m_max[k][slot] <= s ? 0 : 1;
            left += side[slot] == 0;
        }
        if (left == n) {
            // Nothing reaches above the split (coincident faces): halve.
            left = n / 2;
            for (int i = 0; i < n; i++) side[byK[i]] = i < left ? 0 : 1;
            s = m_max[k][byK[left - 1]];
        }
        float a = 1.0e20f;
        for (int i = 0; i < n; i++)
            if (side[byK[i]]) a = std::min(a, m_min[k][byK[i]]);
        // Two faces become two leaves: no order is needed below.
        unsigned char leaf[2] = {m_orders[buffer][0][first], m_orders[buffer][0][first + left]};
        if (n == 2 && side[leaf[0]]) std::swap(leaf[0], leaf[1]);
        // Children of two faces or fewer read the order along direction 0
        // only (see Order).
        const int partedDirections = left <= 2 && n - left <= 2 ? 1 : kDirections;
        const bool partedWide = n > 2 && PartOrdersVector(m_bytes, m_orders[buffer], m_orders[1 - buffer], first, n,
                                                          left, partedDirections, side);
        if (partedWide) {
            leaf[0] = m_orders[1 - buffer][0][first];
            leaf[1] = m_orders[1 - buffer][0][first + left];
        }
        for (int d = 0; d < partedDirections && n > 2 && !partedWide; d++) {
            if (IsRepeatedDirection(d)) continue;
            const unsigned char* order = m_orders[buffer][d] + first;
            unsigned char* parted = m_orders[1 - buffer][d] + first;
            int zero = 0, one = left;
            for (int i = 0; i < n; i++) {
                const unsigned char slot = order[i];
                const int up = side[slot];
                parted[up ? one : zero] = slot;
                one += up;
                zero += 1 - up;
            }
            if (d == 0) {
                leaf[0] = parted[0];
                leaf[1] = parted[left];
            }
        }

        phDoublePlaneBSPNode& node = m_nodes[nodeIndex];
        node.m_a = a;
        node.m_b = s;
        node.m_k = k;
        sizes[0] = left;
        sizes[1] = n - left;
        for (int c = 0; c < 2; c++) {
            if (sizes[c] >= 2) {
                childNode[c] = m_next++;
                node.m_child[c] = static_cast<unsigned>(childNode[c]) * 2u;
            } else {
                childNode[c] = -1;
                node.m_child[c] = LeafCode(m_faces, m_face[leaf[c]]);
            }
        }
    }

    const Faces& m_faces;
    phDoublePlaneBSPNode* m_nodes;
    const int m_bytes;  // the widest vector path taken (core/phProcessor.h)
    int m_next = 0;
    int m_n = 0;
    int m_face[kSmallGroup];
    float m_min[kDirections][kSmallGroup];
    float m_max[kDirections][kSmallGroup];
    // Per direction the slots by (maximum, face number); a split writes its
    // children's orders to the other buffer.
    unsigned char m_orders[2][kDirections][kSmallGroup];
    // The 32-byte paths read and put back 32 bytes past an order.
    [[maybe_unused]] unsigned char m_padding[32] = {};
};

// Sorts faces[0..n) by (maximum along `axis`, face number): a stable radix
// sort by the maximum of faces given in number order. A digit that every
// face shares is not sorted on. `keys` and `scratch` hold n entries.
void SortByMaximum(const Faces& faces, int axis, int* order, int* scratch, std::uint32_t* keys, int n) {
    // Three digits of 11, 11 and 10 bits.
    constexpr int kShift[3] = {0, 11, 22};
    constexpr unsigned kMask = 2047u;
    unsigned counts[3][kMask + 1] = {};
    for (int i = 0; i < n; i++) {
        const std::uint32_t key = phSortableBits(FaceMax(faces, i, axis));
        keys[i] = key;
        for (int d = 0; d < 3; d++) counts[d][(key >> kShift[d]) & kMask]++;
    }
    int* from = nullptr;  // null: faces in number order
    int* to = order;
    for (int d = 0; d < 3; d++) {
        const int shift = kShift[d];
        unsigned* count = counts[d];
        if (count[(keys[0] >> shift) & kMask] == static_cast<unsigned>(n)) continue;
        unsigned total = 0;
        for (unsigned b = 0; b <= kMask; b++) {
            const unsigned here = count[b];
            count[b] = total;
            total += here;
        }
        for (int i = 0; i < n; i++) {
            const int face = from ? from[i] : i;
            to[count[(keys[face] >> shift) & kMask]++] = face;
        }
        from = to;
        to = to == order ? scratch : order;
    }
    if (!from) {
        for (int i = 0; i < n; i++) order[i] = i;
    } else if (from != order) {
        std::memcpy(order, from, sizeof(int) * static_cast<std::size_t>(n));
    }
}

// Trees of fewer faces are built on the calling thread.
constexpr int kThreadedFaceCount = 4096;

inline bool IsLeaf(unsigned code) { return (code & 1u) != 0; }
inline int LeafPosition(unsigned code) { return static_cast<int>(code >> 8); }
inline int LeafCount(unsigned code) { return static_cast<int>((code >> 1) & 127u); }

inline const float* Vertex(const float* vertices, int index) { return vertices + 3 * static_cast<long long>(index); }

}  // namespace

const float phDoublePlaneBSPTree::kDirections[kDirectionCount][3] = {
    {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {kS, kS, 0.0f},    {kS, 0.0f, kS},    {0.0f, kS, kS},
    {kS, -kS, 0.0f},    {kS, 0.0f, -kS},    {0.0f, kS, -kS},    {kS, -kS, 0.0f},   {kS, 0.0f, -kS},   {0.0f, kS, -kS},
    {0.5f, kH, 0.0f},   {kH, 0.5f, 0.0f},   {0.5f, 0.0f, kH},   {kH, 0.0f, 0.5f},  {0.0f, 0.5f, kH},  {0.0f, kH, 0.5f},
    {0.5f, -kH, 0.0f},  {kH, -0.5f, 0.0f},  {0.5f, 0.0f, -kH},  {kH, 0.0f, -0.5f}, {0.0f, -0.5f, kH}, {0.0f, -kH, 0.5f},
};

// ---- build -----------------------------------------------------------------------

namespace {

// A subtree still to build: its root node, its faces (positions first to
// first + count - 1 of the orders) and the first node number its other
// nodes take. Nodes are numbered as a depth-first build numbers them: a
// split numbers its children (those of two faces or more) one after the
// other, then the first child's subtree takes its count - 2 numbers, then
// the second child's. So every subtree knows its numbers from the sizes
// alone and subtrees can be built in any order, on any thread.
struct TreeTask {
    int node, first, count, next;
};

// The splits of groups of kSmallGroup faces or more, over the faces' orders
// along x, y and z (each kept sorted within every group) and per-face side
// marks. Subtrees touch disjoint positions and faces only.
class LargeSplits {
public:
    LargeSplits(const Faces& faces, int* const* orders, int* scratch, unsigned char* side, phDoublePlaneBSPNode* nodes)
        : m_faces(faces), m_orders(orders), m_scratch(scratch), m_side(side), m_nodes(nodes) {}

    // Splits a task of kSmallGroup faces or more: writes its node and
    // returns the child tasks (of two faces or more), first child first.
    int Split(const TreeTask& task, TreeTask children[2]) const {
        const Faces& faces = m_faces;
        const int first = task.first, n = task.count;
        unsigned char* side = m_side;

        // The axis of largest spread of the face centres (y must beat x, z
        // must beat both) and the (n / 2)-th smallest maximum along it.
        // One pass over the faces, each axis summed in the faces' x order.
        double spread[3];
        const int* byX = m_orders[0] + first;
        double sum[3] = {0.0, 0.0, 0.0}, sum2[3] = {0.0, 0.0, 0.0};
        for (int i = 0; i < n; i++) {
            const float* extent = faces.extents + 6 * static_cast<std::ptrdiff_t>(byX[i]);
            for (int a = 0; a < 3; a++) {
                const double c = 0.5 * (static_cast<double>(extent[a]) + extent[3 + a]);
                sum[a] += c;
                sum2[a] += c * c;
            }
        }
        for (int a = 0; a < 3; a++) spread[a] = n * sum2[a] - sum[a] * sum[a];
        int k = 0;
        if (spread[1] > spread[0]) k = 1;
        if (spread[2] > spread[k]) k = 2;
        const int* byK = m_orders[k] + first;
        const float s = FaceMax(faces, byK[n / 2], k);

        // Faces whose maximum is at most s go to child 0.
        int left = 0;
        for (int i = 0; i < n; i++) {
            const int face = byK[i];
            side[face] = FaceMax(faces, face, k) <= s ? 0 : 1;
            left += side[face] == 0;
        }
        if (left == n) {
            // Nothing reaches above the split (coincident faces): halve.
            left = n / 2;
            for (int i = 0; i < n; i++) side[byK[i]] = i < left ? 0 : 1;
        }
        float a = 1.0e20f;
        for (int i = 0; i < n; i++)
            if (side[byK[i]]) a = std::min(a, FaceMin(faces, byK[i], k));
        // The orders stay sorted within each child.
        int* scratch = m_scratch + first;
        for (int d = 0; d < 3; d++) {
            int* order = m_orders[d] + first;
            int zero = 0, one = left;
            for (int i = 0; i < n; i++) {
                const int face = order[i];
                const int up = side[face];
                scratch[up ? one : zero] = face;
                one += up;
                zero += 1 - up;
            }
            std::memcpy(order, scratch, sizeof(int) * static_cast<std::size_t>(n));
        }

        phDoublePlaneBSPNode& node = m_nodes[task.node];
        node.m_a = a;
        node.m_b = s;
        node.m_k = k;
        const int sizes[2] = {left, n - left};
        const int firsts[2] = {first, first + left};
        int count = 0;
        int next = task.next;
        for (int c = 0; c < 2; c++) {
            if (sizes[c] >= 2) {
                children[count++] = TreeTask{next, firsts[c], sizes[c], 0};
                node.m_child[c] = static_cast<unsigned>(next++) * 2u;
            } else {
                node.m_child[c] = LeafCode(faces, m_orders[0][firsts[c]]);
            }
        }
        for (int c = 0; c < count; c++) {
            children[c].next = next;
            next += children[c].count - 2;
        }
        return count;
    }

    // Builds the whole subtree of a task, depth first (the explicit stack
    // keeps deep trees off the call stack); groups below kSmallGroup faces
    // are built by `small`.
    void BuildSubtree(const TreeTask& root, SmallGroup& small) const {
        phLocalStack<TreeTask, 64> tasks;
        tasks.Push(root);
        while (!tasks.IsEmpty()) {
            const TreeTask task = tasks.Pop();
            if (task.count < kSmallGroup) {
                const int* groupOrders[3] = {m_orders[0] + task.first, m_orders[1] + task.first,
                                             m_orders[2] + task.first};
                small.Build(task.node, groupOrders, task.count, task.next, m_side);
                continue;
            }
            TreeTask children[2];
            const int count = Split(task, children);
            for (int c = count - 1; c >= 0; c--) tasks.Push(children[c]);
        }
    }

private:
    const Faces& m_faces;
    int* const* m_orders;
    int* m_scratch;
    unsigned char* m_side;
    phDoublePlaneBSPNode* m_nodes;
};

}  // namespace

void phDoublePlaneBSPTree::Build(const Faces& faces, phDoublePlaneBSPNode* nodes, void (*alongside)(void*),
                                 void* context) {
    const int count = faces.count;
    // Each axis's order of the faces by their maxima (equal maxima by face
    // number). Large groups split on x, y or z only; the other directions
    // are taken up when a group gets small.
    phKeptArray<int> orderStorage(3 * static_cast<std::size_t>(count));
    phKeptArray<int> scratch(count);
    int* orders[3];
    for (int a = 0; a < 3; a++) orders[a] = orderStorage.Get() + static_cast<std::ptrdiff_t>(a) * count;
    phKeptArray<unsigned char> side(count);
    const LargeSplits splits(faces, orders, scratch.Get(), side.Get(), nodes);
    const TreeTask root{0, 0, count, 1};

    const int threads = count >= kThreadedFaceCount ? phGetBuildThreads() : 1;
    if (threads <= 1) {
        {
            phKeptArray<std::uint32_t> keys(count);
            for (int a = 0; a < 3; a++) SortByMaximum(faces, a, orders[a], scratch.Get(), keys.Get(), count);
        }
        if (alongside) alongside(context);
        SmallGroup small(faces, nodes);
        splits.BuildSubtree(root, small);
        return;
    }
    // On threads the three orders are sorted at once, each with scratch of
    // its own (the first with the splits' scratch, free until then).
    phKeptArray<std::uint32_t> sortKeys(3 * static_cast<std::size_t>(count));
    phKeptArray<int> sortScratch(2 * static_cast<std::size_t>(count));
    auto sortOrder = [&](int a) {
        int* sortSpare = a == 0 ? scratch.Get() : sortScratch.Get() + static_cast<std::ptrdiff_t>(a - 1) * count;
        SortByMaximum(faces, a, orders[a], sortSpare, sortKeys.Get() + static_cast<std::ptrdiff_t>(a) * count, count);
    };

    // The threads share a list of tasks, the root first. A thread takes the
    // job alongside first (one thread does), then an order to sort while
    // any is left; the tasks wait for all three. Then the largest task listed:
    // a large one is split and its children listed, a smaller one built
    // whole. So the first splits run beside the job alongside, and the last
    // subtrees are small enough that no thread waits long for the others.
    // Listed tasks hold disjoint faces, two or more each: the list has room
    // for half the faces.
    const int splitCount = std::max(kSmallGroup, count / (8 * threads));
    phKeptArray<TreeTask> listed(static_cast<std::size_t>(count) / 2 + 2);
    struct Shared {
        std::mutex lock;
        std::condition_variable changed;
        TreeTask* tasks;
        int taskCount;
        int splitting;  // tasks being split, whose children are still to come
        bool alongsideTaken;
        int sortsTaken, sortsDone;
    } shared{{}, {}, listed.Get(), 1, 0, alongside == nullptr, 0, 0};
    shared.tasks[0] = root;
    auto work = [&](int, int) {
        SmallGroup small(faces, nodes);
        std::unique_lock<std::mutex> hold(shared.lock);
        for (;;) {
            if (!shared.alongsideTaken) {
                shared.alongsideTaken = true;
                hold.unlock();
                alongside(context);
                hold.lock();
                continue;
            }
            if (shared.sortsTaken < 3) {
                const int a = shared.sortsTaken++;
                hold.unlock();
                sortOrder(a);
                hold.lock();
                if (++shared.sortsDone == 3) shared.changed.notify_all();
                continue;
            }
            if (shared.sortsDone < 3) {
                shared.changed.wait(hold);
                continue;
            }
            if (shared.taskCount == 0) {
                if (shared.splitting == 0) break;
                shared.changed.wait(hold);
                continue;
            }
            int largest = 0;
            for (int i = 1; i < shared.taskCount; i++)
                if (shared.tasks[i].count > shared.tasks[largest].count) largest = i;
            const TreeTask task = shared.tasks[largest];
            shared.tasks[largest] = shared.tasks[--shared.taskCount];
            if (task.count < splitCount) {
                hold.unlock();
                splits.BuildSubtree(task, small);
                hold.lock();
                continue;
            }
            shared.splitting++;
            hold.unlock();
            TreeTask children[2];
            const int made = splits.Split(task, children);
            hold.lock();
            for (int c = 0; c < made; c++) shared.tasks[shared.taskCount++] = children[c];
            shared.splitting--;
            shared.changed.notify_all();
        }
        shared.changed.notify_all();
    };
    std::vector<int> share(static_cast<std::size_t>(threads) + 1);
    for (int t = 0; t <= threads; t++) share[static_cast<std::size_t>(t)] = t;
    phRunShares(share.data(), threads, work);
}

int phDoublePlaneBSPTree::Depth(const phDoublePlaneBSPNode* nodes) {
    if (!nodes) return 0;
    struct Entry {
        int node, depth;
    };
    phLocalStack<Entry, 64> stack;
    stack.Push(Entry{0, 1});
    int deepest = 0;
    while (!stack.IsEmpty()) {
        Entry e = stack.Pop();
        deepest = std::max(deepest, e.depth);
        for (unsigned code : nodes[e.node].m_child)
            if (!IsLeaf(code)) stack.Push(Entry{static_cast<int>(code / 2), e.depth + 1});
    }
    return deepest;
}

// ---- the soup ----------------------------------------------------------------------

phDoublePlaneBSPPolygonSoup::phDoublePlaneBSPPolygonSoup()
    : m_indexCount(0),
      m_indices(nullptr),
      m_nodeCount(0),
      m_nodes(nullptr),
      m_boxMin(0.0f, 0.0f, 0.0f, 0.0f),
      m_boxMax(0.0f, 0.0f, 0.0f, 0.0f) {}

phDoublePlaneBSPPolygonSoup::~phDoublePlaneBSPPolygonSoup() { Clear(); }

void phDoublePlaneBSPPolygonSoup::Clear() {
    // Kept blocks (core/phKeptBlocks.h): the next course's build fills them.
    phGiveBlock(m_indices);
    phGiveBlock(m_nodes);
    phGiveBlock(m_localVertex);
    m_indices = nullptr;
    m_nodes = nullptr;
    m_localVertex = nullptr;
    m_indexCount = m_nodeCount = m_vertexCount = 0;
    m_strideInBytes = 12;
    m_boxMin = m_boxMax = phVector(0.0f, 0.0f, 0.0f, 0.0f);
}

void phDoublePlaneBSPPolygonSoup::Create(const phPolygonSoupDatabaseBuilder& builder) {
    // The builder's arrays are read only; its element access is not const.
    Create(const_cast<phPolygonSoupDatabaseBuilder&>(builder), false);
}

void phDoublePlaneBSPPolygonSoup::CreateTaking(phPolygonSoupDatabaseBuilder& builder) { Create(builder, true); }

void phDoublePlaneBSPPolygonSoup::Create(phPolygonSoupDatabaseBuilder& builder, bool takeVertices) {
    Clear();
    const int vertexCount = builder.vertexCount;
    if (builder.faceCount < 2 || vertexCount <= 0) return;

    // The faces as the soup keeps them: at most kMaxFaceVertices vertices
    // each, a larger (convex) face cut into fans that share its first
    // vertex. `visit` hands each piece of a face of n vertices over: the
    // first vertex taken after the shared one (-1: the whole face) and the
    // piece's vertex count; returns the number of pieces.
    auto forEachPiece = [](int n, auto visit) {
        if (n >= 3 && n <= kMaxFaceVertices) {
            visit(-1, n);
            return 1;
        }
        int pieces = 0;
        if (n > kMaxFaceVertices)
            for (int from = 1; from < n - 1; from += kMaxFaceVertices - 2, pieces++)
                visit(from, 1 + std::min(kMaxFaceVertices - 1, n - from));
        return pieces;
    };
    const int builderFaces = builder.faceCount;
    const int* lengths = builder.faceVertexCount.GetData();
    int faceCount = 0;
    long long indexTotal = 0;
    int longest = 0;
    for (int bf = 0; bf < builderFaces; bf++) {
        longest = std::max(longest, lengths[bf]);
        faceCount += forEachPiece(lengths[bf] - 1, [&](int, int n) { indexTotal += n + 3; });
    }
    if (faceCount < 2) return;
    if (indexTotal >= kMaxIndexCount || vertexCount + 2LL * faceCount >= kMaxVertexCount) {
        std::fprintf(stderr, "Tree collision: %d faces are more than one tree can hold; it is left empty\n", faceCount);
        return;
    }

    // Where each piece's entries start (its two box corners, attribute,
    // vertex indices); starts[faceCount] is the end. A taken build writes
    // the soup's entries over the builder's records, whose memory is in use
    // already, when every face's entries start at or after its record (each
    // piece is two entries longer than its record): filled from the last
    // face back, no record is overwritten before it is read.
    phKeptArray<int> starts(static_cast<std::size_t>(faceCount) + 1);
    bool inPlace = takeVertices;
    {
        int position = 0, f = 0, record = 0;
        for (int bf = 0; bf < builderFaces; bf++) {
            const int first = position;
            const int pieces = forEachPiece(lengths[bf] - 1, [&](int, int n) {
                starts[f++] = position;
                position += n + 3;
            });
            if (pieces > 0 && first < record) inPlace = false;
            record += lengths[bf];
        }
        starts[faceCount] = position;
    }

    builder.vertexPoints[vertexCount - 1];  // the array reaches every vertex before it is read
    const float* points = &builder.vertexPoints[0].x;
    const int indexCount = static_cast<int>(indexTotal);
    const int* records;
    if (inPlace) {
        m_indices = builder.TakeIndices(indexCount);
        records = m_indices;
    } else {
        m_indices = static_cast<int*>(phTakeFilledBlock(sizeof(int) * static_cast<std::size_t>(indexCount)));
        records = builder.faceVertexIndex.GetData();
    }
    m_boxMin = phVector(1.0e20f, 1.0e20f, 1.0e20f, 0.0f);
    m_boxMax = phVector(-1.0e20f, -1.0e20f, -1.0e20f, 0.0f);
    for (int i = 0; i < vertexCount; i++)
        for (int a = 0; a < 3; a++) {
            m_boxMin[a] = std::min(m_boxMin[a], points[3 * i + a]);
            m_boxMax[a] = std::max(m_boxMax[a], points[3 * i + a]);
        }

    // The mesh vertices, then each face's box corners (the faces' extents
    // along directions 0 to 2), welded in place after the tree is built.
    const int room = vertexCount + 2 * faceCount;
    if (takeVertices) {
        m_localVertex = &builder.TakeVertices(room)->x;
        points = m_localVertex;
    } else {
        m_localVertex = static_cast<float*>(phTakeFilledBlock(sizeof(float) * 3 * static_cast<std::size_t>(room)));
        std::memcpy(m_localVertex, points, sizeof(float) * 3 * static_cast<std::size_t>(vertexCount));
    }
    float* corners = m_localVertex + 3 * static_cast<std::size_t>(vertexCount);

    // The loop below writes the corners a face at a time, from the last face
    // back; their room may last have been written on another build thread,
    // and fetching it line by line for those writes costs far more than
    // clearing it in one sweep first (whole lines, nothing fetched).
    std::memset(corners, 0, sizeof(float) * 6 * static_cast<std::size_t>(faceCount));

    phScratchArray<int, 256> entries(longest);
    int record = 0;
    for (int bf = 0; bf < builderFaces; bf++) record += lengths[bf];
    int piece = faceCount;
    for (int bf = builderFaces - 1; bf >= 0; bf--) {
        const int length = lengths[bf];
        record -= length;
        int f = piece - forEachPiece(length - 1, [](int, int) {});
        if (f == piece) continue;
        piece = f;
        std::memcpy(entries.Get(), records + record, sizeof(int) * static_cast<std::size_t>(length));
        forEachPiece(length - 1, [&](int from, int n) {
            int position = starts[f];
            m_indices[position++] = vertexCount + 2 * f;
            m_indices[position++] = vertexCount + 2 * f + 1;
            m_indices[position++] = entries[0];
            float lo[3] = {1.0e20f, 1.0e20f, 1.0e20f}, hi[3] = {-1.0e20f, -1.0e20f, -1.0e20f};
            for (int j = 0; j < n; j++) {
                int v = from < 0 ? entries[1 + j] : (j == 0 ? entries[1] : entries[1 + from + j - 1]);
                if (v < 0 || v >= vertexCount) v = 0;  // the builder checks its indices; keep the soup safe anyway
                m_indices[position++] = v;
                const float* p = Vertex(points, v);
                for (int a = 0; a < 3; a++) {
                    float d = Along(a, p);
                    lo[a] = std::min(lo[a], d);
                    hi[a] = std::max(hi[a], d);
                }
            }
            for (int a = 0; a < 3; a++) {
                corners[6 * f + a] = lo[a];
                corners[6 * f + 3 + a] = hi[a];
            }
            f++;
        });
    }

    m_nodeCount = faceCount - 1;
    m_nodes = static_cast<phDoublePlaneBSPNode*>(
        phTakeFilledBlock(sizeof(phDoublePlaneBSPNode) * static_cast<std::size_t>(m_nodeCount)));
    // Equal box corners are kept once: the corners are welded (packed in
    // place) while the tree is built, so the tree reads a copy of them.
    phKeptArray<float> extents(6 * static_cast<std::size_t>(faceCount));
    std::memcpy(extents.Get(), corners, sizeof(float) * 6 * static_cast<std::size_t>(faceCount));
    phKeptArray<int> cornerIndex(2 * static_cast<std::size_t>(faceCount));
    struct CornerWeld {
        float* corners;
        int count;
        int* index;
        int unique;
    } weld{corners, 2 * faceCount, cornerIndex.Get(), 0};
    const phDoublePlaneBSPTree::Faces faces{faceCount, starts.Get(), extents.Get(), m_indices, m_localVertex};
    phDoublePlaneBSPTree::Build(
        faces, m_nodes,
        [](void* context) {
            CornerWeld& w = *static_cast<CornerWeld*>(context);
            w.unique = phVertexListToIndexList(w.corners, 12, 12, 0, w.count, w.index, 1.0e-6f);
        },
        &weld);
    const int unique = weld.unique;
    for (int face = 0; face < faceCount; face++) {
        m_indices[starts[face]] = vertexCount + cornerIndex[2 * face];
        m_indices[starts[face] + 1] = vertexCount + cornerIndex[2 * face + 1];
    }
    m_vertexCount = vertexCount + unique;
    m_indexCount = indexCount;
}

void phDoublePlaneBSPPolygonSoup::GetAABB(phVector& boxMin, phVector& boxMax) const {
    boxMin = m_boxMin;
    boxMax = m_boxMax;
}

// ---- queries -------------------------------------------------------------------------

void phDoublePlaneBSPPolygonSoup::ForAllSectors(const phVector& boxMin, const phVector& boxMax,
                                                phPolySoupFaceCallback callback, void* context) const {
    if (!m_nodes) return;
    float lo[phDoublePlaneBSPTree::kDirectionCount], hi[phDoublePlaneBSPTree::kDirectionCount];
    for (int k = 0; k < phDoublePlaneBSPTree::kDirectionCount; k++) {
        const float* d = phDoublePlaneBSPTree::kDirections[k];
        float l = 0.0f, h = 0.0f;
        for (int a = 0; a < 3; a++) {
            float p = d[a] * boxMin[a], q = d[a] * boxMax[a];
            l += std::min(p, q);
            h += std::max(p, q);
        }
        lo[k] = l;
        hi[k] = h;
    }
    const float* vertices = m_localVertex;
    const int* indices = m_indices;
    // A face whose box touches the query box (inclusive on every axis).
    auto visitFace = [&](unsigned code) {
        int pos = LeafPosition(code);
        const float* p0 = Vertex(vertices, indices[pos - 3]);
        const float* p1 = Vertex(vertices, indices[pos - 2]);
        for (int a = 0; a < 3; a++)
            if (p1[a] < boxMin[a] || boxMax[a] < p0[a]) return true;
        return callback(context, vertices, 12, indices + pos, LeafCount(code)) != phStopSearch;
    };
    phLocalStack<unsigned, 64> stack;
    stack.Push(0u);
    while (!stack.IsEmpty()) {
        const phDoublePlaneBSPNode& node = m_nodes[stack.Pop() / 2];
        const int k = node.m_k;
        const bool want[2] = {lo[k] <= node.m_b, hi[k] >= node.m_a};
        for (int c = 0; c < 2; c++) {
            if (!want[c]) continue;
            unsigned code = node.m_child[c];
            if (!IsLeaf(code))
                stack.Push(code);
            else if (!visitFace(code))
                return;
        }
    }
}

void phDoublePlaneBSPTree::ForAllSectorsRayHit(const phDoublePlaneBSPNode* nodes, const int* indices,
                                               const float* vertices, const phVector& p0, const phVector& p1,
                                               phPolySoupFaceCallback callback, void* context) {
    if (!nodes) return;
    float lo[kDirectionCount], hi[kDirectionCount];
    for (int k = 0; k < kDirectionCount; k++) {
        float a = Along(k, &p0.x), b = Along(k, &p1.x);
        lo[k] = std::min(a, b);
        hi[k] = std::max(a, b);
    }
    auto visitFace = [&](unsigned code) {
        return callback(context, vertices, 12, indices + LeafPosition(code), LeafCount(code)) != phStopSearch;
    };
    phLocalStack<unsigned, 64> stack;
    unsigned current = 0u;
    for (;;) {
        const phDoublePlaneBSPNode& node = nodes[current / 2];
        const int k = node.m_k;
        const bool want0 = lo[k] <= node.m_b, want1 = hi[k] >= node.m_a;
        bool descended = false;
        if (want1) {
            unsigned code = node.m_child[1];
            if (IsLeaf(code)) {
                if (!visitFace(code)) return;
            } else if (want0) {
                stack.Push(code);
            } else {
                current = code;
                descended = true;
            }
        }
        if (want0) {
            unsigned code = node.m_child[0];
            if (IsLeaf(code)) {
                if (!visitFace(code)) return;
            } else {
                current = code;
                descended = true;
            }
        }
        if (descended) continue;
        if (stack.IsEmpty()) return;
        current = stack.Pop();
    }
}

void phDoublePlaneBSPPolygonSoup::ForAllSectorsRayHit(const phVector& p0, const phVector& p1,
                                                      phPolySoupFaceCallback callback, void* context) const {
    phDoublePlaneBSPTree::ForAllSectorsRayHit(m_nodes, m_indices, m_localVertex, p0, p1, callback, context);
}

// ---- stream ----------------------------------------------------------------------------

void phDoublePlaneBSPPolygonSoup::Serialize(phSerializeCallback callback, void* context) const {
    const int header[4] = {m_vertexCount, m_indexCount, m_nodeCount, m_nodeCount};
    callback(context, header, sizeof header);
    callback(context, &m_boxMin.x, 4 * sizeof(float));
    callback(context, &m_boxMax.x, 4 * sizeof(float));
    if (m_vertexCount) callback(context, m_localVertex, sizeof(float) * 3 * static_cast<std::size_t>(m_vertexCount));
    if (m_indexCount) callback(context, m_indices, sizeof(int) * static_cast<std::size_t>(m_indexCount));
    if (m_nodeCount) callback(context, m_nodes, sizeof(phDoublePlaneBSPNode) * static_cast<std::size_t>(m_nodeCount));
}

namespace {

// Whether the arrays read from a stream form a soup the queries can walk
// safely: every node reached exactly once from the root through children
// numbered after their parent, every face inside the index array with
// vertex and corner indices inside the vertex array. Names the first fault.
const char* CheckSoup(int vertexCount, int indexCount, const int* indices, int nodeCount,
                      const phDoublePlaneBSPNode* nodes) {
    if (nodeCount == 0) return vertexCount == 0 && indexCount == 0 ? nullptr : "faces without a tree";
    phScratchArray<unsigned char, 256> reached(nodeCount);
    std::memset(reached.Get(), 0, static_cast<std::size_t>(nodeCount));
    reached[0] = 1;
    int reachedCount = 1;
    for (int i = 0; i < nodeCount; i++) {
        const phDoublePlaneBSPNode& node = nodes[i];
        if (!reached[i]) return "a node that no parent names";
        if (node.m_k < 0 || node.m_k >= phDoublePlaneBSPTree::kDirectionCount) return "a plane direction out of range";
        for (unsigned code : node.m_child) {
            if (!IsLeaf(code)) {
                unsigned child = code / 2;
                if (child <= static_cast<unsigned>(i) || child >= static_cast<unsigned>(nodeCount))
                    return "a child node out of order or out of range";
                if (reached[static_cast<int>(child)]) return "a node named twice";
                reached[static_cast<int>(child)] = 1;
                reachedCount++;
                continue;
            }
            int pos = LeafPosition(code), count = LeafCount(code);
            if (count < 1 || pos < 3 || pos > indexCount - count) return "a face outside the index array";
            for (int j = pos - 3; j < pos + count; j++) {
                if (j == pos - 1) continue;  // the attribute
                if (indices[j] < 0 || indices[j] >= vertexCount) return "a vertex index out of range";
            }
        }
    }
    return reachedCount == nodeCount ? nullptr : "nodes outside the tree";
}

// Whether the bounds, the corners and every node's two planes read from a
// stream are finite numbers.
bool FiniteSoup(const phVector& boxMin, const phVector& boxMax, int vertexCount, const float* vertices, int nodeCount,
                const phDoublePlaneBSPNode* nodes) {
    for (int axis = 0; axis < 3; axis++)
        if (!std::isfinite(boxMin[axis]) || !std::isfinite(boxMax[axis])) return false;
    for (int i = 0; i < 3 * vertexCount; i++)
        if (!std::isfinite(vertices[i])) return false;
    for (int i = 0; i < nodeCount; i++)
        if (!std::isfinite(nodes[i].m_a) || !std::isfinite(nodes[i].m_b)) return false;
    return true;
}

}  // namespace

bool phDoublePlaneBSPPolygonSoup::Read(phDeserializeCallback callback, void* context) {
    Clear();
    int header[4] = {0, 0, 0, 0};
    callback(context, header, sizeof header);
    const int vertexCount = header[0], indexCount = header[1], nodeCount = header[2];
    const char* fault = nullptr;
    if (vertexCount < 0 || vertexCount >= kMaxVertexCount || indexCount < 0 || indexCount >= kMaxIndexCount ||
        nodeCount < 0 || nodeCount > indexCount / 4)
        fault = "counts out of range";
    phVector boxMin(0.0f, 0.0f, 0.0f, 0.0f), boxMax(0.0f, 0.0f, 0.0f, 0.0f);
    if (!fault) {
        callback(context, &boxMin.x, 4 * sizeof(float));
        callback(context, &boxMax.x, 4 * sizeof(float));
        if (vertexCount) {
            m_localVertex = static_cast<float*>(phTakeBlock(sizeof(float) * 3 * static_cast<std::size_t>(vertexCount)));
            callback(context, m_localVertex, sizeof(float) * 3 * static_cast<std::size_t>(vertexCount));
        }
        if (indexCount) {
            m_indices = static_cast<int*>(phTakeBlock(sizeof(int) * static_cast<std::size_t>(indexCount)));
            callback(context, m_indices, sizeof(int) * static_cast<std::size_t>(indexCount));
        }
        if (nodeCount) {
            m_nodes = static_cast<phDoublePlaneBSPNode*>(
                phTakeBlock(sizeof(phDoublePlaneBSPNode) * static_cast<std::size_t>(nodeCount)));
            callback(context, m_nodes, sizeof(phDoublePlaneBSPNode) * static_cast<std::size_t>(nodeCount));
        }
        fault = CheckSoup(vertexCount, indexCount, m_indices, nodeCount, m_nodes);
        // A build keeps no corner that is not finite and writes only finite
        // bounds and planes; such a number in the stream is damage, and a box
        // of NaN or infinity would let every body through the course.
        if (!fault && !FiniteSoup(boxMin, boxMax, vertexCount, m_localVertex, nodeCount, m_nodes))
            fault = "a number that is not finite";
    }
    if (fault) {
        std::fprintf(stderr, "Tree collision: the serialized tree is damaged (%s); it is left empty\n", fault);
        Clear();
        return false;
    }
    m_vertexCount = vertexCount;
    m_indexCount = indexCount;
    m_nodeCount = nodeCount;
    m_boxMin = boxMin;
    m_boxMax = boxMax;
    return true;
}
