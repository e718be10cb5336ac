// A small IT writer for the music tests: instruments with envelopes and
// keyboard tables, samples (plain or compressed with the encoder below) and
// patterns packed with channel masks and value memories, so every row of a
// fixture exercises the unpacker too.
#ifndef MUSIC_IT_TEST_H
#define MUSIC_IT_TEST_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "MusicModTest.h"
#include "MusicXmTest.h"
#include "core/snd_channel.h"
#include "core/snd_state.h"

namespace musictest {

// ---- sample compressor (the 2.14 / 2.15 forms) --------------------------------------------------

class BitWriter {
public:
    // Bits go in lowest first, and a new byte is begun when the count reaches a multiple of 8.
    // put(5, 3) followed by put(1, 1) therefore leaves one byte, 0x0D. The unused high bits of the
    // last byte stay zero.
    void put(uint32_t value, int bits) {
        for (int i = 0; i < bits; i++) {
            if ((count_ & 7) == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= static_cast<unsigned char>(1u << (count_ & 7));
            count_++;
        }
    }
    const std::vector<unsigned char>& bytes() const { return bytes_; }

private:
    std::vector<unsigned char> bytes_;
    size_t count_ = 0;
};

// Compresses signed 8- or 16-bit values. Each value takes the narrowest width
// that holds it, so the stream switches width often through all three kinds
// of width change.
inline std::vector<unsigned char> ItCompress(const std::vector<int>& values, bool wide, bool it215) {
    // The top width is one bit wider than a sample. Its extra bit tells a value from a width
    // change, so any delta can be stored there.
    const int kBits = wide ? 16 : 8, top = kBits + 1, escape_bits = wide ? 4 : 3;
    const uint32_t range = wide ? 0xFFFFu : 0xFFu, span = wide ? 16u : 8u;
    // Both sizes come to 32768 bytes of plain sample data per block.
    const size_t block_frames = wide ? 0x4000 : 0x8000;
    std::vector<unsigned char> out;
    // Deltas wrap like the sample type, since the decoder adds them back in the same modular
    // arithmetic. In 8 bits, going from -100 to 100 is 200, which wraps to -56, and -100 - 56
    // wraps back to 100.
    auto wrap = [&](int v) {
        return wide ? static_cast<int>(static_cast<int16_t>(v)) : static_cast<int>(static_cast<int8_t>(v));
    };
    // A delta fits a width when it is in the signed range and its bit pattern is not one that the
    // width reserves for a width change. The tests here must agree with the codes written further
    // down, or a sample value would be read as a change.
    auto fits = [&](int delta, int w) {
        if (w >= top) return true;
        // At kBits the range test is not needed, because wrap has already brought the delta into
        // that range.
        if (w < kBits) {
            const int lo = -(1 << (w - 1)), hi = (1 << (w - 1)) - 1;
            if (delta < lo || delta > hi) return false;
        }
        const uint32_t v = static_cast<uint32_t>(delta) & ((1u << w) - 1);
        // Below 7 bits the single reserved pattern is the lowest negative number. Width 3 thus
        // holds -3 to 3, and width 1 holds only 0.
        if (w < 7) return v != (1u << (w - 1));
        // From 7 bits up a run of span patterns around the sign change is reserved. For 8-bit data
        // at width 7 the border is 63 - 4 = 59, so 60 to 67 are taken, and deltas from 60 to 63
        // and from -64 to -61 need a wider code.
        const uint32_t border = (range >> (top - w)) - span / 2;
        return !(v > border && v <= border + span);
    };
    for (size_t start = 0; start < values.size(); start += block_frames) {
        const size_t end = start + block_frames < values.size() ? start + block_frames : values.size();
        BitWriter bits;
        // Each block decodes on its own, so the width returns to the top and both predictors to
        // zero. Carrying any of them over would spoil the first values of the next block.
        int width = top, prev = 0, prev_delta = 0;
        for (size_t i = start; i < end; i++) {
            const int delta1 = wrap(values[i] - prev);
            // The 2.15 form stores the change of the delta. Values 10, 20, 30 give deltas 10, 10,
            // 10 and codes 10, 0, 0.
            int code = it215 ? wrap(delta1 - prev_delta) : delta1;
            prev = values[i];
            prev_delta = delta1;
            // The search must end, because fits accepts everything at the top width.
            int need = 1;
            while (!fits(code, need)) need++;
            if (need != width) {
                // A change to the current width is impossible, so its number is left out and wider
                // targets move down by one. Going from width 3 to 6 gives w = 5, which the decoder
                // raises back to 6 because it is not below 3. This lets 8 targets fit in 3 bits
                // and 16 in 4.
                const int w = need < width ? need : need - 1;
                if (width < 7) {
                    bits.put(1u << (width - 1), width);
                    bits.put(static_cast<uint32_t>(w - 1), escape_bits);
                } else if (width < top) {
                    const uint32_t border = (range >> (top - width)) - span / 2;
                    bits.put(border + static_cast<uint32_t>(w), width);
                } else {
                    // From the top width each target is narrower, so no number has to be skipped.
                    // Going from 9 to 3 writes 0x102.
                    bits.put((1u << kBits) | static_cast<uint32_t>(need - 1), width);
                }
                width = need;
            }
            // At the top width a negative code would carry its sign into the extra bit and read as
            // a width change. The range mask clears it, so -1 at width 9 is written as 0xFF.
            bits.put(static_cast<uint32_t>(code) & ((1u << width) - 1) & (width >= top ? range : 0xFFFFFFFFu), width);
        }
        const std::vector<unsigned char>& b = bits.bytes();
        // Each block is preceded by its packed size in bytes, low byte first.
        out.push_back(static_cast<unsigned char>(b.size() & 255));
        out.push_back(static_cast<unsigned char>(b.size() >> 8));
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// ---- the song writer ------------------------------------------------------------------------------

struct ItCell {
    int note = -1;       // -1 none; 0-119; 254 cut, 255 off
    int instrument = 0;  // 1-based, 0 none
    int volume = -1;     // volume column byte, -1 none
    int effect = 0;      // 1 = A ... 26 = Z
    int parameter = 0;
};

// Effect letters.
inline int Fx(char letter) { return letter - 'A' + 1; }

struct ItEnvelopeSpec {
    int flags = 0;  // file bits: 1 on, 2 loop, 4 sustain loop, 8 carry, 128 filter
    int loop_start = 0, loop_end = 0, sus_start = 0, sus_end = 0;
    // Envelope stores the first 25 points at most. A negative value is kept as its two's
    // complement byte, so -32 becomes 224.
    std::vector<std::pair<int, int>> points;  // (value, tick)
};

struct ItInstrumentSpec {
    int nna = 0, dct = 0, dca = 0, fadeout = 0;
    // In an IT instrument, bit 7 of the default pan means that the pan is not used, so this
    // default holds the centre position but leaves it switched off.
    int pps = 0, ppc = 60, global_volume = 128, default_pan = 128 | 32;
    int note_map[120];
    int sample_map[120];
    ItEnvelopeSpec env[3];
    ItInstrumentSpec() {
        // By default each key plays its own note on sample 1. Sample numbers are 1-based.
        for (int i = 0; i < 120; i++) note_map[i] = i, sample_map[i] = 1;
    }
};

struct ItSampleSpec {
    int global_volume = 64, volume = 64, default_pan = 0;
    bool wide = false, stereo = false, compressed = false, loop = false, pingpong = false, it215 = false;
    bool is_signed = true;
    int loop_start = 0, loop_end = 0;
    int c5 = 8363;
    int vib_speed = 0, vib_depth = 0, vib_rate = 0, vib_wave = 0;
    std::vector<int> values;  // per frame (both planes one after the other for stereo)
    // When it is 0 or more, this goes into the header as the length in frames while the stored
    // data stays as it is, so a test can make the two disagree.
    int length_override = -1;
};

struct ItWriter {
    // Build writes these bits unchanged. IT uses instruments only when bit 2 (value 4) is set, so
    // a fixture that relies on its instruments has to set it.
    unsigned flags = 1;  // song flags (1: stereo)
    // This changes only the header field. Instruments are laid out in the same 554-byte form
    // whatever it holds.
    unsigned compatible = 0x214;
    int global_volume = 128, mix_volume = 128, speed = 6, tempo = 125;
    unsigned char pan[64];
    unsigned char volume[64];
    // Order 255 marks the end of the song.
    std::vector<int> orders = {0, 255};
    struct Pattern {
        int rows = 64;
        // Pack looks up rows below the row count and channels 0 to 63, so cells outside those
        // limits are not written.
        std::map<std::pair<int, int>, ItCell> cells;  // (row, channel)
    };
    std::vector<Pattern> patterns;
    std::vector<ItInstrumentSpec> instruments;
    std::vector<ItSampleSpec> samples;
    // A larger number adds table entries with offset 0, and a smaller one leaves out the patterns
    // past it.
    int declared_patterns = -1;                              // -1: the number of patterns written
    // The key is the pattern number. An entry in patterns is still needed for it, as that supplies
    // the row count and lets Build write the pattern at all.
    std::map<int, std::vector<unsigned char>> raw_patterns;  // packed bytes written as they stand
    std::vector<int> zero_pattern_offsets;                   // patterns written with offset 0

    ItWriter() {
        std::memset(pan, 32, sizeof pan);
        std::memset(volume, 64, sizeof volume);
    }

    // Patterns up to this index are created as needed, and the cell is created on first use, so
    // later calls for the same place edit the same cell. The index must not be negative. Don't
    // keep the reference across a call that adds patterns, since growing the vector may copy them.
    ItCell& cell(int pattern, int row, int channel) {
        while (static_cast<int>(patterns.size()) <= pattern) patterns.emplace_back();
        return patterns[pattern].cells[{row, channel}];
    }

    // One sample of `length` frames of a ramp, optionally looped.
    static ItSampleSpec Ramp(int length, int volume = 64) {
        ItSampleSpec s;
        s.volume = volume;
        // The values run -64, -57, -50 and so on, and wrap within -64 to 63, so they fit 8-bit
        // samples.
        for (int i = 0; i < length; i++) s.values.push_back(((i * 7) & 127) - 64);
        return s;
    }

    // Mask bits 1, 2, 4 and 8 announce new bytes for note, instrument, volume and effect, while
    // 16, 32, 64 and 128 recall the channel's last ones. Note 60 with instrument 1 on channel 0 in
    // three rows packs as 129 3 60 1 0, then 129 48 0, then 1 0.
    static std::vector<unsigned char> Pack(const Pattern& p) {
        std::vector<unsigned char> out;
        int last_mask[64] = {0}, last_note[64], last_ins[64], last_vol[64], last_fx[64], last_par[64];
        // No field that gets written can equal -1, so the first use in each channel is sent in
        // full. The memories last across rows but not across patterns.
        for (int c = 0; c < 64; c++) last_note[c] = last_ins[c] = last_vol[c] = last_fx[c] = last_par[c] = -1;
        for (int r = 0; r < p.rows; r++) {
            for (int c = 0; c < 64; c++) {
                auto it = p.cells.find({r, c});
                if (it == p.cells.end()) continue;
                const ItCell& x = it->second;
                int mask = 0;
                std::vector<unsigned char> body;
                if (x.note >= 0) {
                    if (x.note == last_note[c])
                        mask |= 16;
                    else
                        mask |= 1, body.push_back(static_cast<unsigned char>(x.note)), last_note[c] = x.note;
                }
                if (x.instrument > 0) {
                    if (x.instrument == last_ins[c])
                        mask |= 32;
                    else
                        mask |= 2, body.push_back(static_cast<unsigned char>(x.instrument)), last_ins[c] = x.instrument;
                }
                if (x.volume >= 0) {
                    if (x.volume == last_vol[c])
                        mask |= 64;
                    else
                        mask |= 4, body.push_back(static_cast<unsigned char>(x.volume)), last_vol[c] = x.volume;
                }
                // Effect and parameter share one memory, so a change in either sends both bytes.
                if (x.effect > 0 || x.parameter > 0) {
                    if (x.effect == last_fx[c] && x.parameter == last_par[c]) {
                        mask |= 128;
                    } else {
                        mask |= 8;
                        body.push_back(static_cast<unsigned char>(x.effect));
                        body.push_back(static_cast<unsigned char>(x.parameter));
                        last_fx[c] = x.effect;
                        last_par[c] = x.parameter;
                    }
                }
                if (mask == last_mask[c]) {
                    // Channels are written from 1 because a zero byte ends the row. Bit 7 says
                    // that a mask byte follows, and without it the reader keeps the channel's
                    // previous mask.
                    out.push_back(static_cast<unsigned char>(c + 1));
                } else {
                    out.push_back(static_cast<unsigned char>((c + 1) | 128));
                    out.push_back(static_cast<unsigned char>(mask));
                    last_mask[c] = mask;
                }
                // The body follows even when the mask was left out, since a repeated mask of 3
                // still calls for a fresh note and instrument.
                out.insert(out.end(), body.begin(), body.end());
            }
            // Empty rows need this byte too, as the reader counts rows by it.
            out.push_back(0);
        }
        return out;
    }

    // The caller must have made room for 82 bytes at this position. The 25 points end at byte 81.
    static void Envelope(sndtest::Bytes& b, size_t at, const ItEnvelopeSpec& e) {
        b[at] = static_cast<unsigned char>(e.flags);
        b[at + 1] = static_cast<unsigned char>(e.points.size());
        b[at + 2] = static_cast<unsigned char>(e.loop_start);
        b[at + 3] = static_cast<unsigned char>(e.loop_end);
        b[at + 4] = static_cast<unsigned char>(e.sus_start);
        b[at + 5] = static_cast<unsigned char>(e.sus_end);
        for (size_t i = 0; i < e.points.size() && i < 25; i++) {
            b[at + 6 + 3 * i] = static_cast<unsigned char>(e.points[i].first);
            b[at + 7 + 3 * i] = static_cast<unsigned char>(e.points[i].second & 255);
            b[at + 8 + 3 * i] = static_cast<unsigned char>(e.points[i].second >> 8);
        }
    }

    // Sample data as stored (planes one after the other, little-endian).
    static std::vector<unsigned char> SampleData(const ItSampleSpec& s) {
        if (s.compressed) {
            if (!s.stereo) return ItCompress(s.values, s.wide, s.it215);
            // Each plane is compressed separately, so the second one starts on a new block with
            // cleared predictors.
            const size_t half = s.values.size() / 2;
            std::vector<unsigned char> a = ItCompress(
                std::vector<int>(s.values.begin(), s.values.begin() + static_cast<long>(half)), s.wide, s.it215);
            std::vector<unsigned char> b = ItCompress(
                std::vector<int>(s.values.begin() + static_cast<long>(half), s.values.end()), s.wide, s.it215);
            a.insert(a.end(), b.begin(), b.end());
            return a;
        }
        std::vector<unsigned char> out;
        for (int v : s.values) {
            // Unsigned storage shifts the zero line to the middle of the range, so -64 in 8 bits
            // is stored as 64. The compressed path above does not use is_signed.
            const int stored = s.is_signed ? v : v + (s.wide ? 32768 : 128);
            out.push_back(static_cast<unsigned char>(stored & 255));
            if (s.wide) out.push_back(static_cast<unsigned char>((stored >> 8) & 255));
        }
        return out;
    }

    // The header, orders and offset table are sized first, and everything else is appended, so
    // each offset is simply the buffer size at the time its block begins. The order is
    // instruments, sample headers, patterns, sample data.
    sndtest::Bytes Build() const {
        const int npat = declared_patterns >= 0 ? declared_patterns : static_cast<int>(patterns.size());
        // With 2 orders and one each of instrument, sample and pattern this is 192 + 2 + 12 = 206
        // bytes, with the table starting at 194.
        const size_t header = 192 + orders.size() + 4 * (instruments.size() + samples.size() + npat);
        sndtest::Bytes b(header, 0);
        std::memcpy(b.data(), "IMPM", 4);
        std::memcpy(b.data() + 4, "zibro it song", 13);
        // This overwrites bytes that must already exist. It indexes the buffer afresh on each
        // call, so it stays usable after a resize.
        auto put16 = [&](size_t at, unsigned v) {
            b[at] = static_cast<unsigned char>(v & 255);
            b[at + 1] = static_cast<unsigned char>((v >> 8) & 255);
        };
        put16(32, static_cast<unsigned>(orders.size()));
        put16(34, static_cast<unsigned>(instruments.size()));
        put16(36, static_cast<unsigned>(samples.size()));
        put16(38, static_cast<unsigned>(npat));
        put16(40, 0x214);
        put16(42, compatible);
        put16(44, flags);
        b[48] = static_cast<unsigned char>(global_volume);
        b[49] = static_cast<unsigned char>(mix_volume);
        b[50] = static_cast<unsigned char>(speed);
        b[51] = static_cast<unsigned char>(tempo);
        std::memcpy(b.data() + 64, pan, 64);
        std::memcpy(b.data() + 128, volume, 64);
        for (size_t i = 0; i < orders.size(); i++) b[192 + i] = static_cast<unsigned char>(orders[i]);
        // One cursor runs through the whole table, so the loops below must keep the order of
        // instruments, samples and patterns and move on 4 bytes per entry.
        size_t table = 192 + orders.size();
        for (const ItInstrumentSpec& ins : instruments) {
            b.put_u32le(table, static_cast<uint32_t>(b.size()));
            table += 4;
            // The position is kept as an index because the resize may move the buffer.
            const size_t at = b.size();
            b.resize(at + 554, 0);
            std::memcpy(b.data() + at, "IMPI", 4);
            b[at + 17] = static_cast<unsigned char>(ins.nna);
            b[at + 18] = static_cast<unsigned char>(ins.dct);
            b[at + 19] = static_cast<unsigned char>(ins.dca);
            put16(at + 20, static_cast<unsigned>(ins.fadeout));
            b[at + 22] = static_cast<unsigned char>(ins.pps);
            b[at + 23] = static_cast<unsigned char>(ins.ppc);
            b[at + 24] = static_cast<unsigned char>(ins.global_volume);
            b[at + 25] = static_cast<unsigned char>(ins.default_pan);
            std::memcpy(b.data() + at + 32, "instrument", 10);
            for (int k = 0; k < 120; k++) {
                b[at + 64 + 2 * k] = static_cast<unsigned char>(ins.note_map[k]);
                b[at + 65 + 2 * k] = static_cast<unsigned char>(ins.sample_map[k]);
            }
            // The keyboard table ends at 64 + 240 = 304. Three envelopes of 82 bytes then reach
            // 550 of the 554.
            for (int e = 0; e < 3; e++) Envelope(b, at + 304 + 82 * e, ins.env[e]);
        }
        // Sample data comes after the patterns, so its offsets are not known yet. The places to
        // fill in are remembered here, in sample order.
        std::vector<size_t> data_pointers;
        for (const ItSampleSpec& s : samples) {
            b.put_u32le(table, static_cast<uint32_t>(b.size()));
            table += 4;
            const size_t at = b.size();
            b.resize(at + 80, 0);
            std::memcpy(b.data() + at, "IMPS", 4);
            b[at + 17] = static_cast<unsigned char>(s.global_volume);
            // Bit 1 marks the sample as present and is set even when there are no values.
            b[at + 18] = static_cast<unsigned char>(1 | (s.wide ? 2 : 0) | (s.stereo ? 4 : 0) | (s.compressed ? 8 : 0) |
                                                    (s.loop ? 16 : 0) | (s.pingpong ? 64 : 0));
            b[at + 19] = static_cast<unsigned char>(s.volume);
            std::memcpy(b.data() + at + 20, "sample", 6);
            b[at + 46] = static_cast<unsigned char>((s.is_signed ? 1 : 0) | (s.it215 ? 4 : 0));
            b[at + 47] = static_cast<unsigned char>(s.default_pan);
            // The length counts frames, so the two planes of a stereo sample count once.
            const int length =
                s.length_override >= 0 ? s.length_override : static_cast<int>(s.values.size() / (s.stereo ? 2 : 1));
            b.put_u32le(at + 48, static_cast<uint32_t>(length));
            b.put_u32le(at + 52, static_cast<uint32_t>(s.loop_start));
            b.put_u32le(at + 56, static_cast<uint32_t>(s.loop_end));
            b.put_u32le(at + 60, static_cast<uint32_t>(s.c5));
            b[at + 76] = static_cast<unsigned char>(s.vib_speed);
            b[at + 77] = static_cast<unsigned char>(s.vib_depth);
            b[at + 78] = static_cast<unsigned char>(s.vib_rate);
            b[at + 79] = static_cast<unsigned char>(s.vib_wave);
            data_pointers.push_back(at + 72);
        }
        for (int p = 0; p < npat; p++) {
            const bool zero =
                std::find(zero_pattern_offsets.begin(), zero_pattern_offsets.end(), p) != zero_pattern_offsets.end();
            if (zero || p >= static_cast<int>(patterns.size())) {
                // The entry keeps its zero from the initial fill, which IT reads as an empty
                // pattern of 64 rows. The cursor still moves so that later patterns stay in their
                // own entries.
                table += 4;
                continue;
            }
            b.put_u32le(table, static_cast<uint32_t>(b.size()));
            table += 4;
            auto raw = raw_patterns.find(p);
            const std::vector<unsigned char> packed = raw != raw_patterns.end() ? raw->second : Pack(patterns[p]);
            // The 8-byte pattern header holds the packed size, the row count and four unused
            // bytes. The size does not include the header itself.
            b.u16le(static_cast<unsigned>(packed.size()));
            b.u16le(static_cast<unsigned>(patterns[p].rows));
            b.u32le(0);
            b.insert(b.end(), packed.begin(), packed.end());
        }
        for (size_t i = 0; i < samples.size(); i++) {
            // The offset has to be stored before the data is appended, while the buffer size still
            // equals the start of the data.
            b.put_u32le(data_pointers[i], static_cast<uint32_t>(b.size()));
            const std::vector<unsigned char> d = SampleData(samples[i]);
            b.insert(b.end(), d.begin(), d.end());
        }
        return b;
    }
};

}  // namespace musictest

#endif
