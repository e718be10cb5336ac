// Draws fixed-clock frames of the generated holes and the main menu as PPM
// files and compares two such folders.
//
// A maintainer's check that a change to the drawing leaves the picture as it
// was. Every clock the drawing reads is set to a fixed value per frame (the
// animation angle, the cloud and wave drift, the water programs' tick count,
// the menu's spins and phases, the random seed), so two builds draw the same
// frames. Frames: main menu pages 1, 2 and 4; the generated hole 3 of each
// of the five courses in the aiming view (HUD and the blur veil at 0.4);
// the same holes in the still view over the tee (no HUD, no veil). Each
// view writes four consecutive frames, so that both off-screen passes of
// the alternation are seen, after warm-up frames (16, or the count given)
// that are not written, so that feedback effects (the blurred scene's light
// trail) have settled. The views that show the blurred scene come first: a
// frame that leaves out the scene texture while nothing reads it makes the
// trail start afresh when it is read again, an allowed difference that
// takes many frames to settle within rounding.
//
// Use (from the build folder, under an X server):
//   xvfb-run -a -s "-screen 0 1280x1024x24" bench/bench_FrameImages write /tmp/frames-main
//   (build the change)
//   xvfb-run -a -s "-screen 0 1280x1024x24" bench/bench_FrameImages write /tmp/frames-new
//   bench/bench_FrameImages compare /tmp/frames-main /tmp/frames-new
// compare prints, per frame, the pixels that differ and the largest channel
// difference, and fails when a frame differs by more than rounding: a
// channel by more than 1 of 255, or on 1% of the frame's pixels or more.
// Two runs of one build give 0 differing pixels.
#include <GL/gl.h>
#include <SDL/SDL.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchWindow.h"
#include "frontend/Hud.h"
#include "frontend/Menu.h"
#include "frontend/MenuAssets.h"  // tests/frontend
#include "frontend/MenuLogic.h"
#include "frontend/PlayFrame.h"
#include "frontend/Text.h"
#include "game/BallTrail.h"
#include "game/Camera.h"
#include "game/GameState.h"
#include "game/Particles.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "program/Startup.h"
#include "render/GeneratedHole.h"  // tests/render
#include "render/Shaders.h"
#include "render/ViewCamera.h"
#include "support/FixedTicks.h"

namespace {

int gWarmUpFrames = 16;
constexpr int kWrittenFrames = 4;
constexpr int kDetail = 4;

// The clocks of frame `frame` of a view.
void SetClocks(int frame) {
    const float f = static_cast<float>(frame);
    std::srand(1000 + static_cast<unsigned>(frame));
    gFixedTicks = 500000 + 14u * static_cast<Uint32>(frame);
    AnimAngle = 40 + 0.1f * f;
    CloudShift = 0.3f + 0.00002f * f;
    TransUniform = 20 + 0.008f * f;
    MenuSpin = 200 + 0.1f * f;
    MenuPhaseSlow = 50 + 0.02f * f;
    MenuPhaseFast = 150 + 0.06f * f;
}

bool WritePpm(const std::string& path, int width, int height) {
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    const size_t row = static_cast<size_t>(width) * 3;
    for (int y = height - 1; y >= 0; y--) std::fwrite(&rgb[row * y], 1, row, f);
    return std::fclose(f) == 0;
}

// Draws the view's warm-up frames and writes its frames as <folder>/<name>-<k>.ppm.
template <class Draw>
bool DrawView(const std::string& folder, const std::string& name, Draw draw) {
    for (int frame = 0; frame < gWarmUpFrames + kWrittenFrames; frame++) {
        SetClocks(frame);
        draw();
        glFinish();
        const int k = frame - gWarmUpFrames;
        if (k < 0) continue;
        const std::string path = folder + "/" + name + "-" + std::to_string(k) + ".ppm";
        if (!WritePpm(path, SCREENwidth, SCREENheight)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return false;
        }
    }
    gFixedTicks = 0;
    return true;
}

// The course's aiming view (HUD and blur veil) or its still view.
bool WriteHoleFrames(const std::string& folder, int theme, bool aiming) {
    std::srand(1);
    LoadGeneratedHoleView(theme, 3);
    PlayState = aiming ? kPlayAiming : kPlayEndOfTurn;
    BlurAlpha = BlurAlphaGoal = aiming ? 0.4f : 0;
    const std::string name = "course" + std::to_string(theme) + (aiming ? "-aiming" : "-still");
    const bool ok = DrawView(folder, name, [] {
        UpdateParticles();
        RenderFrame();
    });
    PlayState = kPlayEndOfTurn;
    BlurAlpha = BlurAlphaGoal = 0;
    return ok;
}

bool WriteMenuFrames(const std::string& folder) {
    std::srand(1);
    LoadMenuForDrawing();
    for (int k = 0; k < 2000; k++) UpdateMenu();
    for (int page : {1, 2, 4}) {
        MenuPage = page;
        MenuSubMode = 0;
        if (!DrawView(folder, "menu" + std::to_string(page), [] { DrawMenuPage(); })) return false;
    }
    return true;
}

int Write(const std::string& name) {
    // The window opens in the build folder: the folder's full path first.
    mkdir(name.c_str(), 0755);
    char full[4096];
    if (!realpath(name.c_str(), full)) {
        std::fprintf(stderr, "cannot make %s\n", name.c_str());
        return 1;
    }
    const std::string folder = full;
    if (!OpenBenchWindow()) {
        std::fprintf(stderr, "no window (run under an X server)\n");
        return 1;
    }
    SetGlDefaults();
    InitGraphics();
    gamedetails = kDetail;
    if (!ShadersSupported) std::fprintf(stderr, "note: the driver has no GLSL programs\n");
    // The views that show the blurred scene come first: a build that leaves
    // out its pass while nothing reads it restarts the light trail when it
    // is read again, which settles only over many frames.
    bool ok = WriteMenuFrames(folder);
    for (int theme = 1; theme <= 5 && ok; theme++) ok = WriteHoleFrames(folder, theme, true);
    for (int theme = 1; theme <= 5 && ok; theme++) ok = WriteHoleFrames(folder, theme, false);
    SDL_Quit();
    return ok ? 0 : 1;
}

bool ReadPpm(const std::string& path, int* width, int* height, std::vector<unsigned char>* rgb) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    int maxValue = 0;
    bool ok = std::fscanf(f, "P6 %d %d %d", width, height, &maxValue) == 3 && maxValue == 255 && std::fgetc(f) != EOF &&
              *width > 0 && *height > 0;
    if (ok) {
        rgb->resize(static_cast<size_t>(*width) * *height * 3);
        ok = std::fread(rgb->data(), 1, rgb->size(), f) == rgb->size();
    }
    std::fclose(f);
    return ok;
}

std::vector<std::string> PpmFiles(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".ppm") == 0) names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

int Compare(const std::string& a, const std::string& b) {
    const std::vector<std::string> names = PpmFiles(a);
    if (names.empty()) {
        std::fprintf(stderr, "no frames in %s\n", a.c_str());
        return 1;
    }
    int failed = 0;
    for (const std::string& n : names) {
        int wa = 0, ha = 0, wb = 0, hb = 0;
        std::vector<unsigned char> pa, pb;
        if (!ReadPpm(a + "/" + n, &wa, &ha, &pa) || !ReadPpm(b + "/" + n, &wb, &hb, &pb) || wa != wb || ha != hb) {
            std::printf("%-22s missing or of another size\n", n.c_str());
            failed++;
            continue;
        }
        long differing = 0;
        int maxDiff = 0;
        for (size_t i = 0; i < pa.size(); i += 3) {
            int d = 0;
            for (int c = 0; c < 3; c++) d = std::max(d, std::abs(pa[i + c] - pb[i + c]));
            if (d > 0) differing++;
            maxDiff = std::max(maxDiff, d);
        }
        const long pixels = static_cast<long>(wa) * ha;
        const bool ok = maxDiff == 0 || (maxDiff <= 1 && differing * 100 < pixels);
        std::printf("%-22s %8ld differing pixels (%.3f%%), max channel difference %3d%s\n", n.c_str(), differing,
                    100.0 * differing / pixels, maxDiff, ok ? "" : "  BEYOND ROUNDING");
        if (!ok) failed++;
    }
    std::printf("%zu frames, %d beyond rounding\n", names.size(), failed);
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "write") == 0) {
        if (argc == 4) gWarmUpFrames = std::max(0, std::atoi(argv[3]));
        return Write(argv[2]);
    }
    if (argc == 4 && std::strcmp(argv[1], "compare") == 0) return Compare(argv[2], argv[3]);
    std::fprintf(stderr, "usage: %s write FOLDER [WARM-UP FRAMES] | compare FOLDER_A FOLDER_B\n", argv[0]);
    return 2;
}
