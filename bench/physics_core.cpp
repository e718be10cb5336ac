// Speed of the physics engine's foundation against the standard library on
// the same work, in one run:
//   - phTree insert / find / remove of 100,000 keys against std::map (target:
//     no slower);
//   - pool allocation of engine-sized nodes against malloc/free (target: at
//     least twice as fast);
//   - the weld of 200,000 vertices (target: well under 100 ms).
// The figures and the ratios are printed after the benchmark table.
#include "core/phMemory.h"
#include "core/phTree.h"
#include "core/phVector.h"
#include "core/phWeld.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kTreeKeys = 100000;
constexpr int kPoolBatch = 1000;
constexpr int kNodeBytes = 64;  // a tree node of the engine's small instantiations
constexpr int kWeldVertices = 200000;

const std::vector<int>& ShuffledKeys() {
    static std::vector<int> keys = [] {
        std::vector<int> k(kTreeKeys);
        for (int i = 0; i < kTreeKeys; i++) k[static_cast<std::size_t>(i)] = i * 7 + 3;
        std::shuffle(k.begin(), k.end(), std::mt19937(1234));
        return k;
    }();
    return keys;
}

const std::vector<int>& OtherOrder() {
    static std::vector<int> keys = [] {
        std::vector<int> k = ShuffledKeys();
        std::shuffle(k.begin(), k.end(), std::mt19937(99));
        return k;
    }();
    return keys;
}

void BM_phTree_InsertFindRemove(benchmark::State& state) {
    const std::vector<int>& keys = ShuffledKeys();
    const std::vector<int>& other = OtherOrder();
    typedef phTree<int, int> Tree;
    for (auto _ : state) {
        Tree tree;
        bool existed;
        for (int key : keys) tree.Insert(key, key, existed);
        long long sum = 0;
        for (int key : other) sum += tree.Find(key)->GetInfo();
        benchmark::DoNotOptimize(sum);
        for (int key : other) tree.Remove(tree.Find(key));
    }
    state.SetItemsProcessed(state.iterations() * kTreeKeys);
}
BENCHMARK(BM_phTree_InsertFindRemove)->Unit(benchmark::kMillisecond);

void BM_stdmap_InsertFindRemove(benchmark::State& state) {
    const std::vector<int>& keys = ShuffledKeys();
    const std::vector<int>& other = OtherOrder();
    for (auto _ : state) {
        std::map<int, int> map;
        for (int key : keys) map.emplace(key, key);
        long long sum = 0;
        for (int key : other) sum += map.find(key)->second;
        benchmark::DoNotOptimize(sum);
        for (int key : other) map.erase(map.find(key));
    }
    state.SetItemsProcessed(state.iterations() * kTreeKeys);
}
BENCHMARK(BM_stdmap_InsertFindRemove)->Unit(benchmark::kMillisecond);

// A batch of node allocations, then their release in a scrambled order, as
// contacts and tree nodes come and go.
const std::vector<int>& ReleaseOrder() {
    static std::vector<int> order = [] {
        std::vector<int> o(kPoolBatch);
        for (int i = 0; i < kPoolBatch; i++) o[static_cast<std::size_t>(i)] = i;
        std::shuffle(o.begin(), o.end(), std::mt19937(5));
        return o;
    }();
    return order;
}

// One batch per iteration: kPoolBatch nodes taken, then given back in the
// scrambled order.
template <class Take, class Give>
void AllocFreeBatches(benchmark::State& state, Take take, Give give) {
    std::vector<void*> nodes(kPoolBatch);
    const std::vector<int>& order = ReleaseOrder();
    for (auto _ : state) {
        for (int i = 0; i < kPoolBatch; i++) nodes[static_cast<std::size_t>(i)] = take();
        benchmark::DoNotOptimize(nodes.data());
        for (int i : order) give(nodes[static_cast<std::size_t>(i)]);
    }
    state.SetItemsProcessed(state.iterations() * kPoolBatch);
}

void BM_pool_AllocFree(benchmark::State& state) {
    // Through the allocator interface, as the containers call it.
    phMemoryAllocator* pool = phPoolBaseAllocator::Create(kNodeBytes, 4);
    // One element stays out, so the pool keeps its blocks between batches (a
    // node pool in use always holds some nodes).
    void* keep = pool->malloc(kNodeBytes);
    AllocFreeBatches(
        state, [pool] { return pool->malloc(kNodeBytes); }, [pool](void* p) { pool->free(p); });
    pool->free(keep);
    delete pool;
}
BENCHMARK(BM_pool_AllocFree);

void BM_pool_AllocFreeFromEmpty(benchmark::State& state) {
    // The same with the pool emptied after every batch: its blocks are given
    // back and made again each time.
    phMemoryAllocator* pool = phPoolBaseAllocator::Create(kNodeBytes, 4);
    AllocFreeBatches(
        state, [pool] { return pool->malloc(kNodeBytes); }, [pool](void* p) { pool->free(p); });
    delete pool;
}
BENCHMARK(BM_pool_AllocFreeFromEmpty);

void BM_malloc_AllocFree(benchmark::State& state) {
    AllocFreeBatches(
        state, [] { return std::malloc(kNodeBytes); }, [](void* p) { std::free(p); });
}
BENCHMARK(BM_malloc_AllocFree);

// A course-like soup: 200,000 vertex references to about 34,000 points of a
// bumpy surface (each point shared by the triangles around it), in triangle
// order, with a little noise below the tolerance on the copies.
const std::vector<phTriplex>& SoupVertices() {
    static std::vector<phTriplex> vertices = [] {
        std::vector<phTriplex> v;
        std::mt19937 rng(77);
        std::uniform_real_distribution<float> noise(-0.0002f, 0.0002f);
        const int side = 130;
        auto height = [](int i, int j) { return 0.3f * std::sin(i * 0.21f) * std::cos(j * 0.17f); };
        while (static_cast<int>(v.size()) < kWeldVertices) {
            for (int i = 0; i + 1 < side && static_cast<int>(v.size()) < kWeldVertices; i++)
                for (int j = 0; j + 1 < side && static_cast<int>(v.size()) < kWeldVertices; j++) {
                    const int corners[6][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j}, {i + 1, j + 1}, {i, j + 1}};
                    for (const auto& c : corners) {
                        if (static_cast<int>(v.size()) == kWeldVertices) break;
                        v.push_back(phTriplex{c[0] * 0.5f + noise(rng), height(c[0], c[1]) + noise(rng),
                                              c[1] * 0.5f + noise(rng)});
                    }
                }
        }
        return v;
    }();
    return vertices;
}

// 200,000 scattered points, no two alike.
const std::vector<phTriplex>& CloudVertices() {
    static std::vector<phTriplex> vertices = [] {
        std::vector<phTriplex> v(kWeldVertices);
        std::mt19937 rng(78);
        std::uniform_real_distribution<float> u(-400.0f, 400.0f);
        for (phTriplex& p : v) p = phTriplex{u(rng), u(rng) * 0.25f, u(rng)};
        return v;
    }();
    return vertices;
}

void Weld(benchmark::State& state, const std::vector<phTriplex>& source) {
    std::vector<phTriplex> work(source.size());
    std::vector<int> index(source.size());
    int unique = 0;
    for (auto _ : state) {
        state.PauseTiming();
        work = source;
        state.ResumeTiming();
        unique = phVertexListToIndexList(&work[0].x, 12, 12, 0, static_cast<int>(work.size()), index.data(), 0.001f);
        benchmark::DoNotOptimize(unique);
    }
    state.counters["unique"] = unique;
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(source.size()));
}

void BM_weld_CourseSoup200k(benchmark::State& state) { Weld(state, SoupVertices()); }
BENCHMARK(BM_weld_CourseSoup200k)->Unit(benchmark::kMillisecond);

void BM_weld_Scattered200k(benchmark::State& state) { Weld(state, CloudVertices()); }
BENCHMARK(BM_weld_Scattered200k)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration (ns) for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                times[run.benchmark_name()] = run.GetAdjustedRealTime() * UnitToNs(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;

private:
    static double UnitToNs(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kSecond: return 1e9;
            case benchmark::kMillisecond: return 1e6;
            case benchmark::kMicrosecond: return 1e3;
            default: return 1.0;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto get = [&](const char* name) {
        auto it = reporter.times.find(name);
        return it == reporter.times.end() ? 0.0 : it->second;
    };
    std::printf("\nFoundation figures\n");
    double tree = get("BM_phTree_InsertFindRemove"), map = get("BM_stdmap_InsertFindRemove");
    if (tree > 0 && map > 0)
        std::printf(
            "  phTree insert/find/remove of %d keys: %.2f ms, std::map %.2f ms: phTree takes %.2fx the time of "
            "std::map (target <= 1.00) %s\n",
            kTreeKeys, tree / 1e6, map / 1e6, tree / map, tree <= map ? "ok" : "MISSED");
    double pool = get("BM_pool_AllocFree"), poolEmpty = get("BM_pool_AllocFreeFromEmpty"),
           sys = get("BM_malloc_AllocFree");
    if (pool > 0 && sys > 0)
        std::printf(
            "  %d-byte nodes, %d allocated then freed: pool %.1f ns/node, from an empty pool %.1f ns/node, "
            "malloc/free %.1f ns/node: pool is %.2fx as fast (target >= 2) %s\n",
            kNodeBytes, kPoolBatch, pool / kPoolBatch, poolEmpty / kPoolBatch, sys / kPoolBatch, sys / pool,
            sys >= 2 * pool ? "ok" : "MISSED");
    double soup = get("BM_weld_CourseSoup200k"), cloud = get("BM_weld_Scattered200k");
    if (soup > 0 || cloud > 0)
        std::printf(
            "  weld of %d vertices: course soup %.1f ms, scattered points %.1f ms (target well under 100 ms) %s\n",
            kWeldVertices, soup / 1e6, cloud / 1e6, std::max(soup, cloud) < 50e6 ? "ok" : "MISSED");
    return 0;
}
