// Shared pieces of the character files: a small skeleton (bones placed by
// their offset from the parent, unrotated at rest), a skinned mesh built of
// rounded parts with each vertex on one bone, and poses sampled over time
// into key frames. The cal3d writer and the own ".rkm"/".rka" writer both
// build on it.
#pragma once

#include "Mesh.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace datagen {

struct RigBone {
    std::string name;
    int parent;   // -1 for a root; always a bone listed before this one
    Vec3 offset;  // from the parent's origin (from the model origin for a root)
    double length;
};

struct Rig {
    std::vector<RigBone> bones;
    int add(const std::string& name, int parent, Vec3 offset, double length);
    // The bone's origin in model space at rest.
    Vec3 origin(int bone) const;
    // The same skeleton k times as large.
    Rig scaled(double k) const;
};

// A region of a 256 by 256 skin: u to the right, v down the image.
struct UvRect {
    double u0, v0, u1, v1;
    double u(double s) const { return u0 + (u1 - u0) * s; }
    double v(double t) const { return v0 + (v1 - v0) * t; }
};

struct SkinVertex {
    Vec3 p, n;
    double u, v;
    int bone;
};

class SkinMesh {
public:
    // An ellipsoid, the front (+z) in the middle of the rectangle, the top
    // at its upper edge.
    void ellipsoid(int bone, Vec3 centre, Vec3 radii, UvRect uv, int slices = 12, int stacks = 8);
    // A closed tube from a to b, tapered from ra to rb (rb 0 makes a cone).
    void tube(int bone, Vec3 a, Vec3 b, double ra, double rb, UvRect uv, int sides = 8);
    // A box; its front face (+z) takes its own rectangle.
    void box(int bone, Vec3 centre, Vec3 half, UvRect uv, UvRect front);
    // Every position k times as far from the origin.
    SkinMesh& scale(double k);
    const std::vector<SkinVertex>& vertices() const { return v_; }
    const std::vector<std::array<int, 3>>& faces() const { return f_; }

private:
    int vertex(Vec3 p, Vec3 n, double u, double v, int bone);
    // A triangle turned so that it faces `outward`; degenerate ones are dropped.
    void tri(int a, int b, int c, Vec3 outward);
    std::vector<SkinVertex> v_;
    std::vector<std::array<int, 3>> f_;
};

// A rotation as a unit quaternion (x, y, z, w), right-handed.
struct Quat {
    double x = 0, y = 0, z = 0, w = 1;
};
// Degrees about x, then y, then z.
Quat eulerQuat(Vec3 degrees);
// The 3 by 3 rotation, column by column.
std::array<double, 9> quatMatrix(const Quat& q);

// A pose: a rotation per bone (Euler degrees) and a shift of the roots.
struct Pose {
    std::vector<Vec3> rot;
    Vec3 shift;
};
// The pose at time t (0 to 1 over the animation).
using PoseFn = std::function<void(double t, Pose& pose)>;

struct Motion {
    std::string name;
    double seconds;
    PoseFn pose;
    double unit = 1;  // the scale of the skeleton the shifts apply to
};

double wave(double t, double cycles, double phase = 0);  // sin of 2 pi (cycles t + phase)

}  // namespace datagen
