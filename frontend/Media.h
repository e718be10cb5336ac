// Screenshots, gallery photos, photo textures, the camera, course movies and
// printing.
#ifndef ZIBRO_FRONTEND_MEDIA_H
#define ZIBRO_FRONTEND_MEDIA_H

#include <functional>
#include <string>
#include <vector>

// Reads the frame buffer and writes it as a JPEG file named by the text to
// the user's desktop.
void SaveScreenshotToDesktop(int width, int height, const char* name);
// Saves the picture in the frame buffer as the next gallery photo.
void SavePhotoToGallery(const char* playerName, const char* caption1, const char* caption2);
// Uploads a raw 256 by 256 photo file into the texture name.
void LoadShotTexture(const char* path, unsigned textureName);

struct TextureRecord;
// The camera: grabs a new frame into the texture (every fifth call), stops,
// and writes the last frame as a raw photo file.
void GrabCameraFrame(TextureRecord* texture);
void StopCamera();
void SaveRawShot(const char* path);
// Course movies "./data/video/%i.mp4": start, copy the current frame into the
// texture, stop.
void PlayMovie(int n);
void UpdateMovieTexture(TextureRecord* texture);
void StopCourseMovie();
// The clock movies play by, in seconds (a steady clock unless replaced:
// tests step it by hand). An empty function restores the steady clock.
using MediaClock = std::function<double()>;
void SetMediaClock(MediaClock clock);
// Prints the picture on screen.
void PrintPhoto();

// ---- pieces of the above that need no GL ----

// A photo file: the 256 by 256 frame, 4 bytes a pixel (A, R, G, B), rows
// from the top, no header.
constexpr int kShotSide = 256;
constexpr long kShotBytes = 256L * 256L * 4L;
// Reads a photo file into frame (kShotBytes). A file of any other size is
// refused with a message and frame is left as it was.
bool ReadShotFile(const char* path, unsigned char* frame);

// Gallery pictures are numbered 1..22, then 1 again.
constexpr int kGalleryPictures = 22;
// The number of the next picture from "galleryid.txt" in folder (ending in
// "/"): 1 without the file; the last "currentPIC %i" line wins; a number
// outside 1..22 is brought back into it.
int ReadGalleryNumber(const std::string& folder);
// The number the id file holds after picture n is written.
int FollowingGalleryNumber(int n);

// The desktop folder: $XDG_DESKTOP_DIR, else $HOME/Desktop (the password
// database's home when $HOME is unset), created when missing. Ends in "/".
std::string DesktopFolder();

// Pixels of a page or picture, 3 bytes (R, G, B) a pixel, rows from the top.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
};
// Turns rows read from the frame buffer (bottom row first) into an upright
// picture, and the print page: the same rows as read, each mirrored left to
// right, taking `width` of the `stride` pixels of each row.
RgbImage UprightFromFrameBuffer(const unsigned char* rows, int width, int height);
RgbImage MirroredPrintPage(const unsigned char* rows, int stride, int width, int rowsRead, int height);

#endif
