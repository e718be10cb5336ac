// The S3M song loader and player.
#include "music.h"

#include "snd_state.h"

// Placeholder: the S3M loader and player are not written yet; S3M data are
// not recognised.
bool music_load_s3m(MUSIC_MODULE*, const unsigned char*, size_t) {
    snd_error_set(SND_ERR_FILE_FORMAT);
    return false;
}
