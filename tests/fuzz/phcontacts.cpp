// Contact generation between shapes the input makes and places: boxes,
// spheres, ellipsoids, the empty shape and a small triangle mesh, with
// sizes, rotations, positions and velocities taken as raw floats (not a
// number and infinities included). The collide, continuous collide and
// closest-point queries run on every pair, and the shapes then meet as
// bodies in a world that steps. Nothing may crash, hang, write past the
// caller's arrays or hand back more points than asked for.
// Input: a header byte, then per shape 1 kind byte and 13 raw floats
// (three sizes, a quaternion, a position, a velocity), then the mesh's
// floats.
#include "Dyn.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at;
    float Float() {
        float f = 0.0f;
        if (at + 4 <= size) std::memcpy(&f, data + at, 4);
        at += 4;
        return f;
    }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
};

struct Placed {
    DynCollision* shape;
    float matrix[16];
    float velocity[3];
    float omega[3];
};

// A rotation from four raw floats (identity when they make no rotation).
void MakeMatrix(Reader& in, float* m) {
    float q[4] = {in.Float(), in.Float(), in.Float(), in.Float()};
    float len2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    if (!(len2 > 1e-12f) || !std::isfinite(len2)) {
        q[0] = q[1] = q[2] = 0.0f;
        q[3] = 1.0f;
    } else {
        float s = 1.0f / std::sqrt(len2);
        for (float& c : q) c *= s;
    }
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float r[16] = {1 - 2 * (y * y + z * z),
                         2 * (x * y + w * z),
                         2 * (x * z - w * y),
                         0,
                         2 * (x * y - w * z),
                         1 - 2 * (x * x + z * z),
                         2 * (y * z + w * x),
                         0,
                         2 * (x * z + w * y),
                         2 * (y * z - w * x),
                         1 - 2 * (x * x + y * y),
                         0,
                         in.Float(),
                         in.Float(),
                         in.Float(),
                         1};
    std::memcpy(m, r, sizeof(r));
}

DynCollision* MakeShape(const DynWorld* world, uint8_t kind, const float* size, DynCollision* mesh) {
    switch (kind % 9) {
        case 0: return DynCreateBox(world, size[0], size[1], size[2], nullptr);
        case 1: return DynCreateSphere(world, size[0], size[0], size[0], nullptr);
        case 2: return DynCreateSphere(world, size[0], size[1], size[2], nullptr);
        case 3: return DynCreateNull(world);
        case 4: {
            // A hull of the box's corners pulled about by the sizes.
            float points[24];
            for (int i = 0; i < 8; i++) {
                points[3 * i] = (i & 1 ? 1.0f : -1.0f) * size[0] * (1.0f + 0.1f * static_cast<float>(i));
                points[3 * i + 1] = (i & 2 ? 1.0f : -1.0f) * size[1];
                points[3 * i + 2] = (i & 4 ? 1.0f : -1.0f) * size[2] * (i == 5 ? 0.2f : 1.0f);
            }
            return DynCreateConvexHull(world, 8, points, 12, nullptr);
        }
        case 5: return DynCreateCylinder(world, size[0], size[1], nullptr);
        case 6: return DynCreateCapsule(world, size[0], size[1], nullptr);
        case 7: {
            const float offset[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, size[2], 0, 0, 1};
            DynCollision* parts[2] = {DynCreateBox(world, size[0], size[1], size[0], nullptr),
                                      DynCreateSphere(world, size[1], size[1], size[1], offset)};
            DynCollision* compound = DynCreateCompoundCollision(world, 2, parts);
            DynReleaseCollision(world, parts[0]);
            DynReleaseCollision(world, parts[1]);
            return compound;
        }
        default: return mesh;
    }
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "contact fuzz: %s\n", what);
        std::abort();
    }
}

void Gravity(const DynBody* body) {
    const float force[3] = {0.0f, -9.8f, 0.0f};
    DynBodySetForce(body, force);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size, 0};
    const uint8_t header = in.Byte();
    const int maxSize = (header & 15) - 2;  // -2 to 13 points asked for
    DynWorld* world = DynCreate(nullptr, nullptr);

    Placed placed[2];
    uint8_t kinds[2];
    float sizes[2][3];
    for (int k = 0; k < 2; k++) {
        kinds[k] = in.Byte();
        for (float& s : sizes[k]) {
            s = in.Float();
            if (!std::isfinite(s) || std::fabs(s) > 1e6f) s = 1.0f;
        }
        MakeMatrix(in, placed[k].matrix);
        for (float& v : placed[k].velocity) v = in.Float();
        placed[k].omega[0] = placed[k].omega[1] = placed[k].omega[2] = 0.0f;
        placed[k].shape = nullptr;
    }

    // A small course from the remaining floats: up to 8 triangles.
    DynCollision* mesh = DynCreateTreeCollision(world, nullptr);
    DynTreeCollisionBeginBuild(mesh);
    for (int t = 0; t < 8 && in.at + 36 <= size; t++) {
        float tri[9];
        for (float& f : tri) {
            f = in.Float();
            if (!std::isfinite(f) || std::fabs(f) > 1e4f) f = 0.0f;
        }
        DynTreeCollisionAddFace(mesh, 3, tri, 12, t);
    }
    DynTreeCollisionEndBuild(mesh, 0);

    for (int k = 0; k < 2; k++) placed[k].shape = MakeShape(world, kinds[k], sizes[k], mesh);

    // The queries on bare shapes.
    float contacts[3 * 16], normals[3 * 16], depths[16];
    const float guard = 12345.0f;
    for (int i = 0; i < 16; i++) depths[i] = guard;
    int n = DynCollisionCollide(world, maxSize, placed[0].shape, placed[0].matrix, placed[1].shape, placed[1].matrix,
                                contacts, normals, depths);
    Check(n >= 0 && n <= (maxSize < 0 ? 0 : maxSize), "collide count");
    for (int i = (n > 0 ? n : 0); i < 16; i++) Check(depths[i] == guard, "collide wrote past its room");
    for (int i = 0; i < n; i++) Check(!(depths[i] < 0.0f), "negative penetration");

    float toi = 0.0f;
    for (int i = 0; i < 16; i++) depths[i] = guard;
    n = DynCollisionCollideContinue(world, maxSize, 1.0f, placed[0].shape, placed[0].matrix, placed[0].velocity,
                                    placed[0].omega, placed[1].shape, placed[1].matrix, placed[1].velocity,
                                    placed[1].omega, &toi, contacts, normals, depths);
    Check(n >= 0 && n <= (maxSize < 0 ? 0 : maxSize), "continuous count");
    for (int i = (n > 0 ? n : 0); i < 16; i++) Check(depths[i] == guard, "continuous wrote past its room");

    float pa[3], pb[3], normal[3];
    DynCollisionClosestPoint(world, placed[0].shape, placed[0].matrix, placed[1].shape, placed[1].matrix, pa, pb,
                             normal);

    // The same shapes as bodies in a stepping world.
    std::vector<DynBody*> bodies;
    for (int k = 0; k < 2; k++) {
        DynBody* body = DynCreateBody(world, placed[k].shape);
        DynBodySetMatrix(body, placed[k].matrix);
        if (placed[k].shape != mesh) {
            DynBodySetMassMatrix(body, 1.0f, 1.0f, 1.0f, 1.0f);
            DynBodySetVelocity(body, placed[k].velocity);
            DynBodySetForceAndTorqueCallback(body, Gravity);
            DynBodySetContinuousCollisionMode(body, kinds[k] & 0x80);
        }
        bodies.push_back(body);
    }
    DynMaterialSetContinuousCollisionMode(world, 0, 0, header & 0x10);
    for (int step = 0; step < 8; step++) DynUpdate(world, 1.0f / 60.0f);

    for (int k = 0; k < 2; k++) {
        if (placed[k].shape != mesh) DynReleaseCollision(world, placed[k].shape);
    }
    DynReleaseCollision(world, mesh);
    DynDestroy(world);
    return 0;
}
