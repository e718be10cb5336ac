// The no-sound driver (every output type but 10) and the no-sound operations
// that every sample and channel receives before its own.
#include <cstring>

#include "core/snd_channel.h"
#include "core/snd_output.h"
#include "core/snd_sample.h"
#include "core/snd_software.h"
#include "core/snd_state.h"
#include "system/system_string.h"
#include "system/system_thread.h"

// ---- the no-sound operations ------------------------------------------------------------------------

static int ns_sample_allocate(SND_SAMPLE*) { return 1; }
static void ns_sample_free(SND_SAMPLE*) {}
// Reports success with null pointers and zero lengths, so a caller must test what it got and not
// just the result. snd_record_chunk does: a null pointer counts as 0 bytes there, and its copy
// loop ends without a write.
static int ns_sample_lock(SND_SAMPLE*, int, int, void** p1, void** p2, unsigned int* l1, unsigned int* l2) {
    if (p1) *p1 = nullptr;
    if (p2) *p2 = nullptr;
    if (l1) *l1 = 0;
    if (l2) *l2 = 0;
    return 1;
}
static int ns_sample_unlock(SND_SAMPLE*, void*, void*, unsigned int, unsigned int) { return 1; }

// Fills the whole table, so a driver with real sample memory has to replace the entries
// afterwards, as the device driver does for its primary buffer.
void snd_nosound_install_sample_ops(SND_SAMPLE* sample) {
    sample->ops.allocate = ns_sample_allocate;
    sample->ops.free = ns_sample_free;
    sample->ops.upload = nullptr;
    sample->ops.lock = ns_sample_lock;
    sample->ops.unlock = ns_sample_unlock;
}

// Shared by several entries of the channel table, and the 1 means different things there: for stop
// it is success, for is_playing it says the channel is busy. A channel left with this is_playing
// is therefore never found idle by take_channel's search and can only be taken by priority.
static int ns_ok(SND_CHANNEL*) { return 1; }
// The sample has to be recorded even without sound: play_one counts playbacks by comparing
// current_sample, and stop_chain clears it again.
static int ns_attach(SND_CHANNEL* ch, SND_SAMPLE* sample) {
    ch->current_sample.store(sample);
    return 1;
}
static int ns_start(SND_DSPUNIT*, SND_CHANNEL*, SND_SAMPLE*) { return 1; }
static int ns_int(SND_CHANNEL*, int) { return 1; }
static int ns_float(SND_CHANNEL*, float) { return 1; }
static int ns_uint(SND_CHANNEL*, unsigned int) { return 1; }
// The clock stands in for a play position (in 64 bits: ms x rate passes 32
// bits within a minute).
static unsigned int ns_get_position(SND_CHANNEL*) {
    // The widening comes before the multiplication: 100000 ms at 44100 Hz gives 4410000000, too
    // large for 32 bits, and the division brings it to frame 4410000. The channel is ignored, so
    // the value neither starts at 0 with a play nor stops at the sample's length.
    return static_cast<unsigned int>(static_cast<uint64_t>(snd_time_ms()) *
                                     static_cast<uint64_t>(snd_state->output_rate) / 1000u);
}
static int ns_levels(SND_CHANNEL*, float* l, float* r) {
    if (l) *l = 0.0f;
    if (r) *r = 0.0f;
    return 1;
}
static int ns_forward1(SND_CHANNEL*, float, float, float, int, int) { return 1; }
// SND_EnableEffect takes a negative slot as a refusal and returns -1 with the invalid-parameter
// error.
static int ns_enable_effect(SND_CHANNEL*, unsigned int) { return -1; }
static int ns_effect_params(SND_CHANNEL*, int, const float*, int) { return 1; }

// An output may replace just some of these: the device driver sets only start and stop, and its
// primary channel keeps the rest from here.
void snd_nosound_install_channel_ops(SND_CHANNEL* ch) {
    SND_CHANNEL_OPS& o = ch->ops;
    o.reset = ns_ok;
    o.release = ns_ok;
    o.attach = ns_attach;
    o.start = ns_start;
    o.stop = ns_ok;
    o.set_frequency = ns_int;
    o.set_frequency_float = ns_float;
    o.set_volume = ns_int;
    o.set_pan = ns_int;
    o.spare = ns_ok;
    o.set_paused = ns_int;
    o.set_position = ns_uint;
    o.get_position = ns_get_position;
    o.get_levels = ns_levels;
    o.is_playing = ns_ok;
    o.set_loop_mode = ns_uint;
    o.update_3d = ns_ok;
    o.forward1 = ns_forward1;
    o.forward2 = ns_ok;
    o.enable_effect = ns_enable_effect;
    o.disable_effects = ns_ok;
    o.set_effect_params = ns_effect_params;
    o.reserved = ns_ok;
}

// ---- the settings block both drivers keep ---------------------------------------------------------------

static unsigned char s_settings[SND_OUTPUT_SETTINGS_BYTES];

// Copies a fixed SND_OUTPUT_SETTINGS_BYTES without looking at the contents, so the caller's block
// must be at least that long. Both driver tables point here, so the block outlasts a change of
// driver.
int snd_output_set_settings(const void* settings) {
    if (!settings) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return 0;
    }
    std::memcpy(s_settings, settings, sizeof(s_settings));
    return 1;
}

// Before the first set call the block reads as zeros, being static storage.
int snd_output_get_settings(void* settings) {
    if (!settings) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return 0;
    }
    std::memcpy(settings, s_settings, sizeof(s_settings));
    return 1;
}

// ---- the no-sound driver ---------------------------------------------------------------------------------

static void ns_fill_name(void) {
    snd_strcpy_field(snd_state->driver_name, sizeof(snd_state->driver_name), "No Sound Driver");
    snd_state->driver_name_set = 1;
}
static void ns_fill_record_name(void) {
    snd_strcpy_field(snd_state->record_driver_name, sizeof(snd_state->record_driver_name), "No Sound Driver");
    snd_state->record_driver_name_set = 1;
}
// Writes through snd_state->output, which must already point at the driver. The thread wish is set
// both ways because the table is static and would keep the value of an earlier start.
static int ns_init(int) {
    ns_fill_name();
    snd_state->hw3d_channels = 0;
    snd_state->hw2d_channels = 0;
    // Output type 13 mixes in SND_Update: no thread.
    snd_state->output->mixer_thread_wanted = snd_state->output_type == SND_OUTPUT_MANUAL ? 0 : 1;
    return 1;
}
static void ns_close(void) {}
static void ns_install_channel_ops(SND_CHANNEL*) {}
static void ns_void(void) {}
static void* ns_handle(void) { return nullptr; }
// With output type 13 each SND_Update mixes exactly one block.
static void ns_update(void) {
    const SND_STATE* st = snd_state;
    // Other output types ask for the mixer thread in ns_init; mixing here as well would advance
    // their chain twice.
    if (st->output_type == SND_OUTPUT_MANUAL && st->software_channels > 0 && st->mixer) snd_software_mix_block();
}
static int ns_query(void) { return 1; }
// Also the table's record_init entry, so SND_Record_SetDriver fails with the same error as a
// start.
static int ns_record_fail(void) {
    snd_error_set(SND_ERR_RECORD);
    return 0;
}
static int ns_record_start(unsigned int, int) { return ns_record_fail(); }
static int ns_record_stop(void) { return 1; }
static int ns_record_position(void) { return -1; }
// Unlike the sample lock, this reports the full requested length beside a null pointer; the
// pointer decides whether there is anything to copy.
static int ns_record_lock(int, int length, void** p1, void** p2, unsigned int* l1, unsigned int* l2) {
    if (p1) *p1 = nullptr;
    if (p2) *p2 = nullptr;
    if (l1) *l1 = static_cast<unsigned int>(length);
    if (l2) *l2 = 0;
    return 1;
}
static int ns_record_unlock(void*, void*, unsigned int, unsigned int) { return 1; }

// The entries are matched to the fields by position. Several neighbours share a signature, so a
// swapped pair would still compile and call the wrong function.
static SND_OUTPUT s_nosound = {0,
                               0,
                               1,
                               ns_fill_name,
                               ns_init,
                               ns_close,
                               snd_nosound_install_sample_ops,
                               ns_install_channel_ops,
                               ns_void,
                               ns_handle,
                               ns_void,
                               ns_update,
                               ns_query,
                               snd_output_set_settings,
                               snd_output_get_settings,
                               ns_fill_record_name,
                               ns_record_fail,
                               ns_record_start,
                               ns_record_stop,
                               ns_record_position,
                               ns_record_lock,
                               ns_record_unlock};

SND_OUTPUT* snd_output_nosound(void) { return &s_nosound; }

// An unknown type falls to the no-sound driver, so the result is never null and current_output can
// call through it directly.
SND_OUTPUT* snd_output_for_type(int type) {
    return type == SND_OUTPUT_SOUNDMANAGER ? snd_output_device() : snd_output_nosound();
}
