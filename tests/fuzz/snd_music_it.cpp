// Feeds arbitrary bytes to the IT loader as a memory image (the signature is
// forced, so every input reaches the header, instrument, sample and pattern
// readers), then plays what loaded for a few seconds of ticks and mixes a few
// blocks: loading, row unpacking, new-note actions and envelopes must never
// read or write out of bounds, and the voices must all come back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/SndFuzzLibrary.h"
#include "music/music.h"
#include "snd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SndFuzzLibrary library(SND_OUTPUT_MANUAL, 32);
    if (size < 4 || size > (1 << 20)) return 0;
    std::vector<unsigned char> image(data, data + size);
    std::memcpy(image.data(), "IMPM", 4);
    MUSIC_MODULE* m = MUSIC_LoadSongEx(reinterpret_cast<const char*>(image.data()), 0, static_cast<int>(size),
                                       SND_LOADMEMORY, nullptr, 0);
    if (!m) return 0;
    if (MUSIC_PlaySong(m)) {
        // About four seconds at the default tempo, looping through the orders.
        for (int i = 0; i < 350 && m->playing && m->tick_routine; i++) m->tick_routine(m);
        MUSIC_SetOrder(m, 1);
        for (int i = 0; i < 4; i++) SND_Update();
        MUSIC_SetLooping(m, 0);
        for (int i = 0; i < 50 && m->playing && m->tick_routine; i++) m->tick_routine(m);
    }
    MUSIC_FreeSong(m);
    if (SND_GetChannelsPlaying() != 0) __builtin_trap();
    return 0;
}
