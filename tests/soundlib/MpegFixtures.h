// MPEG audio fixtures for the decoder's tests and benchmark: generated
// signals encoded by Debian's `lame` and `twolame`, the reference decoding
// by libmpg123, our decoder walked frame by frame, and the comparison.
#ifndef ZIBRO_TESTS_MPEG_FIXTURES_H
#define ZIBRO_TESTS_MPEG_FIXTURES_H

#include <mpg123.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/mpeg_decoder.h"

namespace mpegtest {

// A test signal: a few tones, a sweep and clicks every `click_every` frames
// (the clicks force the encoder into short and mixed blocks).
inline std::vector<int16_t> Signal(int frames, int channels, int rate, int click_every = 0, double level = 0.4) {
    std::vector<int16_t> pcm(static_cast<size_t>(frames * channels));
    // A fixed seed makes the clicks the same on every run.
    uint32_t noise = 12345;
    for (int i = 0; i < frames; i++) {
        const double t = static_cast<double>(i) / rate;
        for (int c = 0; c < channels; c++) {
            // The sweep's phase is 200t + 2000t² turns, so its frequency is the derivative, 200 +
            // 4000t Hz: 200 Hz at the start, 4200 Hz after one second. The first tone differs by
            // channel (440 Hz, 550 Hz), so stereo sides are not identical.
            double v = 0.5 * std::sin(2 * M_PI * (440.0 + 110.0 * c) * t) + 0.2 * std::sin(2 * M_PI * 3000.0 * t) +
                       0.15 * std::sin(2 * M_PI * (200.0 + 2000.0 * t) * t);
            // Testing click_every first keeps the modulo from dividing by zero. A click covers the
            // first 40 frames of each period, frame 0 included.
            if (click_every && i % click_every < 40) {
                noise = noise * 1664525u + 1013904223u;
                // The noise lies in -1.0 to 0.999, on top of tones that sum to at most 0.85.
                v += (static_cast<int>(noise >> 16) % 2000 - 1000) / 1000.0;
            }
            double s = v * level * 32767.0;
            // Converting an out-of-range double to int16_t is undefined, so clamp first. With
            // level 0.4 the peak is at most 1.85 * 0.4 = 0.74 of full scale; levels above about
            // 0.54 can clip in a click.
            if (s > 32767) s = 32767;
            if (s < -32768) s = -32768;
            pcm[static_cast<size_t>(i * channels + c)] = static_cast<int16_t>(s);
        }
    }
    return pcm;
}

// Integers and samples are written in host byte order, so a valid WAV file needs a little-endian
// host.
inline void WriteWav(const std::string& path, const std::vector<int16_t>& pcm, int channels, int rate) {
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t data = static_cast<uint32_t>(pcm.size() * 2);
    f.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 header bytes - 8 = 36, plus the data.
    u32(36 + data);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(static_cast<uint16_t>(channels));
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate * channels * 2));
    u16(static_cast<uint16_t>(channels * 2));
    u16(16);
    f.write("data", 4);
    u32(data);
    f.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(data));
}

// Runs a program with its argument vector, output to /dev/null; true on exit 0.
inline bool Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers borrow from args, which outlives the exec in the child.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        FILE* null = std::fopen("/dev/null", "w");
        if (null) {
            dup2(fileno(null), 1);
            dup2(fileno(null), 2);
        }
        execvp(argv[0], argv.data());
        // Reached only if execvp failed. _exit skips the exit handlers and stdio buffers copied
        // from the parent, and 127 makes a missing program read as false.
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    // Death by a signal also counts as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct Pcm {
    std::vector<float> samples;  // interleaved, nominal [-1, 1]
    int channels = 0;
    int rate = 0;
    int frames = 0;  // MPEG frames decoded
};

// The reference: libmpg123 with float output and no gapless trimming.
inline Pcm Reference(const std::string& path) {
    Pcm out;
    static const bool initialised = mpg123_init() == MPG123_OK;
    (void)initialised;
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    if (!h) return out;
    // Trimming would drop samples at the ends and shift the output against Ours, which keeps all
    // that each frame yields.
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Clear the accepted formats, then allow float alone, because the loop below reads the audio
    // as floats.
    mpg123_format_none(h);
    for (long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
        mpg123_format(h, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_open(h, path.c_str()) != MPG123_OK) {
        mpg123_delete(h);
        return out;
    }
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    off_t num = 0;
    for (;;) {
        const int r = mpg123_decode_frame(h, &num, &audio, &bytes);
        // This result announces the format and carries no audio to append.
        if (r == MPG123_NEW_FORMAT) {
            long rate;
            int channels, enc;
            mpg123_getformat(h, &rate, &channels, &enc);
            out.rate = static_cast<int>(rate);
            out.channels = channels;
            continue;
        }
        // The end of the stream and errors both stop here, keeping what was decoded so far.
        if (r != MPG123_OK) break;
        const float* f = reinterpret_cast<const float*>(audio);
        out.samples.insert(out.samples.end(), f, f + bytes / 4);
        out.frames++;
    }
    mpg123_close(h);
    mpg123_delete(h);
    return out;
}

// Our decoder over a whole file, one frame at a time, as floats (or as s16
// scaled down when `s16` is set).
inline Pcm Ours(const std::vector<unsigned char>& file, bool s16 = false) {
    Pcm out;
    mpeg_decoder_init_tables();
    MPEG_DECODER* d = mpeg_decoder_create();
    d->output_float = s16 ? 0 : 1;
    // Room for 1152 samples in two channels of 4-byte floats, 9216 bytes.
    std::vector<unsigned char> pcm(1152 * 2 * 4);
    size_t pos = 0;
    while (pos + 4 <= file.size()) {
        int rate = 0, channels = 0, body = 0;
        // body excludes the 4 header bytes. On a bad header or a body running past the end, move
        // one byte and search again, which also steps over tags.
        if (!mpeg_decode_header(d, &file[pos], &rate, &channels, &body) ||
            pos + 4 + static_cast<size_t>(body) > file.size()) {
            d->pending_body = 0;
            pos++;
            continue;
        }
        int bytes = 0;
        if (mpeg_decode_frame(d, &file[pos], pcm.data(), &bytes)) {
            out.rate = rate;
            out.channels = channels;
            out.frames++;
            if (s16) {
                const int16_t* s = reinterpret_cast<const int16_t*>(pcm.data());
                for (int i = 0; i < bytes / 2; i++) out.samples.push_back(s[i] / 32767.0f);
            } else {
                const float* f = reinterpret_cast<const float*>(pcm.data());
                out.samples.insert(out.samples.end(), f, f + bytes / 4);
            }
        }
        // A frame that fails to decode is still skipped whole, adding neither samples nor a frame
        // count.
        pos += 4 + static_cast<size_t>(body);
    }
    mpeg_decoder_free(d);
    return out;
}

// Signal-to-noise ratio of `test` against `ref` in dB (300 for identical).
inline double Snr(const std::vector<float>& ref, const std::vector<float>& test) {
    double signal = 0, noise = 0;
    // Only the common length is compared, without alignment: a shift of one sample counts as
    // noise, and missing samples go unnoticed.
    const size_t n = ref.size() < test.size() ? ref.size() : test.size();
    for (size_t i = 0; i < n; i++) {
        signal += static_cast<double>(ref[i]) * ref[i];
        const double e = static_cast<double>(ref[i]) - test[i];
        noise += e * e;
    }
    // This also covers empty input and avoids dividing by zero. Otherwise, an error of 1/1000 of
    // the signal's amplitude gives 60 dB.
    if (noise == 0) return 300;
    return 10 * std::log10(signal / noise);
}

}  // namespace mpegtest

#endif
