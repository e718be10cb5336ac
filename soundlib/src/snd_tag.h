// Tags: ID3v1, ID3v2, Vorbis comments and station headers.
#ifndef SND_TAG_H
#define SND_TAG_H

struct SND_FILE;

// Positions the file after the ID3 blocks that start at `start`; 0 with error
// 11 on a short read.
int snd_tag_skip_leading(SND_FILE* file, int start);

#endif
