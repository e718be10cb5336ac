// The MOD song loader and player: 31 samples, 1 to 32 channels, 64-row
// patterns, Amiga periods (stored four times finer) and effects 0-F.
#include <cstring>

#include "core/snd_sample.h"
#include "core/snd_state.h"
#include "music/music.h"

namespace {

// Turns a module image in memory into the order list, patterns and samples of a MUSIC_MODULE, then
// plays it through a tick routine the loader installs. The loader checks the size and channel
// signature before it changes the module, then reads sample headers, orders, pattern cells and
// sample data in file order, with one running position carrying it from patterns to samples. In
// playback, row applies a row's notes and immediate effects, and tick_effects carries on the
// gradual ones. Both work on the per-channel state in m->channels and end each channel's work with
// output.
constexpr int kHeaderBytes = 1084;

// Gives 0 for an unknown signature, which the loader rejects. The two-digit form is read before
// the one-digit form, so "12CH" gives 12 and "5CHN" gives 5; "99CH" gives 99 and fails the
// loader's limit of 32.
int channels_of_signature(const unsigned char* s) {
    auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    if (!std::memcmp(s, "M.K.", 4) || !std::memcmp(s, "M!K!", 4) || !std::memcmp(s, "FLT4", 4)) return 4;
    if (!std::memcmp(s, "6CHN", 4)) return 6;
    if (!std::memcmp(s, "8CHN", 4)) return 8;
    if (s[2] == 'C' && s[3] == 'H' && digit(s[0]) && digit(s[1])) return (s[0] - '0') * 10 + (s[1] - '0');
    if (!std::memcmp(s + 1, "CHN", 3) && digit(s[0])) return s[0] - '0';
    return 0;
}

// Returns the first table entry whose period is not above the given one, numbered from 1 so that 0
// can mean no note. A period between two entries therefore still finds a note, while one below the
// whole table gives 0.
int note_of_period(int period) {
    if (period <= 0) return 0;
    for (int i = 0; i < 108; i++)
        if (music_period(i + 24) <= period) return i + 1;
    return 0;
}

int clamp64(int v) { return v < 0 ? 0 : v > 64 ? 64 : v; }

// The tremolo offset is added only here, so ch.volume keeps its base value. With volume 64, no
// offset and master volume 256, the result is 64 * 256 / 128 = 128.
void output(MUSIC_MODULE* m, MUSIC_CHANNEL& ch) {
    music_amiga_output(m, ch, (ch.volume + ch.trem_offset) * m->master_volume / 128);
}

void row(MUSIC_MODULE* m) {
    const MUSIC_NOTE* notes = music_row_notes(m);
    if (!notes) return;
    const int nch = static_cast<int>(m->channels.size());
    // Set by a position jump and handed to a pattern break, so a break knows of a jump only when
    // the jump sits in an earlier channel of the same row.
    bool jumped_b = false;
    for (int c = 0; c < nch; c++) {
        MUSIC_CHANNEL& ch = m->channels[c];
        const MUSIC_NOTE& n = notes[c];
        const int x = n.parameter >> 4, y = n.parameter & 15;
        const bool delay = n.effect == 0xE && x == 0xD && y > 0;
        // The channel remembers its sample, so a later note with no instrument number plays the
        // last one chosen. Instruments count from 1 in the cell and from 0 in ch.sample and the
        // callback.
        if (n.instrument) {
            ch.sample = n.instrument - 1;
            music_fire_callback(m, 3, n.instrument - 1);
        }
        SND_SAMPLE* smp = music_sample_of(m, ch.sample);
        music_row_effect_begins(ch, n.effect);
        // A delayed note is only stored here; tick_effects starts it when the tick reaches y. With
        // y at 0 the note is not a delayed one and starts at once.
        if (delay) {
            ch.delayed = n.note;
            ch.delay_instrument = n.instrument;
        } else if (n.note) {
            ch.note = n.note;
            const int period = music_note_period(n.note, smp);
            // Bit 4 of the waveform keeps the vibrato position across notes, and bit 0x40 does the
            // same for tremolo. Otherwise each new note restarts the wave.
            if (!(ch.waveform & 4)) ch.vib_pos = 0;
            if (!(ch.waveform & 0x40)) ch.trem_pos = 0;
            // A tone slide must not restart the sample: the note becomes the target, and
            // tick_effects moves the current period toward it.
            if (n.effect == 3 || n.effect == 5) {
                ch.porta_target = period;
            } else {
                ch.period = period;
                music_start_note(m, c, ch, 0);
            }
        }
        // An instrument number resets the volume even without a note. This has to come before the
        // effect switch so that a set-volume effect in the same cell wins.
        if (n.instrument && smp && !delay) ch.volume = clamp64(smp->default_volume);
        // Drops the pitch offset left by arpeggio or vibrato on the previous row, so the channel
        // returns to its base period.
        ch.vib_offset = 0;
        switch (n.effect) {
            case 3:
                if (n.parameter) ch.porta_speed = n.parameter;
                if (n.note) ch.porta_target = music_note_period(n.note, smp);
                break;
            case 4: music_wave_parameters(ch.vib_speed, ch.vib_depth, x, y); break;
            case 5:
                if (n.note) ch.porta_target = music_note_period(n.note, smp);
                break;
            case 7: music_wave_parameters(ch.trem_speed, ch.trem_depth, x, y); break;
            // Doubles the parameter to fill the 0 to 255 pan range: 0x40 gives 128, and 0x80 would
            // give 256, so it is held at 255.
            case 8: ch.pan = 2 * n.parameter > 255 ? 255 : 2 * n.parameter; break;
            case 9:
                // A zero parameter reuses the last offset. The unit is 256 samples, so 0x10 starts
                // at 4096, and a start past the loop end is pulled back to its last sample.
                // Unlooped samples work too, because the loader gives them a loop range covering
                // their whole length.
                if (n.parameter) ch.offset_memory = n.parameter;
                if (n.note && ch.voice && smp) {
                    long long start = static_cast<long long>(ch.offset_memory) * 256;
                    const long long last = static_cast<long long>(smp->loop_start) + smp->loop_length - 1;
                    if (start > last) start = last < 0 ? 0 : last;
                    ch.voice->start_offset = static_cast<int>(start);
                }
                break;
            case 0xB:
                music_jump_to_order(m, n.parameter);
                jumped_b = true;
                break;
            case 0xC: ch.volume = clamp64(n.parameter); break;
            case 0xD: music_pattern_break(m, n.parameter, jumped_b); break;
            case 0xE:
                // A true result means the effect was dealt with there, and the switch below is
                // skipped.
                if (music_row_extended(m, ch, x, y)) break;
                switch (x) {
                    case 1:
                        // Periods are held at four times Amiga resolution, so each step of y is 4.
                        // The floor of 56 equals 14 Amiga units and keeps the period above zero.
                        ch.period -= 4 * y;
                        if (ch.period < 56) ch.period = 56;
                        break;
                    case 2: ch.period += 4 * y; break;
                    case 5:
                        // The rate is stored in the sample, not the channel, so it also reaches
                        // other channels that use this sample.
                        if (smp) smp->music_base_rate = music_finetune_to_hz(y);
                        break;
                    case 0xA: ch.volume = clamp64(ch.volume + y); break;
                    case 0xB: ch.volume = clamp64(ch.volume - y); break;
                    default: break;
                }
                break;
            case 0xF: music_speed_or_tempo(m, n.parameter); break;
            default: break;
        }
        // Runs after the switch so that a pan effect in the same cell applies to the voice just
        // started.
        if (!delay && n.note && ch.voice) ch.voice->pan = ch.pan;
        output(m, ch);
    }
}

void tick_effects(MUSIC_MODULE* m) {
    const MUSIC_NOTE* notes = music_row_notes(m);
    if (!notes) return;
    const int nch = static_cast<int>(m->channels.size());
    for (int c = 0; c < nch; c++) {
        MUSIC_CHANNEL& ch = m->channels[c];
        const MUSIC_NOTE& n = notes[c];
        const int x = n.parameter >> 4, y = n.parameter & 15;
        ch.vib_offset = 0;
        switch (n.effect) {
            case 0:
                if (n.parameter && ch.note) {
                    // Arpeggio cycles through three pitches: the base note, then x notes up, then
                    // y notes up. Parameter 0x47 gives +0, +4, +7. Only the difference goes into
                    // vib_offset, so ch.period is left alone and slides stay correct.
                    const int k = m->tick % 3;
                    if (k) {
                        SND_SAMPLE* smp = music_sample_of(m, ch.sample);
                        const int up = k == 1 ? x : y;
                        ch.vib_offset = music_note_period(ch.note + up, smp) - music_note_period(ch.note, smp);
                    }
                }
                break;
            case 1:
                ch.period -= 4 * n.parameter;
                if (ch.period < 56) ch.period = 56;
                break;
            case 2: ch.period += 4 * n.parameter; break;
            case 3: music_porta_toward(ch); break;
            case 4: ch.vib_offset = music_vibrato_offset(&ch, 4); break;
            case 5:
                music_porta_toward(ch);
                music_volume_slide(ch, n.parameter);
                break;
            case 6:
                ch.vib_offset = music_vibrato_offset(&ch, 4);
                music_volume_slide(ch, n.parameter);
                break;
            case 7: ch.trem_offset = music_tremolo_offset(&ch, ch.volume); break;
            case 0xA: music_volume_slide(ch, n.parameter); break;
            case 0xE:
                // Retriggers on ticks divisible by y; the test on y comes first to avoid a
                // division by zero.
                if (x == 9 && y && m->tick % y == 0) music_start_note(m, c, ch, 0);
                // A note cut only silences the channel; the voice is not stopped here, so a later
                // volume change can be heard.
                if (x == 0xC && m->tick == y) ch.volume = 0;
                // Finishes what row put off, in the same order as a normal note: period, volume,
                // start, pan. Clearing ch.delayed marks the stored note as used.
                if (x == 0xD && m->tick == y && ch.delayed) {
                    SND_SAMPLE* smp = music_sample_of(m, ch.sample);
                    ch.note = ch.delayed;
                    ch.period = music_note_period(ch.note, smp);
                    if (ch.delay_instrument && smp) ch.volume = clamp64(smp->default_volume);
                    ch.delayed = 0;
                    music_start_note(m, c, ch, 0);
                    if (ch.voice) ch.voice->pan = ch.pan;
                }
                break;
            default: break;
        }
        output(m, ch);
    }
}

void mod_tick(MUSIC_MODULE* m) { music_amiga_tick(m, row, tick_effects, true); }

}  // namespace

bool music_load_mod(MUSIC_MODULE* m, const unsigned char* data, size_t size) {
    if (size < kHeaderBytes) {
        snd_error_set(SND_ERR_FILE_FORMAT);
        return false;
    }
    const int nch = channels_of_signature(data + 1080);
    // Zero stands for an unrecognised signature. Nothing in the module has been written yet, so a
    // rejected file leaves it as it was.
    if (nch < 1 || nch > 32) {
        snd_error_set(SND_ERR_FILE_FORMAT);
        return false;
    }
    m->type = 1;
    m->tick_routine = mod_tick;
    m->master_volume = 256;
    m->default_speed = 6;
    m->default_tempo = 125;
    m->default_global_volume = 64;
    m->restart_order = 0;
    std::memcpy(m->name, data, 20);
    m->name[20] = 0;

    // Headers are kept aside because the sample data follows the patterns, and the total length is
    // needed before the first sample is read.
    struct Header {
        unsigned int length, loop_start, loop_length;
        int volume, rate;
    } headers[31];
    unsigned int total = 0;
    for (int i = 0; i < 31; i++) {
        const unsigned char* h = data + 20 + 30 * i;
        Header& s = headers[i];
        // Lengths are big-endian counts of 16-bit words: bytes 01 00 mean 256 words, or 512 bytes.
        s.length = 2u * ((h[22] << 8) | h[23]);
        s.rate = music_finetune_to_hz(h[24] > 15 ? 99 : h[24]);
        s.volume = h[25] > 64 ? 64 : h[25];
        s.loop_start = 2u * ((h[26] << 8) | h[27]);
        s.loop_length = 2u * ((h[28] << 8) | h[29]);
        // These two limits keep the loop inside the sample. With length 1000, loop start 900 and
        // loop length 200, the loop length becomes 100.
        if (s.loop_start > s.length) s.loop_start = s.length;
        if (s.loop_start + s.loop_length > s.length) s.loop_length = s.length - s.loop_start;
        total += s.length;
    }
    int orders = data[950];
    if (orders < 1) orders = 1;
    if (orders > 128) orders = 128;
    m->num_orders = orders;
    m->orders.assign(data + 952, data + 952 + orders);
    int highest = 0;
    // Scans all 128 entries, not just those in use, because a pattern named only in the unused
    // tail still takes up room ahead of the sample data.
    for (int i = 0; i < 128; i++) highest = data[952 + i] > highest ? data[952 + i] : highest;
    m->num_patterns = highest + 1;

    m->channels.assign(nch, MUSIC_CHANNEL());
    for (int c = 0; c < nch && c < 64; c++) {
        // Channels repeat in fours as left, right, right, left.
        m->default_pan[c] = (c & 3) == 0 || (c & 3) == 3 ? 0 : 255;
        m->default_volume[c] = 64;
    }

    // Cells past the end of a truncated file stay empty.
    size_t pos = kHeaderBytes;
    m->patterns.assign(m->num_patterns, MUSIC_PATTERN());
    for (MUSIC_PATTERN& p : m->patterns) {
        p.rows = 64;
        p.notes.assign(static_cast<size_t>(64) * nch, MUSIC_NOTE{0, 0, 0, 0, 0});
        for (size_t k = 0; k < p.notes.size(); k++, pos += 4) {
            // The skipped cell still advances pos through the loop header, so pos ends where the
            // full pattern data would have ended.
            if (pos + 4 > size) continue;
            const unsigned char* b = data + pos;
            MUSIC_NOTE& n = p.notes[k];
            // The instrument number is split over two bytes: b[0] = 0x10 and b[2] = 0x2C give
            // instrument 0x12 and effect 0xC.
            n.instrument = static_cast<uint8_t>((b[0] & 0xF0) | (b[2] >> 4));
            n.note = static_cast<uint8_t>(note_of_period(((b[0] & 0x0F) << 8) | b[1]));
            n.effect = b[2] & 0x0F;
            n.parameter = b[3];
        }
    }
    // A file cut short keeps its samples at its end.
    if (size < pos + total && size > 1080 + static_cast<size_t>(total)) pos = size - total;

    // Empty samples keep a null slot, so instrument numbers still match their index.
    m->samples.assign(31, nullptr);
    for (int i = 0; i < 31; i++) {
        const Header& h = headers[i];
        if (!h.length) {
            pos += h.length;
            continue;
        }
        // A loop length of one word, 2 bytes, or less means no loop.
        const unsigned int loop = h.loop_length > 2 ? SND_LOOP_NORMAL : SND_LOOP_OFF;
        SND_SAMPLE* s = SND_Sample_Alloc(SND_UNMANAGED, static_cast<int>(h.length),
                                         SND_8BITS | SND_SIGNED | SND_MONO | loop, 8363, h.volume, 128, 255);
        // Samples made before a failure stay in m->samples, and the remaining slots are null.
        if (!s) {
            snd_error_set(SND_ERR_MEMORY);
            return false;
        }
        m->samples[i] = s;
        const unsigned char* h20 = data + 20 + 30 * i;
        std::memcpy(s->name, h20, 22);
        s->name[22] = 0;
        s->music_base_rate = h.rate;
        s->default_volume = h.volume;
        // The zero fill makes missing data play as silence. The check on pos also stops size - pos
        // from wrapping around.
        std::vector<unsigned char> buffer(h.length, 0);
        if (pos < size) {
            const size_t have = size - pos < h.length ? size - pos : h.length;
            std::memcpy(buffer.data(), data + pos, have);
        }
        pos += h.length;
        SND_Sample_Upload(s, buffer.data(), SND_8BITS | SND_SIGNED | SND_MONO);
        // The loop end is inclusive: start 100 with length 50 gives 100 to 149.
        if (loop == SND_LOOP_NORMAL)
            SND_Sample_SetLoopPoints(s, static_cast<int>(h.loop_start),
                                     static_cast<int>(h.loop_start + h.loop_length - 1));
        else
            s->loop_start = 0, s->loop_length = h.length;
    }
    return true;
}
