// Screenshots, gallery photos, photo files and printing: the gallery
// numbering and hostile id files, photo files of the wrong size, pictures
// that must come back upright (and the print page mirrored), and the page
// reaching a fake "lp".
#include <GL/gl.h>
#include <SDL/SDL_image.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/Media.h"
#include "render/GlWindow.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

// Paints the rectangle (x, y, w, h) of the frame buffer (y from the bottom)
// in four quadrants: top-left red, top-right green, bottom-left blue,
// bottom-right white, as seen on screen.
void PaintQuadrants(int x, int y, int w, int h) {
    glClearColor(0, 0, 0, 1);
    glDisable(GL_SCISSOR_TEST);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    const struct {
        int qx, qy;
        float r, g, b;
    } quads[] = {{0, 1, 1, 0, 0}, {1, 1, 0, 1, 0}, {0, 0, 0, 0, 1}, {1, 0, 1, 1, 1}};
    for (const auto& q : quads) {
        glScissor(x + q.qx * w / 2, y + q.qy * h / 2, w / 2, h / 2);
        glClearColor(q.r, q.g, q.b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
}

enum Colour { Red, Green, Blue, White };

// The colour at the centre of each quadrant of a JPEG, in reading order
// (top-left, top-right, bottom-left, bottom-right), and its size.
struct Loaded {
    int width = 0, height = 0;
    std::vector<Colour> quadrants;
};

Colour Classify(const Uint8* p) {
    const bool r = p[0] > 160, g = p[1] > 160, b = p[2] > 160;
    if (r && g && b) return White;
    if (r) return Red;
    if (g) return Green;
    return Blue;
}

Loaded LoadQuadrants(const std::string& path, int areaWidth = 0, int areaHeight = 0) {
    Loaded out;
    SDL_Surface* s = IMG_Load(path.c_str());
    if (!s) return out;
    SDL_Surface* rgb = SDL_CreateRGBSurface(SDL_SWSURFACE, s->w, s->h, 24, 0xFF, 0xFF00, 0xFF0000, 0);
    SDL_BlitSurface(s, nullptr, rgb, nullptr);
    out.width = s->w;
    out.height = s->h;
    const int w = areaWidth ? areaWidth : s->w, h = areaHeight ? areaHeight : s->h;
    for (int qy = 0; qy < 2; qy++) {
        for (int qx = 0; qx < 2; qx++) {
            const int x = w / 4 + qx * w / 2, y = h / 4 + qy * h / 2;
            out.quadrants.push_back(Classify(static_cast<Uint8*>(rgb->pixels) + y * rgb->pitch + x * 3));
        }
    }
    SDL_FreeSurface(rgb);
    SDL_FreeSurface(s);
    return out;
}

const std::vector<Colour> kUpright = {Red, Green, Blue, White};

}  // namespace

TEST(GalleryNumber, IdFileCases) {
    const struct {
        const char* text;  // nullptr: no file
        int number;
    } cases[] = {
        {nullptr, 1},
        {"currentPIC 1\n", 1},
        {"currentPIC 22\n", 22},
        {"currentPIC 5\ncurrentPIC 7\n", 7},   // the last match wins
        {"junk\ncurrentPIC 9\nmore junk", 9},  // no final line feed
        {"currentPIC 0\n", 1},
        {"currentPIC -3\n", 1},    // never "gallery-3.jpg"
        {"currentPIC 999\n", 22},  // never "gallery999.jpg"
        {"currentPIC 99999999999999999999\n", 22},
        {"currentPIC\n", 1},
        {"", 1},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.text) dir.Write("galleryid.txt", c.text);
        EXPECT_EQ(ReadGalleryNumber(dir.path() + "/"), c.number) << (c.text ? c.text : "(no file)");
    }
    EXPECT_EQ(FollowingGalleryNumber(1), 2);
    EXPECT_EQ(FollowingGalleryNumber(21), 22);
    EXPECT_EQ(FollowingGalleryNumber(22), 1);
}

TEST(ShotFile, OnlyExactSizeIsRead) {
    TempDir dir;
    std::vector<unsigned char> frame(kShotBytes, 7);
    const struct {
        long size;
        bool read;
    } cases[] = {{kShotBytes, true}, {kShotBytes - 1, false}, {kShotBytes + 1, false}, {0, false}};
    for (const auto& c : cases) {
        const std::string path = dir / "photo1.shot";
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            std::vector<char> data(size_t(c.size), 3);
            out.write(data.data(), std::streamsize(data.size()));
        }
        std::fill(frame.begin(), frame.end(), 7);
        EXPECT_EQ(ReadShotFile(path.c_str(), frame.data()), c.read) << c.size;
        EXPECT_EQ(frame[kShotBytes - 1], c.read ? 3 : 7) << "a refused file leaves the frame alone";
    }
    EXPECT_FALSE(ReadShotFile((dir / "missing.shot").c_str(), frame.data()));
}

TEST(ShotFile, ArgbPixelUploadsWithItsColours) {
    REQUIRE_GL();
    TempDir dir;
    // A, R, G, B per pixel: the first pixel opaque red, the second half-alpha
    // blue-green.
    std::vector<unsigned char> data(kShotBytes, 0);
    const unsigned char first[4] = {255, 255, 0, 0}, second[4] = {128, 0, 64, 200};
    std::copy(first, first + 4, data.begin());
    std::copy(second, second + 4, data.begin() + 4);
    const std::string path = dir / "photo1.shot";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<char*>(data.data()), kShotBytes);

    GLuint tex = 0;
    glGenTextures(1, &tex);
    LoadShotTexture(path.c_str(), tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    GLint w = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    EXPECT_EQ(w, 256);
    std::vector<unsigned char> back(256 * 256 * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ((std::array<int, 4>{back[0], back[1], back[2], back[3]}), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ((std::array<int, 4>{back[4], back[5], back[6], back[7]}), (std::array<int, 4>{0, 64, 200, 128}));

    // A short file keeps the texture as it was.
    const std::string shortPath = dir.Write("short.shot", "abc");
    LoadShotTexture(shortPath.c_str(), tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(back[0], 255);
    glDeleteTextures(1, &tex);
}

TEST(Screenshot, UprightOnTheDesktopAndReplacedWhenTakenAgain) {
    REQUIRE_GL();
    TempDir dir;
    const std::string desktop = dir / "My Desktop";  // made when missing
    ScopedEnv env("XDG_DESKTOP_DIR", desktop);
    glViewport(0, 0, gltest::kWindowSize, gltest::kWindowSize);
    PaintQuadrants(1, 1, 400, 300);
    SaveScreenshotToDesktop(401, 302, "rarivivud-hole-3");
    const std::string path = desktop + "/rarivivud-hole-3.jpg";
    Loaded first = LoadQuadrants(path);
    EXPECT_EQ(first.width, 400);
    EXPECT_EQ(first.height, 300);
    EXPECT_EQ(first.quadrants, kUpright);

    PaintQuadrants(1, 1, 100, 80);
    SaveScreenshotToDesktop(101, 82, "rarivivud-hole-3");
    Loaded second = LoadQuadrants(path);
    EXPECT_EQ(second.width, 100);
    EXPECT_EQ(second.quadrants, kUpright);
}

TEST(GalleryPhoto, PicturesUprightNumberedOneToTwentyTwoAndAround) {
    REQUIRE_GL();
    TempDir dir;
    ScopedEnv env("XDG_CONFIG_HOME", dir.path());
    const std::string folder = dir / "zazodededad_uvirizeri/pictures/";
    glViewport(0, 0, gltest::kWindowSize, gltest::kWindowSize);
    PaintQuadrants(0, 1, 512, 512);

    SavePhotoToGallery("Anna", "Course 2 - hole 4", "Birdie");
    EXPECT_EQ(ReadWholeFile(folder + "galleryid.txt"), "currentPIC 2\n");
    EXPECT_EQ(ReadWholeFile(folder + "gallery1.info"), "Anna\nCourse 2 - hole 4\nBirdie\n");
    Loaded pic = LoadQuadrants(folder + "gallery1.jpg");
    EXPECT_EQ(pic.width, 512);
    EXPECT_EQ(pic.height, 512);
    EXPECT_EQ(pic.quadrants, kUpright);

    for (int n = 2; n <= 22; n++) SavePhotoToGallery("b", "c", "d");
    EXPECT_EQ(ReadWholeFile(folder + "galleryid.txt"), "currentPIC 1\n");
    EXPECT_TRUE(std::ifstream(folder + "gallery22.jpg").good());
    SavePhotoToGallery("Again", "", "");
    EXPECT_EQ(ReadWholeFile(folder + "gallery1.info"), "Again\n\n\n");
    EXPECT_EQ(ReadWholeFile(folder + "galleryid.txt"), "currentPIC 2\n");
    EXPECT_FALSE(std::ifstream(folder + "gallery23.jpg").good());
}

TEST(Print, PageReachesLpMirrored) {
    REQUIRE_GL();
    TempDir dir;
    const std::string bin = dir / "bin";
    mkdir(bin.c_str(), 0755);
    // The fake spooler keeps its arguments and a copy of the page, since
    // the game removes its file once lp has returned.
    const std::string lp = bin + "/lp";
    std::ofstream(lp) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (dir / "args") << "'\n"
                      << "for a; do last=$a; done\ncp \"$last\" '" << (dir / "page.jpg") << "'\n";
    chmod(lp.c_str(), 0755);
    ScopedEnv path("PATH", ScopedEnv::PathWith(bin));

    glViewport(0, 0, gltest::kWindowSize, gltest::kWindowSize);
    PaintQuadrants(0, 0, 550, 588);
    PrintPhoto();
    const std::string args = ReadWholeFile(dir / "args");
    EXPECT_EQ(args.substr(0, args.find('/')), "-t\nZibro golf photo\n");
    const std::string sent = args.substr(args.find('/'), args.size() - args.find('/') - 1);
    EXPECT_FALSE(std::ifstream(sent).good()) << "the page file is removed after printing";
    // The page holds the rows as read from the frame buffer, each mirrored
    // left to right; the two rows below the read stay white.
    Loaded page = LoadQuadrants(dir / "page.jpg", 550, 588);
    EXPECT_EQ(page.width, 550);
    EXPECT_EQ(page.height, 590);
    EXPECT_EQ(page.quadrants, (std::vector<Colour>{White, Blue, Green, Red}));
}

TEST(Print, WithoutLpNothingIsSent) {
    REQUIRE_GL();
    TempDir dir;
    ScopedEnv path("PATH", dir.path());
    testing::internal::CaptureStdout();
    PrintPhoto();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("not printed"), std::string::npos);
}
