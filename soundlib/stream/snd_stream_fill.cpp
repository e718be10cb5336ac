// Filling a stream: the double buffer that the streamer refills half by
// half, the decode fill over a codec with its loops, sentences and format
// changes, and the fills of each kind of data.
#include "stream/snd_stream.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/format_wav.h"
#include "core/snd_sample.h"
#include "core/snd_software.h"
#include "core/snd_state.h"
#include "system/system_file.h"

// ---- the double buffer ----------------------------------------------------------------------------

// Samples of one half of the buffer sample.
static int half_samples(const SND_STREAM* s) { return static_cast<int>(s->sample->length / 2); }

// Counted in the buffer sample's format, not the stream's, so a half of 4096 samples of 16-bit
// mono is 8192 bytes even when the source is stereo that is mixed down.
static int half_bytes(const SND_STREAM* s) {
    return static_cast<int>(snd_stream_samples_to_bytes(s->sample->mode, s->sample->channels, half_samples(s)));
}

// Records, for every streamer block begun, the PCM position and loop counter
// at its start; `samples` more samples have been written.
static void advance_table(SND_STREAM* s, int samples, unsigned int position_step) {
    // Without a table nothing is counted here, pcm_position included.
    if (!s->table || s->table_entries <= 0) return;
    while (samples > 0) {
        // block_left carries over between calls, so a block may be made up of several pieces. With
        // blocks of 1024, 1500 samples from a fresh start record two entries and leave block_left
        // at 548.
        if (s->block_left <= 0) {
            snd_stream_pos_store(&s->table[s->table_cursor], SND_STREAM_POS{s->pcm_position, s->loop_counter});
            s->table_cursor = (s->table_cursor + 1) % s->table_entries;
            s->block_left = s->block_length;
        }
        const int take = samples < s->block_left ? samples : s->block_left;
        s->block_left -= take;
        samples -= take;
        // Silence passes a step of 0: its blocks still get entries, which keeps the table in step
        // with the buffer sample, but they all repeat the position where the data stopped.
        if (position_step) s->pcm_position += static_cast<unsigned int>(take);
    }
}

// Fills half `s->half` (the one not playing) and moves on to the other.
void snd_stream_fill_step(SND_STREAM* s) {
    const int bytes = half_bytes(s);
    // The scratch buffer holds one half, and a larger one would be written past its end. The early
    // return leaves `half` as it was.
    if (bytes <= 0 || bytes > s->scratch_size) return;
    unsigned char* buffer = s->scratch;
    if (s->end_countdown != -1) {
        std::memset(buffer, 0, static_cast<size_t>(bytes));
        advance_table(s, half_samples(s), 0);
    } else if (s->fill && !s->fill(s, buffer, bytes, s->fill_userdata)) {
        // This is reached through a user callback that returns 0; the decode fill returns 1 on
        // every path and reports its end through end_countdown instead. The buffer is still
        // processed and copied in below.
        s->ended = 1;
    }
    // Each active unit gets the scratch buffer and the result of the unit before it, and may
    // return either its own memory or one it was given. The last pointer returned is what gets
    // copied; null falls back to the scratch buffer.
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
    // `half` is 0 or 1, so the range lies inside the sample and does not wrap, which is why only
    // the first part is written. With halves of 8192 bytes, half 1 starts at byte 8192.
    if (sample->ops.lock(sample, s->half * bytes, bytes, &p1, &p2, &l1, &l2)) {
        if (p1 && l1) std::memcpy(p1, current ? current : buffer, l1);
        sample->ops.unlock(sample, p1, p2, l1, l2);
    }
    snd_mixer_unlock();
    s->half = 1 - s->half;
}

// Starts the buffer afresh from the stream's current position: both halves are silenced, the
// decoder state is dropped and half 0 is filled, which leaves `half` at 1 for the streamer's next
// step. `filling` stays set meanwhile, because the decode fill computes a shorter end countdown
// for data that will be heard first.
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
    // Must be cleared before the fill step, which would otherwise write silence in place of data.
    s->end_countdown = -1;
    s->half = 0;
    s->decode_bytes = s->decode_offset = 0;
    s->table_cursor = 0;
    // With no block open and the cursor at 0, the fill step below writes its first entry to
    // table[0], the one that seeds the ring.
    s->block_left = 0;
    snd_stream_fill_step(s);
    if (s->ring && s->table) {
        const SND_STREAM_POS first = snd_stream_pos_load(&s->table[0]);
        snd_stream_lock_list();
        // Every ring entry gets the start position, so a position read before the mixer has added
        // entries does not return one from before the restart.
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

// Converts signed samples to unsigned by adding half the range with wrap-around: 16-bit 0x8000
// (-32768) becomes 0 and 0 becomes 0x8000. The 16-bit data are taken as little-endian, and an odd
// last byte is left alone.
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
        // In place is possible because the write at i never overtakes the reads at 2i and 2i + 1.
        // Left 100 and right -50 give 25.
        for (int i = 0; i < frames; i++) v[i] = static_cast<int16_t>((v[2 * i] + v[2 * i + 1]) >> 1);
        return frames * 2;
    }
    int8_t* v = reinterpret_cast<int8_t*>(p);
    const int frames = bytes / 2;
    for (int i = 0; i < frames; i++) v[i] = static_cast<int8_t>((v[2 * i] + v[2 * i + 1]) >> 1);
    return frames;
}

// The inner loop gathers pieces until the destination is full, the codec ends or the loop end is
// reached. The outer loop then decides what follows: the next sentence entry first, then a loop,
// and otherwise silence with the end countdown started.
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
                // The piece is cut so that it does not run past the loop end. With 100 samples of
                // 2 bytes left and a block_align of 64, 200 bytes become 192; the 8 that remain
                // round to 0 on the next turn, and that counts as the loop end.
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
                // Large requests decode straight into the destination and save a copy. Mixing down
                // and skipping work only in the decode buffer, so either of them forces the
                // detour.
                const bool via_decode = s->decode && (want < s->decode_size || downmixing || s->skip_bytes > 0);
                int count = via_decode ? s->decode_size : want;
                const int more = s->codec_fill ? s->codec_fill(s, s->raw, s->raw_size,
                                                               via_decode ? s->decode : out + written, &count)
                                               : 0;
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
                    // A skip may span several pieces: with 5000 bytes to skip and pieces of 4096,
                    // the first is dropped whole, produces nothing, and 904 bytes go from the
                    // second.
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
                // Comes after the down-mix, which averages signed values.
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
            // A codec that keeps reporting more data but delivers none would hold the streamer
            // here for ever; after 4096 empty pieces in a row it counts as ended.
            if (produced == 0 && s->decode_bytes == 0 && (!s->codec_fill || ++idle > 4096)) {
                codec_end = true;
                break;
            }
            if (produced > 0) idle = 0;
        }
        if (written >= bytes && !codec_end && !loop_end_reached) return 1;
        if (!codec_end && !loop_end_reached) break;
        if (s->sentence && snd_stream_sentence_next(s)) {
            // A value above 0 lets the stream loop even if the new entry delivers nothing. If the
            // destination is already full, the next turn returns at once.
            since_loop = 1;
            continue;
        }
        // since_loop is 0 right after a loop seek, so a source that yields nothing from its loop
        // start ends instead of seeking without end.
        if (loops(s) && s->loops_left != 0 && !(s->file && s->file->pending.load()) && since_loop > 0) {
            s->decode_bytes = s->decode_offset = 0;
            if (s->loop_start)
                snd_stream_seek(s, 2, s->loop_start, 0);
            else
                snd_stream_seek(s, 0, 0, 0);
            // A count of 2 seeks back twice, so the data are heard three times; -1 is never
            // counted down.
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
        // h is the play time of one half in ms. For 8192 samples at 44100 Hz it is 92; a half
        // filled to a quarter gives 23, plus 92 for the other half still playing outside a
        // prefill, so 115 ms or 29440 before any buffer_ms is added.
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

// Reads from the file's current place, so a seek must have moved the file first. A codec record
// with a format is decoded block by block through `raw`; without one the bytes go straight to
// `dst`.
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
            // With 505 samples per block in stereo, a block decodes to 2020 bytes, so 8192 bytes
            // take 4 blocks. A destination smaller than one block reads nothing and reports the
            // end, so it must hold at least one.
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
    // Stops at the end of the sample data, since a file may carry other chunks behind them. A
    // position already past the end gives 0.
    if (pos + want > data_end) want = static_cast<int>(data_end - pos > 0 ? data_end - pos : 0);
    int got = 0;
    if (want > 0) {
        got = (s->mode & SND_16BITS) ? snd_file_read(dst, 2, want / 2, s->file) : snd_file_read(dst, 1, want, s->file);
        if (got < 0) got = 0;
    }
    const int asked = *bytes;
    *bytes = got;
    // Reaching data_end exactly returns 0 along with the last bytes, so the caller learns of the
    // end without another, empty read.
    return got == asked && pos + got < data_end ? 1 : 0;
}

int snd_aiff_fill(SND_STREAM* s, void* raw, int rawsize, void* dst, int* bytes) {
    // Sets *bytes to what was really read, and the swap below covers just that much. It happens
    // before the decode fill mixes down or converts to unsigned, as both need little-endian
    // samples.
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
