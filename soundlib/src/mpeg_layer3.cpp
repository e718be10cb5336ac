// MPEG Layer III.
#include "mpeg_internal.h"
#include "snd_state.h"

void mpeg_init_layer3(void) {}

// Placeholder: Layer III decoding; until it is built a Layer III frame
// fails and the caller is told the codec is missing.
int mpeg_decode_layer3(MPEG_DECODER*, MpegBits*, void*, int*) {
    snd_error_set(SND_ERR_MEDIAPLAYER);
    return 0;
}
