// Reading ".rkm" skinned meshes and ".rka" skeletal animations, and cloning
// a loaded mesh.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "game/SkinnedMesh.h"

// Both tables start empty and are refilled in place: a slot number stays valid across loads while
// the arrays behind it are replaced. A pointer into a slot's arrays must therefore not be kept
// over a load or a clone into that slot.
SkinnedMesh SkinnedMeshes[kSkinnedMeshSlots];
SkinnedAnimation SkinnedAnimations[kSkinnedAnimationSlots];

namespace {

// The buffer size includes the terminating zero, so a line yields at most 1023 characters.
constexpr int kLineSize = 1024;

// The nothrow form gives null when the array does not fit in memory, which callers test before
// storing a count. The trailing parentheses zero the elements, so entries that a short file never
// fills read as 0 rather than as leftover memory.
template <class T>
std::shared_ptr<T[]> SharedArray(long n) {
    return std::shared_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(n)]());
}

// Same zeroing and null result as SharedArray, for the posed arrays that must have a single owner
// because each mesh writes its own.
template <class T>
std::unique_ptr<T[]> OwnArray(long n) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(n)]());
}

// Reads one line of at most kLineSize - 1 characters; the rest of a longer
// line is dropped so that its tail is never taken for a line of its own.
bool ReadLine(FILE* f, char* line) {
    if (!std::fgets(line, kLineSize, f)) return false;
    const size_t n = std::strlen(line);
    // Only a full buffer without a line end has a tail to drop. If the newline was the last
    // character that fitted, draining would swallow the following line.
    if (n == kLineSize - 1 && line[n - 1] != '\n') {
        int c;
        while ((c = std::fgetc(f)) != EOF && c != '\n') {}
    }
    return true;
}

// The line without its line end, compared whole.
bool IsSection(const char* line, const char* word) {
    // Comparing whole keeps "Vertex" apart from "Vertex_Count 500": after the six matching letters
    // the rest must be nothing but line end characters. The files are opened in binary mode, so a
    // carriage return may still be there.
    const size_t n = std::strlen(word);
    if (std::strncmp(line, word, n) != 0) return false;
    const char* rest = line + n;
    while (*rest == '\r' || *rest == '\n') rest++;
    return *rest == 0;
}

// A prefix test only: "Matrix" also matches "MatrixRela ...", so callers must test the longer
// words first.
bool StartsWith(const char* line, const char* word) { return std::strncmp(line, word, std::strlen(word)) == 0; }

// The whole part of |v| as extents keep it; huge or undefined values stop at
// the largest int rather than overflow.
int WholeAbs(float v) {
    // The comparison is written negated so that a NaN enters the branch too; it is not above 0 and
    // gives 0, while an infinity gives 2147483647. Ordinary values are truncated: -3.7 gives 3.
    const double a = std::fabs(static_cast<double>(v));
    if (!(a < 2147483647.0)) return a > 0 ? 2147483647 : 0;
    return static_cast<int>(a);
}

// The diagonal of a 4 by 4 matrix stored in 16 elements lies at 0, 5, 10 and 15, the multiples of
// 5.
void SetIdentity(float* m) {
    for (int i = 0; i < 16; i++) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// Reads a keyword followed by sixteen numbers and returns 1 on success. The keyword becomes part
// of the scan format, so it must not contain a percent sign. The values go to a local array first:
// a line with fewer than sixteen leaves the matrix as it was instead of half overwritten.
int Read16(const char* line, const char* key, float* m) {
    char format[256];
    std::snprintf(format, sizeof format, "%s %%f %%f %%f %%f %%f %%f %%f %%f %%f %%f %%f %%f %%f %%f %%f %%f", key);
    float v[16];
    const int n = std::sscanf(line, format, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9],
                              &v[10], &v[11], &v[12], &v[13], &v[14], &v[15]);
    if (n != 16) return 0;
    std::memcpy(m, v, sizeof v);
    return 1;
}

// The part of the mesh file that ReadMesh is in. Counts lasts until a valid vertex count has sized
// the arrays, and Triangles until the first section heading. The bone part is tracked separately,
// since it is never left again.
enum class MeshSection { Counts, Triangles, Vertex, UV, Index };

// Allocates every array of the mesh for its vertex count; false (with the
// message of the array that failed) when memory runs out.
bool AllocateVertexArrays(SkinnedMesh& m, long n) {
    // Three floats per vertex for positions and normals, two for texture coordinates, one int for
    // the bone: 100 vertices take 300, 200 and 100 elements. ReadMesh sets vertexCount only after
    // this succeeds, so a failure leaves the count at 0 although some arrays may exist.
    m.vertices = SharedArray<float>(3 * n);
    m.skinnedVertices = OwnArray<float>(3 * n);
    if (!m.vertices || !m.skinnedVertices) {
        std::printf("*****\nMalloc ERROR mesh, VertPointer\n*****");
        return false;
    }
    if (!(m.normals = SharedArray<float>(3 * n))) {
        std::printf("*****\nMalloc ERROR mesh, Normals\n*****");
        return false;
    }
    if (!(m.finalNormals = OwnArray<float>(3 * n))) {
        std::printf("*****\nMalloc ERROR mesh, FinalNormalsPointer\n*****");
        return false;
    }
    if (!(m.vertexBones = SharedArray<int>(n))) {
        std::printf("*****\nMalloc ERROR mesh, bonePointer\n*****");
        return false;
    }
    if (!(m.uvs = SharedArray<float>(2 * n))) {
        std::printf("*****\nMalloc ERROR mesh, uvPointer\n*****");
        return false;
    }
    if (!(m.cellShadeUVs = OwnArray<float>(2 * n))) {
        std::printf("*****\nMalloc ERROR mesh, CellShadePointer\n*****");
        return false;
    }
    return true;
}

// Handles one line of the bone part. The caller keeps the current bone between calls: "Set_Bone"
// selects it and the lines after it fill that record. Bone 0 means none selected, so lines before
// the first "Set_Bone" or in a dropped block are ignored.
void ReadBoneLine(SkinnedMesh& m, const char* line, int& bone) {
    int b;
    if (std::sscanf(line, "Set_Bone %d", &b) == 1) {
        // A bone number the table has no record for drops its whole block.
        bone = (b >= 1 && b < kSkinnedBones) ? b : 0;
        if (bone) m.boneCount = static_cast<unsigned char>(b);
        return;
    }
    if (bone == 0) return;
    SkinnedBone& B = m.bones[bone];
    int parent;
    float length;
    char name[64];
    // The keywords, "Lenght" included, are matched as the files spell them, so correcting the
    // spelling here would stop the value from being read.
    if (std::sscanf(line, "Parent %d", &parent) == 1) {
        // Bones are posed in number order, so a parent must come before its
        // child; anything else is taken as a root.
        B.parent = static_cast<signed char>((parent >= 1 && parent < bone) ? parent : -1);
    } else if (std::sscanf(line, "Lenght %f", &length) == 1) {
        B.length = length;
    } else if (std::sscanf(line, "BoneName %63s", name) == 1) {
        std::memcpy(B.name, name, sizeof B.name);
    } else if (StartsWith(line, "MatrixInverse")) {
        // "Matrix" is a prefix of the other two keywords, so it is tested last. Tested first, it
        // would catch their lines, and Read16 would then fail on the letters after "Matrix" and
        // lose the values.
        Read16(line, "MatrixInverse", B.MatrixInverse);
    } else if (StartsWith(line, "MatrixRela")) {
        Read16(line, "MatrixRela", B.MatrixRela);
    } else if (StartsWith(line, "Matrix")) {
        Read16(line, "Matrix", B.Matrix);
    }
}

// Empties a slot before a load, so that a file that is missing or breaks off cannot leave the
// previous mesh's counts beside new arrays. The name and the playback fields are not touched.
void ResetMesh(SkinnedMesh& m) {
    m.extentXY = m.extentZ = 0;
    for (int i = 0; i < 3; i++) {
        m.scale[i] = 1;
        m.position[i] = m.rotation[i] = 0;
    }
    m.vertexCount = 0;
    m.triangleCount = 0;
    m.boneCount = 0;
    // The earlier load's arrays go; a clone that shares them keeps its own
    // references.
    m.vertices.reset();
    m.normals.reset();
    m.indices.reset();
    m.uvs.reset();
    m.vertexBones.reset();
    m.skinnedVertices.reset();
    m.finalNormals.reset();
    m.cellShadeUVs.reset();
    for (SkinnedBone& b : m.bones) {
        b = SkinnedBone();
        // A fresh record has all-zero matrices, which would collapse everything to a point.
        // Identity makes a bone whose matrix lines are absent from the file add no transformation.
        SetIdentity(b.Matrix);
        SetIdentity(b.MatrixRela);
        SetIdentity(b.MatrixInverse);
    }
}

// Reads the whole file line by line. Nothing but the name is taken until "Vertex_Count" has
// allocated the arrays; after that the headings choose how lines are read, and the vertex, UV and
// index sections may come in any order. An early return leaves closing the file to the caller.
void ReadMesh(SkinnedMesh& m, FILE* f) {
    char line[kLineSize];
    MeshSection section = MeshSection::Counts;
    bool bonePart = false;
    int bone = 0;
    long n = 0;  // the arrays' size, 0 until "Vertex_Count"
    // Each section has its own running count, so entries are matched by order: the fifth accepted
    // UV line belongs to the fifth accepted vertex line. A skipped line does not advance its
    // count.
    int vertices = 0, uvs = 0, triangles = 0;
    while (ReadLine(f, line)) {
        // Once "Bones" has been seen, every remaining line goes to the bone reader, so that part
        // has to be the last in the file.
        if (bonePart) {
            ReadBoneLine(m, line, bone);
            continue;
        }
        char name[30];
        if (std::sscanf(line, "SetName %29s", name) == 1) {
            std::memcpy(m.name, name, sizeof m.name);
            continue;
        }
        // While the count is unknown, headings are skipped as well. This guarantees that the
        // sections below find their arrays allocated and n set.
        if (section == MeshSection::Counts) {
            int count;
            if (std::sscanf(line, "Vertex_Count %d", &count) != 1) continue;
            if (count < 1 || count > kSkinnedMaxVertexCount) {
                std::printf("Skinned mesh %s: vertex count %d out of range\n", m.name, count);
                return;
            }
            if (!AllocateVertexArrays(m, count)) return;
            n = count;
            m.vertexCount = count;
            section = MeshSection::Triangles;
            continue;
        }
        if (IsSection(line, "Bones")) {
            bonePart = true;
        } else if (IsSection(line, "Vertex")) {
            section = MeshSection::Vertex;
        } else if (IsSection(line, "UV")) {
            section = MeshSection::UV;
        } else if (IsSection(line, "Index")) {
            section = MeshSection::Index;
        } else if (section == MeshSection::Triangles) {
            int count;
            // Only the first valid count is used. Allocating again would discard triangles and let
            // the count and the array disagree.
            if (std::sscanf(line, "Triangles_Count %d", &count) != 1 || m.indices) continue;
            if (count < 1 || count - 1 > kSkinnedMaxTriangles) {
                std::printf("Skinned mesh %s: triangle count %d out of range\n", m.name, count);
                continue;
            }
            // The file's number is one more than its triangles: 101 gives 100 triangles and an
            // array of 301 elements. A count of 1 gives no triangles but still an array, so a
            // later count line is ignored.
            if (!(m.indices = SharedArray<unsigned short>(3L * (count - 1) + 1))) {
                std::printf("*****\nMalloc ERROR mesh, indicePointer\n*****");
                return;
            }
            m.triangleCount = count - 1;
        } else if (section == MeshSection::Vertex) {
            float v[6];
            int b;
            if (std::sscanf(line, "%f %f %f %f %f %f %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &b) != 7) continue;
            // The bounds check stands before the writes because the file may hold more vertex
            // lines than it announced. Bone 0 is refused because files number their bones from 1.
            if (vertices >= n || b < 1 || b >= kSkinnedBones) continue;
            for (int k = 0; k < 3; k++) {
                m.vertices[3 * vertices + k] = v[k];
                m.normals[3 * vertices + k] = v[3 + k];
            }
            m.vertexBones[vertices] = b;
            vertices++;
            // The extents are the largest absolute coordinates, cut to whole numbers, and x and y
            // share one. A vertex at (-3.7, 2.1, 9.9) raises them to at least 3 and 9. They
            // measure positions in the bones' frames, not the posed mesh.
            m.extentXY = std::max(m.extentXY, WholeAbs(v[0]));
            m.extentXY = std::max(m.extentXY, WholeAbs(v[1]));
            m.extentZ = std::max(m.extentZ, WholeAbs(v[2]));
        } else if (section == MeshSection::UV) {
            float u, v;
            if (std::sscanf(line, "%f %f", &u, &v) != 2 || uvs >= n) continue;
            m.uvs[2 * uvs] = u;
            m.uvs[2 * uvs + 1] = v;
            uvs++;
        } else if (section == MeshSection::Index) {
            int a, b, c;
            // The triangle count is 0 until "Triangles_Count" has allocated the indices, so this
            // test also drops triangles that come before it.
            if (std::sscanf(line, "%d %d %d", &a, &b, &c) != 3 || triangles >= m.triangleCount) continue;
            // A triangle naming a vertex the mesh does not have is skipped.
            if (a < 1 || b < 1 || c < 1 || a > n || b > n || c > n) continue;
            // Files count vertices from 1, the arrays from 0. With the largest allowed mesh,
            // vertex 65536 becomes 65535, which just fits the 16-bit index.
            m.indices[3 * triangles] = static_cast<unsigned short>(a - 1);
            m.indices[3 * triangles + 1] = static_cast<unsigned short>(b - 1);
            m.indices[3 * triangles + 2] = static_cast<unsigned short>(c - 1);
            triangles++;
        }
    }
}

// The states follow the order of the lines in the file. Each waits for its own keyword and skips
// other lines, so a keyword that comes too early is not picked up later.
enum class AnimState { Name, Fps, Frames, Camera, Bones, Data };

// Walks the states in order, filling the slot as it goes rather than building a copy first. A file
// that stops early therefore leaves the fields it reached changed and the rest as they were.
void ReadAnimation(SkinnedAnimation& a, FILE* f) {
    char line[kLineSize];
    AnimState state = AnimState::Name;
    int frame = 0;  // -1 while a "SetFrame:" line named a frame the data has no room for
    while (ReadLine(f, line)) {
        switch (state) {
            case AnimState::Name: {
                char name[30];
                if (std::sscanf(line, "AnimationName %29s", name) != 1) break;
                std::memcpy(a.name, name, sizeof a.name);
                // A newly named animation starts without follower or blend partners, so links have
                // to be set after the load, not before it.
                a.follower = kNoAnimation;
                a.followerStart = 0;
                a.blendPartnerA = a.blendPartnerB = kNoAnimation;
                a.blend = 0;
                state = AnimState::Fps;
                break;
            }
            case AnimState::Fps: {
                int fps;
                if (std::sscanf(line, "FPS: %d", &fps) != 1) break;
                a.fps = static_cast<short>(fps);
                state = AnimState::Frames;
                break;
            }
            case AnimState::Frames: {
                float frames;
                if (std::sscanf(line, "Frames: %f", &frames) != 1) break;
                // The number is read as a float, so "30.0" is accepted. Writing the range test
                // negated also refuses NaN, whose conversion to an integer would be undefined.
                if (!(frames >= 0 && frames <= kSkinnedMaxFrames)) {
                    std::printf("Skeletal animation %s: frame count out of range\n", a.name);
                    return;
                }
                // The data is shaped by the frames: an earlier load's goes
                // with them, even when this file ends before its own.
                a.data.reset();
                a.boneCount = 0;
                a.frames = static_cast<short>(frames);
                state = AnimState::Camera;
                break;
            }
            case AnimState::Camera: {
                float c[12];
                if (std::sscanf(line, "SetCamera: %f %f %f %f %f %f %f %f %f %f %f %f", &c[0], &c[1], &c[2], &c[3],
                                &c[4], &c[5], &c[6], &c[7], &c[8], &c[9], &c[10], &c[11]) == 12) {
                    // Twelve numbers give four columns of three. The first three go to elements 0
                    // to 2 and the last three to the translation in 12 to 14; the fourth row is
                    // filled in as 0, 0, 0, 1.
                    for (int col = 0; col < 4; col++) {
                        for (int row = 0; row < 3; row++) a.camera[4 * col + row] = c[3 * col + row];
                        a.camera[4 * col + 3] = col == 3 ? 1.0f : 0.0f;
                    }
                    state = AnimState::Bones;
                    break;
                }
                // No camera (the ghost's scare has none, and nothing plays
                // one): the slot keeps the camera it had.
                if (!StartsWith(line, "BonesCount:")) break;
                state = AnimState::Bones;
            }
                [[fallthrough]];
            case AnimState::Bones: {
                float bones;
                if (std::sscanf(line, "BonesCount: %f", &bones) != 1) break;
                a.data.reset();
                a.boneCount = 0;
                if (!(bones >= 1 && bones < kSkinnedBones)) {
                    std::printf("Skeletal animation %s: bone count out of range\n", a.name);
                    return;
                }
                const int count = static_cast<int>(bones);
                // Frames run 0..frames: one more than the last frame number.
                if (!(a.data = OwnArray<float>(12L * count * (a.frames + 1)))) {
                    std::printf("*****\nMalloc ERROR mesh, Animation Data\n*****");
                    return;
                }
                a.boneCount = static_cast<short>(count);
                state = AnimState::Data;
                break;
            }
            case AnimState::Data: {
                float fr;
                if (std::sscanf(line, "SetFrame: %f", &fr) == 1) {
                    // The upper bound is inclusive because the data has frames + 1 frames. After a
                    // refused frame number, the bone lines are dropped until the next usable
                    // "SetFrame:", so they cannot overwrite another frame.
                    frame = (fr >= 0 && fr <= a.frames) ? static_cast<int>(fr) : -1;
                    break;
                }
                int i;
                float v[12];
                if (std::sscanf(line, "> %d %f %f %f %f %f %f %f %f %f %f %f %f", &i, &v[0], &v[1], &v[2], &v[3], &v[4],
                                &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11]) != 13)
                    break;
                if (frame < 0 || i < 0 || i >= a.boneCount) break;
                // Frames lie one after another, each holding all bones in order, and bones count
                // from 0 here. With 20 bones, bone 5 of frame 3 starts at 12 * (20 * 3 + 5) = 780.
                std::memcpy(&a.data[12L * (static_cast<long>(a.boneCount) * frame + i)], v, sizeof v);
                break;
            }
        }
    }
}

}  // namespace

void LoadSkinnedMesh(int slot, const char* name) {
    if (slot < 0 || slot >= kSkinnedMeshSlots || !name) return;
    SkinnedMesh& m = SkinnedMeshes[slot];
    // The slot is emptied before the file is looked for, so a failed load leaves an empty mesh,
    // not the old one.
    ResetMesh(m);
    static const char* const kPaths[] = {"./%s.rkm", "%s.rkm", "data/%s.rkm", "data/rigkit/%s.rkm"};
    FILE* f = nullptr;
    for (const char* pattern : kPaths) {
        char path[1024];
        // A path too long for the buffer is passed over, since its cut-off form could name a
        // different file.
        if (std::snprintf(path, sizeof path, pattern, name) >= static_cast<int>(sizeof path)) continue;
        if ((f = std::fopen(path, "rb"))) break;
    }
    if (!f) {
        std::printf("*****\nError loading Skined Mesh file %s\n*****\n", name);
        return;
    }
    ReadMesh(m, f);
    std::fclose(f);
}

// Unlike a mesh load, this touches the slot only once the file is open: a missing file leaves the
// earlier animation in place.
void LoadSkinnedAnimation(int slot, const char* name) {
    if (slot < 0 || slot >= kSkinnedAnimationSlots || !name) return;
    char path[1024];
    FILE* f = nullptr;
    if (std::snprintf(path, sizeof path, "data/rigkit/%s.rka", name) < static_cast<int>(sizeof path))
        f = std::fopen(path, "rb");
    if (!f) {
        std::printf("** ERRO CANT load Animation File: %s\n", name);
        return;
    }
    ReadAnimation(SkinnedAnimations[slot], f);
    std::fclose(f);
}

void CloneSkinnedMesh(int source, int target) {
    // Cloning a slot onto itself is refused because the posed arrays of the target are released
    // below.
    if (source < 0 || source >= kSkinnedMeshSlots || target < 0 || target >= kSkinnedMeshSlots || source == target)
        return;
    const SkinnedMesh& s = SkinnedMeshes[source];
    SkinnedMesh& t = SkinnedMeshes[target];
    char name[sizeof t.name];
    // The target number makes the name distinct: "hero" cloned into slot 3 becomes "hero_3".
    // Longer names are cut to 29 characters.
    std::snprintf(name, sizeof name, "%s_%i", s.name, target);
    std::memcpy(t.name, name, sizeof name);
    // These assignments copy references, not data. The arrays live until the last mesh holding
    // them is reloaded or overwritten, so either the source or the copy may go first.
    t.vertices = s.vertices;
    t.normals = s.normals;
    t.indices = s.indices;
    t.uvs = s.uvs;
    t.vertexBones = s.vertexBones;
    t.vertexCount = s.vertexCount;
    t.triangleCount = s.triangleCount;
    t.extentXY = s.extentXY;
    t.extentZ = s.extentZ;
    t.boneCount = s.boneCount;
    for (int i = 0; i < 3; i++) {
        t.position[i] = s.position[i];
        t.rotation[i] = s.rotation[i];
        t.scale[i] = s.scale[i];
    }
    const long n = s.vertexCount;
    t.skinnedVertices.reset();
    t.finalNormals.reset();
    t.cellShadeUVs.reset();
    bool ok = true;
    if (!(t.cellShadeUVs = OwnArray<float>(2 * n))) {
        std::printf("*****\nCLONE MESH: Malloc ERROR mesh, CellShadePointer\n*****");
        ok = false;
    } else if (!(t.skinnedVertices = OwnArray<float>(3 * n))) {
        std::printf("*****\nCLONE MESH: Malloc ERROR mesh, VertPointer\n*****");
        ok = false;
    } else if (!(t.finalNormals = OwnArray<float>(3 * n))) {
        std::printf("*****\nCLONE MESH: Malloc ERROR mesh, FinalNormalsPointer\n*****");
        ok = false;
    }
    if (!ok) {
        // Without its own arrays the copy can be neither posed nor drawn.
        t.vertexCount = 0;
        return;
    }
    // Record 0 is copied along with the numbered bones. Each record is copied by value, so posing
    // one mesh does not move the other.
    for (int b = 0; b <= s.boneCount && b < kSkinnedBones; b++) t.bones[b] = s.bones[b];
}
