// A small S3M writer for the music tests: one 8-bit or 16-bit sample, cells
// given by note (octave << 4 | semitone), instrument, volume and effect.
#ifndef MUSIC_S3M_TEST_H
#define MUSIC_S3M_TEST_H

#include <cstring>
#include <vector>

#include "SndTestSupport.h"

namespace musictest {

// Builds a Scream Tracker 3 module in memory so a test can load a song whose every cell it chose.
// A test sets the writer's fields, fills cells through cell(), which adds patterns on demand, and
// then calls Build(). Build() lays out header, orders, pointer tables, sample header, packed
// patterns and sample data in that order. Positions known only later are first written as zero and
// patched once the bytes they point to are in place.
struct S3mCell {
    int note = -1;  // -1 none, 254 cut, else octave << 4 | semitone
    int instrument = 0;
    int volume = -1;  // -1 none
    int effect = 0, parameter = 0;
};

// A small S3M writer: one 8-bit sample of 1000 frames, channels 0-3 used.
struct S3mWriter {
    std::vector<int> orders = {0};
    int created = 0x1320;
    int flags = 0;
    int master = 0xB0;  // stereo
    int speed = 6, tempo = 125;
    // Set this before the first cell() call: a pattern keeps the width it was made with, while
    // Build() reads this many cells from each row.
    int channels = 4;
    int sample_volume = 40;
    // Counted in frames; only the low 16 bits are written, so keep it at 65535 or less.
    int sample_length = 1000;
    bool sixteen = false;
    bool looped = false;                                      // loop over the whole sample
    std::vector<std::vector<std::vector<S3mCell>>> patterns;  // [pattern][row][channel]

    // Asking for pattern 2 first also creates empty patterns 0 and 1. Row and channel are
    // unchecked: r must be below 64 and c below the channel count.
    S3mCell& cell(int p, int r, int c) {
        while (static_cast<int>(patterns.size()) <= p)
            patterns.emplace_back(64, std::vector<S3mCell>(static_cast<size_t>(channels)));
        return patterns[p][r][c];
    }
    sndtest::Bytes Build() {
        // Guarantees that pattern 0 exists, since the default order list names it.
        cell(0, 0, 0);
        sndtest::Bytes b(96, 0);
        std::memcpy(b.data(), "s3m test", 8);
        b[28] = 0x1A;
        b[29] = 16;
        auto put16 = [&](size_t at, unsigned v) {
            b[at] = static_cast<unsigned char>(v & 255);
            b[at + 1] = static_cast<unsigned char>(v >> 8);
        };
        put16(32, static_cast<unsigned>(orders.size()));
        put16(34, 1);
        put16(36, static_cast<unsigned>(patterns.size()));
        put16(38, static_cast<unsigned>(flags));
        put16(40, static_cast<unsigned>(created));
        put16(42, 2);
        std::memcpy(b.data() + 44, "SCRM", 4);
        b[48] = 64;
        b[49] = static_cast<unsigned char>(speed);
        b[50] = static_cast<unsigned char>(tempo);
        b[51] = static_cast<unsigned char>(master);
        // Settings 0-7 are left and 8-15 right, so channels 0 and 1 go left, 2 and 3 become 10 and
        // 11 on the right; 255 marks a channel unused.
        for (int i = 0; i < 32; i++) b[64 + i] = i < channels ? static_cast<unsigned char>(i < 2 ? i : 8 + i) : 255;
        for (int o : orders) b.u8(static_cast<unsigned>(o));
        const size_t sample_ptr = b.size();
        b.u16le(0);
        const size_t pattern_ptr = b.size();
        for (size_t p = 0; p < patterns.size(); p++) b.u16le(0);
        // File pointers count 16-byte units, so whatever they name must start on a multiple of 16.
        // With the defaults the tables end at 101, padding reaches 112 and the stored pointer is
        // 7.
        auto align = [&] {
            while (b.size() % 16) b.u8(0);
        };
        align();
        put16(sample_ptr, static_cast<unsigned>(b.size() / 16));
        // An offset, not a pointer, because later appends may move the buffer.
        const size_t h = b.size();
        b.resize(h + 80, 0);
        b[h] = 1;
        b[h + 16] = static_cast<unsigned char>(sample_length & 255);
        b[h + 17] = static_cast<unsigned char>(sample_length >> 8);
        b[h + 28] = static_cast<unsigned char>(sample_volume);
        b[h + 31] = static_cast<unsigned char>((sixteen ? 4 : 0) | (looped ? 1 : 0));
        if (looped) {
            b[h + 24] = static_cast<unsigned char>(sample_length & 255);
            b[h + 25] = static_cast<unsigned char>(sample_length >> 8);
        }
        b[h + 32] = 8363 & 255;
        b[h + 33] = 8363 >> 8;
        std::memcpy(b.data() + h + 0x4C, "SCRS", 4);
        for (size_t p = 0; p < patterns.size(); p++) {
            align();
            put16(pattern_ptr + 2 * p, static_cast<unsigned>(b.size() / 16));
            const size_t start = b.size();
            b.u16le(0);
            for (int r = 0; r < 64; r++) {
                for (int c = 0; c < channels; c++) {
                    const S3mCell& x = patterns[p][r][c];
                    unsigned what = static_cast<unsigned>(c);
                    if (x.note >= 0 || x.instrument) what |= 32;
                    if (x.volume >= 0) what |= 64;
                    if (x.effect) what |= 128;
                    // An empty cell on channel 0 would otherwise write 0, the byte that ends a
                    // row.
                    if (what == static_cast<unsigned>(c)) continue;
                    b.u8(what);
                    if (what & 32) {
                        // 255 means no note, for a cell that gives only an instrument.
                        b.u8(x.note >= 0 ? static_cast<unsigned>(x.note) : 255);
                        b.u8(static_cast<unsigned>(x.instrument));
                    }
                    if (what & 64) b.u8(static_cast<unsigned>(x.volume));
                    if (what & 128) {
                        b.u8(static_cast<unsigned>(x.effect));
                        b.u8(static_cast<unsigned>(x.parameter));
                    }
                }
                b.u8(0);
            }
            put16(start, static_cast<unsigned>(b.size() - start - 2));
        }
        align();
        const size_t data = b.size() / 16;
        // The 24-bit pointer is stored high byte first, then low, then middle: 0x123 becomes 0,
        // 0x23, 1.
        b[h + 13] = static_cast<unsigned char>(data >> 16);
        b[h + 14] = static_cast<unsigned char>(data & 255);
        b[h + 15] = static_cast<unsigned char>((data >> 8) & 255);
        for (int k = 0; k < sample_length * (sixteen ? 2 : 1); k++) b.u8(static_cast<unsigned>((k * 37) & 255));
        return b;
    }
};

}  // namespace musictest

#endif
