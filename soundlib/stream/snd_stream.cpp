// Streams: the stream record and its buffer sample, the interface's open,
// create, play, stop, close, settings and queries, and the streamer's update
// pass and thread. Opening is in snd_stream_open.cpp, filling in
// snd_stream_fill.cpp, positioning in snd_stream_position.cpp.
#include "stream/snd_stream.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/format_sbk.h"
#include "codec/snd_tag.h"
#include "core/snd_sample.h"
#include "core/snd_software.h"
#include "core/snd_state.h"
#include "system/system_file.h"
#include "system/system_memory.h"
#include "system/system_string.h"

// Plays long audio through a short looping buffer sample made of two halves, running a fill step
// whenever playback crosses from one half into the other. Opening or creating a stream yields a
// record linked into snd_state->streams; snd_stream_update_all walks that list, normally from the
// streamer thread, to refill buffers, count down to the end and stop finished streams. The atomics
// ready, failed, playing and closing carry a record's state between the caller, the loader and the
// streamer. snd_stream_start has to run first, because it creates the two locks and the list head.
// Closing unlinks a record before its parts and then the record itself are freed.
static const char kSndSource[] = "snd_stream";

// ---- global stream state -------------------------------------------------------------------------

static int s_stream_buffer_ms = 400;
// Raised while an update pass works on the list and lowered around the stop of an ended stream;
// other code reads it through snd_stream_busy.
static std::atomic<unsigned char> s_streamer_busy{0};
// Stays null unless snd_stream_start found software channels and a primary channel; without it
// sync points are not dispatched from the mixer.
static SND_DSPUNIT* s_sync_unit = nullptr;

int snd_stream_buffer_ms(void) { return s_stream_buffer_ms; }

// False without a streamer thread, and also until that thread has stored its own id as its first
// step.
bool snd_stream_on_streamer(void) {
    return snd_state->streamer_thread && snd_thread_current() == snd_state->streamer_thread_id.load();
}

// Where both locks are needed, the update lock is taken first: the update pass and a play hold it
// when snd_stream_stop_internal takes the list lock. Taking them the other way round could
// deadlock.
void snd_stream_lock_update(void) { snd_crit_enter(snd_state->stream_update_lock); }
void snd_stream_unlock_update(void) { snd_crit_leave(snd_state->stream_update_lock); }
void snd_stream_lock_list(void) { snd_crit_enter(snd_state->stream_list_lock); }
void snd_stream_unlock_list(void) { snd_crit_leave(snd_state->stream_list_lock); }

// The match is case-sensitive and also accepts backslashes after the colon. A null name is not a
// URL.
bool snd_stream_is_url(const char* name) {
    return name && (std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "http:\\\\", 7) == 0);
}

// The streamer block in samples: the software mixer's block, or the block
// the streamer keeps without software channels.
int snd_stream_block(void) {
    // snd_stream_start sets the streamer's own length to 0 when the mixer's block should count.
    // The final 256 keeps the result above zero even before either length is known.
    const SND_STATE* st = snd_state;
    const int own = st->stream_block_length.load();
    const int b = own > 0 ? own : st->block_length;
    return b > 0 ? b : 256;
}

// Stereo wins over multichannel, and the `channels` argument counts only with SND_MULTICHANNEL.
// The result is at least 1, so the conversions below can divide by it.
int snd_stream_channels(unsigned int mode, int channels) {
    if (mode & SND_STEREO) return 2;
    if (mode & SND_MULTICHANNEL) return channels > 0 ? channels : 1;
    return 1;
}

// Compressed formats convert by their block ratio, multiplying first in 64 bits so that little is
// lost to rounding. The result is per channel: 4096 bytes of 16-bit stereo are 2048 values, hence
// 1024 samples.
int snd_stream_bytes_to_samples(unsigned int mode, int channels, int64_t bytes) {
    int64_t s;
    if (mode & SND_VAG)
        s = bytes * 28 / 16;
    else if (mode & SND_IMAADPCM)
        s = bytes * 64 / 36;
    else if (mode & SND_GCADPCM)
        s = bytes * 14 / 8;
    else
        s = (mode & SND_16BITS) ? bytes / 2 : bytes;
    s /= snd_stream_channels(mode, channels);
    // Clamped to 0..INT_MAX, so a huge byte count saturates instead of wrapping to a negative
    // length.
    return s > INT_MAX ? INT_MAX : s < 0 ? 0 : static_cast<int>(s);
}

// Takes samples per channel and returns bytes for all channels: 1024 samples of 16-bit stereo give
// 2048 * 2 = 4096. The ratios round down, so 28 VAG samples give 16 bytes but 27 give only 15;
// pass whole blocks for exact sizes.
int64_t snd_stream_samples_to_bytes(unsigned int mode, int channels, int64_t samples) {
    int64_t b;
    if (mode & SND_VAG)
        b = samples * 16 / 28;
    else if (mode & SND_IMAADPCM)
        b = samples * 36 / 64;
    else if (mode & SND_GCADPCM)
        b = (16 * (samples / 14) + samples % 14) / 2;
    else
        b = (mode & SND_16BITS) ? samples * 2 : samples;
    return b * snd_stream_channels(mode, channels);
}

int snd_stream_length_ms(SND_STREAM* s) {
    // -1 means no length has been stored, so it is worked out anew on each call from pcm_length.
    // The result is not cached, since pcm_length may still change. A missing sample or rate counts
    // as 1 Hz to avoid dividing by zero.
    if (s->length_ms == -1) {
        const int rate = s->sample && s->sample->default_frequency > 0 ? s->sample->default_frequency : 1;
        const int64_t ms = (static_cast<int64_t>(s->pcm_length) * 1000 + 999) / rate;
        return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
    }
    return s->length_ms;
}

// ---- the record and its buffer sample ----------------------------------------------------------------

static SND_STREAM* alloc_record(void) {
    // The memory comes from the library's allocator and the object is built in place, so it must
    // be released by snd_stream_free_record and not by delete.
    void* mem = SND_MEM_CALLOC(static_cast<int>(sizeof(SND_STREAM)));
    if (!mem) return nullptr;
    SND_STREAM* s = new (mem) SND_STREAM();
    snd_list_init(&s->link);
    // List walks get back from a link to its record through this pointer; the request link needs
    // the same for the loader.
    s->link.data = s;
    snd_list_init(&s->dsp_units);
    snd_list_init(&s->request);
    s->request.data = s;
    snd_sync_list_init(&s->sync);
    // -1 marks "no channel", because 0 is a valid handle and zeroed memory would name a real one.
    s->channel.store(-1);
    for (int& c : s->extra_channels) c = -1;
    s->pending_substream = -1;
    s->end_countdown = -1;
    s->loop_count = s->loops_left = -1;
    s->length_ms = -1;
    return s;
}

// Frees the record alone. Call snd_stream_release_parts first if it holds anything, and unlink it
// from the stream list.
void snd_stream_free_record(SND_STREAM* s) {
    s->~SND_STREAM();
    SND_MEM_FREE(s);
}

// Creates the buffer sample of `half_bytes` per half and links the record
// into the stream list; null when the sample cannot be made.
SND_STREAM* snd_stream_create_record(SND_STREAM* s, SND_STREAMCALLBACK fill, int half_bytes, unsigned int mode,
                                     int rate, void* userdata, int channels) {
    // A record passed in stays the caller's when creation fails; one allocated here is freed
    // again.
    const bool given = s != nullptr;
    if (!s) s = alloc_record();
    if (!s) {
        snd_error_set(SND_ERR_MEMORY);
        return nullptr;
    }
    const unsigned int bufmode = mode | SND_RINGBUFFER;
    // `half_bytes` covers one half over all channels. With 16-bit stereo, 16384 bytes make 4096
    // samples per half and a buffer sample of 8192. The INT_MAX / 2 limit below keeps `half * 2`
    // from overflowing.
    const int half = snd_stream_bytes_to_samples(mode, channels, half_bytes);
    SND_SAMPLE* sample = half > 0 && half <= INT_MAX / 2
                             ? snd_sample_alloc_multi(SND_UNMANAGED, half * 2, bufmode, rate > 0 ? rate : 1, 255,
                                                      (mode & SND_STEREO) ? -1 : 128, 255, channels)
                             : nullptr;
    if (!sample) {
        // A nonblocking caller already holds the pointer to this record, so it is marked failed
        // rather than freed; SND_Stream_GetOpenState then answers -3 and SND_Stream_Close accepts
        // it.
        if (mode & SND_NONBLOCKING) {
            s->failed = 1;
            s->ready = 0;
        } else if (!given) {
            snd_stream_free_record(s);
        }
        return nullptr;
    }
    snd_sample_set_name(sample, "Streamer Sample");
    // The buffer sample loops over its whole length whatever the stream was asked to do, so
    // playback runs round the two halves without a stop. The stream's own loop mode lives in
    // s->mode.
    sample->mode = (sample->mode & ~(SND_LOOP_OFF | SND_LOOP_BIDI)) | SND_LOOP_NORMAL;
    sample->loop_start = 0;
    sample->loop_length = sample->length;
    snd_sample_fix_loop(sample);
    s->sample = sample;
    s->fill = fill;
    s->fill_userdata = userdata;
    s->mode = mode;
    s->channel.store(-1);
    s->half = 0;
    s->end_countdown = -1;
    s->loop_count = s->loops_left = -1;
    for (int& c : s->extra_channels) c = -1;
    // Nothing has been decoded into the buffer yet; the first play sees this and calls
    // snd_stream_prefill.
    s->needs_first_fill = 1;
    s->scratch_size = half_bytes;
    s->scratch = static_cast<unsigned char*>(SND_MEM_CALLOC(half_bytes));
    if (!s->scratch) {
        SND_Sample_Free(sample);
        // Cleared so that a record the caller keeps does not point at the freed sample.
        s->sample = nullptr;
        if (!given) snd_stream_free_record(s);
        snd_error_set(SND_ERR_MEMORY);
        return nullptr;
    }
    // Linked last, when the sample and scratch buffer exist, so the update pass cannot meet a
    // record whose setup might still fail.
    SND_STREAM_LIST_CHANGE change;
    snd_list_add_tail(&snd_state->streams, &s->link);
    return s;
}

// ---- the interface: open, create, play, stop, close ------------------------------------------------------

SND_STREAM* SND_Stream_Open(const char* name, unsigned int mode, int offset, int length) {
    snd_error_clear_on_owner();
    if (!snd_initialised()) {
        snd_error_set(SND_ERR_UNINITIALIZED);
        return nullptr;
    }
    // A nonblocking open returns an unfinished record at once and leaves the work to the loader.
    // The caller polls SND_Stream_GetOpenState until it gives 0 or -3.
    if (mode & SND_NONBLOCKING) {
        if (!snd_nonblocking_start()) {
            snd_error_set(SND_ERR_MEMORY);
            return nullptr;
        }
        SND_STREAM* s = alloc_record();
        if (!s) {
            snd_error_set(SND_ERR_MEMORY);
            return nullptr;
        }
        // With SND_LOADMEMORY only the pointer is kept, so the caller's data must outlive the
        // loader's use of it. A file name goes into the record's own field.
        if (mode & SND_LOADMEMORY)
            s->memory = name;
        else if (name)
            snd_strcpy_field(s->name, sizeof(s->name), name);
        s->offset = offset;
        s->length = length;
        s->mode = mode;
        s->queued_mode = mode;
        // The URL mark goes into queued_mode, which close and the open state can read while the
        // loader may be writing `mode`.
        if (!(mode & SND_LOADMEMORY) && snd_stream_is_url(name)) s->queued_mode |= SND_URL;
        s->pending.store(1);
        s->pending_substream = -1;
        s->request_kind = 0;
        // From here on the loader may work on the record, so every field it needs is set above
        // this call.
        snd_nonblocking_request(&s->request);
        return s;
    }
    SND_STREAM* s = snd_stream_open_worker(nullptr, name, mode, offset, length);
    if (s) s->ready = 1;
    return s;
}

SND_STREAM* SND_Stream_Create(SND_STREAMCALLBACK callback, int length, unsigned int mode, int samplerate,
                              void* userdata) {
    if (!snd_call_begin(true, callback && length > 0)) return nullptr;
    // User streams are mono or stereo, and 8-bit unless a width is given. Mode 0 with a length of
    // 8192 thus gives 8192 mono samples per half.
    mode &= ~SND_MULTICHANNEL;
    if (mode & SND_STEREO) mode &= ~SND_MONO;
    if (!(mode & (SND_8BITS | SND_16BITS))) mode |= SND_8BITS;
    const int channels = (mode & SND_STEREO) ? 2 : 1;
    // SND_NONBLOCKING is removed because there is no loader here: a failure must free the record
    // and return null, not leave it marked failed.
    SND_STREAM* s =
        snd_stream_create_record(nullptr, callback, length, mode & ~SND_NONBLOCKING, samplerate, userdata, channels);
    if (!s) {
        if (!SND_ERROR.load()) snd_error_set(SND_ERR_MEMORY);
        return nullptr;
    }
    s->kind = SND_STREAM_USER;
    s->ready = 1;
    return s;
}

SND_CHANNEL_HANDLE SND_Stream_Play(int channel, SND_STREAM* stream) {
    return SND_Stream_PlayEx(channel, stream, nullptr, 0);
}

static SND_CHANNEL_HANDLE play_locked(int channel, SND_STREAM* s, SND_DSPUNIT* dsp, int startpaused);

// A stream's play that failed reports what a play reports: 16 when no
// channel could be had (a song's voice holds the one named, or none is
// free), else 5.
static void play_failed(int error = SND_ERROR.load()) {
    // The default argument reads SND_ERROR at the moment of the call, so nothing that changes the
    // error may run between the failed play and this.
    snd_error_set(error == SND_ERR_CHANNEL_ALLOC ? SND_ERR_CHANNEL_ALLOC : SND_ERR_PLAY);
}

// The streamer stops a stream's channel when it ends: a play runs between
// two of its passes.
SND_CHANNEL_HANDLE SND_Stream_PlayEx(int channel, SND_STREAM* s, SND_DSPUNIT* dsp, int startpaused) {
    snd_stream_lock_update();
    const SND_CHANNEL_HANDLE handle = play_locked(channel, s, dsp, startpaused);
    snd_stream_unlock_update();
    return handle;
}

static SND_CHANNEL_HANDLE play_locked(int channel, SND_STREAM* s, SND_DSPUNIT* dsp, int startpaused) {
    snd_error_clear_on_owner();
    // -1 throughout: 0 is a valid channel handle.
    if (!s) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return -1;
    }
    // A stream being closed is refused without setting an error.
    if (s->closing.load()) return -1;
    if (!snd_initialised() || snd_state->streamer_quit.load() != 0) {
        snd_error_set(SND_ERR_UNINITIALIZED);
        return -1;
    }
    if (!s->ready.load() || s->filling.load() || !s->sample) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return -1;
    }
    if (dsp && !snd_dsp_in_list(dsp)) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return -1;
    }
    // Playing a stream that already sounds does not restart it; the current handle is returned.
    if (s->playing.load()) {
        const int current = s->channel.load();
        if (current >= 0 && SND_IsPlaying(current)) return current;
        // The channel was taken away: play again on the same channel index.
        const int handle = SND_PlaySound(current >= 0 ? (current & 0xFFF) : channel, s->sample);
        if (handle < 0) {
            play_failed();
            return -1;
        }
        s->channel.store(handle);
        return handle;
    }
    s->ended = 0;
    s->playing = 1;
    s->cpu = 0;
    // Each fresh play gets the full loop count back, as loops_left is what remains from the play
    // before.
    s->loops_left = s->loop_count;
    // The first fill comes before a rewind: a new stream has an empty buffer, while a stopped one
    // holds old data and must go back to its start.
    if (s->needs_first_fill) {
        snd_stream_prefill(s);
    } else if (s->needs_rewind) {
        snd_stream_set_position(s, 0, 0, 0);
    }
    int requests[16];
    // Only the first voice goes to the channel the caller named; further voices of a multichannel
    // sample pass -1 and leave the choice open.
    requests[0] = channel;
    for (int i = 1; i < 16; i++) requests[i] = -1;
    const int count = (s->sample->mode & SND_MULTICHANNEL) ? s->sample->channels : 1;
    const int handle = snd_play_sound_multi(requests, count, s->sample, dsp, 1);
    if (handle < 0) {
        // The stop below can set an error of its own, so the play's error is saved for
        // play_failed.
        const int error = SND_ERROR.load();
        snd_stream_stop_internal(s, 0);
        // The stop returns early when there is no channel table, leaving the flag set, so it is
        // cleared here too.
        s->playing = 0;
        play_failed(error);
        return -1;
    }
    SND_SetPaused(handle, startpaused ? 1 : 0);
    // The next play after a stop starts from the beginning.
    s->needs_rewind = 1;
    s->channel.store(handle);
    return handle;
}

// Shared by the user's stop, close, shutdown and the update pass. Only the update pass gives
// `callback` as 1, so the end callback reports a natural end and not a requested stop.
int snd_stream_stop_internal(SND_STREAM* s, int callback) {
    if (!s || !s->ready.load()) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return 0;
    }
    if (!snd_state->channels) {
        snd_error_set(SND_ERR_UNINITIALIZED);
        return 0;
    }
    const int channel = s->channel.load();
    // The position must be read before SND_StopSound, while the channel still plays this stream.
    if (channel >= 0) {
        const unsigned int position = SND_GetCurrentPosition(channel);
        snd_stream_lock_list();
        s->saved_position = position;
        snd_stream_unlock_list();
    }
    // Stopping an idle stream succeeds, without a second end callback.
    if (!s->playing.load()) return 1;
    {
        // The inner scope ends this object's life before the end callback runs.
        SND_STREAM_LIST_CHANGE change;
        if (channel >= 0) SND_StopSound(channel);
        s->playing = 0;
        s->decode_bytes = s->decode_offset = 0;
        s->cpu = 0;
        s->channel.store(-1);
        s->needs_rewind = 1;
        s->end_countdown = -1;
        for (int& c : s->extra_channels) c = -1;
    }
    // The callback may close the stream: nothing touches it afterwards.
    SND_STREAMCALLBACK end = s->end_callback;
    // Null data and length 0 tell the callback that this is the end and not a request for samples.
    if (callback && end) end(s, nullptr, 0, s->end_userdata);
    return 1;
}

int SND_Stream_Stop(SND_STREAM* stream) {
    snd_error_clear_on_owner();
    return snd_stream_stop_internal(stream, 0);
}

int SND_Stream_Close(SND_STREAM* s) {
    snd_error_clear_on_owner();
    if (!s) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return 0;
    }
    // A failed open counts as closable, since its record still has to be freed.
    const bool open = s->ready.load() || s->failed.load();
    if (!open) {
        // The loader may be writing the record's mode right now.
        if (!(s->queued_mode & SND_URL)) {
            snd_error_set(SND_ERR_INVALID_PARAM);
            return 0;
        }
        if (!snd_net_abort(s)) return 0;
        // The open gave up: once the loader has marked the stream failed,
        // the record goes like any other, so a close that succeeded leaves
        // nothing behind.
        for (int k = 0; k < 1000 && !s->ready.load() && !s->failed.load(); k++) snd_sleep(5);
        if (!s->ready.load() && !s->failed.load()) return 1;
    }
    // The exchange lets one caller through to the teardown; a second close arriving meanwhile
    // returns at once.
    if (s->closing.exchange(1)) return 1;
    // A loader callback that is running finishes before the record goes.
    snd_stream_wait_open_callback(s);
    if (s->ready.load()) snd_stream_stop_internal(s, 0);
    {
        // Once unlinked, the stream is out of reach of later update passes, which must be so
        // before its parts are freed.
        SND_STREAM_LIST_CHANGE change;
        snd_list_remove(&s->link);
        s->end_callback = nullptr;
        s->end_userdata = nullptr;
    }
    // A play that passed its closing check just before the flag was set may have started since the
    // first stop, so the stream is stopped once more.
    if (s->playing.load() && s->ready.load()) snd_stream_stop_internal(s, 0);
    snd_stream_release_parts(s);
    snd_stream_free_record(s);
    // The stops above may have left an error, which a successful close should not report.
    snd_error_clear_on_owner();
    return 1;
}

// Frees everything a stream holds but its record.
void snd_stream_release_parts(SND_STREAM* s) {
    // The codec goes first, while the bank, file and buffers it may rely on still exist.
    if (s->codec_close && s->codec) s->codec_close(s->codec);
    s->codec = nullptr;
    // The sample outlives the codec by a few steps, so its pointer to the closed state is dropped.
    if (s->sample) s->sample->codec_state = nullptr;
    if (s->bank) snd_sbk_free(s->bank);
    s->bank = nullptr;
    if (s->file) snd_file_close(s->file);
    s->file = nullptr;
    SND_MEM_FREE(s->frame_table);
    snd_sync_list_clear(&s->sync);
    SND_MEM_FREE(s->sentence);
    if (s->sample) SND_Sample_Free(s->sample);
    s->sample = nullptr;
    SND_MEM_FREE(s->raw);
    SND_MEM_FREE(s->decode);
    SND_MEM_FREE(s->scratch);
    SND_MEM_FREE(s->table);
    SND_MEM_FREE(s->ring);
    if (s->tags) snd_tag_free_all(&s->tags);
    // Units were built in place by SND_Stream_CreateDSP, hence the explicit destructor. Each is
    // unlinked before it is freed, so the list head stays valid for the next round.
    while (!snd_list_empty(&s->dsp_units)) {
        SND_LINK* l = s->dsp_units.next;
        snd_list_remove(l);
        SND_DSPUNIT* unit = static_cast<SND_DSPUNIT*>(l->data);
        unit->~SND_DSPUNIT();
        SND_MEM_FREE(unit);
    }
    // Cleared because the record itself survives this call and must not keep freed pointers.
    s->raw = s->decode = s->scratch = nullptr;
    s->table = s->ring = nullptr;
    s->frame_table = s->sentence = nullptr;
}

// ---- the interface: settings and queries -------------------------------------------------------------

int SND_Stream_SetBufferSize(int ms) {
    // Less than 50 ms is refused. The new value is only stored for later readers; buffers that
    // already exist keep their size.
    if (!snd_call_begin(false, ms >= 50)) return 0;
    s_stream_buffer_ms = ms;
    return 1;
}

// A stream still being opened by the loader is not usable, so the calls that check this fail until
// it is ready.
static bool usable(SND_STREAM* s) { return s && s->ready.load() && s->sample; }

int SND_Stream_SetMode(SND_STREAM* s, unsigned int mode) {
    if (!snd_call_begin(false, usable(s))) return 0;
    // The streamer reads the loop mode while it fills.
    snd_stream_lock_update();
    if (mode & (SND_LOOP_OFF | SND_LOOP_NORMAL | SND_LOOP_BIDI)) {
        // A short file may have ended inside the half decoded at the open:
        // decoded again, it loops as asked.
        if (!s->playing.load() && s->end_countdown != -1) s->needs_rewind = 1;
        // The three loop bits are replaced as a group. A bidirectional loop is stored as a normal
        // one, and SND_LOOP_OFF takes effect only when neither loop bit is given.
        s->mode &= ~(SND_LOOP_OFF | SND_LOOP_NORMAL | SND_LOOP_BIDI);
        if (mode & (SND_LOOP_NORMAL | SND_LOOP_BIDI))
            s->mode |= SND_LOOP_NORMAL;
        else
            s->mode |= SND_LOOP_OFF;
    }
    // The 2D bit can be added here but not removed, and it is ignored when SND_HW3D comes with it.
    if ((mode & SND_2D) && !(mode & SND_HW3D)) s->sample->mode |= SND_2D;
    snd_stream_unlock_update();
    return 1;
}

unsigned int SND_Stream_GetMode(SND_STREAM* s) {
    if (!snd_call_begin(false, usable(s))) return 0;
    return s->mode | (s->sample->mode & (SND_2D | SND_HW2D | SND_HW3D));
}

// Answers 0 when ready, -3 when failed and -2 while loading; a URL stream can also give -4 or -5
// from its network state. -1 means the call itself was refused.
int SND_Stream_GetOpenState(SND_STREAM* s) {
    if (!snd_call_begin(false, s != nullptr)) return -1;
    if (s->ready.load()) return 0;
    if (s->failed.load()) return -3;
    if (s->queued_mode & SND_URL) {
        const int state = snd_net_open_state(s);
        if (state == 1) return -4;
        if (state == 2) return -5;
    }
    return -2;
}

SND_SAMPLE* SND_Stream_GetSample(SND_STREAM* s) {
    if (!snd_call_begin(false, usable(s))) return nullptr;
    return s->sample;
}

int SND_Stream_GetLength(SND_STREAM* s) {
    // Needs no finished open, so the value may still change; for a URL stream the update pass sets
    // it at the end from the bytes received.
    if (!snd_call_begin(false, s != nullptr)) return 0;
    return s->data_length;
}

int SND_Stream_GetLengthMs(SND_STREAM* s) {
    if (!snd_call_begin(false, s != nullptr)) return 0;
    return snd_stream_length_ms(s);
}

// The unit belongs to the stream and is freed with it by snd_stream_release_parts. It starts
// inactive.
SND_DSPUNIT* SND_Stream_CreateDSP(SND_STREAM* s, SND_DSPCALLBACK callback, int priority, void* param) {
    if (!snd_call_begin(false, s != nullptr)) return nullptr;
    void* mem = SND_MEM_CALLOC(static_cast<int>(sizeof(SND_DSPUNIT)));
    if (!mem) {
        snd_error_set(SND_ERR_MEMORY);
        return nullptr;
    }
    SND_DSPUNIT* unit = new (mem) SND_DSPUNIT();
    snd_list_init(&unit->link);
    unit->link.data = unit;
    snd_list_init(&unit->channels);
    unit->callback = callback;
    unit->priority = priority < 0 ? 0 : priority;
    unit->param = param;
    unit->active.store(0);
    snd_stream_lock_update();
    // Keeps the list in rising priority, with a new unit after its equals: adding 20 to 10, 20, 30
    // puts it just before 30.
    SND_LINK* at = s->dsp_units.next;
    while (at != &s->dsp_units && static_cast<SND_DSPUNIT*>(at->data)->priority <= unit->priority) at = at->next;
    snd_list_insert_before(at, &unit->link);
    snd_stream_unlock_update();
    return unit;
}

int SND_Stream_SetEndCallback(SND_STREAM* s, SND_STREAMCALLBACK callback, void* userdata) {
    if (!snd_call_begin(false, s != nullptr)) return 0;
    const bool tell_now = (s->mode & SND_NONBLOCKING) && snd_stream_set_open_callback(s, callback);
    // The callback and its user data change under the lock, so an update pass cannot pair a new
    // callback with old data.
    snd_stream_lock_update();
    s->end_callback = callback;
    s->end_userdata = userdata;
    snd_stream_unlock_update();
    // Called after the lock is released, so the callback does not hold up the streamer.
    if (tell_now) callback(s, nullptr, 0, nullptr);
    return 1;
}

// ---- the update pass, the streamer thread, start and shutdown -----------------------------------------------

void snd_stream_update_all(int elapsed_ms) {
    SND_STATE* st = snd_state;
    snd_stream_lock_update();
    // The list head is null until snd_stream_start has set it up.
    if (!st->streams.next) {
        snd_stream_unlock_update();
        return;
    }
    s_streamer_busy.store(1);
    float total = 0;
    SND_LINK* l = st->streams.next;
    while (l != &st->streams) {
        // Taken before any work on the stream, as its end callback may close it and free the
        // record.
        SND_LINK* next = l->next;
        SND_STREAM* s = static_cast<SND_STREAM*>(l->data);
        const int channel = s->channel.load();
        // The length check keeps the half length below from being zero.
        if (s->fill && !s->seeking.load() && channel >= 0 && s->sample && s->sample->length >= 2) {
            const unsigned int position = SND_GetCurrentPosition(channel);
            // With a length of 8192, position 5000 lies in half 1. An odd length can give a
            // quotient of 2 at its last sample, which also counts as half 1.
            const int playing_half = static_cast<int>(position / (s->sample->length / 2)) ? 1 : 0;
            // A fill runs only when playback has moved into a half other than the one recorded, so
            // most passes do nothing here. A frequency below 1 skips the fill.
            if (SND_GetFrequency(channel) >= 1 && playing_half != s->half) {
                snd_time_get(&s->meter.start);
                snd_stream_fill_step(s);
                s->cpu = snd_cpu_meter(&s->meter, 80.0f);
            }
            total += s->cpu;
            // -1 means no end is in sight. A pass of 10 ms takes off 2560, so a countdown of 5120
            // ends on the second pass. Paused streams do not count down.
            if (s->end_countdown >= 0 && !SND_GetPaused(channel)) {
                s->end_countdown -= 256 * elapsed_ms;
                if (s->end_countdown <= 0) {
                    s->end_countdown = 0;
                    s->ended = 1;
                    // A station has no length until it ends: then it is what came.
                    if (s->mode & SND_URL) {
                        const int rate = s->sample->default_frequency > 0 ? s->sample->default_frequency : 1;
                        // 441000 samples at 44100 Hz give 10000 ms. Storing it ends the -1 state,
                        // so snd_stream_length_ms returns this value from then on.
                        const int64_t ms = static_cast<int64_t>(s->pcm_position) * 1000 / rate;
                        s->length_ms = ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
                        const int64_t bytes = snd_net_bytes_read(s);
                        if (bytes > 0) s->data_length = bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
                    }
                }
            }
        }
        if (s->ended.load() && s->playing.load()) {
            // snd_stream_busy reads 0 during the stop and its callback, so a callback that waits
            // for it does not wait for its own pass. The record may be gone afterwards; only
            // `next` is used.
            s_streamer_busy.store(0);
            snd_stream_stop_internal(s, 1);
            s_streamer_busy.store(1);
        }
        l = next;
    }
    // With a primary channel the sync unit does this from the mixer instead.
    if (!st->primary_channel) snd_stream_sync_dispatch();
    st->stream_cpu_usage = total;
    s_streamer_busy.store(0);
    snd_stream_unlock_update();
}

static void* sync_unit_callback(void*, void* current, int, void*) {
    // The unit serves only as a clock: the audio passes through unchanged.
    snd_stream_sync_dispatch();
    return current;
}

static int streamer_thread(void*) {
    SND_STATE* st = snd_state;
    // Stored before the first pass, so callbacks run from it are recognised by
    // snd_stream_on_streamer.
    st->streamer_thread_id.store(snd_thread_current());
    while (!st->streamer_quit.load()) {
        const uint32_t t0 = snd_time_ms();
        snd_sleep(0);
        snd_stream_update_all(10);
        // Checked again so that a quit asked for during the pass does not wait through another
        // sleep.
        if (st->streamer_quit.load()) break;
        snd_sleep(10);
        const uint32_t t1 = snd_time_ms();
        const uint32_t d = t1 - t0;
        // Without a primary channel the measured loop time becomes the block: 12 ms gives 48000 *
        // 12 / 1000 = 576 samples. Rounds of 20 ms or more are left out, so one stall does not
        // inflate it.
        if (!st->primary_channel && t1 != t0 && d < 20) {
            st->stream_block_ms = static_cast<float>(d);
            st->stream_block_length = static_cast<int>(48000 * d / 1000);
        }
    }
    st->stream_cpu_usage = 0;
    // 2 tells that the thread has finished, as against 1 for a requested quit. Plays are refused
    // on either value.
    st->streamer_quit.store(2);
    return 0;
}

int snd_stream_busy(void) { return s_streamer_busy.load(); }

int snd_stream_start(void) {
    SND_STATE* st = snd_state;
    // Set up only once: shutdown leaves streams linked, and a new init would lose them.
    if (!st->streams.next) snd_list_init(&st->streams);
    st->streamer_quit.store(0);
    if (!st->stream_update_lock) st->stream_update_lock = snd_crit_create();
    if (!st->stream_list_lock) st->stream_list_lock = snd_crit_create();
    if (st->software_channels > 0 && st->primary_channel) {
        // 0 makes snd_stream_block use the mixer's block length.
        st->stream_block_length = 0;
        st->stream_block_ms = st->block_ms;
        s_sync_unit = snd_dsp_create_active(sync_unit_callback, 0, nullptr);
    } else {
        st->stream_block_ms = 10;
        // 10 ms at 48000 Hz are 480 samples, rounded down to a multiple of 256, so 256.
        st->stream_block_length = 48000 * 10 / 1000 / 256 * 256;
    }
    // In manual mode no thread is made, and streams advance only when snd_stream_update_all is
    // called from elsewhere.
    if (!(st->init_flags & SND_INIT_MANUAL_STREAMS)) {
        st->streamer_thread = snd_thread_create("SoundLib Streamer thread", streamer_thread, nullptr, 2, 0);
        if (!st->streamer_thread) return 0;
    }
    return 1;
}

void snd_stream_shutdown(void) {
    SND_STATE* st = snd_state;
    if (st->streamer_thread) {
        // The quit flag is set before the thread is ended, so its loop can leave by itself and new
        // plays are refused.
        st->streamer_quit.store(1);
        snd_thread_terminate(st->streamer_thread);
        st->streamer_thread = nullptr;
        st->streamer_thread_id.store(SND_THREAD_ID());
    }
    // Reset only after the thread is dealt with, since a zero would let its loop go on.
    st->streamer_quit.store(0);
    if (s_sync_unit) {
        SND_DSP_Free(s_sync_unit);
        s_sync_unit = nullptr;
    }
    // Streams are stopped without their end callbacks but neither unlinked nor freed; each record
    // still needs SND_Stream_Close.
    if (st->streams.next) {
        for (SND_LINK* l = st->streams.next; l != &st->streams;) {
            SND_LINK* next = l->next;
            SND_STREAM* s = static_cast<SND_STREAM*>(l->data);
            if (s->ready.load()) snd_stream_stop_internal(s, 0);
            l = next;
        }
    }
}
