// DSP units: the chain that clears, mixes, clips and analyses each block.
#include "snd_state.h"

// Placeholder: the software mixer's task builds the DSP units, their list and
// the spectrum unit. Until then no unit exists.

static SND_DSPUNIT* dsp_placeholder(void) {
    snd_error_clear_on_owner();
    if (!snd_initialised()) snd_error_set(SND_ERR_UNINITIALIZED);
    return nullptr;
}

SND_DSPUNIT* SND_DSP_Create(SND_DSPCALLBACK, int, void*) {
    snd_error_clear_on_owner();
    snd_error_set(SND_ERR_MEMORY);
    return nullptr;
}
void SND_DSP_Free(SND_DSPUNIT*) { snd_error_clear_on_owner(); }
void SND_DSP_SetPriority(SND_DSPUNIT*, int) { snd_error_clear_on_owner(); }
void SND_DSP_SetActive(SND_DSPUNIT*, int) { snd_error_clear_on_owner(); }
int SND_DSP_GetActive(SND_DSPUNIT*) {
    snd_error_clear_on_owner();
    return 0;
}
SND_DSPUNIT* SND_DSP_GetClearUnit(void) { return dsp_placeholder(); }
SND_DSPUNIT* SND_DSP_GetSFXUnit(void) { return dsp_placeholder(); }
SND_DSPUNIT* SND_DSP_GetMusicUnit(void) { return dsp_placeholder(); }
SND_DSPUNIT* SND_DSP_GetClipAndCopyUnit(void) { return dsp_placeholder(); }
SND_DSPUNIT* SND_DSP_GetFFTUnit(void) { return dsp_placeholder(); }
int SND_DSP_GetBufferLength(void) {
    snd_error_clear_on_owner();
    return snd_state->block_length;
}
int SND_DSP_GetBufferLengthTotal(void) {
    snd_error_clear_on_owner();
    return snd_state->buffer_length;
}
float* SND_DSP_GetSpectrum(void) {
    dsp_placeholder();
    return nullptr;
}
