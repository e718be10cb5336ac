// MPEG Layer III: side information, the bit reservoir, scale factors,
// Huffman decoding and requantisation, mid/side and intensity stereo, alias
// reduction, the hybrid IMDCT filter bank, then the polyphase synthesis.
#include <cmath>
#include <cstring>
#include <vector>

#include "codec/mpeg_internal.h"
#include "codec/mpeg_tables.h"
#include "core/snd_state.h"
#include "system/system_cpu.h"

namespace {

// ---- Huffman lookup ------------------------------------------------------------------------------

// An 8-bit first step; longer codes continue in a sub-table of the rest.
// An entry packs the symbol (16 x + y, or vwxy for count1) in bits 0-7 and
// the whole code length in bits 8-12; a pointer entry has length 0, the
// sub-table's index bits in bits 13-16 and its start in the pool above.
std::vector<uint32_t> g_pool;
uint32_t g_first[25];  // pool offset of each pair book's first step
uint32_t g_count1[2];

inline uint32_t huff_leaf(int symbol, int length) {
    return static_cast<uint32_t>(symbol) | static_cast<uint32_t>(length) << 8;
}

uint32_t build_book(const MpegCodeBook& book) {
    const uint32_t first = static_cast<uint32_t>(g_pool.size());
    // Prefixes no code starts with (none in the standard books) still take
    // the bits looked at, so a hostile stream moves on.
    g_pool.resize(g_pool.size() + 256, huff_leaf(0, 8));
    const int count = book.size * book.size;
    auto symbol = [&](int i) {
        // Pair books store x major; count1 books store the 4-bit value.
        if (book.codes == mpeg_count1_books[0].codes || book.codes == mpeg_count1_books[1].codes) return i;
        return ((i / book.size) << 4) | (i % book.size);
    };
    // Longest code behind each 8-bit prefix.
    int longest[256] = {};
    for (int i = 0; i < count; i++) {
        const int len = book.lengths[i];
        if (len > 8) {
            const int prefix = book.codes[i] >> (len - 8);
            if (len - 8 > longest[prefix]) longest[prefix] = len - 8;
        }
    }
    for (int p = 0; p < 256; p++) {
        if (!longest[p]) continue;
        const uint32_t sub = static_cast<uint32_t>(g_pool.size());
        g_pool.resize(g_pool.size() + (1u << longest[p]), huff_leaf(0, 8 + longest[p]));
        g_pool[first + p] = static_cast<uint32_t>(longest[p]) << 13 | sub << 17;
    }
    for (int i = 0; i < count; i++) {
        const int len = book.lengths[i];
        const uint32_t code = book.codes[i];
        if (len <= 8) {
            const uint32_t start = code << (8 - len);
            for (uint32_t k = 0; k < (1u << (8 - len)); k++) g_pool[first + start + k] = huff_leaf(symbol(i), len);
        } else {
            const uint32_t ptr = g_pool[first + (code >> (len - 8))];
            const int subbits = static_cast<int>((ptr >> 13) & 15);
            const int rest = len - 8;
            const uint32_t start = (code & ((1u << rest) - 1)) << (subbits - rest);
            for (uint32_t k = 0; k < (1u << (subbits - rest)); k++)
                g_pool[(ptr >> 17) + start + k] = huff_leaf(symbol(i), len);
        }
    }
    return first;
}

// The 64 bits from bit `pos` on, most significant first; the buffer has
// slack behind every position the decoder reads from.
inline uint64_t peek64(const unsigned char* data, size_t pos) {
    uint64_t w;
    std::memcpy(&w, data + (pos >> 3), sizeof(w));
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w << (pos & 7);
}

// The entry of the code at the top of `w` (a window of at least 24 bits).
inline uint32_t huff_decode(const uint32_t* pool, uint32_t first, uint64_t w) {
    uint32_t e = pool[first + (w >> 56)];
    if (!(e & 0x1F00)) e = pool[(e >> 17) + ((w << 8) >> (64 - ((e >> 13) & 15)))];
    return e;
}

inline float with_sign(float v, uint32_t negative) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    bits ^= negative << 31;
    std::memcpy(&v, &bits, sizeof(v));
    return v;
}

// Book and linbits of each table_select value; book 0 is "all zero".
const uint8_t kBookOf[32] = {0,  1,  2,  3,  0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 0,  15,
                             16, 16, 16, 16, 16, 16, 16, 16, 24, 24, 24, 24, 24, 24, 24, 24};
const uint8_t kLinbits[32] = {0, 0, 0, 0, 0, 0, 0,  0,  0, 0, 0, 0, 0, 0, 0,  0,
                              1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};

// ---- numeric tables --------------------------------------------------------------------------------

float g_pow43[8207];
float g_cs[8], g_ca[8];
float g_win[4][36];  // long IMDCT windows by block type (2: the short window in 0..11)
// The IMDCTs run as DCT-IVs (18 and 6 points) split into two half-size
// DCT-IIIs (9 and 3 points): d9[j][r] = cos(pi r (2j + 1) / 18) and
// d3[j][r] = cos(pi r (2j + 1) / 6); odd9 and odd3 scale the odd half by
// 1 / (2 cos(pi (2j + 1) / 2N)).
float g_d9[9][9], g_d3[3][3];
float g_odd9[9], g_odd3[3];
// Each windowed output is one DCT-IV output (index by output) times a
// constant: the window, the output's sign and the DCT-IV's last scale
// 1 / (2 cos(pi (2j + 1) / 4N)). Long windows by block type, then the short one.
float g_win36[4][36];
float g_win12[12];
int g_pick36[36];
int g_pick12[12];
float g_is_ratio[7][2];  // MPEG-1 intensity: left and right factors by position
// Lower-rate intensity: powers 0..16 of 2^-1/4 (scalefac_compress even) and
// of 2^-1/2 (odd).
float g_lsf_is_power[2][17];

const uint8_t kPretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
const uint8_t kSlen[2][16] = {{0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
                              {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3}};
// Lower sample rates: scale factors per partition, by partition set, block
// kind (long, short, mixed) and partition.
const uint8_t kLsfPartitions[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},       {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},     {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

// ---- side information ------------------------------------------------------------------------------

struct Granule {
    int part2_3_length;
    int big_values;
    int global_gain;
    int scalefac_compress;
    int window_switching;
    int block_type;
    int mixed;
    int table_select[3];
    int subblock_gain[3];
    int region0_count;
    int region1_count;
    int preflag;
    int scalefac_scale;
    int count1_table;
};

struct SideInfo {
    int main_data_begin;
    int scfsi[2][4];
    Granule gr[2][2];
};

bool read_side_info(MpegBits* b, const MPEG_FRAME& f, SideInfo* si) {
    const int channels = f.channels;
    const int granules = f.lsf ? 1 : 2;
    if (f.lsf) {
        si->main_data_begin = static_cast<int>(b->get(8));
        b->get(channels == 1 ? 1 : 2);
    } else {
        si->main_data_begin = static_cast<int>(b->get(9));
        b->get(channels == 1 ? 5 : 3);
        for (int c = 0; c < channels; c++)
            for (int g = 0; g < 4; g++) si->scfsi[c][g] = static_cast<int>(b->get(1));
    }
    for (int g = 0; g < granules; g++) {
        for (int c = 0; c < channels; c++) {
            Granule& gr = si->gr[g][c];
            gr.part2_3_length = static_cast<int>(b->get(12));
            gr.big_values = static_cast<int>(b->get(9));
            if (gr.big_values > 288) return false;
            gr.global_gain = static_cast<int>(b->get(8));
            gr.scalefac_compress = static_cast<int>(b->get(f.lsf ? 9 : 4));
            gr.window_switching = static_cast<int>(b->get(1));
            if (gr.window_switching) {
                gr.block_type = static_cast<int>(b->get(2));
                gr.mixed = static_cast<int>(b->get(1));
                gr.table_select[0] = static_cast<int>(b->get(5));
                gr.table_select[1] = static_cast<int>(b->get(5));
                gr.table_select[2] = 0;
                for (int w = 0; w < 3; w++) gr.subblock_gain[w] = static_cast<int>(b->get(3));
                if (gr.block_type == 0) return false;
                gr.region0_count = 0;
                gr.region1_count = 0;
            } else {
                gr.block_type = 0;
                gr.mixed = 0;
                for (int r = 0; r < 3; r++) gr.table_select[r] = static_cast<int>(b->get(5));
                gr.subblock_gain[0] = gr.subblock_gain[1] = gr.subblock_gain[2] = 0;
                gr.region0_count = static_cast<int>(b->get(4));
                gr.region1_count = static_cast<int>(b->get(3));
            }
            gr.preflag = f.lsf ? 0 : static_cast<int>(b->get(1));
            gr.scalefac_scale = static_cast<int>(b->get(1));
            gr.count1_table = static_cast<int>(b->get(1));
        }
    }
    return true;
}

// Scale factors: long bands 0..21 in l[], short bands [band][window] in s[].
struct ScaleFactors {
    int l[23];
    int s[13][3];
};

void read_scalefactors(MpegBits* b, const Granule& gr, int g, const int scfsi[4], ScaleFactors* sf) {
    const int slen1 = kSlen[0][gr.scalefac_compress];
    const int slen2 = kSlen[1][gr.scalefac_compress];
    if (gr.block_type == 2) {
        int band = 0;
        if (gr.mixed) {
            for (; band < 8; band++) sf->l[band] = static_cast<int>(b->get(slen1));
            band = 3;
        }
        for (; band < 6; band++)
            for (int w = 0; w < 3; w++) sf->s[band][w] = static_cast<int>(b->get(slen1));
        for (; band < 12; band++)
            for (int w = 0; w < 3; w++) sf->s[band][w] = static_cast<int>(b->get(slen2));
        sf->s[12][0] = sf->s[12][1] = sf->s[12][2] = 0;
        return;
    }
    static const int kGroupEnd[5] = {0, 6, 11, 16, 21};
    for (int group = 0; group < 4; group++) {
        const int len = group < 2 ? slen1 : slen2;
        if (g == 1 && scfsi[group]) continue;  // granule 0's values stand
        for (int band = kGroupEnd[group]; band < kGroupEnd[group + 1]; band++)
            sf->l[band] = static_cast<int>(b->get(len));
    }
    sf->l[21] = sf->l[22] = 0;
}

void read_scalefactors_lsf(MpegBits* b, Granule& gr, bool intensity_channel, ScaleFactors* sf) {
    int slen[4];
    int set;
    int sfc = gr.scalefac_compress;
    if (intensity_channel) {
        sfc >>= 1;
        if (sfc < 180) {
            slen[0] = sfc / 36, slen[1] = (sfc % 36) / 6, slen[2] = sfc % 6, slen[3] = 0, set = 3;
        } else if (sfc < 244) {
            sfc -= 180;
            slen[0] = (sfc & 63) >> 4, slen[1] = (sfc & 15) >> 2, slen[2] = sfc & 3, slen[3] = 0, set = 4;
        } else {
            sfc -= 244;
            slen[0] = sfc / 3, slen[1] = sfc % 3, slen[2] = slen[3] = 0, set = 5;
        }
        gr.preflag = 0;
    } else if (sfc < 400) {
        slen[0] = (sfc >> 4) / 5, slen[1] = (sfc >> 4) % 5, slen[2] = (sfc & 15) >> 2, slen[3] = sfc & 3, set = 0;
        gr.preflag = 0;
    } else if (sfc < 500) {
        sfc -= 400;
        slen[0] = (sfc >> 2) / 5, slen[1] = (sfc >> 2) % 5, slen[2] = sfc & 3, slen[3] = 0, set = 1;
        gr.preflag = 0;
    } else {
        sfc -= 500;
        slen[0] = sfc / 3, slen[1] = sfc % 3, slen[2] = slen[3] = 0, set = 2;
        gr.preflag = 1;
    }
    const int kind = gr.block_type == 2 ? (gr.mixed ? 2 : 1) : 0;
    // The values in bitstream order.
    int values[39] = {};
    int n = 0;
    for (int p = 0; p < 4; p++) {
        const int count = kLsfPartitions[set][kind][p];
        for (int i = 0; i < count && n < 39; i++, n++) {
            values[n] = static_cast<int>(b->get(slen[p]));
        }
    }
    std::memset(sf, 0, sizeof(*sf));
    int k = 0;
    if (kind == 0) {
        for (int band = 0; band < 21 && k < n; band++, k++) sf->l[band] = values[k];
        return;
    }
    int band = 0;
    if (kind == 2) {
        for (; band < 6 && k < n; band++, k++) sf->l[band] = values[k];
        band = 3;
    }
    for (; band < 12; band++)
        for (int w = 0; w < 3 && k < n; w++, k++) sf->s[band][w] = values[k];
}

// ---- dequantisation --------------------------------------------------------------------------------

// 2^(q / 4) for the exponents a granule can ask for; beyond them the
// nearest end stands.
constexpr int kGainBias = 1024;
constexpr int kGainSize = 1024 + 64;
float g_gain[kGainSize];

inline float band_gain(int exponent_quarters) {
    int i = exponent_quarters + kGainBias;
    if (i < 0) i = 0;
    if (i >= kGainSize) i = kGainSize - 1;
    return g_gain[i];
}

// The lines of a mixed block's long part: the long bands that carry their
// own scale factors (8 at the MPEG-1 rates, 6 at the lower ones). That is
// the first 36 lines everywhere but at 8 kHz, where six long bands reach
// line 72, just where short band 3 starts.
inline int mixed_long_end(int rate_index) { return mpeg_long_bands[rate_index][rate_index < 3 ? 8 : 6]; }

// Decodes one granule's spectrum of one channel in bitstream order (short
// bands: band, window, line). Returns the index past the last non-zero
// line. `end` is the granule's last bit; `overrun` is set when the codes ran
// past it.
int decode_spectrum(MpegBits* b, size_t end, const Granule& gr, const ScaleFactors& sf, int rate_index, float* xr,
                    bool* overrun) {
    const short* lb = mpeg_long_bands[rate_index];
    const short* sb = mpeg_short_bands[rate_index];
    // Per-line gain through a list of (end line, gain).
    float gains[40];
    short ends[40];
    int parts = 0;
    const double scale_shift = gr.scalefac_scale ? 2.0 : 1.0;  // quarters per scale-factor step x 2
    const int gg = gr.global_gain - 210;
    if (gr.block_type == 2) {
        int line = 0;
        int band = 0;
        if (gr.mixed) {
            const int long_end = mixed_long_end(rate_index);
            for (; band < 22 && lb[band + 1] <= long_end; band++) {
                const int e = gg - static_cast<int>(2 * scale_shift * (sf.l[band] + gr.preflag * kPretab[band]));
                gains[parts] = band_gain(e);
                ends[parts++] = lb[band + 1];
            }
            line = ends[parts - 1];
            band = 0;
            while (band < 13 && sb[band] * 3 < line) band++;
        }
        for (; band < 13; band++) {
            const int width = sb[band + 1] - sb[band];
            for (int w = 0; w < 3; w++) {
                const int e = gg - 8 * gr.subblock_gain[w] - static_cast<int>(2 * scale_shift * sf.s[band][w]);
                gains[parts] = band_gain(e);
                line += width;
                ends[parts++] = static_cast<short>(line);
            }
        }
    } else {
        for (int band = 0; band < 22; band++) {
            const int e = gg - static_cast<int>(2 * scale_shift * (sf.l[band] + gr.preflag * kPretab[band]));
            gains[parts] = band_gain(e);
            ends[parts++] = lb[band + 1];
        }
    }
    // Region edges of the big values.
    const int big_end = gr.big_values * 2;
    int region1, region2;
    if (gr.window_switching) {
        // Region 0 ends where short band 3 starts for short blocks (line
        // 36, or 72 at 8 kHz, as encoders write it), and at long band 8
        // otherwise, except that MPEG-2 mixed blocks end it at line 36 too.
        const bool mpeg2 = rate_index >= 3 && rate_index < 6;
        region1 = gr.block_type == 2 && (!gr.mixed || mpeg2) ? sb[3] * 3 : lb[8];
        region2 = 576;
    } else {
        const int r1 = gr.region0_count + 1;
        const int r2 = gr.region0_count + gr.region1_count + 2;
        region1 = lb[r1 > 22 ? 22 : r1];
        region2 = lb[r2 > 22 ? 22 : r2];
    }
    if (region1 > big_end) region1 = big_end;
    if (region2 > big_end) region2 = big_end;

    const uint32_t* pool = g_pool.data();
    const unsigned char* data = b->data;
    size_t pos = b->pos;
    int line = 0;
    int part = 0;
    int last_nonzero = 0;
    // Big values: pairs, one gain segment at a time (segment and region
    // edges are even, so a pair never straddles one).
    for (int region = 0; region < 3; region++) {
        const int stop = region == 0 ? region1 : region == 1 ? region2 : big_end;
        const int select = gr.table_select[region];
        const int book = kBookOf[select];
        const int linbits = kLinbits[select];
        while (line < stop) {
            while (part < parts - 1 && line >= ends[part]) part++;
            const int seg_end = part < parts - 1 && ends[part] < stop ? ends[part] : stop;
            if (book == 0) {
                for (; line < seg_end; line++) xr[line] = 0.0f;
                continue;
            }
            const float gain = gains[part];
            const uint32_t first = g_first[book];
            for (; line < seg_end; line += 2) {
                // One window covers the longest pair: a 19-bit code and two
                // 13-bit escapes with their signs.
                uint64_t w = peek64(data, pos);
                const uint32_t e = huff_decode(pool, first, w);
                int used = static_cast<int>((e >> 8) & 31);
                w <<= used;
                int x = static_cast<int>((e >> 4) & 15), y = static_cast<int>(e & 15);
                if (x == 15 && linbits) {
                    x += static_cast<int>(w >> (64 - linbits));
                    w <<= linbits;
                    used += linbits;
                }
                const uint32_t nx = x != 0;
                const uint32_t sx = static_cast<uint32_t>(w >> 63) & nx;
                w <<= nx;
                used += static_cast<int>(nx);
                if (y == 15 && linbits) {
                    y += static_cast<int>(w >> (64 - linbits));
                    w <<= linbits;
                    used += linbits;
                }
                const uint32_t ny = y != 0;
                const uint32_t sy = static_cast<uint32_t>(w >> 63) & ny;
                used += static_cast<int>(ny);
                pos += static_cast<size_t>(used);
                xr[line] = with_sign(g_pow43[x] * gain, sx);
                xr[line + 1] = with_sign(g_pow43[y] * gain, sy);
                last_nonzero = nx ? line + 1 : last_nonzero;
                last_nonzero = ny ? line + 2 : last_nonzero;
            }
        }
    }
    // Quadruples while bits remain. A code that does not fit ends the
    // region; so does a sign bit that does not fit, keeping the values of
    // the quadruple before it.
    const uint32_t first = g_count1[gr.count1_table];
    float gain = gains[part];
    auto advance = [&]() {
        while (part < parts - 1 && line >= ends[part]) gain = gains[++part];
    };
    bool out_of_bits = false;
    while (line <= 572 && pos < end && !out_of_bits) {
        uint64_t w = peek64(data, pos);
        const uint32_t e = huff_decode(pool, first, w);
        const size_t length = (e >> 8) & 31;
        if (pos + length > end) break;
        pos += length;
        w <<= length;
        for (int k = 0; k < 4; k++) {
            advance();
            if ((e >> (3 - k)) & 1) {
                if (pos >= end) {
                    out_of_bits = true;
                    break;
                }
                xr[line] = with_sign(gain, static_cast<uint32_t>(w >> 63));
                w <<= 1;
                pos++;
                last_nonzero = line + 1;
            } else {
                xr[line] = 0.0f;
            }
            line++;
        }
    }
    for (; line < 576; line++) xr[line] = 0.0f;
    b->pos = pos;
    *overrun = pos > end;
    return last_nonzero;
}

// ---- stereo ------------------------------------------------------------------------------------------

// Intensity stereo over the bands of channel 1 above its last non-zero
// value; marks the lines it set in `done`.
void intensity(const MPEG_FRAME& f, const Granule& gr, const ScaleFactors& sf, const float* right_raw, float* l,
               float* r, int rate_index, bool* done) {
    const short* lb = mpeg_long_bands[rate_index];
    const short* sb = mpeg_short_bands[rate_index];
    // Position 7 marks a band without intensity at every sample rate (the
    // lower rates' larger scale factors do not move it).
    auto factors = [&](int pos, float* kl, float* kr) -> bool {
        if (pos == 7) return false;
        if (!f.lsf) {
            if (pos > 7) return false;
            *kl = g_is_ratio[pos][0];
            *kr = g_is_ratio[pos][1];
            return true;
        }
        // Positions come from scale factors of at most 5 bits.
        const float* io = g_lsf_is_power[gr.scalefac_compress & 1];
        if (pos > 31) pos = 31;
        if (pos & 1) {
            *kl = io[(pos + 1) / 2];
            *kr = 1.0f;
        } else {
            *kl = 1.0f;
            *kr = io[pos / 2];
        }
        return true;
    };
    auto apply = [&](int from, int to, int step, int pos) {
        float kl, kr;
        if (!factors(pos, &kl, &kr)) return;
        for (int i = from; i < to; i += step) {
            const float v = l[i];
            l[i] = v * kl;
            r[i] = v * kr;
            done[i] = true;
        }
    };
    if (gr.block_type == 2) {
        // Lines in bitstream order: band, window, line.
        int max_band[3] = {-1, -1, -1};
        const int first_short = gr.mixed ? 3 : 0;
        for (int band = first_short; band < 13; band++) {
            const int width = sb[band + 1] - sb[band];
            for (int w = 0; w < 3; w++) {
                const int base = sb[band] * 3 + w * width;
                for (int i = 0; i < width; i++)
                    if (right_raw[base + i] != 0.0f) max_band[w] = band;
            }
        }
        bool any_short_high = false;
        for (int w = 0; w < 3; w++) {
            if (max_band[w] >= first_short) any_short_high = true;
            for (int band = (max_band[w] < first_short ? first_short : max_band[w] + 1); band < 13; band++) {
                const int width = sb[band + 1] - sb[band];
                const int base = sb[band] * 3 + w * width;
                const int src = band < 12 ? band : 11;
                apply(base, base + width, 1, sf.s[src][w]);
            }
        }
        if (gr.mixed && !any_short_high) {
            const int long_end = mixed_long_end(rate_index);
            int max_long = -1;
            for (int band = 0; lb[band] < long_end; band++)
                for (int i = lb[band]; i < lb[band + 1]; i++)
                    if (right_raw[i] != 0.0f) max_long = band;
            for (int band = max_long + 1; lb[band + 1] <= long_end; band++)
                apply(lb[band], lb[band + 1], 1, sf.l[band]);
        }
        return;
    }
    int last = -1;
    for (int i = 575; i >= 0; i--)
        if (right_raw[i] != 0.0f) {
            last = i;
            break;
        }
    int band = 0;
    while (band < 22 && lb[band + 1] <= last) band++;
    if (last >= 0) band++;
    for (; band < 22; band++) {
        const int src = band < 21 ? band : 20;
        apply(lb[band], lb[band + 1], 1, sf.l[src]);
    }
}

// ---- hybrid filter bank -------------------------------------------------------------------------------

// Short blocks to frequency order inside each sub-band: 18 values as 6
// lines x 3 windows.
void reorder(const Granule& gr, int rate_index, float* xr) {
    const short* sb = mpeg_short_bands[rate_index];
    float tmp[576];
    const int first = gr.mixed ? 3 : 0;
    const int start = sb[first] * 3;
    int k = start;
    for (int band = first; band < 13; band++) {
        const int width = sb[band + 1] - sb[band];
        for (int w = 0; w < 3; w++)
            for (int i = 0; i < width; i++) tmp[3 * (sb[band] + i) + w] = xr[k++];
    }
    std::memcpy(xr + start, tmp + start, sizeof(float) * static_cast<size_t>(576 - start));
}

void alias_reduce(float* xr, int subbands) {
    for (int s = 1; s < subbands; s++) {
        float* x = xr + 18 * s;
        for (int i = 0; i < 8; i++) {
            const float bu = x[-1 - i];
            const float bd = x[i];
            x[-1 - i] = bu * g_cs[i] - bd * g_ca[i];
            x[i] = bd * g_cs[i] + bu * g_ca[i];
        }
    }
}

// out[j] = sum over r < M of v[r] cos(pi r (2j + 1) / 2M), j < M: outputs
// j and M - 1 - j share the even and the odd terms with opposite signs.
template <int M, class V>
__attribute__((always_inline)) inline void dct3(const V* v, const float (*c)[M], V* out) {
    for (int j = 0; j < M / 2; j++) {
        V even = v[0], odd = v[1] * c[j][1];
        for (int r = 2; r < M; r += 2) even += v[r] * c[j][r];
        for (int r = 3; r < M; r += 2) odd += v[r] * c[j][r];
        out[j] = even + odd;
        out[M - 1 - j] = even - odd;
    }
    // The middle output: the odd terms' cosines are 0 there, the even ones +-1.
    V mid = v[0];
    for (int r = 2; r < M; r += 2) mid += (r & 2) ? -v[r] : v[r];
    out[M / 2] = mid;
}

// Z[j] = (2 cos(pi (2j + 1) / 4N)) x sum over k < N of X[k] cos(pi (2j + 1)(2k + 1) / 4N):
// the DCT-IV without its last scale, through u[m] = X[m] + X[m - 1] and
// the DCT-III of u, split into its even and odd inputs.
template <int N, class V>
__attribute__((always_inline)) inline void dct4(const V* x, const float (*c)[N / 2], const float* odd_scale, V* z) {
    constexpr int M = N / 2;
    V u[N];
    u[0] = x[0];
    for (int m = 1; m < N; m++) u[m] = x[m] + x[m - 1];
    V even[M];
    V w[M];
    w[0] = u[1];
    for (int r = 1; r < M; r++) {
        even[r] = u[2 * r];
        w[r] = u[2 * r + 1] + u[2 * r - 1];
    }
    even[0] = u[0];
    V e[M], o[M];
    dct3<M>(even, c, e);
    dct3<M>(w, c, o);
    for (int j = 0; j < M; j++) {
        const V oj = o[j] * odd_scale[j];
        z[j] = e[j] + oj;
        z[N - 1 - j] = e[j] - oj;
    }
}

// Four (or eight) sub-bands' 36 windowed long-block outputs.
template <class V>
__attribute__((always_inline)) inline void imdct36(const V* x, const float* win, V* y) {
    V z[18];
    dct4<18>(x, g_d9, g_odd9, z);
    for (int i = 0; i < 36; i++) y[i] = z[g_pick36[i]] * win[i];
}

// Four (or eight) sub-bands' short blocks: three windowed 12-point
// transforms overlapping at 6, 12 and 18 of the 36 outputs.
template <class V>
__attribute__((always_inline)) inline void imdct12x3(const V* x, V* y) {
    for (int i = 0; i < 36; i++) y[i] = V{};
    for (int w = 0; w < 3; w++) {
        V in[6], z[6];
        for (int k = 0; k < 6; k++) in[k] = x[3 * k + w];
        dct4<6>(in, g_d3, g_odd3, z);
        for (int i = 0; i < 12; i++) y[6 + 6 * w + i] += z[g_pick12[i]] * g_win12[i];
    }
}

// Four neighbouring sub-bands' 18 lines as 18 vectors, line by line: one
// vector holds one line of each sub-band.
inline void gather_lines(const float* in, mpeg_v4* x) {
    for (int q = 0; q < 4; q++) {
        for (int l = 0; l < 4; l++) x[4 * q + l] = mpeg_load4(in + 18 * l + 4 * q);
        mpeg_transpose4(x + 4 * q);
    }
    for (int k = 16; k < 18; k++) x[k] = mpeg_v4{in[k], in[18 + k], in[36 + k], in[54 + k]};
}

inline void load_lines(const float* in, mpeg_v4* x) { gather_lines(in, x); }
#if SND_HAVE_WIDE_KERNELS
SND_WIDE_TARGET inline void load_lines(const float* in, mpeg_v8* x) {
    mpeg_v4 low[18], high[18];
    gather_lines(in, low);
    gather_lines(in + 4 * 18, high);
    for (int k = 0; k < 18; k++) x[k] = mpeg_join(low[k], high[k]);
}
#endif

template <class V>
__attribute__((always_inline)) inline void vload(V* v, const float* p) {
    std::memcpy(v, p, sizeof(V));
}
template <class V>
__attribute__((always_inline)) inline void vstore(float* p, const V& v) {
    std::memcpy(p, &v, sizeof(V));
}

// The IMDCT filter bank of one channel. Sub-bands go four at a time (eight
// with 256-bit vectors), one per vector lane; the time slots and the tails
// are stored time slot major ([18][32]), so neighbouring sub-bands are one
// vector. Sub-bands from `subbands` up carry zeros: they only pass the
// previous tails on.
template <class V>
__attribute__((always_inline)) inline void hybrid_bank(MPEG_STATE* st, int ch, const Granule& gr, const float* xr,
                                                       int subbands) {
    constexpr int L = sizeof(V) / sizeof(float);
    float* tails = st->overlap[ch];  // the previous granule's tails in, this granule's out
    float* ts = st->time_slots[ch];
    // Frequency inversion: odd sub-bands negate their odd time slots. Mixed
    // blocks: sub-bands 0 and 1 are long blocks.
    V invert, long_part, short_part;
    for (int i = 0; i < L; i++) {
        invert[i] = i & 1 ? -1.0f : 1.0f;
        long_part[i] = i < 2 ? 1.0f : 0.0f;
        short_part[i] = i < 2 ? 0.0f : 1.0f;
    }
    const int groups = (subbands + L - 1) / L;
    for (int g = 0; g < groups; g++) {
        const int s = L * g;
        V x[18], y[36];
        load_lines(xr + 18 * s, x);
        if (gr.block_type != 2) {
            imdct36(x, g_win36[gr.block_type], y);
        } else {
            imdct12x3(x, y);
            if (gr.mixed && g == 0) {
                V l[36];
                imdct36(x, g_win36[0], l);
                for (int i = 0; i < 36; i++) y[i] = l[i] * long_part + y[i] * short_part;
            }
        }
        for (int t = 0; t < 18; t++) {
            V tail;
            vload(&tail, tails + 32 * t + s);
            V out = y[t] + tail;
            if (t & 1) out *= invert;
            vstore(ts + 32 * t + s, out);
            vstore(tails + 32 * t + s, y[18 + t]);
        }
    }
    for (int s = L * groups; s < 32; s += L)
        for (int t = 0; t < 18; t++) {
            V out;
            vload(&out, tails + 32 * t + s);
            if (t & 1) out *= invert;
            vstore(ts + 32 * t + s, out);
            vstore(tails + 32 * t + s, V{});
        }
}

void hybrid(MPEG_STATE* st, int ch, const Granule& gr, const float* xr, int subbands) {
    hybrid_bank<mpeg_v4>(st, ch, gr, xr, subbands);
}

#if SND_HAVE_WIDE_KERNELS
// The same with 256-bit vectors: lane by lane the same arithmetic, so the
// same time slots and tails.
SND_WIDE_TARGET void hybrid_wide(MPEG_STATE* st, int ch, const Granule& gr, const float* xr, int subbands) {
    hybrid_bank<mpeg_v8>(st, ch, gr, xr, subbands);
}
#endif

}  // namespace

void mpeg_init_layer3(void) {
    if (g_pool.empty()) {
        for (int book = 0; book < 25; book++)
            g_first[book] = mpeg_code_books[book].size ? build_book(mpeg_code_books[book]) : 0;
        g_count1[0] = build_book(mpeg_count1_books[0]);
        g_count1[1] = build_book(mpeg_count1_books[1]);
    }
    for (int i = 0; i < 8207; i++) g_pow43[i] = static_cast<float>(std::pow(static_cast<double>(i), 4.0 / 3.0));
    static const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (int i = 0; i < 8; i++) {
        const double sq = std::sqrt(1.0 + c[i] * c[i]);
        g_cs[i] = static_cast<float>(1.0 / sq);
        g_ca[i] = static_cast<float>(c[i] / sq);
    }
    for (int i = 0; i < 36; i++) {
        const double s36 = std::sin(M_PI / 36 * (i + 0.5));
        g_win[0][i] = static_cast<float>(s36);
        g_win[1][i] = static_cast<float>(i < 18   ? s36
                                         : i < 24 ? 1.0
                                         : i < 30 ? std::sin(M_PI / 12 * (i - 18 + 0.5))
                                                  : 0.0);
        g_win[3][i] = static_cast<float>(i < 6    ? 0.0
                                         : i < 12 ? std::sin(M_PI / 12 * (i - 6 + 0.5))
                                         : i < 18 ? 1.0
                                                  : s36);
        g_win[2][i] = static_cast<float>(i < 12 ? std::sin(M_PI / 12 * (i + 0.5)) : 0.0);
    }
    for (int i = 0; i < kGainSize; i++) g_gain[i] = static_cast<float>(std::pow(2.0, (i - kGainBias) / 4.0));
    for (int j = 0; j < 9; j++) {
        for (int r = 0; r < 9; r++) g_d9[j][r] = static_cast<float>(std::cos(M_PI * r * (2 * j + 1) / 18));
        g_odd9[j] = static_cast<float>(1.0 / (2 * std::cos(M_PI * (2 * j + 1) / 36)));
    }
    for (int j = 0; j < 3; j++) {
        for (int r = 0; r < 3; r++) g_d3[j][r] = static_cast<float>(std::cos(M_PI * r * (2 * j + 1) / 6));
        g_odd3[j] = static_cast<float>(1.0 / (2 * std::cos(M_PI * (2 * j + 1) / 12)));
    }
    // Output i of the 36-point IMDCT is cos(pi / 72 (2i + 19)(2k + 1)) summed
    // over k: the DCT-IV output j = i + 9 folded back into 0..17 by the
    // symmetries of the cosine (j and 35 - j opposite, j and j - 36 opposite).
    for (int i = 0; i < 36; i++) {
        const int j = i < 9 ? i + 9 : i < 27 ? 26 - i : i - 27;
        const double sign = i < 9 ? 1.0 : -1.0;
        const double scale = sign / (2 * std::cos(M_PI * (2 * j + 1) / 72));
        g_pick36[i] = j;
        for (int t = 0; t < 4; t++) g_win36[t][i] = static_cast<float>(g_win[t][i] * scale);
    }
    for (int i = 0; i < 12; i++) {
        const int j = i < 3 ? i + 3 : i < 9 ? 8 - i : i - 9;
        const double sign = i < 3 ? 1.0 : -1.0;
        g_pick12[i] = j;
        g_win12[i] = static_cast<float>(g_win[2][i] * sign / (2 * std::cos(M_PI * (2 * j + 1) / 24)));
    }
    for (int n = 0; n < 17; n++) {
        g_lsf_is_power[0][n] = static_cast<float>(std::pow(2.0, -0.25 * n));
        g_lsf_is_power[1][n] = static_cast<float>(std::pow(2.0, -0.5 * n));
    }
    for (int p = 0; p < 7; p++) {
        if (p == 6) {
            g_is_ratio[p][0] = 1.0f;
            g_is_ratio[p][1] = 0.0f;
            continue;
        }
        const double t = std::tan(p * M_PI / 12);
        g_is_ratio[p][0] = static_cast<float>(t / (1 + t));
        g_is_ratio[p][1] = static_cast<float>(1 / (1 + t));
    }
}

int mpeg_decode_layer3(MPEG_DECODER* d, MpegBits* bits, void* pcm, int* bytes) {
    MPEG_STATE* st = d->state;
    const MPEG_FRAME& f = d->frame;
    const int channels = f.channels;
    const int granules = f.lsf ? 1 : 2;
    const int sample_bytes = d->output_float ? 4 : 2;
    const int frame_bytes = 576 * granules * channels * sample_bytes;
    SideInfo si;
    std::memset(&si, 0, sizeof(si));
    const bool side_ok = read_side_info(bits, f, &si);
    // The rest of the body is this frame's main data; it joins the reservoir
    // even when the side information is refused.
    const int side_end = static_cast<int>(bits->pos >> 3);
    int md_len = d->pending_body - side_end;
    if (md_len < 0) md_len = 0;
    unsigned char* md = st->main_data;
    std::memcpy(md + kMpegHistory, bits->data + side_end, static_cast<size_t>(md_len));
    std::memset(md + kMpegHistory + md_len, 0, static_cast<size_t>(kMpegMainBytes - kMpegHistory - md_len));
    const int back = d->previous_body < 0 ? 0 : si.main_data_begin;
    MpegBits b{md, static_cast<size_t>(kMpegHistory - back) * 8};
    int result = 0;
    if (!side_ok) {
        if (bytes) *bytes = 0;
    } else {
        const int rate = f.samplerate_index;
        const bool ms = f.mode == 1 && (f.mode_extension & 2);
        const bool is = f.mode == 1 && (f.mode_extension & 1);
        ScaleFactors sf[2];
        std::memset(sf, 0, sizeof(sf));
        unsigned char* out = static_cast<unsigned char*>(pcm);
        bool stop = false;
        for (int g = 0; g < granules && !stop; g++) {
            int last[2] = {0, 0};
            float raw_right[576];
            for (int c = 0; c < channels; c++) {
                Granule& gr = si.gr[g][c];
                const size_t end = b.pos + static_cast<size_t>(gr.part2_3_length);
                if (f.lsf) {
                    read_scalefactors_lsf(&b, gr, is && c == 1, &sf[c]);
                } else {
                    read_scalefactors(&b, gr, g, si.scfsi[c], &sf[c]);
                }
                bool overrun = false;
                last[c] = decode_spectrum(&b, end, gr, sf[c], rate, st->spectrum[c], &overrun);
                if (overrun && c == 0) {
                    stop = true;
                    break;
                }
                b.pos = end;
            }
            if (stop) break;
            if (channels == 2 && (ms || is)) {
                float* l = st->spectrum[0];
                float* r = st->spectrum[1];
                bool done[576] = {};
                if (is) {
                    std::memcpy(raw_right, r, sizeof(raw_right));
                    intensity(f, si.gr[g][1], sf[1], raw_right, l, r, rate, done);
                }
                if (ms) {
                    const float k = static_cast<float>(M_SQRT1_2);
                    if (is) {
                        for (int i = 0; i < 576; i++) {
                            if (done[i]) continue;
                            const float m = l[i], s = r[i];
                            l[i] = (m + s) * k;
                            r[i] = (m - s) * k;
                        }
                    } else {
                        for (int i = 0; i < 576; i++) {
                            const float m = l[i], s = r[i];
                            l[i] = (m + s) * k;
                            r[i] = (m - s) * k;
                        }
                    }
                }
                last[0] = last[1] = 576;
            }
            for (int c = 0; c < channels; c++) {
                const Granule& gr = si.gr[g][c];
                float* xr = st->spectrum[c];
                int subbands = (last[c] + 17) / 18;
                if (gr.block_type == 2) {
                    reorder(gr, rate, xr);
                    // Short windows move lines between sub-bands: find the last one again.
                    subbands = 32;
                    while (subbands > 0) {
                        const float* x = xr + 18 * (subbands - 1);
                        bool zero = true;
                        for (int i = 0; i < 18 && zero; i++) zero = x[i] == 0.0f;
                        if (!zero) break;
                        subbands--;
                    }
                    if (gr.mixed && subbands < 2) subbands = 2;
                    if (gr.mixed) alias_reduce(xr, 2);
                } else {
                    if (subbands < 32) subbands++;  // aliasing spreads into the next sub-band
                    alias_reduce(xr, subbands);
                }
#if SND_HAVE_WIDE_KERNELS
                if (snd_cpu_wide())
                    hybrid_wide(st, c, gr, xr, subbands);
                else
#endif
                    hybrid(st, c, gr, xr, subbands);
            }
            mpeg_synth_slots(d, out, st->time_slots[0], channels, 576, 32, 18);
            if (out) out += 18 * 32 * channels * sample_bytes;
        }
        if (stop && out) {
            // Samples the frame did not produce are silence, never old memory.
            unsigned char* end = static_cast<unsigned char*>(pcm) + frame_bytes;
            std::memset(out, 0, static_cast<size_t>(end - out));
        }
        if (bytes) *bytes = frame_bytes;
        result = 1;
    }
    // Keep the last bytes as the next frame's reservoir.
    std::memmove(md, md + md_len, kMpegHistory);
    return result;
}
