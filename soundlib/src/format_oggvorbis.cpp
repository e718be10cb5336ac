// Ogg Vorbis through libvorbisfile.
#include "format_codecs.h"
#include "snd.h"

// Placeholder: the Ogg Vorbis glue (reader, decode to sample, stream fill)
// replaces this. Until then the reader takes nothing, so the loader goes on
// to the next reader and an Ogg file fails with error 10.
SND_SAMPLE* snd_ogg_load(int, SND_FILE*, unsigned int, int* error) {
    if (error) *error = SND_ERR_FILE_FORMAT;
    return nullptr;
}

void snd_ogg_init(void) {}
