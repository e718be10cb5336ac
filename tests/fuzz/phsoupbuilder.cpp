// The polygon-soup builder and the half-edge mesh on any faces. The input is
// a flags byte (bit 0: optimise at the end; bit 1: also close the result as
// a half-edge mesh, merge, stitch and triangulate it), then faces: a size
// byte (1 to 14 corners), an attribute byte, and three signed coordinate
// bytes per corner (in eighths, so corners meet and repeat often). Every
// finished soup must hold faces of at least three distinct vertices in
// range, and every mesh must stay consistent.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

#include "mesh/phPolygonSoupBuilder.h"

namespace {

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "phsoupbuilder: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const unsigned flags = data[0];
    size_t at = 1;
    phPolygonSoupDatabaseBuilder builder;
    builder.Begin();
    int faces = 0;
    while (at + 2 <= size && faces < 400) {
        int count = 1 + data[at] % 14;
        int attribute = data[at + 1] % 4;
        at += 2;
        std::vector<float> points;
        std::vector<int> indices;
        for (int i = 0; i < count && at + 3 <= size; i++, at += 3) {
            for (int k = 0; k < 3; k++) points.push_back(static_cast<int8_t>(data[at + k]) / 8.0f);
            indices.push_back(i);
        }
        int n = static_cast<int>(indices.size());
        if (n == 0) break;
        builder.AddMesh(points.data(), n, 12, 1, &n, indices.data(), &attribute, phGetIdentityMatrix());
        faces++;
    }
    builder.End((flags & 1) != 0);
    builder.DuplicateSingleFace();

    const int* counts = builder.faceVertexCount.GetData();
    const int* records = builder.faceVertexIndex.GetData();
    int total = 0;
    phPolyhedra mesh;
    mesh.BeginFace();
    for (int f = 0; f < builder.faceCount; f++) {
        const int* face = records + total + 1;
        const int n = counts[f] - 1;
        Require(n >= 3, "a face of fewer than three vertices");
        std::set<int> distinct(face, face + n);
        Require(static_cast<int>(distinct.size()) == n, "a vertex twice in a face");
        for (int v : distinct) Require(v >= 0 && v < builder.vertexCount, "a vertex index out of range");
        Require(records[total] >= 0 && records[total] < 4, "an attribute that was never given");
        total += counts[f];
        mesh.AddFace(n, face);
    }
    Require(total == builder.indexCount, "record lengths that do not add up");
    mesh.EndFace();
    Require(mesh.SanityCheck(), "the soup's faces make an inconsistent mesh");

    if ((flags & 2) && builder.faceCount > 0) {
        const float* pool = &builder.vertexPoints.GetData()->x;
        mesh.StitchOpenEdges(pool, 12, 0.01f);
        Require(mesh.SanityCheck(), "stitching broke the mesh");
        mesh.Triangulate(pool, 12, nullptr);
        Require(mesh.SanityCheck(), "triangulation broke the mesh");
        phPolyhedra copy(mesh);
        Require(copy.SanityCheck(), "the copy is inconsistent");
        copy.SimplifyByQuadricError(pool, 12, 0.05f);
        Require(copy.SanityCheck(), "simplification broke the mesh");
    }
    return 0;
}
