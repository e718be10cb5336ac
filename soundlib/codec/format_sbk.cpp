// Sample banks: "SBK2" (16-byte header) and "SBK3" (24-byte header) files
// holding a block of sample headers and then the samples' data in order.
// Every size and count read from a bank is checked against the bank itself
// before it is used.
#include "codec/format_sbk.h"

#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "codec/format_codecs.h"
#include "codec/snd_sample_upload.h"
#include "codec/snd_sync.h"
#include "core/snd_sample.h"
#include "core/snd_state.h"
#include "system/system_file.h"
#include "system/system_memory.h"
#include "system/system_string.h"

// Parses a sample bank and builds samples from its entries. snd_sbk_open reads the header block
// into an SND_SBK_BANK, works out where each entry's data begin by adding up the sizes, and
// reports the first entry's format. snd_sbk_load_entry then makes one sample from an open bank and
// the same file, either by loading the entry as a sound file of its own or by uploading its data.
// snd_sbk_load joins the two for banks of one sound. A successful open gives the bank to the
// caller, who ends it with snd_sbk_free.
static const char kSndSource[] = "format_sbk";

static constexpr int kMaxPlanes = 16;  // multichannel samples play on at most 16 channels

// Also releases a half-built bank: count must then cover just the headers reached so far, since
// each of those may own a sync list.
void snd_sbk_free(SND_SBK_BANK* bank) {
    if (!bank) return;
    if (bank->headers)
        for (int i = 0; i < bank->count; i++) SND_MEM_FREE(bank->headers[i].sync);
    SND_MEM_FREE(bank->headers);
    SND_MEM_FREE(bank->offsets);
    SND_MEM_FREE(bank->adpcm_format);
    SND_MEM_FREE(bank);
}

// Sets the error after the bank is freed, so the code passed in is the one left standing. The 0
// lets callers return the call directly.
static int fail(int code, SND_SBK_BANK* bank) {
    snd_sbk_free(bank);
    snd_error_set(code);
    return 0;
}

// Reads one full header at `p` of the header block; 0 when it does not fit.
static int read_full_header(const unsigned char* block, uint32_t block_bytes, uint32_t p, int full,
                            SND_SBK_SAMPLEHEADER* h, int* header_size) {
    // Added in 64 bits, so an offset near the top of the 32-bit range cannot wrap round and pass.
    if (static_cast<uint64_t>(p) + full > block_bytes) return 0;
    const unsigned char* b = block + p;
    const int size = snd_get_u16le(b);
    // The stored size covers the fixed part and whatever follows it. Requiring at least the fixed
    // part also makes the caller's offset move forward with every full header.
    if (size < full || static_cast<uint64_t>(p) + size > block_bytes) return 0;
    // The name field is 30 bytes and may fill them all, so the terminator goes in a 31st.
    std::memcpy(h->name, b + 2, 30);
    h->name[30] = 0;
    h->length = snd_get_u32le(b + 32);
    h->data_bytes = snd_get_u32le(b + 36);
    h->loop_start = snd_get_u32le(b + 40);
    h->loop_end = snd_get_u32le(b + 44);
    h->mode = snd_get_u32le(b + 48);
    h->frequency = static_cast<int32_t>(snd_get_u32le(b + 52));
    h->volume = snd_get_u16le(b + 56);
    h->pan = static_cast<int16_t>(snd_get_u16le(b + 58));
    h->priority = snd_get_u16le(b + 60);
    h->channels = snd_get_u16le(b + 62);
    if (full > 64) std::memcpy(h->extra, b + 64, 16);
    // Set before the sync checks below, so a return from one of them leaves no stray pointer for
    // snd_sbk_free.
    h->sync_count = 0;
    h->sync = nullptr;
    if (h->mode & SND_SBK_MODE_SYNC) {
        const unsigned char* ext = b + full;
        const int room = size - full;
        if (room < 8 || std::memcmp(ext, "SYNC", 4) != 0) return 0;
        const uint32_t count = snd_get_u32le(ext + 4);
        // Each record is 260 bytes, a 4-byte position and a 256-byte name, after 8 bytes of tag
        // and count. With a size of 592 and a fixed part of 64, room is 528 and (528 - 8) / 260
        // allows 2 records. Dividing the room avoids a product that could overflow.
        if (count > static_cast<uint32_t>((room - 8) / 260)) return 0;
        if (count) {
            h->sync = static_cast<SND_SBK_SYNC*>(SND_MEM_CALLOC(static_cast<int>(count * sizeof(SND_SBK_SYNC))));
            // A separate result from 0, so that the caller can report lack of memory and not a bad
            // file.
            if (!h->sync) return -1;
            for (uint32_t i = 0; i < count; i++) {
                const unsigned char* rec = ext + 8 + i * 260;
                h->sync[i].position = snd_get_u32le(rec);
                std::memcpy(h->sync[i].name, rec + 4, 255);
                h->sync[i].name[255] = 0;
            }
        }
        h->sync_count = static_cast<int>(count);
    }
    *header_size = size;
    return 1;
}

// Reads from the file's current position, which must be the start of the bank. On entry *mode
// holds the caller's flags, on success the first entry's mode merged with them. The outputs other
// than mode and bank_out may be null. On failure *bank_out stays null and the error is set.
int snd_sbk_open(SND_FILE* file, unsigned int* mode, int* rate, int* data_bytes, int* length_bytes,
                 SND_SBK_BANK** bank_out, int* block_bytes, int* data_offset, SND_SYNCLIST* sync) {
    *bank_out = nullptr;
    unsigned char head[24] = {0};
    if (!snd_file_read_exact(file, head, 4)) return fail(SND_ERR_FILE_FORMAT, nullptr);
    const bool sbk3 = std::memcmp(head, "SBK3", 4) == 0;
    if (!sbk3 && std::memcmp(head, "SBK2", 4) != 0) return fail(SND_ERR_FILE_FORMAT, nullptr);
    const int header_size = sbk3 ? 24 : 16;
    if (!snd_file_read_exact(file, head + 4, header_size - 4)) return fail(SND_ERR_FILE_BAD, nullptr);

    SND_SBK_BANK* bank = static_cast<SND_SBK_BANK*>(SND_MEM_CALLOC(static_cast<int>(sizeof(SND_SBK_BANK))));
    if (!bank) return fail(SND_ERR_MEMORY, nullptr);
    bank->long_magic = sbk3;
    bank->count = static_cast<int32_t>(snd_get_u32le(head + 4));
    bank->header_bytes = snd_get_u32le(head + 8);
    bank->data_bytes = snd_get_u32le(head + 12);
    // The short form has no version or flags. Zeros give it 64-byte fixed headers and a full
    // header for every sample.
    bank->version = sbk3 ? snd_get_u32le(head + 16) : 0;
    bank->flags = sbk3 ? snd_get_u32le(head + 20) : 0;
    bank->full_header_bytes = bank->version == SND_SBK_VERSION_LONG ? 80 : 64;
    const int full = bank->full_header_bytes;
    // The limits below keep later allocations in proportion to the file: a header block of 800
    // bytes can claim at most 100 samples.
    const int64_t window = snd_file_window_size(file);
    // Every sample has a header of at least 8 bytes inside the header block,
    // which itself lies inside the file.
    if (bank->count < 1 || bank->header_bytes > window - header_size ||
        static_cast<uint64_t>(bank->count) > bank->header_bytes / 8) {
        const int count = bank->count;
        bank->count = 0;
        return fail(count < 1 ? SND_ERR_FILE_BAD : SND_ERR_FILE_BAD, bank);
    }
    std::vector<unsigned char> block(bank->header_bytes);
    if (!snd_file_read_exact(file, block.data(), static_cast<int>(block.size()))) {
        bank->count = 0;
        return fail(SND_ERR_FILE_BAD, bank);
    }
    const int count = bank->count;
    bank->count = 0;  // headers filled so far, for snd_sbk_free
    bank->headers =
        static_cast<SND_SBK_SAMPLEHEADER*>(SND_MEM_CALLOC(static_cast<int>(sizeof(SND_SBK_SAMPLEHEADER)) * count));
    bank->offsets = static_cast<uint32_t*>(SND_MEM_CALLOC(static_cast<int>(sizeof(uint32_t)) * count));
    if (!bank->headers || !bank->offsets) return fail(SND_ERR_MEMORY, bank);

    uint32_t p = 0;
    int first_size = 0;
    for (int i = 0; i < count; i++) {
        SND_SBK_SAMPLEHEADER* h = &bank->headers[i];
        // With the basic flag just the first entry has a full header; the others are 8 bytes, a
        // length and a data size, and take the rest from the first.
        if (i == 0 || !(bank->flags & SND_SBK_BASIC_HEADERS)) {
            int size = 0;
            int r = read_full_header(block.data(), bank->header_bytes, p, full, h, &size);
            // Raised before the result is looked at, so a failure frees this header's sync list
            // too.
            bank->count = i + 1;
            if (r < 0) return fail(SND_ERR_MEMORY, bank);
            if (r == 0) return fail(SND_ERR_FILE_BAD, bank);
            if (i == 0) first_size = size;
            p += static_cast<uint32_t>(size);
        } else {
            if (static_cast<uint64_t>(p) + 8 > bank->header_bytes) return fail(SND_ERR_FILE_BAD, bank);
            const SND_SBK_SAMPLEHEADER& first = bank->headers[0];
            *h = first;
            // The struct copy also took the first entry's sync pointer. Left in place,
            // snd_sbk_free would free the same list twice.
            h->sync = nullptr;
            h->sync_count = 0;
            h->length = snd_get_u32le(block.data() + p);
            h->data_bytes = snd_get_u32le(block.data() + p + 4);
            h->loop_start = 0;
            // The loop end is the last frame, inclusive: a length of 1000 gives 0 to 999. An empty
            // entry stays at 0 instead of wrapping below it.
            h->loop_end = h->length ? h->length - 1 : 0;
            bank->count = i + 1;
            p += 8;
            // These entries also carry as many bytes as the first header had past its fixed part.
            // With a first size of 110 and a fixed part of 64, each later entry takes 8 + 46 = 54
            // bytes.
            if (first.mode & SND_GCADPCM) p += static_cast<uint32_t>(first_size - full);
        }
    }
    uint64_t offset = static_cast<uint64_t>(header_size) + bank->header_bytes;
    for (int i = 0; i < count; i++) {
        // The running sum is 64-bit and the stored offset stops at the 32-bit limit. Such an entry
        // then fails the window check in snd_sbk_load_entry instead of pointing at wrapped, wrong
        // data.
        bank->offsets[i] = offset > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(offset);
        offset += bank->headers[i].data_bytes;
    }

    const SND_SBK_SAMPLEHEADER& h = bank->headers[0];
    if (h.mode & (SND_VAG | SND_GCADPCM)) return fail(SND_ERR_FILE_FORMAT, bank);
    const bool ima = (h.mode & SND_IMAADPCM) != 0;
    // Turns frames into decoded bytes. IMA counts as 16-bit because that is what it decodes to:
    // 1000 frames give 2000 bytes in mono and 4000 in stereo.
    int64_t bytes = h.length;
    if (ima || (h.mode & SND_16BITS)) bytes *= 2;
    if (h.mode & SND_STEREO)
        bytes *= 2;
    else if (h.mode & SND_MULTICHANNEL)
        bytes *= h.channels;
    const unsigned int caller = *mode;
    unsigned int out = h.mode & ~SND_SBK_MODE_SYNC;
    // The loop flags are replaced as a group, so the bank's loop mode and the caller's never mix.
    // A caller that names none keeps the bank's.
    if (caller & (SND_LOOP_OFF | SND_LOOP_NORMAL | SND_LOOP_BIDI))
        out = (out & ~(SND_LOOP_OFF | SND_LOOP_NORMAL | SND_LOOP_BIDI)) |
              (caller & (SND_LOOP_OFF | SND_LOOP_NORMAL | SND_LOOP_BIDI));
    out |= caller & (SND_HW3D | SND_2D | SND_HW2D | SND_NONBLOCKING | SND_LOADMEMORY);
    if (!ima) out |= caller & SND_FORCEMONO;
    *mode = out;
    if (rate) *rate = h.frequency;
    if (data_bytes) *data_bytes = static_cast<int>(h.data_bytes > INT_MAX ? INT_MAX : h.data_bytes);
    if (length_bytes) *length_bytes = bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
    if (block_bytes) {
        // Stereo is tested before multichannel, as in the other places that count channels. A
        // stereo IMA block is thus 36 * 2 = 72 bytes.
        const int channels = (h.mode & SND_STEREO) ? 2 : (h.mode & SND_MULTICHANNEL) ? h.channels : 1;
        *block_bytes = (ima ? 36 : 16) * channels;
    }
    if (data_offset) *data_offset = static_cast<int>(bank->offsets[0] > INT_MAX ? INT_MAX : bank->offsets[0]);
    if (sync) {
        // Emptied first, so a list used for an earlier bank keeps none of its points.
        snd_sync_list_clear(sync);
        for (int i = 0; i < h.sync_count; i++) snd_sync_list_add(sync, h.sync[i].position, h.sync[i].name, i);
    }
    *bank_out = bank;
    return 1;
}

// The most frames that `data_bytes` of data in `mode` can give.
static int64_t frames_in_data(const SND_SBK_SAMPLEHEADER& h) {
    // The channel count divides below, so the caller must have refused a multichannel header with
    // 0 channels first.
    const int planes = (h.mode & SND_STEREO) ? 2 : (h.mode & SND_MULTICHANNEL) ? h.channels : 1;
    const int64_t bytes = h.data_bytes;
    // A 36-byte block per channel holds 64 frames, and one more block is allowed for a partial
    // last one: 100 mono bytes give (2 + 1) * 64 = 192 frames at most.
    if (h.mode & SND_IMAADPCM) return (bytes / (36 * planes) + 1) * 64;
    // Compressed data spend at least one bit on a frame, so 100 mono bytes can give no more than
    // 800 frames.
    if (h.mode & (SND_IT214 | SND_IT215)) return bytes * 8 / planes;
    return bytes / (((h.mode & SND_16BITS) ? 2 : 1) * planes);
}

// The file must be the one the bank was opened from, since the offsets count from its window's
// start. The bank stays the caller's, whether or not a sample comes back.
SND_SAMPLE* snd_sbk_load_entry(SND_SBK_BANK* bank, int index, SND_FILE* file, unsigned int mode, int* error) {
    // Banks of whole files may hold banks in turn: a few levels, not a stack's worth.
    static thread_local int depth = 0;
    *error = SND_ERR_NONE;
    if (!bank || index < 0 || index >= bank->count) {
        *error = SND_ERR_INVALID_PARAM;
        return nullptr;
    }
    // Counts nested loads on this thread alone, so loads on other threads do not use up the limit.
    // Depths 0 to 3 go on and a fifth level is refused.
    if (depth >= 4) {
        *error = SND_ERR_FILE_FORMAT;
        return nullptr;
    }
    const SND_SBK_SAMPLEHEADER h = bank->headers[index];
    const uint32_t offset = bank->offsets[index];
    const bool multichannel = (h.mode & SND_MULTICHANNEL) && !(h.mode & SND_STEREO);
    if ((multichannel && (h.channels < 1 || h.channels > kMaxPlanes)) || h.data_bytes == 0 ||
        static_cast<int64_t>(offset) + h.data_bytes > snd_file_window_size(file)) {
        *error = SND_ERR_FILE_BAD;
        return nullptr;
    }
    // Flags of the source and of the load stay out of the sample's own mode.
    const unsigned int source_bits =
        SND_SBK_MODE_SYNC | SND_DELTA | SND_IT214 | SND_IT215 | SND_LOADMEMORY | SND_LOADRAW | SND_NONBLOCKING;
    unsigned int smode = h.mode;
    // Takes these flags from the bank's mode only; the caller's are merged in on the next step and
    // may set them again.
    if (smode & SND_MULTICHANNEL) smode &= ~(SND_HW2D | SND_HW3D);
    smode = (smode | mode) & ~source_bits;
    // The stereo sample made first is just the source of the mono one, so it is allocated without
    // the 3D flag.
    if ((mode & SND_FORCEMONO) && (smode & SND_STEREO)) smode &= ~SND_HW3D;

    SND_SAMPLE* s = nullptr;
    if (bank->flags & SND_SBK_FILES) {
        // The sample's data are a sound file of their own: load it through a
        // window of the bank, then give the bank its window back.
        const int base = file->base, limit = file->limit;
        snd_file_seek(file, 0, SEEK_SET);
        depth++;
        s = snd_sample_load(SND_UNMANAGED, h.name[0] ? h.name : "Memory file", mode & ~(SND_LOADMEMORY | SND_LOADRAW),
                            static_cast<int>(offset), static_cast<int>(h.data_bytes), file);
        depth--;
        // Restored before the result is tested, so a failed load also leaves the bank readable for
        // its other entries.
        snd_file_set_base(file, base);
        snd_file_set_limit(file, limit);
        if (!s) {
            *error = SND_ERROR.load();
            // Makes sure a null result never comes back with an error of none.
            if (*error == SND_ERR_NONE) *error = SND_ERR_FILE_BAD;
            return nullptr;
        }
    } else {
        // Checked before the allocation, so a header cannot ask for a sample far larger than its
        // data could fill.
        if (h.length == 0 || static_cast<int64_t>(h.length) > frames_in_data(h) || h.length > INT_MAX) {
            *error = SND_ERR_FILE_BAD;
            return nullptr;
        }
        s = snd_sample_alloc_multi(SND_UNMANAGED, static_cast<int>(h.length), smode, h.frequency, h.volume, h.pan,
                                   h.priority, multichannel ? h.channels : 1);
        if (!s) {
            *error = SND_ERROR.load();
            return nullptr;
        }
        snd_sample_set_name(s, h.name);
        // A start that does not fit an int leaves the sample's loop as allocated; an end that does
        // not fit is cut to INT_MAX.
        if (h.loop_start <= static_cast<uint32_t>(INT_MAX))
            SND_Sample_SetLoopPoints(
                s, static_cast<int>(h.loop_start),
                static_cast<int>(h.loop_end > static_cast<uint32_t>(INT_MAX) ? INT_MAX : h.loop_end));
        // The data are read whole: delta sums and compressed streams run across
        // what pieces would cut.
        std::vector<unsigned char> data(h.data_bytes);
        snd_file_seek(file, static_cast<int>(offset), SEEK_SET);
        // The upload gets the header's mode and not smode, because the delta and IT compression
        // flags, which tell how to unpack the data, were taken out of smode.
        bool ok =
            snd_file_read_exact(file, data.data(), static_cast<int>(data.size())) &&
            snd_sample_upload_range(s, data.data(), 0, static_cast<int>(data.size()), h.mode & ~SND_SBK_MODE_SYNC);
        if (!ok) {
            SND_Sample_Free(s);
            *error = SND_ERR_FILE_BAD;
            return nullptr;
        }
    }
    // Tests the sample's own mode, since an entry loaded as a file may differ from what the bank's
    // header says.
    if ((mode & SND_FORCEMONO) && (s->mode & SND_STEREO)) {
        // Entries marked as ADPCM in the header are not folded to mono, so the request fails
        // instead of giving back stereo.
        if (h.mode & (SND_IMAADPCM | SND_VAG)) {
            SND_Sample_Free(s);
            *error = SND_ERR_INVALID_PARAM;
            return nullptr;
        }
        SND_SAMPLE* mono = snd_stereo_to_mono(s);
        // When the conversion fails the stereo sample is still held here and has to be freed.
        if (!mono) {
            SND_Sample_Free(s);
            *error = SND_ERROR.load();
            return nullptr;
        }
        s = mono;
    }
    return s;
}

SND_SAMPLE* snd_sbk_load(int /*index*/, SND_FILE* file, unsigned int mode, int* error) {
    *error = SND_ERR_NONE;
    // snd_sbk_open overwrites the mode it is given, so it gets a copy and snd_sbk_load_entry still
    // sees the caller's flags.
    unsigned int bankmode = mode;
    int rate = 0, data_bytes = 0, length_bytes = 0, block_bytes = 0, data_offset = 0;
    SND_SBK_BANK* bank = nullptr;
    if (!snd_sbk_open(file, &bankmode, &rate, &data_bytes, &length_bytes, &bank, &block_bytes, &data_offset, nullptr)) {
        *error = SND_ERROR.load();
        return nullptr;
    }
    // A bank of several sounds is a song or a stream's sub-streams, not one sample.
    SND_SAMPLE* s = nullptr;
    if (bank->count > 1)
        *error = SND_ERR_FILE_FORMAT;
    else
        s = snd_sbk_load_entry(bank, 0, file, mode, error);
    // Reached on both paths, so the bank is freed even when its count is refused or its entry
    // fails to load.
    snd_sbk_free(bank);
    return s;
}
