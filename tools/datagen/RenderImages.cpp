// The images of the renderer's effects: the water bump, the five sphere
// maps, the metal mask, the stand-ins of the off-screen targets, the shine
// masks of the golfers and the scooter, and the wait screen.
#include "CharacterParts.h"
#include "Image.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace datagen {

namespace {

Color rgb(float r, float g, float b, float a = 1) { return {r, g, b, a}; }

Image paint(int w, int h, int ch, const std::function<Color(float u, float v)>& f) {
    Image img(w, h, ch);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.set(x, y, f((x + 0.5f) / float(w), (y + 0.5f) / float(h)));
    return img;
}

// A tileable bump: the slope of a noise height field in red and green
// (0.5 flat), the height in blue.
Image waterBump() {
    const int n = 256;
    auto height = [](float u, float v) { return fractal(u, v, 8, 4, 301); };
    return paint(n, n, 3, [&](float u, float v) {
        const float e = 1.0f / n;
        const float dx = height(u + e, v) - height(u - e, v);
        const float dy = height(u, v + e) - height(u, v - e);
        return rgb(0.5f + dx * 12, 0.5f + dy * 12, height(u, v));
    });
}

// The sphere maps are shines: the fixed-function stand-ins of the programs
// add them whole onto a surface's colour (texture environment GL_ADD), so
// they hold only what a glossy surface adds: the sun's glare and a faint
// sky, black elsewhere. A picture of the whole surroundings would wash every
// surface out. The programs that want the surroundings' colour work it out
// from the reflected direction and add the shine on top.
// Texel (s, t) holds what is seen along the reflection of a view straight
// into the picture; t = 0 looks down.
struct Environment {
    Color zenith, horizon;
    float sun;  // strength of a highlight toward the upper left
};

Image sphereMap(const Environment& env) {
    return paint(128, 128, 3, [&](float s, float t) {
        const float nx = 2 * s - 1, ny = 2 * t - 1;
        const float rr = nx * nx + ny * ny;
        if (rr > 1) return rgb(0, 0, 0);
        const float nz = std::sqrt(1 - rr);
        // The reflection of (0, 0, -1) about n.
        const float rx = 2 * nz * nx, ry = 2 * nz * ny, rz = 2 * nz * nz - 1;
        const float skyShare = ry > 0 ? 0.02f : 0.0f;
        const Color sky = mixColor(env.horizon, env.zenith, std::min(1.0f, ry * 1.4f));
        const float sunDot = std::max(0.0f, (-rx * 0.5f + ry * 0.7f + rz * 0.5f));
        const float glare = std::pow(sunDot, 40.0f) * env.sun;
        return rgb(sky.r * skyShare + glare, sky.g * skyShare + glare, sky.b * skyShare + glare);
    });
}

// Polished where the metal texture has its plates, dull on seams and rivets.
Image metalMask() {
    return paint(128, 128, 3, [](float u, float v) {
        const float fu = std::fmod(u * 2, 1.0f), fv = std::fmod(v * 2, 1.0f);
        const bool seam = fu < 0.03f || fv < 0.03f;
        const bool rivet = std::fabs(fu - 0.5f) > 0.4f && std::fabs(fv - 0.5f) > 0.4f;
        const float k = seam ? 0.1f : rivet ? 1.0f : 0.55f + 0.3f * tileNoise(u, v, 8, 311);
        return rgb(k, k, k);
    });
}

// Masks of the golfer meshes, on the skins' layout. Red (and blue): the
// shine, on the putter, shoes, buckle and hat band only; shine on cloth or
// skin reads as light bands through the golfer. Green: the fur, where the
// fur shells draw strands; nowhere else, or every golfer looks speckled.
Image shineMask(int n) {
    return paint(128, 128, 3, [n](float u, float v) {
        const float shine = golferShine(n, u, v), fur = golferFur(n, u, v);
        return rgb(shine, fur, shine);
    });
}

// The scooter's mask: bands and patches of shining paint; no fur.
Image scooterMask() {
    return paint(128, 128, 3, [](float u, float v) {
        const int n = 22;
        const float band = std::fabs(std::fmod(v * (2 + n % 3) + 0.1f * n, 1.0f) - 0.5f) < 0.06f ? 1.0f : 0.0f;
        const float patch = tileNoise(u, v, 4, 320u + uint32_t(n)) > 0.72f ? 0.8f : 0.0f;
        const float k = std::max(band, patch);
        return rgb(k, 0, k);
    });
}

// The wait screen: a ball resting on a tee inside a ring of dots.
Image waitScreen() {
    return paint(256, 256, 3, [](float u, float v) {
        const float x = u - 0.5f, y = v - 0.5f;
        const float r = std::sqrt(x * x + y * y);
        Color c = mixColor(rgb(0.05f, 0.25f, 0.35f), rgb(0.02f, 0.08f, 0.15f), std::min(1.0f, r * 1.6f));
        const float angle = std::atan2(y, x);
        const float dot = std::fabs(std::fmod(angle / 6.2832f * 12 + 12, 1.0f) - 0.5f);
        if (std::fabs(r - 0.38f) < 0.025f && dot < 0.2f) c = rgb(0.9f, 0.95f, 1.0f);
        const float bx = x, by = y + 0.04f;  // the ball, lit from the upper left
        const float br = std::sqrt(bx * bx + by * by);
        if (br < 0.14f) {
            const float lit = 0.75f + 0.25f * std::max(0.0f, (-bx - by) / 0.14f);
            const float dimple = 0.95f + 0.05f * tileNoise(u, v, 32, 331);
            c = rgb(lit * dimple, lit * dimple, lit * dimple * 0.98f);
        }
        if (std::fabs(x) < 0.03f && y > 0.1f && y < 0.24f) c = rgb(0.85f, 0.6f, 0.3f);  // the tee
        if (std::fabs(x) < 0.08f && y > 0.09f && y < 0.11f) c = rgb(0.85f, 0.6f, 0.3f);
        return c;
    });
}

struct Job {
    std::string path;  // under data/, with its extension
    std::function<Image()> paint;
    bool png;
};

std::vector<Job> jobs() {
    std::vector<Job> j;
    j.push_back({"textures/waterbump.png", waterBump, true});
    const Environment envs[5] = {
        {rgb(0.35f, 0.55f, 0.95f), rgb(0.9f, 0.95f, 1.0f), 1.5f},  // open sky
        {rgb(0.2f, 0.45f, 0.7f), rgb(0.7f, 0.85f, 0.95f), 1.0f},   // over the sea
        {rgb(0.5f, 0.55f, 0.6f), rgb(0.8f, 0.75f, 0.65f), 0.6f},   // warm and soft
        {rgb(0.6f, 0.65f, 0.75f), rgb(0.95f, 0.95f, 0.9f), 0.8f},  // studio
        {rgb(0.2f, 0.3f, 0.6f), rgb(1.0f, 0.9f, 0.8f), 2.0f},      // chrome
    };
    for (int k = 0; k < 5; ++k) {
        const Environment e = envs[k];
        const std::string name = k == 0 ? "spheremap" : "spheremap" + std::to_string(k + 1);
        j.push_back({"textures/" + name + ".jpg", [e] { return sphereMap(e); }, false});
    }
    j.push_back({"textures/metalmask.jpg", metalMask, false});
    j.push_back({"textures/reflect.jpg",
                 [] { return paint(256, 256, 3, [](float, float v) { return rgb(0.45f, 0.6f + 0.2f * v, 0.8f); }); },
                 false});
    j.push_back({"textures/scene.jpg",
                 [] { return paint(256, 256, 3, [](float, float v) { return rgb(0.5f, 0.65f, 0.6f + 0.2f * v); }); },
                 false});
    for (int m = 1; m <= 10; ++m)
        j.push_back({"textures/guss" + std::to_string(m) + "mask.png", [m] { return shineMask(m); }, true});
    for (int m = 1; m <= 5; ++m)
        j.push_back({"textures/frame" + std::to_string(m) + "mask.png", [m] { return shineMask(10 + m); }, true});
    j.push_back({"textures/timbermask.jpg", [] { return shineMask(16); }, false});
    for (int m = 1; m <= 4; ++m)
        j.push_back({"textures/wiz" + std::to_string(m) + "mask.jpg", [m] { return shineMask(16 + m); }, false});
    j.push_back({"textures/dogmask.png", [] { return shineMask(21); }, true});
    j.push_back({"textures/scootermask.png", scooterMask, true});
    j.push_back({"interface/wait.jpg", waitScreen, false});
    return j;
}

}  // namespace

void addRenderImageTasks(TaskList& tasks) {
    tasks.push_back({"render-images", [](const Output& out) {
                         for (const Job& job : jobs()) {
                             const Image img = job.paint();
                             out.write("data/" + job.path, job.png ? encodePng(img) : encodeJpeg(img, 90));
                         }
                     }});
}

}  // namespace datagen
