// The audio device driver (output type 10, the default): our layer over SDL
// 1.2's audio in place of a sound channel with two alternating buffers, and
// the recording calls.
//
// The primary mix buffer is this driver's one sample. Its allocation opens the
// device (16-bit, mono or stereo, one block per SDL buffer); the primary
// channel's start fills both buffers with a block of the DSP chain each and
// starts playback; SDL's callback copies the buffer whose turn it is and
// refills it with the next block, so output runs two blocks behind the mix.
// A buffer that is not ready is replaced by 2048 bytes of silence: the device
// never starves.
//
// The library owns SDL's audio subsystem. A program's SDL_Quit closes the
// device under a running library; every call here checks that the subsystem
// still runs before it touches the device, and the next SND_Init opens it
// anew. SDL 1.2 offers no capture, so recording fails with error 17.
#include <SDL.h>

#include <atomic>
#include <cstring>

#include "core/snd_channel.h"
#include "core/snd_output.h"
#include "core/snd_sample.h"
#include "core/snd_software.h"
#include "core/snd_state.h"
#include "system/system_memory.h"
#include "system/system_string.h"

static const char kSndSource[] = "output_sdl";

namespace {

constexpr int kSilenceBytes = 2048;

struct Device {
    std::atomic<int> open{0};     // SDL's device is open for the primary buffer
    std::atomic<int> running{0};  // playback started: the callback plays the buffers
    unsigned char* buffer[2] = {nullptr, nullptr};
    int capacity = 0;  // bytes of each buffer
    int block_bytes = 0;
    int frame_bytes = 0;
    // Played from the callback, or by the owner with the device locked.
    int ready[2] = {0, 0};
    int current = 0;       // the buffer whose turn it is
    int offset = 0;        // bytes of it already played
    int silence_left = 0;  // bytes of a silence buffer still to play
};

Device s_dev;

bool audio_running(void) { return SDL_WasInit(SDL_INIT_AUDIO) != 0; }

// Waits until SDL's thread is outside the callback (and keeps it out while
// held). Never called with a lock of the library held: the callback takes them.
struct DeviceLock {
    bool held;
    DeviceLock() : held(s_dev.open.load() && audio_running()) {
        if (held) SDL_LockAudio();
    }
    ~DeviceLock() {
        if (held) SDL_UnlockAudio();
    }
};

// Fills buffer `b` with the next block of the chain: the clip unit writes the
// block at index b, which the primary buffer's lock maps onto buffer b.
void fill(int b) {
    SND_MIXER* row = snd_state->mixer;
    if (!row) {
        s_dev.ready[b] = 0;
        return;
    }
    row->block_index = b;
    s_dev.ready[b] = snd_software_mix_block();
}

bool rate_supported(int rate) {
    static const int rates[] = {11025, 11127, 22050, 22254, 44100, 48000};
    for (int r : rates)
        if (r == rate) return true;
    return false;
}

void free_buffers(void) {
    for (unsigned char*& b : s_dev.buffer) {
        SND_MEM_FREE(b);
        b = nullptr;
    }
    s_dev.capacity = 0;
    s_dev.ready[0] = s_dev.ready[1] = 0;
}

// ---- the primary buffer: the device's sample operations -------------------------------------------------

int dev_sample_allocate(SND_SAMPLE* sample) {
    SND_STATE* st = snd_state;
    if (!rate_supported(st->output_rate)) {
        snd_error_set(SND_ERR_INIT);
        return 0;
    }
    if (!audio_running() && SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) {
        snd_error_set(SND_ERR_INIT);
        return 0;
    }
    const int channels = (sample->mode & SND_STEREO) ? 2 : 1;
    SDL_AudioSpec want;
    std::memset(&want, 0, sizeof(want));
    want.freq = st->output_rate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(channels);
    want.samples = static_cast<Uint16>(st->block_length);
    want.callback = snd_device_callback;
    // Nothing asked back: SDL converts to the device's own format itself.
    if (SDL_OpenAudio(&want, nullptr) < 0) {
        snd_error_set(SND_ERR_INIT);
        return 0;
    }
    s_dev.frame_bytes = channels * 2;
    s_dev.block_bytes = st->block_length * s_dev.frame_bytes;
    s_dev.capacity = snd_sample_data_bytes(sample);
    if (s_dev.capacity < s_dev.block_bytes) s_dev.capacity = s_dev.block_bytes;
    for (unsigned char*& b : s_dev.buffer) b = static_cast<unsigned char*>(SND_MEM_CALLOC(s_dev.capacity));
    if (!s_dev.buffer[0] || !s_dev.buffer[1]) {
        SDL_CloseAudio();
        free_buffers();
        snd_error_set(SND_ERR_MEMORY);
        return 0;
    }
    s_dev.current = 0;
    s_dev.offset = 0;
    s_dev.silence_left = 0;
    s_dev.open.store(1);
    return 1;
}

void dev_sample_free(SND_SAMPLE*) {
    s_dev.running.store(0);
    if (s_dev.open.load()) {
        // After a program's SDL_Quit the device is already gone.
        if (audio_running()) SDL_CloseAudio();
        s_dev.open.store(0);
    }
    free_buffers();
}

// Offset 0 is the first buffer, any other the second: the ring has two blocks.
int dev_sample_lock(SND_SAMPLE*, int offset, int length, void** p1, void** p2, unsigned int* l1, unsigned int* l2) {
    *p2 = nullptr;
    *l2 = 0;
    unsigned char* b = s_dev.buffer[offset == 0 ? 0 : 1];
    *p1 = b;
    *l1 = b ? static_cast<unsigned int>(length < s_dev.capacity ? length : s_dev.capacity) : 0;
    return 1;
}

int dev_sample_unlock(SND_SAMPLE*, void*, void*, unsigned int, unsigned int) { return 1; }

void dev_install_sample_ops(SND_SAMPLE* sample) {
    sample->ops.allocate = dev_sample_allocate;
    sample->ops.free = dev_sample_free;
    sample->ops.upload = nullptr;
    sample->ops.lock = dev_sample_lock;
    sample->ops.unlock = dev_sample_unlock;
}

// ---- the primary channel: start and stop playback ---------------------------------------------------------

int dev_start(SND_DSPUNIT*, SND_CHANNEL*, SND_SAMPLE*) {
    if (!s_dev.open.load() || !audio_running()) {
        snd_error_set(SND_ERR_PLAY);
        return 0;
    }
    {
        DeviceLock lock;
        fill(0);
        fill(1);
        s_dev.current = 0;
        s_dev.offset = 0;
        s_dev.silence_left = 0;
        s_dev.running.store(1);
    }
    SDL_PauseAudio(0);
    return 1;
}

int dev_stop(SND_CHANNEL*) {
    s_dev.running.store(0);
    if (s_dev.open.load() && audio_running()) {
        SDL_PauseAudio(1);
        DeviceLock lock;  // the callback in progress, if any, has finished
        s_dev.ready[0] = s_dev.ready[1] = 0;
    }
    return 1;
}

void dev_install_channel_ops(SND_CHANNEL* ch) {
    ch->ops.start = dev_start;
    ch->ops.stop = dev_stop;
}

// ---- the driver ----------------------------------------------------------------------------------------------

void dev_fill_name(void) {
    snd_strcpy_field(snd_state->driver_name, sizeof(snd_state->driver_name), "SoundManager output driver");
    snd_state->driver_name_set = 1;
}

void dev_fill_record_name(void) {
    snd_strcpy_field(snd_state->record_driver_name, sizeof(snd_state->record_driver_name), "SoundManager input driver");
    snd_state->record_driver_name_set = 1;
}

int dev_init(int) {
    dev_fill_name();
    if (!audio_running() && SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) {
        snd_error_set(SND_ERR_INIT);
        return 0;
    }
    snd_state->output->hw3d_present = 0;
    snd_state->output->hw2d_present = 0;
    snd_state->hw3d_channels = 0;
    snd_state->hw2d_channels = 0;
    return 1;
}

void dev_close(void) {
    if (audio_running()) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void dev_void(void) {}
void* dev_handle(void) { return s_dev.open.load() ? &s_dev : nullptr; }
int dev_query(void) { return 1; }

// Recording: SDL 1.2 has no capture device.
int dev_record_init(void) { return 1; }
int dev_record_start(unsigned int mode, int) {
    snd_error_set((mode & SND_16BITS) ? SND_ERR_RECORD : SND_ERR_INVALID_PARAM);
    return 0;
}
int dev_record_stop(void) { return 1; }
int dev_record_position(void) { return -1; }
int dev_record_lock(int, int, void** p1, void** p2, unsigned int* l1, unsigned int* l2) {
    *p1 = *p2 = nullptr;
    *l1 = *l2 = 0;
    return 0;
}
int dev_record_unlock(void*, void*, unsigned int, unsigned int) { return 1; }

SND_OUTPUT s_device = {0,
                       0,
                       0,
                       dev_fill_name,
                       dev_init,
                       dev_close,
                       dev_install_sample_ops,
                       dev_install_channel_ops,
                       dev_void,
                       dev_handle,
                       dev_void,
                       dev_void,
                       dev_query,
                       snd_output_set_settings,
                       snd_output_get_settings,
                       dev_fill_record_name,
                       dev_record_init,
                       dev_record_start,
                       dev_record_stop,
                       dev_record_position,
                       dev_record_lock,
                       dev_record_unlock};

}  // namespace

SND_OUTPUT* snd_output_device(void) { return &s_device; }

void snd_device_callback(void*, unsigned char* stream, int bytes) {
    if (!s_dev.running.load()) {
        std::memset(stream, 0, static_cast<size_t>(bytes));
        return;
    }
    while (bytes > 0) {
        if (s_dev.silence_left > 0) {
            const int n = bytes < s_dev.silence_left ? bytes : s_dev.silence_left;
            std::memset(stream, 0, static_cast<size_t>(n));
            stream += n;
            bytes -= n;
            s_dev.silence_left -= n;
            continue;
        }
        const int b = s_dev.current;
        if (!s_dev.ready[b]) {
            // A fill came late: the other buffer, when ready, holds the
            // older block; else mix now, and play silence if that fails too.
            if (s_dev.ready[b ^ 1]) {
                s_dev.current = b ^ 1;
                continue;
            }
            fill(b);
            if (!s_dev.ready[b]) s_dev.silence_left = kSilenceBytes - kSilenceBytes % s_dev.frame_bytes;
            continue;
        }
        const int n = bytes < s_dev.block_bytes - s_dev.offset ? bytes : s_dev.block_bytes - s_dev.offset;
        std::memcpy(stream, s_dev.buffer[b] + s_dev.offset, static_cast<size_t>(n));
        stream += n;
        bytes -= n;
        s_dev.offset += n;
        if (s_dev.offset == s_dev.block_bytes) {
            // Played out: refill it while the other one plays (a late other
            // buffer is filled first, so that blocks keep their order).
            s_dev.offset = 0;
            s_dev.ready[b] = 0;
            if (!s_dev.ready[b ^ 1]) fill(b ^ 1);
            fill(b);
            s_dev.current = b ^ 1;
        }
    }
}

// ---- settings and recording -------------------------------------------------------------------------------

static SND_OUTPUT* current_output(void) {
    return snd_state->output ? snd_state->output : snd_output_for_type(SND_OUTPUT_NOSOUND);
}

int SND_SetOutputSettings(void* settings) {
    snd_error_clear_on_owner();
    return current_output()->set_settings(settings);
}

int SND_GetOutputSettings(void* settings) {
    snd_error_clear_on_owner();
    return current_output()->get_settings(settings);
}

int SND_Record_SetDriver(int index) {
    if (!snd_call_begin(true)) return 0;
    // There is one recording driver: an index outside the list chooses it too.
    (void)index;
    snd_state->record_driver = 0;
    return snd_state->output->record_init();
}

int SND_Record_StartSample(SND_SAMPLE* sample, int loop) {
    if (!snd_call_begin(true, sample != nullptr)) return 0;
    SND_STATE* st = snd_state;
    if (st->record_driver < 0) SND_Record_SetDriver(0);
    if (st->record.recording) {
        st->output->record_stop();
        st->record = SND_RECORD_STATE();
    }
    st->record.recording = 1;
    st->record.write_position = 0;
    st->record.loop = loop ? 1 : 0;
    st->record.sample = sample;
    const int result = st->output->record_start(sample->mode, sample->default_frequency);
    if (!result) st->record = SND_RECORD_STATE();
    return result;
}

int SND_Record_GetPosition(void) {
    if (!snd_call_begin(true)) return -1;
    return snd_state->record.sample ? snd_state->record.write_position : -1;
}

int SND_Record_Stop(void) {
    snd_error_clear_on_owner();
    if (!snd_initialised()) return 0;
    snd_state->output->record_stop();
    snd_state->record = SND_RECORD_STATE();
    return 1;
}

void snd_record_chunk(int offset, int frames) {
    SND_STATE* st = snd_state;
    SND_RECORD_STATE& rec = st->record;
    SND_SAMPLE* s = rec.sample;
    if (!rec.recording || !s || frames <= 0 || s->length == 0) return;
    const int frame_bytes = ((s->mode & SND_16BITS) ? 2 : 1) * ((s->mode & SND_STEREO) ? 2 : 1);
    void *d1 = nullptr, *d2 = nullptr;
    unsigned int dl1 = 0, dl2 = 0;
    if (!st->output->record_lock(offset * frame_bytes, frames * frame_bytes, &d1, &d2, &dl1, &dl2)) return;
    void *s1 = nullptr, *s2 = nullptr;
    unsigned int sl1 = 0, sl2 = 0;
    if (!s->ops.lock(s, rec.write_position * frame_bytes, frames * frame_bytes, &s1, &s2, &sl1, &sl2)) {
        st->output->record_unlock(d1, d2, dl1, dl2);
        return;
    }
    // Copy across the wrap of either ring.
    const struct {
        unsigned char* p;
        unsigned int n;
    } from[2] = {{static_cast<unsigned char*>(d1), d1 ? dl1 : 0}, {static_cast<unsigned char*>(d2), d2 ? dl2 : 0}},
      to[2] = {{static_cast<unsigned char*>(s1), s1 ? sl1 : 0}, {static_cast<unsigned char*>(s2), s2 ? sl2 : 0}};
    unsigned int fi = 0, fo = 0, ti = 0, to_off = 0;
    while (fi < 2 && ti < 2) {
        if (fo >= from[fi].n) {
            fi++;
            fo = 0;
            continue;
        }
        if (to_off >= to[ti].n) {
            ti++;
            to_off = 0;
            continue;
        }
        unsigned int n = from[fi].n - fo < to[ti].n - to_off ? from[fi].n - fo : to[ti].n - to_off;
        std::memcpy(to[ti].p + to_off, from[fi].p + fo, n);
        fo += n;
        to_off += n;
    }
    const bool wrapped = s2 && sl2 > 0;
    s->ops.unlock(s, s1, s2, sl1, sl2);  // applies the loop guard
    st->output->record_unlock(d1, d2, dl1, dl2);
    rec.write_position += frames;
    if (rec.write_position >= static_cast<int>(s->length) || wrapped) {
        if (rec.loop)
            rec.write_position %= static_cast<int>(s->length);
        else
            rec.recording = 0;
    }
}
