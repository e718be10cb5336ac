// The compressed-audio readers that the sample loader tries between the
// AIFF and WAV readers, their start-up, and the sample loader itself.
#ifndef SND_FORMAT_CODECS_H
#define SND_FORMAT_CODECS_H

#include <cstdint>

struct SND_FILE;
struct SND_SAMPLE;
struct SND_TAG;

// What a format reader learns of a stream's data.
struct SND_STREAM_FORMAT {
    unsigned int mode = 0;  // bits 0x8-0x100 and the compressed-format bits
    int rate = 0;
    int data_length = 0;    // bytes
    int64_t pcm_bytes = 0;  // decoded length in bytes
    void* codec = nullptr;
    int raw_block = 0;     // bytes read per codec piece (0: no raw buffer)
    int decode_bytes = 0;  // decode buffer (0: none)
    int data_start = 0;
    int length_ms = 0;  // 0: computed from the PCM length
    int block_align = 0;
    int channels = 0;  // multichannel data
    unsigned int loop_start = 0, loop_end = 0;
    int* frame_table = nullptr;  // MPEG, accurate mode
    int frame_count = 0;
};

// The Ogg Vorbis and MPEG decoders behind streams: open fills in the format
// (its codec record), read decodes the next piece into `dst` (at most
// `*bytes`, the bytes made returned there) and is 1 while data continue.
int snd_ogg_open(SND_FILE* file, unsigned int mode, SND_TAG** tags, SND_STREAM_FORMAT* format);
int snd_ogg_read(void* codec, void* dst, int* bytes);
int snd_ogg_close(void* codec);
int snd_ogg_seek(void* codec, int unit, int64_t value, int reset);
int snd_mpeg_open(SND_FILE* file, unsigned int mode, SND_TAG** tags, SND_STREAM_FORMAT* format);
// Reads the next frame from `file` through the raw buffer.
int snd_mpeg_read(void* codec, SND_FILE* file, void* raw, int rawsize, void* dst, int* bytes);
void snd_mpeg_reset(void* codec);
int snd_mpeg_close(void* codec);
// Decoded bytes per MPEG frame of an open MPEG codec.
int snd_mpeg_frame_bytes(void* codec);

SND_SAMPLE* snd_ogg_load(int index, SND_FILE* file, unsigned int mode, int* error);
void snd_ogg_init(void);
SND_SAMPLE* snd_mpeg_load(int index, SND_FILE* file, unsigned int mode, int* error);
void mpeg_decoder_init_tables(void);

// Loads a sample from `file`, or (null) from the name or memory image, as
// SND_Sample_Load does; null with the error set.
SND_SAMPLE* snd_sample_load(int index, const char* name, unsigned int mode, int offset, int length, SND_FILE* file);

#endif
