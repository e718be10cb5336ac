// Feeds arbitrary bytes to the song loaders as a memory image, then plays what
// loaded for a few hundred ticks: every loader and player must refuse or run
// the data without reading or writing out of bounds.
#include <cstddef>
#include <cstdint>

#include "music.h"
#include "fuzz/SndFuzzLibrary.h"
#include "snd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SndFuzzLibrary library(SND_OUTPUT_MANUAL, 32);
    if (size < 1 || size > (1 << 20)) return 0;
    MUSIC_MODULE* m = MUSIC_LoadSongEx(reinterpret_cast<const char*>(data), 0, static_cast<int>(size),
                                       SND_LOADMEMORY, nullptr, 0);
    if (!m) return 0;
    MUSIC_SetLooping(m, 0);
    if (MUSIC_PlaySong(m)) {
        for (int i = 0; i < 400 && m->playing && m->tick_routine; i++) m->tick_routine(m);
        // The mixer's own path over a few blocks.
        MUSIC_PlaySong(m);
        for (int i = 0; i < 4; i++) SND_Update();
    }
    MUSIC_FreeSong(m);
    return 0;
}
