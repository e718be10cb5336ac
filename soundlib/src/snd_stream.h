// Streams: the stream system's start and shutdown, the streamer's update, the
// non-blocking loader and the CD player, and the sync-point lists that the
// WAV, AIFF and SBK readers fill.
#ifndef SND_STREAM_H
#define SND_STREAM_H

#include "snd.h"
#include "snd_list.h"

// A named position in a stream, kept in a list sorted by offset.
struct SND_SYNCPOINT {
    SND_LINK link;
    int id;                 // cue point id (WAV) or marker id (AIFF)
    unsigned int offset;    // samples
    char name[256];
};

// A list of sync points between two sentinel points "head" (offset 0) and
// "tail" (offset 0xFFFFFFFF).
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

int snd_stream_start(void);
void snd_stream_shutdown(void);
void snd_stream_update_all(int elapsed_ms);
void snd_nonblocking_init(void);
void snd_nonblocking_stop(void);
void snd_cd_shutdown(void);
void snd_net_client_shutdown(void);

#endif
