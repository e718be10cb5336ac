// The course build's output pinned byte for byte: the streams of tree
// collisions built from generated courses (plain, jittered across the weld
// distance, far from the origin, on a grid as fine as the weld distance,
// large enough for the weld to split its vertices), with and without
// optimising, on one thread and on several, on every vector path the
// processor has (AVX-512, AVX2, plain). A faster build must give the
// same faces, vertices, numbering and tree; a stream that differs fails here
// even when every query still agrees.
#include "Dyn.h"
#include "core/phBuildThreads.h"
#include "core/phProcessor.h"

#include "physics/mesh/CourseSoup.h"
#include "physics/world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

enum class Variant { kPlain, kJittered, kFar, kFineGrid };

std::vector<coursesoup::Triangle> CourseTriangles(int count, Variant variant) {
    std::vector<coursesoup::Triangle> triangles = coursesoup::Course(count).Triangles();
    std::uint32_t state = 99u;
    for (coursesoup::Triangle& t : triangles)
        for (int k = 0; k < 9; k++) {
            float& v = t.p[k];
            switch (variant) {
                case Variant::kPlain: break;
                case Variant::kJittered:  // up to 0.0012 either way: copies weld or not
                    state = state * 1664525u + 1013904223u;
                    v += (static_cast<float>(state >> 8) / static_cast<float>(1u << 24) - 0.5f) * 0.0024f;
                    break;
                case Variant::kFar:
                    if (k % 3 != 1) v += 30000.0f;
                    break;
                case Variant::kFineGrid: v = std::round(v * 1000.0f) / 1000.0f; break;
            }
        }
    return triangles;
}

// FNV-1a over the tree collision's stream.
std::uint64_t StreamHash(const DynCollision* tree) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    DynTreeCollisionSerialize(
        tree,
        [](void* handle, const void* buffer, size_t size) {
            std::uint64_t& h = *static_cast<std::uint64_t*>(handle);
            for (size_t i = 0; i < size; i++) h = (h ^ static_cast<const unsigned char*>(buffer)[i]) * 0x100000001b3ull;
        },
        &hash);
    return hash;
}

struct PinCase {
    int triangles;
    Variant variant;
    int optimize;
    std::uint64_t hash;
};

}  // namespace

TEST(TreeBuildPin, CourseBuildsGiveTheSameStreamOnAnyThreadCount) {
    const PinCase cases[] = {
        {20000, Variant::kPlain, 0, 0x66a18e7872a68747ull}, {20000, Variant::kPlain, 1, 0x949629cc6d2ebebaull},
        {3, Variant::kPlain, 0, 0x7d4937c312ed8cecull},     {1000, Variant::kPlain, 1, 0x74984aca7c300d67ull},
        {5000, Variant::kPlain, 0, 0x4afbdf9be791f7ddull},  {20000, Variant::kJittered, 0, 0x0cdcc7c0cacdb59cull},
        {20000, Variant::kFar, 0, 0xf72a73b4e7af0aa5ull},   {20000, Variant::kFineGrid, 0, 0xcb7a77799833fe3aull},
        {40000, Variant::kPlain, 0, 0xc4eefb4910730cffull},  // 120,000 vertices: the weld splits them
    };
    WorldHolder world;
    for (const PinCase& c : cases) {
        const std::vector<coursesoup::Triangle> triangles = CourseTriangles(c.triangles, c.variant);
        for (int threads : {1, 3})
            for (int bytes : {64, 32, 16}) {
                // Each vector path the processor has, and the narrower ones
                // where it has wider: all must give the same stream.
                phLimitBuildVectorBytes(bytes);
                if (phBuildVectorBytes() != bytes) continue;
                phSetBuildThreads(threads);
                DynCollision* tree = DynCreateTreeCollision(world, nullptr);
                DynTreeCollisionBeginBuild(tree);
                for (const coursesoup::Triangle& t : triangles) DynTreeCollisionAddFace(tree, 3, t.p, 12, t.attribute);
                DynTreeCollisionEndBuild(tree, c.optimize);
                const std::uint64_t hash = StreamHash(tree);
                EXPECT_EQ(hash, c.hash) << c.triangles << " triangles, variant " << static_cast<int>(c.variant)
                                        << ", optimize " << c.optimize << ", " << threads << " threads, " << bytes
                                        << "-byte paths";
                DynReleaseCollision(world, tree);
            }
    }
    phLimitBuildVectorBytes(64);
    phSetBuildThreads(0);
}

namespace {

// Small clouds of loose triangles whose groups split into nodes of two,
// three and a few faces in every way the split's costs can fall: corners on
// a coarse lattice (maxima equal along many directions), nudged by 3e-5 to
// 2e-4 (maxima within and just beyond the 1e-4 of one run along the
// diagonal directions, the corners themselves too far apart to weld),
// signed zeros, triangles stacked on one another and overlapping by every
// penalty step from 0.25 to 16. A cloud below 64 faces is one group; sizes
// 9, 16, 17, 32 and 33 sit either side of the wide sort's register bounds
// (8, 16 and 32 keys).
std::vector<coursesoup::Triangle> SplitCloud(int triangles, std::uint32_t seed) {
    std::uint32_t state = seed * 2654435761u + 1u;
    auto next = [&state](int range) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(range));
    };
    const float nudges[] = {0.0f, 3.0e-5f, 7.0e-5f, 1.0e-4f, 1.3e-4f, 2.0e-4f};
    const float sizes[] = {0.2f, 0.3f, 0.6f, 1.1f, 2.5f, 5.0f, 9.0f, 17.0f, 40.0f};
    std::vector<coursesoup::Triangle> cloud;
    for (int t = 0; t < triangles; t++) {
        coursesoup::Triangle tri{};
        const float size = sizes[next(9)];
        const float base[3] = {static_cast<float>(next(6)) * 0.5f, static_cast<float>(next(3)) * 0.5f,
                               static_cast<float>(next(6)) * 0.5f};
        for (int c = 0; c < 3; c++)
            for (int a = 0; a < 3; a++) {
                float v = base[a] + (c == a || (c == 2 && a == 1) ? size * (next(2) ? 1.0f : -1.0f) : 0.0f);
                v += nudges[next(6)] * (next(2) ? 1.0f : -1.0f);
                if (v == 0.0f && next(2)) v = -0.0f;
                tri.p[3 * c + a] = v;
            }
        tri.attribute = next(3);
        cloud.push_back(tri);
    }
    return cloud;
}

}  // namespace

TEST(TreeBuildPin, SmallNodesSplitAsPinned) {
    struct Cloud {
        int triangles;
        std::uint32_t seed;
        std::uint64_t hash;
    };
    const Cloud clouds[] = {
        {2, 1, 0x22a628f034a6d6a9ull},    {3, 2, 0xdd6e30cc46d1baacull},     {4, 3, 0x4b53ebcd85b62882ull},
        {5, 4, 0x93a3d524c7dfc473ull},    {7, 5, 0x4a5912269c4734e6ull},     {12, 6, 0x18367799fa47739cull},
        {40, 7, 0x10290cab8cd4de81ull},   {63, 8, 0xe1e8292048f08efbull},    {64, 9, 0x11d96ba4e0a283a7ull},
        {9, 13, 0x0253889a9c79c5afull},   {16, 14, 0xac0d7c9aeb2e1b17ull},   {17, 15, 0x736757eae3807cb1ull},
        {32, 16, 0xcd0119de58e23f69ull},  {33, 17, 0x2b50361a3610697full},   {48, 18, 0x92d5020bbfea35b1ull},
        {200, 10, 0x1d2f71be5e0913b7ull}, {1500, 11, 0x494c270b3d17a583ull}, {6000, 12, 0x16d1b82a4c34bd97ull},
    };
    WorldHolder world;
    for (const Cloud& c : clouds) {
        const std::vector<coursesoup::Triangle> triangles = SplitCloud(c.triangles, c.seed);
        for (int bytes : {64, 32, 16}) {
            phLimitBuildVectorBytes(bytes);
            if (phBuildVectorBytes() != bytes) continue;
            DynCollision* tree = DynCreateTreeCollision(world, nullptr);
            DynTreeCollisionBeginBuild(tree);
            for (const coursesoup::Triangle& t : triangles) DynTreeCollisionAddFace(tree, 3, t.p, 12, t.attribute);
            DynTreeCollisionEndBuild(tree, 0);
            EXPECT_EQ(StreamHash(tree), c.hash)
                << c.triangles << " triangles, seed " << c.seed << ", " << bytes << "-byte paths";
            DynReleaseCollision(world, tree);
        }
    }
    phLimitBuildVectorBytes(64);
}
