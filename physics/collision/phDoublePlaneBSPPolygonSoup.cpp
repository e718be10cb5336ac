#include "collision/phDoublePlaneBSPPolygonSoup.h"

#include "core/phGeometry.h"
#include "core/phMemory.h"
#include "mesh/phPolygonSoupBuilder.h"
#include "core/phScratch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr float kS = 0.707106f;
constexpr float kH = 0.866025f;

inline float Along(int k, const float* p) {
    const float* d = phDoublePlaneBSPTree::kDirections[k];
    return d[0] * p[0] + d[1] * p[1] + d[2] * p[2];
}

// Overlap penalty of a record that reaches `overlap` below the split into
// the other side.
inline int OverlapPenalty(float overlap) {
    if (overlap > 16.0f) return 8;
    if (overlap > 8.0f) return 7;
    if (overlap > 4.0f) return 6;
    if (overlap > 2.0f) return 5;
    if (overlap > 1.0f) return 4;
    if (overlap > 0.5f) return 3;
    if (overlap > 0.25f) return 2;
    return 1;
}

// The records of one node in the order of their maxima along each
// direction: order[k * total + first ... + n). Splitting a node keeps every
// list sorted (a stable partition), so nothing is sorted again below the
// root.
struct DirectionOrders {
    int* order;
    int total;
    const int* Along(int k, int first) const { return order + static_cast<std::ptrdiff_t>(k) * total + first; }
    int* Along(int k, int first) { return order + static_cast<std::ptrdiff_t>(k) * total + first; }
};

// The cheapest split of a small group over all 24 directions: the direction
// and the split value. Candidates are taken at each group of records whose
// maxima lie within 1e-4 of the group's first.
void ChooseSmallSplit(const phDoublePlaneBSPTree::Space* records, const DirectionOrders& orders, int first, int n,
                      int& bestK, float& bestSplit) {
    long long bestCost = -1;
    bestK = 0;
    bestSplit = records[orders.Along(0, first)[0]].m_max[0];
    float maxima[64], minima[64];
    for (int k = 0; k < phDoublePlaneBSPTree::kDirectionCount; k++) {
        const int* order = orders.Along(k, first);
        for (int i = 0; i < n; i++) {
            maxima[i] = records[order[i]].m_max[k];
            minima[i] = records[order[i]].m_min[k];
        }
        int start = 0;
        while (start < n) {
            float s = maxima[start];
            int end = start + 1;
            while (end < n && maxima[end] <= s + 1.0e-4f) end++;
            long long cost = 2LL * std::abs(end - (n - end));
            for (int j = end; j < n && (bestCost < 0 || cost <= bestCost); j++)
                if (minima[j] < s) cost += OverlapPenalty(s - minima[j]);
            if (bestCost < 0 || cost < bestCost) {
                bestCost = cost;
                bestK = k;
                bestSplit = s;
            }
            start = end;
        }
    }
}

// The axis (x, y, z) of largest spread of the record centres, and the
// (n / 2)-th smallest maximum along it.
void ChooseLargeSplit(const phDoublePlaneBSPTree::Space* records, const DirectionOrders& orders, int first, int n,
                      int& bestK, float& split) {
    double spread[3];
    const int* any = orders.Along(0, first);
    for (int k = 0; k < 3; k++) {
        double sum = 0.0, sum2 = 0.0;
        for (int i = 0; i < n; i++) {
            const phDoublePlaneBSPTree::Space& r = records[any[i]];
            double c = 0.5 * (static_cast<double>(r.m_min[k]) + r.m_max[k]);
            sum += c;
            sum2 += c * c;
        }
        spread[k] = n * sum2 - sum * sum;
    }
    bestK = 0;
    if (spread[1] > spread[0]) bestK = 1;
    if (spread[2] > spread[bestK]) bestK = 2;
    split = records[orders.Along(bestK, first)[n / 2]].m_max[bestK];
}

unsigned LeafCode(const phDoublePlaneBSPTree::Space& record) {
    return (static_cast<unsigned>(record.m_start + 3) << 8) | (static_cast<unsigned>(record.m_count - 3) << 1) | 1u;
}

inline bool IsLeaf(unsigned code) { return (code & 1u) != 0; }
inline int LeafPosition(unsigned code) { return static_cast<int>(code >> 8); }
inline int LeafCount(unsigned code) { return static_cast<int>((code >> 1) & 127u); }

inline const float* Vertex(const float* vertices, int index) { return vertices + 3 * static_cast<long long>(index); }

}  // namespace

const float phDoublePlaneBSPTree::kDirections[kDirectionCount][3] = {
    {1.0f, 0.0f, 0.0f},  {0.0f, 1.0f, 0.0f},  {0.0f, 0.0f, 1.0f},  {kS, kS, 0.0f},     {kS, 0.0f, kS},
    {0.0f, kS, kS},      {kS, -kS, 0.0f},     {kS, 0.0f, -kS},     {0.0f, kS, -kS},    {kS, -kS, 0.0f},
    {kS, 0.0f, -kS},     {0.0f, kS, -kS},     {0.5f, kH, 0.0f},    {kH, 0.5f, 0.0f},   {0.5f, 0.0f, kH},
    {kH, 0.0f, 0.5f},    {0.0f, 0.5f, kH},    {0.0f, kH, 0.5f},    {0.5f, -kH, 0.0f},  {kH, -0.5f, 0.0f},
    {0.5f, 0.0f, -kH},   {kH, 0.0f, -0.5f},   {0.0f, -0.5f, kH},   {0.0f, -kH, 0.5f},
};

// ---- build -----------------------------------------------------------------------

void phDoublePlaneBSPTree::Build(const Space* records, int count, phDoublePlaneBSPNode* nodes) {
    // Each direction's order of the records by their maxima (equal maxima by
    // record number). Large groups split on x, y or z only, so the other
    // orders are made when a group first gets small.
    phScratchArray<int, 1> orderStorage(kDirectionCount * count);
    DirectionOrders orders{orderStorage.Get(), count};
    // Sorts one order's range; the keys are copied out beside the record
    // numbers first (the records are large).
    struct Key {
        float max;
        int index;
    };
    phScratchArray<Key, 64> keys(count);
    auto sortRange = [&](int k, int first, int n) {
        int* order = orders.Along(k, first);
        for (int i = 0; i < n; i++) keys[i] = Key{records[order[i]].m_max[k], order[i]};
        std::sort(keys.Get(), keys.Get() + n,
                  [](const Key& a, const Key& b) { return a.max < b.max || (a.max == b.max && a.index < b.index); });
        for (int i = 0; i < n; i++) order[i] = keys[i].index;
    };
    const bool smallRoot = count < 64;
    for (int k = 0; k < (smallRoot ? kDirectionCount : 3); k++) {
        int* order = orders.Along(k, 0);
        for (int i = 0; i < count; i++) order[i] = i;
        sortRange(k, 0, count);
    }
    phScratchArray<unsigned char, 1> side(count);
    phScratchArray<int, 1> scratch(count);

    struct Task {
        int node, first, count;
        bool allOrders;  // every direction's order is kept for this group
    };
    // Children are numbered when their parent is split and the first child
    // is built before the second, as a recursion would; the explicit stack
    // keeps deep trees off the call stack.
    phLocalStack<Task, 64> tasks;
    tasks.Push(Task{0, 0, count, smallRoot});
    int next = 1;
    while (!tasks.IsEmpty()) {
        const Task task = tasks.Pop();
        const int first = task.first, n = task.count;
        const bool small = n < 64;
        if (small && !task.allOrders) {
            for (int k = 3; k < kDirectionCount; k++) {
                std::memcpy(orders.Along(k, first), orders.Along(0, first), sizeof(int) * static_cast<std::size_t>(n));
                sortRange(k, first, n);
            }
        }
        int k;
        float s;
        if (small) ChooseSmallSplit(records, orders, first, n, k, s);
        else ChooseLargeSplit(records, orders, first, n, k, s);

        // Records whose maximum is at most s go to child 0.
        const int* byK = orders.Along(k, first);
        int left = 0;
        for (int i = 0; i < n; i++) {
            side[byK[i]] = records[byK[i]].m_max[k] <= s ? 0 : 1;
            left += side[byK[i]] == 0;
        }
        if (left == n) {
            // Nothing reaches above the split (coincident faces): halve.
            left = n / 2;
            for (int i = 0; i < n; i++) side[byK[i]] = i < left ? 0 : 1;
            if (small) s = records[byK[left - 1]].m_max[k];
        }
        float a = 1.0e20f;
        for (int i = 0; i < n; i++)
            if (side[byK[i]]) a = std::min(a, records[byK[i]].m_min[k]);
        // The kept orders stay sorted within each child.
        for (int d = 0; d < (small ? kDirectionCount : 3); d++) {
            int* order = orders.Along(d, first);
            int zero = 0, one = left;
            for (int i = 0; i < n; i++) scratch[side[order[i]] ? one++ : zero++] = order[i];
            std::memcpy(order, scratch.Get(), sizeof(int) * static_cast<std::size_t>(n));
        }

        phDoublePlaneBSPNode& node = nodes[task.node];
        node.m_a = a;
        node.m_b = s;
        node.m_k = k;
        int childNode[2] = {-1, -1};
        const int sizes[2] = {left, n - left};
        const int firsts[2] = {first, first + left};
        for (int c = 0; c < 2; c++) {
            if (sizes[c] >= 2) {
                childNode[c] = next++;
                node.m_child[c] = static_cast<unsigned>(childNode[c]) * 2u;
            } else {
                node.m_child[c] = LeafCode(records[orders.Along(0, firsts[c])[0]]);
            }
        }
        if (childNode[1] >= 0) tasks.Push(Task{childNode[1], firsts[1], sizes[1], small});
        if (childNode[0] >= 0) tasks.Push(Task{childNode[0], firsts[0], sizes[0], small});
    }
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
    phFree(m_indices);
    phFree(m_nodes);
    phFree(m_localVertex);
    m_indices = nullptr;
    m_nodes = nullptr;
    m_localVertex = nullptr;
    m_indexCount = m_nodeCount = m_vertexCount = 0;
    m_strideInBytes = 12;
    m_boxMin = m_boxMax = phVector(0.0f, 0.0f, 0.0f, 0.0f);
}

void phDoublePlaneBSPPolygonSoup::Create(const phPolygonSoupDatabaseBuilder& builderIn) {
    Clear();
    // The builder's arrays are read only; its element access is not const.
    phPolygonSoupDatabaseBuilder& builder = const_cast<phPolygonSoupDatabaseBuilder&>(builderIn);
    const int vertexCount = builder.vertexCount;
    if (builder.faceCount < 2 || vertexCount <= 0) return;

    // The faces as the soup keeps them: at most kMaxFaceVertices vertices
    // each, a larger (convex) face cut into fans that share its first vertex.
    struct Piece {
        int record;  // the builder record's first entry (its attribute)
        int from;    // first vertex taken after the shared one (-1: the whole face)
        int count;   // vertex indices of the piece
    };
    phLocalStack<Piece, 256> pieces;
    long long indexTotal = 0;
    int record = 0;
    for (int f = 0; f < builder.faceCount; f++) {
        int length = builder.faceVertexCount[f];
        int n = length - 1;
        if (n >= 3 && n <= kMaxFaceVertices) {
            pieces.Push(Piece{record, -1, n});
            indexTotal += n + 3;
        } else if (n > kMaxFaceVertices) {
            for (int from = 1; from < n - 1; from += kMaxFaceVertices - 2) {
                int count = 1 + std::min(kMaxFaceVertices - 1, n - from);
                pieces.Push(Piece{record, from, count});
                indexTotal += count + 3;
            }
        }
        record += length;
    }
    const int faceCount = pieces.GetCount();
    if (faceCount < 2) return;
    if (indexTotal >= kMaxIndexCount || vertexCount + 2LL * faceCount >= kMaxVertexCount) {
        std::fprintf(stderr, "Tree collision: %d faces are more than one tree can hold; it is left empty\n",
                     faceCount);
        return;
    }

    builder.vertexPoints[vertexCount - 1];  // the array reaches every vertex before it is read
    const float* points = &builder.vertexPoints[0].x;
    const int indexCount = static_cast<int>(indexTotal);
    m_indices = static_cast<int*>(phMalloc(sizeof(int) * static_cast<std::size_t>(indexCount)));
    phScratchArray<float, 3> corners(6 * faceCount);
    phScratchArray<phDoublePlaneBSPTree::Space, 1> records(faceCount);

    m_boxMin = phVector(1.0e20f, 1.0e20f, 1.0e20f, 0.0f);
    m_boxMax = phVector(-1.0e20f, -1.0e20f, -1.0e20f, 0.0f);
    for (int i = 0; i < vertexCount; i++)
        for (int a = 0; a < 3; a++) {
            m_boxMin[a] = std::min(m_boxMin[a], points[3 * i + a]);
            m_boxMax[a] = std::max(m_boxMax[a], points[3 * i + a]);
        }

    int position = 0;
    for (int f = 0; f < faceCount; f++) {
        const Piece& piece = pieces[f];
        const int* entries = &builder.faceVertexIndex[piece.record];
        phDoublePlaneBSPTree::Space& space = records[f];
        space.m_start = position;
        space.m_count = piece.count + 3;
        m_indices[position++] = vertexCount + 2 * f;
        m_indices[position++] = vertexCount + 2 * f + 1;
        m_indices[position++] = entries[0];
        for (int j = 0; j < piece.count; j++) {
            int v = piece.from < 0 ? entries[1 + j] : (j == 0 ? entries[1] : entries[1 + piece.from + j - 1]);
            if (v < 0 || v >= vertexCount) v = 0;  // the builder checks its indices; keep the soup safe anyway
            m_indices[position++] = v;
        }
        for (int k = 0; k < phDoublePlaneBSPTree::kDirectionCount; k++) {
            space.m_min[k] = 1.0e20f;
            space.m_max[k] = -1.0e20f;
        }
        const int* faceIndices = m_indices + space.m_start + 3;
        for (int j = 0; j < piece.count; j++) {
            const float* p = Vertex(points, faceIndices[j]);
            for (int k = 0; k < phDoublePlaneBSPTree::kDirectionCount; k++) {
                float d = Along(k, p);
                space.m_min[k] = std::min(space.m_min[k], d);
                space.m_max[k] = std::max(space.m_max[k], d);
            }
        }
        for (int a = 0; a < 3; a++) {
            corners[6 * f + a] = space.m_min[a];
            corners[6 * f + 3 + a] = space.m_max[a];
        }
    }

    m_nodeCount = faceCount - 1;
    m_nodes = static_cast<phDoublePlaneBSPNode*>(phMalloc(sizeof(phDoublePlaneBSPNode) * static_cast<std::size_t>(m_nodeCount)));
    phDoublePlaneBSPTree::Build(records.Get(), faceCount, m_nodes);

    // Equal box corners are kept once.
    phScratchArray<int, 2> cornerIndex(2 * faceCount);
    int unique = phVertexListToIndexList(corners.Get(), 12, 12, 0, 2 * faceCount, cornerIndex.Get(), 1.0e-6f);
    for (int f = 0; f < faceCount; f++) {
        int start = records[f].m_start;
        int face = m_indices[start] - vertexCount;  // 2f, the face's own corner slot
        m_indices[start] = vertexCount + cornerIndex[face];
        m_indices[start + 1] = vertexCount + cornerIndex[face + 1];
    }
    m_vertexCount = vertexCount + unique;
    m_indexCount = indexCount;
    m_localVertex = static_cast<float*>(phMalloc(sizeof(float) * 3 * static_cast<std::size_t>(m_vertexCount)));
    std::memcpy(m_localVertex, points, sizeof(float) * 3 * static_cast<std::size_t>(vertexCount));
    std::memcpy(m_localVertex + 3 * static_cast<std::size_t>(vertexCount), corners.Get(),
                sizeof(float) * 3 * static_cast<std::size_t>(unique));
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
            if (!IsLeaf(code)) stack.Push(code);
            else if (!visitFace(code)) return;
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
            m_localVertex = static_cast<float*>(phMalloc(sizeof(float) * 3 * static_cast<std::size_t>(vertexCount)));
            callback(context, m_localVertex, sizeof(float) * 3 * static_cast<std::size_t>(vertexCount));
        }
        if (indexCount) {
            m_indices = static_cast<int*>(phMalloc(sizeof(int) * static_cast<std::size_t>(indexCount)));
            callback(context, m_indices, sizeof(int) * static_cast<std::size_t>(indexCount));
        }
        if (nodeCount) {
            m_nodes = static_cast<phDoublePlaneBSPNode*>(
                phMalloc(sizeof(phDoublePlaneBSPNode) * static_cast<std::size_t>(nodeCount)));
            callback(context, m_nodes, sizeof(phDoublePlaneBSPNode) * static_cast<std::size_t>(nodeCount));
        }
        fault = CheckSoup(vertexCount, indexCount, m_indices, nodeCount, m_nodes);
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
