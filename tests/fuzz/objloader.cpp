// The OBJ loader over arbitrary bytes, without a display or a physics world:
// the first byte chooses the course slot (bit 0) and hull-point collection
// (bit 1), the rest is the file. Every collision face handed out is read in
// full, so a vertex array read past its end shows up under the sanitizers.
#include <cstdint>
#include <cstdio>

#include "game/Hole.h"
#include "game/HoleLoading.h"
#include "game/ObjLoader.h"

namespace {

void NoTexture(TextureRecord*, const char*, int) {}
void NoItem(int, float, float, float, float) {}
void NoBuild(const DynCollision*) {}
void NoEnd(const DynCollision*, int) {}

volatile float gSink;
void ReadFace(const DynCollision*, int count, const float* vertices, int stride, int attribute) {
    float sum = static_cast<float>(attribute);
    for (int i = 0; i < count * stride / static_cast<int>(sizeof(float)); i++) sum += vertices[i];
    gSink = sum;
}

int gTree;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* quiet = std::freopen("/dev/null", "w", stdout);  // the loader's messages
    (void)quiet;
    if (size < 1) return 0;
    gObjLoaderHooks = {NoTexture, nullptr, NoItem, NoBuild, ReadFace, NoEnd};
    HoleCollision = reinterpret_cast<DynCollision*>(&gTree);
    DisplayListCount = 0;
    const int slot = (data[0] & 1) ? 1 : 2;
    HullPointCollect = (data[0] & 2) ? 1 : 0;
    HullPointCount = 0;
    FILE* f = size > 1 ? fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "r") : nullptr;
    if (!f) return 0;
    LoadObjFrom(slot, f, "fuzz.obj", "", 0.25f, 0);
    std::fclose(f);
    HullPointCollect = 0;
    return 0;
}
