// The game's own skinned meshes and skeletal animations: the two file
// formats with their off-by-one counts, hostile files, clones, the
// animation chain, the eased pose and one-bone skinning down a hierarchy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <GL/gl.h>
#include <GL/glu.h>

#include "GlWindow.h"
#include "HoleScene.h"
#include "render/PlayView.h"
#include "render/SkinnedMeshDraw.h"
#include "render/Texture.h"
#include "support/TempDir.h"

namespace {

void Write(const std::string& path, const std::string& text) {
    // An output stream does not create folders, so the missing ones are made first.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary: it is flushed and closed at the end of this statement, so a
    // loader called next reads the whole text. A file already at the path is replaced.
    std::ofstream(path, std::ios::binary) << text;
}

// A folder with data/rigkit/, made the working folder for the test.
class SkinnedFiles : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        std::filesystem::create_directories(dir_ / "data/rigkit");
        // The loaders are given bare names and look for them relative to the working folder, so
        // the files must be written below the folder entered here.
        at_ = std::make_unique<gltest::WorkingFolder>(dir_.path());
        ASSERT_TRUE(at_->ok());
        // Animation slots are cleared before each test, mesh slots only once for the suite. A mesh
        // loaded by one test is therefore still in its slot when the next one starts, and a test
        // must load the slots it relies on.
        for (SkinnedAnimation& a : SkinnedAnimations) a = SkinnedAnimation();
    }
    void TearDown() override { at_.reset(); }
    static void SetUpTestSuite() {
        // Every slot starts empty.
        for (SkinnedMesh& m : SkinnedMeshes) m = SkinnedMesh();
    }
    // Loads quietly; returns what the loader printed.
    std::string LoadMesh(int slot, const std::string& name, const std::string& text) {
        Write(dir_ / ("data/rigkit/" + name + ".rkm"), text);
        // The capture starts after the file is written and ends right after the load, so the
        // returned text is the loader's alone. An empty string means that it had nothing to
        // report.
        testing::internal::CaptureStdout();
        LoadSkinnedMesh(slot, name.c_str());
        return testing::internal::GetCapturedStdout();
    }
    std::string LoadAnimation(int slot, const std::string& name, const std::string& text) {
        Write(dir_ / ("data/rigkit/" + name + ".rka"), text);
        testing::internal::CaptureStdout();
        LoadSkinnedAnimation(slot, name.c_str());
        return testing::internal::GetCapturedStdout();
    }
    TempDir dir_{"zibro-rigkit"};
    // Declared after dir_ and so destroyed before it: the working folder guard is gone before the
    // folder itself is, even if TearDown were not reached.
    std::unique_ptr<gltest::WorkingFolder> at_;
};

// Gives one matrix line of a mesh file: the key, then 16 values column by column, an unturned
// frame with its translation in elements 12 to 14. The buffer bounds the line at 255 characters.
std::string Translation(const char* key, float x, float y, float z) {
    char line[256];
    std::snprintf(line, sizeof line, "%s 1 0 0 0 0 1 0 0 0 0 1 0 %g %g %g 1\n", key, x, y, z);
    return line;
}

// Two bones in a chain: the root at (0, 10, 0), the child 5 along x from it.
// Three vertices (the count says four): two on the root, one on the child.
const std::string kTwoBones =
    "Vertex_Count 4\n"
    "SetName arm\n"
    "Triangles_Count 2\n"
    "Vertex\n"
    "1.5 -2.25 0 0 1 0 1\n"
    "-3.75 0.5 7.9 0 0 1 1\n"
    "2 0 0 1 0 0 2\n"
    "UV\n"
    "0 0\n"
    "1 0\n"
    "0.5 1\n"
    "Index\n"
    "1 2 3\n"
    "Bones\n"
    "Set_Bone 1\n"
    "Parent -1\n"
    "Lenght 5.7\n"
    "BoneName shoulder\n" +
    Translation("Matrix", 0, 10, 0) + Translation("MatrixInverse", 0, -10, 0) + Translation("MatrixRela", 0, 10, 0) +
    "Set_Bone 2\n"
    "Parent 1\n"
    "Lenght 3\n"
    "BoneName hand\n" +
    Translation("Matrix", 5, 10, 0) + Translation("MatrixInverse", -5, -10, 0) + Translation("MatrixRela", 5, 0, 0);

TEST_F(SkinnedFiles, MeshFileParsesToItsCountsExtentsBonesAndIndexes) {
    EXPECT_EQ(LoadMesh(3, "arm", kTwoBones), "");
    const SkinnedMesh& m = SkinnedMeshes[3];
    // The two counts are treated differently. The vertex count is stored as written, one more than
    // the three vertices listed, while the triangle count is stored less one, so 2 becomes 1.
    EXPECT_EQ(m.vertexCount, 4);
    EXPECT_EQ(m.triangleCount, 1);
    EXPECT_STREQ(m.name, "arm");
    EXPECT_EQ(m.extentXY, 3);  // whole part of |-3.75|, over |y| up to 2.25
    EXPECT_EQ(m.extentZ, 7);
    // Element 3 is the x of the second vertex. A vertex line holds position, normal and bone
    // number, so the third line, 2 0 0 1 0 0 2, gives normals[6] = 1, normals[8] = 0 and
    // vertexBones[2] = 2.
    EXPECT_FLOAT_EQ(m.vertices[3], -3.75f);
    EXPECT_FLOAT_EQ(m.normals[8], 0);
    EXPECT_FLOAT_EQ(m.normals[6], 1);
    EXPECT_EQ(m.vertexBones[2], 2);
    // The v of the third pair, 0.5 1, is kept as read and not turned over.
    EXPECT_FLOAT_EQ(m.uvs[5], 1);
    EXPECT_EQ(m.indices[0], 0);
    EXPECT_EQ(m.indices[2], 2);
    EXPECT_EQ(m.boneCount, 2);
    // Bones keep the file's numbers, so the first one is in entry 1 and not 0. A parent of -1
    // marks a root.
    EXPECT_EQ(m.bones[1].parent, -1);
    EXPECT_EQ(m.bones[2].parent, 1);
    EXPECT_STREQ(m.bones[2].name, "hand");
    EXPECT_FLOAT_EQ(m.bones[1].length, 5.7f);
    // MatrixRela places the child from its parent, 5 along x with no height of its own. Matrix
    // holds its place in the model, (5, 10, 0), and MatrixInverse undoes that, hence the -5.
    EXPECT_FLOAT_EQ(m.bones[2].MatrixRela[12], 5);
    EXPECT_FLOAT_EQ(m.bones[2].MatrixInverse[12], -5);
    EXPECT_FLOAT_EQ(m.bones[2].Matrix[13], 10);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(m.scale[i], 1);
        EXPECT_EQ(m.position[i], 0);
    }
}

TEST_F(SkinnedFiles, MeshIsLookedForInFourPlacesInOrder) {
    // Only under data/rigkit: found after three failed opens.
    EXPECT_EQ(LoadMesh(1, "arm", kTwoBones), "");
    // The three files of this name carry the counts 4, 9 and 7, so the count tells which of them
    // was opened.
    EXPECT_EQ(SkinnedMeshes[1].vertexCount, 4);
    // An earlier place wins.
    Write(dir_ / "data/arm.rkm", "Vertex_Count 9\n");
    // The loader is called directly here because LoadMesh would write the file under data/rigkit
    // once more. What it prints about so short a file is dropped.
    testing::internal::CaptureStdout();
    LoadSkinnedMesh(1, "arm");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(SkinnedMeshes[1].vertexCount, 9);
    Write(dir_ / "arm.rkm", "Vertex_Count 7\n");
    testing::internal::CaptureStdout();
    LoadSkinnedMesh(1, "arm");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(SkinnedMeshes[1].vertexCount, 7);
    // Missing everywhere: the message, and the slot is empty.
    testing::internal::CaptureStdout();
    LoadSkinnedMesh(1, "gone");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "*****\nError loading Skined Mesh file gone\n*****\n");
    // A failed load empties the slot: the 7 of the mesh loaded before must not remain.
    EXPECT_EQ(SkinnedMeshes[1].vertexCount, 0);
}

// The frame count is cut to its whole part, so 2.7 gives 2. Frames run from 0 to that number,
// which makes three key frames.
const std::string kAnimationHead = "AnimationName wave\nFPS: 25\nFrames: 2.7\n";

TEST_F(SkinnedFiles, AnimationFileWithAndWithoutCamera) {
    const std::string withCamera = kAnimationHead +
                                   "SetCamera: 1 2 3 4 5 6 7 8 9 10 11 12\n"
                                   "BonesCount: 2\n"
                                   "> 1 1 0 0 0 1 0 0 0 1 9 8 7\n"  // frame 0 before any SetFrame
                                   "SetFrame: 2\n"
                                   "> 0 1 0 0 0 1 0 0 0 1 4 5 6\n";
    EXPECT_EQ(LoadAnimation(2, "wave", withCamera), "");
    SkinnedAnimation& a = SkinnedAnimations[2];
    EXPECT_STREQ(a.name, "wave");
    EXPECT_EQ(a.fps, 25);
    EXPECT_EQ(a.frames, 2);
    EXPECT_EQ(a.boneCount, 2);
    // The file gives the camera as four groups of three values. Each group fills a column and the
    // fourth row is completed with 0, 0, 0, 1, so 10 11 12 ends up as the position in elements 12
    // to 14.
    const float camera[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1};
    for (int i = 0; i < 16; i++) EXPECT_EQ(a.camera[i], camera[i]) << i;
    // Keys are 12 floats each, nine for the rotation and three for the translation, stored bone
    // after bone within frame after frame. The start is 12 * (frame * boneCount + bone): frame 2,
    // bone 0 of two bones starts at 48 and has its z at 59. Bones count from 0 here, unlike in the
    // mesh.
    EXPECT_FLOAT_EQ(a.data[12 * 1 + 9], 9);             // frame 0, bone 1
    EXPECT_FLOAT_EQ(a.data[12 * (2 * 2 + 0) + 11], 6);  // frame 2, bone 0
    // Loading links nothing: a follower or a blend partner has to be set afterwards.
    EXPECT_EQ(a.follower, kNoAnimation);
    EXPECT_EQ(a.blendPartnerA, kNoAnimation);

    // Without a camera: silently, and the camera the slot had stays.
    const std::string noCamera = kAnimationHead + "BonesCount: 1\nSetFrame: 1\n> 0 1 0 0 0 1 0 0 0 1 1 2 3\n";
    EXPECT_EQ(LoadAnimation(2, "scare", noCamera), "");
    for (int i = 0; i < 16; i++) EXPECT_EQ(a.camera[i], camera[i]) << i;
    EXPECT_EQ(a.boneCount, 1);
    EXPECT_FLOAT_EQ(a.data[12 * 1 + 10], 2);

    // Despite its name this file is written, with no text in it. It can be opened, so no message
    // appears, while the load of a name without a file prints one.
    EXPECT_EQ(LoadAnimation(3, "missing-not-written", ""), "");
    testing::internal::CaptureStdout();
    LoadSkinnedAnimation(3, "gone");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "** ERRO CANT load Animation File: gone\n");
}

TEST_F(SkinnedFiles, ClonesShareTheFileArraysAndOwnTheirPose) {
    LoadMesh(1, "arm", kTwoBones);
    // Moved before the copy is made, to show that a clone takes over the placement the source has
    // at that moment.
    SkinnedMeshes[1].position[1] = 3;
    CloneSkinnedMesh(1, 2);
    const SkinnedMesh &s = SkinnedMeshes[1], &c = SkinnedMeshes[2];
    // The clone's name is the source's with an underscore and the clone's slot number.
    EXPECT_STREQ(c.name, "arm_2");
    // Equal addresses prove sharing. What the file gave is held in common, while the arrays that
    // posing writes must differ, or moving one mesh would overwrite the other's result.
    EXPECT_EQ(c.vertices.get(), s.vertices.get());
    EXPECT_EQ(c.indices.get(), s.indices.get());
    EXPECT_EQ(c.uvs.get(), s.uvs.get());
    EXPECT_EQ(c.vertexBones.get(), s.vertexBones.get());
    EXPECT_NE(c.skinnedVertices.get(), s.skinnedVertices.get());
    EXPECT_NE(c.finalNormals.get(), s.finalNormals.get());
    EXPECT_EQ(c.vertexCount, 4);
    EXPECT_EQ(c.boneCount, 2);
    EXPECT_EQ(c.position[1], 3);
    EXPECT_STREQ(c.bones[2].name, "hand");
    // Each plays on its own.
    LoadAnimation(1, "wave", kAnimationHead + "BonesCount: 2\n");
    PlaySkinnedAnimation(1, 1, 0);
    UpdateSkinnedMesh(1, 0);
    UpdateSkinnedMesh(1, 0);
    // The source has been started and updated twice, and the clone's own playing state has not
    // followed.
    EXPECT_EQ(SkinnedMeshes[2].playing, 0);
    // Loading the source again leaves the clone its arrays.
    const float first = c.vertices[0];
    // The reload gives slot 1 new arrays. The old ones live on as long as the clone holds its
    // share, so c still reads the first mesh through its reference to slot 2.
    LoadMesh(1, "other", "Vertex_Count 2\nTriangles_Count 1\nVertex\n9 9 9 0 1 0 1\n");
    EXPECT_EQ(SkinnedMeshes[1].vertices[0], 9);
    EXPECT_EQ(c.vertices[0], first);
    // Posing reads the shared arrays again, now that the clone is their last owner.
    UpdateSkinnedMesh(2, 0);
    // A long name is cut to the field.
    LoadMesh(4, "long", "Vertex_Count 2\nSetName " + std::string(40, 'n') + "\n");
    CloneSkinnedMesh(4, 12);
    // Forty letters and the suffix are more than the field holds, so the name fills it up to the
    // terminating zero.
    EXPECT_EQ(std::strlen(SkinnedMeshes[12].name), sizeof SkinnedMeshes[12].name - 1);
}

// Files that lie about their contents never read or write outside the
// tables; what does not fit is skipped.
TEST_F(SkinnedFiles, HostileMeshFilesStayInBounds) {
    const struct {
        const char* name;
        std::string text;
        // The counts expected after the load. A triangle count is again one below the file's, and
        // a count out of range gives 0 instead of being cut to the limit. In the row with bones
        // past 59 the 3 is the number of the last Set_Bone accepted, not how many there were: bone
        // 59 was accepted before it.
        int vertexCount, triangleCount, boneCount;
    } cases[] = {
        {"more vertex, uv and index lines than counted",
         "Vertex_Count 2\nTriangles_Count 2\nVertex\n1 1 1 0 1 0 1\n2 2 2 0 1 0 1\n3 3 3 0 1 0 1\n"
         "UV\n0 0\n1 1\n2 2\nIndex\n1 2 2\n2 1 1\n1 1 1\n",
         2, 1, 0},
        {"counts of zero and below", "Vertex_Count 0\nTriangles_Count -4\nVertex\n1 1 1 0 1 0 1\n", 0, 0, 0},
        {"vertex count past 16-bit indexes", "Vertex_Count 70000\n", 0, 0, 0},
        {"triangle count too large", "Vertex_Count 3\nTriangles_Count 2000000000\nIndex\n1 2 3\n", 3, 0, 0},
        {"indexes past the vertices", "Vertex_Count 3\nTriangles_Count 3\nIndex\n1 2 4\n0 1 2\n1 2 3\n", 3, 2, 0},
        {"bone numbers past 59 and a vertex on bone 60",
         "Vertex_Count 3\nVertex\n1 1 1 0 1 0 60\n1 1 1 0 1 0 0\nBones\nSet_Bone 60\nParent -1\nSet_Bone 200\n"
         "Set_Bone 59\nParent 70\nSet_Bone 3\nParent 3\n",
         3, 0, 3},
        {"long names",
         "Vertex_Count 3\nSetName " + std::string(500, 'x') + "\nBones\nSet_Bone 1\nBoneName " + std::string(500, 'b') +
             "\n",
         3, 0, 1},
        {"a line longer than the reader's buffer",
         "Vertex_Count 3\n" + std::string(3000, '7') + " Vertex_Count 9\nTriangles_Count 2\n", 3, 1, 0},
        {"truncated mid-line", "Vertex_Count 5\nTriangles_Count 3\nVertex\n1 2 3 0 1", 5, 2, 0},
        {"matrices with too few values", "Vertex_Count 2\nBones\nSet_Bone 1\nMatrix 1 2 3\nMatrixRela\n", 2, 0, 1},
        {"sections before the counts", "Vertex\n1 1 1 0 1 0 1\nIndex\n1 1 1\nVertex_Count 2\n", 2, 0, 0},
    };
    for (const auto& c : cases) {
        LoadMesh(5, "hostile", c.text);
        const SkinnedMesh& m = SkinnedMeshes[5];
        EXPECT_EQ(m.vertexCount, c.vertexCount) << c.name;
        EXPECT_EQ(m.triangleCount, c.triangleCount) << c.name;
        EXPECT_EQ(m.boneCount, c.boneCount) << c.name;
        EXPECT_LT(std::strlen(m.name), sizeof m.name) << c.name;
        for (int b = 0; b < kSkinnedBones; b++) {
            EXPECT_LT(std::strlen(m.bones[b].name), sizeof m.bones[b].name);
            // A parent must have a lower number than its child. That rules out loops, and a pass
            // over the bones in rising order finds each parent's matrix ready. A bone naming
            // itself, or bone 70 as the parent of 59, may not get through.
            EXPECT_TRUE(m.bones[b].parent == -1 || (m.bones[b].parent >= 1 && m.bones[b].parent < b)) << c.name;
        }
        // The triangles that got no valid line are checked as well. In the row with indexes past
        // the vertices, two triangles are counted though one of its three lines fits.
        for (int t = 0; t < 3 * m.triangleCount; t++) EXPECT_LT(m.indices[t], m.vertexCount) << c.name;
        // Posing and cloning what was read stays in bounds too.
        LoadAnimation(6, "hostile", kAnimationHead + "BonesCount: 3\n");
        // The animation has three bones and most of these meshes have fewer, some none, so posing
        // must also cope with keys for bones that the mesh lacks.
        PlaySkinnedAnimation(5, 6, 0);
        UpdateSkinnedMesh(5, 1);
        CloneSkinnedMesh(5, 6);
        UpdateSkinnedMesh(6, 1);
    }
}

TEST_F(SkinnedFiles, HostileAnimationFilesStayInBounds) {
    const struct {
        const char* name;
        std::string text;
        // A count that cannot be used leaves the bone count at 0. The heading lines are needed in
        // order: the shuffled file ends with 0 frames and 0 bones, although it has a usable value
        // for both.
        int frames, boneCount;
    } cases[] = {
        // Frames run 0..frames: a file of frame 0 only still has room for it.
        {"frames 0", "AnimationName a\nFPS: 1\nFrames: 0\nBonesCount: 2\n> 1 1 0 0 0 1 0 0 0 1 1 1 1\n", 0, 2},
        {"frame and bone lines past the declared ones",
         "AnimationName a\nFPS: 1\nFrames: 1\nBonesCount: 2\nSetFrame: 2\n> 0 1 0 0 0 1 0 0 0 1 1 1 1\n"
         "SetFrame: -1\n> 0 1 0 0 0 1 0 0 0 1 1 1 1\nSetFrame: 1\n> 2 1 0 0 0 1 0 0 0 1 1 1 1\n"
         "> -1 1 0 0 0 1 0 0 0 1 1 1 1\n> 1 1 0 0\n",
         1, 2},
        {"too many bones", "AnimationName a\nFPS: 1\nFrames: 3\nBonesCount: 100000\n", 3, 0},
        {"no bones", "AnimationName a\nFPS: 1\nFrames: 3\nBonesCount: 0\n", 3, 0},
        {"frames out of range", "AnimationName a\nFPS: 1\nFrames: 1e12\nBonesCount: 2\n", 0, 0},
        {"a long name", "AnimationName " + std::string(300, 'q') + "\nFPS: 1\nFrames: 2\nBonesCount: 1\n", 2, 1},
        {"lines out of order", "BonesCount: 5\nFrames: 4\nAnimationName a\nFPS: 2\nBonesCount: 1\n", 0, 0},
        {"truncated", "AnimationName a\nFPS: 1\nFrames: 2\nBonesCount: 2\nSetFrame: 1\n> 1 0.5", 2, 2},
    };
    for (const auto& c : cases) {
        // A fresh slot for each row, so that an expected 0 is not hidden by a value from the row
        // before.
        SkinnedAnimations[7] = SkinnedAnimation();
        LoadAnimation(7, "hostile", c.text);
        const SkinnedAnimation& a = SkinnedAnimations[7];
        EXPECT_EQ(a.frames, c.frames) << c.name;
        EXPECT_EQ(a.boneCount, c.boneCount) << c.name;
        // Data and bone count go together: a slot without bones has no key array, and one with
        // bones has it even if the file supplied few keys or none.
        EXPECT_EQ(a.data != nullptr, c.boneCount > 0) << c.name;
        EXPECT_LT(std::strlen(a.name), sizeof a.name) << c.name;
    }
}

// A file that ends after its frame count leaves no data of the slot's
// earlier, shorter animation behind: the key frames of the new count would
// read past it.
TEST_F(SkinnedFiles, ReloadWithMoreFramesDropsTheOldData) {
    LoadMesh(1, "arm", kTwoBones);
    LoadAnimation(1, "short", "AnimationName a\nFPS: 1\nFrames: 1\nBonesCount: 2\n");
    // Two frames of two bones make 48 floats, the array that must not survive the next load into
    // this slot.
    LoadAnimation(2, "short", "AnimationName a\nFPS: 1\nFrames: 1\nBonesCount: 2\n");
    ASSERT_EQ(SkinnedAnimations[1].boneCount, 2);
    LoadAnimation(2, "long", "AnimationName b\nFPS: 1\nFrames: 400\n");
    EXPECT_EQ(SkinnedAnimations[2].frames, 400);
    EXPECT_EQ(SkinnedAnimations[2].boneCount, 0);
    EXPECT_EQ(SkinnedAnimations[2].data, nullptr);
    // Played as a partner far into its frames, it gives nothing to blend.
    LoadAnimation(1, "long", "AnimationName b\nFPS: 1\nFrames: 400\nBonesCount: 2\n");
    // The same animation is the partner on both sides, so a blend of either sign leads to the slot
    // without data.
    SetSkinnedBlendPartners(1, 2, 2);
    PlaySkinnedAnimation(1, 1, 0);
    SetSkinnedBlend(1, 0.5f);
    // 90 percent of 400 frames is frame 360. With two bones its keys would start at float 8640,
    // far beyond the 48 of the old array.
    SetSkinnedAnimationPercent(1, 90);
    UpdateSkinnedMesh(1, 0);
    // The update moves on by less than a whole frame, so the number is still 360.
    EXPECT_EQ(SkinnedMeshes[1].frame, 360);
}

// The animation chain and the pose, on meshes and animations built in
// memory.
class SkinnedPlayback : public testing::Test {
protected:
    void SetUp() override {
        for (SkinnedAnimation& a : SkinnedAnimations) a = SkinnedAnimation();
        SkinnedMesh& m = SkinnedMeshes[1];
        // Only slot 1 is rebuilt for each test. The other mesh slots hold whatever was last put
        // there.
        m = SkinnedMesh();
        MakeMesh(m, 2);
    }
    // A mesh of one vertex per bone (and the unskinned spare), all bones
    // unit frames in a chain.
    static void MakeMesh(SkinnedMesh& m, int bones) {
        // The count includes the spare, as in the files: two bones give a count of 3, with vertex
        // 0 on bone 1, vertex 1 on bone 2 and vertex 2 unused.
        const int n = bones + 1;
        m.vertexCount = n;
        m.vertices = std::shared_ptr<float[]>(new float[3 * n]());
        m.normals = std::shared_ptr<float[]>(new float[3 * n]());
        m.vertexBones = std::shared_ptr<int[]>(new int[n]());
        m.skinnedVertices.reset(new float[3 * n]());
        m.finalNormals.reset(new float[3 * n]());
        m.cellShadeUVs.reset(new float[2 * n]());
        m.boneCount = static_cast<unsigned char>(bones);
        for (int b = 1; b <= bones; b++) {
            // Bone 1 is the root and each later bone hangs on the one before it, which keeps
            // parents at lower numbers than their children.
            m.bones[b].parent = static_cast<signed char>(b == 1 ? -1 : b - 1);
            Unit(m.bones[b].MatrixRela);
            m.vertexBones[b - 1] = b;
        }
    }
    static void Unit(float* e) {
        // In a 4 by 4 matrix the diagonal elements are 0, 5, 10 and 15, the multiples of 5.
        for (int i = 0; i < 16; i++) e[i] = i % 5 == 0 ? 1.0f : 0.0f;
    }
    // An animation of the frames' count whose every key is the given 12
    // values.
    static void MakeAnimation(int slot, int frames, int bones, const float* key) {
        SkinnedAnimation& a = SkinnedAnimations[slot];
        a.frames = static_cast<short>(frames);
        a.boneCount = static_cast<short>(bones);
        // Frames run from 0 to the count inclusive, hence the one more: 4 frames and 2 bones take
        // 12 * 2 * 5 = 120 floats.
        a.data.reset(new float[12 * bones * (frames + 1)]);
        for (int i = 0; i < bones * (frames + 1); i++) std::memcpy(&a.data[12 * i], key, 12 * sizeof(float));
    }
};

const float kRest[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

TEST_F(SkinnedPlayback, FollowerPlaysOnceTheAnimationEndsThenLoops) {
    MakeAnimation(3, 4, 2, kRest);
    MakeAnimation(4, 2, 2, kRest);
    // Animation 4 is to be followed by 3, entered at its frame 1. The link is made first because
    // playing 4 is what queues its follower.
    LinkSkinnedAnimation(4, 3, 1);
    PlaySkinnedAnimation(1, 4, 7);
    const SkinnedMesh& m = SkinnedMeshes[1];
    EXPECT_EQ(m.queuedAnimation, 3);
    EXPECT_EQ(m.mode, 7);
    // 0.4 of a frame per update: animation 4 plays frames 0..2 once, then 3
    // takes over at frame 1 and later loops from frame 0.
    int previous = -1, switches = 0, loops = 0, updates4 = 0;
    int animation = 4;
    for (int u = 0; u < 60; u++) {
        UpdateSkinnedMesh(1, 0);
        if (m.currentAnimation != animation) {
            EXPECT_EQ(m.currentAnimation, 3);
            EXPECT_EQ(m.frame, 1) << "the follower starts at its start frame";
            EXPECT_EQ(previous, 2) << "after the last frame of 4";
            animation = m.currentAnimation;
            switches++;
        } else if (m.frame < previous) {
            EXPECT_EQ(animation, 3);
            EXPECT_EQ(previous, 4);
            EXPECT_EQ(m.frame, 0) << "3 loops from frame 0";
            loops++;
        } else if (previous >= 0) {
            // A step is shorter than a frame, so no frame number may be left out.
            EXPECT_LE(m.frame - previous, 1);
        }
        if (animation == 4) updates4++;
        previous = m.frame;
    }
    EXPECT_EQ(switches, 1);
    // One round of animation 3 is five frames, or 12.5 updates at 0.4 each. The fifty or so
    // updates left after the switch hold more than two of them.
    EXPECT_GE(loops, 2);
    // Frames 0 to 2 last until the position reaches 3. Counted from 0.4 that is seven updates, up
    // to 2.8, and counted from 0 it is eight.
    EXPECT_GE(updates4, 7);
    EXPECT_LE(updates4, 8);
    // The queue is emptied by the switch. Animation 3 has no follower, so it repeats.
    EXPECT_EQ(m.queuedAnimation, kNoAnimation);
    // The frame to blend towards wraps as well: after the last frame, 4, comes 0.
    EXPECT_EQ(m.nextFrame, m.frame == 4 ? 0 : m.frame + 1);
}

TEST_F(SkinnedPlayback, PercentPlacesTheFrameAndClampsAt100) {
    MakeAnimation(2, 10, 2, kRest);
    PlaySkinnedAnimation(1, 2, 0);
    const SkinnedMesh& m = SkinnedMeshes[1];
    // The percentage is taken of the frame count, here 10, and split into a whole frame and a
    // fraction: 25 gives 2.5, so frame 2, next 3 and 0.5. Values are held to 0 to 100, so 150
    // lands on frame 10 with 0 as its next, and -20 on frame 0.
    const struct {
        float percent;
        int frame, next;
        float fraction;
    } cases[] = {{25, 2, 3, 0.5f}, {150, 10, 0, 0}, {100, 10, 0, 0}, {0, 0, 1, 0}, {-20, 0, 1, 0}, {99, 9, 10, 0.9f}};
    for (const auto& c : cases) {
        SetSkinnedAnimationPercent(1, c.percent);
        EXPECT_EQ(m.frame, c.frame) << c.percent;
        EXPECT_EQ(m.nextFrame, c.next) << c.percent;
        EXPECT_NEAR(m.fraction, c.fraction, 1e-4f) << c.percent;
        EXPECT_NEAR(m.oneMinusFraction, 1 - c.fraction, 1e-4f);
    }
    // 37 percent is position 3.7, frame 3 and 0.7. Reading it back needs both parts, as the frame
    // alone would give 30.
    SetSkinnedAnimationPercent(1, 37);
    EXPECT_NEAR(GetSkinnedAnimationPercent(1), 37, 1e-3f);
}

TEST_F(SkinnedPlayback, PoseEasesTowardsTheKeyKeeping40PercentEachUpdate) {
    const float key[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, -20, 5};
    // All keys are the same, so the target stands still while the frames advance and the easing
    // alone is measured.
    MakeAnimation(1, 3, 2, key);
    PlaySkinnedAnimation(1, 1, 0);
    // The bone starts at 0, ten away from the key's x. The first update leaves a gap of 4, so x is
    // 6, the second 1.6, so x is 8.4. The y has twice the way to go in the other direction and
    // passes -12 and -16.8.
    float gap = 10;
    for (int u = 0; u < 5; u++) {
        UpdateSkinnedMesh(1, 0);
        gap *= 0.4f;
        EXPECT_NEAR(SkinnedMeshes[1].bones[2].MatrixRela[12], 10 - gap, 1e-4f) << "update " << u;
        EXPECT_NEAR(SkinnedMeshes[1].bones[2].MatrixRela[13], -20 + 2 * gap, 1e-4f);
    }
}

TEST_F(SkinnedPlayback, ChildVertexIsSkinnedByParentTimesChild) {
    SkinnedMesh& m = SkinnedMeshes[1];
    // Root: turned 90 degrees about z, at (1, 2, 3). Child: 4 along the
    // root's x, then turned 90 degrees about x.
    const float root[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    const float child[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 4, 0, 0, 1};
    std::memcpy(m.bones[1].MatrixRela, root, sizeof root);
    std::memcpy(m.bones[2].MatrixRela, child, sizeof child);
    const float v[3] = {0, 1, 0}, n[3] = {0, 0, 1};
    for (int k = 0; k < 3; k++) {
        // Vertex 1 belongs to bone 2, the child, so its values start at element 3.
        m.vertices[3 + k] = v[k];
        m.normals[3 + k] = n[k];
    }
    // Switched on so that the shading coordinates checked below are computed.
    m.cellShadeOn = 1;
    // The matrices must be ready before the vertices use them. Both steps are called directly,
    // because a full update could ease the matrices set above towards an animation.
    ComputeBoneMatrices(1);
    SkinAllVertices(1);
    // Child frame: (0,1,0) -> (0,0,1); plus (4,0,0) -> (4,0,1); root turn:
    // (0,4,1); plus (1,2,3) -> (1,6,4).
    EXPECT_NEAR(m.skinnedVertices[3], 1, 1e-5f);
    EXPECT_NEAR(m.skinnedVertices[4], 6, 1e-5f);
    EXPECT_NEAR(m.skinnedVertices[5], 4, 1e-5f);
    // The normal turns without moving: (0,0,1) -> (0,-1,0) -> (1,0,0).
    EXPECT_NEAR(m.finalNormals[3], 1, 1e-5f);
    EXPECT_NEAR(m.finalNormals[4], 0, 1e-5f);
    // The finished normal is (1, 0, 0), so only the light's x remains of its product with the
    // light, moved up by one half. The light is read from the global, so the check holds for
    // whichever direction is set.
    EXPECT_NEAR(m.cellShadeUVs[2], 1 * CellShadeLight[0] + 0.5f, 1e-5f);
    EXPECT_NEAR(m.cellShadeUVs[3], 1, 1e-5f);
    // The mesh's placement applies to roots: scale, then the position.
    SetSkinnedMeshScale(1, 2, 2, 2);
    // The position is added after the scaling: x becomes 100 + 2 * 1 = 102 and not 2 * 101.
    SetSkinnedMeshPosition(1, 100, 0, 0);
    ComputeBoneMatrices(1);
    SkinAllVertices(1);
    // (the root's own translation scales with it).
    EXPECT_NEAR(m.skinnedVertices[3], 100 + 2 * 1, 1e-4f);
    EXPECT_NEAR(m.skinnedVertices[4], 2 * 6, 1e-4f);
    EXPECT_NEAR(m.skinnedVertices[5], 2 * 4, 1e-4f);
    // The rotation about y turns the whole skeleton.
    SetSkinnedMeshScale(1, 1, 1, 1);
    // With the scale at 1 and the position at 0 again, the vertex starts from (1, 6, 4). The
    // matrices are built anew each time, so nothing of the earlier placement is left in them.
    SetSkinnedMeshPosition(1, 0, 0, 0);
    SetSkinnedMeshRotation(1, 0, 90, 0);
    ComputeBoneMatrices(1);
    SkinAllVertices(1);
    EXPECT_NEAR(m.skinnedVertices[3], 4, 1e-4f);  // (1, 6, 4) turned about y: (z, y, -x)
    EXPECT_NEAR(m.skinnedVertices[4], 6, 1e-4f);
    EXPECT_NEAR(m.skinnedVertices[5], -1, 1e-4f);
}

TEST_F(SkinnedPlayback, BonesBeyondTheAnimationKeepTheirPose) {
    SkinnedMesh& m = SkinnedMeshes[1];
    // Replaces the mesh of two bones from SetUp with one of four, two more than the animation has.
    MakeMesh(m, 4);
    const float key[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 5, 5};
    MakeAnimation(1, 0, 2, key);  // two bones, one frame
    PlaySkinnedAnimation(1, 1, 0);
    // Thirty updates shrink the gap of 5 to 5 * 0.4^30, far below the tolerance, so bone 2 counts
    // as arrived.
    for (int u = 0; u < 30; u++) UpdateSkinnedMesh(1, 0);
    EXPECT_NEAR(m.bones[2].MatrixRela[12], 5, 1e-4f);
    // Compared exactly, because a bone without keys must not be written at all, not even eased by
    // a tiny amount.
    EXPECT_EQ(m.bones[3].MatrixRela[12], 0);
    EXPECT_EQ(m.bones[4].MatrixRela[12], 0);
    // The spare last vertex is never skinned; a mesh never loaded is left
    // alone.
    EXPECT_EQ(m.skinnedVertices[3 * 4], 0);
    // An emptied slot has no arrays. Updating or drawing it must return before touching them.
    SkinnedMeshes[9] = SkinnedMesh();
    UpdateSkinnedMesh(9, 0);
    DrawSkinnedMesh(9, 0);
    EXPECT_EQ(SkinnedMeshes[9].playing, 0);
}

TEST_F(SkinnedPlayback, BlendPartnersCrossFadeTheKeys) {
    const float a[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    const float b[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0};
    MakeAnimation(1, 2, 2, a);
    MakeAnimation(2, 2, 2, b);
    // Only the second partner is set. A positive blend leads towards it, a negative one towards
    // the first, which is missing here.
    SetSkinnedBlendPartners(1, kNoAnimation, 2);
    PlaySkinnedAnimation(1, 1, 0);
    SetSkinnedBlend(1, 0.5f);
    UpdateSkinnedMesh(1, 0);
    // Halfway between the keys' x of 0 and 10. The value is there after a single update: eased
    // like the pose in the test further up, it would stand at 3.
    EXPECT_NEAR(SkinnedMeshes[1].bones[1].MatrixRela[12], 5, 1e-4f);
    // Towards a partner it lacks, the blend drops to 0.
    SetSkinnedBlend(1, -3);
    // The setter limits the blend to -1 but does not look for the partner. That happens in the
    // next update, which sets it to 0.
    EXPECT_EQ(SkinnedAnimations[1].blend, -1);
    UpdateSkinnedMesh(1, 0);
    EXPECT_EQ(SkinnedAnimations[1].blend, 0);
}

// The helpers the game keeps beside the player: the cell-shade light, a
// bone turned by Euler angles, and the animation camera's movers.
TEST_F(SkinnedPlayback, LightBoneAndCameraHelpers) {
    SetCellShadeLight(3, 0, 4);
    // The direction is brought to length 1: (3, 0, 4) has length 5, which gives 0.6 and 0.8.
    EXPECT_NEAR(CellShadeLight[0], 0.6f, 1e-6f);
    EXPECT_NEAR(CellShadeLight[2], 0.8f, 1e-6f);
    SetCellShadeLight(0, 0, 0);
    // A zero vector has no direction to scale, so y becomes 1 instead of the result of a division
    // by zero.
    EXPECT_EQ(CellShadeLight[1], 1);
    // The light is a global and outlives this test, so a direction other than the fallback is set
    // before going on.
    SetCellShadeLight(-0.5f, 0.3f, 0.4f);

    SkinnedMesh& m = SkinnedMeshes[1];
    // A translation that the turns below must leave alone.
    m.bones[2].MatrixRela[12] = 7;
    const struct {
        float x, y, z;
        int axis;  // the column checked: where the bone's axis goes
        float expected[3];
    } turns[] = {
        {90, 0, 0, 1, {0, 0, 1}},   // y turns to z about x
        {0, 90, 0, 2, {1, 0, 0}},   // z turns to x about y
        {0, 0, 90, 0, {0, 1, 0}},   // x turns to y about z
        {90, 90, 0, 1, {1, 0, 0}},  // x first, then y: y -> z -> x
    };
    // Each call replaces the rotation and does not add to the last one, so the rows do not depend
    // on each other. The matrix is stored by columns, so 4 * axis is where the image of that axis
    // begins.
    for (const auto& t : turns) {
        SetBoneRotation(1, 2, t.x, t.y, t.z);
        for (int r = 0; r < 3; r++)
            EXPECT_NEAR(m.bones[2].MatrixRela[4 * t.axis + r], t.expected[r], 1e-5f) << t.x << " " << t.y << " " << t.z;
        EXPECT_EQ(m.bones[2].MatrixRela[12], 7) << "the translation stays";
    }

    SkinnedAnimation& a = SkinnedAnimations[1];
    // An unturned camera at (10, 3, 0), placed below the lowest height so that a mere turn already
    // has to lift it.
    const float camera[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 3, 0, 1};
    std::memcpy(a.camera, camera, sizeof camera);
    TurnSkinnedCamera(1, 90);
    EXPECT_NEAR(a.camera[0], 0, 1e-5f);
    EXPECT_NEAR(a.camera[2], -1, 1e-5f) << "the side axis turned about the vertical";
    EXPECT_EQ(a.camera[5], 1);
    EXPECT_EQ(a.camera[13], 8) << "never lower than 8";
    EXPECT_EQ(a.camera[12], 10) << "the position stays";
    MoveSkinnedCamera(1, 1, 5, -2);
    EXPECT_EQ(a.camera[12], 11);
    // The move starts from the lifted height: 8 + 5 = 13. The last move would reach -7 and is
    // stopped at 8.
    EXPECT_EQ(a.camera[13], 13);
    EXPECT_EQ(a.camera[14], -2);
    MoveSkinnedCamera(1, 0, -20, 0);
    EXPECT_EQ(a.camera[13], 8);
}

// The generated octopus and ghost: the files load, the chain of the ghost's
// scare runs, and the skinned meshes stay whole and move.
TEST(SkinnedData, GeneratedMeshesLoadAndMove) {
    if (!std::filesystem::exists(gltest::BuildDir() + "/data/rigkit/poulpe.rkm"))
        GTEST_SKIP() << "the generated set is missing";
    gltest::WorkingFolder at(gltest::BuildDir());
    // One capture spans all the loads, so a message from any of them fails the single check below.
    testing::internal::CaptureStdout();
    LoadSkinnedMesh(1, "poulpe");
    for (int copy = 2; copy <= 4; copy++) CloneSkinnedMesh(1, copy);
    LoadSkinnedAnimation(1, "poulpe1");
    LoadSkinnedAnimation(2, "poulpe2");
    LoadSkinnedMesh(5, "ghost");
    CloneSkinnedMesh(5, 6);
    LoadSkinnedAnimation(3, "ghost1");
    LoadSkinnedAnimation(4, "ghost2");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the scare has no camera, which is no fault";
    for (int slot : {1, 5}) {
        const SkinnedMesh& m = SkinnedMeshes[slot];
        EXPECT_GT(m.vertexCount, 200);
        EXPECT_GT(m.triangleCount, 200);
        EXPECT_GE(m.boneCount, 7);
        EXPECT_GT(m.extentXY, 10);
    }
    EXPECT_STREQ(SkinnedMeshes[4].name, "poulpe_4");
    // Animations 1 and 2 belong to the octopus in slot 1, 3 and 4 to the ghost in slot 5. The
    // counts must agree, because bones beyond an animation's count would keep their pose.
    for (int a = 1; a <= 4; a++) EXPECT_EQ(SkinnedAnimations[a].boneCount, SkinnedMeshes[a <= 2 ? 1 : 5].boneCount);
    // Linked before the ghost is started on 4, so that 3 is queued behind it and enters at frame
    // 1.
    LinkSkinnedAnimation(4, 3, 1);
    for (int slot : {1, 5}) {
        PlaySkinnedAnimation(slot, slot == 1 ? 1 : 4, 0);
        UpdateSkinnedMesh(slot, 0);
        const SkinnedMesh& m = SkinnedMeshes[slot];
        // At rest-like first pose every vertex sits near where the file puts
        // it in model space: inside the mesh's extents.
        for (int i = 0; i < m.vertexCount - 1; i++)
            ASSERT_LT(std::fabs(m.skinnedVertices[3 * i]), 1.2f * m.extentXY + 15.0f);
        // A copy, because each update overwrites the skinned array in place. The spare last vertex
        // is never skinned and is left out.
        std::vector<float> first(m.skinnedVertices.get(), m.skinnedVertices.get() + 3 * (m.vertexCount - 1));
        float moved = 0;
        // The largest change of a coordinate over all the updates is kept, so a movement that
        // returns to its first pose still counts. For the ghost these updates must also be enough
        // to finish the first animation.
        for (int u = 0; u < 60; u++) {
            UpdateSkinnedMesh(slot, 0);
            for (size_t i = 0; i < first.size(); i++)
                moved = std::max(moved, std::fabs(first[i] - m.skinnedVertices[i]));
        }
        EXPECT_GT(moved, 3) << "slot " << slot;
    }
    EXPECT_EQ(SkinnedMeshes[5].currentAnimation, 3) << "the scare hands over to the float";
}

// Drawn under a real context with its skin bound, each generated mesh
// covers the middle of the view.
TEST(SkinnedData, GeneratedMeshesDraw) {
    REQUIRE_GL();
    if (!std::filesystem::exists(gltest::BuildDir() + "/data/rigkit/poulpe.rkm"))
        GTEST_SKIP() << "the generated set is missing";
    gltest::WorkingFolder at(gltest::BuildDir());
    testing::internal::CaptureStdout();
    LoadSkinnedMesh(1, "poulpe");
    LoadSkinnedAnimation(1, "poulpe1");
    LoadSkinnedMesh(5, "ghost");
    LoadSkinnedAnimation(3, "ghost1");
    testing::internal::GetCapturedStdout();
    const struct {
        const char* name;
        int mesh, animation;
        const char* skin;
    } shots[] = {{"skinned-octopus", 1, 1, "./data/textures/poulpe.jpg"},
                 {"skinned-ghost", 5, 3, "./data/textures/ghost.jpg"}};
    constexpr int kSize = 192;
    for (const auto& shot : shots) {
        TextureRecord skin;
        LoadTexture(&skin, shot.skin, 4);
        PlaySkinnedAnimation(shot.mesh, shot.animation, 0);
        // The eased pose needs some updates to reach the animation: after twelve, 0.4^12 or about
        // 0.00002 of the starting gap is left.
        for (int u = 0; u < 12; u++) UpdateSkinnedMesh(shot.mesh, 0);
        glViewport(0, 0, kSize, kSize);
        // Black, so that a bright pixel in the samples below can come only from the mesh.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(40, 1, 1, 5000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        const float h = static_cast<float>(SkinnedMeshes[shot.mesh].extentXY);
        // Eye and target are multiples of the mesh's own extent, so both meshes fill the view
        // alike whatever their size.
        gluLookAt(0, 1.4 * h, 3.2 * h, 0, 0.4 * h, 0, 0, 1, 0);
        glColor4f(1, 1, 1, 1);
        glBindTexture(GL_TEXTURE_2D, skin.id);
        // The counter is a running total, so the draw is measured by the difference.
        const int before = TrianglesDrawn;
        DrawSkinnedMesh(shot.mesh, 0);
        EXPECT_EQ(TrianglesDrawn - before, SkinnedMeshes[shot.mesh].triangleCount);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        int lit = 0;
        // Samples the middle half of the view in steps of 4: 48 to 140 each way, 24 * 24 = 576
        // points. More than a third of them, 192, must be lit.
        for (int y = kSize / 4; y < 3 * kSize / 4; y += 4)
            for (int x = kSize / 4; x < 3 * kSize / 4; x += 4) {
                const auto p = gltest::Pixel(x, y);
                // The sum of the three channels must pass 60, about 20 each, so nearly black
                // pixels do not count as covered.
                if (p[0] + p[1] + p[2] > 60) lit++;
            }
        EXPECT_GT(lit, 24 * 24 / 3) << shot.name;
        gltest::KeepScreenshot(shot.name, kSize, kSize);
    }
}

}  // namespace
