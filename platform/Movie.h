// Movie files on Linux: read with FFmpeg (libavformat, libavcodec,
// libswscale) and written with its MPEG-4 encoder into an ".mp4" container.
// Pictures on both sides are 4 bytes a pixel, A, R, G, B, rows from the top.
#ifndef ZIBRO_PLATFORM_MOVIE_H
#define ZIBRO_PLATFORM_MOVIE_H

#include <memory>
#include <string>

class MovieReader {
public:
    // Opens the first video stream of path; each picture will be scaled to
    // width by height. Null when the file is missing or is not a movie we
    // can decode, with the reason in *why.
    static std::unique_ptr<MovieReader> Open(const char* path, int width, int height, std::string* why);
    ~MovieReader();

    // Decodes the next picture into frame and gives its time in seconds from
    // the start. False at the end of the movie, or where the rest of the file
    // is damaged (what was decoded before stays good).
    bool NextFrame(unsigned char* frame, double* seconds);
    // Back to the first picture.
    bool Rewind();
    // Pictures per second (25 when the file does not say).
    double FrameRate() const;

    struct State;

private:
    explicit MovieReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

class MovieWriter {
public:
    // Starts an MPEG-4 movie of width by height pixels (both even) at fps
    // pictures a second. The same pictures always give the same bytes. Null,
    // with the reason in *why, when the file cannot be made.
    static std::unique_ptr<MovieWriter> Create(const char* path, int width, int height, int fps, std::string* why);
    ~MovieWriter();

    bool AddFrame(const unsigned char* frame);
    // Writes what the encoder still holds and the container's index. Without
    // it the file is left incomplete.
    bool Finish();

    struct State;

private:
    explicit MovieWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

#endif
