// The XM song loader and player.
#include "music.h"

#include "snd_state.h"

// Placeholder: the XM loader and player are not written yet; XM data are
// not recognised.
bool music_load_xm(MUSIC_MODULE*, const unsigned char*, size_t) {
    snd_error_set(SND_ERR_FILE_FORMAT);
    return false;
}
