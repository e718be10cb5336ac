// The software mixer and the operations of software channels.
#include "snd_channel.h"
#include "snd_software.h"
#include "snd_state.h"

// The block and buffer sizes of the output ring follow from the output rate
// and the buffer length (at 44100 Hz and 50 ms: blocks of 1024 frames and a
// ring of 2048).
static void choose_sizes(void) {
    SND_STATE* st = snd_state;
    const int rate = st->output_rate;
    if (st->block_length == 0) {
        int block = (rate / 40) & ~0xFF;
        st->block_length = block < 256 ? 256 : block;
    }
    st->block_ms = static_cast<float>(st->block_length) * 1000.0f / static_cast<float>(rate);
    int buffer = static_cast<int>(static_cast<int64_t>(st->buffer_ms) * rate / 1000);
    buffer -= buffer % st->block_length;
    if (st->output_type != 7 && buffer < 2 * st->block_length) buffer = 2 * st->block_length;
    st->buffer_length = buffer;
    st->buffer_ms = static_cast<int>(static_cast<int64_t>(buffer) * 1000 / rate);
}

int snd_software_init(void) {
    SND_STATE* st = snd_state;
    if (st->software_channels <= 0) return 1;
    if (st->mixer_type == SND_MIXER_AUTODETECT) st->mixer_type = SND_MIXER_C;
    if (st->mixer_type == SND_MIXER_QUALITY_AUTODETECT) st->mixer_type = SND_MIXER_QUALITY_C;
    choose_sizes();
    snd_list_init(&st->idle_channels);
    // Placeholder: the software mixer allocates its accumulator ring, its
    // critical region and the built-in DSP units here.
    return 1;
}

int snd_software_start(void) {
    // Placeholder: starts the "SoundLib Software mixer thread" when the
    // output driver wants it.
    return 1;
}

void snd_software_close(void) {
    // Placeholder: stops the mixer thread and frees the ring and the units.
    snd_state->block_length = 0;
}

// Placeholder: the software channel operations (start, stop, volume and pan
// law, 32.32 stepping, levels) replace these; meanwhile a software channel
// plays while it has a current sample.
static int sw_attach(SND_CHANNEL* ch, SND_SAMPLE* sample) {
    ch->current_sample = sample;
    return 1;
}
static int sw_is_playing(SND_CHANNEL* ch) { return ch->current_sample != nullptr; }

void snd_software_install_channel_ops(SND_CHANNEL* channel) {
    channel->ops.attach = sw_attach;
    channel->ops.is_playing = sw_is_playing;
}

void snd_software_update_3d(SND_CHANNEL*, int) {
    // Placeholder: 3D attenuation, pan and Doppler of software channels.
}

void snd_dsp_run(int, int) {
    // Placeholder: runs the DSP unit chain over one block.
}
