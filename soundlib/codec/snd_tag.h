// Tags: name and value pairs read from ID3v1 and ID3v2 blocks, from Vorbis
// comments and from the station headers of internet streams.
//
// Tags of ID3 and station kinds are one allocation each, the name text and
// the value bytes following the record. Vorbis-comment tags point into the
// comment record of their decoder (no copy) and live as long as it; freeing
// a list never reads their name or value.
#ifndef SND_TAG_H
#define SND_TAG_H

struct SND_FILE;
typedef struct vorbis_comment vorbis_comment;

struct SND_TAG {
    SND_TAG* next;
    int type;  // SND_TAG_VORBISCOMMENT .. SND_TAG_ICECAST
    char* name;
    void* value;
    int length;  // bytes of the value
};

// Appends a copied tag; 0 and error 12 when memory runs out.
int snd_tag_add(int type, const char* name, const void* value, int length, SND_TAG** list);
// Appends `tag`; 0 and error 14 for null arguments.
int snd_tag_append(SND_TAG** list, SND_TAG* tag);
// Frees every tag; 0 and error 14 for an empty or null list.
int snd_tag_free_all(SND_TAG** list);
// The first tag whose name equals `name` without regard to case and whose
// type matches (-1 any): 1 with its value and length, else 0.
int snd_tag_find(SND_TAG* list, const char* name, int type, void** value, int* length);
int snd_tag_count(const SND_TAG* list);

// Reads the ID3v1 block after its "TAG", and the ID3v2 tag after its "ID3".
int snd_tag_read_id3v1(SND_FILE* file, SND_TAG** list);
int snd_tag_read_id3v2(SND_FILE* file, SND_TAG** list);
// Reads every ID3 block at both ends of the file and leaves the file at the
// first audio byte after the leading blocks; 0 with error 11 on a short read.
int snd_tag_scan(SND_FILE* file, SND_TAG** list);
// Positions the file after the ID3 blocks that start at `start`; 0 with error
// 11 on a short read.
int snd_tag_skip_leading(SND_FILE* file, int start);
// Makes tags of the comments "name=value" (the "=" becomes a terminator).
int snd_tag_from_vorbis(vorbis_comment* comments, SND_TAG** list);

#endif
