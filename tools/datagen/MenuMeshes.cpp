// The main menu's models in "./data/objects/": the scooter and its wheels,
// the rolling menu world, the four game-type holes, the course globe with its
// sea and plane, the course intro's set, plane and propeller, and the
// gallery's camera. Sizes are in the units the menu scenes place them with
// (the scooter's wheels turn about x at heights of 21, the world rolls about
// x under a rider at height -250 from its axis, the game-type flags fly from
// a pole top at 235).
#include "Mesh.h"

#include <cmath>
#include <functional>

namespace datagen {

namespace {

void twoSidedQuad(ObjFile& o, Vertex a, Vertex b, Vertex c, Vertex d) {
    o.quad(a, b, c, d);
    o.quad(a, d, c, b);
}

// Crossed cards seen from both sides (trees, flowers).
void crossCards(ObjFile& o, Vec3 base, double w, double h) {
    for (int k = 0; k < 2; ++k) {
        Vec3 d = k == 0 ? Vec3{w / 2, 0, 0} : Vec3{0, 0, w / 2};
        twoSidedQuad(o, {base - d, 0, 0}, {base + d, 1, 0}, {base + d + Vec3{0, h, 0}, 1, 1},
                     {base - d + Vec3{0, h, 0}, 0, 1});
    }
}

ObjFile scooter() {
    ObjFile o("menu scooter: deck, column and handlebar; the wheels are separate files");
    o.group("scooter_deck", "menuscooter");
    addBox(o, {-14, 16, -30}, {14, 26, 108});
    o.group("scooter_column", "menuscooter");
    addCylinder(o, {0, 75, 104}, 1, 4, 110, 10);
    o.group("scooter_bar", "propeller");
    addCylinder(o, {0, 130, 104}, 0, 3, 64, 10);
    addCylinder(o, {0, 22, 102}, 0, 5, 20, 8);
    addCylinder(o, {0, 22, -12}, 0, 5, 20, 8);
    return o;
}

ObjFile wheel() {
    ObjFile o("scooter wheel about the x axis");
    o.group("wheel", "menuwheel");
    addCylinder(o, {0, 0, 0}, 0, 20, 9, 16);
    return o;
}

// The world rolls about the x axis: a drum of grass with a path, trees and
// flowers on its rim; the menu draws it with the cylinder mapping of its
// shadow so that the shadows roll with it.
ObjFile menuWorld() {
    ObjFile o("rolling menu world about the x axis");
    const double R = 390;
    const int seg = 48;
    auto ringPoint = [&](double x, int i, double r) {
        const double a = 2 * kPi * i / seg;
        return Vec3{x, r * std::cos(a), r * std::sin(a)};
    };
    struct Band {
        double x0, x1;
        const char* group;
        const char* material;
    };
    const Band bands[] = {{-500, -40, "coli_shaded_grass1", "t0_green"},
                          {-40, 40, "coli_shaded_path", "t0_path"},
                          {40, 500, "coli_shaded_grass2", "t0_green"}};
    for (const Band& b : bands) {
        o.group(b.group, b.material);
        for (int i = 0; i < seg; ++i) {
            Vertex a{ringPoint(b.x0, i, R), b.x0 / 80, 8.0 * i / seg};
            Vertex c{ringPoint(b.x1, i, R), b.x1 / 80, 8.0 * i / seg};
            Vertex d{ringPoint(b.x1, i + 1, R), b.x1 / 80, 8.0 * (i + 1) / seg};
            Vertex e{ringPoint(b.x0, i + 1, R), b.x0 / 80, 8.0 * (i + 1) / seg};
            Vec3 out = (a.p + d.p) * 0.5;
            out.x = 0;
            o.triFacing(a, c, d, out);
            o.triFacing(a, d, e, out);
        }
    }
    o.group("coli_shaded_sides", "t0_sand");
    for (int side = -1; side <= 1; side += 2)
        for (int i = 0; i < seg; ++i) {
            Vertex c0{{side * 500.0, 0, 0}, 0.5, 0.5};
            Vertex a{ringPoint(side * 500.0, i, R), 0.5 + 0.5 * std::cos(2 * kPi * i / seg),
                     0.5 + 0.5 * std::sin(2 * kPi * i / seg)};
            Vertex b{ringPoint(side * 500.0, i + 1, R), 0.5 + 0.5 * std::cos(2 * kPi * (i + 1) / seg),
                     0.5 + 0.5 * std::sin(2 * kPi * (i + 1) / seg)};
            o.triFacing(c0, a, b, {double(side), 0, 0});
        }
    // Trees and flowers standing out of the rim, away from the path.
    o.group("coli_plante_trees", "t0_foliage");
    for (int i = 0; i < 16; ++i) {
        const double a = 2 * kPi * (i + 0.3) / 16;
        const double x = (i % 2 ? 1 : -1) * (120 + 70 * (i % 3));
        // Each card stands along the rim's outward direction.
        const Vec3 up{0, std::cos(a), std::sin(a)};
        const Vec3 base{x, R * std::cos(a), R * std::sin(a)};
        const Vec3 side{1, 0, 0};
        const Vec3 across = normalized(cross(up, side));
        for (int k = 0; k < 2; ++k) {
            const Vec3 d = (k == 0 ? side : across) * 45.0;
            twoSidedQuad(o, {base - d, 0, 0}, {base + d, 1, 0}, {base + d + up * 110.0, 1, 1},
                         {base - d + up * 110.0, 0, 1});
        }
    }
    return o;
}

// A small hole on a round platform, the cup and flag pole at the origin.
ObjFile menuHole(int k) {
    ObjFile o("game-type card hole");
    o.group("coli_shaded_base", "t0_base");
    addCylinder(o, {0, -25, 0}, 1, 150, 50, 24, true, 160);
    o.group("coli_green_turf", "t0_green");
    addRing(o, {0, 0.5, 0}, 8, 146, 24);
    o.group("coli_shaded_cup", "canon");
    addCylinder(o, {0, -4, 0}, 1, 8, 9, 12, false);
    if (k != 3) {
        o.group("coli_shaded_pole", "pole");
        addCylinder(o, {0, 130, 0}, 1, 2.5, 260, 8);
    }
    switch (k) {
        case 1:  // stroke play: a ball on its way to the cup
            o.group("coli_shaded_ball", "ball1");
            addSphere(o, {-70, 8, 60}, {8, 8, 8}, 10, 6);
            break;
        case 2:  // star hunt: stars above the green
            o.group("coli_shaded_stars", "star");
            for (int s = 0; s < 3; ++s)
                addSphere(o, {80 * std::cos(2.1 * s), 40.0 + 10 * s, 80 * std::sin(2.1 * s)}, {14, 14, 4}, 8, 4);
            break;
        case 4:  // challenge: bumpers around the cup
            o.group("coli_shaded_bumpers", "bumper");
            for (int s = 0; s < 4; ++s)
                addCylinder(o, {70 * std::cos(kPi / 2 * s + 0.5), 15, 70 * std::sin(kPi / 2 * s + 0.5)}, 1, 12, 30, 12);
            break;
        default:  // gallery: a camera on a tripod
            o.group("coli_shaded_camera", "canon");
            addBox(o, {-40, 120, -25}, {40, 170, 25});
            addCylinder(o, {0, 145, 38}, 2, 18, 30, 14);
            o.group("coli_shaded_tripod", "propeller");
            for (int s = 0; s < 3; ++s)
                addCylinder(o, {30 * std::cos(2.1 * s), 60, 30 * std::sin(2.1 * s)}, 1, 3, 120, 6);
            break;
    }
    return o;
}

// An aeroplane flying along +z, its nose at z 0 and its axis at height y0.
void plane(ObjFile& o, double size, double y0, bool withPropeller) {
    o.group("fuselage", "plane");
    addCylinder(o, {0, y0, -2.2 * size}, 2, 0.35 * size, 4.4 * size, 12, true, 0.25 * size);
    o.group("wings", "plane");
    addBox(o, {-3 * size, y0 - 0.06 * size, -2.2 * size}, {3 * size, y0 + 0.06 * size, -1.4 * size});
    addBox(o, {-1.2 * size, y0 - 0.05 * size, -4.4 * size}, {1.2 * size, y0 + 0.05 * size, -3.9 * size});
    addBox(o, {-0.05 * size, y0, -4.4 * size}, {0.05 * size, y0 + 0.9 * size, -3.8 * size});
    if (withPropeller) {
        o.group("propeller", "propeller");
        addBox(o, {-0.08 * size, y0 - 0.9 * size, 0.05 * size}, {0.08 * size, y0 + 0.9 * size, 0.1 * size});
    }
}

ObjFile globePlane() {
    ObjFile o("plane over the course globe");
    plane(o, 70, 0, true);
    o.transform(30, {420, 380, 260});
    return o;
}

ObjFile introPlane() {
    ObjFile o("course intro plane: nose at the origin's z, axis at height 300");
    plane(o, 140, 300, false);
    return o;
}

ObjFile introPropeller() {
    ObjFile o("course intro propeller, turning about z");
    o.group("blades", "propeller");
    for (int k = 0; k < 3; ++k) {
        const double a = 2 * kPi * k / 3;
        const Vec3 dir{std::cos(a), std::sin(a), 0}, side{-std::sin(a), std::cos(a), 0};
        twoSidedQuad(o, {side * 12.0, 0, 0}, {dir * 150.0 + side * 20.0, 1, 0}, {dir * 150.0 - side * 20.0, 1, 1},
                     {side * -12.0, 0, 1});
    }
    addCylinder(o, {0, 0, 0}, 2, 22, 30, 12);
    return o;
}

ObjFile seaDisc() {
    ObjFile o("sea under the course globe");
    o.group("water_globe", "t0_water");
    addRing(o, {0, 0, 0}, 0, 2000, 32);
    return o;
}

// The course globe: an island plate with the five courses' lands on it.
ObjFile worldSelect() {
    ObjFile o("course globe");
    o.group("coli_shaded_plate", "t0_sand");
    addCylinder(o, {0, -20, 0}, 1, 1150, 80, 40, true, 1050);
    o.group("coli_shaded_land", "t0_green");
    addRing(o, {0, 20.5, 0}, 0, 1080, 40);
    static const char* const lands[] = {"t0_green", "t1_green", "t2_sand", "t3_sand", "t4_lava"};
    for (int k = 0; k < 5; ++k) {
        o.group("coli_shaded_course" + std::to_string(k + 1), lands[k]);
        const double a = 2 * kPi * k / 5 + 0.4;
        addSphere(o, {600 * std::cos(a), 20, 600 * std::sin(a)}, {230, 90, 230}, 16, 8);
    }
    o.group("coli_plante_palms", "t0_foliage");
    for (int k = 0; k < 10; ++k) {
        const double a = 2 * kPi * k / 10;
        crossCards(o, {880 * std::cos(a), 20, 880 * std::sin(a)}, 110, 160);
    }
    return o;
}

// The course intro's set: a green stage with the cup, a flag, hedges and
// trees; the golfers stand on it at heights 0 to 2.
ObjFile insidePlane() {
    ObjFile o("course intro set");
    o.group("coli_shaded_stage", "t0_base");
    addBox(o, {-200, -30, -160}, {200, 0, 420});
    o.group("coli_green_turf", "t0_green");
    addBox(o, {-180, 0, -140}, {180, 1, 400});
    o.group("coli_shaded_cup", "canon");
    addCylinder(o, {0, -3, -80}, 1, 10, 8, 12, false);
    o.group("coli_shaded_pole", "pole");
    addCylinder(o, {0, 70, -80}, 1, 2, 140, 8);
    o.group("coli_shaded_flag", "mainflag");
    addBox(o, {0, 110, -81}, {45, 138, -79});
    o.group("coli_shaded_hedges", "t0_wall");
    addBox(o, {-200, 0, -160}, {-180, 25, 420});
    addBox(o, {180, 0, -160}, {200, 25, 420});
    o.group("coli_plante_trees", "t0_foliage");
    for (int k = 0; k < 6; ++k) crossCards(o, {k % 2 ? 240.0 : -240.0, 0, -140.0 + 100 * (k / 2)}, 120, 180);
    return o;
}

ObjFile galleryCamera() {
    ObjFile o("gallery camera on a tripod");
    o.group("coli_shaded_body", "canon");
    addBox(o, {-60, 150, -35}, {60, 230, 35});
    o.group("coli_shaded_lens", "propeller");
    addCylinder(o, {0, 190, 55}, 2, 28, 40, 16);
    o.group("coli_shaded_flash", "cube");
    addBox(o, {20, 230, -15}, {50, 250, 15});
    o.group("coli_shaded_tripod", "propeller");
    for (int s = 0; s < 3; ++s) {
        const double a = 2.1 * s;
        addCylinder(o, {40 * std::cos(a), 75, 40 * std::sin(a)}, 1, 4, 150, 6);
    }
    return o;
}

}  // namespace

void addMenuMeshTasks(TaskList& tasks) {
    tasks.push_back({"menu objects", [](const Output& out) {
                         const std::pair<const char*, std::function<ObjFile()>> files[] = {
                             {"scooter.obj", scooter},
                             {"scooterwheel1.obj", wheel},
                             {"scooterwheel2.obj", wheel},
                             {"menuworld.obj", menuWorld},
                             {"menu-hole-1.obj", [] { return menuHole(1); }},
                             {"menu-hole-2.obj", [] { return menuHole(2); }},
                             {"menu-hole-3.obj", [] { return menuHole(3); }},
                             {"menu-hole-4.obj", [] { return menuHole(4); }},
                             {"avion.obj", globePlane},
                             {"water1.obj", seaDisc},
                             {"worldselect.obj", worldSelect},
                             {"insideplane.obj", insidePlane},
                             {"avion2.obj", introPlane},
                             {"avion3.obj", introPropeller},
                             {"photo.obj", galleryCamera},
                         };
                         for (const auto& f : files)
                             out.write(std::string("data/objects/") + f.first, f.second().text());
                     }});
}

}  // namespace datagen
