// The IT song loader and player.
#include "music.h"

#include "snd_state.h"

// Placeholder: the IT loader and player are not written yet; IT data are
// not recognised.
bool music_load_it(MUSIC_MODULE*, const unsigned char*, size_t) {
    snd_error_set(SND_ERR_FILE_FORMAT);
    return false;
}
