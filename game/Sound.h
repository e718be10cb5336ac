// The game's sound layer: the effect bank, the channel ring and the music.
//
// Every sound of the game goes through here: one bank of effect samples
// loaded at start (an effect is named by its index), a ring of the most
// recent channel handles so that every effect can be stopped at once, and
// one looping music stream that new music replaces. The player's volume
// steps (0 to 4, from the preferences) scale every call.
#ifndef ZIBRO_GAME_SOUND_H
#define ZIBRO_GAME_SOUND_H

#include "snd.h"

// The effects of the bank by name. The numbers are the bank's indexes, the
// order of its file table (kEffectFiles in game/Sound.cpp).
enum SoundEffect : int {
    kSfxCollide = 0,     // "collid.wav"
    kSfxWhoosh = 1,      // "wosh.wav"
    kSfxPoc = 2,         // "poc.wav"
    kSfxGlass = 3,       // "glass.wav"
    kSfxWood = 4,        // "wood.wav"
    kSfxSand = 5,        // "sand.wav"
    kSfxWater = 6,       // "water.wav"
    kSfxKwic = 7,        // "kwic.wav"
    kSfxClaclac = 8,     // "claclac.wav"
    kSfxCollide2 = 9,    // "collid2.wav"
    kSfxStrike1 = 10,    // "strike1.wav"
    kSfxStrike2 = 11,    // "strike2.wav"
    kSfxButton1 = 12,    // "but1.wav"
    kSfxButton2 = 13,    // "but2.wav"
    kSfxButton3 = 14,    // "but3.wav"
    kSfxParrot = 15,     // "parrot.wav"
    kSfxStone = 16,      // "stone.wav"
    kSfxHoleGood = 17,   // "hole_good.wav"
    kSfxHoleOk = 18,     // "hole_ok.wav"
    kSfxHoleBad = 19,    // "hole_bad.wav"
    kSfxSpeak1 = 20,     // "speak1.wav"
    kSfxBeachBall = 21,  // "beachball.wav"
    kSfxTamTam = 22,     // "tamtam.wav"
    kSfxTorch = 23,      // "torch.wav"
    kSfxPhoto = 24,      // "photo.wav"
    kSfxStar = 25,       // "star.wav"
    kSfxPop = 26,        // "pop.wav"
    kSfxExit = 27,       // "exit.wav"
    kSfxMetal = 28,      // "metal.wav"
    kSfxBoing = 29,      // "boing.wav"
    kSfxFan = 30,        // "fan.wav"
    kSfxPlane1 = 31,     // "plane1.wav"
    kSfxPlane2 = 32,     // "plane2.wav"
    kSfxCannon = 33,     // "canon.wav"
    kSfxBumper = 34,     // "bumper.wav"
    kSfxCaptain1 = 35,   // "captain1.ogg"
    kSfxCaptain2 = 36,   // "captain2.ogg"
    kSfxCaptain3 = 37,   // "captain3.ogg"
    kSfxCaptain4 = 38,   // "captain4.ogg"
    kSfxCaptain5 = 39,   // "captain5.ogg"
    kSfxCaptain6 = 40,   // "captain6.ogg"
    kSfxDive = 41,       // "dive.wav"
    kSfxGhost = 42,      // "ghost.wav"
};
constexpr int kEffectCount = kSfxGhost + 1;
constexpr int kSoundRingSize = 200;

extern SND_SAMPLE* SoundBank[kEffectCount];
extern SND_CHANNEL_HANDLE SoundChannelRing[kSoundRingSize];
extern int SoundChannelCursor;
extern SND_STREAM* MusicStream;

// Starts the sound library and loads the effect bank; on every pass of the
// restart loop (a running library is shut down and started afresh).
void InitSoundLib();
// Plays effect id (0..42) at volume 0..255, pan 0..255 (128 centre), rate Hz.
void Play_sound(int id, int volume, int pan, int rate);
// Plays effect id at the ground point (x, z), its volume by distance from
// the listener (the eye of the last applied view).
void Play_sound_at(int id, int rate, float x, float z);
void Stop_all_sounds();
// Streams "./data/music/%s.ogg", looping, as the only music.
void Play_music(const char* name, int volume);

// The sound library calls the layer makes; tests put a fake in their place.
struct SoundLibCalls {
    float (*getVersion)();
    int (*init)(int rate, int channels, unsigned int flags);
    int (*getError)();
    void (*close)();
    int (*streamSetBufferSize)(int ms);
    SND_SAMPLE* (*sampleLoad)(int index, const char* name, unsigned int mode, int offset, int length);
    int (*sampleSetMode)(SND_SAMPLE* sample, unsigned int mode);
    void (*sampleFree)(SND_SAMPLE* sample);
    SND_CHANNEL_HANDLE (*playSound)(int channel, SND_SAMPLE* sample);
    int (*setFrequency)(int channel, int hz);
    int (*setVolume)(int channel, int volume);
    int (*setPan)(int channel, int pan);
    int (*stopSound)(int channel);
    SND_STREAM* (*streamOpen)(const char* name, unsigned int mode, int offset, int length);
    int (*streamSetMode)(SND_STREAM* stream, unsigned int mode);
    SND_CHANNEL_HANDLE (*streamPlay)(int channel, SND_STREAM* stream);
    int (*streamClose)(SND_STREAM* stream);
};
extern SoundLibCalls gSoundLib;

// The text printed for a sound library error code.
const char* SoundErrorText(int code);

#endif
