// WAV and AIFF readers and the IMA ADPCM decoder.
#ifndef SND_FORMAT_WAV_H
#define SND_FORMAT_WAV_H

#include <cstdint>

struct SND_FILE;
struct SND_SAMPLE;
struct SND_SYNCLIST;

// The fields of a wave-format record ("fmt " chunk). IMA ADPCM codec records
// start with one, so a record whose first two words are 0 is plain PCM.
struct SND_WAVEFORMAT {
    uint16_t format_tag;
    uint16_t channels;
    uint32_t rate;
    uint32_t bytes_per_second;
    uint16_t block_align;
    uint16_t bits;
    uint16_t extra_size;
    uint16_t samples_per_block;
};

constexpr int SND_WAV_FORMAT_BYTES = 40;  // the format buffer holds at least this much
constexpr uint16_t SND_WAV_PCM = 1;
constexpr uint16_t SND_WAV_IMA_ADPCM = 0x11;
constexpr uint16_t SND_WAV_IMA_ADPCM_ALT = 0x69;
constexpr uint16_t SND_WAV_MPEG = 0x50;
constexpr uint16_t SND_WAV_MPEG_LAYER3 = 0x55;
constexpr uint16_t SND_WAV_EXTENSIBLE = 0xFFFE;

// The codec state of an IMA ADPCM WAV: its format and the same rewritten as
// 16-bit PCM.
struct SND_WAV_CODEC {
    SND_WAVEFORMAT format;
    SND_WAVEFORMAT pcm;
};

struct SND_LOOP {
    unsigned int start;
    unsigned int end;  // inclusive
};

// Walks the chunks from the file's current position (the "RIFF" header). The
// format buffer receives the "fmt " chunk (zero-filled to at least 40 bytes,
// its real tag put at 0 for extensible files); `format` may be null when the
// caller only wants the data. 0 with error 10 without "RIFF" or without a
// wanted "fmt ", error 11 when "data" is missing or lies beyond the file.
int snd_wav_parse(SND_FILE* file, unsigned char* format, int* data_offset, int* data_length, int* fact_count,
                  SND_SYNCLIST* sync, SND_LOOP* loop);
int snd_wav_open(int start, SND_FILE* file, unsigned int* mode, int* rate, int* data_length, int* decoded_length,
                 SND_WAV_CODEC** codec, int* block_align, int* data_offset, SND_LOOP* loop, SND_SYNCLIST* sync);
void snd_wav_close(SND_WAV_CODEC* codec);
// Decodes IMA ADPCM (tags 0x11 and 0x69) in whole blocks; other tags pass
// their bytes untouched.
int snd_wav_decode(const SND_WAV_CODEC* codec, const void* src, int srcbytes, void* dst, int* outbytes);
SND_SAMPLE* snd_wav_load(int index, SND_FILE* file, unsigned int mode, int* error);

int snd_aiff_open(SND_FILE* file, unsigned int* mode, int* rate, int* data_offset, int* data_length,
                  int* bytes_per_frame, SND_LOOP* loop, SND_SYNCLIST* sync);
SND_SAMPLE* snd_aiff_load(int index, SND_FILE* file, unsigned int mode, int* error);
float snd_ieee80_to_float(const unsigned char* bytes);

#endif
