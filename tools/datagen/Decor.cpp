// Decorations on a built hole (trees, palms, plants, lamps, flags, fences,
// banners and props of the course's look), the item marker groups, and the
// podium scene of the end of a course.
#include "Course.h"

#include <cmath>

namespace datagen {

namespace {

// Height of the ground at p: the lane floor, or the top of the rim, a block
// or a garden.
double groundAt(const HoleDesign& d, Vec2 p) {
    double y = floorHeight(d, p);
    // A negative lane distance means p lies on the lane. Elsewhere, and inside a block, the wall
    // height is stacked on the floor height, so whatever stands there rests on the top face and is
    // not sunk into it.
    if (laneDistance(d, p) < 0 && !inBlock(d, p)) return y;
    return y + wallHeightAt(d, p);
}

// An upright panel over the edge from a to b, h high, with the texture stretched once across it.
// The same four corners go in twice in opposite order, which gives the panel a face on both sides.
void card(ObjFile& o, Vec3 a, Vec3 b, double h) {
    Vertex v0{a, 0, 0}, v1{b, 1, 0}, v2{b + Vec3{0, h, 0}, 1, 1}, v3{a + Vec3{0, h, 0}, 0, 1};
    o.quad(v0, v1, v2, v3);
    o.quad(v0, v3, v2, v1);
}

// Each drawn kind selects a group and material before adding the shapes that belong to them, so
// keep that order when editing a case. Tree and Palm use fixed group names and ignore k.group;
// Lamp, Scooter, Stream and Arch ignore the size.
void deco(ObjFile& o, const HoleDesign& d, const Deco& k) {
    auto mat = [&](Surface s) { return courseMaterial(d.theme, s); };
    double y = groundAt(d, k.pos);
    Vec3 base{k.pos.x, y, k.pos.z};
    double s = k.size;
    switch (k.kind) {
        case DecoKind::Tree:
            o.select("shaded_trunk", mat(Surface::Trunk));
            addCylinder(o, base + Vec3{0, 12 * s, 0}, 1, 1.5 * s, 24 * s, 8, false, 1.1 * s);
            o.select("foliage_crown", mat(Surface::Foliage));
            // At size 1 the tiers start at 12, 18 and 24 and measure 26 by 16, 20 by 14 and 14 by
            // 12, so they overlap and narrow upwards from halfway up the trunk.
            for (int t = 0; t < 3; ++t)
                addCross(o, base + Vec3{0, (12 + 6 * t) * s, 0}, (26 - 6 * t) * s, (16 - 2 * t) * s);
            o.marker("tree_shadow", base, {1, 0, 0});
            break;
        case DecoKind::Palm:
            o.select("shaded_trunk", mat(Surface::Trunk));
            // The cylinder is placed by its middle: centred at 15 * s and 30 * s tall, it ends at
            // 30 * s, where the fronds start. Change these numbers together.
            addCylinder(o, base + Vec3{0, 15 * s, 0}, 1, 1.2 * s, 30 * s, 8, false, 0.9 * s);
            o.select("plant_palm", mat(Surface::Plant));
            for (int t = 0; t < 5; ++t) {
                double a = 2 * kPi * t / 5;
                Vec3 top = base + Vec3{0, 30 * s, 0};
                Vec3 tip = top + Vec3{14 * s * std::cos(a), -5 * s, 14 * s * std::sin(a)};
                // Half the frond's width, level and at right angles to its direction: for a = 0
                // the tip lies along x and w is (0, 0, 3 * s).
                Vec3 w{-3 * s * std::sin(a), 0, 3 * s * std::cos(a)};
                o.quad({top - w, 0, 0}, {top + w, 1, 0}, {tip + w, 1, 1}, {tip - w, 0, 1});
                o.quad({top - w, 0, 0}, {tip - w, 0, 1}, {tip + w, 1, 1}, {top + w, 1, 0});
            }
            o.marker("palm_shadow", base, {1, 0, 0});
            break;
        case DecoKind::Bush:
            o.select(k.group, mat(Surface::Plant));
            addCross(o, base, 10 * s, 8 * s);
            break;
        case DecoKind::Grass:
            o.select(k.group, mat(Surface::Plant));
            addCross(o, base, 6 * s, 4 * s);
            addCross(o, base + Vec3{3, 0, 2}, 5 * s, 3 * s);
            break;
        case DecoKind::Lamp:
            o.select("shaded_post", mat(Surface::Trunk));
            addCylinder(o, base + Vec3{0, 6, 0}, 1, 0.6, 12, 6, false);
            o.select(k.group, mat(Surface::Deco));
            // The globe reaches down to 11.4, into the post that ends at 12, so no gap shows.
            addSphere(o, base + Vec3{0, 13, 0}, {1.6, 1.6, 1.6}, 8, 5);
            break;
        case DecoKind::Bunting: {
            o.select("shaded_post", mat(Surface::Trunk));
            Vec3 a = base + Vec3{-10 * s, 0, 0}, b = base + Vec3{10 * s, 0, 0};
            addCylinder(o, a + Vec3{0, 8, 0}, 1, 0.5, 16, 6, false);
            addCylinder(o, b + Vec3{0, 8, 0}, 1, 0.5, 16, 6, false);
            o.select(k.group, mat(Surface::Deco));
            // The cloth hangs from 12 to 16, flush with the tops of the posts.
            card(o, a + Vec3{0, 12, 0}, b + Vec3{0, 12, 0}, 4);
            break;
        }
        case DecoKind::Fence:
            o.select(k.group, mat(Surface::Deco));
            card(o, base + Vec3{-8 * s, 0, -2}, base + Vec3{8 * s, 0, 2}, 3);
            break;
        case DecoKind::Banner:
            o.select("shaded_post", mat(Surface::Trunk));
            addCylinder(o, base + Vec3{0, 10, 0}, 1, 0.5, 20, 6, false);
            o.select(k.group, mat(Surface::Deco));
            card(o, base + Vec3{0.5, 10, 0}, base + Vec3{8 * s, 10, 0}, 9);
            break;
        case DecoKind::Orb:
            o.select("shaded_post", mat(Surface::Trunk));
            addCylinder(o, base + Vec3{0, 3, 0}, 1, 1.2, 6, 6, false);
            o.select(k.group, mat(Surface::Deco));
            // The orb's lowest point is 8 - 2.5 * s and the post ends at 6, so the two meet from
            // size 0.8 upwards; at 1.5 the orb starts at 4.25.
            addSphere(o, base + Vec3{0, 8, 0}, {2.5 * s, 2.5 * s, 2.5 * s}, 10, 6);
            break;
        case DecoKind::Panel:
            o.select(k.group, mat(Surface::Glass));
            card(o, base + Vec3{-5 * s, 0, 0}, base + Vec3{5 * s, 0, 0}, 6 * s);
            break;
        case DecoKind::Scooter:
            o.select(k.group, mat(Surface::Metal));
            addBox(o, base + Vec3{-4, 1, -1.5}, base + Vec3{4, 2.5, 1.5});
            addCylinder(o, base + Vec3{-3.5, 1, 0}, 2, 1, 1, 8);
            addCylinder(o, base + Vec3{3.5, 1, 0}, 2, 1, 1, 8);
            addBox(o, base + Vec3{3, 2.5, -0.5}, base + Vec3{3.6, 8, 0.5});
            break;
        case DecoKind::Stream:
            o.select(k.group, mat(Surface::River));
            // Lifted by 0.2 so that it does not coincide with the ground, and wound to face
            // upwards, with no underside.
            o.quad({base + Vec3{-8, 0.2, -3}, 0, 0}, {base + Vec3{-8, 0.2, 3}, 0, 1}, {base + Vec3{8, 0.2, 3}, 1, 1},
                   {base + Vec3{8, 0.2, -3}, 1, 0});
            break;
        case DecoKind::Pool:
            o.select(k.group, mat(Surface::Water));
            addRing(o, base + Vec3{0, 0.3, 0}, 0, 6 * s, 16);
            break;
        case DecoKind::Arch:
            o.select(k.group, mat(Surface::Wall));
            addBox(o, base + Vec3{-7, 0, -1}, base + Vec3{-5, 14, 1});
            addBox(o, base + Vec3{5, 0, -1}, base + Vec3{7, 14, 1});
            addBox(o, base + Vec3{-8, 14, -1.5}, base + Vec3{8, 16, 1.5});
            break;
        case DecoKind::Rock:
            o.select(k.group, mat(Surface::Base));
            // The centre is lower than the vertical radius, so the rock runs from -2 * s to 6 * s
            // and its foot is buried.
            addSphere(o, base + Vec3{0, 2 * s, 0}, {6 * s, 4 * s, 5 * s}, 8, 5);
            break;
        case DecoKind::Mill: break;
    }
}

}  // namespace

void decorate(ObjFile& obj, const HoleDesign& d) {
    for (const Deco& k : d.decos) deco(obj, d, k);
    for (const Item& it : d.items) {
        // On ground at 20, an item with y 5 goes to 25, or to 5 if it is absolute.
        double y = it.absolute ? it.y : groundAt(d, it.pos) + it.y;
        obj.marker(it.keyword, {it.pos.x, y, it.pos.z}, {it.dir.x, 0, it.dir.z});
    }
}

// The podium: a round plaza with three steps; the winner stands on the top
// step 35.5 world units (142 file units) up.
HoleDesign designPodium() {
    HoleDesign d;
    d.theme = 0;
    d.comment = "podium";
    d.areas.push_back({{0, 0}, 90, 8, Floor::Green});
    d.areas.push_back({{0, -60}, 16, 8, Floor::LiteGreen});
    d.blocks.push_back({{0, 0}, 10});
    d.blocks.push_back({{-24, 0}, 10});
    d.blocks.push_back({{24, 0}, 10});
    // Each zone shares its centre with a block. A radius of 12.5 covers the block's 10 but stops
    // short of the next block, whose edge is 14 away. With the area's 8 added, the tops are at
    // 142, 108 and 88.
    d.wallZones.push_back({{0, 0}, 12.5, 134});
    d.wallZones.push_back({{-24, 0}, 12.5, 100});
    d.wallZones.push_back({{24, 0}, 12.5, 80});
    d.tee = {0, -60};
    d.teeDir = {0, 1};
    d.cup = {42, 50};
    d.gardens.push_back({{0, 100}, 30});
    d.decos.push_back({DecoKind::Bunting, {-12, 104}, 1.2, "flag_bunting"});
    d.decos.push_back({DecoKind::Bunting, {14, 98}, 1.2, "flag_bunting"});
    d.decos.push_back({DecoKind::Orb, {0, 112}, 1.5, "ball_orb"});
    d.items.push_back({"start", d.tee, d.teeDir, 0, false});
    d.items.push_back({"hole", d.cup, {0, 1}, 0, false});
    return d;
}

}  // namespace datagen
