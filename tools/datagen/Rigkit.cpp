// The octopus and the ghost in the game's own skinned format: ".rkm" meshes
// and ".rka" animations in "data/rigkit/", and the skins of every character.
//
// The format counts one more vertex and one more triangle than it lists,
// numbers vertices and bones from 1, and gives each vertex in the frame of
// its bone; the writer follows that.
#include "CharacterParts.h"

#include <cmath>
#include <functional>
#include <sstream>

namespace datagen {

namespace {

std::string num(double v) { return formatNumber(v); }

std::string matrixLine(const std::string& key, const std::array<double, 9>& r, Vec3 t) {
    std::string s = key;
    for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 3; ++row) s += " " + num(r[size_t(3 * col + row)]);
        s += " 0";
    }
    s += " " + num(t.x) + " " + num(t.y) + " " + num(t.z) + " 1\n";
    return s;
}

const std::array<double, 9> kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

std::string meshText(const std::string& name, const Rig& rig, const SkinMesh& mesh) {
    std::ostringstream o;
    const auto& vs = mesh.vertices();
    const auto& fs = mesh.faces();
    o << "Vertex_Count " << vs.size() + 1 << "\n";
    o << "SetName " << name << "\n";
    o << "Triangles_Count " << fs.size() + 1 << "\n";
    o << "Vertex\n";
    for (const SkinVertex& v : vs) {
        const Vec3 p = v.p - rig.origin(v.bone);
        o << num(p.x) << " " << num(p.y) << " " << num(p.z) << " " << num(v.n.x) << " " << num(v.n.y) << " "
          << num(v.n.z) << " " << v.bone + 1 << "\n";
    }
    o << "UV\n";
    for (const SkinVertex& v : vs) o << num(v.u) << " " << num(v.v) << "\n";
    o << "Index\n";
    for (const auto& f : fs) o << f[0] + 1 << " " << f[1] + 1 << " " << f[2] + 1 << "\n";
    o << "Bones\n";
    for (size_t b = 0; b < rig.bones.size(); ++b) {
        const RigBone& bone = rig.bones[b];
        o << "Set_Bone " << b + 1 << "\n";
        o << "Parent " << (bone.parent < 0 ? -1 : bone.parent + 1) << "\n";
        o << "Lenght " << num(bone.length) << "\n";
        o << "BoneName " << bone.name << "\n";
        const Vec3 origin = rig.origin(int(b));
        o << matrixLine("Matrix", kIdentity, origin);
        o << matrixLine("MatrixInverse", kIdentity, origin * -1);
        o << matrixLine("MatrixRela", kIdentity, bone.offset);
    }
    return o.str();
}

// A bone turned by an angle about an axis.
Quat axisAngle(Vec3 axis, double degrees) {
    const Vec3 a = normalized(axis);
    const double h = degrees * kPi / 360;
    return {a.x * std::sin(h), a.y * std::sin(h), a.z * std::sin(h), std::cos(h)};
}

struct RigMotion {
    std::string name;
    int frames;  // the last frame number
    bool camera;
    // The rotation of each bone and the roots' shift at t (0 to 1, not
    // reaching 1, so that a cycle's last frame leads back to its first).
    std::function<void(double t, std::vector<Quat>& rot, Vec3& shift)> pose;
};

std::string animationText(const Rig& rig, const RigMotion& m, double unit) {
    std::ostringstream o;
    o << "AnimationName " << m.name << "\n";
    o << "FPS: 25\n";
    o << "Frames: " << m.frames << "\n";
    if (m.camera)  // looking at the character from the front, somewhat above
        o << "SetCamera: 1 0 0 0 0.9701 -0.2425 0 0.2425 0.9701 0 " << num(30 * unit) << " " << num(90 * unit) << "\n";
    o << "BonesCount: " << rig.bones.size() << "\n";
    for (int f = 0; f <= m.frames; ++f) {
        o << "SetFrame: " << f << "\n";
        std::vector<Quat> rot(rig.bones.size());
        Vec3 shift;
        m.pose(double(f) / (m.frames + 1), rot, shift);
        for (size_t b = 0; b < rig.bones.size(); ++b) {
            const auto r = quatMatrix(rot[b]);
            Vec3 t = rig.bones[b].offset;
            if (rig.bones[b].parent < 0) t = t + shift * unit;
            o << "> " << b;
            for (double e : r) o << " " << num(e);
            o << " " << num(t.x) << " " << num(t.y) << " " << num(t.z) << "\n";
        }
    }
    return o.str();
}

// The tangent of tentacle k: turning about it by a positive angle lifts the
// tentacle.
Vec3 tentacleAxis(int k) {
    const double a = k * kPi / 4;
    return {-std::sin(a), 0, std::cos(a)};
}

std::vector<RigMotion> octopusMotions() {
    return {
        {"poulpe1", 24, true,
         [](double t, std::vector<Quat>& rot, Vec3& shift) {  // a ripple running round the tentacles
             for (int k = 0; k < 8; ++k) {
                 rot[size_t(1 + k)] = axisAngle(tentacleAxis(k), -5 + 15 * wave(t, 1, k / 8.0));
                 rot[size_t(9 + k)] = axisAngle(tentacleAxis(k), 20 * wave(t, 1, k / 8.0 - 0.15));
             }
             rot[0] = axisAngle({0, 1, 0}, 10 * wave(t, 1));
             shift = {0, 0.8 * wave(t, 2), 0};
         }},
        {"poulpe2", 30, true,
         [](double t, std::vector<Quat>& rot, Vec3& shift) {  // swims: every tentacle beats at once
             for (int k = 0; k < 8; ++k) {
                 rot[size_t(1 + k)] = axisAngle(tentacleAxis(k), 20 * wave(t, 1));
                 rot[size_t(9 + k)] = axisAngle(tentacleAxis(k), 25 * wave(t, 1, -0.12));
             }
             shift = {0, 2.5 * wave(t, 1, 0.25), 0};
         }},
    };
}

std::vector<RigMotion> ghostMotions() {
    return {
        {"ghost1", 30, true,
         [](double t, std::vector<Quat>& rot, Vec3& shift) {  // floats, arms drifting, hem waving
             rot[0] = axisAngle({0, 1, 0}, 12 * wave(t, 1));
             rot[1] = axisAngle({0, 0, 1}, 15 * wave(t, 1));
             rot[3] = axisAngle({0, 0, 1}, -15 * wave(t, 1, 0.5));
             rot[2] = axisAngle({0, 0, 1}, 10 * wave(t, 2));
             rot[4] = axisAngle({0, 0, 1}, -10 * wave(t, 2));
             rot[5] = axisAngle({0, 0, 1}, 8 * wave(t, 1, 0.1));
             rot[6] = axisAngle({1, 0, 1}, 14 * wave(t, 2, 0.2));
             shift = {0, 2 * wave(t, 1), 0};
         }},
        // The scare has no camera of its own: the float's stays.
        {"ghost2", 16, false,
         [](double t, std::vector<Quat>& rot, Vec3& shift) {  // rears up, arms raised, and lunges
             const double up = std::sin(kPi * t);
             rot[0] = axisAngle({1, 0, 0}, 25 * up);
             rot[1] = axisAngle({0, 0, 1}, 70 * up);
             rot[3] = axisAngle({0, 0, 1}, -70 * up);
             rot[2] = axisAngle({0, 0, 1}, 30 * up);
             rot[4] = axisAngle({0, 0, 1}, -30 * up);
             rot[5] = axisAngle({1, 0, 0}, -15 * up);
             rot[6] = axisAngle({1, 0, 0}, -20 * up);
             shift = {0, 4 * up, 6 * up};
         }},
    };
}

}  // namespace

void addRigkitTasks(TaskList& tasks) {
    tasks.push_back({"characters-rigkit", [](const Output& out) {
                         const Rig octopus = octopusRig().scaled(kOctopusUnit);
                         out.write("data/rigkit/poulpe.rkm",
                                   meshText("poulpe", octopus, octopusMesh().scale(kOctopusUnit)));
                         for (const RigMotion& m : octopusMotions())
                             out.write("data/rigkit/" + m.name + ".rka", animationText(octopus, m, kOctopusUnit));
                         const Rig ghost = ghostRig().scaled(kGhostUnit);
                         out.write("data/rigkit/ghost.rkm", meshText("ghost", ghost, ghostMesh().scale(kGhostUnit)));
                         for (const RigMotion& m : ghostMotions())
                             out.write("data/rigkit/" + m.name + ".rka", animationText(ghost, m, kGhostUnit));
                     }});
}

void addCharacterSkinTasks(TaskList& tasks) {
    tasks.push_back({"characters-skins", [](const Output& out) {
                         for (int n = 1; n <= 21; ++n) {
                             std::string name = golferMeshFile(n);
                             name = name.substr(0, name.size() - 4);
                             if (n == 1) name = "guss1";
                             out.write("data/textures/" + name + ".png", encodePng(golferSkin(n)));
                         }
                         // The photo skins start as the first framed character's
                         // skin; a player's photo is drawn into them.
                         const std::vector<uint8_t> frame = encodePng(golferSkin(11));
                         for (int p = 1; p <= 4; ++p)
                             out.write("data/textures/framecustom" + std::to_string(p) + ".png", frame);
                         for (int n = 1; n <= 5; ++n)
                             out.write("data/textures/parrot" + std::to_string(n) + ".png", encodePng(parrotSkin(n)));
                         out.write("data/textures/crab.png", encodePng(crabSkin(false)));
                         out.write("data/textures/crab2.png", encodePng(crabSkin(true)));
                         out.write("data/textures/poulpe.jpg", encodeJpeg(octopusSkin(), 90));
                         out.write("data/textures/ghost.jpg", encodeJpeg(ghostSkin(), 90));
                     }});
}

}  // namespace datagen
