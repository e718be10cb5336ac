/*
 * Streams YUYV pictures from a V4L2 device through memory-mapped buffers and turns the centre of
 * each into a square ARGB frame. Opening goes to the installed opener when there is one; otherwise
 * the device nodes are tried in number order and the first that starts is kept. Start agrees on a
 * format, maps and queues the buffers and turns streaming on. Grab then drains the filled buffers,
 * converts the newest and queues it again, relying on the size and stride that Start stored.
 */
#include "platform/Camera.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// ioctl that retries when a signal interrupts it.
int Xioctl(int fd, unsigned long request, void* arg) {
    int r;
    do {
        r = ioctl(fd, request, arg);
    } while (r == -1 && errno == EINTR);
    return r;
}

class V4l2Camera : public CameraSource {
public:
    // Also cleans up after a Start that stopped half-way: streaming_, buffers_ and fd_ each record
    // how far it got. Streaming stops before the buffers are unmapped.
    ~V4l2Camera() override {
        if (streaming_) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            Xioctl(fd_, VIDIOC_STREAMOFF, &type);
        }
        for (const Buffer& b : buffers_) munmap(b.start, b.length);
        if (fd_ >= 0) close(fd_);
    }

    // Opens path and starts streaming; false with the reason in *why.
    bool Start(const char* path, std::string* why) {
        // O_NONBLOCK is what ends the loop in Grab: with no picture ready, dequeuing fails with
        // EAGAIN instead of waiting.
        fd_ = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return Fail(why, path, "cannot be opened");
        v4l2_capability cap{};
        if (Xioctl(fd_, VIDIOC_QUERYCAP, &cap) < 0) return Fail(why, path, "is not a video device");
        // One device can have several nodes. device_caps describes the node that was opened,
        // capabilities the device as a whole.
        const unsigned caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
            return Fail(why, path, "does not capture video into memory buffers");

        // A small picture is plenty for a 256 by 256 portrait; the driver
        // picks the nearest size it has.
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = 320;
        fmt.fmt.pix.height = 240;
        fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
        fmt.fmt.pix.field = V4L2_FIELD_ANY;
        // The call may succeed with another pixel format put into fmt, so the format is compared
        // again afterwards.
        if (Xioctl(fd_, VIDIOC_S_FMT, &fmt) < 0 || fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV)
            return Fail(why, path, "does not give YUYV pictures");
        // YUYV pixels come in pairs: an odd last column would read past its row.
        width_ = int(fmt.fmt.pix.width) & ~1;
        height_ = int(fmt.fmt.pix.height);
        // A row holds at least two bytes per pixel: a reported 0 at width 320 becomes 640.
        stride_ = std::max(int(fmt.fmt.pix.bytesperline), width_ * 2);
        if (width_ < 2 || height_ < 1) return Fail(why, path, "reports an empty picture size");

        v4l2_requestbuffers req{};
        req.count = 4;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        // The driver writes the number it granted into req.count, which may differ from the 4
        // asked for.
        if (Xioctl(fd_, VIDIOC_REQBUFS, &req) < 0 || req.count < 2)
            return Fail(why, path, "cannot give capture buffers");
        for (unsigned i = 0; i < req.count; i++) {
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            buf.index = i;
            if (Xioctl(fd_, VIDIOC_QUERYBUF, &buf) < 0) return Fail(why, path, "cannot give capture buffers");
            void* start = mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buf.m.offset);
            if (start == MAP_FAILED) return Fail(why, path, "cannot map its capture buffers");
            // Recorded before it is queued, so the destructor unmaps it even if queuing fails.
            // Pushing in index order makes the driver's index the position in buffers_.
            buffers_.push_back({start, buf.length});
            if (Xioctl(fd_, VIDIOC_QBUF, &buf) < 0) return Fail(why, path, "cannot queue its capture buffers");
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Xioctl(fd_, VIDIOC_STREAMON, &type) < 0) return Fail(why, path, "cannot start capturing");
        streaming_ = true;
        return true;
    }

    bool Grab(unsigned char* frame, int side) override {
        // Take every picture that is ready, keep the newest and hand the
        // others straight back to the driver.
        int newest = -1;
        size_t newestBytes = 0;
        unsigned newestFlags = 0;
        for (;;) {
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            if (Xioctl(fd_, VIDIOC_DQBUF, &buf) < 0) break;  // EAGAIN: nothing more is ready
            if (buf.index >= buffers_.size()) continue;
            // At most one buffer is held back here. If 2, 3 and 0 are ready, 2 and 3 return to the
            // driver and 0 is kept.
            if (newest >= 0) Requeue(unsigned(newest));
            newest = int(buf.index);
            // Clipped to the mapping, so the size check below also bounds what the conversion
            // reads.
            newestBytes = std::min<size_t>(buf.bytesused, buffers_[buf.index].length);
            newestFlags = buf.flags;
        }
        if (newest < 0) return false;
        // A short or damaged picture is dropped rather than read past its end.
        const bool whole = (newestFlags & V4L2_BUF_FLAG_ERROR) == 0 &&
                           newestBytes >= size_t(stride_) * size_t(height_ - 1) + size_t(width_) * 2;
        // At 320 by 240 with stride 640 the picture needs 640 * 239 + 640 = 153600 bytes; the last
        // row may lack its padding.
        if (whole)
            YuyvToArgbFrame(static_cast<const unsigned char*>(buffers_[size_t(newest)].start), width_, height_, stride_,
                            frame, side);
        // Queued after the conversion, because the driver may refill a queued buffer at once. A
        // dropped picture goes back too, or the driver would run out of buffers.
        Requeue(unsigned(newest));
        return whole;
    }

private:
    struct Buffer {
        void* start;
        size_t length;
    };

    // Undoes nothing itself: what Start had acquired is released by the destructor.
    bool Fail(std::string* why, const char* path, const char* what) {
        if (why) *why = std::string(path) + " " + what;
        return false;
    }
    void Requeue(unsigned index) {
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = index;
        Xioctl(fd_, VIDIOC_QBUF, &buf);
    }

    int fd_ = -1;
    int width_ = 0, height_ = 0, stride_ = 0;
    bool streaming_ = false;
    std::vector<Buffer> buffers_;
};

std::unique_ptr<CameraSource> OpenV4l2Camera(std::string* why) {
    // Each device that fails overwrites this, so the caller reads about the last one tried, or
    // this text when no node exists.
    std::string reason = "no video device (/dev/video*)";
    for (int n = 0; n < 64; n++) {
        char path[32];
        std::snprintf(path, sizeof path, "/dev/video%d", n);
        // Node numbers can have gaps, so a missing one does not end the search.
        if (access(path, F_OK) != 0) continue;
        if (auto camera = OpenCameraDevice(path, &reason)) return camera;
    }
    if (why) *why = reason;
    return nullptr;
}

}  // namespace

std::unique_ptr<CameraSource> OpenCameraDevice(const char* path, std::string* why) {
    auto camera = std::make_unique<V4l2Camera>();
    if (camera->Start(path, why)) return camera;
    return nullptr;
}

namespace {

// A local static is built on first use, so an opener can be installed even during static
// initialisation.
CameraOpener& InstalledOpener() {
    static CameraOpener opener;
    return opener;
}

unsigned char Clamp255(int v) { return static_cast<unsigned char>(std::min(255, std::max(0, v))); }

}  // namespace

std::unique_ptr<CameraSource> OpenCamera(std::string* why) {
    return InstalledOpener() ? InstalledOpener()(why) : OpenV4l2Camera(why);
}

void SetCameraOpener(CameraOpener opener) { InstalledOpener() = std::move(opener); }

void YuvToArgb(int y, int u, int v, unsigned char* argb) {
    // BT.601 in 16.16 fixed point: 1.164 (Y - 16), 1.596 V', 0.391 U',
    // 0.813 V', 2.018 U'.
    const int c = (y - 16) * 76309, d = u - 128, e = v - 128;
    argb[0] = 255;
    // Adding 32768 rounds to nearest. White, Y 235 with U and V 128, gives (219 * 76309 + 32768)
    // >> 16 = 255; Y 255 gives 278, hence the clamp.
    argb[1] = Clamp255((c + 104597 * e + 32768) >> 16);
    argb[2] = Clamp255((c - 25675 * d - 53279 * e + 32768) >> 16);
    argb[3] = Clamp255((c + 132201 * d + 32768) >> 16);
}

void YuyvToArgbFrame(const unsigned char* yuyv, int width, int height, int stride, unsigned char* frame, int side) {
    const int square = std::min(width, height);
    // A 320 by 240 picture gives square 240, left 40, top 0.
    const int left = (width - square) / 2, top = (height - square) / 2;
    for (int r = 0; r < side; r++) {
        // Multiplying before dividing keeps the fraction: for side 256 and square 240, r = 255
        // picks row 239, the last one.
        const unsigned char* row = yuyv + size_t(top + r * square / side) * size_t(stride);
        unsigned char* out = frame + size_t(r) * size_t(side) * 4;
        for (int c = 0; c < side; c++) {
            const int x = left + c * square / side;
            // Two pixels share one U and one V: Y0 U Y1 V.
            const unsigned char* pair = row + size_t(x / 2) * 4;
            // For x = 41 the pair starts at byte 80 and the odd column takes its second Y, at byte
            // 82.
            YuvToArgb(pair[(x & 1) ? 2 : 0], pair[1], pair[3], out + size_t(c) * 4);
        }
    }
}
