// DSP units: the chain that clears, mixes, clips and analyses each block, and
// the calls that create, order, switch and free units.
#include <new>

#include "core/snd_channel.h"
#include "core/snd_music_hooks.h"
#include "core/snd_sample.h"
#include "core/snd_software.h"
#include "core/snd_state.h"
#include "system/system_memory.h"
#include "system/system_thread.h"

// Keeps DSP units in one list sorted by priority and runs the active ones over a block of mix
// data, passing the buffer returned by one callback on to the next. The built-in callbacks clear
// the buffer, mix channels and songs into it, clip it into the 16-bit primary buffer and store
// channel peaks. A process-wide lock guards the list and is held for a whole run, so a unit can't
// be unlinked by another thread while its callback works. The mixer lock, where needed, is taken
// inside the list lock.
static const char kSndSource[] = "snd_dsp";

namespace {

// The DSP list lock lives as long as the process: units may be created
// before SND_Init, and the chain runs on other threads.
SND_CRITICAL* list_lock(void) {
    static SND_CRITICAL* region = snd_crit_create();
    return region;
}

// Holds the list lock for a scope, so the early returns in functions such as SND_DSP_Free and
// SND_DSP_SetPriority release it too.
struct ListGuard {
    ListGuard() { snd_dsp_lock(); }
    ~ListGuard() { snd_dsp_unlock(); }
};

SND_LINK* unit_list(void) {
    SND_LINK* head = &snd_state->dsp_units;
    // A null next means the head was never initialised; doing it here lets units be created before
    // anything else has set up the state.
    if (!head->next) snd_list_init(head);
    return head;
}

// Inserts before the first unit of higher priority: equal priorities keep
// their creation order.
void insert_by_priority(SND_DSPUNIT* unit) {
    SND_LINK* head = unit_list();
    SND_LINK* at = head->next;
    while (at != head && static_cast<SND_DSPUNIT*>(at->data)->priority <= unit->priority) at = at->next;
    // With priorities 100, 200 and 200 in the list, a new 150 lands before the first 200 and a new
    // 200 after the second. If no unit is higher, `at` is the head itself and the unit goes to the
    // tail.
    snd_list_insert_before(at, &unit->link);
}

// Compares link addresses without reading through `unit`, so a pointer to a unit already freed can
// be tested. The caller must hold the list lock.
bool in_list(SND_DSPUNIT* unit) {
    SND_LINK* head = &snd_state->dsp_units;
    if (!head->next || !unit) return false;
    for (SND_LINK* l = head->next; l != head; l = l->next)
        if (l == &unit->link) return true;
    return false;
}

SND_DSPUNIT* new_unit(SND_DSPCALLBACK callback, int priority, void* param) {
    void* mem = SND_MEM_CALLOC(static_cast<int>(sizeof(SND_DSPUNIT)));
    if (!mem) {
        snd_error_set(SND_ERR_MEMORY);
        return nullptr;
    }
    SND_DSPUNIT* unit = new (mem) SND_DSPUNIT();
    // The chain walks links and gets back to the unit through this pointer, so it must be set
    // before the insertion.
    unit->link.data = unit;
    snd_list_init(&unit->link);
    snd_list_init(&unit->channels);
    unit->callback = callback;
    unit->priority = priority < 0 ? 0 : priority;
    unit->param = param;
    // The lock is taken this late because the unit can't be reached by the chain until it is
    // inserted; by then its fields must be complete.
    ListGuard guard;
    insert_by_priority(unit);
    return unit;
}

// Moves every channel of `from` onto `to` (the idle list when null); under
// the mixer's region.
void move_channels(SND_DSPUNIT* from, SND_DSPUNIT* to) {
    SND_STATE* st = snd_state;
    snd_mixer_lock();
    // Ends when `from` is empty, so `to` must be a different unit: appending to the same list
    // would loop for ever. That is why SND_DSP_Free passes null when it frees dsp_sfx itself.
    while (!snd_list_empty(&from->channels)) {
        SND_LINK* l = from->channels.next;
        SND_CHANNEL* ch = static_cast<SND_CHANNEL*>(l->data);
        // A link belongs to one list at a time, so it leaves the old one before it is appended to
        // the new one.
        snd_list_remove(l);
        if (to)
            snd_list_add_tail(&to->channels, l);
        else if (st->idle_channels.next)
            snd_list_add_tail(&st->idle_channels, l);
        ch->dsp_unit = to;
    }
    snd_mixer_unlock();
}

// Forgets a built-in unit that is being freed.
void forget_builtin(SND_DSPUNIT* unit) {
    SND_STATE* st = snd_state;
    // The spectrum unit isn't listed, since snd_fft_free clears dsp_fft itself.
    SND_DSPUNIT** slots[] = {&st->dsp_clear, &st->dsp_sfx, &st->dsp_music, &st->dsp_clip, &st->dsp_level};
    for (SND_DSPUNIT** slot : slots)
        if (*slot == unit) *slot = nullptr;
}

// The caller holds the list lock and has already moved the channels away, as their links hang on
// the list head inside this unit. The destructor is called by hand because the unit was built with
// placement new in memory from SND_MEM_CALLOC.
void destroy_unit(SND_DSPUNIT* unit) {
    snd_list_remove(&unit->link);
    unit->~SND_DSPUNIT();
    SND_MEM_FREE(unit);
}

}  // namespace

void snd_dsp_lock(void) { snd_crit_enter(list_lock()); }
void snd_dsp_unlock(void) { snd_crit_leave(list_lock()); }

// ---- the chain ----------------------------------------------------------------------------------------

int snd_dsp_run(int offset, int frames) {
    SND_STATE* st = snd_state;
    SND_MIXER* row = st->mixer;
    // Returns 0 when there is no mix buffer or the primary channel isn't playing a sample; no unit
    // has run then.
    if (!row || !row->buffer_aligned) return 0;
    SND_CHANNEL* primary = st->primary_channel;
    if (!primary || !primary->current_sample.load()) return 0;
    ListGuard guard;
    st->mixer_busy.store(1);
    // The offset counts frames: 512 with two channels starts 1024 values into the buffer.
    void* buffer = row->buffer_aligned + static_cast<size_t>(offset) * row->channels;
    void* current = buffer;
    SND_LINK* head = unit_list();
    for (SND_LINK* l = head->next; l != head;) {
        // Read before the callback runs, so the walk doesn't depend on this unit's link
        // afterwards.
        SND_LINK* next = l->next;
        SND_DSPUNIT* unit = static_cast<SND_DSPUNIT*>(l->data);
        if (unit->active.load() && unit->callback) {
            void* result = unit->callback(buffer, current, frames, unit->param);
            // A callback that returns null leaves the previous result in place for the next unit.
            if (result) current = result;
        }
        l = next;
    }
    st->mixer_busy.store(0);
    return 1;
}

// Works on the original buffer and returns it, which also discards a different buffer that an
// earlier unit may have handed on.
void* snd_dsp_clear_callback(void* original, void*, int length, void*) {
    SND_MIXER* row = snd_state->mixer;
    if (row && row->clear) row->clear(original, length);
    return original;
}

void* snd_dsp_level_callback(void*, void* current, int length, void*) {
    SND_STATE* st = snd_state;
    if (!st->mixer || !st->channels) return current;
    const int block = st->mixer->block_index;
    snd_mixer_lock();
    for (int i = 0; i < st->software_channels; i++) {
        SND_CHANNEL* ch = &st->channels[i];
        if (!ch->level_buffer) continue;
        unsigned int left = 0, right = 0;
        snd_software_peaks(ch, length, &left, &right);
        // Left and right peaks are stored in pairs per block: block 3 fills elements 6 and 7.
        ch->level_buffer[2 * block] = left;
        ch->level_buffer[2 * block + 1] = right;
    }
    snd_mixer_unlock();
    return current;
}

// Expects its own unit as the parameter, as snd_dsp_make_mixing_unit sets it, because the channels
// to mix hang on that unit.
void* snd_dsp_sfx_callback(void*, void* current, int length, void* param) {
    SND_DSPUNIT* unit = static_cast<SND_DSPUNIT*>(param);
    if (unit) snd_software_mix_list(&unit->channels, current, length);
    return current;
}

void* snd_dsp_music_callback(void*, void* current, int length, void*) {
    if (snd_music_hooks) snd_music_hooks->dsp_songs(current, length);
    return current;
}

void* snd_dsp_clip_callback(void*, void* current, int length, void*) {
    SND_STATE* st = snd_state;
    SND_MIXER* row = st->mixer;
    SND_SAMPLE* out = st->primary_buffer;
    if (!row || !out || !out->ops.lock) return current;
    // The output holds 16-bit values, hence two bytes per channel. With stereo and blocks of 1024
    // frames, block 2 is locked at byte 1024 * 2 * 4 = 8192.
    const int frame_bytes = row->channels * 2;
    void *p1 = nullptr, *p2 = nullptr;
    unsigned int l1 = 0, l2 = 0;
    if (!out->ops.lock(out, st->block_length * row->block_index * frame_bytes, length * frame_bytes, &p1, &p2, &l1,
                       &l2))
        return current;
    // The no-sound output hands out no memory: nothing is written then.
    const int32_t* src = static_cast<const int32_t*>(current);
    int frames1 = p1 ? static_cast<int>(l1) / frame_bytes : 0;
    if (frames1 > length) frames1 = length;
    if (frames1 > 0) row->clip(static_cast<int16_t*>(p1), src, frames1);
    int frames2 = p2 ? static_cast<int>(l2) / frame_bytes : 0;
    if (frames2 > length - frames1) frames2 = length - frames1;
    // The lock may split the range in two, so the second part goes on in the mix where the first
    // stopped: after 300 stereo frames that is 600 values in.
    if (frames2 > 0) row->clip(static_cast<int16_t*>(p2), src + static_cast<size_t>(frames1) * row->channels, frames2);
    out->ops.unlock(out, p1, p2, l1, l2);
    return current;
}

SND_DSPUNIT* snd_dsp_create_active(SND_DSPCALLBACK callback, int priority, void* param) {
    SND_DSPUNIT* unit = new_unit(callback, priority, param);
    // The unit is already in the list here, but snd_dsp_run skips it until this store.
    if (unit) unit->active.store(1);
    return unit;
}

int snd_dsp_in_list(SND_DSPUNIT* unit) {
    ListGuard guard;
    return in_list(unit) ? 1 : 0;
}

void snd_dsp_make_mixing_unit(SND_DSPUNIT* unit) {
    // Callback and parameter change under the lock, so a running chain can't call the mixing
    // callback with the old parameter.
    ListGuard guard;
    unit->callback = snd_dsp_sfx_callback;
    unit->param = unit;
}

void snd_dsp_free_all(void) {
    SND_STATE* st = snd_state;
    // Must come before the loop, which would free the spectrum unit but not the ring and tables
    // that belong to it.
    snd_fft_free();
    ListGuard guard;
    SND_LINK* head = &st->dsp_units;
    if (head->next) {
        // destroy_unit unlinks the first unit, which is what moves this loop forward.
        while (head->next != head) {
            SND_DSPUNIT* unit = static_cast<SND_DSPUNIT*>(head->next->data);
            move_channels(unit, nullptr);
            destroy_unit(unit);
        }
    }
    st->dsp_clear = st->dsp_sfx = st->dsp_music = st->dsp_clip = st->dsp_level = nullptr;
}

// ---- the interface -------------------------------------------------------------------------------------

SND_DSPUNIT* SND_DSP_Create(SND_DSPCALLBACK callback, int priority, void* param) {
    snd_error_clear_on_owner();
    return new_unit(callback, priority, param);
}

void SND_DSP_Free(SND_DSPUNIT* unit) {
    snd_error_clear_on_owner();
    SND_STATE* st = snd_state;
    if (unit && unit == st->dsp_fft) {
        snd_fft_free();
        return;
    }
    ListGuard guard;
    if (!st->dsp_units.next) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return;
    }
    // A null or unknown unit is ignored here without an error, whereas SND_DSP_SetPriority reports
    // one.
    if (!in_list(unit)) return;
    // Its channels go on playing through the sound-effect unit.
    move_channels(unit, unit == st->dsp_sfx ? nullptr : st->dsp_sfx);
    forget_builtin(unit);
    destroy_unit(unit);
}

void SND_DSP_SetPriority(SND_DSPUNIT* unit, int priority) {
    snd_error_clear_on_owner();
    ListGuard guard;
    if (!in_list(unit)) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return;
    }
    // The unit is taken out and inserted again to keep the list sorted. Setting the priority it
    // already has still moves it behind the other units of that priority.
    snd_list_remove(&unit->link);
    unit->priority = priority < 0 ? 0 : priority;
    insert_by_priority(unit);
}

void SND_DSP_SetActive(SND_DSPUNIT* unit, int active) {
    snd_error_clear_on_owner();
    if (!unit) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return;
    }
    // Needs no list lock: the flag is atomic and snd_dsp_run reads it when it reaches the unit.
    unit->active.store(active ? 1 : 0);
}

int SND_DSP_GetActive(SND_DSPUNIT* unit) {
    snd_error_clear_on_owner();
    if (!unit) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return 0;
    }
    return unit->active.load();
}

static SND_DSPUNIT* builtin(SND_DSPUNIT* SND_STATE::*field) {
    if (!snd_call_begin(true)) return nullptr;
    return snd_state->*field;
}

SND_DSPUNIT* SND_DSP_GetClearUnit(void) { return builtin(&SND_STATE::dsp_clear); }
SND_DSPUNIT* SND_DSP_GetSFXUnit(void) { return builtin(&SND_STATE::dsp_sfx); }
SND_DSPUNIT* SND_DSP_GetMusicUnit(void) { return builtin(&SND_STATE::dsp_music); }
SND_DSPUNIT* SND_DSP_GetClipAndCopyUnit(void) { return builtin(&SND_STATE::dsp_clip); }

SND_DSPUNIT* SND_DSP_GetFFTUnit(void) {
    if (!snd_call_begin(true)) return nullptr;
    // Created at the first request; if that fails the field stays null and so does the result.
    if (!snd_state->dsp_fft) snd_fft_create();
    return snd_state->dsp_fft;
}

int SND_DSP_GetBufferLength(void) {
    snd_error_clear_on_owner();
    return snd_state->block_length;
}

int SND_DSP_GetBufferLengthTotal(void) {
    snd_error_clear_on_owner();
    return snd_state->buffer_length;
}

// Returns the library's own array of 512 values, rewritten with each analysed block and freed with
// the spectrum unit. Null until SND_DSP_GetFFTUnit has created that unit.
float* SND_DSP_GetSpectrum(void) {
    if (!snd_call_begin(true)) return nullptr;
    return const_cast<float*>(snd_fft_spectrum());
}
