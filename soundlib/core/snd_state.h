// The library's global record and its error word.
#ifndef SND_STATE_H
#define SND_STATE_H

#include <atomic>

#include "core/snd_channel.h"
#include "snd.h"
#include "system/snd_list.h"
#include "system/system_error.h"
#include "system/system_memory.h"
#include "system/system_thread.h"

struct SND_OUTPUT;
struct SND_MIXER;

// What the recording driver writes into (owned by the output drivers).
struct SND_RECORD_STATE {
    unsigned char recording;
    int write_position;  // frames
    unsigned char loop;
    SND_SAMPLE* sample;
};

struct SND_STATE {
    SND_OUTPUT* output = nullptr;  // the selected driver table
    int output_type = -1;          // -1 means 10, the audio device driver
    unsigned int init_flags = 0;
    unsigned char long_buffer = 0;        // default buffer 100 ms instead of 50
    unsigned char driver_enumerated = 0;  // the driver's name has been fetched
    int master_volume = 255;
    float pan_separation = 1.0f;
    std::atomic<unsigned char> initialised{0};
    std::atomic<float> cpu_usage{0};  // mixer share, percent (written by the mixing thread)
    SND_MIXER* mixer = nullptr;
    int mixer_type = 4;
    int output_rate = 44100;
    int buffer_ms = -1;     // -1: choose a default
    int buffer_length = 0;  // frames
    float block_ms = 0;
    int block_length = 0;  // frames; 0: choose
    int requested_buffer_ms = 0;
    SND_DSPUNIT* dsp_clear = nullptr;
    SND_DSPUNIT* dsp_sfx = nullptr;
    SND_DSPUNIT* dsp_music = nullptr;
    SND_DSPUNIT* dsp_clip = nullptr;
    SND_DSPUNIT* dsp_level = nullptr;
    SND_DSPUNIT* dsp_fft = nullptr;
    std::atomic<unsigned char> mixer_stop{0};
    std::atomic<unsigned char> mixer_busy{0};  // a block is being mixed
    std::atomic<unsigned char> mixer_finished{1};
    SND_THREAD* mixer_thread = nullptr;
    SND_CPUMETER cpu_meter = {};
    SND_LINK idle_channels;
    int driver_name_set = 0;
    char driver_name[80] = {0};
    SND_CHANNEL* channels = nullptr;
    SND_CHANNEL* primary_channel = nullptr;
    SND_CHANNEL_RANGE range_hw3d = {}, range_hw2d = {}, range_software = {};
    int total_channels = 0;
    int software_channels = 0;
    int hw3d_channels = 0, hw2d_channels = 0;
    int min_hw_channels = 0, max_hw_channels = 9999;
    int extra_channels = 0;
    SND_SAMPLE** samples = nullptr;        // the sample table
    SND_SAMPLE* primary_buffer = nullptr;  // "SND Primary MixBuffer"
    int sample_table_size = 0;
    int record_driver_name_set = 0;
    char record_driver_name[80] = {0};
    int record_driver = -1;
    SND_RECORD_STATE record = {};
    // Non-blocking loader.
    SND_LINK nonblocking_requests;
    SND_CRITICAL* nonblocking_lock = nullptr;
    SND_THREAD* nonblocking_thread = nullptr;
    std::atomic<unsigned char> nonblocking_quit{0};
    // Streams.
    SND_LINK streams;
    SND_THREAD* streamer_thread = nullptr;
    std::atomic<SND_THREAD_ID> streamer_thread_id{};
    std::atomic<unsigned char> streamer_quit{0};  // 0 run, 1 asked to stop, 2 stopped
    SND_CRITICAL* stream_update_lock = nullptr;
    SND_CRITICAL* stream_list_lock = nullptr;
    std::atomic<float> stream_block_ms{0};  // retuned by the streamer without software mixing
    std::atomic<int> stream_block_length{0};
    std::atomic<float> stream_cpu_usage{0};
    unsigned char stream_advance_request = 0;
    // SND_Update's clock for advancing streams.
    unsigned int last_update_ms = 0;
    unsigned char update_clock_started = 0;
    SND_LINK songs;
    SND_LINK dsp_units;                           // all DSP units by priority
    SND_MEMPOOL& memory_pool = snd_default_pool;  // the default pool (the memory system's)
};

extern SND_STATE* snd_state;

inline bool snd_initialised() { return snd_state->initialised.load() != 0; }
// The start of an interface call that needs the library running (error 2)
// and a valid argument (error 14); false when the call must fail.
inline bool snd_call_begin(bool needs_init, bool argument_ok = true) {
    snd_error_clear_on_owner();
    if (needs_init && !snd_initialised()) {
        snd_error_set(SND_ERR_UNINITIALIZED);
        return false;
    }
    if (!argument_ok) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return false;
    }
    return true;
}

// The 3D listeners.
constexpr int SND_MAX_LISTENERS = 4;
struct SND_LISTENER {
    float position[3];
    float velocity[3];
    float right[3];
};
struct SND_LISTENER_STATE {
    int count = 1;
    float rolloff = 1.0f;
    float distance_factor = 1.0f;
    float doppler = 1.0f;
    SND_LISTENER listeners[SND_MAX_LISTENERS] = {{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}},
                                                 {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}},
                                                 {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}},
                                                 {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}};
};
extern SND_LISTENER_STATE snd_listener;

#endif
