// The tracker-music core's hooks that the rest of the library calls.
#ifndef SND_MUSIC_H
#define SND_MUSIC_H

struct SND_SAMPLE;

void music_stop_all_songs(void);
// Recomputes every loaded song's samples per tick for a new output rate.
void music_update_tempo_all(void);
// Clears every song's reference to a sample that is being freed.
void music_forget_sample(SND_SAMPLE* sample);
// 1 when the sample belongs to a song (the master volume leaves it alone).
int music_owns_sample(SND_SAMPLE* sample);
// The music DSP unit's work on one song of the song list for one block of
// `frames` frames of the mixer's accumulators: when the song is playing, not
// paused, has a tick routine and a master speed: fire its due callback
// events, fill the block tick by tick (mixing its channels through
// snd_software_mix_list), then keep its timing ring and song time.
void music_dsp_song(void* song, void* buffer, int frames);

#endif
