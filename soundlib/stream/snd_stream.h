// Streams: the stream record, the stream system's start and shutdown, the
// streamer's update, the non-blocking loader and the CD player.
//
// A stream owns a small looping sample, the buffer sample, made of two
// halves. Its channel plays the buffer sample in a loop while the streamer
// refills the half the channel is not playing through the stream's fill:
// the decode fill over a codec (files, memory images) or a user callback.
//
// Threads and locks: the caller's thread opens, plays, positions, stops and
// closes streams; the streamer thread fills them; the loader thread runs
// non-blocking opens; the mixer reads the buffer samples and dispatches sync
// points. Two recursive regions of the global state guard the streams: the
// update region (held by the streamer for a whole pass, and by a caller that
// changes a stream's fill state) and the list region (held while the stream
// list changes, and by the sync dispatch). Whoever needs both takes the
// update region first. A fill copies into the buffer sample under the
// mixer's region, so the mixer never reads a half-written block.
#ifndef SND_STREAM_H
#define SND_STREAM_H

#include <atomic>
#include <cstdint>

#include "codec/format_codecs.h"
#include "codec/snd_sync.h"
#include "snd.h"
#include "system/snd_list.h"
#include "system/system_thread.h"

struct SND_FILE;
struct SND_TAG;

// Where a stream's data come from; decides its fill, reset, close and seek.
enum SND_STREAM_KIND {
    SND_STREAM_USER = 0,  // a user fill callback (SND_Stream_Create)
    SND_STREAM_RAW,
    SND_STREAM_WAV,
    SND_STREAM_AIFF,
    SND_STREAM_SBK,
    SND_STREAM_OGG,
    SND_STREAM_MPEG,
    SND_STREAM_NET_MPEG,
    SND_STREAM_NET_OGG
};

// The codec operations of a stream: fill decodes one piece (raw read buffer
// and its size, destination, byte count in and out) and returns 1 while data
// continue; reset runs after a seek; close frees the codec record.
typedef int (*SND_CODEC_FILL)(SND_STREAM* stream, void* raw, int rawsize, void* dst, int* bytes);
typedef void (*SND_CODEC_RESET)(void* codec);
typedef int (*SND_CODEC_CLOSE)(void* codec);

// (PCM position, loop counter): one entry of the position table or the
// latency ring. Entries are written by the streamer or the mixer and read by
// the caller, so each is one word read and written whole.
struct SND_STREAM_POS {
    unsigned int position;
    int loop;
};
inline void snd_stream_pos_store(uint64_t* entry, SND_STREAM_POS v) {
    __atomic_store_n(entry,
                     static_cast<uint64_t>(v.position) | (static_cast<uint64_t>(static_cast<uint32_t>(v.loop)) << 32),
                     __ATOMIC_RELAXED);
}
inline SND_STREAM_POS snd_stream_pos_load(const uint64_t* entry) {
    const uint64_t v = __atomic_load_n(entry, __ATOMIC_RELAXED);
    return SND_STREAM_POS{static_cast<unsigned int>(v), static_cast<int>(static_cast<uint32_t>(v >> 32))};
}

struct SND_SBK_BANK;

struct SND_STREAM {
    SND_LINK link;       // in the library's stream list
    SND_LINK dsp_units;  // the stream's own DSP units by priority
    SND_LINK request;    // the loader's request node (kind 0)
    int request_kind;
    SND_SAMPLE* sample;  // the buffer sample "Streamer Sample"
    SND_FILE* file;
    SND_SYNCLIST sync;
    SND_STREAMCALLBACK sync_callback;
    void* sync_userdata;
    int* frame_table;  // MPEG accurate mode: frame offsets from the data start
    int frame_count;
    int* sentence;
    int sentence_length;
    int sentence_cursor;
    int kind;  // SND_STREAM_KIND
    SND_CODEC_FILL codec_fill;
    SND_CODEC_RESET codec_reset;
    SND_CODEC_CLOSE codec_close;
    void* codec;
    SND_SBK_BANK* bank;
    SND_STREAMCALLBACK fill;  // the decode fill, or the user's callback
    void* fill_userdata;
    SND_STREAMCALLBACK end_callback;
    void* end_userdata;
    SND_STREAMCALLBACK open_callback;
    void* net;
    int bitrate;
    SND_TAG* tags;
    unsigned int mode;
    int half;                  // the half the next fill writes
    std::atomic<int> channel;  // -1 none
    int extra_channels[16];
    std::atomic<int> pending;            // 1 open, 2 select sub-stream
    std::atomic<int> pending_substream;  // chosen while a non-blocking open is under way
    unsigned char* raw;
    int raw_size;
    unsigned char* decode;
    int decode_size;
    int decode_bytes;  // waiting in the decode buffer
    int decode_offset;
    int skip_bytes;
    unsigned char* scratch;  // one half, filled before it is copied in
    int scratch_size;
    int loop_count;
    int loops_left;  // -1 for ever
    // The CPU share of the last fill: the streamer measures and sums it; a
    // play, a stop and the mixer's sync dispatch clear it, under different
    // regions. Nothing is ordered by it, so it is atomic on its own.
    std::atomic<float> cpu;
    int length_ms;              // -1: from the PCM length
    unsigned int pcm_length;    // samples
    int end_countdown;          // -1 not ending; else ms x 256
    unsigned int pcm_position;  // decoded position in samples
    unsigned int loop_start, loop_end;
    uint64_t* table;  // SND_STREAM_POS entries
    int table_cursor;
    int table_entries;
    int block_length;  // samples per streamer block
    int block_left;
    int loop_counter;
    uint64_t* ring;
    int ring_cursor;
    int ring_entries;
    int last_heard_loop;
    unsigned int sync_heard;  // the heard position the sync dispatch reached
    int data_length;
    int data_start;
    int block_align;
    unsigned int saved_position;  // the play position while stopped
    SND_CPUMETER meter;
    std::atomic<unsigned char> playing, ended, ready, seeking, failed, closing, filling;
    std::atomic<unsigned char> in_open_callback;  // the loader is telling the caller the open ended
    unsigned int queued_mode;  // the mode a non-blocking open was asked with; the loader never writes it
    unsigned char open_told;   // a callback has heard how the non-blocking open ended (under the loader's lock)
    unsigned char needs_rewind, needs_first_fill;
    char name[256];
    const void* memory;
    int offset, length;
};

// Byte and sample counts of a mode's data (ADPCM kinds, 16-bit, stereo or
// `channels` planes).
int snd_stream_bytes_to_samples(unsigned int mode, int channels, int64_t bytes);
int64_t snd_stream_samples_to_bytes(unsigned int mode, int channels, int64_t samples);

// The stream system (snd_stream.cpp, the open worker in snd_stream_open.cpp).
int snd_stream_start(void);
void snd_stream_shutdown(void);
void snd_stream_update_all(int elapsed_ms);
// The open worker: opens `stream` (allocated when null) from its source;
// null with the error set on failure (a given record is then left as it is).
SND_STREAM* snd_stream_open_worker(SND_STREAM* stream, const char* name, unsigned int mode, int offset, int length);
int snd_stream_stop_internal(SND_STREAM* stream, int callback);
void snd_stream_prefill(SND_STREAM* stream);
// The buffer sample's length in samples, and the stream's length in ms.
int snd_stream_length_ms(SND_STREAM* stream);
int snd_stream_buffer_ms(void);
bool snd_stream_on_streamer(void);
// 1 while the streamer runs an update pass.
int snd_stream_busy(void);
void snd_stream_lock_update(void);
void snd_stream_unlock_update(void);
void snd_stream_lock_list(void);
void snd_stream_unlock_list(void);
// Both regions in order for a change of the stream list: the update region
// unless this is the streamer.
struct SND_STREAM_LIST_CHANGE {
    bool update;
    SND_STREAM_LIST_CHANGE() : update(!snd_stream_on_streamer()) {
        if (update) snd_stream_lock_update();
        snd_stream_lock_list();
    }
    ~SND_STREAM_LIST_CHANGE() {
        snd_stream_unlock_list();
        if (update) snd_stream_unlock_update();
    }
};
// Whether a name is an internet address; the streamer block in samples (the
// software mixer's block, or the block the streamer keeps without software
// channels); the channels of a mode's data.
bool snd_stream_is_url(const char* name);
int snd_stream_block(void);
int snd_stream_channels(unsigned int mode, int channels);
// The record and its buffer sample: creates the buffer sample of
// `half_bytes` per half and links the record (allocated when null);
// releases what the open made; frees the record itself.
SND_STREAM* snd_stream_create_record(SND_STREAM* stream, SND_STREAMCALLBACK fill, int half_bytes, unsigned int mode,
                                     int rate, void* userdata, int channels);
void snd_stream_release_parts(SND_STREAM* stream);
void snd_stream_free_record(SND_STREAM* stream);

// Filling (snd_stream_fill.cpp). One streamer step: fills the half the
// channel is not playing.
void snd_stream_fill_step(SND_STREAM* stream);
// The decode fill: exactly `bytes` into `dst` from the codec.
int snd_stream_decode_fill(SND_STREAM* stream, void* dst, int bytes, void* userdata);

// Positioning and sync points (snd_stream_position.cpp).
// The seek core: unit 0 bytes, 1 milliseconds, 2 samples.
int snd_stream_seek(SND_STREAM* stream, int unit, unsigned int value, int reset);
// Set position (bytes) with the internal flags: inside the loader or the
// open (no ready check, no region) and no refill.
int snd_stream_set_position(SND_STREAM* stream, unsigned int position, int inside, int no_refill);
int snd_stream_select_substream(SND_STREAM* stream, int index, int inside, int no_stop);
// The heard position in samples and its loop counter.
unsigned int snd_stream_heard(SND_STREAM* stream, int through_ring, int* loop);
void snd_stream_sync_dispatch(void);
// Moves the sentence on after the current entry's data ended; 1 when a next
// entry was selected.
int snd_stream_sentence_next(SND_STREAM* stream);

// The non-blocking loader and the CD player (snd_stream_loader.cpp).
void snd_nonblocking_init(void);
int snd_nonblocking_start(void);
void snd_nonblocking_request(SND_LINK* node);
void snd_nonblocking_stop(void);
int snd_stream_set_open_callback(SND_STREAM* stream, SND_STREAMCALLBACK callback);
// Waits while the loader runs the stream's open callback (unless this is the
// loader itself, inside that callback).
void snd_stream_wait_open_callback(SND_STREAM* stream);
void snd_cd_shutdown(void);
// Turns "Audio CD:" names into paths under ZIBRO_CD_FOLDER; 0 when the name
// is a CD name and there is no CD.
int snd_cd_map_name(const char* name, char* out, int size);

void snd_net_client_shutdown(void);
// Internet streams: opens the URL for `stream` (null for a blocking open,
// whose record does not exist yet): the format, the station's tags and the
// stream kind (SND_STREAM_NET_MPEG or SND_STREAM_NET_OGG); 0 with the error set.
int snd_net_open(SND_STREAM* stream, const char* url, SND_STREAM_FORMAT* format, SND_TAG** tags, int* kind);
// Makes `codec` (a network record) the stream's.
void snd_net_attach(SND_STREAM* stream, void* codec);
// Aborts a pending open: 1 once the open has given up.
int snd_net_abort(SND_STREAM* stream);
// The network state of a URL stream (1 connecting, 2 buffering, 3 streaming,
// 4 closed; 0 without a record); safe while the open runs.
int snd_net_open_state(SND_STREAM* stream);
// The bytes of the stream's data read from the server so far (0 without a record).
int64_t snd_net_bytes_read(SND_STREAM* stream);
int snd_net_mpeg_fill(SND_STREAM* stream, void* raw, int rawsize, void* dst, int* bytes);
int snd_net_ogg_fill(SND_STREAM* stream, void* raw, int rawsize, void* dst, int* bytes);
int snd_net_close(void* codec);
// The decoder reset of an MPEG stream over the network (its record).
void mpeg_net_reset(void* codec);

// The fills over the codecs' decoders (Ogg Vorbis, MPEG files), plain PCM
// (WAV, SBK, raw) and AIFF.
int snd_ogg_fill(SND_STREAM* stream, void* raw, int rawsize, void* dst, int* bytes);
int snd_mpeg_fill(SND_STREAM* stream, void* raw, int rawsize, void* dst, int* bytes);
int snd_pcm_fill(SND_STREAM* stream, void* raw, int rawsize, void* dst, int* bytes);
int snd_aiff_fill(SND_STREAM* stream, void* raw, int rawsize, void* dst, int* bytes);

#endif
