// The S3M song loader and player: up to 32 channels mapped from the channel
// settings, one voice per channel, Amiga periods, 8- or 16-bit unsigned
// samples, packed patterns and effects A to Z.
#include <cstring>

#include "core/snd_sample.h"
#include "core/snd_state.h"
#include "music/music.h"

namespace {

// Turns a Scream Tracker 3 image into the shared song record and plays it. The loader checks the
// signature, packs the enabled channels into consecutive columns, unpacks the patterns, makes the
// samples and installs s3m_tick as the song's tick routine. That routine hands row and
// tick_effects to the common tick driver: row starts notes and stores effect parameters in the
// channel, and tick_effects then works from those stored values. Both finish each channel with
// output, which sends the resulting volume on.
constexpr unsigned int kFastSlides = 1;

int clamp64(int v) { return v < 0 ? 0 : v > 64 ? 64 : v; }
int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Bounded little-endian reads over the source image (0 past its end).
using Image = MusicImage;

void output(MUSIC_MODULE* m, MUSIC_CHANNEL& ch) {
    // Multiplying before the single division keeps the precision: volume 64, global volume 64 and
    // master volume 256 give 1048576 / 8192 = 128. trem_offset is added here, so tremolo and
    // tremor leave ch.volume as it was.
    music_amiga_output(m, ch, (ch.volume + ch.trem_offset) * m->global_volume * m->master_volume / 8192);
}

// D (and the volume part of K and L): fine slides on tick 0, normal slides
// on the other ticks; with fast slides the normal ones run on tick 0 too.
void volume_slide(MUSIC_MODULE* m, MUSIC_CHANNEL& ch, bool first) {
    // The high nibble slides up and the low one down. A nibble of 15 beside a nonzero one marks a
    // fine slide, so 0x3F adds 3 once and 0xF3 subtracts 3 once.
    const int p = ch.slide_memory, x = p >> 4, y = p & 15;
    if (first) {
        // Tested before the downward form, so 0xFF is a fine slide up by 15. 0xF0 matches neither
        // test and stays a normal slide up.
        if (y == 15 && x) {
            ch.volume = clamp64(ch.volume + x);
            return;
        }
        if (x == 15 && y) {
            ch.volume = clamp64(ch.volume - y);
            return;
        }
        if (!(m->flags & kFastSlides)) return;
    }
    // With both nibbles set neither branch runs, which keeps a fine slide from repeating on the
    // later ticks.
    if (y == 0)
        ch.volume = clamp64(ch.volume + x);
    else if (x == 0)
        ch.volume = clamp64(ch.volume - y);
}

void tremor(MUSIC_CHANNEL& ch) {
    // Each phase is one call longer than its nibble: 0x31 gives 4 calls with sound and 2 silent, a
    // cycle of 6. row and tick_effects both call this, so one call is one tick.
    const int on = (ch.tremor_memory >> 4) + 1, off = (ch.tremor_memory & 15) + 1;
    // Silence is an offset equal to minus the volume, so the channel's own volume is intact when
    // the sound returns.
    ch.trem_offset = ch.tremor_count >= on ? -ch.volume : 0;
    if (++ch.tremor_count >= on + off) ch.tremor_count = 0;
}

void row(MUSIC_MODULE* m) {
    const MUSIC_NOTE* notes = music_row_notes(m);
    if (!notes) return;
    // Set when a lower-numbered channel of this row has had effect 2; effect 3 then only chooses
    // the row inside the order already jumped to.
    bool jumped_b = false;
    for (int c = 0; c < static_cast<int>(m->channels.size()); c++) {
        MUSIC_CHANNEL& ch = m->channels[c];
        const MUSIC_NOTE& n = notes[c];
        const int x = n.parameter >> 4, y = n.parameter & 15;
        // A delay of zero ticks is no delay, and the cell plays at once like a plain note.
        const bool delay = n.effect == 19 && x == 0xD && y > 0;
        if (n.instrument) {
            // Changed even for a delayed note, because tick_effects looks the sample up through
            // ch.sample when the note's tick comes.
            ch.sample = n.instrument - 1;
            music_fire_callback(m, 3, n.instrument - 1);
        }
        SND_SAMPLE* smp = music_sample_of(m, ch.sample);
        if (n.note >= 1 && n.note <= 254 && !delay) ch.note = n.note;
        // Leaving tremolo makes its last offset permanent: volume 40 with offset -10 goes on at
        // 30. This has to come before last_effect and trem_offset are overwritten below.
        if (ch.last_effect == 18 && n.effect != 18) ch.volume = clamp64(ch.volume + ch.trem_offset);
        ch.last_effect = n.effect;
        ch.trem_offset = 0;
        if (delay) {
            // Only the cell's values are put aside. The note that is sounding goes on until
            // tick_effects reaches the tick in the low nibble.
            ch.delayed = n.note;
            ch.delay_instrument = n.instrument;
            ch.delay_volume = n.volume;
        } else if (n.note >= 1 && n.note <= 254) {
            const int period = music_note_period(n.note, smp);
            // A slide to a note only sets the target. The old note keeps playing and tick_effects
            // moves its period, so no voice is started.
            if (n.effect == 7 || n.effect == 12) {
                ch.porta_target = period;
            } else {
                ch.period = period;
                music_start_note(m, c, ch, 0);
            }
        }
        // An instrument byte brings back the sample's default volume even without a note. It comes
        // before the volume column, so that an explicit volume wins.
        if (n.instrument && smp && !delay) {
            ch.volume = clamp64(smp->default_volume);
            ch.tremor_count = 0;
            // Bit 2 of each waveform nibble means that the wave runs on across notes: 4 for
            // vibrato in the low nibble, 0x40 for tremolo in the high one.
            if (!(ch.waveform & 4)) ch.vib_pos = 0;
            if (!(ch.waveform & 0x40)) ch.trem_pos = 0;
        }
        ch.vib_offset = 0;
        // The column is stored plus one, so 0 can mean that no volume was given, while 1 is volume
        // 0 and 65 is volume 64.
        if (n.volume && !delay) ch.volume = clamp64(n.volume - 1);
        // 255 is the note cut made by unpack_pattern. It silences through the volume and comes
        // after the column, so it overrides a volume in the same cell.
        if (n.note == 255) ch.volume = 0;
        switch (n.effect) {
            case 1: m->speed = n.parameter; break;
            case 2:
                music_jump_to_order(m, n.parameter);
                jumped_b = true;
                break;
            case 3: {
                // The parameter holds two decimal digits: 0x25 is row 25, and 0x64 gives 64, which
                // lies outside a 64-row pattern and becomes row 0.
                int r = x * 10 + y;
                if (r >= 64) r = 0;
                if (!jumped_b) music_jump_to_order(m, m->order + 1);
                // Written after the jump call, so the row chosen by this cell is the one that
                // stands.
                m->next_row = r;
                m->jumped = 1;
                break;
            }
            case 4:
            case 11:
            case 12:
                // Effects 4, 11 and 12 share one memory, and a parameter of 0 repeats whichever of
                // them last set it.
                if (n.parameter) ch.slide_memory = n.parameter;
                if (n.effect == 12 && n.note >= 1 && n.note <= 254) ch.porta_target = music_note_period(n.note, smp);
                volume_slide(m, ch, true);
                break;
            case 5:
            case 6: {
                if (n.parameter) ch.porta_memory = n.parameter;
                const int p = ch.porta_memory, sign = n.effect == 5 ? 1 : -1;
                // Fine slides happen once, on the row: 0xF3 moves the period by 12 and 0xE3 by 3.
                // tick_effects leaves out memories from 0xE0 up, so they are not applied again. A
                // larger period is a lower pitch.
                if ((p >> 4) == 15) ch.period += sign * 4 * (p & 15);
                if ((p >> 4) == 14) ch.period += sign * (p & 15);
                if (ch.period <= 0 && ch.voice) ch.voice->flags |= MUSIC_UPDATE_STOP;
                break;
            }
            case 7:
                if (n.parameter) ch.porta_speed = n.parameter;
                if (n.note >= 1 && n.note <= 254) ch.porta_target = music_note_period(n.note, smp);
                break;
            case 8:
            case 21:
                // Each nibble is remembered on its own, so 0x40 changes the speed and keeps the
                // depth. Effects 8 and 21 share these values and differ in the scale tick_effects
                // passes.
                if (x) ch.vib_speed = x;
                if (y) ch.vib_depth = y;
                break;
            case 9:
                if (n.parameter) ch.tremor_memory = n.parameter;
                tremor(ch);
                break;
            case 10:
                if (n.parameter) ch.arp_memory = n.parameter;
                break;
            case 15:
                // The offset counts only for a note started on this row, since start_offset is
                // read when a voice starts. Parameter 0x10 begins at frame 4096; an offset at or
                // past the sample's end stops the voice instead.
                if (ch.voice && n.note >= 1 && n.note <= 254) {
                    const long long start = static_cast<long long>(n.parameter) * 256;
                    if (!smp || start >= smp->length)
                        ch.voice->flags = MUSIC_UPDATE_STOP;
                    else
                        ch.voice->start_offset = static_cast<int>(start);
                }
                break;
            case 17:
                if (n.parameter) ch.retrig_memory = n.parameter;
                break;
            case 18:
                if (x) ch.trem_speed = x;
                if (y) ch.trem_depth = y;
                break;
            case 19:
                switch (x) {
                    case 2:
                        // The rate is stored in the sample, not in the channel, so it reaches
                        // other channels that use the sample. The period of this row's note has
                        // already been worked out above.
                        if (smp) smp->music_base_rate = music_finetune_to_hz(y);
                        break;
                    // Vibrato keeps its waveform in the low nibble and tremolo in the high one;
                    // the masks keep each from wiping the other.
                    case 3: ch.waveform = (ch.waveform & 0xF0) | y; break;
                    case 4: ch.waveform = (ch.waveform & 0x0F) | (y << 4); break;
                    case 8: ch.pan = 16 * y; break;
                    // The two halves of the range are swapped: 0 to 7 give 128 to 240, and 8 to 15
                    // give 0 to 112.
                    case 0xA: ch.pan = y < 8 ? (y + 8) * 16 : (y - 8) * 16; break;
                    case 0xB: music_pattern_loop(m, ch, y); break;
                    // The delay is kept in ticks, so 2 extra rows at speed 6 are stored as 12,
                    // using the speed as the channels before this one left it.
                    case 0xE: m->pattern_delay = y * m->speed; break;
                    default: break;
                }
                break;
            case 20:
                if (n.parameter > 31) music_set_bpm(m, n.parameter);
                break;
            case 22: m->global_volume = n.parameter > 64 ? 64 : n.parameter; break;
            case 24: ch.pan = clamp255(2 * n.parameter); break;
            case 26: music_fire_callback(m, 2, n.parameter); break;
            default: break;
        }
        ch.pan = clamp255(ch.pan);
        output(m, ch);
    }
}

void tick_effects(MUSIC_MODULE* m) {
    const MUSIC_NOTE* notes = music_row_notes(m);
    if (!notes) return;
    for (int c = 0; c < static_cast<int>(m->channels.size()); c++) {
        MUSIC_CHANNEL& ch = m->channels[c];
        const MUSIC_NOTE& n = notes[c];
        const int x = n.parameter >> 4, y = n.parameter & 15;
        // Vibrato and arpeggio offsets last for one tick, so a tick that sets none plays the plain
        // period.
        ch.vib_offset = 0;
        switch (n.effect) {
            case 4: volume_slide(m, ch, false); break;
            case 5:
                if (ch.porta_memory < 0xE0) ch.period += 4 * ch.porta_memory;
                break;
            case 6:
                // A period of 0 or less has no pitch, so the voice is marked to stop once the
                // slide has gone that far.
                if (ch.porta_memory <= 0xDF) ch.period -= 4 * ch.porta_memory;
                if (ch.period <= 0 && ch.voice) ch.voice->flags |= MUSIC_UPDATE_STOP;
                break;
            case 7: music_porta_toward(ch); break;
            case 8: ch.vib_offset = music_vibrato_offset(&ch, 4); break;
            case 9: tremor(ch); break;
            case 10:
                if (ch.arp_memory && ch.note) {
                    const int k = m->tick % 3;
                    if (k) {
                        SND_SAMPLE* smp = music_sample_of(m, ch.sample);
                        const int up = k == 1 ? ch.arp_memory >> 4 : ch.arp_memory & 15;
                        // The offset is the difference between two note periods, so slides already
                        // made to ch.period are kept. For 0x47 the ticks go round the base note, 4
                        // semitones up and 7 semitones up.
                        ch.vib_offset = music_note_period(ch.note + up, smp) - music_note_period(ch.note, smp);
                    }
                }
                break;
            case 11:
                ch.vib_offset = music_vibrato_offset(&ch, 4);
                volume_slide(m, ch, false);
                break;
            case 12:
                music_porta_toward(ch);
                volume_slide(m, ch, false);
                break;
            case 17: {
                const int interval = ch.retrig_memory & 15;
                // An interval of 0 never restarts the note, and the test also keeps the modulo
                // from dividing by zero.
                if (interval && m->tick % interval == 0) {
                    ch.volume = clamp64(music_retrigger_volume(ch.retrig_memory >> 4, ch.volume));
                    music_start_note(m, c, ch, 0);
                }
                break;
            }
            case 18: ch.trem_offset = music_tremolo_offset(&ch, ch.volume); break;
            case 19:
                if (x == 0xC && m->tick == y) ch.volume = 0;
                // delayed doubles as the pending mark: it is cleared at the end of this block, so
                // the note can start only once.
                if (x == 0xD && m->tick == y && ch.delayed) {
                    SND_SAMPLE* smp = music_sample_of(m, ch.sample);
                    // A delayed note cut (255) passes the outer test but starts nothing.
                    if (ch.delayed >= 1 && ch.delayed <= 254) {
                        ch.note = ch.delayed;
                        ch.period = music_note_period(ch.note, smp);
                        music_start_note(m, c, ch, 0);
                    }
                    if (ch.delay_instrument && smp) {
                        ch.volume = clamp64(smp->default_volume);
                        if (!(ch.waveform & 4)) ch.vib_pos = 0;
                        if (!(ch.waveform & 0x40)) ch.trem_pos = 0;
                    }
                    if (ch.delay_volume) ch.volume = clamp64(ch.delay_volume - 1);
                    ch.delayed = 0;
                }
                break;
            case 21: ch.vib_offset = music_vibrato_offset(&ch, 1); break;
            default: break;
        }
        output(m, ch);
    }
}

void s3m_tick(MUSIC_MODULE* m) { music_amiga_tick(m, row, tick_effects, false); }

// Unpacks one pattern, bounded by its packed length and by the source.
void unpack_pattern(const Image& img, size_t at, const int* map, int nch, MUSIC_PATTERN& p) {
    p.rows = 64;
    // Every cell is cleared first, so rows and channels that the packed data leave out stay empty.
    p.notes.assign(static_cast<size_t>(64) * nch, MUSIC_NOTE{0, 0, 0, 0, 0});
    const size_t packed = img.u16(at);
    size_t pos = at + 2;
    size_t end = at + 2 + packed;
    if (end > img.size) end = img.size;
    for (int r = 0; r < 64 && pos < end;) {
        // The low five bits give the file's channel; bit 32 announces note and instrument, 64 a
        // volume, 128 an effect and its parameter. A zero byte ends the row.
        const unsigned b = img.u8(pos++);
        if (b == 0) {
            r++;
            continue;
        }
        MUSIC_NOTE cell{0, 0, 0, 0, 0};
        if (b & 32) {
            // A cell cut off by the end is dropped whole, because it is stored only after all its
            // parts have been read.
            if (pos + 2 > end) break;
            const unsigned note = img.u8(pos), inst = img.u8(pos + 1);
            pos += 2;
            // The high nibble is the octave and the low one the semitone: 0x45 becomes 5 + 1 + 48
            // = 54. The file's 254 is a cut, kept as 255, and its 255 is an empty note, kept as 0.
            cell.note = note == 254 ? 255 : note == 255 ? 0 : static_cast<uint8_t>((note & 15) + 1 + 12 * (note >> 4));
            cell.instrument = static_cast<uint8_t>(inst);
        }
        if (b & 64) {
            if (pos + 1 > end) break;
            const unsigned v = img.u8(pos++);
            cell.volume = static_cast<uint8_t>(v > 64 ? 65 : v + 1);
        }
        if (b & 128) {
            if (pos + 2 > end) break;
            cell.effect = static_cast<uint8_t>(img.u8(pos));
            cell.parameter = static_cast<uint8_t>(img.u8(pos + 1));
            pos += 2;
        }
        // Disabled channels map to -1. Their bytes still had to be read above so that the next
        // cell starts at the right place.
        const int c = map[b & 31];
        if (c >= 0 && c < nch) p.notes[static_cast<size_t>(r) * nch + c] = cell;
    }
}

}  // namespace

bool music_load_s3m(MUSIC_MODULE* m, const unsigned char* data, size_t size) {
    const Image img{data, size};
    // The size is tested first, so the signature is compared only when the whole 96-byte header is
    // there.
    if (size < 96 || std::memcmp(data + 44, "SCRM", 4) != 0) {
        snd_error_set(SND_ERR_FILE_FORMAT);
        return false;
    }
    m->type = 2;
    m->tick_routine = s3m_tick;
    m->master_volume = 256;
    m->default_global_volume = 64;
    m->restart_order = 0;
    std::memcpy(m->name, data, 28);
    m->name[28] = 0;
    const unsigned order_entries = img.u16(32), sample_count = img.u16(34), file_patterns = img.u16(36);
    const unsigned song_flags = img.u16(38), created = img.u16(40);
    if ((song_flags & 64) || (created & 0xFFF) == 0x300) m->flags |= kFastSlides;
    m->default_speed = img.u8(49) ? static_cast<int>(img.u8(49)) : 6;
    m->default_tempo = img.u8(50) ? static_cast<int>(img.u8(50)) : 125;
    const bool stereo = (img.u8(51) & 128) != 0;
    const bool pan_table = img.u8(53) == 252;

    // Settings below 16 get consecutive columns: if only file channels 0, 2 and 5 are enabled,
    // they become 0, 1 and 2. Settings 0 to 7 start left and 8 to 15 right.
    int map[32];
    int nch = 0;
    for (int i = 0; i < 32; i++) {
        const unsigned setting = img.u8(64 + i);
        map[i] = -1;
        if (setting < 16) {
            map[i] = nch;
            m->default_pan[nch] = setting < 8 ? 0 : 255;
            m->default_volume[nch] = 64;
            nch++;
        }
    }
    size_t pos = 96;
    int highest = -1;
    for (unsigned i = 0; i < order_entries; i++) {
        const unsigned o = img.u8(pos + i);
        // These two values are markers, not pattern numbers, and are not stored as orders.
        if (o == 254 || o == 255) continue;
        m->orders.push_back(static_cast<int>(o));
        highest = static_cast<int>(o) > highest ? static_cast<int>(o) : highest;
    }
    pos += order_entries;
    const size_t sample_pointers = pos;
    const size_t pattern_pointers = pos + 2 * sample_count;
    pos = pattern_pointers + 2 * file_patterns;
    if (pos > size) {
        snd_error_set(SND_ERR_FILE_BAD);
        return false;
    }
    if (pan_table) {
        for (int i = 0; i < 32; i++) {
            const unsigned v = img.u8(pos + i);
            // Bit 0x10 says that the entry is valid and the low nibble is the position: 0x1C gives
            // 192. Other entries keep the left or right default.
            if (map[i] >= 0 && (v & 0x10)) m->default_pan[map[i]] = static_cast<unsigned char>((v & 15) * 16);
        }
    }
    if (!stereo)
        for (int c = 0; c < nch; c++) m->default_pan[c] = 128;
    if (m->orders.empty()) m->orders.push_back(0);
    m->num_orders = static_cast<int>(m->orders.size());
    m->num_patterns = highest + 1;
    m->channels.assign(nch, MUSIC_CHANNEL());

    // An order may name a pattern that the file does not store; the table covers the larger count,
    // and such patterns are filled with empty rows.
    const int pattern_slots =
        static_cast<int>(file_patterns) > m->num_patterns ? static_cast<int>(file_patterns) : m->num_patterns;
    m->patterns.assign(pattern_slots, MUSIC_PATTERN());
    for (int p = 0; p < pattern_slots; p++) {
        MUSIC_PATTERN& pat = m->patterns[p];
        if (p < static_cast<int>(file_patterns)) {
            // Pointers count units of 16 bytes, and 0 stands for an empty pattern.
            const size_t para = img.u16(pattern_pointers + 2 * p);
            if (para) {
                unpack_pattern(img, para * 16, map, nch, pat);
                continue;
            }
        }
        pat.rows = 64;
        pat.notes.assign(static_cast<size_t>(64) * nch, MUSIC_NOTE{0, 0, 0, 0, 0});
    }

    // The table gets its full size with null entries first, so a skipped sample does not shift the
    // numbers of those after it.
    m->samples.assign(sample_count, nullptr);
    for (unsigned i = 0; i < sample_count; i++) {
        const size_t h = static_cast<size_t>(img.u16(sample_pointers + 2 * i)) * 16;
        if (h + 0x50 > size) continue;
        if (img.u8(h) != 1) continue;  // not a sample (empty or an AdLib instrument)
        const size_t data_at = ((static_cast<size_t>(img.u8(h + 13)) << 16) | img.u16(h + 14)) * 16;
        unsigned length = img.u32(h + 16);
        unsigned loop_start = img.u32(h + 20);
        const unsigned loop_end = img.u32(h + 24);
        const int volume = static_cast<int>(img.u8(h + 28)) > 64 ? 64 : static_cast<int>(img.u8(h + 28));
        const unsigned flags = img.u8(h + 31);
        const int rate = static_cast<int>(img.u16(h + 32));
        const bool wide = (flags & 4) != 0;
        const size_t frame = wide ? 2 : 1;
        // Data cut short by the end of the file: only what is there plays.
        if (data_at >= size) continue;
        // Compared in frames by dividing the bytes that are left, so a huge stated length cannot
        // overflow a multiplication.
        if (length > (size - data_at) / frame) length = static_cast<unsigned>((size - data_at) / frame);
        if (!length) continue;
        unsigned loop_length = loop_end > loop_start ? loop_end - loop_start : 0;
        bool loop = (flags & 1) && loop_length >= 3 && loop_start < length;
        // The loop is cut to the data that are there: length 1000 with a loop from 200 to 1200
        // leaves 800 frames. Loops shorter than 3 frames were dropped above.
        if (loop && loop_start + loop_length > length) loop_length = length - loop_start;
        if (!loop) loop_start = 0, loop_length = length;
        const unsigned int mode =
            (wide ? SND_16BITS : SND_8BITS) | SND_MONO | SND_SIGNED | (loop ? SND_LOOP_NORMAL : SND_LOOP_OFF);
        SND_SAMPLE* s = SND_Sample_Alloc(SND_UNMANAGED, static_cast<int>(length), mode, 8363, volume, 128, 255);
        if (!s) {
            snd_error_set(SND_ERR_MEMORY);
            return false;
        }
        m->samples[i] = s;
        std::memcpy(s->name, data + h + 0x30, 28);
        s->name[28] = 0;
        s->music_base_rate = rate;
        s->default_volume = volume;
        // The mode passed here describes the file's unsigned data, while the sample itself was
        // allocated as signed.
        SND_Sample_Upload(s, const_cast<unsigned char*>(data + data_at),
                          (wide ? SND_16BITS : SND_8BITS) | SND_UNSIGNED | SND_MONO);
        // The loop end is the last frame inside the loop, so a start of 200 and a length of 800
        // give 999.
        if (loop)
            SND_Sample_SetLoopPoints(s, static_cast<int>(loop_start), static_cast<int>(loop_start + loop_length - 1));
    }
    return true;
}
