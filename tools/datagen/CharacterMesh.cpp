/*
 * Builds bone hierarchies and skinned meshes out of simple solids, and supplies the rotation maths
 * for posing them. Each solid appends its own vertices, bound to one bone, and passes its
 * triangles through one routine that fixes their winding. Vertices are placed in model space, so
 * they have to agree with the bone origins, which are the sums of offsets up the parent chain.
 * Rotations go from degrees to a quaternion and from there to a matrix.
 */
#include "CharacterMesh.h"

#include <cmath>

namespace datagen {

// `parent` is the index of a bone already added, or -1 for a root. The returned index is what
// children and vertices refer to.
int Rig::add(const std::string& name, int parent, Vec3 offset, double length) {
    bones.push_back({name, parent, offset, length});
    return int(bones.size()) - 1;
}

// Plain addition is enough because bones are unrotated at rest. The crab's left claw: (3, 1, 4) +
// (6, 0, 3) + (0, 4, 0) = (9, 5, 7).
Vec3 Rig::origin(int bone) const {
    Vec3 p;
    for (int b = bone; b >= 0; b = bones[size_t(b)].parent) p = p + bones[size_t(b)].offset;
    return p;
}

Rig Rig::scaled(double k) const {
    Rig r = *this;
    for (RigBone& b : r.bones) {
        b.offset = b.offset * k;
        b.length *= k;
    }
    return r;
}

// Changes the mesh itself, unlike Rig::scaled(), which returns a copy. Normals stay, as an even
// scale doesn't turn them.
SkinMesh& SkinMesh::scale(double k) {
    for (SkinVertex& v : v_) v.p = v.p * k;
    return *this;
}

int SkinMesh::vertex(Vec3 p, Vec3 n, double u, double v, int bone) {
    v_.push_back({p, normalized(n), u, v, bone});
    return int(v_.size()) - 1;
}

// Swaps two corners if the face would point away from `outward`, so callers needn't watch their
// order; a rough direction will do. Triangles with almost no area are dropped.
void SkinMesh::tri(int a, int b, int c, Vec3 outward) {
    const Vec3 n = cross(v_[size_t(b)].p - v_[size_t(a)].p, v_[size_t(c)].p - v_[size_t(a)].p);
    if (length(n) < 1e-9) return;
    if (dot(n, outward) < 0)
        f_.push_back({a, c, b});
    else
        f_.push_back({a, b, c});
}

void SkinMesh::ellipsoid(int bone, Vec3 c, Vec3 r, UvRect uv, int slices, int stacks) {
    const int base = int(v_.size());
    for (int j = 0; j <= stacks; ++j) {
        const double phi = kPi * j / stacks;
        // The first and last columns share positions but have u = 0 and u = 1, so the skin doesn't
        // run backwards across the seam.
        for (int i = 0; i <= slices; ++i) {
            const double lam = 2 * kPi * i / slices;
            // The seam is at -z, which puts the middle of the skin region at +z, the front.
            const Vec3 d{std::sin(phi) * std::sin(lam), std::cos(phi), -std::sin(phi) * std::cos(lam)};
            const Vec3 p{c.x + r.x * d.x, c.y + r.y * d.y, c.z + r.z * d.z};
            // Dividing by the radii keeps the normal square to the surface; on a flattened
            // ellipsoid the direction from the centre would lean.
            const Vec3 n{d.x / r.x, d.y / r.y, d.z / r.z};
            vertex(p, n, uv.u(double(i) / slices), uv.v(double(j) / stacks), bone);
        }
    }
    const int row = slices + 1;
    for (int j = 0; j < stacks; ++j)
        for (int i = 0; i < slices; ++i) {
            const int a = base + j * row + i, b = a + 1, d = a + row, e = d + 1;
            const Vec3 out = (v_[size_t(a)].p + v_[size_t(e)].p) * 0.5 - c;
            // At the poles one triangle of each quad shrinks to a line, and tri() drops it.
            tri(a, b, e, out);
            tri(a, e, d, out);
        }
}

void SkinMesh::tube(int bone, Vec3 a, Vec3 b, double ra, double rb, UvRect uv, int sides) {
    const Vec3 axis = normalized(b - a);
    // The helper must not be parallel to the axis, or the cross product would vanish. Within about
    // 26 degrees of vertical z is used instead of y.
    const Vec3 helper = std::fabs(axis.y) < 0.9 ? Vec3{0, 1, 0} : Vec3{0, 0, 1};
    const Vec3 e1 = normalized(cross(helper, axis));
    const Vec3 e2 = cross(axis, e1);
    const int base = int(v_.size());
    // The side, with a seam column so the skin wraps once.
    for (int end = 0; end < 2; ++end)
        for (int i = 0; i <= sides; ++i) {
            const double t = 2 * kPi * i / sides;
            const Vec3 radial = e1 * std::cos(t) + e2 * std::sin(t);
            const Vec3 p = (end ? b : a) + radial * (end ? rb : ra);
            vertex(p, radial, uv.u(double(i) / sides), uv.v(end ? 1.0 : 0.0), bone);
        }
    const int row = sides + 1;
    for (int i = 0; i < sides; ++i) {
        const int p0 = base + i, p1 = p0 + 1, q0 = p0 + row, q1 = q0 + 1;
        const Vec3 out = (v_[size_t(p0)].p + v_[size_t(q1)].p) * 0.5 - (a + b) * 0.5;
        tri(p0, p1, q1, out);
        tri(p0, q1, q0, out);
    }
    // The two caps.
    for (int end = 0; end < 2; ++end) {
        const double radius = end ? rb : ra;
        // An end of radius 0 is a point and needs no cap.
        if (radius <= 0) continue;
        const Vec3 centre = end ? b : a;
        const Vec3 normal = end ? axis : axis * -1;
        // Caps have vertices of their own, because their normals point along the axis and the rim
        // has to stay a sharp edge.
        const int mid = vertex(centre, normal, uv.u(0.5), uv.v(end ? 1.0 : 0.0), bone);
        const int first = int(v_.size());
        for (int i = 0; i <= sides; ++i) {
            const double t = 2 * kPi * i / sides;
            const Vec3 radial = e1 * std::cos(t) + e2 * std::sin(t);
            vertex(centre + radial * radius, normal, uv.u(0.5 + 0.5 * std::cos(t) * 0.9), uv.v(end ? 1.0 : 0.0), bone);
        }
        for (int i = 0; i < sides; ++i) tri(mid, first + i, first + i + 1, normal);
    }
}

// `h` holds half sizes. Only the +z face takes its skin from `front`.
void SkinMesh::box(int bone, Vec3 c, Vec3 h, UvRect uv, UvRect front) {
    struct Face {
        Vec3 n, s, t;  // normal, the face's right and up directions
    };
    const Face faces[6] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    };
    auto scale = [&h](Vec3 d) { return Vec3{d.x * h.x, d.y * h.y, d.z * h.z}; };
    for (int k = 0; k < 6; ++k) {
        const Face& f = faces[k];
        const UvRect& r = k == 0 ? front : uv;
        const int base = int(v_.size());
        for (int corner = 0; corner < 4; ++corner) {
            const double s = (corner == 1 || corner == 2) ? 1 : -1;
            const double t = (corner >= 2) ? 1 : -1;
            const Vec3 p = c + scale(f.n) + scale(f.s) * s + scale(f.t) * t;
            // v is flipped because it grows downwards on the skin while t points up.
            vertex(p, f.n, r.u(0.5 + 0.5 * s), r.v(0.5 - 0.5 * t), bone);
        }
        tri(base, base + 1, base + 2, f.n);
        tri(base, base + 2, base + 3, f.n);
    }
}

Quat eulerQuat(Vec3 deg) {
    auto axisQuat = [](double x, double y, double z, double degrees) {
        // Half the angle in radians, hence 360 and not 180.
        const double h = degrees * kPi / 360;
        return Quat{x * std::sin(h), y * std::sin(h), z * std::sin(h), std::cos(h)};
    };
    auto mul = [](const Quat& a, const Quat& b) {  // a then applied after b: a b
        return Quat{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                    a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
    };
    const Quat qx = axisQuat(1, 0, 0, deg.x), qy = axisQuat(0, 1, 0, deg.y), qz = axisQuat(0, 0, 1, deg.z);
    // The turn about x is applied first, then y, then z.
    return mul(qz, mul(qy, qx));
}

// Expects a unit quaternion. Each row holds the image of one axis: 90 degrees about z gives (0, 1,
// 0) as the first row, so vectors multiply from the left as rows.
std::array<double, 9> quatMatrix(const Quat& q) {
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    return {1 - 2 * (y * y + z * z), 2 * (x * y + w * z),     2 * (x * z - w * y),
            2 * (x * y - w * z),     1 - 2 * (x * x + z * z), 2 * (y * z + w * x),
            2 * (x * z + w * y),     2 * (y * z - w * x),     1 - 2 * (x * x + y * y)};
}

// `phase` is in cycles: 0.25 starts the wave at its peak. A whole number of cycles makes t = 0 and
// t = 1 agree.
double wave(double t, double cycles, double phase) { return std::sin(2 * kPi * (cycles * t + phase)); }

}  // namespace datagen
