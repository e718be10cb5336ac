// The skinned-mesh and skeletal-animation loaders read from any bytes. The
// input up to its first NUL byte is written as a mesh file, the rest as an
// animation file (the whole input as both when there is no NUL); both are
// loaded, cloned, played and posed. Nothing may be read or written out of
// bounds, and what is loaded must keep the tables' invariants.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "game/SkinnedMesh.h"
#include "support/TempDir.h"

namespace {

// One folder with data/rigkit/ for the whole run. The loaders look for
// their files from the working folder, which is that folder only while an
// input runs: the fuzzer's own paths may be relative.
class InFolder {
public:
    InFolder() {
        static const TempDir dir("zibro-fuzz-rigkit");
        static const bool made = [] {
            std::error_code ec;
            std::filesystem::create_directories(dir.path() + "/data/rigkit", ec);
            return !ec;
        }();
        if (!made || !getcwd(previous_, sizeof previous_) || chdir(dir.path().c_str()) != 0) std::abort();
    }
    ~InFolder() {
        if (chdir(previous_) != 0) std::abort();
    }

private:
    char previous_[4096];
};

void Write(const char* path, const uint8_t* data, size_t size) {
    if (FILE* f = std::fopen(path, "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

void Check(const SkinnedMesh& m) {
    if (m.vertexCount < 0 || m.vertexCount > kSkinnedMaxVertexCount) std::abort();
    if (m.boneCount >= kSkinnedBones) std::abort();
    if (std::memchr(m.name, 0, sizeof m.name) == nullptr) std::abort();
    for (int t = 0; t < 3 * m.triangleCount; t++)
        if (m.indices[t] >= m.vertexCount) std::abort();
    for (int i = 0; i + 1 < m.vertexCount; i++)
        if (m.vertexBones[i] < 0 || m.vertexBones[i] >= kSkinnedBones) std::abort();
    for (int b = 1; b < kSkinnedBones; b++)
        if (m.bones[b].parent != -1 && (m.bones[b].parent < 1 || m.bones[b].parent >= b)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InFolder folder;
    const uint8_t* nul = size ? static_cast<const uint8_t*>(std::memchr(data, 0, size)) : nullptr;
    const size_t meshSize = nul ? static_cast<size_t>(nul - data) : size;
    Write("data/rigkit/fuzz.rkm", data, meshSize);
    if (nul)
        Write("data/rigkit/fuzz.rka", nul + 1, size - meshSize - 1);
    else
        Write("data/rigkit/fuzz.rka", data, size);

    std::fflush(stdout);
    LoadSkinnedMesh(1, "fuzz");
    LoadSkinnedAnimation(1, "fuzz");
    LoadSkinnedAnimation(2, "fuzz");
    Check(SkinnedMeshes[1]);
    CloneSkinnedMesh(1, 2);
    Check(SkinnedMeshes[2]);
    LinkSkinnedAnimation(1, 2, 3);
    PlaySkinnedAnimation(1, 1, 0);
    PlaySkinnedAnimation(2, 2, 0);
    SetSkinnedAnimationPercent(2, 50);
    SetSkinnedBlendPartners(1, 2, 2);
    SetSkinnedBlend(1, 0.5f);
    for (int u = 0; u < 8; u++) {
        UpdateSkinnedMesh(1, 1);
        UpdateSkinnedMesh(2, 0);
    }
    const SkinnedAnimation& a = SkinnedAnimations[1];
    if ((a.data != nullptr) != (a.boneCount > 0) || a.frames < 0) std::abort();
    return 0;
}
