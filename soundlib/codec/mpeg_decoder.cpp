// The MPEG audio decoder.
#include "codec/mpeg_decoder.h"

#include <cmath>
#include <cstring>
#include <new>

#include "codec/format_codecs.h"
#include "codec/mpeg_internal.h"
#include "core/snd_state.h"
#include "system/system_cpu.h"
#include "system/system_memory.h"

#if SND_HAVE_WIDE_KERNELS
#include <immintrin.h>
#endif

static const char kSndSource[] = "mpeg_decoder";

const int mpeg_samplerates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

// kbit/s by lsf, layer (I, II, III) and bitrate index.
static const int kBitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};

namespace {

// The synthesis window's first 257 coefficients times 65536, before the
// block signs; the other half mirrors them.
const int kWindowBase[257] = {
    0,     -1,    -1,    -1,    -1,    -1,    -1,    -2,    -2,    -2,    -2,    -3,    -3,    -4,    -4,    -5,
    -5,    -6,    -7,    -7,    -8,    -9,    -10,   -11,   -13,   -14,   -16,   -17,   -19,   -21,   -24,   -26,
    -29,   -31,   -35,   -38,   -41,   -45,   -49,   -53,   -58,   -63,   -68,   -73,   -79,   -85,   -91,   -97,
    -104,  -111,  -117,  -125,  -132,  -139,  -147,  -154,  -161,  -169,  -176,  -183,  -190,  -196,  -202,  -208,
    -213,  -218,  -222,  -225,  -227,  -228,  -228,  -227,  -224,  -221,  -215,  -208,  -200,  -189,  -177,  -163,
    -146,  -127,  -106,  -83,   -57,   -29,   2,     36,    72,    111,   153,   197,   244,   294,   347,   401,
    459,   519,   581,   645,   711,   779,   848,   919,   991,   1064,  1137,  1210,  1283,  1356,  1428,  1498,
    1567,  1634,  1698,  1759,  1817,  1870,  1919,  1962,  2001,  2032,  2057,  2075,  2085,  2087,  2080,  2063,
    2037,  2000,  1952,  1893,  1822,  1739,  1644,  1535,  1414,  1280,  1131,  970,   794,   605,   402,   185,
    -45,   -288,  -545,  -814,  -1095, -1388, -1692, -2006, -2330, -2663, -3004, -3351, -3705, -4063, -4425, -4788,
    -5153, -5517, -5879, -6237, -6589, -6935, -7271, -7597, -7910, -8209, -8491, -8755, -8998, -9219, -9416, -9585,
    -9727, -9838, -9916, -9959, -9966, -9935, -9863, -9750, -9592, -9389, -9139, -8840, -8492, -8092, -7640, -7134,
    -6574, -5959, -5288, -4561, -3776, -2935, -2037, -1082, -70,   998,   2122,  3300,  4533,  5818,  7154,  8540,
    9975,  11455, 12980, 14548, 16155, 17799, 19478, 21189, 22929, 24694, 26482, 28289, 30112, 31947, 33791, 35640,
    37489, 39336, 41176, 43006, 44821, 46617, 48390, 50137, 51853, 53534, 55178, 56778, 58333, 59838, 61289, 62684,
    64019, 65290, 66494, 67629, 68692, 69679, 70590, 71420, 72169, 72835, 73415, 73908, 74313, 74630, 74856, 74992,
    75038};

// The window D and the matrixing cosines, built once.
alignas(16) float g_window[512];
// 1 / (2 cos((2k + 1) pi / 2N)) for N = 32, 16, 8, 4 and 2: 16, 8, 4, 2
// and 1 entries, in that order.
float g_dct_cos[31];
bool g_tables_built = false;

void build_synth_tables() {
    // The window is symmetric about its middle coefficient, and every odd
    // block of 64 coefficients is negated.
    for (int i = 0; i < 512; i++) {
        const double v = kWindowBase[i <= 256 ? i : 512 - i] / 65536.0;
        g_window[i] = static_cast<float>((i >> 6) & 1 ? -v : v);
    }
    float* c = g_dct_cos;
    for (int n = 32; n >= 2; n /= 2)
        for (int k = 0; k < n / 2; k++) *c++ = static_cast<float>(1.0 / (2.0 * std::cos((2 * k + 1) * M_PI / (2 * n))));
}

// out[m] = sum over k < N of x[k] cos(m (2k + 1) pi / 2N), four transforms
// at once. Lee's split: the even outputs are the half-size transform of the
// sums x[k] + x[N - 1 - k]; the odd ones are neighbouring pairs of the
// half-size transform of the differences scaled by 1 / (2 cos((2k + 1) pi / 2N)).
template <int N, class V>
struct FastDct {
    __attribute__((always_inline)) static inline void run(const V* x, V* out) {
        constexpr int H = N / 2;
        const float* c = g_dct_cos + (32 - N);
        V sum[H], diff[H], even[H], odd[H];
        for (int k = 0; k < H; k++) {
            sum[k] = x[k] + x[N - 1 - k];
            diff[k] = (x[k] - x[N - 1 - k]) * c[k];
        }
        FastDct<H, V>::run(sum, even);
        FastDct<H, V>::run(diff, odd);
        for (int m = 0; m < H - 1; m++) {
            out[2 * m] = even[m];
            out[2 * m + 1] = odd[m] + odd[m + 1];
        }
        out[N - 2] = even[H - 1];
        out[N - 1] = odd[H - 1];
    }
};
template <class V>
struct FastDct<1, V> {
    __attribute__((always_inline)) static inline void run(const V* x, V* out) { out[0] = x[0]; }
};

inline int clip16(float s) {
    s = s > 32767.0f ? 32767.0f : s;
    s = s < -32768.0f ? -32768.0f : s;
    return static_cast<int>(s);  // toward zero
}

}  // namespace

const float* mpeg_synth_window_table(void) { return g_window; }

MPEG_DECODER* mpeg_decoder_create(void) {
    void* mem = SND_MEM_CALLOC(static_cast<int>(sizeof(MPEG_DECODER)));
    if (!mem) return nullptr;
    void* state = SND_MEM_CALLOC(static_cast<int>(sizeof(MPEG_STATE)));
    if (!state) {
        SND_MEM_FREE(mem);
        return nullptr;
    }
    MPEG_DECODER* d = new (mem) MPEG_DECODER();
    d->state = new (state) MPEG_STATE();
    d->previous_body = -1;
    return d;
}

void mpeg_decoder_free(MPEG_DECODER* decoder) {
    if (!decoder) return;
    if (decoder->state) {
        decoder->state->~MPEG_STATE();
        SND_MEM_FREE(decoder->state);
    }
    decoder->~MPEG_DECODER();
    SND_MEM_FREE(decoder);
}

void mpeg_decoder_init_tables(void) {
    if (g_tables_built) return;  // the same tables every time: build once
    build_synth_tables();
    mpeg_init_layer2();
    mpeg_init_layer3();
    g_tables_built = true;
}

int mpeg_decode_header(MPEG_DECODER* d, const unsigned char* h, int* rate, int* channels, int* body) {
    const uint32_t w = (static_cast<uint32_t>(h[0]) << 24) | (static_cast<uint32_t>(h[1]) << 16) |
                       (static_cast<uint32_t>(h[2]) << 8) | h[3];
    d->header = w;
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
    MPEG_FRAME& f = d->frame;
    if (w & (1u << 20)) {
        f.lsf = 1 - static_cast<int>((w >> 19) & 1);
        f.mpeg25 = 0;
    } else {
        f.lsf = 1;
        f.mpeg25 = 1;
    }
    const int layer = 4 - static_cast<int>((w >> 17) & 3);
    if (layer != 2 && layer != 3) return 0;
    f.layer = layer;
    // The lock waits for an accepted header: sync-like junk before the first
    // real frame must not lock a file to the wrong layer.
    if (d->first_layer != 0 && layer != d->first_layer) return 0;
    const int rate_bits = static_cast<int>((w >> 10) & 3);
    if (rate_bits == 3) return 0;
    f.samplerate_index = f.mpeg25 ? 6 + rate_bits : rate_bits + 3 * f.lsf;
    const int sr = mpeg_samplerates[f.samplerate_index];
    f.error_protection = (w & (1u << 16)) ? 0 : 1;
    f.bitrate_index = static_cast<int>((w >> 12) & 0xF);
    f.padding = static_cast<int>((w >> 9) & 1);
    f.private_bit = static_cast<int>((w >> 8) & 1);
    f.mode = static_cast<int>((w >> 6) & 3);
    f.mode_extension = static_cast<int>((w >> 4) & 3);
    f.rights = static_cast<int>((w >> 3) & 1);
    f.copy = static_cast<int>((w >> 2) & 1);
    f.emphasis = static_cast<int>(w & 3);
    f.channels = f.mode == 3 ? 1 : 2;
    if (f.bitrate_index == 0) return 0;  // free format
    const int kbps = kBitrates[f.lsf][layer - 1][f.bitrate_index];
    int size;
    if (layer == 2) {
        f.alloc_table = mpeg_layer2_select_table(&f);
        f.jsbound = f.mode == 1 ? 4 * f.mode_extension + 4 : f.sblimit;
        if (f.jsbound > f.sblimit) f.jsbound = f.sblimit;
        size = kbps * 144000 / sr + f.padding - 4;
    } else {
        size = kbps * 144000 / (sr << f.lsf) + f.padding - 4;
    }
    // Layer II at the MPEG 2.5 rates can ask for more than a frame slot holds.
    if (size < 16 || size > kMpegMaxBody) return 0;
    if (d->first_layer == 0) d->first_layer = layer;
    if (rate) *rate = sr;
    if (channels) *channels = f.channels;
    f.body_size = size;
    d->pending_body = size;
    if (body) *body = size;
    return 1;
}

void mpeg_synth(MPEG_DECODER* d, void* pcm, const float* bands, int channels, int stride) {
    mpeg_synth_slots(d, pcm, bands, channels, stride, 0, 1);
}

namespace {

inline mpeg_v4 reversed(mpeg_v4 x) { return __builtin_shufflevector(x, x, 3, 2, 1, 0); }

// One slot of one channel: the 32 matrixed values A (a zero behind them)
// go into the newest history slot, then the window sums the 16 history
// slots into 32 output samples.
void synth_one(MPEG_DECODER* d, int c, int p, const float* a, void* pcm, int channels) {
    MPEG_STATE* st = d->state;
    // V[0..63] of the textbook filter: its first and last 32 values are
    // what the window reads from even and odd slots. V[16 + m] = -A[32 - m].
    float* v = st->synth[c][p];
    for (int q = 0; q < 4; q++) {
        mpeg_store4(v + 4 * q, mpeg_load4(a + 16 + 4 * q));
        mpeg_store4(v + 48 + 4 * q, -mpeg_load4(a + 4 * q));
    }
    for (int q = 0; q < 8; q++) mpeg_store4(v + 16 + 4 * q, -reversed(mpeg_load4(a + 29 - 4 * q)));
    std::memcpy(st->synth[c][p + 16], v, sizeof(st->synth[c][p]));
    // Eight accumulators held in registers across the 16 taps.
    mpeg_v4 s0{}, s1{}, s2{}, s3{}, s4{}, s5{}, s6{}, s7{};
    const float* history = st->synth[c][p];
#pragma GCC unroll 16
    for (int i = 0; i < 16; i++) {
        const float* h = history + 64 * i + (i & 1) * 32;
        const float* w = g_window + 32 * i;
        s0 += mpeg_load4(h) * mpeg_load4(w);
        s1 += mpeg_load4(h + 4) * mpeg_load4(w + 4);
        s2 += mpeg_load4(h + 8) * mpeg_load4(w + 8);
        s3 += mpeg_load4(h + 12) * mpeg_load4(w + 12);
        s4 += mpeg_load4(h + 16) * mpeg_load4(w + 16);
        s5 += mpeg_load4(h + 20) * mpeg_load4(w + 20);
        s6 += mpeg_load4(h + 24) * mpeg_load4(w + 24);
        s7 += mpeg_load4(h + 28) * mpeg_load4(w + 28);
    }
    alignas(16) float out[32];
    mpeg_store4(out, s0);
    mpeg_store4(out + 4, s1);
    mpeg_store4(out + 8, s2);
    mpeg_store4(out + 12, s3);
    mpeg_store4(out + 16, s4);
    mpeg_store4(out + 20, s5);
    mpeg_store4(out + 24, s6);
    mpeg_store4(out + 28, s7);
    if (d->output_float) {
        float* o = static_cast<float*>(pcm) + c;
        for (int j = 0; j < 32; j++) o[j * channels] = out[j];
    } else {
        short* o = static_cast<short*>(pcm) + c;
        int whole[32];
        for (int j = 0; j < 32; j++) whole[j] = clip16(out[j] * 32767.0f);
        for (int j = 0; j < 32; j++) o[j * channels] = static_cast<short>(whole[j]);
    }
}

const float kZeroBands[32] = {};

#if SND_HAVE_WIDE_KERNELS
// mpeg_synth_slots with 256-bit vectors: four slots of both channels go
// through the matrixing side by side (channel 0 in the low half), and each
// slot's window runs 8 outputs per vector, both channels before the samples
// are interleaved. Lane by lane the arithmetic and its order are those of
// synth_one, so the samples are the same.
SND_WIDE_TARGET void synth_slots_wide(MPEG_DECODER* d, void* pcm, const float* bands, int channels, int channel_stride,
                                      int slot_stride, int slots) {
    MPEG_STATE* st = d->state;
    const int sample_bytes = d->output_float ? 4 : 2;
    for (int first = 0; first < slots; first += 4) {
        const int n = slots - first < 4 ? slots - first : 4;
        const int p0 = st->synth_position;
        st->synth_position = (p0 - n) & 15;
        if (!pcm) continue;
        mpeg_v4 x4[2][32];
        for (int c = 0; c < 2; c++) {
            const float* lane[4];
            for (int l = 0; l < 4; l++)
                lane[l] = l < n && c < channels ? bands + c * channel_stride + (first + l) * slot_stride : kZeroBands;
            for (int q = 0; q < 8; q++) {
                for (int l = 0; l < 4; l++) x4[c][4 * q + l] = mpeg_load4(lane[l] + 4 * q);
                mpeg_transpose4(x4[c] + 4 * q);
            }
        }
        mpeg_v8 x[32], a[32];
        for (int k = 0; k < 32; k++) x[k] = mpeg_join(x4[0][k], x4[1][k]);
        FastDct<32, mpeg_v8>::run(x, a);
        // One row of 32 values per slot and channel, each with a zero behind.
        alignas(32) float rows[2][4][40];
        for (int q = 0; q < 8; q++) {
            mpeg_v4 half[2][4];
            for (int k = 0; k < 4; k++) {
                half[0][k] = mpeg_low(a[4 * q + k]);
                half[1][k] = mpeg_high(a[4 * q + k]);
            }
            for (int c = 0; c < 2; c++) {
                mpeg_transpose4(half[c]);
                for (int l = 0; l < 4; l++) mpeg_store4(rows[c][l] + 4 * q, half[c][l]);
            }
        }
        for (int l = 0; l < n; l++) {
            const int p = (p0 - 1 - l) & 15;
            mpeg_v8 sum[2][4];
            for (int c = 0; c < channels; c++) {
                const float* r = rows[c][l];
                rows[c][l][32] = 0.0f;
                float* v = st->synth[c][p];
                float* mirror = st->synth[c][p + 16];
                for (int q = 0; q < 2; q++) {
                    const mpeg_v8 low = mpeg_load8(r + 16 + 8 * q), high = -mpeg_load8(r + 8 * q);
                    mpeg_store8(v + 8 * q, low);
                    mpeg_store8(mirror + 8 * q, low);
                    mpeg_store8(v + 48 + 8 * q, high);
                    mpeg_store8(mirror + 48 + 8 * q, high);
                }
                for (int q = 0; q < 4; q++) {
                    const mpeg_v8 t = mpeg_load8(r + 25 - 8 * q);
                    const mpeg_v8 m = -__builtin_shufflevector(t, t, 7, 6, 5, 4, 3, 2, 1, 0);
                    mpeg_store8(v + 16 + 8 * q, m);
                    mpeg_store8(mirror + 16 + 8 * q, m);
                }
                mpeg_v8 s0{}, s1{}, s2{}, s3{};
                const float* history = v;
#pragma GCC unroll 16
                for (int i = 0; i < 16; i++) {
                    const float* h = history + 64 * i + (i & 1) * 32;
                    const float* w = g_window + 32 * i;
                    s0 += mpeg_load8(h) * mpeg_load8(w);
                    s1 += mpeg_load8(h + 8) * mpeg_load8(w + 8);
                    s2 += mpeg_load8(h + 16) * mpeg_load8(w + 16);
                    s3 += mpeg_load8(h + 24) * mpeg_load8(w + 24);
                }
                sum[c][0] = s0;
                sum[c][1] = s1;
                sum[c][2] = s2;
                sum[c][3] = s3;
            }
            unsigned char* out = static_cast<unsigned char*>(pcm) + (first + l) * 32 * channels * sample_bytes;
            if (d->output_float) {
                float* o = reinterpret_cast<float*>(out);
                for (int k = 0; k < 4; k++) {
                    const __m256 left = sum[0][k];
                    if (channels == 1) {
                        _mm256_storeu_ps(o + 8 * k, left);
                        continue;
                    }
                    const __m256 right = sum[1][k];
                    const __m256 lo = _mm256_unpacklo_ps(left, right), hi = _mm256_unpackhi_ps(left, right);
                    _mm256_storeu_ps(o + 16 * k, _mm256_permute2f128_ps(lo, hi, 0x20));
                    _mm256_storeu_ps(o + 16 * k + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
                }
                continue;
            }
            // clip16 of the sample times 32767: saturate, then cut toward zero.
            __m256i whole[2][4];
            for (int c = 0; c < channels; c++)
                for (int k = 0; k < 4; k++) {
                    __m256 v = _mm256_mul_ps(sum[c][k], _mm256_set1_ps(32767.0f));
                    v = _mm256_min_ps(_mm256_set1_ps(32767.0f), v);
                    v = _mm256_max_ps(_mm256_set1_ps(-32768.0f), v);
                    whole[c][k] = _mm256_cvttps_epi32(v);
                }
            __m256i* o = reinterpret_cast<__m256i*>(out);
            if (channels == 1) {
                for (int k = 0; k < 2; k++)
                    _mm256_storeu_si256(o + k, _mm256_permute4x64_epi64(
                                                   _mm256_packs_epi32(whole[0][2 * k], whole[0][2 * k + 1]), 0xD8));
            } else {
                for (int k = 0; k < 4; k++)
                    _mm256_storeu_si256(o + k, _mm256_packs_epi32(_mm256_unpacklo_epi32(whole[0][k], whole[1][k]),
                                                                  _mm256_unpackhi_epi32(whole[0][k], whole[1][k])));
            }
        }
    }
}
#endif

}  // namespace

void mpeg_synth_slots(MPEG_DECODER* d, void* pcm, const float* bands, int channels, int channel_stride, int slot_stride,
                      int slots) {
#if SND_HAVE_WIDE_KERNELS
    if (snd_cpu_wide()) {
        synth_slots_wide(d, pcm, bands, channels, channel_stride, slot_stride, slots);
        return;
    }
#endif
    MPEG_STATE* st = d->state;
    const int sample_bytes = d->output_float ? 4 : 2;
    for (int first = 0; first < slots; first += 4) {
        const int n = slots - first < 4 ? slots - first : 4;
        const int p0 = st->synth_position;
        st->synth_position = (p0 - n) & 15;
        if (!pcm) continue;
        for (int c = 0; c < channels; c++) {
            // Up to four slots side by side through the matrixing.
            const float* lane[4];
            for (int l = 0; l < 4; l++)
                lane[l] = l < n ? bands + c * channel_stride + (first + l) * slot_stride : kZeroBands;
            mpeg_v4 x[32], a[32];
            for (int q = 0; q < 8; q++) {
                for (int l = 0; l < 4; l++) x[4 * q + l] = mpeg_load4(lane[l] + 4 * q);
                mpeg_transpose4(x + 4 * q);
            }
            FastDct<32, mpeg_v4>::run(x, a);
            // Back to one row of 32 values per slot, each with a zero behind.
            alignas(16) float rows[4][36];
            for (int q = 0; q < 8; q++) {
                mpeg_transpose4(a + 4 * q);
                for (int l = 0; l < 4; l++) mpeg_store4(rows[l] + 4 * q, a[4 * q + l]);
            }
            // In order: each slot's window reads the slots written before it.
            for (int l = 0; l < n; l++) {
                rows[l][32] = 0.0f;
                unsigned char* out = static_cast<unsigned char*>(pcm) + (first + l) * 32 * channels * sample_bytes;
                synth_one(d, c, (p0 - 1 - l) & 15, rows[l], out, channels);
            }
        }
    }
}

int mpeg_decode_frame(MPEG_DECODER* d, const unsigned char* frame, void* pcm, int* bytes) {
    if (!d->pending_body && !mpeg_decode_header(d, frame, nullptr, nullptr, nullptr)) return 0;
    const int body = d->pending_body;
    int ok = 0;
    if (MPEG_STATE* st = d->state) {
        // A private copy with zeros behind it: no read past a short body
        // leaves the record.
        // Only what an earlier, longer body left behind needs clearing.
        std::memcpy(st->body, frame + 4, static_cast<size_t>(body));
        if (st->body_written > body) std::memset(st->body + body, 0, static_cast<size_t>(st->body_written - body));
        st->body_written = body;
        MpegBits bits{st->body, d->frame.error_protection ? 16u : 0u};
        ok = d->frame.layer == 2 ? mpeg_decode_layer2(d, &bits, pcm, bytes) : mpeg_decode_layer3(d, &bits, pcm, bytes);
    } else {
        snd_error_set(SND_ERR_MEMORY);
    }
    d->previous_body = body;
    d->pending_body = 0;
    return ok;
}

void mpeg_reset(MPEG_DECODER* d) {
    if (!d) return;
    d->pending_body = 0;  // a header read before the jump does not describe the next bytes
    d->previous_body = -1;
    if (MPEG_STATE* st = d->state) {
        std::memset(st->synth, 0, sizeof(st->synth));
        std::memset(st->main_data, 0, sizeof(st->main_data));
        std::memset(st->overlap, 0, sizeof(st->overlap));
        std::memset(st->spectrum, 0, sizeof(st->spectrum));
        std::memset(st->time_slots, 0, sizeof(st->time_slots));
    }
}
