// Sync points: named positions in sound data, which the WAV, AIFF and SBK
// readers fill and streams fire as they are heard.
#ifndef SND_SYNC_H
#define SND_SYNC_H

#include "system/snd_list.h"

// A named position in a stream, kept in a list sorted by offset.
struct SND_SYNCPOINT {
    SND_LINK link;
    int id;               // cue point id (WAV) or marker id (AIFF)
    unsigned int offset;  // samples
    char name[256];
};

// A list of sync points between two sentinel points "head" (offset 0) and
// "tail" (offset 0xFFFFFFFF), with the cursor of the next point to fire.
struct SND_SYNCLIST {
    SND_SYNCPOINT head;
    SND_SYNCPOINT tail;
    SND_SYNCPOINT* cursor;
};

void snd_sync_list_init(SND_SYNCLIST* list);
// Adds a point before the first one whose offset is at least `offset`, so a
// point added later fires first among equal offsets. Null when memory runs out.
SND_SYNCPOINT* snd_sync_list_add(SND_SYNCLIST* list, unsigned int offset, const char* name, int id);
SND_SYNCPOINT* snd_sync_list_find_id(SND_SYNCLIST* list, int id);
void snd_sync_list_clear(SND_SYNCLIST* list);
int snd_sync_list_count(const SND_SYNCLIST* list);
// Moves the whole list of `from` into `to` (emptied first); `from` ends empty.
void snd_sync_list_move(SND_SYNCLIST* to, SND_SYNCLIST* from);
// Points the cursor at the first point whose offset is at least `offset`.
void snd_sync_list_seek(SND_SYNCLIST* list, unsigned int offset);

#endif
