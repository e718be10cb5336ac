// The tracker-music core: the song record and the records every format
// shares, the voices that drive library channels, and the hooks the rest of
// the library calls.
//
// Locking: one recursive lock (the music lock) is held by the music DSP unit
// across its whole walk of the song list and by every public call that stops,
// frees, jumps or starts a song, so a song is never freed under the mixer.
// Order: the DSP list lock, then the music lock, then the mixer's region.
#ifndef SND_MUSIC_H
#define SND_MUSIC_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/snd_music_hooks.h"
#include "core/snd_software.h"
#include "snd.h"
#include "system/snd_list.h"

// A module file in memory, read little-endian. Reads past the end give 0, so
// a truncated file loads as if padded with zeros and never reads outside it.
struct MusicImage {
    const unsigned char* data;
    size_t size;
    unsigned u8(size_t at) const { return at < size ? data[at] : 0; }
    int s8(size_t at) const { return static_cast<signed char>(u8(at)); }
    unsigned u16(size_t at) const { return u8(at) | (u8(at + 1) << 8); }
    uint32_t u32(size_t at) const { return u16(at) | (static_cast<uint32_t>(u16(at + 2)) << 16); }
    // n bytes from at, then a terminating zero: out holds n + 1.
    void text(size_t at, size_t n, char* out) const {
        for (size_t i = 0; i < n; i++) out[i] = static_cast<char>(u8(at + i));
        out[n] = 0;
    }
};

struct SND_SAMPLE;
struct SND_CHANNEL;

struct MUSIC_NOTE {
    uint8_t note;        // 0 none, 1-120 a note, higher: format keys (255 cut)
    uint8_t instrument;  // 1-based, 0 none
    uint8_t volume;      // volume column (format-specific)
    uint8_t effect;
    uint8_t parameter;
};

struct MUSIC_PATTERN {
    int rows = 64;
    std::vector<MUSIC_NOTE> notes;  // rows x channels
};

// One voice per library channel.
struct MUSIC_VCHANNEL {
    int channel = -1;  // library channel index, -1 when none
    int in_use = 0;
    int owner = -1;           // module channel
    unsigned char flags = 0;  // 1 frequency, 2 volume, 4 pan, 8 start, 32 stop
    int period = 0;
    int volume = 0;
    int pan = 128;
    int tremolo_offset = 0;
    int vibrato_offset = 0;
    int start_offset = 0;
    SND_SAMPLE* sample = nullptr;
};

enum {
    MUSIC_UPDATE_FREQ = 1,
    MUSIC_UPDATE_VOL = 2,
    MUSIC_UPDATE_PAN = 4,
    MUSIC_UPDATE_START = 8,
    MUSIC_UPDATE_STOP = 32
};

struct MUSIC_CHANNEL {
    MUSIC_VCHANNEL* voice = nullptr;  // the voice this channel started last
    int sample = -1;                  // current sample index
    int note = 0;
    int period = 0;  // channel period (base, without offsets)
    int last_effect = 0;
    int pan = 128;
    int volume = 0;
    int channel_volume = 64;
    int offset_memory = 0;
    int porta_target = 0, porta_speed = 0;
    int vib_pos = 0, vib_speed = 0, vib_depth = 0;
    int trem_pos = 0, trem_speed = 0, trem_depth = 0;
    int loop_row = 0, loop_count = 0;
    int waveform = 0;      // vibrato low nibble, tremolo high nibble
    int slide_memory = 0;  // shared volume-slide / portamento memories
    int porta_memory = 0;
    int arp_memory = 0;
    int retrig_memory = 0;
    int tremor_memory = 0, tremor_count = 0;
    int delayed = 0;           // note delay pending
    int vib_offset = 0;        // period offset of vibrato or arpeggio
    int trem_offset = 0;       // volume offset of tremolo (or tremor)
    int delay_instrument = 0;  // instrument byte of a delayed note
    int delay_volume = 0;      // volume byte of a delayed note
};

struct MUSIC_CALLBACK {
    MUSIC_CALLBACKFN routine = nullptr;
    int step = 1;
    unsigned char parameter[256];
    float time[256];
    int write = 0, read = 0;
};

struct MUSIC_TIMEINFO {
    uint8_t order, row;
    float time;
};

struct MUSIC_MODULE {
    SND_LINK link;
    int type = 0;
    char name[256] = {0};
    std::vector<MUSIC_PATTERN> patterns;
    std::vector<SND_SAMPLE*> samples;
    std::vector<unsigned char> owned;  // per sample: freed with the song
    std::vector<MUSIC_CHANNEL> channels;
    std::vector<int> orders;
    int samples_left = 0;
    int samples_per_tick = 0;
    int num_orders = 0, num_patterns = 0, num_instruments = 0, num_channels = 0;
    int default_speed = 6, default_tempo = 125;
    unsigned char default_pan[64] = {0};
    unsigned char default_volume[64] = {0};
    int default_global_volume = 64;
    unsigned int flags = 0;
    int master_volume = 256;
    float master_speed = 1.0f;
    float pan_separation = 1.0f;
    int restart_order = 0;
    int global_volume = 64;
    int playing = 0, paused = 0, finished = 0, looping = 1;
    int tick = 0, speed = 6, tempo = 125, row = 0, order = 0;
    int pattern_delay = 0;
    int next_row = 0, next_order = 0;
    int jumped = 0;
    float time = 0;              // milliseconds played (from mixed_frames)
    long long mixed_frames = 0;  // output frames played since the start
    // What each block of the output buffer holds (order, row, time), so that
    // queries report the block being heard, not the one being mixed.
    std::vector<MUSIC_TIMEINFO> timing;
    int timing_index = 0;  // the entry the next mixed block writes
    int max_channels = 0, min_volume = 0;
    void (*tick_routine)(MUSIC_MODULE*) = nullptr;
    MUSIC_CALLBACK* zxx_callback = nullptr;
    MUSIC_CALLBACK* row_callback = nullptr;
    MUSIC_CALLBACK* order_callback = nullptr;
    MUSIC_CALLBACK* inst_callback[256] = {nullptr};
    int user_data = 0;
    // Set by the loader thread for a non-blocking load, read by the caller.
    std::atomic<int> ready{0}, failed{0};
    // A non-blocking load: the request node and what the loader thread needs.
    SND_LINK request;
    char file_name[256] = {0};
    std::vector<unsigned char> source;  // a copy of a memory image
    int load_offset = 0, load_length = 0;
    unsigned int load_mode = 0;
    std::vector<int> sample_list;  // sample indexes to load, empty for all
    bool has_sample_list = false;
    std::atomic<MUSIC_CALLBACKFN> load_callback{nullptr};  // told (song, 0) when the load ends
    // Sample banks: the library channel of the sound playing, and whether the
    // current order has started one.
    int playlist_channel = -1;
    int playlist_started = 0;
    SND_DSPUNIT unit{};  // holds the song's playing channels (never in the DSP list)
    // The format's own records (XM instruments and player state), freed
    // with the song.
    std::shared_ptr<void> format_data;
    // Format hooks: the play hook runs when a play starts (false fails it);
    // the stop hook runs first when the song stops (voices the format keeps
    // beside the channels' own).
    bool (*play_hook)(MUSIC_MODULE*) = nullptr;
    void (*stop_hook)(MUSIC_MODULE*) = nullptr;
    int format_version = 0;  // IT: the compatible-with version
};

// ---- shared by the format players -------------------------------------------------------------
int music_finetune_to_hz(int finetune);
void music_set_bpm(MUSIC_MODULE* mod, int tempo);
MUSIC_VCHANNEL* music_get_voice(MUSIC_MODULE* mod, int channel);
void music_release_voice(MUSIC_MODULE* mod, MUSIC_VCHANNEL* voice);
// kind 0 row, 1 order, 2 Zxx, 3 instrument.
void music_fire_callback(MUSIC_MODULE* mod, int kind, int parameter);
// Applies a voice's update flags to its library channel. `volume` is already
// on the library's 0-255 scale; `hz` the frequency.
void music_voice_output(MUSIC_MODULE* mod, MUSIC_VCHANNEL* voice, int volume, int hz);
// Entry n (clamped to 0-131) of the period table shared by MOD, S3M and XM.
int music_period(int n);
// Entry n (clamped to 0-143) of the IT period table (an octave below the above).
int music_it_period(int n);
// Vibrato and tremolo wave value (0-255) at a position of -32 to 31; waveform
// 0 sine, 1 ramp, 2 square, 3 random (the sine for tremolo).
int music_wave_value(int position, int waveform, bool tremolo);
extern const unsigned char music_sine_table[32];
// Stops every voice of the song: playing 0, finished 1 (music lock held).
void music_stop_song(MUSIC_MODULE* mod);
// Vibrato and tremolo of the Amiga-period players: the period offset and the
// volume offset (kept within 0-64) for the channel's current position, then
// the position advances. `scale` multiplies the vibrato depth (4 or 1).
int music_vibrato_offset(MUSIC_CHANNEL* ch, int scale);
int music_tremolo_offset(MUSIC_CHANNEL* ch, int volume);
// The volume a retrigger leaves by its type (1-5 down 1 to 16, 6 two thirds,
// 7 half, 9-13 up 1 to 16, 14 half as much again, 15 double; 0 and 8 none),
// not yet clamped.
int music_retrigger_volume(int type, int volume);
// The song's sample at an index, or null past the table.
SND_SAMPLE* music_sample_of(MUSIC_MODULE* mod, int index);
// The period (4 x Amiga) of a 1-based note for a sample's C-2 rate.
int music_note_period(int note, const SND_SAMPLE* sample);
// Starts the channel's sample on its voice (taking one when needed) at a frame.
void music_start_note(MUSIC_MODULE* mod, int channel, MUSIC_CHANNEL& ch, int offset);
// Moves the channel's period 4 x the portamento speed toward its target.
void music_porta_toward(MUSIC_CHANNEL& ch);
// Next row 0 of an order; past the order list: order 0 and finished.
void music_jump_to_order(MUSIC_MODULE* mod, int order);
// The current row's notes (one per channel), or null outside the song.
const MUSIC_NOTE* music_row_notes(MUSIC_MODULE* mod);
// Pattern loop: a count of 0 marks the row, others jump back that many times.
void music_pattern_loop(MUSIC_MODULE* mod, MUSIC_CHANNEL& ch, int count);

// The effects 0 to F that the MOD and XM players work out alike.
// A channel's row begins: a tremolo (7) that stops leaves the volume where
// it swung to.
void music_row_effect_begins(MUSIC_CHANNEL& ch, int effect);
// 4 and 7 (vibrato, tremolo): a nonzero nibble sets speed (x) or depth (y).
void music_wave_parameters(int& speed, int& depth, int x, int y);
// A (and the slides of 5 and 6): up by the high nibble, else down by the
// low one, within 0..64.
void music_volume_slide(MUSIC_CHANNEL& ch, int parameter);
// D: row x * 10 + y (0 past 63) of the next order, unless a B on the same
// row chose the order.
void music_pattern_break(MUSIC_MODULE* mod, int parameter, bool jumped);
// F: speed below 32, else tempo.
void music_speed_or_tempo(MUSIC_MODULE* mod, int parameter);
// The row's E commands that both treat alike: E4 and E7 (vibrato and
// tremolo waveform), E6 (pattern loop), E8 (pan), EE (pattern delay). False
// for the others, which each player works out itself.
bool music_row_extended(MUSIC_MODULE* mod, MUSIC_CHANNEL& ch, int x, int y);
// Sends a channel's period (with its vibrato offset), pan and the given
// library volume to its voice.
void music_amiga_output(MUSIC_MODULE* mod, MUSIC_CHANNEL& ch, int volume);
// One tick of the MOD and S3M players: rows with their callbacks on tick 0,
// effects on the others; with `speed_zero_finishes` speed 0 holds the song.
void music_amiga_tick(MUSIC_MODULE* mod, void (*row)(MUSIC_MODULE*), void (*effects)(MUSIC_MODULE*),
                      bool speed_zero_finishes);
// Takes a pending next order and row at tick 0 of a row (order and row
// callbacks); true when the song goes on.
void music_begin_row(MUSIC_MODULE* mod);
// Moves past the row just played: next row + 1 unless something jumped.
void music_end_row(MUSIC_MODULE* mod);

// Format loaders over a whole source image; false with error 10 when the data
// are not theirs, false with another error when they are but are broken.
bool music_load_mod(MUSIC_MODULE* mod, const unsigned char* data, size_t size);
bool music_load_s3m(MUSIC_MODULE* mod, const unsigned char* data, size_t size);
bool music_load_xm(MUSIC_MODULE* mod, const unsigned char* data, size_t size);
bool music_load_it(MUSIC_MODULE* mod, const unsigned char* data, size_t size);
// Sample banks (type 6): only the sounds whose indexes are in `list` when a
// list is given (`list_count` > 0).
bool music_load_bank(MUSIC_MODULE* mod, const unsigned char* data, size_t size, unsigned int mode, const int* list,
                     int list_count);
// Stops a sample-bank song's sound.
void music_stop_playlist(MUSIC_MODULE* mod);
// IT: the row the player unpacked last (64 notes), or null for other songs.
const MUSIC_NOTE* music_it_row(MUSIC_MODULE* mod);

// ---- hooks of the rest of the library ----------------------------------------------------------
void music_stop_all_songs(void);
// Recomputes every loaded song's samples per tick for a new output rate.
void music_update_tempo_all(void);
// Clears every song's reference to a sample that is being freed.
void music_forget_sample(SND_SAMPLE* sample);
// 1 when the sample belongs to a song (the master volume leaves it alone).
int music_owns_sample(SND_SAMPLE* sample);
// The non-blocking loader's hooks: 1 when `record` is a song waiting for its
// load, which is then run (or, when the loader stops, marked failed).
int music_run_load_request(void* record);
int music_abandon_load_request(void* record);
// The music DSP unit's work for one block: walks the song list under the
// music lock; for each song that is playing, not paused, has a tick routine
// and a master speed, fills the block tick by tick.
void music_dsp_songs(void* buffer, int frames);
// The hooks the core and the loader call (the library's start hands them in).
extern const SND_MUSIC_HOOKS music_hooks;

#endif
