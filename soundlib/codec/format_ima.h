// The IMA ADPCM decoder that sample uploads, WAV files, sample banks and
// streams share.
#ifndef SND_FORMAT_IMA_H
#define SND_FORMAT_IMA_H

#include <cstdint>

// IMA ADPCM: per channel and block a 4-byte header (predictor, step index,
// reserved) and nibbles, low nibble first. Mono blocks decode into every
// `stride`-th 16-bit value; stereo blocks alternate 4-byte groups of left and
// right nibbles. Both fail on a step index above 88 or a block too small
// for its frames.
int snd_ima_decode_mono(const unsigned char* src, int16_t* dst, int blocks, int block_bytes, int frames_per_block,
                        int stride);
int snd_ima_decode_stereo(const unsigned char* src, int16_t* dst, int blocks, int block_bytes, int frames_per_block);

#endif
