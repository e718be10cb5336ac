// Channels: one voice that plays one sample. All channels live in one array
// built by SND_Init (software channels first, then the driver's hardware 3D and
// 2D channels); the primary channel (-1000) plays the output ring.
//
// A handle carries the channel index in bits 0-11 and a generation in bits
// 12-30. Every stop and every play that hands out a handle advances the
// generation, so a stored handle never reaches a later sound on the channel.
//
// Threads: the owner thread runs every call; the mixer (its thread, or the
// output device's callback) reads the channel while it mixes and writes the
// play position, and ends one-shot sounds. The fields that both sides write
// or that the owner reads without the mixer's region are atomic; the rest of
// what the mixer reads is written by the software operations under the
// mixer's region.
#ifndef SND_CHANNEL_H
#define SND_CHANNEL_H

#include <atomic>

#include "snd.h"
#include "system/snd_list.h"

struct SND_CHANNEL;

// A channel's operations, in slot order. Every channel first receives the
// no-sound operations, then the software mixer's or the driver's.
struct SND_CHANNEL_OPS {
    int (*reset)(SND_CHANNEL* ch);
    int (*release)(SND_CHANNEL* ch);
    int (*attach)(SND_CHANNEL* ch, SND_SAMPLE* sample);
    int (*start)(SND_DSPUNIT* unit, SND_CHANNEL* ch, SND_SAMPLE* sample);
    int (*stop)(SND_CHANNEL* ch);
    int (*set_frequency)(SND_CHANNEL* ch, int hz);
    int (*set_frequency_float)(SND_CHANNEL* ch, float hz);
    int (*set_volume)(SND_CHANNEL* ch, int volume);
    int (*set_pan)(SND_CHANNEL* ch, int pan);
    int (*spare)(SND_CHANNEL* ch);
    int (*set_paused)(SND_CHANNEL* ch, int paused);
    int (*set_position)(SND_CHANNEL* ch, unsigned int frame);
    unsigned int (*get_position)(SND_CHANNEL* ch);
    int (*get_levels)(SND_CHANNEL* ch, float* left, float* right);
    int (*is_playing)(SND_CHANNEL* ch);
    int (*set_loop_mode)(SND_CHANNEL* ch, unsigned int mode);
    int (*update_3d)(SND_CHANNEL* ch);
    // Driver operations that the software and no-sound drivers give no effect.
    int (*forward1)(SND_CHANNEL* ch, float a, float b, float c, int d, int e);
    int (*forward2)(SND_CHANNEL* ch);
    int (*enable_effect)(SND_CHANNEL* ch, unsigned int type);
    int (*disable_effects)(SND_CHANNEL* ch);
    int (*set_effect_params)(SND_CHANNEL* ch, int effectid, const float* params, int count);
    int (*reserved)(SND_CHANNEL* ch);
};

// First index, last index and the next-search cursor of one kind of channel.
struct SND_CHANNEL_RANGE {
    int first;
    int last;
    int cursor;
};

// Channel flags.
constexpr unsigned int SND_CHANNEL_ABSOLUTE = 0x1;  // master volume not applied
constexpr unsigned int SND_CHANNEL_MUTED = 0x2;
constexpr unsigned int SND_CHANNEL_DRIVERFLAG = 0x4;
constexpr unsigned int SND_CHANNEL_RESERVED = 0x8;  // never taken by the free search
constexpr unsigned int SND_CHANNEL_PAUSED = 0x10;
constexpr unsigned int SND_CHANNEL_EXCLUDED = 0x20;  // no 3D, kept off the DSP lists
// A song's voice holds the channel: the free search passes it by and a play
// that names it is refused; only the song starts notes on it. Unlike the
// exclusion, a stop leaves the mark: the voice keeps the channel between notes.
constexpr unsigned int SND_CHANNEL_MUSIC = 0x40;
constexpr unsigned int SND_CHANNEL_SETTING_UP = 0x200;  // a play call is setting it up: not mixed
constexpr unsigned int SND_CHANNEL_STOPPING = 0x2000;

// Play directions.
constexpr int SND_FORWARDS = 1;
constexpr int SND_BACKWARDS = 2;

constexpr int SND_GENERATION_MAX = 0x7FFFF;

struct SND_CHANNEL {
    SND_LINK link;  // a DSP unit's channel list or the idle list
    int index;      // own index; -1000 for the primary channel
    // Read by any caller that names the channel, written by a stop or play,
    // which the streamer may make while the owner calls (a stream's end).
    std::atomic<int> handle;
    std::atomic<int> generation;  // 1 to 0x7FFFF
    int volume;
    int frequency;  // -1 forces the next set to reach the operation
    int pan;        // 0-255, or -1 for stereo played unpanned
    int effective_volume, effective_pan;
    int start_position;
    std::atomic<int> priority;  // the mixer clears it when a one-shot ends
    std::atomic<unsigned int> flags;
    std::atomic<unsigned int> mode;  // the sample's mode at play; bits 0-2 the loop mode
    float position3d[3], velocity3d[3];
    std::atomic<SND_SAMPLE*> current_sample;  // null when idle; the mixer clears it at a one-shot's end
    SND_DSPUNIT* dsp_unit;
    // The chain of a multichannel sound: the head's handle reaches every
    // channel behind it. The mixer unlinks a chain whose head ends, and a
    // take of any member unlinks it too, so a handle never walks into a
    // channel that went to another sound or a song.
    std::atomic<SND_CHANNEL*> next_subchannel;
    std::atomic<int> is_subchannel;
    // A handle with the current generation was given to a caller: the next
    // change of owner must retire it. Cleared by every retire.
    std::atomic<int> handle_given;
    int left_volume, right_volume, mean_volume;
    int volume3d;
    float doppler_scale;
    int pan3d;                                 // the pan the last 3D update computed
    unsigned int position, position_fraction;  // 32.32 play position in frames
    unsigned int speed_fraction, speed;        // 32.32 step per output frame
    int direction;                             // 1 forwards, 2 backwards
    int reversed;                              // the frequency set last was negative
    unsigned int* level_buffer;                // two peaks per block of the output ring
    void* data;                                // this channel's plane of the sample data
    float min_distance, max_distance;
    SND_CHANNEL_OPS ops;
};

// The channel named by a handle, or null (error 2 without channels, 14 for a
// handle that does not resolve).
SND_CHANNEL* snd_channel_from_handle(int handle);

// Takes a channel for `sample`: the one a request names (an index, a handle or
// -1000), or with -1 the first idle channel of `range` from its cursor, else
// the playing one of lowest priority (below 256, ties to the quieter) when its
// priority is at most `priority`. `excluded` is an index the search skips;
// `unique` stops a channel that already plays a ring-buffer sample. A channel
// a song's voice holds is never taken (error 16 when named). The search and
// the take run inside the mixer's region, which a song's search for a voice
// holds too. The channel gets the sample's defaults. Null with the error set
// on failure.
SND_CHANNEL* snd_channel_alloc(int request, SND_CHANNEL_RANGE* range, SND_SAMPLE* sample, int priority, int excluded,
                               int unique);

// Every handle handed out for the channel goes stale: its handle becomes
// generation << 12 | index and the generation advances, as a stop does.
void snd_channel_retire_handle(SND_CHANNEL* ch);

// Retires the channel's handles when one was given out since the last
// retire: for a change of owner, which must not use up generations when the
// same song takes the channel again note after note.
void snd_channel_retire_if_given(SND_CHANNEL* ch);

// Unlinks the chain behind `head`, whose sound ended: every link is cleared
// and the members keep what they play. Under the mixer's region.
void snd_channel_unlink_chain(SND_CHANNEL* head);

// A channel that is taken for another sound leaves its chain: the channel
// before it no longer leads to it, and the channels behind it stop, as they
// do when a head is taken. Under the mixer's region.
void snd_channel_leave_chain(SND_CHANNEL* ch);

// Takes a song's voice channel (marked SND_CHANNEL_MUSIC) for its next note
// of `sample`, as an allocation of that index does. The song retired the
// handles of what played there before when it took the channel. Null with
// the error set on failure.
SND_CHANNEL* snd_channel_alloc_voice(int index, SND_SAMPLE* sample);

// Stores the master volume (clamped to 0-255) and applies it again to every
// channel that plays a sample that is not a song's (`song_sample` tells them),
// has no absolute volume and is not held by a song's voice.
void snd_channel_set_master_volume(int volume, int (*song_sample)(SND_SAMPLE*));

// Plays `sample` on the channels that `requests` names (the first the
// caller's, the rest -1), `count` of them for multichannel data (further
// planes on sub-channels), through `unit` (null: the sound-effect unit),
// paused or not. The handle of the first channel, or -1.
SND_CHANNEL_HANDLE snd_play_sound_multi(const int* requests, int count, SND_SAMPLE* sample, SND_DSPUNIT* unit,
                                        int paused);

// The number of planes a play of `sample` takes.
int snd_sample_play_count(const SND_SAMPLE* sample);

#endif
