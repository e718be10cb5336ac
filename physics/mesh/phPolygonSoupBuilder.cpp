#include "mesh/phPolygonSoupBuilder.h"

#include "core/phBuildThreads.h"
#include "core/phKeptBlocks.h"
#include "core/phTree.h"
#include "core/phWeld.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// ---- the filters' arena ------------------------------------------------------

void* phPolySoupFilterAllocator::malloc(unsigned long size) {
    std::size_t bytes = (static_cast<std::size_t>(size) + 15) & ~static_cast<std::size_t>(15);
    if (bytes <= kNodeBytes && m_used + kNodeBytes <= sizeof(m_arena)) {
        void* block = m_arena + m_used;
        m_used += kNodeBytes;
        return block;
    }
    return phMalloc(size);
}

void phPolySoupFilterAllocator::free(void* ptr) {
    unsigned char* p = static_cast<unsigned char*>(ptr);
    if (p >= m_arena && p < m_arena + sizeof(m_arena)) return;
    phFree(ptr);
}

namespace {

inline phVector Position(const float* pool, int v) { return phVector(pool + static_cast<std::ptrdiff_t>(v) * 3); }

// A unit direction, kept finite for coincident points.
inline phVector UnitDirection(const phVector& d) { return d.Scale(1.0f / std::sqrt(d.Dot(d) + 1e-10f)); }

// Unlinks a half edge from its face loop and its twin from the boundary
// loop: the edge's origin leaves the face. The nodes stay in the scratch
// mesh (its arena goes as a whole).
inline void SpliceOut(phEdge* x) {
    x->prev->next = x->next;
    x->next->prev = x->prev;
    phEdge* t = x->twin;
    t->prev->next = t->next;
    t->next->prev = t->prev;
}

// A face that the half-edge mesh takes (no side from a vertex to itself,
// no edge used twice either way) and that visits a vertex twice is pinched
// there into lobes of three vertices or more. Finds the first repeat: the
// lobe indices[at .. at + length - 1] and the rest of the loop.
bool FindPinch(int count, const int* indices, int& at, int& length) {
    int p = indices[count - 1];
    for (int i = 0; i < count; i++) {
        const int c = indices[i];
        if (p == c) return false;
        int q = indices[count - 1];
        for (int j = 0; j < i; j++) {
            const int d = indices[j];
            if ((q == p && d == c) || (q == c && d == p)) return false;
            q = d;
        }
        p = c;
    }
    for (int i = 0; i < count; i++)
        for (int j = i + 1; j < count; j++)
            if (indices[i] == indices[j]) {
                at = i;
                length = j - i;
                return true;
            }
    return false;
}

// The two loops of a pinch found by FindPinch: the lobe, then the rest
// from the repeat on.
void SplitPinch(int count, const int* indices, int at, int length, int* lobe, int* rest) {
    for (int i = 0; i < length; i++) lobe[i] = indices[at + i];
    for (int i = 0; i < count - length; i++) rest[i] = indices[(at + length + i) % count];
}

// Where the walk of a lone triangle's scratch mesh starts: the mesh's root
// edge (or its twin's face edge), which depends only on how the three
// distinct indices compare. Found once by building the six orders.
class TriangleStart {
public:
    TriangleStart() {
        const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
        for (const auto& order : orders) {
            phPolyhedra mesh;
            mesh.BeginFace();
            mesh.AddFace(3, order);
            mesh.EndFace();
            const phEdge* start = &mesh.GetRoot()->GetInfo();
            if (start->face < 0) start = start->twin;
            for (int i = 0; i < 3; i++)
                if (order[i] == start->vertex) m_position[Code(order)] = i;
        }
    }
    // The position (0 to 2) in `indices` of the walk's first vertex.
    int Of(const int* indices) const { return m_position[Code(indices)]; }

    static const TriangleStart& Table() {
        static const TriangleStart table;
        return table;
    }

private:
    static int Code(const int* v) { return (v[0] < v[1]) | (v[1] < v[2]) << 1 | (v[0] < v[2]) << 2; }
    int m_position[8] = {};
};

// A triangle of three distinct indices through the same steps as
// ScratchFace and the corner walks below, with each side's unit direction
// found once: its loop from the corner the mesh walk starts at, whether a
// short side drops it, its unit normal and its unit sides (side i runs
// from corner i to corner i + 1).
class TriangleLoop {
public:
    static bool IsSimple(int count, const int* indices) {
        return count == 3 && indices[0] != indices[1] && indices[1] != indices[2] && indices[0] != indices[2];
    }

    // False when a side shorter than 0.001 drops the triangle.
    bool Prepare(const int* indices, const float* pool) {
        Order(indices);
        phVector d[3];
        for (int i = 0; i < 3; i++) {
            d[i] = Position(pool, vertex[(i + 1) % 3]) - Position(pool, vertex[i]);
            if (d[i].Dot(d[i]) < 1e-6f) return false;
        }
        // The normal as the mesh finds it walking from corner 0
        // (phPolyhedra::FaceNormalDouble): for a triangle, the sum of one
        // cross product of the sides from corner 0, in double.
        const float* p0 = pool + static_cast<std::ptrdiff_t>(vertex[0]) * 3;
        const float* p1 = pool + static_cast<std::ptrdiff_t>(vertex[1]) * 3;
        const float* p2 = pool + static_cast<std::ptrdiff_t>(vertex[2]) * 3;
        const double ax = static_cast<double>(p1[0]) - p0[0], ay = static_cast<double>(p1[1]) - p0[1],
                     az = static_cast<double>(p1[2]) - p0[2];
        const double bx = static_cast<double>(p2[0]) - p0[0], by = static_cast<double>(p2[1]) - p0[1],
                     bz = static_cast<double>(p2[2]) - p0[2];
        const double nx = 0.0 + (ay * bz - az * by), ny = 0.0 + (az * bx - ax * bz), nz = 0.0 + (ax * by - ay * bx);
        const phVector n(static_cast<float>(nx), static_cast<float>(ny), static_cast<float>(nz), 0.0f);
        normal = n.Scale(1.0f / std::sqrt(n.Dot(n) + 1e-10f));
        for (int i = 0; i < 3; i++) side[i] = UnitDirection(d[i]);
        return true;
    }

    // The loop's corners, from the one the mesh walk starts at.
    void Order(const int* indices) {
        const int first = TriangleStart::Table().Of(indices);
        for (int i = 0; i < 3; i++) vertex[i] = indices[(first + i) % 3];
    }

    // Prepare for four triangles side by side (`indices[t]` null: no
    // triangle in lane t), each lane through the same operations in the
    // same order, so each loop comes out bit for bit as Prepare leaves it
    // where it keeps the triangle; ok[t] says whether it does. The square
    // roots and quotients, whose latency Prepare waits on one after the
    // other, go four at a time.
    static void PrepareFour(const int* const indices[4], const float* pool, TriangleLoop loops[4], bool ok[4]);

    // The corner walks meet corner i with the incoming side i - 1 and the
    // outgoing side i, starting from corner 0.
    const phVector& In(int i) const { return side[(i + 2) % 3]; }
    const phVector& Out(int i) const { return side[i]; }

    int vertex[3];
    phVector normal;
    phVector side[3];
};

#if defined(__SSE2__)
void TriangleLoop::PrepareFour(const int* const indices[4], const float* pool, TriangleLoop loops[4], bool ok[4]) {
    // The corners by lane: p[c][axis][lane].
    alignas(16) float p[3][3][4];
    for (int t = 0; t < 4; t++) {
        if (indices[t]) {
            loops[t].Order(indices[t]);
        } else {
            // An empty lane reads a triangle of vertex 0; its results go
            // unused.
            for (int c = 0; c < 3; c++) loops[t].vertex[c] = 0;
        }
        for (int c = 0; c < 3; c++) {
            const float* q = pool + static_cast<std::ptrdiff_t>(loops[t].vertex[c]) * 3;
            for (int a = 0; a < 3; a++) p[c][a][t] = q[a];
        }
    }
    __m128 corner[3][3];
    for (int c = 0; c < 3; c++)
        for (int a = 0; a < 3; a++) corner[c][a] = _mm_load_ps(p[c][a]);
    const __m128 tiny = _mm_set1_ps(1e-10f), one = _mm_set1_ps(1.0f);
    // Side i from corner i to corner i + 1, its square length, its unit
    // direction (UnitDirection).
    alignas(16) float side[3][3][4];
    __m128 tooShort = _mm_setzero_ps();
    for (int i = 0; i < 3; i++) {
        __m128 d[3];
        for (int a = 0; a < 3; a++) d[a] = _mm_sub_ps(corner[(i + 1) % 3][a], corner[i][a]);
        const __m128 length2 =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(d[0], d[0]), _mm_mul_ps(d[1], d[1])), _mm_mul_ps(d[2], d[2]));
        tooShort = _mm_or_ps(tooShort, _mm_cmplt_ps(length2, _mm_set1_ps(1e-6f)));
        const __m128 scale = _mm_div_ps(one, _mm_sqrt_ps(_mm_add_ps(length2, tiny)));
        for (int a = 0; a < 3; a++) _mm_store_ps(side[i][a], _mm_mul_ps(d[a], scale));
    }
    // The normal: the cross product of the sides from corner 0, in double,
    // two lanes at a time.
    __m128 n[3];
    {
        __m128d half[2][3];
        for (int h = 0; h < 2; h++) {
            __m128d c[3][3];
            for (int k = 0; k < 3; k++)
                for (int a = 0; a < 3; a++)
                    c[k][a] = _mm_cvtps_pd(h == 0 ? corner[k][a] : _mm_movehl_ps(corner[k][a], corner[k][a]));
            __m128d u[3], v[3];
            for (int a = 0; a < 3; a++) {
                u[a] = _mm_sub_pd(c[1][a], c[0][a]);
                v[a] = _mm_sub_pd(c[2][a], c[0][a]);
            }
            const __m128d zero = _mm_setzero_pd();
            half[h][0] = _mm_add_pd(zero, _mm_sub_pd(_mm_mul_pd(u[1], v[2]), _mm_mul_pd(u[2], v[1])));
            half[h][1] = _mm_add_pd(zero, _mm_sub_pd(_mm_mul_pd(u[2], v[0]), _mm_mul_pd(u[0], v[2])));
            half[h][2] = _mm_add_pd(zero, _mm_sub_pd(_mm_mul_pd(u[0], v[1]), _mm_mul_pd(u[1], v[0])));
        }
        for (int a = 0; a < 3; a++) n[a] = _mm_movelh_ps(_mm_cvtpd_ps(half[0][a]), _mm_cvtpd_ps(half[1][a]));
    }
    const __m128 length2 =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(n[0], n[0]), _mm_mul_ps(n[1], n[1])), _mm_mul_ps(n[2], n[2]));
    const __m128 scale = _mm_div_ps(one, _mm_sqrt_ps(_mm_add_ps(length2, tiny)));
    alignas(16) float normal[3][4];
    for (int a = 0; a < 3; a++) _mm_store_ps(normal[a], _mm_mul_ps(n[a], scale));
    const int shortLanes = _mm_movemask_ps(tooShort);
    for (int t = 0; t < 4; t++) {
        ok[t] = indices[t] && !((shortLanes >> t) & 1);
        TriangleLoop& loop = loops[t];
        loop.normal = phVector(normal[0][t], normal[1][t], normal[2][t], 0.0f);
        for (int i = 0; i < 3; i++) loop.side[i] = phVector(side[i][0][t], side[i][1][t], side[i][2][t], 0.0f);
    }
}
#else
void TriangleLoop::PrepareFour(const int* const indices[4], const float* pool, TriangleLoop loops[4], bool ok[4]) {
    for (int t = 0; t < 4; t++) ok[t] = indices[t] && loops[t].Prepare(indices[t], pool);
}
#endif

// Triangles of three distinct indices gathered four at a time for
// PrepareFour, each handed to `use` (loop, whether kept by its sides,
// indices, its tag) once its batch is prepared.
template <class Use>
class TriangleBatch {
public:
    TriangleBatch(const float* pool, Use use) : m_pool(pool), m_use(use) {}
    ~TriangleBatch() { Flush(); }

    void Add(int* indices, int tag) {
        m_indices[m_count] = indices;
        m_tag[m_count++] = tag;
        if (m_count == 4) Flush();
    }

private:
    void Flush() {
        if (m_count == 0) return;
        for (int t = m_count; t < 4; t++) m_indices[t] = nullptr;
        TriangleLoop loops[4];
        bool ok[4];
        TriangleLoop::PrepareFour(m_indices, m_pool, loops, ok);
        for (int t = 0; t < m_count; t++) m_use(loops[t], ok[t], m_indices[t], m_tag[t]);
        m_count = 0;
    }

    const float* m_pool;
    Use m_use;
    int* m_indices[4];
    int m_tag[4];
    int m_count = 0;
};

// FilterSimpleTriangle for a triangle prepared already (`ok` as Prepare
// returned).
int FilterPreparedTriangle(const TriangleLoop& triangle, bool ok, int* indices) {
    if (!ok) return 0;
    // A corner whose sides continue each other leaves two vertices.
    for (int i = 0; i < 3; i++)
        if (triangle.In(i).Dot(triangle.Out(i)) > 0.9999f) return 0;
    for (int i = 0; i < 3; i++)
        if (triangle.In(i).Cross(triangle.Out(i)).Dot(triangle.normal) < 1e-5f) return -1;
    for (int i = 0; i < 3; i++) indices[i] = triangle.vertex[i];
    return 1;
}

// FilterFace for a triangle of three distinct indices, as far as it goes
// without a mesh: 1 (kept, its indices from the corner the mesh walk starts
// at), 0 (dropped), or -1 when it turns against its own normal and must go
// the long way. Reads the pool only, so triangles may be filtered side by
// side.
int FilterSimpleTriangle(int* indices, const float* pool) {
    TriangleLoop triangle;
    const bool ok = triangle.Prepare(indices, pool);
    return FilterPreparedTriangle(triangle, ok, indices);
}

// CleanTriangle for a triangle prepared already.
int CleanPreparedTriangle(const TriangleLoop& triangle, bool ok, int* indices) {
    if (!ok) return 0;
    for (int i = 0; i < 3; i++) {
        const phVector& d1 = triangle.In(i);
        const phVector& d2 = triangle.Out(i);
        if (d1.Dot(d2) > 0.9999f || d1.Cross(d2).Dot(triangle.normal) < 1e-5f) return 0;
    }
    int best = 0;
    float bestValue = 2.0f;
    for (int i = 0; i < 3; i++) {
        const float value = std::fabs(triangle.Out(i).Dot(triangle.Out((i + 1) % 3)));
        if (value < bestValue) {
            bestValue = value;
            best = i;
        }
    }
    for (int i = 0; i < 3; i++) indices[i] = triangle.vertex[(best + i) % 3];
    return 3;
}

// CleanFace for a triangle of three distinct indices: 3 or 0 (dropped).
// Reads the pool only, so triangles may be cleaned side by side.
int CleanTriangle(int* indices, const float* pool) {
    TriangleLoop triangle;
    const bool ok = triangle.Prepare(indices, pool);
    return CleanPreparedTriangle(triangle, ok, indices);
}

// Soups of this many faces filter and clean their triangles on the build
// threads.
constexpr int kThreadedCleanFaceCount = 4096;

// A job run beside the faces' visits (null: none), and the jobs it may
// list for the threads once they are done with the faces (null: none).
struct AlongsideJob {
    void (*run)(void*);
    void* context;
    phSharedJobs* helpers;
};

// Calls visit(first face, end face, first face's record) for chunks of the
// faces that cover them all, a large soup's chunks taken by the build
// threads as they come free. A negative count stands for a record of 4
// entries (a triangle set aside); visit may change the counts of its own
// faces once past them. A job given alongside is
// taken first, by one of the threads; with one thread it runs ahead of the
// visits. The other threads, out of faces, help with its shared jobs.
template <class Visit>
void ForEachFaceOnThreads(const int* counts, int faceCount, Visit visit,
                          AlongsideJob alongside = AlongsideJob{nullptr, nullptr, nullptr}) {
    const int threads =
        faceCount >= kThreadedCleanFaceCount ? std::max(1, std::min(phGetBuildThreads(), faceCount / 1024)) : 1;
    const int chunks = threads > 1 ? 4 * threads : 1;
    const int extra = alongside.run ? 1 : 0;
    // One job of helping for each thread but the one running the job
    // alongside: taken after the chunks, by threads that have no more.
    const int helping = alongside.run && alongside.helpers ? threads - 1 : 0;
    if (alongside.helpers) alongside.helpers->SetThreads(extra + helping);
    // The triangles' table of first corners is made here, on the calling
    // thread, not by whichever build thread comes first: making it builds
    // meshes on the shared node pools.
    TriangleStart::Table();
    phScratchArray<int, 33> first(chunks + 1), firstRecord(chunks + 1);
    for (int c = 0, f = 0, record = 0; c <= chunks; c++) {
        const int to = static_cast<int>(static_cast<long long>(faceCount) * c / chunks);
        for (; f < to; f++) record += counts[f] < 0 ? 4 : counts[f];
        first[c] = to;
        firstRecord[c] = record;
    }
    const int* firstOf = first.Get();
    const int* recordOf = firstRecord.Get();
    phRunJobs(chunks + extra + helping, threads, [firstOf, recordOf, &visit, alongside, extra, chunks](int job) {
        if (job < extra) {
            alongside.run(alongside.context);
            return;
        }
        if (job >= extra + chunks) {
            alongside.helpers->Help();
            return;
        }
        const int chunk = job - extra;
        visit(firstOf[chunk], firstOf[chunk + 1], recordOf[chunk]);
    });
}

// A face alone in a scratch mesh on the filters' arena, after the steps
// both filters share: repeated indices, short sides, the unit normal.
// A triangle of three distinct indices skips the mesh: its loop and the
// twin loop are linked by hand from the corner the mesh would start at, and
// go through the same steps (a mesh adds nothing else to one triangle).
class ScratchFace {
public:
    ScratchFace() : start(nullptr) { m_mesh.SetAllocator(&m_arena); }

    // Builds and cleans the face; `count` and `indices` follow the changes.
    // False when the face is dropped.
    bool Prepare(int& count, int* indices, const float* pool) {
        if (count == 3 && indices[0] != indices[1] && indices[1] != indices[2] && indices[0] != indices[2])
            start = LinkTriangle(indices);
        else if (!BuildMesh(count, indices))
            return false;

        // Sides shorter than 0.001.
        while (count > 2) {
            phEdge* x = start;
            bool found = false;
            for (int i = 0; i < count; i++, x = x->next) {
                phVector d = Position(pool, x->next->vertex) - Position(pool, x->vertex);
                if (d.Dot(d) < 1e-6f) {
                    found = true;
                    break;
                }
            }
            if (!found) break;
            SpliceOut(x);
            count--;
            start = x->next;
        }
        if (count <= 2) return false;

        phVector n = m_mesh.FaceNormal(start, pool, 12);
        normal = n.Scale(1.0f / std::sqrt(n.Dot(n) + 1e-10f));
        return true;
    }

    phEdge* start;
    phVector normal;

private:
    phEdge* LinkTriangle(const int* indices) {
        const int first = TriangleStart::Table().Of(indices);
        for (int i = 0; i < 3; i++) {
            phEdge& side = m_triangle[i];
            phEdge& twin = m_triangle[3 + i];
            side = phEdge{0, &twin, &m_triangle[(i + 1) % 3], &m_triangle[(i + 2) % 3], 0, 1, indices[(first + i) % 3]};
            // The twin runs from this side's end back to its origin.
            twin = phEdge{0, &side, &m_triangle[3 + (i + 2) % 3], &m_triangle[3 + (i + 1) % 3],
                          0, -1,    indices[(first + i + 1) % 3]};
        }
        return &m_triangle[0];
    }

    bool BuildMesh(int& count, int* indices) {
        m_mesh.BeginFace();
        // A face the mesh takes keeps every vertex, repeated ones included:
        // a pinched face (a vertex visited twice) is two lobes, and dropping
        // the repeat would join them into a larger, crossing face. Only a
        // refused face loses its repeats: each is removed at its later
        // occurrence, the first repeated index first, while the face keeps
        // more than three vertices.
        if (!m_mesh.AddFace(count, indices)) {
            if (!DropRepeats(count, indices) || !m_mesh.AddFace(count, indices)) return false;
        }
        m_mesh.EndFace();
        start = &m_mesh.GetRoot()->GetInfo();
        if (start->face < 0) start = start->twin;
        return true;
    }

    static bool DropRepeats(int& count, int* indices) {
        for (;;) {
            int repeatAt = -1;
            for (int i = 0; i < count && repeatAt < 0; i++)
                for (int j = i + 1; j < count; j++)
                    if (indices[j] == indices[i]) {
                        repeatAt = j;
                        break;
                    }
            if (repeatAt < 0) return true;
            if (count <= 3) return false;
            std::memmove(indices + repeatAt, indices + repeatAt + 1,
                         static_cast<std::size_t>(count - repeatAt - 1) * sizeof(int));
            count--;
        }
    }

    phPolySoupFilterAllocator m_arena;  // outlives the mesh
    phPolyhedra m_mesh;
    phEdge m_triangle[6];  // a lone triangle's sides, then their twins
};

// Walks the corners from `start` and splices out the first corner that
// `drop` (incoming and outgoing unit sides) picks, again and again, until a
// full walk drops nothing. Returns the new start, or null when two vertices
// or fewer are left.
template <class Drop>
phEdge* DropCorners(phEdge* start, int& count, const float* pool, Drop drop) {
    for (;;) {
        if (count <= 2) return nullptr;
        phVector d1 = UnitDirection(Position(pool, start->vertex) - Position(pool, start->prev->vertex));
        phEdge* x = start;
        bool removed = false;
        for (int i = 0; i < count; i++) {
            phVector d2 = UnitDirection(Position(pool, x->next->vertex) - Position(pool, x->vertex));
            if (drop(d1, d2)) {
                SpliceOut(x);
                count--;
                start = x->next;
                removed = true;
                break;
            }
            d1 = d2;
            x = x->next;
        }
        if (!removed) return start;
    }
}

// True when every corner turns the same way with margin, and the loop turns
// once in all (a star whose corners all turn left still crosses itself).
bool IsConvexLoop(phEdge* start, int count, const float* pool, const phVector& normal) {
    phVector d1 = UnitDirection(Position(pool, start->vertex) - Position(pool, start->prev->vertex));
    phEdge* x = start;
    double turning = 0.0;
    for (int i = 0; i < count; i++) {
        phVector d2 = UnitDirection(Position(pool, x->next->vertex) - Position(pool, x->vertex));
        float sine = d1.Cross(d2).Dot(normal);
        if (sine < 1e-5f) return false;
        if (count > 3) turning += std::atan2(static_cast<double>(sine), static_cast<double>(d1.Dot(d2)));
        d1 = d2;
        x = x->next;
    }
    return count == 3 || turning < 2.0 * 3.14159265358979 + 0.5;
}

inline bool ReportRefusal(int& counter, const char* what, int value, int limit) {
    counter++;
    std::fprintf(stderr, "phPolygonSoupDatabaseBuilder: %s %d (limit %d); the face is left out\n", what, value, limit);
    return false;
}

}  // namespace

// ---- builder -------------------------------------------------------------------

phPolygonSoupDatabaseBuilder::phPolygonSoupDatabaseBuilder()
    : faceCount(0),
      indexCount(0),
      vertexCount(0),
      faceVertexCount(kArrayGranularity, true),
      faceVertexIndex(kArrayGranularity, true),
      vertexPoints(kArrayGranularity, true),
      m_refusedFaceCount(0),
      m_waitingTriangles(0) {}

phPolygonSoupDatabaseBuilder::~phPolygonSoupDatabaseBuilder() {}

void phPolygonSoupDatabaseBuilder::Begin() {
    faceCount = 0;
    indexCount = 0;
    vertexCount = 0;
    m_waitingTriangles = 0;
}

void phPolygonSoupDatabaseBuilder::FilterWaitingTriangles(void (*alongside)(void*), void* context,
                                                          phSharedJobs* helpers) {
    if (m_waitingTriangles == 0) {
        if (alongside) alongside(context);
        return;
    }
    m_waitingTriangles = 0;
    int* records = faceVertexIndex.GetData();
    int* counts = faceVertexCount.GetData();
    const float* pool = &vertexPoints.GetData()->x;
    // A waiting triangle kept gets its count back, a dropped one -1, and one
    // that must go the long way keeps -4 for the walk below (the long way
    // builds meshes on the shared node pools).
    std::atomic<bool> changed{false};
    ForEachFaceOnThreads(
        counts, faceCount,
        [records, counts, pool, &changed](int from, int to, int record) {
            auto use = [counts, &changed](const TriangleLoop& loop, bool ok, int* indices, int f) {
                const int kept = FilterPreparedTriangle(loop, ok, indices);
                if (kept == 1)
                    counts[f] = 4;
                else if (kept == 0)
                    counts[f] = -1;
                if (kept != 1) changed.store(true, std::memory_order_relaxed);
            };
            TriangleBatch<decltype(use)> batch(pool, use);
            for (int f = from; f < to; f++) {
                const int length = counts[f] < 0 ? 4 : counts[f];
                if (counts[f] == -4) batch.Add(records + record + 1, f);
                record += length;
            }
        },
        AlongsideJob{alongside, context, helpers});
    if (!changed.load()) return;

    // Dropped triangles leave; one going the long way is filtered here, in
    // order. Its pieces may outgrow its record, so the records are read from
    // a copy.
    const int oldFaces = faceCount, oldIndices = indexCount;
    phKeptArray<int> oldCounts(static_cast<std::size_t>(oldFaces));
    phKeptArray<int> oldRecords(static_cast<std::size_t>(oldIndices));
    std::memcpy(oldCounts.Get(), counts, sizeof(int) * static_cast<std::size_t>(oldFaces));
    std::memcpy(oldRecords.Get(), records, sizeof(int) * static_cast<std::size_t>(oldIndices));
    faceCount = 0;
    indexCount = 0;
    for (int f = 0, record = 0; f < oldFaces; f++) {
        const int count = oldCounts[f];
        const int* from = oldRecords.Get() + record;
        record += count < 0 ? 4 : count;
        if (count == -1) continue;
        if (count != -4) {
            for (int j = 0; j < count; j++) faceVertexIndex[indexCount++] = from[j];
            faceVertexCount[faceCount++] = count;
            continue;
        }
        int work[9] = {from[1], from[2], from[3]};
        int pieceCounts[3];
        const int pieces = FilterFace(3, work, pieceCounts);
        for (int p = 0, read = 0; p < pieces; read += pieceCounts[p], p++) {
            faceVertexIndex[indexCount++] = from[0];
            for (int j = 0; j < pieceCounts[p]; j++) faceVertexIndex[indexCount++] = work[read + j];
            faceVertexCount[faceCount++] = pieceCounts[p] + 1;
        }
    }
    ReserveTail();
}

void phPolygonSoupDatabaseBuilder::ReserveTail() {
    faceVertexCount[faceCount];
    faceVertexIndex[indexCount];
    vertexPoints[vertexCount];
}

int phPolygonSoupDatabaseBuilder::FilterFace(int count, int* indices, int* outCounts) {
    if (count > kMaxFilterVertices) return 0;
    int at, length;
    if (FindPinch(count, indices, at, length)) {
        // Each lobe of a pinched face is a face of its own; their pieces go
        // back to back (3 x count indices and count pieces at most, as for
        // any face).
        const int restCount = count - length;
        phScratchArray<int, 3 * 64> lobe(3 * length), rest(3 * restCount);
        phScratchArray<int, 64> lobeCounts(length), restCounts(restCount);
        SplitPinch(count, indices, at, length, lobe.Get(), rest.Get());
        const int lobePieces = FilterFace(length, lobe.Get(), lobeCounts.Get());
        const int restPieces = FilterFace(restCount, rest.Get(), restCounts.Get());
        int written = 0;
        for (int p = 0, read = 0; p < lobePieces; read += lobeCounts[p], p++) {
            std::memcpy(indices + written, lobe.Get() + read, static_cast<std::size_t>(lobeCounts[p]) * sizeof(int));
            written += lobeCounts[p];
            outCounts[p] = lobeCounts[p];
        }
        for (int p = 0, read = 0; p < restPieces; read += restCounts[p], p++) {
            std::memcpy(indices + written, rest.Get() + read, static_cast<std::size_t>(restCounts[p]) * sizeof(int));
            written += restCounts[p];
            outCounts[lobePieces + p] = restCounts[p];
        }
        return lobePieces + restPieces;
    }
    const float* pool = &vertexPoints.GetData()->x;
    if (TriangleLoop::IsSimple(count, indices)) {
        const int kept = FilterSimpleTriangle(indices, pool);
        if (kept == 1) outCounts[0] = 3;
        if (kept >= 0) return kept;
        // A triangle turning against its own normal goes the long way.
    }
    const int indexRoom = 3 * count;
    const int countRoom = count;

    ScratchFace face;
    if (!face.Prepare(count, indices, pool)) return 0;
    const phVector normal = face.normal;

    // Corners whose two sides continue each other.
    phEdge* start = DropCorners(face.start, count, pool,
                                [](const phVector& d1, const phVector& d2) { return d1.Dot(d2) > 0.9999f; });
    if (!start) return 0;

    if (IsConvexLoop(start, count, pool, normal)) {
        phEdge* x = start;
        for (int i = 0; i < count; i++, x = x->next) indices[i] = x->vertex;
        outCounts[0] = count;
        return 1;
    }

    // Not convex: cut it into convex pieces with the coplanar merge.
    phScratchArray<int, 64> loop(count);
    phEdge* x = start;
    for (int i = 0; i < count; i++, x = x->next) loop[i] = x->vertex;
    phPolyhedra pieces;
    pieces.BeginFace();
    pieces.AddFace(count, loop.Get());
    pieces.EndFace();
    {
        phPolyhedra unfinished;
        pieces.MergeCoplanarFaces(pool, 12, &unfinished);
        unfinished.EndFace();
    }
    const int mark = pieces.IncrementMark();
    int written = 0;
    int faces = 0;
    for (phPolyhedra::phEdgeNode* node = pieces.Minimum(); node; node = node->Next()) {
        phEdge* edge = &node->GetInfo();
        if (edge->mark == mark || edge->face < 0) continue;
        int k = 0;
        x = edge;
        do {
            x->mark = mark;
            k++;
            x = x->next;
        } while (x != edge);
        if (k < 3 || written + k > indexRoom || faces >= countRoom) continue;
        x = edge;
        for (int i = 0; i < k; i++, x = x->next) indices[written + i] = x->vertex;
        outCounts[faces++] = k;
        written += k;
    }
    return faces;
}

int phPolygonSoupDatabaseBuilder::CleanFace(int count, int* indices) {
    if (count > kMaxFilterVertices) return 0;
    const float* pool = &vertexPoints.GetData()->x;
    if (TriangleLoop::IsSimple(count, indices)) return CleanTriangle(indices, pool);
    ScratchFace face;
    if (!face.Prepare(count, indices, pool)) return 0;
    const phVector normal = face.normal;

    // Collinear, reflex and flat corners go.
    phEdge* start = DropCorners(face.start, count, pool, [&normal](const phVector& d1, const phVector& d2) {
        return d1.Dot(d2) > 0.9999f || d1.Cross(d2).Dot(normal) < 1e-5f;
    });
    if (!start) return 0;

    // The face begins where the corner after the first side is most nearly
    // square (the first such side on ties).
    phEdge* best = start;
    float bestValue = 2.0f;
    phEdge* x = start;
    for (int i = 0; i < count; i++, x = x->next) {
        phVector a = UnitDirection(Position(pool, x->next->vertex) - Position(pool, x->vertex));
        phVector b = UnitDirection(Position(pool, x->next->next->vertex) - Position(pool, x->next->vertex));
        float value = std::fabs(a.Dot(b));
        if (value < bestValue) {
            bestValue = value;
            best = x;
        }
    }
    x = best;
    for (int i = 0; i < count; i++, x = x->next) indices[i] = x->vertex;
    return count;
}

void phPolygonSoupDatabaseBuilder::AddMesh(const float* vertices, int meshVertexCount, int strideInBytes,
                                           int meshFaceCount, const int* faceIndexCount, const int* faceIndices,
                                           const int* faceAttributes, const phMatrix& matrix) {
    const int base = vertexCount;
    if (meshVertexCount > 0) {
        vertexPoints[base + meshVertexCount];  // room for the new points and one more
        m_prefault[0].Reach(vertexPoints, base + meshVertexCount);
        matrix.TransformTriplexArray(&vertexPoints.GetData()[base].x, 12, vertices, strideInBytes, meshVertexCount);
    }
    int total = 0;
    for (int i = 0; i < meshFaceCount; i++)
        if (faceIndexCount[i] > 0) total += faceIndexCount[i] * 3 + 1;
    faceVertexIndex[indexCount + total];
    faceVertexCount[faceCount + meshFaceCount];
    m_prefault[1].Reach(faceVertexIndex, indexCount + total);
    m_prefault[2].Reach(faceVertexCount, faceCount + meshFaceCount);

    int offset = 0;
    for (int i = 0; i < meshFaceCount; i++) {
        const int k = faceIndexCount[i];
        if (k <= 0) continue;
        const int* source = faceIndices + offset;
        offset += k;
        bool valid = true;
        if (k > kMaxFilterVertices)
            valid = ReportRefusal(m_refusedFaceCount, "a face has more vertices than the filters take:", k,
                                  kMaxFilterVertices);
        for (int j = 0; j < k && valid; j++)
            if (source[j] < 0 || source[j] >= meshVertexCount)
                valid = ReportRefusal(m_refusedFaceCount, "a face refers to vertex", source[j], meshVertexCount);
        // A corner that is not finite (as given, or carried out of range by
        // the matrix) would put NaN into every contact and ray on the face.
        for (int j = 0; j < k && valid; j++) {
            const phTriplex& p = vertexPoints.GetData()[base + source[j]];
            if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)))
                valid = ReportRefusal(m_refusedFaceCount, "a face has a corner that is not finite: vertex", source[j],
                                      meshVertexCount);
        }
        if (!valid) continue;

        // A triangle of three distinct vertices is filtered at the end,
        // with all the others (on the build threads): it waits in its record
        // with its count negated.
        if (k == 3 && source[0] != source[1] && source[1] != source[2] && source[0] != source[2]) {
            faceVertexIndex[indexCount++] = faceAttributes[i];
            for (int j = 0; j < 3; j++) faceVertexIndex[indexCount++] = source[j] + base;
            faceVertexCount[faceCount++] = -4;
            m_waitingTriangles++;
            continue;
        }

        // The face's indices, with room for the pieces (3 x its count), and
        // the piece counts.
        phScratchArray<int, 3 * 64> work(3 * k);
        phScratchArray<int, 64> counts(k);
        for (int j = 0; j < k; j++) work[j] = source[j] + base;
        const int pieces = FilterFace(k, work.Get(), counts.Get());
        int read = 0;
        for (int p = 0; p < pieces; p++) {
            faceVertexIndex[indexCount++] = faceAttributes[i];
            for (int j = 0; j < counts[p]; j++) faceVertexIndex[indexCount++] = work[read + j];
            read += counts[p];
            faceVertexCount[faceCount++] = counts[p] + 1;
        }
    }
    if (meshVertexCount > 0) vertexCount += meshVertexCount;
    ReserveTail();
}

void phPolygonSoupDatabaseBuilder::AddTriangle(const float* vertices, int strideInBytes, int attribute) {
    const int base = vertexCount;
    vertexPoints[base + 3];  // room for the new points and one more
    m_prefault[0].Reach(vertexPoints, base + 3);
    // The identity's products and sums leave a finite coordinate as it is,
    // but for a zero of either sign, which comes out +0 (the last term added
    // is +0): as adding +0 does.
    phTriplex* points = &vertexPoints.GetData()[base];
    for (int c = 0; c < 3; c++) {
        const float* p = reinterpret_cast<const float*>(reinterpret_cast<const char*>(vertices) + c * strideInBytes);
        points[c].x = p[0] + 0.0f;
        points[c].y = p[1] + 0.0f;
        points[c].z = p[2] + 0.0f;
    }
    faceVertexIndex[indexCount + 10];
    faceVertexCount[faceCount + 1];
    m_prefault[1].Reach(faceVertexIndex, indexCount + 10);
    m_prefault[2].Reach(faceVertexCount, faceCount + 1);
    // Three distinct vertices: the triangle waits to be filtered.
    int* record = faceVertexIndex.GetData() + indexCount;
    record[0] = attribute;
    for (int j = 0; j < 3; j++) record[1 + j] = base + j;
    indexCount += 4;
    faceVertexCount.GetData()[faceCount++] = -4;
    m_waitingTriangles++;
    vertexCount += 3;
    ReserveTail();
}

void phPolygonSoupDatabaseBuilder::AddFacePoints(const float* points, int count, int attribute) {
    phScratchArray<int, 64> indices(count);
    for (int i = 0; i < count; i++) indices[i] = i;
    AddMesh(points, count, 12, 1, &count, indices.Get(), &attribute, phGetIdentityMatrix());
}

void phPolygonSoupDatabaseBuilder::AddFaceOf(const phPolygonSoupDatabaseBuilder& source, int record, int count) {
    const phTriplex* pool = source.vertexPoints.GetData();
    const int* face = source.faceVertexIndex.GetData() + record;
    phScratchArray<float, 3 * 64> points(3 * count);
    for (int i = 0; i < count; i++) {
        const phTriplex& p = pool[face[1 + i]];
        points[3 * i] = p.x;
        points[3 * i + 1] = p.y;
        points[3 * i + 2] = p.z;
    }
    AddFacePoints(points.Get(), count, face[0]);
}

void phPolygonSoupDatabaseBuilder::CopyFrom(const phPolygonSoupDatabaseBuilder& source) {
    m_waitingTriangles = source.m_waitingTriangles;
    faceCount = source.faceCount;
    indexCount = source.indexCount;
    vertexCount = source.vertexCount;
    ReserveTail();
    if (faceCount)
        std::memcpy(faceVertexCount.GetData(), source.faceVertexCount.GetData(),
                    static_cast<std::size_t>(faceCount) * sizeof(int));
    if (indexCount)
        std::memcpy(faceVertexIndex.GetData(), source.faceVertexIndex.GetData(),
                    static_cast<std::size_t>(indexCount) * sizeof(int));
    if (vertexCount)
        std::memcpy(static_cast<void*>(vertexPoints.GetData()), source.vertexPoints.GetData(),
                    static_cast<std::size_t>(vertexCount) * sizeof(phTriplex));
}

void phPolygonSoupDatabaseBuilder::End(bool optimize) {
    if (!optimize) {
        Pack(false);  // filters the waiting triangles beside its weld
        return;
    }
    FilterWaitingTriangles();
    if (faceCount <= kSplitFaceCount) {
        Pack(optimize);
        return;
    }

    // Halve the soup on the axis of largest spread of the face boxes.
    const int* counts = faceVertexCount.GetData();
    const int* records = faceVertexIndex.GetData();
    const phTriplex* points = vertexPoints.GetData();
    double centreSum[3] = {0.0, 0.0, 0.0}, squareSum[3] = {0.0, 0.0, 0.0};
    for (int f = 0, record = 0; f < faceCount; record += counts[f], f++) {
        double lo[3] = {1e10, 1e10, 1e10}, hi[3] = {-1e10, -1e10, -1e10};
        for (int j = 1; j < counts[f]; j++) {
            const float* p = &points[records[record + j]].x;
            for (int a = 0; a < 3; a++) {
                lo[a] = std::min(lo[a], static_cast<double>(p[a]));
                hi[a] = std::max(hi[a], static_cast<double>(p[a]));
            }
        }
        for (int a = 0; a < 3; a++) {
            double c = counts[f] > 1 ? (lo[a] + hi[a]) * 0.5 : 0.0;
            double s = counts[f] > 1 ? (hi[a] - lo[a]) * 0.5 : -1e10;
            centreSum[a] += c;
            squareSum[a] += c * c + s * s * s / 12.0;
        }
    }
    double spread[3];
    for (int a = 0; a < 3; a++) spread[a] = squareSum[a] * faceCount - centreSum[a] * centreSum[a];
    int axis = 0;
    if (spread[2] > spread[0] && spread[2] > spread[1])
        axis = 2;
    else if (spread[1] > spread[0] && spread[1] > spread[2])
        axis = 1;
    const double split = centreSum[axis] / faceCount;

    auto isAbove = [&](int record, int count) {
        for (int j = 1; j < count; j++)
            if (static_cast<double>((&points[records[record + j]].x)[axis]) > split) return true;
        return false;
    };
    int above = 0;
    for (int f = 0, record = 0; f < faceCount; record += counts[f], f++)
        if (isAbove(record, counts[f])) above++;
    // A soup that does not halve (every face on one side) is optimised whole:
    // halving it again would never end.
    if (above == 0 || above == faceCount) {
        Pack(true);
        return;
    }

    phPolygonSoupDatabaseBuilder halves[2];
    phPolygonSoupDatabaseBuilder* first = &halves[0];
    phPolygonSoupDatabaseBuilder* second = &halves[1];
    for (int f = 0, record = 0; f < faceCount; record += counts[f], f++)
        (isAbove(record, counts[f]) ? second : first)->AddFaceOf(*this, record, counts[f] - 1);
    first->End(true);
    second->End(true);

    faceCount = 0;
    indexCount = 0;
    vertexCount = 0;
    for (phPolygonSoupDatabaseBuilder* half : {first, second}) {
        m_refusedFaceCount += half->m_refusedFaceCount;
        for (int f = 0, record = 0; f < half->faceCount; record += half->faceVertexCount.GetData()[f], f++)
            AddFaceOf(*half, record, half->faceVertexCount.GetData()[f] - 1);
    }
    Pack(faceCount < kSplitFaceCount);
}

void phPolygonSoupDatabaseBuilder::Pack(bool optimize) {
    // The weld reads the points only and the filter never changes them, so
    // the weld runs beside the filter (on a thread of its own in a large
    // soup); the unique points move to the front once both are done.
    struct Weld {
        const float* points;
        int count;
        int* remap;
        int* representative;
        int unique;
        phSharedJobs helpers;  // the filter's threads, once done, weld pieces of it
    };
    phKeptArray<int> remap(vertexCount);
    phKeptArray<int> representative(vertexCount);
    Weld weld{
        vertexCount > 0 ? &vertexPoints.GetData()->x : nullptr, vertexCount, remap.Get(), representative.Get(), 0, {}};
    auto runWeld = [](void* context) {
        Weld& w = *static_cast<Weld*>(context);
        w.unique = phWeldVertexList(w.points, 12, 12, 0, w.count, w.remap, 0.001f, w.representative, &w.helpers);
    };
    FilterWaitingTriangles(vertexCount > 0 ? +runWeld : nullptr, &weld, &weld.helpers);
    if (faceCount == 0) return;
    if (vertexCount > 0) {
        phGatherWeldedVertices(&vertexPoints.GetData()->x, 12, representative.Get(), weld.unique);
        vertexCount = weld.unique;
        int* records = faceVertexIndex.GetData();
        const int* counts = faceVertexCount.GetData();
        for (int f = 0, record = 0; f < faceCount; record += counts[f], f++)
            for (int j = 1; j < counts[f]; j++) records[record + j] = remap[records[record + j]];
    }
    CompactFaces();
    if (optimize) {
        OptimizeByAttribute();
        CompactFaces();
    }
    ReserveTail();
}

void phPolygonSoupDatabaseBuilder::CompactFaces() {
    int* records = faceVertexIndex.GetData();
    int* counts = faceVertexCount.GetData();
    // In a large soup the triangles of three distinct vertices (most of a
    // course) are cleaned first, each in its own record, by shares of faces
    // on the build threads; their count turns negative, and a dropped one
    // gets -1 as its first vertex. The walk below then only moves them.
    if (faceCount >= kThreadedCleanFaceCount) {
        const float* pool = &vertexPoints.GetData()->x;
        ForEachFaceOnThreads(counts, faceCount, [records, counts, pool](int from, int to, int record) {
            auto use = [](const TriangleLoop& loop, bool ok, int* face, int) {
                if (CleanPreparedTriangle(loop, ok, face) == 0) face[0] = -1;
            };
            TriangleBatch<decltype(use)> batch(pool, use);
            for (int f = from; f < to; f++) {
                const int length = counts[f] < 0 ? 4 : counts[f];
                int* face = records + record + 1;
                record += length;
                if (counts[f] != 4 || !TriangleLoop::IsSimple(3, face)) continue;
                batch.Add(face, f);
                counts[f] = -4;
            }
        });
    }
    int read = 0;
    int write = 0;
    int kept = 0;
    int local[kMaxFilterVertices];
    int lobe[kMaxFilterVertices];
    int rest[kMaxFilterVertices];
    // Welding can pinch a face (two of its corners become one vertex): each
    // lobe is cleaned as a face of its own. Loops still to clean wait in
    // `pending` (indices, then the count); a cleaned lobe that no longer
    // fits in the face's old record waits in `late` (attribute, count,
    // indices) and joins the end, so that writing never overtakes reading.
    phLocalStack<int, 64> pending;
    phLocalStack<int, 64> late;
    for (int f = 0; f < faceCount; f++) {
        if (counts[f] < 0) {
            // A triangle cleaned ahead: kept as it is now, or dropped.
            const int from = read;
            read += 4;
            if (records[from + 1] < 0) continue;
            std::memmove(records + write, records + from, 4 * sizeof(int));
            write += 4;
            counts[kept++] = 4;
            continue;
        }
        const int length = counts[f];
        const int attribute = records[read];
        const int n = length - 1;
        if (n >= 1 && n <= kMaxFilterVertices) {
            for (int i = 0; i < n; i++) pending.Push(records[read + 1 + i]);
            pending.Push(n);
        }
        read += length;
        while (!pending.IsEmpty()) {
            const int k = pending.Pop();
            for (int i = k - 1; i >= 0; i--) local[i] = pending.Pop();
            int at, lobeLength;
            if (FindPinch(k, local, at, lobeLength)) {
                SplitPinch(k, local, at, lobeLength, lobe, rest);
                for (int i = 0; i < k - lobeLength; i++) pending.Push(rest[i]);
                pending.Push(k - lobeLength);
                for (int i = 0; i < lobeLength; i++) pending.Push(lobe[i]);
                pending.Push(lobeLength);
                continue;
            }
            const int cleaned = CleanFace(k, local);
            if (cleaned <= 0) continue;
            if (write + cleaned + 1 <= read) {
                records[write++] = attribute;
                std::memcpy(records + write, local, static_cast<std::size_t>(cleaned) * sizeof(int));
                write += cleaned;
                counts[kept++] = cleaned + 1;
            } else {
                late.Push(attribute);
                late.Push(cleaned);
                for (int i = 0; i < cleaned; i++) late.Push(local[i]);
            }
        }
    }
    faceCount = kept;
    indexCount = write;
    for (int i = 0; i < late.GetCount();) {
        const int cleaned = late[i + 1];
        faceVertexIndex[indexCount++] = late[i];
        for (int j = 0; j < cleaned; j++) faceVertexIndex[indexCount++] = late[i + 2 + j];
        faceVertexCount[faceCount++] = cleaned + 1;
        i += 2 + cleaned;
    }
}

void phPolygonSoupDatabaseBuilder::OptimizeByAttribute() {
    phPolygonSoupDatabaseBuilder result, leftOver, spare;
    phTree<int, int> attributes;
    const int* counts = faceVertexCount.GetData();
    for (int f = 0, record = 0; f < faceCount; record += counts[f], f++) {
        const int attribute = faceVertexIndex.GetData()[record];
        bool existed;
        attributes.Insert(attribute, attribute, existed);
        if (existed) continue;
        MergeAttributeFaces(result, *this, f, record, leftOver);
        // Faces the merge mesh refused (a second copy of a face, say) are
        // merged on their own, pass after pass while passes place some.
        for (int pass = 0; pass < 64 && leftOver.faceCount > 0; pass++) {
            const int before = leftOver.faceCount;
            spare.CopyFrom(leftOver);
            leftOver.Begin();
            MergeAttributeFaces(result, spare, 0, 0, leftOver);
            if (leftOver.faceCount == before || leftOver.faceCount == 0) break;
        }
    }
    result.End(false);
    m_refusedFaceCount += result.m_refusedFaceCount;
    CopyFrom(result);
}

void phPolygonSoupDatabaseBuilder::MergeAttributeFaces(phPolygonSoupDatabaseBuilder& result,
                                                       phPolygonSoupDatabaseBuilder& source, int firstFace,
                                                       int firstRecord, phPolygonSoupDatabaseBuilder& leftOver) {
    const int attribute = source.faceVertexIndex.GetData()[firstRecord];
    leftOver.Begin();
    phPolyhedra mesh;
    mesh.BeginFace();
    const int* counts = source.faceVertexCount.GetData();
    for (int f = firstFace, record = firstRecord; f < source.faceCount; record += counts[f], f++) {
        const int* face = source.faceVertexIndex.GetData() + record;
        if (face[0] != attribute) continue;
        phEdge* edge = mesh.AddFace(counts[f] - 1, face + 1);
        if (edge) {
            phEdge* x = edge;
            do {
                x->userData = static_cast<std::uint64_t>(static_cast<std::int64_t>(attribute));
                x = x->next;
            } while (x != edge);
        } else {
            leftOver.AddFaceOf(source, record, counts[f] - 1);
        }
    }
    leftOver.End(false);
    mesh.EndFace();

    const float* pool = &source.vertexPoints.GetData()->x;
    phPolyhedra unfinished;
    mesh.MergeCoplanarFaces(pool, 12, &unfinished);
    unfinished.EndFace();

    phLocalStack<float, 3 * 64> points;
    for (phPolyhedra* merged : {&mesh, &unfinished}) {
        const int mark = merged->IncrementMark();
        for (phPolyhedra::phEdgeNode* node = merged->Minimum(); node; node = node->Next()) {
            phEdge* edge = &node->GetInfo();
            if (edge->mark == mark || edge->face < 0) continue;
            points.Clear();
            int k = 0;
            phEdge* x = edge;
            do {
                x->mark = mark;
                const float* p = pool + static_cast<std::ptrdiff_t>(x->vertex) * 3;
                points.Push(p[0]);
                points.Push(p[1]);
                points.Push(p[2]);
                k++;
                x = x->next;
            } while (x != edge);
            if (k >= 3) result.AddFacePoints(points.GetData(), k, attribute);
        }
    }
    result.m_refusedFaceCount += leftOver.m_refusedFaceCount;
}

phTriplex* phPolygonSoupDatabaseBuilder::TakeVertices(int room) {
    vertexPoints[std::max(room, vertexCount + 1) - 1];
    vertexCount = 0;
    return vertexPoints.Release();
}

int* phPolygonSoupDatabaseBuilder::TakeIndices(int room) {
    faceVertexIndex[std::max(room, indexCount + 1) - 1];
    faceCount = 0;
    indexCount = 0;
    return faceVertexIndex.Release();
}

void phPolygonSoupDatabaseBuilder::DuplicateSingleFace() {
    if (faceCount != 1) return;
    const int length = faceVertexCount[0];
    for (int j = 0; j < length; j++) faceVertexIndex[length + j] = faceVertexIndex[j];
    faceVertexCount[1] = length;
    faceCount = 2;
    indexCount = 2 * length;
    ReserveTail();
}
