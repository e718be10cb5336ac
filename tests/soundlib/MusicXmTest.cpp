// The XM loader and player, driven tick by tick.
#include <cmath>

#include "MusicXmTest.h"
#include "core/snd_sample.h"

namespace {

using musictest::Tick;
using musictest::XmCell;
using musictest::XmWriter;

// Notes count from 1, so note n sits at linear period 7680 - (n - 1) * 64: C4 gives 7680 - 48 * 64
// = 4608 and C5 gives 3840. The expected periods below rest on these two values. KeyOff is the
// file's number; a loaded pattern holds it as 255.
constexpr int C4 = 49, C5 = 61, KeyOff = 97;

// Effect numbers past F.
constexpr int G = 16, H = 17, K = 20, L = 21, P = 25, R = 27, T = 29, X = 33;

// A period of 4608 gives 8363 Hz, and 768 units less (12 semitones of 64) doubles it, so 3840
// gives 16726. The result is floored because the tests compare whole hertz for equality.
int LinearHz(int period) { return static_cast<int>(std::floor(8363.0 * std::pow(2.0, (4608.0 - period) / 768.0))); }

// The library volume of a channel for an envelope level, note volume,
// fade-out and global volume at full master volume.
int Level(int envelope, int volume, int fade = 65536, int global = 64) {
    // With everything at its maximum the product is 2^42 * 255, and the shift by 43 leaves 127, so
    // 127 is full volume here. A note volume of 40 gives 79. The product needs about 50 bits, so
    // the cast must come before the first multiplication. The shift truncates once at the end;
    // rounding between the factors would give other values.
    return static_cast<int>((static_cast<long long>(envelope) * volume * fade * global * 256 * 255) >> 43);
}

class MusicXm : public musictest::SongTest {
protected:
    // Tests that start a song through Play do not free the module themselves, while those that
    // call LoadImage directly pair it with MUSIC_FreeSong.
    MUSIC_MODULE* Play(XmWriter& w) { return PlayImage(w.Build()); }
};

TEST_F(MusicXm, HeaderPatternsAndInstrumentsLoad) {
    XmWriter w;
    w.channels = 3;
    // The highest order decides the pattern count: the writer holds patterns 0 to 2, but order
    // value 4 makes the loader report 5.
    w.orders = {0, 2, 4};  // pattern 4 is not in the file: 64 empty rows
    w.restart = 1;
    w.instruments.resize(3);
    w.instruments[0].samples.resize(2);
    w.instruments[0].samples[1].sixteen = true;
    w.instruments[0].samples[1].frames = 500;
    w.instruments[0].samples[1].loop = 1;
    w.instruments[0].samples[1].loop_start = 100;
    w.instruments[0].samples[1].loop_length = 200;
    w.instruments[1].samples.clear();  // no samples: the placeholder
    w.instruments[2].samples[0].stereo = true;
    w.instruments[2].samples[0].frames = 300;
    w.instruments[2].samples[0].loop = 2;
    w.instruments[2].samples[0].loop_start = 10;
    w.instruments[2].samples[0].loop_length = 400;  // runs past the end: cut to 290
    w.pattern(1).rows = 32;
    w.pattern(1).empty_packed = true;
    // The returned cell is dropped: the call is there to reach pattern 2 before the next line
    // indexes patterns[2] directly.
    w.cell(2, 0, 0);
    w.patterns[2].rows = 16;
    // Cells are stored row by row, so the array must hold rows * channels entries, here 16 * 3, to
    // agree with the row count set just above.
    w.patterns[2].cells.resize(16 * 3);
    w.cell(0, 0, 0) = {C4, 1, 0x30, 0xC, 20};
    w.cell(0, 1, 1) = {KeyOff, 0, 0, 0, 0};
    MUSIC_MODULE* m = musictest::LoadImage(w.Build());
    ASSERT_NE(nullptr, m) << SND_GetError();
    EXPECT_EQ(3, MUSIC_GetType(m));
    EXPECT_STREQ("zibro xm", MUSIC_GetName(m));
    EXPECT_EQ(3, MUSIC_GetNumOrders(m));
    EXPECT_EQ(3, MUSIC_GetNumChannels(m));
    EXPECT_EQ(5, MUSIC_GetNumPatterns(m));
    EXPECT_EQ(3, MUSIC_GetNumInstruments(m));
    EXPECT_EQ(1, m->restart_order);
    EXPECT_EQ(32, m->patterns[1].rows);
    // The argument is an order, not a pattern: order 1 plays pattern 2 with its 16 rows, and order
    // 2 plays the absent pattern 4. Pattern 1, checked above with 32 rows, is not in the order
    // list at all.
    EXPECT_EQ(16, MUSIC_GetPatternLength(m, 1));
    EXPECT_EQ(64, MUSIC_GetPatternLength(m, 2));
    // Samples of instrument 1, then of instrument 3 (instrument 2 has none).
    ASSERT_EQ(3, MUSIC_GetNumSamples(m));
    SND_SAMPLE* a = MUSIC_GetSample(m, 0);
    SND_SAMPLE* b = MUSIC_GetSample(m, 1);
    SND_SAMPLE* c = MUSIC_GetSample(m, 2);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(1000u, a->length);
    // A sample without a loop still reports a loop range, and it covers the whole sample: start 0,
    // length 1000.
    EXPECT_TRUE(a->mode & SND_LOOP_OFF);
    EXPECT_EQ(0u, a->loop_start);
    EXPECT_EQ(1000u, a->loop_length);
    EXPECT_EQ(40, a->default_volume);
    EXPECT_EQ(500u, b->length);
    EXPECT_TRUE(b->mode & SND_16BITS);
    EXPECT_TRUE(b->mode & SND_LOOP_NORMAL);
    EXPECT_EQ(100u, b->loop_start);
    EXPECT_EQ(200u, b->loop_length);
    EXPECT_EQ(300u, c->length);
    EXPECT_TRUE(c->mode & SND_STEREO);
    EXPECT_TRUE(c->mode & SND_LOOP_BIDI);
    EXPECT_EQ(10u, c->loop_start);
    EXPECT_EQ(290u, c->loop_length);
    // Delta-coded data come out as the wave that was written.
    for (int k = 0; k < 1000; k += 97)
        EXPECT_EQ(static_cast<signed char>((k * 37) & 255), static_cast<signed char>(a->data[k])) << k;
    // Lengths and loop points count frames, so the 16-bit data must be read through a 16-bit
    // pointer for index k to mean frame k.
    const int16_t* wide = reinterpret_cast<const int16_t*>(b->data);
    for (int k = 0; k < 500; k += 41) EXPECT_EQ(static_cast<int16_t>((k * 1237) & 0xFFFF), wide[k]) << k;
    // Stereo planes are interleaved.
    for (int k = 0; k < 300; k += 29) {
        // Frame k of the stereo sample lies at 2 * k for the left side and 2 * k + 1 for the
        // right. The right wave is the left one plus 50, so swapped or unmixed planes would show
        // up.
        EXPECT_EQ(static_cast<signed char>((k * 37) & 255), static_cast<signed char>(c->data[2 * k])) << k;
        EXPECT_EQ(static_cast<signed char>((k * 37 + 50) & 255), static_cast<signed char>(c->data[2 * k + 1])) << k;
    }
    // A packed cell and a key off.
    const MUSIC_NOTE& n = m->patterns[0].notes[0];
    EXPECT_EQ(C4, n.note);
    EXPECT_EQ(1, n.instrument);
    // The volume column is kept as the raw file byte; 0x30 is a command meaning volume 32 and is
    // decoded by the player, not the loader.
    EXPECT_EQ(0x30, n.volume);
    EXPECT_EQ(0xC, n.effect);
    EXPECT_EQ(20, n.parameter);
    // Notes are indexed by row * channels + channel, so 3 + 1 is row 1, channel 1 of this
    // three-channel song.
    EXPECT_EQ(255, m->patterns[0].notes[3 + 1].note);
    MUSIC_FreeSong(m);
}

// The same song is built once with mask-packed cells and once with full cells, and the two loaded
// patterns must agree cell by cell.
TEST_F(MusicXm, FullAndMaskedCellsReadAlike) {
    XmWriter w;
    w.cell(0, 0, 0) = {C4, 1, 0x20, 4, 0x37};
    w.cell(0, 1, 2) = {0, 0, 0, 0, 0x12};  // arpeggio alone
    w.cell(0, 2, 3) = {KeyOff, 0, 0, 0, 0};
    w.cell(0, 3, 1) = {0, 0, 0, 0, 0};  // mask 0x80 alone: an empty cell
    const sndtest::Bytes masked = w.Build();
    w.packed = false;
    const sndtest::Bytes full = w.Build();
    // If both images had the same size, the packed switch would probably have had no effect and
    // the comparison below would prove nothing.
    ASSERT_NE(masked.size(), full.size());
    MUSIC_MODULE* a = musictest::LoadImage(masked);
    MUSIC_MODULE* b = musictest::LoadImage(full);
    ASSERT_TRUE(a && b);
    const auto& na = a->patterns[0].notes;
    const auto& nb = b->patterns[0].notes;
    ASSERT_EQ(na.size(), nb.size());
    for (size_t k = 0; k < na.size(); k++) {
        EXPECT_EQ(na[k].note, nb[k].note) << k;
        EXPECT_EQ(na[k].instrument, nb[k].instrument) << k;
        EXPECT_EQ(na[k].volume, nb[k].volume) << k;
        EXPECT_EQ(na[k].effect, nb[k].effect) << k;
        EXPECT_EQ(na[k].parameter, nb[k].parameter) << k;
    }
    // Comparing the two loads only shows that they agree. These fixed values catch a mistake
    // common to both readers. The song has four channels, so 4 + 2 is row 1, channel 2.
    EXPECT_EQ(0x12, na[4 + 2].parameter);
    EXPECT_EQ(255, na[8 + 3].note);
    EXPECT_EQ(0, na[12 + 1].note);
    MUSIC_FreeSong(a);
    MUSIC_FreeSong(b);
}

// Two kinds of refusal are told apart: a file that ends too early gives SND_ERR_FILE_BAD, and one
// of full length with a wrong signature or marker gives SND_ERR_FILE_FORMAT.
TEST_F(MusicXm, RecognisedButBrokenFilesStopTheSearch) {
    XmWriter w;
    const sndtest::Bytes good = w.Build();
    struct Case {
        const char* name;
        sndtest::Bytes bytes;
        int error;
    };
    sndtest::Bytes marker = good;
    // Offset 37 follows the 17-byte signature and the 20-byte name. Offset 9, changed below, is
    // the capital M of the signature, so the match must respect case.
    marker[37] = 0x1B;
    sndtest::Bytes text = good;
    text[9] = 'm';
    std::vector<Case> cases = {
        {"shorter than the signature", sndtest::Bytes(good.begin(), good.begin() + 12), SND_ERR_FILE_BAD},
        {"cut in the name", sndtest::Bytes(good.begin(), good.begin() + 30), SND_ERR_FILE_BAD},
        {"cut in the header", sndtest::Bytes(good.begin(), good.begin() + 200), SND_ERR_FILE_BAD},
        {"wrong marker byte", marker, SND_ERR_FILE_FORMAT},
        {"other text", text, SND_ERR_FILE_FORMAT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nullptr, musictest::LoadImage(c.bytes)) << c.name;
        EXPECT_EQ(c.error, SND_GetError()) << c.name;
    }
}

TEST_F(MusicXm, TruncatedAndHostileFilesLoadSafely) {
    XmWriter w;
    w.instruments.resize(2);
    w.instruments[0].samples.resize(2);
    w.instruments[0].samples[1].sixteen = true;
    w.instruments[0].volume.points = {{0, 64}, {5, 20}, {9, 40}};
    // The type is a set of bits: 1 switches the envelope on, 2 enables the sustain point and 4 the
    // loop. 7 turns on all three, so that cut files also reach that code.
    w.instruments[0].volume.type = 7;
    w.instruments[0].volume.sustain = 1;
    w.instruments[0].volume.loop_end = 2;
    w.instruments[0].vib_depth = 5;
    w.instruments[0].vib_rate = 9;
    w.cell(0, 0, 0) = {C4, 1, 0x65, 4, 0x37};
    w.cell(0, 1, 1) = {C5, 2, 0xF3, 0xE, 0x93};
    w.cell(0, 2, 2) = {C4, 1, 0, L, 3};
    // This image is the base for both halves of the test: the loop below cuts it short, and the
    // table further down overwrites bytes in copies of it.
    const sndtest::Bytes whole = w.Build();
    // Every cut either loads (what is missing stays silent) or is refused.
    for (size_t cut = 0; cut < whole.size(); cut += 37) {
        sndtest::Bytes part(whole.begin(), whole.begin() + static_cast<long>(cut));
        MUSIC_MODULE* m = musictest::LoadImage(part);
        // The fixed header is 60 bytes plus a 276-byte block, so patterns start at 336. A cut
        // before that must be refused; in steps of 37, the last such cut is 333 and the next one
        // is 370. From there on both outcomes are accepted, but a module that loads must also play
        // and be freed.
        if (cut < 336) {
            EXPECT_EQ(nullptr, m) << cut;
        } else if (m) {
            MUSIC_PlaySong(m);
            Tick(m, 30);
            MUSIC_FreeSong(m);
        }
    }
    // Counts and sizes far past their tables: channels, patterns,
    // instruments, rows, samples per instrument, sample lengths, map slots,
    // envelope points and their indexes.
    const size_t pattern_at = 336;
    // Finds the first instrument by stepping over pattern 0: its 9-byte header plus the packed
    // size, stored low byte first at offsets 7 and 8. This holds because the song has a single
    // pattern; adding a second one would shift each instrument offset in the table.
    const size_t instrument_at = pattern_at + 9 + (whole[pattern_at + 7] | (whole[pattern_at + 8] << 8));
    // Offsets are from the start of the file and multi-byte fields are little-endian, so setting
    // the top byte to 0x7F makes a huge positive number. The sample headers begin 263 bytes after
    // the instrument does. The map slot at 33 + 48 belongs to C4, which the song plays with
    // instrument 1, so the bad slot number is really used during playback.
    const struct {
        const char* name;
        std::vector<std::pair<size_t, unsigned>> bytes;  // offset, value
    } cases[] = {
        {"channels", {{68, 0xFF}, {69, 0xFF}}},
        {"no channels", {{68, 0}}},
        {"patterns", {{70, 0xFF}, {71, 0xFF}}},
        {"instruments", {{72, 0xFF}, {73, 0xFF}}},
        {"orders", {{64, 0xFF}, {65, 0xFF}, {66, 0xFF}}},
        {"rows", {{pattern_at + 5, 0xFF}, {pattern_at + 6, 0xFF}}},
        {"packed size", {{pattern_at + 7, 0xFF}, {pattern_at + 8, 0xFF}}},
        {"samples per instrument", {{instrument_at + 27, 0xFF}, {instrument_at + 28, 0x7F}}},
        {"instrument size", {{instrument_at + 3, 0x7F}}},
        {"sample map", {{instrument_at + 33 + 48, 200}}},
        {"envelope points", {{instrument_at + 225, 200}, {instrument_at + 227, 100}, {instrument_at + 229, 50}}},
        {"sample length", {{instrument_at + 263 + 3, 0x7F}}},
        {"loop start", {{instrument_at + 263 + 7, 0x7F}, {instrument_at + 263 + 14, 3}}},
        {"header size", {{63, 0x7F}}},
    };
    for (const auto& c : cases) {
        sndtest::Bytes hostile = whole;
        for (const auto& b : c.bytes) hostile[b.first] = static_cast<unsigned char>(b.second);
        MUSIC_MODULE* m = musictest::LoadImage(hostile);
        // Unlike the cut files above, these must all load: an excessive count or size has to be
        // limited, not refused.
        ASSERT_NE(nullptr, m) << c.name;
        EXPECT_LE(MUSIC_GetNumChannels(m), 64) << c.name;
        MUSIC_PlaySong(m);
        // At 6 ticks a row, 200 ticks pass well beyond the three rows that hold notes, so
        // envelopes, vibrato and retrigger all run on the damaged data.
        Tick(m, 200);
        MUSIC_FreeSong(m);
    }
}

TEST_F(MusicXm, LinearAndAmigaPitches) {
    struct Case {
        const char* name;
        bool linear;
        int note, finetune, relative;
        int period;
    };
    // In linear mode a semitone is 64 units and 128 finetune steps, so finetune +64 takes off 32.
    // In Amiga mode the period is interpolated between neighbouring table entries: +64 gives 1712
    // - 96 * 64 / 128 = 1664, and -64 gives 1762. A relative note that leads below the table stops
    // at 27392, which is 1712 * 16, the period four octaves under C4.
    const Case cases[] = {
        {"linear C-4", true, C4, 0, 0, 4608},
        {"linear finetune +64", true, C4, 64, 0, 4608 - 32},
        {"linear finetune -128", true, C4, -128, 0, 4608 + 64},
        {"linear relative +12", true, C4, 0, 12, 4608 - 768},
        {"Amiga C-4", false, C4, 0, 0, 1712},
        {"Amiga finetune +64 halfway up", false, C4, 64, 0, 1712 + (1616 - 1712) * 64 / 128},
        {"Amiga finetune -64 halfway down", false, C4, -64, 0, 1712 + (1812 - 1712) * 64 / 128},
        {"Amiga relative -12", false, C4, 0, -12, 3424},
        {"Amiga relative far below the table", false, 1, 0, -90, 27392},
    };
    for (const Case& c : cases) {
        XmWriter w;
        w.linear = c.linear;
        w.instruments[0].samples[0].finetune = c.finetune;
        w.instruments[0].samples[0].relative = c.relative;
        w.cell(0, 0, 0) = {c.note, 1, 0, 0, 0};
        MUSIC_MODULE* m = Play(w);
        ASSERT_NE(nullptr, m) << c.name;
        Tick(m);
        EXPECT_EQ(c.period, m->channels[0].period) << c.name;
        // Amiga frequencies come from an integer division: 14317056 / 1712 is 8362, one hertz
        // below the 8363 of the same note in linear mode.
        EXPECT_EQ(c.linear ? LinearHz(c.period) : 14317056 / c.period, musictest::ChannelHz(m, 0)) << c.name;
    }
}

// One state of channel 0 (or of the song) after a number of ticks, for each
// effect and volume-column command.
TEST_F(MusicXm, EffectsTable) {
    enum What { Period, Volume, Pan, Global, Tremolo };
    struct Case {
        const char* name;
        XmCell row0, row1;  // channel 0, rows 0 and 1 (speed 6)
        // Counts ticks from the start of play. After 6, row 0 is complete; 7 has just run tick 0
        // of row 1; 12 completes row 1. A value of n means that tick n - 1 of the song was the
        // last to run.
        int ticks;
        What what;
        int expect;
        // Has a default so that only the Amiga case needs to spell it out.
        bool linear = true;
    };
    // Ordinary slides skip tick 0, so one row gives 5 steps: 1xx with 2 moves 5 * (4 * 2) = 40
    // units. Pan and volume slides in the volume column also act on tick 0: 0x62 takes 6 * 2 from
    // the sample's volume of 40 and leaves 28. Fine commands act once. Txy with 0x11 plays 2 ticks
    // and mutes 2; muting is an offset of -40, which cancels the volume. E5C means finetune (12 -
    // 8) * 16 = 64, hence 32 units less.
    const Case cases[] = {
        {"1xx porta up", {C4, 1, 0, 1, 2}, {}, 6, Period, 4608 - 5 * 8},
        {"100 takes the memory", {C4, 1, 0, 1, 2}, {0, 0, 0, 1, 0}, 12, Period, 4608 - 10 * 8},
        {"Amiga porta up stops at 56", {96, 1, 0, 1, 0xFF}, {}, 6, Period, 56, false},
        {"2xx porta down", {C4, 1, 0, 2, 3}, {}, 6, Period, 4608 + 5 * 12},
        {"3xx reaches its target", {C4, 1, 0, 0, 0}, {C5, 0, 0, 3, 0xFF}, 12, Period, 3840},
        {"3xx moves 4 x speed", {C4, 1, 0, 0, 0}, {C5, 0, 0, 3, 4}, 12, Period, 4608 - 5 * 16},
        {"3xx on the row does not restart", {C4, 1, 0, 0, 0}, {C5, 0, 0, 3, 4}, 7, Period, 4608},
        {"5xy slides the volume", {C4, 1, 0, 0, 0}, {C5, 0, 0, 5, 0x02}, 12, Volume, 40 - 5 * 2},
        {"5xy without a speed leaves the period", {C4, 1, 0, 0, 0}, {C5, 0, 0, 5, 0x02}, 12, Period, 4608},
        {"Axy up", {C4, 1, 0, 0xA, 0x20}, {}, 6, Volume, 50},
        {"Axy down", {C4, 1, 0, 0xA, 0x05}, {}, 6, Volume, 15},
        {"A00 takes the memory and stops at 0", {C4, 1, 0, 0xA, 0x05}, {0, 0, 0, 0xA, 0}, 12, Volume, 0},
        {"Axy stops at 64", {C4, 1, 0, 0xA, 0xF0}, {}, 6, Volume, 64},
        {"Cxx", {C4, 1, 0, 0xC, 33}, {}, 1, Volume, 33},
        {"Cxx past 64", {C4, 1, 0, 0xC, 99}, {}, 1, Volume, 64},
        {"E1x", {C4, 1, 0, 0xE, 0x12}, {}, 6, Period, 4608 - 8},
        {"E2x", {C4, 1, 0, 0xE, 0x23}, {}, 6, Period, 4608 + 12},
        {"E5x sets the note's finetune", {C4, 1, 0, 0xE, 0x5C}, {}, 1, Period, 4608 - 32},
        {"EAx", {C4, 1, 0, 0xE, 0xA5}, {}, 1, Volume, 45},
        {"EBx", {C4, 1, 0, 0xE, 0xB9}, {}, 1, Volume, 31},
        {"EB0 takes the memory of EA", {C4, 1, 0, 0xE, 0xA5}, {0, 0, 0, 0xE, 0xB0}, 7, Volume, 40},
        {"EC3 cuts at tick 3", {C4, 1, 0, 0xE, 0xC3}, {}, 4, Volume, 0},
        {"EC3 before tick 3", {C4, 1, 0, 0xE, 0xC3}, {}, 3, Volume, 40},
        {"EC0 cuts on the row", {C4, 1, 0, 0xE, 0xC0}, {}, 1, Volume, 0},
        {"X1x", {C4, 1, 0, X, 0x13}, {}, 6, Period, 4605},
        {"X2x", {C4, 1, 0, X, 0x24}, {}, 6, Period, 4612},
        {"Gxx", {C4, 1, 0, G, 32}, {}, 1, Global, 32},
        {"Gxx past 64", {C4, 1, 0, G, 200}, {}, 1, Global, 64},
        {"Hxy down", {C4, 1, 0, H, 0x02}, {}, 6, Global, 64 - 10},
        {"8xx", {C4, 1, 0, 8, 200}, {}, 1, Pan, 200},
        {"E8x", {C4, 1, 0, 0xE, 0x84}, {}, 1, Pan, 64},
        {"Pxy right", {C4, 1, 0, P, 0x30}, {}, 6, Pan, 128 + 15},
        {"Pxy left", {C4, 1, 0, P, 0x04}, {}, 6, Pan, 128 - 20},
        {"R type 6 takes two thirds", {C4, 1, 0x10 + 48, R, 0x63}, {}, 4, Volume, 32},
        {"R type 14 takes half as much again", {C4, 1, 0x10 + 32, R, 0xE3}, {}, 4, Volume, 48},
        {"R counts the row's own tick", {C4, 1, 0x10 + 32, R, 0xE3}, {}, 3, Volume, 48},
        {"R before its interval", {C4, 1, 0x10 + 32, R, 0xE3}, {}, 2, Volume, 32},
        {"Txy on for 2 ticks", {C4, 1, 0, T, 0x11}, {}, 2, Tremolo, 0},
        {"Txy then off", {C4, 1, 0, T, 0x11}, {}, 3, Tremolo, -40},
        {"Txy then on again", {C4, 1, 0, T, 0x11}, {}, 5, Tremolo, 0},
        {"volume 0x30", {C4, 1, 0x30, 0, 0}, {}, 1, Volume, 32},
        {"volume 0x50", {C4, 1, 0x50, 0, 0}, {}, 1, Volume, 64},
        {"volume 6x on the row and later", {C4, 1, 0x62, 0, 0}, {}, 6, Volume, 40 - 12},
        {"volume 7x on the row and later", {C4, 1, 0x73, 0, 0}, {}, 6, Volume, 58},
        {"volume 8x once", {C4, 1, 0x85, 0, 0}, {}, 6, Volume, 35},
        {"volume 9x once", {C4, 1, 0x94, 0, 0}, {}, 6, Volume, 44},
        {"volume Cx", {C4, 1, 0xC4, 0, 0}, {}, 1, Pan, 64},
        {"volume Dx", {C4, 1, 0xD3, 0, 0}, {}, 6, Pan, 128 - 18},
        {"volume Ex", {C4, 1, 0xE3, 0, 0}, {}, 6, Pan, 128 + 18},
        {"volume Fx porta", {C4, 1, 0, 0, 0}, {C5, 0, 0xF1, 0, 0}, 12, Period, 4608 - 5 * 64},
    };
    for (const Case& c : cases) {
        XmWriter w;
        w.linear = c.linear;
        w.cell(0, 0, 0) = c.row0;
        w.cell(0, 1, 0) = c.row1;
        MUSIC_MODULE* m = Play(w);
        ASSERT_NE(nullptr, m) << c.name;
        Tick(m, c.ticks);
        const MUSIC_CHANNEL& ch = m->channels[0];
        // Global volume belongs to the song and is read through the public call; the other values
        // come from the fields of channel 0.
        const int got = c.what == Period   ? ch.period
                        : c.what == Volume ? ch.volume
                        : c.what == Pan    ? ch.pan
                        : c.what == Global ? MUSIC_GetGlobalVolume(m)
                                           : ch.trem_offset;
        EXPECT_EQ(c.expect, got) << c.name;
    }
}

TEST_F(MusicXm, ArpeggioAndVibratoOffsets) {
    XmWriter w;
    w.cell(0, 0, 0) = {C4, 1, 0, 0, 0x47};  // + 4 and + 7 semitones
    w.cell(0, 0, 1) = {C4, 1, 0, 4, 0x88};  // vibrato speed 8 depth 8
    w.cell(0, 0, 2) = {C4, 1, 0xA8, 0, 0};  // speed 8 from the column...
    w.cell(0, 1, 2) = {0, 0, 0xB8, 0, 0};   // ...and depth 8 on the next row
    MUSIC_MODULE* m = Play(w);
    ASSERT_NE(nullptr, m);
    Tick(m);
    EXPECT_EQ(0, m->channels[0].vib_offset);
    EXPECT_EQ(0, m->channels[1].vib_offset);  // position 0
    Tick(m);
    // Going up in pitch means a smaller period, so arpeggio offsets are negative. Tick 1 takes the
    // high digit of the parameter, tick 2 the low one, and tick 3 returns to the base note.
    EXPECT_EQ(-4 * 64, m->channels[0].vib_offset);
    EXPECT_EQ(0, m->channels[1].vib_offset);
    Tick(m);
    EXPECT_EQ(-7 * 64, m->channels[0].vib_offset);
    // Position 8 reads sine 180: the period goes down in the positive half.
    EXPECT_EQ(-4 * (180 * 8 / 128), m->channels[1].vib_offset);
    // The integer division comes first: 180 * 8 / 128 is 11, and times 4 that is 44, so the
    // frequency belongs to period 4564. Multiplying before dividing would give 45.
    EXPECT_EQ(LinearHz(4608 - 4 * (180 * 8 / 128)), musictest::ChannelHz(m, 1));
    Tick(m);
    EXPECT_EQ(0, m->channels[0].vib_offset);
    EXPECT_EQ(LinearHz(4608), musictest::ChannelHz(m, 0));
    // Four ticks have run, so 2 more complete row 0 and 3 give ticks 0 to 2 of row 1. The speed
    // set by 0xA8 on row 0 must survive into row 1, where 0xB8 supplies the depth.
    Tick(m, 2 + 3);  // row 1, tick 2: the column's vibrato at position 8
    EXPECT_EQ(-4 * (180 * 8 / 128), m->channels[2].vib_offset);

    // Amiga arpeggio: the difference of table periods.
    XmWriter a;
    a.linear = false;
    a.cell(0, 0, 0) = {C4, 1, 0, 0, 0x40};
    m = Play(a);
    ASSERT_NE(nullptr, m);
    Tick(m, 2);
    // Four semitones above C4 the table holds 1356, so the offset is -356, not the -4 * 64 of
    // linear mode.
    EXPECT_EQ(1356 - 1712, m->channels[0].vib_offset);
}

// The volume envelope with sustain, loop and fade-out after key off, and the
// pan envelope, read back tick by tick from the library channel.
TEST_F(MusicXm, EnvelopesTickByTick) {
    struct Case {
        const char* name;
        musictest::XmEnvelope volume, pan;
        int fadeout;
        XmCell row1;
        // Entry i is the volume after tick i. A row has 6 ticks, so the command in row1 takes
        // effect at entry 6.
        std::vector<int> levels;  // library volume per tick from tick 0
        std::vector<int> pans;    // library pan per tick (empty: not checked)
    };
    using musictest::Envelope;
    // Turns envelope values into library volumes for a note volume of 64. Ticks beyond the end of
    // the fades list count as not faded.
    auto levels = [](std::vector<int> envelope, std::vector<int> fades = {}) {
        std::vector<int> out;
        for (size_t i = 0; i < envelope.size(); i++)
            out.push_back(Level(envelope[i], 64, i < fades.size() ? fades[i] : 65536));
        return out;
    };
    // A key off at tick 6 still shows the held sustain value, 32, and the envelope moves on at
    // tick 7. The fade acts at once: each tick takes twice the file's value, so tick 6 is already
    // 65536 - 2 * 4096 = 57344. On reaching the loop end the position becomes the loop start in
    // the same tick, so a loop from 2 to 4 reads 0, 16, 0, 16 and the end point's 32 is no longer
    // heard. Pan is four times the envelope value, capped at 255.
    const Case cases[] = {
        {"sustain holds until the key off on row 1",
         Envelope({{0, 64}, {4, 32}, {8, 0}}, 3, 1),
         {},
         0,
         {KeyOff, 0, 0, 0, 0},
         levels({64, 56, 48, 40, 32, 32, 32, 24, 16, 8, 0, 0}),
         {}},
        {"K releases the sustain too",
         Envelope({{0, 64}, {4, 32}, {8, 0}}, 3, 1),
         {},
         0,
         {0, 0, 0, K, 0},
         levels({64, 56, 48, 40, 32, 32, 32, 24, 16, 8, 0, 0}),
         {}},
        {"loop between points 0 and 2",
         Envelope({{0, 0}, {2, 64}, {4, 0}}, 5, 0, 0, 2),
         {},
         0,
         {},
         levels({0, 32, 64, 32, 0, 32, 64, 32, 0, 32}),
         {}},
        {"sustain on the loop end holds, the key off goes on looping",
         Envelope({{0, 64}, {2, 0}, {4, 32}}, 7, 2, 1, 2),
         {},
         0,
         {KeyOff, 0, 0, 0, 0},
         levels({64, 32, 0, 16, 32, 32, 0, 16, 0, 16, 0, 16}),
         {}},
        {"a one-point loop holds its value",
         Envelope({{0, 64}, {3, 16}, {6, 0}}, 5, 0, 1, 1),
         {},
         0,
         {},
         levels({64, 48, 32, 16, 16, 16, 16, 16}),
         {}},
        {"fade-out after the key off",
         Envelope({{0, 64}, {100, 64}}, 1),
         {},
         4096,
         {KeyOff, 0, 0, 0, 0},
         levels({64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64},
                {65536, 65536, 65536, 65536, 65536, 65536, 57344, 49152, 40960, 32768, 24576}),
         {}},
        {"without an envelope a key off silences at once",
         {},
         {},
         4096,
         {KeyOff, 0, 0, 0, 0},
         levels({64, 64, 64, 64, 64, 64, 0, 0}),
         {}},
        {"pan envelope from left to right",
         {},
         Envelope({{0, 0}, {4, 64}}, 1),
         0,
         {},
         levels({64, 64, 64, 64, 64}),
         {0, 64, 128, 192, 255}},
    };
    for (const Case& c : cases) {
        XmWriter w;
        w.instruments[0].volume = c.volume;
        w.instruments[0].pan = c.pan;
        w.instruments[0].fadeout = c.fadeout;
        // Volume command 0x50 sets the note to 64, the volume that the levels helper assumes;
        // without it the sample's own 40 would apply.
        w.cell(0, 0, 0) = {C4, 1, 0x50, 0, 0};
        w.cell(0, 1, 0) = c.row1;
        MUSIC_MODULE* m = Play(w);
        ASSERT_NE(nullptr, m) << c.name;
        for (size_t t = 0; t < c.levels.size(); t++) {
            Tick(m);
            EXPECT_EQ(c.levels[t], musictest::ChannelVolume(m, 0)) << c.name << " tick " << t;
            if (t < c.pans.size()) {
                EXPECT_EQ(c.pans[t], musictest::ChannelPan(m, 0)) << c.name << " tick " << t;
            }
        }
    }
}

TEST_F(MusicXm, EnvelopePositionEffect) {
    XmWriter w;
    w.instruments[0].volume.points = {{0, 64}, {4, 32}, {8, 0}};
    w.instruments[0].volume.type = 1;
    // Position 6 lies halfway between (4, 32) and (8, 0), so the level is 16 on this tick and 8 on
    // the next, as the envelope goes on from the new position.
    w.cell(0, 0, 0) = {C4, 1, 0x50, L, 6};  // between points 1 and 2
    w.cell(0, 1, 0) = {0, 0, 0, L, 20};     // past the last point
    MUSIC_MODULE* m = Play(w);
    ASSERT_NE(nullptr, m);
    Tick(m);
    EXPECT_EQ(Level(16, 64), musictest::ChannelVolume(m, 0));
    Tick(m);
    EXPECT_EQ(Level(8, 64), musictest::ChannelVolume(m, 0));
    Tick(m, 5);
    EXPECT_EQ(Level(0, 64), musictest::ChannelVolume(m, 0));
}

TEST_F(MusicXm, AutoVibratoWithAndWithoutSweep) {
    struct Case {
        const char* name;
        int type, sweep;
        std::vector<int> offsets;  // period offset per tick
    };
    // A rate of 64 steps through a cycle of 256, so the pattern repeats every 4 ticks. The sweep
    // raises the depth evenly from 0: with 4 ticks to reach depth 8, the amplitudes are 0, 2, 4,
    // 6, 8 while the square wave supplies the signs.
    const Case cases[] = {
        {"square", 1, 0, {8, 8, -8, -8, 8}},
        {"square with a sweep of 4", 1, 4, {0, 2, -4, -6, 8, 8, -8}},
        {"ramp", 2, 0, {0, -4, 8, 4, 0}},
        {"sine", 0, 0, {0, 8, 0, -8, 0}},
    };
    for (const Case& c : cases) {
        XmWriter w;
        w.instruments[0].vib_type = c.type;
        w.instruments[0].vib_sweep = c.sweep;
        w.instruments[0].vib_depth = 8;
        w.instruments[0].vib_rate = 64;
        w.cell(0, 0, 0) = {C4, 1, 0, 0, 0};
        MUSIC_MODULE* m = Play(w);
        ASSERT_NE(nullptr, m) << c.name;
        for (size_t t = 0; t < c.offsets.size(); t++) {
            Tick(m);
            // The auto-vibrato is checked by the frequency of the library channel, since it shows
            // there as a shift of the note's period.
            EXPECT_EQ(LinearHz(4608 + c.offsets[t]), musictest::ChannelHz(m, 0)) << c.name << " tick " << t;
        }
    }
}

TEST_F(MusicXm, SampleMapsAndThePlaceholder) {
    XmWriter w;
    w.instruments.resize(2);
    w.instruments[0].samples.resize(2);
    // The map counts from 0 while notes count from 1, so slot 60 is C5. The note C5 + 12 uses slot
    // 72 and gets the second sample; C4 uses slot 48 and stays with the first.
    for (int n = 60; n < 96; n++) w.instruments[0].map[n] = 1;
    w.instruments[0].map[10] = 20;  // a slot past 15
    w.instruments[1].samples.clear();
    w.cell(0, 0, 0) = {C4, 1, 0, 0, 0};
    w.cell(0, 0, 1) = {C5 + 12, 1, 0, 0, 0};
    // Note 11 uses map slot 10, which names sample 20. That must leave the channel silent and not
    // index past the instrument's samples.
    w.cell(0, 0, 2) = {11, 1, 0, 0, 0};
    w.cell(0, 0, 3) = {C4, 2, 0, 0, 0};
    w.cell(0, 1, 0) = {C4, 2, 0, 0, 0};  // a note of the empty instrument stops the old one
    MUSIC_MODULE* m = Play(w);
    ASSERT_NE(nullptr, m);
    Tick(m);
    EXPECT_EQ(MUSIC_GetSample(m, 0), SND_GetCurrentSample(MUSIC_GetRealChannel(m, 0)));
    EXPECT_EQ(MUSIC_GetSample(m, 1), SND_GetCurrentSample(MUSIC_GetRealChannel(m, 1)));
    EXPECT_FALSE(musictest::ChannelPlays(m, 2));
    EXPECT_FALSE(musictest::ChannelPlays(m, 3));
    Tick(m, 6);
    EXPECT_FALSE(musictest::ChannelPlays(m, 0));
}

TEST_F(MusicXm, SampleOffsetNoteDelayAndRetrigger) {
    XmWriter w;
    // The parameter counts blocks of 256 frames. The default sample has 1000 frames, so 512 lies
    // inside it and 1024 does not.
    w.cell(0, 0, 0) = {C4, 1, 0, 9, 2};  // 512
    w.cell(0, 0, 1) = {C4, 1, 0, 9, 4};  // 1024: past the end, the voice stops
    w.cell(0, 1, 0) = {C4, 1, 0, 9, 0};  // the memory: 512 again
    w.cell(0, 0, 2) = {C4, 1, 0, 0, 0};
    w.cell(0, 1, 2) = {C5, 1, 0x20, 0xE, 0xD3};  // delayed to tick 3 with its volume
    w.cell(0, 0, 3) = {C4, 1, 0, 0xE, 0x92};     // retrigger every 2 ticks
    MUSIC_MODULE* m = Play(w);
    ASSERT_NE(nullptr, m);
    Tick(m);
    EXPECT_EQ(512u, SND_GetCurrentPosition(MUSIC_GetRealChannel(m, 0)));
    EXPECT_FALSE(musictest::ChannelPlays(m, 1));
    SND_CHANNEL* retriggered = &snd_state->channels[MUSIC_GetRealChannel(m, 3)];
    // The position is moved to 300 because it would otherwise read 0 with or without a retrigger.
    // Ticks alone do not advance it, so it must still be 300 after tick 1 and be back at 0 after
    // tick 2.
    retriggered->ops.set_position(retriggered, 300);  // the public call refuses a song's channel
    Tick(m);
    EXPECT_EQ(300u, SND_GetCurrentPosition(MUSIC_GetRealChannel(m, 3)));
    Tick(m);  // tick 2
    EXPECT_EQ(0u, SND_GetCurrentPosition(MUSIC_GetRealChannel(m, 3)));
    Tick(m, 4);  // row 1, tick 0
    EXPECT_EQ(512u, SND_GetCurrentPosition(MUSIC_GetRealChannel(m, 0)));
    Tick(m, 2);  // ticks 1-2: the old note and volume go on
    EXPECT_EQ(LinearHz(4608), musictest::ChannelHz(m, 2));
    EXPECT_EQ(40, m->channels[2].volume);
    // The delayed cell starts as a whole on tick 3: the pitch changes to C5 and the volume from 40
    // to the 16 of its volume column together.
    Tick(m);
    EXPECT_EQ(LinearHz(3840), musictest::ChannelHz(m, 2));
    EXPECT_EQ(16, m->channels[2].volume);
}

TEST_F(MusicXm, OrderFlow) {
    struct Placed {
        int pattern, row;
        XmCell cell;  // on channel 0
    };
    struct Case {
        const char* name;
        std::vector<int> orders;
        std::vector<Placed> cells;
        // Counts rows as they are heard, so repeated rows count again, and the last one has run
        // only its first tick.
        int rows;        // rows played
        int order, row;  // where the last of them was
        int finished;
        int restart = 0;
        int pattern_rows = 64;
    };
    // The parameter of D is read as two decimal digits: 0x12 is row 12, not 18, and 0x64 is row
    // 64, which a 64-row pattern lacks, so play starts at row 0. E60 marks the start of a loop and
    // E62 repeats it twice, which makes 3 passes of 2 rows. Wrapping sets the finished flag
    // although the song plays on: with two 16-row patterns and restart 1, the 33rd row is order 1,
    // row 0.
    const Case cases[] = {
        {"D64 goes to row 0 of the next order", {0, 1}, {{0, 0, {0, 0, 0, 0xD, 0x64}}}, 2, 1, 0, 0},
        {"D12 goes to row 12", {0, 1}, {{0, 0, {0, 0, 0, 0xD, 0x12}}}, 2, 1, 12, 0},
        {"D on the last order wraps and finishes", {0}, {{0, 0, {0, 0, 0, 0xD, 0}}}, 2, 0, 0, 1},
        {"B01", {0, 1, 0}, {{0, 0, {0, 0, 0, 0xB, 1}}}, 2, 1, 0, 0},
        {"B past the orders finishes", {0, 1}, {{0, 0, {0, 0, 0, 0xB, 9}}}, 2, 0, 0, 1},
        {"E6x plays rows 0-1 three times",
         {0},
         {{0, 0, {0, 0, 0, 0xE, 0x60}}, {0, 1, {0, 0, 0, 0xE, 0x62}}},
         6,
         0,
         1,
         0},
        {"then goes on", {0}, {{0, 0, {0, 0, 0, 0xE, 0x60}}, {0, 1, {0, 0, 0, 0xE, 0x62}}}, 7, 0, 2, 0},
        {"a pattern's own row count", {0, 1}, {}, 17, 1, 0, 0, 0, 16},
        {"the end goes to the restart order", {0, 1}, {}, 33, 1, 0, 1, 1, 16},
    };
    for (const Case& c : cases) {
        XmWriter w;
        w.orders = c.orders;
        w.restart = c.restart;
        for (int p = 0; p < 3; p++) {
            w.pattern(p).rows = c.pattern_rows;
            // The cell array must be resized together with the row count, or the two would
            // disagree in the cases with 16 rows.
            w.pattern(p).cells.resize(static_cast<size_t>(c.pattern_rows) * w.channels);
        }
        for (const Placed& p : c.cells) w.cell(p.pattern, p.row, 0) = p.cell;
        MUSIC_MODULE* m = Play(w);
        ASSERT_NE(nullptr, m) << c.name;
        // Runs the earlier rows in full and then one tick of the last, at the default speed of 6.
        // A case whose cells change the speed or delay a row would need another formula.
        Tick(m, 6 * (c.rows - 1) + 1);
        EXPECT_EQ(c.order, m->order) << c.name;
        EXPECT_EQ(c.row, m->row) << c.name;
        EXPECT_EQ(c.finished, MUSIC_IsFinished(m)) << c.name;
    }
}

TEST_F(MusicXm, SpeedTempoDelayAndTheEnd) {
    XmWriter w;
    w.cell(0, 0, 0) = {0, 0, 0, 0xF, 3};     // speed 3
    w.cell(0, 0, 1) = {0, 0, 0, 0xF, 150};   // tempo 150, on tick 0
    w.cell(0, 2, 0) = {0, 0, 0, 0xE, 0xE2};  // the row lasts 3 x speed
    MUSIC_MODULE* m = Play(w);
    ASSERT_NE(nullptr, m);
    Tick(m);
    EXPECT_EQ(3, MUSIC_GetSpeed(m));
    EXPECT_EQ(150, MUSIC_GetBPM(m));
    // A tick lasts 2.5 / tempo seconds, written here in integers: 44100 * 5 / (2 * 150) = 735
    // samples.
    EXPECT_EQ(44100 * 5 / 300, m->samples_per_tick);
    // Rows 0 and 1 take 3 ticks each, so the seventh tick is the first of row 2. That row lasts 3
    // * 3 = 9 ticks: 8 more still leave the song on it, and the ninth moves to row 3.
    Tick(m, 3 + 3);
    EXPECT_EQ(2, m->row);
    Tick(m, 2 + 6);
    EXPECT_EQ(2, m->row);
    Tick(m);
    EXPECT_EQ(3, m->row);

    XmWriter z;
    z.cell(0, 1, 0) = {0, 0, 0, 0xF, 0};  // F00 holds the song and finishes it
    m = Play(z);
    ASSERT_NE(nullptr, m);
    Tick(m, 7);
    EXPECT_TRUE(MUSIC_IsFinished(m));
    Tick(m, 50);
    EXPECT_EQ(1, m->row);
    // The tick stays at -1 while the song is held, so row 1 never advances however often the
    // player is called.
    EXPECT_EQ(-1, m->tick);

    // Played out without looping, the song stops; played again it starts over.
    XmWriter s;
    s.pattern(0).rows = 2;
    s.pattern(0).cells.resize(2 * 4);
    s.instruments[0].volume.points = {{0, 64}, {2, 0}};
    s.instruments[0].volume.type = 1;
    s.cell(0, 0, 0) = {C4, 1, 0, 0, 0};
    m = Play(s);
    ASSERT_NE(nullptr, m);
    MUSIC_SetLooping(m, 0);
    // The two rows take 12 ticks; the thirteenth finds the end of the song and, with looping off,
    // stops it.
    Tick(m, 13);
    EXPECT_FALSE(MUSIC_IsPlaying(m));
    ASSERT_TRUE(MUSIC_PlaySong(m));
    Tick(m);
    // The envelope had fallen to 0 by tick 2 of the first play, so full envelope level here shows
    // that its position was started again.
    EXPECT_EQ(Level(64, 40), musictest::ChannelVolume(m, 0));
}

TEST_F(MusicXm, OggSamplesKeepTheHeaderLoop) {
    std::vector<int16_t> pcm(4000);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = static_cast<int16_t>(8000 * std::sin(i * 0.05));
    const sndtest::Bytes ogg = sndtest::EncodeOgg(pcm, 1, 22050);
    ASSERT_FALSE(ogg.empty());
    XmWriter w;
    musictest::XmSample& s = w.instruments[0].samples[0];
    s.sixteen = true;
    s.loop = 1;
    s.loop_start = 1000;
    s.loop_length = 2000;
    s.volume = 50;
    s.raw = {0, 0, 0, 0};  // the stored size comes before the stream
    s.raw.insert(s.raw.end(), ogg.begin(), ogg.end());
    // Adding instruments may move the storage that s refers to, so the sample is completed first
    // and the copies are then changed through w.instruments.
    w.instruments.push_back(w.instruments[0]);
    w.instruments[1].samples[0].loop = 0;
    w.instruments.push_back(w.instruments[0]);
    // Keeps the 4 size bytes and only the first 36 bytes of the stream.
    w.instruments[2].samples[0].raw.resize(40);  // a broken stream: the slot stays empty
    w.cell(0, 0, 0) = {C4, 1, 0, 0, 0};
    MUSIC_MODULE* m = Play(w);
    ASSERT_NE(nullptr, m);
    SND_SAMPLE* looped = MUSIC_GetSample(m, 0);
    ASSERT_NE(nullptr, looped);
    // Ogg is lossy, so the decoded values are not compared; the length, loop and volume are what
    // must survive.
    EXPECT_EQ(4000u, looped->length);
    EXPECT_TRUE(looped->mode & SND_LOOP_NORMAL);
    EXPECT_FALSE(looped->mode & SND_LOADMEMORY);
    EXPECT_EQ(1000u, looped->loop_start);
    EXPECT_EQ(2000u, looped->loop_length);
    EXPECT_EQ(50, looped->default_volume);
    SND_SAMPLE* plain = MUSIC_GetSample(m, 1);
    ASSERT_NE(nullptr, plain);
    EXPECT_EQ(0u, plain->loop_start);
    // With the loop off, the header's range of 1000 to 3000 is ignored and the range becomes the
    // whole decoded sample.
    EXPECT_EQ(4000u, plain->loop_length);
    EXPECT_EQ(nullptr, MUSIC_GetSample(m, 2));
    Tick(m);
    EXPECT_EQ(looped, SND_GetCurrentSample(MUSIC_GetRealChannel(m, 0)));
}

}  // namespace

namespace {

// The callbacks are plain functions without a context pointer, so they record into globals, which
// the test must clear before playing.
std::vector<int> g_zxx, g_instruments;
void OnZxx(MUSIC_MODULE*, unsigned char parameter) { g_zxx.push_back(parameter); }
void OnInstrument(MUSIC_MODULE*, unsigned char parameter) { g_instruments.push_back(parameter); }

TEST_F(MusicXm, ZxxAndInstrumentCallbacks) {
    // Callbacks run at once with this flag, instead of when the block is heard.
    SND_Close();
    ASSERT_TRUE(SND_Init(44100, 32, SND_INIT_SPECTRUM_CURRENT));
    XmWriter w;
    w.instruments.resize(2);
    w.cell(0, 0, 0) = {C4, 2, 0, 35, 0x42};
    w.cell(0, 0, 1) = {0, 0, 0, 35, 0x07};
    w.cell(0, 1, 2) = {C4, 1, 0, 0, 0};
    w.cell(0, 2, 3) = {C5, 2, 0, 3, 4};  // under tone portamento the callback still fires
    MUSIC_MODULE* m = musictest::LoadImage(w.Build());
    ASSERT_NE(nullptr, m);
    ASSERT_TRUE(MUSIC_SetZxxCallback(m, OnZxx));
    // Instruments count from 0 here and from 1 in the cells, so index 1 answers to instrument 2.
    ASSERT_TRUE(MUSIC_SetInstCallback(m, OnInstrument, 1));
    ASSERT_TRUE(MUSIC_SetInstCallback(m, OnInstrument, 0));
    g_zxx.clear();
    g_instruments.clear();
    MUSIC_PlaySong(m);
    // Rows 0 and 1 take 12 ticks, and the thirteenth triggers the note on row 2.
    Tick(m, 13);
    EXPECT_EQ((std::vector<int>{0x42, 0x07}), g_zxx);
    // The cells name instruments 2, 1 and 2 in the order played, and each callback receives the
    // index counted from 0.
    EXPECT_EQ((std::vector<int>{1, 0, 1}), g_instruments);
    MUSIC_FreeSong(m);
}

}  // namespace

namespace {

TEST_F(MusicXm, APlayStartsEveryMemoryOver) {
    XmWriter w;
    w.cell(0, 0, 0) = {C4, 1, 0, 1, 0};  // porta up from its memory: none yet
    w.cell(0, 1, 0) = {0, 0, 0, 1, 4};
    w.cell(0, 0, 1) = {C4, 1, 0, 0, 0};
    w.cell(0, 1, 1) = {97, 0, 0, 0, 0};  // key off
    w.cell(0, 2, 1) = {C5, 0, 0, 0, 0};  // a note without an instrument stays released
    MUSIC_MODULE* m = Play(w);
    ASSERT_NE(nullptr, m);
    Tick(m, 13);
    // Row 0 slides by an empty memory and changes nothing; row 1 then moves 5 ticks * 4 * 4 = 80
    // units.
    EXPECT_EQ(4608 - 5 * 16, m->channels[0].period);
    EXPECT_EQ(0, musictest::ChannelVolume(m, 1));
    ASSERT_TRUE(MUSIC_PlaySong(m));
    Tick(m, 6);
    // This is the same 100 command as in the first play. Had the 4 stored on row 1 been kept, the
    // period would be 4528.
    EXPECT_EQ(4608, m->channels[0].period);
    // Channel 1 ended the first play released and silent. Full level of the sample's volume 40
    // shows that the key off was forgotten as well.
    EXPECT_EQ(Level(64, 40), musictest::ChannelVolume(m, 1));
}

}  // namespace
