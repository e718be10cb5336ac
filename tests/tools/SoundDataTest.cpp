// The generated effects and music: every WAV is a RIFF file the sample loader
// accepts (walked chunk by chunk as it does), every Ogg file decodes through
// libvorbisfile, and the music loops without a click at the seam.
#include "DataFiles.h"

#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

using namespace datatest;

namespace {

// Checks the sound files at two levels: WAV bytes are parsed by hand from little-endian fields,
// and Ogg files are decoded in full through libvorbisfile. parseWav and decodeOgg both return a
// result whose ok flag starts false and is set only at the end, so an early return means failure
// and the other fields count only when ok is true. The tests assert ok first, then judge format,
// length and loudness, and for music the jump from the last sample back to the first.
uint32_t le32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}
// The casts to uint8_t keep bytes above 127 from turning negative before they are combined.
uint16_t le16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

struct WavInfo {
    bool ok = false;
    std::string why;
    int tag = 0, channels = 0, bits = 0;
    uint32_t rate = 0, dataSize = 0, dataOffset = 0;
};

WavInfo parseWav(const std::string& b) {
    WavInfo w;
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0) {
        w.why = "no RIFF header";
        return w;
    }
    uint32_t riffSize = le32(b, 4);
    // The stored size leaves out the 8 bytes of the RIFF tag and the size itself: a 1044-byte file
    // must say 1036.
    if (riffSize + 8 != b.size()) {
        w.why = "RIFF size does not match the file";
        return w;
    }
    bool haveFmt = false, haveData = false;
    size_t at = 12;
    while (at + 8 <= size_t(riffSize) + 8 && at + 8 <= b.size()) {
        std::string id = b.substr(at, 4);
        uint32_t size = le32(b, at + 4);
        // Checked before the chunk is used, so the sample range handed to the caller lies inside
        // the file.
        if (at + 8 + size > b.size()) {
            w.why = "chunk " + id + " runs past the end";
            return w;
        }
        if (id == "fmt " && !haveFmt) {
            // The six fields read below fill 16 bytes; a longer chunk is accepted and its extra
            // bytes are skipped.
            if (size < 16) {
                w.why = "short fmt chunk";
                return w;
            }
            w.tag = le16(b, at + 8);
            w.channels = le16(b, at + 10);
            w.rate = le32(b, at + 12);
            uint32_t bytesPerSecond = le32(b, at + 16);
            uint16_t align = le16(b, at + 20);
            w.bits = le16(b, at + 22);
            // Mono 16-bit sound has an align of 1 * 16 / 8 = 2, so at 22050 Hz the byte rate must
            // be 44100.
            if (align != w.channels * w.bits / 8 || bytesPerSecond != w.rate * align) {
                w.why = "inconsistent fmt fields";
                return w;
            }
            haveFmt = true;
        } else if (id == "data" && !haveData) {
            w.dataOffset = uint32_t(at + 8);
            w.dataSize = size;
            haveData = true;
        }
        // Chunks start at even offsets: one of 5 bytes moves on by 8 + 5 + 1 = 14. Unknown chunks
        // are stepped over the same way.
        at += 8 + size + (size & 1);
    }
    if (!haveFmt || !haveData) {
        w.why = "missing fmt or data chunk";
        return w;
    }
    w.ok = true;
    return w;
}

struct Decoded {
    bool ok = false;
    int channels = 0;
    long rate = 0;
    int64_t total = 0;
    std::vector<float> samples;  // interleaved
};

Decoded decodeOgg(const std::string& path) {
    Decoded d;
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0) return d;
    vorbis_info* vi = ov_info(&vf, -1);
    d.channels = vi->channels;
    d.rate = vi->rate;
    d.total = ov_pcm_total(&vf, -1);
    for (;;) {
        float** pcm = nullptr;
        int section = 0;
        long n = ov_read_float(&vf, &pcm, 4096, &section);
        // A negative count reports a gap or damaged data. Any such result fails the file, and ok
        // stays false.
        if (n < 0) {
            ov_clear(&vf);
            return d;
        }
        if (n == 0) break;
        for (long i = 0; i < n; ++i)
            for (int c = 0; c < d.channels; ++c) d.samples.push_back(pcm[c][i]);
    }
    // Looping restarts the stream: seeking back to the start must work.
    d.ok = ov_pcm_seek(&vf, 0) == 0 && ov_pcm_tell(&vf) == 0;
    ov_clear(&vf);
    return d;
}

}  // namespace

TEST(SoundData, EveryEffectOfTheBankIsAValidSoundFile) {
    for (const std::string& name : effectNames()) {
        SCOPED_TRACE(name);
        std::string path = (dataDir() / "sounds" / name).string();
        std::string bytes = readFile(path);
        ASSERT_FALSE(bytes.empty()) << "missing";
        if (name.size() > 4 && name.substr(name.size() - 4) == ".ogg") {
            Decoded d = decodeOgg(path);
            ASSERT_TRUE(d.ok);
            EXPECT_EQ(d.channels, 1);
            // total counts frames, not single samples, so rate / 2 frames is half a second.
            EXPECT_GT(d.total, d.rate / 2) << "a voice line lasts at least half a second";
            continue;
        }
        WavInfo w = parseWav(bytes);
        ASSERT_TRUE(w.ok) << w.why;
        EXPECT_EQ(w.tag, 1) << "PCM";
        EXPECT_EQ(w.bits, 16);
        EXPECT_EQ(w.channels, 1);
        EXPECT_GE(w.rate, 8000u);
        EXPECT_LE(w.rate, 48000u);
        ASSERT_EQ(w.dataSize % 2, 0u);
        size_t frames = w.dataSize / 2;
        // At 22050 Hz, 22050 / 40 is 551, so at least 552 frames are needed.
        EXPECT_GT(frames, w.rate / 40) << "at least 25 ms of sound";
        // Not silent, and not clipped flat.
        int peak = 0;
        for (size_t i = 0; i < frames; ++i)
            peak = std::max(peak, std::abs(int(int16_t(le16(bytes, w.dataOffset + 2 * i)))));
        EXPECT_GT(peak, 8000);
        // The absolute value is taken as an int, so a sample of -32768 gives 32768 and fails as
        // well.
        EXPECT_LT(peak, 32767);
    }
}

TEST(SoundData, WavReaderRejectsBrokenHeaders) {
    // The checker itself must catch what the sample loader would refuse.
    std::string good = readFile(dataDir() / "sounds" / "poc.wav");
    ASSERT_TRUE(parseWav(good).ok);
    // The header still names the old length, so the size comparison refuses the shortened copy.
    std::string truncated = good.substr(0, good.size() - 10);
    EXPECT_FALSE(parseWav(truncated).ok);
    std::string noRiff = good;
    noRiff[0] = 'X';
    EXPECT_FALSE(parseWav(noRiff).ok);
}

TEST(SoundData, MusicDecodesAndLoopsWithoutASeam) {
    for (const char* name : {"menu", "theme1", "theme2", "theme3", "theme4", "theme5", "gameover", "winner"}) {
        SCOPED_TRACE(name);
        std::string path = (dataDir() / "music" / (std::string(name) + ".ogg")).string();
        Decoded d = decodeOgg(path);
        ASSERT_TRUE(d.ok) << "does not open, decode or seek";
        ASSERT_EQ(d.channels, 2);
        EXPECT_EQ(d.rate, 44100);
        // The seam check computes indices from total, so the decoded data must hold exactly that
        // many frames.
        ASSERT_EQ(int64_t(d.samples.size()), d.total * d.channels) << "decoded length differs from the stream length";
        EXPECT_GT(d.total, 8 * d.rate);
        EXPECT_LT(d.total, 60 * d.rate);
        // The step across the loop seam is no bigger than the steps inside
        // the piece: a click would be a jump far above them.
        for (int c = 0; c < 2; ++c) {
            std::vector<float> steps;
            for (int64_t i = 1; i < d.total; ++i)
                steps.push_back(std::fabs(d.samples[size_t(i * 2 + c)] - d.samples[size_t((i - 1) * 2 + c)]));
            std::sort(steps.begin(), steps.end());
            // The step that about 99.9 percent of the others don't exceed. With 440999 steps the
            // index is 440558, which leaves 440 above it, so a few sharp attacks don't raise the
            // limit.
            float p999 = steps[steps.size() * 999 / 1000];
            float seam = std::fabs(d.samples[size_t(c)] - d.samples[size_t((d.total - 1) * 2 + c)]);
            // The fixed 0.02 serves quiet pieces: a p999 of 0.004 would allow only 0.008, while
            // one of 0.05 allows 0.1.
            EXPECT_LE(seam, std::max(2.0f * p999, 0.02f)) << "channel " << c;
        }
    }
}
