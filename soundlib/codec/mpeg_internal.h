// What the MPEG decoder's core shares with its Layer II and Layer III
// decoding: the per-record history, the bit reader and the layer entries.
#ifndef SND_MPEG_INTERNAL_H
#define SND_MPEG_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/mpeg_decoder.h"
#include "system/system_cpu.h"

// A frame body is at most 1792 bytes; Layer III main data may reach 511
// bytes back into earlier frames. Every buffer read by the bit reader has
// slack behind its data, so a read running past the coded bits (a hostile
// or truncated frame) stays inside the record and reads zeros or old bytes.
constexpr int kMpegMaxBody = 1792;
constexpr int kMpegHistory = 512;
// Main data: the history, this frame's bytes, and room for the longest run
// of codes that hostile side information can ask for.
constexpr int kMpegMainBytes = 6144;

struct MPEG_STATE {
    // Polyphase synthesis: 16 slots of 64 matrixed values per channel,
    // newest at `synth_position`. Each slot is kept twice, at p and p + 16,
    // so the window reads its 16 slots from p on in one run, never wrapping.
    alignas(16) float synth[2][32][64];
    int synth_position;
    // Layer III: reservoir history then this frame's main data.
    unsigned char main_data[kMpegMainBytes];
    alignas(16) float overlap[2][576];  // the IMDCT tails of the previous granule, [time slot][sub-band]
    alignas(16) float spectrum[2][576];
    alignas(16) float time_slots[2][576];
    // Layer II reads its body from here (zero slack behind it).
    unsigned char body[5120 + 16];  // room for the longest allocation a hostile header can ask for
    int body_written;               // bytes of `body` that may be non-zero
};

// Most significant bit first over a buffer with at least 4 bytes of slack
// behind every position it is asked to read.
struct MpegBits {
    const unsigned char* data;
    size_t pos;  // in bits

    uint32_t peek32() const {
        const unsigned char* p = data + (pos >> 3);
        const uint32_t w = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                           (static_cast<uint32_t>(p[2]) << 8) | p[3];
        const uint32_t rest = p[4];
        const unsigned shift = pos & 7;
        return shift ? (w << shift) | (rest >> (8 - shift)) : w;
    }
    // n from 0 to 24.
    unsigned get(int n) {
        if (n == 0) return 0;
        const unsigned v = peek32() >> (32 - n);
        pos += static_cast<size_t>(n);
        return v;
    }
    unsigned bit() { return get(1); }
};

// Four floats in one register: the filter banks run four independent
// transforms side by side (time slots in the synthesis, sub-bands in the
// IMDCT), one per lane. Where the processor has 256-bit vectors they run
// eight (mpeg_v8): the same operations lane by lane, so the same results.
typedef float mpeg_v4 __attribute__((vector_size(16)));
typedef float mpeg_v8 __attribute__((vector_size(32)));

inline mpeg_v4 mpeg_load4(const float* p) {
    mpeg_v4 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}
inline void mpeg_store4(float* p, mpeg_v4 v) { std::memcpy(p, &v, sizeof(v)); }
inline mpeg_v4 mpeg_splat4(float x) { return mpeg_v4{x, x, x, x}; }
#if SND_HAVE_WIDE_KERNELS
SND_WIDE_TARGET inline mpeg_v8 mpeg_load8(const float* p) {
    mpeg_v8 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}
SND_WIDE_TARGET inline void mpeg_store8(float* p, mpeg_v8 v) { std::memcpy(p, &v, sizeof(v)); }
// Two halves side by side, and back.
SND_WIDE_TARGET inline mpeg_v8 mpeg_join(mpeg_v4 low, mpeg_v4 high) {
    return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}
SND_WIDE_TARGET inline mpeg_v4 mpeg_low(mpeg_v8 v) { return __builtin_shufflevector(v, v, 0, 1, 2, 3); }
SND_WIDE_TARGET inline mpeg_v4 mpeg_high(mpeg_v8 v) { return __builtin_shufflevector(v, v, 4, 5, 6, 7); }
#endif
// Rows to columns of a 4 x 4 block.
inline void mpeg_transpose4(mpeg_v4* r) {
    const mpeg_v4 t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5);
    const mpeg_v4 t1 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
    const mpeg_v4 t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
    const mpeg_v4 t3 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
    r[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    r[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    r[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    r[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// `slots` synthesis steps in a row: slot s of channel c starts at
// bands[c * channel_stride + s * slot_stride]; the output receives
// 32 x channels interleaved samples per slot.
void mpeg_synth_slots(MPEG_DECODER* d, void* pcm, const float* bands, int channels, int channel_stride, int slot_stride,
                      int slots);

const short* mpeg_layer2_select_table(MPEG_FRAME* f);
void mpeg_init_layer2(void);
void mpeg_init_layer3(void);
int mpeg_decode_layer2(MPEG_DECODER* d, MpegBits* bits, void* pcm, int* bytes);
int mpeg_decode_layer3(MPEG_DECODER* d, MpegBits* bits, void* pcm, int* bytes);

#endif
