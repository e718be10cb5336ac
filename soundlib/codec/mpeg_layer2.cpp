// MPEG Layer II: bit allocation, scale-factor selection, scale factors,
// then twelve granules of three samples per sub-band through the synthesis.
#include <cmath>
#include <cstring>

#include "codec/mpeg_internal.h"

namespace {

// A run of sub-bands sharing one allocation field width and one list of
// quantisation classes (by their number of levels).
struct Run {
    int count;
    int nbal;
    int levels[15];
};

// The five allocation tables: four for MPEG-1 by rate and bitrate, the last
// for the lower sample rates.
const Run kTableA[] = {
    {3, 4, {3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535}},
    {8, 4, {3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535}},
    {12, 3, {3, 5, 7, 9, 15, 31, 65535}},
    {4, 2, {3, 5, 65535}},
};
const Run kTableB[] = {
    {3, 4, {3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535}},
    {8, 4, {3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535}},
    {12, 3, {3, 5, 7, 9, 15, 31, 65535}},
    {7, 2, {3, 5, 65535}},
};
const Run kTableC[] = {
    {2, 4, {3, 5, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767}},
    {6, 3, {3, 5, 9, 15, 31, 63, 127}},
};
const Run kTableD[] = {
    {2, 4, {3, 5, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767}},
    {10, 3, {3, 5, 9, 15, 31, 63, 127}},
};
const Run kTableLsf[] = {
    {4, 4, {3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383}},
    {7, 3, {3, 5, 9, 15, 31, 63, 127}},
    {19, 2, {3, 5, 9}},
};

struct TableDef {
    const Run* runs;
    int run_count;
    int sblimit;
};
const TableDef kTables[5] = {{kTableA, 4, 27}, {kTableB, 4, 30}, {kTableC, 2, 8}, {kTableD, 2, 12}, {kTableLsf, 3, 30}};

// Built: per table, per sub-band a block of {bits, d} pairs; entry 0 is
// {nbal, 0}. Grouped classes have d = levels (3, 5, 9), the others
// d = -(2^(bits - 1) - 1).
short g_alloc[5][30 * 16 * 2];

// Row k, column = scale factor.
float g_mul[27][64];
// Rows of the three samples of a grouped code.
unsigned char g_group3[27][3], g_group5[125][3], g_group9[729][3];

// Which table MPEG-1 uses, by rate (44.1, 48, 32 kHz), mono and bitrate
// index group.
const unsigned char kChoice[3][2][5] = {
    {{2, 2, 2, 0, 1}, {2, 0, 1, 1, 1}},
    {{2, 2, 2, 0, 0}, {2, 0, 0, 0, 0}},
    {{3, 3, 3, 0, 1}, {3, 0, 1, 1, 1}},
};

}  // namespace

const short* mpeg_layer2_select_table(MPEG_FRAME* f) {
    int table;
    if (f->lsf) {
        table = 4;
    } else {
        const int b = f->bitrate_index;
        if (b == 0 || b == 15) {
            table = 0;
        } else {
            const int group = b <= 2 ? 0 : b <= 5 ? 1 : b == 6 ? 2 : b <= 9 ? 3 : 4;
            table = kChoice[f->samplerate_index][f->channels == 1 ? 1 : 0][group];
        }
    }
    f->sblimit = kTables[table].sblimit;
    return g_alloc[table];
}

void mpeg_init_layer2(void) {
    for (int t = 0; t < 5; t++) {
        short* out = g_alloc[t];
        for (int r = 0; r < kTables[t].run_count; r++) {
            const Run& run = kTables[t].runs[r];
            for (int sb = 0; sb < run.count; sb++) {
                *out++ = static_cast<short>(run.nbal);
                *out++ = 0;
                for (int a = 1; a < (1 << run.nbal); a++) {
                    const int levels = run.levels[a - 1];
                    if (levels == 3 || levels == 5 || levels == 9) {
                        *out++ = static_cast<short>(levels == 3 ? 5 : levels == 5 ? 7 : 10);
                        *out++ = static_cast<short>(levels);
                    } else {
                        int bits = 0;
                        while ((1 << bits) < levels + 1) bits++;
                        *out++ = static_cast<short>(bits);
                        *out++ = static_cast<short>(-((1 << (bits - 1)) - 1));
                    }
                }
            }
        }
    }
    double m[27];
    m[0] = 0;
    m[1] = -2.0 / 3;
    m[2] = 2.0 / 3;
    for (int b = 3; b <= 16; b++) m[b] = 2.0 / ((1 << b) - 1);
    const double fives[4] = {-4.0 / 5, -2.0 / 5, 2.0 / 5, 4.0 / 5};
    const double nines[6] = {-8.0 / 9, -4.0 / 9, -2.0 / 9, 2.0 / 9, 4.0 / 9, 8.0 / 9};
    for (int i = 0; i < 4; i++) m[17 + i] = fives[i];
    for (int i = 0; i < 6; i++) m[21 + i] = nines[i];
    for (int k = 0; k < 27; k++) {
        for (int i = 0; i < 63; i++) g_mul[k][i] = static_cast<float>(m[k] * std::pow(2.0, (3 - i) / 3.0));
        g_mul[k][63] = 0.0f;
    }
    static const unsigned char rows3[3] = {1, 0, 2};
    static const unsigned char rows5[5] = {17, 18, 0, 19, 20};
    static const unsigned char rows9[9] = {21, 1, 22, 23, 0, 24, 25, 2, 26};
    for (int c = 0; c < 27; c++)
        for (int r = 0, v = c; r < 3; r++, v /= 3) g_group3[c][r] = rows3[v % 3];
    for (int c = 0; c < 125; c++)
        for (int r = 0, v = c; r < 3; r++, v /= 5) g_group5[c][r] = rows5[v % 5];
    for (int c = 0; c < 729; c++)
        for (int r = 0, v = c; r < 3; r++, v /= 9) g_group9[c][r] = rows9[v % 9];
}

namespace {

// The bit reader of a Layer II body: eight bytes at a time. The body has
// zeros behind its data and room for the longest read a hostile allocation
// asks for, plus the eight bytes a load may touch.
struct BodyBits {
    const unsigned char* data;
    size_t pos;  // in bits

    // The next 57 bits or more, most significant first.
    uint64_t window() const {
        uint64_t w;
        std::memcpy(&w, data + (pos >> 3), sizeof(w));
        return __builtin_bswap64(w) << (pos & 7);
    }
    unsigned get(int n) {
        if (n == 0) return 0;
        const uint64_t w = window();
        pos += static_cast<size_t>(n);
        return static_cast<unsigned>(w >> (64 - n));
    }
};

// One coded sub-band and channel in one third of the frame (four granules
// share a scale factor): where its samples go, its code width and kind, and
// the factor each sample is scaled by. Above the joint bound one code serves
// both channels, each with its own scale factor.
struct Band {
    int bits;
    int levels;                          // 3, 5 or 9 for a grouped code (three samples in one), else 0
    int offset;                          // plain codes: code + offset is the sample's step
    int slot;                            // index of the sub-band's first sample in a granule's block
    int joint_slot;                      // the second channel's, or -1
    float factor, joint_factor;          // plain codes: the step's value at the scale factors
    const float *column, *joint_column;  // grouped codes: the row table's columns of them
};

void set_band(Band* b, const short* entry, int slot, int scf) {
    b->bits = entry[0];
    b->slot = slot;
    b->joint_slot = -1;
    if (entry[1] > 0) {
        b->levels = entry[1];
        b->column = &g_mul[0][scf];
    } else {
        b->levels = 0;
        b->offset = entry[1];
        b->factor = g_mul[entry[0]][scf];
    }
}

void set_joint(Band* b, int slot, int scf) {
    b->joint_slot = slot;
    if (b->levels)
        b->joint_column = &g_mul[0][scf];
    else
        b->joint_factor = g_mul[b->bits][scf];
}

// Three samples of one band (stride 32 in `block`).
inline void read_band(BodyBits* bits, const Band& b, float* block) {
    float* out = block + b.slot;
    const int n = b.bits;
    const uint64_t w = bits->window();
    if (b.levels) {
        const unsigned code = static_cast<unsigned>(w >> (64 - n));
        bits->pos += static_cast<size_t>(n);
        const unsigned char* rows;
        if (b.levels == 3)
            rows = g_group3[code < 27 ? code : 26];
        else if (b.levels == 5)
            rows = g_group5[code < 125 ? code : 124];
        else
            rows = g_group9[code < 729 ? code : 728];
        for (int r = 0; r < 3; r++) out[32 * r] = b.column[64 * rows[r]];
        if (b.joint_slot >= 0) {
            float* joint = block + b.joint_slot;
            for (int r = 0; r < 3; r++) joint[32 * r] = b.joint_column[64 * rows[r]];
        }
        return;
    }
    // Three codes of at most 16 bits from one load.
    float step[3];
    for (int r = 0; r < 3; r++) step[r] = static_cast<float>(static_cast<int>((w << (n * r)) >> (64 - n)) + b.offset);
    bits->pos += static_cast<size_t>(3 * n);
    for (int r = 0; r < 3; r++) out[32 * r] = step[r] * b.factor;
    if (b.joint_slot >= 0) {
        float* joint = block + b.joint_slot;
        for (int r = 0; r < 3; r++) joint[32 * r] = step[r] * b.joint_factor;
    }
}

}  // namespace

int mpeg_decode_layer2(MPEG_DECODER* d, MpegBits* source, void* pcm, int* bytes) {
    const MPEG_FRAME& f = d->frame;
    const int channels = f.channels;
    const int sblimit = f.sblimit;
    const int bound = channels == 2 ? f.jsbound : sblimit;
    BodyBits body{source->data, source->pos};
    BodyBits* bits = &body;
    const short* blocks[32];  // each sub-band's block of the allocation table
    unsigned char alloc[32][2] = {};
    unsigned char scf[32][2][3] = {};
    const short* t = f.alloc_table;
    for (int sb = 0; sb < sblimit; sb++) {
        blocks[sb] = t;
        const int nbal = t[0];
        if (sb < bound) {
            for (int c = 0; c < channels; c++) alloc[sb][c] = static_cast<unsigned char>(bits->get(nbal));
        } else {
            alloc[sb][0] = alloc[sb][1] = static_cast<unsigned char>(bits->get(nbal));
        }
        t += 2 << nbal;
    }
    unsigned char scfsi[32][2] = {};
    for (int sb = 0; sb < sblimit; sb++)
        for (int c = 0; c < channels; c++)
            if (alloc[sb][c]) scfsi[sb][c] = static_cast<unsigned char>(bits->get(2));
    for (int sb = 0; sb < sblimit; sb++)
        for (int c = 0; c < channels; c++) {
            if (!alloc[sb][c]) continue;
            unsigned char* s = scf[sb][c];
            switch (scfsi[sb][c]) {
                case 0:
                    s[0] = static_cast<unsigned char>(bits->get(6));
                    s[1] = static_cast<unsigned char>(bits->get(6));
                    s[2] = static_cast<unsigned char>(bits->get(6));
                    break;
                case 1:
                    s[0] = s[1] = static_cast<unsigned char>(bits->get(6));
                    s[2] = static_cast<unsigned char>(bits->get(6));
                    break;
                case 2: s[0] = s[1] = s[2] = static_cast<unsigned char>(bits->get(6)); break;
                default:
                    s[0] = static_cast<unsigned char>(bits->get(6));
                    s[1] = s[2] = static_cast<unsigned char>(bits->get(6));
                    break;
            }
        }
    // Four granules (twelve time slots) per pass through the synthesis, so
    // its four-slot batches are always full. Sub-bands that carry nothing
    // (and those above the limit) stay zero for the whole frame.
    alignas(32) float samples[2][12][32];
    std::memset(samples, 0, sizeof(samples));
    constexpr int kChannelStride = 12 * 32;
    unsigned char* out = static_cast<unsigned char*>(pcm);
    const int sample_bytes = d->output_float ? 4 : 2;
    for (int part = 0; part < 3; part++) {
        // The coded bands in the order of their codes.
        Band bands[64];
        int count = 0;
        for (int sb = 0; sb < sblimit; sb++) {
            if (sb < bound) {
                for (int c = 0; c < channels; c++)
                    if (alloc[sb][c])
                        set_band(&bands[count++], blocks[sb] + 2 * alloc[sb][c], c * kChannelStride + sb,
                                 scf[sb][c][part]);
            } else if (alloc[sb][0]) {
                Band* b = &bands[count++];
                set_band(b, blocks[sb] + 2 * alloc[sb][0], sb, scf[sb][0][part]);
                set_joint(b, kChannelStride + sb, scf[sb][1][part]);
            }
        }
        for (int g = 0; g < 4; g++) {
            float* block = &samples[0][3 * g][0];
            for (int i = 0; i < count; i++) read_band(bits, bands[i], block);
        }
        mpeg_synth_slots(d, out, &samples[0][0][0], channels, kChannelStride, 32, 12);
        if (out) out += 12 * 32 * channels * sample_bytes;
    }
    source->pos = body.pos;
    if (bytes) *bytes = 1152 * channels * sample_bytes;
    return 1;
}
