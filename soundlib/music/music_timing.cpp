// The timing ring and the callbacks. Songs are mixed tick by tick into the
// music DSP unit's blocks; each block's order, row and time go into a ring
// with one entry per block of the output buffer, so that position queries
// answer for the block being heard, and callbacks are queued to run when
// the block that raised them is heard.
#include <new>

#include "core/snd_software.h"
#include "core/snd_state.h"
#include "music/music.h"
#include "music/music_core.h"

namespace music_core {

// Song times come from whole frame counts by one formula, so that a queued
// callback's heard time and the song time of the block it is due in compare
// equal instead of drifting apart by float sums.
float ms_of_frames(long long frames) {
    const int rate = snd_state->output_rate;
    return rate > 0 ? static_cast<float>(static_cast<double>(frames) * 1000.0 / rate) : 0.0f;
}

void free_callback(MUSIC_CALLBACK*& cb) {
    delete cb;
    cb = nullptr;
}

void reset_callback(MUSIC_CALLBACK* cb) {
    if (!cb) return;
    cb->read = cb->write = 0;
    for (int i = 0; i < 256; i++) {
        cb->time[i] = -1.0f;
        cb->parameter[i] = 0;
    }
}

MUSIC_CALLBACK* make_callback(MUSIC_CALLBACK*& slot, MUSIC_CALLBACKFN routine, int step) {
    if (!slot) {
        slot = new (std::nothrow) MUSIC_CALLBACK;
        if (!slot) {
            snd_error_set(SND_ERR_MEMORY);
            return nullptr;
        }
        reset_callback(slot);
    }
    slot->routine = routine;
    slot->step = step;
    return slot;
}

// With software mixing, queries answer for the block being heard: one entry
// per block of the output buffer (none when the caller asked for the block
// being mixed).
void size_timing_ring(MUSIC_MODULE* mod) {
    const SND_STATE* st = snd_state;
    if (st->software_channels > 0 && !(st->init_flags & SND_INIT_SPECTRUM_CURRENT)) {
        const int blocks = st->block_length > 0 ? st->buffer_length / st->block_length : 1;
        mod->timing.assign(static_cast<size_t>(blocks > 0 ? blocks : 1), MUSIC_TIMEINFO{0, 0, 0.0f});
    } else {
        mod->timing.clear();
    }
    mod->timing_index = 0;
}

// The entry of the block being heard: the oldest of the ring, which the next
// mixed block overwrites.
MUSIC_TIMEINFO heard_position(MUSIC_MODULE* mod) {
    MusicLock lock;
    if (!mod->timing.empty()) return mod->timing[static_cast<size_t>(mod->timing_index) % mod->timing.size()];
    return MUSIC_TIMEINFO{static_cast<uint8_t>(mod->order < 0 ? 0 : mod->order),
                          static_cast<uint8_t>(mod->row < 0 ? 0 : mod->row), mod->time};
}

}  // namespace music_core

using namespace music_core;

namespace {

// Runs the queued calls of one callback whose time has come.
void drain_callback(MUSIC_MODULE* mod, MUSIC_CALLBACK* cb) {
    if (!cb) return;
    while (cb->time[cb->read] >= 0.0f && cb->time[cb->read] <= mod->time) {
        const unsigned char p = cb->parameter[cb->read];
        cb->time[cb->read] = -1.0f;
        cb->read = (cb->read + 1) & 255;
        if (cb->routine) cb->routine(mod, p);
    }
}

int mix_channels_of(const SND_MIXER* row) { return row && row->channels == 2 ? 2 : 1; }

void record_heard_block(MUSIC_MODULE* mod, float start_ms) {
    if (mod->timing.empty()) return;
    const int n = static_cast<int>(mod->timing.size());
    MUSIC_TIMEINFO& e = mod->timing[static_cast<size_t>(mod->timing_index % n)];
    e.order = static_cast<uint8_t>(mod->order < 0 ? 0 : mod->order);
    e.row = static_cast<uint8_t>(mod->row < 0 ? 0 : mod->row);
    e.time = start_ms;
    mod->timing_index = (mod->timing_index + 1) % n;
}

void dsp_song(MUSIC_MODULE* mod, void* buffer, int frames) {
    SND_STATE* st = snd_state;
    if (!mod->playing) return;
    const float start_ms = mod->time;
    if (!mod->paused && mod->tick_routine && mod->master_speed > 0.0f) {
        drain_callback(mod, mod->row_callback);
        drain_callback(mod, mod->order_callback);
        drain_callback(mod, mod->zxx_callback);
        for (MUSIC_CALLBACK* cb : mod->inst_callback) drain_callback(mod, cb);
        const int width = mix_channels_of(st->mixer);
        int done = 0;
        while (done < frames) {
            if (mod->samples_left <= 0) {
                mod->tick_routine(mod);
                mod->samples_left = mod->samples_per_tick > 0 ? mod->samples_per_tick : 1;
                if (!mod->playing) break;
            }
            const int n = mod->samples_left < frames - done ? mod->samples_left : frames - done;
            snd_software_mix_list(&mod->unit.channels, static_cast<int32_t*>(buffer) + done * width, n);
            mod->samples_left -= n;
            done += n;
        }
        mod->mixed_frames += frames;
        mod->time = ms_of_frames(mod->mixed_frames);
    }
    // A paused song still fills its entries, so that what is heard catches up.
    record_heard_block(mod, start_ms);
}

}  // namespace

void music_fire_callback(MUSIC_MODULE* mod, int kind, int parameter) {
    MUSIC_CALLBACK* cb = kind == 0                             ? mod->row_callback
                         : kind == 1                           ? mod->order_callback
                         : kind == 2                           ? mod->zxx_callback
                         : (parameter >= 0 && parameter < 256) ? mod->inst_callback[parameter]
                                                               : nullptr;
    if (!cb || !cb->routine) return;
    // A step of 0 never fires (there is no multiple of it to reach).
    if (kind == 0 && (cb->step <= 0 || mod->row % cb->step != 0)) return;
    if (kind == 1 && (cb->step <= 0 || mod->order % cb->step != 0)) return;
    SND_STATE* st = snd_state;
    if (st->init_flags & SND_INIT_SPECTRUM_CURRENT) {
        cb->routine(mod, static_cast<unsigned char>(parameter));
        return;
    }
    // Queued to run when the block being mixed is heard.
    const float heard = ms_of_frames(mod->mixed_frames + st->buffer_length - st->block_length);
    cb->parameter[cb->write] = static_cast<unsigned char>(parameter);
    cb->time[cb->write] = heard;
    cb->write = (cb->write + 1) & 255;
}

void music_dsp_songs(void* buffer, int frames) {
    MusicLock lock;
    SND_LINK* songs = song_list();
    for (SND_LINK* l = songs->next; l != songs; l = l->next) dsp_song(song_of(l), buffer, frames);
}
