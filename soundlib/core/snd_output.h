// Output drivers: one table of operations per driver, selected by output type
// (type 10 the audio device driver, any other type the no-sound driver).
//
// The audio device driver is our layer over SDL's audio: the library owns the
// audio subsystem (it starts it itself and survives an SDL_Quit made by the
// program between two SND_Init calls), and SDL's callback plays two
// alternating one-block buffers that the DSP chain fills. The no-sound driver
// plays nothing; it lets the mixer thread run against the clock, or with
// output type 13 mixes exactly one block per SND_Update.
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
SND_OUTPUT* snd_output_nosound(void);
SND_OUTPUT* snd_output_device(void);
// The no-sound operations that every sample and channel receives first.
void snd_nosound_install_sample_ops(SND_SAMPLE* sample);
void snd_nosound_install_channel_ops(SND_CHANNEL* channel);
// The settings block that both drivers keep (error 14 for null).
int snd_output_set_settings(const void* settings);
int snd_output_get_settings(void* settings);

// The library's side of recording: a driver hands over each completed chunk
// of its ring (offset and length in frames); it is copied into the recording
// sample at the write position, which wraps with loop on and else ends the
// recording at the sample's end.
void snd_record_chunk(int offset, int frames);

// The audio device's callback: fills `bytes` of SDL's stream from the two
// buffers (and refills each one played with the next block of the chain).
void snd_device_callback(void* userdata, unsigned char* stream, int bytes);

#endif
