// Stream positioning (bytes, milliseconds, samples), the heard position,
// loop points and counts, sync points and their dispatch, and the
// sub-streams and sentences of sample-bank streams.
//
// Sync callbacks run on the mixer (or the streamer) while the stream list
// region is held: a callback may close other streams only from another
// thread.
#include <climits>
#include <cstddef>
#include <cstring>

#include "codec/format_sbk.h"
#include "codec/format_wav.h"
#include "core/snd_sample.h"
#include "core/snd_state.h"
#include "stream/snd_stream.h"
#include "system/system_file.h"
#include "system/system_memory.h"
#include "system/system_string.h"

static const char kSndSource[] = "snd_stream_position";

namespace {

// A missing sample or a rate that is not positive gives 0, so a caller that divides by the result
// must test it or put 1 in its place.
int rate_of(const SND_STREAM* s) {
    return s->sample && s->sample->default_frequency > 0 ? s->sample->default_frequency : 0;
}

// The null test comes first, so interface calls can pass on whatever pointer they were given. A
// stream that is still opening is refused until its ready flag is set.
bool ready(const SND_STREAM* s) { return s && s->ready.load() && s->sample; }

// Pauses the stream's channel and marks it seeking; the previous pause state.
int begin_seek(SND_STREAM* s) {
    int paused = 0;
    const int channel = s->channel.load();
    // With no channel there is nothing to pause, and the reported state is 0. end_seek loads the
    // channel again instead of relying on this one.
    if (channel >= 0) {
        paused = SND_GetPaused(channel);
        SND_SetPaused(channel, 1);
    }
    s->seeking = 1;
    return paused;
}

// Takes the pause state that begin_seek returned, so a channel that was already paused before the
// seek stays paused after it. needs_rewind is dropped because the seek has just put the stream
// where it should be.
void end_seek(SND_STREAM* s, int paused) {
    s->seeking = 0;
    const int channel = s->channel.load();
    if (channel >= 0) SND_SetPaused(channel, paused);
    s->needs_rewind = 0;
}

// Waits until a running update pass of the streamer has finished.
void wait_streamer(void) {
    // On the streamer's own thread the running pass is the caller's, so waiting for its end would
    // go on for ever.
    if (snd_stream_on_streamer()) return;
    while (snd_stream_busy()) snd_sleep(1);
}

// Returns 0 so that callers can set the error and leave in one statement.
int fail(int code) {
    snd_error_set(code);
    return 0;
}

}  // namespace

// ---- the seek core -----------------------------------------------------------------------------------

int snd_stream_seek(SND_STREAM* s, int unit, unsigned int value, int reset) {
    // Unit 0 is bytes, 1 is milliseconds and 2 is samples. Whichever comes in, the sample and byte
    // positions are worked out from it. The sums use 64 bits because a time multiplied by the data
    // length soon leaves 32 bits.
    const int64_t L = snd_stream_length_ms(s);
    const int64_t D = s->data_length;
    const int64_t R = rate_of(s);
    int64_t samples = 0, ms = 0, bytes = 0;
    // Compressed data have no fixed number of bytes per sample, so for these kinds bytes and time
    // are converted in proportion to the whole length.
    const bool compressed = s->kind == SND_STREAM_OGG || s->kind == SND_STREAM_MPEG;
    if (unit == 1) {
        // At 44100 Hz, 1500 ms is sample 66150. With 1000000 data bytes lasting 10000 ms the byte
        // position is 150000. A zero length gives byte 0 instead of a division by zero.
        samples = static_cast<int64_t>(value) * R / 1000;
        bytes = L ? static_cast<int64_t>(value) * D / L : 0;
    } else if (unit == 2) {
        samples = value;
        ms = R ? (1000 * static_cast<int64_t>(value) + 999) / R : 0;
        bytes = L ? ms * D / L : 0;
    } else if (compressed) {
        ms = D ? static_cast<int64_t>(value) * L / D : 0;
        samples = ms * R / 1000;
        bytes = value;
    } else {
        // Plain PCM: bytes are samples exactly (through milliseconds they
        // would come out short).
        bytes = value;
        // Rounds down to a whole block, so that a read never starts inside one: with blocks of 4
        // bytes, 1003 becomes 1000.
        if (s->block_align > 1) bytes -= bytes % s->block_align;
        samples = snd_stream_bytes_to_samples(s->sample->mode, s->sample->channels, bytes);
    }
    // For uncompressed data the proportional byte position from above gives way to the exact one
    // computed from the samples. Bank streams keep the proportional value, since their data may be
    // coded.
    if (!compressed && unit != 0 && s->kind != SND_STREAM_SBK)
        bytes = snd_stream_samples_to_bytes(s->sample->mode, s->sample->channels, samples);
    if (s->kind == SND_STREAM_OGG) {
        // The start is the start of the first page's audio, by samples or by bytes.
        if (unit == 0 && value != 0)
            snd_ogg_seek(s->codec, 0, bytes, reset);
        else
            snd_ogg_seek(s->codec, 1, unit == 0 ? 0 : samples, reset);
    } else {
        if (s->kind == SND_STREAM_MPEG && s->codec) {
            const int channels = (s->mode & SND_STEREO) || (s->mode & SND_FORCEMONO) ? 2 : 1;
            // The target counts decoded bytes, not file bytes: sample 44100 in 16-bit stereo is
            // byte 176400 of the decoder's output.
            const int64_t target = samples * ((s->mode & SND_16BITS) ? 2 : 1) * channels;
            const int64_t per_frame = snd_mpeg_frame_bytes(s->codec);
            if (per_frame > 0) {
                // With 4608 decoded bytes a frame, target 176400 is frame 38 with 1296 bytes left
                // over. Decoding then starts at frame 36 and skips 1296 + 9216 = 10512 bytes of
                // output to arrive at the same sample.
                int64_t frame = target / per_frame;
                const int64_t rem = target % per_frame;
                int64_t skip;
                // Start up to two frames early so that the decoder is warm.
                if (frame > 1) {
                    frame -= 2;
                    skip = rem + 2 * per_frame;
                } else if (frame == 1) {
                    frame = 0;
                    skip = rem + per_frame;
                } else {
                    skip = rem;
                }
                s->skip_bytes = skip > INT_MAX ? INT_MAX : static_cast<int>(skip);
                // The table holds the file offset of each frame, which replaces the proportional
                // estimate. A frame past the table takes its last entry.
                if ((s->mode & SND_MPEGACCURATE) && s->frame_table && s->frame_count > 0)
                    bytes = s->frame_table[frame < s->frame_count ? frame : s->frame_count - 1];
            }
        }
        int64_t pos = bytes;
        if (s->block_align > 1) pos -= pos % s->block_align;
        // A target at or past the end of the data wraps to their start. Offsets so far were
        // relative to data_start; from here they are file positions.
        pos = pos >= D ? s->data_start : s->data_start + pos;
        if (s->file) snd_file_seek(s->file, static_cast<int>(pos > INT_MAX ? INT_MAX : pos), SEEK_SET);
    }
    s->pcm_position = samples > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<unsigned int>(samples);
    // Puts the sync cursor and the heard position at the new place, under the list lock because
    // the dispatch walks the same fields. Without reset they stay, since audio decoded before the
    // seek may still have to be heard.
    if (reset) {
        snd_stream_lock_list();
        snd_sync_list_seek(&s->sync, s->pcm_position);
        s->sync_heard = s->pcm_position;
        snd_stream_unlock_list();
    }
    return 1;
}

// ---- setting and reading the position -------------------------------------------------------------------

int snd_stream_set_position(SND_STREAM* s, unsigned int position, int inside, int no_refill) {
    // The streamer may stop the stream's channel at its end: the whole seek,
    // pausing included, runs between two of its passes.
    const bool lock = !inside && !snd_stream_on_streamer();
    // A caller that passes inside, or that runs on the streamer, takes no update lock here; the
    // others hold it until the refill is done.
    if (lock) snd_stream_lock_update();
    int paused = 0;
    // With no_refill the channel plays on and the buffer is left alone; only the place of the next
    // read changes.
    if (!no_refill) paused = begin_seek(s);
    // A sentence starts again from its first entry.
    if (s->sentence && !no_refill && position == 0 && s->bank) {
        s->sentence_cursor = 0;
        // snd_stream_select_substream comes back into this function with no_refill set, which
        // skips this block, so the two do not call each other endlessly.
        if (s->bank->current != s->sentence[0]) snd_stream_select_substream(s, s->sentence[0], 1, 1);
    }
    snd_stream_seek(s, 0, position, no_refill ? 0 : 1);
    if (!no_refill) {
        // The buffer is filled before end_seek lets the channel go on, otherwise a piece of the
        // old audio would be heard first.
        snd_stream_prefill(s);
        end_seek(s, paused);
    }
    if (lock) snd_stream_unlock_update();
    return 1;
}

// The position is in bytes from the start of the data and must lie below their length; the length
// itself is refused.
int SND_Stream_SetPosition(SND_STREAM* s, unsigned int position) {
    if (!snd_call_begin(false, ready(s) && position < static_cast<unsigned int>(s->data_length))) return 0;
    return snd_stream_set_position(s, position, 0, 0);
}

// Reports where the file stands, which runs ahead of the listener by what is buffered;
// snd_stream_heard gives the heard position. A file position before the data, or a failed tell,
// comes out as 0, as does a refused call.
unsigned int SND_Stream_GetPosition(SND_STREAM* s) {
    if (!snd_call_begin(false, s != nullptr)) return 0;
    if (!s->file) return 0;
    const int pos = snd_file_tell(s->file) - s->data_start;
    return pos > 0 ? static_cast<unsigned int>(pos) : 0;
}

// Seeks by milliseconds or samples from the caller's thread and refills.
static int seek_and_refill(SND_STREAM* s, int unit, unsigned int value) {
    // The wait lets a running pass end; the lock taken after it keeps the next one out until the
    // refill is done.
    wait_streamer();
    snd_stream_lock_update();
    const int paused = begin_seek(s);
    if (unit == 1 && s->sentence && s->bank) {
        // Find the entry that holds the time and seek inside it.
        int64_t sum = 0;
        for (int i = 0; i < s->sentence_length; i++) {
            const SND_SBK_SAMPLEHEADER& h = s->bank->headers[s->sentence[i]];
            const int rate = h.frequency > 0 ? h.frequency : 1;
            const int64_t entry = (static_cast<int64_t>(h.length) * 1000 + 999) / rate;
            // With entries of 500 and 800 ms, time 700 is not below 500, so the sum becomes 500.
            // It is below 1300, so the seek goes 200 ms into the second entry. The last entry
            // takes any time left over, so the loop finds a place for every value.
            if (value < sum + entry || i == s->sentence_length - 1) {
                if (s->bank->current != s->sentence[i]) snd_stream_select_substream(s, s->sentence[i], 1, 1);
                s->sentence_cursor = i;
                // snd_stream_seek turns time into bytes by the stream's length, which for a
                // sentence covers all its entries. The entry's own length stands in for that one
                // call: 200 ms of 800 is a quarter of the entry's data, while of 1300 it would be
                // too little.
                const int whole = s->length_ms;
                s->length_ms = static_cast<int>(entry);
                snd_stream_seek(s, 1, static_cast<unsigned int>(value - sum), 0);
                s->length_ms = whole;
                // The seek above ran without reset, as it knew only the time inside the entry. The
                // sync list is placed by the time in the whole sentence instead.
                snd_stream_lock_list();
                snd_sync_list_seek(&s->sync, static_cast<unsigned int>(static_cast<int64_t>(value) * rate / 1000));
                snd_stream_unlock_list();
                break;
            }
            sum += entry;
        }
    } else {
        snd_stream_seek(s, unit, value, 1);
    }
    snd_stream_prefill(s);
    end_seek(s, paused);
    snd_stream_unlock_update();
    return 1;
}

// The sign is tested before the cast, since a negative time would turn into a huge unsigned one.
// The length itself is already out of range.
int SND_Stream_SetTime(SND_STREAM* s, int ms) {
    if (!snd_call_begin(false, ready(s) && ms >= 0 && ms < snd_stream_length_ms(s))) return 0;
    return seek_and_refill(s, 1, static_cast<unsigned int>(ms));
}

int SND_Stream_SetPCMPosition(SND_STREAM* s, unsigned int position) {
    if (!snd_call_begin(false, ready(s))) return 0;
    return seek_and_refill(s, 2, position);
}

// Finds the stream position, in samples, that is being heard, and the loop it belongs to. The
// buffer is divided into blocks, and the table tells which stream position each block was filled
// from. With through_ring the answer is an older one, saved by the dispatch some passes earlier.
unsigned int snd_stream_heard(SND_STREAM* s, int through_ring, int* loop) {
    int dummy;
    // Lets the rest of the function write the loop without testing for null each time.
    if (!loop) loop = &dummy;
    if (s->ended.load()) {
        *loop = 0;
        // An ended stream reports its whole length, whatever the channel or the table still say.
        const int64_t v = static_cast<int64_t>(rate_of(s)) * snd_stream_length_ms(s) / 1000;
        return v > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<unsigned int>(v);
    }
    if (through_ring && s->ring && s->ring_entries > 0) {
        // The dispatch writes at ring_cursor and then steps on, so the following slots hold the
        // oldest values. With 4 entries and the cursor at 0, slot 3 was written on the last pass
        // and slot 1, read here, three passes ago.
        const SND_STREAM_POS e = snd_stream_pos_load(&s->ring[(s->ring_cursor + 1) % s->ring_entries]);
        *loop = e.loop;
        return e.position;
    }
    const int channel = s->channel.load();
    // Without a playing channel there is no position to ask for, so the saved one is used.
    const unsigned int position =
        s->playing.load() && channel >= 0 ? SND_GetCurrentPosition(channel) : s->saved_position;
    const int block = s->block_length > 0 ? s->block_length : 1;
    // With blocks of 1000 samples, buffer position 2345 is entry 2. If that entry says 50000, the
    // result is 50000 + 345 = 50345.
    const unsigned int entry = position / static_cast<unsigned int>(block);
    if (!s->table || entry >= static_cast<unsigned int>(s->table_entries)) {
        *loop = 0;
        return 0;
    }
    const SND_STREAM_POS e = snd_stream_pos_load(&s->table[entry]);
    *loop = e.loop;
    return e.position + position % static_cast<unsigned int>(block);
}

// Converts the heard sample to milliseconds, 88200 at 44100 Hz giving 2000, and caps it at the
// length. The ring is passed by, so this is the position as of now. An unknown rate counts as 1 to
// keep the division valid.
int SND_Stream_GetTime(SND_STREAM* s) {
    if (!snd_call_begin(false, s && s->sample && s->table)) return 0;
    const int rate = rate_of(s) > 0 ? rate_of(s) : 1;
    const int64_t ms = static_cast<int64_t>(snd_stream_heard(s, 0, nullptr)) * 1000 / rate;
    const int length = snd_stream_length_ms(s);
    return static_cast<int>(ms < length ? ms : length);
}

// ---- loops -------------------------------------------------------------------------------------------------

int SND_Stream_SetLoopPoints(SND_STREAM* s, unsigned int start, unsigned int end) {
    snd_error_clear_on_owner();
    // The loop cannot be changed during play, and it must hold at least one sample.
    if (!ready(s) || s->playing.load() || start >= end) return fail(SND_ERR_INVALID_PARAM);
    const int64_t length = static_cast<int64_t>(snd_stream_length_ms(s)) * rate_of(s) / 1000;
    // Both points are sample numbers inside the stream: 10 seconds at 44100 Hz is 441000 samples,
    // so the highest end accepted is 440999.
    if (start >= length || end >= length) return fail(SND_ERR_INVALID_PARAM);
    s->loop_start = start;
    s->loop_end = end;
    // The data decoded ahead lie past the loop: the next play starts again.
    if (s->pcm_position > end) {
        s->pcm_position = 0;
        s->needs_rewind = 1;
    }
    return 1;
}

int SND_Stream_SetLoopCount(SND_STREAM* s, int count) {
    if (!snd_call_begin(false, s != nullptr)) return 0;
    snd_stream_lock_update();
    s->loop_count = count;
    // loop_count keeps the setting, while loops_left is counted down as the stream loops, so
    // setting a count starts the countdown afresh.
    s->loops_left = count;
    // A stream no longer than the buffer may already be decoded whole under the old count, so it
    // has to be filled again before the new one can be heard.
    if (snd_stream_length_ms(s) <= snd_stream_buffer_ms()) s->needs_rewind = 1;
    snd_stream_unlock_update();
    return 1;
}

// ---- sync points --------------------------------------------------------------------------------------------

int SND_Stream_SetSyncCallback(SND_STREAM* s, SND_STREAMCALLBACK callback, void* userdata) {
    if (!snd_call_begin(false, ready(s))) return 0;
    // The dispatch reads both fields under this lock. Set without it, the new callback could be
    // called with the old user data.
    snd_stream_lock_list();
    s->sync_callback = callback;
    s->sync_userdata = userdata;
    snd_stream_unlock_list();
    return 1;
}

// The offset is in samples and must lie below the stream's length. Null is returned for a refused
// offset as well as when no point could be made.
SND_SYNCPOINT* SND_Stream_AddSyncPoint(SND_STREAM* s, unsigned int offset, const char* name) {
    if (!snd_call_begin(false, ready(s))) return nullptr;
    const int channel = s->channel.load();
    const int rate = s->playing.load() && channel >= 0 ? SND_GetFrequency(channel) : rate_of(s);
    const int64_t length = static_cast<int64_t>(snd_stream_length_ms(s)) * rate / 1000;
    if (offset >= length) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return nullptr;
    }
    snd_stream_lock_list();
    // Say the listener is at 1000 and the cursor's point is at 5000. A new point at 3000 becomes
    // the cursor, or it would be passed over on this run. One at 8000 is reached later from the
    // cursor, and one at 500 waits until the cursor goes back.
    SND_SYNCPOINT* p = snd_sync_list_add(&s->sync, offset, name, 0);
    // A point still ahead of the listener fires on this pass.
    if (p && offset >= s->sync_heard && (s->sync.cursor == &s->sync.tail || offset <= s->sync.cursor->offset))
        s->sync.cursor = p;
    snd_stream_unlock_list();
    return p;
}

// Needs no stream: the list is found by following the point's own links. A point without both
// neighbours is refused, which also keeps out the tail sentinel.
int SND_Stream_DeleteSyncPoint(SND_SYNCPOINT* point) {
    if (!snd_call_begin(false, point != nullptr && point->link.next && point->link.prev)) return 0;
    snd_stream_lock_list();
    SND_LINK* l = &point->link;
    while (l->next) l = l->next;  // the tail sentinel ends every list
    // The tail's data pointer leads to the tail itself, which is a member of the list record.
    // Taking off the member's offset gives the record's address.
    SND_SYNCLIST* list =
        reinterpret_cast<SND_SYNCLIST*>(reinterpret_cast<char*>(l->data) - offsetof(SND_SYNCLIST, tail));
    // A cursor left on this point would make the next dispatch read freed memory, so it moves to
    // the following point or to the tail.
    if (list->cursor == point) list->cursor = static_cast<SND_SYNCPOINT*>(point->link.next->data);
    point->link.prev->next = point->link.next;
    point->link.next->prev = point->link.prev;
    snd_stream_unlock_list();
    // By now neither the list nor its cursor leads to the point, so it can be freed outside the
    // lock.
    SND_MEM_FREE(point);
    return 1;
}

// A refused call gives -1, so that 0 can mean a stream without sync points.
int SND_Stream_GetNumSyncPoints(SND_STREAM* s) {
    if (!snd_call_begin(false, s != nullptr)) return -1;
    return snd_sync_list_count(&s->sync);
}

// Indices start at 1. Zero, negative values and numbers above the count give null.
SND_SYNCPOINT* SND_Stream_GetSyncPoint(SND_STREAM* s, int index) {
    if (!snd_call_begin(false, s != nullptr)) return nullptr;
    if (index < 1) return nullptr;
    int i = 1;
    for (SND_LINK* l = s->sync.head.link.next; l && l != &s->sync.tail.link; l = l->next, i++)
        if (i == index) return static_cast<SND_SYNCPOINT*>(l->data);
    return nullptr;
}

// The name returned is the point's own, not a copy made here, so do not use it after the point is
// deleted. The offset may be left out by passing null.
const char* SND_Stream_GetSyncPointInfo(SND_SYNCPOINT* point, unsigned int* offset) {
    if (!snd_call_begin(false, point != nullptr)) return nullptr;
    if (offset) *offset = point->offset;
    return point->name;
}

// One pass over the playing streams: fires the sync points the listener has passed since the last
// pass, then saves the present position in each stream's ring. Both happen under the list lock.
void snd_stream_sync_dispatch(void) {
    SND_STATE* st = snd_state;
    snd_stream_lock_list();
    // A null link means that the list head was never initialised, so there is nothing to walk.
    if (!st->streams.next) {
        snd_stream_unlock_list();
        return;
    }
    for (SND_LINK* l = st->streams.next; l != &st->streams;) {
        // Taken before any callback runs, because a stream that leaves the list is linked to
        // itself and would hold the walk in place.
        SND_LINK* next = l->next;
        SND_STREAM* s = static_cast<SND_STREAM*>(l->data);
        const int channel = s->channel.load();
        if (s->playing.load() && channel >= 0 && !SND_GetPaused(channel)) {
            int loop = 0;
            const unsigned int heard = snd_stream_heard(s, 1, &loop);
            // In a new loop the position starts low again, so the cursor returns to the first
            // point and every point can fire once more.
            if (loop != s->last_heard_loop) {
                s->sync.cursor = static_cast<SND_SYNCPOINT*>(s->sync.head.link.next->data);
                s->last_heard_loop = loop;
            }
            s->sync_heard = heard;
            // Fires everything passed since the last pass: if the listener went from 3000 to 5000,
            // points at 3500 and 4200 fire in turn and one at 6000 waits.
            while (s->sync.cursor != &s->sync.tail && s->sync.cursor->offset <= heard) {
                SND_SYNCPOINT* p = s->sync.cursor;
                // The cursor moves on before the call and the point is not read after it, so the
                // point may be gone when the callback returns.
                s->sync.cursor = static_cast<SND_SYNCPOINT*>(p->link.next->data);
                if (s->sync_callback) s->sync_callback(s, p->name, static_cast<int>(p->offset), s->sync_userdata);
                if (s->link.next == &s->link) break;  // the stream left the list
            }
        } else {
            s->cpu = 0;
        }
        // A removed node is linked to itself, which tells here that the callback took the stream
        // off the list. Paused and stopped streams still on the list go on filling their ring.
        if (s->link.next != &s->link && s->ring && s->ring_entries > 0) {
            int loop = 0;
            // Saved after the delayed position was read above, so a value stored on this pass is
            // seen only by later ones.
            const unsigned int heard = snd_stream_heard(s, 0, &loop);
            snd_stream_pos_store(&s->ring[s->ring_cursor], SND_STREAM_POS{heard, loop});
            s->ring_cursor = (s->ring_cursor + 1) % s->ring_entries;
        }
        l = next;
    }
    snd_stream_unlock_list();
}

// ---- sub-streams and sentences -------------------------------------------------------------------------------

namespace {

// The stereo flag wins over the multichannel one. A multichannel header without a channel count is
// taken as one channel.
int header_channels(const SND_SBK_SAMPLEHEADER& h) {
    if (h.mode & SND_STEREO) return 2;
    if (h.mode & SND_MULTICHANNEL) return h.channels > 0 ? h.channels : 1;
    return 1;
}

bool is_bank_stream(const SND_STREAM* s) { return s && s->kind == SND_STREAM_SBK && s->bank; }

// Remakes the buffer sample, the scratch half and the codec buffers for a new
// channel layout (same length in samples).
bool relayout(SND_STREAM* s, const SND_SBK_SAMPLEHEADER& h) {
    const int old_channels = s->sample->channels > 0 ? s->sample->channels : 1;
    const int channels = header_channels(h);
    // Only these bits come from the new header; the sample and the stream keep the rest of their
    // mode.
    const unsigned int layout = SND_MONO | SND_STEREO | SND_MULTICHANNEL;
    const unsigned int mode = (s->sample->mode & ~layout) | (h.mode & layout);
    SND_SAMPLE* fresh =
        snd_sample_alloc_multi(SND_UNMANAGED, static_cast<int>(s->sample->length), mode, s->sample->default_frequency,
                               255, (mode & SND_STEREO) ? -1 : 128, 255, channels);
    if (!fresh) return false;
    // The scratch buffer takes one half of the sample buffer, which is the amount handled in one
    // fill.
    const int64_t half = snd_stream_samples_to_bytes(mode, channels, fresh->length / 2);
    unsigned char* scratch = static_cast<unsigned char*>(SND_MEM_CALLOC(static_cast<int>(half)));
    // Sizes are scaled by the channel count: 4096 bytes for one channel become 8192 for two. A
    // stream without a raw buffer keeps size 0 and gets none.
    unsigned char* raw =
        s->raw_size ? static_cast<unsigned char*>(SND_MEM_ALLOC(s->raw_size / old_channels * channels)) : nullptr;
    unsigned char* decode = s->decode_size
                                ? static_cast<unsigned char*>(SND_MEM_CALLOC(s->decode_size / old_channels * channels))
                                : nullptr;
    // Everything that can fail comes before the stream is touched, so after a failure it still has
    // its old sample and buffers. A null raw or decode buffer counts as a failure only where one
    // was wanted.
    if (!scratch || (s->raw_size && !raw) || (s->decode_size && !decode)) {
        SND_MEM_FREE(scratch);
        SND_MEM_FREE(raw);
        SND_MEM_FREE(decode);
        SND_Sample_Free(fresh);
        snd_error_set(SND_ERR_MEMORY);
        return false;
    }
    snd_sample_set_name(fresh, s->sample->name);
    // The buffer is played round and round, so the loop must run forwards over its full length,
    // whatever loop the stream itself has.
    fresh->mode = (fresh->mode & ~(SND_LOOP_OFF | SND_LOOP_BIDI)) | SND_LOOP_NORMAL;
    fresh->loop_start = 0;
    fresh->loop_length = fresh->length;
    snd_sample_fix_loop(fresh);
    fresh->codec_state = s->codec;
    SND_Sample_Free(s->sample);
    s->sample = fresh;
    SND_MEM_FREE(s->scratch);
    s->scratch = scratch;
    s->scratch_size = static_cast<int>(half);
    if (raw) {
        SND_MEM_FREE(s->raw);
        s->raw = raw;
        s->raw_size = s->raw_size / old_channels * channels;
    }
    if (decode) {
        SND_MEM_FREE(s->decode);
        s->decode = decode;
        s->decode_size = s->decode_size / old_channels * channels;
    }
    s->mode = (s->mode & ~layout) | (h.mode & layout);
    SND_WAV_CODEC* c = static_cast<SND_WAV_CODEC*>(s->codec);
    // These formats interleave the channels inside a block, so the block grows with them: 36 bytes
    // for one channel become 72 for two.
    if (c && (c->format.format_tag == SND_WAV_IMA_ADPCM || c->format.format_tag == SND_WAV_IMA_ADPCM_ALT)) {
        c->format.block_align = static_cast<uint16_t>(c->format.block_align / old_channels * channels);
        c->format.channels = static_cast<uint16_t>(channels);
        c->format.bytes_per_second = c->format.block_align * c->format.rate / 64;
    }
    return true;
}

}  // namespace

int SND_Stream_GetNumSubStreams(SND_STREAM* s) {
    if (!snd_call_begin(false, is_bank_stream(s))) return 0;
    return s->bank->count;
}

int snd_stream_select_substream(SND_STREAM* s, int index, int inside, int no_stop) {
    if (!s) return fail(SND_ERR_INVALID_PARAM);
    // While the stream is still opening, the index is only noted for later. The flag is tested
    // again under the lock, as the open may have finished in between and would then no longer look
    // at the note. The range cannot be checked yet.
    if (!s->ready.load() && !inside) {
        SND_CRITICAL* lock = snd_state->nonblocking_lock;
        if (lock) snd_crit_enter(lock);
        const bool queued = !s->ready.load();
        if (queued) s->pending_substream = index;
        if (lock) snd_crit_leave(lock);
        if (queued) return 1;
    }
    if (!is_bank_stream(s) || index < 0 || index >= s->bank->count) return fail(SND_ERR_INVALID_PARAM);
    if (!no_stop) snd_stream_stop_internal(s, 0);
    if ((s->mode & SND_NONBLOCKING) && !inside) {
        if (!snd_nonblocking_start()) return 1;
        // The stream is not ready again until the queued request has run. bank->current carries
        // the chosen index to it.
        s->ready = 0;
        s->pending.fetch_or(2);
        s->bank->current = index;
        snd_nonblocking_request(&s->request);
        return 1;
    }
    // In a bank with basic headers the first one gives the format for all sub-streams. Length,
    // data size, name and sync points still come from the sub-stream's own.
    const SND_SBK_SAMPLEHEADER& h =
        (s->bank->flags & SND_SBK_BASIC_HEADERS) ? s->bank->headers[0] : s->bank->headers[index];
    const SND_SBK_SAMPLEHEADER& own = s->bank->headers[index];
    // The stereo flag is compared as well as the count, since a two-channel multichannel sample
    // has the same count but another layout.
    if (header_channels(h) != (s->sample->channels > 0 ? s->sample->channels : 1) ||
        ((h.mode & SND_STEREO) != 0) != ((s->sample->mode & SND_STEREO) != 0)) {
        // With no_stop the buffer is still being played and cannot be exchanged, so a change of
        // layout is refused.
        if (no_stop || !relayout(s, h)) return fail(SND_ERR_INVALID_PARAM);
    }
    s->bank->current = index;
    if (!no_stop) {
        // A stopped stream is filled again from the first half with nothing decoded left over.
        // With no_stop the fill goes on in the middle of the buffer, so these must stay.
        s->half = 0;
        s->decode_bytes = s->decode_offset = 0;
    }
    s->data_start = static_cast<int>(s->bank->offsets[index] > INT_MAX ? INT_MAX : s->bank->offsets[index]);
    s->data_length = static_cast<int>(own.data_bytes > INT_MAX ? INT_MAX : own.data_bytes);
    const int rate = h.frequency > 0 ? h.frequency : 1;
    s->pcm_length = own.length;
    // For a sentence length_ms covers all the entries, so a single one must not overwrite it.
    if (!s->sentence) s->length_ms = static_cast<int>((static_cast<int64_t>(own.length) * 1000 + 999) / rate);
    s->sample->default_frequency = rate;
    if (s->bank->version == SND_SBK_VERSION_LONG) {
        SND_Sample_SetDefaults(s->sample, -1, h.volume, h.pan, h.priority, -1, -1, -1);
        float distances[2];
        // Copied byte by byte, because the header bytes need not be aligned for floats. The test
        // that follows is also false for values that are not numbers, so such distances are not
        // used.
        std::memcpy(distances, h.extra, sizeof(distances));
        if (distances[0] >= 0 && distances[0] <= distances[1])
            SND_Sample_SetMinMaxDistance(s->sample, distances[0], distances[1]);
    }
    snd_sample_set_name(s->sample, own.name);
    // The list is replaced only when the sub-stream brings points of its own; otherwise the
    // present ones stay.
    if (own.sync_count > 0) {
        snd_stream_lock_list();
        snd_sync_list_clear(&s->sync);
        for (int i = 0; i < own.sync_count; i++) snd_sync_list_add(&s->sync, own.sync[i].position, own.sync[i].name, i);
        snd_sync_list_seek(&s->sync, 0);
        snd_stream_unlock_list();
    }
    // Has to come after data_start and data_length are set, since the seek reads both. no_stop
    // becomes no_refill here.
    snd_stream_set_position(s, 0, inside, no_stop);
    if (!no_stop) {
        // The buffer has just been filled from the start, so the next play need not do it again.
        s->needs_rewind = 0;
        s->needs_first_fill = 0;
    }
    return 1;
}

int SND_Stream_SetSubStream(SND_STREAM* s, int index) {
    snd_error_clear_on_owner();
    return snd_stream_select_substream(s, index, 0, 0);
}

// Makes the stream play the listed sub-streams one after another. A null list or a count of 0
// takes the sentence away. The array is copied, so the caller may drop it after the call.
int SND_Stream_SetSubStreamSentence(SND_STREAM* s, const int* list, int count) {
    snd_error_clear_on_owner();
    if (!is_bank_stream(s) || !s->ready.load() || s->playing.load() || count < 0) return fail(SND_ERR_INVALID_PARAM);
    // All indices are checked before the old sentence is freed, so a bad list leaves it in place.
    for (int i = 0; list && i < count; i++)
        if (list[i] < 0 || list[i] >= s->bank->count) return fail(SND_ERR_INVALID_PARAM);
    SND_MEM_FREE(s->sentence);
    s->sentence = nullptr;
    s->sentence_length = s->sentence_cursor = 0;
    if (!list || count == 0) return 1;
    int* copy = static_cast<int*>(SND_MEM_ALLOC(static_cast<int>(sizeof(int)) * count));
    if (!copy) return fail(SND_ERR_MEMORY);
    std::memcpy(copy, list, sizeof(int) * static_cast<size_t>(count));
    const SND_SBK_SAMPLEHEADER& first = s->bank->headers[list[0]];
    int64_t total = 0;
    for (int i = 0; i < count; i++) {
        const SND_SBK_SAMPLEHEADER& h = s->bank->headers[list[i]];
        // Moving to the next entry happens during play, when the buffer cannot be laid out anew,
        // so every entry must have the layout of the first.
        if (header_channels(h) != header_channels(first) ||
            ((h.mode & SND_STEREO) != 0) != ((first.mode & SND_STEREO) != 0)) {
            SND_MEM_FREE(copy);
            return 0;
        }
        const int rate = h.frequency > 0 ? h.frequency : 1;
        total += (static_cast<int64_t>(h.length) * 1000 + 999) / rate;
    }
    s->sentence = copy;
    s->sentence_length = count;
    s->sentence_cursor = 0;
    // The sentence is already set here, so the selection leaves length_ms alone and the total is
    // written after it.
    if (!snd_stream_select_substream(s, copy[0], 0, 0)) return 0;
    s->length_ms = total > INT_MAX ? INT_MAX : static_cast<int>(total);
    return 1;
}

// Moves on to the next entry, or returns 0 if there is none or if the file still has requests
// pending.
int snd_stream_sentence_next(SND_STREAM* s) {
    if (!s->sentence || (s->file && s->file->pending.load())) return 0;
    int next = s->sentence_cursor + 1;
    if (next >= s->sentence_length) {
        if (!(s->mode & (SND_LOOP_NORMAL | SND_LOOP_BIDI))) return 0;
        if (s->loops_left == 0) return 0;
        // A count of -1 loops without end. With 2 the sentence starts again twice, leaving 1 and
        // then 0, so it is heard three times. Any other negative count ends it here.
        if (s->loops_left != -1 && --s->loops_left < 0) {
            s->loops_left = 0;
            return 0;
        }
        next = 0;
        s->loop_counter++;
    }
    s->sentence_cursor = next;
    // Selecting a sub-stream seeks to its start and so sets pcm_position to 0; the running value
    // is kept here to be put back.
    const unsigned int position = s->pcm_position;
    if (!snd_stream_select_substream(s, s->sentence[next], 1, 1)) return 0;
    // The sentence plays on as one stream: its position keeps counting.
    s->pcm_position = next == 0 ? 0 : position;
    return 1;
}
