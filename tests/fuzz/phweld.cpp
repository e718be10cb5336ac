// Vertex welding on arbitrary vertex data (a course mesh read from a file can
// hold anything: repeated points, values that are not numbers, huge or tiny
// coordinates). Every input vertex must map to a unique vertex that matches
// it, and the unique count must stay within the input.
//
// Input: four bytes of parameters (stride, bytes compared with tolerance,
// bytes compared exactly, tolerance), a mode byte, then raw vertex bytes. In
// the large mode the vertices are repeated, shifted per copy, beyond the
// size at which the weld splits its work. In the threaded mode (repeated
// beyond the size at which it cuts pieces for other threads) the weld is
// done a second time with a helper thread and must give the same indices
// and unique vertices.
#include "core/phWeld.h"
#include "core/phBuildThreads.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

bool Matches(const float* input, const float* unique, int floats, int exactBytes, float tolerance) {
    float tol = tolerance + 0.0001f;
    for (int k = 0; k < floats; k++) {
        bool near = std::fabs(input[k] - unique[k]) < tol;
        if (!near && std::memcmp(&input[k], &unique[k], 4) != 0) return false;
    }
    return std::memcmp(input + floats, unique + floats, static_cast<std::size_t>(exactBytes)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    static const int kStrides[4] = {12, 16, 20, 32};
    static const float kTolerances[8] = {0.001f, 0.0f, 0.01f, 1.0f, 1e-6f, -1.0f, 1e30f, NAN};
    const int stride = kStrides[data[0] & 3];
    const int toleranceBytes = 4 * (data[1] % 9);
    const int exactBytes = 4 * (data[2] % 5);
    const float tolerance = kTolerances[data[3] & 7];
    const bool large = (data[4] & 1) != 0;
    const bool threaded = (data[4] & 2) != 0;
    data += 5;
    size -= 5;

    const int base = static_cast<int>(size / static_cast<size_t>(stride));
    if (base < 1) return 0;
    const int count = large ? 98305 + base : (threaded ? 12289 + base : base);
    std::vector<float> vertices(static_cast<size_t>(count) * static_cast<size_t>(stride / 4));
    char* out = reinterpret_cast<char*>(vertices.data());
    for (int i = 0; i < count; i++) {
        std::memcpy(out + static_cast<size_t>(i) * stride, data + static_cast<size_t>(i % base) * stride,
                    static_cast<size_t>(stride));
        if (large || threaded) {
            float* p = reinterpret_cast<float*>(out + static_cast<size_t>(i) * stride);
            p[0] += static_cast<float>(i / base) * 0.37f;
        }
    }
    const std::vector<float> input(vertices);
    std::vector<int> index(static_cast<size_t>(count), -1);

    if (threaded) {
        std::vector<int> plainIndex(static_cast<size_t>(count)), plainRepresentative(static_cast<size_t>(count));
        std::vector<int> pieceIndex(static_cast<size_t>(count)), pieceRepresentative(static_cast<size_t>(count));
        const int plain = phWeldVertexList(vertices.data(), stride, toleranceBytes, exactBytes, count,
                                           plainIndex.data(), tolerance, plainRepresentative.data());
        phSharedJobs helpers;
        helpers.SetThreads(2);
        std::thread helper([&helpers] { helpers.Help(); });
        const int pieces = phWeldVertexList(vertices.data(), stride, toleranceBytes, exactBytes, count,
                                            pieceIndex.data(), tolerance, pieceRepresentative.data(), &helpers);
        helper.join();
        if (pieces != plain) __builtin_trap();
        if (plain > 0 &&
            (pieceIndex != plainIndex || std::memcmp(pieceRepresentative.data(), plainRepresentative.data(),
                                                     sizeof(int) * static_cast<size_t>(plain)) != 0))
            __builtin_trap();
    }

    int unique =
        phVertexListToIndexList(vertices.data(), stride, toleranceBytes, exactBytes, count, index.data(), tolerance);
    bool valid = stride >= toleranceBytes + exactBytes && toleranceBytes + exactBytes >= 12;
    if (!valid) {
        if (unique != 0 || std::memcmp(vertices.data(), input.data(), input.size() * sizeof(float)) != 0)
            __builtin_trap();
        return 0;
    }
    if (unique < 1 || unique > count) __builtin_trap();
    const char* in = reinterpret_cast<const char*>(input.data());
    for (int i = 0; i < count; i++) {
        int u = index[static_cast<size_t>(i)];
        if (u < 0 || u >= unique) __builtin_trap();
        const float* original = reinterpret_cast<const float*>(in + static_cast<size_t>(i) * stride);
        const float* welded = reinterpret_cast<const float*>(out + static_cast<size_t>(u) * stride);
        if (!Matches(original, welded, toleranceBytes / 4, exactBytes, tolerance)) __builtin_trap();
    }
    return 0;
}
