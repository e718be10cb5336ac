/*
 * Plays sound effects and one looping music stream through a table of library calls. InitSoundLib
 * has to run first: it releases what an earlier run left, starts the library and fills the sample
 * bank. Effects then pass through a shared helper that scales nothing itself, sets up the new
 * channel and records its handle in a ring, which Stop_all_sounds walks. Music keeps its own
 * stream outside that ring. Volumes come from the two user settings, where 4 means unchanged, and
 * are clamped to 0..255.
 */
#include "game/Sound.h"

#include <cmath>
#include <cstdio>

#include "game/Camera.h"
#include "game/Prefs.h"

// Indexed by effect id. An entry is null before loading, and playing an id outside the table also
// passes a null sample to the library.
SND_SAMPLE* SoundBank[kEffectCount];
// clang-format off
SND_CHANNEL_HANDLE SoundChannelRing[kSoundRingSize] = {
#define R10 -1, -1, -1, -1, -1, -1, -1, -1, -1, -1
    R10, R10, R10, R10, R10, R10, R10, R10, R10, R10, R10, R10, R10, R10, R10, R10, R10, R10, R10, R10
#undef R10
};
// clang-format on
int SoundChannelCursor = 0;
// The stream opened by the latest Play_music, or null. It is owned here and must be closed before
// the pointer is replaced.
SND_STREAM* MusicStream = nullptr;

// The sound calls in this file go through this table, so replacing an entry redirects them. The
// initialisers are positional and must keep the order of the struct's members.
SoundLibCalls gSoundLib = {
    SND_GetVersion,  SND_Init,           SND_GetError,    SND_Close,       SND_Stream_SetBufferSize,
    SND_Sample_Load, SND_Sample_SetMode, SND_Sample_Free, SND_PlaySound,   SND_SetFrequency,
    SND_SetVolume,   SND_SetPan,         SND_StopSound,   SND_Stream_Open, SND_Stream_SetMode,
    SND_Stream_Play, SND_Stream_Close,
};

namespace {

// The position in this list is the effect id: entry n is loaded into SoundBank[n]. Inserting a
// name in the middle shifts the sound of every later id.
const char* const kEffectFiles[kEffectCount] = {
    "collid.wav",    "wosh.wav",     "poc.wav",      "glass.wav",     "wood.wav",     "sand.wav",     "water.wav",
    "kwic.wav",      "claclac.wav",  "collid2.wav",  "strike1.wav",   "strike2.wav",  "but1.wav",     "but2.wav",
    "but3.wav",      "parrot.wav",   "stone.wav",    "hole_good.wav", "hole_ok.wav",  "hole_bad.wav", "speak1.wav",
    "beachball.wav", "tamtam.wav",   "torch.wav",    "photo.wav",     "star.wav",     "pop.wav",      "exit.wav",
    "metal.wav",     "boing.wav",    "fan.wav",      "plane1.wav",    "plane2.wav",   "canon.wav",    "bumper.wav",
    "captain1.ogg",  "captain2.ogg", "captain3.ogg", "captain4.ogg",  "captain5.ogg", "captain6.ogg", "dive.wav",
    "ghost.wav",
};

constexpr int kLoopingEffect = kSfxPlane2;
constexpr unsigned int kLoadMode = 304;  // 16-bit signed mono: the files say what they hold

// A volume computed in floating point, made a whole number in 0..255
// (truncated; anything not a number is silence).
int VolumeToInt(float v) {
    // Written negated so that NaN also becomes 0. Otherwise 63.75 gives 63 and 300 gives 255.
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<int>(v);
}

// After the last slot the cursor returns to 0 and old handles get overwritten. A sound whose
// handle was overwritten is no longer reached by Stop_all_sounds.
void AdvanceCursor() { SoundChannelCursor = SoundChannelCursor >= kSoundRingSize - 1 ? 0 : SoundChannelCursor + 1; }

// Plays an effect with a volume already scaled; the handle goes into the ring.
void PlayScaled(int id, int volume, int pan, int rate) {
    SND_SAMPLE* sample = id >= 0 && id < kEffectCount ? SoundBank[id] : nullptr;
    const SND_CHANNEL_HANDLE handle = gSoundLib.playSound(-1, sample);
    SoundChannelRing[SoundChannelCursor] = handle;
    // A failed play gives -1, which would name "any channel" to the setters.
    if (handle >= 0) {
        gSoundLib.setFrequency(handle, rate);
        gSoundLib.setVolume(handle, volume);
        gSoundLib.setPan(handle, pan);
    }
    AdvanceCursor();
}

// What a previous pass of the restart loop left: the library that is about
// to be started again would free it under us.
void ForgetPreviousPass() {
    // This must run while the library that made these objects is still up, hence before init.
    // Clearing the pointers and handles keeps later calls from using what was freed.
    if (MusicStream) gSoundLib.streamClose(MusicStream);
    MusicStream = nullptr;
    for (SND_SAMPLE*& sample : SoundBank) {
        if (sample) gSoundLib.sampleFree(sample);
        sample = nullptr;
    }
    for (SND_CHANNEL_HANDLE& handle : SoundChannelRing) handle = -1;
    SoundChannelCursor = 0;
}

}  // namespace

const char* SoundErrorText(int code) {
    static const char* const kTexts[] = {
        "No errors",
        "Cannot call this command after SND_Init.  Call SND_Close first.",
        "This command failed because SND_Init was not called",
        "Error initializing output device.",
        "The output device is already in use and cannot be reused.",
        "Playing the sound failed.",
        "Soundcard does not support the features needed for this soundsystem (16bit stereo output)",
        "Error setting cooperative level for hardware.",
        "Error creating hardware sound buffer.",
        "File not found",
        "Unknown file format",
        "Error loading file",
        "Not enough memory ",
        "The version number of this file format is not supported",
        "An invalid parameter was passed to this function",
        "Tried to use an EAX command on a non EAX enabled channel or output.",
        "Failed to allocate a new channel",
        "Recording not supported on this device",
        "Required Mediaplayer codec is not installed",
    };
    // Codes index the list directly, so 9 gives "File not found"; the order of the texts must not
    // change.
    if (code < 0 || code >= static_cast<int>(sizeof(kTexts) / sizeof(kTexts[0]))) return "Unknown error";
    return kTexts[code];
}

void InitSoundLib() {
    if (gSoundLib.getVersion() < 3.72f) {
        std::printf("Error : You are using the wrong DLL version!  You should be using SoundLib %.02f\n", 3.72);
        return;
    }
    ForgetPreviousPass();
    if (!gSoundLib.init(44100, 64, 0)) {
        std::printf("Error!\n");
        std::printf("%s\n", SoundErrorText(gSoundLib.getError()));
        // The bank was already emptied above, so after a failed start its entries stay null.
        gSoundLib.close();
        return;
    }
    gSoundLib.streamSetBufferSize(1000);
    for (int id = 0; id < kEffectCount; id++) {
        char path[64];
        std::snprintf(path, sizeof(path), "./data/sounds/%s", kEffectFiles[id]);
        SoundBank[id] = gSoundLib.sampleLoad(SND_UNMANAGED, path, kLoadMode, 0, 0);
    }
    // Looping is a property of the sample, so it is set once here instead of at each play.
    if (SoundBank[kLoopingEffect]) gSoundLib.sampleSetMode(SoundBank[kLoopingEffect], SND_LOOP_NORMAL);
}

void Play_sound(int id, int volume, int pan, int rate) {
    // A quarter of the setting is the factor: volume 200 with Sound_Volume 2 gives 100.
    PlayScaled(id, VolumeToInt(static_cast<float>(volume) * static_cast<float>(Sound_Volume) * 0.25f), pan, rate);
}

void Play_sound_at(int id, int rate, float x, float z) {
    const float dx = x - ViewEye[0];
    const float dz = z - ViewEye[2];
    // Distance is taken in the x-z plane only, in tenths. A sound 30 and 40 units off has d = 5
    // and, at Sound_Volume 4, volume 275 / 5 = 55; nearer than about 10.8 units it stays at 255.
    const float d = 0.1f * std::sqrt(dx * dx + dz * dz);
    // Avoids dividing by zero. Nothing is played, but the cursor still moves on, leaving the older
    // handle in the skipped slot.
    if (d == 0.0f) {
        AdvanceCursor();
        return;
    }
    PlayScaled(id, VolumeToInt(275.0f / d * static_cast<float>(Sound_Volume) * 0.25f), 128, rate);
}

void Stop_all_sounds() {
    // Slots of failed or unused plays hold -1 and are skipped. Music is not in the ring and keeps
    // playing.
    for (SND_CHANNEL_HANDLE handle : SoundChannelRing)
        if (handle >= 0) gSoundLib.stopSound(handle);
}

void Play_music(const char* name, int volume) {
    // These cases return before the old stream is closed, so music already playing goes on.
    if (UseItunesMusic == 1 || Music_Volume == 0 || !name) return;
    const int v = VolumeToInt(static_cast<float>(volume) * (static_cast<float>(Music_Volume) * 0.25f));
    // From here on the old music is gone: if the new path is too long or cannot be opened, there
    // is silence and MusicStream stays null.
    if (MusicStream) gSoundLib.streamClose(MusicStream);
    MusicStream = nullptr;
    char path[320];
    if (std::snprintf(path, sizeof(path), "./data/music/%s.ogg", name) >= static_cast<int>(sizeof(path))) return;
    MusicStream = gSoundLib.streamOpen(path, kLoadMode, 0, 0);
    if (!MusicStream) return;
    gSoundLib.streamSetMode(MusicStream, SND_LOOP_NORMAL);
    const SND_CHANNEL_HANDLE channel = gSoundLib.streamPlay(-1, MusicStream);
    if (channel >= 0) gSoundLib.setVolume(channel, v);
}
