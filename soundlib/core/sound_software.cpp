// The software mixer: sizes, the accumulator ring and the built-in units, the
// mixer thread, the software channel operations (volume and pan law,
// frequency to 32.32 step, start, stop, levels) and 3D attenuation, pan and
// Doppler of software channels.
#include <cmath>
#include <cstring>

#include "core/snd_channel.h"
#include "core/snd_output.h"
#include "core/snd_sample.h"
#include "core/snd_software.h"
#include "core/snd_state.h"
#include "system/system_memory.h"
#include "system/system_thread.h"

// Turns each software channel's volume, pan, frequency and 3D place into the gains and 32.32 step
// kept on the channel, and drives the ring of blocks that the DSP chain fills. Initialisation
// picks a mixer row, sizes the ring, then creates the region and the built-in units; only after
// that can blocks be mixed. Channel operations change what the mixer reads under the mixer's
// region, so a block sees a start, stop or gain change wholly or not at all. The 3D pass works
// through those same operations, storing attenuation and Doppler on the channel first because the
// volume and frequency operations multiply them in. Closing stops the thread before anything it
// uses is freed.
static const char kSndSource[] = "sound_software";

namespace {

// T[i] = floor(sqrt(256 i)): the gain of a side at pan i (T[0] = 0,
// T[64] = 128, T[255] = 255).
struct PanTable {
    unsigned char v[256];
    constexpr PanTable() : v() {
        for (int i = 0; i < 256; i++) {
            // Ends as the largest r with r * r <= 256 * i. For i = 2 the limit is 512, so r stops
            // at 22 (484; 23 would give 529). At i = 255 it is 255, so the value fits a byte.
            int r = 0;
            while ((r + 1) * (r + 1) <= 256 * i) r++;
            v[i] = static_cast<unsigned char>(r);
        }
    }
};
constexpr PanTable kPan;

SND_THREAD* s_mixer_thread = nullptr;

int blocks_in_ring(void) {
    const SND_STATE* st = snd_state;
    // A ring of 2048 frames in blocks of 1024 gives 2. The fallback of 1 avoids a division by zero
    // while no block length is set, and keeps the result usable as a modulus.
    return st->block_length > 0 ? st->buffer_length / st->block_length : 1;
}

// The block and buffer sizes of the output ring follow from the output rate
// and the buffer length (at 44100 Hz and 50 ms: blocks of 1024 frames and a
// ring of 2048).
void choose_sizes(void) {
    SND_STATE* st = snd_state;
    const int rate = st->output_rate;
    if (st->block_length == 0) {
        // A fortieth of a second rounded down to a multiple of 256: 44100 / 40 = 1102 becomes
        // 1024. At 8000 Hz, 200 would round to 0, so 256 is the floor. A block length that is
        // already set is kept.
        int block = (rate / 40) & ~0xFF;
        st->block_length = block < 256 ? 256 : block;
    }
    st->block_ms = static_cast<float>(st->block_length) * 1000.0f / static_cast<float>(rate);
    // Worked in 64 bits because milliseconds times rate can pass the int range. 50 ms at 44100 Hz
    // is 2205 frames, and dropping the remainder of 157 leaves 2048, so the ring holds whole
    // blocks only.
    int buffer = static_cast<int>(static_cast<int64_t>(st->buffer_ms) * rate / 1000);
    buffer -= buffer % st->block_length;
    // With two blocks, one can be mixed while the other is heard. Output type 7 is exempt from
    // this minimum.
    if (st->output_type != 7 && buffer < 2 * st->block_length) buffer = 2 * st->block_length;
    st->buffer_length = buffer;
    // The setting is overwritten with the length really in use: 2048 frames at 44100 Hz become 46
    // ms, not the 50 asked for.
    st->buffer_ms = static_cast<int>(static_cast<int64_t>(buffer) * 1000 / rate);
}

// Stays just behind the output's play position, a block at a time.
int mixer_thread(void*) {
    SND_STATE* st = snd_state;
    st->mixer_finished.store(0);
    SND_CHANNEL* primary = st->primary_channel;
    while (primary && !st->mixer_stop.load()) {
        // Until the primary channel has a sample there is no play position to follow, so the
        // thread polls once a millisecond. Once the inner loop begins it runs until the stop flag
        // is set.
        if (!primary->current_sample.load()) {
            snd_sleep(1);
            continue;
        }
        st->mixer->block_index = 0;
        while (!st->mixer_stop.load()) {
            // The position is reduced to a block number, and blocks are mixed until the index
            // reaches it. With a ring of 2048, position 1500 lies in block 1: block 0, which has
            // just been heard, is mixed anew and the index stops at 1. The stop flag is tested
            // between blocks so that closing needn't wait for a catch-up.
            const unsigned int position = primary->ops.get_position(primary);
            const int playing =
                static_cast<int>(position % static_cast<unsigned int>(st->buffer_length)) / st->block_length;
            while (st->mixer->block_index != playing && !st->mixer_stop.load()) snd_software_mix_block();
            snd_sleep(10);
        }
    }
    st->mixer_finished.store(1);
    return 0;
}

// ---- the pan law ------------------------------------------------------------------------------------

// Left, right and mean gains from the effective volume and pan; call under
// the mixer's region.
void update_gains(SND_CHANNEL* ch) {
    const int v = ch->effective_volume;
    int p = ch->effective_pan;
    // A pan of -1 goes round both the pan law and the 3D volume: each side gets the plain volume.
    // It must be tested before the clamp below, which would turn it into hard left.
    if (p == -1) {
        ch->left_volume = ch->right_volume = ch->mean_volume = v;
        return;
    }
    p = p < 0 ? 0 : p > 255 ? 255 : p;
    // With volume and 3D volume at 255 and pan 128, left uses T[127] = 180 and right T[128] = 181,
    // so the gains are 180 and 181 and the mean is 180. The square-root law keeps the summed power
    // about level as a sound moves across.
    const int g = v * ch->volume3d / 255;
    ch->left_volume = g * kPan.v[255 - p] / 255;
    ch->right_volume = g * kPan.v[p] / 255;
    ch->mean_volume = (ch->left_volume + ch->right_volume) / 2;
}

// ---- software channel operations ----------------------------------------------------------------------

int sw_reset(SND_CHANNEL* ch) {
    // The buffer is made once per channel and kept over later resets. It holds a left and a right
    // entry for each block of the ring. If the allocation gives null, sw_get_levels measures the
    // peaks directly instead.
    if ((snd_state->init_flags & SND_INIT_LEVEL_METERING) && !ch->level_buffer) {
        const int entries = 2 * blocks_in_ring();
        unsigned int* levels =
            static_cast<unsigned int*>(SND_MEM_CALLOC(entries * static_cast<int>(sizeof(unsigned int))));
        // The level pass walks every channel's buffer under the mixer's lock.
        snd_mixer_lock();
        ch->level_buffer = levels;
        snd_mixer_unlock();
    }
    return 1;
}

int sw_release(SND_CHANNEL* ch) {
    snd_mixer_lock();
    // Freed and cleared inside the region, so the level pass can't be holding the pointer while
    // the memory goes away.
    SND_MEM_FREE(ch->level_buffer);
    ch->level_buffer = nullptr;
    snd_mixer_unlock();
    return 1;
}

int sw_attach(SND_CHANNEL* ch, SND_SAMPLE* sample) {
    snd_mixer_lock();
    ch->current_sample.store(sample);
    // Until the start the channel reads the new sample from its beginning.
    ch->data = sample ? sample->data : nullptr;
    ch->position = 0;
    ch->position_fraction = 0;
    snd_mixer_unlock();
    return 1;
}

// The frame a channel's start position must lie below.
unsigned int play_end(const SND_CHANNEL* ch, const SND_SAMPLE* s) {
    // Without a loop the end is the sample's length. With a loop from frame 100 of 50 frames it is
    // 150, even if the sample goes on after that.
    if (!(ch->mode.load() & (SND_LOOP_NORMAL | SND_LOOP_BIDI))) return s->length;
    return s->loop_start + s->loop_length;
}

// Starts a channel and its chain of subchannels, one per plane of the sample. The lock is held
// over the whole chain so that all planes begin in the same block and stay in step. The sample
// must not be null.
int sw_start(SND_DSPUNIT* unit, SND_CHANNEL* ch, SND_SAMPLE* sample) {
    snd_mixer_lock();
    // The distance from one plane to the next, including the 8 guard bytes: 1000 frames of 16 bits
    // give 2008. It has to match the layout of the sample's allocation.
    const size_t plane_stride = static_cast<size_t>(sample->length) * ((sample->mode & SND_16BITS) ? 2 : 1) + 8;
    size_t k = 0;
    for (SND_CHANNEL* c = ch; c; c = c->next_subchannel, k++) {
        c->current_sample.store(sample);
        c->data = sample->data ? sample->data + k * plane_stride : nullptr;
        unsigned int start = static_cast<unsigned int>(c->start_position);
        // A negative start or one at or past the end falls back to frame 0. The unsigned copy of a
        // negative value is never used.
        if (c->start_position < 0 || start >= play_end(c, sample)) start = 0;
        c->position = start;
        c->position_fraction = 0;
        c->direction = c->reversed ? SND_BACKWARDS : SND_FORWARDS;
        // The start position serves one start only; the next begins at frame 0 unless it is set
        // again.
        c->start_position = 0;
        // The channel leaves the list it is in before it joins the unit's, since its single link
        // can be in one list at a time. An excluded channel keeps its link as it is, but still
        // records the unit.
        if (!(c->flags & SND_CHANNEL_EXCLUDED)) {
            snd_list_remove(&c->link);
            if (unit) snd_list_add_tail(&unit->channels, &c->link);
        }
        c->dsp_unit = unit;
    }
    snd_mixer_unlock();
    return 1;
}

int sw_stop(SND_CHANNEL* ch) {
    snd_mixer_lock();
    // The sample goes before the lock does: the level pass reads the sample
    // of every channel under this lock, and the sample may be freed as soon
    // as the stop returns.
    ch->current_sample.store(nullptr);
    snd_list_remove(&ch->link);
    // A null next means the idle list has not been set up, in which case the channel is left in no
    // list.
    if (snd_state->idle_channels.next) snd_list_add_tail(&snd_state->idle_channels, &ch->link);
    ch->position = 0;
    ch->position_fraction = 0;
    ch->flags &= ~SND_CHANNEL_EXCLUDED;
    snd_mixer_unlock();
    return 1;
}

// Stores a 32.32 step for `magnitude` Hz, turning round when the sign changes.
void store_speed(SND_CHANNEL* ch, uint32_t speed, uint32_t fraction, bool reversed) {
    snd_mixer_lock();
    ch->speed = speed;
    ch->speed_fraction = fraction;
    // The direction is flipped, not set from the sign, because a channel in a two-way loop may be
    // on its backward leg. A change of sign turns it round from wherever it is going, and an
    // unchanged sign leaves that leg alone.
    if (reversed != (ch->reversed != 0)) {
        ch->direction = ch->direction == SND_BACKWARDS ? SND_FORWARDS : SND_BACKWARDS;
        ch->reversed = reversed ? 1 : 0;
    }
    snd_mixer_unlock();
}

int sw_set_frequency(SND_CHANNEL* ch, int hz) {
    const double scaled = static_cast<double>(hz) * ch->doppler_scale;
    // The Doppler factor can push the product out of range, so it is held to 2e9 either way before
    // the conversion, and a value that is not a number becomes 0. The lower limit of 200 Hz then
    // applies to the magnitude, with the sign kept apart as the direction.
    int64_t f = static_cast<int64_t>(scaled > 2e9 ? 2e9 : scaled < -2e9 ? -2e9 : scaled == scaled ? scaled : 0.0);
    const bool reversed = f < 0;
    if (reversed) f = -f;
    if (f < 200) f = 200;
    const int64_t rate = snd_state->output_rate;
    // The quotient is the whole frames per output frame and the remainder becomes the 32-bit
    // fraction. At an output rate of 44100, 66150 Hz gives 1 and 2147483648, a step of 1.5. The
    // remainder is below the rate, so the shift by 32 fits in 64 bits.
    store_speed(ch, static_cast<uint32_t>(f / rate), static_cast<uint32_t>(((f % rate) << 32) / rate), reversed);
    return 1;
}

// Does the same as sw_set_frequency but keeps fractions of a hertz, and its limits differ: 100 to
// 705600 Hz.
int sw_set_frequency_float(SND_CHANNEL* ch, float hz) {
    double f = static_cast<double>(hz) * ch->doppler_scale;
    const bool reversed = f < 0;
    if (reversed) f = -f;
    if (f > 705600.0) f = 705600.0;
    if (!(f >= 100.0)) f = 100.0;  // not a number too
    const double ratio = f / snd_state->output_rate;
    const double whole = std::floor(ratio);
    store_speed(ch, static_cast<uint32_t>(whole), static_cast<uint32_t>((ratio - whole) * 4294967296.0), reversed);
    return 1;
}

int sw_set_volume(SND_CHANNEL* ch, int volume) {
    snd_mixer_lock();
    // Muting stores a volume of 0 and does not keep the requested one here, so the volume must be
    // set again once the flag is cleared.
    ch->effective_volume = (ch->flags & SND_CHANNEL_MUTED) ? 0 : volume;
    update_gains(ch);
    snd_mixer_unlock();
    return 1;
}

int sw_set_pan(SND_CHANNEL* ch, int pan) {
    snd_mixer_lock();
    ch->effective_pan = pan;
    update_gains(ch);
    snd_mixer_unlock();
    return 1;
}

int sw_set_position(SND_CHANNEL* ch, unsigned int frame) {
    snd_mixer_lock();
    SND_SAMPLE* s = ch->current_sample.load();
    // The limit is the sample's full length, not the loop end, so a position behind the loop is
    // accepted. A channel without a sample refuses every position.
    const bool ok = s && frame < s->length;
    if (ok) {
        ch->position = frame;
        ch->position_fraction = 0;
    }
    snd_mixer_unlock();
    if (!ok) snd_error_set(SND_ERR_INVALID_PARAM);
    return ok ? 1 : 0;
}

unsigned int sw_get_position(SND_CHANNEL* ch) {
    snd_mixer_lock();
    const unsigned int position = ch->position;
    snd_mixer_unlock();
    return position;
}

int sw_get_levels(SND_CHANNEL* ch, float* left, float* right) {
    if (!ch) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return 0;
    }
    const SND_STATE* st = snd_state;
    unsigned int l = 0, r = 0;
    snd_mixer_lock();
    // Metered levels are looked up per block; otherwise the peaks of the next block are computed
    // on the spot. Both read what the mixer changes, so both stay inside the region.
    if ((st->init_flags & SND_INIT_LEVEL_METERING) && ch->level_buffer && st->mixer) {
        // The block after the current one is the one being heard.
        const int block = (st->mixer->block_index + 1) % blocks_in_ring();
        l = ch->level_buffer[2 * block];
        r = ch->level_buffer[2 * block + 1];
    } else {
        snd_software_peaks(ch, st->block_length, &l, &r);
    }
    snd_mixer_unlock();
    // Brings the 0-65535 peaks to 0-1; a full peak of 65535 comes out just under 1.
    auto scale = [](unsigned int v) {
        float f = static_cast<float>(v) / 65536.0f;
        return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
    };
    if (left) *left = scale(l);
    if (right) *right = scale(r);
    return 1;
}

// Any channel holding a sample counts as playing, a paused one too. The pointer is atomic, so no
// lock is needed.
int sw_is_playing(SND_CHANNEL* ch) { return ch->current_sample.load() != nullptr; }

// A paused channel is not met by SND_Update's pass over playing ones soon
// enough to matter: it gets its 3D values at once.
int sw_update_3d(SND_CHANNEL* ch) {
    if (ch->flags & SND_CHANNEL_PAUSED) snd_software_update_3d(ch, 1);
    return 1;
}

// ---- 3D --------------------------------------------------------------------------------------------------

float length3(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Gives the 3D volume from 0 to 255. With a rolloff it falls as min / distance: min 10, distance
// 40 and rolloff 1 give 0.25, so 63; rolloff 2 stretches the 40 to 70 and gives 36. Past max the
// volume stays at its value there.
int attenuation(float distance, float min, float max, float rolloff) {
    float e = distance > max ? max : distance;
    if (e < min) e = min;
    float gain;
    if (rolloff != 0.0f) {
        if (e > min && rolloff != 1.0f) e = (e - min) * rolloff + min;
        gain = min / (e > 0.00001f ? e : 0.00001f);
    } else {
        // Rolloff 0 selects a straight fall from full at min to silence at max: for 10 to 100,
        // distance 55 gives 0.5, so 127. An empty or reversed range would divide by zero or less
        // and counts as full volume.
        if (max - min <= 0.0f) return 255;
        gain = (max - e) / (max - min);
    }
    // Infinite ranges and distances can give a gain that is not a number:
    // silence then.
    if (!(gain >= 0.0f)) return 0;
    if (gain > 1.0f) return 255;
    return static_cast<int>(gain * 255.0f);
}

}  // namespace

// ---- the mixer's region -------------------------------------------------------------------------------

void snd_mixer_lock(void) {
    // Does nothing while no mixer is set, so channel operations also work before initialisation
    // and after closing. The region has to allow a second entry by the thread that holds it:
    // snd_software_update_3d_all calls operations that lock again.
    if (snd_state->mixer) snd_crit_enter(snd_state->mixer->region);
}

void snd_mixer_unlock(void) {
    if (snd_state->mixer) snd_crit_leave(snd_state->mixer->region);
}

void snd_software_install_channel_ops(SND_CHANNEL* channel) {
    SND_CHANNEL_OPS& o = channel->ops;
    o.reset = sw_reset;
    o.release = sw_release;
    o.attach = sw_attach;
    o.start = sw_start;
    o.stop = sw_stop;
    o.set_frequency = sw_set_frequency;
    o.set_frequency_float = sw_set_frequency_float;
    o.set_volume = sw_set_volume;
    o.set_pan = sw_set_pan;
    o.set_position = sw_set_position;
    o.get_position = sw_get_position;
    o.get_levels = sw_get_levels;
    o.is_playing = sw_is_playing;
    o.update_3d = sw_update_3d;
}

void snd_software_update_3d(SND_CHANNEL* ch, int apply) {
    SND_SAMPLE* s = ch->current_sample.load();
    if (!s) return;
    const SND_STATE* st = snd_state;
    // Only mono samples not marked 2D are placed in space, and only on channels that are not
    // excluded. The others get full 3D volume, no Doppler and their own pan.
    const bool spatial = !(s->mode & (SND_2D | SND_HW2D | SND_STEREO)) && !(ch->flags & SND_CHANNEL_EXCLUDED);
    int volume3d = 255;
    float doppler = 1.0f;
    int pan = ch->pan;
    if (spatial) {
        const SND_LISTENER_STATE& ls = snd_listener;
        const int count = ls.count < 1 ? 1 : ls.count > SND_MAX_LISTENERS ? SND_MAX_LISTENERS : ls.count;
        volume3d = 0;
        float distance = 0.0f;
        for (int i = 0; i < count; i++) {
            const SND_LISTENER& l = ls.listeners[i];
            const float d[3] = {ch->position3d[0] - l.position[0], ch->position3d[1] - l.position[1],
                                ch->position3d[2] - l.position[2]};
            distance = length3(d);
            const int v = attenuation(distance, ch->min_distance, ch->max_distance, ls.rolloff);
            // With several listeners the loudest result counts. Pan and Doppler would differ for
            // each listener, so they are worked out only when there is one; otherwise the sound
            // stays in the middle at its own pitch.
            if (v > volume3d) volume3d = v;
        }
        pan = 128;
        if (count == 1) {
            const SND_LISTENER& l = ls.listeners[0];
            if (ls.doppler > 0.0f) {
                // The distance one second earlier, from both velocities.
                const float before[3] = {(ch->position3d[0] - ch->velocity3d[0]) - (l.position[0] - l.velocity[0]),
                                         (ch->position3d[1] - ch->velocity3d[1]) - (l.position[1] - l.velocity[1]),
                                         (ch->position3d[2] - ch->velocity3d[2]) - (l.position[2] - l.velocity[2])};
                const float c = 340.0f / (ls.distance_factor > 0.0f ? ls.distance_factor : 1.0f);
                // Positive when the sound moves away. From 66 to 100 units in a second gives 34,
                // and with a sound speed of 340 and a Doppler scale of 1 the factor is 0.9. It is
                // kept above zero because a negative factor would make the frequency operations
                // play backwards.
                const float delta = distance - length3(before);
                doppler = (c - delta * ls.doppler) / c;
                // Distances that overflow give no shift at all.
                if (!std::isfinite(doppler))
                    doppler = 1.0f;
                else if (doppler < 0.00001f)
                    doppler = 0.00001f;
            }
            if (distance > 0.0f) {
                const float dot = ((ch->position3d[0] - l.position[0]) * l.right[0] +
                                   (ch->position3d[1] - l.position[1]) * l.right[1] +
                                   (ch->position3d[2] - l.position[2]) * l.right[2]) /
                                  distance;
                // Clamped before it becomes an integer; a distance that
                // overflowed leaves the sound in the middle.
                const float side = dot > 1.0f ? 1.0f : dot < -1.0f ? -1.0f : dot == dot ? dot : 0.0f;
                // The cosine to the listener's right axis spreads over 0 to 255: straight right
                // gives 256, clamped to 255, and straight left gives 0.
                pan = 128 + static_cast<int>(128.0f * side);
                pan = pan < 0 ? 0 : pan > 255 ? 255 : pan;
            }
            // Pulls the pan toward the middle: 255 with a separation of 0.5 becomes 128 + 63 =
            // 191.
            pan = 128 + static_cast<int>((pan - 128) * st->pan_separation);
        }
    }
    const bool changed = ch->volume3d != volume3d || ch->doppler_scale != doppler;
    // These are stored even when nothing is applied, and before the operations below, which read
    // the 3D volume and Doppler factor from the channel.
    ch->volume3d = volume3d;
    ch->doppler_scale = doppler;
    ch->pan3d = pan;
    // A channel without 3D keeps its own pan; it is only brought up to date
    // when it has just lost its 3D values.
    if (!apply || (!spatial && !changed)) return;
    if (ch->frequency != -1) ch->ops.set_frequency(ch, ch->frequency);
    // An absolute volume ignores the master volume. Otherwise the two are multiplied: master 128
    // and volume 200 give 100.
    const int volume = (ch->flags & SND_CHANNEL_ABSOLUTE) ? ch->volume : st->master_volume * ch->volume / 255;
    ch->ops.set_volume(ch, volume);
    ch->ops.set_pan(ch, pan);
}

void snd_software_update_3d_all(void) {
    SND_STATE* st = snd_state;
    for (int i = 0; i < st->software_channels; i++) {
        SND_CHANNEL* ch = &st->channels[i];
        // The lock is taken anew for each channel, so the mixing thread waits for one channel's
        // update at most, not for the whole pass.
        snd_mixer_lock();
        if (!(ch->flags.load() & SND_CHANNEL_MUSIC)) snd_software_update_3d(ch, 1);
        snd_mixer_unlock();
    }
}

// ---- start, run, close -----------------------------------------------------------------------------------

int snd_software_init(void) {
    SND_STATE* st = snd_state;
    // Without software channels this succeeds with no mixer set, which turns the locking functions
    // into no-ops.
    if (st->software_channels <= 0) return 1;
    if (st->mixer_type == SND_MIXER_AUTODETECT) st->mixer_type = SND_MIXER_C;
    if (st->mixer_type == SND_MIXER_QUALITY_AUTODETECT) st->mixer_type = SND_MIXER_QUALITY_C;
    SND_MIXER* row = snd_mixer_row(st->mixer_type);
    if (!row || !row->mix) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return 0;
    }
    if (!row->init()) return 0;
    choose_sizes();
    // Four bytes for each accumulator and 256 to spare, which covers the up to 15 bytes lost in
    // rounding the start up. A stereo ring of 2048 frames takes 16640 bytes.
    const int bytes = st->buffer_length * row->channels * 4 + 256;
    row->buffer = SND_MEM_CALLOC(bytes);
    if (!row->buffer) {
        snd_error_set(SND_ERR_MEMORY);
        return 0;
    }
    row->buffer_aligned = reinterpret_cast<int32_t*>((reinterpret_cast<uintptr_t>(row->buffer) + 15) & ~uintptr_t(15));
    row->region = snd_crit_create();
    row->block_index = 0;
    // Set only once the region exists, because snd_mixer_lock takes a non-null mixer to have one.
    st->mixer = row;
    snd_list_init(&st->idle_channels);
    st->mixer_stop.store(0);

    st->dsp_clear = snd_dsp_create_active(snd_dsp_clear_callback, 0, nullptr);
    st->dsp_sfx = snd_dsp_create_active(snd_dsp_sfx_callback, 100, nullptr);
    // The unit is its own parameter, which can be filled in only after it has been created.
    if (st->dsp_sfx) st->dsp_sfx->param = st->dsp_sfx;
    st->dsp_music = snd_dsp_create_active(snd_dsp_music_callback, 200, nullptr);
    st->dsp_clip = snd_dsp_create_active(snd_dsp_clip_callback, 1000, nullptr);
    if (st->init_flags & SND_INIT_LEVEL_METERING)
        st->dsp_level = snd_dsp_create_active(snd_dsp_level_callback, 0, nullptr);
    if (!st->dsp_clear || !st->dsp_sfx || !st->dsp_music || !st->dsp_clip ||
        ((st->init_flags & SND_INIT_LEVEL_METERING) && !st->dsp_level)) {
        snd_error_set(SND_ERR_MEMORY);
        return 0;
    }
    return 1;
}

int snd_software_start(void) {
    SND_STATE* st = snd_state;
    // No wish for a thread is a success, not a failure; 0 is returned only when creating the
    // thread fails.
    if (!st->output || !st->output->mixer_thread_wanted || !st->primary_channel || !st->mixer) return 1;
    st->mixer_stop.store(0);
    s_mixer_thread = snd_thread_create("SoundLib Software mixer thread", mixer_thread, nullptr, 3, 0);
    return s_mixer_thread ? 1 : 0;
}

int snd_software_mix_block(void) {
    SND_STATE* st = snd_state;
    SND_MIXER* row = st->mixer;
    if (!row || st->block_length <= 0) return 0;
    snd_time_get(&st->cpu_meter.start);
    const int ran = snd_dsp_run(row->block_index * st->block_length, st->block_length);
    // The index moves on even when the chain did not run; otherwise the mixer thread's catch-up
    // loop would never reach the playing block. In a ring of two, 1 goes back to 0.
    row->block_index = (row->block_index + 1) % blocks_in_ring();
    st->cpu_usage.store(snd_cpu_meter(&st->cpu_meter, 90.0f));
    return ran;
}

void snd_software_close(void) {
    SND_STATE* st = snd_state;
    // The order matters: the flag ends the thread's loops, the join makes sure no block is being
    // mixed, and only then do the units, the region and the ring go.
    st->mixer_stop.store(1);
    // The thread notices the stop within one sleep; it is joined, never killed.
    if (s_mixer_thread) {
        snd_thread_terminate(s_mixer_thread);
        s_mixer_thread = nullptr;
    }
    st->mixer_finished.store(1);
    snd_dsp_free_all();
    SND_MIXER* row = st->mixer;
    if (row) {
        snd_list_init(&st->idle_channels);
        snd_crit_delete(row->region);
        row->region = nullptr;
        row->close();
        SND_MEM_FREE(row->buffer);
        row->buffer = nullptr;
        row->buffer_aligned = nullptr;
        st->mixer = nullptr;
    }
    // A zero makes the next initialisation choose a block length afresh for the output rate it
    // finds.
    st->block_length = 0;
}
