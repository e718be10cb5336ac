// The non-blocking loader (opens, sub-stream selections and song loads on a
// thread of its own, so that the caller never waits for a file) and the CD player,
// whose tracks are files "Track NN.cdda" in the folder that the environment
// variable ZIBRO_CD_FOLDER names (no CD when it is unset).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codec/format_sbk.h"
#include "core/snd_channel.h"
#include "core/snd_music_hooks.h"
#include "core/snd_state.h"
#include "stream/snd_stream.h"

// ---- the loader ---------------------------------------------------------------------------------------

namespace {

// Wakes the loader when a request comes or when it must stop.
SND_SEMAPHORE* s_wake = nullptr;

void handle_stream(SND_STREAM* s) {
    int pending = s->pending.load();
    SND_STREAM* result = s;
    if (pending & 1) {
        const char* name = (s->mode & SND_LOADMEMORY) ? static_cast<const char*>(s->memory) : s->name;
        result = snd_stream_open_worker(s, name, s->mode, s->offset, s->length);
        s->pending.fetch_and(~1);
    }
    pending = s->pending.load();
    if ((pending & 2) && result && s->bank) {
        snd_stream_select_substream(s, s->bank->current, 1, 0);
        const int chosen = s->pending_substream.exchange(-1);
        if (chosen >= 0) snd_stream_select_substream(s, chosen, 1, 0);
        s->pending.fetch_and(~2);
    }
    // A close waits while the callback runs: the record stays until it returns.
    // The outcome and the callback that hears it are settled under one lock,
    // so a callback set meanwhile is either called here or told by its setter.
    // A sub-stream chosen while the open ran is applied before the record is
    // published as ready; the caller chooses under the same lock.
    s->in_open_callback = 1;
    SND_STREAMCALLBACK callback = nullptr;
    for (;;) {
        snd_crit_enter(snd_state->nonblocking_lock);
        const int late = result ? s->pending_substream.exchange(-1) : -1;
        if (late < 0) {
            callback = s->open_callback;
            if (result)
                s->ready = 1;
            else
                s->failed = 1;
            s->open_told = callback != nullptr;
            snd_crit_leave(snd_state->nonblocking_lock);
            break;
        }
        snd_crit_leave(snd_state->nonblocking_lock);
        snd_stream_select_substream(s, late, 1, 0);
    }
    if (callback) callback(s, nullptr, 0, nullptr);
    s->in_open_callback = 0;
}

int loader_thread(void*) {
    SND_STATE* st = snd_state;
    while (!st->nonblocking_quit.load()) {
        for (;;) {
            snd_crit_enter(st->nonblocking_lock);
            if (snd_list_empty(&st->nonblocking_requests)) {
                snd_crit_leave(st->nonblocking_lock);
                break;
            }
            SND_LINK* node = st->nonblocking_requests.next;
            void* record = node->data;
            snd_list_remove(node);
            snd_crit_leave(st->nonblocking_lock);
            if (!record) {
                snd_sleep(25);
                continue;
            }
            // Songs (kind 1) are the music core's; the rest are streams.
            if (!snd_music_hooks || !snd_music_hooks->run_load_request(record)) {
                SND_STREAM* s = static_cast<SND_STREAM*>(record);
                if (s->request_kind == 0) handle_stream(s);
            }
            if (st->nonblocking_quit.load()) break;
        }
        snd_sem_wait_timeout(s_wake, 50);
    }
    st->nonblocking_quit.store(2);
    return 0;
}

}  // namespace

void snd_nonblocking_init(void) {
    SND_STATE* st = snd_state;
    if (!st->nonblocking_lock) st->nonblocking_lock = snd_crit_create();
    if (!s_wake) s_wake = snd_sem_create();
    snd_crit_enter(st->nonblocking_lock);
    if (!st->nonblocking_thread) {
        snd_list_init(&st->nonblocking_requests);
        st->nonblocking_quit.store(0);
    }
    snd_crit_leave(st->nonblocking_lock);
}

int snd_nonblocking_start(void) {
    SND_STATE* st = snd_state;
    if (st->nonblocking_thread) return 1;
    if (!st->nonblocking_lock) snd_nonblocking_init();
    st->nonblocking_quit.store(0);
    st->nonblocking_thread = snd_thread_create("SoundLib SND_NONBLOCKING thread", loader_thread, nullptr, 2, 16384);
    return st->nonblocking_thread ? 1 : 0;
}

void snd_nonblocking_request(SND_LINK* node) {
    SND_STATE* st = snd_state;
    snd_crit_enter(st->nonblocking_lock);
    snd_list_add_tail(&st->nonblocking_requests, node);
    snd_crit_leave(st->nonblocking_lock);
    snd_sem_signal(s_wake);
}

// The loader finishes the request in hand (an open of a file returns soon;
// it never waits on the caller) and is joined.
void snd_nonblocking_stop(void) {
    SND_STATE* st = snd_state;
    if (!st->nonblocking_thread) return;
    st->nonblocking_quit.store(1);
    snd_sem_signal(s_wake);
    snd_thread_terminate(st->nonblocking_thread);
    st->nonblocking_thread = nullptr;
    st->nonblocking_quit.store(0);
    // Opens that never ran fail, so that their records can be closed.
    snd_crit_enter(st->nonblocking_lock);
    while (!snd_list_empty(&st->nonblocking_requests)) {
        SND_LINK* node = st->nonblocking_requests.next;
        void* record = node->data;
        snd_list_remove(node);
        if (!record || (snd_music_hooks && snd_music_hooks->abandon_load_request(record))) continue;
        SND_STREAM* s = static_cast<SND_STREAM*>(record);
        if (s->request_kind == 0) {
            s->pending.store(0);
            // A stream queued for a sub-stream had opened already.
            if (s->sample)
                s->ready = 1;
            else
                s->failed = 1;
        }
    }
    snd_crit_leave(st->nonblocking_lock);
}

void snd_stream_wait_open_callback(SND_STREAM* s) {
    SND_THREAD* loader = snd_state->nonblocking_thread;
    if (loader && snd_thread_current() == snd_thread_get_id(loader)) return;
    while (s->in_open_callback.load()) snd_sleep(1);
}

// The end callback given to a non-blocking open also tells when the open has
// finished, called as (stream, 0, 0, 0), exactly once. Returns 1 when the open
// ended before anyone heard of it: the caller then tells the callback itself.
int snd_stream_set_open_callback(SND_STREAM* s, SND_STREAMCALLBACK callback) {
    snd_crit_enter(snd_state->nonblocking_lock);
    int tell_now = 0;
    if (!s->ready.load() && !s->failed.load()) {
        s->open_callback = callback;
    } else if (callback && !s->open_told) {
        s->open_told = 1;
        tell_now = 1;
    }
    snd_crit_leave(snd_state->nonblocking_lock);
    return tell_now;
}

// ---- CD tracks ----------------------------------------------------------------------------------------------

namespace {

std::atomic<int> s_track_count{0};
std::atomic<int> s_play_mode{1};
std::atomic<int> s_track{0};
std::atomic<int> s_cd_channel{-1};
std::atomic<SND_STREAM*> s_cd_stream{nullptr};

const char kCdPrefix[] = "Audio CD:";

void track_name(int track, char* out, size_t size) { std::snprintf(out, size, "Audio CD:Track %02d.cdda", track); }

void close_cd_stream(void) {
    SND_STREAM* s = s_cd_stream.exchange(nullptr);
    if (s) SND_Stream_Close(s);
    s_cd_channel.store(-1);
}

int play_track(int track);

// Runs on the streamer when a track has been heard to its end.
int track_end(SND_STREAM* stream, void*, int, void*) {
    const int mode = s_play_mode.load();
    if (mode != 0 && mode != 3) return 1;
    SND_STREAM* expected = stream;
    if (!s_cd_stream.compare_exchange_strong(expected, nullptr)) return 1;  // stopped meanwhile
    SND_Stream_Close(stream);
    if (!play_track(s_track.load() + 1)) play_track(0);
    return 1;
}

int play_track(int track) {
    char name[64];
    track_name(track, name, sizeof(name));
    close_cd_stream();
    SND_STREAM* s = SND_Stream_Open(name, 0x10170, 0, 0);
    if (!s) return 0;
    s_track.store(track);
    // The track file starts with a header of 64 bytes.
    s->data_start = 64;
    if (s->data_length > 64) s->data_length -= 64;
    SND_Stream_SetPosition(s, 0);
    SND_Stream_SetEndCallback(s, track_end, nullptr);
    s_cd_stream.store(s);
    const int channel = SND_Stream_Play(-1, s);
    s_cd_channel.store(channel);
    if (channel >= 0) SND_SetPan(channel, -1);
    return 1;
}

}  // namespace

int snd_cd_map_name(const char* name, char* out, int size) {
    if (std::strncmp(name, kCdPrefix, sizeof(kCdPrefix) - 1) != 0) {
        const int n = std::snprintf(out, static_cast<size_t>(size), "%s", name);
        return n >= 0 && n < size;
    }
    const char* folder = std::getenv("ZIBRO_CD_FOLDER");
    if (!folder || !folder[0]) return 0;
    const int n = std::snprintf(out, static_cast<size_t>(size), "%s/%s", folder, name + sizeof(kCdPrefix) - 1);
    return n >= 0 && n < size;
}

void snd_cd_shutdown(void) { close_cd_stream(); }

int SND_CD_CountTracks(char) {
    snd_error_clear_on_owner();
    int count = 0;
    for (int track = 0; track < 255; track++) {
        char name[64], path[1024];
        track_name(track, name, sizeof(name));
        FILE* f = snd_cd_map_name(name, path, sizeof(path)) ? std::fopen(path, "rb") : nullptr;
        if (f) {
            std::fclose(f);
            count++;
        } else if (count > 0 || track > 0) {
            break;  // track 00 may be missing; after that the tracks run on without gaps
        }
    }
    s_track_count.store(count);
    return 1;
}

// The CD calls run between two passes of the streamer, which plays the next
// track when one ends.
namespace {
struct UpdateRegion {
    UpdateRegion() { snd_stream_lock_update(); }
    ~UpdateRegion() { snd_stream_unlock_update(); }
};
}  // namespace

int SND_CD_Play(char, int track) {
    snd_error_clear_on_owner();
    UpdateRegion region;
    return play_track(track);
}

int SND_CD_SetPlayMode(char, int mode) {
    snd_error_clear_on_owner();
    s_play_mode.store(mode);
    UpdateRegion region;
    SND_STREAM* s = s_cd_stream.load();
    if (s) {
        if (mode == 2)
            s->mode = (s->mode & ~(SND_LOOP_OFF | SND_LOOP_BIDI)) | SND_LOOP_NORMAL;
        else
            s->mode = (s->mode & ~(SND_LOOP_NORMAL | SND_LOOP_BIDI)) | SND_LOOP_OFF;
    }
    return 1;
}

int SND_CD_Stop(char) {
    snd_error_clear_on_owner();
    UpdateRegion region;
    close_cd_stream();
    return 1;
}

int SND_CD_SetPaused(char, int paused) {
    UpdateRegion region;
    SND_SetPaused(s_cd_channel.load(), paused);
    return 1;
}

int SND_CD_GetPaused(char) {
    UpdateRegion region;
    return SND_GetPaused(s_cd_channel.load());
}

int SND_CD_SetVolume(char, int volume) {
    UpdateRegion region;
    SND_SetVolume(s_cd_channel.load(), volume);
    return 1;
}

int SND_CD_GetVolume(char) {
    snd_error_clear_on_owner();
    UpdateRegion region;
    SND_CHANNEL* ch = snd_channel_from_handle(s_cd_channel.load());
    return ch ? ch->volume : 0;
}

int SND_CD_SetTrackTime(char, unsigned int ms) {
    snd_error_clear_on_owner();
    UpdateRegion region;
    SND_STREAM* s = s_cd_stream.load();
    return s ? SND_Stream_SetTime(s, static_cast<int>(ms)) : 0;
}

int SND_CD_GetTrackTime(char) {
    UpdateRegion region;
    return SND_Stream_GetTime(s_cd_stream.load());
}

int SND_CD_GetTrack(char) {
    snd_error_clear_on_owner();
    return s_track.load();
}
