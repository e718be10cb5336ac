/*
 * Loads cal3d models for the golfers, parrots and crabs, poses them on the CPU and draws them from
 * plain vertex arrays. A core model holds the skeleton, animations and meshes that its instances
 * share, so instances are built after it and deleted before it. Golfer calls act on the instance
 * chosen by CurrentCalModel: mesh and animation calls set it up, UpdateCharacter copies its pose
 * into shared arrays, and the draw calls read those arrays. Animals are addressed by instance
 * number instead, and are posed and drawn in one pass. When a skeleton fails to load, its
 * instances stay null and the calls on them return early.
 */
#include "render/Characters.h"

#include <GL/gl.h>
#include <cal3d/cal3d.h>
#include <cal3d/coretrack.h>

#include <cmath>
#include <cstdio>
#include <type_traits>

#include "game/Maths.h"
#include "game/ObjLoader.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "render/HudImages.h"
#include "render/PlayView.h"

// GolferFaces is filled by cal3d and read by OpenGL as 32-bit indices; another width would break
// both uses.
static_assert(std::is_same<CalIndex, int>::value, "the golfer face arrays take cal3d's 32-bit indices");

// Owned here; FreeCharacters deletes it after the instances that refer to it.
CalCoreModel* GolferCoreModel = nullptr;
// Counted from 1; entry 0 stays null.
CalModel* GolferInstances[kGolferInstances + 1] = {};
// The game's animation number leads to the cal3d id, which is -1 when the file did not load.
int GolferAnimIds[kGolferAnimations + 1] = {};
int GolferAnimCount = 0;
int GolferMeshIds[kGolferMeshes + 1] = {};
// The golfer that mesh, animation and update calls work on.
int CurrentCalModel = 1;
// Mesh number each instance wears, 0 before one is chosen.
int GolferMeshOf[kGolferInstances + 1] = {};
// Indexed by mesh number, with the players' photo skins from kPhotoSkinBase + 1 upwards.
TextureRecord GolferSkins[kGolferSkinSlots];

// One set for all golfers: updating another instance overwrites the pose, so each golfer must be
// drawn before the next is updated.
float GolferVertices[3 * kCharacterMaxVertices];
float GolferNormals[3 * kCharacterMaxVertices];
float GolferTexCoords[2 * kCharacterMaxVertices];
int GolferFaces[3 * kCharacterMaxTriangles];
int GolferFaceCount = 0;

namespace {

// Both arrays hold four pairs, with the corners in the same order.
void TexturedQuad(const float* uv, const float* xy) {
    glBegin(GL_QUADS);
    for (int k = 0; k < 4; k++) {
        glTexCoord2f(uv[2 * k], uv[2 * k + 1]);
        glVertex2f(xy[2 * k], xy[2 * k + 1]);
    }
    glEnd();
}

}  // namespace

// Composes the skin in the frame buffer and copies it into target, so it needs a current GL
// context and destroys what was drawn there. On return the viewport is the screen's again, but the
// matrices and the depth, blend, alpha and cull switches stay as set here.
void MakePhotoSkin(unsigned target, unsigned skin, unsigned photo) {
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, 256, 256);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit per pixel, so the 256 x 256 quad fills the viewport exactly.
    glOrtho(0, 256, 0, 256, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor4f(1, 1, 1, 1);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CULL_FACE);
    // The copy below puts the frame buffer's bottom row into the target's
    // first row, so the skin's first row goes at the bottom: the photo skin
    // then has the orientation of the plain skin, and the photo's top row
    // meets the skin's first rows as the golfer's texture coordinates expect.
    glBindTexture(GL_TEXTURE_2D, skin);
    const float skinUv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    const float skinXy[8] = {0, 0, 256, 0, 256, 256, 0, 256};
    TexturedQuad(skinUv, skinXy);
    // The middle 80 % of the photo's width, mirrored like a looking glass.
    glBindTexture(GL_TEXTURE_2D, photo);
    const float photoUv[8] = {0.9f, 0, 0.1f, 0, 0.1f, 1, 0.9f, 1};
    // Covers one quarter of the skin, x and y from 0 to 128. With depth test and blending off,
    // being drawn second is what puts the photo on top.
    const float photoXy[8] = {0, 0, 128, 0, 128, 128, 0, 128};
    TexturedQuad(photoUv, photoXy);
    glBindTexture(GL_TEXTURE_2D, target);
    // Replaces texels only and allocates nothing, so target must already hold a texture of at
    // least 256 x 256.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 256, 256);
    glViewport(0, 0, SCREENwidth, SCREENheight);
    glClear(GL_COLOR_BUFFER_BIT);
}

// SetCharacterMesh calls through this pointer, so a replacement can be used where there is no GL
// context.
void (*PhotoSkinMaker)(unsigned target, unsigned skin, unsigned photo) = MakePhotoSkin;

namespace {

struct AnimationFile {
    int number;
    const char* path;
};

// The golfer's animations by the game's number; kAnimPut4 has always been
// named by its full path.
const AnimationFile kGolferAnimationFiles[] = {
    {kAnimWait, "./data/3danim/wait.caf"},           {kAnimLook1, "./data/3danim/look1.caf"},
    {kAnimLook2, "./data/3danim/look2.caf"},         {kAnimLook3, "./data/3danim/look3.caf"},
    {kAnimBend, "./data/3danim/courbe.caf"},         {kAnimLeftFoot, "./data/3danim/leftfoot.caf"},
    {kAnimRightFoot, "./data/3danim/rightfoot.caf"}, {kAnimBothFeet, "./data/3danim/2feet.caf"},
    {kAnimForcePut, "./data/3danim/forceput.caf"},   {kAnimPutted, "./data/3danim/putted1.caf"},
    {kAnimPut1, "./data/3danim/put1.caf"},           {kAnimPut2, "./data/3danim/put2.caf"},
    {kAnimPut3, "./data/3danim/put3.caf"},           {kAnimPut4, "data/3danim/put4.caf"},
    {kAnimPut1Stance, "./data/3danim/put1st.caf"},   {kAnimPut2Stance, "./data/3danim/put2st.caf"},
    {kAnimPut3Stance, "./data/3danim/put3st.caf"},   {kAnimPut4Stance, "./data/3danim/put4st.caf"},
    {kAnimStart, "./data/3danim/start.caf"},         {kAnimHurray, "./data/3danim/hurray.caf"},
    {kAnimScooter, "./data/3danim/scooter1.caf"},    {kAnimMenuIdle, "./data/3danim/wait-menu.caf"},
    {kAnimHurray2, "./data/3danim/hurray2.caf"},     {kAnimHurray3, "./data/3danim/hurray3.caf"},
    {kAnimHurray4, "./data/3danim/hurray4.caf"},     {kAnimWaitMenu, "./data/3danim/waitmenu.caf"},
    {kAnimWaitMenu2, "./data/3danim/waitmenu2.caf"}, {kAnimSitting, "./data/3danim/assis.caf"},
    {kAnimSpeak1, "./data/3danim/speak1.caf"},       {kAnimSeat1, "./data/3danim/seat1.caf"},
    {kAnimTimber, "./data/3danim/timber.caf"},       {kAnimPodium, "./data/3danim/podium.caf"},
    {kAnimSeat2, "./data/3danim/seat2.caf"},         {kAnimWaitFramed, "./data/3danim/waitframe.caf"},
    {kAnimSpeak2, "./data/3danim/speak2.caf"},       {kAnimSpeak3, "./data/3danim/speak3.caf"},
    {kAnimSpeak4, "./data/3danim/speak4.caf"},       {kAnimSpeak5, "./data/3danim/speak5.caf"},
    {kAnimSpeak6, "./data/3danim/speak6.caf"},
};

// Mesh file and skin of each mesh number.
struct MeshFile {
    const char* mesh;
    const char* skin;
};
// The index is the mesh number, and 0 stands for no mesh. Keep the order: IsFramed relies on 11 to
// 15 being the framed meshes, and LoadCharacters has its own message for 21.
const MeshFile kGolferMeshFiles[kGolferMeshes + 1] = {
    {nullptr, nullptr},
    {"./data/3dmodel/guss.cmf", "./data/textures/guss1.png"},
    {"./data/3dmodel/guss2.cmf", "./data/textures/guss2.png"},
    {"./data/3dmodel/guss3.cmf", "./data/textures/guss3.png"},
    {"./data/3dmodel/guss4.cmf", "./data/textures/guss4.png"},
    {"./data/3dmodel/guss5.cmf", "./data/textures/guss5.png"},
    {"./data/3dmodel/guss6.cmf", "./data/textures/guss6.png"},
    {"./data/3dmodel/guss7.cmf", "./data/textures/guss7.png"},
    {"./data/3dmodel/guss8.cmf", "./data/textures/guss8.png"},
    {"./data/3dmodel/guss9.cmf", "./data/textures/guss9.png"},
    {"./data/3dmodel/guss10.cmf", "./data/textures/guss10.png"},
    {"./data/3dmodel/frame1.cmf", "./data/textures/frame1.png"},
    {"./data/3dmodel/frame2.cmf", "./data/textures/frame2.png"},
    {"./data/3dmodel/frame3.cmf", "./data/textures/frame3.png"},
    {"./data/3dmodel/frame4.cmf", "./data/textures/frame4.png"},
    {"./data/3dmodel/frame5.cmf", "./data/textures/frame5.png"},
    {"./data/3dmodel/timber.cmf", "./data/textures/timber.tex"},
    {"./data/3dmodel/wiz1.cmf", "./data/textures/wiz1.tex"},
    {"./data/3dmodel/wiz2.cmf", "./data/textures/wiz2.tex"},
    {"./data/3dmodel/wiz3.cmf", "./data/textures/wiz3.tex"},
    {"./data/3dmodel/wiz4.cmf", "./data/textures/wiz4.tex"},
    {"./data/3dmodel/dog.cmf", "./data/textures/dog.png"},
};

// Must stay above the highest mesh number, or a player's photo skin would overwrite a mesh's skin.
// Player 1 uses slot 30.
constexpr int kPhotoSkinBase = 29;  // slot 29 + player

// Null when the number is out of range or the golfers were not built; callers test for it.
CalModel* Current() {
    return CurrentCalModel >= 1 && CurrentCalModel <= kGolferInstances ? GolferInstances[CurrentCalModel] : nullptr;
}

// -1 for a number outside the table, which avoids reading past its end.
int AnimId(int number) { return number >= 0 && number <= kGolferAnimations ? GolferAnimIds[number] : -1; }

bool IsFramed(int mesh) { return mesh >= 11 && mesh <= 15; }

bool PlayerHasPhoto() { return CurrentPlayer >= 1 && CurrentPlayer <= kMaxPlayers && CustomIcon[CurrentPlayer] == 1; }

void LoadSkin(TextureRecord* record, const char* path) {
    // Through the loader's texture call, so that the game's states can run
    // without a display where the loader has none.
    gObjLoaderHooks.loadTexture(record, path, 3);
}

// Copies the selected submesh into the arrays when it fits them; the face
// count, or 0 for a submesh too large for the arrays.
int CopySubmesh(CalRenderer* r, float* vertices, float* normals, float* texCoords, int* faces, bool* hasTexCoords) {
    // Checked first because cal3d's getters take no array size and write as much as the submesh
    // holds. This return leaves hasTexCoords untouched, so the caller must set it beforehand.
    if (r->getVertexCount() > kCharacterMaxVertices || r->getFaceCount() > kCharacterMaxTriangles) return 0;
    r->getVertices(vertices);
    r->getNormals(normals);
    const int coords = r->getTextureCoordinates(0, texCoords);
    if (hasTexCoords) *hasTexCoords = coords > 0;
    return r->getFaces(faces);
}

// Clears the caller's pointer too, so a second call does nothing.
void DestroyModel(CalModel*& m) {
    delete m;
    m = nullptr;
}

void DestroyCore(CalCoreModel*& core) {
    if (!core) return;
    // cal3d's core animation does not free the tracks its loader made for
    // it: they go here, before the model takes the animations with it.
    for (int id = 0; id < core->getCoreAnimationCount(); id++) {
        CalCoreAnimation* a = core->getCoreAnimation(id);
        if (!a) continue;
        for (CalCoreTrack* track : a->getListCoreTrack()) {
            track->destroy();
            delete track;
        }
        // Empties the list so that the animation keeps no pointers to the deleted tracks.
        a->getListCoreTrack().clear();
    }
    delete core;
    core = nullptr;
}

}  // namespace

void LoadCharacterTextures() {
    LoadSkin(&CrabSkin, "./data/textures/crab.tex");
    LoadSkin(&CrabSkinTheme5, "./data/textures/crab2.tex");
    for (int k = 1; k <= 5; k++) {
        char path[64];
        std::snprintf(path, sizeof path, "./data/textures/parrot%d.tex", k);
        LoadSkin(&ParrotSkins[k], path);
    }
    // One skin per mesh, stored under the mesh number; slot 0 is not loaded.
    for (int mesh = 1; mesh <= kGolferMeshes; mesh++) LoadSkin(&GolferSkins[mesh], kGolferMeshFiles[mesh].skin);
    // Gives each player a separate texture, which PhotoSkinMaker can later overwrite without
    // touching the shared skins of the framed meshes.
    for (int player = 1; player <= kMaxPlayers; player++) {
        char path[64];
        std::snprintf(path, sizeof path, "./data/textures/framecustom%d.png", player);
        LoadSkin(&GolferSkins[kPhotoSkinBase + player], path);
    }
}

// Instances go before the core models they refer to. Skins are not touched. Calling it with
// nothing loaded is harmless, as every pointer is tested or null.
void FreeCharacters() {
    for (CalModel*& m : GolferInstances) DestroyModel(m);
    for (CalModel*& m : ParrotInstances) DestroyModel(m);
    for (CalModel*& m : CrabInstances) DestroyModel(m);
    DestroyCore(GolferCoreModel);
    DestroyCore(ParrotCoreModel);
    DestroyCore(CrabCoreModel);
    // The numbers described meshes on instances that are now gone.
    for (int& m : GolferMeshOf) m = 0;
    // With no faces, a draw call before the next update draws nothing from the old pose.
    GolferFaceCount = 0;
}

void LoadCharacters() {
    // A restart of the video mode builds the models again.
    FreeCharacters();
    GolferCoreModel = new CalCoreModel("base model type");
    const bool skeleton = GolferCoreModel->loadCoreSkeleton("data/3dmodel/guss.csf");
    if (!skeleton) std::puts("Error Loading Cal3D skeletal");
    // Clears ids from an earlier load before the table fills them in.
    for (int& id : GolferAnimIds) id = 0;
    for (const AnimationFile& a : kGolferAnimationFiles)
        GolferAnimIds[a.number] = GolferCoreModel->loadCoreAnimation(a.path);
    GolferAnimCount = kGolferAnimations;
    // Number 0 leads to cal3d id 0, the first mesh loaded. A golfer with no mesh number is given
    // that mesh below, and SetCharacterMesh(1) then detaches the same id before attaching its own.
    GolferMeshIds[0] = 0;
    for (int mesh = 1; mesh <= kGolferMeshes; mesh++) {
        GolferMeshIds[mesh] = GolferCoreModel->loadCoreMesh(kGolferMeshFiles[mesh].mesh);
        // A failed mesh is reported and loading goes on, leaving -1 as its id.
        if (GolferMeshIds[mesh] != -1) continue;
        if (mesh == 21)
            std::puts("Error Loading Cal3D CHIEN");
        else
            std::printf("Error Loading Cal3D Mesh %d\n", mesh);
    }
    // An instance needs a skeleton: without one the golfers stay absent and
    // every operation on them does nothing.
    if (skeleton) {
        for (int i = 1; i <= kGolferInstances; i++) GolferInstances[i] = new CalModel(GolferCoreModel);
        if (CalModel* m = Current()) {
            m->setLodLevel(1.0f);
            m->attachMesh(GolferMeshIds[GolferMeshOf[CurrentCalModel]]);
        }
    }
    LoadParrotModel();
    LoadCrabModel();
    // Dresses only the current golfer; the others get a mesh when they are selected and
    // SetCharacterMesh is called.
    SetCharacterMesh(1);
}

// Golfers and players share one numbering, so both selections change together. A number out of
// range changes neither.
void SelectPlayerCharacter(int n) {
    if (n < 1 || n > kGolferInstances) return;
    CurrentCalModel = n;
    CurrentPlayer = n;
}

void SetCharacterMesh(int mesh) {
    CalModel* m = Current();
    if (!m || mesh < 1 || mesh > kGolferMeshes) return;
    int& of = GolferMeshOf[CurrentCalModel];
    // The old mesh must come off first: UpdateCharacter reads only the first attached mesh and
    // would go on showing the old one.
    m->detachMesh(GolferMeshIds[of]);
    of = mesh;
    m->attachMesh(GolferMeshIds[mesh]);
    m->getSpringSystem()->setGravityVector(CalVector(0, -5, 0));
    // Depends on CurrentPlayer, so select the player before the mesh. Player 2 on mesh 12 builds
    // skin slot 31 from the mesh's own skin and HUD texture 7.
    if (PlayerHasPhoto() && IsFramed(mesh))
        PhotoSkinMaker(GolferSkins[kPhotoSkinBase + CurrentPlayer].id, GolferSkins[mesh].id,
                       HudTextures[5 + CurrentPlayer].id);
}

void ClearCharacterAnimations() {
    CalModel* m = Current();
    if (!m) return;
    for (int number = 0; number <= GolferAnimCount && number <= kGolferAnimations; number++) {
        // A delay of 0 stops the cycle at once instead of fading it out.
        m->getMixer()->clearCycle(GolferAnimIds[number], 0);
        m->getMixer()->removeAction(GolferAnimIds[number]);
    }
}

// The cycle reaches the weight over delay seconds and keeps looping until it is blended or cleared
// again.
void BlendCharacterCycle(int number, float weight, float delay) {
    if (CalModel* m = Current()) m->getMixer()->blendCycle(AnimId(number), weight, delay);
}

void PlayCharacterAction(int number, float fadeIn, float fadeOut) {
    // Plays once at full weight; the final false lets it fade out instead of holding the last
    // frame.
    if (CalModel* m = Current()) m->getMixer()->executeAction(AnimId(number), fadeIn, fadeOut, 1, false);
}

// Called before UpdateCharacter, which applies the weights set here.
void BlendGolferStance() {
    const float w = GolferStanceWeight, A = GolferStanceMixA, B = GolferStanceMixB;
    const float P = strokeforce;
    BlendCharacterCycle(kAnimWait, 0.2f, 0.1f);
    BlendCharacterCycle(kAnimBend, w, 0.05f);
    BlendCharacterCycle(kAnimLeftFoot, w * A, 0.2f);
    BlendCharacterCycle(kAnimRightFoot, w * B, 0.2f);
    // Takes what the two single-foot cycles leave, so the three add up to w: with A and B both
    // 0.25, this one gets half of w.
    BlendCharacterCycle(kAnimBothFeet, w * (1 - A - B), 0.2f);
    // Grows with the power and shrinks as the stance takes over: at power 100 it is 0.4 for w = 0
    // and 0 for w = 0.8.
    BlendCharacterCycle(kAnimForcePut, P * 0.005f * (0.8f - w), 0.05f);
}

// Advances the current golfer by dt seconds and copies its first submesh into the shared arrays.
// If rendering cannot begin, the arrays keep the previous pose.
void UpdateCharacter(float dt) {
    CalModel* m = Current();
    if (!m) return;
    m->update(dt);
    CalRenderer* r = m->getRenderer();
    if (!r->beginRendering()) return;
    if (r->selectMeshSubmesh(0, 0)) {
        const int faces = CopySubmesh(r, GolferVertices, GolferNormals, GolferTexCoords, GolferFaces, nullptr);
        // A count of 0 for a submesh that has faces means the copy was refused; the golfer is then
        // not drawn.
        if (faces == 0 && r->getFaceCount() > 0)
            std::printf("Golfer mesh too large to draw: %d faces\n", r->getFaceCount());
        GolferFaceCount = faces;
    }
    r->endRendering();
}

// Matches the choice made in SetCharacterMesh: a player with a photo on mesh 12 gets 29 + player,
// any other player gets 12. It is 0 when no mesh is set.
int GolferSkinSlot() {
    const int mesh = CurrentCalModel >= 1 && CurrentCalModel <= kGolferInstances ? GolferMeshOf[CurrentCalModel] : 0;
    if (PlayerHasPhoto() && IsFramed(mesh)) return kPhotoSkinBase + CurrentPlayer;
    return mesh;
}

// Mode 0 sets up the state, draws and cleans up. For a series of draws, mode 3 sets up and leaves
// the vertex and normal arrays enabled, and mode 2 draws and disables them. Every mode switches
// the texture coordinate array off afterwards.
void DrawCharacter(int mode) {
    if (mode == 0 || mode == 3) {
        glDisable(GL_LIGHTING);
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, GolferSkins[GolferSkinSlot()].id);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glVertexPointer(3, GL_FLOAT, 0, GolferVertices);
    glNormalPointer(GL_FLOAT, 0, GolferNormals);
    glTexCoordPointer(2, GL_FLOAT, 0, GolferTexCoords);
    glDrawElements(GL_TRIANGLES, 3 * GolferFaceCount, GL_UNSIGNED_INT, GolferFaces);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (mode == 0 || mode == 2) {
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    }
    TrianglesDrawn += GolferFaceCount;
}

// Binds no texture and sets no colour, so the caller's state decides how the shape is filled.
void DrawCharacterUntextured() {
    glDisable(GL_LIGHTING);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, GolferVertices);
    glNormalPointer(GL_FLOAT, 0, GolferNormals);
    glDrawElements(GL_TRIANGLES, 3 * GolferFaceCount, GL_UNSIGNED_INT, GolferFaces);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    TrianglesDrawn += GolferFaceCount;
}

// The axis must have length 1. The result is x, y, z, w in a static array that the next call
// overwrites, so copy it to keep it. Half a turn about y gives about (0, 1, 0, 0).
const float* AxisAngleToQuaternion(float x, float y, float z, float degrees) {
    static float q[4];
    const float half = 0.5f * degrees * 0.0174532925f;
    const float s = std::sin(half);
    q[0] = x * s;
    q[1] = y * s;
    q[2] = z * s;
    q[3] = std::cos(half);
    return q;
}

// The parrots and the crabs.

CalCoreModel* ParrotCoreModel = nullptr;
// Counted from 0, unlike the golfers.
CalModel* ParrotInstances[kAnimalInstances] = {};
int ParrotAnimIds[kParrotAnimations + 1] = {};
int ParrotMeshId = -1;
// Counted from 1: instance n reads entry n + 1.
int ParrotSkinOf[kParrotSlots + 1] = {};
TextureRecord ParrotSkins[6];
CalCoreModel* CrabCoreModel = nullptr;
CalModel* CrabInstances[kAnimalInstances] = {};
int CrabAnimIds[kCrabAnimations + 1] = {};
int CrabMeshId = -1;
TextureRecord CrabSkin;
TextureRecord CrabSkinTheme5;
// Shared by all parrots; holds the submesh copied last.
AnimalArrays ParrotArrays;
AnimalArrays CrabArrays;

namespace {

// Builds an animal's core model; false when its skeleton did not load (the
// instances then stay absent).
bool LoadAnimalCore(CalCoreModel*& core, const char* name, const char* skeleton, const char* skeletonError,
                    const char* const* animations, int animationCount, int* animIds, const char* mesh,
                    const char* meshError, int& meshId) {
    core = new CalCoreModel(name);
    const bool ok = core->loadCoreSkeleton(skeleton);
    if (!ok) std::puts(skeletonError);
    // Paths count from 0 and ids from 1, so animation 1 is the first path. Animations and mesh are
    // loaded even after a skeleton error; the core stays allocated until DestroyCore.
    for (int k = 1; k <= animationCount; k++) animIds[k] = core->loadCoreAnimation(animations[k - 1]);
    meshId = core->loadCoreMesh(mesh);
    if (meshId == -1) std::puts(meshError);
    return ok;
}

// Null for a number out of range or an animal that was not built.
CalModel* AnimalInstance(CalModel* const* instances, int n) {
    return n >= 0 && n < kAnimalInstances ? instances[n] : nullptr;
}

// Poses every submesh of the instance into the arrays, drawing each one
// when asked.
void PoseAnimal(CalModel* m, float dt, AnimalArrays& a, bool draw) {
    // A dt of 0 copies the current pose again without advancing it.
    if (dt != 0) m->update(dt);
    CalRenderer* r = m->getRenderer();
    if (!r->beginRendering()) return;
    if (draw) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
    }
    // Each submesh overwrites the one before in the same arrays, so it has to be drawn inside the
    // loop.
    for (int mesh = 0; mesh < r->getMeshCount(); mesh++) {
        for (int sub = 0; sub < r->getSubmeshCount(mesh); sub++) {
            if (!r->selectMeshSubmesh(mesh, sub)) continue;
            bool hasTexCoords = false;
            a.faceCount = CopySubmesh(r, a.vertices, a.normals, a.texCoords, a.faces, &hasTexCoords);
            if (!draw) continue;
            glVertexPointer(3, GL_FLOAT, 0, a.vertices);
            glNormalPointer(GL_FLOAT, 0, a.normals);
            // Enabled per submesh, so that one without coordinates is not drawn with those of its
            // predecessor.
            if (hasTexCoords) {
                glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                glTexCoordPointer(2, GL_FLOAT, 0, a.texCoords);
            }
            glDrawElements(GL_TRIANGLES, 3 * a.faceCount, GL_UNSIGNED_INT, a.faces);
            if (hasTexCoords) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
    }
    r->endRendering();
    if (draw) {
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        TrianglesDrawn += a.faceCount;
    }
}

void BindSkin(const TextureRecord& skin) {
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, skin.id);
}

}  // namespace

void LoadParrotModel() {
    static const char* const kAnimations[kParrotAnimations] = {"./data/3danim/parrot.caf", "./data/3danim/parrot2.caf",
                                                               "./data/3danim/parrot3.caf",
                                                               "./data/3danim/parrot4.caf"};
    // Repeats the clean-up of FreeCharacters, so this loader can also be called alone without
    // leaking the old models.
    for (CalModel*& m : ParrotInstances) DestroyModel(m);
    DestroyCore(ParrotCoreModel);
    if (!LoadAnimalCore(ParrotCoreModel, "Parrot base model type", "./data/3dmodel/parrot.csf",
                        "Error Loading Parrot_Cal3D skeletal", kAnimations, kParrotAnimations, ParrotAnimIds,
                        "./data/3dmodel/parrot.cmf", "Error Loading Parrot_Cal3D Mesh", ParrotMeshId))
        return;
    for (int i = 0; i < kAnimalInstances; i++) {
        CalModel* m = ParrotInstances[i] = new CalModel(ParrotCoreModel);
        m->setLodLevel(1.0f);
        m->attachMesh(ParrotMeshId);
        // Large steps put the five idle cycles out of step with each other.
        m->update(120321.0f * i);
        m->getMixer()->blendCycle(ParrotAnimIds[1], 0.1f, 0.1f);
        // Instance 0 is not advanced at all, while instance 2 gets 2406420 s here.
        m->update(1203210.0f * i);
    }
}

void LoadCrabModel() {
    static const char* const kAnimations[kCrabAnimations] = {"./data/3danim/crab.caf", "./data/3danim/crab-attack.caf"};
    for (CalModel*& m : CrabInstances) DestroyModel(m);
    DestroyCore(CrabCoreModel);
    if (!LoadAnimalCore(CrabCoreModel, "CRABE base model type", "./data/3dmodel/crab.csf",
                        "Error Loading CRABE_Cal3D skeletal", kAnimations, kCrabAnimations, CrabAnimIds,
                        "./data/3dmodel/crab.cmf", "Error Loading CRABE_Cal3D Mesh", CrabMeshId))
        return;
    for (int i = 0; i < kAnimalInstances; i++) {
        CalModel* m = CrabInstances[i] = new CalModel(CrabCoreModel);
        m->setLodLevel(1.0f);
        m->attachMesh(CrabMeshId);
        // The weight rises with the instance, from 0.1 for the first to 0.4 for the fourth.
        m->getMixer()->blendCycle(CrabAnimIds[1], 0.1f + 0.1f * i, 0.1f);
    }
}

void RandomizeParrotSkins() {
    // A stored 0 is accepted: ParrotSkinNumber turns it into skin 1.
    for (int slot = 1; slot <= kParrotSlots; slot++) ParrotSkinOf[slot] = static_cast<int>(RandomInt(4));
}

// The number counts from 1 and is checked before it indexes the ids; a bad instance or number is
// ignored.
void PlayParrotAction(int instance, int number, float fadeIn, float fadeOut) {
    CalModel* m = AnimalInstance(ParrotInstances, instance);
    if (!m || number < 1 || number > kParrotAnimations) return;
    m->getMixer()->executeAction(ParrotAnimIds[number], fadeIn, fadeOut, 1, false);
}

void PlayCrabAction(int instance, int number, float fadeIn, float fadeOut) {
    CalModel* m = AnimalInstance(CrabInstances, instance);
    if (!m || number < 1 || number > kCrabAnimations) return;
    m->getMixer()->executeAction(CrabAnimIds[number], fadeIn, fadeOut, 1, false);
}

// Theme 5 uses skin 5 for every parrot. Elsewhere a stored 3 gives 3, and 0 or an instance out of
// range gives 1, so the result is always a loaded slot.
int ParrotSkinNumber(int n) {
    if (Current_theme == 5) return 5;
    const int skin = n >= 0 && n < kParrotSlots ? ParrotSkinOf[n + 1] : 0;
    return skin >= 1 && skin <= 5 ? skin : 1;
}

// Fills ParrotArrays without any GL call, so it works without a display.
void PoseParrot(int n, float dt) {
    if (CalModel* m = AnimalInstance(ParrotInstances, n)) PoseAnimal(m, dt, ParrotArrays, false);
}

void PoseCrab(int n, float dt) {
    if (CalModel* m = AnimalInstance(CrabInstances, n)) PoseAnimal(m, dt, CrabArrays, false);
}

void DrawParrot(int n, float dt) {
    CalModel* m = AnimalInstance(ParrotInstances, n);
    if (!m) return;
    // Bound first because PoseAnimal draws while it poses.
    BindSkin(ParrotSkins[ParrotSkinNumber(n)]);
    PoseAnimal(m, dt, ParrotArrays, true);
}

// Poses and draws in one call, so drawing the same crab twice in a frame with a nonzero dt
// advances it twice.
void DrawCrab(int n, float dt) {
    CalModel* m = AnimalInstance(CrabInstances, n);
    if (!m) return;
    BindSkin(Current_theme == 5 ? CrabSkinTheme5 : CrabSkin);
    PoseAnimal(m, dt, CrabArrays, true);
}
