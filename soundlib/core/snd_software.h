// The software mixer: the DSP unit chain, the accumulator ring and the mixer
// thread, and the operations of software channels.
//
// Every block of output runs the DSP chain once: the units, sorted by
// priority, clear the block's 32-bit accumulators (0), mix the sound-effect
// channels (100), advance and mix the songs (200), analyse the spectrum (900)
// and clip the block into the primary mix buffer (1000). The chain runs on the
// mixer thread (no-sound output), in the output device's callback (audio
// device output) or in SND_Update (output type 13).
//
// Locks, always taken in this order and never held while calling into the
// audio device: the output device's own lock (its callback runs inside it),
// the DSP list lock (held for a whole run of the chain and by every change of
// the unit list), then the mixer's region (the channel lists, each channel's
// current sample and what the mixer reads of a channel). A DSP callback may
// take other locks of the library (the stream list region), so nobody may
// create, free or re-prioritise a DSP unit while holding such a lock.
#ifndef SND_SOFTWARE_H
#define SND_SOFTWARE_H

#include <atomic>
#include <cstdint>

#include "snd.h"
#include "system/snd_list.h"

struct SND_CHANNEL;
struct SND_CRITICAL;

struct SND_DSPUNIT {
    SND_LINK link;  // in the DSP list, ascending priority
    int reserved0;
    SND_DSPCALLBACK callback;
    int priority;
    std::atomic<unsigned char> active;
    void* param;
    SND_LINK channels;  // the channels this unit mixes
    int reserved1;
};

// One row of the mixer table; the state words belong to the row in use.
struct SND_MIXER {
    const char* name;
    int (*init)(void);
    int (*close)(void);
    void (*clear)(void* buffer, int frames);
    void (*mix)(void* buffer, SND_LINK* channels, int frames, int reserved);
    void (*clip)(int16_t* dst, const int32_t* src, int frames);
    int bits;                      // per accumulator
    int channels;                  // 1 mono, 2 stereo output
    int interpolate;               // linear interpolation between frames
    void* buffer;                  // the allocated accumulator ring
    int32_t* buffer_aligned;       // the same, rounded up to 16 bytes
    std::atomic<int> block_index;  // the block the chain mixes next (read by level queries)
    int spectrum_kind;             // 4 mono, 5 stereo 32-bit accumulators
    SND_CRITICAL* region;          // guards channel lists and current samples
};

// The row of the mixer table for a mixer type (null outside 0-13).
SND_MIXER* snd_mixer_row(int type);
// The pan law: T[i] = floor(sqrt(256 i)).
extern const unsigned char snd_pan_table[256];

// Chooses the mixer row and the block and buffer sizes, allocates the ring,
// the mixer's region and the built-in DSP units (SND_Init).
int snd_software_init(void);
// Starts the mixer thread when the output driver wants one.
int snd_software_start(void);
// Stops the thread and frees what snd_software_init made (SND_Close).
void snd_software_close(void);
// Installs the software operations on a software channel.
void snd_software_install_channel_ops(SND_CHANNEL* channel);
// Recomputes a channel's 3D volume, pan and Doppler; with `apply` the channel's
// frequency, volume and pan operations are called with the new values.
void snd_software_update_3d(SND_CHANNEL* channel, int apply);

// SND_Update's 3D pass over the software channels. Each channel is looked at
// and brought up to date inside the mixer's region, so that a song that takes
// a channel on the mixer's thread does so wholly before or wholly after; the
// channels a song's voice holds are passed by (the song sets their volume,
// pitch and pan itself).
void snd_software_update_3d_all(void);
// Runs the DSP chain once for `frames` frames at `offset` in the ring; 0 when
// it did not run (no primary channel playing its buffer).
int snd_dsp_run(int offset, int frames);
// Runs the chain for the block at the mixer's block index, advances the index
// around the ring and stores the CPU usage; 0 when the chain did not run.
int snd_software_mix_block(void);

// Mixes a channel list into `buffer` (the mixer row's accumulators) for
// `frames` frames under the mixer's region: the sound-effect unit's work, also
// used for a song's channels.
void snd_software_mix_list(SND_LINK* channels, void* buffer, int frames);
// The peaks that the next `frames` frames of a channel give, left and right on
// a 0-65535 scale, without moving it. Call under the mixer's region.
void snd_software_peaks(SND_CHANNEL* channel, int frames, unsigned int* left, unsigned int* right);
void snd_mixer_lock(void);
void snd_mixer_unlock(void);

// DSP units (snd_dsp.cpp): the built-in units' callbacks and the list.
void* snd_dsp_clear_callback(void* original, void* current, int length, void* param);
void* snd_dsp_sfx_callback(void* original, void* current, int length, void* param);
void* snd_dsp_music_callback(void* original, void* current, int length, void* param);
void* snd_dsp_clip_callback(void* original, void* current, int length, void* param);
void* snd_dsp_level_callback(void* original, void* current, int length, void* param);
// A new active unit in the list (the built-in ones).
SND_DSPUNIT* snd_dsp_create_active(SND_DSPCALLBACK callback, int priority, void* param);
// 1 when `unit` is in the DSP list.
int snd_dsp_in_list(SND_DSPUNIT* unit);
// Points a unit used for play at the sound-effect mixing callback.
void snd_dsp_make_mixing_unit(SND_DSPUNIT* unit);
// Frees every unit and the spectrum unit (snd_software_close).
void snd_dsp_free_all(void);
void snd_dsp_lock(void);
void snd_dsp_unlock(void);

// The spectrum unit (snd_dsp_fft.cpp).
SND_DSPUNIT* snd_fft_create(void);
void snd_fft_free(void);
// The 512 magnitudes of the last analysis (null without the unit). The mixer
// rewrites them every block: a reader on another thread may see two blocks'
// values mixed.
const float* snd_fft_spectrum(void);

#endif
