#include "frontend/Media.h"

#include <GL/gl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "game/Prefs.h"
#include "platform/Camera.h"
#include "platform/JpegFile.h"
#include "platform/Movie.h"
#include "platform/Printer.h"
#include "platform/ReadFile.h"
#include "platform/WholeFile.h"
#include "render/Texture.h"

#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif
#ifndef GL_UNSIGNED_INT_8_8_8_8
#define GL_UNSIGNED_INT_8_8_8_8 0x8035
#endif

namespace {

// The exporter's "normal" quality, 768 on its 0..1023 scale, on libjpeg's.
constexpr int kJpegQuality = 75;
constexpr int kGalleryPictureSide = 512;
// The print page and the part of the frame buffer it is read from.
constexpr int kPageWidth = 550, kPageHeight = 590;
constexpr int kPageReadWidth = 552, kPageReadRows = 588;

void MakeFolders(const std::string& path) {
    for (size_t i = 1; i <= path.size(); i++) {
        if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
    }
}

// Reads width by height pixels from (x, y) of the frame buffer as R, G, B,
// bottom row first. Each row is packed tight, so the buffer is exactly the
// size asked for whatever the window's size.
std::vector<unsigned char> ReadFrameBuffer(int x, int y, int width, int height) {
    std::vector<unsigned char> rows(size_t(width) * size_t(height) * 3, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, width, height, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
    return rows;
}

// Replaces the file at path with the picture; the messages say what failed.
bool ExportJpeg(const std::string& path, const RgbImage& image) {
    if (!WriteJpegFile(path.c_str(), image.pixels.data(), image.width, image.height, kJpegQuality)) {
        std::printf("Cannot write the picture %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

void UploadArgb(unsigned textureName, const unsigned char* argb, int width, int height, bool clamp) {
    glDeleteTextures(1, &textureName);
    glBindTexture(GL_TEXTURE_2D, textureName);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (clamp) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // A, R, G, B bytes read as one big-endian-ordered word: BGRA with the
    // plain 8-8-8-8 packing on a little-endian machine, no conversion.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, argb);
}

}  // namespace

// ---- pure pieces ------------------------------------------------------------------------

bool ReadShotFile(const char* path, unsigned char* frame) {
    std::string why;
    FILE* file = OpenRegularFile(path, &why);
    if (!file) {
        std::fprintf(stderr, "Cannot open the photo %s%s%s\n", path, why.empty() ? "" : ": ", why.c_str());
        return false;
    }
    std::vector<unsigned char> data(size_t(kShotBytes) + 1);
    const size_t got = std::fread(data.data(), 1, data.size(), file);
    std::fclose(file);
    if (got != size_t(kShotBytes)) {
        std::printf("The photo %s is not a 256 by 256 picture (%zu bytes): ignored\n", path, got);
        return false;
    }
    std::memcpy(frame, data.data(), size_t(kShotBytes));
    return true;
}

int ReadGalleryNumber(const std::string& folder) {
    int n = 1;
    FILE* file = OpenPlayerTextFile((folder + "galleryid.txt").c_str(), "gallery file");
    if (file) {
        char line[256];
        while (ReadLine(file, line)) MatchInt(line, "currentPIC", &n);
        std::fclose(file);
    }
    // A hand-edited or broken file must not send pictures outside the
    // gallery's 22 slots (the gallery page only shows those).
    return std::min(std::max(n, 1), kGalleryPictures);
}

int FollowingGalleryNumber(int n) { return n + 1 > kGalleryPictures ? 1 : n + 1; }

std::string DesktopFolder() {
    std::string folder;
    const char* xdg = std::getenv("XDG_DESKTOP_DIR");
    if (xdg && *xdg) {
        folder = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = getpwuid(getuid());
            home = (pw && pw->pw_dir) ? pw->pw_dir : "/tmp";
        }
        folder = std::string(home) + "/Desktop";
    }
    MakeFolders(folder);
    return folder + "/";
}

RgbImage UprightFromFrameBuffer(const unsigned char* rows, int width, int height) {
    RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t(width) * size_t(height) * 3);
    const size_t rowBytes = size_t(width) * 3;
    for (int r = 0; r < height; r++) {
        std::memcpy(&image.pixels[size_t(r) * rowBytes], rows + size_t(height - 1 - r) * rowBytes, rowBytes);
    }
    return image;
}

RgbImage MirroredPrintPage(const unsigned char* rows, int stride, int width, int rowsRead, int height) {
    RgbImage page;
    page.width = width;
    page.height = height;
    // Rows the frame buffer did not give stay paper white.
    page.pixels.assign(size_t(width) * size_t(height) * 3, 255);
    const int copyWidth = std::min(width, stride);
    for (int r = 0; r < std::min(rowsRead, height); r++) {
        const unsigned char* src = rows + size_t(r) * size_t(stride) * 3;
        unsigned char* dst = &page.pixels[size_t(r) * size_t(width) * 3];
        for (int c = 0; c < copyWidth; c++) std::memcpy(dst + size_t(width - 1 - c) * 3, src + size_t(c) * 3, 3);
    }
    return page;
}

// ---- stills -----------------------------------------------------------------------------

void SaveScreenshotToDesktop(int width, int height, const char* name) {
    // The rectangle from (1, 1) to (width, height - 1).
    const int w = width - 1, h = height - 2;
    if (w < 1 || h < 1 || !name) return;
    const std::vector<unsigned char> rows = ReadFrameBuffer(1, 1, w, h);
    const std::string path = DesktopFolder() + name + ".jpg";
    ExportJpeg(path, UprightFromFrameBuffer(rows.data(), w, h));
}

void SavePhotoToGallery(const char* line1, const char* line2, const char* line3) {
    const std::string folder = std::string(PrefsFolderPath()) + "pictures/";
    MakeFolders(folder);
    const int n = ReadGalleryNumber(folder);

    const bool numbered = WriteWholeFile((folder + "galleryid.txt").c_str(), [n](FILE* id) {
        std::fprintf(id, "currentPIC %i\n", FollowingGalleryNumber(n));
        return true;
    });
    if (!numbered) std::printf("Cannot write %sgalleryid.txt\n", folder.c_str());
    char name[64];
    std::snprintf(name, sizeof name, "gallery%i.info", n);
    const bool captioned = WriteWholeFile((folder + name).c_str(), [&](FILE* info) {
        std::fprintf(info, "%s\n%s\n%s\n", line1 ? line1 : "", line2 ? line2 : "", line3 ? line3 : "");
        return true;
    });
    if (!captioned) std::printf("Cannot write %s%s\n", folder.c_str(), name);
    // The lower-left 512 by 512 of the frame buffer, from row 1 upward.
    const std::vector<unsigned char> rows = ReadFrameBuffer(0, 1, kGalleryPictureSide, kGalleryPictureSide);
    std::snprintf(name, sizeof name, "gallery%i.jpg", n);
    ExportJpeg(folder + name, UprightFromFrameBuffer(rows.data(), kGalleryPictureSide, kGalleryPictureSide));
}

void LoadShotTexture(const char* path, unsigned textureName) {
    std::vector<unsigned char> frame(static_cast<size_t>(kShotBytes));
    if (!ReadShotFile(path, frame.data())) return;
    UploadArgb(textureName, frame.data(), kShotSide, kShotSide, false);
}

// ---- printing ---------------------------------------------------------------------------

void PrintPhoto() {
    const std::vector<unsigned char> rows = ReadFrameBuffer(0, 0, kPageReadWidth, kPageReadRows);
    const RgbImage page = MirroredPrintPage(rows.data(), kPageReadWidth, kPageWidth, kPageReadRows, kPageHeight);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/zibro-print-XXXXXX.jpg";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back(0);
    const int fd = mkstemps(path.data(), 4);
    if (fd < 0) {
        std::printf("Cannot make the print page file: %s\n", std::strerror(errno));
        return;
    }
    close(fd);
    if (ExportJpeg(path.data(), page)) PrintImageFile(path.data(), "Zibro golf photo");
    // lp copies the job into the spooler before it returns.
    std::remove(path.data());
}

// ---- camera -----------------------------------------------------------------------------

namespace {

std::unique_ptr<CameraSource> CameraGrabber;
// The 256 by 256 frame the camera draws into; it keeps the last picture.
std::vector<unsigned char> CameraWorld;
int CameraOn = 0;
int CameraCallCount = 0;
const unsigned char* CameraFrame = nullptr;
TextureRecord* CameraTexture = nullptr;

// The first pixel of row 32 (pixel 8192 of a 256-pixel-wide frame, the
// 64th row of a movie's 128): all four bytes 0 until a picture arrived.
constexpr size_t kTestPixel = 8192 * 4;
bool FrameEmpty(const unsigned char* frame) {
    return !frame || (frame[kTestPixel] | frame[kTestPixel + 1] | frame[kTestPixel + 2] | frame[kTestPixel + 3]) == 0;
}

// The record's texture name, made when the record has none yet, so the
// caller can bind what was uploaded.
unsigned TextureName(TextureRecord* texture) {
    if (texture->id == 0) glGenTextures(1, &texture->id);
    return texture->id;
}

void InitCamera() {
    std::string why;
    CameraGrabber = OpenCamera(&why);
    if (!CameraGrabber) std::printf("No camera: %s\n", why.c_str());
    if (CameraWorld.empty()) std::printf("NewGWorld\n");
    // Each start begins empty: a camera that sends nothing this time must not
    // let the previous player's picture be saved as this player's photo.
    CameraWorld.assign(size_t(kShotBytes), 0);
}

}  // namespace

void GrabCameraFrame(TextureRecord* texture) {
    if (!CameraOn) {
        InitCamera();
        CameraOn = 1;
    }
    CameraTexture = texture;
    // At least five: calls made while no camera was found keep counting, and
    // a camera found on a later start must still be read.
    if (CameraCallCount >= 5 && CameraGrabber) {
        CameraCallCount = 0;
        CameraGrabber->Grab(CameraWorld.data(), kShotSide);
        CameraFrame = CameraWorld.data();
        if (FrameEmpty(CameraFrame)) {
            CameraCallCount++;
            return;
        }
        if (texture) UploadArgb(TextureName(texture), CameraFrame, kShotSide, kShotSide, false);
    }
    CameraCallCount++;
}

void StopCamera() {
    if (CameraOn) {
        CameraGrabber.reset();
        CameraOn = 0;
    }
}

void SaveRawShot(const char* path) {
    // Before the first grab there is no frame at all: nothing to save.
    if (FrameEmpty(CameraFrame) || !path) return;
    if (!CameraOn) return;
    std::printf(">>> saving raw shot\n");
    const bool written = WriteWholeFile(
        path, [](FILE* file) { return std::fwrite(CameraFrame, 1, size_t(kShotBytes), file) == size_t(kShotBytes); });
    // The player's previous photo, if any, stays.
    if (!written) std::printf("Cannot write the photo %s: %s\n", path, std::strerror(errno));
}

// ---- course movies ----------------------------------------------------------------------

namespace {

constexpr int kMovieWidth = 128, kMovieHeight = 512;
std::unique_ptr<MovieReader> CurrentMovie;
std::vector<unsigned char> MovieWorld;
// The movie's clock: when its first picture is due, and the time of the
// picture in the world. Movies play at their own rate whatever the frame
// rate of the menu.
double MovieStart = 0;
double MovieShown = 0;

MediaClock& InstalledClock() {
    static MediaClock clock;
    return clock;
}

double Now() {
    if (InstalledClock()) return InstalledClock()();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Shows the first picture again; false when the movie has none left to give.
bool RestartMovie(double now) {
    MovieStart = now;
    MovieShown = 0;
    return CurrentMovie->Rewind() && CurrentMovie->NextFrame(MovieWorld.data(), &MovieShown);
}

// True when the picture after the one shown is due. The tolerance keeps a
// clock that ticks exactly one picture's time from falling a picture behind
// through rounding.
bool Due(double now, double step) { return now - MovieStart + 1e-4 >= MovieShown + step; }

// Stops and forgets the movie; the world keeps its last picture.
void DropMovie() { CurrentMovie.reset(); }

}  // namespace

void SetMediaClock(MediaClock clock) { InstalledClock() = std::move(clock); }

void PlayMovie(int n) {
    if (MovieWorld.empty()) MovieWorld.assign(size_t(kMovieWidth) * kMovieHeight * 4, 0);
    char path[64];
    std::snprintf(path, sizeof path, "./data/video/%i.mp4", n);
    DropMovie();
    std::string why;
    CurrentMovie = MovieReader::Open(path, kMovieWidth, kMovieHeight, &why);
    if (!CurrentMovie) {
        std::printf("Cannot play the movie %s: %s\n", path, why.c_str());
        return;
    }
    if (!RestartMovie(Now())) {
        std::printf("Cannot play the movie %s: it holds no picture\n", path);
        DropMovie();
    }
}

void UpdateMovieTexture(TextureRecord* texture) {
    if (!CurrentMovie) return;
    const double now = Now();
    const double step = 1.0 / CurrentMovie->FrameRate();
    // Catch up picture by picture; a menu that stalled for long starts
    // again from where it is rather than racing through what it missed.
    for (int k = 0; k < 8 && Due(now, step); k++) {
        double at = 0;
        if (CurrentMovie->NextFrame(MovieWorld.data(), &at)) {
            MovieShown = at;
        } else if (!RestartMovie(MovieStart + MovieShown + step)) {
            std::printf("The movie stopped: its pictures cannot be decoded\n");
            DropMovie();
            return;
        }
    }
    if (now - MovieStart >= MovieShown + 8 * step) MovieStart = now - MovieShown;
    if (FrameEmpty(MovieWorld.data()) || !texture) return;
    UploadArgb(TextureName(texture), MovieWorld.data(), kMovieWidth, kMovieHeight, true);
}

void StopCourseMovie() { DropMovie(); }
