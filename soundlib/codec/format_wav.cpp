// WAV (RIFF) and AIFF sample readers.
#include "codec/format_wav.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "codec/format_ima.h"
#include "codec/snd_sync.h"
#include "core/snd_sample.h"
#include "core/snd_state.h"
#include "system/system_file.h"
#include "system/system_memory.h"
#include "system/system_string.h"

// Turns RIFF WAVE and AIFF files into samples. For each format an open function walks the chunks
// and reports mode, rate, data position and loop, and a load function calls it, allocates the
// sample, locks it, reads or decodes the data and applies the loop last. Chunk walks seek to each
// header by a computed position, so a chunk's reader may stop anywhere in its body. The open
// functions report failure through snd_error_set and 0; the loaders hand that code on in `error`,
// or give SND_ERR_FILE_BAD themselves when the data prove unusable.
static const char kSndSource[] = "format_wav";

// ---- WAV --------------------------------------------------------------------------------------------

static bool id_is(const unsigned char* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// Each 24-byte cue point starts with its id and ends with its position. Points are added with an
// empty name, and read_labels fills the names in by id, so labels reach only the points of a cue
// chunk read before them. A later cue chunk replaces the list.
static void read_cue(SND_FILE* file, int size, SND_SYNCLIST* sync) {
    unsigned char head[4];
    if (size < 4 || !snd_file_read_exact(file, head, 4)) return;
    snd_sync_list_clear(sync);
    // The count is bounded by what the chunk holds.
    uint32_t count = snd_get_u32le(head);
    // A chunk of 52 bytes has room for (52 - 4) / 24 = 2 points, so a stored count of 1000 still
    // reads just 2.
    uint32_t room = static_cast<uint32_t>(size - 4) / 24;
    if (count > room) count = room;
    for (uint32_t i = 0; i < count; i++) {
        unsigned char point[24];
        if (!snd_file_read_exact(file, point, 24)) return;
        if (!snd_sync_list_add(sync, snd_get_u32le(point + 20), "", static_cast<int>(snd_get_u32le(point)))) return;
    }
}

// Walks the sub-chunks of an "adtl" list and copies each "labl" text to the sync point with the
// same id. Labels for an unknown id are dropped, and other sub-chunks are stepped over.
static void read_labels(SND_FILE* file, int body, int size, SND_SYNCLIST* sync) {
    unsigned char form[4];
    if (size < 4 || !snd_file_read_exact(file, form, 4) || !id_is(form, "adtl")) return;
    int64_t pos = static_cast<int64_t>(body) + 4;
    const int64_t end = static_cast<int64_t>(body) + size;
    while (pos + 8 <= end) {
        unsigned char head[8];
        snd_file_seek(file, static_cast<int>(pos), SEEK_SET);
        if (!snd_file_read_exact(file, head, 8)) return;
        const uint32_t sub = snd_get_u32le(head + 4);
        // The loop condition keeps end - pos - 8 at zero or more, so the cast is exact. A
        // sub-chunk claiming more than the list has left ends the walk.
        if (sub > static_cast<uint32_t>(end - pos - 8)) return;
        if (id_is(head, "labl") && sub >= 4) {
            unsigned char idbytes[4];
            if (!snd_file_read_exact(file, idbytes, 4)) return;
            char name[256];
            int n = static_cast<int>(sub - 4);
            // Leaves room for the terminator. The rest of a longer label needs no skipping,
            // because the next step is computed from `sub`.
            if (n > 255) n = 255;
            if (!snd_file_read_exact(file, name, n)) return;
            name[n] = 0;
            SND_SYNCPOINT* point = snd_sync_list_find_id(sync, static_cast<int>(snd_get_u32le(idbytes)));
            if (point) snd_strcpy_field(point->name, sizeof(point->name), name);
        }
        // Sub-chunks are padded to an even size: one of 7 bytes moves the walk by 8 + 7 + 1 = 16.
        pos += 8 + sub + (sub & 1);
    }
}

int snd_wav_parse(SND_FILE* file, unsigned char* format, int* data_offset, int* data_length, int* fact_count,
                  SND_SYNCLIST* sync, SND_LOOP* loop) {
    unsigned char head[12];
    if (!snd_file_read_exact(file, head, 12) || !id_is(head, "RIFF")) {
        snd_error_set(SND_ERR_FILE_FORMAT);
        return 0;
    }
    // Positions are counted from the "RIFF" header, which need not be at the start of the file.
    const int64_t start = snd_file_tell(file) - 12;
    const int64_t riff_end = start + 8 + static_cast<int64_t>(snd_get_u32le(head + 4));
    bool have_format = false, have_data = false;
    if (format) std::memset(format, 0, SND_WAV_FORMAT_BYTES);
    if (loop) *loop = SND_LOOP{0, 0};
    int64_t pos = start + 12;
    // Positions are 64-bit, so adding a large chunk size cannot wrap; the walk stops once a chunk
    // body would start beyond what the int seek can reach. A walk cut short keeps what it has
    // found, and the checks after the loop decide whether that is enough.
    while (pos < riff_end && pos + 8 <= INT_MAX) {
        unsigned char chunk[8];
        snd_file_seek(file, static_cast<int>(pos), SEEK_SET);
        if (!snd_file_read_exact(file, chunk, 8)) break;
        const uint32_t size = snd_get_u32le(chunk + 4);
        if (size > static_cast<uint32_t>(INT_MAX)) break;
        const int64_t body = pos + 8;
        // The first "fmt " and the first "data" chunk win; later ones are stepped over.
        if (id_is(chunk, "fmt ") && !have_format) {
            if (format) {
                int n =
                    size < static_cast<uint32_t>(SND_WAV_FORMAT_BYTES) ? static_cast<int>(size) : SND_WAV_FORMAT_BYTES;
                if (!snd_file_read_exact(file, format, n)) {
                    snd_error_set(SND_ERR_FILE_BAD);
                    return 0;
                }
                // Extensible files carry their real format tag further on.
                if (snd_get_u16le(format) == SND_WAV_EXTENSIBLE) {
                    // Byte 24 is where the sub-format of an extensible record begins, and its
                    // first two bytes are the tag. If the chunk was too short to hold them, the
                    // zero fill gives tag 0, which snd_wav_open refuses.
                    format[0] = format[24];
                    format[1] = format[25];
                }
            }
            have_format = true;
        } else if (id_is(chunk, "data") && !have_data) {
            if (data_offset) *data_offset = static_cast<int>(body);
            if (data_length) *data_length = static_cast<int>(size);
            have_data = true;
        } else if (id_is(chunk, "smpl") && loop) {
            unsigned char smpl[60] = {0};
            // The first loop record follows 36 bytes of header: its start is at 44 and its end at
            // 48, hence the minimum of 52 bytes. The loop count is at 28.
            int n = size < 60 ? static_cast<int>(size) : 60;
            // Only a chunk that holds its first loop gives one.
            if (n >= 52 && snd_file_read_exact(file, smpl, n) && snd_get_u32le(smpl + 28) >= 1) {
                loop->start = snd_get_u32le(smpl + 44);
                loop->end = snd_get_u32le(smpl + 48);
            }
        } else if (id_is(chunk, "cue ") && sync) {
            read_cue(file, static_cast<int>(size), sync);
        } else if (id_is(chunk, "LIST") && sync) {
            read_labels(file, static_cast<int>(body), static_cast<int>(size), sync);
        } else if (id_is(chunk, "fact") && fact_count && size >= 4) {
            unsigned char fact[4];
            if (snd_file_read_exact(file, fact, 4)) *fact_count = static_cast<int>(snd_get_u32le(fact));
        }
        // An odd chunk is followed by a pad byte: with the header at 12 and a size of 5, the body
        // is at 20 and the next header at 26.
        pos = body + size + (size & 1);
    }
    if (format && !have_format) {
        snd_error_set(SND_ERR_FILE_FORMAT);
        return 0;
    }
    if (!have_data) {
        snd_error_set(SND_ERR_FILE_BAD);
        return 0;
    }
    return 1;
}

// Reads 20 bytes of little-endian fields one by one, so neither host byte order nor struct padding
// matters. A plain 16-byte "fmt " chunk leaves the last two fields 0 through the parser's zero
// fill.
static SND_WAVEFORMAT format_fields(const unsigned char* f) {
    SND_WAVEFORMAT w;
    w.format_tag = snd_get_u16le(f);
    w.channels = snd_get_u16le(f + 2);
    w.rate = snd_get_u32le(f + 4);
    w.bytes_per_second = snd_get_u32le(f + 8);
    w.block_align = snd_get_u16le(f + 12);
    w.bits = snd_get_u16le(f + 14);
    w.extra_size = snd_get_u16le(f + 16);
    w.samples_per_block = snd_get_u16le(f + 18);
    return w;
}

// Parses the file from `start` and accepts mono or stereo as 8 or 16-bit PCM or as IMA ADPCM. For
// IMA, `*codec` receives a record the caller must release with snd_wav_close; for PCM it stays
// null, which is how snd_wav_load tells the two apart. `*mode` and the numeric outputs are written
// only after the checks pass, but `loop` and `sync` may already have been changed by the parse
// when this fails.
int snd_wav_open(int start, SND_FILE* file, unsigned int* mode, int* rate, int* data_length, int* decoded_length,
                 SND_WAV_CODEC** codec, int* block_align, int* data_offset, SND_LOOP* loop, SND_SYNCLIST* sync) {
    if (codec) *codec = nullptr;
    snd_file_seek(file, start, SEEK_SET);
    unsigned char fmt[SND_WAV_FORMAT_BYTES];
    int offset = 0, length = 0, fact = 0;
    if (!snd_wav_parse(file, fmt, &offset, &length, &fact, sync, loop)) return 0;
    const SND_WAVEFORMAT w = format_fields(fmt);
    // MPEG inside RIFF belongs to the MPEG reader; more than two channels
    // cannot be held as mono or stereo.
    if (w.format_tag == SND_WAV_MPEG || w.format_tag == SND_WAV_MPEG_LAYER3 || w.channels < 1 || w.channels > 2) {
        snd_error_set(SND_ERR_FILE_FORMAT);
        return 0;
    }
    int64_t decoded;
    bool sixteen;
    if (w.format_tag == SND_WAV_PCM) {
        if (w.bits != 8 && w.bits != 16) {
            snd_error_set(SND_ERR_FILE_FORMAT);
            return 0;
        }
        decoded = length;
        sixteen = w.bits == 16;
    } else if (w.format_tag == SND_WAV_IMA_ADPCM) {
        // A block must hold its header and the frames it claims.
        const int per_channel = w.block_align / w.channels;
        // Each channel has a 4-byte header that yields one frame, then two frames per byte: a mono
        // block of 256 bytes holds at most 1 + 252 * 2 = 505. Stereo data alternate in groups of 8
        // frames per channel, so the count is rounded up: 13 frames in a 20-byte stereo block pass
        // the per-channel test but need 8 + 16 = 24 bytes and are refused.
        if (w.block_align < 4 * w.channels || w.block_align % w.channels || w.samples_per_block < 1 ||
            w.samples_per_block - 1 > (per_channel - 4) * 2 ||
            (w.channels == 2 && 8 + (w.samples_per_block - 1 + 7) / 8 * 8 > w.block_align)) {
            snd_error_set(SND_ERR_FILE_BAD);
            return 0;
        }
        // Only whole blocks count. With 1000 bytes of mono data, blocks of 256 and 505 frames
        // each, 3 blocks give 3 * 505 * 2 = 3030 bytes. The product is 64-bit because decoded data
        // can outgrow an int even when the file's data do not.
        decoded = static_cast<int64_t>(length / w.block_align) * w.samples_per_block * w.channels * 2;
        sixteen = true;
        if (codec) {
            SND_WAV_CODEC* c = static_cast<SND_WAV_CODEC*>(SND_MEM_CALLOC(static_cast<int>(sizeof(SND_WAV_CODEC))));
            if (!c) {
                snd_error_set(SND_ERR_MEMORY);
                return 0;
            }
            c->format = w;
            c->pcm = w;
            c->pcm.format_tag = SND_WAV_PCM;
            c->pcm.bits = 16;
            c->pcm.block_align = static_cast<uint16_t>(2 * w.channels);
            c->pcm.bytes_per_second = w.rate * 2u * w.channels;
            c->pcm.extra_size = 0;
            c->pcm.samples_per_block = 0;
            *codec = c;
        }
    } else {
        snd_error_set(SND_ERR_FILE_FORMAT);
        return 0;
    }
    if (decoded > INT_MAX) {
        snd_error_set(SND_ERR_FILE_BAD);
        // The codec record may already exist here, so it is released and the caller's pointer
        // cleared.
        if (codec) {
            snd_wav_close(*codec);
            *codec = nullptr;
        }
        return 0;
    }
    *mode = (*mode & ~0x1F8u) | (sixteen ? (SND_16BITS | SND_SIGNED) : (SND_8BITS | SND_UNSIGNED)) |
            (w.channels == 1 ? SND_MONO : SND_STEREO);
    if (rate) *rate = w.rate > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(w.rate);
    if (data_length) *data_length = length;
    if (decoded_length) *decoded_length = static_cast<int>(decoded);
    if (block_align) *block_align = w.block_align;
    if (data_offset) *data_offset = offset;
    return 1;
}

void snd_wav_close(SND_WAV_CODEC* codec) { SND_MEM_FREE(codec); }

// `dst` must hold the whole result: `srcbytes` for tags that are copied, or two bytes per decoded
// sample for IMA. `outbytes` is 0 whenever this fails.
int snd_wav_decode(const SND_WAV_CODEC* codec, const void* src, int srcbytes, void* dst, int* outbytes) {
    if (outbytes) *outbytes = 0;
    if (!codec || !src || !dst || srcbytes < 0) return 0;
    const SND_WAVEFORMAT& w = codec->format;
    if (w.format_tag != SND_WAV_IMA_ADPCM && w.format_tag != SND_WAV_IMA_ADPCM_ALT) {
        std::memcpy(dst, src, static_cast<size_t>(srcbytes));
        if (outbytes) *outbytes = srcbytes;
        return 1;
    }
    if (!w.block_align || w.channels < 1 || w.channels > 2) return 0;
    // A partial block at the end is left undecoded, and `outbytes` leaves it out too. Two stereo
    // blocks of 505 frames give 2 * 505 * 2 * 2 = 4040 bytes.
    const int blocks = srcbytes / w.block_align;
    const unsigned char* s = static_cast<const unsigned char*>(src);
    int16_t* d = static_cast<int16_t*>(dst);
    int ok = w.channels == 1 ? snd_ima_decode_mono(s, d, blocks, w.block_align, w.samples_per_block, 1)
                             : snd_ima_decode_stereo(s, d, blocks, w.block_align, w.samples_per_block);
    if (ok && outbytes) *outbytes = blocks * w.samples_per_block * w.channels * 2;
    return ok;
}

// Sets the loop read from the file (or the whole sample) and, for a file loop,
// loop normal unless the caller asked for loop off.
static void apply_file_loop(SND_SAMPLE* s, const SND_LOOP& loop, unsigned int caller_mode) {
    // A loop of 0 to 0 is what the parsers leave when the file has none. If the file's points are
    // missing or refused, the loop covers the whole sample and the mode is left alone.
    if ((loop.start || loop.end) && loop.start <= static_cast<unsigned>(INT_MAX) &&
        SND_Sample_SetLoopPoints(s, static_cast<int>(loop.start),
                                 static_cast<int>(loop.end > static_cast<unsigned>(INT_MAX) ? INT_MAX : loop.end))) {
        if (!(caller_mode & SND_LOOP_OFF)) SND_Sample_SetMode(s, SND_LOOP_NORMAL | (s->mode & SND_2D));
    } else {
        SND_Sample_SetLoopPoints(s, 0, static_cast<int>(s->length) - 1);
    }
}

// Allocates the sample a reader found, with the defaults every reader uses.
// `fills`: the reader writes every data byte or frees the sample.
static SND_SAMPLE* alloc_for_reader(int index, int frames, unsigned int mode, int rate, unsigned int caller_mode,
                                    bool fills = false) {
    if ((caller_mode & SND_FORCEMONO) && (mode & SND_STEREO)) mode &= ~SND_HW3D;
    SND_SAMPLE* s =
        snd_sample_alloc_multi(index, frames, mode, rate, 255, (mode & SND_STEREO) ? -1 : 128, 255, 1, fills);
    // Loop ends are inclusive, hence frames - 1.
    if (s) SND_Sample_SetLoopPoints(s, 0, frames - 1);
    return s;
}

SND_SAMPLE* snd_wav_load(int index, SND_FILE* file, unsigned int mode, int* error) {
    *error = SND_ERR_NONE;
    // The open call rewrites the format bits in `wavmode`, while `mode` keeps the caller's own
    // request for the force-mono and loop-off tests.
    unsigned int wavmode = mode;
    int rate = 0, data_length = 0, decoded = 0, block_align = 0, data_offset = 0;
    SND_WAV_CODEC* codec = nullptr;
    SND_LOOP loop = {0, 0};
    if (!snd_wav_open(0, file, &wavmode, &rate, &data_length, &decoded, &codec, &block_align, &data_offset, &loop,
                      nullptr)) {
        *error = SND_ERROR.load();
        return nullptr;
    }
    const bool ima = codec != nullptr;
    // `decoded` counts PCM bytes for both codecs, so one formula serves: 3030 bytes of 16-bit mono
    // are 1515 frames.
    const int frames = decoded / ((wavmode & SND_16BITS) ? 2 : 1) / ((wavmode & SND_STEREO) ? 2 : 1);
    // Data the file does not hold, or no data at all, cannot be a sound.
    if (frames <= 0 || static_cast<int64_t>(data_offset) + data_length > snd_file_window_size(file)) {
        snd_wav_close(codec);
        *error = SND_ERR_FILE_BAD;
        return nullptr;
    }
    // Every data byte is read or decoded below, or the sample goes.
    SND_SAMPLE* s = alloc_for_reader(index, frames, wavmode, rate, mode, true);
    if (!s) {
        snd_wav_close(codec);
        *error = SND_ERROR.load();
        return nullptr;
    }
    void *p1, *p2;
    unsigned int l1, l2;
    bool ok = SND_Sample_Lock(s, 0, snd_sample_data_bytes(s), &p1, &p2, &l1, &l2) != 0;
    snd_file_seek(file, data_offset, SEEK_SET);
    if (ok && ima) {
        const SND_WAVEFORMAT& w = codec->format;
        // The same whole-block count as in snd_wav_open, so the decoder writes exactly the frames
        // the sample was allocated for. The frame check above means there is at least one block.
        const int blocks = data_length / w.block_align;
        std::vector<unsigned char> raw(static_cast<size_t>(blocks) * w.block_align);
        ok = snd_file_read_exact(file, raw.data(), static_cast<int>(raw.size())) &&
             (w.channels == 1 ? snd_ima_decode_mono(raw.data(), static_cast<int16_t*>(p1), blocks, w.block_align,
                                                    w.samples_per_block, 1)
                              : snd_ima_decode_stereo(raw.data(), static_cast<int16_t*>(p1), blocks, w.block_align,
                                                      w.samples_per_block));
    } else if (ok) {
        const int bytes = static_cast<int>(l1);
        if (wavmode & SND_16BITS) {
            ok = snd_file_read(p1, 2, bytes / 2, file) == bytes;
        } else {
            ok = snd_file_read(p1, 1, bytes, file) == bytes;
            unsigned char* b = static_cast<unsigned char*>(p1);
            // Adding 128 modulo 256 turns the file's unsigned bytes into signed ones: 0x80 becomes
            // 0, 0xFF becomes 127 and 0x00 becomes -128.
            for (int i = 0; i < bytes; i++) b[i] = static_cast<unsigned char>(b[i] + 128);
        }
    }
    if (ok) SND_Sample_Unlock(s, p1, p2, l1, l2);
    snd_wav_close(codec);
    // The sample was allocated on the promise that every byte gets written, so a short read or
    // failed decode must not let it out.
    if (!ok) {
        SND_Sample_Free(s);
        *error = SND_ERR_FILE_BAD;
        return nullptr;
    }
    apply_file_loop(s, loop, mode);
    return s;
}

// ---- AIFF -----------------------------------------------------------------------------------------------

float snd_ieee80_to_float(const unsigned char* b) {
    // The 80-bit big-endian number has a sign bit, a 15-bit exponent biased by 16383, and a 64-bit
    // mantissa with an explicit leading one.
    const bool negative = (b[0] & 0x80) != 0;
    const int e = ((b[0] & 0x7F) << 8) | b[1];
    const uint32_t hi = snd_get_u32be(b + 2);
    const uint32_t lo = snd_get_u32be(b + 6);
    // Zero returns early, and infinities and NaNs also become 0, which snd_aiff_open reports as a
    // rate of 0.
    if ((e == 0 && hi == 0 && lo == 0) || e == 0x7FFF) return 0.0f;
    // The mantissa is scaled in two halves. For 44100 the exponent is 0x400E, or 15 without the
    // bias, and the high word is 0xAC440000; scaling that by 2^(15 - 31) gives 44100.
    double v =
        std::ldexp(static_cast<double>(hi), e - 16383 - 31) + std::ldexp(static_cast<double>(lo), e - 16383 - 63);
    // Keeps the value within float range before the conversion.
    if (v > 3.0e38) v = 3.0e38;
    return static_cast<float>(negative ? -v : v);
}

namespace {
// A position is a frame number, cut to the last frame once the chunk walk is over.
struct Marker {
    int id;
    uint32_t position;
};
}  // namespace

// The marker a loop id names: the one with that id, else (files that number
// their markers by place) the one at that 1-based place.
static const Marker* find_marker(const std::vector<Marker>& markers, int id, int place) {
    // With markers of ids 5 and 9, id 9 finds the second directly, while id 2 matches none and
    // falls back to place 2, the same marker. The pointer leads into the vector and holds only
    // while that is unchanged.
    for (const Marker& m : markers)
        if (m.id == id) return &m;
    if (place >= 1 && place <= static_cast<int>(markers.size())) return &markers[static_cast<size_t>(place - 1)];
    return nullptr;
}

// The file must stand at its beginning, since the chunk positions are absolute. Chunks may come in
// any order, so the walk only collects them; marker limits, sync points and the loop are worked
// out afterwards, when the frame count and all markers are known.
int snd_aiff_open(SND_FILE* file, unsigned int* mode, int* rate, int* data_offset, int* data_length,
                  int* bytes_per_frame, SND_LOOP* loop, SND_SYNCLIST* sync) {
    unsigned char head[12];
    if (!snd_file_read_exact(file, head, 12) || !id_is(head, "FORM") || !id_is(head + 8, "AIFF")) {
        snd_error_set(SND_ERR_FILE_FORMAT);
        return 0;
    }
    const int64_t form_size = snd_get_u32be(head + 4);
    bool have_comm = false, have_ssnd = false, have_inst = false;
    unsigned char comm[18] = {0};
    int ssnd_offset = 0, ssnd_length = 0;
    int begin_id = 0, end_id = 0, begin_place = 0, end_place = 0;
    std::vector<Marker> markers;
    if (sync) snd_sync_list_clear(sync);
    std::vector<std::string> names;
    int64_t pos = 12;
    while (pos < form_size && pos >= 1 && pos + 8 <= INT_MAX) {
        unsigned char chunk[8];
        snd_file_seek(file, static_cast<int>(pos), SEEK_SET);
        if (!snd_file_read_exact(file, chunk, 8)) break;
        const uint32_t size = snd_get_u32be(chunk + 4);
        if (size > static_cast<uint32_t>(INT_MAX)) break;
        const int64_t body = pos + 8;
        if (id_is(chunk, "COMM")) {
            if (size < 18 || !snd_file_read_exact(file, comm, 18)) {
                snd_error_set(SND_ERR_FILE_BAD);
                return 0;
            }
            have_comm = true;
        } else if (id_is(chunk, "SSND")) {
            unsigned char skip[8];
            if (size < 8 || !snd_file_read_exact(file, skip, 8)) {
                snd_error_set(SND_ERR_FILE_BAD);
                return 0;
            }
            // Sample data start 8 bytes into the chunk body: a header at 54 with size 1008 gives
            // offset 70 and length 1000.
            ssnd_offset = static_cast<int>(body + 8);
            ssnd_length = static_cast<int>(size - 8);
            have_ssnd = true;
        } else if (id_is(chunk, "INST") && size >= 14) {
            unsigned char inst[20] = {0};
            if (snd_file_read_exact(file, inst, size < 20 ? static_cast<int>(size) : 20)) {
                begin_id = begin_place = snd_get_u16be(inst + 10);
                end_id = end_place = snd_get_u16be(inst + 12);
                // Places are 1-based. A begin of 0 means the file counts from 0, so both places
                // move up: 0 and 1 become places 1 and 2. The ids stay as stored for the lookup by
                // id.
                if (begin_place == 0) {
                    begin_place++;
                    end_place++;
                }
                have_inst = true;
            }
        } else if (id_is(chunk, "MARK") && size >= 2) {
            unsigned char count_bytes[2];
            if (snd_file_read_exact(file, count_bytes, 2)) {
                const int count = snd_get_u16be(count_bytes);
                int64_t left = static_cast<int64_t>(size) - 2;
                markers.clear();
                names.clear();
                // A marker takes at least 7 bytes: id, 32-bit position and the name's count byte.
                for (int i = 0; i < count && left >= 7; i++) {
                    unsigned char m[7];
                    if (!snd_file_read_exact(file, m, 7)) break;
                    // A counted name padded to an even total with its count byte.
                    const int len = m[6];
                    // Count byte and name together fill an even number of bytes: a name of 4 is
                    // stored with a pad byte as 5, a name of 5 as it is.
                    const int stored = len + ((len & 1) ? 0 : 1);
                    left -= 7 + stored;
                    if (left < 0) break;
                    char name[256];
                    if (!snd_file_read_exact(file, name, len)) break;
                    name[len] = 0;
                    if (stored > len) {
                        char pad;
                        snd_file_read_exact(file, &pad, 1);
                    }
                    // `markers` and `names` grow together, because the sync list pairs them by
                    // index. A marker that breaks off early enters neither.
                    markers.push_back(Marker{snd_get_u16be(m), snd_get_u32be(m + 2)});
                    names.emplace_back(name);
                }
            }
        }
        // Chunks are padded to an even size.
        const int64_t next = body + size + (size & 1);
        if (next <= pos) break;
        pos = next;
    }
    if (!have_comm || !have_ssnd) {
        snd_error_set(SND_ERR_FILE_BAD);
        return 0;
    }
    const int channels = snd_get_u16be(comm);
    const uint32_t frames = snd_get_u32be(comm + 2);
    const int bits = snd_get_u16be(comm + 6);
    if ((bits != 8 && bits != 16) || (channels != 1 && channels != 2)) {
        snd_error_set(SND_ERR_FILE_FORMAT);
        return 0;
    }
    // Markers can stand after the last frame: in a file of 1000 frames, position 1000 becomes 999,
    // a valid inclusive loop end. An empty file puts them at 0.
    const uint32_t last = frames ? frames - 1 : 0;
    for (Marker& m : markers)
        if (m.position > last) m.position = last;
    if (sync)
        for (size_t i = 0; i < names.size(); i++)
            snd_sync_list_add(sync, markers[i].position, names[i].c_str(), markers[i].id);
    if (loop) {
        *loop = SND_LOOP{0, 0};
        if (have_inst) {
            // Both ends must resolve; otherwise the loop stays 0 to 0, which apply_file_loop takes
            // as none.
            const Marker* b = find_marker(markers, begin_id, begin_place);
            const Marker* e = find_marker(markers, end_id, end_place);
            if (b && e) *loop = SND_LOOP{b->position, e->position};
        }
    }
    *mode = (*mode & ~0x1F8u) | (bits == 16 ? SND_16BITS : SND_8BITS) | SND_SIGNED |
            (channels == 1 ? SND_MONO : SND_STEREO);
    const float r = snd_ieee80_to_float(comm + 8);
    // 2147483520 is the largest float below 2^31; anything larger would not fit the int cast.
    if (rate) *rate = !(r > 0.0f) ? 0 : r >= 2147483520.0f ? INT_MAX : static_cast<int>(r);
    if (data_offset) *data_offset = ssnd_offset;
    if (data_length) *data_length = ssnd_length;
    if (bytes_per_frame) *bytes_per_frame = bits / 8 * channels;
    return 1;
}

SND_SAMPLE* snd_aiff_load(int index, SND_FILE* file, unsigned int mode, int* error) {
    *error = SND_ERR_NONE;
    unsigned int aiffmode = mode;
    int rate = 0, data_offset = 0, data_length = 0, frame_bytes = 0;
    SND_LOOP loop = {0, 0};
    if (!snd_aiff_open(file, &aiffmode, &rate, &data_offset, &data_length, &frame_bytes, &loop, nullptr)) {
        *error = SND_ERROR.load();
        return nullptr;
    }
    // The length comes from the sound chunk's bytes, not from the frame count in "COMM".
    const int frames = data_length / ((aiffmode & SND_16BITS) ? 2 : 1) / ((aiffmode & SND_STEREO) ? 2 : 1);
    if (frames <= 0 || static_cast<int64_t>(data_offset) + data_length > snd_file_window_size(file)) {
        *error = SND_ERR_FILE_BAD;
        return nullptr;
    }
    SND_SAMPLE* s = alloc_for_reader(index, frames, aiffmode, rate, mode);
    if (!s) {
        *error = SND_ERROR.load();
        return nullptr;
    }
    void *p1, *p2;
    unsigned int l1, l2;
    bool ok = SND_Sample_Lock(s, 0, snd_sample_data_bytes(s), &p1, &p2, &l1, &l2) != 0;
    snd_file_seek(file, data_offset, SEEK_SET);
    if (ok) {
        // Big-endian 16-bit data come out in native order; 8-bit data are signed already.
        const int bytes = static_cast<int>(l1);
        ok = snd_file_read(p1, 1, bytes, file) == bytes;
        if (ok && (aiffmode & SND_16BITS)) {
            unsigned char* b = static_cast<unsigned char*>(p1);
            // Swaps each pair in place for a little-endian host: bytes 0x12 0x34 become 0x34 0x12,
            // which reads back as 0x1234.
            for (int i = 0; i + 1 < bytes; i += 2) {
                unsigned char t = b[i];
                b[i] = b[i + 1];
                b[i + 1] = t;
            }
        }
        SND_Sample_Unlock(s, p1, p2, l1, l2);
    }
    if (!ok) {
        SND_Sample_Free(s);
        *error = SND_ERR_FILE_BAD;
        return nullptr;
    }
    apply_file_loop(s, loop, mode);
    return s;
}
