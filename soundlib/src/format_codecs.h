// The compressed-audio readers that the sample loader tries between the
// AIFF and WAV readers, and their start-up.
#ifndef SND_FORMAT_CODECS_H
#define SND_FORMAT_CODECS_H

struct SND_FILE;
struct SND_SAMPLE;

SND_SAMPLE* snd_ogg_load(int index, SND_FILE* file, unsigned int mode, int* error);
void snd_ogg_init(void);
SND_SAMPLE* snd_mpeg_load(int index, SND_FILE* file, unsigned int mode, int* error);
void mpeg_decoder_init_tables(void);

#endif
