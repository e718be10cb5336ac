// The video camera on Linux: a V4L2 capture device read without waiting,
// its pictures turned into square frames of A, R, G, B bytes.
#ifndef ZIBRO_PLATFORM_CAMERA_H
#define ZIBRO_PLATFORM_CAMERA_H

#include <functional>
#include <memory>
#include <string>

// A running camera. Grab never waits: it copies the newest picture that
// arrived since the last call into frame (side by side pixels, 4 bytes each,
// A, R, G, B, rows from the top) and says whether there was one; frame is
// left alone otherwise.
class CameraSource {
public:
    virtual ~CameraSource() = default;
    virtual bool Grab(unsigned char* frame, int side) = 0;
};

// Starts the camera: the first /dev/video* device that captures YUYV
// pictures into memory-mapped buffers. Null when there is none, with the
// reason in *why.
std::unique_ptr<CameraSource> OpenCamera(std::string* why);

// Starts the one V4L2 device at path (the same rules).
std::unique_ptr<CameraSource> OpenCameraDevice(const char* path, std::string* why);

// Replaces what OpenCamera starts (tests plug in a fake source: the
// machines they run on have no camera); an empty function restores V4L2.
using CameraOpener = std::function<std::unique_ptr<CameraSource>(std::string* why)>;
void SetCameraOpener(CameraOpener opener);

// One YUYV pixel (BT.601, limited range as cameras send it) as A, R, G, B.
void YuvToArgb(int y, int u, int v, unsigned char* argb);
// A YUYV picture of width by height pixels (rows stride bytes apart) into a
// side by side frame: the centred square of the picture, scaled to fit.
void YuyvToArgbFrame(const unsigned char* yuyv, int width, int height, int stride, unsigned char* frame, int side);

#endif
