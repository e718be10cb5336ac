// What the mixer, the sample table and the non-blocking loader ask of the
// tracker music, which is built on them. The library's start hands in the
// music's hooks; until then there are no songs and each hook would do
// nothing.
#ifndef SND_MUSIC_HOOKS_H
#define SND_MUSIC_HOOKS_H

#include "snd.h"

struct SND_MUSIC_HOOKS {
    // Mixes the playing songs into a block of the music DSP unit.
    void (*dsp_songs)(void* buffer, int frames);
    // A sample being freed: the songs that point at it forget it.
    void (*forget_sample)(SND_SAMPLE* sample);
    // A record from the loader's queue: 1 when it was a song's load (run or
    // abandoned here), 0 when it is not a song's.
    int (*run_load_request)(void* record);
    int (*abandon_load_request)(void* record);
};

extern const SND_MUSIC_HOOKS* snd_music_hooks;

#endif
