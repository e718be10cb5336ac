// Sample banks (SBK2, SBK3): a bank header, a block of sample headers, then
// the samples' data in order.
#ifndef SND_FORMAT_SBK_H
#define SND_FORMAT_SBK_H

#include <cstdint>

struct SND_FILE;
struct SND_SAMPLE;
struct SND_SYNCLIST;

constexpr uint32_t SND_SBK_FILES = 0x1;          // each sample's data is a whole sound file
constexpr uint32_t SND_SBK_BASIC_HEADERS = 0x2;  // one full header, then 8-byte ones
constexpr uint32_t SND_SBK_VERSION_LONG = 0x30001;
constexpr uint32_t SND_SBK_MODE_SYNC = 0x80000000;

struct SND_SBK_SYNC {
    uint32_t position;
    char name[256];
};

struct SND_SBK_SAMPLEHEADER {
    char name[31];
    uint32_t length;  // frames
    uint32_t data_bytes;
    uint32_t loop_start, loop_end;
    uint32_t mode;
    int32_t frequency;
    int volume, pan, priority;
    int channels;
    unsigned char extra[16];  // the further fields of long headers
    int sync_count;
    SND_SBK_SYNC* sync;
};

struct SND_SBK_BANK {
    int long_magic;  // SBK3
    int count;
    uint32_t header_bytes;
    uint32_t data_bytes;
    uint32_t version;
    uint32_t flags;
    int full_header_bytes;          // 64, or 80 for long headers
    SND_SBK_SAMPLEHEADER* headers;  // `count` headers (basic banks repeat the first's format)
    uint32_t* offsets;              // absolute data offset of each sample
    int current;                    // the current sub-stream
    void* adpcm_format;             // streams build it for IMA banks
};

int snd_sbk_open(SND_FILE* file, unsigned int* mode, int* rate, int* data_bytes, int* length_bytes, SND_SBK_BANK** bank,
                 int* block_bytes, int* data_offset, SND_SYNCLIST* sync);
void snd_sbk_free(SND_SBK_BANK* bank);
SND_SAMPLE* snd_sbk_load(int index, SND_FILE* file, unsigned int mode, int* error);
// Sample `index` of an open bank as a sample of its own, in the bank's mode
// with the caller's bits; null with the reason in `error`.
SND_SAMPLE* snd_sbk_load_entry(SND_SBK_BANK* bank, int index, SND_FILE* file, unsigned int mode, int* error);

#endif
