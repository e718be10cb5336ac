// Channels: handles with generations, allocation with priority stealing, the
// play calls and the per-channel setters.
#include "core/snd_channel.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "core/snd_sample.h"
#include "core/snd_software.h"
#include "core/snd_state.h"

namespace {

bool has_generation(int handle) { return (handle >> 12) != 0; }

bool is_primary_handle(int handle) { return (handle & 0xFFFF) == 0xFC18; }

bool is_software(const SND_CHANNEL* ch) { return ch->index >= 0 && ch->index < snd_state->software_channels; }

bool is_hardware_sample(const SND_SAMPLE* s) { return (s->mode & (SND_HW3D | SND_HW2D)) != 0; }

int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// A song's voice holds the channel: the song alone sets what it plays and
// how. The flag is set inside the mixer's region.
bool song_holds(const SND_CHANNEL* ch) { return (ch->flags.load() & SND_CHANNEL_MUSIC) != 0; }

int advance_generation(int generation) { return generation >= SND_GENERATION_MAX ? 1 : generation + 1; }

// The mixer's region held for a scope. The free search and the take it ends
// in run inside it, as does a song's search for a voice on the mixer's
// thread: neither can take a channel the other has just found idle. A call
// that names a channel resolves its handle and walks its chain inside it
// too, so that the channel cannot change hands (nor the chain be unlinked)
// between the check and the change; a pass over every channel holds it for
// each software channel in turn, and a query for its read. The song's side
// writes a voice's channel inside it as well. The primary channel is worked
// without it: its output's operations wait for the device's callback, which
// takes the region (as would a driver's hardware channels, which neither a
// song nor the mixer touches).
class MixerRegion {
public:
    explicit MixerRegion(bool held = true) : held_(held) {
        if (held_) snd_mixer_lock();
    }
    ~MixerRegion() {
        if (held_) snd_mixer_unlock();
    }
    MixerRegion(const MixerRegion&) = delete;
    MixerRegion& operator=(const MixerRegion&) = delete;

private:
    bool held_;
};

// The volume the volume operation receives: scaled by the master volume
// unless the channel's volume is absolute.
int applied_volume(const SND_CHANNEL* ch) {
    if (ch->flags & SND_CHANNEL_ABSOLUTE) return ch->volume;
    return snd_state->master_volume * ch->volume / 255;
}

// ---- one channel, no handle and no error clearing -----------------------------------------------

int set_frequency_one(SND_CHANNEL* ch, int hz) {
    if (hz == ch->frequency) return 1;
    ch->frequency = hz;
    return ch->ops.set_frequency(ch, hz);
}

int set_volume_one(SND_CHANNEL* ch, int volume, bool absolute) {
    ch->volume = clamp255(volume);
    if (absolute)
        ch->flags |= SND_CHANNEL_ABSOLUTE;
    else
        ch->flags &= ~SND_CHANNEL_ABSOLUTE;
    return ch->ops.set_volume(ch, applied_volume(ch));
}

int set_pan_one(SND_CHANNEL* ch, int pan, bool direct) {
    if (pan != -1) {
        pan = clamp255(pan);
        if (!direct) pan = static_cast<int>((pan - 128) * snd_state->pan_separation + 128.0f);
    }
    ch->pan = pan;
    return ch->ops.set_pan(ch, pan);
}

int set_paused_one(SND_CHANNEL* ch, int paused) {
    int r = ch->ops.set_paused(ch, paused);
    if (paused)
        ch->flags |= SND_CHANNEL_PAUSED;
    else
        ch->flags &= ~SND_CHANNEL_PAUSED;
    return r;
}

int set_3d_one(SND_CHANNEL* ch, const float* position, const float* velocity) {
    bool changed = false;
    for (int k = 0; k < 3; k++) {
        if (position && ch->position3d[k] != position[k]) {
            ch->position3d[k] = position[k];
            changed = true;
        }
        if (velocity && ch->velocity3d[k] != velocity[k]) {
            ch->velocity3d[k] = velocity[k];
            changed = true;
        }
    }
    return changed ? ch->ops.update_3d(ch) : 1;
}

// Stops a channel and the chain of sub-channels behind it; every handle
// handed out for them goes stale. The result of the last stop operation.
int stop_chain(SND_CHANNEL* ch) {
    int result = 1;
    while (ch) {
        ch->flags |= SND_CHANNEL_STOPPING;
        if (ch->index != SND_PRIMARY) {
            ch->handle = (ch->generation << 12) | ch->index;
            ch->generation = advance_generation(ch->generation);
            ch->handle_given.store(0);
        }
        result = ch->ops.stop(ch);
        ch->current_sample.store(nullptr);
        ch->priority.store(0);
        ch->is_subchannel = 0;
        ch->flags &= ~(SND_CHANNEL_STOPPING | SND_CHANNEL_SETTING_UP);
        ch = ch->next_subchannel.exchange(nullptr);
    }
    return result;
}

// ---- handle walks ---------------------------------------------------------------------------------

enum Chain {
    kAlone,        // only the channel named
    kChain,        // the channel and its sub-channels
    kChainIfNamed  // the sub-channels too when the handle is -3 or carries a generation
};

// Whether a call reaches the channels a song's voice holds.
enum Songs {
    kSparesSongs,  // refused with error 16 when named, passed by with -3
    kReachesSongs  // marks that only steer the free search, and the stop
};

// Runs `f` for each channel a handle names (every channel of the array for
// -3) inside the mixer's region; 0 when the handle does not resolve or any
// call fails.
template <class F>
int each_channel(int handle, Chain chain, Songs songs, F&& f) {
    if (!snd_call_begin(true)) return 0;
    SND_STATE* st = snd_state;
    if (handle == SND_ALL) {
        if (!st->channels) {
            snd_error_set(SND_ERR_UNINITIALIZED);
            return 0;
        }
        int ok = 1;
        for (int i = 0; i < st->total_channels + st->extra_channels; i++) {
            SND_CHANNEL* c = &st->channels[i];
            MixerRegion region(is_software(c));
            if (songs == kSparesSongs && song_holds(c)) continue;
            if (!f(c)) ok = 0;
        }
        return ok;
    }
    MixerRegion region(!is_primary_handle(handle));
    SND_CHANNEL* ch = snd_channel_from_handle(handle);
    if (!ch) return 0;
    // As a play on it is: the song's next note would undo the change, or
    // the change would stay on the song's voice.
    if (songs == kSparesSongs && song_holds(ch)) {
        snd_error_set(SND_ERR_CHANNEL_ALLOC);
        return 0;
    }
    const bool follow = chain == kChain || (chain == kChainIfNamed && has_generation(handle));
    int ok = 1;
    // A chain loses a member a song takes; should one ever be met, the walk
    // ends there.
    for (SND_CHANNEL* c = ch; c && (songs == kReachesSongs || c == ch || !song_holds(c));
         c = follow ? c->next_subchannel.load() : nullptr)
        if (!f(c)) ok = 0;
    return ok;
}

// Runs `read` on the one channel a handle names, inside the mixer's region
// (but for the primary channel); `fail` when it does not resolve (error 2
// or 14).
template <class T, class Read>
T query_channel(int handle, T fail, Read&& read) {
    if (!snd_call_begin(true)) return fail;
    MixerRegion region(!is_primary_handle(handle));
    SND_CHANNEL* ch = snd_channel_from_handle(handle);
    return ch ? read(ch) : fail;
}

// The sample's default with its random spread.
int vary(int value, int variation) {
    if (variation <= 0) return value;
    // Wide enough for any variation; the result is brought back into range.
    const long long v = value + static_cast<long long>(std::rand()) % (2LL * variation) - variation;
    return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

}  // namespace

// ---- handles -----------------------------------------------------------------------------------------

SND_CHANNEL* snd_channel_from_handle(int handle) {
    SND_STATE* st = snd_state;
    if (!st->channels) {
        snd_error_set(SND_ERR_UNINITIALIZED);
        return nullptr;
    }
    if (is_primary_handle(handle)) {
        if (!st->primary_channel) snd_error_set(SND_ERR_INVALID_PARAM);
        return st->primary_channel;
    }
    if (handle < 0) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return nullptr;
    }
    int index = handle & 0xFFF;
    if (index >= st->total_channels + st->extra_channels) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return nullptr;
    }
    SND_CHANNEL* ch = &st->channels[index];
    if (has_generation(handle) && ch->handle != handle) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return nullptr;
    }
    return ch;
}

// ---- allocation ---------------------------------------------------------------------------------------

namespace {

// Finds the channel a request names and attaches the sample to it: the part
// of an allocation that runs inside the mixer's region.
SND_CHANNEL* take_channel(int request, SND_CHANNEL_RANGE* range, SND_SAMPLE* sample, int priority, int excluded,
                          int unique, bool for_voice) {
    SND_STATE* st = snd_state;
    const bool hardware = sample && is_hardware_sample(sample);
    SND_CHANNEL* taken = nullptr;
    if (is_primary_handle(request)) {
        taken = st->primary_channel;
        if (!taken) {
            snd_error_set(SND_ERR_INVALID_PARAM);
            return nullptr;
        }
    } else if (request >= 0) {
        SND_CHANNEL* ch = &st->channels[request & 0xFFF];
        // A handle that went stale names a channel that now plays another
        // sound: it may not take it over.
        if (has_generation(request) && ch->handle != request) {
            snd_error_set(SND_ERR_INVALID_PARAM);
            return nullptr;
        }
        if (sample && is_software(ch) == hardware) {
            snd_error_set(SND_ERR_CHANNEL_ALLOC);
            return nullptr;
        }
        // A song's voice holds the channel: an effect played there would be
        // mixed as part of the song and cut by its next note. Only the song
        // starts its notes on it.
        if ((ch->flags & SND_CHANNEL_MUSIC) && !for_voice) {
            snd_error_set(SND_ERR_CHANNEL_ALLOC);
            return nullptr;
        }
        taken = ch;
    } else {
        if (unique && sample && (sample->mode & SND_RINGBUFFER)) {
            for (int i = range->first; i <= range->last; i++) {
                if (st->channels[i].current_sample.load() == sample) {
                    stop_chain(&st->channels[i]);
                    break;
                }
            }
        }
        const int count = range->last - range->first + 1;
        if (count <= 0) {
            snd_error_set(SND_ERR_CHANNEL_ALLOC);
            return nullptr;
        }
        int cursor = range->cursor;
        if (cursor < range->first || cursor > range->last) cursor = range->first;
        SND_CHANNEL* weakest = nullptr;
        int weakest_priority = 0;
        for (int k = 0; k < count && !taken; k++) {
            const int i = range->first + (cursor - range->first + k) % count;
            SND_CHANNEL* ch = &st->channels[i];
            if ((ch->flags & (SND_CHANNEL_RESERVED | SND_CHANNEL_STOPPING | SND_CHANNEL_MUSIC)) || i == excluded)
                continue;
            if (!ch->ops.is_playing(ch)) {
                taken = ch;
                break;
            }
            const int p = ch->priority.load();
            if (p >= 256) continue;
            if (!weakest || p < weakest_priority || (p == weakest_priority && ch->mean_volume < weakest->mean_volume)) {
                weakest = ch;
                weakest_priority = p;
            }
        }
        if (!taken) {
            if (!weakest || weakest_priority > priority) {
                snd_error_set(SND_ERR_CHANNEL_ALLOC);
                return nullptr;
            }
            taken = weakest;
        }
        range->cursor = taken->index + 1 > range->last ? range->first : taken->index + 1;
    }

    snd_channel_leave_chain(taken);
    // Not mixed until the play call has started it.
    taken->flags |= SND_CHANNEL_SETTING_UP;
    if (!taken->ops.attach(taken, sample)) {
        taken->flags &= ~SND_CHANNEL_SETTING_UP;
        snd_error_set(SND_ERR_CHANNEL_ALLOC);
        return nullptr;
    }
    return taken;
}

// Gives a channel just taken for `sample` the sample's defaults and puts it
// at the listener.
void set_up_channel(SND_CHANNEL* taken, SND_SAMPLE* sample, int priority) {
    taken->volume3d = 255;
    taken->doppler_scale = 1.0f;
    taken->priority.store(priority);
    taken->mode.store(sample->mode);
    taken->min_distance = sample->min_distance;
    taken->max_distance = sample->max_distance;
    taken->next_subchannel = nullptr;
    taken->is_subchannel = 0;
    taken->frequency = -1;

    int frequency = sample->default_frequency;
    if (sample->frequency_variation > 0) {
        frequency = vary(frequency, sample->frequency_variation);
        if (frequency < 101) frequency = 101;
    }
    int volume = sample->default_volume;
    if (sample->volume_variation > 0) volume = clamp255(vary(volume, sample->volume_variation));
    int pan = sample->default_pan;
    if (sample->pan_variation > 0 && pan != -1) pan = clamp255(vary(pan, sample->pan_variation));
    set_frequency_one(taken, frequency);
    set_volume_one(taken, volume, false);
    set_pan_one(taken, pan, false);

    // At the listener, standing still; the z nudge makes the call reach the
    // channel's 3D operation.
    const SND_LISTENER& listener = snd_listener.listeners[0];
    const float still[3] = {0, 0, 0};
    taken->position3d[2] = listener.position[2] + 1.0f;
    set_3d_one(taken, listener.position, still);
    if (is_software(taken)) snd_software_update_3d(taken, 1);
}

SND_CHANNEL* alloc_channel(int request, SND_CHANNEL_RANGE* range, SND_SAMPLE* sample, int priority, int excluded,
                           int unique, bool for_voice) {
    SND_STATE* st = snd_state;
    if ((request < -1 && !is_primary_handle(request)) || (request >= 0 && (request & 0xFFF) >= st->total_channels)) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return nullptr;
    }
    if (!snd_initialised() || !st->channels) {
        snd_error_set(SND_ERR_UNINITIALIZED);
        return nullptr;
    }
    SND_CHANNEL* taken;
    {
        MixerRegion region;
        taken = take_channel(request, range, sample, priority, excluded, unique, for_voice);
        if (!taken || !sample) return taken;
        // The set-up stays in the region: a song's voice is set up on the
        // mixer's thread, and the master volume and pan separation it reads
        // change inside the region.
        if (taken->index != SND_PRIMARY) {
            set_up_channel(taken, sample, priority);
            return taken;
        }
    }
    set_up_channel(taken, sample, priority);
    return taken;
}

}  // namespace

SND_CHANNEL* snd_channel_alloc(int request, SND_CHANNEL_RANGE* range, SND_SAMPLE* sample, int priority, int excluded,
                               int unique) {
    return alloc_channel(request, range, sample, priority, excluded, unique, false);
}

void snd_channel_retire_handle(SND_CHANNEL* ch) {
    ch->handle = (ch->generation << 12) | ch->index;
    ch->generation = advance_generation(ch->generation);
    ch->handle_given.store(0);
}

void snd_channel_retire_if_given(SND_CHANNEL* ch) {
    if (ch->handle_given.load()) snd_channel_retire_handle(ch);
}

void snd_channel_unlink_chain(SND_CHANNEL* head) {
    SND_CHANNEL* c = head;
    while (c) {
        SND_CHANNEL* next = c->next_subchannel.exchange(nullptr);
        c->is_subchannel.store(0);
        c = next;
    }
}

void snd_channel_leave_chain(SND_CHANNEL* ch) {
    SND_STATE* st = snd_state;
    if (ch->is_subchannel.load()) {
        for (int i = 0; i < st->total_channels + st->extra_channels; i++) {
            SND_CHANNEL* c = &st->channels[i];
            SND_CHANNEL* expected = ch;
            if (c->next_subchannel.compare_exchange_strong(expected, nullptr)) break;
        }
        ch->is_subchannel.store(0);
    }
    if (SND_CHANNEL* next = ch->next_subchannel.exchange(nullptr)) stop_chain(next);
}

// Notes of a song are not new owners: the song retired the channel's handles
// when it took the channel, and a note retires nothing, so a busy song does
// not run through the generations.
SND_CHANNEL* snd_channel_alloc_voice(int index, SND_SAMPLE* sample) {
    return alloc_channel(index, &snd_state->range_software, sample, 255, -1, 0, true);
}

// ---- play ------------------------------------------------------------------------------------------

int snd_sample_play_count(const SND_SAMPLE* sample) {
    if ((sample->mode & SND_MULTICHANNEL) && !(sample->mode & (SND_HW2D | SND_HW3D)))
        return sample->channels > 0 ? sample->channels : 1;
    return 1;
}

static SND_CHANNEL_HANDLE play_one(int request, const int* requests, int count, SND_SAMPLE* sample, SND_DSPUNIT* unit,
                                   int paused) {
    SND_STATE* st = snd_state;
    if (sample->max_playbacks >= 0) {
        int playing = 0;
        for (int i = 0; i < st->total_channels + st->extra_channels; i++)
            if (st->channels[i].current_sample.load() == sample) playing++;
        if (playing >= sample->max_playbacks) return -1;
    }
    SND_CHANNEL_RANGE* range = !is_hardware_sample(sample) ? &st->range_software
                               : (sample->mode & SND_HW3D) ? &st->range_hw3d
                                                           : &st->range_hw2d;
    SND_CHANNEL* head = snd_channel_alloc(request, range, sample, sample->default_priority, -1, 1);
    if (!head) return -1;

    // Further planes of a multichannel sample play on sub-channels, each kept
    // out of the search while the chain is built.
    if (count >= 2 && is_software(head)) {
        SND_CHANNEL* marked[16] = {};
        int nmarked = 0;
        auto mark = [&](SND_CHANNEL* c) {
            if (!(c->flags & SND_CHANNEL_RESERVED)) {
                c->flags |= SND_CHANNEL_RESERVED;
                marked[nmarked++] = c;
            }
        };
        mark(head);
        SND_CHANNEL* prev = head;
        bool ok = true;
        for (int k = 1; k < count; k++) {
            SND_CHANNEL* c = snd_channel_alloc(requests[k], range, sample, sample->default_priority, prev->index, 0);
            if (!c) {
                ok = false;
                break;
            }
            mark(c);
            prev->next_subchannel = c;
            c->is_subchannel = 1;
            prev = c;
        }
        for (int i = 0; i < nmarked; i++) marked[i]->flags &= ~SND_CHANNEL_RESERVED;
        if (!ok) {
            // No half-built chain is left holding the sample.
            stop_chain(head);
            return -1;
        }
    }

    for (SND_CHANNEL* c = head; c; c = c->next_subchannel) set_paused_one(c, 1);
    if (!head->ops.start(unit, head, sample)) {
        stop_chain(head);
        snd_error_set(SND_ERR_PLAY);
        return -1;
    }
    for (SND_CHANNEL* c = head; c; c = c->next_subchannel) {
        set_paused_one(c, paused ? 1 : 0);
        c->flags &= ~SND_CHANNEL_SETTING_UP;
    }

    if (head->index == SND_PRIMARY) return SND_PRIMARY;
    head->handle_given.store(1);
    if (request >= 0 && has_generation(request)) return request;
    const int handle = (head->generation << 12) | head->index;
    head->handle = handle;
    head->generation = advance_generation(head->generation);
    return handle;
}

SND_CHANNEL_HANDLE snd_play_sound_multi(const int* requests, int count, SND_SAMPLE* sample, SND_DSPUNIT* unit,
                                        int paused) {
    SND_STATE* st = snd_state;
    if (!snd_initialised() || !st->channels) {
        snd_error_set(SND_ERR_UNINITIALIZED);
        return -1;
    }
    if (!requests || !sample || count < 0 || count > 15) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return -1;
    }
    if (count == 0) count = 1;
    // A unit given must be one of the library's; it then mixes the channels
    // it is given like the sound-effect unit.
    if (unit) {
        if (!snd_dsp_in_list(unit)) {
            snd_error_set(SND_ERR_INVALID_PARAM);
            return -1;
        }
        snd_dsp_make_mixing_unit(unit);
    } else {
        unit = st->dsp_sfx;
    }
    if (requests[0] == SND_ALL) {
        SND_CHANNEL_HANDLE last = -1;
        for (int i = 0; i < st->total_channels + st->extra_channels; i++)
            last = play_one(i, requests, count, sample, unit, paused);
        return last;
    }
    return play_one(requests[0], requests, count, sample, unit, paused);
}

SND_CHANNEL_HANDLE SND_PlaySound(int channel, SND_SAMPLE* sample) {
    return SND_PlaySoundEx(channel, sample, nullptr, 0);
}

SND_CHANNEL_HANDLE SND_PlaySoundEx(int channel, SND_SAMPLE* sample, SND_DSPUNIT* dsp, int startpaused) {
    snd_error_clear_on_owner();
    int requests[16];
    requests[0] = channel;
    for (int i = 1; i < 16; i++) requests[i] = -1;
    const int count = sample ? snd_sample_play_count(sample) : 1;
    return snd_play_sound_multi(requests, count, sample, dsp, startpaused);
}

// ---- stop and the setters -------------------------------------------------------------------------

int SND_StopSound(int channel) {
    snd_error_clear_on_owner();
    SND_STATE* st = snd_state;
    // Stopping works on the channel array itself, so that closing a library
    // whose start failed half-way still stops everything.
    if (!st->channels) {
        snd_error_set(SND_ERR_UNINITIALIZED);
        return 0;
    }
    if (channel == SND_ALL) {
        int result = 1;
        for (int i = 0; i < st->total_channels + st->extra_channels; i++) {
            MixerRegion region(is_software(&st->channels[i]));
            result = stop_chain(&st->channels[i]);
        }
        return result;
    }
    MixerRegion region(!is_primary_handle(channel));
    SND_CHANNEL* ch = snd_channel_from_handle(channel);
    if (!ch) return 0;
    return stop_chain(ch);
}

int SND_IsPlaying(int channel) {
    return query_channel(channel, 0, [](SND_CHANNEL* ch) { return ch->ops.is_playing(ch); });
}

int SND_GetChannelsPlaying(void) {
    if (!snd_call_begin(true)) return 0;
    int playing = 0;
    for (int i = 0; i < snd_state->total_channels; i++)
        if (SND_IsPlaying(i)) playing++;
    return playing;
}

SND_SAMPLE* SND_GetCurrentSample(int channel) {
    return query_channel(channel, static_cast<SND_SAMPLE*>(nullptr),
                         [](SND_CHANNEL* ch) { return ch->current_sample.load(); });
}

int SND_SetVolume(int channel, int volume) {
    return each_channel(channel, kChainIfNamed, kSparesSongs,
                        [&](SND_CHANNEL* c) { return set_volume_one(c, volume, false); });
}

int SND_SetVolumeAbsolute(int channel, int volume) {
    return each_channel(channel, kChainIfNamed, kSparesSongs,
                        [&](SND_CHANNEL* c) { return set_volume_one(c, volume, true); });
}

int SND_SetPan(int channel, int pan) {
    return each_channel(channel, kChainIfNamed, kSparesSongs,
                        [&](SND_CHANNEL* c) { return set_pan_one(c, pan, false); });
}

int SND_SetPanDirect(int channel, int pan) {
    return each_channel(channel, kChainIfNamed, kSparesSongs,
                        [&](SND_CHANNEL* c) { return set_pan_one(c, pan, true); });
}

int SND_SetFrequency(int channel, int frequency) {
    return each_channel(channel, kChain, kSparesSongs, [&](SND_CHANNEL* c) { return set_frequency_one(c, frequency); });
}

int SND_GetFrequency(int channel) {
    return query_channel(channel, 0, [](SND_CHANNEL* ch) { return ch->frequency; });
}

int SND_SetPaused(int channel, int paused) {
    return each_channel(channel, kChain, kSparesSongs, [&](SND_CHANNEL* c) { return set_paused_one(c, paused); });
}

static int flag_of(int channel, unsigned int flag) {
    return query_channel(channel, 0, [&](SND_CHANNEL* ch) { return (ch->flags & flag) ? 1 : 0; });
}

int SND_GetPaused(int channel) { return flag_of(channel, SND_CHANNEL_PAUSED); }

int SND_GetMute(int channel) { return flag_of(channel, SND_CHANNEL_MUTED); }

// The reserved mark and the driver flag only steer the free search (or
// nothing): a caller may put them on a song's channel too.
static int set_flag(int channel, unsigned int flag, int on) {
    return each_channel(channel, kChain, kReachesSongs, [&](SND_CHANNEL* c) {
        if (on)
            c->flags |= flag;
        else
            c->flags &= ~flag;
        return 1;
    });
}

int SND_SetReserved(int channel, int reserved) { return set_flag(channel, SND_CHANNEL_RESERVED, reserved); }

int SND_SetDriverFlag(int channel, int on) { return set_flag(channel, SND_CHANNEL_DRIVERFLAG, on); }

int SND_SetLoopMode(int channel, unsigned int loopmode) {
    return each_channel(channel, kChain, kSparesSongs, [&](SND_CHANNEL* c) {
        c->mode.store((c->mode.load() & ~7u) | (loopmode & 7u));
        return c->ops.set_loop_mode(c, loopmode & 7u);
    });
}

int SND_SetCurrentPosition(int channel, unsigned int frame) {
    return each_channel(channel, kChain, kSparesSongs, [&](SND_CHANNEL* c) {
        SND_SAMPLE* s = c->current_sample.load();
        if (!s || frame >= s->length) {
            snd_error_set(SND_ERR_INVALID_PARAM);
            return 0;
        }
        return c->ops.set_position(c, frame);
    });
}

unsigned int SND_GetCurrentPosition(int channel) {
    return query_channel(channel, 0u, [](SND_CHANNEL* ch) { return ch->ops.get_position(ch); });
}

int SND_GetCurrentLevels(int channel, float* left, float* right) {
    return query_channel(channel, 0, [&](SND_CHANNEL* ch) { return ch->ops.get_levels(ch, left, right); });
}

int SND_3D_SetAttributes(int channel, const float* position, const float* velocity) {
    // A place or speed that is not a finite number is refused; the channel
    // keeps its own.
    for (int k = 0; k < 3; k++)
        if ((position && !std::isfinite(position[k])) || (velocity && !std::isfinite(velocity[k]))) {
            snd_error_clear_on_owner();
            snd_error_set(SND_ERR_INVALID_PARAM);
            return 0;
        }
    return each_channel(channel, kChainIfNamed, kSparesSongs,
                        [&](SND_CHANNEL* c) { return set_3d_one(c, position, velocity); });
}

int SND_3D_SetMinMaxDistance(int channel, float mindistance, float maxdistance) {
    if (!(mindistance >= 0.0f && mindistance <= maxdistance)) {
        snd_error_clear_on_owner();
        snd_error_set(SND_ERR_INVALID_PARAM);
        return 0;
    }
    return each_channel(channel, kChainIfNamed, kSparesSongs, [&](SND_CHANNEL* c) {
        c->min_distance = mindistance;
        c->max_distance = maxdistance;
        return c->ops.update_3d(c);
    });
}

int SND_3D_GetMinMaxDistance(int channel, float* mindistance, float* maxdistance) {
    return query_channel(channel, 0, [&](SND_CHANNEL* ch) {
        if (mindistance) *mindistance = ch->min_distance;
        if (maxdistance) *maxdistance = ch->max_distance;
        return 1;
    });
}

int SND_GetSubChannelCount(int channel) {
    return query_channel(channel, 0, [](SND_CHANNEL* ch) {
        int n = 0;
        for (; ch; ch = ch->next_subchannel) n++;
        return n;
    });
}

int SND_GetSubChannel(int channel, int index) {
    return query_channel(channel, -1, [&](SND_CHANNEL* ch) {
        if (index < 0) return -1;
        for (int k = 0; ch && k < index; k++) ch = ch->next_subchannel;
        return ch ? ch->index : -1;
    });
}

void snd_channel_set_master_volume(int volume, int (*song_sample)(SND_SAMPLE*)) {
    SND_STATE* st = snd_state;
    {
        // The mixer's thread scales a song's new voice by it (and puts the
        // absolute mark on at once).
        MixerRegion region;
        st->master_volume = clamp255(volume);
    }
    if (!st->channels) return;
    for (int i = 0; i < st->total_channels; i++) {
        SND_CHANNEL* ch = &st->channels[i];
        SND_SAMPLE* sample = ch->current_sample.load();
        // Asked before the region is taken: the mixer's thread takes it
        // inside the music's lock.
        if (!sample || song_sample(sample)) continue;
        MixerRegion region(is_software(ch));
        if (ch->current_sample.load() != sample || song_holds(ch) || (ch->flags & SND_CHANNEL_ABSOLUTE)) continue;
        set_volume_one(ch, ch->volume, false);
    }
}

// ---- environment effects: no driver here has them ----------------------------------------------------

// Effects change only channels that are stopped or paused.
static bool effect_allowed(SND_CHANNEL* c) { return !c->ops.is_playing(c) || (c->flags & SND_CHANNEL_PAUSED); }

int SND_EnableEffect(int channel, unsigned int type) {
    int id = -1;
    int ok = type <= 8 && each_channel(channel, kAlone, kSparesSongs, [&](SND_CHANNEL* c) {
                 int slot = effect_allowed(c) ? c->ops.enable_effect(c, type) : -1;
                 if (slot < 0) return 0;
                 id = (slot << 24) | static_cast<int>(type << 16) | (c->index & 0xFFFF);
                 return 1;
             });
    if (!ok) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return -1;
    }
    return id;
}

int SND_DisableEffects(int channel) {
    int result = -1;
    int ok = each_channel(channel, kAlone, kSparesSongs, [&](SND_CHANNEL* c) {
        if (!effect_allowed(c)) return 0;
        result = c->ops.disable_effects(c);
        return 1;
    });
    if (!ok) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return -1;
    }
    return result;
}

int SND_SetEffectParams(int effectid, unsigned int type, const float* params, int count) {
    if (!snd_call_begin(true, effectid >= 0 && ((static_cast<unsigned int>(effectid) >> 16) & 0xFF) == type)) return 0;
    MixerRegion region(!is_primary_handle(effectid & 0xFFFF));
    SND_CHANNEL* ch = snd_channel_from_handle(effectid & 0xFFFF);
    if (ch && song_holds(ch)) {
        snd_error_set(SND_ERR_CHANNEL_ALLOC);
        return 0;
    }
    return ch ? ch->ops.set_effect_params(ch, effectid, params, count) : 0;
}
