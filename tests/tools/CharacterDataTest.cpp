// The generated characters: the cal3d files have the structure the game
// relies on (one skeleton shared by 21 one-submesh meshes, a track per bone in
// every animation), the skinned-mesh files keep their format's rules when read
// by a reader independent of the game's, and every skin is there.
#include "DataFiles.h"

#include <SDL/SDL_image.h>
#include <cal3d/cal3d.h>
#include <cal3d/coretrack.h>
#include <gtest/gtest.h>

#include <sstream>

using namespace datatest;
namespace fs = std::filesystem;

namespace {

// Checks the generated character files without running the game, and skips each test when the data
// has not been built. The first test loads skeletons, meshes and animations through cal3d and
// holds the meshes and animations against the bone count of their skeleton. The second reads the
// text formats of the skinned meshes and their animations with a small parser of its own, then
// compares the counts the files declare with the entries it found. The last loads every skin image
// and checks its shape.
bool HaveCharacters() { return fs::exists(dataDir() / "3dmodel/guss.csf"); }

std::string Path(const std::string& rel) { return (dataDir() / rel).string(); }

// cal3d's core animation does not free the tracks its loader made for it.
void FreeTracks(CalCoreAnimation* anim) {
    // The animation outlives this call, so the list is cleared as well: otherwise it would keep
    // pointers to deleted tracks.
    for (CalCoreTrack* track : anim->getListCoreTrack()) {
        track->destroy();
        delete track;
    }
    anim->getListCoreTrack().clear();
}

TEST(CharacterData, CalFilesShareOneSkeletonAndTrackEveryBone) {
    if (!HaveCharacters()) GTEST_SKIP() << "build the data target";
    const struct {
        const char* skeleton;
        std::vector<std::string> meshes, animations;
        size_t minBones;
    } models[] = {
        {"3dmodel/guss.csf",
         {"guss",   "guss2",  "guss3",  "guss4",  "guss5",  "guss6", "guss7", "guss8", "guss9", "guss10", "frame1",
          "frame2", "frame3", "frame4", "frame5", "timber", "wiz1",  "wiz2",  "wiz3",  "wiz4",  "dog"},
         {"wait",     "look1",     "look2",     "look3",  "courbe",   "leftfoot",  "rightfoot", "2feet",
          "forceput", "putted1",   "put1",      "put2",   "put3",     "put4",      "put1st",    "put2st",
          "put3st",   "put4st",    "start",     "hurray", "scooter1", "wait-menu", "hurray2",   "hurray3",
          "hurray4",  "waitmenu",  "waitmenu2", "assis",  "speak1",   "seat1",     "timber",    "podium",
          "seat2",    "waitframe", "speak2",    "speak3", "speak4",   "speak5",    "speak6"},
         10},
        {"3dmodel/parrot.csf", {"parrot"}, {"parrot", "parrot2", "parrot3", "parrot4"}, 4},
        {"3dmodel/crab.csf", {"crab"}, {"crab", "crab-attack"}, 8},
    };
    // Guards the table above, so that an animation name dropped from it by mistake is noticed.
    EXPECT_EQ(models[0].animations.size(), 39u);
    for (const auto& m : models) {
        CalCoreSkeletonPtr skeleton = CalLoader::loadCoreSkeleton(Path(m.skeleton));
        ASSERT_TRUE(skeleton) << m.skeleton;
        // This count is the yardstick for the rest of the model: mesh influences must name a bone
        // below it, and each animation must have exactly that many tracks.
        const size_t bones = skeleton->getVectorCoreBone().size();
        EXPECT_GE(bones, m.minBones) << "a body, a head and limbs";
        EXPECT_EQ(skeleton->getVectorRootCoreBoneId().size(), 1u);
        for (const std::string& name : m.meshes) {
            CalCoreMeshPtr mesh = CalLoader::loadCoreMesh(Path("3dmodel/" + name + ".cmf"));
            ASSERT_TRUE(mesh) << name;
            ASSERT_EQ(mesh->getCoreSubmeshCount(), 1) << name;
            CalCoreSubmesh* sub = mesh->getCoreSubmesh(0);
            EXPECT_GT(sub->getFaceCount(), 100) << name;
            EXPECT_LT(sub->getVertexCount(), 10000) << name;
            EXPECT_EQ(sub->getVectorVectorTextureCoordinate().size(), 1u) << name;
            for (const auto& v : sub->getVectorVertex()) {
                // Each vertex follows exactly one bone. Bone ids start at 0, so the id must be
                // below the bone count; the cast makes a negative id a huge number, which fails as
                // well.
                ASSERT_EQ(v.vectorInfluence.size(), 1u);
                ASSERT_LT(static_cast<size_t>(v.vectorInfluence[0].boneId), bones) << name;
            }
        }
        for (const std::string& name : m.animations) {
            CalCoreAnimationPtr anim = CalLoader::loadCoreAnimation(Path("3danim/" + name + ".caf"), skeleton.get());
            ASSERT_TRUE(anim) << name;
            EXPECT_GT(anim->getDuration(), 0.3f) << name;
            EXPECT_EQ(anim->getTrackCount(), bones) << name;
            // Comes after the last look at the tracks. The checks above it since the load are
            // EXPECTs, which do not return, so the tracks are freed even when one of them fails.
            FreeTracks(anim.get());
        }
    }
}

// The skinned-mesh format read by hand: the counts name one vertex and one
// triangle more than the file lists, numbers start at 1, a parent comes
// before its child.
struct RkmCounts {
    int vertexCount = 0, triangleCount = 0, vertices = 0, uvs = 0, triangles = 0, bones = 0;
    bool ordered = true, indexesInRange = true, vertexBonesInRange = true;
};

// Works line by line. A heading such as Vertex or Index sets the section, and the lines below it
// count as entries of that section until the next heading. Set_Bone and Parent lines are
// recognised by their first word, before the section is looked at. The flags start true and stay
// false once a rule is broken.
RkmCounts ReadRkm(const std::string& text) {
    RkmCounts c;
    std::istringstream in(text);
    std::string line, section;
    std::vector<int> vertexBones;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string word;
        l >> word;
        if (word == "Vertex_Count")
            l >> c.vertexCount;
        else if (word == "Triangles_Count")
            l >> c.triangleCount;
        else if (word == "Vertex" || word == "UV" || word == "Index" || word == "Bones")
            section = word;
        else if (word == "Set_Bone") {
            int b;
            l >> b;
            // Bones must be numbered 1, 2, 3 and so on without a gap; c.bones holds the number of
            // the latest one.
            c.ordered = c.ordered && b == c.bones + 1;
            c.bones = b;
        } else if (word == "Parent") {
            int p;
            l >> p;
            // A parent of -1 means none. Otherwise it must be a bone already listed: under
            // Set_Bone 3, parents 1 and 2 pass, while 3 (the bone itself) and 4 fail.
            c.ordered = c.ordered && (p == -1 || (p >= 1 && p < c.bones));
        } else if (section == "Vertex") {
            float f[6];
            int bone;
            std::istringstream v(line);
            v >> f[0] >> f[1] >> f[2] >> f[3] >> f[4] >> f[5] >> bone;
            vertexBones.push_back(bone);
            c.vertices++;
        } else if (section == "UV") {
            c.uvs++;
        } else if (section == "Index") {
            std::istringstream v(line);
            int a, b, d;
            v >> a >> b >> d;
            // Compared with the vertices read so far, so the vertex section has to come before the
            // triangles for this to hold.
            for (int i : {a, b, d}) c.indexesInRange = c.indexesInRange && i >= 1 && i <= c.vertices;
            c.triangles++;
        }
    }
    // Checked after the loop because the number of bones is known only when the whole text has
    // been read.
    for (int b : vertexBones) c.vertexBonesInRange = c.vertexBonesInRange && b >= 1 && b <= c.bones;
    return c;
}

TEST(CharacterData, SkinnedMeshFilesKeepTheirFormat) {
    if (!HaveCharacters()) GTEST_SKIP() << "build the data target";
    for (const char* name : {"poulpe", "ghost"}) {
        const RkmCounts c = ReadRkm(readFile(dataDir() / "rigkit" / (std::string(name) + ".rkm")));
        // A file listing 100 vertices must declare 101. An empty text fails here too, since 0 is
        // not 0 + 1.
        EXPECT_EQ(c.vertexCount, c.vertices + 1) << name;
        EXPECT_EQ(c.triangleCount, c.triangles + 1) << name;
        EXPECT_EQ(c.uvs, c.vertices) << name;
        EXPECT_TRUE(c.ordered) << name;
        EXPECT_TRUE(c.indexesInRange) << name;
        EXPECT_TRUE(c.vertexBonesInRange) << name;
        EXPECT_GE(c.bones, 7) << name;
        EXPECT_LT(c.vertexCount, 65536) << name;
    }
    int withoutCamera = 0;
    for (const char* name : {"poulpe1", "poulpe2", "ghost1", "ghost2"}) {
        const std::string text = readFile(dataDir() / "rigkit" / (std::string(name) + ".rka"));
        std::istringstream in(text);
        std::string line;
        int frames = -1, bones = 0, frameLines = 0, keyLines = 0;
        bool camera = false;
        while (std::getline(in, line)) {
            // rfind with position 0 matches only at the start of the line; 8 and 12 are the
            // lengths of the two prefixes cut off before the number.
            if (line.rfind("Frames: ", 0) == 0) frames = std::stoi(line.substr(8));
            if (line.rfind("BonesCount: ", 0) == 0) bones = std::stoi(line.substr(12));
            if (line.rfind("SetCamera: ", 0) == 0) camera = true;
            if (line.rfind("SetFrame: ", 0) == 0) frameLines++;
            if (line.rfind("> ", 0) == 0) keyLines++;
        }
        // The header gives one less than the number of frames. With "Frames: 10" and "BonesCount:
        // 5" there must be 11 SetFrame lines and 5 * 11 = 55 key lines, one per bone in each
        // frame.
        EXPECT_EQ(frameLines, frames + 1) << name;
        EXPECT_EQ(keyLines, bones * (frames + 1)) << name;
        withoutCamera += !camera;
    }
    EXPECT_EQ(withoutCamera, 1) << "one animation leaves the camera as it was";
}

TEST(CharacterData, EverySkinIsThere) {
    if (!HaveCharacters()) GTEST_SKIP() << "build the data target";
    std::vector<std::string> skins = {"guss1.png", "dog.png",    "timber.png", "crab.png",
                                      "crab2.png", "poulpe.jpg", "ghost.jpg"};
    for (int k = 2; k <= 10; k++) skins.push_back("guss" + std::to_string(k) + ".png");
    for (int k = 1; k <= 5; k++) skins.push_back("frame" + std::to_string(k) + ".png");
    for (int k = 1; k <= 4; k++) skins.push_back("wiz" + std::to_string(k) + ".png");
    for (int k = 1; k <= 5; k++) skins.push_back("parrot" + std::to_string(k) + ".png");
    for (int k = 1; k <= 4; k++) skins.push_back("framecustom" + std::to_string(k) + ".png");
    for (const std::string& name : skins) {
        SDL_Surface* s = IMG_Load((dataDir() / "textures" / name).string().c_str());
        // IMG_Load returns null for a file that is missing or cannot be decoded. ASSERT ends the
        // test there, as the checks below read through the pointer.
        ASSERT_NE(s, nullptr) << name;
        // A photo skin is composed into a 256 by 256 texture.
        if (name.rfind("framecustom", 0) == 0) {
            EXPECT_GE(s->w, 256) << name;
        }
        EXPECT_EQ(s->w, s->h) << name;
        SDL_FreeSurface(s);
    }
}

}  // namespace
