// The tracker-music core.
#include "music.h"

// Placeholder: the music core (song loading and the song list) replaces these
// hooks; until then there are no songs.
void music_stop_all_songs(void) {}
void music_update_tempo_all(void) {}
void music_forget_sample(SND_SAMPLE*) {}
int music_owns_sample(SND_SAMPLE*) { return 0; }
// Placeholder: the music core advances and mixes a song here (the song list
// stays empty until it exists).
void music_dsp_song(void*, void*, int) {}
