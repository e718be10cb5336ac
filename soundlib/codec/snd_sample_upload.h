// Uploading source data into a sample: the conversion of 8/16-bit, signed
// or unsigned, delta, IMA ADPCM and IT-compressed data into the sample's
// own format (SND_Sample_Upload and the loaders' uploads).
#ifndef SND_SAMPLE_UPLOAD_H
#define SND_SAMPLE_UPLOAD_H

#include "core/snd_sample.h"

// Converts `srcbytes` of source data into the sample from byte `offset` of
// its data; the destination length follows from the source's format.
int snd_sample_upload_range(SND_SAMPLE* sample, const void* src, int offset, int srcbytes, unsigned int srcmode);
// Converts source data into `dstbytes` of destination; returns the source
// bytes used, or -1 when the source is bad (IMA block header, IT stream).
int snd_sample_convert(void* dst, const void* src, int dstbytes, int srcbytes, unsigned int dstmode,
                       unsigned int srcmode, int channels);

#endif
