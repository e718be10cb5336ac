// MPEG audio files.
#include "format_codecs.h"
#include "snd.h"

// Placeholder: the MPEG reader (frame search over the WAV wrapper, decode to
// sample) replaces this. Until then it takes nothing, so every file reaches
// the WAV reader after it and no WAV is ever taken for MPEG.
SND_SAMPLE* snd_mpeg_load(int, SND_FILE*, unsigned int, int* error) {
    if (error) *error = SND_ERR_FILE_FORMAT;
    return nullptr;
}
