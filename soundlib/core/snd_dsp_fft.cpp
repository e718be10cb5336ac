// The spectrum unit: keeps the output of the last blocks in a ring and, per
// block, turns 1024 values of it into 512 magnitudes with a radix-2 FFT.
#include <cmath>
#include <new>
#include <utility>

#include "core/snd_software.h"
#include "core/snd_state.h"
#include "system/system_memory.h"

// Provides a DSP unit that copies the mixed output into a ring, runs a 1024-point FFT over part of
// it and leaves 512 magnitudes for callers to read. snd_fft_create builds the ring and the sine
// tables first and links the unit last; from then on the chain calls spectrum_callback while the
// unit is active. The unit's parameter and s_spectrum point at the same object, which snd_fft_free
// releases after unlinking the unit.
static const char kSndSource[] = "snd_dsp_fft";

namespace {

constexpr int kPoints = 1024;
constexpr int kBins = 512;
// Must be the base-2 logarithm of kPoints: 2 to the 10th is 1024.
constexpr int kStages = 10;
constexpr double kTwoPi = 6.283185307179586476925286766559;

struct Spectrum {
    float* ring;  // buffer length values, one per output frame
    int ring_length;
    int block_length;
    // The ring block to be written next, counted here separately from the mixer's own block index.
    int block_index;
    float magnitude[kBins];
    float cosine[kPoints], sine[kPoints];
    float re[kPoints], im[kPoints];
};

Spectrum* s_spectrum = nullptr;

// Transforms re and im in place, so the input is lost.
void fft(Spectrum* sp) {
    float* re = sp->re;
    float* im = sp->im;
    // Bit-reversed order, then ten stages of butterflies.
    for (int i = 0, j = 0; i < kPoints; i++) {
        // Swapping just when i < j exchanges a pair once: 1 and 512 swap at i = 1 and are left
        // alone at i = 512.
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
        // Adds one to j with the carry running from the top bit down, so j goes 0, 512, 256, 768
        // while i goes 0, 1, 2, 3.
        int bit = kPoints >> 1;
        while (j & bit) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
    for (int stage = 1; stage <= kStages; stage++) {
        // Stage 1 joins single values (span 2, table step 512); stage 10 joins two halves of 512
        // (span 1024, table step 1).
        const int span = 1 << stage, half = span >> 1, stride = kPoints / span;
        for (int start = 0; start < kPoints; start += span) {
            for (int k = 0; k < half; k++) {
                const float wr = sp->cosine[k * stride], wi = -sp->sine[k * stride];
                const int a = start + k, b = a + half;
                const float tr = re[b] * wr - im[b] * wi;
                const float ti = re[b] * wi + im[b] * wr;
                // b is written before a because both results need the old value of a.
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
        }
    }
}

void* spectrum_callback(void*, void* current, int length, void* param) {
    Spectrum* sp = static_cast<Spectrum*>(param);
    const SND_STATE* st = snd_state;
    const SND_MIXER* row = st->mixer;
    if (!sp || !row || sp->ring_length <= 0) return current;
    const int blocks = sp->ring_length / sp->block_length > 0 ? sp->ring_length / sp->block_length : 1;
    const int32_t* acc = static_cast<const int32_t*>(current);
    const int at = sp->block_index * sp->block_length;
    // Cuts the block at the end of the ring, so a longer one can't write past it.
    const int n = length < sp->ring_length - at ? length : sp->ring_length - at;
    if (row->spectrum_kind == 4) {
        for (int i = 0; i < n; i++) sp->ring[at + i] = static_cast<float>(acc[i]);
    } else if (row->spectrum_kind == 5) {
        for (int i = 0; i < n; i++)
            sp->ring[at + i] = (static_cast<float>(acc[2 * i]) + static_cast<float>(acc[2 * i + 1])) * 0.5f;
    }
    // The block being heard is the one after the current one, unless the
    // caller asked for the block just mixed.
    const int from_block =
        (st->init_flags & SND_INIT_SPECTRUM_CURRENT) ? sp->block_index : (sp->block_index + 1) % blocks;
    int from = from_block * sp->block_length;
    for (int i = 0; i < kPoints; i++) {
        // The window wraps round the ring and may cover several blocks: with blocks of 512,
        // starting at block 1 takes blocks 1 and 2. The factor cancels the gain of 1024 that the
        // transform adds.
        sp->re[i] = sp->ring[(from + i) % sp->ring_length] * (1.0f / kPoints);
        sp->im[i] = 0.0f;
    }
    fft(sp);
    for (int b = 0; b < kBins; b++) {
        // A tone of amplitude 8000 lying exactly on a bin comes out as 4000 after the scaling and
        // so reads 1.0; louder ones are capped there.
        const float m = std::sqrt(sp->re[b] * sp->re[b] + sp->im[b] * sp->im[b]) / 4000.0f;
        sp->magnitude[b] = m < 1.0f ? m : 1.0f;
    }
    sp->block_index = (sp->block_index + 1) % blocks;
    return current;
}

}  // namespace

SND_DSPUNIT* snd_fft_create(void) {
    SND_STATE* st = snd_state;
    if (st->dsp_fft) return st->dsp_fft;
    // The ring and the block arithmetic are sized from these lengths, so they must be set before
    // the unit is made.
    if (st->buffer_length <= 0 || st->block_length <= 0) {
        snd_error_set(SND_ERR_UNINITIALIZED);
        return nullptr;
    }
    void* mem = SND_MEM_CALLOC(static_cast<int>(sizeof(Spectrum)));
    if (!mem) {
        snd_error_set(SND_ERR_MEMORY);
        return nullptr;
    }
    Spectrum* sp = new (mem) Spectrum();
    sp->ring_length = st->buffer_length;
    sp->block_length = st->block_length;
    sp->ring = static_cast<float*>(SND_MEM_CALLOC(sp->ring_length * static_cast<int>(sizeof(float))));
    if (!sp->ring) {
        SND_MEM_FREE(sp);
        snd_error_set(SND_ERR_MEMORY);
        return nullptr;
    }
    for (int i = 0; i < kPoints; i++) {
        const double angle = i * kTwoPi / kPoints;
        sp->cosine[i] = static_cast<float>(std::cos(angle));
        sp->sine[i] = static_cast<float>(std::sin(angle));
    }
    // Everything the callback reads is ready by now. On failure nothing has been linked, and both
    // allocations are given back.
    SND_DSPUNIT* unit = SND_DSP_Create(spectrum_callback, 900, sp);
    if (!unit) {
        SND_MEM_FREE(sp->ring);
        SND_MEM_FREE(sp);
        return nullptr;
    }
    s_spectrum = sp;
    st->dsp_fft = unit;
    return unit;
}

void snd_fft_free(void) {
    SND_STATE* st = snd_state;
    SND_DSPUNIT* unit = st->dsp_fft;
    if (!unit) return;
    // Out of the chain first, so that no block is analysed into freed memory.
    snd_dsp_lock();
    st->dsp_fft = nullptr;
    // snd_dsp_run holds the same lock during its walk, so once it is obtained no callback is using
    // the spectrum and none can start on it after the unlinking.
    snd_list_remove(&unit->link);
    snd_dsp_unlock();
    unit->~SND_DSPUNIT();
    SND_MEM_FREE(unit);
    if (s_spectrum) {
        SND_MEM_FREE(s_spectrum->ring);
        SND_MEM_FREE(s_spectrum);
        s_spectrum = nullptr;
    }
}

const float* snd_fft_spectrum(void) { return snd_state->dsp_fft && s_spectrum ? s_spectrum->magnitude : nullptr; }
