// Sound synthesis helpers and the two sound file writers (16-bit PCM WAV and
// Ogg Vorbis through libvorbisenc).
#pragma once

#include "Common.h"

#include <cstdint>
#include <string>
#include <vector>

namespace datagen {

// Mono or interleaved stereo samples in [-1, 1].
struct Pcm {
    int rate = 22050;
    int channels = 1;
    std::vector<float> samples;
    size_t frames() const { return samples.size() / size_t(channels); }
};

// A RIFF/WAVE file: "fmt " (PCM, 16 bits) and "data" chunks only.
std::vector<uint8_t> encodeWav(const Pcm& pcm);

// An Ogg Vorbis file at the given quality (-0.1 to 1). The stream serial
// number is fixed and no comment carries a date, so the bytes are stable.
std::vector<uint8_t> encodeOgg(const Pcm& pcm, float quality, int serial);

// Scales the sound so that its peak is `peak`, with short fades at both ends
// against clicks (unless `fadeMs` is 0).
void normalize(Pcm& pcm, float peak, float fadeMs = 3.0f);

// One-pole low-pass state.
struct LowPass {
    float y = 0;
    float step(float x, float a) { return y += a * (x - y); }
};

// White noise from a seeded generator.
struct Noise {
    explicit Noise(uint64_t seed) : rng(seed) {}
    float next() { return float(rng.uniform() * 2.0 - 1.0); }
    Rng rng;
};

}  // namespace datagen
