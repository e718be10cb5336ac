// Output drivers: one table of operations per driver, selected by output type
// (type 10 the audio device driver, any other type the no-sound driver).
#ifndef SND_OUTPUT_H
#define SND_OUTPUT_H

#include "snd.h"

struct SND_CHANNEL;
struct SND_SAMPLE;

struct SND_OUTPUT {
    int hw3d_present;
    int hw2d_present;
    int mixer_thread_wanted;
    void (*fill_driver_name)(void);
    int (*init)(int rate);
    void (*close)(void);
    void (*install_sample_ops)(SND_SAMPLE* sample);
    void (*install_channel_ops)(SND_CHANNEL* channel);
    void (*spare1)(void);
    void* (*get_output_handle)(void);
    void (*spare2)(void);
    void (*update)(void);
    int (*query)(void);
    int (*set_settings)(const void* settings);
    int (*get_settings)(void* settings);
    void (*fill_record_driver_name)(void);
    int (*record_init)(void);
    int (*record_start)(unsigned int mode, int rate);
    int (*record_stop)(void);
    int (*record_position)(void);
    int (*record_lock)(int offset, int length, void** ptr1, void** ptr2, unsigned int* len1, unsigned int* len2);
    int (*record_unlock)(void* ptr1, void* ptr2, unsigned int len1, unsigned int len2);
};

// The driver table for an output type.
SND_OUTPUT* snd_output_for_type(int type);
// The no-sound operations that every sample and channel receives first.
void snd_nosound_install_sample_ops(SND_SAMPLE* sample);
void snd_nosound_install_channel_ops(SND_CHANNEL* channel);

#endif
