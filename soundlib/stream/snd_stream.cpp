// Streams: the open worker and its format readers, the stream record and its
// buffer sample, the double buffer and the decode fill, play, stop, close,
// and the streamer's update pass and thread.
#include "stream/snd_stream.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/format_sbk.h"
#include "codec/format_wav.h"
#include "codec/snd_tag.h"
#include "core/snd_channel.h"
#include "core/snd_sample.h"
#include "core/snd_software.h"
#include "core/snd_state.h"
#include "system/system_file.h"
#include "system/system_memory.h"
#include "system/system_string.h"

static const char kSndSource[] = "snd_stream";

// ---- global stream state -------------------------------------------------------------------------

static int s_stream_buffer_ms = 400;
static std::atomic<unsigned char> s_streamer_busy{0};
static SND_DSPUNIT* s_sync_unit = nullptr;

static void release_parts(SND_STREAM* s);

int snd_stream_buffer_ms(void) { return s_stream_buffer_ms; }

bool snd_stream_on_streamer(void) {
    return snd_state->streamer_thread && snd_thread_current() == snd_state->streamer_thread_id.load();
}

void snd_stream_lock_update(void) { snd_crit_enter(snd_state->stream_update_lock); }
void snd_stream_unlock_update(void) { snd_crit_leave(snd_state->stream_update_lock); }
void snd_stream_lock_list(void) { snd_crit_enter(snd_state->stream_list_lock); }
void snd_stream_unlock_list(void) { snd_crit_leave(snd_state->stream_list_lock); }

// Both regions in order: the update region unless this is the streamer.
namespace {
struct ListChange {
    bool update;
    ListChange() : update(!snd_stream_on_streamer()) {
        if (update) snd_stream_lock_update();
        snd_stream_lock_list();
    }
    ~ListChange() {
        snd_stream_unlock_list();
        if (update) snd_stream_unlock_update();
    }
};

bool is_url(const char* name) {
    return name && (std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "http:\\\\", 7) == 0);
}

// The streamer block in samples: the software mixer's block, or the block
// the streamer keeps without software channels.
int streamer_block(void) {
    const SND_STATE* st = snd_state;
    const int own = st->stream_block_length.load();
    const int b = own > 0 ? own : st->block_length;
    return b > 0 ? b : 256;
}

int channels_of(unsigned int mode, int channels) {
    if (mode & SND_STEREO) return 2;
    if (mode & SND_MULTICHANNEL) return channels > 0 ? channels : 1;
    return 1;
}

}  // namespace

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
    s /= channels_of(mode, channels);
    return s > INT_MAX ? INT_MAX : s < 0 ? 0 : static_cast<int>(s);
}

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
    return b * channels_of(mode, channels);
}

int snd_stream_length_ms(SND_STREAM* s) {
    if (s->length_ms == -1) {
        const int rate = s->sample && s->sample->default_frequency > 0 ? s->sample->default_frequency : 1;
        const int64_t ms = (static_cast<int64_t>(s->pcm_length) * 1000 + 999) / rate;
        return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
    }
    return s->length_ms;
}

// ---- the record and its buffer sample ----------------------------------------------------------------

static SND_STREAM* alloc_record(void) {
    void* mem = SND_MEM_CALLOC(static_cast<int>(sizeof(SND_STREAM)));
    if (!mem) return nullptr;
    SND_STREAM* s = new (mem) SND_STREAM();
    snd_list_init(&s->link);
    s->link.data = s;
    snd_list_init(&s->dsp_units);
    snd_list_init(&s->request);
    s->request.data = s;
    snd_sync_list_init(&s->sync);
    s->channel.store(-1);
    for (int& c : s->extra_channels) c = -1;
    s->pending_substream = -1;
    s->end_countdown = -1;
    s->loop_count = s->loops_left = -1;
    s->length_ms = -1;
    return s;
}

static void free_record(SND_STREAM* s) {
    s->~SND_STREAM();
    SND_MEM_FREE(s);
}

// Creates the buffer sample of `half_bytes` per half and links the record
// into the stream list; null when the sample cannot be made.
static SND_STREAM* create_record(SND_STREAM* s, SND_STREAMCALLBACK fill, int half_bytes, unsigned int mode, int rate,
                                 void* userdata, int channels) {
    const bool given = s != nullptr;
    if (!s) s = alloc_record();
    if (!s) {
        snd_error_set(SND_ERR_MEMORY);
        return nullptr;
    }
    const unsigned int bufmode = mode | SND_RINGBUFFER;
    const int half = snd_stream_bytes_to_samples(mode, channels, half_bytes);
    SND_SAMPLE* sample = half > 0 && half <= INT_MAX / 2
                             ? snd_sample_alloc_multi(SND_UNMANAGED, half * 2, bufmode, rate > 0 ? rate : 1, 255,
                                                      (mode & SND_STEREO) ? -1 : 128, 255, channels)
                             : nullptr;
    if (!sample) {
        if (mode & SND_NONBLOCKING) {
            s->failed = 1;
            s->ready = 0;
        } else if (!given) {
            free_record(s);
        }
        return nullptr;
    }
    snd_sample_set_name(sample, "Streamer Sample");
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
    s->needs_first_fill = 1;
    s->scratch_size = half_bytes;
    s->scratch = static_cast<unsigned char*>(SND_MEM_CALLOC(half_bytes));
    if (!s->scratch) {
        SND_Sample_Free(sample);
        s->sample = nullptr;
        if (!given) free_record(s);
        snd_error_set(SND_ERR_MEMORY);
        return nullptr;
    }
    ListChange change;
    snd_list_add_tail(&snd_state->streams, &s->link);
    return s;
}

// ---- the double buffer ----------------------------------------------------------------------------

// Samples of one half of the buffer sample.
static int half_samples(const SND_STREAM* s) { return static_cast<int>(s->sample->length / 2); }

static int half_bytes(const SND_STREAM* s) {
    return static_cast<int>(snd_stream_samples_to_bytes(s->sample->mode, s->sample->channels, half_samples(s)));
}

// Records, for every streamer block begun, the PCM position and loop counter
// at its start; `samples` more samples have been written.
static void advance_table(SND_STREAM* s, int samples, unsigned int position_step) {
    if (!s->table || s->table_entries <= 0) return;
    while (samples > 0) {
        if (s->block_left <= 0) {
            snd_stream_pos_store(&s->table[s->table_cursor], SND_STREAM_POS{s->pcm_position, s->loop_counter});
            s->table_cursor = (s->table_cursor + 1) % s->table_entries;
            s->block_left = s->block_length;
        }
        const int take = samples < s->block_left ? samples : s->block_left;
        s->block_left -= take;
        samples -= take;
        if (position_step) s->pcm_position += static_cast<unsigned int>(take);
    }
}

// Fills half `s->half` (the one not playing) and moves on to the other.
static void fill_step(SND_STREAM* s) {
    const int bytes = half_bytes(s);
    if (bytes <= 0 || bytes > s->scratch_size) return;
    unsigned char* buffer = s->scratch;
    if (s->end_countdown != -1) {
        std::memset(buffer, 0, static_cast<size_t>(bytes));
        advance_table(s, half_samples(s), 0);
    } else if (s->fill && !s->fill(s, buffer, bytes, s->fill_userdata)) {
        s->ended = 1;
    }
    void* current = buffer;
    for (SND_LINK* l = s->dsp_units.next; l != &s->dsp_units; l = l->next) {
        SND_DSPUNIT* unit = static_cast<SND_DSPUNIT*>(l->data);
        if (unit->active.load() && unit->callback)
            current = unit->callback(buffer, current, half_samples(s), unit->param);
    }
    // The copy into the buffer sample is quick and runs under the mixer's
    // region: the mixer never reads a half that is being written.
    SND_SAMPLE* sample = s->sample;
    void *p1, *p2;
    unsigned int l1, l2;
    snd_mixer_lock();
    if (sample->ops.lock(sample, s->half * bytes, bytes, &p1, &p2, &l1, &l2)) {
        if (p1 && l1) std::memcpy(p1, current ? current : buffer, l1);
        sample->ops.unlock(sample, p1, p2, l1, l2);
    }
    snd_mixer_unlock();
    s->half = 1 - s->half;
}

void snd_stream_prefill(SND_STREAM* s) {
    s->filling = 1;
    const int channel = s->channel.load();
    if (channel >= 0) SND_SetCurrentPosition(channel, 0);
    SND_SAMPLE* sample = s->sample;
    void *p1, *p2;
    unsigned int l1, l2;
    snd_mixer_lock();
    if (sample->ops.lock(sample, 0, snd_sample_data_bytes(sample), &p1, &p2, &l1, &l2)) {
        if (p1 && l1) std::memset(p1, 0, l1);
        sample->ops.unlock(sample, p1, p2, l1, l2);
    }
    snd_mixer_unlock();
    if (s->raw) std::memset(s->raw, 0, static_cast<size_t>(s->raw_size));
    if (s->decode) std::memset(s->decode, 0, static_cast<size_t>(s->decode_size));
    if (s->codec_reset) s->codec_reset(s->codec);
    s->end_countdown = -1;
    s->half = 0;
    s->decode_bytes = s->decode_offset = 0;
    s->table_cursor = 0;
    s->block_left = 0;
    fill_step(s);
    if (s->ring && s->table) {
        const SND_STREAM_POS first = snd_stream_pos_load(&s->table[0]);
        snd_stream_lock_list();
        for (int i = 0; i < s->ring_entries; i++) snd_stream_pos_store(&s->ring[i], first);
        s->last_heard_loop = first.loop;
        snd_stream_unlock_list();
    }
    s->needs_first_fill = 0;
    s->filling = 0;
}

// ---- the decode fill ---------------------------------------------------------------------------------

static bool loops(const SND_STREAM* s) { return (s->mode & (SND_LOOP_NORMAL | SND_LOOP_BIDI)) != 0; }

// Bytes per sample of what the fill delivers: the buffer sample's format
// (down-mixed data are mono).
static int frame_bytes(const SND_STREAM* s) {
    return static_cast<int>(snd_stream_samples_to_bytes(s->sample->mode, s->sample->channels, 1));
}

static void make_unsigned(const SND_STREAM* s, unsigned char* p, int bytes) {
    if (s->mode & SND_16BITS) {
        for (int i = 0; i + 1 < bytes; i += 2) {
            uint16_t v = static_cast<uint16_t>(p[i] | (p[i + 1] << 8));
            v = static_cast<uint16_t>(v + 32768);
            p[i] = static_cast<unsigned char>(v & 0xFF);
            p[i + 1] = static_cast<unsigned char>(v >> 8);
        }
    } else {
        for (int i = 0; i < bytes; i++) p[i] = static_cast<unsigned char>(p[i] + 128);
    }
}

// Stereo 16-bit (or 8-bit) frames to mono in place, (L + R) >> 1 as the
// mixer and the sample loader mix down; returns the new count.
static int downmix(const SND_STREAM* s, unsigned char* p, int bytes) {
    if (s->mode & SND_16BITS) {
        int16_t* v = reinterpret_cast<int16_t*>(p);
        const int frames = bytes / 4;
        for (int i = 0; i < frames; i++) v[i] = static_cast<int16_t>((v[2 * i] + v[2 * i + 1]) >> 1);
        return frames * 2;
    }
    int8_t* v = reinterpret_cast<int8_t*>(p);
    const int frames = bytes / 2;
    for (int i = 0; i < frames; i++) v[i] = static_cast<int8_t>((v[2 * i] + v[2 * i + 1]) >> 1);
    return frames;
}

int snd_stream_decode_fill(SND_STREAM* s, void* dst, int bytes, void*) {
    unsigned char* out = static_cast<unsigned char*>(dst);
    const int fb = frame_bytes(s) > 0 ? frame_bytes(s) : 1;
    const bool downmixing = (s->mode & SND_FORCEMONO) != 0;
    int written = 0;
    int since_loop = 0;  // bytes since the last loop seek: a source that gives none ends
    int idle = 0;        // codec pieces in a row that gave nothing
    for (;;) {
        bool codec_end = false;
        bool loop_end_reached = false;
        while (written < bytes) {
            int want = bytes - written;
            if (loops(s) && s->loops_left != 0 && (s->loop_end || s->loop_start) && !(s->mode & SND_VAG)) {
                const unsigned int end = s->loop_end ? s->loop_end : s->pcm_length;
                int64_t left = end > s->pcm_position ? static_cast<int64_t>(end - s->pcm_position) * fb : 0;
                if (s->block_align > 1) left -= left % s->block_align;
                if (left <= 0) {
                    // Rounding can leave nothing before the loop end: that is
                    // the loop end, or the fill would make no progress.
                    loop_end_reached = true;
                    break;
                }
                if (left < want) want = static_cast<int>(left);
            }
            int produced = 0;
            if (s->decode_bytes == 0) {
                const bool via_decode =
                    s->decode && (want < s->decode_size || downmixing || s->skip_bytes > 0);
                int count = via_decode ? s->decode_size : want;
                const int more = s->codec_fill ? s->codec_fill(s, s->raw, s->raw_size, via_decode ? s->decode : out + written, &count) : 0;
                if (count < 0) count = 0;
                if (via_decode) {
                    if (downmixing) count = downmix(s, s->decode, count);
                    s->decode_bytes = count < s->decode_size ? count : s->decode_size;
                    s->decode_offset = 0;
                } else {
                    if (count > want) count = want;
                    produced = count;
                }
                if (!more) codec_end = true;
            }
            if (s->decode_bytes > 0) {
                if (s->skip_bytes > 0) {
                    const int drop = s->skip_bytes < s->decode_bytes ? s->skip_bytes : s->decode_bytes;
                    s->skip_bytes -= drop;
                    s->decode_offset += drop;
                    s->decode_bytes -= drop;
                }
                int n = want < s->decode_bytes ? want : s->decode_bytes;
                std::memcpy(out + written, s->decode + s->decode_offset, static_cast<size_t>(n));
                s->decode_offset += n;
                s->decode_bytes -= n;
                if (s->decode_bytes == 0) s->decode_offset = 0;
                produced = n;
            }
            if (produced > 0) {
                if (s->mode & SND_UNSIGNED) make_unsigned(s, out + written, produced);
                written += produced;
                since_loop += produced;
                advance_table(s, produced / fb, 1);
            }
            if (s->decode_bytes == 0 && codec_end) break;
            if (loops(s) && s->loops_left != 0 && s->loop_end && s->pcm_position >= s->loop_end) {
                loop_end_reached = true;
                break;
            }
            if (produced == 0 && s->decode_bytes == 0 && (!s->codec_fill || ++idle > 4096)) {
                codec_end = true;
                break;
            }
            if (produced > 0) idle = 0;
        }
        if (written >= bytes && !codec_end && !loop_end_reached) return 1;
        if (!codec_end && !loop_end_reached) break;
        if (s->sentence && snd_stream_sentence_next(s)) {
            since_loop = 1;
            continue;
        }
        if (loops(s) && s->loops_left != 0 && !(s->file && s->file->pending.load()) && since_loop > 0) {
            s->decode_bytes = s->decode_offset = 0;
            if (s->loop_start)
                snd_stream_seek(s, 2, s->loop_start, 0);
            else
                snd_stream_seek(s, 0, 0, 0);
            if (s->loops_left > 0) s->loops_left--;
            s->loop_counter++;
            since_loop = 0;
            if (written < bytes) continue;
            return 1;
        }
        break;
    }
    // The data have ended: the rest is silence, and the stream stops once the
    // last byte has been heard.
    if (written < bytes) std::memset(out + written, 0, static_cast<size_t>(bytes - written));
    if (!(s->sample->mode & SND_VAG)) {
        const SND_SAMPLE* sample = s->sample;
        const int rate = sample->default_frequency > 0 ? sample->default_frequency : 1;
        const int64_t h = (static_cast<int64_t>(sample->length) * 1000 + 999) / rate / 2;
        int64_t ms = h * written / (bytes > 0 ? bytes : 1);
        if (!s->filling.load()) ms += h;
        if (sample->data) ms += snd_state->buffer_ms > 0 ? snd_state->buffer_ms : 0;
        const int64_t countdown = ms * 256;
        s->end_countdown = countdown > INT_MAX ? INT_MAX : static_cast<int>(countdown);
    } else {
        s->end_countdown = 0;
    }
    advance_table(s, (bytes - written) / fb, 0);
    s->decode_bytes = 0;
    s->decode_offset = 0;
    return 1;
}

// ---- the fills over the codecs, plain PCM and AIFF -------------------------------------------------------

int snd_ogg_fill(SND_STREAM* s, void*, int, void* dst, int* bytes) { return snd_ogg_read(s->codec, dst, bytes); }

int snd_mpeg_fill(SND_STREAM* s, void* raw, int rawsize, void* dst, int* bytes) {
    return snd_mpeg_read(s->codec, s->file, raw, rawsize, dst, bytes);
}

int snd_pcm_fill(SND_STREAM* s, void* raw, int rawsize, void* dst, int* bytes) {
    if (!s->file || !dst) {
        *bytes = 0;
        return 0;
    }
    const int64_t data_end = static_cast<int64_t>(s->data_start) + s->data_length;
    const int64_t pos = snd_file_tell(s->file);
    const SND_WAV_CODEC* codec = static_cast<const SND_WAV_CODEC*>(s->codec);
    if (codec && (codec->format.format_tag || codec->format.channels) && raw) {
        // Whole blocks whose decoded frames fit the destination.
        const SND_WAVEFORMAT& w = codec->format;
        const int block_out = w.samples_per_block * (w.channels > 0 ? w.channels : 1) * 2;
        int want = rawsize;
        if (w.block_align > 0 && block_out > 0) {
            const int fit = *bytes / block_out * w.block_align;
            if (fit < want) want = fit;
        }
        if (pos + want > data_end) want = static_cast<int>(data_end - pos > 0 ? data_end - pos : 0);
        const int got = want > 0 ? snd_file_read(raw, 1, want, s->file) : 0;
        if (got <= 0) {
            *bytes = 0;
            return 0;
        }
        int out = 0;
        snd_wav_decode(codec, raw, got, dst, &out);
        if (out > *bytes) out = *bytes;
        *bytes = out;
        return got == rawsize && out > 0 ? 1 : 0;
    }
    int want = *bytes;
    if (pos + want > data_end) want = static_cast<int>(data_end - pos > 0 ? data_end - pos : 0);
    int got = 0;
    if (want > 0) {
        got = (s->mode & SND_16BITS) ? snd_file_read(dst, 2, want / 2, s->file) : snd_file_read(dst, 1, want, s->file);
        if (got < 0) got = 0;
    }
    const int asked = *bytes;
    *bytes = got;
    return got == asked && pos + got < data_end ? 1 : 0;
}

int snd_aiff_fill(SND_STREAM* s, void* raw, int rawsize, void* dst, int* bytes) {
    const int result = snd_pcm_fill(s, raw, rawsize, dst, bytes);
    unsigned char* p = static_cast<unsigned char*>(dst);
    // AIFF data are big-endian; 8-bit data are signed already and stay so.
    if (s->mode & SND_16BITS)
        for (int i = 0; i + 1 < *bytes; i += 2) {
            const unsigned char t = p[i];
            p[i] = p[i + 1];
            p[i + 1] = t;
        }
    return result;
}

// ---- the open worker ------------------------------------------------------------------------------

namespace {

// The buffer sample's name: "artist - title" from the tags, else the file name.
void name_from_tags(SND_STREAM* s, const char* name) {
    auto text = [&](const char* vorbis, const char* id3v2, const char* any, char* out, size_t size) {
        out[0] = 0;
        void* value = nullptr;
        int length = 0;
        if (snd_tag_find(s->tags, vorbis, SND_TAG_VORBISCOMMENT, &value, &length)) {
            snd_strcpy_field(out, size, static_cast<const char*>(value));
        } else if (snd_tag_find(s->tags, id3v2, SND_TAG_ID3V2, &value, &length) && length > 1) {
            // The first byte is the text encoding.
            const size_t n = static_cast<size_t>(length - 1) < size - 1 ? static_cast<size_t>(length - 1) : size - 1;
            std::memcpy(out, static_cast<const char*>(value) + 1, n);
            out[n] = 0;
        } else if (snd_tag_find(s->tags, any, -1, &value, &length) && length > 0) {
            const size_t n = static_cast<size_t>(length) < size - 1 ? static_cast<size_t>(length) : size - 1;
            std::memcpy(out, value, n);
            out[n] = 0;
        }
        size_t n = std::strlen(out);
        while (n > 0 && out[n - 1] == ' ') out[--n] = 0;
    };
    char artist[256], title[256], full[256];
    if (s->tags) {
        text("ARTIST", "TPE1", "ARTIST", artist, sizeof(artist));
        text("TITLE", "TIT2", "TITLE", title, sizeof(title));
    } else {
        artist[0] = title[0] = 0;
    }
    if (artist[0] || title[0]) {
        snd_strcpy_field(full, sizeof(full), artist);
        size_t used = std::strlen(full);
        if (title[0] && 255 - used > 3) {
            if (artist[0]) {
                std::strcat(full, " - ");
                used += 3;
            }
            snd_strcpy_field(full + used, sizeof(full) - used, title);
        }
    } else {
        snd_strcpy_field(full, sizeof(full), (s->mode & SND_LOADMEMORY) || !name ? "" : name);
    }
    snd_sample_set_name(s->sample, full);
}

struct Opened {
    SND_FILE* file = nullptr;
    SND_TAG* tags = nullptr;
    SND_SYNCLIST sync;
    SND_STREAM_FORMAT format;
    int kind = SND_STREAM_RAW;
    SND_SBK_BANK* bank = nullptr;
    Opened() { snd_sync_list_init(&sync); }
    void release() {
        if (format.codec) {
            if (kind == SND_STREAM_OGG)
                snd_ogg_close(format.codec);
            else if (kind == SND_STREAM_MPEG)
                snd_mpeg_close(format.codec);
            else if (kind == SND_STREAM_WAV)
                snd_wav_close(static_cast<SND_WAV_CODEC*>(format.codec));
            else if (kind == SND_STREAM_SBK)
                SND_MEM_FREE(format.codec);
            else if (kind == SND_STREAM_NET_MPEG || kind == SND_STREAM_NET_OGG)
                snd_net_close(format.codec);
            format.codec = nullptr;
        }
        if (bank) snd_sbk_free(bank);
        bank = nullptr;
        SND_MEM_FREE(format.frame_table);
        format.frame_table = nullptr;
        if (file) snd_file_close(file);
        file = nullptr;
        if (tags) snd_tag_free_all(&tags);
        snd_sync_list_clear(&sync);
    }
};

// Offers the file to the readers in turn; the first that accepts it wins.
bool read_format(Opened& o, unsigned int mode) {
    SND_STREAM_FORMAT& f = o.format;
    SND_FILE* file = o.file;
    {
        snd_file_seek(file, 0, SEEK_SET);
        unsigned int m = mode;
        int data_bytes = 0, length_bytes = 0, block = 0, offset = 0, rate = 0;
        if (snd_sbk_open(file, &m, &rate, &data_bytes, &length_bytes, &o.bank, &block, &offset, &o.sync)) {
            if (o.bank->flags & SND_SBK_FILES) {
                snd_sbk_free(o.bank);
                o.bank = nullptr;
                snd_error_set(SND_ERR_FILE_FORMAT);
                return false;
            }
            o.kind = SND_STREAM_SBK;
            f.mode = m;
            f.rate = rate;
            f.data_length = data_bytes;
            f.pcm_bytes = length_bytes;
            f.data_start = offset;
            f.block_align = block;
            f.channels = o.bank->headers[0].channels;
            if (m & SND_IMAADPCM) {
                // The PCM fill decodes IMA blocks through a wave-format record.
                SND_WAV_CODEC* c = static_cast<SND_WAV_CODEC*>(SND_MEM_CALLOC(static_cast<int>(sizeof(SND_WAV_CODEC))));
                if (!c) {
                    snd_error_set(SND_ERR_MEMORY);
                    return false;
                }
                const int ch = channels_of(m, f.channels);
                c->format.format_tag = SND_WAV_IMA_ADPCM_ALT;
                c->format.channels = static_cast<uint16_t>(ch);
                c->format.rate = static_cast<uint32_t>(rate);
                c->format.block_align = static_cast<uint16_t>(36 * ch);
                c->format.bytes_per_second = static_cast<uint32_t>(rate) * c->format.block_align / 64;
                c->format.bits = 4;
                c->format.extra_size = 2;
                c->format.samples_per_block = 64;
                f.codec = c;
                int raw = c->format.block_align, dec = 64 * ch * 2;
                while (raw < 2048) {
                    raw *= 2;
                    dec *= 2;
                }
                f.raw_block = raw;
                f.decode_bytes = dec;
                f.mode = (m & ~SND_IMAADPCM) | SND_16BITS;
            }
            return true;
        }
        if (o.bank) snd_sbk_free(o.bank);
        o.bank = nullptr;
    }
    {
        unsigned int m = mode;
        int rate = 0, data_length = 0, decoded = 0, block_align = 0, data_offset = 0;
        SND_WAV_CODEC* codec = nullptr;
        SND_LOOP loop = {0, 0};
        if (snd_wav_open(0, file, &m, &rate, &data_length, &decoded, &codec, &block_align, &data_offset, &loop,
                         &o.sync)) {
            o.kind = SND_STREAM_WAV;
            f.mode = m;
            f.rate = rate;
            f.data_length = data_length;
            f.pcm_bytes = decoded;
            f.data_start = data_offset;
            f.block_align = block_align;
            f.codec = codec;
            f.loop_start = loop.start;
            f.loop_end = loop.end;
            if (codec) {
                int raw = block_align > 0 ? block_align : 2048;
                while (raw < 2048) raw *= 2;
                f.raw_block = raw;
                f.decode_bytes = static_cast<int>(
                    (static_cast<int64_t>(raw) * decoded / (data_length > 0 ? data_length : 1) + 1) * 3 / 2);
            }
            return true;
        }
    }
    {
        snd_file_seek(file, 0, SEEK_SET);
        unsigned int m = mode;
        int rate = 0, data_offset = 0, data_length = 0, bpf = 0;
        SND_LOOP loop = {0, 0};
        if (snd_aiff_open(file, &m, &rate, &data_offset, &data_length, &bpf, &loop, &o.sync)) {
            o.kind = SND_STREAM_AIFF;
            f.mode = m;
            f.rate = rate;
            f.data_length = data_length;
            f.pcm_bytes = data_length;
            f.data_start = data_offset;
            f.block_align = bpf;
            f.loop_start = loop.start;
            f.loop_end = loop.end;
            return true;
        }
    }
    snd_sync_list_clear(&o.sync);
    if (snd_ogg_open(file, mode, &o.tags, &f)) {
        o.kind = SND_STREAM_OGG;
        return true;
    }
    f = SND_STREAM_FORMAT();
    snd_file_seek(file, 0, SEEK_SET);
    if (snd_mpeg_open(file, mode, &o.tags, &f)) {
        o.kind = SND_STREAM_MPEG;
        return true;
    }
    f = SND_STREAM_FORMAT();
    snd_error_set(SND_ERR_FILE_FORMAT);
    return false;
}

}  // namespace

SND_STREAM* snd_stream_open_worker(SND_STREAM* given, const char* name, unsigned int mode, int offset, int length) {
    if (mode & SND_2D) mode &= ~SND_HW3D;
    if (mode & SND_16BITS) mode &= ~SND_8BITS;
    if (mode & SND_STEREO) mode &= ~(SND_MONO | SND_MULTICHANNEL);
    if (mode & SND_MONO) mode &= ~SND_FORCEMONO;

    Opened o;
    const bool memory = (mode & SND_LOADMEMORY) != 0;
    const bool url = !memory && is_url(name);
    if (!memory && !name) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return nullptr;
    }
    if (memory) {
        o.file = name && length > 0 ? snd_file_open(name, SND_FILE_MEMORY, length) : nullptr;
    } else if (!url) {
        if (snd_file_user_callbacks_set()) {
            o.file = snd_file_open(name, SND_FILE_USER, 0);
        } else {
            const char* path = std::strncmp(name, "file://", 7) == 0 ? name + 7 : name;
            char mapped[1024];
            if (snd_cd_map_name(path, mapped, sizeof(mapped))) o.file = snd_file_open(mapped, SND_FILE_BUFFERED, 0);
        }
    }
    if (!url && !o.file) {
        snd_error_set(SND_ERR_FILE_NOTFOUND);
        return nullptr;
    }
    const int base = offset > 0 ? offset : 0;
    if (o.file) {
        if (offset > 0) snd_file_set_base(o.file, offset);
        if (!memory && length > 0) snd_file_set_limit(o.file, base + length - 1);
        if (!(mode & SND_NOTAGS) && !(mode & SND_LOADRAW)) {
            snd_file_seek(o.file, 0, SEEK_SET);
            const int error = SND_ERROR.load();
            int start = 0;
            if (snd_tag_scan(o.file, &o.tags))
                start = snd_file_tell(o.file);
            else
                snd_error_set(error);  // tags that cannot be read leave the audio as it is
            snd_file_set_base(o.file, start + base);
            snd_file_seek(o.file, 0, SEEK_SET);
        }
    }

    SND_STREAM_FORMAT& f = o.format;
    if (url) {
        if ((mode & SND_LOADRAW) || !snd_net_open(given, name, &f, &o.tags, &o.kind)) {
            o.release();
            snd_error_set(SND_ERR_FILE_FORMAT);
            return nullptr;
        }
    } else if (mode & SND_LOADRAW) {
        o.kind = SND_STREAM_RAW;
        f.mode = mode;
        f.rate = 44100;
        f.data_length = snd_file_window_size(o.file);
        f.pcm_bytes = f.data_length;
        f.block_align = static_cast<int>(snd_stream_samples_to_bytes(mode, 1, 1));
    } else if (!read_format(o, mode)) {
        o.release();
        snd_error_set(SND_ERR_FILE_FORMAT);
        return nullptr;
    }

    // The data's own format; everything else is the caller's.
    const unsigned int kFormatBits = 0x1F8u | SND_IMAADPCM | SND_VAG | SND_GCADPCM | SND_MULTICHANNEL;
    unsigned int smode = (mode & ~kFormatBits) | (f.mode & kFormatBits);
    const bool stereo = (smode & SND_STEREO) != 0;
    bool downmix = false;
    if (stereo && (mode & SND_HW3D) && !(mode & SND_FORCEMONO)) {
        o.release();
        snd_error_set(SND_ERR_INVALID_PARAM);
        return nullptr;
    }
    if (stereo && (mode & SND_FORCEMONO)) {
        if (smode & (SND_IMAADPCM | SND_VAG | SND_GCADPCM)) {
            o.release();
            snd_error_set(SND_ERR_INVALID_PARAM);
            return nullptr;
        }
        downmix = true;
        if (!f.raw_block && !f.decode_bytes) {
            f.raw_block = 4096;
            f.decode_bytes = 40960;
        } else if (!f.decode_bytes) {
            f.decode_bytes = 40960;
        }
    }
    const int rate = f.rate > 0 ? f.rate : 1;
    const int src_channels = (smode & SND_STEREO) ? 2 : (smode & SND_MULTICHANNEL) ? (f.channels > 0 ? f.channels : 1) : 1;
    unsigned int buffer_mode = smode & ~(SND_IMAADPCM | SND_VAG | SND_GCADPCM | SND_NONBLOCKING);
    if (downmix) buffer_mode = (buffer_mode & ~SND_STEREO) | SND_MONO;
    if (!(buffer_mode & (SND_8BITS | SND_16BITS))) buffer_mode |= SND_16BITS;
    const int buffer_channels = downmix ? 1 : src_channels;

    // One half of the double buffer: whole streamer blocks.
    const int block = streamer_block();
    int64_t samples = static_cast<int64_t>(s_stream_buffer_ms) * rate / 1000;
    if (samples < block) samples = block;
    samples -= samples % block;
    const int64_t hbytes = snd_stream_samples_to_bytes(buffer_mode, buffer_channels, samples);
    if (hbytes <= 0 || hbytes > INT_MAX / 4) {
        o.release();
        snd_error_set(SND_ERR_INVALID_PARAM);
        return nullptr;
    }
    SND_STREAM* s = create_record(given, snd_stream_decode_fill, static_cast<int>(hbytes),
                                  buffer_mode | (mode & SND_NONBLOCKING), rate, nullptr, buffer_channels);
    if (!s) {
        o.release();
        snd_error_set(SND_ERR_INVALID_PARAM);
        return nullptr;
    }
    // The stream decodes in the source's format and mixes down as it goes.
    s->mode = smode | (downmix ? SND_FORCEMONO : 0) | (mode & (SND_NONBLOCKING | SND_URL));
    if (url) s->mode |= SND_URL;
    s->kind = o.kind;
    s->file = o.file;
    o.file = nullptr;
    s->data_length = f.data_length;
    s->data_start = f.data_start;
    s->block_align = f.block_align;
    s->length_ms = f.length_ms;
    s->codec = f.codec;
    f.codec = nullptr;
    s->bank = o.bank;
    o.bank = nullptr;
    s->frame_table = f.frame_table;
    s->frame_count = f.frame_count;
    f.frame_table = nullptr;
    switch (s->kind) {
        case SND_STREAM_OGG:
            s->codec_fill = snd_ogg_fill;
            s->codec_close = snd_ogg_close;
            break;
        case SND_STREAM_MPEG:
            s->codec_fill = snd_mpeg_fill;
            s->codec_reset = snd_mpeg_reset;
            s->codec_close = snd_mpeg_close;
            break;
        case SND_STREAM_AIFF:
            s->codec_fill = snd_aiff_fill;
            break;
        case SND_STREAM_NET_MPEG:
            s->codec_fill = snd_net_mpeg_fill;
            s->codec_reset = mpeg_net_reset;
            s->codec_close = snd_net_close;
            snd_net_attach(s, s->codec);
            break;
        case SND_STREAM_NET_OGG:
            s->codec_fill = snd_net_ogg_fill;
            s->codec_close = snd_net_close;
            snd_net_attach(s, s->codec);
            break;
        case SND_STREAM_WAV:
            s->codec_fill = snd_pcm_fill;
            s->codec_close = [](void* c) {
                snd_wav_close(static_cast<SND_WAV_CODEC*>(c));
                return 1;
            };
            break;
        case SND_STREAM_SBK:
            s->codec_fill = snd_pcm_fill;
            s->codec_close = [](void* c) {
                SND_MEM_FREE(c);
                return 1;
            };
            break;
        default:
            s->codec_fill = snd_pcm_fill;
            break;
    }
    s->channel.store(-1);
    s->pcm_position = 0;
    s->loop_start = s->loop_end = 0;
    {
        int64_t pcm = f.pcm_bytes;
        if (smode & (SND_16BITS | SND_IMAADPCM | SND_VAG | SND_GCADPCM)) pcm /= 2;
        pcm /= src_channels;
        s->pcm_length = pcm > 0xFFFFFFF0LL ? 0xFFFFFFF0u : static_cast<unsigned int>(pcm > 0 ? pcm : 0);
    }
    s->block_length = block;
    s->table_entries = static_cast<int>(s->sample->length) / block;
    if (s->table_entries < 1) s->table_entries = 1;
    s->table = static_cast<uint64_t*>(SND_MEM_CALLOC(static_cast<int>(sizeof(uint64_t)) * s->table_entries));
    if (s->sample->data && snd_state->buffer_length > 0) {
        s->ring_entries = snd_state->buffer_length / block;
        if (s->ring_entries < 1) s->ring_entries = 1;
        s->ring = static_cast<uint64_t*>(SND_MEM_CALLOC(static_cast<int>(sizeof(uint64_t)) * s->ring_entries));
    }
    snd_sync_list_move(&s->sync, &o.sync);
    if (f.loop_start || f.loop_end) {
        s->loop_start = f.loop_start;
        s->loop_end = f.loop_end;
    }
    s->sample->codec_state = s->codec;
    s->raw_size = f.raw_block;
    s->decode_size = f.decode_bytes;
    if (s->raw_size > 0) s->raw = static_cast<unsigned char*>(SND_MEM_ALLOC(s->raw_size));
    if (s->decode_size > 0) s->decode = static_cast<unsigned char*>(SND_MEM_CALLOC(s->decode_size));
    s->tags = o.tags;
    o.tags = nullptr;
    if (!s->table || (s->sample->data && snd_state->buffer_length > 0 && !s->ring) || (s->raw_size > 0 && !s->raw) ||
        (s->decode_size > 0 && !s->decode)) {
        {
            ListChange change;
            snd_list_remove(&s->link);
        }
        release_parts(s);
        if (!given) free_record(s);
        snd_error_set(SND_ERR_MEMORY);
        return nullptr;
    }
    if (!memory && name != s->name) snd_strcpy_field(s->name, sizeof(s->name), name);
    name_from_tags(s, memory ? nullptr : name);
    if (s->length_ms == 0) s->length_ms = static_cast<int>((static_cast<int64_t>(s->pcm_length) * 1000 + 999) / rate);

    const int pending = s->pending_substream.exchange(-1);
    if (pending < 0 || !snd_stream_select_substream(s, pending, 1, 0)) snd_stream_set_position(s, 0, 1, 0);
    s->seeking = 0;
    s->needs_rewind = 0;
    s->needs_first_fill = 0;
    return s;
}

// ---- the interface: open, create, play, stop, close ------------------------------------------------------

SND_STREAM* SND_Stream_Open(const char* name, unsigned int mode, int offset, int length) {
    snd_error_clear_on_owner();
    if (!snd_initialised()) {
        snd_error_set(SND_ERR_UNINITIALIZED);
        return nullptr;
    }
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
        if (mode & SND_LOADMEMORY)
            s->memory = name;
        else if (name)
            snd_strcpy_field(s->name, sizeof(s->name), name);
        s->offset = offset;
        s->length = length;
        s->mode = mode;
        s->queued_mode = mode;
        if (!(mode & SND_LOADMEMORY) && is_url(name)) s->queued_mode |= SND_URL;
        s->pending.store(1);
        s->pending_substream = -1;
        s->request_kind = 0;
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
    mode &= ~SND_MULTICHANNEL;
    if (mode & SND_STEREO) mode &= ~SND_MONO;
    if (!(mode & (SND_8BITS | SND_16BITS))) mode |= SND_8BITS;
    const int channels = (mode & SND_STEREO) ? 2 : 1;
    SND_STREAM* s = create_record(nullptr, callback, length, mode & ~SND_NONBLOCKING, samplerate, userdata, channels);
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
    if (s->playing.load()) {
        const int current = s->channel.load();
        if (current >= 0 && SND_IsPlaying(current)) return current;
        // The channel was taken away: play again on the same channel index.
        const int handle = SND_PlaySound(current >= 0 ? (current & 0xFFF) : channel, s->sample);
        if (handle < 0) {
            snd_error_set(SND_ERR_PLAY);
            return -1;
        }
        s->channel.store(handle);
        return handle;
    }
    s->ended = 0;
    s->playing = 1;
    s->cpu = 0;
    s->loops_left = s->loop_count;
    if (s->needs_first_fill) {
        snd_stream_prefill(s);
    } else if (s->needs_rewind) {
        snd_stream_set_position(s, 0, 0, 0);
    }
    int requests[16];
    requests[0] = channel;
    for (int i = 1; i < 16; i++) requests[i] = -1;
    const int count = (s->sample->mode & SND_MULTICHANNEL) ? s->sample->channels : 1;
    const int handle = snd_play_sound_multi(requests, count, s->sample, dsp, 1);
    if (handle < 0) {
        snd_stream_stop_internal(s, 0);
        s->playing = 0;
        snd_error_set(SND_ERR_PLAY);
        return -1;
    }
    SND_SetPaused(handle, startpaused ? 1 : 0);
    s->needs_rewind = 1;
    s->channel.store(handle);
    return handle;
}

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
    if (channel >= 0) {
        const unsigned int position = SND_GetCurrentPosition(channel);
        snd_stream_lock_list();
        s->saved_position = position;
        snd_stream_unlock_list();
    }
    if (!s->playing.load()) return 1;
    {
        ListChange change;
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
    if (s->closing.exchange(1)) return 1;
    // A loader callback that is running finishes before the record goes.
    snd_stream_wait_open_callback(s);
    if (s->ready.load()) snd_stream_stop_internal(s, 0);
    {
        ListChange change;
        snd_list_remove(&s->link);
        s->end_callback = nullptr;
        s->end_userdata = nullptr;
    }
    if (s->playing.load() && s->ready.load()) snd_stream_stop_internal(s, 0);
    release_parts(s);
    free_record(s);
    snd_error_clear_on_owner();
    return 1;
}

// Frees everything a stream holds but its record.
static void release_parts(SND_STREAM* s) {
    if (s->codec_close && s->codec) s->codec_close(s->codec);
    s->codec = nullptr;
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
    while (!snd_list_empty(&s->dsp_units)) {
        SND_LINK* l = s->dsp_units.next;
        snd_list_remove(l);
        SND_DSPUNIT* unit = static_cast<SND_DSPUNIT*>(l->data);
        unit->~SND_DSPUNIT();
        SND_MEM_FREE(unit);
    }
    s->raw = s->decode = s->scratch = nullptr;
    s->table = s->ring = nullptr;
    s->frame_table = s->sentence = nullptr;
}

// ---- the interface: settings and queries -------------------------------------------------------------

int SND_Stream_SetBufferSize(int ms) {
    if (!snd_call_begin(false, ms >= 50)) return 0;
    s_stream_buffer_ms = ms;
    return 1;
}

static bool usable(SND_STREAM* s) { return s && s->ready.load() && s->sample; }

int SND_Stream_SetMode(SND_STREAM* s, unsigned int mode) {
    if (!snd_call_begin(false, usable(s))) return 0;
    // The streamer reads the loop mode while it fills.
    snd_stream_lock_update();
    if (mode & (SND_LOOP_OFF | SND_LOOP_NORMAL | SND_LOOP_BIDI)) {
        // A short file may have ended inside the half decoded at the open:
        // decoded again, it loops as asked.
        if (!s->playing.load() && s->end_countdown != -1) s->needs_rewind = 1;
        s->mode &= ~(SND_LOOP_OFF | SND_LOOP_NORMAL | SND_LOOP_BIDI);
        if (mode & (SND_LOOP_NORMAL | SND_LOOP_BIDI))
            s->mode |= SND_LOOP_NORMAL;
        else
            s->mode |= SND_LOOP_OFF;
    }
    if ((mode & SND_2D) && !(mode & SND_HW3D)) s->sample->mode |= SND_2D;
    snd_stream_unlock_update();
    return 1;
}

unsigned int SND_Stream_GetMode(SND_STREAM* s) {
    if (!snd_call_begin(false, usable(s))) return 0;
    return s->mode | (s->sample->mode & (SND_2D | SND_HW2D | SND_HW3D));
}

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
    if (!snd_call_begin(false, s != nullptr)) return 0;
    return s->data_length;
}

int SND_Stream_GetLengthMs(SND_STREAM* s) {
    if (!snd_call_begin(false, s != nullptr)) return 0;
    return snd_stream_length_ms(s);
}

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
    SND_LINK* at = s->dsp_units.next;
    while (at != &s->dsp_units && static_cast<SND_DSPUNIT*>(at->data)->priority <= unit->priority) at = at->next;
    snd_list_insert_before(at, &unit->link);
    snd_stream_unlock_update();
    return unit;
}

int SND_Stream_SetEndCallback(SND_STREAM* s, SND_STREAMCALLBACK callback, void* userdata) {
    if (!snd_call_begin(false, s != nullptr)) return 0;
    const bool tell_now = (s->mode & SND_NONBLOCKING) && snd_stream_set_open_callback(s, callback);
    snd_stream_lock_update();
    s->end_callback = callback;
    s->end_userdata = userdata;
    snd_stream_unlock_update();
    if (tell_now) callback(s, nullptr, 0, nullptr);
    return 1;
}

// ---- the update pass, the streamer thread, start and shutdown -----------------------------------------------

void snd_stream_update_all(int elapsed_ms) {
    SND_STATE* st = snd_state;
    snd_stream_lock_update();
    if (!st->streams.next) {
        snd_stream_unlock_update();
        return;
    }
    s_streamer_busy.store(1);
    float total = 0;
    SND_LINK* l = st->streams.next;
    while (l != &st->streams) {
        SND_LINK* next = l->next;
        SND_STREAM* s = static_cast<SND_STREAM*>(l->data);
        const int channel = s->channel.load();
        if (s->fill && !s->seeking.load() && channel >= 0 && s->sample && s->sample->length >= 2) {
            const unsigned int position = SND_GetCurrentPosition(channel);
            const int playing_half = static_cast<int>(position / (s->sample->length / 2)) ? 1 : 0;
            if (SND_GetFrequency(channel) >= 1 && playing_half != s->half) {
                snd_time_get(&s->meter.start);
                fill_step(s);
                s->cpu = snd_cpu_meter(&s->meter, 80.0f);
            }
            total += s->cpu;
            if (s->end_countdown >= 0 && !SND_GetPaused(channel)) {
                s->end_countdown -= 256 * elapsed_ms;
                if (s->end_countdown <= 0) {
                    s->end_countdown = 0;
                    s->ended = 1;
                    // A station has no length until it ends: then it is what came.
                    if (s->mode & SND_URL) {
                        const int rate = s->sample->default_frequency > 0 ? s->sample->default_frequency : 1;
                        const int64_t ms = static_cast<int64_t>(s->pcm_position) * 1000 / rate;
                        s->length_ms = ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
                        const int64_t bytes = snd_net_bytes_read(s);
                        if (bytes > 0) s->data_length = bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
                    }
                }
            }
        }
        if (s->ended.load() && s->playing.load()) {
            s_streamer_busy.store(0);
            snd_stream_stop_internal(s, 1);
            s_streamer_busy.store(1);
        }
        l = next;
    }
    if (!st->primary_channel) snd_stream_sync_dispatch();
    st->stream_cpu_usage = total;
    s_streamer_busy.store(0);
    snd_stream_unlock_update();
}

static void* sync_unit_callback(void*, void* current, int, void*) {
    snd_stream_sync_dispatch();
    return current;
}

static int streamer_thread(void*) {
    SND_STATE* st = snd_state;
    st->streamer_thread_id.store(snd_thread_current());
    while (!st->streamer_quit.load()) {
        const uint32_t t0 = snd_time_ms();
        snd_sleep(0);
        snd_stream_update_all(10);
        if (st->streamer_quit.load()) break;
        snd_sleep(10);
        const uint32_t t1 = snd_time_ms();
        const uint32_t d = t1 - t0;
        if (!st->primary_channel && t1 != t0 && d < 20) {
            st->stream_block_ms = static_cast<float>(d);
            st->stream_block_length = static_cast<int>(48000 * d / 1000);
        }
    }
    st->stream_cpu_usage = 0;
    st->streamer_quit.store(2);
    return 0;
}

int snd_stream_busy(void) { return s_streamer_busy.load(); }

int snd_stream_start(void) {
    SND_STATE* st = snd_state;
    if (!st->streams.next) snd_list_init(&st->streams);
    st->streamer_quit.store(0);
    if (!st->stream_update_lock) st->stream_update_lock = snd_crit_create();
    if (!st->stream_list_lock) st->stream_list_lock = snd_crit_create();
    if (st->software_channels > 0 && st->primary_channel) {
        st->stream_block_length = 0;
        st->stream_block_ms = st->block_ms;
        s_sync_unit = snd_dsp_create_active(sync_unit_callback, 0, nullptr);
    } else {
        st->stream_block_ms = 10;
        st->stream_block_length = 48000 * 10 / 1000 / 256 * 256;
    }
    if (!(st->init_flags & SND_INIT_MANUAL_STREAMS)) {
        st->streamer_thread = snd_thread_create("SoundLib Streamer thread", streamer_thread, nullptr, 2, 0);
        if (!st->streamer_thread) return 0;
    }
    return 1;
}

void snd_stream_shutdown(void) {
    SND_STATE* st = snd_state;
    if (st->streamer_thread) {
        st->streamer_quit.store(1);
        snd_thread_terminate(st->streamer_thread);
        st->streamer_thread = nullptr;
        st->streamer_thread_id.store(SND_THREAD_ID());
    }
    st->streamer_quit.store(0);
    if (s_sync_unit) {
        SND_DSP_Free(s_sync_unit);
        s_sync_unit = nullptr;
    }
    if (st->streams.next) {
        for (SND_LINK* l = st->streams.next; l != &st->streams;) {
            SND_LINK* next = l->next;
            SND_STREAM* s = static_cast<SND_STREAM*>(l->data);
            if (s->ready.load()) snd_stream_stop_internal(s, 0);
            l = next;
        }
    }
}
