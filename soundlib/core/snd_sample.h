// Samples: blocks of sound data with their format, loop points and playback
// defaults, kept in the growable sample table or outside it.
//
// Software sample data: one allocation holding 16 spare bytes, then for each
// plane (one unless multichannel) the frames in the sample's format followed
// by 8 guard bytes. The guard lets the mixer read one frame past the loop end:
// the loop guard writes there the frame that follows the loop (and keeps the
// bytes it overwrote 4 bytes further on, to put them back before a lock).
#ifndef SND_SAMPLE_H
#define SND_SAMPLE_H

#include "snd.h"

struct SND_FILE;
struct SND_SYNCLIST;

struct SND_SAMPLE_OPS {
    int (*allocate)(SND_SAMPLE* sample);
    void (*free)(SND_SAMPLE* sample);
    int (*upload)(SND_SAMPLE* sample, const void* src, int offset, int bytes, unsigned int srcmode);  // may be null
    int (*lock)(SND_SAMPLE* sample, int offset, int length, void** ptr1, void** ptr2, unsigned int* len1,
                unsigned int* len2);
    int (*unlock)(SND_SAMPLE* sample, void* ptr1, void* ptr2, unsigned int len1, unsigned int len2);
};

struct SND_SAMPLE {
    char name[256];        // the last character is always 0
    int index;             // table slot; -2 outside; -1000 the primary buffer
    unsigned char* data;   // plane 0
    unsigned char* block;  // the allocation that holds the data
    unsigned int length;   // frames
    unsigned int loop_start, loop_length;
    int guard_position;  // frame the loop guard last overwrote; -1 none
    int max_playbacks;   // -1 unlimited
    int channels;        // planes of multichannel data
    unsigned int mode;
    int default_frequency, default_volume, default_pan, default_priority;
    int frequency_variation, volume_variation, pan_variation;
    int music_base_rate;
    float min_distance, max_distance;
    void* codec_state;
    int hardware;
    unsigned char* staging;  // interleaved copy for multichannel locks
    int lock_offset;
    // Set while a reader that writes every data byte allocates the sample:
    // only the bytes around the data are cleared then.
    int reader_fills;
    SND_SAMPLE_OPS ops;
};

// Sample records and the table.
SND_SAMPLE* snd_sample_create(int index, unsigned int mode);
// `reader_fills`: the caller writes every data byte (or frees the sample).
SND_SAMPLE* snd_sample_alloc_multi(int index, int length, unsigned int mode, int deffreq, int defvol, int defpan,
                                   int defpri, int channels, bool reader_fills = false);
void snd_sample_install_software_ops(SND_SAMPLE* sample);
// Bytes of one plane (frames x bytes per frame) and of all planes.
int snd_sample_plane_bytes(const SND_SAMPLE* sample);
int snd_sample_data_bytes(const SND_SAMPLE* sample);
// Writes the frame after the loop into the guard (see above).
void snd_sample_fix_loop(SND_SAMPLE* sample);
// Remakes a stereo sample as mono ((L + R) / 2), or a 16-bit one as 8-bit (the
// high bytes); the new sample takes the old one's slot, name, defaults and loop.
SND_SAMPLE* snd_stereo_to_mono(SND_SAMPLE* sample);
SND_SAMPLE* snd_sample_to_8bit(SND_SAMPLE* sample);
void snd_sample_set_name(SND_SAMPLE* sample, const char* name);

// Bytes of one frame of a mode (8/16 bit, mono/stereo; one plane).
inline int snd_mode_frame_bytes(unsigned int mode) {
    return ((mode & SND_16BITS) ? 2 : 1) * ((mode & SND_STEREO) ? 2 : 1);
}

#endif
