// The XM song loader and player: instruments with up to 16 samples and a
// 96-note sample map, volume and pan envelopes with sustain and loop,
// fade-out after key off, auto-vibrato, linear or Amiga periods, the volume
// column and the effects 0-F, G-Z. One voice per channel.
#include <cmath>
#include <cstring>
#include <memory>

#include "core/snd_sample.h"
#include "core/snd_state.h"
#include "music/music.h"
#include "stream/snd_stream.h"
#include "system/system_file.h"

namespace {

// Loads Extended Module files into the shared song record and plays them. What the format needs
// beyond that record lives in a Song held by m->format_data, whose channels and samples run
// parallel to m->channels and m->samples by index. The loader builds the Song, xm_start resets its
// channel state for each play, and xm_tick hands row and tick_effects to the common tick driver.
// On a row each channel goes through trigger, envelopes, its effect and then output; later ticks
// run effects, envelopes and output in that order.
constexpr unsigned int kLinear = 1;   // song flag: linear frequency table
constexpr int kMaxInstruments = 128;  // instrument bytes above 128 are dropped at load
constexpr int kMaxSlots = 16;
constexpr int kMaxPatternRows = 256;
constexpr int kMaxChannels = 64;  // the song's per-channel tables
constexpr int kKeyOff = 255;
constexpr int kPeriodClock = 14317056;

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
int clamp64(int v) { return clamp(v, 0, 64); }

// Bounded little-endian reads over the source image (0 past its end).
using Image = MusicImage;

struct Envelope {
    int ticks[12] = {0};
    int values[12] = {0};
    int points = 0;
    // These are indexes into the point arrays, not ticks. read_envelope switches off the sustain
    // or loop whose index is out of range, so envelope_tick can use them unchecked.
    int sustain = 0, loop_start = 0, loop_end = 0;
    int type = 0;  // bit 0 on, bit 1 sustain, bit 2 loop
    bool on() const { return (type & 1) != 0; }
};

struct Instrument {
    unsigned char map[96] = {0};  // note -> sample slot
    int slots[kMaxSlots];         // song sample index, -1 the silent placeholder
    Envelope volume, pan;
    int vib_type = 0, vib_sweep = 0, vib_depth = 0, vib_rate = 0;
    int fadeout = 0;  // kept doubled, per tick from 65536
    Instrument() {
        for (int& s : slots) s = -1;
    }
};

// What the sample headers give each sample of the song's table, kept by
// index so that a sample put in with MUSIC_SetSample plays the same way.
struct SampleInfo {
    int volume = 64;
    int finetune = 0;  // -128 to 127
    int pan = 128;
    int relative = 0;  // semitones
};

struct EnvelopeState {
    // `point` is the point being headed for: it moves on as soon as a point is reached, while
    // `step` carries the value toward the next.
    int tick = 0, point = 0;
    int value = 0;  // 16.16
    // The 16 fraction bits let slow slopes add up: 64 levels over 10 ticks is a step of 419430,
    // about 6.4 levels each tick.
    int step = 0;   // 16.16 per tick
    bool stopped = false;
    int level() const { return value >> 16; }
};

// The player's state of one channel beyond the shared record.
struct Channel {
    int instrument = -1;  // 0-based, -1 none
    int finetune = 0;     // of the note playing
    bool has_note = false;
    EnvelopeState venv, penv;
    // 65536 is full level. It falls only after a key off, by the instrument's fadeout each tick.
    int fade = 65536;
    bool key_off = false;
    int av_pos = 0, av_counter = 0;
    int av_offset = 0;  // period offset of the auto-vibrato this tick
    // These are effect memories: a zero parameter leaves the stored value in use. Up and down
    // slides have separate ones.
    int porta_up = 0, porta_down = 0;
    int fine_up = 0, fine_down = 0, fine_volume = 0, extra_fine_up = 0, extra_fine_down = 0;
    int pan_slide = 0;
    int retrig_type = 0, retrig_interval = 0, retrig_count = 0;
    bool delay_pending = false;
    // The whole cell of a delayed note, played by tick_effects on its tick. It counts only while
    // delay_pending is set.
    MUSIC_NOTE delayed{0, 0, 0, 0, 0};
};

struct Song {
    std::vector<Instrument> instruments;
    std::vector<SampleInfo> samples;
    std::vector<Channel> channels;
    // Kept for the song and not for a channel, so a zero parameter on one channel repeats a slide
    // set on another.
    int global_slide = 0;
    // A fixed seed. xm_start does not put it back, so random waveforms go on from where the
    // previous play left them.
    unsigned int random = 0x2545F491u;
};

// Null when the song has no format data. xm_start and xm_tick test for that; row and tick_effects
// rely on xm_tick having done so.
Song* song_of(MUSIC_MODULE* m) { return static_cast<Song*>(m->format_data.get()); }

const SampleInfo& info_of(const Song& s, int index) {
    static const SampleInfo none;
    // An index of -1 or past the table gives the default record: volume 64, centre pan and no
    // tuning.
    return index >= 0 && index < static_cast<int>(s.samples.size()) ? s.samples[index] : none;
}

// ---- pitch -----------------------------------------------------------------------------------------

int clamp_note(int real) { return clamp(real, 0, 130); }

// Period of a real (0-based) note: linear 64 units a semitone, or the Amiga
// table moved toward its neighbour by the finetune.
int note_period(const MUSIC_MODULE* m, int real, int finetune) {
    real = clamp_note(real);
    // Higher notes have smaller periods. Real note 48 without finetune gives 7680 - 3072 = 4608,
    // the period that frequency_of turns into 8363 Hz. A finetune of 127 takes off 63, almost a
    // semitone.
    if (m->flags & kLinear) return 7680 - 64 * real - finetune / 2;
    const int base = music_period(real);
    // The neighbour's period is smaller, so the difference is negative and a positive finetune
    // raises the pitch; 64 goes half of the way.
    if (finetune > 0) return base + (music_period(real + 1) - base) * finetune / 128;
    // Note 0 has no lower neighbour to move toward, so a negative finetune is ignored there.
    if (finetune < 0 && real > 0) return base + (music_period(real - 1) - base) * -finetune / 128;
    return base;
}

int frequency_of(const MUSIC_MODULE* m, int period) {
    if (m->flags & kLinear) {
        // An octave is 768 units, 12 semitones of 64: period 4608 gives 8363 Hz and 3840 gives
        // 16726 Hz. The result is held between 1 and 16777216, so that extreme slides still
        // convert to an int.
        const double hz = std::floor(8363.0 * std::pow(2.0, (4608.0 - period) / 768.0));
        return hz < 1.0 ? 1 : hz > 16777216.0 ? 16777216 : static_cast<int>(hz);
    }
    // The Amiga frequency is the clock divided by the period, so 1712 gives 8362 Hz. The test
    // keeps a zero period from dividing.
    return period > 0 ? kPeriodClock / period : kPeriodClock;
}

// ---- waveforms -------------------------------------------------------------------------------------

int next_random(Song& s) {
    s.random = s.random * 1103515245u + 12345u;
    // The value comes from the upper half of the state, because the low bits of such a generator
    // repeat after a few steps.
    return static_cast<int>((s.random >> 16) & 255);
}

int wave(Song& s, int position, int waveform) {
    switch (waveform & 3) {
        // Only the size of the half wave comes from the table; vibrato_offset takes the sign from
        // the sign of the position.
        case 0: return music_sine_table[position & 31];
        case 1: {
            const int ramp = (position & 31) * 8;
            // For negative positions the ramp runs backwards, from 255 at -32 down to 7 at -1.
            return position < 0 ? (~ramp & 255) : ramp;
        }
        case 2: return 255;
        default: return next_random(s);
    }
}

// The vibrato's period offset at the channel's position: up for the
// negative half, down for the other.
int vibrato_offset(Song& s, const MUSIC_CHANNEL& ch) {
    // With wave 255 and depth 8 this is 2040 / 128 = 15, hence an offset of 60 period units.
    const int delta = wave(s, ch.vib_pos, ch.waveform & 15) * ch.vib_depth / 128;
    return ch.vib_pos < 0 ? 4 * delta : -4 * delta;
}

void vibrato_advance(MUSIC_CHANNEL& ch) {
    // Positions run from -32 to 31, and passing the top wraps into the negative half: 30 with
    // speed 4 becomes 34, then -30.
    ch.vib_pos += ch.vib_speed;
    while (ch.vib_pos > 31) ch.vib_pos -= 64;
}

int auto_vibrato_wave(int type, int position) {
    switch (type) {
        case 0: {
            // The signed sine of 256 steps, peak 64.
            static const std::vector<signed char> kSine = [] {
                // Built once, on the first call that needs it, and shared by all songs after that.
                std::vector<signed char> t(256);
                for (int i = 0; i < 256; i++)
                    t[i] = static_cast<signed char>(std::lround(64.0 * std::sin(i * 3.14159265358979323846 / 128.0)));
                return t;
            }();
            return kSine[position & 255];
        }
        case 1: return position < 128 ? 64 : -64;
        // Falls from 64 at position 128 through 0 at position 0 to -63 at 127, then jumps back up.
        case 2: return (128 - ((position + 128) % 256)) / 2;
        // The same ramp rising, from 0 at position 0 to 64 at 128, then a jump to -63. Positions
        // stay within 0 to 255, so 384 - position is never negative.
        case 3: return (128 - ((384 - position) % 256)) / 2;
        default: return 0;
    }
}

// ---- envelopes -------------------------------------------------------------------------------------

void envelope_reset(EnvelopeState& st, const Envelope& e, int start_value) {
    st = EnvelopeState();
    // The start value serves only an envelope without points; otherwise the first point gives the
    // level until the first tick runs.
    st.value = (e.points > 0 ? e.values[0] : start_value) << 16;
}

// One tick of an envelope: at a point the sustain holds (key on), the loop
// end goes back to the loop start and the last point stops; between points
// the value moves by the step.
void envelope_tick(EnvelopeState& st, const Envelope& e, bool key_off) {
    if (st.stopped || e.points < 2) return;
    // The tick has reached the point being headed for, so the next segment is chosen here; before
    // that, only the step is added.
    if (st.tick >= e.ticks[st.point]) {
        // A key off releases the hold: this test then fails and the envelope goes on from the
        // sustain point.
        const bool sustain = (e.type & 2) && !key_off;
        if (sustain && st.point == e.sustain) {
            st.value = e.values[st.point] << 16;
            st.step = 0;
            // Returning before the tick is counted keeps the envelope at this point, so the same
            // test runs again on every tick until the key off.
            return;
        }
        if ((e.type & 4) && st.point == e.loop_end) {
            st.point = e.loop_start;
            // Point and tick go back together. The code then carries on below and works out the
            // segment that leaves the loop start, all within the same tick.
            st.tick = e.ticks[st.point];
            // A loop of one point, or one that comes back to the sustain,
            // holds there.
            if (st.point == e.loop_end || (sustain && st.point == e.sustain)) {
                st.value = e.values[st.point] << 16;
                st.step = 0;
                return;
            }
        }
        if (st.point >= e.points - 1) {
            st.value = e.values[e.points - 1] << 16;
            st.step = 0;
            st.stopped = true;
            return;
        }
        const int dt = e.ticks[st.point + 1] - e.ticks[st.point];
        // Each segment starts from the exact value of its point, so rounding in the step does not
        // build up along the envelope.
        st.value = e.values[st.point] << 16;
        // Falling from 64 to 0 over 16 ticks gives a step of -262144, four levels a tick. Points
        // that share a tick or go backwards get a step of 0 instead of a division by zero.
        st.step = dt > 0 ? (e.values[st.point + 1] - e.values[st.point]) * 65536 / dt : 0;
        st.point++;
    } else {
        st.value += st.step;
    }
    st.tick++;
}

// Effect L: the envelope jumps to a tick, its value interpolated there.
void envelope_set_tick(EnvelopeState& st, const Envelope& e, int tick) {
    if (e.points < 1) return;
    st.stopped = false;
    st.tick = tick;
    int p = 0;
    while (p + 1 < e.points && e.ticks[p + 1] <= tick) p++;
    // At or past the last point there is nothing left to interpolate; its value is held and the
    // envelope counts as stopped.
    if (p >= e.points - 1) {
        st.point = e.points - 1;
        st.value = e.values[st.point] << 16;
        st.step = 0;
        st.stopped = true;
        return;
    }
    const int dt = e.ticks[p + 1] - e.ticks[p];
    st.step = dt > 0 ? (e.values[p + 1] - e.values[p]) * 65536 / dt : 0;
    // With points (0, 0) and (10, 60), tick 5 gives 5 * 393216, which is level 30. A tick before
    // the first point uses that point's value without going below its start.
    st.value = (e.values[p] << 16) + st.step * (tick - e.ticks[p] < 0 ? 0 : tick - e.ticks[p]);
    st.point = p + 1;
    // The value just set belongs to `tick`, so the state is left as envelope_tick leaves it: one
    // tick further, heading for the next point.
    st.tick = tick + 1;
}

// ---- the player ------------------------------------------------------------------------------------

const Instrument* instrument_of(const Song& s, int index) {
    return index >= 0 && index < static_cast<int>(s.instruments.size()) ? &s.instruments[index] : nullptr;
}

// The song sample that an instrument plays for a 1-based note; -1 is the
// silent placeholder (no instrument, no slot, or a slot past 15).
int sample_for(const Song& s, int instrument, int note) {
    const Instrument* ins = instrument_of(s, instrument);
    if (!ins || note < 1) return -1;
    // The map covers 96 notes, so a higher note number takes the last entry.
    const int slot = ins->map[clamp(note, 1, 96) - 1];
    return slot < kMaxSlots ? ins->slots[slot] : -1;
}

void tremor(MUSIC_CHANNEL& ch) {
    // Both phases are one tick longer than their nibbles: 0x12 gives 2 ticks with sound and 3
    // silent. The count is kept in the channel, so the cycle runs on from row to row.
    const int on = (ch.tremor_memory >> 4) + 1, off = (ch.tremor_memory & 15) + 1;
    ch.trem_offset = ch.tremor_count >= on ? -ch.volume : 0;
    if (++ch.tremor_count >= on + off) ch.tremor_count = 0;
}

// The note start that an instrument byte gives: default volume and pan,
// envelopes, fade-out, auto-vibrato and the waveform positions restart.
void instrument_start(Song& s, MUSIC_CHANNEL& ch, Channel& xc) {
    // ch.sample has to be up to date already; trigger sets it before it calls this.
    const SampleInfo& info = info_of(s, ch.sample);
    ch.volume = clamp64(info.volume);
    ch.pan = clamp(info.pan, 0, 255);
    const Instrument* ins = instrument_of(s, xc.instrument);
    static const Envelope kNone;
    envelope_reset(xc.venv, ins ? ins->volume : kNone, 64);
    envelope_reset(xc.penv, ins ? ins->pan : kNone, 32);
    // An envelope that is switched off may still have points, and envelope_reset has taken the
    // first one's value. It is put back to neutral, 64 for volume and 32 for pan.
    if (!ins || !ins->volume.on()) xc.venv.value = 64 << 16;
    if (!ins || !ins->pan.on()) xc.penv.value = 32 << 16;
    xc.fade = 65536;
    xc.key_off = false;
    xc.av_pos = xc.av_counter = 0;
    // Bit 2 of each waveform nibble lets the wave run on across notes: 4 for vibrato, 0x40 for
    // tremolo.
    if (!(ch.waveform & 4)) ch.vib_pos = 0;
    if (!(ch.waveform & 0x40)) ch.trem_pos = 0;
    ch.tremor_count = 0;
    xc.retrig_count = 0;
}

// The volume column on the row.
void volume_column_row(MUSIC_CHANNEL& ch, int v, bool note, int period) {
    // The high nibble of the column picks the command and the low one is its amount. This runs
    // after the instrument defaults, so it changes them and is not overwritten.
    const int x = v & 15;
    switch (v >> 4) {
        case 1:
        case 2:
        case 3:
        // 0x10 is volume 0 and 0x4F is 63. The range ends at 0x50, volume 64, and 0x51 to 0x5F do
        // nothing.
        case 4: ch.volume = clamp64(v - 16); break;
        case 5:
            if (v == 0x50) ch.volume = 64;
            break;
        case 6: ch.volume = clamp64(ch.volume - x); break;
        case 7: ch.volume = clamp64(ch.volume + x); break;
        // Commands 8 and 9 are fine slides and act only here, while 6 and 7 are repeated by
        // volume_column_tick on the later ticks.
        case 8: ch.volume = clamp64(ch.volume - x); break;
        case 9: ch.volume = clamp64(ch.volume + x); break;
        case 0xA: ch.vib_speed = x; break;
        // Only the depth is set on the row; volume_column_tick moves the pitch. Unlike the effect
        // column, a zero here is stored and not taken as a repeat.
        case 0xB: ch.vib_depth = x; break;
        case 0xC: ch.pan = 16 * x; break;
        case 0xD: ch.pan = clamp(ch.pan - x, 0, 255); break;
        case 0xE: ch.pan = clamp(ch.pan + x, 0, 255); break;
        case 0xF:
            // One nibble has to cover the range of a full parameter, so 0xF3 stores speed 48. A
            // zero keeps the earlier speed.
            if (x) ch.porta_speed = 16 * x;
            if (note) ch.porta_target = period;
            break;
        default: break;
    }
}

// The volume column on the later ticks of the row.
void volume_column_tick(Song& s, MUSIC_CHANNEL& ch, int v) {
    const int x = v & 15;
    switch (v >> 4) {
        case 6: ch.volume = clamp64(ch.volume - x); break;
        case 7: ch.volume = clamp64(ch.volume + x); break;
        case 0xB:
            ch.vib_offset = vibrato_offset(s, ch);
            vibrato_advance(ch);
            break;
        case 0xD: ch.pan = clamp(ch.pan - x, 0, 255); break;
        case 0xE: ch.pan = clamp(ch.pan + x, 0, 255); break;
        case 0xF: music_porta_toward(ch); break;
        default: break;
    }
}

// Envelopes and fade-out for one tick.
void envelopes(Song& s, Channel& xc) {
    const Instrument* ins = instrument_of(s, xc.instrument);
    if (ins && ins->volume.on()) envelope_tick(xc.venv, ins->volume, xc.key_off);
    if (ins && ins->pan.on()) envelope_tick(xc.penv, ins->pan, xc.key_off);
    // The fade starts with the key off and stops at 0. It multiplies the volume in output,
    // together with the envelope.
    if (xc.key_off && ins) xc.fade = xc.fade > ins->fadeout ? xc.fade - ins->fadeout : 0;
}

// Auto-vibrato for one tick, then the voice output.
void output(MUSIC_MODULE* m, Song& s, MUSIC_CHANNEL& ch, Channel& xc) {
    const Instrument* ins = instrument_of(s, xc.instrument);
    // Neutral levels for when no envelope applies: full volume, and a pan envelope that moves
    // nothing.
    int env_volume = 64, env_pan = 32;
    if (ins && ins->volume.on())
        env_volume = clamp64(xc.venv.level());
    else if (xc.key_off)
        env_volume = 0;  // without an envelope a key off silences the note
    if (ins && ins->pan.on()) env_pan = clamp64(xc.penv.level());

    // The auto-vibrato is worked out before the voice is tested, so its position moves on even
    // while the channel has no voice.
    xc.av_offset = 0;
    const SND_SAMPLE* smp = music_sample_of(m, ch.sample);
    if (ins && smp && ins->vib_depth && ins->vib_rate) {
        int value = ins->vib_depth * auto_vibrato_wave(ins->vib_type, xc.av_pos);
        // The sweep fades the vibrato in: with a sweep of 20, a quarter of the depth is used when
        // the counter is at 5. The counter stops at the sweep, and from then on the full depth
        // applies.
        if (ins->vib_sweep && xc.av_counter < ins->vib_sweep) value = value * xc.av_counter / ins->vib_sweep;
        // The wave peaks at 64, so this division leaves the depth itself as the largest offset, at
        // most 15 period units.
        xc.av_offset = value / 64;
        if (xc.av_counter < ins->vib_sweep) xc.av_counter++;
        xc.av_pos = (xc.av_pos + ins->vib_rate) & 255;
    }

    MUSIC_VCHANNEL* v = ch.voice;
    if (!v) return;
    // The product needs 64 bits. With every factor at its full value it is 2^42 * 255, and the
    // shift by 43 leaves 127.
    const long long level = static_cast<long long>(env_volume) * clamp(ch.volume + ch.trem_offset, 0, 64) * xc.fade *
                            m->global_volume * m->master_volume * 255;
    const int volume = static_cast<int>(level >> 43);
    const int pan = clamp(ch.pan, 0, 255);
    // The distance to the nearer edge: 128 in the centre, 0 at the far left and 1 at the far
    // right. The pan envelope can therefore not push a channel past the side it is on.
    const int spread = 128 - (pan > 128 ? pan - 128 : 128 - pan);
    // Envelope level 32 changes nothing. A centred channel at level 48 gets 128 + 128 * 16 / 32 =
    // 192.
    v->pan = clamp(pan + spread * (env_pan - 32) / 32, 0, 255);
    // Vibrato and auto-vibrato are added only for the output, so ch.period stays the base that
    // slides work on.
    const int period = ch.period + ch.vib_offset + xc.av_offset;
    v->flags |= MUSIC_UPDATE_VOL | MUSIC_UPDATE_PAN;
    // A period of 0 is no pitch. Without this flag music_voice_output leaves a sounding channel's
    // frequency alone, unless it is starting a note.
    if (period != 0) v->flags |= MUSIC_UPDATE_FREQ;
    music_voice_output(m, v, volume, frequency_of(m, period));
}

// Starts the channel's note on its voice at a frame; the placeholder
// sample silences the voice.
void start_voice(MUSIC_MODULE* m, int c, MUSIC_CHANNEL& ch, int offset) {
    music_start_note(m, c, ch, offset);
    // The flags are replaced, not added to: any pending start is dropped and music_voice_output
    // only stops what the channel was playing.
    if (ch.voice && !ch.voice->sample) ch.voice->flags = MUSIC_UPDATE_STOP;
}

// R: the counter runs on every tick of the row, the row's own included, and
// the note restarts each time it reaches the interval (so R83 restarts on
// ticks 2 and 5), with its volume changed by the type.
void multi_retrigger(MUSIC_MODULE* m, int c, MUSIC_CHANNEL& ch, Channel& xc) {
    // An interval of 0 ends the test early, so the counter is not touched. Otherwise it counts
    // this call, whether it comes from row or from tick_effects.
    if (!xc.retrig_interval || ++xc.retrig_count < xc.retrig_interval) return;
    xc.retrig_count = 0;
    ch.volume = clamp64(music_retrigger_volume(xc.retrig_type, ch.volume));
    start_voice(m, c, ch, 0);
}

// Steps 1-6 of a row for one cell: instrument, sample, note and its period,
// the note start and the volume column. Also what a delayed note does at
// its tick. Returns true when a voice started.
bool trigger(MUSIC_MODULE* m, Song& s, int c, const MUSIC_NOTE& n) {
    MUSIC_CHANNEL& ch = m->channels[c];
    Channel& xc = s.channels[c];
    // Effects 3 and 5 and volume command F slide from the note that is playing, so none of them
    // may change its instrument or sample or start a voice.
    const bool porta = n.effect == 3 || n.effect == 5 || (n.volume >> 4) == 0xF;
    const bool note = n.note >= 1 && n.note <= 96;
    if (n.instrument) {
        // During a slide the old instrument stays, and instrument_start below then restarts its
        // envelopes, fade and volume. The callback still reports the number written in the cell.
        if (!porta) xc.instrument = n.instrument - 1;
        music_fire_callback(m, 3, n.instrument - 1);
    }
    if (note && !porta) ch.note = n.note;
    // An instrument without a note is looked up with the channel's last note, since the sample
    // depends on both.
    if ((note || n.instrument) && !porta) ch.sample = sample_for(s, xc.instrument, note ? n.note : ch.note);

    bool started = false;
    int period = ch.period;
    if (note) {
        // A slide target is tuned like the sample that is sounding, because that sample plays on.
        const int sample = porta ? ch.sample : sample_for(s, xc.instrument, n.note);
        const SampleInfo& info = info_of(s, sample);
        int finetune = info.finetune;
        // Extended command 5 replaces the sample's finetune for this note: 8 gives 0, 0 gives -128
        // and 15 gives 112.
        if (n.effect == 0xE && (n.parameter >> 4) == 5) finetune = ((n.parameter & 15) - 8) * 16;
        // Cells count notes from 1 and note_period from 0, hence the minus one. The sample's
        // relative semitones are added before the lookup.
        period = note_period(m, n.note + info.relative - 1, finetune);
        if (porta) {
            ch.porta_target = period;
        } else {
            xc.finetune = finetune;
            xc.has_note = true;
            ch.period = period;
            start_voice(m, c, ch, 0);
            started = true;
        }
    }
    ch.vib_offset = 0;
    // Needs no note: an instrument byte alone restores volume and pan and restarts the envelopes
    // of the note that is playing.
    if (n.instrument && instrument_of(s, xc.instrument)) instrument_start(s, ch, xc);
    if (n.volume) volume_column_row(ch, n.volume, note, period);
    // Comes after instrument_start, which clears key_off; the other way round, a cell with both an
    // instrument and a key off would lose the release.
    if (n.note == kKeyOff || n.effect == 20) xc.key_off = true;
    return started;
}

void row(MUSIC_MODULE* m) {
    Song& s = *song_of(m);
    const MUSIC_NOTE* notes = music_row_notes(m);
    if (!notes) return;
    // Tells music_pattern_break whether a lower-numbered channel has already chosen the next order
    // on this row.
    bool jumped_b = false;
    for (int c = 0; c < static_cast<int>(m->channels.size()); c++) {
        MUSIC_CHANNEL& ch = m->channels[c];
        Channel& xc = s.channels[c];
        const MUSIC_NOTE& n = notes[c];
        const int x = n.parameter >> 4, y = n.parameter & 15;
        const bool delay = n.effect == 0xE && x == 0xD && y > 0;

        music_row_effect_begins(ch, n.effect);

        bool started = false;
        // Written on every row, so a delayed note whose tick never came is forgotten when the next
        // row begins.
        xc.delay_pending = delay;
        if (delay)
            xc.delayed = n;  // the voice keeps its volume, period and pan until the tick
        else
            started = trigger(m, s, c, n);
        // Runs before the effect, so a position set by effect 21 is what output plays on this tick
        // and is not moved on first.
        envelopes(s, xc);

        switch (n.effect) {
            case 1:
                if (n.parameter) xc.porta_up = n.parameter;
                break;
            case 2:
                if (n.parameter) xc.porta_down = n.parameter;
                break;
            case 3:
                if (n.parameter) ch.porta_speed = n.parameter;
                break;
            case 4:
                music_wave_parameters(ch.vib_speed, ch.vib_depth, x, y);
                // The row plays the wave at its present position, and only the later ticks advance
                // it.
                ch.vib_offset = vibrato_offset(s, ch);
                break;
            case 5:
                if (n.parameter) ch.slide_memory = n.parameter;
                break;
            case 6:
                if (n.parameter) ch.slide_memory = n.parameter;
                ch.vib_offset = vibrato_offset(s, ch);
                break;
            case 7: music_wave_parameters(ch.trem_speed, ch.trem_depth, x, y); break;
            case 8: ch.pan = n.parameter; break;
            case 9:
                if (n.parameter) ch.offset_memory = n.parameter;
                // The offset needs a voice started by this very cell, with a real sample;
                // otherwise only the memory is updated.
                if (started && ch.voice && ch.voice->sample) {
                    const SND_SAMPLE* smp = ch.voice->sample;
                    const long long start = static_cast<long long>(ch.offset_memory) * 256;
                    // The limit is the end of the loop, or of the whole sample when it does not
                    // loop, since make_sample then sets the loop fields to cover all of it.
                    // Parameter 0x20 starts at frame 8192.
                    if (start >= static_cast<long long>(smp->loop_start) + smp->loop_length)
                        ch.voice->flags = MUSIC_UPDATE_STOP;
                    else
                        ch.voice->start_offset = static_cast<int>(start);
                }
                break;
            case 0xA:
                if (n.parameter) ch.slide_memory = n.parameter;
                break;
            case 0xB:
                music_jump_to_order(m, n.parameter);
                jumped_b = true;
                break;
            case 0xC: ch.volume = clamp64(n.parameter); break;
            case 0xD: music_pattern_break(m, n.parameter, jumped_b); break;
            case 0xE:
                // Commands common to several formats are handled by the shared helper, and the
                // switch below is reached only when it returns false.
                if (music_row_extended(m, ch, x, y)) break;
                switch (x) {
                    case 1:
                        if (y) xc.fine_up = y;
                        // Fine slides count four period units: a parameter of 3 moves the period
                        // by 12, once per row. The clamp keeps the period positive.
                        ch.period = clamp(ch.period - 4 * xc.fine_up, 1, 1 << 20);
                        break;
                    case 2:
                        if (y) xc.fine_down = y;
                        ch.period = clamp(ch.period + 4 * xc.fine_down, 1, 1 << 20);
                        break;
                    case 0xA:
                        // Fine volume up and down share one memory, so a zero parameter may repeat
                        // an amount that was set by the other direction.
                        if (y) xc.fine_volume = y;
                        ch.volume = clamp64(ch.volume + xc.fine_volume);
                        break;
                    case 0xB:
                        if (y) xc.fine_volume = y;
                        ch.volume = clamp64(ch.volume - xc.fine_volume);
                        break;
                    case 0xC:
                        // A cut at tick 0 has to happen here; the other ticks are handled in
                        // tick_effects.
                        if (y == 0) ch.volume = 0;
                        break;
                    default: break;
                }
                break;
            case 0xF: music_speed_or_tempo(m, n.parameter); break;
            case 16: m->global_volume = clamp64(n.parameter); break;
            case 17:
                if (n.parameter) s.global_slide = n.parameter;
                break;
            case 21: {
                const Instrument* ins = instrument_of(s, xc.instrument);
                if (ins && ins->volume.on()) envelope_set_tick(xc.venv, ins->volume, n.parameter);
                break;
            }
            case 25:
                if (n.parameter) xc.pan_slide = n.parameter;
                break;
            case 27:
                if (x) xc.retrig_type = x;
                if (y) xc.retrig_interval = y;
                // A note without an instrument byte does not pass through instrument_start, so the
                // counter is reset here. The call below then counts this row as the first tick.
                if (started) xc.retrig_count = 0;
                multi_retrigger(m, c, ch, xc);
                break;
            case 29:
                if (n.parameter) ch.tremor_memory = n.parameter;
                tremor(ch);
                break;
            case 33:
                if (x == 1) {
                    if (y) xc.extra_fine_up = y;
                    // Extra fine slides move the period by single units, a quarter of the fine
                    // slide's step.
                    ch.period = clamp(ch.period - xc.extra_fine_up, 1, 1 << 20);
                } else if (x == 2) {
                    if (y) xc.extra_fine_down = y;
                    ch.period = clamp(ch.period + xc.extra_fine_down, 1, 1 << 20);
                }
                break;
            case 35: music_fire_callback(m, 2, n.parameter); break;
            default: break;
        }
        output(m, s, ch, xc);
    }
}

void tick_effects(MUSIC_MODULE* m) {
    Song& s = *song_of(m);
    const MUSIC_NOTE* notes = music_row_notes(m);
    if (!notes) return;
    for (int c = 0; c < static_cast<int>(m->channels.size()); c++) {
        MUSIC_CHANNEL& ch = m->channels[c];
        Channel& xc = s.channels[c];
        const MUSIC_NOTE& n = notes[c];
        const int x = n.parameter >> 4, y = n.parameter & 15;
        ch.vib_offset = 0;
        // Until a delayed note has started, its volume column must not act on the old note. Once
        // trigger has cleared the mark, the column works on the ticks that follow.
        if (n.volume && !xc.delay_pending) volume_column_tick(s, ch, n.volume);
        switch (n.effect) {
            case 0:
                if (n.parameter && xc.has_note) {
                    const int k = m->tick % 3;
                    if (k) {
                        const int up = k == 1 ? x : y;
                        const SampleInfo& info = info_of(s, ch.sample);
                        const int real = ch.note + info.relative - 1;
                        const int base = note_period(m, real, xc.finetune);
                        // In linear mode a semitone is always 64 units, so 4 semitones are -256.
                        // Amiga periods are not evenly spaced, so the offset there is the
                        // difference between two lookups.
                        ch.vib_offset = (m->flags & kLinear) ? -64 * up : note_period(m, real + up, xc.finetune) - base;
                    }
                }
                break;
            // Upward slides stop at period 56, while the downward ones only need a range that
            // keeps the period positive.
            case 1: ch.period = clamp(ch.period - 4 * xc.porta_up, 56, 1 << 20); break;
            case 2: ch.period = clamp(ch.period + 4 * xc.porta_down, 1, 1 << 20); break;
            case 3: music_porta_toward(ch); break;
            case 4:
                ch.vib_offset = vibrato_offset(s, ch);
                vibrato_advance(ch);
                break;
            case 5:
                music_porta_toward(ch);
                music_volume_slide(ch, ch.slide_memory);
                break;
            case 6:
                ch.vib_offset = vibrato_offset(s, ch);
                vibrato_advance(ch);
                music_volume_slide(ch, ch.slide_memory);
                break;
            case 7: ch.trem_offset = music_tremolo_offset(&ch, ch.volume); break;
            case 0xA: music_volume_slide(ch, ch.slide_memory); break;
            case 0xE:
                // Testing y first keeps the modulo from dividing by zero. With y = 3 the note
                // restarts on ticks 3, 6 and so on, at its present volume.
                if (x == 9 && y && m->tick % y == 0) start_voice(m, c, ch, 0);
                if (x == 0xC && m->tick == y) ch.volume = 0;
                // The mark is cleared before the note is played, so it starts only once.
                if (x == 0xD && m->tick == y && xc.delay_pending) {
                    xc.delay_pending = false;
                    MUSIC_NOTE d = xc.delayed;
                    // Effect and parameter are blanked so that trigger acts on the note,
                    // instrument and volume column alone.
                    d.effect = 0;
                    d.parameter = 0;
                    trigger(m, s, c, d);
                }
                break;
            case 17: {
                const int p = s.global_slide;
                // When both nibbles are set the upward slide wins and the low one is ignored; the
                // pan slide below follows the same rule.
                if (p >> 4)
                    m->global_volume = clamp64(m->global_volume + (p >> 4));
                else
                    m->global_volume = clamp64(m->global_volume - (p & 15));
                break;
            }
            case 25: {
                const int p = xc.pan_slide;
                if (p >> 4)
                    ch.pan = clamp(ch.pan + (p >> 4), 0, 255);
                else
                    ch.pan = clamp(ch.pan - (p & 15), 0, 255);
                break;
            }
            case 27: multi_retrigger(m, c, ch, xc); break;
            case 29: tremor(ch); break;
            default: break;
        }
        // After the effects: a delayed note has just restarted them.
        envelopes(s, xc);
        output(m, s, ch, xc);
    }
}

// Each play starts the player's own state over.
bool xm_start(MUSIC_MODULE* m) {
    Song* s = song_of(m);
    if (!s) return false;
    // New records clear the effect memories, envelopes and pending notes of an earlier play. Song
    // data such as instruments and sample tables are kept.
    s->channels.assign(m->channels.size(), Channel());
    s->global_slide = 0;
    return true;
}

void xm_tick(MUSIC_MODULE* m) {
    Song* s = song_of(m);
    if (!s) return;
    // row and tick_effects index both channel tables with the same number, so the two must have
    // equal length before either runs.
    if (s->channels.size() != m->channels.size()) s->channels.resize(m->channels.size());
    music_amiga_tick(m, row, tick_effects, true);
}

// ---- loading ---------------------------------------------------------------------------------------

// Unpacks one pattern's cells, bounded by its packed size and the source.
void unpack_pattern(const Image& img, size_t at, size_t packed, int file_channels, int channels, MUSIC_PATTERN& p) {
    size_t pos = at;
    size_t end = at + packed;
    // Bytes past the source would read as 0 and look like cells, so the end is pulled back to the
    // data that exist.
    if (end > img.size) end = img.size;
    for (int r = 0; r < p.rows; r++) {
        for (int c = 0; c < file_channels; c++) {
            // Cells that are not reached stay empty, because the caller has cleared the pattern
            // beforehand.
            if (pos >= end) return;
            MUSIC_NOTE cell{0, 0, 0, 0, 0};
            const unsigned first = img.u8(pos++);
            // Without the high bit the first byte is the note itself and all four other fields
            // follow. With it, the low five bits tell which fields are stored: 0x82 is followed by
            // an instrument only.
            unsigned what = 0x1F;
            unsigned note = first;
            if (first & 0x80) {
                what = first;
                note = 0;
                if (what & 1) note = img.u8(pos++);
            }
            if (what & 2) cell.instrument = static_cast<uint8_t>(img.u8(pos++));
            if (what & 4) cell.volume = static_cast<uint8_t>(img.u8(pos++));
            if (what & 8) cell.effect = static_cast<uint8_t>(img.u8(pos++));
            if (what & 16) cell.parameter = static_cast<uint8_t>(img.u8(pos++));
            if (pos > end) return;  // a cell cut by the packed size is dropped
            // 97 is the file's key off. Values above it are no notes and become empty.
            cell.note = note == 97 ? kKeyOff : note <= 96 ? static_cast<uint8_t>(note) : 0;
            if (cell.instrument > kMaxInstruments) cell.instrument = 0;
            if (cell.effect > 35) cell.effect = 0, cell.parameter = 0;
            // Channels beyond the supported number are read like the others, to stay in step with
            // the data, but not stored.
            if (c < channels) p.notes[static_cast<size_t>(r) * channels + c] = cell;
        }
    }
}

void read_envelope(const unsigned char* h, Envelope& e, size_t points_at, int count, int sustain, int loop_start,
                   int loop_end, int type) {
    for (int i = 0; i < 12; i++) {
        // A point takes four bytes, a 16-bit tick and a 16-bit value, low byte first. All 12 are
        // read whatever the count says.
        e.ticks[i] = h[points_at + 4 * i] | (h[points_at + 4 * i + 1] << 8);
        e.values[i] = clamp64(h[points_at + 4 * i + 2] | (h[points_at + 4 * i + 3] << 8));
    }
    e.points = count > 12 ? 12 : count;
    e.sustain = sustain;
    e.loop_start = loop_start;
    e.loop_end = loop_end;
    e.type = type & 7;
    if (e.points < 2) e.type = 0;  // fewer than two points: the envelope is off
    if (e.sustain >= e.points) e.type &= ~2;
    // A loop needs its end among the points and its start not after it; otherwise only the loop is
    // switched off and the rest of the envelope still runs.
    if (e.loop_end >= e.points || e.loop_start > e.loop_end) e.type &= ~4;
}

struct SampleHeader {
    unsigned length = 0, loop_start = 0, loop_length = 0;  // bytes as stored, then frames
    unsigned stored = 0;                                   // bytes of data in the file
    int volume = 64, finetune = 0, type = 0, pan = 128, relative = 0;
    char name[23] = {0};
};

// The decoded bytes an Ogg Vorbis stream claims, or -1 when it opens not.
int64_t ogg_decoded_bytes(const unsigned char* data, size_t size) {
    SND_FILE* file = snd_file_open(data, SND_FILE_MEMORY, static_cast<int>(size));
    if (!file) return -1;
    SND_STREAM_FORMAT format;
    int64_t bytes = -1;
    // The format is read only after a successful open. The file handle is closed on both paths.
    if (snd_ogg_open(file, 0, nullptr, &format)) {
        bytes = format.pcm_bytes;
        snd_ogg_close(format.codec);
    }
    snd_file_close(file);
    return bytes;
}

// Makes one sample from its stored data; null for an empty or failed one
// (its slot then plays the silent placeholder). `out_of_memory` is set
// when plain data could not get their sample. Plain data take no more
// memory than the file gives them; Ogg Vorbis streams, which can claim any
// length in a few bytes, share `ogg_budget` bytes of decoded sound.
SND_SAMPLE* make_sample(const SampleHeader& h, const unsigned char* data, size_t have, bool* out_of_memory,
                        int64_t* ogg_budget) {
    const bool wide = (h.type & 16) != 0, stereo = (h.type & 32) != 0;
    // When both loop bits are set, the back-and-forth loop wins.
    const unsigned loop_bits = (h.type & 2) ? SND_LOOP_BIDI : (h.type & 1) ? SND_LOOP_NORMAL : 0;
    // Ogg Vorbis data go through the library's sample loader.
    if (have >= 8 && std::memcmp(data + 4, "OggS", 4) == 0) {
        // The stream starts four bytes into the sample's data, so the pointer and the size both
        // skip them.
        const int64_t claimed = ogg_decoded_bytes(data + 4, have - 4);
        // The claim is tested before anything is decoded. The budget is shared by the whole song,
        // so samples that come early leave less for later ones.
        if (claimed <= 0 || claimed > *ogg_budget) return nullptr;
        *ogg_budget -= claimed;
        const unsigned int mode = (loop_bits ? loop_bits : SND_LOOP_OFF) | 0xA130u;
        SND_SAMPLE* s = SND_Sample_Load(SND_UNMANAGED, reinterpret_cast<const char*>(data + 4), mode, 0,
                                        static_cast<int>(have - 4));
        if (!s) return nullptr;
        s->mode &= ~SND_LOADMEMORY;
        unsigned loop_start = h.loop_start, loop_length = h.loop_length;
        // The start is limited first, so that the subtraction for the length cannot wrap below
        // zero.
        if (loop_start > s->length) loop_start = s->length;
        if (loop_length > s->length - loop_start) loop_length = s->length - loop_start;
        if (loop_bits && loop_length >= 2) {
            SND_Sample_SetLoopPoints(s, static_cast<int>(loop_start), static_cast<int>(loop_start + loop_length - 1));
        } else {
            // Loops under two frames are dropped, and the loop fields then span the whole sample,
            // which the sample offset effect relies on.
            SND_Sample_SetMode(s, SND_LOOP_OFF);
            s->loop_start = 0;
            s->loop_length = s->length;
        }
        return s;
    }
    const size_t frame = (wide ? 2u : 1u) * (stereo ? 2u : 1u);
    // Counted from the bytes that are there, not from the header's length, so a cut-off sample
    // becomes shorter. 4000 bytes of 16-bit stereo make 1000 frames.
    const unsigned frames = static_cast<unsigned>(have / frame);
    if (!frames) return nullptr;
    unsigned loop_start = h.loop_start, loop_length = h.loop_length;
    if (loop_start > frames) loop_start = frames;
    if (loop_length > frames - loop_start) loop_length = frames - loop_start;
    const bool loop = loop_bits && loop_length >= 2;
    const unsigned int width = wide ? SND_16BITS : SND_8BITS;
    const unsigned int mode = width | SND_SIGNED | (stereo ? SND_STEREO : SND_MONO) | (loop ? loop_bits : SND_LOOP_OFF);
    SND_SAMPLE* s = SND_Sample_Alloc(SND_UNMANAGED, static_cast<int>(frames), mode, 8363, h.volume, h.pan, 255);
    if (!s) {
        *out_of_memory = true;
        // Null alone means a silent slot and loading goes on; the flag set above is what tells the
        // caller to give up.
        return nullptr;
    }
    if (stereo) {
        // Each plane is delta-coded on its own, left before right: undo the
        // deltas and interleave.
        std::vector<unsigned char> frames_out(static_cast<size_t>(frames) * frame);
        for (unsigned plane = 0; plane < 2; plane++) {
            if (wide) {
                uint16_t sum = 0;
                for (unsigned i = 0; i < frames; i++) {
                    const size_t at = (static_cast<size_t>(plane) * frames + i) * 2;
                    // Each stored value is the difference from the one before it, and the sum
                    // wraps at 16 bits: 5, 3, 0xFFFE decode to 5, 8, 6. The sum starts at 0 again
                    // for each plane.
                    sum = static_cast<uint16_t>(sum + (data[at] | (data[at + 1] << 8)));
                    std::memcpy(&frames_out[(static_cast<size_t>(i) * 2 + plane) * 2], &sum, 2);
                }
            } else {
                unsigned char sum = 0;
                for (unsigned i = 0; i < frames; i++) {
                    // The same running sum for 8-bit data, wrapping at 256.
                    sum = static_cast<unsigned char>(sum + data[static_cast<size_t>(plane) * frames + i]);
                    frames_out[static_cast<size_t>(i) * 2 + plane] = sum;
                }
            }
        }
        SND_Sample_Upload(s, frames_out.data(), width | SND_SIGNED | SND_STEREO);
    } else {
        // Mono data are passed on still delta-coded, and SND_DELTA says so; only the stereo layout
        // had to be undone here.
        SND_Sample_Upload(s, const_cast<unsigned char*>(data), width | SND_SIGNED | SND_MONO | SND_DELTA);
    }
    if (loop)
        SND_Sample_SetLoopPoints(s, static_cast<int>(loop_start), static_cast<int>(loop_start + loop_length - 1));
    else
        s->loop_start = 0, s->loop_length = frames;
    return s;
}

bool fail(int code) {
    snd_error_set(code);
    return false;
}

// A load that fails part-way frees the samples it made: the song owns them
// only once it has loaded.
bool fail_freeing(MUSIC_MODULE* m, int code) {
    // Taken by reference so that each freed entry becomes null before the table is emptied.
    for (SND_SAMPLE*& smp : m->samples)
        if (smp) {
            SND_Sample_Free(smp);
            smp = nullptr;
        }
    m->samples.clear();
    return fail(code);
}

}  // namespace

bool music_load_xm(MUSIC_MODULE* m, const unsigned char* data, size_t size) {
    const Image img{data, size};
    // The checks go step by step, so no byte is read before the size is known to cover it. A file
    // that is too short is reported as bad, and a wrong signature as another format.
    if (size < 17) return fail(SND_ERR_FILE_BAD);
    if (std::memcmp(data, "Extended Module: ", 17) != 0) return fail(SND_ERR_FILE_FORMAT);
    if (size < 38) return fail(SND_ERR_FILE_BAD);
    if (data[37] != 0x1A) return fail(SND_ERR_FILE_FORMAT);
    // The fixed header and all 256 order bytes must be present, so the order copy below stays
    // inside the data for any clamped count.
    if (size < 80 + 256) return fail(SND_ERR_FILE_BAD);

    auto song = std::make_shared<Song>();
    Song& s = *song;
    // The song record now shares ownership, so the Song outlives this call and the reference `s`
    // stays valid during loading.
    m->format_data = song;
    m->type = 3;
    m->tick_routine = xm_tick;
    m->play_hook = xm_start;
    m->master_volume = 256;
    m->default_global_volume = 64;
    std::memcpy(m->name, data + 17, 20);
    m->name[20] = 0;

    const size_t header_size = img.u32(60);
    int orders = static_cast<int>(img.u16(64));
    const int restart = static_cast<int>(img.u16(66));
    const int file_channels = static_cast<int>(img.u16(68));
    const int file_patterns = static_cast<int>(img.u16(70));
    const int file_instruments = static_cast<int>(img.u16(72));
    m->flags = img.u16(74) & kLinear;
    m->default_speed = static_cast<int>(img.u16(76));
    m->default_tempo = static_cast<int>(img.u16(78));

    orders = clamp(orders, 1, 256);
    m->orders.assign(data + 80, data + 80 + orders);
    m->num_orders = orders;
    // A restart position outside the order list falls back to the beginning.
    m->restart_order = restart < orders ? restart : 0;
    int highest = 0;
    for (int o : m->orders) highest = o > highest ? o : highest;

    // Only this many channels are played, but unpack_pattern still gets the file's own count,
    // because the cells are laid out by it.
    const int channels = clamp(file_channels, 1, kMaxChannels);
    m->channels.assign(channels, MUSIC_CHANNEL());
    for (int c = 0; c < channels; c++) {
        m->default_pan[c] = 128;
        m->default_volume[c] = 64;
    }

    // Patterns: patterns past 255 are never referenced, but their data are
    // walked to find the instruments.
    const int stored_patterns = file_patterns < 256 ? file_patterns : 256;
    // An order may name a pattern that the file does not store, so the table reaches at least the
    // highest one used. Such patterns keep the 64 empty rows set below.
    const int slots = stored_patterns > highest + 1 ? stored_patterns : highest + 1;
    m->num_patterns = slots;
    m->patterns.assign(slots, MUSIC_PATTERN());
    for (MUSIC_PATTERN& p : m->patterns) {
        p.rows = 64;
        p.notes.assign(static_cast<size_t>(64) * channels, MUSIC_NOTE{0, 0, 0, 0, 0});
    }
    // The header size is counted from its own field at offset 60, not from the start of the file.
    size_t pos = 60 + header_size;
    for (int i = 0; i < file_patterns && pos < size; i++) {
        int rows = static_cast<int>(img.u16(pos + 5));
        const size_t packed = img.u16(pos + 7);
        pos += 9;
        if (i < stored_patterns) {
            MUSIC_PATTERN& p = m->patterns[i];
            // A row count of 0 becomes 64, and larger counts are cut to 256. The cells are then
            // allocated again for the real number of rows.
            p.rows = rows < 1 ? 64 : rows > kMaxPatternRows ? kMaxPatternRows : rows;
            p.notes.assign(static_cast<size_t>(p.rows) * channels, MUSIC_NOTE{0, 0, 0, 0, 0});
            if (packed) unpack_pattern(img, pos, packed, file_channels, channels, p);
        }
        pos += packed;
    }

    // Instruments with their sample headers and data. Decoded Ogg Vorbis
    // samples together get at most 16 times the file, and 16 MB more.
    int64_t ogg_budget = 16 * static_cast<int64_t>(size) + (16 << 20);
    const int instruments = file_instruments < kMaxInstruments ? file_instruments : kMaxInstruments;
    m->num_instruments = instruments;
    s.instruments.assign(instruments, Instrument());
    for (int i = 0; i < instruments && pos < size; i++) {
        Instrument& ins = s.instruments[i];
        const size_t p = pos;
        const size_t ins_size = img.u32(p);
        // Fields past the stated size read as 0, like a short header.
        unsigned char h[263] = {0};
        for (size_t k = 0; k < sizeof h && k < ins_size && p + k < size; k++) h[k] = data[p + k];
        const int count = h[27] | (h[28] << 8);
        if (count == 0) {
            // An instrument without samples is skipped by its stated size. A size of 0 still moves
            // on by 4 bytes, so the walk always makes progress.
            pos = p + (ins_size ? ins_size : 4);
            continue;
        }
        std::memcpy(ins.map, h + 33, 96);
        read_envelope(h, ins.volume, 129, h[225], h[227], h[228], h[229], h[233]);
        read_envelope(h, ins.pan, 177, h[226], h[230], h[231], h[232], h[234]);
        ins.vib_type = h[235] & 3;
        ins.vib_sweep = h[236];
        ins.vib_depth = h[237] & 15;
        ins.vib_rate = h[238];
        // Doubled to match the fade's range of 65536: a stored 1024 becomes 2048 and fades a note
        // out in 32 ticks.
        ins.fadeout = 2 * (h[239] | (h[240] << 8));

        // Every header is read to find where the data end; the first 16 are kept.
        std::vector<SampleHeader> headers;
        // The sample headers follow the instrument's stated size, 40 bytes each, and the sample
        // data begin only after the last of them.
        size_t at = p + ins_size;
        for (int k = 0; k < count && at < size; k++, at += 40) {
            SampleHeader sh;
            sh.length = img.u32(at);
            sh.loop_start = img.u32(at + 4);
            sh.loop_length = img.u32(at + 8);
            sh.volume = clamp64(static_cast<int>(img.u8(at + 12)));
            sh.finetune = img.s8(at + 13);
            sh.type = static_cast<int>(img.u8(at + 14));
            sh.pan = static_cast<int>(img.u8(at + 15));
            sh.relative = img.s8(at + 16);
            for (int b = 0; b < 22; b++) sh.name[b] = static_cast<char>(img.u8(at + 18 + b));
            headers.push_back(sh);
        }
        for (size_t k = 0; k < headers.size(); k++) {
            SampleHeader& sh = headers[k];
            sh.stored = sh.length;
            const unsigned shift = ((sh.type & 16) ? 1u : 0u) + ((sh.type & 32) ? 1u : 0u);
            // Loop fields are stored in bytes. 16-bit and stereo data each halve them, so a loop
            // start of 4000 in a 16-bit stereo sample is frame 1000.
            sh.loop_start >>= shift;
            sh.loop_length >>= shift;
            // Without a loop the fields cover the whole sample, in frames.
            if (!(sh.type & 3) || sh.loop_length == 0) sh.loop_start = 0, sh.loop_length = sh.length >> shift;
            // Limited to what the file still holds; 0 leaves the slot silent.
            const size_t have = at < size ? (size - at < sh.stored ? size - at : sh.stored) : 0;
            if (k < kMaxSlots) {
                const int index = static_cast<int>(m->samples.size());
                SND_SAMPLE* smp = nullptr;
                if (have) {
                    // The data are read into a scratch buffer with spare bytes,
                    // so a cut-off sample reads zeros, never past the source.
                    std::vector<unsigned char> scratch(have + 16, 0);
                    std::memcpy(scratch.data(), data + at, have);
                    bool out_of_memory = false;
                    smp = make_sample(sh, scratch.data(), have, &out_of_memory, &ogg_budget);
                    if (out_of_memory) return fail_freeing(m, SND_ERR_MEMORY);
                    if (smp) {
                        std::memcpy(smp->name, sh.name, 22);
                        smp->name[22] = 0;
                        smp->default_volume = sh.volume;
                        smp->default_pan = sh.pan;
                        smp->music_base_rate = 8363;
                    }
                }
                // A null sample is stored too: m->samples and s.samples must grow together,
                // because one index serves both.
                m->samples.push_back(smp);
                SampleInfo info;
                info.volume = sh.volume;
                info.finetune = sh.finetune;
                info.pan = sh.pan;
                info.relative = sh.relative;
                s.samples.push_back(info);
                ins.slots[k] = index;
            }
            // Advances by the stored length for every sample, kept or not, so the next one and the
            // next instrument are found. The limit below keeps the position inside the file.
            at += sh.stored;
            if (at > size) at = size;
        }
        pos = at;
    }
    return true;
}
