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

#endif
