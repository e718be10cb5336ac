// A small XM writer for the music tests: instruments with samples, sample
// maps and envelopes, patterns written with mask-packed cells (or full
// five-byte cells), and a pattern whose packed size is 0.
#ifndef MUSIC_XM_TEST_H
#define MUSIC_XM_TEST_H

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "MusicModTest.h"
#include "core/snd_channel.h"
#include "core/snd_state.h"

namespace musictest {

// Builds a complete XM module in memory from plain structs and reads back what the library's
// voices do with it. A test fills an XmWriter, reaches cells through cell(), which creates and
// sizes the pattern on demand, and then calls Build(). Build() writes the header, the patterns and
// then the instruments, each with its sample headers and sample data. Set channels and a pattern's
// rows before filling cells, because the flat cell index depends on them. The free functions at
// the end map a module channel to its library channel and look at its state.
struct XmCell {
    int note = 0;  // 1-96, 97 key off
    int instrument = 0;
    int volume = 0;  // volume column byte
    int effect = 0, parameter = 0;
};

struct XmSample {
    int frames = 1000;
    bool sixteen = false;
    bool stereo = false;
    int loop = 0;                         // 0 off, 1 normal, 2 ping-pong
    int loop_start = 0, loop_length = 0;  // frames
    int volume = 40, finetune = 0, pan = 128, relative = 0;
    std::vector<unsigned char> raw;  // stored bytes as they stand (an Ogg stream); empty: a made-up wave
};

// The sustain and loop fields are indices into points, not ticks. Type is a sum of bits, so 3
// means on with sustain.
struct XmEnvelope {
    std::vector<std::pair<int, int>> points;  // tick, value
    int sustain = 0, loop_start = 0, loop_end = 0;
    int type = 0;  // 1 on, 2 sustain, 4 loop
};

inline XmEnvelope Envelope(std::vector<std::pair<int, int>> points, int type, int sustain = 0, int loop_start = 0,
                           int loop_end = 0) {
    XmEnvelope e;
    e.points = std::move(points);
    e.type = type;
    e.sustain = sustain;
    e.loop_start = loop_start;
    e.loop_end = loop_end;
    return e;
}

struct XmInstrument {
    // Starts with one default sample; an emptied list makes Build() write the short 29-byte
    // instrument header with no map or envelopes.
    std::vector<XmSample> samples = std::vector<XmSample>(1);
    // Holds zero-based slots of this instrument's own samples, with entry 0 for note 1. The zero
    // default sends every note to the first sample.
    std::array<unsigned char, 96> map{};  // note -> sample slot
    XmEnvelope volume, pan;
    int vib_type = 0, vib_sweep = 0, vib_depth = 0, vib_rate = 0;
    int fadeout = 0;
};

struct XmPattern {
    int rows = 64;
    bool empty_packed = false;  // packed size 0: all rows empty
    // Stored row by row, one cell per channel. pattern() sizes it, and Build() writes empty cells
    // for whatever is absent.
    std::vector<XmCell> cells;
};

struct XmWriter {
    int channels = 4;
    std::vector<int> orders = {0};
    int restart = 0;
    bool linear = true;
    bool packed = true;  // mask-packed cells; false: every cell in full
    int speed = 6, tempo = 125;
    std::vector<XmInstrument> instruments = std::vector<XmInstrument>(1);
    std::vector<XmPattern> patterns;

    // Creates patterns up to p, so asking for pattern 3 first also makes 0 to 2. Growing the
    // vector can move its elements, so a reference from an earlier call must not be kept across
    // it.
    XmPattern& pattern(int p) {
        while (static_cast<int>(patterns.size()) <= p) patterns.emplace_back();
        XmPattern& pat = patterns[p];
        // Raising rows later keeps existing cells in place, but a new channel count shifts them:
        // row 1, channel 0 is index 4 with four channels and index 6 with six.
        pat.cells.resize(static_cast<size_t>(pat.rows) * channels);
        return pat;
    }
    // With four channels, row 2, channel 1 is cell 2 * 4 + 1 = 9. The row must lie below the
    // pattern's rows and the channel below channels.
    XmCell& cell(int p, int row, int channel) {
        return pattern(p).cells[static_cast<size_t>(row) * channels + channel];
    }

    // A packed cell is a mask byte followed by its nonzero fields: note 49 with instrument 1
    // becomes 0x83, 49, 1, and an empty cell is the single byte 0x80.
    static void Cell(sndtest::Bytes& b, const XmCell& c, bool pack) {
        if (!pack) {
            b.u8(static_cast<unsigned>(c.note));
            b.u8(static_cast<unsigned>(c.instrument));
            b.u8(static_cast<unsigned>(c.volume));
            b.u8(static_cast<unsigned>(c.effect));
            b.u8(static_cast<unsigned>(c.parameter));
            return;
        }
        // The top bit tells a reader that this byte is a mask. A full cell starts with its note,
        // at most 97, which leaves that bit clear.
        unsigned mask = 0x80;
        if (c.note) mask |= 1;
        if (c.instrument) mask |= 2;
        if (c.volume) mask |= 4;
        if (c.effect) mask |= 8;
        if (c.parameter) mask |= 16;
        b.u8(mask);
        if (mask & 1) b.u8(static_cast<unsigned>(c.note));
        if (mask & 2) b.u8(static_cast<unsigned>(c.instrument));
        if (mask & 4) b.u8(static_cast<unsigned>(c.volume));
        if (mask & 8) b.u8(static_cast<unsigned>(c.effect));
        if (mask & 16) b.u8(static_cast<unsigned>(c.parameter));
    }

    // Raw bytes go out untouched and frames is then ignored. Otherwise stereo is stored as the
    // whole left plane followed by the whole right one.
    static std::vector<unsigned char> SampleBytes(const XmSample& s) {
        if (!s.raw.empty()) return s.raw;
        std::vector<unsigned char> out;
        const int planes = s.stereo ? 2 : 1;
        for (int plane = 0; plane < planes; plane++) {
            // Deltas restart from 0 for each plane, so the right channel decodes without the left
            // one's last value.
            int previous = 0;
            for (int k = 0; k < s.frames; k++) {
                // A made-up wave, delta-coded as stored.
                const int value = s.sixteen ? static_cast<int16_t>((k * 1237 + plane * 3000) & 0xFFFF)
                                            : static_cast<signed char>((k * 37 + plane * 50) & 255);
                // The delta may overflow the sample width; keeping its low bits is enough, since
                // decoding wraps too. In 8 bits, 111 to -108 is -219, stored as 37, and 111 + 37 =
                // 148 wraps to -108.
                const int delta = value - previous;
                previous = value;
                if (s.sixteen) {
                    out.push_back(static_cast<unsigned char>(delta & 255));
                    out.push_back(static_cast<unsigned char>((delta >> 8) & 255));
                } else {
                    out.push_back(static_cast<unsigned char>(delta & 255));
                }
            }
        }
        return out;
    }

    sndtest::Bytes Build() {
        // Guarantees at least one pattern, so the default order list has something to point at.
        pattern(0);
        static const char kSignature[] = "Extended Module: ";
        sndtest::Bytes b(kSignature, kSignature + 17);
        b.reserve(4096);
        const char name[20] = "zibro xm";
        b.raw(name, 20);
        b.u8(0x1A);
        const char tracker[20] = "zibro writer";
        b.raw(tracker, 20);
        b.u16le(0x0104);
        // The header size counts itself: 4 bytes, eight 16-bit fields and the 256-byte order table
        // make 276.
        b.u32le(276);
        b.u16le(static_cast<unsigned>(orders.size()));
        b.u16le(static_cast<unsigned>(restart));
        b.u16le(static_cast<unsigned>(channels));
        b.u16le(static_cast<unsigned>(patterns.size()));
        b.u16le(static_cast<unsigned>(instruments.size()));
        b.u16le(linear ? 1 : 0);
        b.u16le(static_cast<unsigned>(speed));
        b.u16le(static_cast<unsigned>(tempo));
        for (int i = 0; i < 256; i++) b.u8(i < static_cast<int>(orders.size()) ? static_cast<unsigned>(orders[i]) : 0);
        for (const XmPattern& p : patterns) {
            // Cells are gathered apart because their byte count has to be written before them.
            sndtest::Bytes data;
            if (!p.empty_packed)
                for (int r = 0; r < p.rows; r++)
                    for (int c = 0; c < channels; c++) {
                        const size_t k = static_cast<size_t>(r) * channels + c;
                        Cell(data, k < p.cells.size() ? p.cells[k] : XmCell(), packed);
                    }
            // Pattern header size: 4 for this field, 1 for the packing type, 2 for the rows and 2
            // for the data size.
            b.u32le(9);
            b.u8(0);
            b.u16le(static_cast<unsigned>(p.rows));
            b.u16le(static_cast<unsigned>(data.size()));
            b.append(data);
        }
        for (const XmInstrument& ins : instruments) {
            const size_t start = b.size();
            const bool any = !ins.samples.empty();
            // 29 covers the size field, name, type and sample count. The long form has 241 bytes
            // of fields, which the loop further down pads with zeros to 263.
            b.u32le(any ? 263 : 29);
            const char iname[22] = "instrument";
            b.raw(iname, 22);
            b.u8(0);
            b.u16le(static_cast<unsigned>(ins.samples.size()));
            if (any) {
                b.u32le(40);
                b.raw(ins.map.data(), 96);
                for (const XmEnvelope* e : {&ins.volume, &ins.pan})
                    for (int i = 0; i < 12; i++) {
                        const bool have = i < static_cast<int>(e->points.size());
                        b.u16le(have ? static_cast<unsigned>(e->points[i].first) : 0);
                        b.u16le(have ? static_cast<unsigned>(e->points[i].second) : 0);
                    }
                b.u8(static_cast<unsigned>(ins.volume.points.size()));
                b.u8(static_cast<unsigned>(ins.pan.points.size()));
                for (const XmEnvelope* e : {&ins.volume, &ins.pan}) {
                    b.u8(static_cast<unsigned>(e->sustain));
                    b.u8(static_cast<unsigned>(e->loop_start));
                    b.u8(static_cast<unsigned>(e->loop_end));
                }
                b.u8(static_cast<unsigned>(ins.volume.type));
                b.u8(static_cast<unsigned>(ins.pan.type));
                b.u8(static_cast<unsigned>(ins.vib_type));
                b.u8(static_cast<unsigned>(ins.vib_sweep));
                b.u8(static_cast<unsigned>(ins.vib_depth));
                b.u8(static_cast<unsigned>(ins.vib_rate));
                b.u16le(static_cast<unsigned>(ins.fadeout));
                while (b.size() < start + 263) b.u8(0);
            }
            // Sample data is held back because all sample headers of an instrument come before the
            // first sample's data.
            std::vector<std::vector<unsigned char>> datas;
            for (const XmSample& s : ins.samples) {
                // Loop points are given in frames but stored in bytes: frame 100 of a 16-bit
                // stereo sample becomes 400.
                const int unit = (s.sixteen ? 2 : 1) * (s.stereo ? 2 : 1);
                datas.push_back(SampleBytes(s));
                b.u32le(static_cast<uint32_t>(datas.back().size()));
                b.u32le(static_cast<uint32_t>(s.loop_start * unit));
                b.u32le(static_cast<uint32_t>(s.loop_length * unit));
                b.u8(static_cast<unsigned>(s.volume));
                b.u8(static_cast<unsigned>(s.finetune & 255));
                // The loop kind takes the low bits, 16 marks 16-bit data and 32 stereo, so a
                // ping-pong 16-bit stereo sample gives 50.
                b.u8(static_cast<unsigned>(s.loop | (s.sixteen ? 16 : 0) | (s.stereo ? 32 : 0)));
                b.u8(static_cast<unsigned>(s.pan));
                b.u8(static_cast<unsigned>(s.relative & 255));
                b.u8(0);
                const char sname[22] = "sample";
                b.raw(sname, 22);
            }
            for (const auto& d : datas) b.append(d);
        }
        return b;
    }
};

// The library volume (0-255) that a module channel's voice plays at.
inline int ChannelVolume(MUSIC_MODULE* m, int c) {
    const int ch = MUSIC_GetRealChannel(m, c);
    return ch < 0 ? -1 : snd_state->channels[ch].volume;
}

// Gives -1 when no library channel is assigned. An unpanned channel can hold -1 as well, so that
// result alone does not prove there is no voice.
inline int ChannelPan(MUSIC_MODULE* m, int c) {
    const int ch = MUSIC_GetRealChannel(m, c);
    return ch < 0 ? -1 : snd_state->channels[ch].pan;
}

// Needs both an assigned library channel and a current sample on it, so an assigned but silent
// channel counts as not playing.
inline bool ChannelPlays(MUSIC_MODULE* m, int c) {
    const int ch = MUSIC_GetRealChannel(m, c);
    return ch >= 0 && SND_GetCurrentSample(ch) != nullptr;
}

}  // namespace musictest

#endif
