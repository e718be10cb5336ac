// The four-lane kernels of the vector form of the constraint-force solver:
// the product A x, the dot products, the largest residual and the updates of
// the conjugate gradient, over 16-byte aligned arrays. Element by element
// they compute what the scalar form computes (one multiplication, then one
// addition); only the dot products gather their terms in four lanes.
#include "world/phSystemMatrixParam.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

inline __m128 Load(const phVector& v) { return _mm_load_ps(&v.x); }

inline float HorizontalSum(__m128 lanes) {
    // (lane 0 + lane 2) + (lane 1 + lane 3)
    __m128 high = _mm_movehl_ps(lanes, lanes);
    __m128 pair = _mm_add_ps(lanes, high);
    __m128 second = _mm_shuffle_ps(pair, pair, _MM_SHUFFLE(1, 1, 1, 1));
    return _mm_cvtss_f32(_mm_add_ss(pair, second));
}

inline float HorizontalMax(__m128 lanes) {
    __m128 high = _mm_movehl_ps(lanes, lanes);
    __m128 pair = _mm_max_ps(lanes, high);
    __m128 second = _mm_shuffle_ps(pair, pair, _MM_SHUFFLE(1, 1, 1, 1));
    return _mm_cvtss_f32(_mm_max_ss(pair, second));
}

// The lower and the upper bounds of four rows.
inline void LoadBounds(const phSolverRowBound* bounds, __m128& lower, __m128& upper) {
    __m128 b0 = _mm_load_ps(&bounds[0].m_lower);
    __m128 b1 = _mm_load_ps(&bounds[1].m_lower);
    __m128 b2 = _mm_load_ps(&bounds[2].m_lower);
    __m128 b3 = _mm_load_ps(&bounds[3].m_lower);
    _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
    lower = b0;
    upper = b1;
}

// A row's two slots' accumulators.
struct SlotPair {
    phSolverAccumulator* a0;
    phSolverAccumulator* a1;
};

static_assert(offsetof(phSolverRowSlots, m_body1) == offsetof(phSolverRowSlots, m_body0) + sizeof(int),
              "the two slots lie side by side");

// The product reads a row's slots through one of two readers: from the
// rows' slot records (16 bytes a row), or from a solve's packed pairs (8
// bytes a row, each slot as its accumulator's byte offset). The product is
// bound by what it streams from memory in a large island (J, JM and the
// slots twice, 160 bytes a row): the pairs take 16 of them off, and the
// offsets spare each slot its sign extension and shift.
struct FromRecords {
    const phSolverRowSlots* slots;
    phSolverAccumulator* acc;
    SlotPair operator()(int i) const {
        unsigned long long both;
        std::memcpy(&both, &slots[i].m_body0, sizeof both);
        return {acc + static_cast<int>(both & 0xffffffffu), acc + static_cast<int>(both >> 32)};
    }
};

struct FromPairs {
    const std::uint64_t* pairs;
    phSolverAccumulator* acc;
    SlotPair operator()(int i) const {
        const std::uint64_t both = pairs[i];
        char* base = reinterpret_cast<char*>(acc);
        return {reinterpret_cast<phSolverAccumulator*>(base + static_cast<std::uint32_t>(both)),
                reinterpret_cast<phSolverAccumulator*>(base + (both >> 32))};
    }
};

// How many rows ahead the product asks for the Jacobians it reads.
constexpr int kRowsAhead = 16;

// Asks for four rows' Jacobians (a cache line each) kRowsAhead rows on.
// Past the last row it asks for whatever lies after them, which is
// harmless: a prefetch never faults (the address is formed as an integer,
// not as a pointer past the array).
inline void AskAhead(const phJacobian* rows) {
    const char* at =
        reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(rows) + kRowsAhead * sizeof(phJacobian));
    _mm_prefetch(at, _MM_HINT_T0);
    _mm_prefetch(at + sizeof(phJacobian), _MM_HINT_T0);
    _mm_prefetch(at + 2 * sizeof(phJacobian), _MM_HINT_T0);
    _mm_prefetch(at + 3 * sizeof(phJacobian), _MM_HINT_T0);
}

inline __m128 AbsMask() { return _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)); }

}  // namespace

namespace phSolverSSE {

void ZeroAccumulators(phSolverAccumulator* acc, int bodies) {
    const __m128 zero = _mm_setzero_ps();
    for (int block = 0; block < bodies + 4; block += 4) {
        for (int k = block; k < block + 4; k++) {
            _mm_store_ps(&acc[k].m_linear.x, zero);
            _mm_store_ps(&acc[k].m_angular.x, zero);
        }
    }
}

// The form's choices (threeLanes, dotForm) are template arguments: the
// vector form's rows then pay no mask and no test of the dot's order.
template <bool threeLanes, int dotForm, class SlotsOf>
float MatrixTimeVectorDotWith(SlotsOf slotsOf, const phJacobian* J, const phJacobian* JM, const float* regulariser,
                              phSolverAccumulator* acc, int bodies, int n, const float* x, float* y) {
    ZeroAccumulators(acc, bodies);
    // J^T x, row after row through the slots' sums in memory: a joint's
    // rows are few in a row (under two on average in a tumbling heap), so
    // keeping one joint's sums in registers paid a store, a load and a
    // mispredicted branch at almost every row. The second half is loaded
    // after the first is stored, so a row with both halves on one slot
    // adds both, in order. The loop is bound by its loads and stores (four
    // sums read and written a row): a row's two slots come in one load and
    // four rows' x in another.
    auto scatter = [&](int i, __m128 xi) __attribute__((always_inline)) {
        const SlotPair pair = slotsOf(i);
        phSolverAccumulator& a0 = *pair.a0;
        _mm_store_ps(&a0.m_linear.x, _mm_add_ps(Load(a0.m_linear), _mm_mul_ps(Load(J[i].m_body0.m_linear), xi)));
        _mm_store_ps(&a0.m_angular.x, _mm_add_ps(Load(a0.m_angular), _mm_mul_ps(Load(J[i].m_body0.m_angular), xi)));
        phSolverAccumulator& a1 = *pair.a1;
        _mm_store_ps(&a1.m_linear.x, _mm_add_ps(Load(a1.m_linear), _mm_mul_ps(Load(J[i].m_body1.m_linear), xi)));
        _mm_store_ps(&a1.m_angular.x, _mm_add_ps(Load(a1.m_angular), _mm_mul_ps(Load(J[i].m_body1.m_angular), xi)));
    };
    const int blocks = n & ~3;
    for (int i = 0; i < blocks; i += 4) {
        const __m128 x4 = _mm_loadu_ps(x + i);
        AskAhead(J + i);
        scatter(i, _mm_shuffle_ps(x4, x4, _MM_SHUFFLE(0, 0, 0, 0)));
        scatter(i + 1, _mm_shuffle_ps(x4, x4, _MM_SHUFFLE(1, 1, 1, 1)));
        scatter(i + 2, _mm_shuffle_ps(x4, x4, _MM_SHUFFLE(2, 2, 2, 2)));
        scatter(i + 3, _mm_shuffle_ps(x4, x4, _MM_SHUFFLE(3, 3, 3, 3)));
    }
    for (int i = blocks; i < n; i++) scatter(i, _mm_set1_ps(x[i]));
    // The scalar form sums x, y and z only: its w lane is cleared before
    // the lanes are added.
    const __m128 keep = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    auto lanes = [&](int i) {
        const SlotPair pair = slotsOf(i);
        const phSolverAccumulator& a0 = *pair.a0;
        const phSolverAccumulator& a1 = *pair.a1;
        __m128 t = _mm_add_ps(_mm_mul_ps(Load(JM[i].m_body1.m_linear), Load(a1.m_linear)),
                              _mm_mul_ps(Load(JM[i].m_body1.m_angular), Load(a1.m_angular)));
        t = _mm_add_ps(t, _mm_mul_ps(Load(JM[i].m_body0.m_linear), Load(a0.m_linear)));
        t = _mm_add_ps(t, _mm_mul_ps(Load(JM[i].m_body0.m_angular), Load(a0.m_angular)));
        return threeLanes ? _mm_and_ps(t, keep) : t;
    };
    // Four rows at a time: their lanes transposed, each row's sum is the
    // same (lane 0 + lane 2) + (lane 1 + lane 3) as one row's alone, with
    // no horizontal steps.
    // x . y while y is in registers: in Dot's four-lane order (dotForm 1)
    // or row after row (dotForm 2), as the scalar form sums it.
    const int whole = n & ~3;
    __m128 dot = _mm_setzero_ps();
    float total = 0.0f;
    for (int i = 0; i < whole; i += 4) {
        AskAhead(JM + i);
        __m128 t0 = lanes(i), t1 = lanes(i + 1), t2 = lanes(i + 2), t3 = lanes(i + 3);
        _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
        const __m128 sum = _mm_add_ps(_mm_add_ps(t0, t2), _mm_add_ps(t1, t3));
        const __m128 xi = _mm_loadu_ps(x + i);
        const __m128 yi = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(regulariser + i), xi));
        _mm_storeu_ps(y + i, yi);
        if constexpr (dotForm == 1) {
            dot = _mm_add_ps(dot, _mm_mul_ps(xi, yi));
        } else if constexpr (dotForm == 2) {
            for (int k = i; k < i + 4; k++) total += x[k] * y[k];
        }
    }
    if constexpr (dotForm == 1) total = HorizontalSum(dot);
    for (int i = whole; i < n; i++) {
        y[i] = HorizontalSum(lanes(i)) + regulariser[i] * x[i];
        total += x[i] * y[i];
    }
    return total;
}

namespace {

template <class SlotsOf>
float MatrixTimeVectorDotIn(SlotsOf slotsOf, const phJacobian* J, const phJacobian* JM, const float* regulariser,
                            phSolverAccumulator* acc, int bodies, int n, const float* x, float* y, bool threeLanes,
                            int dotForm) {
    if (threeLanes) {
        if (dotForm == 1) return MatrixTimeVectorDotWith<true, 1>(slotsOf, J, JM, regulariser, acc, bodies, n, x, y);
        if (dotForm == 2) return MatrixTimeVectorDotWith<true, 2>(slotsOf, J, JM, regulariser, acc, bodies, n, x, y);
        return MatrixTimeVectorDotWith<true, 0>(slotsOf, J, JM, regulariser, acc, bodies, n, x, y);
    }
    if (dotForm == 1) return MatrixTimeVectorDotWith<false, 1>(slotsOf, J, JM, regulariser, acc, bodies, n, x, y);
    if (dotForm == 2) return MatrixTimeVectorDotWith<false, 2>(slotsOf, J, JM, regulariser, acc, bodies, n, x, y);
    return MatrixTimeVectorDotWith<false, 0>(slotsOf, J, JM, regulariser, acc, bodies, n, x, y);
}

}  // namespace

float MatrixTimeVectorDot(const phSolverRowSlots* slots, const phJacobian* J, const phJacobian* JM,
                          const float* regulariser, phSolverAccumulator* acc, int bodies, int n, const float* x,
                          float* y, bool threeLanes, int dotForm) {
    return MatrixTimeVectorDotIn(FromRecords{slots, acc}, J, JM, regulariser, acc, bodies, n, x, y, threeLanes,
                                 dotForm);
}

float MatrixTimeVectorDot(const std::uint64_t* pairs, const phJacobian* J, const phJacobian* JM,
                          const float* regulariser, phSolverAccumulator* acc, int bodies, int n, const float* x,
                          float* y, bool threeLanes, int dotForm) {
    return MatrixTimeVectorDotIn(FromPairs{pairs, acc}, J, JM, regulariser, acc, bodies, n, x, y, threeLanes, dotForm);
}

void MatrixTimeVector(const phSolverRowSlots* slots, const phJacobian* J, const phJacobian* JM,
                      const float* regulariser, phSolverAccumulator* acc, int bodies, int n, const float* x, float* y,
                      bool threeLanes) {
    MatrixTimeVectorDot(slots, J, JM, regulariser, acc, bodies, n, x, y, threeLanes, 0);
}

float Dot(const float* a, const float* b, int n) {
    const int whole = n & ~3;
    __m128 sum = _mm_setzero_ps();
    for (int i = 0; i < whole; i += 4) sum = _mm_add_ps(sum, _mm_mul_ps(_mm_load_ps(a + i), _mm_load_ps(b + i)));
    float total = HorizontalSum(sum);
    for (int i = whole; i < n; i++) total += a[i] * b[i];
    return total;
}

float MaxAbs(const float* r, int n) {
    const int whole = n & ~3;
    const __m128 mask = AbsMask();
    __m128 largest = _mm_setzero_ps();
    for (int i = 0; i < whole; i += 4) largest = _mm_max_ps(largest, _mm_and_ps(_mm_load_ps(r + i), mask));
    float result = HorizontalMax(largest);
    for (int i = whole; i < n; i++) {
        float v = r[i] < 0.0f ? -r[i] : r[i];
        if (v > result) result = v;
    }
    return result;
}

float Step(float* f, float* r, const float* p, const float* q, float alpha, int n) {
    const int whole = n & ~3;
    const __m128 a = _mm_set1_ps(alpha);
    const __m128 mask = AbsMask();
    __m128 largest = _mm_setzero_ps();
    for (int i = 0; i < whole; i += 4) {
        _mm_store_ps(f + i, _mm_add_ps(_mm_load_ps(f + i), _mm_mul_ps(a, _mm_load_ps(p + i))));
        __m128 ri = _mm_sub_ps(_mm_load_ps(r + i), _mm_mul_ps(a, _mm_load_ps(q + i)));
        _mm_store_ps(r + i, ri);
        largest = _mm_max_ps(largest, _mm_and_ps(ri, mask));
    }
    float result = HorizontalMax(largest);
    for (int i = whole; i < n; i++) {
        f[i] += alpha * p[i];
        r[i] -= alpha * q[i];
        float v = r[i] < 0.0f ? -r[i] : r[i];
        if (v > result) result = v;
    }
    return result;
}

float Precondition(const float* r, const float* invDiagonal, float* z, int n) {
    const int whole = n & ~3;
    __m128 sum = _mm_setzero_ps();
    for (int i = 0; i < whole; i += 4) {
        __m128 ri = _mm_load_ps(r + i);
        __m128 zi = _mm_mul_ps(ri, _mm_load_ps(invDiagonal + i));
        _mm_store_ps(z + i, zi);
        sum = _mm_add_ps(sum, _mm_mul_ps(zi, ri));
    }
    float total = HorizontalSum(sum);
    for (int i = whole; i < n; i++) {
        z[i] = r[i] * invDiagonal[i];
        total += z[i] * r[i];
    }
    return total;
}

float PreconditionMax(const float* r, const float* invDiagonal, float* z, int n, float& largest) {
    const int whole = n & ~3;
    const __m128 mask = AbsMask();
    __m128 sum = _mm_setzero_ps(), most = _mm_setzero_ps();
    for (int i = 0; i < whole; i += 4) {
        __m128 ri = _mm_load_ps(r + i);
        __m128 zi = _mm_mul_ps(ri, _mm_load_ps(invDiagonal + i));
        _mm_store_ps(z + i, zi);
        sum = _mm_add_ps(sum, _mm_mul_ps(zi, ri));
        most = _mm_max_ps(most, _mm_and_ps(ri, mask));
    }
    float total = HorizontalSum(sum);
    float result = HorizontalMax(most);
    for (int i = whole; i < n; i++) {
        z[i] = r[i] * invDiagonal[i];
        total += z[i] * r[i];
        float v = r[i] < 0.0f ? -r[i] : r[i];
        if (v > result) result = v;
    }
    largest = result;
    return total;
}

float StepPrecondition(float* f, float* r, const float* p, float* q, const float* invDiagonal, float alpha, int n,
                       bool inOrder, float& delta) {
    const int whole = n & ~3;
    const __m128 a = _mm_set1_ps(alpha);
    const __m128 mask = AbsMask();
    __m128 largest = _mm_setzero_ps(), sum = _mm_setzero_ps();
    float total = 0.0f;
    for (int i = 0; i < whole; i += 4) {
        _mm_store_ps(f + i, _mm_add_ps(_mm_load_ps(f + i), _mm_mul_ps(a, _mm_load_ps(p + i))));
        const __m128 ri = _mm_sub_ps(_mm_load_ps(r + i), _mm_mul_ps(a, _mm_load_ps(q + i)));
        _mm_store_ps(r + i, ri);
        largest = _mm_max_ps(largest, _mm_and_ps(ri, mask));
        const __m128 zi = _mm_mul_ps(ri, _mm_load_ps(invDiagonal + i));
        _mm_store_ps(q + i, zi);
        if (inOrder) {
            for (int k = i; k < i + 4; k++) total += q[k] * r[k];
        } else {
            sum = _mm_add_ps(sum, _mm_mul_ps(zi, ri));
        }
    }
    float result = HorizontalMax(largest);
    if (!inOrder) total = HorizontalSum(sum);
    for (int i = whole; i < n; i++) {
        f[i] += alpha * p[i];
        r[i] -= alpha * q[i];
        float v = r[i] < 0.0f ? -r[i] : r[i];
        if (v > result) result = v;
        q[i] = r[i] * invDiagonal[i];
        total += q[i] * r[i];
    }
    delta = total;
    return result;
}

int NextRowAtBound(const float* f, const float* p, const phSolverRowBound* bounds, float alpha, float threshold,
                   int from, int n) {
    const __m128 a = _mm_set1_ps(alpha);
    const __m128 down = _mm_set1_ps(-threshold);
    const __m128 up = _mm_set1_ps(threshold);
    int i = from;
    // Row by row up to a multiple of four, then four rows at a time.
    for (; i < n && (i & 3); i++) {
        const float next = f[i] + alpha * p[i];
        if ((p[i] < -threshold && next <= bounds[i].m_lower) || (p[i] > threshold && next >= bounds[i].m_upper))
            return i;
    }
    for (; i + 4 <= n; i += 4) {
        __m128 b0, b1;
        LoadBounds(bounds + i, b0, b1);
        const __m128 pi = _mm_load_ps(p + i);
        const __m128 next = _mm_add_ps(_mm_load_ps(f + i), _mm_mul_ps(a, pi));
        const __m128 low = _mm_and_ps(_mm_cmplt_ps(pi, down), _mm_cmple_ps(next, b0));
        const __m128 high = _mm_and_ps(_mm_cmpgt_ps(pi, up), _mm_cmpge_ps(next, b1));
        const int mask = _mm_movemask_ps(_mm_or_ps(low, high));
        if (mask) return i + __builtin_ctz(static_cast<unsigned>(mask));
    }
    for (; i < n; i++) {
        const float next = f[i] + alpha * p[i];
        if ((p[i] < -threshold && next <= bounds[i].m_lower) || (p[i] > threshold && next >= bounds[i].m_upper))
            return i;
    }
    return n;
}

int Breakpoints(const float* f, const float* p, const phSolverRowBound* bounds, float reach, float threshold, int n,
                phSolverBreakpoint* out) {
    int count = 0;
    auto one = [&](int i) {
        const float pi = p[i];
        float bound;
        if (pi < -threshold)
            bound = bounds[i].m_lower;
        else if (pi > threshold)
            bound = bounds[i].m_upper;
        else
            return;
        const float t = (bound - f[i]) / pi;
        if (t <= reach) out[count++] = phSolverBreakpoint::Make(t > 0.0f ? t : 0.0f, i);
    };
    const __m128 down = _mm_set1_ps(-threshold);
    const __m128 up = _mm_set1_ps(threshold);
    const __m128 limit = _mm_set1_ps(reach);
    const __m128 zero = _mm_setzero_ps();
    const int whole = n & ~3;
    for (int i = 0; i < whole; i += 4) {
        __m128 b0, b1;
        LoadBounds(bounds + i, b0, b1);
        const __m128 pi = _mm_load_ps(p + i);
        const __m128 low = _mm_cmplt_ps(pi, down);
        const __m128 high = _mm_cmpgt_ps(pi, up);
        // The bound each row moves toward; rows moving toward neither give
        // 0 / 0 or x / 0 below, and are masked out.
        const __m128 bound = _mm_or_ps(_mm_and_ps(low, b0), _mm_andnot_ps(low, b1));
        const __m128 t = _mm_div_ps(_mm_sub_ps(bound, _mm_load_ps(f + i)), pi);
        const __m128 keep = _mm_and_ps(_mm_or_ps(low, high), _mm_cmple_ps(t, limit));
        int mask = _mm_movemask_ps(keep);
        if (!mask) continue;
        alignas(16) float steps[4];
        _mm_store_ps(steps, _mm_max_ps(t, zero));
        while (mask) {
            const int k = __builtin_ctz(static_cast<unsigned>(mask));
            out[count++] = phSolverBreakpoint::Make(steps[k], i + k);
            mask &= mask - 1;
        }
    }
    for (int i = whole; i < n; i++) one(i);
    return count;
}

void SearchUpdate(float* f, float* r, const float* p, const float* q, const phSolverRowBound* bounds,
                  const std::uint64_t* pairs, const phJacobian* JM, const phSolverAccumulator* moved,
                  const phSolverAccumulator* weighted, float t, int n) {
    // Row i's share of A times both accumulators, each summed as the
    // scalar form sums a coupling: the eight products in lanes, each three
    // (x + y) + z once transposed, the four of a side (lin0 + ang0) +
    // (lin1 + ang1).
    auto sides = [](__m128 d) {
        const __m128 pairs = _mm_add_ps(d, _mm_shuffle_ps(d, d, _MM_SHUFFLE(2, 3, 0, 1)));
        return _mm_add_ss(pairs, _mm_movehl_ps(pairs, pairs));
    };
    // A slot's sums in either array, from its byte offset.
    auto at = [](const phSolverAccumulator* acc, std::uint64_t offset) -> const phSolverAccumulator& {
        return *reinterpret_cast<const phSolverAccumulator*>(reinterpret_cast<const char*>(acc) + offset);
    };
    auto coupled = [&](int i, float old) __attribute__((always_inline)) {
        const phJacobian& J = JM[i];
        const std::uint64_t s0 = static_cast<std::uint32_t>(pairs[i]), s1 = pairs[i] >> 32;
        const __m128 l0 = Load(J.m_body0.m_linear), g0 = Load(J.m_body0.m_angular);
        const __m128 l1 = Load(J.m_body1.m_linear), g1 = Load(J.m_body1.m_angular);
        __m128 m0 = _mm_mul_ps(l0, Load(at(moved, s0).m_linear)), m1 = _mm_mul_ps(g0, Load(at(moved, s0).m_angular));
        __m128 m2 = _mm_mul_ps(l1, Load(at(moved, s1).m_linear)), m3 = _mm_mul_ps(g1, Load(at(moved, s1).m_angular));
        __m128 w0 = _mm_mul_ps(l0, Load(at(weighted, s0).m_linear));
        __m128 w1 = _mm_mul_ps(g0, Load(at(weighted, s0).m_angular));
        __m128 w2 = _mm_mul_ps(l1, Load(at(weighted, s1).m_linear));
        __m128 w3 = _mm_mul_ps(g1, Load(at(weighted, s1).m_angular));
        _MM_TRANSPOSE4_PS(m0, m1, m2, m3);
        _MM_TRANSPOSE4_PS(w0, w1, w2, w3);
        const float cm = _mm_cvtss_f32(sides(_mm_add_ps(_mm_add_ps(m0, m1), m2)));
        const float cw = _mm_cvtss_f32(sides(_mm_add_ps(_mm_add_ps(w0, w1), w2)));
        return old - (t * (q[i] - cm) + cw);
    };
    // A slot the search moved has its w lane at 1 (0 otherwise): read as
    // bits, four rows' marks come without a branch each.
    auto mark = [&](std::uint64_t offset) {
        unsigned bits;
        std::memcpy(&bits, &at(moved, offset).m_linear.w, sizeof bits);
        return bits;
    };
    auto touched = [&](int i) {
        return (mark(static_cast<std::uint32_t>(pairs[i])) | mark(pairs[i] >> 32)) != 0u ? 1 : 0;
    };
    const __m128 step = _mm_set1_ps(t);
    const __m128 zero = _mm_setzero_ps();
    const int whole = n & ~3;
    for (int i = 0; i < whole; i += 4) {
        __m128 b0 = _mm_load_ps(&bounds[i].m_lower);
        __m128 b1 = _mm_load_ps(&bounds[i + 1].m_lower);
        __m128 b2 = _mm_load_ps(&bounds[i + 2].m_lower);
        __m128 b3 = _mm_load_ps(&bounds[i + 3].m_lower);
        _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
        // b0 lower, b1 upper, b3 the stopped marks.
        const __m128 stopped =
            _mm_andnot_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(b3), _mm_setzero_si128())),
                          _mm_castsi128_ps(_mm_set1_epi32(-1)));
        const __m128 pi = _mm_load_ps(p + i);
        const __m128 moving = _mm_min_ps(b1, _mm_max_ps(b0, _mm_add_ps(_mm_load_ps(f + i), _mm_mul_ps(step, pi))));
        const __m128 down = _mm_cmplt_ps(pi, zero);
        const __m128 atBound = _mm_or_ps(_mm_and_ps(down, b0), _mm_andnot_ps(down, b1));
        _mm_store_ps(f + i, _mm_or_ps(_mm_and_ps(stopped, atBound), _mm_andnot_ps(stopped, moving)));
        const __m128 ri = _mm_load_ps(r + i);
        const __m128 plain = _mm_sub_ps(ri, _mm_mul_ps(step, _mm_load_ps(q + i)));
        _mm_store_ps(r + i, _mm_or_ps(_mm_and_ps(stopped, ri), _mm_andnot_ps(stopped, plain)));
        // Rows with a body of a stopped row see them too.
        const int skip = _mm_movemask_ps(stopped);
        const int near = touched(i) | (touched(i + 1) << 1) | (touched(i + 2) << 2) | (touched(i + 3) << 3);
        int mask = near & ~skip;
        if (!mask) continue;
        alignas(16) float old[4];
        _mm_store_ps(old, ri);
        while (mask) {
            const int k = __builtin_ctz(static_cast<unsigned>(mask));
            r[i + k] = coupled(i + k, old[k]);
            mask &= mask - 1;
        }
    }
    for (int i = whole; i < n; i++) {
        const phSolverRowBound& bound = bounds[i];
        if (bound.m_unused) {
            f[i] = p[i] < 0.0f ? bound.m_lower : bound.m_upper;
            continue;
        }
        float next = f[i] + t * p[i];
        next = bound.m_lower > next ? bound.m_lower : next;
        f[i] = bound.m_upper < next ? bound.m_upper : next;
        r[i] = touched(i) ? coupled(i, r[i]) : r[i] - t * q[i];
    }
}

void ProjectedSweeps(const phSolverRowSlots* slots, const phJacobian* J, const phJacobian* JM, const float* regulariser,
                     const float* invDiagonal, const float* b, const phSolverRowBound* bounds, phSolverAccumulator* acc,
                     int bodies, int n, int sweeps, float* f) {
    // J^T f slot by slot, then row after row: the residual from the slots'
    // sums, the force that zeroes it within the bounds, its change added.
    // The Jacobians' w lanes are 0, so the lanes' sum is the three terms'.
    ZeroAccumulators(acc, bodies);
    // The change d of row i added to its slots' sums; the second half is
    // loaded after the first is stored, so a row with both halves on one
    // slot adds both. A row that stays adds its zero change too: whether a
    // row moves is a coin toss in an island in motion, and the branch cost
    // more than the addition. Adding a zero leaves every sum as it was: a
    // sum starts at +0 and, found by adding, is never -0 (a sum that
    // cancels is +0), short of a negative subnormal flushed to zero in the
    // vector form, whose sign no later sum over nonzero terms keeps.
    auto add = [&](int i, float d) {
        const __m128 w = _mm_set1_ps(d);
        phSolverAccumulator& a0 = acc[slots[i].m_body0];
        _mm_store_ps(&a0.m_linear.x, _mm_add_ps(Load(a0.m_linear), _mm_mul_ps(Load(J[i].m_body0.m_linear), w)));
        _mm_store_ps(&a0.m_angular.x, _mm_add_ps(Load(a0.m_angular), _mm_mul_ps(Load(J[i].m_body0.m_angular), w)));
        phSolverAccumulator& a1 = acc[slots[i].m_body1];
        _mm_store_ps(&a1.m_linear.x, _mm_add_ps(Load(a1.m_linear), _mm_mul_ps(Load(J[i].m_body1.m_linear), w)));
        _mm_store_ps(&a1.m_angular.x, _mm_add_ps(Load(a1.m_angular), _mm_mul_ps(Load(J[i].m_body1.m_angular), w)));
    };
    for (int i = 0; i < n; i++) {
        if (f[i] != 0.0f) add(i, f[i]);
    }
    // Each row waits on the rows before it that share a body, through the
    // slots' sums: as little of the row as can be sits on that chain. The
    // coupling is summed as a tree, and the row's own share (its force, b
    // and regulariser) is taken beside the chain.
    auto residual = [&](int i, __m128 l0, __m128 g0, __m128 l1, __m128 g1) {
        const __m128 t1 =
            _mm_add_ps(_mm_mul_ps(Load(JM[i].m_body1.m_linear), l1), _mm_mul_ps(Load(JM[i].m_body1.m_angular), g1));
        const __m128 t0 =
            _mm_add_ps(_mm_mul_ps(Load(JM[i].m_body0.m_linear), l0), _mm_mul_ps(Load(JM[i].m_body0.m_angular), g0));
        return HorizontalSum(_mm_add_ps(t1, t0));
    };
    // The row's new force from its coupling; its change.
    auto move = [&](int i, float coupling) {
        float next = (f[i] + (b[i] - regulariser[i] * f[i]) * invDiagonal[i]) - coupling * invDiagonal[i];
        next = next < bounds[i].m_lower ? bounds[i].m_lower : next;
        next = next > bounds[i].m_upper ? bounds[i].m_upper : next;
        const float d = next - f[i];
        f[i] = next;
        return d;
    };
    auto row = [&](int i) {
        const phSolverAccumulator& a0 = acc[slots[i].m_body0];
        const phSolverAccumulator& a1 = acc[slots[i].m_body1];
        const float d =
            move(i, residual(i, Load(a0.m_linear), Load(a0.m_angular), Load(a1.m_linear), Load(a1.m_angular)));
        add(i, d);
    };
    // One row's chain is as long as a joint's rows, which follow each other
    // on the same slots; one sweep is a long chain of such. The sweep goes
    // over three runs of the rows side by side instead, in the fixed order
    // j, k + j, 2k + j, j + 1, ...: three rows that share no body see none
    // of each other's changes, so they are taken together and their three
    // chains overlap; rows that share one go one after the other. Slot 0,
    // the static placeholder, does not count: its JM halves are zero, so
    // what a row reads from its sums weighs nothing (its changes are still
    // added one after the other). Either way it is Gauss-Seidel over that
    // order, and both forms sweep in it.
    const int k = (n + 2) / 3, triples = n - 2 * k;
    auto apart = [](int a0, int a1, int b0, int b1) {
        return (a0 == 0 || (a0 != b0 && a0 != b1)) && (a1 == 0 || (a1 != b0 && a1 != b1));
    };
    for (int sweep = 0; sweep < sweeps; sweep++) {
        for (int j = 0; j < k; j++) {
            const int ra = j, rb = j + k, rc = j + 2 * k;
            if (j >= triples) {
                row(ra);
                if (rb < n) row(rb);
                continue;
            }
            const int a0 = slots[ra].m_body0, a1 = slots[ra].m_body1;
            const int b0 = slots[rb].m_body0, b1 = slots[rb].m_body1;
            const int c0 = slots[rc].m_body0, c1 = slots[rc].m_body1;
            if (!(apart(a0, a1, b0, b1) && apart(a0, a1, c0, c1) && apart(b0, b1, c0, c1))) {
                row(ra);
                row(rb);
                row(rc);
                continue;
            }
            const float ca = residual(ra, Load(acc[a0].m_linear), Load(acc[a0].m_angular), Load(acc[a1].m_linear),
                                      Load(acc[a1].m_angular));
            const float cb = residual(rb, Load(acc[b0].m_linear), Load(acc[b0].m_angular), Load(acc[b1].m_linear),
                                      Load(acc[b1].m_angular));
            const float cc = residual(rc, Load(acc[c0].m_linear), Load(acc[c0].m_angular), Load(acc[c1].m_linear),
                                      Load(acc[c1].m_angular));
            const float da = move(ra, ca), db = move(rb, cb), dc = move(rc, cc);
            add(ra, da);
            add(rb, db);
            add(rc, dc);
        }
    }
}

void UpdateDirection(float* p, const float* z, float beta, int n) {
    const int whole = n & ~3;
    const __m128 b = _mm_set1_ps(beta);
    for (int i = 0; i < whole; i += 4)
        _mm_store_ps(p + i, _mm_add_ps(_mm_load_ps(z + i), _mm_mul_ps(b, _mm_load_ps(p + i))));
    for (int i = whole; i < n; i++) p[i] = z[i] + beta * p[i];
}

}  // namespace phSolverSSE
