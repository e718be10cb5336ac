// The IT 2.14 / 2.15 sample decompression: blocks of at most 0x8000 (8-bit)
// or 0x4000 (16-bit) frames, each preceded by its compressed byte count; 2.15
// integrates the decoded values twice.
#ifndef SND_FORMAT_IT_H
#define SND_FORMAT_IT_H

#include <cstddef>

// Decompresses `frames` values from `src` (at most `srcbytes` bytes are read)
// into `dst`, which is zeroed first. Returns the source bytes used, or -1 for a
// truncated or corrupt stream (what was decoded stays in `dst`).
int snd_it_decompress8(const void* src, size_t srcbytes, void* dst, int frames, int it215);
int snd_it_decompress16(const void* src, size_t srcbytes, void* dst, int frames, int it215);

#endif
