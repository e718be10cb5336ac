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
#include "system/system_thread.h"

namespace {


// The part of a channel that a walk moves.
struct Walk {
    int64_t pos;       // 32.32 frames
    int64_t step;      // 32.32 frames per output frame (positive)
    int direction;     // SND_FORWARDS or SND_BACKWARDS
    int64_t length;    // in 32.32
    int64_t loop_start, loop_end, loop_length;
    unsigned int loop; // SND_LOOP_OFF, SND_LOOP_NORMAL or SND_LOOP_BIDI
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

template <bool Interp, int OutChannels>
PieceFn choose_piece(bool sixteen, bool stereo) {
    if (sixteen)
        return stereo ? piece<int16_t, true, Interp, OutChannels> : piece<int16_t, false, Interp, OutChannels>;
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
                const uint64_t need = (static_cast<uint64_t>(dist) + static_cast<uint64_t>(w->step) - 1) /
                                      static_cast<uint64_t>(w->step);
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

// A one-shot reached its end: the channel plays nothing more.
void channel_ended(SND_CHANNEL* ch) {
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

static inline int16_t clip16(int32_t v) {
    return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}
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
    {"SND_MIXER_QUALITY_AUTODETECT", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, {0},
     0, nullptr},
    {"SND_MIXER_QUALITY_FPU", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, {0}, 0, nullptr},
    {"SND_MIXER_QUALITY_MMXP5", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, {0},
     0, nullptr},
    {"SND_MIXER_QUALITY_MMXP6", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, {0},
     0, nullptr},
    {"SND_MIXER_MONO", row_nothing, row_nothing, clear_mono, mix_row<1, false>, clip_mono, 32, 1, 0, nullptr,
     nullptr, {0}, 4, nullptr},
    {"SND_MIXER_QUALITY_MONO", row_nothing, row_nothing, clear_mono, mix_row<1, true>, clip_mono, 32, 1, 1, nullptr,
     nullptr, {0}, 4, nullptr},
    {"SND_MIXER_C", row_nothing, row_nothing, clear_stereo, mix_row<2, false>, clip_stereo, 32, 2, 0, nullptr,
     nullptr, {0}, 5, nullptr},
    {"SND_MIXER_QUALITY_C", row_nothing, row_nothing, clear_stereo, mix_row<2, true>, clip_stereo, 32, 2, 1,
     nullptr, nullptr, {0}, 5, nullptr},
    {"SND_MIXER_QUALITY_C_CUBIC", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, {0},
     0, nullptr},
    {"SND_MIXER_QUALITY_C_SPLINE", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, {0},
     0, nullptr},
};

SND_MIXER* snd_mixer_row(int type) { return type >= 0 && type < 14 ? &s_rows[type] : nullptr; }

void snd_software_mix_list(SND_LINK* channels, void* buffer, int frames) {
    SND_MIXER* row = snd_state->mixer;
    if (!row || !row->mix) return;
    snd_crit_enter(row->region);
    if (!snd_list_empty(channels)) row->mix(buffer, channels, frames, 0);
    snd_crit_leave(row->region);
}
