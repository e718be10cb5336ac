// The tracker-music core: song loading, the song list, the hooks of the
// library, the public MUSIC_ calls and the arithmetic the players share.
// Voices are in music_voice.cpp, the timing ring and callbacks in
// music_timing.cpp.
#include "music/music.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "core/snd_channel.h"
#include "core/snd_sample.h"
#include "core/snd_state.h"
#include "music/music_core.h"
#include "stream/snd_stream.h"
#include "system/system_file.h"
#include "system/system_thread.h"

using namespace music_core;

namespace music_core {

// The list head lives in the library state and is set up on first use, when its next pointer is
// still null. The walks in this file start at the head's next and stop when they are back at the
// head, so an empty list has to point at itself.
SND_LINK* song_list() {
    SND_LINK* l = &snd_state->songs;
    if (!l->next) snd_list_init(l);
    return l;
}

// Public calls: the library error cleared on the owner thread; error 14 for a
// null or unready song.
bool begin(MUSIC_MODULE* mod) {
    snd_error_clear_on_owner();
    if (!mod || !mod->ready) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return false;
    }
    return true;
}

}  // namespace music_core

namespace {

// The caller holds the music lock. The link's next pointer is null for a record whose load never
// finished, so such a record is freed without touching the song list.
void free_song_locked(MUSIC_MODULE* mod) {
    if (mod->link.next) snd_list_remove(&mod->link);
    // Voices hold pointers to the song's samples, so the song is stopped before the loop below
    // frees them.
    music_stop_song(mod);
    for (size_t i = 0; i < mod->samples.size(); i++)
        if (mod->samples[i] && i < mod->owned.size() && mod->owned[i]) {
            // Only samples marked as owned are freed; one put in by MUSIC_SetSample stays with its
            // supplier. The slot is emptied first, so the record never points at a freed sample.
            SND_SAMPLE* s = mod->samples[i];
            mod->samples[i] = nullptr;
            SND_Sample_Free(s);
        }
    free_callback(mod->zxx_callback);
    free_callback(mod->row_callback);
    free_callback(mod->order_callback);
    for (auto& cb : mod->inst_callback) free_callback(cb);
    delete mod;
}

// The record is linked into the song list (which the mixer walks) only once
// its load has succeeded: nothing sees a song while a loader fills it.
MUSIC_MODULE* alloc_module() {
    SND_STATE* st = snd_state;
    // With software channels configured, a mixer and a positive block length must exist before a
    // song can be made. With none configured the test is passed over, so a song may load here that
    // MUSIC_PlaySong, which tests without that exception, will refuse.
    if (st->software_channels > 0 && (!st->mixer || st->block_length <= 0)) {
        snd_error_set(SND_ERR_UNINITIALIZED);
        return nullptr;
    }
    MUSIC_MODULE* mod = new (std::nothrow) MUSIC_MODULE;
    if (!mod) {
        snd_error_set(SND_ERR_MEMORY);
        return nullptr;
    }
    snd_list_init(&mod->unit.channels);
    mod->max_channels = st->total_channels;
    size_timing_ring(mod);
    // Both links carry the address of the record itself. The loader hooks get a bare pointer and
    // cast it to MUSIC_MODULE, so the request link must point at the start of the record.
    mod->link.data = mod;
    snd_list_init(&mod->request);
    mod->request.data = mod;
    return mod;
}

// Linking and setting ready happen under one lock. The ready mark is what begin tests, so from
// here on the public calls accept the song; it must not be set before the load is complete.
void link_song(MUSIC_MODULE* mod) {
    MusicLock lock;
    snd_list_add_tail(song_list(), &mod->link);
    mod->ready = 1;
}

// Songs whose non-blocking load is queued; the loader thread tells them from
// the streams on the same request list by this set.
std::mutex g_pending_lock;
std::vector<MUSIC_MODULE*> g_pending;

// Compares addresses only and never looks inside the record, so the loader may pass a stream here.
// A song is found once: removing it hands it to the calling hook, and the lock is let go before
// the long load starts.
bool take_pending(void* record) {
    std::lock_guard<std::mutex> guard(g_pending_lock);
    for (size_t i = 0; i < g_pending.size(); i++)
        if (g_pending[i] == record) {
            g_pending.erase(g_pending.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    return false;
}

}  // namespace

// ---- shared arithmetic ---------------------------------------------------------------------------

int music_finetune_to_hz(int finetune) {
    // Entries 0 to 7 rise from the base rate of 8363. Entries 8 to 15 lie below it and act as
    // finetunes -8 to -1: 8 gives 7895, the lowest, and 15 gives 8280. A value outside the table
    // gets the base rate.
    static const int kTable[16] = {8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757,
                                   7895, 7941, 7985, 8046, 8107, 8169, 8232, 8280};
    return finetune >= 0 && finetune < 16 ? kTable[finetune] : 8363;
}

// Stores the tempo, at least 1, and derives the output frames per tick from it. Tempo 125 at
// master speed 1 makes 125 x 2 / 5 = 50 ticks a second, which is 882 frames a tick at an output
// rate of 44100.
void music_set_bpm(MUSIC_MODULE* mod, int tempo) {
    if (tempo < 1) tempo = 1;
    mod->tempo = tempo;
    const float divisor = static_cast<float>(tempo) * 2.0f / 5.0f * mod->master_speed;
    // A master speed of 0 makes the divisor 0. The old tick length is then kept, which avoids
    // dividing by zero.
    if (divisor >= 0.01f)
        mod->samples_per_tick = static_cast<int>(static_cast<float>(snd_state->output_rate) / divisor);
}

// Half a sine wave in 32 steps, with the peak of 255 at step 16. The values are magnitudes; the
// vibrato and tremolo code takes the sign from the sign of the position.
const unsigned char music_sine_table[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                            224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                            212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

// The IT period table holds (P[n mod 12] x 32) >> (n div 12) with four
// hand-tuned entries; the table of the other formats starts an octave later.
int music_it_period(int n) {
    // The index is clamped to twelve octaves of twelve notes. Index 60 gives 1712 x 32 >> 5 =
    // 1712, and twelve more halves that to 856.
    if (n < 0) n = 0;
    if (n > 143) n = 143;
    static const int kP[12] = {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 906};
    // The four exceptions are each one above what the formula gives: for index 100 it would be
    // 1356 x 32 >> 8 = 169, but the table holds 170.
    if (n == 100) return 170;
    if (n == 103) return 143;
    if (n == 104) return 135;
    if (n == 112) return 85;
    return (kP[n % 12] * 32) >> (n / 12);
}

int music_period(int n) {
    if (n < 0) n = 0;
    // The limit is 131 because 12 is added below and the IT table ends at 143. Index 48 here is
    // index 60 there, period 1712.
    if (n > 131) n = 131;
    return music_it_period(n + 12);
}

// Takes up the position that the previous row, a jump or MUSIC_SetOrder left in next_order and
// next_row. The order callback fires before the row callback, and only when the order changes or
// the song has just started with row -1.
void music_begin_row(MUSIC_MODULE* mod) {
    if (mod->order != mod->next_order || mod->row == -1) {
        mod->order = mod->next_order;
        music_fire_callback(mod, 1, mod->order);
    } else {
        mod->order = mod->next_order;
    }
    mod->row = mod->next_row;
    music_fire_callback(mod, 0, mod->row);
    // A callback may have moved the song (MUSIC_SetOrder).
    mod->order = mod->next_order;
    mod->row = mod->next_row;
    // Cleared after the callbacks, since a jump made inside one has just been taken up. If the
    // mark stayed, music_end_row would leave next_row alone and the same row would play twice.
    mod->jumped = 0;
}

// Moves on by one row, unless the row's own effects have already chosen the next position. It must
// therefore run after the row has been processed.
void music_end_row(MUSIC_MODULE* mod) {
    if (mod->jumped) return;
    mod->next_row = mod->row + 1;
    // An order that is out of range or names a pattern past the loaded ones counts as 64 rows
    // long, so the song still moves on to the next order.
    const int rows = (mod->order >= 0 && mod->order < mod->num_orders &&
                      mod->orders[mod->order] < static_cast<int>(mod->patterns.size()))
                         ? mod->patterns[mod->orders[mod->order]].rows
                         : 64;
    if (mod->next_row >= rows) {
        mod->next_row = 0;
        mod->next_order = mod->order + 1;
        // After the last order the song continues from its restart order and is marked finished.
        // music_amiga_tick looks at that mark at the start of the next row, so the last row still
        // gets its full length.
        if (mod->next_order >= mod->num_orders) {
            mod->next_order = mod->restart_order;
            mod->finished = 1;
        }
    }
}

// ---- hooks of the library ------------------------------------------------------------------------

void music_stop_all_songs(void) { MUSIC_StopAllSongs(); }

void music_update_tempo_all(void) {
    MusicLock lock;
    SND_LINK* songs = song_list();
    for (SND_LINK* l = songs->next; l != songs; l = l->next) {
        // Setting a song's own tempo again leaves the tempo as it is and recomputes the tick
        // length from the current output rate.
        music_set_bpm(song_of(l), song_of(l)->tempo);
        // A new start of the library may have another buffer.
        size_timing_ring(song_of(l));
    }
}

// Empties every slot of the linked songs that holds this sample, as one sample may sit in several
// slots. The owned marks are left alone, because free_song_locked tests the slot's pointer before
// the mark.
void music_forget_sample(SND_SAMPLE* sample) {
    if (!sample) return;
    MusicLock lock;
    SND_LINK* songs = song_list();
    for (SND_LINK* l = songs->next; l != songs; l = l->next)
        for (SND_SAMPLE*& s : song_of(l)->samples)
            if (s == sample) s = nullptr;
}

// Returns 1 when a linked song holds the sample in a slot marked as its own. A sample supplied
// through MUSIC_SetSample does not count.
int music_owns_sample(SND_SAMPLE* sample) {
    if (!sample) return 0;
    MusicLock lock;
    SND_LINK* songs = song_list();
    for (SND_LINK* l = songs->next; l != songs; l = l->next) {
        const MUSIC_MODULE* m = song_of(l);
        for (size_t i = 0; i < m->samples.size(); i++)
            if (m->samples[i] == sample && i < m->owned.size() && m->owned[i]) return 1;
    }
    return 0;
}

// ---- loading -------------------------------------------------------------------------------------

MUSIC_MODULE* MUSIC_LoadSong(const char* name) { return MUSIC_LoadSongEx(name, 0, 0, 0, nullptr, 0); }

namespace {

// Opens the source, runs the loaders and settles the song's looping; true
// when a loader took the data, else false with that loader's error.
bool load_song_file(MUSIC_MODULE* mod, const char* name_or_data, int offset, int length, unsigned int mode,
                    const int* list, int list_count) {
    // The whole source is read into memory first: every loader then parses a
    // bounded image and cannot read past it.
    std::vector<unsigned char> image;
    // A memory image has no end that could be found out, so its length must be given; it counts
    // from the offset, and a negative offset is taken as 0.
    if (mode & SND_LOADMEMORY) {
        if (length <= 0) {
            snd_error_set(SND_ERR_INVALID_PARAM);
            return false;
        }
        const unsigned char* p = reinterpret_cast<const unsigned char*>(name_or_data) + (offset > 0 ? offset : 0);
        image.assign(p, p + length);
    } else {
        SND_FILE* f = snd_file_open(name_or_data, 0, 0);
        if (!f) {
            snd_error_set(SND_ERR_FILE_NOTFOUND);
            return false;
        }
        if (offset > 0) snd_file_seek(f, offset, SEEK_SET);
        // The limit is the position of the last byte wanted: offset 100 with length 50 gives 149.
        // A length of 0 sets no limit, and the file is read to its end.
        if (length > 0) snd_file_set_limit(f, offset + length - 1);
        unsigned char chunk[65536];
        for (;;) {
            const int got = snd_file_read(chunk, 1, sizeof(chunk), f);
            if (got <= 0) break;
            image.insert(image.end(), chunk, chunk + got);
            // Reading stops once the image has passed 256 MiB. This raises no error; the loaders
            // get what was read so far.
            if (image.size() > (256u << 20)) break;
        }
        snd_file_close(f);
    }
    // The format error is set in advance and means that the data has not been recognised yet. A
    // loader that returns false and leaves it in place passes the data on to the next one, while
    // any other code ends the search.
    snd_error_set(SND_ERR_FILE_FORMAT);
    bool ok = music_load_bank(mod, image.data(), image.size(), mode, list, list_count);
    using Loader = bool (*)(MUSIC_MODULE*, const unsigned char*, size_t);
    const Loader loaders[] = {music_load_s3m, music_load_xm, music_load_it, music_load_mod};
    for (Loader load : loaders) {
        // A loader that knew the data but failed ends the search with its code.
        if (ok || SND_GetError() != SND_ERR_FILE_FORMAT) break;
        ok = load(mod, image.data(), image.size());
    }
    // Whatever a loader made is the song's, also after a failure half-way,
    // so that freeing the record frees it.
    mod->owned.assign(mod->samples.size(), 1);
    if (!ok) {
        // A loader that failed with no error set would otherwise look like success to a caller
        // that checks only the error.
        if (SND_GetError() == SND_ERR_NONE) snd_error_set(SND_ERR_FILE_FORMAT);
        return false;
    }
    if (mode & SND_LOOP_BIDI)
        mod->looping = 1;
    else if (mode & SND_LOOP_NORMAL)
        mod->looping = 0;
    mod->num_channels = static_cast<int>(mod->channels.size());
    // The format error set before the loaders ran may still be standing, so success has to clear
    // it.
    snd_error_set(SND_ERR_NONE);
    return true;
}

void free_song(MUSIC_MODULE* mod) {
    MusicLock lock;
    free_song_locked(mod);
}

// Keeps what the loader thread needs; a memory image is copied, so that the
// caller may let go of its own at once.
bool queue_load(MUSIC_MODULE* mod, const char* name_or_data, int offset, int length, unsigned int mode, const int* list,
                int list_count) {
    if (mode & SND_LOADMEMORY) {
        if (length <= 0) {
            snd_error_set(SND_ERR_INVALID_PARAM);
            return false;
        }
        const unsigned char* p = reinterpret_cast<const unsigned char*>(name_or_data) + (offset > 0 ? offset : 0);
        mod->source.assign(p, p + length);
        // The copy already starts at the offset. Keeping the offset would make load_song_file skip
        // those bytes a second time.
        mod->load_offset = 0;
    } else {
        // The name is copied because the caller's string need not outlive this call, while the
        // file is opened later on the loader thread. snprintf cuts the name to the buffer and ends
        // it with a zero.
        std::snprintf(mod->file_name, sizeof(mod->file_name), "%s", name_or_data);
        mod->load_offset = offset;
    }
    mod->load_length = length;
    mod->load_mode = mode;
    mod->has_sample_list = list && list_count > 0;
    if (mod->has_sample_list) mod->sample_list.assign(list, list + list_count);
    {
        // The record must be complete and in the pending set before the request is posted.
        // Otherwise the loader thread could pick the request up first, fail to find it here and
        // not treat it as a song.
        std::lock_guard<std::mutex> guard(g_pending_lock);
        g_pending.push_back(mod);
    }
    snd_nonblocking_request(&mod->request);
    return true;
}

}  // namespace

// A blocking load returns a finished, linked song, or null with the error set. A non-blocking load
// returns the record at once, still unready: most calls refuse it until the loader thread has
// linked it, and MUSIC_GetOpenState tells how far it has got.
MUSIC_MODULE* MUSIC_LoadSongEx(const char* name_or_data, int offset, int length, unsigned int mode, const int* list,
                               int list_count) {
    snd_error_clear_on_owner();
    if (!snd_initialised()) {
        snd_error_set(SND_ERR_UNINITIALIZED);
        return nullptr;
    }
    if (!name_or_data) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return nullptr;
    }
    if (mode & SND_NONBLOCKING) {
        // The loader thread is started before the record is allocated, so a failure here leaves
        // nothing to free.
        if (!snd_nonblocking_start()) {
            snd_error_set(SND_ERR_MEMORY);
            return nullptr;
        }
        MUSIC_MODULE* mod = alloc_module();
        if (!mod) return nullptr;
        // queue_load can fail only before the record enters the pending set, so the loader thread
        // does not know it and it can be freed here.
        if (!queue_load(mod, name_or_data, offset, length, mode, list, list_count)) {
            free_song(mod);
            return nullptr;
        }
        return mod;
    }
    MUSIC_MODULE* mod = alloc_module();
    if (!mod) return nullptr;
    if (!load_song_file(mod, name_or_data, offset, length, mode, list, list_count)) {
        // Freeing the half-loaded song calls back into the library, which may change the error, so
        // the loader's code is saved and set again afterwards.
        const int error = SND_GetError();
        free_song(mod);
        snd_error_set(error);
        return nullptr;
    }
    link_song(mod);
    return mod;
}

// Returns 0 when the record is not a queued song, which leaves it to the caller, and 1 when it was
// one, even if its load failed.
int music_run_load_request(void* record) {
    if (!take_pending(record)) return 0;
    MUSIC_MODULE* mod = static_cast<MUSIC_MODULE*>(record);
    const bool memory = (mod->load_mode & SND_LOADMEMORY) != 0;
    const char* source = memory ? reinterpret_cast<const char*>(mod->source.data()) : mod->file_name;
    const bool ok = load_song_file(mod, source, mod->load_offset, mod->load_length, mod->load_mode,
                                   mod->has_sample_list ? mod->sample_list.data() : nullptr,
                                   static_cast<int>(mod->sample_list.size()));
    // The loaders are done with the image. Swapping with an empty vector gives the memory back at
    // once, where clear would keep the capacity.
    std::vector<unsigned char>().swap(mod->source);
    // A failed record stays for the caller, who frees it after reading -3.
    if (ok)
        link_song(mod);
    else
        mod->failed = 1;
    // The pointer is read once, so the one tested is the one called. By now ready or failed is
    // set, so the callback can ask for the state; it is called after a failed load too.
    if (MUSIC_CALLBACKFN told = mod->load_callback.load()) told(mod, 0);
    return 1;
}

// Takes a queued song off the pending set without loading it. The record then reports -3 and can
// be freed with MUSIC_FreeSong; the load callback is not called.
int music_abandon_load_request(void* record) {
    if (!take_pending(record)) return 0;
    static_cast<MUSIC_MODULE*>(record)->failed = 1;
    return 1;
}

// ---- public calls ---------------------------------------------------------------------------------

const SND_MUSIC_HOOKS music_hooks = {music_dsp_songs, music_forget_sample, music_run_load_request,
                                     music_abandon_load_request};

// Does not go through begin, because a record that is still loading or has failed must be accepted
// here. The result is 0 for ready, -2 for still loading and -3 for failed.
int MUSIC_GetOpenState(MUSIC_MODULE* mod) {
    snd_error_clear_on_owner();
    if (!mod) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return -1;
    }
    return mod->failed ? -3 : mod->ready ? 0 : -2;
}

int MUSIC_FreeSong(MUSIC_MODULE* mod) {
    // A song whose non-blocking load failed is freed like a loaded one; one
    // still loading is refused (the loader thread holds it).
    if (mod && mod->failed)
        snd_error_clear_on_owner();
    else if (!begin(mod))
        return 0;
    free_song(mod);
    return 1;
}

// Starts the song from the top, also when it is already playing. Everything happens under the
// lock, and playing is set last, once the position, callbacks, tempo and channels are all in
// place.
int MUSIC_PlaySong(MUSIC_MODULE* mod) {
    if (!begin(mod)) return 0;
    SND_STATE* st = snd_state;
    if (!st->mixer || st->block_length <= 0) {
        snd_error_set(SND_ERR_UNINITIALIZED);
        return 0;
    }
    MusicLock lock;
    music_stop_song(mod);
    mod->paused = 0;
    mod->global_volume = mod->default_global_volume;
    mod->speed = mod->default_speed;
    mod->row = mod->order = mod->next_row = mod->next_order = 0;
    mod->row = -1;  // the first row fires the order callback for order 0
    mod->tick = mod->samples_left = mod->pattern_delay = 0;
    mod->finished = 0;
    mod->jumped = 0;
    mod->time = 0.0f;
    mod->mixed_frames = 0;
    // Positions recorded during an earlier play are wiped, so that they cannot be reported for
    // this one.
    for (MUSIC_TIMEINFO& e : mod->timing) e = MUSIC_TIMEINFO{0, 0, 0.0f};
    // The ring index is lined up with the mixer's current block. The test for an empty ring also
    // avoids a remainder by zero.
    if (!mod->timing.empty()) mod->timing_index = st->mixer->block_index % static_cast<int>(mod->timing.size());
    reset_callback(mod->zxx_callback);
    reset_callback(mod->row_callback);
    reset_callback(mod->order_callback);
    for (MUSIC_CALLBACK* cb : mod->inst_callback) reset_callback(cb);
    // The hook is optional. If it returns 0 the call fails with the song already stopped and its
    // position reset.
    if (mod->play_hook && !mod->play_hook(mod)) return 0;
    music_set_bpm(mod, mod->default_tempo);
    // Each channel record is built anew, voice pointer included, so voices must have been let go
    // by the earlier stop. The default tables cover 64 channels; those above get volume 64 and pan
    // 128.
    for (size_t i = 0; i < mod->channels.size(); i++) {
        mod->channels[i] = MUSIC_CHANNEL();
        mod->channels[i].channel_volume = i < 64 ? mod->default_volume[i] : 64;
        mod->channels[i].pan = i < 64 ? mod->default_pan[i] : 128;
    }
    mod->playing = 1;
    return 1;
}

int MUSIC_StopSong(MUSIC_MODULE* mod) {
    if (!begin(mod)) return 0;
    MusicLock lock;
    music_stop_song(mod);
    return 1;
}

// Takes no song, so there is nothing to check and the last error is left as it was.
void MUSIC_StopAllSongs(void) {
    MusicLock lock;
    SND_LINK* songs = song_list();
    for (SND_LINK* l = songs->next; l != songs; l = l->next) music_stop_song(song_of(l));
}

int MUSIC_SetZxxCallback(MUSIC_MODULE* mod, MUSIC_CALLBACKFN callback) {
    if (!begin(mod)) return 0;
    MusicLock lock;
    return make_callback(mod->zxx_callback, callback, 1) ? 1 : 0;
}

int MUSIC_SetRowCallback(MUSIC_MODULE* mod, MUSIC_CALLBACKFN callback, int rowstep) {
    if (!begin(mod)) return 0;
    if (rowstep < 0) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return 0;
    }
    MusicLock lock;
    return make_callback(mod->row_callback, callback, rowstep) ? 1 : 0;
}

int MUSIC_SetOrderCallback(MUSIC_MODULE* mod, MUSIC_CALLBACKFN callback, int orderstep) {
    if (!begin(mod)) return 0;
    if (orderstep < 0) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return 0;
    }
    MusicLock lock;
    return make_callback(mod->order_callback, callback, orderstep) ? 1 : 0;
}

int MUSIC_SetInstCallback(MUSIC_MODULE* mod, MUSIC_CALLBACKFN callback, int instrument) {
    if (!begin(mod)) return 0;
    if (instrument < 0 || instrument > 255) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return 0;
    }
    MusicLock lock;
    return make_callback(mod->inst_callback[instrument], callback, 1) ? 1 : 0;
}

// Puts the caller's sample into a slot, or empties the slot when the sample is null. Songs of type
// 5 are refused.
int MUSIC_SetSample(MUSIC_MODULE* mod, int sampno, SND_SAMPLE* sample) {
    if (!begin(mod)) return 0;
    if (sampno < 0 || mod->type == 5) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return 0;
    }
    MusicLock lock;
    // Both vectors grow together, as the owned marks are read by sample index. With 4 samples,
    // setting number 6 makes 7 slots, and 4 and 5 stay null and unowned.
    if (sampno >= static_cast<int>(mod->samples.size())) {
        mod->samples.resize(sampno + 1, nullptr);
        mod->owned.resize(sampno + 1, 0);
    }
    SND_SAMPLE* old = mod->samples[sampno];
    // The new sample takes over the base rate of the one it replaces, because music_note_period
    // scales by that rate and the notes would otherwise change pitch.
    if (old && sample) sample->music_base_rate = old->music_base_rate;
    mod->samples[sampno] = sample;
    mod->owned[sampno] = 0;
    return 1;
}

int MUSIC_SetUserData(MUSIC_MODULE* mod, int userdata) {
    if (!begin(mod)) return -1;
    MusicLock lock;
    mod->user_data = userdata;
    return 1;
}
int MUSIC_GetUserData(MUSIC_MODULE* mod) { return begin(mod) ? mod->user_data : 0; }

int MUSIC_OptimizeChannels(MUSIC_MODULE* mod, int maxchannels, int minvolume) {
    if (!begin(mod)) return 0;
    MusicLock lock;
    mod->max_channels = maxchannels < 0 ? 0 : maxchannels;
    mod->min_volume = minvolume < 0 ? 0 : minvolume;
    return 1;
}

// Moves the song to the first row of an order. The position is only noted in next_order and
// next_row; music_begin_row takes it up when the next row starts.
int MUSIC_SetOrder(MUSIC_MODULE* mod, int order) {
    if (!begin(mod)) return 0;
    MusicLock lock;
    // The upper limit is applied first: a song with no orders gives -1 here, which the next line
    // brings back to 0.
    if (order >= mod->num_orders) order = mod->num_orders - 1;
    if (order < 0) order = 0;
    mod->next_order = order;
    mod->next_row = 0;
    // Tick 0 makes the next tick start a row instead of finishing the current one, and the jump
    // mark keeps music_end_row from overwriting the new position.
    mod->tick = 0;
    mod->jumped = 1;
    for (MUSIC_CHANNEL& c : mod->channels) {
        if (!c.voice) continue;
        SND_CHANNEL* ch = library_channel(c.voice->channel);
        // A voice that still sounds keeps its channel until it ends.
        if (!ch || !ch->current_sample.load()) {
            music_release_voice(mod, c.voice);
            c.voice = nullptr;
        }
    }
    return 1;
}

int MUSIC_SetMasterVolume(MUSIC_MODULE* mod, int volume) {
    if (!begin(mod)) return 0;
    MusicLock lock;
    mod->master_volume = volume < 0 ? 0 : volume > 256 ? 256 : volume;
    return 1;
}

int MUSIC_SetMasterSpeed(MUSIC_MODULE* mod, float speed) {
    if (!begin(mod)) return 0;
    MusicLock lock;
    mod->master_speed = speed < 0.0f ? 0.0f : speed > 10.0f ? 10.0f : speed;
    // The tick length is stored, not worked out at each tick, so a new master speed takes effect
    // only through this call. Speed 2 at tempo 125 and rate 44100 gives 441 frames instead of 882.
    music_set_bpm(mod, mod->tempo);
    return 1;
}

int MUSIC_SetPanSeparation(MUSIC_MODULE* mod, float pansep) {
    if (!begin(mod)) return 0;
    MusicLock lock;
    mod->pan_separation = pansep < 0.0f ? 0.0f : pansep > 1.0f ? 1.0f : pansep;
    return 1;
}

int MUSIC_SetLooping(MUSIC_MODULE* mod, int looping) {
    if (!begin(mod)) return -1;
    MusicLock lock;
    mod->looping = looping ? 1 : 0;
    return 1;
}

// The mark on the song alone would leave sounding voices running, so the state is also passed to
// the playlist channel, if there is one, and to each voice's channel that has a current sample.
int MUSIC_SetPaused(MUSIC_MODULE* mod, int pause) {
    if (!begin(mod)) return 0;
    MusicLock lock;
    mod->paused = pause ? 1 : 0;
    if (mod->playlist_channel >= 0) SND_SetPaused(mod->playlist_channel, mod->paused);
    for (MUSIC_CHANNEL& c : mod->channels)
        if (c.voice) {
            SND_CHANNEL* ch = library_channel(c.voice->channel);
            if (ch && ch->current_sample.load()) ch->ops.set_paused(ch, mod->paused);
        }
    return 1;
}

// Values that change while a song plays are read under the lock through read_locked, whose second
// argument is returned for an unusable song. The plain counts below are set while loading.
int MUSIC_GetPaused(MUSIC_MODULE* mod) {
    return read_locked(mod, 0, [&] { return mod->paused; });
}
const char* MUSIC_GetName(MUSIC_MODULE* mod) { return begin(mod) ? mod->name : nullptr; }
// Tests the song itself instead of calling begin, so the last error is neither cleared nor set.
// MUSIC_GetNumPatterns does the same.
int MUSIC_GetType(MUSIC_MODULE* mod) { return mod && mod->ready ? mod->type : 0; }
int MUSIC_IsFinished(MUSIC_MODULE* mod) {
    return read_locked(mod, 0, [&] { return mod->finished; });
}
int MUSIC_IsPlaying(MUSIC_MODULE* mod) {
    return read_locked(mod, 0, [&] { return mod->playing; });
}
int MUSIC_GetNumOrders(MUSIC_MODULE* mod) { return begin(mod) ? mod->num_orders : 0; }
int MUSIC_GetNumPatterns(MUSIC_MODULE* mod) { return mod && mod->ready ? mod->num_patterns : 0; }
int MUSIC_GetNumInstruments(MUSIC_MODULE* mod) { return begin(mod) ? mod->num_instruments : 0; }
int MUSIC_GetNumSamples(MUSIC_MODULE* mod) { return begin(mod) ? static_cast<int>(mod->samples.size()) : 0; }
int MUSIC_GetNumChannels(MUSIC_MODULE* mod) { return begin(mod) ? mod->num_channels : 0; }

SND_SAMPLE* MUSIC_GetSample(MUSIC_MODULE* mod, int sampno) {
    if (!begin(mod)) return nullptr;
    if (sampno < 0 || sampno >= static_cast<int>(mod->samples.size())) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return nullptr;
    }
    // An empty slot also returns null, but without an error, which tells it from a bad index.
    return mod->samples[sampno];
}

int MUSIC_GetPatternLength(MUSIC_MODULE* mod, int orderno) {
    if (!begin(mod)) return 0;
    // The order is checked before it is used as an index. An order that names a pattern past the
    // loaded ones is an error here, although music_end_row counts it as 64 rows.
    if (orderno < 0 || orderno >= mod->num_orders || mod->orders[orderno] >= static_cast<int>(mod->patterns.size())) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return 0;
    }
    return mod->patterns[mod->orders[orderno]].rows;
}

int MUSIC_GetMasterVolume(MUSIC_MODULE* mod) {
    return read_locked(mod, -1, [&] { return mod->master_volume; });
}
int MUSIC_GetGlobalVolume(MUSIC_MODULE* mod) {
    return read_locked(mod, -1, [&] { return mod->global_volume; });
}
int MUSIC_GetSpeed(MUSIC_MODULE* mod) {
    return read_locked(mod, -1, [&] { return mod->speed; });
}
int MUSIC_GetBPM(MUSIC_MODULE* mod) {
    return read_locked(mod, -1, [&] { return mod->tempo; });
}
int MUSIC_GetPattern(MUSIC_MODULE* mod) {
    return read_locked(mod, -1, [&] {
        return mod->order >= 0 && mod->order < mod->num_orders ? mod->orders[static_cast<size_t>(mod->order)] : -1;
    });
}

// Order, row and time come from heard_position, whereas MUSIC_GetPattern reads the order the
// player has reached, so the two need not agree at a given moment.
int MUSIC_GetOrder(MUSIC_MODULE* mod) { return begin(mod) ? heard_position(mod).order : -1; }
int MUSIC_GetRow(MUSIC_MODULE* mod) { return begin(mod) ? heard_position(mod).row : -1; }
int MUSIC_GetTime(MUSIC_MODULE* mod) { return begin(mod) ? static_cast<int>(heard_position(mod).time) : -1; }

int MUSIC_GetRealChannel(MUSIC_MODULE* mod, int modchannel) {
    if (!begin(mod)) return -1;
    if (modchannel < 0 || modchannel >= static_cast<int>(mod->channels.size())) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return -1;
    }
    // The song's tick takes and lets go its voices inside the music's lock.
    MusicLock lock;
    const MUSIC_VCHANNEL* v = mod->channels[modchannel].voice;
    // A channel without a voice gives -1 as well; only the error tells this from a bad channel
    // number.
    return v ? v->channel : -1;
}

// ---- waveforms of the Amiga-period players ---------------------------------------------------------

namespace {

// One generator state serves all songs. It starts from a fixed value, so the sequence is the same
// in each run.
unsigned int g_random = 0x1234567u;

}  // namespace

// Gives a magnitude from 0 to 255; the caller applies the sign. Positions run from -32 to 31, and
// masking with 31 maps both halves onto the same 32 steps.
int music_wave_value(int position, int waveform, bool tremolo) {
    switch (waveform & 3) {
        case 0: return music_sine_table[position & 31];
        case 1: {
            // Position 4 gives 32. In the negative half the ramp is inverted: -32 gives 255 and -1
            // gives 7, so with the caller's sign the wave climbs from -255 through 0 to 248.
            const int ramp = (position & 31) * 8;
            return position < 0 ? (~ramp & 255) : ramp;
        }
        case 2: return 255;
        default:
            // The fourth waveform is random for vibrato, but tremolo gets the sine instead.
            if (tremolo) return music_sine_table[position & 31];
            g_random = g_random * 1103515245u + 12345u;
            return static_cast<int>((g_random >> 16) & 255);
    }
}

namespace {

// Wraps the position into the 64-step cycle from -32 to 31: 30 plus a speed of 5 is 35, which
// becomes -29.
int advance(int position, int speed) {
    position += speed;
    while (position > 31) position -= 64;
    while (position < -32) position += 64;
    return position;
}

}  // namespace

// Uses the low half of the waveform byte. At position 16 with depth 8 and scale 4 the sine gives
// 255 x 8 / 128 = 15, then 60. The division comes before the scale, so the result is a multiple of
// the scale. The position moves on only after it has been used.
int music_vibrato_offset(MUSIC_CHANNEL* ch, int scale) {
    const int wave = music_wave_value(ch->vib_pos, ch->waveform & 15, false);
    int offset = wave * ch->vib_depth / 128 * scale;
    if (ch->vib_pos < 0) offset = -offset;
    ch->vib_pos = advance(ch->vib_pos, ch->vib_speed);
    return offset;
}

// Types 6, 7, 14 and 15 multiply the volume, the others add the table's entry, and 0 and 8 leave
// it alone. The result is not limited: 64 with type 15 gives 128, so the caller has to clamp it.
int music_retrigger_volume(int type, int v) {
    static const int kAdd[16] = {0, -1, -2, -4, -8, -16, 0, 0, 0, 1, 2, 4, 8, 16, 0, 0};
    if (type == 6) return v * 2 / 3;
    if (type == 7) return v / 2;
    if (type == 14) return v * 3 / 2;
    if (type == 15) return v * 2;
    return v + kAdd[type & 15];
}

// Uses the high half of the waveform byte and trims the offset so that a volume from 0 to 64 stays
// in that range. Volume 50 at sine position 16 with depth 8 would gain 31 and is held to 14.
int music_tremolo_offset(MUSIC_CHANNEL* ch, int volume) {
    const int wave = music_wave_value(ch->trem_pos, (ch->waveform >> 4) & 15, true);
    int offset = wave * ch->trem_depth / 64;
    if (ch->trem_pos < 0) {
        offset = -(offset < volume ? offset : volume);
    } else if (volume + offset > 64) {
        offset = 64 - volume;
    }
    ch->trem_pos = advance(ch->trem_pos, ch->trem_speed);
    return offset;
}

// ---- helpers of the Amiga-period players -------------------------------------------------------

SND_SAMPLE* music_sample_of(MUSIC_MODULE* m, int index) {
    return index >= 0 && index < static_cast<int>(m->samples.size()) ? m->samples[index] : nullptr;
}

// The fallback rate also keeps music_note_period from dividing by zero when there is no sample or
// it has no base rate.
static int rate_of(const SND_SAMPLE* s) { return s && s->music_base_rate > 0 ? s->music_base_rate : 8363; }

// Notes count from 1, and a note below 1 gives period 0. Note 49 has period 1712 for a sample of
// rate 8363 and half of that, 856, for one of twice the rate, as a shorter period means a higher
// pitch.
int music_note_period(int note, const SND_SAMPLE* s) {
    if (note < 1) return 0;
    return static_cast<int>(static_cast<long long>(music_period(note - 1)) * 8363 / rate_of(s));
}

// Takes a voice if the channel has none, and drops the note when none is to be had. The sample and
// offset are only noted on the voice; the start flag leaves the actual start to the voice output.
void music_start_note(MUSIC_MODULE* m, int c, MUSIC_CHANNEL& ch, int offset) {
    if (!ch.voice) ch.voice = music_get_voice(m, c);
    if (!ch.voice) return;
    ch.voice->sample = music_sample_of(m, ch.sample);
    ch.voice->start_offset = offset;
    ch.voice->flags |= MUSIC_UPDATE_START;
}

// Slides the period by four times the speed and stops exactly on the target: from 400 towards 410
// at speed 3 the step of 12 would give 412, so 410 is kept.
void music_porta_toward(MUSIC_CHANNEL& ch) {
    const int step = 4 * ch.porta_speed;
    if (ch.period < ch.porta_target) {
        ch.period += step;
        if (ch.period > ch.porta_target) ch.period = ch.porta_target;
    } else if (ch.period > ch.porta_target) {
        ch.period -= step;
        if (ch.period < ch.porta_target) ch.period = ch.porta_target;
    }
}

// ---- the effects 0 to F of the MOD and XM players ------------------------------------------------

static int clamp_volume(int v) { return v < 0 ? 0 : v > 64 ? 64 : v; }

// When a tremolo (effect 7) ends, its last offset is made part of the channel volume; while it
// goes on, the volume stays the base of the wave. Call this once per row, before the new effect is
// carried out.
void music_row_effect_begins(MUSIC_CHANNEL& ch, int effect) {
    if (ch.last_effect == 7 && effect != 7) ch.volume = clamp_volume(ch.volume + ch.trem_offset);
    ch.last_effect = effect;
    ch.trem_offset = 0;
}

// A zero half of the parameter keeps the value used before, so an effect can be continued without
// repeating its numbers.
void music_wave_parameters(int& speed, int& depth, int x, int y) {
    if (x) speed = x;
    if (y) depth = y;
}

// The upper half of the parameter wins when both are set: 0x52 raises the volume by 5 and ignores
// the 2, while 0x03 lowers it by 3.
void music_volume_slide(MUSIC_CHANNEL& ch, int parameter) {
    if (parameter >> 4)
        ch.volume = clamp_volume(ch.volume + (parameter >> 4));
    else
        ch.volume = clamp_volume(ch.volume - (parameter & 15));
}

void music_pattern_break(MUSIC_MODULE* m, int parameter, bool jumped) {
    // The two halves are read as decimal digits: 0x32 means row 32, not 50. Rows from 64 up become
    // 0.
    int r = (parameter >> 4) * 10 + (parameter & 15);
    if (r >= 64) r = 0;
    // If the same row has already jumped, its target order is kept and only the row changes. The
    // row must be set after this call, because music_jump_to_order puts it back to 0.
    if (!jumped) music_jump_to_order(m, m->order + 1);
    m->next_row = r;
    m->jumped = 1;
}

void music_speed_or_tempo(MUSIC_MODULE* m, int parameter) {
    if (parameter >= 32)
        music_set_bpm(m, parameter);
    else
        m->speed = parameter;
}

// Handles the sub-commands shared by the players, with x as the command and y as its value. False
// tells the caller that it has to deal with the command itself. The vibrato waveform goes into the
// low half of the byte and the tremolo waveform into the high half, where the offset functions
// read them.
bool music_row_extended(MUSIC_MODULE* m, MUSIC_CHANNEL& ch, int x, int y) {
    switch (x) {
        case 4: ch.waveform = (ch.waveform & 0xF0) | y; return true;
        case 6: music_pattern_loop(m, ch, y); return true;
        case 7: ch.waveform = (ch.waveform & 0x0F) | (y << 4); return true;
        case 8: ch.pan = 16 * y; return true;
        // The delay is counted in ticks: y = 2 at speed 6 adds 12, so the row lasts 18 ticks.
        case 0xE: m->pattern_delay = y * m->speed; return true;
        default: return false;
    }
}

// ---- song flow shared by the players -------------------------------------------------------------

void music_jump_to_order(MUSIC_MODULE* m, int order) {
    m->next_row = 0;
    // A jump past the end goes to order 0 and marks the song finished; the restart order is used
    // only when music_end_row runs off the end.
    if (order >= m->num_orders) {
        m->next_order = 0;
        m->finished = 1;
    } else {
        m->next_order = order;
    }
    m->jumped = 1;
}

// Returns the first of one note per channel for the current row, or null when the position has no
// notes. Rows are stored one after another: with 4 channels, row 10 starts at note 40.
const MUSIC_NOTE* music_row_notes(MUSIC_MODULE* m) {
    if (m->channels.empty() || m->order < 0 || m->order >= m->num_orders) return nullptr;
    const int pattern = m->orders[m->order];
    if (pattern < 0 || pattern >= static_cast<int>(m->patterns.size())) return nullptr;
    const MUSIC_PATTERN& pat = m->patterns[pattern];
    if (m->row < 0 || m->row >= pat.rows) return nullptr;
    return &pat.notes[static_cast<size_t>(m->row) * m->channels.size()];
}

// A count of 0 marks the start of the loop, and any other count jumps back to it. With count 2 the
// counter goes 2, 1, 0 on the three arrivals and jumps on the first two, so the section is heard
// three times. Each channel has its own mark and counter.
void music_pattern_loop(MUSIC_MODULE* m, MUSIC_CHANNEL& ch, int count) {
    if (count == 0) {
        ch.loop_row = m->row;
        return;
    }
    if (ch.loop_count == 0)
        ch.loop_count = count;
    else
        ch.loop_count--;
    if (ch.loop_count > 0) {
        m->next_row = ch.loop_row;
        m->next_order = m->order;
        m->jumped = 1;
    }
}

void music_amiga_output(MUSIC_MODULE* m, MUSIC_CHANNEL& ch, int volume) {
    constexpr int kPeriodClock = 14317056;
    MUSIC_VCHANNEL* v = ch.voice;
    if (!v) return;
    const int period = ch.period + ch.vib_offset;
    // Period 1712 gives 14317056 / 1712 = 8362 Hz. A period of 0 or less must not reach the
    // division; at 0 the frequency flag is not set either, so no new frequency is asked for.
    const int hz = period > 0 ? kPeriodClock / period : kPeriodClock;
    v->pan = ch.pan;
    v->flags |= MUSIC_UPDATE_VOL | MUSIC_UPDATE_PAN;
    if (period != 0) v->flags |= MUSIC_UPDATE_FREQ;
    music_voice_output(m, v, volume, hz);
}

// Runs one tick: tick 0 plays a new row through the player's row function, and the other ticks run
// its effects function.
void music_amiga_tick(MUSIC_MODULE* m, void (*row)(MUSIC_MODULE*), void (*effects)(MUSIC_MODULE*),
                      bool speed_zero_finishes) {
    if (m->tick == 0) {
        if (m->finished && !m->looping) {
            music_stop_song(m);
            return;
        }
        // The order matters: the position is taken up first, then the row may set a jump, and only
        // then is the next position worked out.
        music_begin_row(m);
        row(m);
        music_end_row(m);
    } else {
        effects(m);
    }
    if (speed_zero_finishes && m->speed == 0) {
        m->finished = 1;
        // Tick -1 keeps the following calls away from the row branch, so no further row starts
        // while the speed stays 0.
        m->tick = -1;
        return;
    }
    m->tick++;
    // At speed 6 the ticks run from 0 to 5. Where speed 0 does not finish the song, each tick
    // starts a new row, just as at speed 1.
    if (m->tick >= m->speed + m->pattern_delay) {
        m->tick = 0;
        m->pattern_delay = 0;
    }
}
