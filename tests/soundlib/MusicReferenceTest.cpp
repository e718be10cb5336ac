// Our players against libopenmpt on MOD, XM and IT fixtures: the order and row
// sequence and where the song ends, where each note starts, and a channel's
// loudness envelope.
#include <utility>

#include "MusicItTest.h"
#include "MusicModTest.h"
#include "MusicReference.h"
#include "MusicXmTest.h"

namespace {

using musicref::NoteStart;
using musicref::OurStarts;
using musicref::Position;
using musicref::ReferenceStarts;
using musictest::ModWriter;

class MusicReference : public musictest::ManualOutputTest {
protected:
    void Compare(const ModWriter& w, const char* name) { musicref::CompareRows(w.Build(), name); }
    void Compare(const sndtest::Bytes& bytes, const char* name) { musicref::CompareRows(bytes, name); }
};

TEST_F(MusicReference, ModOrderAndRowSequence) {
    ModWriter w;
    w.samples[0].length = 400;
    w.orders = {0, 1, 2, 1};
    w.cell(0, 0, 0) = {428, 1, 0xF, 4};    // speed 4
    w.cell(0, 3, 1) = {0, 0, 0xF, 140};    // tempo 140
    w.cell(0, 5, 0) = {0, 0, 0xE, 0x60};   // loop start
    w.cell(0, 7, 0) = {0, 0, 0xE, 0x62};   // twice more
    w.cell(0, 9, 0) = {0, 0, 0xE, 0xE3};   // row delay
    w.cell(0, 12, 0) = {0, 0, 0xD, 0x20};  // break to row 20 of order 1
    w.cell(1, 30, 2) = {0, 0, 0xB, 2};     // jump to order 2
    w.cell(2, 40, 3) = {0, 0, 0xD, 0x60};  // break: 60
    w.cell(1, 22, 0) = {0, 0, 0xF, 2};     // speed 2
    Compare(w, "jumps, loops and delays");

    ModWriter plain;
    plain.samples[0].length = 100;
    plain.orders = {0, 0, 1};
    plain.cell(1, 63, 0) = {428, 1, 0, 0};
    Compare(plain, "three plain orders");
}

// Notes on every channel with delays, retriggers, loops, speed changes, a
// pattern delay and a break: every start on the same tick as the reference.
TEST_F(MusicReference, ModNoteStarts) {
    ModWriter w;
    w.samples[0].length = 60;  // a blip shorter than a tick
    w.samples[1].length = 80;
    w.orders = {0, 1};
    // Channel 0: plain notes, a speed change, a note without its sample
    // number, a pattern delay and a sample number alone.
    w.cell(0, 0, 0) = {428, 1, 0, 0};
    w.cell(0, 2, 0) = {360, 1, 0xF, 3};
    w.cell(0, 3, 0) = {428, 0, 0, 0};
    w.cell(0, 5, 0) = {428, 1, 0xE, 0xE1};
    w.cell(0, 6, 0) = {0, 1, 0, 0};
    w.cell(0, 8, 0) = {302, 2, 0, 0};
    // Channel 1: note delays, one past the speed.
    w.cell(0, 1, 1) = {428, 1, 0xE, 0xD2};
    w.cell(0, 4, 1) = {320, 1, 0xE, 0xD1};
    w.cell(0, 7, 1) = {320, 1, 0xE, 0xD5};
    w.cell(0, 10, 1) = {428, 2, 0xF, 6};
    w.cell(0, 11, 1) = {214, 1, 0xE, 0xD4};
    // Channel 2: retriggers, a pattern loop, a tone portamento (no start).
    w.cell(0, 9, 2) = {428, 1, 0xE, 0x92};
    w.cell(0, 12, 2) = {428, 1, 0xE, 0x60};
    w.cell(0, 13, 2) = {360, 1, 0xE, 0x61};
    w.cell(0, 14, 2) = {240, 1, 3, 0x20};
    w.cell(0, 16, 2) = {428, 2, 0xE, 0x93};
    // Channel 3: a break into the next pattern and notes there.
    w.cell(0, 18, 3) = {428, 1, 0xD, 0x04};
    w.cell(1, 4, 3) = {286, 1, 0, 0};
    w.cell(1, 6, 3) = {286, 2, 0xE, 0xD3};
    w.cell(1, 9, 0) = {428, 1, 0xC, 0x20};
    w.cell(1, 12, 1) = {428, 1, 9, 0x00};
    w.cell(1, 63, 2) = {428, 1, 0, 0};
    musicref::CompareNoteStarts(w.Build(), "mod note starts", 20);
}

// One looping channel through volume effects, rendered alone while the
// other channels play: its loudness tick by tick follows the reference.
TEST_F(MusicReference, ModLoudnessEnvelope) {
    ModWriter w;
    w.samples[0].length = 2000;
    w.samples[0].loop_start = 0;
    w.samples[0].loop_length = 2000;
    w.samples[1] = w.samples[0];
    w.samples[1].volume = 40;
    w.orders = {0};
    w.cell(0, 0, 0) = {428, 1, 0, 0};
    for (int r = 2; r < 6; r++) w.cell(0, r, 0) = {0, 0, 0xA, 0x04};  // slide down 4 a tick
    w.cell(0, 8, 0) = {0, 0, 0xC, 0x30};
    for (int r = 10; r < 13; r++) w.cell(0, r, 0) = {0, 0, 0xA, 0x20};  // slide up 2 a tick
    w.cell(0, 15, 0) = {0, 0, 0xE, 0xC3};                               // cut on tick 3
    w.cell(0, 17, 0) = {428, 2, 0, 0};                                  // the sample's own volume
    for (int r = 19; r < 23; r++) w.cell(0, r, 0) = {0, 0, 0xE, 0xB4};  // fine slides down
    w.cell(0, 24, 0) = {0, 0, 0xE, 0xA8};
    w.cell(0, 26, 0) = {0, 0, 0xC, 0x00};
    w.cell(0, 28, 0) = {320, 1, 0xC, 0x10};
    w.cell(0, 30, 0) = {0, 0, 0x5, 0x03};  // tone portamento with a slide
    w.cell(0, 40, 0) = {0, 0, 0xD, 0x00};  // the song ends after row 40
    for (int c = 1; c < 4; c++)
        for (int r = 0; r < 32; r += 4) w.cell(0, r, c) = {214 + 40 * c, 1, 4, 0x48};
    musicref::CompareLoudness(w.Build(), 0, "mod loudness");
}

// ---- XM ------------------------------------------------------------------------------------------

TEST_F(MusicReference, XmOrderAndRowSequence) {
    using musictest::XmWriter;
    XmWriter w;
    w.orders = {0, 1, 2, 3};
    w.pattern(1).rows = 32;
    w.pattern(1).cells.resize(32 * 4);
    w.pattern(2).rows = 48;
    w.pattern(2).cells.resize(48 * 4);
    w.pattern(3).rows = 20;
    w.pattern(3).empty_packed = true;
    w.cell(0, 0, 0) = {49, 1, 0, 0xF, 4};      // speed 4
    w.cell(0, 3, 1) = {0, 0, 0, 0xF, 140};     // tempo 140
    w.cell(0, 5, 0) = {0, 0, 0, 0xE, 0x60};    // loop start
    w.cell(0, 7, 0) = {0, 0, 0, 0xE, 0x62};    // twice more
    w.cell(0, 9, 0) = {0, 0, 0, 0xE, 0xE3};    // row delay
    w.cell(0, 12, 0) = {0, 0, 0, 0xD, 0x20};   // break to row 20 of order 1
    w.cell(1, 30, 2) = {0, 0, 0, 0xB, 2};      // jump to order 2
    w.cell(2, 40, 3) = {0, 0, 0, 0xD, 0x10};   // break to row 10 of order 3
    w.cell(1, 22, 0) = {0, 0, 0, 0xF, 2};      // speed 2
    w.cell(1, 24, 1) = {61, 1, 0, 0xE, 0xD1};  // a delayed note changes nothing in the flow
    Compare(w.Build(), "xm jumps, loops and delays");

    XmWriter plain;
    plain.linear = false;
    plain.orders = {0, 0, 1};
    plain.pattern(1).rows = 100;
    plain.pattern(1).cells.resize(100 * 4);
    plain.cell(1, 99, 0) = {49, 1, 0, 0, 0};
    Compare(plain.Build(), "xm plain orders of different lengths");

    XmWriter tempo;
    tempo.speed = 3;
    tempo.tempo = 180;
    tempo.pattern(0).rows = 16;
    tempo.pattern(0).cells.resize(16 * 4);
    tempo.cell(0, 4, 0) = {0, 0, 0, 0xF, 0x20};  // 32: a tempo, not a speed
    tempo.cell(0, 8, 0) = {0, 0, 0, 0xF, 0x1F};  // 31: a speed
    Compare(tempo.Build(), "xm header speed and tempo");
}

TEST_F(MusicReference, XmNoteStarts) {
    using musictest::XmCell;
    using musictest::XmWriter;
    XmWriter w;
    w.instruments[0].samples[0].frames = 60;  // shorter than a tick at C-4
    w.instruments[0].samples[0].volume = 64;
    w.orders = {0, 1};
    w.pattern(0).rows = 24;
    w.pattern(0).cells.resize(24 * 4);
    w.pattern(1).rows = 16;
    w.pattern(1).cells.resize(16 * 4);
    // Channel 0: plain notes, a speed change and a pattern delay.
    w.cell(0, 0, 0) = {49, 1, 0, 0, 0};
    w.cell(0, 2, 0) = {52, 1, 0, 0xF, 3};
    w.cell(0, 3, 0) = {49, 0, 0, 0, 0};       // a note without an instrument byte
    w.cell(0, 5, 0) = {49, 1, 0, 0xE, 0xE1};  // the row lasts twice as long
    w.cell(0, 6, 0) = {0, 1, 0, 0, 0};        // an instrument byte alone starts nothing
    w.cell(0, 8, 0) = {97, 0, 0, 0, 0};
    // Channel 1: note delays, one past the speed.
    w.cell(0, 1, 1) = {49, 1, 0, 0xE, 0xD2};
    w.cell(0, 4, 1) = {55, 1, 0, 0xE, 0xD1};
    w.cell(0, 7, 1) = {55, 1, 0, 0xE, 0xD5};  // never plays at speed 3
    w.cell(0, 10, 1) = {49, 1, 0, 0xF, 6};
    w.cell(0, 11, 1) = {61, 1, 0, 0xE, 0xD4};
    // Channel 2: retriggers, a pattern loop and a tone portamento.
    w.cell(0, 9, 2) = {49, 1, 0, 0xE, 0x92};
    w.cell(0, 12, 2) = {49, 1, 0, 0xE, 0x60};
    w.cell(0, 13, 2) = {52, 1, 0, 0xE, 0x61};
    w.cell(0, 14, 2) = {60, 1, 0, 3, 0x20};
    w.cell(0, 16, 2) = {49, 1, 0, 0x1B, 0x83};  // Rxy: every 3 ticks
    // Channel 3: a break into the next pattern and notes there.
    w.cell(0, 18, 3) = {49, 1, 0, 0xD, 0x04};
    w.cell(1, 4, 3) = {56, 1, 0, 0, 0};
    w.cell(1, 6, 3) = {56, 1, 0, 0xE, 0xD3};
    w.cell(1, 9, 0) = {49, 1, 0x20, 0, 0};
    musicref::CompareNoteStarts(w.Build(), "xm note starts", 16);

    // Sample offsets, an empty instrument, a pattern break into a delayed
    // note and a retrigger. (Starts closer than two ticks on one channel
    // do not show on the reference's meter.)
    XmWriter o;
    o.instruments[0].samples[0].frames = 60;
    o.instruments[0].samples[0].volume = 64;
    o.instruments.resize(2);
    o.instruments[1].samples.clear();
    o.orders = {0, 1};
    o.pattern(0).rows = 12;
    o.pattern(0).cells.resize(12 * 4);
    o.pattern(1).rows = 8;
    o.pattern(1).cells.resize(8 * 4);
    o.cell(0, 0, 0) = {49, 1, 0, 9, 0};
    o.cell(0, 2, 0) = {49, 1, 0, 9, 1};  // 256: past the end of the sample
    o.cell(0, 4, 0) = {49, 2, 0, 0, 0};  // the empty instrument
    o.cell(0, 5, 0) = {49, 1, 0, 0, 0};
    o.cell(0, 8, 1) = {49, 1, 0, 0xF, 4};
    o.cell(0, 10, 1) = {49, 1, 0, 0xD, 0x02};
    o.cell(1, 2, 2) = {52, 1, 0, 0xE, 0xD2};
    o.cell(1, 5, 3) = {52, 1, 0, 0xE, 0x92};
    musicref::CompareNoteStarts(o.Build(), "xm offsets, empty instrument, break into a delay", 7);
}

// One looping channel through the volume envelope (sustain, key off and
// fade-out), a looping envelope, and the volume effects, rendered alone while
// the other channels play: its loudness tick by tick follows the reference.
TEST_F(MusicReference, XmLoudnessEnvelope) {
    using musictest::Envelope;
    using musictest::XmWriter;
    XmWriter w;
    w.instruments.resize(3);
    for (musictest::XmInstrument& ins : w.instruments) {
        musictest::XmSample& s = ins.samples[0];
        s.frames = 2000;
        s.volume = 64;
        s.loop = 1;
        s.loop_length = 2000;
    }
    w.instruments[0].volume = Envelope({{0, 64}, {8, 16}, {16, 48}, {40, 8}}, 3, 2);
    w.instruments[0].fadeout = 1200;
    w.instruments[1].volume = Envelope({{0, 16}, {5, 64}, {10, 32}, {15, 0}}, 5, 0, 1, 3);
    w.pattern(0).rows = 48;
    w.pattern(0).cells.resize(48 * 4);
    w.cell(0, 0, 0) = {49, 1, 0, 0, 0};
    w.cell(0, 5, 0) = {97, 0, 0, 0, 0};        // key off: the sustain ends, the fade-out starts
    w.cell(0, 14, 0) = {49, 2, 0, 0, 0};       // the looping envelope
    w.cell(0, 26, 0) = {49, 3, 0, 0xA, 0x04};  // no envelope: slides and cuts
    w.cell(0, 27, 0) = {0, 0, 0, 0xA, 0};
    w.cell(0, 28, 0) = {0, 0, 0, 0xA, 0x30};
    w.cell(0, 29, 0) = {0, 0, 0, 0xC, 0x10};
    w.cell(0, 30, 0) = {0, 0, 0, 0xE, 0xA8};
    w.cell(0, 31, 0) = {0, 0, 0x88, 0, 0};
    w.cell(0, 32, 0) = {0, 0, 0, 0x10, 0x20};  // global volume
    w.cell(0, 33, 0) = {0, 0, 0, 0x11, 0x10};  // global slide up
    w.cell(0, 35, 0) = {0, 0, 0, 0xE, 0xC3};
    w.cell(0, 37, 0) = {61, 3, 0x30, 0, 0};
    w.cell(0, 47, 0) = {0, 0, 0, 0xD, 0};
    for (int c = 1; c < 4; c++)
        for (int r = 0; r < 40; r += 4) w.cell(0, r, c) = {49 + 3 * c, 3, 0, 4, 0x48};
    musicref::CompareLoudness(w.Build(), 0, "xm loudness");
}

// The pitch of one channel tick by tick: the reference's from the zero
// crossings of a looped square wave of 64 frames (nearest-frame resampling),
// ours the library channel's frequency. Both as the sample rate they play at.
std::vector<double> ReferenceRates(const sndtest::Bytes& bytes, int ticks) {
    openmpt::module ref(bytes.data(), bytes.size());
    ref.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
    std::vector<double> rates;
    std::vector<float> buffer(882);
    float previous = 0;
    long long at = 0;
    for (int t = 0; t < ticks; t++) {
        if (ref.read(44100, buffer.size(), buffer.data()) == 0) break;
        std::vector<double> rising;
        for (float v : buffer) {
            if (previous < 0 && v >= 0) rising.push_back(static_cast<double>(at) - 1 + -previous / (v - previous));
            previous = v;
            at++;
        }
        const double cycles = rising.size() < 2 ? 0 : static_cast<double>(rising.size() - 1);
        rates.push_back(cycles > 0 ? 64 * cycles / (rising.back() - rising.front()) * 44100 : 0);
    }
    return rates;
}

TEST_F(MusicReference, XmPitchFollowsTheReference) {
    using musictest::XmCell;
    using musictest::XmWriter;
    struct Case {
        const char* name;
        bool linear;
        int finetune, relative;
        XmCell row0, row1;
    };
    // Where the pitch rules agree with the reference, within 10 cents (its
    // Amiga finetune moves in sixteenths of a semitone, ours by the share of
    // the table's gap); its vibrato, auto-vibrato and arpeggio run in other
    // phases than ours.
    const Case cases[] = {
        {"linear note", true, 0, 0, {73, 1, 0, 0, 0}, {61, 0, 0, 0, 0}},
        {"linear finetune and relative note", true, -70, 5, {73, 1, 0, 0, 0}, {}},
        {"linear porta up then down", true, 0, 0, {73, 1, 0, 1, 0x08}, {0, 0, 0, 2, 0x0C}},
        {"linear tone portamento", true, 0, 0, {73, 1, 0, 0, 0}, {61, 0, 0, 3, 0x06}},
        {"linear fine and extra fine slides", true, 0, 0, {73, 1, 0, 0xE, 0x1F}, {0, 0, 0, 33, 0x2A}},
        {"finetune from E5x", true, 0, 0, {73, 1, 0, 0xE, 0x53}, {}},
        {"Amiga note", false, 0, 0, {73, 1, 0, 0, 0}, {66, 0, 0, 0, 0}},
        {"Amiga finetune up", false, 64, 0, {73, 1, 0, 0, 0}, {}},
        {"Amiga finetune down", false, -100, -3, {73, 1, 0, 0, 0}, {}},
        {"Amiga porta down then up", false, 0, 0, {73, 1, 0, 2, 0x08}, {0, 0, 0, 1, 0x10}},
        {"Amiga tone portamento", false, 0, 0, {61, 1, 0, 0, 0}, {73, 0, 0, 3, 0x04}},
    };
    for (const Case& c : cases) {
        XmWriter w;
        w.channels = 1;
        w.linear = c.linear;
        musictest::XmSample& s = w.instruments[0].samples[0];
        s.frames = 64;
        s.loop = 1;
        s.loop_length = 64;
        s.volume = 64;
        s.finetune = c.finetune;
        s.relative = c.relative;
        s.raw.clear();
        for (int k = 0; k < 64; k++) s.raw.push_back(static_cast<unsigned char>(k == 0 ? 100 : k == 32 ? 56 : 0));
        w.pattern(0).rows = 3;
        w.pattern(0).cells.resize(3);
        w.cell(0, 0, 0) = c.row0;
        w.cell(0, 1, 0) = c.row1;
        const sndtest::Bytes bytes = w.Build();
        const std::vector<double> ref = ReferenceRates(bytes, 18);
        MUSIC_MODULE* m = musictest::LoadImage(bytes);
        ASSERT_NE(nullptr, m) << c.name;
        MUSIC_PlaySong(m);
        ASSERT_EQ(18u, ref.size()) << c.name;
        for (size_t t = 0; t < ref.size(); t++) {
            m->tick_routine(m);
            // The crossings of the tick a new note starts in mix two pitches.
            if (t == 6 && c.row1.note && c.row1.effect != 3) continue;
            const double ours = musictest::ChannelHz(m, 0);
            EXPECT_NEAR(1.0, ref[t] / ours, 0.006)
                << c.name << " tick " << t << ": reference " << ref[t] << ", ours " << ours;
        }
        MUSIC_FreeSong(m);
    }
}

// ---- IT songs -------------------------------------------------------------------------------------------
//
// Besides the order and row sequence, each row's notes and instruments (where
// each note starts) must be what the reference reads from the same file.

using musictest::Fx;
using musictest::ItCell;
using musictest::ItSampleSpec;
using musictest::ItWriter;

// "channel:note/instrument" of every cell with a note or an instrument.
std::string ReferenceNotes(openmpt::module& ref) {
    std::string out;
    const int pattern = ref.get_current_pattern(), row = ref.get_current_row();
    for (int c = 0; c < ref.get_num_channels(); c++) {
        const int note = ref.get_pattern_row_channel_command(pattern, row, c, openmpt::module::command_note);
        const int ins = ref.get_pattern_row_channel_command(pattern, row, c, openmpt::module::command_instrument);
        if (note || ins) out += std::to_string(c) + ":" + std::to_string(note) + "/" + std::to_string(ins) + " ";
    }
    return out;
}

std::string OurNotes(MUSIC_MODULE* m) {
    std::string out;
    const MUSIC_NOTE* row = music_it_row(m);
    for (int c = 0; row && c < 64; c++)
        if (row[c].note || row[c].instrument)
            out +=
                std::to_string(c) + ":" + std::to_string(row[c].note) + "/" + std::to_string(row[c].instrument) + " ";
    return out;
}

class MusicReferenceIt : public MusicReference {
protected:
    void CompareIt(const ItWriter& w, const char* name) {
        const sndtest::Bytes bytes = w.Build();
        Compare(bytes, name);
        // The notes of each row played, in order.
        std::vector<std::string> ref_notes, our_notes;
        {
            openmpt::module ref(bytes.data(), bytes.size());
            ref.set_repeat_count(0);
            const double seconds = ref.get_duration_seconds();
            std::vector<float> buffer(441);
            Position last(-1, -1);
            for (int i = 0; i < 100000 && ref.get_position_seconds() < seconds - 1e-6; i++) {
                const Position now(ref.get_current_order(), ref.get_current_row());
                if (now != last) ref_notes.push_back(ReferenceNotes(ref));
                last = now;
                if (ref.read(44100, buffer.size(), buffer.data()) == 0) break;
            }
        }
        MUSIC_MODULE* m = musictest::LoadImage(bytes);
        ASSERT_NE(nullptr, m) << name;
        MUSIC_SetLooping(m, 0);
        MUSIC_PlaySong(m);
        Position last(-1, -1);
        for (int i = 0; i < 100000 && m->playing; i++) {
            m->tick_routine(m);
            if (!m->playing) break;
            const Position now(m->order, m->row);
            if (now != last) our_notes.push_back(OurNotes(m));
            last = now;
            if (m->finished && m->tick == 0) break;
        }
        MUSIC_FreeSong(m);
        EXPECT_EQ(ref_notes, our_notes) << name;
    }
    static ItWriter Song() {
        ItWriter w;
        w.flags = 1 | 8;
        w.samples.push_back(ItWriter::Ramp(300));
        return w;
    }
};

TEST_F(MusicReferenceIt, OrdersJumpsLoopsAndDelays) {
    ItWriter w = Song();
    w.speed = 4;
    w.orders = {0, 254, 1, 2, 255, 0};
    w.patterns.resize(3);
    w.patterns[0].rows = 32;
    w.patterns[1].rows = 48;
    w.patterns[2].rows = 20;
    w.cell(0, 0, 0) = {60, 1, -1, 0, 0};
    w.cell(0, 3, 1) = {62, 1, 40, Fx('T'), 140};    // tempo 140
    w.cell(0, 5, 0) = {-1, 0, -1, Fx('S'), 0xB0};   // loop start
    w.cell(0, 7, 0) = {64, 1, -1, Fx('S'), 0xB2};   // twice more
    w.cell(0, 9, 2) = {65, 1, -1, Fx('S'), 0xE3};   // row delay
    w.cell(0, 10, 3) = {-1, 0, -1, Fx('S'), 0x65};  // fine row delay
    w.cell(0, 12, 0) = {67, 1, -1, Fx('C'), 20};    // break to row 20 of order 2
    w.cell(1, 22, 5) = {-1, 0, -1, Fx('A'), 2};     // speed 2
    w.cell(1, 30, 2) = {60, 1, -1, Fx('B'), 3};     // jump to order 3
    w.cell(2, 10, 9) = {72, 1, -1, Fx('S'), 0xD2};  // a delayed note
    w.cell(2, 12, 63) = {48, 1, -1, 0, 0};          // the last channel
    CompareIt(w, "jumps, loops and delays");

    ItWriter plain = Song();
    plain.orders = {0, 1, 0};
    plain.patterns.resize(2);
    plain.patterns[1].rows = 100;
    plain.cell(1, 99, 0) = {60, 1, -1, 0, 0};
    CompareIt(plain, "plain orders of two lengths");

    ItWriter ends = Song();
    ends.orders = {2, 254, 0, 255, 1};
    ends.patterns.resize(3);
    ends.patterns[0].rows = 10;
    ends.patterns[2].rows = 6;
    ends.cell(2, 3, 0) = {-1, 0, -1, Fx('C'), 2};
    ends.cell(2, 3, 1) = {-1, 0, -1, Fx('B'), 2};  // jump and break on one row
    ends.cell(0, 5, 0) = {60, 1, -1, 0, 0};
    CompareIt(ends, "jump with break, skips, order list end");
}

TEST_F(MusicReferenceIt, InstrumentSongWithNewNoteActions) {
    ItWriter w = Song();
    w.flags = 1 | 4 | 8;
    w.instruments.emplace_back();
    w.instruments[0].nna = 1;
    w.instruments[0].fadeout = 128;
    w.instruments[0].env[0].flags = 1 | 4;
    w.instruments[0].env[0].points = {{64, 0}, {32, 10}, {0, 30}};
    w.instruments[0].env[0].sus_start = w.instruments[0].env[0].sus_end = 1;
    w.instruments.push_back(w.instruments[0]);
    w.instruments[1].nna = 2;
    w.orders = {0, 1};
    w.patterns.resize(2);
    for (int r = 0; r < 64; r += 3) w.cell(r & 1, r, r % 7) = {40 + r, 1 + (r & 1), -1, 0, 0};
    w.cell(0, 30, 0) = {255, 0, -1, 0, 0};
    w.cell(1, 40, 1) = {254, 0, -1, Fx('S'), 0x71};
    CompareIt(w, "instruments, note off and cut");
}

TEST_F(MusicReferenceIt, NoteStarts) {
    // Short one-shot blips, so every start shows on the reference's meter.
    for (int instruments = 0; instruments < 2; instruments++) {
        ItWriter w;
        w.flags = 1 | 8 | (instruments ? 4 : 0);
        ItSampleSpec blip = ItWriter::Ramp(60, 64);
        w.samples = {blip, blip};
        if (instruments) {
            w.instruments.resize(2);
            w.instruments[0].nna = 1;  // old notes go on: starts are the new ones
            for (int k = 0; k < 120; k++) w.instruments[1].sample_map[k] = 2;
        }
        w.orders = {0, 1};
        w.patterns.resize(2);
        w.patterns[0].rows = 24;
        w.patterns[1].rows = 16;
        // Channel 0: plain notes, a speed change, a row delay, a fine delay.
        w.cell(0, 0, 0) = {60, 1, -1, 0, 0};
        w.cell(0, 2, 0) = {63, 2, -1, Fx('A'), 3};
        w.cell(0, 3, 0) = {60, 0, -1, 0, 0};           // a note without an instrument byte
        w.cell(0, 5, 0) = {60, 1, -1, Fx('S'), 0xE1};  // the row lasts twice as long
        w.cell(0, 7, 0) = {62, 1, -1, Fx('S'), 0x62};  // two more ticks
        w.cell(0, 8, 0) = {254, 0, -1, 0, 0};
        // Channel 1: note delays, one past the speed.
        w.cell(0, 1, 1) = {60, 1, -1, Fx('S'), 0xD2};
        w.cell(0, 4, 1) = {67, 1, -1, Fx('S'), 0xD1};
        w.cell(0, 9, 1) = {67, 1, -1, Fx('S'), 0xD5};  // never plays at speed 3
        w.cell(0, 10, 1) = {60, 1, -1, Fx('A'), 6};
        w.cell(0, 11, 1) = {72, 2, -1, Fx('S'), 0xD4};
        // Channel 2: a pattern loop.
        w.cell(0, 12, 2) = {60, 1, -1, 0, 0};
        w.cell(0, 14, 2) = {60, 1, -1, Fx('S'), 0xB0};
        w.cell(0, 15, 2) = {63, 1, -1, Fx('S'), 0xB1};
        // Channel 40: a break into the next pattern and notes there.
        w.cell(0, 18, 40) = {60, 1, -1, Fx('C'), 4};
        w.cell(1, 4, 40) = {68, 1, -1, 0, 0};
        w.cell(1, 6, 40) = {68, 2, -1, Fx('S'), 0xD3};
        w.cell(1, 9, 0) = {60, 1, 32, 0, 0};
        w.cell(1, 12, 3) = {60, 1, -1, Fx('O'), 0x01};  // offset past the blip's end
        const sndtest::Bytes bytes = w.Build();
        MUSIC_MODULE* m = musictest::LoadImage(bytes);
        ASSERT_NE(nullptr, m);
        const std::vector<NoteStart> ours = OurStarts(m, 400);
        MUSIC_FreeSong(m);
        const std::vector<NoteStart> ref = ReferenceStarts(bytes, 41, 400);
        EXPECT_GT(ref.size(), 15u) << instruments;
        EXPECT_EQ(ref, ours) << (instruments ? "instrument mode" : "sample mode");
    }
}

TEST_F(MusicReferenceIt, Loudness) {
    // One channel's loudness, tick by tick: note and channel volumes, slides,
    // a volume envelope held at its sustain point then released, fade-out,
    // key off, a cut and the global volume.
    ItWriter w;
    w.flags = 1 | 4 | 8;
    ItSampleSpec tone;
    for (int i = 0; i < 1000; i++) tone.values.push_back(static_cast<int>(100 * std::sin(i * 2 * M_PI / 50)));
    tone.loop = true;
    tone.loop_end = 1000;
    w.samples = {tone};
    w.instruments.resize(2);
    w.instruments[1].fadeout = 64;
    auto& env = w.instruments[1].env[0];
    env.flags = 1 | 4;
    env.sus_start = env.sus_end = 1;
    env.points = {{64, 0}, {32, 12}, {48, 30}, {8, 60}};
    w.patterns.resize(1);
    w.patterns[0].rows = 60;
    w.cell(0, 0, 0) = {60, 1, 48, 0, 0};
    w.cell(0, 2, 0) = {-1, 0, -1, Fx('D'), 0x04};
    w.cell(0, 4, 0) = {-1, 0, -1, Fx('D'), 0x30};
    w.cell(0, 6, 0) = {-1, 0, 20, Fx('M'), 0x30};
    w.cell(0, 8, 0) = {-1, 0, -1, Fx('N'), 0x02};
    w.cell(0, 10, 0) = {60, 1, -1, Fx('V'), 0x60};
    w.cell(0, 12, 0) = {-1, 0, -1, Fx('S'), 0xC3};
    w.cell(0, 14, 0) = {62, 2, -1, Fx('M'), 0x40};
    w.cell(0, 20, 0) = {255, 0, -1, 0, 0};
    w.cell(0, 34, 0) = {60, 2, -1, 0, 0};
    w.cell(0, 38, 0) = {254, 0, -1, 0, 0};
    w.cell(0, 40, 0) = {60, 1, 64, Fx('W'), 0x04};
    musicref::CompareLoudness(w.Build(), 0, "it loudness");
}

}  // namespace
