// Playback of the skinned meshes: the animation chain, the eased bone pose,
// the bone hierarchy and rigid one-bone skinning.
#include "game/SkinnedMesh.h"

#include <algorithm>
#include <cmath>

// This starting value has a length of about 0.71; SetCellShadeLight stores length 1.
float CellShadeLight[3] = {-0.5f, 0.3f, 0.4f};
float ShadowLight[3] = {0, 580, 100};

namespace {

constexpr float kDegToRad = 0.0174532925f;
// Each update moves a fixed part of a key frame, whatever the file's rate.
constexpr float kFrameStep = 0.4f;
// The pose keeps this share of itself and takes the rest from the key frame.
constexpr float kPoseKeep = 0.4f;
// Where the 12 packed key values go in a column-major 4 by 4 matrix. The bottom row (3, 7, 11, 15)
// is left out, so key value 3 lands in element 4 and values 9 to 11 are the translation.
constexpr int kPoseElements[12] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};

SkinnedMesh* Mesh(int slot) { return slot >= 0 && slot < kSkinnedMeshSlots ? &SkinnedMeshes[slot] : nullptr; }

SkinnedAnimation* Animation(int slot) {
    return slot >= 0 && slot < kSkinnedAnimationSlots ? &SkinnedAnimations[slot] : nullptr;
}

// The 12 key values of an animation entry, or null when the animation has
// no such frame or bone.
const float* KeyEntry(const SkinnedAnimation& a, int frame, long index) {
    // The field frames is the number of the last frame, not a count: with 10 in it, frames 0 to 10
    // are stored.
    if (!a.data || frame < 0 || frame > a.frames || index < 0) return nullptr;
    if (index >= static_cast<long>(a.boneCount) * (a.frames + 1)) return nullptr;
    return &a.data[12 * index];
}

// c = a x b for column-major 4 by 4 matrices (c may not alias a or b).
void Multiply(const float* a, const float* b, float* c) {
    for (int col = 0; col < 4; col++)
        for (int row = 0; row < 4; row++) {
            float s = 0;
            for (int k = 0; k < 4; k++) s += a[4 * k + row] * b[4 * col + k];
            c[4 * col + row] = s;
        }
}

// c = a x b as affine 3 by 4 matrices: the 3 by 3 parts multiply, the
// translation is a's 3 by 3 part times b's translation plus a's.
void MultiplyAffine(const float* a, const float* b, float* c) {
    for (int col = 0; col < 4; col++) {
        for (int row = 0; row < 3; row++) {
            float s = col == 3 ? a[12 + row] : 0;
            for (int k = 0; k < 3; k++) s += a[4 * k + row] * b[4 * col + k];
            c[4 * col + row] = s;
        }
        // The bottom row is written outright and never read from a or b, so a relative matrix need
        // not have it filled.
        c[4 * col + 3] = col == 3 ? 1.0f : 0.0f;
    }
}

void Identity(float* m) {
    for (int i = 0; i < 16; i++) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// A rotation as glRotatef makes it, about a main axis (0 x, 1 y, 2 z).
void AxisRotation(int axis, float degrees, float* m) {
    Identity(m);
    const float c = std::cos(degrees * kDegToRad), s = std::sin(degrees * kDegToRad);
    // The two axes that turn, in cyclic order, which gives the sine its sign: for y (1) they are z
    // and x, so element 8 gets s and element 2 gets -s.
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    m[4 * i + i] = c;
    m[4 * i + j] = s;
    m[4 * j + i] = -s;
    m[4 * j + j] = c;
}

// Works through a temporary because Multiply would overwrite m while still reading it.
void PostMultiply(float* m, const float* b) {
    float t[16];
    Multiply(m, b, t);
    std::copy(t, t + 16, m);
}

// Moves one bone's relative matrix towards the current key frame. The result stays in the bone as
// the start of the next call, so each call counts as one step of easing and a second one in the
// same update would speed the motion up.
void BlendBonePose(SkinnedMesh& m, int b) {
    if (!m.playing) return;
    const SkinnedAnimation* a = Animation(m.currentAnimation);
    // A mesh with more bones than its animation keeps the extra bones' pose.
    if (!a || b - 1 >= a->boneCount) return;
    // Entries lie frame by frame, with the bones from 1 stored from 0: frame 2 of a 30-bone
    // animation has bone 5 at entry 64, which is float 768.
    const long index = static_cast<long>(m.frame) * a->boneCount + b - 1;
    const float* key = KeyEntry(*a, m.frame, index);
    if (!key) return;
    float* e = m.bones[b].MatrixRela;
    // An element at 0 with a key of 10 goes to 6, then 8.4, then 9.36. This also smooths the jump
    // when another animation starts.
    for (int k = 0; k < 12; k++) e[kPoseElements[k]] = kPoseKeep * e[kPoseElements[k]] + (1 - kPoseKeep) * key[k];
    const float w = a->blend;
    // The sign of the blend picks the partner, negative A and positive B, and its size is the
    // partner's share: -0.25 takes a quarter from A.
    const SkinnedAnimation* partner = nullptr;
    if (w < 0 && a->blendPartnerA != kNoAnimation) partner = Animation(a->blendPartnerA);
    if (w > 0 && a->blendPartnerB != kNoAnimation) partner = Animation(a->blendPartnerB);
    if (!partner) return;
    // A partner without this frame gives null, and the bone keeps the pose eased from its own
    // animation.
    const float* other = KeyEntry(*partner, m.frame, index);
    if (!other) return;
    const float t = std::fabs(w);
    for (int k = 0; k < 12; k++) e[kPoseElements[k]] = (1 - t) * e[kPoseElements[k]] + t * other[k];
}

void SkinVertex(SkinnedMesh& m, int i) {
    const int bone = m.vertexBones[i];
    // A bone number outside the table falls back to bone 0, whose matrix ComputeBoneMatrices does
    // not set.
    const float* M = m.bones[bone >= 0 && bone < kSkinnedBones ? bone : 0].Matrix;
    const float* v = &m.vertices[3 * i];
    const float* n = &m.normals[3 * i];
    float* out = &m.skinnedVertices[3 * i];
    float* normal = &m.finalNormals[3 * i];
    // The normal leaves out the translation, since it is a direction. It is not brought back to
    // length 1, so the mesh's scale shows in it.
    for (int r = 0; r < 3; r++) {
        out[r] = M[r] * v[0] + M[4 + r] * v[1] + M[8 + r] * v[2] + M[12 + r];
        normal[r] = M[r] * n[0] + M[4 + r] * n[1] + M[8 + r] * n[2];
    }
    if (m.cellShadeOn == 1) {
        // The 0.5 centres the range: a normal at right angles to the light gives 0.5, one facing
        // along it more and one facing away less.
        m.cellShadeUVs[2 * i] =
            normal[0] * CellShadeLight[0] + normal[1] * CellShadeLight[1] + normal[2] * CellShadeLight[2] + 0.5f;
        m.cellShadeUVs[2 * i + 1] = 1 + normal[1];
    }
}

}  // namespace

// The start frame is kept with the animation that ends, not with the follower. It is not checked
// here; AdvanceSkinnedAnimation does that when the change happens.
void LinkSkinnedAnimation(unsigned short animation, unsigned short follower, unsigned short startFrame) {
    SkinnedAnimation* a = Animation(animation);
    if (!a || (follower != kNoAnimation && !Animation(follower))) return;
    a->follower = follower;
    a->followerStart = startFrame;
}

// Starts at frame 0 but leaves the bones as they are, so the old pose eases into the new one. The
// follower is copied now, so a link made later waits until the animation has wrapped once.
void PlaySkinnedAnimation(int mesh, int animation, short mode) {
    SkinnedMesh* m = Mesh(mesh);
    SkinnedAnimation* a = Animation(animation);
    if (!m || !a) return;
    m->currentAnimation = static_cast<short>(animation);
    m->playing = 1;
    m->frame = 0;
    m->nextFrame = 1;
    m->mode = mode;
    m->fraction = 0;
    m->queuedAnimation = a->follower;
    // The blend belongs to the animation, not the mesh: SetSkinnedBlend has to come after this
    // call to have an effect, and it acts on every mesh that plays the animation.
    a->blend = 0;
}

void SetSkinnedAnimationPercent(int mesh, float percent) {
    SkinnedMesh* m = Mesh(mesh);
    if (!m) return;
    const SkinnedAnimation* a = Animation(m->currentAnimation);
    if (!a) return;
    const int frames = a->frames;
    // Below 0 stands at the start, as above 100 stands at the end.
    const float p = std::max(0.0f, std::min(percent, 100.0f));
    const float x = p * static_cast<float>(frames) / 100;
    // With 10 as the last frame, 45 percent gives x = 4.5: frame 4, fraction 0.5, next frame 5. At
    // 100 percent it is frame 10, fraction 0, and the next frame wraps to 0.
    m->frame = static_cast<short>(std::min(static_cast<int>(x), frames));
    m->fraction = x - m->frame;
    m->nextFrame = static_cast<short>(m->frame + 1 > frames ? 0 : m->frame + 1);
    m->oneMinusFraction = 1 - m->fraction;
    m->fractionCopy = m->fraction;
}

float GetSkinnedAnimationPercent(int mesh) {
    const SkinnedMesh* m = Mesh(mesh);
    if (!m) return 0;
    const SkinnedAnimation* a = Animation(m->currentAnimation);
    // An animation with only frame 0 has no length to divide by.
    if (!a || a->frames == 0) return 0;
    // During play this can pass 100, because the last frame runs out its fraction before the wrap:
    // frame 10 of 10 with 0.8 gives 108.
    return (m->frame + m->fraction) * 100 / a->frames;
}

void AdvanceSkinnedAnimation(int mesh) {
    SkinnedMesh* m = Mesh(mesh);
    if (!m) return;
    SkinnedAnimation* a = Animation(m->currentAnimation);
    if (!a) return;
    // A blend towards a missing partner is cleared, so it cannot spring to life if a partner is
    // set later.
    if ((a->blend < 0 && a->blendPartnerA == kNoAnimation) || (a->blend > 0 && a->blendPartnerB == kNoAnimation))
        a->blend = 0;
    if (m->playing) {
        m->fraction += kFrameStep;
        int frame = m->frame;
        // The fraction goes 0.4, 0.8, then 1.2, which becomes 0.2 on the next frame; five updates
        // make about two frames.
        while (m->fraction > 1) {
            m->fraction -= 1;
            frame++;
        }
        // Past the last frame the queued follower takes over; without one the same animation
        // starts again at 0.
        if (frame > a->frames) {
            frame = 0;
            if (m->queuedAnimation != kNoAnimation && Animation(m->queuedAnimation)) {
                // Must be read before a is switched, as the start frame lies with the animation
                // that has just ended.
                frame = a->followerStart;
                m->currentAnimation = static_cast<short>(m->queuedAnimation);
                a = Animation(m->currentAnimation);
                a->blend = 0;
            }
            // Queues the follower of whichever animation now runs, so chains and loops of several
            // animations go on by themselves.
            m->queuedAnimation = a->follower;
        }
        // A follower's start frame beyond its own frames starts it over.
        if (frame > a->frames) frame = 0;
        m->frame = static_cast<short>(frame);
        m->nextFrame = static_cast<short>(frame + 1 > a->frames ? 0 : frame + 1);
    }
    m->oneMinusFraction = 1 - m->fraction;
    m->fractionCopy = m->fraction;
}

// Eases each bone and places it in the world. Bones go in ascending order, so a parent's matrix is
// already this update's when its child needs it.
void ComputeBoneMatrices(int mesh) {
    SkinnedMesh* m = Mesh(mesh);
    if (!m) return;
    for (int b = 1; b <= m->boneCount && b < kSkinnedBones; b++) {
        BlendBonePose(*m, b);
        SkinnedBone& bone = m->bones[b];
        const int parent = bone.parent;
        // A parent number of 0, or one not below the bone's own, makes the bone a root, which
        // takes the mesh's rotation, scale and position directly. Other bones inherit these
        // through their parent.
        if (parent >= 1 && parent < b) {
            MultiplyAffine(m->bones[parent].Matrix, bone.MatrixRela, bone.Matrix);
            continue;
        }
        // The product is X turn, Z turn, Y turn, scale, so a point is scaled first, then turned
        // about y, z and x. Changing the order of these calls changes how the mesh stands.
        float M[16], r[16];
        AxisRotation(0, m->rotation[0], M);
        AxisRotation(2, m->rotation[2], r);
        PostMultiply(M, r);
        AxisRotation(1, m->rotation[1], r);
        PostMultiply(M, r);
        Identity(r);
        r[0] = m->scale[0];
        r[5] = m->scale[1];
        r[10] = m->scale[2];
        PostMultiply(M, r);
        Multiply(M, bone.MatrixRela, bone.Matrix);
        // Added last, so the position is in world units and is neither turned nor scaled.
        for (int k = 0; k < 3; k++) bone.Matrix[12 + k] += m->position[k];
    }
}

void SkinAllVertices(int mesh) {
    SkinnedMesh* m = Mesh(mesh);
    // The matrices must be up to date by now: skinning only reads them.
    if (!m || m->vertexCount == 0 || !m->skinnedVertices || !m->vertices) return;
    // The last vertex of the arrays is never skinned: the file lists one
    // fewer vertex than its count.
    for (int i = 0; i < m->vertexCount - 1; i++) SkinVertex(*m, i);
}

// One full step of a mesh, meant as one call per update since it advances the time and eases the
// pose. The cell-shade switch is stored first because SkinVertex reads it.
void UpdateSkinnedMesh(int mesh, unsigned short cellShade) {
    SkinnedMesh* m = Mesh(mesh);
    if (!m) return;
    m->cellShadeOn = static_cast<short>(cellShade);
    if (m->vertexCount == 0) return;
    // The order matters: the frame picks the key for the pose, and the pose gives the matrices the
    // vertices are skinned with.
    AdvanceSkinnedAnimation(mesh);
    ComputeBoneMatrices(mesh);
    SkinAllVertices(mesh);
}

// Stored as given, without scaling to length 1.
void SetShadowLight(float x, float y, float z) {
    ShadowLight[0] = x;
    ShadowLight[1] = y;
    ShadowLight[2] = z;
}

// Points into the mesh itself, so the values change with the next ComputeBoneMatrices.
const float* SkinnedBoneMatrix(int mesh, int bone) {
    const SkinnedMesh* m = Mesh(mesh);
    return m && bone >= 0 && bone < kSkinnedBones ? m->bones[bone].Matrix : nullptr;
}

// Elements 12 to 14 are the translation, that is the bone's origin in the world. A wrong slot or
// bone gives 0, which looks the same as a bone at the origin.
float GetBoneWorldX(int mesh, int bone) {
    const float* M = SkinnedBoneMatrix(mesh, bone);
    return M ? M[12] : 0;
}
float GetBoneWorldY(int mesh, int bone) {
    const float* M = SkinnedBoneMatrix(mesh, bone);
    return M ? M[13] : 0;
}
float GetBoneWorldZ(int mesh, int bone) {
    const float* M = SkinnedBoneMatrix(mesh, bone);
    return M ? M[14] : 0;
}

// Position, rotation and scale reach the bones only at the next ComputeBoneMatrices.
void SetSkinnedMeshPosition(int mesh, float x, float y, float z) {
    if (SkinnedMesh* m = Mesh(mesh)) {
        m->position[0] = x;
        m->position[1] = y;
        m->position[2] = z;
    }
}
// The angles are in degrees.
void SetSkinnedMeshRotation(int mesh, float x, float y, float z) {
    if (SkinnedMesh* m = Mesh(mesh)) {
        m->rotation[0] = x;
        m->rotation[1] = y;
        m->rotation[2] = z;
    }
}
void SetSkinnedMeshScale(int mesh, float x, float y, float z) {
    if (SkinnedMesh* m = Mesh(mesh)) {
        m->scale[0] = x;
        m->scale[1] = y;
        m->scale[2] = z;
    }
}

void SetSkinnedBlendPartners(int animation, unsigned short partnerA, unsigned short partnerB) {
    SkinnedAnimation* a = Animation(animation);
    if (!a) return;
    // A slot out of range is stored as no partner, and the next advance then clears a blend that
    // would need it.
    a->blendPartnerA = Animation(partnerA) ? partnerA : kNoAnimation;
    a->blendPartnerB = Animation(partnerB) ? partnerB : kNoAnimation;
}
void SetSkinnedBlend(int animation, float blend) {
    // The limit keeps both shares in BlendBonePose between 0 and 1.
    if (SkinnedAnimation* a = Animation(animation)) a->blend = std::max(-1.0f, std::min(blend, 1.0f));
}

void SetCellShadeLight(float x, float y, float z) {
    const float len = std::sqrt(x * x + y * y + z * z);
    // No direction can be taken from a zero or non-finite length, so the light then points
    // straight up. Otherwise (3, 0, 4) becomes (0.6, 0, 0.8).
    if (len == 0 || !std::isfinite(len)) {
        CellShadeLight[0] = 0;
        CellShadeLight[1] = 1;
        CellShadeLight[2] = 0;
        return;
    }
    CellShadeLight[0] = x / len;
    CellShadeLight[1] = y / len;
    CellShadeLight[2] = z / len;
}

// Sets the turn of a bone relative to its parent and keeps its translation. While an animation
// plays, the next update eases it towards the key frame again, keeping 0.4 of it.
void SetBoneRotation(int mesh, int bone, float x, float y, float z) {
    SkinnedMesh* m = Mesh(mesh);
    if (!m || bone < 0 || bone >= kSkinnedBones) return;
    // The quaternion of x, then y, then z: q = qz qy qx.
    auto half = [](float d) { return 0.5f * d * kDegToRad; };
    const float cx = std::cos(half(x)), sx = std::sin(half(x));
    const float cy = std::cos(half(y)), sy = std::sin(half(y));
    const float cz = std::cos(half(z)), sz = std::sin(half(z));
    const float qw = cz * cy * cx + sz * sy * sx;
    const float qx = cz * cy * sx - sz * sy * cx;
    const float qy = cz * sy * cx + sz * cy * sx;
    const float qz = sz * cy * cx - cz * sy * sx;
    float* e = m->bones[bone].MatrixRela;
    // The quaternion as a column-major 3 by 3 part: 90 degrees about z gives qw = qz = 0.707, so
    // e[0] is 0 and e[1] is 1, and the x axis turns onto y.
    e[0] = 1 - 2 * (qy * qy + qz * qz);
    e[1] = 2 * (qx * qy + qw * qz);
    e[2] = 2 * (qx * qz - qw * qy);
    e[4] = 2 * (qx * qy - qw * qz);
    e[5] = 1 - 2 * (qx * qx + qz * qz);
    e[6] = 2 * (qy * qz + qw * qx);
    e[8] = 2 * (qx * qz + qw * qy);
    e[9] = 2 * (qy * qz - qw * qx);
    e[10] = 1 - 2 * (qx * qx + qy * qy);
}

namespace {
// The camera's up axis back to vertical, its side axis level, its height at
// least 8.
void SettleCamera(float* c) {
    // Only the level part of the side axis is kept; if it has none, the world's x axis stands in,
    // which avoids a division by 0.
    float sx = c[0], sz = c[2];
    float len = std::sqrt(sx * sx + sz * sz);
    if (len == 0) {
        sx = 1;
        sz = 0;
        len = 1;
    }
    c[0] = sx / len;
    c[1] = 0;
    c[2] = sz / len;
    c[4] = 0;
    c[5] = 1;
    c[6] = 0;
    // Third axis = side x up.
    c[8] = -c[2];
    c[9] = 0;
    c[10] = c[0];
    c[13] = std::max(c[13], 8.0f);
}
}  // namespace

void TurnSkinnedCamera(int animation, float degrees) {
    SkinnedAnimation* a = Animation(animation);
    if (!a) return;
    float r[16], t[16];
    AxisRotation(1, degrees, r);
    Multiply(r, a->camera, t);
    // Only the three axes are taken over, not the turned translation, so the camera turns on the
    // spot instead of circling the world's origin.
    for (int k = 0; k < 12; k++) a->camera[k] = t[k];
    SettleCamera(a->camera);
}

void MoveSkinnedCamera(int animation, float dx, float dy, float dz) {
    SkinnedAnimation* a = Animation(animation);
    if (!a) return;
    // The step is along the world's axes, whichever way the camera faces. A height of 10 moved by
    // -5 ends at 8, the floor SettleCamera sets.
    a->camera[12] += dx;
    a->camera[13] += dy;
    a->camera[14] += dz;
    SettleCamera(a->camera);
}
