// The animals and spirits of the holes: the parrot and the crab (cal3d),
// the octopus and the ghost (the game's own skinned format), with their
// skins and, for the cal3d pair, their motions.
#include "CharacterParts.h"

#include <cmath>

namespace datagen {

namespace {

// Alpha is fixed at 1.
Color rgb(double r, double g, double b) { return {float(r), float(g), float(b), 1}; }

// Half-open, so a point on a shared edge belongs to one region: u = 0.5, v = 0.2 is in kParrotBody
// and not in kParrotFace.
bool inside(const UvRect& r, double u, double v) { return u >= r.u0 && u < r.u1 && v >= r.v0 && v < r.v1; }
// su and sv turn a skin coordinate into 0 to 1 within its region: v = 0.75 in kParrotWing, which
// spans 0.5 to 1, gives 0.5.
double su(const UvRect& r, double u) { return (u - r.u0) / (r.u1 - r.u0); }
double sv(const UvRect& r, double v) { return (v - r.v0) / (r.v1 - r.v0); }

// Two eyes on the front of an ellipsoid's face region.
bool eyeAt(double s, double t, double spread, double height, double size, bool* pupil) {
    // Each eye is an ellipse 1.6 times as tall as it is wide, set `spread` to either side of the
    // middle. With spread 0.13 the centres are at s = 0.37 and 0.63. SkinMesh::ellipsoid puts s =
    // 0.5 at +z, so the eyes look forward.
    for (int side = -1; side <= 1; side += 2) {
        const double d = std::hypot((s - 0.5 - side * spread) / size, (t - height) / (size * 1.6));
        // The inner half of the ellipse is the pupil. `pupil` is written only on a hit, so callers
        // set it to false first.
        if (d < 1) {
            *pupil = d < 0.5;
            return true;
        }
    }
    return false;
}

// Samples at pixel centres: at size 128, u and v run from about 0.004 to 0.996 and never reach 1,
// a value that the half-open inside() would reject even for a region ending there.
template <class F>
Image paintSkin(int size, F colour) {
    Image img(size, size, 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) img.set(x, y, colour((x + 0.5) / size, (y + 0.5) / size));
    return img;
}

// Parrot regions.
const UvRect kParrotFace{0, 0, 0.5, 0.5}, kParrotBody{0.5, 0, 1, 0.5}, kParrotWing{0, 0.5, 0.5, 1},
    kParrotBeak{0.5, 0.5, 0.75, 0.75}, kParrotTail{0.75, 0.5, 1, 0.75}, kParrotFeet{0.5, 0.75, 1, 1};

// The values are bone numbers. parrotRig() has to add its bones in this order, because the mesh
// and the motions index by them.
enum ParrotBone { kParrotBodyBone, kParrotHead, kParrotTailBone, kParrotWingL, kParrotWingR };

// Crab regions.
const UvRect kCrabShell{0, 0, 1, 0.5}, kCrabLimb{0, 0.5, 0.5, 1}, kCrabEye{0.5, 0.5, 0.75, 0.75},
    kCrabClaw{0.75, 0.5, 1, 0.75}, kCrabBelly{0.5, 0.75, 1, 1};

// The six leg bones take the numbers from kCrabLeg0 on, 5 to 10, so they have to be added after
// the arms and claws.
enum CrabBone { kCrabBody, kCrabArmL, kCrabClawL, kCrabArmR, kCrabClawR, kCrabLeg0 };

// Octopus and ghost regions.
const UvRect kSpiritFace{0, 0, 0.5, 0.5}, kSpiritBody{0.5, 0, 1, 0.5}, kSpiritLimb{0, 0.5, 1, 1};

}  // namespace

// The parrot: about 24 units tall, facing +z.

Rig parrotRig() {
    Rig r;
    // Offsets count from the parent's origin, not from the ground: the head's pivot lands at (0,
    // 17, 1.5) and the left wing's at (4.5, 15, 0).
    r.add("body", -1, {0, 10, 0}, 9);
    r.add("head", kParrotBodyBone, {0, 7, 1.5}, 5);
    r.add("tail", kParrotBodyBone, {0, -4, -3}, 8);
    r.add("wing.l", kParrotBodyBone, {4.5, 5, 0}, 9);
    r.add("wing.r", kParrotBodyBone, {-4.5, 5, 0}, 9);
    return r;
}

// Positions are in model space at rest, in the units of parrotRig(). Mesh and rig have to be
// scaled by the same factor, or the parts would turn about points away from their joints.
SkinMesh parrotMesh() {
    SkinMesh m;
    m.ellipsoid(kParrotBodyBone, {0, 11, 0}, {4.5, 7, 5}, kParrotBody);
    m.ellipsoid(kParrotHead, {0, 19.5, 2}, {3.8, 3.8, 4}, kParrotFace);
    // An end radius of 0 closes the beak to a point, and tube() then adds no cap there.
    m.tube(kParrotHead, {0, 19.5, 5}, {0, 17, 9}, 1.7, 0, kParrotBeak, 8);
    for (int side = -1; side <= 1; side += 2) {
        m.ellipsoid(side > 0 ? kParrotWingL : kParrotWingR, {side * 5.0, 11.5, -0.5}, {1.2, 6.5, 3.5}, kParrotWing);
        m.tube(kParrotBodyBone, {side * 1.8, 5, 0.5}, {side * 1.8, 0, 1.5}, 0.6, 0.5, kParrotFeet, 6);
        m.box(kParrotBodyBone, {side * 1.8, 0.3, 2.2}, {0.9, 0.3, 1.6}, kParrotFeet, kParrotFeet);
    }
    // Reaches from z = -13.5 to -2.5, so its front end lies near the tail bone's origin at (0, 6,
    // -3) and the tail swings from its root.
    m.box(kParrotTailBone, {0, 4, -8}, {1.8, 0.6, 5.5}, kParrotTail, kParrotTail);
    return m;
}

// Each pose function gets t from 0 to 1 and sets angles in degrees. The rotations arrive zeroed,
// so a bone that a motion doesn't set stays at rest. Whole numbers of cycles end where they began.
std::vector<Motion> parrotMotions() {
    std::vector<Motion> m;
    m.push_back({"parrot.caf", 2, [](double t, Pose& p) {  // idle: a bob of the head, the tail swaying
                     p.rot[kParrotHead] = {8 * wave(t, 2), 10 * wave(t, 1), 0};
                     p.rot[kParrotTailBone] = {4 * wave(t, 1), 0, 6 * wave(t, 1, 0.25)};
                     // The absolute value gives two outward swings per cycle and never turns a
                     // wing inwards. The right wing mirrors the left by the opposite sign.
                     p.rot[kParrotWingL] = {0, 0, 4 * std::fabs(wave(t, 1))};
                     p.rot[kParrotWingR] = {0, 0, -4 * std::fabs(wave(t, 1))};
                 }});
    m.push_back({"parrot2.caf", 1, [](double t, Pose& p) {  // a squawk
                     // Goes from 0 up to 1 at t = 0.5 and back to 0, so the squawk begins and ends
                     // at rest. It also fades the quick shake of the head in and out.
                     const double up = std::sin(kPi * t);
                     p.rot[kParrotHead] = {-35 * up + 8 * wave(t, 4) * up, 0, 0};
                     p.rot[kParrotBodyBone] = {-10 * up, 0, 0};
                     p.rot[kParrotWingL] = {0, 0, 25 * up};
                     p.rot[kParrotWingR] = {0, 0, -25 * up};
                 }});
    m.push_back({"parrot3.caf", 1.2, [](double t, Pose& p) {  // flaps its wings
                     // Swings between 0 and 70 degrees, so the wings don't turn inwards past rest.
                     // It starts and ends at 35, not at 0.
                     const double flap = 35 + 35 * wave(t, 3);
                     p.rot[kParrotWingL] = {0, 0, flap};
                     p.rot[kParrotWingR] = {0, 0, -flap};
                     p.rot[kParrotTailBone] = {10 * wave(t, 3), 0, 0};
                     // One and a half cycles still close, because the absolute value repeats every
                     // half cycle: three equal hops, one for each flap, with height 0 at both
                     // ends.
                     p.shift = {0, 1.5 * std::fabs(wave(t, 1.5)), 0};
                 }});
    m.push_back({"parrot4.caf", 1.5, [](double t, Pose& p) {  // looks about and hops
                     p.rot[kParrotHead] = {0, 80 * wave(t, 1), 0};
                     // The head hangs on the body, so the two turns add up: at t = 0.25 the head
                     // has 80 degrees of its own and about 18 from the body, 98 in all.
                     p.rot[kParrotBodyBone] = {0, 25 * std::sin(kPi * t), 0};
                     // Cutting off the negative half leaves two hops, at t from 0 to 0.25 and from
                     // 0.5 to 0.75, with the parrot standing in between.
                     p.shift = {0, 2.5 * std::max(0.0, wave(t, 2)), 0};
                 }});
    return m;
}

Image parrotSkin(int n) {
    struct Plumage {
        Color body, wing, tip, face;
    };
    // Entry 0 is an empty filler so that skin numbers 1 to 5 index the table directly.
    static const Plumage plumage[6] = {
        {},
        {rgb(0.9, 0.1, 0.1), rgb(0.1, 0.3, 0.9), rgb(1, 0.85, 0.1), rgb(1, 1, 1)},              // scarlet
        {rgb(0.1, 0.45, 0.95), rgb(0.1, 0.3, 0.7), rgb(1, 0.8, 0.1), rgb(0.95, 0.95, 0.9)},     // blue and gold
        {rgb(0.2, 0.75, 0.2), rgb(0.1, 0.5, 0.15), rgb(0.9, 0.2, 0.1), rgb(0.95, 1, 0.9)},      // green
        {rgb(1, 0.8, 0.1), rgb(0.95, 0.5, 0.1), rgb(0.2, 0.5, 0.9), rgb(1, 1, 0.95)},           // sun
        {rgb(0.45, 0.42, 0.5), rgb(0.25, 0.22, 0.3), rgb(0.6, 0.9, 0.7), rgb(0.8, 0.85, 0.9)},  // the ghost island's
    };
    // A number outside 1 to 5 gets the plumage of skin 1, though its grain is still seeded with
    // the number itself.
    const Plumage& p = plumage[n >= 1 && n <= 5 ? n : 1];
    return paintSkin(128, [&p, n](double u, double v) {
        const float grain = tileNoise(float(u), float(v), 16, uint32_t(700 + n));
        if (inside(kParrotFace, u, v)) {
            const double s = su(kParrotFace, u), t = sv(kParrotFace, v);
            bool pupil = false;
            // The eyes have to come before the face patch: they span s = 0.32 to 0.42 and 0.58 to
            // 0.68, which lies within the patch, and would be painted over by it.
            if (eyeAt(s, t, 0.13, 0.48, 0.05, &pupil)) return pupil ? rgb(0.05, 0.05, 0.05) : rgb(1, 0.95, 0.6);
            if (std::fabs(s - 0.5) < 0.18 && t > 0.4 && t < 0.62) return p.face;
            return mixColor(p.body, rgb(0, 0, 0), 0.15f * grain);
        }
        if (inside(kParrotBody, u, v)) return mixColor(p.body, rgb(0, 0, 0), 0.2f * grain);
        if (inside(kParrotWing, u, v)) {
            const double t = sv(kParrotWing, v);
            // v grows downwards on an ellipsoid, so the tip colour covers the lower 40 percent of
            // the wing.
            const Color base = t > 0.6 ? p.tip : p.wing;
            // Feather rows.
            const bool edge = std::fmod(t * 8, 1.0) < 0.12;
            // Eight rows, each with a dark line over its first 12 percent: t = 0.51 gives 4.08,
            // whose fraction 0.08 is on the line.
            return mixColor(base, rgb(0, 0, 0), edge ? 0.35f : 0.1f * grain);
        }
        if (inside(kParrotBeak, u, v)) return rgb(0.2, 0.2, 0.22);
        if (inside(kParrotTail, u, v)) return sv(kParrotTail, v) > 0.5 ? p.tip : p.wing;
        // The regions tile the whole skin, so only the feet are left here.
        return rgb(0.35, 0.3, 0.3);
    });
}

// The crab: about 26 units across, facing +z.

Rig crabRig() {
    Rig r;
    r.add("body", -1, {0, 4, 0}, 7);
    r.add("arm.l", kCrabBody, {6, 0, 3}, 5);
    // Puts the claw's pivot at (9, 5, 7), the very point where crabMesh() ends the arm's tube.
    // Moving one without the other would open the wrist.
    r.add("claw.l", kCrabArmL, {3, 1, 4}, 4);
    r.add("arm.r", kCrabBody, {-6, 0, 3}, 5);
    r.add("claw.r", kCrabArmR, {-3, 1, 4}, 4);
    for (int side = -1; side <= 1; side += 2)
        for (int k = 0; k < 3; ++k)
            r.add(std::string(side > 0 ? "leg.l" : "leg.r") + std::to_string(k), kCrabBody,
                  {side * 5.5, 0, -3.0 + 2.5 * k}, 7);
    return r;
}

SkinMesh crabMesh() {
    SkinMesh m;
    // The shell and belly overlap, and the wider one shows. At y = 4 the shell reaches 6.6
    // sideways and the belly 6.5, but at y = 3 it is 5.2 against 5.6, so the pale belly appears
    // only underneath.
    m.ellipsoid(kCrabBody, {0, 5, 0}, {7, 3, 5.5}, kCrabShell, 16, 8);
    m.ellipsoid(kCrabBody, {0, 4, 0}, {6.5, 2, 5}, kCrabBelly);
    for (int side = -1; side <= 1; side += 2) {
        // Eyes on stalks.
        m.tube(kCrabBody, {side * 2.0, 7, 4}, {side * 2.5, 10, 4.5}, 0.5, 0.5, kCrabLimb, 6);
        m.ellipsoid(kCrabBody, {side * 2.5, 10.6, 4.6}, {1.1, 1.1, 1.1}, kCrabEye, 8, 6);
        // An arm and its claw.
        const int arm = side > 0 ? kCrabArmL : kCrabArmR, claw = side > 0 ? kCrabClawL : kCrabClawR;
        m.tube(arm, {side * 6.0, 4, 3}, {side * 9.0, 5, 7}, 1.3, 1.1, kCrabLimb);
        m.ellipsoid(claw, {side * 9.8, 5.3, 9.5}, {2.2, 1.7, 3}, kCrabClaw);
        m.tube(claw, {side * 9.2, 5.8, 11.5}, {side * 9.0, 6.2, 14.5}, 0.9, 0, kCrabClaw, 6);
        m.tube(claw, {side * 10.4, 4.9, 11.5}, {side * 10.8, 4.6, 14}, 0.8, 0, kCrabClaw, 6);
        // Three legs, bent at the knee.
        for (int k = 0; k < 3; ++k) {
            const int leg = kCrabLeg0 + (side > 0 ? 0 : 3) + k;
            const double z = -3.0 + 2.5 * k;
            m.tube(leg, {side * 5.5, 4, z}, {side * 10.0, 6, z - 0.5}, 0.8, 0.7, kCrabLimb, 6);
            m.tube(leg, {side * 10.0, 6, z - 0.5}, {side * 13.0, 0, z - 1}, 0.7, 0.2, kCrabLimb, 6);
        }
    }
    return m;
}

std::vector<Motion> crabMotions() {
    std::vector<Motion> m;
    m.push_back({"crab.caf", 1.2, [](double t, Pose& p) {  // scuttles on the spot, claws idly opening
                     // Successive leg bones run about a third of a cycle apart. The turn about z
                     // leads the turn about x by a quarter cycle, so a foot moves round a loop
                     // instead of to and fro on one line.
                     for (int k = 0; k < 6; ++k)
                         p.rot[size_t(kCrabLeg0 + k)] = {15 * wave(t, 2, k * 0.33), 0, 6 * wave(t, 2, k * 0.33 + 0.25)};
                     p.rot[kCrabClawL] = {0, 12 * wave(t, 1), 0};
                     p.rot[kCrabClawR] = {0, -12 * wave(t, 1), 0};
                     p.shift = {0.6 * wave(t, 1), 0.3 * std::fabs(wave(t, 2)), 0};
                 }});
    m.push_back({"crab-attack.caf", 1, [](double t, Pose& p) {  // rears up, claws high and snapping
                     // Rises from 0 to 1 and falls back, so body, arms and shift start and end at
                     // rest. The claws follow the raised arms because they are their children.
                     const double up = std::sin(kPi * t);
                     p.rot[kCrabBody] = {-18 * up, 0, 0};
                     p.rot[kCrabArmL] = {-20 * up, 0, 45 * up};
                     p.rot[kCrabArmR] = {-20 * up, 0, -45 * up};
                     // Three cycles under the absolute value make six snaps, each from the closed
                     // position and back to it.
                     p.rot[kCrabClawL] = {0, 25 * std::fabs(wave(t, 3)), 0};
                     p.rot[kCrabClawR] = {0, -25 * std::fabs(wave(t, 3)), 0};
                     p.shift = {0, 2 * up, 0};
                 }});
    return m;
}

Image crabSkin(bool theme5) {
    const Color shell = theme5 ? rgb(0.35, 0.3, 0.6) : rgb(0.9, 0.35, 0.12);
    const Color spots = theme5 ? rgb(0.6, 0.9, 0.8) : rgb(1, 0.7, 0.3);
    return paintSkin(128, [=](double u, double v) {
        const float grain = tileNoise(float(u), float(v), 16, theme5 ? 801u : 800u);
        // The threshold cuts the smooth noise into separate spots; below it the same noise only
        // darkens the shell.
        if (inside(kCrabShell, u, v)) return grain > 0.75f ? spots : mixColor(shell, rgb(0, 0, 0), 0.2f * grain);
        // The pupil sits in the middle of the region, which ellipsoid() maps to the front of the
        // eyeball at mid height.
        if (inside(kCrabEye, u, v))
            return std::hypot(su(kCrabEye, u) - 0.5, sv(kCrabEye, v) - 0.5) < 0.2 ? rgb(0.02, 0.02, 0.02)
                                                                                  : rgb(0.95, 0.95, 0.9);
        if (inside(kCrabClaw, u, v)) return mixColor(shell, rgb(1, 1, 1), 0.15f);
        if (inside(kCrabBelly, u, v)) return mixColor(shell, rgb(1, 0.95, 0.85), 0.6f);
        return mixColor(shell, rgb(0, 0, 0), 0.1f);
    });
}

// The octopus: about 26 units tall, eight tentacles of two bones.

Rig octopusRig() {
    // Bone 0 is the head, 1 to 8 the upper tentacle bones and 9 to 16 the tips. octopusMesh()
    // relies on these numbers, so the two loops can't be merged.
    Rig r;
    r.add("head", -1, {0, 14, 0}, 9);
    for (int k = 0; k < 8; ++k) {
        const double a = k * kPi / 4;
        r.add("tentacle" + std::to_string(k), 0, {5.5 * std::cos(a), -6, 5.5 * std::sin(a)}, 6);
    }
    for (int k = 0; k < 8; ++k) {
        const double a = k * kPi / 4;
        // For k = 0 the tentacle starts at (5.5, 8, 0) and its knee comes to (11.5, 5, 0).
        r.add("tip" + std::to_string(k), 1 + k, {6 * std::cos(a), -3, 6 * std::sin(a)}, 6);
    }
    return r;
}

SkinMesh octopusMesh() {
    // The tentacles take their joints from the rig, so a change to a bone offset moves the mesh
    // with it.
    const Rig rig = octopusRig();
    SkinMesh m;
    m.ellipsoid(0, {0, 18, -0.5}, {8, 9.5, 8}, kSpiritFace, 16, 10);
    m.ellipsoid(0, {0, 10, 0}, {7, 4, 7}, kSpiritBody, 16, 6);
    for (int k = 0; k < 8; ++k) {
        const double a = k * kPi / 4;
        const Vec3 root = rig.origin(1 + k), knee = rig.origin(9 + k);
        const Vec3 tip = knee + Vec3{5.5 * std::cos(a), -4, 5.5 * std::sin(a)};
        // Each tentacle has its own eighth of the limb region: k = 2 uses u from 0.25 to 0.375.
        // octopusSkin() repeats its pattern eight times across u to match.
        const UvRect band{k / 8.0, 0.5, (k + 1) / 8.0, 1};
        m.tube(1 + k, root, knee, 2.4, 1.8, band);
        // A ball of the same radius as both tubes at the knee fills the gap that would open when
        // the tip bone bends.
        m.ellipsoid(9 + k, knee, {1.8, 1.8, 1.8}, band, 8, 4);
        m.tube(9 + k, knee, tip, 1.8, 0.3, band);
    }
    return m;
}

Image octopusSkin() {
    return paintSkin(128, [](double u, double v) {
        const Color base = mixColor(rgb(0.75, 0.2, 0.5), rgb(0.95, 0.5, 0.6), fractal(float(u), float(v), 8, 3, 53));
        if (inside(kSpiritFace, u, v)) {
            bool pupil = false;
            if (eyeAt(su(kSpiritFace, u), sv(kSpiritFace, v), 0.1, 0.5, 0.06, &pupil))
                return pupil ? rgb(0.05, 0.05, 0.1) : rgb(1, 1, 0.9);
            return base;
        }
        if (inside(kSpiritLimb, u, v)) {
            // Suckers in a row along each tentacle.
            const double s = std::fmod(u * 8, 1.0), t = std::fmod(sv(kSpiritLimb, v) * 6, 1.0);
            // Each cell of the 8 by 6 grid has one round sucker in its centre. Both tubes of a
            // tentacle use the full height of the band, so each shows six.
            if (std::hypot(s - 0.5, t - 0.5) < 0.22) return rgb(1, 0.8, 0.75);
        }
        return base;
    });
}

// The ghost: about 25 units tall, a rounded head over a waving hem, two arms.

Rig ghostRig() {
    // Parents are given as plain numbers, and ghostMesh() uses the same ones: 1 and 2 for the left
    // arm and hand, 3 and 4 for the right, 5 for the skirt and 6 for the hem. A new bone has to go
    // at the end.
    Rig r;
    r.add("body", -1, {0, 10, 0}, 10);
    r.add("arm.l", 0, {7, 5, 0}, 5);
    r.add("hand.l", 1, {5, -1, 0}, 3);
    r.add("arm.r", 0, {-7, 5, 0}, 5);
    r.add("hand.r", 3, {-5, -1, 0}, 3);
    r.add("skirt", 0, {0, -5, 0}, 5);
    r.add("hem", 5, {0, -5, 0}, 5);
    return r;
}

SkinMesh ghostMesh() {
    SkinMesh m;
    m.ellipsoid(0, {0, 15, 0}, {7.5, 9.5, 7.5}, kSpiritFace, 16, 10);
    // The two tubes share the radius 8.2 at y = 5, so the skirt runs into the hem without a step.
    m.tube(5, {0, 10, 0}, {0, 5, 0}, 7.4, 8.2, kSpiritBody, 16);
    m.tube(6, {0, 5, 0}, {0, -0.5, 0}, 8.2, 9.8, kSpiritBody, 16);
    for (int side = -1; side <= 1; side += 2) {
        const int arm = side > 0 ? 1 : 3, hand = side > 0 ? 2 : 4;
        m.tube(arm, {side * 6.0, 15, 0}, {side * 12.0, 14, 0}, 2.4, 1.8, kSpiritLimb);
        m.ellipsoid(hand, {side * 13.0, 14, 0.3}, {2.2, 1.8, 2.0}, kSpiritLimb, 8, 6);
    }
    return m;
}

Image ghostSkin() {
    return paintSkin(128, [](double u, double v) {
        const Color base = mixColor(rgb(0.75, 0.85, 0.95), rgb(1, 1, 1), fractal(float(u), float(v), 4, 3, 54));
        if (inside(kSpiritFace, u, v)) {
            const double s = su(kSpiritFace, u), t = sv(kSpiritFace, v);
            bool pupil = false;
            // The pupil result is ignored: the whole eye is one dark hollow.
            if (eyeAt(s, t, 0.09, 0.45, 0.05, &pupil)) return rgb(0.05, 0.05, 0.15);
            // The mouth is an ellipse centred below the eyes, since t grows downwards.
            if (std::hypot((s - 0.5) / 0.05, (t - 0.62) / 0.07) < 1) return rgb(0.1, 0.05, 0.15);
        }
        return base;
    });
}

}  // namespace datagen
