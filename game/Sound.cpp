#include "game/Sound.h"

// Placeholder: the sound layer over the sound library (effect bank, channel
// ring, music stream) replaces these; until then the game is silent.
void InitSoundLib() {}
void Play_sound(int, int, int, int) {}
void Play_sound_at(int, int, float, float) {}
void Stop_all_sounds() {}
void Play_music(const char*, int) {}
