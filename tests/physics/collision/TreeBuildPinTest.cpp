// The course build's output pinned byte for byte: the streams of tree
// collisions built from generated courses (plain, jittered across the weld
// distance, far from the origin, on a grid as fine as the weld distance,
// large enough for the weld to split its vertices), with and without
// optimising, on one thread and on several. A faster build must give the
// same faces, vertices, numbering and tree; a stream that differs fails here
// even when every query still agrees.
#include "Dyn.h"
#include "core/phBuildThreads.h"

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
        for (int threads : {1, 3}) {
            phSetBuildThreads(threads);
            DynCollision* tree = DynCreateTreeCollision(world, nullptr);
            DynTreeCollisionBeginBuild(tree);
            for (const coursesoup::Triangle& t : triangles) DynTreeCollisionAddFace(tree, 3, t.p, 12, t.attribute);
            DynTreeCollisionEndBuild(tree, c.optimize);
            const std::uint64_t hash = StreamHash(tree);
            EXPECT_EQ(hash, c.hash) << c.triangles << " triangles, variant " << static_cast<int>(c.variant)
                                    << ", optimize " << c.optimize << ", " << threads << " threads";
            DynReleaseCollision(world, tree);
        }
    }
    phSetBuildThreads(0);
}
