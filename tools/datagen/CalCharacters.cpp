// The cal3d characters, written with cal3d's own saver: the golfer skeleton
// with its 21 meshes and 39 animations, and the parrot and the crab.
//
// Every body is built of rounded parts, each part on one bone, so the
// characters bend at their joints; the skeletons stand unrotated at rest and
// every animation turns the bones from there.
#include "CharacterMesh.h"
#include "CharacterParts.h"

#include <cal3d/cal3d.h>
#include <cal3d/corekeyframe.h>
#include <cal3d/coretrack.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace datagen {

namespace {

// cal3d turns a vector by the conjugate of what a right-handed quaternion
// means, so every rotation goes to it conjugated.
CalQuaternion calQuat(const Quat& q) { return CalQuaternion(float(-q.x), float(-q.y), float(-q.z), float(q.w)); }

CalVector calVec(Vec3 v) { return CalVector(float(v.x), float(v.y), float(v.z)); }

std::string prepare(const Output& out, const std::string& rel) {
    const std::filesystem::path p = std::filesystem::path(out.root()) / rel;
    std::filesystem::create_directories(p.parent_path());
    return p.string();
}

void saveSkeleton(const Output& out, const Rig& rig, const std::string& rel) {
    CalCoreSkeletonPtr skeleton(new CalCoreSkeleton());
    for (size_t b = 0; b < rig.bones.size(); ++b) {
        const RigBone& bone = rig.bones[b];
        auto* core = new CalCoreBone(bone.name);
        core->setParentId(bone.parent);
        core->setTranslation(calVec(bone.offset));
        core->setRotation(CalQuaternion(0, 0, 0, 1));
        // At rest the bones are unrotated: bone space is model space moved
        // to the bone's origin.
        core->setTranslationBoneSpace(calVec(rig.origin(int(b)) * -1));
        core->setRotationBoneSpace(CalQuaternion(0, 0, 0, 1));
        core->setCoreSkeleton(skeleton.get());
        const int id = skeleton->addCoreBone(core);
        if (bone.parent >= 0) skeleton->getCoreBone(bone.parent)->addChildId(id);
    }
    skeleton->calculateState();
    if (!CalSaver::saveCoreSkeleton(prepare(out, rel), skeleton.get()))
        throw std::runtime_error("cal3d could not save " + rel);
}

void saveMesh(const Output& out, const SkinMesh& mesh, const std::string& rel) {
    CalCoreMeshPtr core(new CalCoreMesh());
    auto* sub = new CalCoreSubmesh();
    const auto& vs = mesh.vertices();
    const auto& fs = mesh.faces();
    sub->reserve(int(vs.size()), 1, int(fs.size()), 0);
    sub->setCoreMaterialThreadId(0);
    sub->setLodCount(0);
    for (size_t i = 0; i < vs.size(); ++i) {
        CalCoreSubmesh::Vertex v;
        v.position = calVec(vs[i].p);
        v.normal = calVec(vs[i].n);
        v.collapseId = -1;
        v.faceCollapseCount = 0;
        v.vectorInfluence.push_back({vs[i].bone, 1.0f});
        sub->setVertex(int(i), v);
        sub->setTextureCoordinate(int(i), 0, {float(vs[i].u), float(vs[i].v)});
    }
    for (size_t i = 0; i < fs.size(); ++i) {
        CalCoreSubmesh::Face f;
        for (int k = 0; k < 3; ++k) f.vertexId[k] = fs[i][size_t(k)];
        sub->setFace(int(i), f);
    }
    core->addCoreSubmesh(sub);
    if (!CalSaver::saveCoreMesh(prepare(out, rel), core.get())) throw std::runtime_error("cal3d could not save " + rel);
}

void saveAnimation(const Output& out, const Rig& rig, const Motion& motion, const std::string& rel) {
    CalCoreAnimationPtr anim(new CalCoreAnimation());
    anim->setDuration(float(motion.seconds));
    // Fifteen keys a second, the last equal to the first for the cycles.
    const int keys = std::max(4, int(std::lround(motion.seconds * 15)));
    std::vector<Pose> poses(size_t(keys) + 1);
    for (int k = 0; k <= keys; ++k) {
        Pose& p = poses[size_t(k)];
        p.rot.assign(rig.bones.size(), Vec3{});
        motion.pose(double(k) / keys, p);
    }
    for (size_t b = 0; b < rig.bones.size(); ++b) {
        auto* track = new CalCoreTrack();
        track->create();
        track->setCoreBoneId(int(b));
        for (int k = 0; k <= keys; ++k) {
            const Pose& p = poses[size_t(k)];
            auto* key = new CalCoreKeyframe();
            key->create();
            key->setTime(float(motion.seconds * k / keys));
            Vec3 offset = rig.bones[b].offset;
            if (rig.bones[b].parent < 0) offset = offset + p.shift * motion.unit;
            key->setTranslation(calVec(offset));
            key->setRotation(calQuat(eulerQuat(p.rot[b])));
            track->addCoreKeyframe(key);
        }
        anim->addCoreTrack(track);
    }
    const bool saved = CalSaver::saveCoreAnimation(prepare(out, rel), anim.get());
    // The core animation does not free its tracks.
    for (CalCoreTrack* track : anim->getListCoreTrack()) {
        track->destroy();
        delete track;
    }
    anim->getListCoreTrack().clear();
    if (!saved) throw std::runtime_error("cal3d could not save " + rel);
}

}  // namespace

void addCalCharacterTasks(TaskList& tasks) {
    // cal3d keeps its last error in a global: one task writes every file.
    tasks.push_back({"characters-cal3d", [](const Output& out) {
                         const Rig golfer = golferRig();
                         saveSkeleton(out, golfer, "data/3dmodel/guss.csf");
                         for (int n = 1; n <= 21; ++n)
                             saveMesh(out, golferMesh(n), "data/3dmodel/" + golferMeshFile(n));
                         for (const Motion& m : golferMotions()) saveAnimation(out, golfer, m, "data/3danim/" + m.name);
                         const Rig parrot = parrotRig().scaled(kParrotUnit);
                         saveSkeleton(out, parrot, "data/3dmodel/parrot.csf");
                         saveMesh(out, parrotMesh().scale(kParrotUnit), "data/3dmodel/parrot.cmf");
                         for (Motion m : parrotMotions()) {
                             m.unit = kParrotUnit;
                             saveAnimation(out, parrot, m, "data/3danim/" + m.name);
                         }
                         const Rig crab = crabRig().scaled(kCrabUnit);
                         saveSkeleton(out, crab, "data/3dmodel/crab.csf");
                         saveMesh(out, crabMesh().scale(kCrabUnit), "data/3dmodel/crab.cmf");
                         for (Motion m : crabMotions()) {
                             m.unit = kCrabUnit;
                             saveAnimation(out, crab, m, "data/3danim/" + m.name);
                         }
                     }});
}

}  // namespace datagen
