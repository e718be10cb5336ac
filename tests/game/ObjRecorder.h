// A recording fake of the OBJ loader's outside calls (textures, display
// lists, placed items and the tree collision), so that loading runs without
// a display or a physics world and tests see every call in order.
#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "game/Hole.h"
#include "game/HoleLoading.h"
#include "game/ObjLoader.h"
#include "render/DrawingHooks.h"

namespace objtest {

struct CollisionFace {
    int vertexCount;
    int stride;
    int attribute;
    std::vector<float> vertices;  // as passed, stride floats apart
};

struct PlacedItem {
    int kind;
    float x, y, z, heading;
};

struct TextureCall {
    std::string path;
    int mode;
};

// The triangles of a group as they were when its display list was asked for.
struct CompiledGroup {
    int group;
    std::vector<ObjFace> faces;
    std::vector<std::vector<float>> normals;  // the vertex normal sent with each corner, 3 per face
};

struct Recorder {
    std::vector<std::string> treeCalls;  // "begin", "face", "end" in order
    std::vector<CollisionFace> faces;
    std::vector<PlacedItem> items;
    std::vector<TextureCall> textures;
    std::vector<CompiledGroup> compiled;
    std::map<std::string, unsigned> textureNames;  // names the fake loader hands out
};

inline Recorder& Rec() {
    static Recorder r;
    return r;
}

inline void FakeLoadTexture(TextureRecord* record, const char* path, int mode) {
    Rec().textures.push_back({path, mode});
    auto it = Rec().textureNames.find(path);
    if (it != Rec().textureNames.end()) record->id = it->second;
}
inline void FakeCompile(int group) {
    CompiledGroup c{group, {}, {}};
    for (int i = 1; i <= GroupTable[group].FaceCount; i++) {
        const ObjFace& f = ObjFaces[i];
        c.faces.push_back(f);
        for (int index : {f.Index1, f.Index2, f.Index3})
            c.normals.emplace_back(ObjVertexNormals[index], ObjVertexNormals[index] + 3);
    }
    Rec().compiled.push_back(c);
}
inline void FakePlaceItem(int kind, float x, float y, float z, float heading) {
    Rec().items.push_back({kind, x, y, z, heading});
}
inline void FakeBegin(const DynCollision*) { Rec().treeCalls.push_back("begin"); }
inline void FakeAddFace(const DynCollision*, int count, const float* v, int stride, int attribute) {
    Rec().treeCalls.push_back("face");
    Rec().faces.push_back(
        {count, stride, attribute, std::vector<float>(v, v + count * stride / static_cast<int>(sizeof(float)))});
}
inline void FakeEnd(const DynCollision*, int optimize) {
    Rec().treeCalls.push_back(optimize ? "end optimised" : "end");
}

const ObjLoaderHooks kRecordingHooks = {FakeLoadTexture, FakeCompile, FakePlaceItem, FakeBegin, FakeAddFace, FakeEnd};

// Stands for the hole's tree collision: only its address is used.
inline DynCollision* FakeTree() {
    static int tree;
    return reinterpret_cast<DynCollision*>(&tree);
}

// Loads OBJ text into the slot from memory.
inline void LoadText(int slot, const std::string& text, const char* override = "", float scale = 1, int mode = 0,
                     const char* name = "test.obj") {
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    LoadObjFrom(slot, f, name, override, scale, mode);
    if (f) std::fclose(f);
}

// Starts every test from empty tables with the recording hooks in place.
inline void ResetLoader() {
    Rec() = Recorder{};
    gObjLoaderHooks = kRecordingHooks;
    HoleCollision = FakeTree();
    DisplayListCount = 0;
    HiCamera = 0;
    CylinderTexCoordMode = 0;
    HullPointCollect = 0;
    HullPointCount = 0;
    TreeBlobCount = 0;
    SortedGroupCount = 0;
    ObjectTable[1] = ObjectSlot{};
}

// The generated holes of every theme ("holeN.obj" under the build's
// data/objects/themeN), empty when the demo data was not built.
inline std::vector<std::filesystem::path> GeneratedHoles() {
    namespace fs = std::filesystem;
    std::vector<fs::path> holes;
    const fs::path objects = fs::path(ZIBRO_BUILD_DIR) / "data" / "objects";
    for (int theme = 0; theme <= 5; theme++) {
        const fs::path folder = objects / ("theme" + std::to_string(theme));
        if (!fs::is_directory(folder)) continue;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().rfind("hole", 0) == 0 && entry.path().extension() == ".obj")
                holes.push_back(entry.path());
    }
    return holes;
}

inline void RestoreLoader() {
    gObjLoaderHooks = kGameObjLoaderHooks;
    HoleCollision = nullptr;
}

}  // namespace objtest
