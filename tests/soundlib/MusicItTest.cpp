// The IT loader, pattern unpacking and player, driven tick by tick; what the
// player does is read back from the library channels it drives.
#include <chrono>
#include <cmath>
#include <thread>

#include "MusicItTest.h"
#include "codec/format_it.h"
#include "core/snd_sample.h"

namespace {

using musictest::Fx;
using musictest::ItCell;
using musictest::ItSampleSpec;
using musictest::ItWriter;
using musictest::Tick;

// Bits of the IT header's flag word, combined by OR into ItWriter::flags. Without kInstruments a
// cell's instrument number picks a sample directly, and without kLinear the periods are Amiga
// ones.
constexpr unsigned kStereo = 1, kInstruments = 4, kLinear = 8, kOldEffects = 16;

// Library volume of a sample-mode voice (0-255 scale, peak 127.5).
int SampleModeVolume(long long note_volume, long long sample_gv = 64, long long channel = 64, long long global = 128,
                     long long master = 256) {
    // At the defaults the product for volume 64 is 2^33 * 255, so the shift by 34 leaves 127.5,
    // cut to 127; volume 40 gives 79.6875, cut to 79. The long long arguments matter, since the
    // product does not fit in 32 bits. Multiplying everything before the single shift means only
    // one rounding takes place.
    return static_cast<int>(note_volume * sample_gv * channel * global * master * 255 >> 34);
}
// An octave is 768 period units and a semitone 64, and a smaller period is a higher pitch. Period
// 3840 gives 8363 Hz and 3072 gives 16726 Hz. The cast cuts the fraction, and the tests compare
// the result for equality, so rounding here instead would break them.
int LinearHz(int period) { return static_cast<int>(8363.0 * std::exp2((3840.0 - period) / 768.0)); }

// Base of the single-song tests. The effect tests follow one pattern: build a song with OneSample,
// write cells into it, start it with Play, advance it by a number of ticks and read the library
// channel of a pattern channel.
class MusicIt : public musictest::SongTest {
protected:
    // Sample mode, linear slides, one 2000-frame sample of volume 40.
    static ItWriter OneSample(unsigned flags = kStereo | kLinear) {
        ItWriter w;
        w.flags = flags;
        w.samples.push_back(ItWriter::Ramp(2000, 40));
        // An empty cell on row 63 gives pattern 0 its last row without adding a note, so a test
        // only has to write the cells it is about.
        w.cell(0, 63, 0) = ItCell();
        return w;
    }
    // Tests that start a song here do not free it themselves. A test that does free it has to set
    // the fixture's song member to null afterwards, as
    // SongsAndBackgroundVoicesAreFreedWhilePlaying does.
    MUSIC_MODULE* Play(const ItWriter& w) { return PlayImage(w.Build()); }
};

// ---- sample compression ----------------------------------------------------------------------------------

TEST(ItCompression, RoundTripsBothFormsAndWidths) {
    std::vector<int> values8, values16;
    // IT compression works in blocks of 32768 unpacked bytes, so 70000 values cross several block
    // borders in both widths, and the decoder has to reset its state at each of them.
    for (int i = 0; i < 70000; i++) {
        // Smooth stretches, silence and jumps, so every width turns up.
        const int v = i % 5000 < 2000   ? static_cast<int>(100 * std::sin(i * 0.01))
                      : i % 5000 < 3000 ? 0
                                        : static_cast<int>((i * 7919LL) % 256) - 128;
        values8.push_back(v < -128 ? -128 : v > 127 ? 127 : v);
        // Two of three values are the 8-bit shape times 200, which stays within -25600 to 25400,
        // and each third one jumps over the whole 16-bit range. The product i * 104729 passes 7
        // billion, hence the LL.
        values16.push_back(i % 3 ? v * 200 : static_cast<int>((i * 104729LL) % 65536) - 32768);
    }
    for (int wide = 0; wide < 2; wide++)
        for (int it215 = 0; it215 < 2; it215++) {
            const std::vector<int>& values = wide ? values16 : values8;
            const std::vector<unsigned char> packed = musictest::ItCompress(values, wide, it215);
            std::vector<int16_t> out16(values.size());
            std::vector<int8_t> out8(values.size());
            const int n = static_cast<int>(values.size());
            // Both decoders return the number of packed bytes they consumed, or -1 when the data
            // runs out. Each pass fills just one of the two output buffers, the one that matches
            // the width.
            const int used = wide ? snd_it_decompress16(packed.data(), packed.size(), out16.data(), n, it215)
                                  : snd_it_decompress8(packed.data(), packed.size(), out8.data(), n, it215);
            // Consuming exactly the packed size shows that the decoder neither stops early nor
            // runs into whatever follows the sample in a file.
            EXPECT_EQ(static_cast<int>(packed.size()), used) << wide << it215;
            int wrong = 0;
            // Mismatches are counted and checked once, so a decoder that goes wrong early reports
            // one number instead of tens of thousands of failures.
            for (int i = 0; i < n; i++) wrong += (wide ? out16[i] : out8[i]) != values[i];
            EXPECT_EQ(0, wrong) << "16-bit " << wide << ", 2.15 " << it215;
            // A stream cut anywhere is refused without reading past it.
            for (size_t cut : {size_t(1), packed.size() / 3, packed.size() - 1}) {
                std::vector<unsigned char> part(packed.begin(), packed.begin() + static_cast<long>(cut));
                const int r = wide ? snd_it_decompress16(part.data(), part.size(), out16.data(), n, it215)
                                   : snd_it_decompress8(part.data(), part.size(), out8.data(), n, it215);
                EXPECT_EQ(-1, r) << cut;
            }
        }
}

// ---- loading ---------------------------------------------------------------------------------------------

TEST_F(MusicIt, HeaderOrdersAndCounts) {
    ItWriter w = OneSample();
    w.global_volume = 100;
    w.mix_volume = 48;
    w.speed = 4;
    w.tempo = 150;
    w.pan[3] = 100;
    // Bit 7 marks a channel as disabled in the IT format. The loader has to keep the bit together
    // with the pan of 20, as the check on default_pan[4] expects.
    w.pan[4] = 128 | 20;
    w.volume[5] = 33;
    // Skips and end markers: 254 and 255 never size the pattern array, and
    // the trailing 255s are dropped.
    w.orders = {0, 254, 2, 255, 1, 255, 255};
    // Touching pattern 2 makes the file hold patterns 0 to 2, which is where the expected count of
    // three comes from.
    w.cell(2, 0, 0) = ItCell();
    MUSIC_MODULE* m = musictest::LoadImage(w.Build());
    ASSERT_NE(nullptr, m) << SND_GetError();
    EXPECT_EQ(4, MUSIC_GetType(m));
    EXPECT_STREQ("zibro it song", MUSIC_GetName(m));
    // Seven orders were written and the two 255s at the end are dropped. The 255 in the middle
    // stays, because order 1 follows it.
    EXPECT_EQ(5, MUSIC_GetNumOrders(m));
    EXPECT_EQ(3, MUSIC_GetNumPatterns(m));
    // The count is the format's fixed 64 channels, not the number of channels the patterns use.
    EXPECT_EQ(64, MUSIC_GetNumChannels(m));
    EXPECT_EQ(1, MUSIC_GetNumSamples(m));
    // The mixing volume of 48 is doubled on loading, giving 96.
    EXPECT_EQ(96, MUSIC_GetMasterVolume(m));
    EXPECT_EQ(100, m->default_global_volume);
    EXPECT_EQ(4, m->default_speed);
    EXPECT_EQ(150, m->default_tempo);
    EXPECT_EQ(100, m->default_pan[3]);
    EXPECT_EQ(128 | 20, m->default_pan[4]);
    EXPECT_EQ(33, m->default_volume[5]);
    EXPECT_EQ(0x214, m->format_version);
    MUSIC_FreeSong(m);

    // A pattern order past the file's patterns sizes the array; its pattern is empty.
    ItWriter v = OneSample();
    v.orders = {0, 6};
    m = musictest::LoadImage(v.Build());
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(7, MUSIC_GetNumPatterns(m));
    // Pattern 1 is not in the file either; it lies between the stored pattern and number 6, and it
    // still gets the default length of 64 rows.
    EXPECT_EQ(64, MUSIC_GetPatternLength(m, 1));
    MUSIC_FreeSong(m);
}

TEST_F(MusicIt, SamplesLoadPlainCompressedStereoAndUnsigned) {
    ItWriter w = OneSample();
    std::vector<int> ramp16;
    for (int i = 0; i < 3000; i++) ramp16.push_back(static_cast<int>(20000 * std::sin(i * 0.02)));
    ItSampleSpec looped = ItWriter::Ramp(500);
    looped.loop = true;
    looped.loop_start = 100;
    looped.loop_end = 100;  // equal to the start: no loop
    ItSampleSpec bidi = ItWriter::Ramp(500);
    bidi.loop = bidi.pingpong = true;
    bidi.loop_start = 100;
    bidi.loop_end = 900;  // past the end: cut to it
    ItSampleSpec packed16;
    packed16.wide = packed16.compressed = true;
    packed16.values = ramp16;
    ItSampleSpec packed215 = ItWriter::Ramp(1500);
    packed215.compressed = packed215.it215 = true;
    ItSampleSpec unsigned8 = ItWriter::Ramp(300);
    unsigned8.is_signed = false;
    ItSampleSpec stereo = ItWriter::Ramp(400);  // 200 frames, left then right
    stereo.stereo = true;
    ItSampleSpec last = ItWriter::Ramp(1000);  // compressed and last: runs to the file's end
    last.compressed = true;
    last.c5 = 0;
    // packed16 and packed215 sit under the same header version but use different compression
    // forms, so the loader has to choose the form sample by sample.
    w.compatible = 0x215;
    w.samples = {looped, bidi, packed16, packed215, unsigned8, stereo, last};
    MUSIC_MODULE* m = musictest::LoadImage(w.Build());
    ASSERT_NE(nullptr, m) << SND_GetError();
    ASSERT_EQ(7, MUSIC_GetNumSamples(m));
    SND_SAMPLE* s0 = MUSIC_GetSample(m, 0);
    EXPECT_TRUE(s0->mode & SND_LOOP_OFF);
    EXPECT_EQ(0u, s0->loop_start);
    // A refused loop still leaves loop fields behind: they cover the whole sample, from 0 for 500
    // frames, and only SND_LOOP_OFF tells that it does not repeat.
    EXPECT_EQ(500u, s0->loop_length);
    SND_SAMPLE* s1 = MUSIC_GetSample(m, 1);
    EXPECT_TRUE(s1->mode & SND_LOOP_BIDI);
    EXPECT_EQ(100u, s1->loop_start);
    // The loop end of 900 becomes 500, the sample's length, and 500 - 100 leaves 400 frames.
    EXPECT_EQ(400u, s1->loop_length);
    // Counts the frames that differ from the wanted values. Stride and plane address interleaved
    // data: mono is 1 and 0, the left side of a stereo sample 2 and 0, and the right side 2 and 1,
    // so right frame 3 is element 7.
    auto values_equal = [](SND_SAMPLE* s, const std::vector<int>& want, int stride, int plane) {
        int wrong = 0;
        for (size_t i = 0; i < want.size(); i++) {
            const size_t at = i * stride + plane;
            const int got = (s->mode & SND_16BITS) ? reinterpret_cast<int16_t*>(s->data)[at]
                                                   : reinterpret_cast<int8_t*>(s->data)[at];
            wrong += got != want[i];
        }
        return wrong;
    };
    EXPECT_EQ(0, values_equal(MUSIC_GetSample(m, 2), ramp16, 1, 0));
    EXPECT_TRUE(MUSIC_GetSample(m, 2)->mode & SND_16BITS);
    EXPECT_EQ(0, values_equal(MUSIC_GetSample(m, 3), packed215.values, 1, 0));
    // The wanted values are signed although the file holds unsigned data, so this also checks the
    // conversion on loading.
    EXPECT_EQ(0, values_equal(MUSIC_GetSample(m, 4), unsigned8.values, 1, 0));
    SND_SAMPLE* s5 = MUSIC_GetSample(m, 5);
    EXPECT_TRUE(s5->mode & SND_STEREO);
    EXPECT_EQ(200u, s5->length);
    // The file stores all left frames and then all right ones, while the loaded sample alternates
    // them. The first 200 values are therefore expected at even places and the other 200 at odd
    // ones.
    EXPECT_EQ(0, values_equal(s5, std::vector<int>(stereo.values.begin(), stereo.values.begin() + 200), 2, 0));
    EXPECT_EQ(0, values_equal(s5, std::vector<int>(stereo.values.begin() + 200, stereo.values.end()), 2, 1));
    EXPECT_EQ(0, values_equal(MUSIC_GetSample(m, 6), last.values, 1, 0));
    // A C-5 rate of 0 in the file is replaced by 8363, so later frequency calculations do not
    // start from zero.
    EXPECT_EQ(8363, MUSIC_GetSample(m, 6)->music_base_rate);
    MUSIC_FreeSong(m);
}

TEST_F(MusicIt, BrokenFilesGiveTheirError) {
    ItWriter w = OneSample(kStereo | kInstruments);
    w.instruments.emplace_back();
    w.samples.push_back(ItWriter::Ramp(100));
    const sndtest::Bytes good = w.Build();
    struct Case {
        const char* name;
        size_t at;
        const char* bytes;
        int error;
    };
    // The fixed header takes 192 bytes and this song's order list two, so the offset table begins
    // at 194 with four bytes an entry: the instrument at 194, the samples at 198 and 202. The two
    // low bytes are enough while the file is below 64 KB. A change to the order list of OneSample
    // would move all of this.
    const size_t instrument = good[192 + 2] | (good[192 + 3] << 8);
    // The second sample: the first is made by then and must not leak.
    const size_t sample = good[192 + 2 + 8] | (good[192 + 2 + 9] << 8);
    const Case cases[] = {{"song signature", 0, "IMPX", SND_ERR_FILE_FORMAT},
                          {"instrument signature", instrument, "IMPX", SND_ERR_FILE_FORMAT},
                          {"sample signature", sample, "XMPS", SND_ERR_FILE_FORMAT}};
    for (const Case& c : cases) {
        sndtest::Bytes bad = good;
        // Exactly the four signature bytes are replaced; the terminating zero of the string must
        // not spill into the next field.
        std::memcpy(bad.data() + c.at, c.bytes, 4);
        EXPECT_EQ(nullptr, musictest::LoadImage(bad)) << c.name;
        EXPECT_EQ(c.error, SND_GetError()) << c.name;
    }
    // Every cut of the file is refused or plays safely.
    for (size_t cut = 4; cut < good.size(); cut += 37) {
        sndtest::Bytes part(good.begin(), good.begin() + static_cast<long>(cut));
        MUSIC_MODULE* m = musictest::LoadImage(part);
        // Both results are allowed here. What matters is that a song which does load also survives
        // 50 ticks of playing and being freed.
        if (!m) continue;
        MUSIC_PlaySong(m);
        Tick(m, 50);
        MUSIC_FreeSong(m);
    }
}

TEST_F(MusicIt, SampleLengthsAreBoundedByTheData) {
    // Compressed samples that claim two billion frames each get no more than
    // their data could hold, and all together a bounded amount.
    ItWriter w = OneSample();
    ItSampleSpec huge = ItWriter::Ramp(200);
    huge.compressed = true;
    huge.length_override = 0x7FFFFFFF;
    // 150 samples claiming 0x7FFFFFFF frames each would ask for over 300 billion frames if the
    // lengths were believed.
    w.samples.assign(150, huge);
    const sndtest::Bytes bytes = w.Build();
    MUSIC_MODULE* m = musictest::LoadImage(bytes);
    ASSERT_NE(nullptr, m) << SND_GetError();
    size_t total = 0;
    for (int i = 0; i < MUSIC_GetNumSamples(m); i++)
        if (SND_SAMPLE* smp = MUSIC_GetSample(m, i)) total += smp->length;
    EXPECT_GT(total, 0u);
    // The bound grows with the file, 16 frames a byte, plus a fixed 16 Mi frames. A loader that
    // limits each sample on its own but not their sum could exceed it.
    EXPECT_LE(total, 16 * bytes.size() + (16u << 20));
    // The narrowest code of the compression is one bit a frame, so a byte yields at most 8 frames.
    // With fewer than 300 bytes of packed data behind the last header, 2400 frames is the ceiling.
    EXPECT_LE(MUSIC_GetSample(m, 149)->length, 8 * 300u);  // the last one's data runs to the end
    MUSIC_FreeSong(m);
}

// ---- pattern unpacking -------------------------------------------------------------------------------------

TEST_F(MusicIt, UnpackingUsesMasksAndMemories) {
    ItWriter w = OneSample();
    // A channel byte with bit 7 set is followed by a new mask, one without it reuses the channel's
    // last mask, and 0 ends the row. Mask bits 1, 2, 4 and 8 announce a new note, instrument,
    // volume and effect; 16 to 128 repeat the remembered ones.
    w.raw_patterns[0] = {// row 0: channel 1 with a new mask: note 60, instrument 1, volume 30, effect A04
                         0x81, 0x0F, 60, 1, 30, 1, 4,
                         // channel 65 is channel 1 again ((c - 1) & 63): note cut over it
                         0x81 + 64, 0x01, 254, 0,
                         // row 1: channel 1 reuses its mask 1 (a new note only); channel 3 cut and off
                         0x01, 61, 0x83, 0x01, 255, 0,
                         // row 2: channel 1 takes every remembered value
                         0x81, 0xF0, 0,
                         // row 3: truncated in the middle of an effect
                         0x81, 0x08, 7};
    w.patterns[0].rows = 8;
    MUSIC_MODULE* m = Play(w);
    ASSERT_NE(nullptr, m);
    // The row is asked for again on each use, because the ticks in between move the song on.
    auto row = [&] { return music_it_row(m); };
    Tick(m);
    // The second channel-1 entry replaced the note and kept the rest.
    EXPECT_EQ(254, row()[0].note);
    EXPECT_EQ(1, row()[0].instrument);
    // Stored volumes are one higher than in the file, so 30 reads 31 and 0 can mean that there is
    // none. Ordinary notes are shifted the same way, 61 reading 62, while the special notes 254
    // and 255 keep their values.
    EXPECT_EQ(31, row()[0].volume);
    // The effect in row 0 is A04, which sets the speed to 4. The sixth tick thus lies in row 1,
    // the twelfth is the last of row 2, the sixteenth the last of row 3 and the thirty-second the
    // last of row 7.
    Tick(m, 5);
    EXPECT_EQ(62, row()[0].note);
    // The mask reused here is 1, left by the entry for channel 65. Had that entry kept a mask of
    // its own, channel 1 would go on with 0x0F and read the following bytes as instrument, volume
    // and effect.
    EXPECT_EQ(0, row()[0].instrument);
    EXPECT_EQ(255, row()[2].note);
    Tick(m, 6);
    const MUSIC_NOTE& all = row()[0];
    EXPECT_EQ(62, all.note);
    EXPECT_EQ(1, all.instrument);
    EXPECT_EQ(31, all.volume);
    EXPECT_EQ(1, all.effect);
    EXPECT_EQ(4, all.parameter);
    Tick(m, 4);
    EXPECT_EQ(0, row()[0].effect);  // the cut entry reads nothing past the data
    Tick(m, 4 * 4);
    EXPECT_EQ(0, row()[0].note);  // rows past the data are empty
}

// ---- effects ------------------------------------------------------------------------------------------------

// The frequency and library volume of channel 0 after a number of ticks.
TEST_F(MusicIt, EffectsTable) {
    struct Case {
        const char* name;
        // The cell fields are note, instrument, volume, effect and parameter, where -1 means no
        // note or no volume. An empty row1 leaves the second row of the pattern untouched.
        ItCell row0, row1;
        // Ticks count from the start at speed 6. After n ticks the last one processed is number n
        // - 1, so 6 + 2 stops just after tick 1 of the second row, and an SD2 note has not begun
        // yet.
        int ticks;
        int period;  // linear period heard (-1 unchecked)
        int volume;  // note volume heard, sample mode (-1 unchecked, -2 no voice)
    };
    const int C5 = 60;
    // Ordinary slides skip the first tick and so run five times in a row of six: E02 moves 2 * 4 =
    // 8 a tick, 40 in all, and D20 takes 40 to 50. The volume column's pitch slide runs on the
    // first tick too, hence 3 * 16 after three ticks. GFF would move 1020 at once, but it ends on
    // the target, 128 below the start. Q63 leaves 40 * 2 / 3, cut to 26.
    const Case cases[] = {
        {"E02 slides the period up 8 a tick", {C5, 1, -1, Fx('E'), 0x02}, {}, 6, 3840 + 5 * 8, -1},
        {"F02 slides it down", {C5, 1, -1, Fx('F'), 0x02}, {}, 6, 3840 - 5 * 8, -1},
        {"EF3 fine: 12 on the first tick only", {C5, 1, -1, Fx('E'), 0xF3}, {}, 6, 3840 + 12, -1},
        {"EE3 extra fine: 3", {C5, 1, -1, Fx('E'), 0xE3}, {}, 6, 3840 + 3, -1},
        {"G04 moves 16 a tick toward the note",
         {C5, 1, -1, 0, 0},
         {C5 + 2, 0, -1, Fx('G'), 0x04},
         6 + 3,
         3840 - 32,
         -1},
        {"GFF stops on the note", {C5, 1, -1, 0, 0}, {C5 + 2, 0, -1, Fx('G'), 0xFF}, 6 + 5, 3840 - 128, -1},
        {"J47 second tick: +7 semitones", {C5, 1, -1, Fx('J'), 0x47}, {}, 3, 3840 - 7 * 64, -1},
        {"J47 third tick: base", {C5, 1, -1, Fx('J'), 0x47}, {}, 4, 3840, -1},
        {"D20 slides up 2 on later ticks", {C5, 1, -1, Fx('D'), 0x20}, {}, 6, -1, 50},
        {"D03 slides down", {C5, 1, -1, Fx('D'), 0x03}, {}, 6, -1, 25},
        {"DF4 fine down on the first tick", {C5, 1, -1, Fx('D'), 0xF4}, {}, 6, -1, 36},
        {"D2F fine up", {C5, 1, -1, Fx('D'), 0x2F}, {}, 6, -1, 42},
        {"D0F slides down 15 a tick, not below 0", {C5, 1, -1, Fx('D'), 0x0F}, {}, 6, -1, 0},
        {"volume column sets the note volume", {C5, 1, 20, 0, 0}, {}, 1, -1, 20},
        {"volume column fine up (65 + 3)", {C5, 1, 68, 0, 0}, {}, 1, -1, 43},
        {"volume column slide down (95 + 2)", {C5, 1, 97, 0, 0}, {}, 6, -1, 30},
        {"volume column pitch down (105 + 1)", {C5, 1, 106, 0, 0}, {}, 3, 3840 + 3 * 16, -1},
        {"Q16 retriggers every 6th tick at 2/3", {C5, 1, -1, Fx('Q'), 0x63}, {}, 4, -1, 26},
        {"QE3 at 3/2", {C5, 1, -1, Fx('Q'), 0xE3}, {}, 4, -1, 60},
        {"Q93 adds 1 on the third tick", {C5, 1, -1, Fx('Q'), 0x93}, {}, 3, -1, 40},
        {"SC3 cuts on tick 3", {C5, 1, -1, Fx('S'), 0xC3}, {}, 4, -1, -2},
        {"SC3 before tick 3 still sounds", {C5, 1, -1, Fx('S'), 0xC3}, {}, 3, -1, 40},
        {"SD2 the old note goes on until tick 2", {C5, 1, -1, 0, 0}, {C5 + 12, 1, -1, Fx('S'), 0xD2}, 6 + 2, 3840, -1},
        {"SD2 the new note from tick 2", {C5, 1, -1, 0, 0}, {C5 + 12, 1, -1, Fx('S'), 0xD2}, 6 + 3, 3840 - 768, -1},
        {"SD0 starts the note on tick 1", {C5, 1, -1, 0, 0}, {C5 + 12, 1, -1, Fx('S'), 0xD0}, 6 + 2, 3840 - 768, -1},
        {"SD9 past the speed never plays", {C5, 1, -1, 0, 0}, {C5 + 12, 1, -1, Fx('S'), 0xD9}, 12, 3840, -1},
        {"key off in sample mode leaves the note", {C5, 1, -1, 0, 0}, {255, 0, -1, 0, 0}, 7, 3840, 40},
    };
    for (const Case& c : cases) {
        ItWriter w = OneSample();
        w.cell(0, 0, 0) = c.row0;
        // The test asks for a note or an effect, so a second row holding only an instrument or a
        // volume would be dropped without notice. A new case of that kind needs this condition
        // widened.
        if (c.row1.note >= 0 || c.row1.effect) w.cell(0, 1, 0) = c.row1;
        MUSIC_MODULE* m = Play(w);
        ASSERT_NE(nullptr, m) << c.name;
        Tick(m, c.ticks);
        if (c.period >= 0) {
            EXPECT_EQ(LinearHz(c.period), musictest::ChannelHz(m, 0)) << c.name;
        }
        if (c.volume != -1) {
            // ChannelVolume answers -1 when the pattern channel has no voice, and the table writes
            // that as -2 because -1 already stands for a value that is not checked.
            EXPECT_EQ(c.volume == -2 ? -1 : SampleModeVolume(c.volume), musictest::ChannelVolume(m, 0)) << c.name;
        }
    }
}

TEST_F(MusicIt, VibratoKindsAndOldEffects) {
    // H44 advances the position first (sine 97 at 4); U44 reads it first;
    // old effects skip the first tick and double the depth.
    const struct {
        const char* name;
        unsigned flags;
        // The sums run in integers from left to right: 97 * 4 / 128 is 3, so H adds 6 to the
        // period, old effects make that 12, and U adds 3. Reordering the factors would change the
        // result.
        int effect, ticks, period;
    } cases[] = {
        {"H on the first tick", kStereo | kLinear, Fx('H'), 1, 3840 + 97 * 4 / 128 * 2},
        {"H old effects: nothing on the first tick", kStereo | kLinear | kOldEffects, Fx('H'), 1, 3840},
        {"H old effects: double depth", kStereo | kLinear | kOldEffects, Fx('H'), 2, 3840 + 97 * 4 / 128 * 4},
        {"U reads before it moves", kStereo | kLinear, Fx('U'), 1, 3840},
        {"U fine depth", kStereo | kLinear, Fx('U'), 2, 3840 + 97 * 4 / 128},
    };
    for (const auto& c : cases) {
        ItWriter w = OneSample(c.flags);
        // Parameter 0x44 is speed 4 and depth 4 for both effects, so the cases differ only in the
        // effect, the flag and the number of ticks.
        w.cell(0, 0, 0) = {60, 1, -1, c.effect, 0x44};
        MUSIC_MODULE* m = Play(w);
        ASSERT_NE(nullptr, m);
        Tick(m, c.ticks);
        EXPECT_EQ(LinearHz(c.period), musictest::ChannelHz(m, 0)) << c.name;
    }
}

TEST_F(MusicIt, AmigaPeriodsAndSeparateToneMemory) {
    // The frequency is this clock divided by the period, in integers. C-5 has period 1712 and so
    // comes out at 8362 Hz, one below the nominal rate, and an octave up gives 16725.
    const int kClock = 14317056;
    const struct {
        const char* name;
        unsigned flags;
        // The memory cases need three rows. F01 lowers 3840 by 4 on five ticks to 3820; then G00
        // gets two ticks, of which one slides. With shared memory it takes the 1 from F and
        // reaches 3816, and with flag 32 it has no value of its own and stays at 3820.
        ItCell row0, row1, row2;
        // The table compares frequencies, not periods, since it mixes both period kinds. For J40
        // the period is 1356 from the note table, where dividing 1712 by the exact ratio of four
        // semitones would give about 1359.
        int ticks, hz;
    } cases[] = {
        {"C-5 at 8363 Hz", kStereo, {60, 1, -1, 0, 0}, {}, {}, 1, kClock / 1712},
        {"an octave up halves the period", kStereo, {72, 1, -1, 0, 0}, {}, {}, 1, kClock / 856},
        {"E02 adds 8 a tick", kStereo, {60, 1, -1, Fx('E'), 0x02}, {}, {}, 6, kClock / (1712 + 40)},
        {"J40 takes the table period four notes up", kStereo, {60, 1, -1, Fx('J'), 0x40}, {}, {}, 2, kClock / 1356},
        {"G00 shares the E/F memory",
         kStereo | kLinear,
         {60, 1, -1, 0, 0},
         {-1, 0, -1, Fx('F'), 0x01},
         {62, 0, -1, Fx('G'), 0x00},
         12 + 2,
         LinearHz(3840 - 20 - 4)},
        {"separate G memory: G00 has none",
         kStereo | kLinear | 32,
         {60, 1, -1, 0, 0},
         {-1, 0, -1, Fx('F'), 0x01},
         {62, 0, -1, Fx('G'), 0x00},
         12 + 2,
         LinearHz(3840 - 20)},
    };
    for (const auto& c : cases) {
        ItWriter w = OneSample(c.flags);
        w.cell(0, 0, 0) = c.row0;
        if (c.row1.note >= 0 || c.row1.effect) w.cell(0, 1, 0) = c.row1;
        if (c.row2.note >= 0 || c.row2.effect) w.cell(0, 2, 0) = c.row2;
        MUSIC_MODULE* m = Play(w);
        ASSERT_NE(nullptr, m) << c.name;
        Tick(m, c.ticks);
        EXPECT_EQ(c.hz, musictest::ChannelHz(m, 0)) << c.name;
    }
}

TEST_F(MusicIt, ChannelAndGlobalVolumesPanAndPeak) {
    ItWriter w = OneSample();
    w.samples[0].volume = 64;
    w.cell(0, 0, 0) = {60, 1, -1, Fx('M'), 0x20};  // channel volume 32
    w.cell(0, 0, 1) = {60, 1, -1, Fx('X'), 0x00};  // hard left
    w.cell(0, 0, 2) = {60, 1, -1, Fx('S'), 0x8F};  // pan 60
    w.cell(0, 0, 3) = {60, 1, -1, Fx('V'), 0x40};  // global volume 64
    w.cell(0, 0, 4) = {60, 1, 128 + 64, 0, 0};     // volume-column pan: right
    MUSIC_MODULE* m = Play(w);
    ASSERT_NE(nullptr, m);
    Tick(m);
    // Voices of the row were output before V took effect on the later channels... all
    // channels are output after the row, so the global volume holds for all.
    EXPECT_EQ(SampleModeVolume(64, 64, 32, 64), musictest::ChannelVolume(m, 0));
    // Halving only the global volume leaves 63 of the full 127. Channel 0 is halved once more by
    // M20 and expects 31.
    EXPECT_EQ(SampleModeVolume(64, 64, 64, 64), musictest::ChannelVolume(m, 1));
    EXPECT_EQ(0, musictest::ChannelPan(m, 1));
    EXPECT_EQ(240, musictest::ChannelPan(m, 2));
    // Pattern pans run from 0 to 64 and are multiplied by 4 for the library, 60 giving 240 and the
    // middle 32 giving 128. Hard right would be 256, so it is held at 255.
    EXPECT_EQ(255, musictest::ChannelPan(m, 4));
    EXPECT_EQ(128, musictest::ChannelPan(m, 0));

    // Peak: 127.5 on the library's scale in sample mode.
    ItWriter peak = OneSample();
    peak.samples[0].volume = 64;
    peak.cell(0, 0, 0) = {60, 1, -1, 0, 0};
    m = Play(peak);
    Tick(m);
    EXPECT_EQ(127, musictest::ChannelVolume(m, 0));
}

// Volume, pan and channel-volume modulation of channel 0 after a number of
// ticks (sample mode, note volume 40 unless set).
TEST_F(MusicIt, ModulationTable) {
    struct Case {
        const char* name;
        ItCell row0, row1;
        int ticks;
        int volume;          // note volume heard (-1 unchecked)
        // This is the channel volume expected at the end, and it also decides the one the song
        // starts with. N20 expects 42 because it starts at 32 and rises by 2 on five ticks, while
        // the fine N2F rises once, to 34.
        int channel_volume;  // with it
        // Starts at 128 in each case. W03 takes 3 away on five ticks, which gives 113.
        int global_volume;
        int pan;  // library pan (-1 unchecked)
    };
    const int C5 = 60;
    // I21 sounds for 2 + 1 ticks and is silent for 1 + 1, so after three, four and six ticks the
    // voice is on, off and on again. The tremolo would lift 40 beyond the maximum, and 64 is where
    // it is held.
    const Case cases[] = {
        {"I21 sounds three ticks", {C5, 1, -1, Fx('I'), 0x21}, {}, 3, 40, 64, 128, -1},
        {"I21 then is silent two", {C5, 1, -1, Fx('I'), 0x21}, {}, 4, 0, 64, 128, -1},
        {"I21 and sounds again", {C5, 1, -1, Fx('I'), 0x21}, {}, 6, 40, 64, 128, -1},
        {"RF8 tremolo kept within 64", {C5, 1, -1, Fx('R'), 0xF8}, {}, 2, 64, 64, 128, -1},
        {"leaving tremolo keeps its offset", {C5, 1, -1, Fx('R'), 0xF8}, {-1, 0, -1, 0, 0}, 6 + 1, 64, 64, 128, -1},
        {"N20 slides the channel volume", {C5, 1, -1, Fx('N'), 0x20}, {}, 6, 40, 42, 128, -1},
        {"N2F fine", {C5, 1, -1, Fx('N'), 0x2F}, {}, 6, 40, 34, 128, -1},
        {"W03 slides the global volume", {C5, 1, -1, Fx('W'), 0x03}, {}, 6, 40, 32, 113, -1},
        {"V past 128 is 128", {C5, 1, -1, Fx('V'), 0xFF}, {}, 1, 40, 32, 128, -1},
        {"K03 slides like D", {C5, 1, -1, Fx('K'), 0x03}, {}, 6, 25, 32, 128, -1},
        {"L03 slides like D", {C5, 1, -1, 0, 0}, {C5 + 2, 0, -1, Fx('L'), 0x03}, 12, 25, 32, 128, -1},
        {"Y48 panbrello", {C5, 1, -1, Fx('Y'), 0x48}, {}, 2, 40, 32, 128, 132},
        {"S91 surround plays centred", {C5, 1, -1, Fx('S'), 0x91}, {}, 1, 40, 32, 128, 128},
        {"X40 pan 16", {C5, 1, -1, Fx('X'), 0x40}, {}, 1, 40, 32, 128, 64},
    };
    for (const Case& c : cases) {
        ItWriter w = OneSample();
        // A case that expects 64 at the end starts at 64, and the others start at 32. Starting
        // half way leaves the channel slides room to move in either direction.
        w.volume[0] = static_cast<unsigned char>(c.channel_volume == 64 ? 64 : 32);
        w.cell(0, 0, 0) = c.row0;
        if (c.row1.note >= 0 || c.row1.effect) w.cell(0, 1, 0) = c.row1;
        MUSIC_MODULE* m = Play(w);
        ASSERT_NE(nullptr, m) << c.name;
        Tick(m, c.ticks);
        EXPECT_EQ(SampleModeVolume(c.volume, 64, c.channel_volume, c.global_volume), musictest::ChannelVolume(m, 0))
            << c.name;
        if (c.pan >= 0) {
            EXPECT_EQ(c.pan, musictest::ChannelPan(m, 0)) << c.name;
        }
    }
}

// Records calls and their order in one number, three decimal digits a call. The added 1 makes
// parameter 0 visible: instrument 0 gives 1, and Z42 after it gives 1 * 1000 + 66 + 1 = 1067.
void CountCallback(MUSIC_MODULE* m, unsigned char parameter) { m->user_data = m->user_data * 1000 + parameter + 1; }

TEST_F(MusicIt, ZxxAndInstrumentCallbacks) {
    // The fixture has already opened the library with its own flags, so it has to be closed before
    // it can start again with the one this test needs.
    SND_Close();
    ASSERT_TRUE(SND_Init(44100, 32, SND_INIT_SPECTRUM_CURRENT));  // callbacks run at once
    ItWriter w = OneSample();
    w.cell(0, 0, 0) = {60, 1, -1, Fx('Z'), 0x42};
    w.cell(0, 1, 0) = {60, 1, -1, 0, 0};
    // Loads without Play, because the callbacks must be set before the song starts: the first tick
    // already fires both. Storing the song in the fixture's member leaves the freeing to the
    // fixture.
    song = musictest::LoadImage(w.Build());
    ASSERT_NE(nullptr, song);
    ASSERT_TRUE(MUSIC_SetZxxCallback(song, CountCallback));
    ASSERT_TRUE(MUSIC_SetInstCallback(song, CountCallback, 0));
    ASSERT_TRUE(MUSIC_PlaySong(song));
    Tick(song);
    EXPECT_EQ(1 * 1000 + 0x43, song->user_data);  // instrument 0, then Z42
    Tick(song, 6);
    // The second row has a note but no Zxx, so just one more call is added, turning 1067 into
    // 1067001.
    EXPECT_EQ((1 * 1000 + 0x43) * 1000 + 1, song->user_data);
}

TEST_F(MusicIt, SampleOffsetStopsAtTheLoopEnd) {
    ItWriter w = OneSample();
    w.cell(0, 0, 0) = {60, 1, -1, Fx('O'), 0x02};  // 512
    w.cell(0, 0, 1) = {60, 1, -1, Fx('O'), 0x20};  // 8192: past the end, the last frame
    w.cell(0, 0, 2) = {60, 1, -1, Fx('S'), 0xA1};  // high offset 65536 ...
    w.cell(0, 1, 2) = {60, 1, -1, Fx('O'), 0x01};  // ... + 256: the last frame
    // O00 repeats the channel's last offset. The new note in this row would start at 0 if the
    // memory were lost.
    w.cell(0, 1, 0) = {60, 1, -1, Fx('O'), 0x00};  // memory: 512 again
    MUSIC_MODULE* m = Play(w);
    ASSERT_NE(nullptr, m);
    Tick(m);
    EXPECT_EQ(512u, SND_GetCurrentPosition(MUSIC_GetRealChannel(m, 0)));
    EXPECT_EQ(1999u, SND_GetCurrentPosition(MUSIC_GetRealChannel(m, 1)));
    // Six more ticks end on the first tick of row 1, where the repeated offset and the combined
    // high offset take effect.
    Tick(m, 6);
    EXPECT_EQ(512u, SND_GetCurrentPosition(MUSIC_GetRealChannel(m, 0)));
    EXPECT_EQ(1999u, SND_GetCurrentPosition(MUSIC_GetRealChannel(m, 2)));
}

TEST_F(MusicIt, TempoSlidesRunOnEveryTickIncludingTheFirst) {
    const struct {
        // From tempo 125, T15 adds 5 a tick: 130 after one and 155 after six, so the first tick
        // counts. T03 takes 3 away each time, T10 slides by nothing, and T80 sets 128 outright.
        // T1F would reach 305 after twelve ticks and is held at 255.
        int parameter, ticks, tempo;
    } cases[] = {{0x15, 1, 130}, {0x15, 6, 155}, {0x03, 1, 122}, {0x03, 6, 107},
                 {0x10, 6, 125}, {0x80, 1, 128}, {0x1F, 12, 255}};
    for (const auto& c : cases) {
        ItWriter w = OneSample();
        w.cell(0, 0, 0) = {-1, 0, -1, Fx('T'), c.parameter};
        // The second row repeats the effect so that the twelve-tick case keeps sliding through it.
        w.cell(0, 1, 0) = {-1, 0, -1, Fx('T'), c.parameter};
        MUSIC_MODULE* m = Play(w);
        Tick(m, c.ticks);
        EXPECT_EQ(c.tempo, MUSIC_GetBPM(m)) << std::hex << c.parameter << std::dec << " after " << c.ticks;
    }
}

// ---- instruments: new-note actions, duplicate checks, envelopes ---------------------------------------------

class MusicItInstruments : public MusicIt {
protected:
    // The sample loops, so a voice ends only through a new-note action, a duplicate check, an
    // envelope or the fade. A fadeout of 256 empties the fade level of 1024 in four ticks, less
    // than a row of six, so a fading voice is gone before the next row begins.
    static ItWriter Instrument(int nna, int dct = 0, int dca = 0) {
        ItWriter w = OneSample(kStereo | kLinear | kInstruments);
        w.samples[0] = ItWriter::Ramp(2000, 64);
        w.samples[0].loop = true;
        w.samples[0].loop_end = 2000;
        w.instruments.emplace_back();
        w.instruments[0].nna = nna;
        w.instruments[0].dct = dct;
        w.instruments[0].dca = dca;
        w.instruments[0].fadeout = 256;
        return w;
    }
};

TEST_F(MusicItInstruments, NewNoteActionsAndDuplicateChecks) {
    const struct {
        const char* name;
        // The new-note action is 0 cut, 1 continue, 2 note off, 3 fade. The duplicate check
        // compares 1 the note, 2 the sample, 3 the instrument, and its action is 0 cut, 1 note
        // off, 2 fade.
        int nna, dct, dca;
        int notes[3];
        // Counted on the last tick of the third row, six ticks after the second note was replaced,
        // which is longer than a fade lasts. With notes 60, 62, 60 and a note check, the third
        // note removes the first, leaving 62 and the new 60.
        int playing_after_3_rows;  // library channels still sounding
    } cases[] = {
        {"cut", 0, 0, 0, {60, 62, 64}, 1},
        {"continue keeps every note", 1, 0, 0, {60, 62, 64}, 3},
        {"note off without envelope fades the old ones out", 2, 0, 0, {60, 62, 64}, 1},
        {"fade", 3, 0, 0, {60, 62, 64}, 1},
        {"continue with a note check cuts the same note", 1, 1, 0, {60, 60, 60}, 1},
        {"continue with a note check keeps other notes", 1, 1, 0, {60, 62, 60}, 2},
        {"continue with an instrument check cuts", 1, 3, 0, {60, 62, 64}, 1},
        {"continue with a sample check fades the same sample", 1, 2, 2, {60, 62, 64}, 1},
        {"continue with a check that keys off: no envelope, so it fades", 1, 1, 1, {60, 60, 60}, 1},
    };
    for (const auto& c : cases) {
        ItWriter w = Instrument(c.nna, c.dct, c.dca);
        for (int r = 0; r < 3; r++) w.cell(0, r, 0) = {c.notes[r], 1, -1, 0, 0};
        MUSIC_MODULE* m = Play(w);
        ASSERT_NE(nullptr, m);
        Tick(m, 3 * 6);
        EXPECT_EQ(c.playing_after_3_rows, SND_GetChannelsPlaying()) << c.name;
        // Every voice is given back when the song stops.
        MUSIC_StopSong(m);
        EXPECT_EQ(0, SND_GetChannelsPlaying()) << c.name;
    }
}

TEST_F(MusicItInstruments, BackgroundVoicesFollowS7x) {
    ItWriter w = Instrument(1);
    w.cell(0, 0, 0) = {60, 1, -1, 0, 0};
    w.cell(0, 1, 0) = {62, 1, -1, 0, 0};
    w.cell(0, 2, 0) = {64, 1, -1, Fx('S'), 0x70};  // cut the background voices
    w.cell(0, 3, 0) = {65, 1, -1, Fx('S'), 0x73};  // this note's action: cut
    w.cell(0, 4, 0) = {67, 1, -1, 0, 0};
    MUSIC_MODULE* m = Play(w);
    ASSERT_NE(nullptr, m);
    Tick(m, 2 * 6);
    EXPECT_EQ(2, SND_GetChannelsPlaying());
    Tick(m, 6);
    // Only 64 is left: S70 removes 60 and also 62, which this same row pushed into the background.
    EXPECT_EQ(1, SND_GetChannelsPlaying());
    Tick(m, 6);
    EXPECT_EQ(2, SND_GetChannelsPlaying());  // 64 went to the background
    Tick(m, 6);
    EXPECT_EQ(2, SND_GetChannelsPlaying());  // 65 was cut by 67
}

TEST_F(MusicItInstruments, VolumeEnvelopeSustainLoopAndEnd) {
    // Volume envelope 64 at 0, 32 at 4 (sustain point), 48 at 8, 16 at 12
    // (loop 2 to 3 after release)... then its last node.
    ItWriter w = Instrument(0);
    auto& env = w.instruments[0].env[0];
    env.flags = 1 | 4;  // on, sustain loop
    // Start and end on the same node make a sustain loop of no length, so the envelope stands
    // still at 32 until the key is released.
    env.sus_start = env.sus_end = 1;
    env.points = {{64, 0}, {32, 4}, {48, 8}, {0, 12}};
    // Without a fadeout the envelope alone sets the volume, so the values after the key off can be
    // compared exactly.
    w.instruments[0].fadeout = 0;
    w.cell(0, 0, 0) = {60, 1, -1, 0, 0};
    w.cell(0, 2, 0) = {255, 0, -1, 0, 0};  // key off on tick 12
    MUSIC_MODULE* m = Play(w);
    ASSERT_NE(nullptr, m);
    auto volume_of = [](int env_volume) {
        // The factors are envelope, note volume, fade level, sample, channel, global and master
        // volume. At their maxima they multiply to 2^49, so full volume is 255 and an envelope
        // value of 32 gives 127.
        return static_cast<int>(static_cast<long long>(env_volume) * 64 * 1024 * 64 * 64 * 128 * 256 * 255 >> 49);
    };
    Tick(m);
    EXPECT_EQ(volume_of(64), musictest::ChannelVolume(m, 0));
    Tick(m, 2);  // tick 2: halfway to 32
    EXPECT_EQ(volume_of(48), musictest::ChannelVolume(m, 0));
    Tick(m, 7);  // held on the sustain point
    EXPECT_EQ(volume_of(32), musictest::ChannelVolume(m, 0));
    Tick(m, 2 + 1 + 2);  // released on tick 12, two ticks on toward 48
    EXPECT_EQ(volume_of(40), musictest::ChannelVolume(m, 0));
    // The release on tick 12 starts from envelope position 4, so tick 20 is position 12, the last
    // node.
    Tick(m, 2 + 4);  // the last node is 0: the voice ends at once
    EXPECT_EQ(-1, musictest::ChannelVolume(m, 0));
    EXPECT_EQ(0, SND_GetChannelsPlaying());
}

TEST_F(MusicItInstruments, EnvelopeLoopAndFadeOut) {
    ItWriter w = Instrument(0);
    auto& env = w.instruments[0].env[0];
    env.flags = 1 | 2;  // on, loop
    // The loop runs from node 1 at tick 2 to node 2 at tick 4. Reaching tick 4 jumps back at once,
    // so the 40 there is not heard and the volume alternates between 60 and 50.
    env.loop_start = 1;
    env.loop_end = 2;
    env.points = {{64, 0}, {60, 2}, {40, 4}};
    w.instruments[0].fadeout = 256;  // four ticks from 1024
    w.cell(0, 0, 0) = {60, 1, -1, 0, 0};
    w.cell(0, 2, 0) = {255, 0, -1, 0, 0};
    MUSIC_MODULE* m = Play(w);
    ASSERT_NE(nullptr, m);
    auto volume_of = [](long long env_volume, long long fade) {
        return static_cast<int>(env_volume * 64 * fade * 64 * 64 * 128 * 256 * 255 >> 49);
    };
    Tick(m, 3);  // ticks 0, 1, 2: 64, 62, 60
    EXPECT_EQ(volume_of(60, 1024), musictest::ChannelVolume(m, 0));
    Tick(m, 2);  // tick 4 is the loop end: back to 60
    EXPECT_EQ(volume_of(60, 1024), musictest::ChannelVolume(m, 0));
    // One tick past the loop start lies half way from 60 to 40.
    Tick(m);
    EXPECT_EQ(volume_of(50, 1024), musictest::ChannelVolume(m, 0));
    // A key off on a looping envelope fades: 1024 - 256 per tick.
    Tick(m, 7);  // row 2, tick 0
    EXPECT_EQ(768, 1024 - 256);
    const int v = musictest::ChannelVolume(m, 0);
    EXPECT_LT(v, volume_of(64, 1024));
    // The fade began on tick 12 and uses up 1024 in steps of 256, so it has run out by tick 16
    // although the envelope itself would loop on.
    Tick(m, 4);
    EXPECT_EQ(0, SND_GetChannelsPlaying());
}

TEST_F(MusicItInstruments, PansPitchEnvelopesAndPeak) {
    struct Case {
        const char* name;
        int note;
        // A plain function pointer is enough because the lambdas capture nothing. Each one changes
        // a fresh writer just before its single note is written.
        void (*setup)(ItWriter&);
        int ticks;
        int pan;     // library pan (-1 unchecked)
        int period;  // linear period heard (-1 unchecked)
        int volume;  // library volume (-1 unchecked)
    };
    // Pans again count four library steps to a unit around the middle of 32. Note 68 with a
    // separation of 8 lands 8 units to the right: 40 * 4 = 160.
    const Case cases[] = {
        {"full volume peaks at 255", 60, [](ItWriter&) {}, 1, 128, 3840, 255},
        {"instrument global volume and sample global volume", 60,
         [](ItWriter& w) {
             // Instrument volume goes up to 128 and sample volume up to 64, so each of these is
             // one half and the exact result is 63.75. The expected value rounds down twice and
             // subtracts 1, giving 62, and the comparison accepts 61 to 63.
             w.instruments[0].global_volume = 64;
             w.samples[0].global_volume = 32;
         },
         1, -1, -1, 255 * 64 / 128 * 32 / 64 - 1},
        {"instrument default pan", 60, [](ItWriter& w) { w.instruments[0].default_pan = 16; }, 1, 64, -1, -1},
        {"sample default pan wins", 60,
         [](ItWriter& w) {
             w.instruments[0].default_pan = 16;
             // Bit 7 switches a sample's default pan on; 48 then gives 192. The instrument's pan
             // works the other way round and is in use while that bit is clear.
             w.samples[0].default_pan = 128 | 48;
         },
         1, 192, -1, -1},
        {"pitch-pan separation", 68, [](ItWriter& w) { w.instruments[0].pps = 8; }, 1, 160, -1, -1},
        {"pan envelope adds", 60,
         [](ItWriter& w) {
             w.instruments[0].env[1].flags = 1;
             // Two equal nodes keep the envelope level, so the expected value does not depend on
             // the exact tick. 16 on top of the middle 32 makes 48, or 192 for the library.
             w.instruments[0].env[1].points = {{16, 0}, {16, 10}};
         },
         2, 192, -1, -1},
        {"pitch envelope: 32 a unit", 60,
         [](ItWriter& w) {
             w.instruments[0].env[2].flags = 1;
             // Four units of 32 make 128, which is two semitones up, as the period falls.
             w.instruments[0].env[2].points = {{4, 0}, {4, 10}};
         },
         2, -1, 3840 - 128, -1},
        {"a filter envelope is no pitch envelope", 60,
         [](ItWriter& w) {
             // Bit 128 turns the third envelope into a filter envelope. The nodes are those of the
             // case before, so a period that moved would show that the bit was ignored.
             w.instruments[0].env[2].flags = 1 | 128;
             w.instruments[0].env[2].points = {{4, 0}, {4, 10}};
         },
         2, -1, 3840, -1},
        {"keyboard table: note and sample", 60,
         [](ItWriter& w) {
             // Pressing 60 plays note 72, one octave up, and the second sample's rate of 16726
             // adds another, so the period expected is 3840 - 2 * 768 = 2304, or 33452 Hz.
             w.instruments[0].note_map[60] = 72;
             w.samples.push_back(ItWriter::Ramp(100, 64));
             w.samples[1].c5 = 16726;
             // The sample map counts from 1, with 2 meaning samples[1].
             w.instruments[0].sample_map[60] = 2;
         },
         1, -1, 3840 - 768 - 768, -1},
    };
    for (const Case& c : cases) {
        ItWriter w = Instrument(0);
        c.setup(w);
        w.cell(0, 0, 0) = {c.note, 1, -1, 0, 0};
        MUSIC_MODULE* m = Play(w);
        ASSERT_NE(nullptr, m) << c.name;
        Tick(m, c.ticks);
        if (c.pan >= 0) {
            EXPECT_EQ(c.pan, musictest::ChannelPan(m, 0)) << c.name;
        }
        if (c.period >= 0) {
            EXPECT_EQ(LinearHz(c.period), musictest::ChannelHz(m, 0)) << c.name;
        }
        if (c.volume >= 0) {
            // The tolerance of 1 absorbs the difference between the rounded values in the table
            // and the player's single final shift.
            EXPECT_NEAR(c.volume, musictest::ChannelVolume(m, 0), 1) << c.name;
        }
    }
}

TEST_F(MusicItInstruments, EnvelopeEndsCarryOnAndFade) {
    auto volume_of = [](long long env_volume, long long fade) {
        return static_cast<int>(env_volume * 64 * fade * 64 * 64 * 128 * 256 * 255 >> 49);
    };
    // A last node above 0 holds and fades (256 a tick from 1024).
    ItWriter w = Instrument(0);
    w.instruments[0].env[0].flags = 1;
    w.instruments[0].env[0].points = {{64, 0}, {32, 2}};
    MUSIC_MODULE* m = nullptr;
    w.cell(0, 0, 0) = {60, 1, -1, 0, 0};
    m = Play(w);
    ASSERT_NE(nullptr, m);
    // The third tick reaches the last node at position 2, and the fade has already taken its first
    // step there, to 768.
    Tick(m, 3);
    EXPECT_EQ(volume_of(32, 1024 - 256), musictest::ChannelVolume(m, 0));
    // Ticks 3, 4 and 5 bring the fade to 512, 256 and 0, and at 0 the voice is given up.
    Tick(m, 3);
    EXPECT_EQ(-1, musictest::ChannelVolume(m, 0));

    // Carry: a new note on the same voice goes on along the envelope.
    for (int carry = 0; carry < 2; carry++) {
        ItWriter v = Instrument(0);
        v.instruments[0].fadeout = 0;
        // Bit 8 is the carry flag, and it is the only difference between the two runs.
        v.instruments[0].env[0].flags = 1 | (carry ? 8 : 0);
        v.instruments[0].env[0].points = {{64, 0}, {0, 32}};
        v.cell(0, 0, 0) = {60, 1, -1, 0, 0};
        v.cell(0, 1, 0) = {62, 1, -1, 0, 0};
        m = Play(v);
        ASSERT_NE(nullptr, m);
        Tick(m, 7);
        // The envelope falls by 2 a tick, so on tick 6, the first of the second note, it stands at
        // 64 - 12 = 52 when carried and at 64 when it starts again.
        EXPECT_EQ(volume_of(carry ? 64 - 2 * 6 : 64, 1024), musictest::ChannelVolume(m, 0)) << carry;
    }
}

TEST_F(MusicItInstruments, AutoVibratoSweepsIn) {
    ItWriter w = Instrument(0);
    w.samples[0].vib_speed = 64;  // a quarter turn a tick
    w.samples[0].vib_depth = 64;
    w.samples[0].vib_rate = 255;  // full depth after 129 ticks
    w.samples[0].vib_wave = 2;    // square
    w.cell(0, 0, 0) = {60, 1, -1, 0, 0};
    MUSIC_MODULE* m = Play(w);
    ASSERT_NE(nullptr, m);
    Tick(m, 2);
    EXPECT_EQ(LinearHz(3840), musictest::ChannelHz(m, 0));  // no depth yet
    Tick(m, 200);
    // Positions 0, 64, 128, 192: the square is up, up, down, down.
    std::vector<int> seen;
    // Four ticks of a quarter turn make one full cycle. The values are counted and not compared in
    // order, so it does not matter at which point of the cycle the collecting starts.
    for (int i = 0; i < 4; i++) {
        Tick(m);
        seen.push_back(musictest::ChannelHz(m, 0));
    }
    // Full depth moves the period by 32, half a semitone, to either side.
    EXPECT_EQ(2, std::count(seen.begin(), seen.end(), LinearHz(3840 - 32)));
    EXPECT_EQ(2, std::count(seen.begin(), seen.end(), LinearHz(3840 + 32)));
}

TEST_F(MusicItInstruments, NewNotesTakeTheirChannelsOldestVoiceWhenTheLibraryIsFull) {
    ItWriter w = Instrument(1);
    w.speed = 1;
    // With the continue action and a looping sample none of these voices ends by itself, so 40
    // notes compete for 32 library channels.
    for (int r = 0; r < 40; r++) w.cell(0, r, 0) = {30 + r, 1, -1, 0, 0};
    MUSIC_MODULE* m = Play(w);
    ASSERT_NE(nullptr, m);
    Tick(m, 40);
    EXPECT_EQ(32, SND_GetChannelsPlaying());
    // The last note, 30 + 39 = 69, must be the one heard on the channel. A player that refused new
    // notes when the library is full would still show an older pitch.
    EXPECT_EQ(static_cast<int>(8363.0 * std::exp2((69 - 60) / 12.0)), musictest::ChannelHz(m, 0));
}

// ---- song flow ----------------------------------------------------------------------------------------------------

TEST_F(MusicIt, OrdersJumpsLoopsAndTheEnd) {
    ItWriter w = OneSample();
    w.speed = 1;
    // Positions in this list, not pattern numbers, are what m->order reports: pattern 1 is at
    // position 2 and pattern 2 at position 3.
    w.orders = {0, 254, 1, 2, 255, 0};
    w.patterns.resize(3);
    for (auto& p : w.patterns) p.rows = 4;
    w.cell(0, 1, 0) = {-1, 0, -1, Fx('S'), 0xB0};  // loop start
    w.cell(0, 2, 0) = {-1, 0, -1, Fx('S'), 0xB1};  // once back
    w.cell(1, 1, 0) = {-1, 0, -1, Fx('C'), 2};     // break to row 2 of the next order
    w.cell(2, 2, 0) = {-1, 0, -1, Fx('B'), 9};     // past the orders: the end
    MUSIC_MODULE* m = Play(w);
    ASSERT_NE(nullptr, m);
    // A song loops by default, and then the jump past the orders would start it again instead of
    // ending it.
    MUSIC_SetLooping(m, 0);
    std::vector<std::pair<int, int>> seen;
    // The limit of 100 ticks lets the test fail instead of hanging if the song does not end.
    for (int i = 0; i < 100 && m->playing; i++) {
        Tick(m);
        // The tick that ends the song must not add a position, so playing is checked again after
        // it.
        if (m->playing) seen.emplace_back(m->order, m->row);
    }
    // Rows 1 and 2 appear twice because of the pattern loop. The break on row 1 of pattern 1 then
    // leads to row 2 of the next one, whose jump to order 9 finds no such order.
    const std::vector<std::pair<int, int>> want = {{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2},
                                                   {0, 3}, {2, 0}, {2, 1}, {3, 2}};
    EXPECT_EQ(want, seen);
    EXPECT_FALSE(MUSIC_IsPlaying(m));
    EXPECT_TRUE(MUSIC_IsFinished(m));
}

TEST_F(MusicIt, OrderListsThatCannotPlayNeverSpin) {
    // Only skip markers: the start fails; a looping song of skips and a
    // pattern whose end wraps back onto the skips stops.
    ItWriter w = OneSample();
    w.orders = {254, 254, 254};
    MUSIC_MODULE* m = musictest::LoadImage(w.Build());
    ASSERT_NE(nullptr, m);
    // The song is loaded without Play because starting it is expected to fail.
    EXPECT_FALSE(MUSIC_PlaySong(m));
    MUSIC_FreeSong(m);

    ItWriter v = OneSample();
    v.speed = 1;
    v.orders = {0, 254, 254};
    v.patterns[0].rows = 2;
    m = Play(v);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(1, m->looping);
    // 40 ticks at speed 1 run through the two rows twenty times, passing both skip markers after
    // each round.
    Tick(m, 40);
    EXPECT_TRUE(MUSIC_IsPlaying(m));  // loops on order 0
    EXPECT_EQ(0, m->order);
}

TEST_F(MusicIt, PatternDelaysLengthenTheRow) {
    ItWriter w = OneSample();
    w.speed = 3;
    w.cell(0, 0, 0) = {-1, 0, -1, Fx('S'), 0xE2};  // two more rows of ticks
    w.cell(0, 0, 1) = {-1, 0, -1, Fx('S'), 0x64};  // four more ticks
    MUSIC_MODULE* m = Play(w);
    ASSERT_NE(nullptr, m);
    // The row takes 3 ticks, 6 more for its two repeats and 4 for the tick delay, 13 in all. The
    // four extra ticks count once; added to each of the three passes they would make 21.
    Tick(m, 3 + 6 + 4);
    EXPECT_EQ(0, m->row);  // the position the ticks reached
    Tick(m);
    EXPECT_EQ(1, m->row);
}

TEST_F(MusicIt, SongsAndBackgroundVoicesAreFreedWhilePlaying) {
    ItWriter w = OneSample(kStereo | kInstruments);
    w.instruments.emplace_back();
    w.instruments[0].nna = 1;
    w.samples[0].loop = true;
    w.samples[0].loop_end = 2000;
    // The notes go round four channels, and every note after the first on a channel pushes its
    // looping predecessor into the background.
    for (int r = 0; r < 64; r++) w.cell(0, r, r % 4) = {40 + r, 1, -1, 0, 0};
    MUSIC_MODULE* m = Play(w);
    ASSERT_NE(nullptr, m);
    // Here the library's own update drives the song, not the test's tick helper.
    for (int i = 0; i < 60; i++) SND_Update();
    EXPECT_GT(SND_GetChannelsPlaying(), 8);
    EXPECT_TRUE(MUSIC_FreeSong(m));
    // The song is already freed, so the fixture must not find it when it cleans up.
    song = nullptr;
    EXPECT_EQ(0, SND_GetChannelsPlaying());
}

// The mixer thread ticks an IT song with background voices while this thread
// jumps, stops, restarts and frees it (run under ThreadSanitizer by `make tsan`).
TEST(MusicItThreads, FreeingWhileTheMixerPlaysIsSafe) {
    // This test has no fixture, so it opens the library itself and closes it at the end.
    ASSERT_TRUE(SND_SetOutput(SND_OUTPUT_NOSOUND));
    ASSERT_TRUE(SND_Init(44100, 32, 0)) << SND_GetError();
    ItWriter w;
    w.flags = kStereo | kInstruments | kLinear;
    w.samples.push_back(ItWriter::Ramp(3000, 64));
    w.samples[0].loop = true;
    w.samples[0].loop_end = 3000;
    w.instruments.emplace_back();
    w.instruments[0].nna = 1;
    w.instruments[0].fadeout = 32;
    w.instruments[0].env[0].flags = 1 | 2;
    w.instruments[0].env[0].loop_end = 1;
    w.instruments[0].env[0].points = {{64, 0}, {20, 8}};
    w.speed = 1;
    w.orders = {0, 1, 0};
    w.patterns.resize(2);
    // Even rows go to pattern 0 and odd ones to pattern 1, spread over six channels. S70 falls on
    // rows that are multiples of 8, so background voices are cut while others are still being
    // added; the remaining rows carry the parameter without an effect.
    for (int r = 0; r < 64; r++) w.cell(r & 1, r, r % 6) = {36 + r, 1, -1, r % 8 == 0 ? Fx('S') : 0, 0x70};
    const sndtest::Bytes bytes = w.Build();
    // Twelve rounds cover each pairing of the steps chosen by i % 3 and i % 4. The restart comes
    // after undisturbed playing in round 2, after a jump in round 6 and after a stop in round 10.
    for (int i = 0; i < 12; i++) {
        MUSIC_MODULE* m = musictest::LoadImage(bytes);
        ASSERT_NE(nullptr, m);
        ASSERT_TRUE(MUSIC_PlaySong(m));
        // At ten times the speed, a few milliseconds of sleep are enough for many ticks on the
        // mixer thread.
        MUSIC_SetMasterSpeed(m, 10.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + i % 4));
        if (i % 3 == 0) MUSIC_SetOrder(m, 1);
        if (i % 3 == 1) MUSIC_StopSong(m);
        // A pause of 0, 1 or 2 milliseconds varies how far the mixer gets between the jump or stop
        // and the freeing.
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 3));
        if (i % 4 == 2) {
            ASSERT_TRUE(MUSIC_PlaySong(m));
        }
        ASSERT_TRUE(MUSIC_FreeSong(m));
    }
    // No library channel may be left over from the twelve freed songs, including those freed in
    // the middle of playing.
    EXPECT_EQ(0, SND_GetChannelsPlaying());
    SND_Close();
}

}  // namespace
