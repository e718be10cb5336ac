// Streams, their positioning and sync points, the non-blocking loader and
// the CD player.
#include "snd_stream.h"

#include <new>

#include "snd_state.h"
#include "system_memory.h"
#include "system_string.h"

// Keeps lists of sync points sorted by offset, and answers the public stream and CD calls. A list
// is set up once by snd_sync_list_init, filled by snd_sync_list_add, and emptied for reuse by
// snd_sync_list_clear, which frees the points. The stream calls that take a stream or a sync point
// report their failure through stream_fail, which sets the error code and supplies the return
// value. The CD calls return fixed values and leave the error code alone.
static const char kSndSource[] = "snd_stream";

// ---- sync-point lists ----------------------------------------------------------------------------

void snd_sync_list_init(SND_SYNCLIST* list) {
    // The links set below point into the list itself, so an initialised list must stay at its
    // address; a copy would still be chained to the sentinels of the original.
    list->head = SND_SYNCPOINT();
    list->tail = SND_SYNCPOINT();
    snd_strcpy_field(list->head.name, sizeof(list->head.name), "head");
    snd_strcpy_field(list->tail.name, sizeof(list->tail.name), "tail");
    list->head.offset = 0;
    list->tail.offset = 0xFFFFFFFFu;
    // Each link's data points back at the point that holds it, which is how the walks below get
    // from a link to its id and offset.
    list->head.link.data = &list->head;
    list->tail.link.data = &list->tail;
    list->head.link.prev = nullptr;
    list->head.link.next = &list->tail.link;
    list->tail.link.prev = &list->head.link;
    list->tail.link.next = nullptr;
    // The cursor rests on the tail while the list is empty; snd_sync_list_clear puts it back
    // there.
    list->cursor = &list->tail;
}

// With points at 100, 200 and 300, adding another 200 walks past 100 only and lands in front of
// the stored 200. The list owns the new point until snd_sync_list_clear frees it. The cursor is
// not moved.
SND_SYNCPOINT* snd_sync_list_add(SND_SYNCLIST* list, unsigned int offset, const char* name, int id) {
    void* mem = SND_MEM_CALLOC(static_cast<int>(sizeof(SND_SYNCPOINT)));
    if (!mem) {
        snd_error_set(SND_ERR_MEMORY);
        return nullptr;
    }
    SND_SYNCPOINT* p = new (mem) SND_SYNCPOINT();
    p->link.data = p;
    p->id = id;
    p->offset = offset;
    // A null name is stored as an empty one, and the text is copied into the point, so the caller
    // keeps its own string.
    snd_strcpy_field(p->name, sizeof(p->name), name ? name : "");
    SND_LINK* at = list->head.link.next;
    while (at != &list->tail.link && static_cast<SND_SYNCPOINT*>(at->data)->offset < offset) at = at->next;
    // The new point takes its neighbours first, because at->prev is overwritten last and is still
    // needed to reach the point before. The sentinels guarantee a neighbour on both sides, so an
    // empty list needs no special case.
    p->link.next = at;
    p->link.prev = at->prev;
    at->prev->next = &p->link;
    at->prev = &p->link;
    return p;
}

// The search goes in offset order, so when ids repeat, the point with the lowest offset is
// returned. The sentinels are not searched, and null means no match.
SND_SYNCPOINT* snd_sync_list_find_id(SND_SYNCLIST* list, int id) {
    for (SND_LINK* l = list->head.link.next; l != &list->tail.link; l = l->next) {
        SND_SYNCPOINT* p = static_cast<SND_SYNCPOINT*>(l->data);
        if (p->id == id) return p;
    }
    return nullptr;
}

// Every pointer to a point of this list is invalid afterwards. The sentinels are part of the list
// and are not freed, so new points can be added at once.
void snd_sync_list_clear(SND_SYNCLIST* list) {
    SND_LINK* l = list->head.link.next;
    // The null test lets a zero-filled list, whose links were never set, pass as empty.
    while (l && l != &list->tail.link) {
        // The next link lies inside the point about to be freed, so it has to be read first.
        SND_LINK* next = l->next;
        SND_MEM_FREE(l->data);
        l = next;
    }
    list->head.link.next = &list->tail.link;
    list->tail.link.prev = &list->head.link;
    list->cursor = &list->tail;
}

// The sentinels are not counted, so a fresh list gives 0. The list is walked on each call.
int snd_sync_list_count(const SND_SYNCLIST* list) {
    int n = 0;
    for (const SND_LINK* l = list->head.link.next; l && l != &list->tail.link; l = l->next) n++;
    return n;
}

// ---- the stream system -------------------------------------------------------------------------------
// Placeholder: the stream task builds the streamer thread, the stream records,
// their fills, positioning and sync dispatch, the non-blocking loader and the
// CD player. Until then no stream opens (error 10) and no thread starts.

static int s_stream_buffer_ms = 400;

int snd_stream_start(void) { return 1; }
void snd_stream_shutdown(void) {}
void snd_stream_update_all(int) {}
// The request list lives in the shared state, so snd_state must be set before this runs.
void snd_nonblocking_init(void) { snd_list_init(&snd_state->nonblocking_requests); }
void snd_nonblocking_stop(void) {}
void snd_cd_shutdown(void) {}

// Returns 0 so that a caller can set the error and give its result in one expression. Calls that
// signal failure with -1 subtract 1 from it.
static int stream_fail(int code) {
    snd_error_clear_on_owner();
    snd_error_set(code);
    return 0;
}

int SND_Stream_SetBufferSize(int ms) {
    snd_error_clear_on_owner();
    // 50 ms is the smallest size taken. A smaller value sets the error and leaves the earlier
    // setting in place.
    if (ms < 50) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return 0;
    }
    s_stream_buffer_ms = ms;
    return 1;
}

SND_STREAM* SND_Stream_Open(const char*, unsigned int, int, int) {
    // The error code tells the two cases apart: a library that was not started reports that first,
    // whatever the arguments.
    stream_fail(snd_initialised() ? SND_ERR_FILE_FORMAT : SND_ERR_UNINITIALIZED);
    return nullptr;
}
SND_STREAM* SND_Stream_Create(SND_STREAMCALLBACK, int, unsigned int, int, void*) {
    stream_fail(snd_initialised() ? SND_ERR_INVALID_PARAM : SND_ERR_UNINITIALIZED);
    return nullptr;
}
SND_CHANNEL_HANDLE SND_Stream_Play(int, SND_STREAM*) { return stream_fail(SND_ERR_INVALID_PARAM) - 1; }
SND_CHANNEL_HANDLE SND_Stream_PlayEx(int, SND_STREAM*, SND_DSPUNIT*, int) {
    return stream_fail(SND_ERR_INVALID_PARAM) - 1;
}
int SND_Stream_Stop(SND_STREAM*) { return stream_fail(SND_ERR_INVALID_PARAM); }
int SND_Stream_Close(SND_STREAM*) { return stream_fail(SND_ERR_INVALID_PARAM); }
int SND_Stream_SetMode(SND_STREAM*, unsigned int) { return stream_fail(SND_ERR_INVALID_PARAM); }
unsigned int SND_Stream_GetMode(SND_STREAM*) { return static_cast<unsigned>(stream_fail(SND_ERR_INVALID_PARAM)); }
// Failure is -1 here because the result is a state number, not a success flag.
int SND_Stream_GetOpenState(SND_STREAM*) { return stream_fail(SND_ERR_INVALID_PARAM) - 1; }
SND_SAMPLE* SND_Stream_GetSample(SND_STREAM*) {
    stream_fail(SND_ERR_INVALID_PARAM);
    return nullptr;
}
int SND_Stream_GetLength(SND_STREAM*) { return stream_fail(SND_ERR_INVALID_PARAM); }
int SND_Stream_GetLengthMs(SND_STREAM*) { return stream_fail(SND_ERR_INVALID_PARAM); }
SND_DSPUNIT* SND_Stream_CreateDSP(SND_STREAM*, SND_DSPCALLBACK, int, void*) {
    stream_fail(SND_ERR_INVALID_PARAM);
    return nullptr;
}
int SND_Stream_SetEndCallback(SND_STREAM*, SND_STREAMCALLBACK, void*) { return stream_fail(SND_ERR_INVALID_PARAM); }
int SND_Stream_SetPosition(SND_STREAM*, unsigned int) { return stream_fail(SND_ERR_INVALID_PARAM); }
// Failure gives 0, which as a number could also be a position, so only the error code tells them
// apart.
unsigned int SND_Stream_GetPosition(SND_STREAM*) {
    return static_cast<unsigned>(stream_fail(SND_ERR_INVALID_PARAM));
}
int SND_Stream_SetTime(SND_STREAM*, int) { return stream_fail(SND_ERR_INVALID_PARAM); }
int SND_Stream_GetTime(SND_STREAM*) { return stream_fail(SND_ERR_INVALID_PARAM); }
int SND_Stream_SetPCMPosition(SND_STREAM*, unsigned int) { return stream_fail(SND_ERR_INVALID_PARAM); }
int SND_Stream_SetLoopPoints(SND_STREAM*, unsigned int, unsigned int) { return stream_fail(SND_ERR_INVALID_PARAM); }
int SND_Stream_SetLoopCount(SND_STREAM*, int) { return stream_fail(SND_ERR_INVALID_PARAM); }
int SND_Stream_SetSyncCallback(SND_STREAM*, SND_STREAMCALLBACK, void*) { return stream_fail(SND_ERR_INVALID_PARAM); }
SND_SYNCPOINT* SND_Stream_AddSyncPoint(SND_STREAM*, unsigned int, const char*) {
    stream_fail(SND_ERR_INVALID_PARAM);
    return nullptr;
}
int SND_Stream_DeleteSyncPoint(SND_SYNCPOINT*) { return stream_fail(SND_ERR_INVALID_PARAM); }
// -1 keeps a failure distinct from a count of 0.
int SND_Stream_GetNumSyncPoints(SND_STREAM*) { return stream_fail(SND_ERR_INVALID_PARAM) - 1; }
SND_SYNCPOINT* SND_Stream_GetSyncPoint(SND_STREAM*, int) {
    stream_fail(SND_ERR_INVALID_PARAM);
    return nullptr;
}
const char* SND_Stream_GetSyncPointInfo(SND_SYNCPOINT*, unsigned int*) {
    stream_fail(SND_ERR_INVALID_PARAM);
    return nullptr;
}
int SND_Stream_GetNumSubStreams(SND_STREAM*) { return stream_fail(SND_ERR_INVALID_PARAM); }
int SND_Stream_SetSubStream(SND_STREAM*, int) { return stream_fail(SND_ERR_INVALID_PARAM); }
int SND_Stream_SetSubStreamSentence(SND_STREAM*, const int*, int) { return stream_fail(SND_ERR_INVALID_PARAM); }

// The arguments are ignored in this group, and no call here clears or sets the error code, so an
// error from an earlier call stays readable.
int SND_CD_CountTracks(char) { return 1; }
int SND_CD_Play(char, int) { return 0; }
int SND_CD_SetPlayMode(char, int) { return 1; }
int SND_CD_Stop(char) { return 1; }
int SND_CD_SetPaused(char, int) { return 1; }
int SND_CD_GetPaused(char) { return 0; }
int SND_CD_SetVolume(char, int) { return 1; }
int SND_CD_GetVolume(char) { return 0; }
int SND_CD_SetTrackTime(char, unsigned int) { return 0; }
int SND_CD_GetTrackTime(char) { return 0; }
int SND_CD_GetTrack(char) { return 0; }
