// Reading a serialized double-plane BSP polygon soup from arbitrary bytes:
// a damaged stream must be refused (the soup left empty) and an accepted one
// must be safe to walk and must stream back to the same bytes. Past the end
// of the input the reader hands out zeros, as a caller's short stream would.
#include "collision/phDoublePlaneBSPPolygonSoup.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at;
};

void Read(void* context, void* buffer, size_t size) {
    Reader& r = *static_cast<Reader*>(context);
    size_t have = r.at < r.size ? (size < r.size - r.at ? size : r.size - r.at) : 0;
    if (have) std::memcpy(buffer, r.data + r.at, have);
    std::memset(static_cast<uint8_t*>(buffer) + have, 0, size - have);
    r.at += size;
}

void Write(void* context, const void* buffer, size_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + size);
}

// Reads every vertex the walk hands out (the sanitizers see a bad index).
phIntersectStatus CountFace(void* context, const float* vertices, int, const int* indices, int count) {
    float& sum = *static_cast<float*>(context);
    for (int i = 0; i < count; i++) sum += vertices[3 * indices[i]];
    return phContinueSearch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Streams that announce far more than they carry only make the fuzzer
    // slow (the reader pads them with zeros); the checks are the same.
    if (size >= 12) {
        int32_t counts[3];
        std::memcpy(counts, data, sizeof counts);
        long long announced = 12LL * counts[0] + 4LL * counts[1] + 20LL * counts[2];
        if (announced > static_cast<long long>(size) + (1 << 16)) return 0;
    }
    phDoublePlaneBSPPolygonSoup soup;
    Reader reader{data, size, 0};
    bool taken = soup.Read(Read, &reader);
    if (!taken) {
        if (!soup.IsEmpty() || soup.GetVertexCount() || soup.GetIndexCount()) __builtin_trap();
        return 0;
    }
    float sum = 0.0f;
    phVector lo(-1e30f, -1e30f, -1e30f, 1), hi(1e30f, 1e30f, 1e30f, 1);
    soup.ForAllSectors(lo, hi, CountFace, &sum);
    soup.ForAllSectorsRayHit(lo, hi, CountFace, &sum);
    std::vector<uint8_t> out;
    soup.Serialize(Write, &out);
    if (out.size() > size) {
        // Only zeros may have been read past the end.
        for (size_t i = size; i < out.size(); i++)
            if (out[i] != 0) __builtin_trap();
    }
    // The stream holds the node count twice; the second is ignored.
    for (size_t i = 0; i < out.size() && i < size; i++)
        if (out[i] != data[i] && !(i >= 12 && i < 16)) __builtin_trap();
    return 0;
}
