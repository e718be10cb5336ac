// The golfers: one skeleton, 21 bodies that differ in head, hat and dress,
// their skins, and the 39 motions of play and of the menu scene.
//
// The golfer faces +z with its left hand towards +x, about 120 units tall
// (the game scales it by 0.035). Its skin is one 256 by 256 image cut into
// regions: the face (upper left, where the framed characters carry their
// picture), the shirt, sleeves, bare skin, trousers, hat, shoes, the club and
// hair.
#include "CharacterParts.h"

#include <cmath>

namespace datagen {

namespace {

// The nine regions fill the unit square without gaps or overlaps, with v running down the image.
// The mesh, the painted skin, the fur and the shine all rely on these rectangles, so moving one
// changes all four together.
const UvRect kFace{0, 0, 0.5, 0.5};
const UvRect kShirt{0.5, 0, 1, 0.5};
const UvRect kSleeve{0, 0.5, 0.25, 0.75};
const UvRect kSkin{0.25, 0.5, 0.5, 0.75};
const UvRect kTrousers{0.5, 0.5, 1, 0.75};
const UvRect kHat{0, 0.75, 0.25, 1};
const UvRect kShoes{0.25, 0.75, 0.5, 1};
const UvRect kClub{0.5, 0.75, 0.75, 1};
const UvRect kHair{0.75, 0.75, 1, 1};

// The head decides more than the shape on top: Frame and Dog also change how the skin is painted,
// and Dog widens the furry area. Lumberjack has the same geometry as Beanie and differs in belly,
// beard and colours.
enum class Head {
    Cap,
    BackCap,
    Hair,
    Spiky,
    TopHat,
    Beanie,
    Cowboy,
    Afro,
    Bald,
    Straw,
    Frame,
    Lumberjack,
    Wizard,
    Dog
};

// What varies in the body between golfers; colours come from paletteOf instead. The belly factor
// multiplies the widths of hips, waist and robe, and goes down to 0.95 in the table.
struct Look {
    Head head;
    double belly;  // 1 slim .. 1.3 round
    bool beard;
    bool robe;
};

// Entry 0 is the fallback for numbers outside 1 to 21. The order has to agree with golferMeshFile
// and paletteOf, which pick out the same ranges by number: 11 to 15 framed, 16 the lumberjack, 17
// to 20 wizards, 21 the dog.
Look lookOf(int n) {
    // clang-format off
    static const Look looks[22] = {
        {Head::Cap, 1, false, false},          // unused
        {Head::Cap, 1, false, false},          {Head::Hair, 1.05, false, false},
        {Head::TopHat, 1, false, false},       {Head::Beanie, 1.1, false, false},
        {Head::Cowboy, 1.05, false, false},    {Head::BackCap, 1, false, false},
        {Head::Spiky, 0.95, false, false},     {Head::Bald, 1.3, false, false},
        {Head::Afro, 1, false, false},         {Head::Straw, 1.1, false, false},
        {Head::Frame, 0.95, false, false},     {Head::Frame, 1, false, false},
        {Head::Frame, 1.05, false, false},     {Head::Frame, 1.1, false, false},
        {Head::Frame, 1.2, false, false},      {Head::Lumberjack, 1.25, true, false},
        {Head::Wizard, 1, true, true},         {Head::Wizard, 1.1, true, true},
        {Head::Wizard, 1.2, true, true},       {Head::Wizard, 0.95, false, true},
        {Head::Dog, 1.05, false, false},
    };
    // clang-format on
    return looks[n >= 1 && n <= 21 ? n : 0];
}

// Positions here are those of the standing body, not offsets from the bone. Frame and Dog replace
// the whole head and return early; the others share a face, nose and ears, then get a beard if
// they have one, and last their hair or hat.
void addHead(SkinMesh& m, const Look& look) {
    const Vec3 top{0, 101, 0};
    switch (look.head) {
        case Head::Frame:
            // A picture frame for a head: the picture is the skin's face region.
            m.tube(kHead, {0, 82, 0}, {0, 86, 0}, 3.5, 3.5, kSkin);
            // The box is given by its centre and half sizes, so it spans 84 to 110 in height and
            // the short neck, ending at 86, reaches into it. The hat region supplies the wood and
            // the face region the picture.
            m.box(kHead, {0, 97, 0}, {12, 13, 2.2}, kHat, kFace);
            return;
        case Head::Dog:
            m.ellipsoid(kHead, {0, 94, 0}, {9, 9, 9.5}, kFace);
            m.ellipsoid(kHead, {0, 90, 8}, {5, 4.5, 7}, kSkin);
            // The nose borrows the shoe region, which gives it the dark colour and the faint shine
            // without a region of its own.
            m.ellipsoid(kHead, {0, 92, 15}, {1.8, 1.5, 1.4}, kShoes);
            m.ellipsoid(kHead, {8.5, 91, -1}, {2, 8, 4}, kHair);
            m.ellipsoid(kHead, {-8.5, 91, -1}, {2, 8, 4}, kHair);
            // The tail hangs on the pelvis, so it follows the hips and not the turning head.
            m.tube(kPelvis, {0, 46, -7}, {0, 58, -17}, 2.2, 0.8, kHair);
            return;
        default: break;
    }
    m.ellipsoid(kHead, {0, 94, 0}, {9, 10.5, 9}, kFace, 14, 10);
    m.ellipsoid(kHead, {0, 93, 9}, {2, 2.5, 2.2}, kSkin);
    m.ellipsoid(kHead, {9, 94, 0}, {1.5, 3, 2}, kSkin);
    m.ellipsoid(kHead, {-9, 94, 0}, {1.5, 3, 2}, kSkin);
    if (look.beard) m.ellipsoid(kHead, {0, 86, 5}, {8, 8, 5.5}, kHair);
    switch (look.head) {
        case Head::Cap:
        case Head::BackCap:
            m.ellipsoid(kHead, {0, 99, 0}, {9.6, 6.5, 9.6}, kHat);
            // The golfer looks towards +z, so a positive offset puts the peak over the face and a
            // negative one turns the cap backwards.
            m.box(kHead, {0, 99.5, look.head == Head::Cap ? 11.5 : -11.5}, {6, 0.6, 4.5}, kHat, kHat);
            break;
        case Head::Hair: m.ellipsoid(kHead, {0, 99, -1}, {9.8, 7, 9.8}, kHair); break;
        case Head::Spiky:
            m.ellipsoid(kHead, {0, 99, -1}, {9.6, 6.5, 9.6}, kHair);
            for (int k = 0; k < 5; ++k) {
                // The angles are -1, -0.5, 0, 0.5 and 1 radian. Roots spread by 5 and tips by 11
                // times the sine, so the outer spikes run from about 4.2 to 9.3 sideways and the
                // row fans out. The end radius of 0 makes the points.
                const double a = (k - 2) * 0.5;
                m.tube(kHead, {std::sin(a) * 5, 102, -2}, {std::sin(a) * 11, 111, -4}, 3, 0, kHair, 6);
            }
            break;
        case Head::TopHat:
            m.tube(kHead, top, {0, 119, 0}, 7.5, 7.5, kHat);
            m.tube(kHead, top, {0, 102.2, 0}, 13, 13, kHat, 12);
            break;
        case Head::Beanie:
        case Head::Lumberjack:
            m.ellipsoid(kHead, {0, 99.5, 0}, {10, 7.5, 10}, kHat);
            // The bobble is painted from the hair region, so golferFur gives it strands too.
            m.ellipsoid(kHead, {0, 108, 0}, {2.5, 2.5, 2.5}, kHair);
            break;
        case Head::Cowboy:
            m.tube(kHead, top, {0, 110, 0}, 8, 6.5, kHat);
            m.tube(kHead, {0, 100.5, 0}, {0, 101.5, 0}, 16, 16, kHat, 14);
            break;
        case Head::Afro: m.ellipsoid(kHead, {0, 100, -1}, {14, 12, 13}, kHair); break;
        case Head::Straw:
            m.tube(kHead, top, {0, 107, 0}, 8, 7.5, kHat);
            m.tube(kHead, {0, 100.5, 0}, {0, 101.5, 0}, 14, 14, kHat, 14);
            break;
        case Head::Wizard:
            // A cone, closed to a point by the end radius of 0; the tip leans 4 units back.
            m.tube(kHead, {0, 100, 0}, {0, 132, -4}, 10, 0, kHat, 12);
            m.tube(kHead, {0, 99.5, 0}, {0, 100.5, 0}, 15, 15, kHat, 14);
            break;
        // Bald ends up here and keeps the plain face ellipsoid.
        default: break;
    }
}

}  // namespace

// Each joint is an offset from its parent, and the last number is the bone's length. Parents are
// named by index, so they come before their children and the order must stay in step with the bone
// constants. Summed up, the chest is at 48 + 16 = 64, the shoulders at 78 and the elbows at 63,
// the heights golferMesh uses for its arms.
Rig golferRig() {
    Rig r;
    r.add("pelvis", -1, {0, 48, 0}, 16);
    r.add("chest", kPelvis, {0, 16, 0}, 20);
    r.add("head", kChest, {0, 20, 0}, 20);
    r.add("upperarm.l", kChest, {12, 14, 0}, 15);
    r.add("forearm.l", kUpperArmL, {0, -15, 0}, 14);
    r.add("upperarm.r", kChest, {-12, 14, 0}, 15);
    r.add("forearm.r", kUpperArmR, {0, -15, 0}, 14);
    r.add("thigh.l", kPelvis, {5, -4, 0}, 20);
    r.add("shin.l", kThighL, {0, -20, 0}, 22);
    r.add("thigh.r", kPelvis, {-5, -4, 0}, 20);
    r.add("shin.r", kThighR, {0, -20, 0}, 22);
    // The putter hangs on the right forearm alone. The left hand has no tie to it, so a pose that
    // shows both hands on the grip must bring the left arm there itself.
    r.add("putter", kForearmR, {0, -14, 0}, 42);
    return r;
}

// Numbers are counted afresh within each group: 11 gives frame1.cmf and 17 gives wiz1.cmf. The
// first golfer's file has no number, and anything above 20 gets the dog's name.
std::string golferMeshFile(int n) {
    if (n == 1) return "guss.cmf";
    if (n <= 10) return "guss" + std::to_string(n) + ".cmf";
    if (n <= 15) return "frame" + std::to_string(n - 10) + ".cmf";
    if (n == 16) return "timber.cmf";
    if (n <= 20) return "wiz" + std::to_string(n - 16) + ".cmf";
    return "dog.cmf";
}

// Builds the body in the standing position of golferRig, and each part names the bone that carries
// it. If a joint moves in the rig, the heights and sides here must move with it, or limbs will
// turn about a point beside their end.
SkinMesh golferMesh(int n) {
    const Look look = lookOf(n);
    SkinMesh m;
    const double b = look.belly;
    // Hips and body.
    m.ellipsoid(kPelvis, {0, 47, 0}, {10.5 * b, 8, 7.5 * b}, kTrousers);
    // The belly factor widens just the lower end; the upper end stays at 11 so that the shoulders
    // fit the arms at 12 to each side whatever the build.
    m.tube(kChest, {0, 52, 0}, {0, 76, 0}, 10 * b, 11, kShirt, 12);
    m.ellipsoid(kChest, {0, 60, 1}, {10.5 * b, 10, 8 * b}, kShirt);
    m.ellipsoid(kChest, {0, 76, 0}, {14, 5, 7.5}, kShirt);
    // A framed character gets its own shorter neck in addHead, so this one is left out.
    if (look.head != Head::Frame) m.tube(kHead, {0, 78, 0}, {0, 87, 0}, 3.8, 3.5, kSkin);
    addHead(m, look);
    // Arms: sleeve, forearm and hand on each side.
    for (int side = 0; side < 2; ++side) {
        // Side 0 is the left, which lies towards +x because the golfer faces +z.
        const double x = side == 0 ? 12 : -12;
        const int upper = side == 0 ? kUpperArmL : kUpperArmR, lower = side == 0 ? kForearmL : kForearmR;
        // A ball centred on the shoulder joint keeps its place when the arm turns and fills the
        // gap that would open at the tube's end. The elbow and knee balls below do the same.
        m.ellipsoid(upper, {x, 78, 0}, {4.4, 4.4, 4.4}, kSleeve);
        m.tube(upper, {x, 78, 0}, {x, 63, 0}, 4, 3.4, kSleeve);
        m.ellipsoid(lower, {x, 63, 0}, {3.3, 3.3, 3.3}, kSkin);
        m.tube(lower, {x, 63, 0}, {x, 51, 0}, 3.2, 2.8, kSkin);
        m.ellipsoid(lower, {x, 48, 0.5}, {3.2, 4, 3.4}, kSkin);
    }
    // Legs and shoes.
    for (int side = 0; side < 2; ++side) {
        const double x = side == 0 ? 5 : -5;
        const int thigh = side == 0 ? kThighL : kThighR, shin = side == 0 ? kShinL : kShinR;
        m.tube(thigh, {x, 46, 0}, {x, 25, 0}, 5, 4.3, kTrousers);
        m.ellipsoid(shin, {x, 25, 0}, {4.4, 4.4, 4.4}, kTrousers);
        m.tube(shin, {x, 25, 0}, {x, 6, 0}, 4.1, 3.5, kTrousers);
        m.box(shin, {x, 3, 2.5}, {3.8, 3, 6.5}, kShoes, kShoes);
    }
    // The robe hangs on the pelvis, so it does not follow the legs when they bend. It shares the
    // shirt region, which is why the wizards' stars cover it as well.
    if (look.robe) m.tube(kPelvis, {0, 56, 0}, {0, 8, 0}, 11.5 * b, 16, kShirt, 14);
    // The putter, in the right hand.
    m.tube(kPutter, {-12, 52, 0.5}, {-12, 43, 0.5}, 1.2, 1.1, kShoes, 6);
    // The shaft runs on from the grip at 43 down to 7, inside the club head, whose box spans 2.8
    // to 7.2.
    m.tube(kPutter, {-12, 43, 0.5}, {-12, 7, 0.5}, 0.7, 0.7, kClub, 6);
    m.box(kPutter, {-12, 5, 2.5}, {2, 2.2, 6}, kClub, kClub);
    return m;
}

namespace {

// Painting of the skins.

Color rgb(double r, double g, double b) { return {float(r), float(g), float(b), 1}; }

// The upper edges are excluded, so a point on a shared border belongs to one region: u = 0.5 in
// the top half is shirt, not face.
bool inside(const UvRect& r, double u, double v) { return u >= r.u0 && u < r.u1 && v >= r.v0 && v < r.v1; }

// Coordinates within a region, 0..1.
double su(const UvRect& r, double u) { return (u - r.u0) / (r.u1 - r.u0); }
// Zero is the region's upper edge, so small values of t in the painting code mean the top of a
// garment.
double sv(const UvRect& r, double v) { return (v - r.v0) / (r.v1 - r.v0); }

// The stripe colour has several uses: shirt stripes, cuffs, the hat's band, the stars on robes and
// the ground of the portraits.
struct Palette {
    Color skin, hair, shirt, stripe, sleeve, trousers, hat, shoes;
};

// General colours are worked out from the number first, then the special characters overwrite some
// of them; whatever they leave alone keeps its computed value. The number must not be negative, as
// it indexes the skin and hair tables through a remainder.
Palette paletteOf(int n) {
    // Steps of the golden ratio keep successive numbers far apart on the colour circle. Just the
    // fraction counts, since the hue repeats at 1: golfer 1 gets 0.618 and golfer 2 about 0.236.
    const double h = n * 0.61803;
    // Three cosines a third of a turn apart give the channels; s blends from grey to full colour
    // and l scales the brightness. For t = 0, s = 0.8 and l = 0.95 this gives red 0.95 with green
    // and blue at 0.38.
    auto hue = [](double t, double s, double l) {
        const double r = 0.5 + 0.5 * std::cos(2 * kPi * t), g = 0.5 + 0.5 * std::cos(2 * kPi * (t - 1.0 / 3)),
                     b = 0.5 + 0.5 * std::cos(2 * kPi * (t - 2.0 / 3));
        return rgb(l * (1 - s + s * r), l * (1 - s + s * g), l * (1 - s + s * b));
    };
    Palette p;
    static const Color skins[4] = {rgb(0.98, 0.8, 0.65), rgb(0.85, 0.62, 0.45), rgb(0.6, 0.4, 0.28),
                                   rgb(0.95, 0.75, 0.6)};
    static const Color hairs[4] = {rgb(0.35, 0.2, 0.08), rgb(0.1, 0.08, 0.06), rgb(0.85, 0.65, 0.25),
                                   rgb(0.6, 0.25, 0.1)};
    p.skin = skins[n % 4];
    // Halving the number first makes the hair change at every second golfer while the skin tone
    // changes at each one, so the pairs vary more.
    p.hair = hairs[(n / 2) % 4];
    p.shirt = hue(h, 0.8, 0.95);
    p.stripe = hue(h + 0.5, 0.6, 1.0);
    p.sleeve = p.shirt;
    p.trousers = hue(h + 0.3, 0.5, 0.55);
    p.hat = hue(h + 0.15, 0.9, 0.9);
    p.shoes = rgb(0.15, 0.12, 0.1);
    if (n == 16) {  // the lumberjack: checked red shirt, red beard
        p.shirt = rgb(0.8, 0.1, 0.1);
        p.stripe = rgb(0.15, 0.05, 0.05);
        p.trousers = rgb(0.2, 0.25, 0.5);
        p.hair = rgb(0.7, 0.3, 0.1);
        p.hat = rgb(0.2, 0.4, 0.2);
    } else if (n >= 17 && n <= 20) {  // the wizards: starry robes
        static const Color robes[4] = {rgb(0.2, 0.2, 0.7), rgb(0.5, 0.1, 0.6), rgb(0.1, 0.45, 0.3),
                                       rgb(0.6, 0.1, 0.15)};
        p.shirt = p.hat = robes[n - 17];
        p.stripe = rgb(1, 0.9, 0.3);
        p.hair = rgb(0.92, 0.92, 0.95);
    } else if (n == 21) {  // the dog
        p.skin = rgb(0.8, 0.6, 0.35);
        p.hair = rgb(0.45, 0.28, 0.12);
        p.shirt = rgb(0.3, 0.6, 0.9);
    }
    return p;
}

// A face seen on the ellipsoid's front: two eyes, brows, cheeks and a smile.
Color face(double s, double t, const Palette& p, bool dog) {
    // Later steps paint over earlier ones, so the order sets what lies on top: skin, hair above t
    // = 0.3, then eyes, brows, cheeks and mouth. The dog gets just eyes and mouth on its bare
    // colour.
    Color c = p.skin;
    if (!dog && t < 0.3) c = p.hair;
    for (int side = -1; side <= 1; side += 2) {
        const double ex = 0.5 + side * 0.065, ey = 0.46;
        // Distance scaled so that the eye's outline, an ellipse of 0.032 by 0.05, lies at 1. Below
        // 0.55 is the pupil, the rest is the white.
        const double d = std::hypot((s - ex) / 0.032, (t - ey) / 0.05);
        if (d < 1) c = d < 0.55 ? rgb(0.05, 0.05, 0.1) : rgb(1, 1, 1);
        if (!dog && std::fabs(t - 0.39) < 0.012 && std::fabs(s - ex) < 0.035) c = p.hair;
        const double cheek = std::hypot((s - (0.5 + side * 0.1)) / 0.03, (t - 0.56) / 0.03);
        if (!dog && cheek < 1) c = mixColor(c, rgb(1, 0.5, 0.5), 0.35f);
    }
    // Of this ellipse just the part below t = 0.6 is painted, which gives the mouth a flat upper
    // edge and a curved lower one.
    const double mouth = std::hypot((s - 0.5) / 0.07, (t - 0.58) / 0.05);
    if (mouth < 1 && t > 0.6) c = rgb(0.55, 0.1, 0.1);
    return c;
}

// The portrait in a framed character's picture: a simple painted face on a
// coloured ground, inside a gilded border.
Color portrait(double s, double t, const Palette& p, int n) {
    // The outer border has to be tested first, because its points also satisfy the next test. The
    // result is gold up to 0.06 from the edge and a dark line from there to 0.09.
    if (s < 0.06 || s > 0.94 || t < 0.06 || t > 0.94) return rgb(0.85, 0.65, 0.2);
    if (s < 0.09 || s > 0.91 || t < 0.09 || t > 0.91) return rgb(0.45, 0.3, 0.1);
    const double r = std::hypot((s - 0.5) / 0.28, (t - 0.48) / 0.34);
    if (r < 1) {
        // Stretches the middle of the face pattern over the picture, as its features are small
        // enough to wrap round a whole head. An eye at 0.435 in the pattern appears at about 0.28
        // here, and the hairline lands at 0.2, which the next line lowers to 0.25.
        Color c = face(0.5 + (s - 0.5) * 0.3, 0.3 + (t - 0.2) * 0.5, p, false);
        if (t < 0.25) c = p.hair;
        return c;
    }
    if (t > 0.8) return p.shirt;
    return mixColor(p.stripe, rgb(0.95, 0.95, 0.85), float(0.5 + 0.5 * std::sin(n + s * 6)));
}

}  // namespace

// Paints the image pixel by pixel: finds the region a pixel falls in, converts to that region's
// own coordinates and picks the colour. The regions must be those golferMesh hands to its parts.
Image golferSkin(int n) {
    const Palette p = paletteOf(n);
    const Look look = lookOf(n);
    Image img(256, 256, 3);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // Taken at the pixel's centre. The region borders fall on multiples of 64 pixels, so a
            // sample never lies exactly on one.
            const double u = (x + 0.5) / 256, v = (y + 0.5) / 256;
            Color c = p.shirt;
            if (inside(kFace, u, v)) {
                c = look.head == Head::Frame ? portrait(su(kFace, u), sv(kFace, v), p, n)
                                             : face(su(kFace, u), sv(kFace, v), p, look.head == Head::Dog);
            } else if (inside(kShirt, u, v)) {
                const double s = su(kShirt, u), t = sv(kShirt, v);
                // Three shirt patterns. The lumberjack has 8 by 8 checks: s = 0.3, t = 0.1 gives 2
                // + 0, an even sum, hence the stripe colour. Robes get a star where the noise
                // exceeds 0.8, seeded by the golfer's number. The others have six stripes, each
                // about a quarter of its band.
                if (n == 16)
                    c = ((int(s * 8) + int(t * 8)) % 2) ? p.shirt : p.stripe;
                else if (look.robe)
                    c = tileNoise(float(s), float(t), 8, uint32_t(600 + n)) > 0.8f ? p.stripe : p.shirt;
                else
                    c = std::fabs(std::fmod(t * 6, 1.0) - 0.5) < 0.12 ? p.stripe : p.shirt;
                // A collar and buttons down the front (the middle of the wrap).
                if (t < 0.06 || (std::fabs(s - 0.5) < 0.01 && std::fmod(t * 10, 1.0) < 0.3)) c = rgb(0.95, 0.95, 0.95);
            } else if (inside(kSleeve, u, v)) {
                c = sv(kSleeve, v) > 0.85 ? p.stripe : p.sleeve;
            } else if (inside(kSkin, u, v)) {
                c = p.skin;
            } else if (inside(kTrousers, u, v)) {
                const double t = sv(kTrousers, v);
                c = t > 0.9 ? rgb(0.95, 0.95, 0.95) : p.trousers;  // socks at the bottom
                if (t < 0.08) c = rgb(0.1, 0.1, 0.1);              // the belt
            } else if (inside(kHat, u, v)) {
                // On a framed character this region covers the picture frame, so it is painted as
                // wood instead of in the hat's colour.
                c = look.head == Head::Frame ? rgb(0.55, 0.35, 0.15) : p.hat;
                // The band lies between 0.74 and 0.86 of the region; golferShine repeats the same
                // test, so change both together.
                if (std::fabs(sv(kHat, v) - 0.8) < 0.06) c = p.stripe;
            } else if (inside(kShoes, u, v)) {
                c = p.shoes;
            } else if (inside(kClub, u, v)) {
                c = rgb(0.75, 0.77, 0.8);
            } else if (inside(kHair, u, v)) {
                c = mixColor(p.hair, rgb(0, 0, 0), 0.25f * tileNoise(float(su(kHair, u)), float(sv(kHair, v)), 8, 77));
            }
            img.set(x, y, c);
        }
    return img;
}

// Returns 1 where strands grow and 0 elsewhere, for a point of the skin image. Unknown numbers
// have no fur.
float golferFur(int n, double u, double v) {
    if (n < 1 || n > 21) return 0;
    // Regions held in from their edges: a texture's filtering reads a texel
    // beyond the edge, which would put strands along the neighbour's seam.
    auto within = [u, v](const UvRect& r) {
        // About 5 pixels of the 256, so the hair region counts from 0.77 to 0.98 in both
        // directions.
        const double m = 0.02;
        return u >= r.u0 + m && u < r.u1 - m && v >= r.v0 + m && v < r.v1 - m;
    };
    if (within(kHair)) return 1;  // hair, beards, the dog's ears and tail
    // The skin region also covers the forearms and hands, so those of the dog are furry along with
    // its muzzle.
    if (lookOf(n).head == Head::Dog && (within(kFace) || within(kSkin))) return 1;
    return 0;
}

// Returns how strongly a point of the skin image reflects, from 0 for cloth to 1 for steel. The
// tests follow the shapes painted by golferSkin and have to be kept equal to them.
float golferShine(int n, double u, double v) {
    if (n < 1 || n > 21) return 0;
    if (inside(kClub, u, v)) return 1;      // the putter's steel
    if (inside(kShoes, u, v)) return 0.3f;  // polished shoes, the dog's nose: a glint, not grey
    // The buckle is the middle 12 percent of the belt, which golferSkin paints above 0.08 of the
    // trousers.
    if (inside(kTrousers, u, v) && sv(kTrousers, v) < 0.08 && std::fabs(su(kTrousers, u) - 0.5) < 0.06)
        return 1;                                                                // the belt's buckle
    if (inside(kHat, u, v) && std::fabs(sv(kHat, v) - 0.8) < 0.06) return 0.6f;  // the hat's band
    return 0;
}

// The motions.

namespace {

// The stance over the ball: bent forward, knees soft, both hands together
// on the putter in front of the body.
void address(Pose& p, double bend = 1) {
    // Angles are in degrees and bend scales them all, so 0.5 gives a chest tilt of 11 instead of
    // 22. The values are assigned, not added: call this first and let a motion add its own changes
    // afterwards.
    p.rot[kChest] = {22 * bend, 0, 0};
    p.rot[kHead] = {12 * bend, 0, 0};
    p.rot[kUpperArmL] = {-28 * bend, 0, -22 * bend};
    p.rot[kForearmL] = {-18 * bend, 0, 0};
    p.rot[kUpperArmR] = {-28 * bend, 0, 18 * bend};
    p.rot[kForearmR] = {-18 * bend, 0, 0};
    p.rot[kPutter] = {20 * bend, 0, 0};
    p.rot[kThighL] = p.rot[kThighR] = {-12 * bend, 0, 0};
    p.rot[kShinL] = p.rot[kShinR] = {18 * bend, 0, 0};
    p.shift = {0, -2 * bend, 0};
}

// Arms hanging a little away from the body.
void relaxed(Pose& p) {
    // A positive z turn moves the left arm outwards, and the right arm needs the negative one.
    // Head, chest and legs are left as they were, so callers set those themselves.
    p.rot[kUpperArmL] = {0, 0, 6};
    p.rot[kUpperArmR] = {0, 0, -6};
    p.rot[kForearmL] = p.rot[kForearmR] = {-10, 0, 0};
    p.rot[kPutter] = {30, 0, 0};
}

// The swing of a putt: back to -amplitude, through to 0.8 amplitude, back
// to the stance.
double swing(double t) {
    // The three phases join without a jump: 0 to -1 at t = 0.35, on to 0.8 at t = 0.6, and back to
    // 0 at t = 1. The club passes the stance again at about t = 0.48.
    if (t < 0.35) return -std::sin(t / 0.35 * kPi / 2);
    if (t < 0.6) return -1 + 1.8 * (1 - std::cos((t - 0.35) / 0.25 * kPi)) / 2;
    return 0.8 * (1 + std::cos((t - 0.6) / 0.4 * kPi)) / 2;
}

Motion putt(const std::string& name, double seconds, double amplitude) {
    // The amplitude is captured by value because the function is run after putt has returned.
    return {name, seconds, [amplitude](double t, Pose& p) {
                address(p);
                const double s = amplitude * swing(t);
                // Added to the angles of the stance, with the same sign on both arms, so the hands
                // stay together on the grip. The head turns back by what the chest turns, since it
                // is carried by the chest and should keep facing the ball.
                p.rot[kUpperArmL].z += s;
                p.rot[kUpperArmR].z += s;
                p.rot[kChest].y += 0.3 * s;
                p.rot[kHead].y -= 0.3 * s;
            }};
}

Motion waveHand(const std::string& name, double seconds, int arm, double lift) {
    return {name, seconds, [arm, lift](double t, Pose& p) {
                relaxed(p);
                const int upper = arm == 0 ? kUpperArmL : kUpperArmR, lower = arm == 0 ? kForearmL : kForearmR;
                // Mirrors the motion, as the same z turn is outwards for one arm and inwards for
                // the other.
                const double sign = arm == 0 ? 1 : -1;
                p.rot[upper] = {0, 0, sign * lift};
                p.rot[lower] = {0, 0, sign * (30 + 25 * wave(t, 3))};
                p.rot[kHead] = {0, -sign * 10, 0};
            }};
}

// Starts from the relaxed pose with a moving head, then the style replaces the bones it needs. The
// styles 0 to 4 have their own case; 5 reaches the default.
Motion speak(const std::string& name, double seconds, int style) {
    return {name, seconds, [style](double t, Pose& p) {
                relaxed(p);
                const double a = wave(t, 2), b = wave(t, 1, 0.25);
                p.rot[kHead] = {6 * a, 8 * b, 0};
                switch (style) {
                    case 0:  // the right hand makes its point
                        p.rot[kUpperArmR] = {-40 - 15 * a, 0, -10};
                        p.rot[kForearmR] = {-50 - 20 * a, 0, 0};
                        break;
                    case 1:  // the left hand
                        p.rot[kUpperArmL] = {-40 - 15 * a, 0, 10};
                        p.rot[kForearmL] = {-50 - 20 * a, 0, 0};
                        break;
                    case 2:  // both hands open
                        p.rot[kUpperArmL] = {-35, 0, 25 + 10 * a};
                        p.rot[kUpperArmR] = {-35, 0, -25 - 10 * a};
                        p.rot[kForearmL] = p.rot[kForearmR] = {-40, 0, 0};
                        break;
                    case 3:  // a shake of the head
                        // Replaces the nod set before the switch.
                        p.rot[kHead] = {0, 25 * wave(t, 3), 0};
                        break;
                    case 4:  // pointing ahead
                        p.rot[kUpperArmR] = {-80 - 5 * a, 0, 0};
                        p.rot[kForearmR] = {-5, 0, 0};
                        break;
                    default:  // a shrug
                        p.rot[kUpperArmL] = {-20, 0, 20 + 15 * std::fabs(a)};
                        p.rot[kUpperArmR] = {-20, 0, -20 - 15 * std::fabs(a)};
                        p.rot[kForearmL] = p.rot[kForearmR] = {-70, 0, 0};
                        // The rig has no shoulder bones, so the whole body rises a little instead;
                        // the absolute value keeps it from dipping below the standing height.
                        p.shift = {0, 1.5 * std::fabs(a), 0};
                        break;
                }
            }};
}

Motion seated(const std::string& name, double seconds, double lean, bool ground) {
    return {name, seconds, [lean, ground](double t, Pose& p) {
                relaxed(p);
                p.rot[kThighL] = p.rot[kThighR] = {-85, 0, 0};
                // On a seat the knee turns back by the 85 degrees of the thigh, so the shin hangs
                // upright. On the ground it turns back just 20, which leaves the legs stretched
                // out in front.
                p.rot[kShinL] = p.rot[kShinR] = {ground ? 20.0 : 85.0, 0, 0};
                p.rot[kChest] = {-lean + 3 * wave(t, 1), 0, 0};
                p.rot[kHead] = {4 * wave(t, 1, 0.3), 15 * wave(t, 1), 0};
                p.rot[kUpperArmL] = {-30, 0, 10};
                p.rot[kUpperArmR] = {-30, 0, -10};
                // Lowers the hips from 48 to 10 for the ground or to 28 for a seat, where the
                // upright shins then end near floor level.
                p.shift = {0, ground ? -38.0 : -20.0, 0};
            }};
}

Motion cheer(const std::string& name, double seconds, int style) {
    return {name, seconds, [style](double t, Pose& p) {
                // The negative half of the wave is cut off, so the feet rest on the ground between
                // two jumps.
                const double jump = std::max(0.0, wave(t, 2));
                switch (style) {
                    case 0:  // arms up, jumping
                        p.rot[kUpperArmL] = {0, 0, 150 + 15 * wave(t, 2)};
                        p.rot[kUpperArmR] = {0, 0, -150 - 15 * wave(t, 2)};
                        p.rot[kThighL] = p.rot[kThighR] = {-20 * jump, 0, 0};
                        p.rot[kShinL] = p.rot[kShinR] = {35 * jump, 0, 0};
                        p.shift = {0, 8 * jump, 0};
                        break;
                    case 1:  // a fist pump
                        relaxed(p);
                        p.rot[kUpperArmR] = {-60 - 50 * std::fabs(wave(t, 2)), 0, -20};
                        p.rot[kForearmR] = {-90, 0, 0};
                        p.rot[kChest] = {-5, 0, 0};
                        break;
                    case 2:  // a jump with a spin
                        p.rot[kUpperArmL] = {0, 0, 120};
                        p.rot[kUpperArmR] = {0, 0, -120};
                        // One full turn over the motion while the height follows half a sine, so
                        // the end meets the start in both angle and height.
                        p.rot[kPelvis] = {0, 360 * t, 0};
                        p.shift = {0, 14 * std::sin(kPi * t), 0};
                        break;
                    default:  // a disappointed slump
                        relaxed(p);
                        p.rot[kChest] = {18, 0, 0};
                        p.rot[kHead] = {30 + 5 * wave(t, 1), 15 * wave(t, 0.5), 0};
                        p.rot[kUpperArmL] = {8, 0, 3};
                        p.rot[kUpperArmR] = {8, 0, -3};
                        break;
                }
            }};
}

}  // namespace

// Each entry has a file name, a length in seconds and a function that sets the pose for a time t
// from 0 to 1. Note that wait-menu.caf and waitmenu.caf are two different motions.
std::vector<Motion> golferMotions() {
    std::vector<Motion> m;
    m.push_back({"wait.caf", 2, [](double t, Pose& p) {
                     address(p, 0.8);
                     // Added to the tilt of the stance, for a slow breathing movement; plain
                     // assignment would straighten the back.
                     p.rot[kChest].x += 2 * wave(t, 1);
                     p.rot[kHead].y = 5 * wave(t, 1, 0.2);
                 }});
    m.push_back({"look1.caf", 3, [](double t, Pose& p) {
                     relaxed(p);
                     p.rot[kHead] = {0, 45 * wave(t, 1), 0};
                     p.rot[kChest] = {0, 10 * wave(t, 1), 0};
                 }});
    m.push_back({"look2.caf", 2.5, [](double t, Pose& p) {
                     relaxed(p);
                     p.rot[kHead] = {-30 * std::sin(kPi * t), 0, 0};
                     p.rot[kChest] = {-8 * std::sin(kPi * t), 0, 0};
                 }});
    m.push_back({"look3.caf", 3, [](double t, Pose& p) {  // scratches its head
                     relaxed(p);
                     // Rises from 0 to 1 at the middle and falls back, so the hand goes up and
                     // returns. The scratching is multiplied by it too and fades out at both ends.
                     const double up = std::sin(kPi * t);
                     p.rot[kUpperArmR] = {-40 * up, 0, -110 * up};
                     p.rot[kForearmR] = {-100 * up + 10 * wave(t, 6) * up, 0, 0};
                     p.rot[kHead] = {0, 0, -10 * up};
                 }});
    m.push_back({"courbe.caf", 1, [](double t, Pose& p) {
                     address(p, 1.3);
                     p.rot[kChest].x += wave(t, 1);
                 }});
    m.push_back({"leftfoot.caf", 1, [](double t, Pose& p) {
                     address(p);
                     // The chest is carried by the pelvis, so its opposite 6 degrees keep the
                     // upper body upright while the hips tilt. The shift moves the weight towards
                     // the left foot; rightfoot.caf mirrors this.
                     p.rot[kPelvis] = {0, 0, -6};
                     p.rot[kChest].z = 6;
                     p.rot[kThighR] = {-12, 0, -8 + 2 * wave(t, 1)};
                     p.shift.x = 2;
                 }});
    m.push_back({"rightfoot.caf", 1, [](double t, Pose& p) {
                     address(p);
                     p.rot[kPelvis] = {0, 0, 6};
                     p.rot[kChest].z = -6;
                     p.rot[kThighL] = {-12, 0, 8 + 2 * wave(t, 1)};
                     p.shift.x = -2;
                 }});
    m.push_back({"2feet.caf", 1, [](double t, Pose& p) {
                     address(p);
                     // The thighs spread by 10 degrees and the shins turn back by the same, so the
                     // feet stand wider with the lower legs upright.
                     p.rot[kThighL].z = 10;
                     p.rot[kThighR].z = -10;
                     p.rot[kShinL].z = -10;
                     p.rot[kShinR].z = 10;
                     p.shift.y -= 3 + 0.5 * wave(t, 1);
                 }});
    m.push_back({"forceput.caf", 1, [](double t, Pose& p) {  // the club held back, trembling with power
                     address(p);
                     // Arms and chest turn the same way as in the backswing of putt, so the pose
                     // reads as a swing stopped at its far end.
                     p.rot[kUpperArmL].z -= 45 + wave(t, 4);
                     p.rot[kUpperArmR].z -= 45 + wave(t, 4);
                     p.rot[kChest].y -= 12;
                 }});
    m.push_back({"putted1.caf", 2, [](double t, Pose& p) {  // watching the ball go
                     address(p, 0.5);
                     p.rot[kHead] = {0, 20 + 20 * wave(t, 1), 0};
                     p.rot[kUpperArmL].z += 20;
                     p.rot[kUpperArmR].z += 20;
                 }});
    m.push_back(putt("put1.caf", 1.2, 15));
    m.push_back(putt("put2.caf", 1.3, 25));
    m.push_back(putt("put3.caf", 1.4, 38));
    m.push_back(putt("put4.caf", 1.5, 55));
    // The same four amplitudes as above in half the time; keep the two sets in step.
    m.push_back(putt("put1st.caf", 0.6, 15));
    m.push_back(putt("put2st.caf", 0.65, 25));
    m.push_back(putt("put3st.caf", 0.7, 38));
    m.push_back(putt("put4st.caf", 0.75, 55));
    m.push_back(waveHand("start.caf", 2, 1, -130));
    m.push_back(cheer("hurray.caf", 1.5, 0));
    m.push_back({"scooter1.caf", 2, [](double t, Pose& p) {
                     p.rot[kThighL] = p.rot[kThighR] = {-70, 0, 0};
                     p.rot[kShinL] = p.rot[kShinR] = {60, 0, 0};
                     p.rot[kChest] = {25 + 4 * wave(t, 1), 0, 6 * wave(t, 1, 0.25)};
                     p.rot[kUpperArmL] = {-70, 0, -10};
                     p.rot[kUpperArmR] = {-70, 0, 10};
                     p.shift = {0, -12, 0};
                 }});
    m.push_back({"wait-menu.caf", 3, [](double t, Pose& p) {
                     relaxed(p);
                     p.rot[kPelvis] = {0, 0, 4 * wave(t, 1)};
                     p.rot[kChest] = {0, 0, -4 * wave(t, 1)};
                     p.rot[kHead] = {0, 10 * wave(t, 1, 0.3), 0};
                 }});
    m.push_back(cheer("hurray2.caf", 1.2, 1));
    m.push_back(cheer("hurray3.caf", 1.5, 2));
    m.push_back(cheer("hurray4.caf", 2, 3));
    m.push_back({"waitmenu.caf", 3, [](double t, Pose& p) {  // hands on hips
                     p.rot[kUpperArmL] = {0, 0, 40};
                     p.rot[kUpperArmR] = {0, 0, -40};
                     // Brings the hand back in: the raised upper arm puts the elbow at about 21.6
                     // to the side, and the forearm ends near 10.9, beside the hip.
                     p.rot[kForearmL] = {0, 0, -90};
                     p.rot[kForearmR] = {0, 0, 90};
                     p.rot[kPutter] = {90, 0, 0};
                     p.rot[kHead] = {0, 15 * wave(t, 1), 0};
                 }});
    m.push_back({"waitmenu2.caf", 1, [](double t, Pose& p) {  // taps a foot
                     relaxed(p);
                     const double tap = std::max(0.0, wave(t, 2));
                     p.rot[kThighR] = {-10 * tap, 0, 0};
                     // Cancels the turn of the thigh, so the lower leg stays upright as the foot
                     // lifts.
                     p.rot[kShinR] = {10 * tap, 0, 0};
                 }});
    m.push_back(seated("assis.caf", 3, 5, true));
    m.push_back(speak("speak1.caf", 2, 0));
    m.push_back(seated("seat1.caf", 3, 0, false));
    m.push_back({"timber.caf", 1.2, [](double t, Pose& p) {  // chops wood
                     // Is 1 at both ends and 0 in the middle: the arms go from -180 degrees,
                     // overhead, down to -20 and up again, while the chest bends from -5 to 20.
                     const double chop = 0.5 + 0.5 * std::cos(2 * kPi * t);
                     p.rot[kUpperArmL] = {-160 * chop - 20, 0, -25};
                     p.rot[kUpperArmR] = {-160 * chop - 20, 0, 25};
                     p.rot[kForearmL] = p.rot[kForearmR] = {-20, 0, 0};
                     p.rot[kChest] = {25 * (1 - chop) - 5, 0, 0};
                     p.rot[kPutter] = {60, 0, 0};
                 }});
    m.push_back({"podium.caf", 2, [](double t, Pose& p) {
                     // The swaying part has the same sign on both sides, so the raised arms swing
                     // together to one side and then the other instead of opening and closing.
                     p.rot[kUpperArmL] = {0, 0, 140 + 20 * wave(t, 2)};
                     p.rot[kUpperArmR] = {0, 0, -140 + 20 * wave(t, 2)};
                     p.rot[kHead] = {-15, 20 * wave(t, 1), 0};
                     p.shift = {0, 2 * std::fabs(wave(t, 2)), 0};
                 }});
    m.push_back(seated("seat2.caf", 3, 15, false));
    m.push_back({"waitframe.caf", 2, [](double t, Pose& p) {  // the framed ones show their picture
                     relaxed(p);
                     p.rot[kHead] = {0, 12 * wave(t, 1), 4 * wave(t, 1, 0.25)};
                     p.rot[kUpperArmL] = {-20, 0, 60};
                     p.rot[kUpperArmR] = {-20, 0, -60};
                     p.rot[kForearmL] = {-60, 0, -20};
                     p.rot[kForearmR] = {-60, 0, 20};
                 }});
    // Style is one less than the number in the name, as speak1.caf above uses style 0; speak6.caf
    // gets 5, the shrug.
    for (int k = 2; k <= 6; ++k) m.push_back(speak("speak" + std::to_string(k) + ".caf", 2, k - 1));
    return m;
}

}  // namespace datagen
