// A generated hole loaded the way play loads it (sky, water, ball, the
// course in slot 1 with its shadow images), for the frame tests. Runs in the
// build folder, whose data/ the generator wrote; the previous folder comes
// back when the scene ends.
#pragma once

#include <unistd.h>

#include <GL/gl.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "GeneratedHole.h"
#include "GlWindow.h"
#include "ImageFiles.h"
#include "frontend/PlayFrame.h"
#include "game/Ball.h"
#include "game/BallTrail.h"
#include "game/CommonObjects.h"
#include "game/GameState.h"
#include "game/Hole.h"
#include "game/HoleLoading.h"
#include "game/ObjLoader.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "program/MainLoop.h"
#include "program/Startup.h"
#include "render/Frustum.h"
#include "render/GroundShadow.h"
#include "render/ObjectDraw.h"
#include "render/ParticleDraw.h"
#include "render/Shaders.h"
#include "render/ViewCamera.h"

namespace gltest {

inline std::string BuildDir() { return ZIBRO_BUILD_DIR; }

inline bool HaveGeneratedData() {
    return std::filesystem::exists(BuildDir() + "/data/objects/theme1/hole1.obj") &&
           std::filesystem::exists(BuildDir() + "/data/shaders/water.frag");
}

// The probe and programs, once per process (they live with the context).
inline void InitGraphicsOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    testing::internal::CaptureStdout();
    InitGraphics();
    testing::internal::GetCapturedStdout();
}

class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& folder) {
        if (!getcwd(previous_, sizeof previous_)) previous_[0] = 0;
        ok_ = chdir(folder.c_str()) == 0;
    }
    ~WorkingFolder() {
        if (previous_[0] && chdir(previous_) != 0) std::perror("chdir");
    }
    bool ok() const { return ok_; }

private:
    char previous_[4096];
    bool ok_ = false;
};

// Loads course `theme` hole `hole` with the shared models of that course.
inline void LoadHoleScene(int theme, int hole, int width, int height) {
    SCREENwidth = width;
    SCREENheight = height;
    SetGlDefaults();
    InitGraphicsOnce();
    // The game changes the screen size only with a new video mode, whose
    // probe has the programs take the size again: so does a new scene.
    for (int& set : ShaderUniformsSet) set = 0;
    testing::internal::CaptureStdout();
    LoadGeneratedHole(theme, hole);
    testing::internal::GetCapturedStdout();
}

// The frame tests' fixture: a GL window, the generated data, and the build
// folder as the working folder while the test runs.
class GeneratedHoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GL();
        if (!HaveGeneratedData()) GTEST_SKIP() << "no generated data in " << BuildDir();
        folder_ = std::make_unique<WorkingFolder>(BuildDir());
        ASSERT_TRUE(folder_->ok());
        InitGraphicsOnce();
        savedDetails_ = gamedetails;
        savedShaders_ = ShadersSupported;
    }
    void TearDown() override {
        gamedetails = savedDetails_;
        ShadersSupported = savedShaders_;
        folder_.reset();
    }
    std::unique_ptr<WorkingFolder> folder_;
    int savedDetails_ = 0, savedShaders_ = 0;
};

// Sets up a still frame: the ball at the tee, the camera where it is put,
// no state that moves the camera (PlayState 5).
inline void StillFrame(const float eye[3], const float target[3], float fov) {
    PlayState = 5;
    Pause = 0;
    DebugMode = 0;
    DynDebug = 0;
    DebugBoxes = 0;
    PlaceBallAtTeeAndCamera(eye, target, fov);
    GolferPosition[0] = GolferPosition[1] = GolferPosition[2] = -50;
}

// The RGB bytes of the lower-left width by height of the frame buffer, rows
// from the bottom.
inline std::vector<unsigned char> ReadFrame(int width, int height) {
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

// Kept for a person to look at: <build>/test-artifacts/render/<name>.png.
inline void KeepScreenshot(const std::string& name, int width, int height) {
    const std::string folder = BuildDir() + "/test-artifacts/render";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::vector<unsigned char> rgb = ReadFrame(width, height);
    imgtest::Image im{width, height, 3, {}};
    im.pixels.resize(rgb.size());
    const size_t row = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; y++)
        std::copy(rgb.begin() + row * (height - 1 - y), rgb.begin() + row * (height - y), im.pixels.begin() + row * y);
    imgtest::WritePng(folder + "/" + name + ".png", im);
}

// How many distinct colours (quantised to 4 bits per channel) a frame has.
inline int ColourCount(const std::vector<unsigned char>& rgb) {
    std::vector<bool> seen(4096, false);
    int count = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        const int key = (rgb[i] >> 4) << 8 | (rgb[i + 1] >> 4) << 4 | (rgb[i + 2] >> 4);
        if (!seen[key]) {
            seen[key] = true;
            count++;
        }
    }
    return count;
}

}  // namespace gltest
