// The software mixer's inner loops: integer mixing of a channel list into
// 32-bit accumulators with 32.32 fixed-point stepping.
//
// A channel is mixed in pieces. Each piece runs up to the next loop boundary,
// found with one 64-bit division, so the per-frame work is a 64-bit add, the
// sample read (with linear interpolation in the quality rows) and one or two
// multiply-adds. At a boundary the loop mode decides: a normal loop wraps, a
// bidirectional loop reflects at both ends, a one-shot ends and frees its
// channel. Positions are signed 32.32 values so that backward play can step
// below the loop start before it is reflected or wrapped.
#include <cstring>

#include "core/snd_channel.h"
#include "core/snd_sample.h"
#include "core/snd_software.h"
#include "core/snd_state.h"
#include "system/system_cpu.h"
#include "system/system_thread.h"

#if SND_HAVE_WIDE_KERNELS
#include <immintrin.h>
#endif

namespace {

// The part of a channel that a walk moves.
struct Walk {
    int64_t pos;     // 32.32 frames
    int64_t step;    // 32.32 frames per output frame (positive)
    int direction;   // SND_FORWARDS or SND_BACKWARDS
    int64_t length;  // in 32.32
    int64_t loop_start, loop_end, loop_length;
    unsigned int loop;  // SND_LOOP_OFF, SND_LOOP_NORMAL or SND_LOOP_BIDI
};

// One piece of output: `n` frames from `pos`, stepping by `step` (negative
// backwards), adding into `out`.
typedef void (*PieceFn)(int32_t* out, int n, int64_t pos, int64_t step, const void* data, int left, int right,
                        int mean);

// Linear interpolation with the top 15 bits of the fraction.
template <bool Interp>
inline int lerp(int a, int b, int64_t pos) {
    if (!Interp) return a;
    const int f = static_cast<int>(static_cast<uint32_t>(pos) >> 17);
    return (a * (32768 - f) + b * f) >> 15;
}

// S is int8_t or int16_t; 16-bit products lose 8 bits so that both widths
// land on the 16-bit output scale.
template <typename S, bool Stereo, bool Interp, int OutChannels>
void piece(int32_t* out, int n, int64_t pos, int64_t step, const void* data, int left, int right, int mean) {
    const S* s = static_cast<const S*>(data);
    constexpr int shift = sizeof(S) == 2 ? 8 : 0;
    for (int k = 0; k < n; k++) {
        const int64_t i = pos >> 32;
        if (!Stereo) {
            const int v = lerp<Interp>(s[i], Interp ? s[i + 1] : 0, pos);
            if (OutChannels == 2) {
                out[0] += (v * left) >> shift;
                out[1] += (v * right) >> shift;
            } else {
                out[0] += (v * mean) >> shift;
            }
        } else {
            const int vl = lerp<Interp>(s[2 * i], Interp ? s[2 * i + 2] : 0, pos);
            const int vr = lerp<Interp>(s[2 * i + 1], Interp ? s[2 * i + 3] : 0, pos);
            if (OutChannels == 2) {
                out[0] += (vl * left) >> shift;
                out[1] += (vr * right) >> shift;
            } else {
                out[0] += (((vl + vr) >> 1) * mean) >> shift;
            }
        }
        out += OutChannels;
        pos += step;
    }
}

#if SND_HAVE_WIDE_KERNELS
// The 4 bytes at frame `i` of a sound whose frames are `bytes` long.
inline int word_at(const unsigned char* s, int64_t i, int bytes) {
    int w;
    std::memcpy(&w, s + i * bytes, sizeof(w));
    return w;
}

// The same piece into stereo accumulators, eight frames at a time with the
// 256-bit vector unit; the frames that do not fill a group of eight go
// through `piece`. Every step is the integer arithmetic of `piece`, so the
// sums are the same to the last bit.
//
// A frame's sample values come in one 4-byte read at the frame: a 16-bit mono
// frame and the one behind it, or an 8-bit stereo frame and the one behind
// it; 16-bit stereo reads again one frame on; 8-bit mono reads 2 bytes past
// the frame behind it, which the slack behind every sound's data covers.
// (Plain reads beat the vector unit's gathers, which are slow on some
// processors.) The interpolation a (32768 - f) + b f is one multiply-add of
// the pair (a, b) by (32767 - f, f), plus a.
template <typename S, bool Stereo, bool Interp>
SND_WIDE_TARGET void piece_wide(int32_t* out, int n, int64_t pos, int64_t step, const void* data, int left, int right,
                                int mean) {
    const int groups = n / 8;
    if (groups > 0) {
        constexpr int shift = sizeof(S) == 2 ? 8 : 0;
        constexpr int frame_bytes = static_cast<int>(sizeof(S)) * (Stereo ? 2 : 1);
        const unsigned char* s = static_cast<const unsigned char*>(data);
        // Frames 0, 1, 4, 5 and 2, 3, 6, 7 of a group: one shuffle of the two
        // then puts their fractions (low halves) in frame order.
        __m256i p0 = _mm256_set_epi64x(pos + 5 * step, pos + 4 * step, pos + step, pos);
        __m256i p1 = _mm256_set_epi64x(pos + 7 * step, pos + 6 * step, pos + 3 * step, pos + 2 * step);
        const __m256i advance = _mm256_set1_epi64x(8 * step);
        const __m256i gain_l = _mm256_set1_epi32(left), gain_r = _mm256_set1_epi32(right);
        const __m256i one = _mm256_set1_epi32(32767);
        int64_t p = pos;
        for (int g = 0; g < groups; g++) {
            int64_t at[8];
            for (int k = 0; k < 8; k++) {
                at[k] = p >> 32;
                p += step;
            }
            const __m256i w = _mm256_set_epi32(word_at(s, at[7], frame_bytes), word_at(s, at[6], frame_bytes),
                                               word_at(s, at[5], frame_bytes), word_at(s, at[4], frame_bytes),
                                               word_at(s, at[3], frame_bytes), word_at(s, at[2], frame_bytes),
                                               word_at(s, at[1], frame_bytes), word_at(s, at[0], frame_bytes));
            // The frame's values (a) and, interpolating, the next frame's (b)
            // as 16-bit pairs (a, b).
            __m256i al, ar = _mm256_setzero_si256(), pl, pr = _mm256_setzero_si256();
            if (sizeof(S) == 2 && !Stereo) {
                al = _mm256_srai_epi32(_mm256_slli_epi32(w, 16), 16);
                pl = w;
            } else if (sizeof(S) == 1 && !Stereo) {
                al = _mm256_srai_epi32(_mm256_slli_epi32(w, 24), 24);
                pl = _mm256_blend_epi16(al, _mm256_slli_epi32(_mm256_srai_epi32(_mm256_slli_epi32(w, 16), 24), 16),
                                        0xAA);
            } else if (sizeof(S) == 2) {
                al = _mm256_srai_epi32(_mm256_slli_epi32(w, 16), 16);
                ar = _mm256_srai_epi32(w, 16);
                if (Interp) {
                    const unsigned char* t = s + 4;
                    const __m256i next = _mm256_set_epi32(
                        word_at(t, at[7], 4), word_at(t, at[6], 4), word_at(t, at[5], 4), word_at(t, at[4], 4),
                        word_at(t, at[3], 4), word_at(t, at[2], 4), word_at(t, at[1], 4), word_at(t, at[0], 4));
                    pl = _mm256_blend_epi16(w, _mm256_slli_epi32(next, 16), 0xAA);
                    pr = _mm256_blend_epi16(_mm256_srli_epi32(w, 16), next, 0xAA);
                } else {
                    pl = pr = w;
                }
            } else {
                al = _mm256_srai_epi32(_mm256_slli_epi32(w, 24), 24);
                ar = _mm256_srai_epi32(_mm256_slli_epi32(w, 16), 24);
                const __m256i bl = _mm256_srai_epi32(_mm256_slli_epi32(w, 8), 24);
                const __m256i br = _mm256_srai_epi32(w, 24);
                pl = _mm256_blend_epi16(al, _mm256_slli_epi32(bl, 16), 0xAA);
                pr = _mm256_blend_epi16(ar, _mm256_slli_epi32(br, 16), 0xAA);
            }
            __m256i vl, vr;
            if (Interp) {
                const __m256 h0 = _mm256_castsi256_ps(p0), h1 = _mm256_castsi256_ps(p1);
                const __m256i low = _mm256_castps_si256(_mm256_shuffle_ps(h0, h1, _MM_SHUFFLE(2, 0, 2, 0)));
                const __m256i f = _mm256_srli_epi32(low, 17);
                const __m256i weights = _mm256_or_si256(_mm256_sub_epi32(one, f), _mm256_slli_epi32(f, 16));
                vl = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(pl, weights), al), 15);
                vr = Stereo ? _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(pr, weights), ar), 15) : vl;
                p0 = _mm256_add_epi64(p0, advance);
                p1 = _mm256_add_epi64(p1, advance);
            } else {
                vl = al;
                vr = Stereo ? ar : al;
            }
            const __m256i l = _mm256_srai_epi32(_mm256_mullo_epi32(vl, gain_l), shift);
            const __m256i r = _mm256_srai_epi32(_mm256_mullo_epi32(vr, gain_r), shift);
            const __m256i lo = _mm256_unpacklo_epi32(l, r), hi = _mm256_unpackhi_epi32(l, r);
            __m256i* o = reinterpret_cast<__m256i*>(out);
            _mm256_storeu_si256(o, _mm256_add_epi32(_mm256_loadu_si256(o), _mm256_permute2x128_si256(lo, hi, 0x20)));
            _mm256_storeu_si256(o + 1,
                                _mm256_add_epi32(_mm256_loadu_si256(o + 1), _mm256_permute2x128_si256(lo, hi, 0x31)));
            out += 16;
        }
    }
    const int done = groups * 8;
    if (done < n) piece<S, Stereo, Interp, 2>(out, n - done, pos + step * done, step, data, left, right, mean);
}
#endif

template <bool Interp, int OutChannels>
PieceFn choose_piece(bool sixteen, bool stereo) {
#if SND_HAVE_WIDE_KERNELS
    if (OutChannels == 2 && snd_cpu_wide()) {
        if (sixteen) return stereo ? piece_wide<int16_t, true, Interp> : piece_wide<int16_t, false, Interp>;
        return stereo ? piece_wide<int8_t, true, Interp> : piece_wide<int8_t, false, Interp>;
    }
#endif
    if (sixteen) return stereo ? piece<int16_t, true, Interp, OutChannels> : piece<int16_t, false, Interp, OutChannels>;
    return stereo ? piece<int8_t, true, Interp, OutChannels> : piece<int8_t, false, Interp, OutChannels>;
}

template <bool Interp, int OutChannels>
PieceFn piece_for(unsigned int sample_mode) {
    return choose_piece<Interp, OutChannels>((sample_mode & SND_16BITS) != 0, (sample_mode & SND_STEREO) != 0);
}

// Sets up a walk from a channel; false when there is nothing to play.
bool walk_begin(const SND_CHANNEL* ch, const SND_SAMPLE* s, Walk* w) {
    if (!s || !ch->data || s->length == 0) return false;
    w->length = static_cast<int64_t>(s->length) << 32;
    int64_t start = s->loop_start, end = static_cast<int64_t>(s->loop_start) + s->loop_length;
    if (end > static_cast<int64_t>(s->length)) end = s->length;
    if (start > end) start = end;
    w->loop_start = start << 32;
    w->loop_end = end << 32;
    w->loop_length = w->loop_end - w->loop_start;
    const unsigned int mode = ch->mode.load(std::memory_order_relaxed);
    w->loop = (mode & SND_LOOP_NORMAL) ? SND_LOOP_NORMAL : (mode & SND_LOOP_BIDI) ? SND_LOOP_BIDI : SND_LOOP_OFF;
    // A loop without frames cannot be played around: it plays once.
    if (w->loop_length <= 0) w->loop = SND_LOOP_OFF;
    w->pos = (static_cast<int64_t>(ch->position) << 32) | ch->position_fraction;
    if (ch->position >= s->length) w->pos = 0;
    w->step = (static_cast<int64_t>(ch->speed) << 32) | ch->speed_fraction;
    w->direction = ch->direction == SND_BACKWARDS ? SND_BACKWARDS : SND_FORWARDS;
    return true;
}

// Applies the loop mode at a boundary that the walk has reached or passed;
// false when a one-shot has ended.
bool walk_boundary(Walk* w) {
    if (w->loop == SND_LOOP_OFF) return false;
    const int64_t L = w->loop_length;
    if (w->loop == SND_LOOP_NORMAL) {
        if (w->direction == SND_FORWARDS)
            w->pos = w->loop_start + (w->pos - w->loop_end) % L;
        else
            w->pos = w->loop_end - (w->loop_start - w->pos) % L;
        return true;
    }
    // Bidirectional: reflect about the end reached, as often as the step
    // overshoots (one period is twice the loop).
    if (w->direction == SND_FORWARDS) {
        const int64_t o = (w->pos - w->loop_end) % (2 * L);
        if (o <= L) {
            w->pos = w->loop_end - o;
            w->direction = SND_BACKWARDS;
        } else {
            w->pos = w->loop_start + (o - L);
        }
    } else {
        const int64_t u = (w->loop_start - w->pos) % (2 * L);
        if (u <= L) {
            w->pos = w->loop_start + u;
            w->direction = SND_FORWARDS;
        } else {
            w->pos = w->loop_end - (u - L);
        }
    }
    return true;
}

// Walks `frames` output frames, handing each piece to `body(n, pos, signed
// step)` (positions are those of the piece's frames). False when a one-shot
// ended inside the walk.
template <class Body>
bool walk(Walk* w, int frames, Body&& body) {
    int done = 0;
    while (done < frames) {
        const int remain = frames - done;
        const bool forwards = w->direction == SND_FORWARDS;
        int64_t boundary;
        if (w->loop == SND_LOOP_OFF)
            boundary = forwards ? w->length : 0;
        else if (forwards)
            boundary = w->pos >= w->loop_end ? w->length : w->loop_end;
        else
            boundary = w->loop_start;
        int n;
        bool hit;
        if (w->step <= 256) {
            // Too slow to reach anything in a block.
            n = remain;
            hit = false;
        } else {
            const int64_t dist = forwards ? boundary - w->pos : w->pos - boundary;
            if (dist <= 0) {
                n = 0;
                hit = true;
            } else {
                const uint64_t need =
                    (static_cast<uint64_t>(dist) + static_cast<uint64_t>(w->step) - 1) / static_cast<uint64_t>(w->step);
                hit = need <= static_cast<uint64_t>(remain);
                n = hit ? static_cast<int>(need) : remain;
            }
        }
        const int64_t step = forwards ? w->step : -w->step;
        if (n > 0) {
            body(done, n, w->pos, step);
            w->pos += step * n;
            done += n;
        }
        // After a wrap or a reflection the position lies inside the loop, so
        // the next piece moves on (a reflection onto the far end turns at
        // most once more without a frame).
        if (hit && !walk_boundary(w)) return false;
    }
    return true;
}

void walk_store(SND_CHANNEL* ch, const Walk& w) {
    ch->position = static_cast<unsigned int>(w.pos >> 32);
    ch->position_fraction = static_cast<unsigned int>(w.pos);
    ch->direction = w.direction;
}

// A one-shot reached its end: the channel plays nothing more. (Mixed under
// the mixer's region.) A multichannel sound whose head ended lets its chain
// go: its handle must not walk into a sub-channel that a later sound or a
// song takes.
void channel_ended(SND_CHANNEL* ch) {
    if (!ch->is_subchannel.load() && ch->next_subchannel.load()) snd_channel_unlink_chain(ch);
    ch->current_sample.store(nullptr);
    ch->priority.store(0);
    ch->position = 0;
    ch->position_fraction = 0;
}

bool mixable(const SND_CHANNEL* ch) {
    return !(ch->flags.load(std::memory_order_relaxed) & (SND_CHANNEL_PAUSED | SND_CHANNEL_SETTING_UP));
}

// Mixes one channel into `out` (OutChannels accumulators per frame).
template <int OutChannels, bool Interp>
void mix_channel(SND_CHANNEL* ch, int32_t* out, int frames) {
    SND_SAMPLE* s = ch->current_sample.load();
    if (!s || !mixable(ch)) return;
    Walk w;
    if (!walk_begin(ch, s, &w)) return;
    const int left = ch->left_volume, right = ch->right_volume, mean = ch->mean_volume;
    // A silent channel only moves on.
    const bool silent = OutChannels == 2 ? left + right == 0 : mean == 0;
    const PieceFn fn = piece_for<Interp, OutChannels>(s->mode);
    const void* data = ch->data;
    const bool more = walk(&w, frames, [&](int at, int n, int64_t pos, int64_t step) {
        if (!silent) fn(out + at * OutChannels, n, pos, step, data, left, right, mean);
    });
    if (more)
        walk_store(ch, w);
    else
        channel_ended(ch);
}

template <int OutChannels, bool Interp>
void mix_row(void* buffer, SND_LINK* channels, int frames, int) {
    int32_t* out = static_cast<int32_t*>(buffer);
    for (SND_LINK* l = channels->next; l && l != channels; l = l->next)
        mix_channel<OutChannels, Interp>(static_cast<SND_CHANNEL*>(l->data), out, frames);
}

// The peak of |value x gain| over a piece, per side (16-bit products >> 8).
template <typename S, bool Stereo, bool Interp>
void peak_piece(int n, int64_t pos, int64_t step, const void* data, int left, int right, unsigned int* pl,
                unsigned int* pr) {
    const S* s = static_cast<const S*>(data);
    constexpr int shift = sizeof(S) == 2 ? 8 : 0;
    for (int k = 0; k < n; k++) {
        const int64_t i = pos >> 32;
        int vl, vr;
        if (Stereo) {
            vl = lerp<Interp>(s[2 * i], Interp ? s[2 * i + 2] : 0, pos);
            vr = lerp<Interp>(s[2 * i + 1], Interp ? s[2 * i + 3] : 0, pos);
        } else {
            vl = vr = lerp<Interp>(s[i], Interp ? s[i + 1] : 0, pos);
        }
        int a = (vl * left) >> shift, b = (vr * right) >> shift;
        unsigned int ua = static_cast<unsigned int>(a < 0 ? -a : a);
        unsigned int ub = static_cast<unsigned int>(b < 0 ? -b : b);
        if (ua > *pl) *pl = ua;
        if (ub > *pr) *pr = ub;
        pos += step;
    }
}

typedef void (*PeakFn)(int, int64_t, int64_t, const void*, int, int, unsigned int*, unsigned int*);

template <bool Interp>
PeakFn choose_peak(bool sixteen, bool stereo) {
    if (sixteen) return stereo ? peak_piece<int16_t, true, Interp> : peak_piece<int16_t, false, Interp>;
    return stereo ? peak_piece<int8_t, true, Interp> : peak_piece<int8_t, false, Interp>;
}

}  // namespace

void snd_software_peaks(SND_CHANNEL* ch, int frames, unsigned int* left, unsigned int* right) {
    unsigned int pl = 0, pr = 0;
    SND_SAMPLE* s = ch->current_sample.load();
    Walk w;
    const SND_MIXER* row = snd_state->mixer;
    if (s && row && mixable(ch) && walk_begin(ch, s, &w) && ch->left_volume + ch->right_volume > 0) {
        const bool sixteen = (s->mode & SND_16BITS) != 0, stereo = (s->mode & SND_STEREO) != 0;
        const PeakFn fn = row->interpolate ? choose_peak<true>(sixteen, stereo) : choose_peak<false>(sixteen, stereo);
        const void* data = ch->data;
        const int gl = ch->left_volume, gr = ch->right_volume;
        walk(&w, frames, [&](int, int n, int64_t pos, int64_t step) { fn(n, pos, step, data, gl, gr, &pl, &pr); });
    }
    // Doubled onto a 0-65535 scale.
    pl *= 2;
    pr *= 2;
    *left = pl > 65535 ? 65535 : pl;
    *right = pr > 65535 ? 65535 : pr;
}

// ---- the rows' other work -------------------------------------------------------------------------

static void clear_mono(void* buffer, int frames) {
    std::memset(buffer, 0, static_cast<size_t>(frames) * sizeof(int32_t));
}
static void clear_stereo(void* buffer, int frames) {
    std::memset(buffer, 0, static_cast<size_t>(frames) * 2 * sizeof(int32_t));
}

static inline int16_t clip16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
static void clip_mono(int16_t* dst, const int32_t* src, int frames) {
    for (int i = 0; i < frames; i++) dst[i] = clip16(src[i]);
}
static void clip_stereo(int16_t* dst, const int32_t* src, int frames) {
    for (int i = 0; i < 2 * frames; i++) dst[i] = clip16(src[i]);
}
static int row_nothing(void) { return 1; }

// The mixer table: rows 8 to 11 are usable; 0 and 4 become 10 and 11.
static SND_MIXER s_rows[14] = {
    {"SND_MIXER_AUTODETECT", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, {0}, 0, nullptr},
    {"SND_MIXER_BLENDMODE", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, {0}, 0, nullptr},
    {"SND_MIXER_MMXP5", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, {0}, 0, nullptr},
    {"SND_MIXER_MMXP6", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, {0}, 0, nullptr},
    {"SND_MIXER_QUALITY_AUTODETECT",
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     0,
     0,
     0,
     nullptr,
     nullptr,
     {0},
     0,
     nullptr},
    {"SND_MIXER_QUALITY_FPU", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, {0}, 0, nullptr},
    {"SND_MIXER_QUALITY_MMXP5",
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     0,
     0,
     0,
     nullptr,
     nullptr,
     {0},
     0,
     nullptr},
    {"SND_MIXER_QUALITY_MMXP6",
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     0,
     0,
     0,
     nullptr,
     nullptr,
     {0},
     0,
     nullptr},
    {"SND_MIXER_MONO",
     row_nothing,
     row_nothing,
     clear_mono,
     mix_row<1, false>,
     clip_mono,
     32,
     1,
     0,
     nullptr,
     nullptr,
     {0},
     4,
     nullptr},
    {"SND_MIXER_QUALITY_MONO",
     row_nothing,
     row_nothing,
     clear_mono,
     mix_row<1, true>,
     clip_mono,
     32,
     1,
     1,
     nullptr,
     nullptr,
     {0},
     4,
     nullptr},
    {"SND_MIXER_C",
     row_nothing,
     row_nothing,
     clear_stereo,
     mix_row<2, false>,
     clip_stereo,
     32,
     2,
     0,
     nullptr,
     nullptr,
     {0},
     5,
     nullptr},
    {"SND_MIXER_QUALITY_C",
     row_nothing,
     row_nothing,
     clear_stereo,
     mix_row<2, true>,
     clip_stereo,
     32,
     2,
     1,
     nullptr,
     nullptr,
     {0},
     5,
     nullptr},
    {"SND_MIXER_QUALITY_C_CUBIC",
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     0,
     0,
     0,
     nullptr,
     nullptr,
     {0},
     0,
     nullptr},
    {"SND_MIXER_QUALITY_C_SPLINE",
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     0,
     0,
     0,
     nullptr,
     nullptr,
     {0},
     0,
     nullptr},
};

SND_MIXER* snd_mixer_row(int type) { return type >= 0 && type < 14 ? &s_rows[type] : nullptr; }

void snd_software_mix_list(SND_LINK* channels, void* buffer, int frames) {
    SND_MIXER* row = snd_state->mixer;
    if (!row || !row->mix) return;
    snd_crit_enter(row->region);
    if (!snd_list_empty(channels)) row->mix(buffer, channels, frames, 0);
    snd_crit_leave(row->region);
}
