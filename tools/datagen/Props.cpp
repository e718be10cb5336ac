// The shared meshes of "./data/objects/": skies, sea, tee and cup markers,
// flag, balls, the element and prop models, and the convex-hull props.
// Sizes are in file units; the game multiplies by each file's load scale, so
// every model is drawn at the size its physics body has in the world.
#include "Mesh.h"

#include <cmath>
#include <functional>

namespace datagen {

namespace {

// Inside-facing dome of the given radius, zenith at the top of its image.
ObjFile skyDome(const std::string& material, double radius) {
    // Builds a whole sphere, not a half: 12 stacks from the top pole to the bottom one and 24
    // slices of 15 degrees. The last slice ends on the first one's positions but with u at 1, not
    // 0, so the image wraps without running backwards.
    ObjFile o("sky dome");
    o.group("sky", material);
    const int slices = 24, stacks = 12;
    auto P = [&](int i, int j) {
        double th = 2 * kPi * i / slices, ph = kPi * j / stacks;
        return Vec3{radius * std::sin(ph) * std::cos(th), radius * std::cos(ph), radius * std::sin(ph) * std::sin(th)};
    };
    for (int j = 0; j < stacks; ++j)
        for (int i = 0; i < slices; ++i) {
            // The loader stores v as 1 - v: file v 1 is the image's top row.
            Vertex a{P(i, j), double(i) / slices, 1.0 - double(j) / stacks};
            Vertex b{P(i + 1, j), double(i + 1) / slices, 1.0 - double(j) / stacks};
            Vertex d{P(i + 1, j + 1), double(i + 1) / slices, 1.0 - double(j + 1) / stacks};
            Vertex e{P(i, j + 1), double(i) / slices, 1.0 - double(j + 1) / stacks};
            // Points from the middle of the patch to the centre, so that triFacing turns both
            // triangles inwards.
            Vec3 in = Vec3{0, 0, 0} - (a.p + d.p) * 0.5;
            // At the top pole a and b coincide and at the bottom d and e do, so each end row keeps
            // one triangle a patch and leaves out the one without area.
            if (j > 0) o.triFacing(a, b, d, in);
            if (j < stacks - 1) o.triFacing(a, d, e, in);
        }
    return o;
}

// Square from -600 to 600 in x and z, cut into 8 by 8 cells of 150 units. Texture coordinates come
// from the position, one repeat every 40 units, so neighbouring cells join: x = -600 gives u =
// -15.
ObjFile sea(const std::string& material) {
    ObjFile o("sea plane at level 0");
    o.group("water_sea", material);
    const int n = 8;
    const double half = 600;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            auto V = [&](int a, int b) {
                double x = -half + 2 * half * a / n, z = -half + 2 * half * b / n;
                return Vertex{{x, 0, z}, x / 40, z / 40};
            };
            o.triFacing(V(i, j), V(i + 1, j), V(i + 1, j + 1), {0, 1, 0});
            o.triFacing(V(i, j), V(i + 1, j + 1), V(i, j + 1), {0, 1, 0});
        }
    return o;
}

ObjFile single(const std::string& comment, const std::string& group, const std::string& material,
               const std::function<void(ObjFile&)>& build) {
    ObjFile o(comment);
    o.group(group, material);
    build(o);
    return o;
}

// Doubled card (seen from both sides).
void twoSided(ObjFile& o, Vertex a, Vertex b, Vertex c, Vertex d) {
    o.quad(a, b, c, d);
    o.quad(a, d, c, b);
}

// One pose of the wings, raised wingDeg above the horizontal: at 10 degrees and size 800 the tip
// lies about 788 out and 139 up. Mirroring x by side gives both wings, and u runs from 0.5 at the
// body to 0 or 1 at the tips, so one image covers the pair.
ObjFile butterfly(double wingDeg, const std::string& material, double size) {
    ObjFile o("butterfly wing frame");
    o.group("wings", material);
    double a = wingDeg * kPi / 180;
    for (int side = -1; side <= 1; side += 2) {
        Vec3 tip{side * size * std::cos(a), size * std::sin(a), 0};
        twoSided(o, {{0, 0, -size * 0.5}, 0.5, 0}, {{0, 0, size * 0.5}, 0.5, 1},
                 {tip + Vec3{0, 0, size * 0.4}, side > 0 ? 1.0 : 0.0, 1},
                 {tip - Vec3{0, 0, size * 0.5}, side > 0 ? 1.0 : 0.0, 0});
    }
    o.group("body", material);
    addCylinder(o, {0, 0, 0}, 2, size * 0.06, size * 1.0, 6);
    return o;
}

// Ten triangles on each face join the centre to a rim whose corners alternate between radius 50
// and 22. The rim lies at z 0 and the two centres at 8 and -8, so both faces share it and the
// solid closes without side walls.
ObjFile star() {
    ObjFile o("collectible star");
    o.group("star", "star");
    const double R = 50, r = 22, t = 8;
    for (int k = 0; k < 10; ++k) {
        double a0 = 2 * kPi * k / 10, a1 = 2 * kPi * (k + 1) / 10;
        double r0 = k % 2 ? r : R, r1 = k % 2 ? R : r;
        Vec3 p0{r0 * std::sin(a0), r0 * std::cos(a0), 0}, p1{r1 * std::sin(a1), r1 * std::cos(a1), 0};
        Vec3 f{0, 0, t}, b{0, 0, -t};
        o.triFacing({f, 0.5, 0.5}, {p0, 0, 0}, {p1, 1, 0}, {0, 0, 1});
        o.triFacing({b, 0.5, 0.5}, {p0, 0, 0}, {p1, 1, 0}, {0, 0, -1});
    }
    return o;
}

ObjFile propeller() {
    ObjFile o("fan propeller, turning about x");
    o.group("blades", "propeller");
    for (int k = 0; k < 3; ++k) {
        double a = 2 * kPi * k / 3;
        Vec3 dir{0, std::cos(a), std::sin(a)}, side{0, -std::sin(a), std::cos(a)};
        // Shift along x that twists the blade: the +side edge goes from 0.6 at the hub to -0.6 at
        // the tip, the other edge from -0.6 to 0.6.
        Vec3 tw{0.6, 0, 0};
        twoSided(o, {side * 1.5 + tw, 0, 0}, {dir * 12.0 + side * 2.5 + tw * -1, 1, 0},
                 {dir * 12.0 - side * 2.5 + tw, 1, 1}, {side * -1.5 - tw, 0, 1});
    }
    addCylinder(o, {0, 0, 0}, 0, 2, 3, 8);
    o.group("housing", "propeller");
    addTorus(o, {0, 0, 0}, 13.5, 0.8, 24, 6);
    return o;
}

ObjFile canon(const std::string& material) {
    ObjFile o("canon: the barrel points along -z, its mouth 20 units up");
    o.group("base", material);
    addBox(o, {-7, 0, -6}, {7, 12, 8}, 1);
    o.group("barrel", material);
    // Length 30 centred on z -6 spans -21 to 9; the torus added next sits at -21, so a change of
    // length or centre has to move it too.
    addCylinder(o, {0, 20, -6}, 2, 4, 30, 12, true, 3.2);
    addTorus(o, {0, 20, -21}, 3.6, 1.0, 12, 6);
    return o;
}

ObjFile bumper() {
    ObjFile o("bumper");
    o.group("post", "bumper");
    // Cylinders are placed by their centre, so height 8 around y 4 stands on y 0 and ends at 8,
    // the level of the cap.
    addCylinder(o, {0, 4, 0}, 1, 10, 8, 16);
    o.group("cap", "bumper");
    addTorus(o, {0, 8, 0}, 10, 2.5, 20, 8);
    addSphere(o, {0, 8, 0}, {8, 4, 8}, 12, 6);
    return o;
}

ObjFile trampoline() {
    ObjFile o("trampoline");
    o.group("frame", "trampoline");
    addTorus(o, {0, 3, 0}, 12, 1.5, 24, 6);
    for (int k = 0; k < 4; ++k) {
        double a = kPi / 4 + k * kPi / 2;
        addCylinder(o, {12 * std::cos(a), 1.5, 12 * std::sin(a)}, 1, 0.8, 3, 6);
    }
    o.group("mat", "trampoline");
    addRing(o, {0, 2.5, 0}, 0, 11, 24);
    return o;
}

ObjFile inflatablePalm() {
    ObjFile o("inflatable palm (convex-hull prop)");
    o.group("trunk", "inflatable");
    // The trunk runs from y 0 to 240. The leaves sit 70 out at steps of 72 degrees and reach 115
    // from the axis, so they and not the trunk set the width of the hull.
    addCylinder(o, {0, 120, 0}, 1, 22, 240, 10, true, 14);
    o.group("leaves", "inflatable");
    for (int k = 0; k < 5; ++k) {
        double a = 2 * kPi * k / 5;
        addSphere(o, {70 * std::cos(a), 235, 70 * std::sin(a)}, {45, 12, 45}, 8, 4);
    }
    return o;
}

// A sphere with each grid point pushed in or out by a random factor from 0.8 to 1.15, so radius 75
// gives points about 60 to 86 from the centre. The draws follow the seed and the loop order, and
// changing either reshapes the rock.
ObjFile lumpyRock(const std::string& material, double radius, uint64_t seed) {
    ObjFile o("rock");
    o.group("rock", material);
    Rng rng(seed);
    const int slices = 10, stacks = 6;
    // One factor for each grid point, 11 by 7, with the last column copied from the first so that
    // the seam closes.
    std::vector<double> bump((slices + 1) * (stacks + 1));
    for (int j = 0; j <= stacks; ++j)
        for (int i = 0; i <= slices; ++i)
            bump[size_t(j * (slices + 1) + i)] = (i == slices) ? bump[size_t(j * (slices + 1))] : rng.range(0.8, 1.15);
    // All points of a pole row lie on the axis; without one shared factor they would split into
    // several points at different heights.
    for (int i = 0; i <= slices; ++i) {
        bump[size_t(i)] = bump[0];
        bump[size_t(stacks * (slices + 1) + i)] = bump[size_t(stacks * (slices + 1))];
    }
    auto P = [&](int i, int j) {
        double th = 2 * kPi * i / slices, ph = kPi * j / stacks, r = radius * bump[size_t(j * (slices + 1) + i)];
        return Vec3{r * std::sin(ph) * std::cos(th), r * std::cos(ph), r * std::sin(ph) * std::sin(th)};
    };
    for (int j = 0; j < stacks; ++j)
        for (int i = 0; i < slices; ++i) {
            Vertex a{P(i, j), double(i) / slices, double(j) / stacks},
                b{P(i + 1, j), double(i + 1) / slices, double(j) / stacks};
            Vertex d{P(i + 1, j + 1), double(i + 1) / slices, double(j + 1) / stacks},
                e{P(i, j + 1), double(i) / slices, double(j + 1) / stacks};
            Vec3 out = (a.p + d.p) * 0.5;
            if (j > 0) o.triFacing(a, b, d, out);
            if (j < stacks - 1) o.triFacing(a, d, e, out);
        }
    return o;
}

ObjFile aeroplane() {
    ObjFile o("aeroplane, nose along +z");
    o.group("fuselage", "plane");
    // The fuselage spans z -130 to 130, so the propeller box at 131 to 134 sits just clear of the
    // nose.
    addCylinder(o, {0, 0, 0}, 2, 18, 260, 12, true, 8);
    o.group("wings", "plane");
    addBox(o, {-160, -3, 10}, {160, 3, 60}, 2);
    addBox(o, {-60, -2, -120}, {60, 2, -95}, 1);
    addBox(o, {-2, 0, -125}, {2, 50, -95}, 1);
    o.group("propeller", "propeller");
    addBox(o, {-40, -3, 131}, {40, 3, 134}, 1);
    return o;
}

ObjFile tiki() {
    ObjFile o("tiki: its height runs along +x (the body turns x up)");
    o.group("tiki", "tiki");
    addCylinder(o, {0, 0, 0}, 0, 13, 30, 10);
    o.group("face", "tiki");
    addBox(o, {2, -6, 11}, {8, 6, 15}, 1);
    addBox(o, {-10, -9, 10}, {-6, 9, 15}, 1);
    return o;
}

ObjFile barrel() {
    ObjFile o("barrel along +x (the body turns x up)");
    o.group("barrel", "tono");
    // The halves meet at x 0 with mirrored radii, 14 to 15 and then 15 to 14, so their rims match
    // at the joint.
    addCylinder(o, {-10, 0, 0}, 0, 14, 20, 14, true, 15);
    addCylinder(o, {10, 0, 0}, 0, 15, 20, 14, true, 14);
    return o;
}

ObjFile leaf() {
    ObjFile o("falling leaf");
    o.group("leaf", "leaf");
    twoSided(o, {{-0.7, 0, 0}, 0, 0.5}, {{0, 0, -0.45}, 0.5, 0}, {{0.7, 0, 0}, 1, 0.5}, {{0, 0, 0.45}, 0.5, 1});
    return o;
}

// A box centred on the origin with size as its full extents. The optional hub runs along z and is
// 80 longer than the box is deep, so it sticks out 40 on each side: a depth of 100 gives z -90 to
// 90.
ObjFile bar(const std::string& comment, const std::string& material, Vec3 size, bool hub) {
    ObjFile o(comment);
    o.group("plate", material);
    addBox(o, size * -0.5, size * 0.5, 4);
    if (hub) {
        o.group("hub", material);
        addCylinder(o, {0, 0, 0}, 2, 120, size.z + 80, 12);
    }
    return o;
}

ObjFile windmill() {
    ObjFile o("windmill blades: one bar 30 x 5 x 1 world units along x");
    o.group("sails", "windmill");
    // Here 100 file units make one world unit. The single bar through the centre serves as two
    // opposite sails.
    addBox(o, {-1500, -250, -50}, {1500, 250, 50}, 6);
    o.group("hub", "windmill");
    addCylinder(o, {0, 0, 0}, 2, 200, 180, 12);
    return o;
}

// Pairs a path below data/objects/ with the function that makes its mesh, so no mesh is built
// until its file is written.
struct PropFile {
    const char* path;
    std::function<ObjFile()> build;
};

std::vector<PropFile> props() {
    return {
        {"sky1.obj", [] { return skyDome("sky1", 1000); }},
        {"theme2/forest.obj", [] { return skyDome("forest", 4000); }},
        {"skytiki.obj", [] { return skyDome("skytiki", 1000); }},
        {"sky4.obj", [] { return skyDome("sky4", 1000); }},
        {"sky5.obj", [] { return skyDome("sky5", 1000); }},
        {"water1.obj", [] { return sea("water1"); }},
        {"water2.obj", [] { return sea("water2"); }},
        {"water3.obj", [] { return sea("water3"); }},
        {"start.obj",
         [] {
             return single("tee marker", "tee_glow", "teemark", [](ObjFile& o) { addRing(o, {0, 0.2, 0}, 0, 4, 24); });
         }},
        {"hole.obj",
         [] {
             return single("cup marker", "cup_glow", "cupmark", [](ObjFile& o) {
                 // A ring and not a disc: the inner radius of 1.8 leaves the middle open, and the
                 // height of 0.1 keeps it out of the plane y 0.
                 addRing(o, {0, 0.1, 0}, 1.8, 4, 24);
             });
         }},
        {"flag.obj",
         [] {
             return single("flag pole", "pole", "pole", [](ObjFile& o) { addCylinder(o, {0, 15, 0}, 1, 0.35, 30, 8); });
         }},
        {"flag2.obj",
         [] {
             return single("cover of a closed hole", "cover", "cover", [](ObjFile& o) {
                 addSphere(o, {0, 0, 0}, {6, 6, 6}, 16, 8);
             });
         }},
        {"cube.obj",
         [] {
             return single("unit cube", "cube", "cube", [](ObjFile& o) {
                 addBox(o, {-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5});
             });
         }},
        {"feuille.obj", [] { return leaf(); }},
        {"ball.obj",
         [] {
             return single("ball of radius 1", "ball_skin", "ball1", [](ObjFile& o) {
                 addSphere(o, {0, 0, 0}, {1, 1, 1}, 16, 10);
             });
         }},
        {"beachball.obj",
         [] {
             return single("beach ball of radius 1", "beachball_skin", "beachball", [](ObjFile& o) {
                 addSphere(o, {0, 0, 0}, {1, 1, 1}, 16, 10);
             });
         }},
        {"boulder.obj", [] { return lumpyRock("stone1", 1.0, 17); }},
        {"papillon.obj", [] { return butterfly(10, "wings", 800); }},
        {"papillon2.obj", [] { return butterfly(45, "wings", 800); }},
        {"papillon3.obj", [] { return butterfly(80, "wings", 800); }},
        {"firefly1.obj",
         [] {
             // The three firefly meshes differ only in their radii, by 20 units either way on each
             // axis, and share group and material, so one can replace another.
             return single("firefly", "firefly", "glow", [](ObjFile& o) {
                 addSphere(o, {0, 0, 0}, {300, 200, 400}, 8, 5);
             });
         }},
        {"firefly2.obj",
         [] {
             return single("firefly", "firefly", "glow", [](ObjFile& o) {
                 addSphere(o, {0, 0, 0}, {280, 220, 380}, 8, 5);
             });
         }},
        {"firefly3.obj",
         [] {
             return single("firefly", "firefly", "glow", [](ObjFile& o) {
                 addSphere(o, {0, 0, 0}, {320, 180, 420}, 8, 5);
             });
         }},
        {"tiki2.obj", [] { return tiki(); }},
        {"tono1.obj", [] { return barrel(); }},
        {"testcube.obj",
         [] {
             return bar("turning wall, 30 x 2 x 1 world units", "plate", {3000, 200, 100}, false);
         }},
        {"yrotplat.obj",
         [] {
             return bar("turning plate, 30 x 2 x 30 world units", "plate", {3000, 200, 3000}, false);
         }},
        {"yrotplat2.obj",
         [] {
             return bar("turning paddle, 30 x 5 x 1 world units", "plate", {3000, 500, 100}, true);
         }},
        {"yrotplat3.obj",
         [] {
             return bar("turning paddle, 30 x 10 x 1 world units", "plate", {3000, 1000, 100}, true);
         }},
        {"windmill.obj", [] { return windmill(); }},
        {"avion.obj", [] { return aeroplane(); }},
        {"etoile.obj", [] { return star(); }},
        {"helice.obj", [] { return propeller(); }},
        {"canon.obj", [] { return canon("canon"); }},
        {"canon2.obj", [] { return canon("canon2"); }},
        {"bumper.obj", [] { return bumper(); }},
        {"trampo.obj", [] { return trampoline(); }},
        {"plate.obj",
         [] {
             return single("lift: radius 20, height 4 world units, along x", "lift", "plate", [](ObjFile& o) {
                 // Radius 100 and height 20 stand for 20 and 4 world units, 5 file units to one,
                 // unlike the 100 to one of the turning bars; sizes cannot be copied between props
                 // without minding the scale.
                 addCylinder(o, {0, 0, 0}, 0, 100, 20, 24);
             });
         }},
        // Convex-hull props (every triangle corner is a hull point).
        {"inflapalm.obj", [] { return inflatablePalm(); }},
        {"inflaring.obj",
         [] {
             return single("inflatable ring", "ring", "ring", [](ObjFile& o) {
                 // The drawn ring has a hole of radius 55, but a convex hull has no holes, so the
                 // hull is solid there.
                 addTorus(o, {0, 0, 0}, 80, 25, 16, 8);
             });
         }},
        {"volcanoparts.obj", [] { return lumpyRock("volcano", 75, 33); }},
        {"box.obj",
         [] { return single("crate", "crate", "crate", [](ObjFile& o) {
                  addBox(o, {-5, -5, -5}, {5, 5, 5});
              }); }},
        {"box2.obj",
         [] { return single("crate", "crate", "crate2", [](ObjFile& o) {
                  addBox(o, {-5, -5, -5}, {5, 5, 5});
              }); }},
    };
}

}  // namespace

// A single task makes all the meshes, one after another in list order, and each is turned to text
// and let go before the next is built.
void addPropTasks(TaskList& tasks) {
    tasks.push_back({"props", [](const Output& out) {
                         for (const PropFile& p : props())
                             out.write(std::string("data/objects/") + p.path, p.build().text());
                     }});
}

}  // namespace datagen
