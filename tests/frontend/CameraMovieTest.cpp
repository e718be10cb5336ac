// The camera and the course movies: YUYV pictures turned into the frame,
// a fake camera that shows when frames are grabbed, uploaded and saved, and
// generated movies played into the texture at their own rate, looping, with
// broken files refused.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "frontend/Media.h"
#include "platform/Camera.h"
#include "platform/Movie.h"
#include "render/GlWindow.h"
#include "render/Texture.h"
#include "support/TempDir.h"

namespace {

std::array<int, 4> Argb(int y, int u, int v) {
    unsigned char p[4];
    YuvToArgb(y, u, v, p);
    return {p[0], p[1], p[2], p[3]};
}

bool Near(const std::array<int, 4>& a, const std::array<int, 4>& b, int tolerance) {
    for (int i = 0; i < 4; i++)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

// The whole texture bound under name, as R, G, B, A bytes.
std::vector<unsigned char> TexturePixels(unsigned name, int* width, int* height) {
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, height);
    std::vector<unsigned char> pixels(size_t(*width) * size_t(*height) * 4);
    if (!pixels.empty()) glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// Works in a folder of its own for the relative "./data/video/" paths.
class ScopedWorkingDirectory {
public:
    explicit ScopedWorkingDirectory(const std::string& path) {
        char here[4096];
        if (getcwd(here, sizeof here)) previous_ = here;
        ok_ = chdir(path.c_str()) == 0;
    }
    ~ScopedWorkingDirectory() {
        if (!previous_.empty() && chdir(previous_.c_str()) != 0) std::perror("chdir");
    }
    bool ok() const { return ok_; }

private:
    std::string previous_;
    bool ok_ = false;
};

}  // namespace

// ---- the camera ---------------------------------------------------------------------------

TEST(CameraPicture, YuvPixelsBecomeArgb) {
    const struct {
        int y, u, v;
        std::array<int, 4> argb;
    } cases[] = {
        {16, 128, 128, {255, 0, 0, 0}},         // black
        {235, 128, 128, {255, 255, 255, 255}},  // white
        {126, 128, 128, {255, 128, 128, 128}},  // grey
        {81, 90, 240, {255, 255, 0, 0}},        // red
        {145, 54, 34, {255, 0, 255, 0}},        // green
        {41, 240, 110, {255, 0, 0, 255}},       // blue
        {0, 0, 0, {255, 0, 135, 0}},            // out of range: clamped, never wrapped
        {255, 255, 255, {255, 255, 125, 255}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Near(Argb(c.y, c.u, c.v), c.argb, 2))
            << c.y << "," << c.u << "," << c.v << " gave " << Argb(c.y, c.u, c.v)[1] << " " << Argb(c.y, c.u, c.v)[2]
            << " " << Argb(c.y, c.u, c.v)[3];
    }
}

TEST(CameraPicture, CentredSquareScaledIntoTheFrame) {
    // 8 by 4 pixels: Y is 16 + 20 times the column, rows alike but for the
    // chroma of the right half (reddish). The frame takes columns 2..5.
    const int width = 8, height = 4, stride = width * 2 + 4;  // padded rows
    std::vector<unsigned char> yuyv(size_t(stride) * height, 0xEE);
    for (int r = 0; r < height; r++) {
        for (int x = 0; x < width; x += 2) {
            unsigned char* p = &yuyv[size_t(r) * stride + size_t(x) * 2];
            p[0] = static_cast<unsigned char>(16 + 20 * x);
            p[2] = static_cast<unsigned char>(16 + 20 * (x + 1));
            p[1] = 128;
            p[3] = x >= 4 ? 200 : 128;
        }
    }
    std::vector<unsigned char> frame(4 * 4 * 4, 0);
    YuyvToArgbFrame(yuyv.data(), width, height, stride, frame.data(), 4);
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            const int x = c + 2;
            const std::array<int, 4> want = Argb(16 + 20 * x, 128, x >= 4 ? 200 : 128);
            const unsigned char* p = &frame[size_t(r * 4 + c) * 4];
            EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), want) << "row " << r << " column " << c;
        }
    }
    // Scaling down takes every other pixel of the square.
    std::vector<unsigned char> small(2 * 2 * 4, 0);
    YuyvToArgbFrame(yuyv.data(), width, height, stride, small.data(), 2);
    EXPECT_EQ(small[1 * 4 + 1], Argb(16 + 20 * 4, 128, 200)[1]);
}

namespace {

// A camera whose pictures the test chooses: empty (all zero) until `ready`,
// then one solid colour; counts how often the game asks for a picture.
struct FakeCamera : CameraSource {
    struct Shared {
        int grabs = 0;
        bool ready = false;
        unsigned char colour[4] = {255, 10, 200, 30};
    };
    explicit FakeCamera(std::shared_ptr<Shared> s) : shared(std::move(s)) {}
    bool Grab(unsigned char* frame, int side) override {
        shared->grabs++;
        if (!shared->ready) return false;
        for (int i = 0; i < side * side; i++) std::copy(shared->colour, shared->colour + 4, frame + size_t(i) * 4);
        return true;
    }
    std::shared_ptr<Shared> shared;
};

}  // namespace

TEST(Camera, WithoutADeviceOpeningSaysWhy) {
    // Things that are not cameras are refused with the reason, never read.
    TempDir dir;
    const std::string file = dir.Write("video0", "YUYV");
    for (const std::string& path : {std::string("/dev/null"), file, dir.path(), dir / "missing"}) {
        std::string why;
        EXPECT_EQ(OpenCameraDevice(path.c_str(), &why), nullptr) << path;
        EXPECT_EQ(why.rfind(path, 0), 0u) << why;
    }
    // The real device layer on a machine without a camera (the test
    // machines have none).
    SetCameraOpener({});
    if (access("/dev/video0", F_OK) == 0) GTEST_SKIP() << "this machine has a video device";
    std::string why;
    EXPECT_EQ(OpenCamera(&why), nullptr);
    EXPECT_NE(why.find("/dev/video"), std::string::npos) << why;
}

TEST(Camera, UploadsEveryFifthCallAndNeverKeepsAnEmptyFrame) {
    REQUIRE_GL();
    TempDir dir;
    const std::string shot = dir / "photo1.shot";

    // Without a camera nothing is grabbed, uploaded or saved.
    SetCameraOpener([](std::string* why) {
        *why = "none in this test";
        return std::unique_ptr<CameraSource>();
    });
    TextureRecord texture;
    testing::internal::CaptureStdout();
    for (int k = 0; k < 12; k++) GrabCameraFrame(&texture);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("No camera: none in this test"), std::string::npos);
    EXPECT_EQ(texture.id, 0u);
    SaveRawShot(shot.c_str());  // no frame was ever grabbed
    EXPECT_EQ(access(shot.c_str(), F_OK), -1);
    StopCamera();

    auto shared = std::make_shared<FakeCamera::Shared>();
    SetCameraOpener([shared](std::string*) { return std::make_unique<FakeCamera>(shared); });
    // The picture is asked for on one call in five; while the camera has
    // not sent one the frame stays empty: no texture, no photo file.
    std::vector<int> asked;
    for (int call = 1; call <= 20; call++) {
        const int before = shared->grabs;
        GrabCameraFrame(&texture);
        if (shared->grabs != before) asked.push_back(call);
    }
    ASSERT_EQ(asked.size(), 4u);
    for (size_t i = 1; i < asked.size(); i++) EXPECT_EQ(asked[i] - asked[i - 1], 5);
    EXPECT_EQ(texture.id, 0u) << "an empty frame is never uploaded";
    SaveRawShot(shot.c_str());
    EXPECT_EQ(access(shot.c_str(), F_OK), -1) << "an empty frame is never saved";

    // A picture arrives: the next grab uploads it, and the photo holds it.
    shared->ready = true;
    int uploads = 0;
    for (int call = 0; call < 5; call++) {
        const int before = shared->grabs;
        GrabCameraFrame(&texture);
        uploads += shared->grabs != before;
    }
    ASSERT_EQ(uploads, 1);
    ASSERT_NE(texture.id, 0u);
    int w = 0, h = 0;
    const std::vector<unsigned char> pixels = TexturePixels(texture.id, &w, &h);
    ASSERT_EQ(w, 256);
    ASSERT_EQ(h, 256);
    EXPECT_EQ((std::array<int, 4>{pixels[0], pixels[1], pixels[2], pixels[3]}), (std::array<int, 4>{10, 200, 30, 255}));

    testing::internal::CaptureStdout();
    SaveRawShot(shot.c_str());
    EXPECT_NE(testing::internal::GetCapturedStdout().find(">>> saving raw shot"), std::string::npos);
    const std::string saved = ReadWholeFile(shot);
    ASSERT_EQ(saved.size(), size_t(kShotBytes));
    EXPECT_EQ((std::array<int, 4>{(unsigned char)saved[0], (unsigned char)saved[1], (unsigned char)saved[2],
                                  (unsigned char)saved[3]}),
              (std::array<int, 4>{255, 10, 200, 30}));
    std::vector<unsigned char> back(static_cast<size_t>(kShotBytes));
    EXPECT_TRUE(ReadShotFile(shot.c_str(), back.data())) << "the photo reads back as a photo";

    // Once the camera is stopped the shot is not taken again.
    StopCamera();
    std::remove(shot.c_str());
    SaveRawShot(shot.c_str());
    EXPECT_EQ(access(shot.c_str(), F_OK), -1);

    // The next player's session finds no picture coming: the previous
    // player's face is neither shown nor saved as this player's photo.
    shared->ready = false;
    const std::vector<unsigned char> shownBefore = TexturePixels(texture.id, &w, &h);
    for (int call = 0; call < 12; call++) GrabCameraFrame(&texture);
    SaveRawShot(shot.c_str());
    EXPECT_EQ(access(shot.c_str(), F_OK), -1);
    EXPECT_EQ(TexturePixels(texture.id, &w, &h), shownBefore);
    StopCamera();
    glDeleteTextures(1, &texture.id);
    SetCameraOpener({});
}

// ---- course movies ------------------------------------------------------------------------

namespace {

// Distinct, well separated colours for the pictures of a test movie, and
// which of them a decoded pixel is (-1: none).
const std::array<std::array<int, 3>, 6> kPictureColours = {
    {{230, 30, 30}, {30, 200, 30}, {30, 30, 230}, {230, 230, 30}, {30, 220, 220}, {230, 230, 230}}};

int WhichPicture(const unsigned char* rgb) {
    for (size_t k = 0; k < kPictureColours.size(); k++) {
        bool near = true;
        for (int i = 0; i < 3; i++) near = near && std::abs(rgb[i] - kPictureColours[k][size_t(i)]) < 40;
        if (near) return int(k);
    }
    return -1;
}

// A movie of `count` pictures at fps: picture k is colour k in its upper
// half and black below, so a picture turned upside down shows.
bool WriteTestMovie(const std::string& path, int width, int height, int fps, int count) {
    std::string why;
    auto writer = MovieWriter::Create(path.c_str(), width, height, fps, &why);
    if (!writer) {
        ADD_FAILURE() << why;
        return false;
    }
    std::vector<unsigned char> frame(size_t(width) * size_t(height) * 4);
    for (int k = 0; k < count; k++) {
        const auto& c = kPictureColours[size_t(k) % kPictureColours.size()];
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                unsigned char* p = &frame[(size_t(y) * size_t(width) + size_t(x)) * 4];
                const bool top = y < height / 2;
                p[0] = 255;
                p[1] = static_cast<unsigned char>(top ? c[0] : 0);
                p[2] = static_cast<unsigned char>(top ? c[1] : 0);
                p[3] = static_cast<unsigned char>(top ? c[2] : 0);
            }
        }
        if (!writer->AddFrame(frame.data())) return false;
    }
    return writer->Finish();
}

}  // namespace

TEST(MovieFile, WrittenPicturesReadBackInOrderAndAgainAfterRewind) {
    TempDir dir;
    const std::string path = dir / "six.mp4";
    ASSERT_TRUE(WriteTestMovie(path, 64, 96, 10, 6));
    std::string why;
    auto movie = MovieReader::Open(path.c_str(), 32, 48, &why);
    ASSERT_TRUE(movie) << why;
    EXPECT_NEAR(movie->FrameRate(), 10, 1e-6);
    std::vector<unsigned char> frame(32 * 48 * 4);
    for (int pass = 0; pass < 2; pass++) {
        for (int k = 0; k < 6; k++) {
            double at = -1;
            ASSERT_TRUE(movie->NextFrame(frame.data(), &at)) << "pass " << pass << " picture " << k;
            EXPECT_NEAR(at, k * 0.1, 1e-3);
            EXPECT_EQ(frame[0], 255);  // opaque
            EXPECT_EQ(WhichPicture(&frame[(5 * 32 + 16) * 4 + 1]), k) << "upper half";
            EXPECT_LT(frame[(40 * 32 + 16) * 4 + 1], 40) << "lower half stays dark";
        }
        EXPECT_FALSE(movie->NextFrame(frame.data(), nullptr)) << "the end of the movie";
        EXPECT_FALSE(movie->NextFrame(frame.data(), nullptr)) << "and it stays at the end";
        ASSERT_TRUE(movie->Rewind());
    }
}

TEST(MovieFile, BrokenFilesAreRefused) {
    TempDir dir;
    const std::string good = dir / "good.mp4";
    ASSERT_TRUE(WriteTestMovie(good, 32, 32, 10, 4));
    const std::string bytes = ReadWholeFile(good);
    ASSERT_GT(bytes.size(), 100u);
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"empty.mp4", ""},
        {"garbage.mp4", std::string(5000, '\x5a')},
        {"truncated.mp4", bytes.substr(0, bytes.size() / 2)},  // the index at the end is lost
        {"header-only.mp4", bytes.substr(0, 40)},
        {"text.mp4", "this is not a movie at all\n"},
    };
    for (const auto& c : cases) {
        const std::string path = dir / c.name;
        std::ofstream(path, std::ios::binary) << c.content;
        std::string why;
        auto movie = MovieReader::Open(path.c_str(), 32, 32, &why);
        std::vector<unsigned char> frame(32 * 32 * 4);
        // Either refused outright, or it ends cleanly without pictures.
        if (movie) {
            int pictures = 0;
            while (pictures < 100 && movie->NextFrame(frame.data(), nullptr)) pictures++;
            EXPECT_LT(pictures, 100) << c.name;
        } else {
            EXPECT_FALSE(why.empty()) << c.name;
        }
    }
    std::string why;
    EXPECT_FALSE(MovieReader::Open((dir / "missing.mp4").c_str(), 32, 32, &why));
    EXPECT_FALSE(why.empty());
}

TEST(CourseMovie, PlaysPictureByPictureAtItsRateAndLoops) {
    REQUIRE_GL();
    TempDir dir;
    std::filesystem::create_directories(dir / "data/video");
    ASSERT_TRUE(WriteTestMovie(dir / "data/video/3.mp4", 128, 512, 10, 6));
    ScopedWorkingDirectory here(dir.path());
    ASSERT_TRUE(here.ok());

    double now = 100;
    SetMediaClock([&now] { return now; });
    TextureRecord texture;
    PlayMovie(3);
    // Each tenth of a second the next picture; after the sixth, the first.
    std::vector<int> shown;
    for (int frame = 0; frame < 15; frame++) {
        UpdateMovieTexture(&texture);
        ASSERT_NE(texture.id, 0u);
        int w = 0, h = 0;
        const std::vector<unsigned char> pixels = TexturePixels(texture.id, &w, &h);
        ASSERT_EQ(w, 128);
        ASSERT_EQ(h, 512);
        shown.push_back(WhichPicture(&pixels[(100 * 128 + 64) * 4]));
        EXPECT_LT(pixels[(400 * 128 + 64) * 4], 40) << "row 0 of the texture is the top of the picture";
        // The menu draws at 20 frames a second here: two frames a picture.
        now += 0.05;
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 0, 0, 1}));

    // A menu that stalls for seconds picks up where the clock is, without
    // racing through every picture it missed.
    now += 30;
    UpdateMovieTexture(&texture);
    now += 0.1;
    UpdateMovieTexture(&texture);
    int w = 0, h = 0;
    EXPECT_NE(WhichPicture(&TexturePixels(texture.id, &w, &h)[(100 * 128 + 64) * 4]), -1);

    // Stopped: the texture keeps its last picture.
    StopCourseMovie();
    const std::vector<unsigned char> before = TexturePixels(texture.id, &w, &h);
    now += 0.3;
    UpdateMovieTexture(&texture);
    EXPECT_EQ(TexturePixels(texture.id, &w, &h), before);
    glDeleteTextures(1, &texture.id);
    SetMediaClock({});
}

TEST(CourseMovie, MissingOrBrokenMovieLeavesTheTextureAlone) {
    REQUIRE_GL();
    TempDir dir;
    std::filesystem::create_directories(dir / "data/video");
    dir.Write("data/video/2.mp4", std::string(3000, '\x11'));
    ScopedWorkingDirectory here(dir.path());
    ASSERT_TRUE(here.ok());
    double now = 5;
    SetMediaClock([&now] { return now; });
    for (int n : {2, 4}) {
        TextureRecord texture;
        testing::internal::CaptureStdout();
        PlayMovie(n);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_NE(said.find("Cannot play the movie ./data/video/" + std::to_string(n) + ".mp4"), std::string::npos)
            << said;
        for (int k = 0; k < 5; k++) {
            UpdateMovieTexture(&texture);
            now += 0.1;
        }
        EXPECT_EQ(texture.id, 0u) << "movie " << n;
        StopCourseMovie();
    }
    SetMediaClock({});
}
