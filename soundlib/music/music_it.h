// The IT song's own records, shared by its loader (music_it_load.cpp) and
// its player (music_it_play.cpp).
#ifndef SND_MUSIC_IT_H
#define SND_MUSIC_IT_H

#include <cstdint>
#include <vector>

#include "music/music.h"

namespace music_it {

constexpr int kChannels = 64;
constexpr int kEnvNodes = 25;
constexpr int kVoicePool = 256;
constexpr int kPeriodClock = 14317056;
constexpr uint8_t kOrderSkip = 254, kOrderEnd = 255;

// Song flags.
constexpr unsigned kInstrumentMode = 4, kLinear = 8, kOldEffects = 16, kSeparateG = 32;
// Envelope flags as kept (remapped from the file's).
constexpr int kEnvOn = 1, kEnvSustain = 2, kEnvLoop = 4, kEnvCarry = 8;
// Effects, 1-based letters.
enum {
    fxA = 1,
    fxB,
    fxC,
    fxD,
    fxE,
    fxF,
    fxG,
    fxH,
    fxI,
    fxJ,
    fxK,
    fxL,
    fxM,
    fxN,
    fxO,
    fxP,
    fxQ,
    fxR,
    fxS,
    fxT,
    fxU,
    fxV,
    fxW,
    fxX,
    fxY,
    fxZ
};

inline int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Bounded little-endian reads over the source image (0 past its end).
using Image = MusicImage;

struct ItEnvelope {
    int flags = 0;
    int nodes = 0;
    int loop_start = 0, loop_end = 0, sus_start = 0, sus_end = 0;
    int value[kEnvNodes] = {0};
    int tick[kEnvNodes] = {0};
};

struct ItInstrument {
    int nna = 0, dct = 0, dca = 0;
    int fadeout = 0;
    int pitch_pan_separation = 0, pitch_pan_centre = 60;
    int global_volume = 128;
    int default_pan = 128;
    int random_volume = 0, random_pan = 0;  // kept; notes play without variation
    int sample_count = 0;
    char name[27] = {0};
    uint8_t key_note[120] = {0};
    uint8_t key_sample[120] = {0};
    ItEnvelope env[3];  // volume, pan, pitch
};

// What a sample slot carries besides the library sample.
struct ItSampleInfo {
    int global_volume = 64;
    int default_pan = 0;
    int c5 = 8363;
    unsigned sus_start = 0, sus_end = 0;
    int vib_speed = 0, vib_depth = 0, vib_rate = 0, vib_wave = 0;
};

struct EnvState {
    int tick = 0, node = 0;
    int value = 0;  // 16.16
    int current = 0;
    int step = 0;  // 16.16
    bool stopped = false;
};

struct ItVoice {
    bool used = false;
    MUSIC_VCHANNEL* v = nullptr;  // null: a silent placeholder
    int next = -1;                // next background voice of the channel
    int instrument = -1, sample = -1, note = 0;
    bool background = false;
    int nna = 0;
    bool vol_env_on = false;
    int period = 0, period_offset = 0, autovib_offset = 0;
    int note_volume = 0;
    int pan = 32;
    bool surround = false;
    int sample_gv = 64;
    bool key_off = false, fading = false;
    int fade = 1024;
    EnvState env[3];
    int autovib_pos = 0, autovib_sweep = 0;
    int start_offset = 0;
    bool start = false, stop = false;
    int sent_volume = -1, sent_pan = -1, sent_hz = -1;
};

struct ItChannel {
    int current = -1;     // foreground voice (pool index)
    int background = -1;  // first background voice
    int note = 0, instrument = -1, sample = -1, target_note = 0;
    int porta_target = 0;
    bool arrived = false;
    int note_volume = 0, channel_volume = 64, pan = 32;
    int trem_offset = 0, pan_offset = 0;
    int offset_memory = 0, offset_high = 0;
    int ef_memory = 0, g_memory = 0, d_memory = 0, n_memory = 0, s_memory = 0;
    int q_memory = 0, i_memory = 0, j_memory = 0;
    int vib_speed = 0, vib_depth = 0, vib_kind = fxH;
    int trem_speed = 0, trem_depth = 0, panb_speed = 0, panb_depth = 0;
    int vib_pos = 0, trem_pos = 0, panb_pos = 0, tremor_count = 0, retrig_count = 0;
    int vib_wave = 0, trem_wave = 0, panb_wave = 0;
    int loop_row = 0, loop_count = 0;
    int last_effect = 0;
    int volcol_memory = 0;
    int act_tick = 0;  // the tick this row's entry is acted on
    bool note_started = false;
    bool muted = false;
};

struct ItSong {
    std::vector<ItInstrument> instruments;
    std::vector<ItSampleInfo> samples;
    std::vector<std::vector<uint8_t>> packed;  // per pattern, as read
    // Unpacking state.
    int pattern = -1;
    size_t read = 0;
    uint8_t last_note[kChannels], last_instrument[kChannels], last_volume[kChannels];
    uint8_t last_effect[kChannels], last_parameter[kChannels], last_mask[kChannels];
    MUSIC_NOTE row[kChannels];
    // Playing state.
    ItChannel channels[kChannels];
    ItVoice voices[kVoicePool];
    int fine_delay = 0;
    int w_memory = 0;
    int jump_order = -1, break_row = -1;
    unsigned random = 0x2345678u;
};

inline ItSong& song_of(MUSIC_MODULE* m) { return *static_cast<ItSong*>(m->format_data.get()); }

// Starts a pattern's unpacking afresh (the unpacking memories cleared).
void reset_unpacking(ItSong& s, int pattern);
// The player's hooks, which the loader hands to the song.
void it_tick(MUSIC_MODULE* m);
bool it_start(MUSIC_MODULE* m);
void release_all(MUSIC_MODULE* m);

}  // namespace music_it

#endif
