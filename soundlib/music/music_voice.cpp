// Voices: one per library channel in a fixed table, taken by a song's
// channel for its notes and released again; a voice's volume, pitch and pan
// go to its library channel, and a note start plays the voice's sample.
#include <cstddef>

#include "core/snd_channel.h"
#include "core/snd_sample.h"
#include "core/snd_software.h"
#include "core/snd_state.h"
#include "music/music.h"
#include "music/music_core.h"

namespace {

// One voice per library channel; a fixed table, so a channel's pointer to
// its voice never moves when the library starts with more channels.
constexpr int kMaxVoices = 4096;
MUSIC_VCHANNEL g_voices[kMaxVoices];

// A library channel taken for a song's voice: the music's (the free-channel
// search passes it by and plays that name it are refused) and excluded (no
// 3D volume, pan or Doppler from SND_Update, and no sound-effect list: the
// song mixes it from its own). The reserved mark stays the caller's: a
// SND_SetReserved on the channel outlives the song's hold.
constexpr unsigned int kMusicVoiceMarks = SND_CHANNEL_EXCLUDED | SND_CHANNEL_MUSIC;

}  // namespace

namespace music_core {

SND_CHANNEL* library_channel(int index) {
    SND_STATE* st = snd_state;
    if (!st->channels || index < 0 || index >= st->total_channels) return nullptr;
    return &st->channels[index];
}

void stop_voice_channel(MUSIC_VCHANNEL* v) {
    SND_CHANNEL* ch = library_channel(v->channel);
    if (ch && ch->current_sample.load()) ch->ops.stop(ch);
}

}  // namespace music_core

using namespace music_core;

void music_stop_song(MUSIC_MODULE* mod) {
    if (mod->stop_hook) mod->stop_hook(mod);
    mod->playing = 0;
    mod->finished = 1;
    music_stop_playlist(mod);
    for (MUSIC_CHANNEL& c : mod->channels) {
        if (c.voice) {
            MUSIC_VCHANNEL* v = c.voice;
            stop_voice_channel(v);
            music_release_voice(mod, v);
            c.voice = nullptr;
        }
    }
    // A sound that ended by itself leaves its channel on the song's list:
    // nothing may stay linked into a song that can be freed.
    SND_LINK* list = &mod->unit.channels;
    while (!snd_list_empty(list)) {
        SND_CHANNEL* ch =
            reinterpret_cast<SND_CHANNEL*>(reinterpret_cast<char*>(list->next) - offsetof(SND_CHANNEL, link));
        ch->ops.stop(ch);
        if (list->next == &ch->link) {
            snd_mixer_lock();
            snd_list_remove(&ch->link);
            snd_mixer_unlock();
        }
    }
}

MUSIC_VCHANNEL* music_get_voice(MUSIC_MODULE* mod, int channel) {
    SND_STATE* st = snd_state;
    if (!st->channels) return nullptr;
    const SND_CHANNEL_RANGE& r = st->range_software;
    // The same region as the free search of a play on the owner's thread:
    // a channel one side finds idle is marked or attached before the other
    // looks at it.
    snd_mixer_lock();
    MUSIC_VCHANNEL* taken = nullptr;
    for (int i = r.first; i <= r.last && i < st->total_channels && i < kMaxVoices; i++) {
        if (i < 0) continue;
        SND_CHANNEL* ch = &st->channels[i];
        MUSIC_VCHANNEL* v = &g_voices[i];
        constexpr unsigned int kBusy =
            SND_CHANNEL_RESERVED | SND_CHANNEL_MUSIC | SND_CHANNEL_SETTING_UP | SND_CHANNEL_STOPPING;
        if (v->in_use || ch->current_sample.load() || (ch->flags & kBusy)) continue;
        ch->flags |= kMusicVoiceMarks;
        // The channel is the song's now: a handle of an effect that ended
        // here may not reach its notes, nor may the chain of a multichannel
        // effect it was part of. The same song taking it again for its next
        // note is no new owner and retires nothing.
        snd_channel_leave_chain(ch);
        snd_channel_retire_if_given(ch);
        *v = MUSIC_VCHANNEL();
        v->in_use = 1;
        v->channel = i;
        v->owner = channel;
        taken = v;
        break;
    }
    snd_mixer_unlock();
    (void)mod;
    return taken;
}

void music_release_voice(MUSIC_MODULE*, MUSIC_VCHANNEL* voice) {
    if (!voice || !voice->in_use) return;
    SND_CHANNEL* ch = library_channel(voice->channel);
    if (ch) ch->flags &= ~kMusicVoiceMarks;
    voice->in_use = 0;
    voice->flags = 0;
    voice->owner = -1;
}

namespace {

// The mixer's region held for a scope.
struct MixerRegion {
    MixerRegion() { snd_mixer_lock(); }
    ~MixerRegion() { snd_mixer_unlock(); }
    MixerRegion(const MixerRegion&) = delete;
    MixerRegion& operator=(const MixerRegion&) = delete;
};

}  // namespace

// A voice's channel is changed inside the mixer's region, as the owner's
// calls that read or stop it work inside it: a stop or a query by the bare
// index, or a pass over every channel, sees a note wholly set up or not at
// all.
void music_voice_output(MUSIC_MODULE* mod, MUSIC_VCHANNEL* v, int volume, int hz) {
    SND_CHANNEL* ch = library_channel(v->channel);
    if (!ch) return;
    MixerRegion region;
    if (volume < 0) volume = 0;
    if (volume > 255) volume = 255;
    if (mod->min_volume > 0 && volume < mod->min_volume && SND_GetChannelsPlaying() > mod->max_channels)
        v->flags |= MUSIC_UPDATE_STOP;
    if (v->flags & MUSIC_UPDATE_STOP) {
        if (ch->current_sample.load()) ch->ops.stop(ch);
        v->flags = 0;
        return;
    }
    if ((v->flags & MUSIC_UPDATE_START) && v->sample && v->sample->data) {
        SND_SAMPLE* s = v->sample;
        if (ch->current_sample.load()) ch->ops.stop(ch);
        // A stop clears the exclusion: marked again before the channel is
        // set up, it never gets 3D values.
        ch->flags |= kMusicVoiceMarks;
        SND_CHANNEL* got = snd_channel_alloc_voice(v->channel, s);
        if (got) {
            got->flags |= kMusicVoiceMarks;
            got->start_position = v->start_offset;
            got->ops.set_paused(got, 1);
            // The start leaves an excluded channel's list as it is: the song
            // links its voice into its own list, the one its block mixes.
            snd_mixer_lock();
            snd_list_remove(&got->link);
            snd_list_add_tail(&mod->unit.channels, &got->link);
            snd_mixer_unlock();
            got->ops.start(&mod->unit, got, s);
            got->frequency = -1;
            v->flags |= MUSIC_UPDATE_FREQ | MUSIC_UPDATE_VOL | MUSIC_UPDATE_PAN;
            got->ops.set_paused(got, 0);
            got->flags &= ~(SND_CHANNEL_SETTING_UP | SND_CHANNEL_PAUSED);
        }
    }
    if (ch->current_sample.load()) {
        if ((v->flags & MUSIC_UPDATE_FREQ) && hz != ch->frequency) {
            ch->frequency = hz;
            ch->ops.set_frequency(ch, hz);
        }
        if (v->flags & MUSIC_UPDATE_VOL) {
            ch->volume = volume;
            ch->flags |= SND_CHANNEL_ABSOLUTE;
            ch->ops.set_volume(ch, volume);
        }
        if (v->flags & MUSIC_UPDATE_PAN) {
            int pan = static_cast<int>((v->pan - 128) * mod->pan_separation + 128.0f);
            pan = pan < 0 ? 0 : pan > 255 ? 255 : pan;
            ch->pan = pan;
            ch->ops.set_pan(ch, pan);
        }
    }
    v->flags = 0;
}
