// The sound library of a fuzz target: started once, on the output and with
// the channel count the target asks for, and closed when the process ends.
#ifndef SND_FUZZ_LIBRARY_H
#define SND_FUZZ_LIBRARY_H

#include <cstddef>

#include "music/music.h"
#include "snd.h"

struct SndFuzzLibrary {
    SndFuzzLibrary(int output, int channels) {
        SND_SetOutput(output);
        SND_Init(44100, channels, 0);
    }
    ~SndFuzzLibrary() { SND_Close(); }
    SndFuzzLibrary(const SndFuzzLibrary&) = delete;
    SndFuzzLibrary& operator=(const SndFuzzLibrary&) = delete;
};

// Loads a song from a memory image and plays what loaded: a few hundred ticks
// straight through the player, then the mixer's own path over `blocks`
// output blocks.
inline void FuzzLoadAndPlaySong(const void* image, size_t size, int blocks) {
    MUSIC_MODULE* m =
        MUSIC_LoadSongEx(static_cast<const char*>(image), 0, static_cast<int>(size), SND_LOADMEMORY, nullptr, 0);
    if (!m) return;
    MUSIC_SetLooping(m, 0);
    if (MUSIC_PlaySong(m)) {
        for (int i = 0; i < 400 && m->playing && m->tick_routine; i++) m->tick_routine(m);
        MUSIC_PlaySong(m);
        for (int i = 0; i < blocks; i++) SND_Update();
    }
    MUSIC_FreeSong(m);
}

#endif
