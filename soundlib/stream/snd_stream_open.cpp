// Opening a stream: the open worker, which finds the reader that knows the
// data, sets up the codec, the buffers and the buffer sample, and names the
// stream from its tags.
#include "stream/snd_stream.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/format_sbk.h"
#include "codec/format_wav.h"
#include "codec/snd_tag.h"
#include "core/snd_sample.h"
#include "core/snd_state.h"
#include "system/system_file.h"
#include "system/system_memory.h"
#include "system/system_string.h"

// Opens a stream in two stages. First a reader or the network opener recognises the data and fills
// an Opened with whatever it acquired: file, tags, codec, bank, sync points and format. Then the
// worker settles the mode, sizes the buffer, creates the stream record and moves each resource
// into it, nulling the source pointer so that it has one owner. Before the record exists, failures
// are undone through Opened::release(); after that, through snd_stream_release_parts(). The stream
// is positioned only once its codec callbacks, buffers and tables are in place.
static const char kSndSource[] = "snd_stream_open";

// ---- the open worker ------------------------------------------------------------------------------

namespace {

// The buffer sample's name: "artist - title" from the tags, else the file name.
void name_from_tags(SND_STREAM* s, const char* name) {
    // Fills out with the first match, in the order Vorbis comment, ID3v2 frame, then a tag of
    // whatever type under the third name. With no match out stays an empty string, which the code
    // below takes as a missing field.
    auto text = [&](const char* vorbis, const char* id3v2, const char* any, char* out, size_t size) {
        out[0] = 0;
        void* value = nullptr;
        int length = 0;
        if (snd_tag_find(s->tags, vorbis, SND_TAG_VORBISCOMMENT, &value, &length)) {
            snd_strcpy_field(out, size, static_cast<const char*>(value));
        } else if (snd_tag_find(s->tags, id3v2, SND_TAG_ID3V2, &value, &length) && length > 1) {
            // The first byte is the text encoding.
            const size_t n = static_cast<size_t>(length - 1) < size - 1 ? static_cast<size_t>(length - 1) : size - 1;
            // The copy starts after the encoding byte, and the terminator is written here because
            // the value is taken by length, not as a C string. A 10-byte value gives at most 9
            // characters.
            std::memcpy(out, static_cast<const char*>(value) + 1, n);
            out[n] = 0;
        } else if (snd_tag_find(s->tags, any, -1, &value, &length) && length > 0) {
            const size_t n = static_cast<size_t>(length) < size - 1 ? static_cast<size_t>(length) : size - 1;
            std::memcpy(out, value, n);
            out[n] = 0;
        }
        // Trailing spaces are cut, so a field made only of spaces ends up empty and counts as
        // missing.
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
        // The title is added only if the separator and at least one character of it fit. An artist
        // of 251 characters leaves 4, so " - " and one title character go in; one of 252 leaves 3
        // and the title is dropped.
        if (title[0] && 255 - used > 3) {
            if (artist[0]) {
                std::strcat(full, " - ");
                used += 3;
            }
            snd_strcpy_field(full + used, sizeof(full) - used, title);
        }
    } else {
        // In memory mode the name argument is the data itself, not text, so such a sample gets an
        // empty name when it has no tags.
        snd_strcpy_field(full, sizeof(full), (s->mode & SND_LOADMEMORY) || !name ? "" : name);
    }
    snd_sample_set_name(s->sample, full);
}

// Holds what has been acquired until the stream record takes it over. There is no destructor, so a
// return that gives up while something is held must call release() first. Fields already moved out
// are null and are passed over.
struct Opened {
    SND_FILE* file = nullptr;
    SND_TAG* tags = nullptr;
    SND_SYNCLIST sync;
    SND_STREAM_FORMAT format;
    int kind = SND_STREAM_RAW;
    SND_SBK_BANK* bank = nullptr;
    Opened() { snd_sync_list_init(&sync); }
    void release() {
        // The codec pointer is untyped and kind alone selects its close function, so kind has to
        // be set along with the codec.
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
    // The order of trial is SBK, WAV, AIFF, Ogg Vorbis, MPEG. The first three work on their own
    // copy of mode and on locals, so a rejection leaves the format untouched; the last two write
    // straight into it.
    SND_STREAM_FORMAT& f = o.format;
    SND_FILE* file = o.file;
    {
        snd_file_seek(file, 0, SEEK_SET);
        unsigned int m = mode;
        int data_bytes = 0, length_bytes = 0, block = 0, offset = 0, rate = 0;
        if (snd_sbk_open(file, &m, &rate, &data_bytes, &length_bytes, &o.bank, &block, &offset, &o.sync)) {
            // A bank with this flag ends the whole open: the data was recognised, so the other
            // readers are not tried. The pointer is nulled because the caller's release() would
            // otherwise free the bank a second time.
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
                const int ch = snd_stream_channels(m, f.channels);
                c->format.format_tag = SND_WAV_IMA_ADPCM_ALT;
                c->format.channels = static_cast<uint16_t>(ch);
                c->format.rate = static_cast<uint32_t>(rate);
                c->format.block_align = static_cast<uint16_t>(36 * ch);
                // Each block holds 64 samples in 36 bytes per channel, so the byte rate is rate *
                // block / 64. Stereo at 44100 gives 44100 * 72 / 64 = 49612 after truncation.
                c->format.bytes_per_second = static_cast<uint32_t>(rate) * c->format.block_align / 64;
                c->format.bits = 4;
                c->format.extra_size = 2;
                c->format.samples_per_block = 64;
                f.codec = c;
                // Both sizes double together, so the raw buffer stays a whole number of blocks and
                // the decode buffer matches it exactly. Stereo starts at 72 and 256 bytes and
                // stops after five doublings at 2304 and 8192.
                int raw = c->format.block_align, dec = 64 * ch * 2;
                while (raw < 2048) {
                    raw *= 2;
                    dec *= 2;
                }
                f.raw_block = raw;
                f.decode_bytes = dec;
                // The fill delivers decoded samples, so from here on the stream counts as 16-bit
                // PCM. This also lets such a bank pass the worker's downmix check, which refuses
                // IMA data.
                f.mode = (m & ~SND_IMAADPCM) | SND_16BITS;
            }
            return true;
        }
        // A reader that declines may still have left a bank behind, and it must go before the next
        // format is tried.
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
                // Doubling the block size keeps the raw buffer a multiple of it, so no compressed
                // block is split at the buffer's end.
                int raw = block_align > 0 ? block_align : 2048;
                while (raw < 2048) raw *= 2;
                f.raw_block = raw;
                // Scales the raw buffer by the file's overall expansion and adds half again as
                // headroom. With raw 2048, 100000 data bytes and 400000 decoded, that is (8192 +
                // 1) * 3 / 2 = 12289. The 64-bit product avoids overflow.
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
    // Drops sync points that a rejected reader may have collected, so they cannot end up in an Ogg
    // or MPEG stream.
    snd_sync_list_clear(&o.sync);
    if (snd_ogg_open(file, mode, &o.tags, &f)) {
        o.kind = SND_STREAM_OGG;
        return true;
    }
    // The Ogg reader was given the format itself, so it is reset to defaults before the MPEG
    // reader sees it.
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

// Returns the opened stream, or null with the error set. A non-null given is the record to fill;
// it belongs to the caller and is not freed on failure. In memory mode name points at the data and
// length is its size; for a file, offset and length select a window.
SND_STREAM* snd_stream_open_worker(SND_STREAM* given, const char* name, unsigned int mode, int offset, int length) {
    // Conflicting flags are settled in a fixed order: 2D beats hardware 3D, 16 bits beats 8,
    // stereo beats mono. Stereo comes before the mono test, so a request with both keeps
    // SND_FORCEMONO.
    if (mode & SND_2D) mode &= ~SND_HW3D;
    if (mode & SND_16BITS) mode &= ~SND_8BITS;
    if (mode & SND_STEREO) mode &= ~(SND_MONO | SND_MULTICHANNEL);
    if (mode & SND_MONO) mode &= ~SND_FORCEMONO;

    Opened o;
    const bool memory = (mode & SND_LOADMEMORY) != 0;
    const bool url = !memory && snd_stream_is_url(name);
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
        // The limit is the last byte included: offset 100 with length 50 gives 149. Memory data is
        // left out because there length has already sized the file.
        if (!memory && length > 0) snd_file_set_limit(o.file, base + length - 1);
        if (!(mode & SND_NOTAGS) && !(mode & SND_LOADRAW)) {
            snd_file_seek(o.file, 0, SEEK_SET);
            const int error = SND_ERROR.load();
            int start = 0;
            if (snd_tag_scan(o.file, &o.tags))
                start = snd_file_tell(o.file);
            else
                snd_error_set(error);  // tags that cannot be read leave the audio as it is
            // The base moves past the leading tags, so the readers find the audio at position 0.
            // With offset 100 and 2048 bytes of tags it becomes 2148; after a failed scan start is
            // 0 and the base is the offset again.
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
    // Format bits come from what the reader found, even if the caller asked for something else;
    // the remaining bits are the caller's.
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
        // Mixing down needs a decode buffer. Sizes already chosen by the reader are kept, and only
        // missing ones are filled in.
        if (!f.raw_block && !f.decode_bytes) {
            f.raw_block = 4096;
            f.decode_bytes = 40960;
        } else if (!f.decode_bytes) {
            f.decode_bytes = 40960;
        }
    }
    // Never below 1, because the length in milliseconds is later divided by it.
    const int rate = f.rate > 0 ? f.rate : 1;
    const int src_channels = (smode & SND_STEREO)         ? 2
                             : (smode & SND_MULTICHANNEL) ? (f.channels > 0 ? f.channels : 1)
                                                          : 1;
    // The sample buffer holds decoded audio, so the compression bits are dropped. SND_NONBLOCKING
    // is added back from the caller's mode when the record is created.
    unsigned int buffer_mode = smode & ~(SND_IMAADPCM | SND_VAG | SND_GCADPCM | SND_NONBLOCKING);
    if (downmix) buffer_mode = (buffer_mode & ~SND_STEREO) | SND_MONO;
    if (!(buffer_mode & (SND_8BITS | SND_16BITS))) buffer_mode |= SND_16BITS;
    const int buffer_channels = downmix ? 1 : src_channels;

    // One half of the double buffer: whole streamer blocks.
    const int block = snd_stream_block();
    // Rounds down to whole blocks, but never below one. For example, 100 ms at 44100 is 4410
    // samples, which with a block of 1024 becomes 4096.
    int64_t samples = static_cast<int64_t>(snd_stream_buffer_ms()) * rate / 1000;
    if (samples < block) samples = block;
    samples -= samples % block;
    const int64_t hbytes = snd_stream_samples_to_bytes(buffer_mode, buffer_channels, samples);
    if (hbytes <= 0 || hbytes > INT_MAX / 4) {
        o.release();
        snd_error_set(SND_ERR_INVALID_PARAM);
        return nullptr;
    }
    SND_STREAM* s = snd_stream_create_record(given, snd_stream_decode_fill, static_cast<int>(hbytes),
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
    // Ownership passes to the stream from here on. Each source pointer is nulled after the move,
    // and later failures must release through the stream and not through o.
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
        case SND_STREAM_AIFF: s->codec_fill = snd_aiff_fill; break;
        case SND_STREAM_NET_MPEG:
            s->codec_fill = snd_net_mpeg_fill;
            s->codec_reset = mpeg_net_reset;
            s->codec_close = snd_net_close;
            // Needs s->codec, so it has to come after the hand-over above.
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
        default: s->codec_fill = snd_pcm_fill; break;
    }
    s->channel.store(-1);
    s->pcm_position = 0;
    s->loop_start = s->loop_end = 0;
    {
        int64_t pcm = f.pcm_bytes;
        // Turns decoded bytes into samples per channel. Compressed formats are halved too, as
        // their decoded size is counted in 16-bit samples. 1764000 bytes of 16-bit stereo give
        // 441000.
        if (smode & (SND_16BITS | SND_IMAADPCM | SND_VAG | SND_GCADPCM)) pcm /= 2;
        pcm /= src_channels;
        s->pcm_length = pcm > 0xFFFFFFF0LL ? 0xFFFFFFF0u : static_cast<unsigned int>(pcm > 0 ? pcm : 0);
    }
    // The record is in the stream list already: the mixer's sync dispatch
    // reads the tables and the sync points under the list region.
    snd_stream_lock_list();
    s->block_length = block;
    // One entry for each streamer block in the sample, and at least one. The ring below does the
    // same for the output buffer, and exists only if the sample has data and that buffer has a
    // length.
    s->table_entries = static_cast<int>(s->sample->length) / block;
    if (s->table_entries < 1) s->table_entries = 1;
    s->table = static_cast<uint64_t*>(SND_MEM_CALLOC(static_cast<int>(sizeof(uint64_t)) * s->table_entries));
    if (s->sample->data && snd_state->buffer_length > 0) {
        s->ring_entries = snd_state->buffer_length / block;
        if (s->ring_entries < 1) s->ring_entries = 1;
        s->ring = static_cast<uint64_t*>(SND_MEM_CALLOC(static_cast<int>(sizeof(uint64_t)) * s->ring_entries));
    }
    snd_sync_list_move(&s->sync, &o.sync);
    snd_stream_unlock_list();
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
    // The allocations are checked together here, outside the list region. A buffer whose size is
    // zero was not requested, so its null pointer is no failure.
    if (!s->table || (s->sample->data && snd_state->buffer_length > 0 && !s->ring) || (s->raw_size > 0 && !s->raw) ||
        (s->decode_size > 0 && !s->decode)) {
        {
            // The record is already listed, so it is unlinked before its parts are released. The
            // inner braces end the list change first.
            SND_STREAM_LIST_CHANGE change;
            snd_list_remove(&s->link);
        }
        snd_stream_release_parts(s);
        if (!given) snd_stream_free_record(s);
        snd_error_set(SND_ERR_MEMORY);
        return nullptr;
    }
    // The caller may pass the record's own name field, which must not be copied onto itself.
    if (!memory && name != s->name) snd_strcpy_field(s->name, sizeof(s->name), name);
    name_from_tags(s, memory ? nullptr : name);
    // Computed only when the reader gave no length. 441000 samples at 44100 give 10000 ms.
    if (s->length_ms == 0) s->length_ms = static_cast<int>((static_cast<int64_t>(s->pcm_length) * 1000 + 999) / rate);

    // The exchange takes a waiting substream request and clears it in one step, so it is used
    // once. With no request, or if the selection fails, the stream starts at position 0.
    const int pending = s->pending_substream.exchange(-1);
    if (pending < 0 || !snd_stream_select_substream(s, pending, 1, 0)) snd_stream_set_position(s, 0, 1, 0);
    s->seeking = 0;
    s->needs_rewind = 0;
    s->needs_first_fill = 0;
    return s;
}
