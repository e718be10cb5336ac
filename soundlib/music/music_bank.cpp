// Sample banks as songs: every sound of the bank becomes one order of a
// playlist that plays them one after the other, each once, on a library
// channel of the song's own.
#include <cstring>

#include "codec/format_sbk.h"
#include "core/snd_sample.h"
#include "core/snd_state.h"
#include "music/music.h"
#include "system/system_file.h"

namespace {

bool listed(const int* list, int count, int index) {
    if (!list || count <= 0) return true;
    for (int i = 0; i < count; i++)
        if (list[i] == index) return true;
    return false;
}

// The further fields of long headers: minimum and maximum 3D distance (two
// f32), then the frequency, volume and pan variations (three u16).
void apply_long_header(SND_SAMPLE* s, const SND_SBK_SAMPLEHEADER& h) {
    float distances[2];
    std::memcpy(distances, h.extra, sizeof(distances));
    if (distances[0] > 0.0f && distances[0] <= distances[1])
        SND_Sample_SetMinMaxDistance(s, distances[0], distances[1]);
    const int variation[3] = {snd_get_u16le(h.extra + 8), snd_get_u16le(h.extra + 10), snd_get_u16le(h.extra + 12)};
    SND_Sample_SetDefaults(s, -1, -1, -1, -1, variation[0], variation[1], variation[2]);
}

void stop_playlist_channel(MUSIC_MODULE* m) {
    if (m->playlist_channel >= 0) SND_StopSound(m->playlist_channel);
    m->playlist_channel = -1;
}

// One tick: when the sound of the current order has ended, the next order's
// sound starts; past the last order the song is finished (and stopped when it
// does not loop).
void playlist_tick(MUSIC_MODULE* m) {
    if (m->tick == 0) {
        stop_playlist_channel(m);
        m->playlist_started = 0;
        m->tick = 1;
    }
    if (m->finished) return;
    if (m->playlist_channel >= 0 && SND_IsPlaying(m->playlist_channel)) return;
    // A sound left out of the load (or one that found no channel) counts as
    // played, so that the list moves on instead of waiting on it for ever.
    if (m->playlist_started) {
        m->order++;
        if (m->order >= m->num_orders) {
            if (!m->looping) {
                stop_playlist_channel(m);
                music_stop_song(m);
            }
            m->order = m->restart_order;
            m->finished = 1;
            return;
        }
    }
    m->playlist_started = 1;
    m->playlist_channel = -1;
    SND_SAMPLE* s = music_sample_of(m, m->order);
    if (!s) return;
    const int channel = SND_PlaySoundEx(SND_FREE, s, nullptr, 1);
    if (channel < 0) return;
    SND_SetLoopMode(channel, SND_LOOP_OFF);
    SND_SetPaused(channel, 0);
    m->playlist_channel = channel;
}

}  // namespace

void music_stop_playlist(MUSIC_MODULE* mod) {
    if (mod->type == 6) stop_playlist_channel(mod);
}

bool music_load_bank(MUSIC_MODULE* mod, const unsigned char* data, size_t size, unsigned int mode, const int* list,
                     int list_count) {
    if (size < 16 || (std::memcmp(data, "SBK2", 4) != 0 && std::memcmp(data, "SBK3", 4) != 0)) return false;
    SND_FILE* file = snd_file_open(data, SND_FILE_MEMORY, static_cast<int>(size));
    if (!file) return false;
    unsigned int bankmode = mode;
    int rate = 0, data_bytes = 0, length_bytes = 0, block_bytes = 0, data_offset = 0;
    SND_SBK_BANK* bank = nullptr;
    if (!snd_sbk_open(file, &bankmode, &rate, &data_bytes, &length_bytes, &bank, &block_bytes, &data_offset, nullptr)) {
        // A broken bank ends the search with its own error.
        snd_file_close(file);
        return false;
    }
    mod->type = 6;
    mod->tick_routine = playlist_tick;
    std::strcpy(mod->name, "SoundLib Sample Bank");
    mod->channels.clear();
    mod->master_volume = 256;
    mod->default_global_volume = mod->global_volume = 255;
    mod->default_speed = mod->speed = 100;
    mod->default_tempo = mod->tempo = 125;
    mod->restart_order = 0;
    mod->num_orders = bank->count;
    mod->orders.resize(static_cast<size_t>(bank->count));
    for (int i = 0; i < bank->count; i++) mod->orders[static_cast<size_t>(i)] = i;
    mod->samples.assign(static_cast<size_t>(bank->count), nullptr);
    // Samples made so far are the song's from the start, so that a failure
    // half-way frees them with the song.
    mod->owned.assign(static_cast<size_t>(bank->count), 1);
    bool ok = true;
    for (int i = 0; i < bank->count && ok; i++) {
        if (!listed(list, list_count, i)) continue;
        int error = SND_ERR_NONE;
        SND_SAMPLE* s = snd_sbk_load_entry(bank, i, file, mode, &error);
        if (!s) {
            snd_error_set(error == SND_ERR_NONE || error == SND_ERR_FILE_FORMAT ? SND_ERR_FILE_BAD : error);
            ok = false;
            break;
        }
        if (bank->version == SND_SBK_VERSION_LONG && !(bank->flags & SND_SBK_FILES))
            apply_long_header(s, bank->headers[i]);
        mod->samples[static_cast<size_t>(i)] = s;
    }
    snd_sbk_free(bank);
    snd_file_close(file);
    if (ok) snd_error_set(SND_ERR_NONE);
    return ok;
}
