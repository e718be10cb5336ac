// The game's sound layer: the effect bank, the channel ring and the music.
#ifndef ZIBRO_GAME_SOUND_H
#define ZIBRO_GAME_SOUND_H

constexpr int kEffectCount = 43;

// Starts the sound library and loads the effect bank; on every pass of the
// restart loop.
void InitSoundLib();
// Plays effect id (0..42) at volume 0..255, pan 0..255 (128 centre), rate Hz.
void Play_sound(int id, int volume, int pan, int rate);
// Plays effect id at the ground point (x, z), its volume by distance.
void Play_sound_at(int id, int rate, float x, float z);
void Stop_all_sounds();
// Streams "./data/music/%s.ogg", looping, as the only music.
void Play_music(const char* name, int volume);

#endif
