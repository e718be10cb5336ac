// The calls that start, drive, query and stop the library: the one place
// that sees every part of it. The global record they fill is defined in
// core/snd_state.cpp.
#include <cstring>
#include <new>

#include "codec/format_codecs.h"
#include "core/snd_channel.h"
#include "core/snd_output.h"
#include "core/snd_sample.h"
#include "core/snd_software.h"
#include "core/snd_state.h"
#include "music/music.h"
#include "stream/snd_stream.h"
#include "system/system_file.h"
#include "system/system_memory.h"
#include "system/system_string.h"

// Settings go into the shared snd_state record, and SND_Init turns them into a running library: it
// opens the output, fits the channel counts to the limits, builds the channel table and starts the
// mixer and the streams. Setters that pass through before_init work while the library is stopped,
// whereas volume and pan separation can change while it runs. SND_Init begins with SND_Close,
// which tears down whatever an earlier run left behind. After that the caller drives the library
// with SND_Update, which refreshes 3D channels, advances the streams in manual mode and updates
// the output.
static const char kSndSource[] = "snd";

static constexpr float kVersion = 3.75f;

// ---- configuration ---------------------------------------------------------------------------

// The start of a setter that only works before SND_Init (error 1 after it,
// 14 for a bad argument).
static bool before_init(bool argument_ok = true) {
    snd_error_clear_on_owner();
    if (snd_initialised()) {
        snd_error_set(SND_ERR_BUSY);
        return false;
    }
    // The running test comes first, so a bad argument passed while the library runs gives error 1,
    // not 14.
    if (!argument_ok) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return false;
    }
    return true;
}

int SND_SetOutput(int outputtype) {
    SND_STATE* st = snd_state;
    if (!before_init()) return 0;
    // Choosing the current type again changes nothing, so the fetched driver name stays valid. A
    // new type drops that name.
    if (outputtype != st->output_type || !st->output) {
        st->output_type = outputtype;
        st->output = snd_output_for_type(outputtype == SND_OUTPUT_DEFAULT ? SND_OUTPUT_SOUNDMANAGER : outputtype);
        st->driver_enumerated = 0;
    }
    return 1;
}

int SND_SetMixer(int mixer) {
    if (!before_init(mixer == SND_MIXER_AUTODETECT || mixer == SND_MIXER_QUALITY_AUTODETECT ||
                     mixer == SND_MIXER_MONO || mixer == SND_MIXER_QUALITY_MONO))
        return 0;
    // Stored as given. SND_Init looks at it to choose between a mono and a stereo primary buffer.
    snd_state->mixer_type = mixer;
    return 1;
}

int SND_GetMixer(void) {
    snd_error_clear_on_owner();
    return snd_state->mixer_type;
}

int SND_SetBufferSize(int ms) {
    if (!before_init()) return 0;
    // Rounds down to a multiple of 25 with a floor of 25: 60 gives 50, while 10 or a negative
    // value gives 25. The result can't be -1, which SND_Init reads as "no size chosen".
    snd_state->buffer_ms = ms < 25 ? 25 : ms - ms % 25;
    return 1;
}

static int set_hardware_limit(int* field, int count) {
    if (!before_init(count >= 0)) return 0;
    *field = count;
    return 1;
}

int SND_SetMinHardwareChannels(int count) { return set_hardware_limit(&snd_state->min_hw_channels, count); }

int SND_SetMaxHardwareChannels(int count) { return set_hardware_limit(&snd_state->max_hw_channels, count); }

int SND_SetPanSeparation(float separation) {
    snd_error_clear_on_owner();
    // NaN is the one value that differs from itself. Both comparisons in the clamp below would be
    // false for it, so it would be stored unchanged.
    if (separation != separation) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return 0;
    }
    // The mixer's thread reads it when it sets up a song's voice.
    snd_mixer_lock();
    snd_state->pan_separation = separation < 0.0f ? 0.0f : separation > 1.0f ? 1.0f : separation;
    snd_mixer_unlock();
    return 1;
}

int SND_SetSFXMasterVolume(int volume) {
    snd_error_clear_on_owner();
    snd_channel_set_master_volume(volume, music_owns_sample);
    return 1;
}

int SND_GetSFXMasterVolume(void) {
    snd_error_clear_on_owner();
    return snd_state->master_volume;
}

int SND_GetOutputRate(void) {
    snd_error_clear_on_owner();
    return snd_state->output_rate;
}

float SND_GetCPUUsage(void) {
    if (!snd_call_begin(true)) return 0.0f;
    return snd_state->cpu_usage + snd_state->stream_cpu_usage;
}

float SND_GetVersion(void) { return kVersion; }

int SND_GetMaxChannels(void) {
    snd_error_clear_on_owner();
    // Counts software and hardware channels but not the primary channel or the extra records. It
    // is 0 after SND_Close.
    return snd_state->total_channels;
}

// ---- driver enumeration: one driver, the selected one, whose name is fetched once ----

static SND_OUTPUT* selected_output(void) {
    // Made on first need, so driver queries work before SND_SetOutput or SND_Init has run.
    // output_type itself keeps the default value -1.
    if (!snd_state->output) {
        int type = snd_state->output_type;
        snd_state->output = snd_output_for_type(type == SND_OUTPUT_DEFAULT ? SND_OUTPUT_SOUNDMANAGER : type);
    }
    return snd_state->output;
}

int SND_GetNumDrivers(void) {
    snd_error_clear_on_owner();
    return 1;
}

const char* SND_GetDriverName(int id) {
    snd_error_clear_on_owner();
    if (id != 0) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return nullptr;
    }
    if (!snd_state->driver_enumerated) {
        selected_output()->fill_driver_name();
        snd_state->driver_enumerated = 1;
    }
    return snd_state->driver_name;
}

// There is one driver, so a valid choice has nothing to store.
int SND_SetDriver(int id) { return before_init(id == 0) ? 1 : 0; }

int SND_GetDriver(void) {
    snd_error_clear_on_owner();
    return 0;
}

int SND_GetDriverCaps(int id, unsigned int* caps) {
    snd_error_clear_on_owner();
    if (id != 0 || !caps) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return 0;
    }
    // SND_Init clears each flag when no hardware channel of that kind is left after the limits, so
    // the answer can differ before and after it.
    SND_OUTPUT* out = selected_output();
    *caps = (out->hw3d_present ? SND_CAPS_HARDWARE_3D : 0u) | (out->hw2d_present ? SND_CAPS_HARDWARE_2D : 0u);
    return 1;
}

int SND_Record_GetNumDrivers(void) {
    snd_error_clear_on_owner();
    return 1;
}

const char* SND_Record_GetDriverName(int id) {
    snd_error_clear_on_owner();
    if (id != 0) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return nullptr;
    }
    if (!snd_state->record_driver_name_set) selected_output()->fill_record_driver_name();
    return snd_state->record_driver_name;
}

// ---- init, close, update ---------------------------------------------------------------------

static void init_channel(SND_CHANNEL* ch, int index, bool software) {
    SND_STATE* st = snd_state;
    // The record is raw zeroed memory from the allocator, so the constructor has to run on it
    // before its members are used.
    new (ch) SND_CHANNEL();
    snd_list_init(&ch->link);
    ch->link.data = ch;
    ch->index = index;
    // The no-sound operations go in first, so an entry that the second installer leaves alone
    // keeps its no-sound version.
    snd_nosound_install_channel_ops(ch);
    if (software)
        snd_software_install_channel_ops(ch);
    else
        st->output->install_channel_ops(ch);
    // In the handle layout of snd.h, generation 1 on index 5 gives 4096 + 5 = 4101, which can't be
    // confused with the bare index 5.
    ch->generation = 1;
    ch->handle = 0;
    ch->current_sample = nullptr;
    ch->next_subchannel = nullptr;
    ch->priority = 0;
    ch->frequency = 44100;
    ch->volume = 255;
    ch->volume3d = 255;
    ch->doppler_scale = 1.0f;
    ch->pan = 128;
    ch->flags = 0;
    ch->min_distance = 1.0f;
    ch->max_distance = 1000000.0f;
    // These calls need the operations installed above. They pass on the same volume, frequency and
    // pan as the fields, so the record and its backend start in agreement.
    ch->ops.reset(ch);
    ch->ops.stop(ch);
    ch->ops.set_volume(ch, 255);
    ch->ops.set_frequency(ch, 44100);
    ch->ops.set_pan(ch, 128);
}

int SND_Init(int mixrate, int maxsoftwarechannels, unsigned int flags) {
    SND_STATE* st = snd_state;
    SND_ERROR.store(0);
    // Checked before SND_Close, so a bad argument leaves a running library untouched.
    if (maxsoftwarechannels < 0 || maxsoftwarechannels > 1024 || mixrate < 4000 || mixrate > 65535) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return 0;
    }
    // Also frees what a failed SND_Init left allocated, since SND_Close tests the pointers
    // themselves and not just the running flag.
    SND_Close();
    st->initialised.store(0);
    // The memory system refuses a new source while the library runs.
    snd_memory_set_running_test(snd_initialised);
    snd_music_hooks = &music_hooks;
    snd_owner_thread.store(snd_thread_current());
    SND_ERROR.store(0);

    // Must match the 256 entries allocated for st->samples below, because SND_Close walks the
    // table by this count.
    st->sample_table_size = 256;
    st->software_channels = maxsoftwarechannels;
    st->output_rate = mixrate;
    st->init_flags = flags;
    st->extra_channels = 0;
    st->master_volume = 255;
    snd_nonblocking_init();
    snd_list_init(&st->dsp_units);

    // The library counts as stopped here, so the setter is accepted. It makes sure st->output
    // exists before the next line reads it.
    SND_SetOutput(st->output_type);
    SND_OUTPUT* out = st->output;
    out->hw3d_present = 1;
    out->hw2d_present = 1;
    st->long_buffer = 0;
    if (!out->init(mixrate)) return 0;

    if (out->hw3d_present && out->query() && st->output_type == 2) st->hw3d_channels--;
    // The maximum trims a count, then the minimum drops the whole kind if too few remain. With 32
    // channels, a maximum of 16 and a minimum of 20, 32 becomes 16, then 0, and the present flag
    // is cleared.
    if (st->hw3d_channels > st->max_hw_channels) st->hw3d_channels = st->max_hw_channels;
    if (st->hw2d_channels > st->max_hw_channels) st->hw2d_channels = st->max_hw_channels;
    if (st->hw3d_channels < st->min_hw_channels) st->hw3d_channels = 0;
    if (st->hw2d_channels < st->min_hw_channels) st->hw2d_channels = 0;
    if (st->hw3d_channels < 1) out->hw3d_present = 0;
    if (st->hw2d_channels < 1) out->hw2d_present = 0;

    if (st->buffer_ms == -1) st->buffer_ms = (st->output_type == 1 || st->long_buffer) ? 100 : 50;
    st->requested_buffer_ms = st->buffer_ms;
    // The working length is 50 whatever was asked for; the request lives on in
    // requested_buffer_ms. SND_SetBufferSize(110) ends as a request of 100 and a buffer_ms of 50.
    st->buffer_ms = 50;

    if (!snd_software_init()) return 0;

    st->total_channels = st->hw3d_channels + st->hw2d_channels + st->software_channels;
    st->samples = static_cast<SND_SAMPLE**>(SND_MEM_CALLOC(static_cast<int>(sizeof(SND_SAMPLE*)) * 256));
    if (!st->samples) {
        snd_error_set(SND_ERR_MEMORY);
        return 0;
    }
    int records = st->total_channels + st->extra_channels;
    // Asks for at least one record, so a setup without channels never requests zero bytes and null
    // still means failure.
    st->channels =
        static_cast<SND_CHANNEL*>(SND_MEM_CALLOC(static_cast<int>(sizeof(SND_CHANNEL)) * (records > 0 ? records : 1)));
    if (!st->channels) {
        snd_error_set(SND_ERR_MEMORY);
        return 0;
    }

    const int sw = st->software_channels;
    // Software channels come first, then hardware 3D, then hardware 2D. With 32, 8 and 4 of them
    // the ranges are 0-31, 32-39 and 40-43. An empty range ends one below its start, such as 0 to
    // -1.
    st->range_software = {0, sw - 1, 0};
    st->range_hw3d = {sw, sw + st->hw3d_channels - 1, sw};
    st->range_hw2d = {sw + st->hw3d_channels, sw + st->hw3d_channels + st->hw2d_channels - 1, sw + st->hw3d_channels};
    for (int i = 0; i < records; i++) init_channel(&st->channels[i], i, i < sw);

    // The primary channel plays the software mixer's output, so it exists just when there are
    // software channels. Later code tests primary_channel for this.
    if (sw > 0) {
        SND_CHANNEL* primary = static_cast<SND_CHANNEL*>(SND_MEM_CALLOC(static_cast<int>(sizeof(SND_CHANNEL))));
        if (!primary) {
            snd_error_set(SND_ERR_MEMORY);
            return 0;
        }
        new (primary) SND_CHANNEL();
        snd_list_init(&primary->link);
        primary->link.data = primary;
        primary->index = SND_PRIMARY;
        primary->generation = 1;
        snd_nosound_install_channel_ops(primary);
        // Takes the output's operations, not the software mixer's, because this channel carries
        // the finished mix to the device.
        out->install_channel_ops(primary);
        st->primary_channel = primary;
        primary->ops.reset(primary);
        primary->ops.stop(primary);
        primary->ops.set_volume(primary, 255);
        primary->volume = 255;
        primary->ops.set_frequency(primary, st->output_rate);
        primary->frequency = st->output_rate;
        primary->ops.set_pan(primary, -1);
        primary->pan = -1;
        primary->min_distance = 1.0f;
        primary->max_distance = 1000000.0f;

        bool mono = st->mixer_type == SND_MIXER_MONO || st->mixer_type == SND_MIXER_QUALITY_MONO;
        // Both values combine SND_HW2D, SND_RINGBUFFER, SND_16BITS and SND_LOOP_NORMAL; 0x84032
        // adds SND_MONO and 0x84052 adds SND_STEREO.
        unsigned int mode = mono ? 0x84032u : 0x84052u;
        if (flags & SND_INIT_OUTPUT_FX) mode |= SND_ENABLEFX;
        st->primary_buffer = SND_Sample_Alloc(SND_PRIMARY, st->buffer_length, mode, st->output_rate, 255, -1, 255);
        if (!st->primary_buffer) {
            st->initialised.store(0);
            return 0;
        }
        snd_sample_set_name(st->primary_buffer, "SND Primary MixBuffer");
        // Raised before the ring starts playing. From here the setters guarded by before_init
        // refuse with error 1.
        st->initialised.store(1);
        SND_PlaySound(SND_PRIMARY, st->primary_buffer);
        primary->flags |= SND_CHANNEL_RESERVED;
    } else {
        st->initialised.store(1);
    }

    mpeg_decoder_init_tables();
    snd_ogg_init();
    music_update_tempo_all();
    if (st->primary_channel) snd_software_start();
    snd_nonblocking_init();
    // Manual output has to advance its streams from SND_Update, so the flag is forced on even if
    // the caller left it out.
    if (st->output_type == SND_OUTPUT_MANUAL) st->init_flags |= SND_INIT_MANUAL_STREAMS;

    if (snd_stream_start()) {
        // With manual streams this also records the time, giving the caller's first own update a
        // base to measure from.
        SND_Update();
        return 1;
    }
    snd_error_set(SND_ERR_INIT);
    return 0;
}

void SND_Close(void) {
    SND_STATE* st = snd_state;
    SND_ERROR.store(0);
    // The buffer size is reset only after a real run. SND_Init calls this function too, and a size
    // set beforehand must survive that call.
    if (snd_initialised()) {
        st->driver_enumerated = 0;
        st->buffer_ms = -1;
    }
    SND_Record_Stop();

    st->record_driver = -1;
    // Songs, channels and streams are stopped before the samples and channel records they use are
    // freed.
    music_stop_all_songs();
    if (st->channels) SND_StopSound(SND_ALL);
    snd_stream_shutdown();
    snd_net_client_shutdown();
    snd_nonblocking_stop();
    snd_cd_shutdown();
    if (st->primary_channel) SND_StopSound(SND_PRIMARY);

    if (st->primary_channel) st->primary_channel->ops.release(st->primary_channel);
    snd_software_close();
    st->initialised.store(0);

    if (st->primary_buffer) {
        SND_Sample_Free(st->primary_buffer);
        st->primary_buffer = nullptr;
    }
    if (st->samples) {
        // Frees the samples held in the table. Those made with SND_UNMANAGED are kept outside it,
        // so this loop doesn't reach them.
        for (int i = 0; i < st->sample_table_size; i++)
            if (st->samples[i]) SND_Sample_Free(st->samples[i]);
        SND_MEM_FREE(st->samples);
        st->samples = nullptr;
    }

    if (st->channels) {
        // Runs while the output is still open, since hardware channels use its operations, and
        // before total_channels is zeroed, since the loop needs the count.
        for (int i = 0; i < st->total_channels + st->extra_channels; i++) st->channels[i].ops.release(&st->channels[i]);
    }
    if (st->output) st->output->close();
    SND_MEM_FREE(st->channels);
    // Cleared pointers let a second SND_Close, including the one inside SND_Init, skip what is
    // already gone.
    st->channels = nullptr;
    SND_MEM_FREE(st->primary_channel);
    st->primary_channel = nullptr;
    st->total_channels = 0;

    st->driver_enumerated = 0;
    st->driver_name_set = 0;
    snd_file_async_shutdown();
    // Cleared last, so error codes set by the shutdown steps don't remain for the caller.
    SND_ERROR.store(0);
}

void SND_Update(void) {
    snd_error_clear_on_owner();
    SND_STATE* st = snd_state;
    if (!snd_initialised()) return;
    snd_software_update_3d_all();
    if (st->init_flags & SND_INIT_MANUAL_STREAMS) {
        uint32_t now = snd_time_ms();
        int elapsed = 0;
        if (st->update_clock_started) {
            // Unsigned subtraction gives the right gap when the millisecond clock wraps: from
            // 0xFFFFFFF0 to 0x10 is 32 ms. A negative difference counts as 0.
            int32_t d = static_cast<int32_t>(now - st->last_update_ms);
            elapsed = d > 0 ? d : 0;
        }
        // Manual output ignores the real clock: each call advances the streams by one block,
        // however long ago the last call was.
        if (st->output_type == SND_OUTPUT_MANUAL) elapsed = static_cast<int>(st->block_ms);
        snd_stream_update_all(elapsed);
        st->stream_advance_request = 0;
        st->last_update_ms = now;
        st->update_clock_started = 1;
    }
    if (st->output) st->output->update();
}
