// The IT player.
//
// Patterns stay in the file's packed form and are unpacked one row at a time
// while the song plays. Each module channel drives one foreground voice; a new
// note may push it into the background (new-note actions), where it plays on
// with its envelopes until it fades, ends or is cut. Background voices live in
// a per-song pool beside the core's voice table.
//
// The unpacking memories start afresh with each pattern, so a jump into the
// middle of a pattern (breaks, loops, MUSIC_SetOrder) unpacks the same notes
// as playing through it. The row callback fires once per row, as for the other
// formats. Library channels have no surround: a surround voice plays centred.
// A sample's sustain loop is kept with it but not played, only its normal
// loop: one sample can play on many voices, and its loop points are shared.
// Auto-vibrato is an offset of its own, worked out afresh each tick, so it
// swings around the note instead of drifting away from it.
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/snd_sample.h"
#include "core/snd_state.h"
#include "music/music_it.h"

namespace music_it {

// ---- pattern unpacking -------------------------------------------------------------------------

void reset_unpacking(ItSong& s, int pattern) {
    // The pattern number is stored unchecked. A number that names no stored pattern is caught by
    // unpack_row, which then yields empty rows.
    s.pattern = pattern;
    s.read = 0;
    std::memset(s.last_note, 0, sizeof s.last_note);
    std::memset(s.last_instrument, 0, sizeof s.last_instrument);
    std::memset(s.last_volume, 0, sizeof s.last_volume);
    std::memset(s.last_effect, 0, sizeof s.last_effect);
    std::memset(s.last_parameter, 0, sizeof s.last_parameter);
    std::memset(s.last_mask, 0, sizeof s.last_mask);
}

namespace {

// Unpacks the next row of the current pattern into s.row; reads stop at the
// end of the pattern's packed data (a row cut short keeps what it had).
void unpack_row(ItSong& s) {
    // Channels the packed row doesn't mention must read as an empty entry, so the last row is
    // wiped first. This also gives a pattern number outside the list a silent row.
    std::memset(s.row, 0, sizeof s.row);
    if (s.pattern < 0 || s.pattern >= static_cast<int>(s.packed.size())) return;
    const std::vector<uint8_t>& p = s.packed[s.pattern];
    const size_t end = p.size();
    auto next = [&](unsigned* out) {
        // A false return leaves the caller's variable untouched, so each caller must bail out
        // before using it.
        if (s.read >= end) return false;
        *out = p[s.read++];
        return true;
    };
    unsigned c;
    while (next(&c) && c != 0) {
        // The low bits carry the channel number plus one, because a zero byte ends the row. With
        // bit 7 set a new mask byte follows; without it the channel's last mask applies again. For
        // example 0x81 is channel 0 with a new mask, and 0x01 is channel 0 with the old one.
        const int ch = static_cast<int>((c - 1) & 63);
        unsigned mask = s.last_mask[ch];
        if (c & 128) {
            if (!next(&mask)) return;
            s.last_mask[ch] = static_cast<uint8_t>(mask);
        }
        MUSIC_NOTE& n = s.row[ch];
        unsigned v, w;
        if (mask & 1) {
            if (!next(&v)) return;
            // Notes are kept one higher so that 0 can mean no note: a packed 60 becomes 61. Bytes
            // 254 and 255 stay as they are, and act_entry reads them as cut and note off.
            s.last_note[ch] = static_cast<uint8_t>(v < 254 ? v + 1 : v);
            n.note = s.last_note[ch];
        }
        if (mask & 2) {
            if (!next(&v)) return;
            s.last_instrument[ch] = static_cast<uint8_t>(v);
            n.instrument = static_cast<uint8_t>(v);
        }
        if (mask & 4) {
            if (!next(&v)) return;
            // One is added so that 0 can mean an empty volume column; volume_column takes it off
            // again. A packed 0, volume zero, is therefore kept as 1.
            s.last_volume[ch] = static_cast<uint8_t>(v + 1);
            n.volume = s.last_volume[ch];
        }
        if (mask & 8) {
            if (!next(&v) || !next(&w)) return;
            s.last_effect[ch] = static_cast<uint8_t>(v);
            s.last_parameter[ch] = static_cast<uint8_t>(w);
            n.effect = static_cast<uint8_t>(v);
            n.parameter = static_cast<uint8_t>(w);
        }
        // The upper four mask bits repeat the remembered values and read no bytes. Bits 1 to 8
        // must be handled in exactly this order, since their bytes lie one after another in the
        // packed data.
        if (mask & 16) n.note = s.last_note[ch];
        if (mask & 32) n.instrument = s.last_instrument[ch];
        if (mask & 64) n.volume = s.last_volume[ch];
        if (mask & 128) {
            n.effect = s.last_effect[ch];
            n.parameter = s.last_parameter[ch];
        }
    }
}

// Orders that name no stored pattern count as 64 rows, which unpack_row fills with empty entries.
int pattern_rows(MUSIC_MODULE* m, int order) {
    if (order < 0 || order >= m->num_orders) return 64;
    const int p = m->orders[order];
    return p >= 0 && p < static_cast<int>(m->patterns.size()) ? m->patterns[p].rows : 64;
}

// Points the unpacking at the start of the current order's pattern and
// unpacks `rows` rows to reach a row inside it.
void seek_row(MUSIC_MODULE* m, ItSong& s, int rows) {
    // An order outside the list gives pattern -1, which unpacks as empty rows and avoids reading
    // past the order table.
    const int p = m->order >= 0 && m->order < m->num_orders ? m->orders[m->order] : -1;
    reset_unpacking(s, p);
    // Rows have no index and differ in size, so a row is reached by unpacking all those before it.
    // This also refills the memories the later rows refer to. The read position ends on the wanted
    // row, which the caller still has to unpack.
    for (int r = 0; r < rows; r++) unpack_row(s);
}

// ---- voices ----------------------------------------------------------------------------------------

ItVoice* voice_at(ItSong& s, int index) { return index >= 0 && index < kVoicePool ? &s.voices[index] : nullptr; }

// Finds a free slot by a linear search and returns its index, or -1 when the pool is full. The
// caller has to hang the index on a channel, as the foreground voice or in the background list, or
// the slot stays taken.
int take_pool_voice(ItSong& s) {
    for (int i = 0; i < kVoicePool; i++)
        if (!s.voices[i].used) {
            // The slot still holds the state of the note that last used it, so it is put back to
            // defaults before it is handed out.
            s.voices[i] = ItVoice();
            s.voices[i].used = true;
            return i;
        }
    return -1;
}

// A voice counts as playing while its library channel still has a sample attached. The range check
// comes first because the channel number indexes the core's channel table.
bool library_playing(const MUSIC_VCHANNEL* v) {
    const SND_STATE* st = snd_state;
    if (!v || !st->channels || v->channel < 0 || v->channel >= st->total_channels) return false;
    return st->channels[v->channel].current_sample.load() != nullptr;
}

// The stop has to go out before the release, while the voice is still ours. Clearing the pointer
// afterwards keeps later ticks from driving a voice that was given back.
void stop_library(MUSIC_MODULE* m, ItVoice& vo) {
    if (!vo.v) return;
    vo.v->flags = MUSIC_UPDATE_STOP;
    music_voice_output(m, vo.v, 0, 0);
    music_release_voice(m, vo.v);
    vo.v = nullptr;
}

void free_background(MUSIC_MODULE* m, ItSong& s, ItChannel& ch, int index) {
    // The list is linked by pool indices and ends at a negative one. Walking with a pointer to the
    // link lets the head and an inner voice be unlinked in the same way.
    int* link = &ch.background;
    while (*link >= 0 && *link != index) link = &s.voices[*link].next;
    // An index that isn't in this channel's list is left alone, so a voice must be linked before
    // it can be freed here.
    if (*link != index) return;
    ItVoice& vo = s.voices[index];
    *link = vo.next;
    stop_library(m, vo);
    vo.used = false;
}

bool volume_envelope_loops(const ItSong& s, const ItVoice& vo) {
    if (vo.instrument < 0 || vo.instrument >= static_cast<int>(s.instruments.size())) return false;
    return (s.instruments[vo.instrument].env[0].flags & kEnvLoop) != 0;
}

void key_off(const ItSong& s, ItVoice& vo) {
    vo.key_off = true;
    // Without a volume envelope, or with one that loops, no envelope end would come to start the
    // fade, so it starts now. Otherwise output_voice starts it once the envelope has run out.
    if (!vo.vol_env_on || volume_envelope_loops(s, vo)) vo.fading = true;
}

// Duplicate-check and background actions: 0 cut, 1 note off, 2 fade.
void voice_action(MUSIC_MODULE* m, ItSong& s, ItChannel& ch, int index, int action) {
    // Action 0 frees a background voice at once, so anyone walking the list must read the next
    // index before calling. The foreground voice is only marked, as its slot still belongs to
    // ch.current, and output_voice sends the stop.
    ItVoice& vo = s.voices[index];
    if (action == 0) {
        if (vo.background)
            free_background(m, s, ch, index);
        else
            vo.stop = true;
    } else if (action == 1) {
        key_off(s, vo);
    } else if (action == 2) {
        vo.fading = true;
    }
}

// ---- periods -----------------------------------------------------------------------------------

const ItSampleInfo* info_of(const ItSong& s, int sample) {
    return sample >= 0 && sample < static_cast<int>(s.samples.size()) ? &s.samples[sample] : nullptr;
}

// Takes the rate from the loaded sample, then from the song's own sample data, then 8363. The
// result is above zero in each case, which note_period needs for its logarithm and its division.
int c5_of(const ItSong& s, MUSIC_MODULE* m, int sample) {
    const SND_SAMPLE* smp = music_sample_of(m, sample);
    if (smp && smp->music_base_rate > 0) return smp->music_base_rate;
    const ItSampleInfo* info = info_of(s, sample);
    return info && info->c5 > 0 ? info->c5 : 8363;
}

int note_period(MUSIC_MODULE* m, int note, int c5) {
    note = clampi(note, 0, 119);
    // Linear periods run downwards, 64 to a semitone and 768 to an octave. Note 60 at a c5 of 8363
    // gives 7680 - 3840 - 0 = 3840, and a c5 of 16726 takes off one more octave, giving 3072.
    if (m->flags & kLinear)
        return 7680 - 64 * note - static_cast<int>(std::log2(static_cast<double>(c5) / 8363.0) * 768.0);
    // A higher base rate shortens the period in proportion. The product is formed in 64 bits so
    // that it can't overflow before the division.
    return static_cast<int>(static_cast<long long>(music_it_period(note)) * 8363 / c5);
}

int voice_hz(MUSIC_MODULE* m, int period) {
    // This is the inverse of note_period: 3840 gives 8363 Hz, and 3072, one octave up, gives 16726
    // Hz.
    if (m->flags & kLinear) {
        const double hz = 8363.0 * std::exp2((3840.0 - period) / 768.0);
        // The offsets can push the period far below zero, so the result is capped before the cast;
        // converting a double that doesn't fit an int is undefined.
        return hz > 2.0e9 ? 2000000000 : static_cast<int>(hz);
    }
    // A period of zero or less is treated as 1, which avoids dividing by zero.
    return period > 0 ? kPeriodClock / period : kPeriodClock;
}

// ---- waveforms -----------------------------------------------------------------------------------

const int8_t* panbrello_sine() {
    // The table is built on the first call and shared from then on. It holds one full cycle in 256
    // steps with a peak of 64 at index 64.
    static const std::vector<int8_t> table = [] {
        std::vector<int8_t> t(256);
        for (int i = 0; i < 256; i++) t[i] = static_cast<int8_t>(std::lround(64.0 * std::sin(i * M_PI / 128.0)));
        return t;
    }();
    return table.data();
}

// Returns a wave between -64 and 64 for a position that wraps at 256. The ramp falls from 64 at
// position 0 through 0 at 128 to -63 at 255; waveform 3 falls through to the sine, so callers
// treat it themselves.
int signed_wave(int position, int waveform) {
    position &= 255;
    switch (waveform & 3) {
        case 1: return (128 - position) / 2;
        case 2: return position < 128 ? 64 : -64;
        default: return panbrello_sine()[position];
    }
}

// Positions stay within -32 to 31, one cycle of 64 steps whose sign tells the callers which half
// they are in. For example 30 plus a speed of 4 is 34, which wraps to -30.
int wave_advance(int position, int speed) {
    position += speed;
    while (position > 31) position -= 64;
    while (position < -32) position += 64;
    return position;
}

// Works out the pitch offset for this tick; output_voice adds it to the period. The offset
// replaces the last one, so the base period that slides work on isn't touched. With a wave value
// of 128 and depth 4, fxU gives 4 and fxH gives 8, and the old-effects flag doubles both.
void vibrato(MUSIC_MODULE* m, ItChannel& ch, ItVoice* vo) {
    if (!vo) return;
    const int old = (m->flags & kOldEffects) ? 2 : 1;
    if (ch.vib_kind == fxU) {
        int delta = music_wave_value(ch.vib_pos, ch.vib_wave, false) * ch.vib_depth / 128 * old;
        if (ch.vib_pos < 0) delta = -delta;
        vo->period_offset = delta;
        ch.vib_pos = wave_advance(ch.vib_pos, ch.vib_speed);
        return;
    }
    // fxH moves the position before reading the wave, while fxU above reads first and moves after,
    // so the two are one step apart.
    ch.vib_pos = wave_advance(ch.vib_pos, ch.vib_speed);
    int delta = music_wave_value(ch.vib_pos, ch.vib_wave, false) * ch.vib_depth / 128 * 2 * old;
    vo->period_offset = ch.vib_pos < 0 ? -delta : delta;
}

void tremolo(ItChannel& ch) {
    // The offset is trimmed so that note volume plus offset stays within 0 to 64. At volume 50 a
    // swing of 20 becomes 14, and at volume 10 a swing of -20 becomes -10.
    int delta = music_wave_value(ch.trem_pos, ch.trem_wave, true) * ch.trem_depth / 64;
    if (ch.trem_pos < 0)
        delta = -(delta < ch.note_volume ? delta : ch.note_volume);
    else if (ch.note_volume + delta > 64)
        delta = 64 - ch.note_volume;
    // The swing is kept apart from note_volume, which slides go on changing. act_entry folds the
    // last offset in when a row without fxR follows one with it.
    ch.trem_offset = delta;
    ch.trem_pos = wave_advance(ch.trem_pos, ch.trem_speed);
}

void panbrello(ItSong& s, ItChannel& ch) {
    // Waveform 3 draws a random value instead: seven bits of the song's generator, shifted to -64
    // to 63. Assigning s.random inside the expression moves the generator on for the next draw.
    int wave = ch.panb_wave == 3 ? static_cast<int>((s.random = s.random * 1103515245u + 12345u) >> 16 & 127) - 64
                                 : signed_wave(ch.panb_pos, ch.panb_wave);
    int delta = wave * ch.panb_depth / 32;
    // A pan of 100 marks surround and is no position, so the swing is worked out around the
    // centre, 32.
    const int pan = ch.pan == 100 ? 32 : ch.pan;
    // Only the part of the swing that keeps the sum within 0 to 64 is stored. At pan 60 a swing of
    // 10 becomes 4.
    delta = clampi(pan + delta, 0, 64) - pan;
    ch.pan_offset = delta;
    ch.panb_pos = (ch.panb_pos + ch.panb_speed) & 255;
}

void porta_toward(ItChannel& ch, ItVoice* vo, int speed) {
    // Once the target is reached the slide rests until act_entry clears the flag for a new note.
    if (!vo || ch.arrived) return;
    // A step that would pass the target lands on it. From 3840 towards 3904 at speed 10 the period
    // goes to 3880 and then to 3904, not 3920. A period already on the target takes the else
    // branch and is put straight back on it.
    const int step = 4 * speed;
    if (vo->period < ch.porta_target) {
        vo->period += step;
        if (vo->period >= ch.porta_target) vo->period = ch.porta_target, ch.arrived = true;
    } else {
        vo->period -= step;
        if (vo->period <= ch.porta_target) vo->period = ch.porta_target, ch.arrived = true;
    }
}

// Tone slides share their memory with fxE and fxF unless the kSeparateG flag is set, so by default
// a pitch slide also changes the speed of a later fxG with parameter 0.
int porta_speed(MUSIC_MODULE* m, const ItChannel& ch) { return (m->flags & kSeparateG) ? ch.g_memory : ch.ef_memory; }

void set_porta_speed(MUSIC_MODULE* m, ItChannel& ch, int speed) {
    if (m->flags & kSeparateG)
        ch.g_memory = speed;
    else
        ch.ef_memory = speed;
}

// D-style slide of a value on the tick the entry is acted on (fine) or on the others.
int slide(int value, int param, bool first, int hi) {
    // The high digit raises and the low digit lowers. A 15 in the other digit makes the slide
    // fine, done once on the first tick: 0x3F adds 3 and 0xF3 takes off 3. 0x30 and 0x03 move by 3
    // on each later tick. Parameters with both digits set do nothing on the later ticks.
    const int x = param >> 4, y = param & 15;
    if (first) {
        if (y == 15 && x) return clampi(value + x, 0, hi);
        if (x == 15 && y) return clampi(value - y, 0, hi);
        return value;
    }
    if (y == 0) return clampi(value + x, 0, hi);
    if (x == 0) return clampi(value - y, 0, hi);
    return value;
}

void period_slide(ItVoice* vo, int amount) {
    if (!vo) return;
    vo->period += amount;
    // Smaller periods are higher notes, so a long upward slide can run out of range. The voice is
    // then ended by the next output_voice.
    if (vo->period <= 0) {
        vo->period = 0;
        vo->stop = true;
    }
}

// ---- notes -------------------------------------------------------------------------------------

const ItInstrument* instrument_of(MUSIC_MODULE* m, const ItSong& s, int instrument) {
    // Returns null in sample mode and for a number outside the list; callers take null to mean
    // that no instrument settings apply.
    if (!(m->flags & kInstrumentMode)) return nullptr;
    return instrument >= 0 && instrument < static_cast<int>(s.instruments.size()) ? &s.instruments[instrument]
                                                                                  : nullptr;
}

void restart_envelopes(ItVoice& vo, const ItInstrument* ins, const ItVoice* carried) {
    for (int e = 0; e < 3; e++) {
        // An envelope marked to carry goes on where the previous note's stood. A fresh voice
        // copies that state from the old one, while a voice that is reused already holds it.
        if (ins && (ins->env[e].flags & kEnvCarry)) {
            if (carried && carried != &vo) vo.env[e] = carried->env[e];
            continue;
        }
        vo.env[e] = EnvState();
        // The volume envelope starts at full, 64, and the panning and pitch envelopes at their
        // centre, 0. The value has 16 fractional bits, hence the factor of 65536.
        vo.env[e].current = e == 0 ? 64 : 0;
        vo.env[e].value = vo.env[e].current * 65536;
    }
}

// Starts a note on channel c (row processing step 4); `sample` 1-based.
void start_note(MUSIC_MODULE* m, ItSong& s, int c, int sample) {
    // act_entry must already have set the channel's note, instrument and target note. Nothing is
    // sent to the library here: the voice is set up and marked, and output_voice starts it at the
    // end of the tick.
    ItChannel& ch = s.channels[c];
    const bool instrument_mode = (m->flags & kInstrumentMode) != 0;
    const ItInstrument* ins = instrument_of(m, s, ch.instrument);
    const int note = ch.note;
    // Duplicate checks on the channel's voices.
    if (ins && ins->dct) {
        for (int i = ch.background; i >= 0;) {
            // Read before the action, because a cut frees the voice and takes it out of the list.
            const int next = s.voices[i].next;
            const ItVoice& vo = s.voices[i];
            const bool same = ins->dct == 1   ? vo.note == note
                              : ins->dct == 2 ? vo.sample == sample - 1
                                              : vo.instrument == ch.instrument;
            if (same) voice_action(m, s, ch, i, ins->dca);
            i = next;
        }
    }
    ItVoice* old = voice_at(s, ch.current);
    ItVoice* vo = old;
    bool cut_old = false;
    if (ins && ins->dct && old && old->v) {
        const bool same = ins->dct == 1   ? old->note == note
                          : ins->dct == 2 ? old->sample == sample - 1
                                          : old->instrument == ch.instrument;
        // A cut of the foreground voice only rules out the push into the background below. The new
        // note then takes over the same voice, and that ends the old sound.
        if (same && ins->dca == 0) cut_old = true;
        if (same && ins->dca == 1) key_off(s, *old);
        if (same && ins->dca == 2) old->fading = true;
    }
    // The action is the one stored on the old voice, from its own instrument or a later fxS, not
    // that of the new note. Action 0 reuses the voice, 1 lets it ring on, 2 sends a note off and 3
    // fades it.
    if (instrument_mode && old && old->v && old->nna != 0 && !cut_old) {
        // The old note plays on in the background.
        const int fresh = take_pool_voice(s);
        // With the pool full the note isn't pushed, and the new one takes over the old voice
        // instead.
        if (fresh >= 0) {
            old->background = true;
            if (old->nna == 2) key_off(s, *old);
            if (old->nna == 3) old->fading = true;
            // New voices go in at the head, so the tail of the list is the oldest.
            old->next = ch.background;
            ch.background = ch.current;
            // A note at volume zero can't be heard, so its library voice is given back at once.
            // This comes after the linking because free_background only finds linked voices.
            if (ch.note_volume == 0) free_background(m, s, ch, ch.current);
            ch.current = fresh;
            vo = &s.voices[fresh];
            // The library voice now belongs to the background note, so the channel must stop
            // naming it before a voice is fetched for the new one.
            m->channels[c].voice = nullptr;
        }
    }
    if (!vo) {
        ch.current = take_pool_voice(s);
        vo = voice_at(s, ch.current);
        // Without a free slot the note is dropped. ch.current is then -1, so the next note on the
        // channel tries again.
        if (!vo) return;
    }
    if (!vo->v) vo->v = music_get_voice(m, c);
    if (!vo->v && ch.background >= 0) {
        // Out of library channels: the channel's oldest background note gives way.
        int oldest = ch.background;
        while (s.voices[oldest].next >= 0) oldest = s.voices[oldest].next;
        free_background(m, s, ch, oldest);
        vo->v = music_get_voice(m, c);
    }
    // This must match the voice's own pointer: it_tick drops a foreground voice whose library
    // voice differs from the channel's.
    m->channels[c].voice = vo->v;
    vo->background = false;
    vo->stop = false;
    vo->note_volume = ch.note_volume;
    vo->instrument = ch.instrument;
    vo->sample = sample - 1;
    // This is the written note, which the duplicate check compares. The pitch comes from
    // ch.target_note, which the instrument's key map may have changed.
    vo->note = note;
    if (ins) {
        vo->nna = ins->nna;
        vo->vol_env_on = (ins->env[0].flags & kEnvOn) != 0;
    }
    const int c5 = c5_of(s, m, vo->sample);
    const int period = note_period(m, ch.target_note, c5);
    ch.porta_target = period;
    ch.vib_pos = ch.trem_pos = ch.panb_pos = ch.tremor_count = ch.retrig_count = 0;
    vo->period = period;
    vo->period_offset = 0;
    vo->surround = ch.pan == 100;
    // Pan 100 means surround, so the voice gets the centre position and the surround mark.
    vo->pan = ch.pan == 100 ? 32 : ch.pan;
    const ItSampleInfo* info = info_of(s, vo->sample);
    // The instrument's pan overrides the channel's, and the sample's overrides both. Bit 7 has
    // opposite senses: it switches the instrument's pan off but the sample's on.
    if (ins && !(ins->default_pan & 128)) vo->pan = clampi(ins->default_pan, 0, 64), vo->surround = false;
    if (info && (info->default_pan & 128)) vo->pan = clampi(info->default_pan & 127, 0, 64), vo->surround = false;
    // Notes away from the centre key are moved sideways. With separation 8, a note 12 keys above
    // the centre moves the pan by 12 * 8 / 8 = 12.
    if (ins) vo->pan = clampi(vo->pan + (note - ins->pitch_pan_centre) * ins->pitch_pan_separation / 8, 0, 64);
    const int sample_gv = info ? info->global_volume : 64;
    // The instrument's volume scales the sample's, with 128 as full: a sample at 64 under an
    // instrument at 64 gives 32.
    vo->sample_gv = ins ? sample_gv * ins->global_volume / 128 : sample_gv;
    vo->start = true;
    // The offset is cleared here, before effect_first runs, so that fxO on the same row can still
    // set it.
    vo->start_offset = 0;
    if (instrument_mode) {
        vo->key_off = false;
        restart_envelopes(*vo, ins, old);
        vo->fading = false;
        // 1024 is the full fade level; output_voice counts it down by the instrument's fadeout
        // once the voice is fading.
        vo->fade = 1024;
        vo->autovib_pos = vo->autovib_sweep = 0;
    }
    ch.note_started = true;
}

// ---- volume column and effects -----------------------------------------------------------------------

void volume_column(MUSIC_MODULE* m, ItChannel& ch, ItVoice* vo, int byte, bool first) {
    if (!byte) return;
    // The byte is one higher than the packed value, with 0 for an empty column. The value's range
    // picks the command, and absolute settings and fine volume slides act on the entry's first
    // tick alone.
    const int v = byte - 1;
    if (first) {
        if (v <= 64)
            ch.note_volume = v;
        else if (v >= 65 && v <= 84) {
            // Each slide has ten values, up first and then down; the first of each ten repeats the
            // remembered amount. For example 68 raises by 3 and 78 lowers by 3.
            const int x = v >= 75 ? v - 75 : v - 65;
            if (x) ch.volcol_memory = x;
            const int amount = x ? x : ch.volcol_memory;
            ch.note_volume = clampi(ch.note_volume + (v < 75 ? amount : -amount), 0, 64);
        } else if (v >= 128 && v <= 192) {
            ch.pan = v - 128;
            if (vo) vo->pan = ch.pan, vo->surround = false;
        }
    } else if (v >= 85 && v <= 104) {
        const int x = v >= 95 ? v - 95 : v - 85;
        if (x) ch.volcol_memory = x;
        const int amount = x ? x : ch.volcol_memory;
        ch.note_volume = clampi(ch.note_volume + (v < 95 ? amount : -amount), 0, 64);
    }
    if (v >= 105 && v <= 124) {
        // The amount goes into the memory shared with fxE and fxF at four times its size. For
        // example 107 gives x = 2, stores 8 and adds 4 * 8 = 32 to the period, half a semitone
        // with linear periods.
        const int x = v >= 115 ? v - 115 : v - 105;
        if (x && first) ch.ef_memory = 4 * x;
        const int amount = 4 * (x ? 4 * x : ch.ef_memory);
        if (v < 115) {
            if (vo) vo->period += amount;
        } else {
            period_slide(vo, -amount);
        }
    } else if (v >= 193 && v <= 202) {
        // The first tick just sets the speed, and the later ones move the pitch. For example 196
        // sets a speed of 6, while 193 keeps the speed in memory.
        if (first && v > 193) set_porta_speed(m, ch, 2 * (v - 193));
        if (!first) porta_toward(ch, vo, porta_speed(m, ch));
    } else if (v >= 203 && v <= 212) {
        if (first && v > 203) ch.vib_depth = v - 203;
        if (first) ch.vib_kind = fxH;
        if (!first || !(m->flags & kOldEffects)) vibrato(m, ch, vo);
    }
}

void effect_first(MUSIC_MODULE* m, ItSong& s, int c, const MUSIC_NOTE& n, ItVoice* vo) {
    ItChannel& ch = s.channels[c];
    int p = n.parameter;
    const bool old_fx = (m->flags & kOldEffects) != 0;
    switch (n.effect) {
        case fxA:
            if (p) m->speed = p;
            break;
        // Jumps and breaks are only noted here, and it_tick resolves them after all channels. That
        // lets a jump in one channel and a break in another combine; with two of the same kind the
        // later channel wins.
        case fxB: s.jump_order = p; break;
        case fxC: s.break_row = p; break;
        case fxD:
        case fxK:
        case fxL:
            // fxD, fxK and fxL share one memory, so a parameter of 0 repeats the amount whichever
            // of them set it.
            if (p) ch.d_memory = p;
            ch.note_volume = slide(ch.note_volume, ch.d_memory, true, 64);
            if (n.effect == fxK) {
                ch.vib_kind = fxH;
                if (!old_fx) vibrato(m, ch, vo);
            }
            break;
        case fxE:
        case fxF: {
            if (p) ch.ef_memory = p;
            const int q = ch.ef_memory, sign = n.effect == fxE ? 1 : -1;
            // Parameters from 0xE0 up are one-time slides: 0xF3 moves the period by 12 and 0xE3 by
            // 3. effect_later skips them, so they don't repeat within the row.
            if ((q >> 4) == 15) period_slide(vo, sign * 4 * (q & 15));
            if ((q >> 4) == 14) period_slide(vo, sign * (q & 15));
            break;
        }
        case fxG:
            if (p) set_porta_speed(m, ch, p);
            break;
        case fxH:
        case fxU:
            if (p >> 4) ch.vib_speed = p >> 4;
            if (p & 15) ch.vib_depth = p & 15;
            ch.vib_kind = n.effect;
            // With old effects set, the vibrato rests on the first tick and starts with
            // effect_later.
            if (!old_fx) vibrato(m, ch, vo);
            break;
        case fxI:
            if (p) ch.i_memory = p;
            break;
        case fxJ:
            if (p) ch.j_memory = p;
            break;
        case fxM: ch.channel_volume = p > 64 ? 64 : p; break;
        case fxN:
            if (p) ch.n_memory = p;
            ch.channel_volume = slide(ch.channel_volume, ch.n_memory, true, 64);
            break;
        case fxO:
            if (vo && vo->sample >= 0) {
                if (p) ch.offset_memory = p;
                const SND_SAMPLE* smp = music_sample_of(m, vo->sample);
                // The high part comes from an earlier fxS 0xA: with 1 there and a parameter of
                // 0x20 the start is 65536 + 8192 = 73728. A start past the end of the loop is
                // pulled back to its last position.
                long long start = static_cast<long long>(ch.offset_high) * 65536 + ch.offset_memory * 256;
                if (smp) {
                    const long long last = static_cast<long long>(smp->loop_start) + smp->loop_length - 1;
                    if (start > last) start = last < 0 ? 0 : last;
                }
                // output_voice reads the offset only when it starts a sample, so without a new
                // note or a retrigger it has no effect.
                vo->start_offset = static_cast<int>(start);
            }
            break;
        case fxQ:
            if (p) ch.q_memory = p;
            break;
        case fxR:
            if (p >> 4) ch.trem_speed = p >> 4;
            if (p & 15) ch.trem_depth = p & 15;
            tremolo(ch);
            break;
        case fxS: {
            if (p) ch.s_memory = p;
            p = ch.s_memory;
            const int x = p >> 4, y = p & 15;
            switch (x) {
                case 3: ch.vib_wave = y & 3; break;
                case 4: ch.trem_wave = y & 3; break;
                case 5: ch.panb_wave = y & 3; break;
                // Several channels can add their ticks to the same row; it_tick clears the sum
                // when the row ends.
                case 6: s.fine_delay += y; break;
                case 7:
                    if (!(m->flags & kInstrumentMode)) break;
                    // 0 to 2 act on all background notes, using voice_action's numbering. 3 to 6
                    // set the new-note action 0 to 3 for the current note alone, and 7 and 8
                    // switch its volume envelope off and on.
                    if (y <= 2) {
                        for (int i = ch.background; i >= 0;) {
                            const int next = s.voices[i].next;
                            voice_action(m, s, ch, i, y);
                            i = next;
                        }
                    } else if (y <= 6) {
                        if (vo) vo->nna = y - 3;
                    } else if (y == 7 || y == 8) {
                        if (vo) vo->vol_env_on = y == 8;
                    }
                    break;
                case 8:
                    ch.pan = 4 * y;
                    if (vo) vo->pan = ch.pan, vo->surround = false;
                    break;
                case 9:
                    ch.pan = 100;
                    if (vo) vo->surround = true;
                    break;
                case 0xA: ch.offset_high = y; break;
                case 0xB:
                    if (y == 0) {
                        ch.loop_row = m->row;
                    } else {
                        // The counter is loaded on the first pass and counted down on later ones.
                        // With y = 3 it runs 3, 2, 1 and each time goes back to the marked row; at
                        // 0 the song moves on, so the section is heard four times.
                        ch.loop_count = ch.loop_count == 0 ? y : ch.loop_count - 1;
                        if (ch.loop_count > 0) m->next_row = ch.loop_row;
                    }
                    break;
                case 0xE:
                    // The first channel with a delay wins. The row is lengthened by whole repeats:
                    // at speed 6, y = 2 adds 12 ticks for 18 in all.
                    if (!m->pattern_delay) m->pattern_delay = y * m->speed;
                    break;
                default: break;
            }
            break;
        }
        case fxT:
            // From 0x20 up the parameter is the tempo itself. Below that it is a slide, with 0x0y
            // slower and 0x1y faster; this is its first step, and effect_every_tick does the rest.
            if (p >= 0x20)
                music_set_bpm(m, p);
            else if (p >> 4 == 0)
                music_set_bpm(m, clampi(m->tempo - (p & 15), 32, 255));
            else
                music_set_bpm(m, clampi(m->tempo + (p & 15), 32, 255));
            break;
        case fxV: m->global_volume = p > 128 ? 128 : p; break;
        case fxW:
            if (p) s.w_memory = p;
            m->global_volume = slide(m->global_volume, s.w_memory, true, 128);
            break;
        case fxX:
            ch.pan = p / 4;
            if (vo) vo->pan = ch.pan, vo->surround = false;
            break;
        case fxY:
            if (p >> 4) ch.panb_speed = p >> 4;
            if (p & 15) ch.panb_depth = p & 15;
            panbrello(s, ch);
            break;
        case fxZ: music_fire_callback(m, 2, p); break;
        default: break;
    }
}

void arpeggio(MUSIC_MODULE* m, ItSong& s, ItChannel& ch, ItVoice* vo) {
    if (!vo) return;
    const int k = m->tick % 3;
    // The note cycles through its own pitch, the high digit and the low digit. With linear periods
    // 0x47 gives offsets of 0, -256 and -448, which are 0, 4 and 7 semitones up.
    if (k == 0) {
        vo->period_offset = 0;
        return;
    }
    const int up = k == 1 ? ch.j_memory >> 4 : ch.j_memory & 15;
    if (m->flags & kLinear) {
        vo->period_offset = -64 * up;
    } else {
        const int c5 = c5_of(s, m, vo->sample);
        // Table periods aren't evenly spaced, so the offset is the distance between two notes.
        // Being a difference, it can be added to a period that has already been slid.
        vo->period_offset = note_period(m, vo->note + up, c5) - note_period(m, vo->note, c5);
    }
}

void tremor(ItChannel& ch) {
    // Each digit counts one more tick than it says, so 0x21 sounds for 3 ticks and is silent for
    // 2. Silence is an offset of minus the note volume, so the volume itself survives. The counter
    // runs on across rows until a new note starts.
    const int on = (ch.i_memory >> 4) + 1, off = (ch.i_memory & 15) + 1;
    if (ch.tremor_count >= on + off) ch.tremor_count = 0;
    ch.trem_offset = ch.tremor_count >= on ? -ch.note_volume : 0;
    ch.tremor_count++;
}

// Effect parts that run on every tick (retrigger, tremor, tempo slides).
void effect_every_tick(MUSIC_MODULE* m, ItSong& s, int c, const MUSIC_NOTE& n, ItVoice* vo, bool first) {
    ItChannel& ch = s.channels[c];
    // The tick on which a note starts isn't counted, or an interval of 1 would strike it twice.
    // With interval 3 a note started on tick 0 is struck again on tick 3.
    if (n.effect == fxQ && vo && !(first && ch.note_started)) {
        const int interval = ch.q_memory & 15;
        if (interval && ++ch.retrig_count >= interval) {
            ch.retrig_count = 0;
            ch.note_volume = clampi(music_retrigger_volume(ch.q_memory >> 4, ch.note_volume), 0, 64);
            vo->start = true;
            vo->start_offset = 0;
        }
    } else if (n.effect == fxI) {
        tremor(ch);
    } else if (n.effect == fxT && !first && n.parameter < 0x20) {
        const int x = n.parameter & 15;
        music_set_bpm(m, clampi(n.parameter >> 4 ? m->tempo + x : m->tempo - x, 32, 255));
    }
}

void effect_later(MUSIC_MODULE* m, ItSong& s, int c, const MUSIC_NOTE& n, ItVoice* vo) {
    ItChannel& ch = s.channels[c];
    switch (n.effect) {
        case fxD: ch.note_volume = slide(ch.note_volume, ch.d_memory, false, 64); break;
        case fxE:
            // Anything above 0xDF was a fine slide and is already done. A parameter of 0x10 moves
            // by 64 a tick, one semitone with linear periods.
            if (ch.ef_memory <= 0xDF && vo) vo->period += 4 * ch.ef_memory;
            break;
        case fxF:
            if (ch.ef_memory <= 0xDF) period_slide(vo, -4 * ch.ef_memory);
            break;
        case fxG: porta_toward(ch, vo, porta_speed(m, ch)); break;
        case fxH:
        case fxU: vibrato(m, ch, vo); break;
        case fxJ: arpeggio(m, s, ch, vo); break;
        case fxK:
            ch.note_volume = slide(ch.note_volume, ch.d_memory, false, 64);
            vibrato(m, ch, vo);
            break;
        case fxL:
            porta_toward(ch, vo, porta_speed(m, ch));
            ch.note_volume = slide(ch.note_volume, ch.d_memory, false, 64);
            break;
        case fxN: ch.channel_volume = slide(ch.channel_volume, ch.n_memory, false, 64); break;
        case fxR: tremolo(ch); break;
        case fxS:
            // A cut on tick 0 counts as tick 1. If the row is shorter than the given tick, no cut
            // takes place.
            if ((ch.s_memory >> 4) == 0xC && m->tick == ((ch.s_memory & 15) ? (ch.s_memory & 15) : 1)) {
                // The zero stays on the channel after the cut, so a later note without an
                // instrument or a volume of its own is silent too.
                ch.note_volume = 0;
                if (vo) vo->stop = true;
            }
            break;
        case fxW: m->global_volume = slide(m->global_volume, s.w_memory, false, 128); break;
        case fxY: panbrello(s, ch); break;
        default: break;
    }
}

// Row processing on the tick the channel's entry is acted on.
void act_entry(MUSIC_MODULE* m, ItSong& s, int c, const MUSIC_NOTE& n) {
    ItChannel& ch = s.channels[c];
    const bool instrument_mode = (m->flags & kInstrumentMode) != 0;
    // When tremolo ends, the note stays at the level the last swing left it. At volume 40 with an
    // offset of -8 it goes on at 32.
    if (ch.last_effect == fxR && n.effect != fxR) ch.note_volume = clampi(ch.note_volume + ch.trem_offset, 0, 64);
    ch.trem_offset = 0;
    ch.pan_offset = 0;
    ch.note_started = false;
    ItVoice* cur = voice_at(s, ch.current);
    if (cur) cur->period_offset = 0;
    ch.last_effect = n.effect;
    const bool has_note = n.note >= 1 && n.note <= 120;
    if (has_note) ch.note = n.note - 1;
    bool can_start = !ch.muted;
    if (n.instrument) {
        ch.instrument = n.instrument - 1;
        music_fire_callback(m, 3, n.instrument - 1);
        if (instrument_mode && ch.instrument >= static_cast<int>(s.instruments.size())) can_start = false;
    }
    // Volumes 194 to 203 are volume_column's tone slides, 193 to 202, before the one is taken off.
    const bool porta = n.effect == fxG || n.effect == fxL || (n.volume >= 194 && n.volume <= 203);
    // A tone slide needs a sounding note to slide from; without one the entry starts a note as
    // usual.
    const bool present = cur && cur->v;
    // The sample (1-based) and the note it plays at.
    int sample = 0;
    if (instrument_mode) {
        const ItInstrument* ins = instrument_of(m, s, ch.instrument);
        if (ins) {
            // ch.note is the last note played on the channel, so a row with only an instrument
            // still finds its sample for the default volume below. A mapped note of 120 or more
            // isn't a valid key, and the written note is used.
            sample = ins->key_sample[ch.note];
            ch.target_note = ins->key_note[ch.note] < 120 ? ins->key_note[ch.note] : ch.note;
        }
    } else {
        sample = ch.instrument + 1;
        ch.target_note = ch.note;
    }
    if (has_note && can_start && sample > 0) {
        if (porta && present) {
            // The voice keeps sounding and only gets a new target; later ticks bring it there
            // through porta_toward.
            ch.porta_target = note_period(m, ch.target_note, c5_of(s, m, sample - 1));
            ch.arrived = false;
            if (instrument_mode && (m->flags & kSeparateG)) {
                cur->key_off = false;
                restart_envelopes(*cur, instrument_of(m, s, ch.instrument), cur);
                cur->fading = false;
                cur->fade = 1024;
                cur->autovib_pos = cur->autovib_sweep = 0;
            }
        } else {
            start_note(m, s, c, sample);
            ch.arrived = false;
        }
    }
    if (n.instrument && sample > 0) {
        const SND_SAMPLE* smp = music_sample_of(m, sample - 1);
        // This has to come after start_note, which checks the volume of the outgoing note, and
        // before the volume column, which may override the default.
        if (smp) ch.note_volume = clampi(smp->default_volume, 0, 64);
    }
    // start_note may have moved the channel to another slot, so the old pointer could now be a
    // background voice.
    cur = voice_at(s, ch.current);
    // A note pushed away in mid-vibrato or arpeggio would otherwise keep that offset, since
    // effects reach the foreground voice alone.
    for (int i = ch.background; i >= 0; i = s.voices[i].next) s.voices[i].period_offset = 0;
    if (cur) cur->period_offset = 0;
    volume_column(m, ch, cur, n.volume, true);
    if (cur && instrument_mode && n.note == 255) key_off(s, *cur);
    if (cur && n.note == 254) cur->stop = true;
    effect_first(m, s, c, n, cur);
    effect_every_tick(m, s, c, n, cur, true);
}

// ---- envelopes and output ---------------------------------------------------------------------------

void envelope_step(EnvState& st, const ItEnvelope& env, bool key_off, int lo, int hi) {
    // st.node is the next node to reach and st.tick the time within the envelope. Between nodes
    // the value moves by a fixed step; at a node it is set afresh, so rounding errors don't add
    // up.
    if (st.stopped) return;
    const int last = env.nodes - 1;
    // A carried state may come from another instrument whose envelope had more nodes.
    if (st.node > last) st.node = last;
    if (st.tick >= env.tick[st.node]) {
        int node = st.node;
        // Sustain holds only until the note off and comes before the loop. After the note off the
        // same node is tested against the loop instead.
        if ((env.flags & kEnvSustain) && !key_off && node >= env.sus_end) {
            // A sustain of a single point holds its value. The time is kept at this node, so each
            // call comes back here until the note off lets it go on.
            if (env.sus_start >= env.sus_end) {
                st.current = clampi(env.value[env.sus_end], lo, hi);
                st.value = st.current * 65536;
                st.step = 0;
                st.tick = env.tick[st.node];
                return;
            }
            node = env.sus_start;
        } else if ((env.flags & kEnvLoop) && node >= env.loop_end) {
            if (env.loop_end <= env.loop_start) {
                st.current = clampi(env.value[env.loop_end], lo, hi);
                st.value = st.current * 65536;
                st.step = 0;
                st.tick = env.tick[st.node];
                return;
            }
            node = env.loop_start;
        }
        st.tick = env.tick[node];
        st.value = env.value[node] * 65536;
        if (node >= last) {
            st.current = clampi(env.value[node], lo, hi);
            st.stopped = true;
            return;
        }
        const int span = env.tick[node + 1] - env.tick[node];
        // The step has 16 fractional bits. From 64 to 0 over 32 ticks it is -131072, or -2 per
        // tick. Two nodes at the same time get a step of 0 to avoid dividing by zero.
        st.step = span > 0 ? (env.value[node + 1] - env.value[node]) * 65536 / span : 0;
        st.node = node + 1;
    } else {
        st.value += st.step;
    }
    st.tick++;
    st.current = clampi(st.value >> 16, lo, hi);
}

int pitch_envelope_offset(MUSIC_MODULE* m, const ItSong& s, const ItVoice& vo, int value) {
    // The envelope counts in half semitones, which are 32 linear units each. output_voice
    // subtracts the result, so a positive value raises the pitch.
    if (m->flags & kLinear) return 32 * value;
    const int c5 = c5_of(s, m, vo.sample);
    const int base = note_period(m, vo.note, c5);
    // Halves are rounded down for negative values too: -3 gives -2. The odd half is then the mean
    // of that note and the one above, here of -2 and -1, which is -1.5.
    const int half = value >= 0 ? value / 2 : -((-value + 1) / 2);
    int shifted = note_period(m, vo.note + half, c5);
    if (value & 1) shifted = (shifted + note_period(m, vo.note + half + 1, c5)) / 2;
    return base - shifted;
}

void autovibrato(ItSong& s, ItVoice& vo) {
    const ItSampleInfo* info = info_of(s, vo.sample);
    if (!info || !info->vib_depth) {
        vo.autovib_offset = 0;
        return;
    }
    const int wave = signed_wave(vo.autovib_pos, info->vib_wave == 3 ? 0 : info->vib_wave);
    // At full sweep, 65536, a wave of 64 and a depth of 32 give 2^27 >> 23 = 16, so the offset is
    // -16. The product is formed in 64 bits.
    vo.autovib_offset = -static_cast<int>(static_cast<long long>(wave) * info->vib_depth * vo.autovib_sweep >> 23);
    // The depth fades in from nothing: a rate of 64 adds 128 a tick and is full after 512 ticks,
    // while a rate of 0 keeps the vibrato silent.
    vo.autovib_sweep += 2 * info->vib_rate;
    if (vo.autovib_sweep > 65536) vo.autovib_sweep = 65536;
    vo.autovib_pos = (vo.autovib_pos + info->vib_speed) & 255;
}

// Sends one voice's state to its library channel; a voice that has ended
// gives its library voice back.
void output_voice(MUSIC_MODULE* m, ItSong& s, int c, ItVoice& vo, bool current) {
    ItChannel& ch = s.channels[c];
    const bool instrument_mode = (m->flags & kInstrumentMode) != 0;
    const ItInstrument* ins = instrument_of(m, s, vo.instrument);
    int env_volume = 64, env_pan = 0, env_pitch = 0;
    if (instrument_mode && ins) {
        if (vo.vol_env_on && (ins->env[0].flags & kEnvOn)) {
            envelope_step(vo.env[0], ins->env[0], vo.key_off, 0, 64);
            env_volume = vo.env[0].current;
            // The end of the volume envelope ends the note at once if it closed at zero, and
            // otherwise hands over to the fadeout.
            if (vo.env[0].stopped) {
                if (env_volume == 0) vo.stop = true;
                vo.fading = true;
            }
        }
        if (ins->env[1].flags & kEnvOn) {
            envelope_step(vo.env[1], ins->env[1], vo.key_off, -32, 32);
            env_pan = vo.env[1].current;
        }
        if (ins->env[2].flags & kEnvOn) {
            envelope_step(vo.env[2], ins->env[2], vo.key_off, -32, 32);
            env_pitch = pitch_envelope_offset(m, s, vo, vo.env[2].current);
        }
        if (vo.fading) {
            // From 1024, a fadeout of 32 ends the voice after 32 ticks, and a fadeout of 0 lets it
            // sound on.
            vo.fade -= ins->fadeout;
            if (vo.fade <= 0) {
                vo.fade = 0;
                vo.stop = true;
            }
        }
        autovibrato(s, vo);
    }
    // start_note may have found no library voice. Channels handled earlier in this tick can have
    // released some since, so one more try is made before the note is given up.
    if (!vo.v && current && vo.start && !vo.stop) vo.v = music_get_voice(m, c);
    if (!vo.v) {
        vo.start = vo.stop = false;
        return;
    }
    MUSIC_VCHANNEL* v = vo.v;
    // The foreground voice follows the channel's note volume. A background voice keeps the last
    // one it had, so later rows don't change it.
    if (current) vo.note_volume = ch.note_volume;
    const int trem = current ? ch.trem_offset : 0;
    const int nv = clampi(vo.note_volume + trem, 0, 64);
    long long volume;
    if (instrument_mode) {
        // The product goes far beyond 32 bits before the shift: env_volume 64, nv 64 and fade 1024
        // with the volumes at 64, 64 and 128 already make 2^41.
        volume = static_cast<long long>(env_volume) * nv * vo.fade * vo.sample_gv * ch.channel_volume *
                     m->global_volume * m->master_volume * 255 >>
                 49;
    } else {
        volume =
            static_cast<long long>(nv) * vo.sample_gv * ch.channel_volume * m->global_volume * m->master_volume * 255 >>
            34;
    }
    const int pan_value = clampi(vo.pan + (current ? ch.pan_offset : 0) + env_pan, 0, 64);
    // Pan runs from 0 to 64 here and from 0 to 255 in the library: 32 becomes 128, and 64 would be
    // 256, so it is capped at 255.
    const int pan = vo.surround ? 128 : clampi(pan_value * 4, 0, 255);
    const int period = vo.period + vo.period_offset + vo.autovib_offset - env_pitch;
    v->flags = 0;
    if (vo.stop) {
        v->flags = MUSIC_UPDATE_STOP;
    } else {
        if (vo.start) {
            SND_SAMPLE* smp = music_sample_of(m, vo.sample);
            v->sample = smp;
            v->start_offset = vo.start_offset;
            if (smp) v->flags |= MUSIC_UPDATE_START;
            // The -1 matches no real value, so the volume and pan, and the frequency if the period
            // isn't 0, are sent along with the start.
            vo.sent_hz = vo.sent_volume = vo.sent_pan = -1;
        }
        const int hz = period != 0 ? voice_hz(m, period) : vo.sent_hz;
        if (period != 0 && hz != vo.sent_hz) v->flags |= MUSIC_UPDATE_FREQ;
        if (volume != vo.sent_volume) v->flags |= MUSIC_UPDATE_VOL;
        if (pan != vo.sent_pan) v->flags |= MUSIC_UPDATE_PAN;
        vo.sent_hz = hz;
        vo.sent_volume = static_cast<int>(volume);
        vo.sent_pan = pan;
    }
    vo.start = false;
    v->pan = pan;
    if (v->flags) music_voice_output(m, v, static_cast<int>(volume), vo.sent_hz);
    // The release comes after the output, so that a stop still reaches the library channel. A
    // sample that ran to its end is noticed here as well.
    if (vo.stop || !library_playing(v)) {
        music_release_voice(m, v);
        vo.v = nullptr;
    }
    vo.stop = false;
}

void output_channel(MUSIC_MODULE* m, ItSong& s, int c) {
    ItChannel& ch = s.channels[c];
    if (ch.muted) return;
    for (int i = ch.background; i >= 0;) {
        // Freeing the voice unlinks it, so its successor is read first.
        const int next = s.voices[i].next;
        output_voice(m, s, c, s.voices[i], false);
        // output_voice clears the pointer once a voice has ended, and this returns its slot to the
        // pool. The foreground slot is kept for the channel's next note.
        if (!s.voices[i].v) free_background(m, s, ch, i);
        i = next;
    }
    ItVoice* cur = voice_at(s, ch.current);
    if (cur) {
        output_voice(m, s, c, *cur, true);
        m->channels[c].voice = cur->v;
    }
}

// ---- the tick ------------------------------------------------------------------------------------------

// Takes the pending next order, skipping markers; false when the song stopped.
bool take_order(MUSIC_MODULE* m) {
    int o = m->next_order;
    m->next_order = -1;
    const int patterns = static_cast<int>(m->patterns.size());
    for (int guard = 0;; guard++) {
        // Markers, a looping restart and a callback that keeps moving the song could turn this
        // into an endless loop, so the number of tries is tied to the length of the order list.
        if (guard > 2 * m->num_orders + 4 || m->num_orders <= 0) {
            // Nothing playable anywhere in the order list.
            m->order = m->restart_order;
            music_stop_song(m);
            return false;
        }
        if (o < 0 || o >= m->num_orders || m->orders[o] == kOrderEnd) {
            m->finished = 1;
            if (!m->looping) {
                m->order = m->restart_order;
                music_stop_song(m);
                return false;
            }
            o = m->restart_order;
            continue;
        }
        if (m->orders[o] == kOrderSkip || m->orders[o] >= patterns) {
            o++;
            continue;
        }
        m->order = o;
        music_fire_callback(m, 1, o);
        // The new order goes through the same checks, and the callback fires again for it.
        if (m->next_order >= 0) {
            // The order callback moved the song.
            o = m->next_order;
            m->next_order = -1;
            continue;
        }
        break;
    }
    return true;
}

}  // namespace

void it_tick(MUSIC_MODULE* m) {
    ItSong& s = song_of(m);
    // A voice the core took back (a jump) is no longer ours to drive.
    for (int c = 0; c < kChannels; c++) {
        ItVoice* cur = voice_at(s, s.channels[c].current);
        if (cur && cur->v && m->channels[c].voice != cur->v) cur->v = nullptr;
    }
    if (m->tick == 0) {
        // The flag is set while the last row is being processed, and the check waits for the next
        // tick 0, so that row sounds to its end.
        if (m->finished && !m->looping) {
            music_stop_song(m);
            return;
        }
        bool changed = false;
        if (m->next_order >= 0) {
            if (!take_order(m)) return;
            changed = true;
        }
        int next_row = m->next_row >= 0 ? m->next_row : m->row + 1;
        // A break may name a row the new pattern doesn't have: row 40 of a 32-row pattern starts
        // at row 0.
        if (next_row >= pattern_rows(m, m->order)) next_row = 0;
        // Reading on is right only for the very next row of the same pattern. Any jump, including
        // a pattern loop, has to seek, or the packed data would be read from the wrong place.
        if (changed || next_row != m->row + 1 || s.pattern != m->orders[m->order]) seek_row(m, s, next_row);
        m->row = next_row;
        music_fire_callback(m, 0, m->row);
        unpack_row(s);
        m->next_order = m->next_row = -1;
        s.jump_order = s.break_row = -1;
        for (int c = 0; c < kChannels; c++) {
            const MUSIC_NOTE& n = s.row[c];
            ItChannel& ch = s.channels[c];
            // Delayed entries wait for the tick fxS 0xD names, with 0 counting as 1. An entry
            // whose tick lies beyond the end of the row isn't acted on.
            ch.act_tick = 0;
            if (n.effect == fxS && (n.parameter >> 4) == 0xD) {
                const int x = n.parameter & 15;
                ch.act_tick = x ? x : 1;
            }
            if (ch.act_tick == 0) act_entry(m, s, c, n);
        }
        // Jumps and breaks of the row.
        if (s.jump_order >= 0 || s.break_row >= 0) {
            // A break without a jump goes to the next order, and a jump without a break starts at
            // row 0. Both override the row a pattern loop has asked for.
            int order = s.jump_order >= 0 ? s.jump_order : m->order + 1;
            if (order >= m->num_orders) {
                m->finished = 1;
                order = 0;
            }
            m->next_order = order;
            m->next_row = s.break_row >= 0 ? s.break_row : 0;
        }
        // No effect chose a row, so the song goes on to the next one, or past the last row to the
        // next order.
        if (m->next_row < 0) {
            m->next_row = m->row + 1;
            if (m->next_row >= pattern_rows(m, m->order)) {
                m->next_row = 0;
                m->next_order = m->order + 1;
                if (m->next_order >= m->num_orders) {
                    m->next_order = m->restart_order;
                    m->finished = 1;
                }
            }
        }
    } else {
        for (int c = 0; c < kChannels; c++) {
            const MUSIC_NOTE& n = s.row[c];
            ItChannel& ch = s.channels[c];
            // Before its tick a delayed entry does nothing, and the channel's earlier note plays
            // on. After it the per-tick parts run.
            if (m->tick == ch.act_tick) {
                act_entry(m, s, c, n);
            } else if (m->tick > ch.act_tick) {
                ItVoice* cur = voice_at(s, ch.current);
                volume_column(m, ch, cur, n.volume, false);
                effect_later(m, s, c, n, cur);
                effect_every_tick(m, s, c, n, cur, false);
            }
        }
    }
    // Output comes after the effects of all channels, so that global volume changes from any
    // channel apply to every voice in the same tick.
    for (int c = 0; c < kChannels; c++) output_channel(m, s, c);
    m->tick++;
    // The two delays lengthen this row alone: speed 6, a pattern delay of 12 and 2 fine ticks make
    // 20 ticks.
    if (m->tick >= m->speed + m->pattern_delay + s.fine_delay) {
        m->tick = 0;
        m->pattern_delay = 0;
        s.fine_delay = 0;
    }
}

// ---- start and stop hooks ---------------------------------------------------------------------------------

void release_all(MUSIC_MODULE* m) {
    // The channels name their foreground voices only, so the background voices have to be stopped
    // here.
    ItSong& s = song_of(m);
    for (int c = 0; c < kChannels; c++) {
        ItChannel& ch = s.channels[c];
        while (ch.background >= 0) free_background(m, s, ch, ch.background);
        ItVoice* cur = voice_at(s, ch.current);
        // The core stops and releases the channel's own voice.
        if (cur) cur->v = nullptr;
    }
}

bool it_start(MUSIC_MODULE* m) {
    ItSong& s = song_of(m);
    // The slots are wiped without releasing library voices, so any still held must have been given
    // back before this.
    for (ItVoice& v : s.voices) v = ItVoice();
    for (int c = 0; c < kChannels; c++) {
        ItChannel& ch = s.channels[c];
        ch = ItChannel();
        // Bit 7 of the default pan mutes the channel and the rest is the position. 100 stays as
        // the surround mark, and other values above 64 are capped.
        ch.muted = (m->default_pan[c] & 128) != 0;
        ch.pan = m->default_pan[c] & 127;
        if (ch.pan > 64 && ch.pan != 100) ch.pan = 64;
        ch.channel_volume = m->default_volume[c] > 64 ? 64 : m->default_volume[c];
    }
    s.fine_delay = 0;
    s.w_memory = 0;
    s.jump_order = s.break_row = -1;
    const int patterns = static_cast<int>(m->patterns.size());
    int o = m->order < 0 ? 0 : m->order;
    while (o < m->num_orders && (m->orders[o] >= patterns)) o++;
    if (o >= m->num_orders) {
        m->finished = 1;
        m->playing = 0;
        return false;
    }
    m->order = o;
    // The order is also left pending, so the first tick goes through take_order and fires the
    // order callback for it.
    m->next_order = o;
    m->next_row = 0;
    // This puts the first row into s.row before any tick has run. The first tick seeks again
    // because of the pending order, so the row isn't skipped.
    seek_row(m, s, 0);
    unpack_row(s);
    return true;
}

}  // namespace music_it
