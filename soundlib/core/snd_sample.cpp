// Samples: creation, the sample table, lock/unlock, loop points and the
// loop guard, defaults, and remaking a sample as mono or 8-bit. Uploading
// with format conversion is codec/snd_sample_upload.cpp's, loading one from
// a file the format readers' (codec/format_load.cpp).
#include "core/snd_sample.h"

#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "core/snd_channel.h"
#include "core/snd_music_hooks.h"
#include "core/snd_output.h"
#include "core/snd_state.h"
#include "system/system_file.h"
#include "system/system_memory.h"
#include "system/system_string.h"

// Creates samples, keeps them in a table that grows on demand, and gives access to their data
// through a lock and unlock pair. Software samples hold signed data: one interleaved plane, or one
// plane per channel for multichannel samples, which callers fill through an interleaved staging
// buffer. Behind the data or at the loop end sits a guard frame that replaces a real one; the real
// frame is saved and must be put back before the data, loop points or loop mode change, after
// which snd_sample_fix_loop sets the guard again. Conversions build a new sample and swap it in
// for the old one.
static const char kSndSource[] = "snd_sample";

// `data` points this far into `block`, so it is `block` that gets freed.
static constexpr int kLeadBytes = 16;  // spare bytes in front of the data
// Four bytes for the guard frame just behind the data and four for the saved frame. The largest
// plane frame, 16-bit stereo, takes exactly four.
static constexpr int kGuardBytes = 8;  // behind each plane

static bool is_multichannel(const SND_SAMPLE* s) { return (s->mode & SND_MULTICHANNEL) != 0; }

// Ordinary stereo counts as one plane, since its channels are interleaved; a multichannel sample
// has at least one plane even if its channel count is zero.
static int plane_count(const SND_SAMPLE* s) { return is_multichannel(s) ? (s->channels > 0 ? s->channels : 1) : 1; }

// Bytes of one frame inside one plane.
static int plane_frame_bytes(const SND_SAMPLE* s) {
    // A multichannel plane holds a single channel, so its frame is one value; otherwise a frame
    // holds the values of all channels.
    return is_multichannel(s) ? ((s->mode & SND_16BITS) ? 2 : 1) : snd_mode_frame_bytes(s->mode);
}

int snd_sample_plane_bytes(const SND_SAMPLE* s) { return static_cast<int>(s->length) * plane_frame_bytes(s); }

int snd_sample_data_bytes(const SND_SAMPLE* s) { return snd_sample_plane_bytes(s) * plane_count(s); }

static unsigned char* plane_base(const SND_SAMPLE* s, int k) {
    // Planes lie one after another with their guard bytes between them: for 1000 frames of 16
    // bits, plane 2 starts at 2 * (2000 + 8) = 4016.
    return s->data + static_cast<size_t>(k) * (static_cast<size_t>(snd_sample_plane_bytes(s)) + kGuardBytes);
}

void snd_sample_set_name(SND_SAMPLE* sample, const char* name) {
    if (sample) snd_strcpy_field(sample->name, sizeof(sample->name), name ? name : "");
}

// ---- the loop guard ------------------------------------------------------------------------------

// Puts back the frame that the guard overwrote.
static void undo_guard(SND_SAMPLE* s) {
    // A negative position means that no frame is displaced, so calling this twice does nothing the
    // second time.
    if (!s->data || s->guard_position < 0) return;
    const int w = plane_frame_bytes(s);
    const int planebytes = snd_sample_plane_bytes(s);
    for (int k = 0; k < plane_count(s); k++) {
        unsigned char* base = plane_base(s, k);
        std::memcpy(base + static_cast<size_t>(s->guard_position) * w, base + planebytes + 4, static_cast<size_t>(w));
    }
    s->guard_position = -1;
}

// Prepares the frame that a reader meets one step past the loop. With start 100 and length 50,
// frame 150 is saved behind the plane and overwritten, and guard_position becomes 150. Does
// nothing for a sample without data.
void snd_sample_fix_loop(SND_SAMPLE* s) {
    if (!s || !s->data) return;
    const int w = plane_frame_bytes(s);
    const int planebytes = snd_sample_plane_bytes(s);
    unsigned int loop_end = s->loop_start + s->loop_length;
    // Keeps the guard within the plane's reserved bytes: at the latest it lies directly behind the
    // last frame.
    if (loop_end > s->length) loop_end = s->length;
    for (int k = 0; k < plane_count(s); k++) {
        unsigned char* base = plane_base(s, k);
        unsigned char* save = base + planebytes + 4;
        // An older guard is undone first; otherwise the save below could store a guard frame as if
        // it were real data.
        if (s->guard_position >= 0)
            std::memcpy(base + static_cast<size_t>(s->guard_position) * w, save, static_cast<size_t>(w));
        std::memcpy(save, base + static_cast<size_t>(loop_end) * w, static_cast<size_t>(w));
        // The frame after the loop becomes a copy of the loop's first frame, so reading across the
        // end runs on into the start.
        if (s->mode & SND_LOOP_NORMAL) {
            std::memcpy(base + static_cast<size_t>(loop_end) * w, base + static_cast<size_t>(s->loop_start) * w,
                        static_cast<size_t>(w));
        } else if (s->mode & SND_LOOP_BIDI) {
            // Playback turns round here, so the loop's last frame is repeated. With an end of 0
            // there is no frame before it to copy.
            if (loop_end > 0)
                std::memcpy(base + static_cast<size_t>(loop_end) * w, base + static_cast<size_t>(loop_end - 1) * w,
                            static_cast<size_t>(w));
        } else {
            // Without a loop the sample is followed by silence, placed at its length rather than
            // at the loop end.
            std::memset(base + static_cast<size_t>(s->length) * w, 0, static_cast<size_t>(w));
        }
    }
    // Set once after all planes, because the loop above needs the old position for each of them.
    s->guard_position = static_cast<int>(loop_end);
}

// ---- software sample operations ----------------------------------------------------------------------

static int sw_allocate(SND_SAMPLE* s) {
    // These compressed formats have no software storage here, where sizes and planes are worked
    // out from whole frames.
    if (s->mode & (SND_VAG | SND_IMAADPCM)) {
        snd_error_set(SND_ERR_FILE_FORMAT);
        return 0;
    }
    // Computed in 64 bits so that a large length is caught by the limit below instead of wrapping.
    int64_t size = static_cast<int64_t>(s->length) * plane_frame_bytes(s) * plane_count(s);
    // Both forms come to 16 lead bytes, 8 guard bytes per plane and 48 spare bytes: 72 in all for
    // a single plane.
    int64_t block = is_multichannel(s) ? size + 64 + 8 * plane_count(s) : size + 72;
    if (block > INT_MAX - SND_MEMORY_HEADER) {
        snd_error_set(SND_ERR_MEMORY);
        return 0;
    }
    // A reader that writes every data byte leaves only the bytes around the
    // data to clear: clearing all of it first would cost a pass over memory
    // the reader then overwrites.
    const bool cleared_around = s->reader_fills && !is_multichannel(s);
    s->block = static_cast<unsigned char*>(cleared_around ? SND_MEM_ALLOC_UNCLEARED(static_cast<int>(block))
                                                          : SND_MEM_CALLOC(static_cast<int>(block)));
    if (!s->block) {
        snd_error_set(SND_ERR_MEMORY);
        return 0;
    }
    if (cleared_around) {
        std::memset(s->block, 0, static_cast<size_t>(kLeadBytes));
        // Clears the 56 bytes behind the data, so the guard and save areas start at zero even
        // though the data itself was left uncleared.
        std::memset(s->block + kLeadBytes + size, 0, static_cast<size_t>(block - kLeadBytes - size));
    }
    s->data = s->block + kLeadBytes;
    // Ring buffers are locked again and again, so their staging lives as long as the sample;
    // others get theirs in sw_lock and lose it in sw_unlock.
    if (is_multichannel(s) && (s->mode & SND_RINGBUFFER)) {
        s->staging = static_cast<unsigned char*>(SND_MEM_CALLOC(static_cast<int>(size > 0 ? size : 1)));
        if (!s->staging) {
            // The data block is given back too, so a failed allocation leaves the sample without
            // data.
            SND_MEM_FREE(s->block);
            s->block = s->data = nullptr;
            snd_error_set(SND_ERR_MEMORY);
            return 0;
        }
    }
    s->mode = (s->mode & ~SND_UNSIGNED) | SND_SIGNED;
    return 1;
}

static void sw_free(SND_SAMPLE* s) {
    SND_MEM_FREE(s->block);
    SND_MEM_FREE(s->staging);
    // `data` is cleared along with the others because it points inside the block just freed.
    s->block = s->data = s->staging = nullptr;
}

static int sw_lock(SND_SAMPLE* s, int offset, int length, void** p1, void** p2, unsigned int* l1, unsigned int* l2) {
    *p1 = *p2 = nullptr;
    *l1 = *l2 = 0;
    // Offsets and lengths are bytes over all channels together, as in interleaved data, even where
    // storage is split into planes.
    const int size = snd_sample_data_bytes(s);
    if (!s->data || offset < 0 || offset >= size) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return 0;
    }
    if (length > size) length = size;
    if (length < 0) length = 0;
    // The caller must see the real frame, and a restore after its writes would overwrite them with
    // old data. sw_unlock sets the guard again.
    undo_guard(s);
    unsigned char* base = s->data;
    if (is_multichannel(s)) {
        if (!s->staging) {
            s->staging = static_cast<unsigned char*>(SND_MEM_CALLOC(size));
            if (!s->staging) {
                snd_error_set(SND_ERR_MEMORY);
                return 0;
            }
        }
        base = s->staging;
    }
    // sw_unlock is given pointers and lengths but no offset, so the start of the range is kept
    // here for it.
    s->lock_offset = offset;
    *p1 = base + offset;
    // A range past the end wraps to the start: with 1000 bytes, offset 900 and length 300 give 100
    // bytes in the first part and 200 in the second. The length was cut to the size above, so the
    // parts can't overlap.
    if (offset + length > size) {
        *l1 = static_cast<unsigned int>(size - offset);
        *p2 = base;
        *l2 = static_cast<unsigned int>(length - (size - offset));
    } else {
        *l1 = static_cast<unsigned int>(length);
    }
    return 1;
}

// Moves interleaved staging bytes [from, from + bytes) into the planes.
static void deinterleave(SND_SAMPLE* s, int from, int bytes) {
    const int w = plane_frame_bytes(s);
    const int planes = plane_count(s);
    const int frame = w * planes;
    // Starts at a frame boundary: with six 16-bit channels a frame is 12 bytes, so byte 30 belongs
    // to the frame at 24. Frames touched in part are copied whole.
    for (int pos = from - from % frame; pos < from + bytes; pos += frame) {
        int f = pos / frame;
        if (f >= static_cast<int>(s->length)) break;
        for (int k = 0; k < planes; k++)
            std::memcpy(plane_base(s, k) + static_cast<size_t>(f) * w, s->staging + pos + k * w,
                        static_cast<size_t>(w));
    }
}

static int sw_unlock(SND_SAMPLE* s, void* p1, void* p2, unsigned int l1, unsigned int l2) {
    if (is_multichannel(s) && s->staging) {
        if (p1 && l1) deinterleave(s, s->lock_offset, static_cast<int>(l1));
        // The second part exists after a wrap, so it begins at byte 0.
        if (p2 && l2) deinterleave(s, 0, static_cast<int>(l2));
        if (!(s->mode & SND_RINGBUFFER)) {
            SND_MEM_FREE(s->staging);
            s->staging = nullptr;
        }
    }
    // Sets the guard from the data as it now stands; sw_lock had removed it.
    snd_sample_fix_loop(s);
    return 1;
}

void snd_sample_install_software_ops(SND_SAMPLE* sample) {
    sample->ops.allocate = sw_allocate;
    sample->ops.free = sw_free;
    sample->ops.upload = nullptr;
    sample->ops.lock = sw_lock;
    sample->ops.unlock = sw_unlock;
}

// ---- creation and the table ------------------------------------------------------------------------

static unsigned int normalise_mode(unsigned int mode, int index) {
    const SND_STATE* st = snd_state;
    // Without 3D hardware channels the 3D flag goes, and the effects flag with it, so the effects
    // rule below can't turn the request into a 2D hardware one.
    if (st->hw3d_channels <= 0 && (mode & SND_HW3D)) {
        if (mode & SND_ENABLEFX) mode &= ~SND_ENABLEFX;
        mode &= ~SND_HW3D;
    }
    // Missing choices get a default: a mode of 0 ends as mono, 8-bit, loop off and signed.
    if (!(mode & (SND_MONO | SND_STEREO | SND_MULTICHANNEL))) mode |= SND_MONO;
    if (!(mode & (SND_8BITS | SND_16BITS))) mode |= SND_8BITS;
    if (!(mode & (SND_LOOP_OFF | SND_LOOP_NORMAL | SND_LOOP_BIDI))) mode |= SND_LOOP_OFF;
    // Effects need a hardware buffer, so a request that names none becomes a 2D hardware one.
    if ((mode & SND_ENABLEFX) && !(mode & (SND_HW2D | SND_HW3D))) mode |= SND_HW2D;
    if (mode & (SND_2D | SND_HW2D)) mode &= ~SND_HW3D;
    // When both widths are set, 16 bits wins; in the same way stereo wins over mono and
    // multichannel below.
    if (mode & SND_16BITS) mode &= ~SND_8BITS;
    if (mode & SND_STEREO) mode &= ~(SND_MONO | SND_MULTICHANNEL);
    if (mode & SND_HW2D) mode |= SND_2D;
    if (mode & SND_ENABLEFX) mode |= SND_RINGBUFFER;
    // Comes after the steps that derive other flags from SND_HW2D, so a sample that falls back to
    // software keeps its 2D flag, and its ring buffer flag if effects were asked for.
    if (index != SND_PRIMARY && st->hw2d_channels <= 0) mode &= ~SND_HW2D;
    // Compressed input is stored decoded as 16-bit data, so the compression flag must not reach
    // sw_allocate, which refuses it.
    if (mode & SND_IMAADPCM) {
        mode &= ~(SND_IMAADPCM | SND_8BITS);
        mode |= SND_16BITS;
    }
    mode &= ~SND_UNSIGNED;
    return mode | SND_SIGNED;
}

// Grows the table so that `slot` exists; new slots are empty.
static bool grow_table(int slot) {
    SND_STATE* st = snd_state;
    if (slot < st->sample_table_size) return true;
    // Rounds up to whole steps of 256: slot 255 needs 256 entries, slot 256 needs 512.
    int64_t size = (static_cast<int64_t>(slot) / 256 + 1) * 256;
    if (size * static_cast<int64_t>(sizeof(SND_SAMPLE*)) > INT_MAX - SND_MEMORY_HEADER) return false;
    SND_SAMPLE** grown = static_cast<SND_SAMPLE**>(
        SND_MEM_REALLOC(st->samples, static_cast<int>(size * static_cast<int64_t>(sizeof(SND_SAMPLE*)))));
    if (!grown) return false;
    // Just the added entries are cleared; the existing ones were carried over by the reallocation.
    std::memset(grown + st->sample_table_size, 0,
                static_cast<size_t>(size - st->sample_table_size) * sizeof(SND_SAMPLE*));
    st->samples = grown;
    st->sample_table_size = static_cast<int>(size);
    return true;
}

SND_SAMPLE* snd_sample_create(int index, unsigned int mode) {
    SND_STATE* st = snd_state;
    // An unmanaged sample needs an output but no table, as it never gets a slot.
    if (!st->output || (!st->samples && index != SND_UNMANAGED)) {
        snd_error_set(SND_ERR_UNINITIALIZED);
        return nullptr;
    }
    if (index < SND_UNMANAGED && index != SND_PRIMARY) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return nullptr;
    }
    mode = normalise_mode(mode, index);

    int slot = -1;
    if (index == SND_FREE) {
        for (int i = 0; i < st->sample_table_size; i++)
            if (!st->samples[i]) {
                slot = i;
                break;
            }
        // With no gap in the table, the slot just past its end is taken, which makes grow_table
        // extend it.
        if (slot < 0) slot = st->sample_table_size;
    } else if (index >= 0) {
        slot = index;
    }
    if (slot >= 0) {
        if (!grow_table(slot)) {
            snd_error_set(SND_ERR_MEMORY);
            return nullptr;
        }
        // Asking for an occupied slot replaces its sample. The free waits until no channel plays
        // the old one.
        if (st->samples[slot]) SND_Sample_Free(st->samples[slot]);
    }

    void* mem = SND_MEM_CALLOC(static_cast<int>(sizeof(SND_SAMPLE)));
    if (!mem) {
        snd_error_set(SND_ERR_MEMORY);
        return nullptr;
    }
    SND_SAMPLE* s = new (mem) SND_SAMPLE();
    // A sample without a slot keeps its negative index, by which SND_Sample_Free knows to leave
    // the table alone.
    s->index = slot >= 0 ? slot : index;
    s->mode = mode;
    // Must not stay at the zero of fresh memory, which would mean that frame 0 is displaced.
    s->guard_position = -1;
    s->max_playbacks = -1;
    s->channels = 1;
    s->default_frequency = 44100;
    s->default_volume = 255;
    s->default_pan = 128;
    s->default_priority = 255;
    s->music_base_rate = 8363;
    s->min_distance = 1.0f;
    s->max_distance = 1000000.0f;
    // The no-sound operations go in first, and the driver's or the software ones are then laid
    // over them.
    snd_nosound_install_sample_ops(s);
    if (mode & (SND_HW3D | SND_HW2D))
        st->output->install_sample_ops(s);
    else
        snd_sample_install_software_ops(s);
    if (slot >= 0) st->samples[slot] = s;
    return s;
}

// Unlike SND_Sample_Alloc this accepts a length of zero and returns a sample without data, for a
// caller that has just the settings.
SND_SAMPLE* snd_sample_alloc_multi(int index, int length, unsigned int mode, int deffreq, int defvol, int defpan,
                                   int defpri, int channels, bool reader_fills) {
    if (length < 0) length = 0;
    SND_SAMPLE* s = snd_sample_create(index, mode);
    if (!s) return nullptr;
    s->length = static_cast<unsigned int>(length);
    s->loop_start = 0;
    s->loop_length = static_cast<unsigned int>(length);
    s->channels = channels > 0 ? channels : 1;
    s->default_frequency = deffreq;
    s->default_volume = defvol;
    s->default_pan = defpan;
    s->default_priority = defpri;
    if (length > 0) {
        // Set for the allocation alone: it lets sw_allocate skip clearing the data, so the caller
        // must then write every byte.
        s->reader_fills = reader_fills ? 1 : 0;
        const int allocated = s->ops.allocate(s);
        s->reader_fills = 0;
        if (!allocated) {
            // SND_Sample_Free clears the error, so the reason for the failure is saved and set
            // again afterwards.
            int error = SND_ERROR.load();
            SND_Sample_Free(s);
            snd_error_set(error);
            return nullptr;
        }
        snd_sample_fix_loop(s);
    }
    return s;
}

SND_SAMPLE* SND_Sample_Alloc(int index, int length, unsigned int mode, int deffreq, int defvol, int defpan,
                             int defpri) {
    snd_error_clear_on_owner();
    if (length <= 0) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return nullptr;
    }
    return snd_sample_alloc_multi(index, length, mode, deffreq, defvol, defpan, defpri, 1);
}

void SND_Sample_Free(SND_SAMPLE* sample) {
    snd_error_clear_on_owner();
    if (!sample) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return;
    }
    SND_STATE* st = snd_state;
    if (st->channels) {
        const int records = st->total_channels + st->extra_channels;
        for (int i = 0; i < records; i++) {
            SND_CHANNEL* ch = &st->channels[i];
            if (ch->current_sample != sample) continue;
            // The stop is a request; the wait after it keeps the data alive until the channel has
            // dropped the sample, so this call can block.
            SND_StopSound(i);
            // The mixer lets go of the sample at the end of its block.
            while (ch->current_sample == sample) snd_sleep(1);
        }
        SND_CHANNEL* primary = st->primary_channel;
        if (primary && primary->current_sample == sample) {
            SND_StopSound(SND_PRIMARY);
            while (primary->current_sample == sample) snd_sleep(1);
        }
    }
    // Songs must drop their pointers while the sample still exists.
    if (snd_music_hooks) snd_music_hooks->forget_sample(sample);
    sample->ops.free(sample);
    // The slot is emptied only if it still holds this very sample, as another one may have taken
    // its place.
    if (st->samples && sample->index >= 0 && sample->index < st->sample_table_size &&
        st->samples[sample->index] == sample)
        st->samples[sample->index] = nullptr;
    sample->~SND_SAMPLE();
    SND_MEM_FREE(sample);
}

// ---- lock, unlock, upload ---------------------------------------------------------------------------

int SND_Sample_Lock(SND_SAMPLE* sample, int offset, int length, void** ptr1, void** ptr2, unsigned int* len1,
                    unsigned int* len2) {
    snd_error_clear_on_owner();
    void* p1 = nullptr;
    void* p2 = nullptr;
    unsigned int l1 = 0, l2 = 0;
    int ok = 0;
    if (!sample)
        snd_error_set(SND_ERR_INVALID_PARAM);
    else
        ok = sample->ops.lock(sample, offset, length, &p1, &p2, &l1, &l2);
    // The results are written even on failure, as null and zero, and a caller may pass null for
    // those it doesn't want.
    if (ptr1) *ptr1 = p1;
    if (ptr2) *ptr2 = p2;
    if (len1) *len1 = l1;
    if (len2) *len2 = l2;
    return ok;
}

// Takes the pointers and lengths that SND_Sample_Lock returned: in software they decide which
// bytes reach the planes, and the loop guard stays off until this call.
int SND_Sample_Unlock(SND_SAMPLE* sample, void* ptr1, void* ptr2, unsigned int len1, unsigned int len2) {
    if (!snd_call_begin(false, sample != nullptr)) return 0;
    return sample->ops.unlock(sample, ptr1, ptr2, len1, len2);
}

// ---- loop points, mode, defaults, distances ------------------------------------------------------------

int SND_Sample_SetLoopPoints(SND_SAMPLE* sample, int loopstart, int loopend) {
    if (!snd_call_begin(false, sample && loopstart >= 0 && loopend >= 0 &&
                                   static_cast<unsigned>(loopstart) < sample->length && loopstart < loopend))
        return 0;
    unsigned int end = static_cast<unsigned>(loopend);
    // The end point is the last frame played, so it is cut to the last frame of the sample. With
    // 1000 frames, the points 100 and 1500 give an end of 999 and a loop length of 999 - 100 + 1 =
    // 900.
    if (end > sample->length - 1) end = sample->length - 1;
    // The old guard has to go while its position still matches the old loop.
    undo_guard(sample);
    sample->loop_start = static_cast<unsigned>(loopstart);
    sample->loop_length = end - sample->loop_start + 1;
    snd_sample_fix_loop(sample);
    return 1;
}

int SND_Sample_SetMode(SND_SAMPLE* sample, unsigned int mode) {
    if (!snd_call_begin(false, sample != nullptr)) return 0;
    if (mode & (SND_LOOP_OFF | SND_LOOP_NORMAL | SND_LOOP_BIDI)) {
        // If both loop kinds are given, the normal loop wins. Without a loop flag in `mode` the
        // current setting is kept.
        unsigned int loop = (mode & SND_LOOP_NORMAL) ? SND_LOOP_NORMAL : (mode & SND_LOOP_BIDI) ? SND_LOOP_BIDI : 0;
        loop |= mode & SND_LOOP_OFF;
        undo_guard(sample);
        sample->mode = (sample->mode & ~(SND_LOOP_OFF | SND_LOOP_NORMAL | SND_LOOP_BIDI)) | loop;
        snd_sample_fix_loop(sample);
    }
    // The 2D flag is taken over, set or cleared, unless the call names a hardware kind.
    if (!(mode & (SND_HW2D | SND_HW3D))) sample->mode = (sample->mode & ~SND_2D) | (mode & SND_2D);
    return 1;
}

int SND_Sample_SetMinMaxDistance(SND_SAMPLE* sample, float mindistance, float maxdistance) {
    if (!snd_call_begin(true, sample && mindistance >= 0.0f && mindistance <= maxdistance)) return 0;
    sample->min_distance = mindistance;
    sample->max_distance = maxdistance;
    return 1;
}

int SND_Sample_GetMinMaxDistance(SND_SAMPLE* sample, float* mindistance, float* maxdistance) {
    if (!snd_call_begin(true, sample != nullptr)) return 0;
    if (mindistance) *mindistance = sample->min_distance;
    if (maxdistance) *maxdistance = sample->max_distance;
    return 1;
}

int SND_Sample_SetDefaults(SND_SAMPLE* sample, int deffreq, int defvol, int defpan, int defpri, int varfreq, int varvol,
                           int varpan) {
    if (!snd_call_begin(false, sample != nullptr)) return 0;
    // Values out of range mean "leave as it is": a frequency of 100 or less, or a negative number
    // elsewhere. Volume, pan and priority above 255 are cut, so 300 becomes 255; the variations
    // have no upper limit.
    if (deffreq > 100) sample->default_frequency = deffreq;
    if (defvol >= 0) sample->default_volume = defvol > 255 ? 255 : defvol;
    if (defpan >= 0) sample->default_pan = defpan > 255 ? 255 : defpan;
    if (defpri >= 0) sample->default_priority = defpri > 255 ? 255 : defpri;
    if (varfreq >= 0) sample->frequency_variation = varfreq;
    if (varvol >= 0) sample->volume_variation = varvol;
    if (varpan >= 0) sample->pan_variation = varpan;
    return 1;
}

int SND_Sample_GetDefaults(SND_SAMPLE* sample, int* deffreq, int* defvol, int* defpan, int* defpri, int* varfreq,
                           int* varvol, int* varpan) {
    if (!snd_call_begin(false, sample != nullptr)) return 0;
    if (deffreq) *deffreq = sample->default_frequency;
    if (defvol) *defvol = sample->default_volume;
    if (defpan) *defpan = sample->default_pan;
    if (defpri) *defpri = sample->default_priority;
    if (varfreq) *varfreq = sample->frequency_variation;
    if (varvol) *varvol = sample->volume_variation;
    if (varpan) *varpan = sample->pan_variation;
    return 1;
}

// ---- remaking a sample as mono or 8-bit --------------------------------------------------------------

// Makes `fresh` take the place of `old`: its name, defaults, loop and slot.
static SND_SAMPLE* replace_sample(SND_SAMPLE* old, SND_SAMPLE* fresh) {
    snd_strcpy_field(fresh->name, sizeof(fresh->name), old->name);
    fresh->default_frequency = old->default_frequency;
    fresh->default_volume = old->default_volume;
    fresh->default_pan = old->default_pan;
    fresh->default_priority = old->default_priority;
    fresh->frequency_variation = old->frequency_variation;
    fresh->volume_variation = old->volume_variation;
    fresh->pan_variation = old->pan_variation;
    fresh->music_base_rate = old->music_base_rate;
    fresh->max_playbacks = old->max_playbacks;
    fresh->min_distance = old->min_distance;
    fresh->max_distance = old->max_distance;
    // fresh's guard was placed for a loop over its full length and must be undone before old's
    // loop points and mode are copied in.
    undo_guard(fresh);
    fresh->loop_start = old->loop_start;
    fresh->loop_length = old->loop_length;
    fresh->mode = (fresh->mode & ~(SND_LOOP_OFF | SND_LOOP_NORMAL | SND_LOOP_BIDI)) |
                  (old->mode & (SND_LOOP_OFF | SND_LOOP_NORMAL | SND_LOOP_BIDI));
    snd_sample_fix_loop(fresh);
    // Read now because old is gone after the next call. Callers must go on with the returned
    // pointer.
    const int index = old->index;
    SND_Sample_Free(old);
    SND_STATE* st = snd_state;
    if (index >= 0 && st->samples && index < st->sample_table_size) {
        // Freeing old emptied its slot, so a sample found here is a different one, and it is
        // released before the slot is taken over.
        if (st->samples[index]) SND_Sample_Free(st->samples[index]);
        st->samples[index] = fresh;
        fresh->index = index;
    }
    return fresh;
}

SND_SAMPLE* snd_stereo_to_mono(SND_SAMPLE* s) {
    // Nothing to convert: the same pointer comes back. A null result for a valid sample means the
    // allocation failed, and the original is then untouched.
    if (!s || !(s->mode & SND_STEREO)) return s;
    unsigned int mode = (s->mode & ~SND_STEREO) | SND_MONO;
    SND_SAMPLE* mono = snd_sample_alloc_multi(SND_UNMANAGED, static_cast<int>(s->length), mode, s->default_frequency,
                                              s->default_volume, s->default_pan, s->default_priority, 1);
    if (!mono) return nullptr;
    // If the loop ends before the sample does, the guard lies among the real frames and would be
    // averaged in with them.
    undo_guard(s);
    undo_guard(mono);
    if (s->data && mono->data) {
        const unsigned int n = s->length;
        if (s->mode & SND_16BITS) {
            const int16_t* src = reinterpret_cast<const int16_t*>(s->data);
            int16_t* dst = reinterpret_cast<int16_t*>(mono->data);
            // The sum is formed as an int, so it can't overflow: 30000 and 30000 add up to 60000
            // and give 30000.
            for (unsigned int i = 0; i < n; i++) dst[i] = static_cast<int16_t>((src[2 * i] + src[2 * i + 1]) >> 1);
        } else {
            // Stored 8-bit data are signed, whatever the caller's source was.
            const int8_t* src = reinterpret_cast<const int8_t*>(s->data);
            int8_t* dst = reinterpret_cast<int8_t*>(mono->data);
            for (unsigned int i = 0; i < n; i++) dst[i] = static_cast<int8_t>((src[2 * i] + src[2 * i + 1]) >> 1);
        }
    }
    return replace_sample(s, mono);
}

SND_SAMPLE* snd_sample_to_8bit(SND_SAMPLE* s) {
    if (!s || !(s->mode & SND_16BITS)) return s;
    unsigned int mode = (s->mode & ~SND_16BITS) | SND_8BITS;
    SND_SAMPLE* small = snd_sample_alloc_multi(SND_UNMANAGED, static_cast<int>(s->length), mode, s->default_frequency,
                                               s->default_volume, s->default_pan, s->default_priority, s->channels);
    if (!small) return nullptr;
    undo_guard(s);
    undo_guard(small);
    if (s->data && small->data) {
        // An 8-bit value is one byte, so the byte count of the new sample is also its number of
        // values over all planes, both channels of interleaved stereo included.
        const int values = snd_sample_data_bytes(small);
        // Planes (multichannel) are laid out alike, guard bytes included.
        for (int k = 0; k < plane_count(s); k++) {
            // Each sample works out its own plane distance: for 1000 frames the 16-bit planes are
            // 2008 bytes apart and the 8-bit ones 1008.
            const int16_t* src = reinterpret_cast<const int16_t*>(plane_base(s, k));
            int8_t* dst = reinterpret_cast<int8_t*>(plane_base(small, k));
            // Keeps the high byte with its sign: 0x1234 becomes 0x12, and -256 becomes -1.
            for (int i = 0; i < values / plane_count(s); i++) dst[i] = static_cast<int8_t>(src[i] >> 8);
        }
    }
    return replace_sample(s, small);
}
