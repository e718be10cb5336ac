/*
 * Expands blocks of 4-bit codes into 16-bit samples. Each block header restarts an ImaChannel,
 * whose next method turns one code into one sample and adapts the step for the following code.
 * Codes must therefore be fed in order within a channel, but blocks do not depend on each other.
 * The mono and stereo decoders differ in how they find the codes and place the output.
 */
#include "codec/format_ima.h"

#include "system/system_file.h"

static const int16_t kImaSteps[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Bit 3 of a code is the sign, so both halves are equal: magnitudes 0 to 3 shrink the step, 4 to 7
// enlarge it.
static const int8_t kImaIndex[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

namespace {

struct ImaChannel {
    int predictor;
    int index;

    bool start(const unsigned char* header) {
        predictor = static_cast<int16_t>(snd_get_u16le(header));
        index = header[2];
        // The index comes from an unsigned byte, so only the upper end of the step table needs a
        // check.
        return index <= 88;
    }

    // From predictor 0 and index 0 (step 7), code 7 adds 0 + 7 + 3 + 1 = 11 and moves the index to
    // 8, where the step is 16.
    int16_t next(int nibble) {
        const int step = kImaSteps[index];
        int diff = step >> 3;
        if (nibble & 4) diff += step;
        if (nibble & 2) diff += step >> 1;
        if (nibble & 1) diff += step >> 2;
        if (nibble & 8) diff = -diff;
        predictor += diff;
        if (predictor > 32767) predictor = 32767;
        if (predictor < -32768) predictor = -32768;
        index += kImaIndex[nibble];
        // The index must stay within 0 to 88 because the next call looks up the step table without
        // checking.
        if (index < 0) index = 0;
        if (index > 88) index = 88;
        return static_cast<int16_t>(predictor);
    }
};

}  // namespace

int snd_ima_decode_mono(const unsigned char* src, int16_t* dst, int blocks, int block_bytes, int frames_per_block,
                        int stride) {
    // The header supplies the first frame and each later byte two more, so a 36-byte block holds
    // at most 1 + 32 * 2 = 65 frames.
    if (block_bytes < 4 || frames_per_block < 1 || frames_per_block - 1 > (block_bytes - 4) * 2) return 0;
    for (int b = 0; b < blocks; b++) {
        const unsigned char* block = src + static_cast<size_t>(b) * block_bytes;
        int16_t* out = dst + static_cast<size_t>(b) * frames_per_block * stride;
        ImaChannel c;
        // A bad header stops the decoding, but blocks already written stay in dst.
        if (!c.start(block)) return 0;
        out[0] = static_cast<int16_t>(c.predictor);
        const unsigned char* nibbles = block + 4;
        for (int i = 1; i < frames_per_block; i++) {
            const int k = i - 1;
            const int nibble = (nibbles[k >> 1] >> ((k & 1) * 4)) & 0xF;
            out[static_cast<size_t>(i) * stride] = c.next(nibble);
        }
    }
    return 1;
}

int snd_ima_decode_stereo(const unsigned char* src, int16_t* dst, int blocks, int block_bytes, int frames_per_block) {
    if (frames_per_block < 1) return 0;
    // Codes come in groups of eight per channel, rounded up: 10 frames need 9 codes, so 2 groups
    // and 8 + 16 = 24 bytes.
    const int groups = (frames_per_block - 1 + 7) / 8;
    if (8 + groups * 8 > block_bytes) return 0;
    for (int b = 0; b < blocks; b++) {
        const unsigned char* block = src + static_cast<size_t>(b) * block_bytes;
        int16_t* out = dst + static_cast<size_t>(b) * frames_per_block * 2;
        ImaChannel ch[2];
        if (!ch[0].start(block) || !ch[1].start(block + 4)) return 0;
        out[0] = static_cast<int16_t>(ch[0].predictor);
        out[1] = static_cast<int16_t>(ch[1].predictor);
        for (int g = 0; g < groups; g++) {
            for (int c = 0; c < 2; c++) {
                const unsigned char* group = block + 8 + g * 8 + c * 4;
                for (int k = 0; k < 8; k++) {
                    const int frame = 1 + g * 8 + k;
                    // The last group may be only partly used; the break ends this channel's group
                    // and the other channel still gets its turn.
                    if (frame >= frames_per_block) break;
                    const int nibble = (group[k >> 1] >> ((k & 1) * 4)) & 0xF;
                    out[frame * 2 + c] = ch[c].next(nibble);
                }
            }
        }
    }
    return 1;
}
