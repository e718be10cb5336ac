/*
 * Turns caller data in one of several source formats into the bytes a sample stores.
 * SND_Sample_Upload works out the source size from the sample's length and hands over to
 * snd_sample_upload_range, which estimates the destination size, locks that range and runs
 * snd_sample_convert on each of the up to two pieces the lock gives. The byte count returned for
 * the first piece is where the second starts reading, so it has to count source bytes, not
 * destination bytes. Samples with their own upload operation bypass the lock and the conversion
 * here.
 */
#include "codec/snd_sample_upload.h"

#include <climits>
#include <cstring>
#include <vector>

#include "codec/format_ima.h"
#include "codec/format_it.h"
#include "core/snd_state.h"

// Settles contradictory flags so later tests can look at one bit: 16-bit wins over 8-bit, and
// stereo wins over mono and multichannel.
static unsigned int normalise_source_mode(unsigned int mode) {
    if (mode & SND_16BITS) mode &= ~SND_8BITS;
    if (mode & SND_STEREO) mode &= ~(SND_MONO | SND_MULTICHANNEL);
    return mode;
}

// Interleaved values per frame of the source.
static int source_values_per_frame(unsigned int srcmode, int channels) {
    // The source's own flags decide, so a source marked neither stereo nor multichannel counts as
    // one value per frame whatever `channels` says.
    if (srcmode & SND_STEREO) return 2;
    if (srcmode & SND_MULTICHANNEL) return channels > 0 ? channels : 1;
    return 1;
}

// IMA ADPCM: 36-byte blocks of 64 frames per channel. One channel decodes
// directly, two (not multichannel) interleaved; multichannel data hold one
// block per channel in turn, each channel decoded into every n-th value.
static int convert_ima(int16_t* dst, const unsigned char* src, int dstbytes, int srcbytes, unsigned int srcmode,
                       int channels) {
    // At least one channel, so the divisions below never divide by zero.
    const int ch = channels < 1 ? 1 : channels;
    const int block = 36 * ch;
    const int frames = dstbytes / (2 * ch);
    const int src_blocks = srcbytes / block;
    // Only blocks that fit whole in the destination and are present whole in the source are
    // decoded in place. With one channel and 400 destination bytes there are 200 frames: 3 full
    // blocks and a rest of 8 frames.
    int full = frames / 64;
    if (full > src_blocks) full = src_blocks;
    const bool interleaved_stereo = ch == 2 && !(srcmode & SND_MULTICHANNEL);
    auto decode = [&](const unsigned char* from, int16_t* to, int blocks) -> bool {
        if (ch == 1) return snd_ima_decode_mono(from, to, blocks, 36, 64, 1) != 0;
        if (interleaved_stereo) return snd_ima_decode_stereo(from, to, blocks, 72, 64) != 0;
        // Each channel's run of blocks goes through a buffer of at most 113 blocks.
        constexpr int kRun = 113;
        // Gathering makes one channel's blocks contiguous for the mono decoder. With 3 channels,
        // block 2 of channel 1 is source block 2 * 3 + 1 = 7, at byte 252.
        unsigned char gathered[kRun * 36];
        for (int c = 0; c < ch; c++) {
            for (int b0 = 0; b0 < blocks; b0 += kRun) {
                int n = blocks - b0 < kRun ? blocks - b0 : kRun;
                for (int b = 0; b < n; b++)
                    std::memcpy(gathered + b * 36, from + (static_cast<size_t>(b0 + b) * ch + c) * 36, 36);
                // Output starts at value `c` of the run's first frame and steps by `ch`, so the
                // channels end up interleaved.
                if (!snd_ima_decode_mono(gathered, to + static_cast<size_t>(b0) * 64 * ch + c, n, 36, 64, ch))
                    return false;
            }
        }
        return true;
    };
    if (full > 0 && !decode(src, dst, full)) return -1;
    int used = full * block;
    const int rest = frames - full * 64;
    // A decoder writes 64 frames per block, which would overrun a destination ending inside one.
    // The last block goes to a buffer and only `rest` frames are copied, yet the whole block
    // counts as used: 4 * 36 = 144 bytes in the 200-frame case.
    if (rest > 0 && src_blocks > full) {
        std::vector<int16_t> last(static_cast<size_t>(64) * ch);
        if (!decode(src + used, last.data(), 1)) return -1;
        std::memcpy(dst + static_cast<size_t>(full) * 64 * ch, last.data(), static_cast<size_t>(rest) * ch * 2);
        used += block;
    }
    return used;
}

// Decodes or copies first, then sums deltas, then adjusts the sign. The IMA path returns early and
// skips the last two steps.
int snd_sample_convert(void* dst, const void* src, int dstbytes, int srcbytes, unsigned int dstmode,
                       unsigned int srcmode, int channels) {
    if (dstbytes <= 0) return 0;
    if (srcbytes < 0) srcbytes = 0;
    const bool dst16 = (dstmode & SND_16BITS) != 0;
    const bool src16 = (srcmode & SND_16BITS) != 0;
    unsigned char* d8 = static_cast<unsigned char*>(dst);
    const unsigned char* s8 = static_cast<const unsigned char*>(src);
    const int values = dstbytes / (dst16 ? 2 : 1);
    int used;

    // IT streams are tested first because they need a decompressor whatever the sample width;
    // `values` tells it how many values to produce.
    if (srcmode & (SND_IT214 | SND_IT215)) {
        const int it215 = (srcmode & SND_IT215) != 0;
        if (src16 == dst16) {
            used = src16 ? snd_it_decompress16(src, static_cast<size_t>(srcbytes), dst, values, it215)
                         : snd_it_decompress8(src, static_cast<size_t>(srcbytes), dst, values, it215);
        } else {
            // The widths differ, so the stream is unpacked at its own width into a buffer and a
            // second call changes the width. The IT flags must be cleared for that call, or it
            // would take this branch again without end.
            std::vector<unsigned char> tmp(static_cast<size_t>(values) * (src16 ? 2 : 1));
            used = src16 ? snd_it_decompress16(src, static_cast<size_t>(srcbytes), tmp.data(), values, it215)
                         : snd_it_decompress8(src, static_cast<size_t>(srcbytes), tmp.data(), values, it215);
            snd_sample_convert(dst, tmp.data(), dstbytes, static_cast<int>(tmp.size()), dstmode,
                               srcmode & ~(SND_IT214 | SND_IT215 | SND_DELTA | SND_UNSIGNED), channels);
        }
        if (used < 0) return -1;
    } else if ((srcmode & SND_IMAADPCM) && !(dstmode & SND_IMAADPCM)) {
        return convert_ima(static_cast<int16_t*>(dst), s8, dstbytes, srcbytes, srcmode,
                           source_values_per_frame(srcmode, channels));
    } else {
        const int avail = srcbytes / (src16 ? 2 : 1);
        // The smaller count wins, so neither buffer is overrun when one side is short.
        const int n = values < avail ? values : avail;
        if (src16 && !dst16) {
            const int16_t* s = static_cast<const int16_t*>(src);
            // Keeps the high byte: 0x1234 becomes 0x12.
            for (int i = 0; i < n; i++) d8[i] = static_cast<unsigned char>(static_cast<uint16_t>(s[i]) >> 8);
        } else if (!src16 && dst16) {
            int16_t* d = static_cast<int16_t*>(dst);
            // The byte becomes the high half: 0x12 gives 0x1200 and 0x80 gives 0x8000, which is
            // -32768.
            for (int i = 0; i < n; i++) d[i] = static_cast<int16_t>(static_cast<uint16_t>(s8[i] << 8));
        } else {
            std::memcpy(dst, src, static_cast<size_t>(n) * (src16 ? 2 : 1));
        }
        used = n * (src16 ? 2 : 1);
        // Each stored value is a difference from the one before, so a running sum restores the
        // signal: 5, 3, -2 becomes 5, 8, 6. The sum is unsigned so that it wraps at the value's
        // width.
        if (srcmode & SND_DELTA) {
            if (dst16) {
                int16_t* d = static_cast<int16_t*>(dst);
                uint16_t sum = 0;
                for (int i = 0; i < n; i++) d[i] = static_cast<int16_t>(sum = static_cast<uint16_t>(sum + d[i]));
            } else {
                unsigned char sum = 0;
                for (int i = 0; i < n; i++) d8[i] = sum = static_cast<unsigned char>(sum + d8[i]);
            }
        }
    }
    // Stored data are signed: unsigned sources are moved by half the range.
    const bool target_signed = !(dstmode & SND_UNSIGNED);
    const bool source_signed = !(srcmode & SND_UNSIGNED);
    // Flipping the top bit equals adding or subtracting half the range, so one operation serves
    // both directions: unsigned 128 becomes 0, and unsigned 0 becomes -128.
    if (target_signed != source_signed) {
        if (dst16) {
            uint16_t* d = static_cast<uint16_t*>(dst);
            for (int i = 0; i < values; i++) d[i] ^= 0x8000;
        } else {
            for (int i = 0; i < values; i++) d8[i] ^= 0x80;
        }
    }
    return used;
}

// Returns 1 on success and 0 on failure. `offset` and the lock lengths are bytes of the sample's
// data, while `srcbytes` counts source bytes.
int snd_sample_upload_range(SND_SAMPLE* s, const void* src, int offset, int srcbytes, unsigned int srcmode) {
    if (!s || !src || srcbytes < 0) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return 0;
    }
    srcmode = normalise_source_mode(srcmode);
    if (s->ops.upload) return s->ops.upload(s, src, offset, srcbytes, srcmode);

    const int dstwidth = (s->mode & SND_16BITS) ? 2 : 1;
    // Sized in 64 bits, since the products can exceed an int. One 36-byte IMA block gives 64
    // values, or 128 bytes; 1000 bytes of 8-bit data fill 2000 bytes of a 16-bit sample. The
    // packed size of an IT stream does not tell its unpacked size, so that case takes the rest of
    // the sample after `offset`.
    int64_t dstbytes;
    if ((srcmode & SND_IMAADPCM) && !(s->mode & SND_IMAADPCM))
        dstbytes = static_cast<int64_t>(srcbytes) * 64 / 36 * 2;
    else if (srcmode & (SND_IT214 | SND_IT215))
        dstbytes = static_cast<int64_t>(snd_sample_data_bytes(s)) - offset;
    else
        dstbytes = static_cast<int64_t>(srcbytes) / ((srcmode & SND_16BITS) ? 2 : 1) * dstwidth;
    if (dstbytes > INT_MAX) dstbytes = INT_MAX;
    // Nothing to write counts as success, and no lock is taken.
    if (dstbytes <= 0) return 1;

    void *p1, *p2;
    unsigned int l1, l2;
    if (!s->ops.lock(s, offset, static_cast<int>(dstbytes), &p1, &p2, &l1, &l2)) return 0;
    const int channels = s->channels;
    bool ok = true;
    int used = 0;
    if (p1 && l1) {
        used = snd_sample_convert(p1, src, static_cast<int>(l1), srcbytes, s->mode, srcmode, channels);
        ok = used >= 0;
    }
    // The second piece goes on at the first source byte the first piece left unused.
    if (ok && p2 && l2) {
        int more = snd_sample_convert(p2, static_cast<const unsigned char*>(src) + used, static_cast<int>(l2),
                                      srcbytes - used, s->mode, srcmode, channels);
        ok = more >= 0;
    }
    // Unlocks after a failed conversion too, so the sample does not stay locked.
    s->ops.unlock(s, p1, p2, l1, l2);
    if (!ok) snd_error_set(SND_ERR_FILE_BAD);
    return ok ? 1 : 0;
}

// The caller passes no size, so `srcdata` must hold as many bytes as the sample's length needs in
// the given format: 1000 frames of 16-bit stereo take 4000 bytes.
int SND_Sample_Upload(SND_SAMPLE* sample, void* srcdata, unsigned int mode) {
    if (!snd_call_begin(false, sample && srcdata)) return 0;
    mode = normalise_source_mode(mode);
    int64_t frames = sample->length;
    int64_t bytes;
    // Compressed formats go by their block ratios, so 128 frames of IMA take 72 bytes per channel.
    // The count is for one channel until the multiplication below.
    if (mode & SND_VAG)
        bytes = frames * 16 / 28;
    else if (mode & SND_IMAADPCM)
        bytes = frames * 36 / 64;
    else if (mode & SND_GCADPCM)
        bytes = frames * 8 / 14;
    else if ((mode & SND_16BITS) && !(mode & (SND_IT214 | SND_IT215)))
        bytes = frames * 2;
    else
        bytes = frames;
    if (mode & SND_STEREO)
        bytes *= 2;
    else if (mode & SND_MULTICHANNEL)
        bytes *= sample->channels;
    if (bytes > INT_MAX) bytes = INT_MAX;
    return snd_sample_upload_range(sample, srcdata, 0, static_cast<int>(bytes), mode);
}
