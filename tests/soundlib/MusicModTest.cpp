// The MOD loader and player, driven tick by tick.
#include "MusicModTest.h"
#include "core/snd_sample.h"

namespace {

using musictest::ModCell;
using musictest::ModWriter;
using musictest::Tick;

// Builds small MOD images in memory with ModWriter, loads them through the library and calls the
// song's tick routine by hand, so each expectation refers to an exact tick. At six ticks a row,
// ticks 1 to 6 belong to row 0 and the seventh is tick 0 of row 1; most tick counts below come
// from that sum. Songs started with Play belong to the fixture, while those loaded with LoadImage
// are freed by the test itself.
class MusicMod : public musictest::SongTest {
protected:
    // A song with one 1000-byte sample (volume 40) on every channel.
    static ModWriter OneSample() {
        ModWriter w;
        w.samples[0].length = 1000;
        // Below the writer's default of 64, so that volume slides have room to show in both
        // directions.
        w.samples[0].volume = 40;
        return w;
    }
    // The returned song is freed by the next Play or by TearDown, so a test must not free it
    // unless it also clears `song`.
    MUSIC_MODULE* Play(const ModWriter& w) { return PlayImage(w.Build()); }
};

TEST_F(MusicMod, SignaturesGiveTheChannelCount) {
    const struct {
        const char* signature;
        int channels;  // 0: refused with error 10
    } cases[] = {{"M.K.", 4},  {"M!K!", 4}, {"FLT4", 4}, {"6CHN", 6}, {"8CHN", 8}, {"10CH", 10},
                 {"32CH", 32}, {"3CHN", 3}, {"33CH", 0}, {"00CH", 0}, {"ABCD", 0}};
    for (const auto& c : cases) {
        ModWriter w;
        w.signature = c.signature;
        // Build writes 64 x channels cells for a pattern, so the count has to match the signature.
        // Refused signatures get an ordinary 4-channel body, which leaves the signature as the
        // reason for the refusal.
        w.channels = c.channels ? c.channels : 4;
        MUSIC_MODULE* m = musictest::LoadImage(w.Build());
        if (c.channels) {
            ASSERT_NE(nullptr, m) << c.signature;
            EXPECT_EQ(1, MUSIC_GetType(m));
            EXPECT_EQ(c.channels, MUSIC_GetNumChannels(m)) << c.signature;
            MUSIC_FreeSong(m);
        } else {
            EXPECT_EQ(nullptr, m) << c.signature;
            EXPECT_EQ(SND_ERR_FILE_FORMAT, SND_GetError()) << c.signature;
        }
    }
}

TEST_F(MusicMod, HeaderFieldsLoad) {
    ModWriter w = OneSample();
    w.samples[0].finetune = 8;  // 7895 Hz
    w.samples[1].length = 100;
    w.samples[1].loop_start = 10;
    // Build stores lengths in 16-bit words, so 2 bytes are written as 1.
    w.samples[1].loop_length = 2;  // one word: no loop
    w.samples[2].length = 100;
    w.samples[2].loop_start = 60;
    // 60 + 80 = 140 is past the 100 bytes of the sample, which leaves 100 - 60 = 40.
    w.samples[2].loop_length = 80;  // runs past the end: cut to 40
    w.orders.assign(127, 0);
    // The pattern count follows from the highest entry in the order table: 63 gives 64 patterns,
    // although the other 126 orders all play pattern 0. Build fills the patterns that have no
    // cells with empty ones.
    w.orders[5] = 63;
    MUSIC_MODULE* m = musictest::LoadImage(w.Build());
    ASSERT_NE(nullptr, m) << SND_GetError();
    EXPECT_STREQ("zibro test song", MUSIC_GetName(m));
    EXPECT_EQ(127, MUSIC_GetNumOrders(m));
    EXPECT_EQ(64, MUSIC_GetNumPatterns(m));
    EXPECT_EQ(31, MUSIC_GetNumSamples(m));
    EXPECT_EQ(7895, MUSIC_GetSample(m, 0)->music_base_rate);
    EXPECT_EQ(40, MUSIC_GetSample(m, 0)->default_volume);
    EXPECT_TRUE(MUSIC_GetSample(m, 1)->mode & SND_LOOP_OFF);
    EXPECT_TRUE(MUSIC_GetSample(m, 2)->mode & SND_LOOP_NORMAL);
    EXPECT_EQ(60u, MUSIC_GetSample(m, 2)->loop_start);
    EXPECT_EQ(40u, MUSIC_GetSample(m, 2)->loop_length);
    EXPECT_EQ(nullptr, MUSIC_GetSample(m, 3));  // empty slot
    // Pans run left, right, right, left.
    EXPECT_EQ(0, m->default_pan[0]);
    EXPECT_EQ(255, m->default_pan[1]);
    EXPECT_EQ(255, m->default_pan[2]);
    EXPECT_EQ(0, m->default_pan[3]);
    MUSIC_FreeSong(m);
}

TEST_F(MusicMod, TruncatedAndHostileFilesLoadSafely) {
    ModWriter w = OneSample();
    w.cell(0, 0, 0) = {428, 1, 0, 0};
    const sndtest::Bytes whole = w.Build();
    // Every cut of the file either loads (missing data silent) or is refused.
    for (size_t cut = 0; cut < whole.size(); cut += 97) {
        sndtest::Bytes part(whole.begin(), whole.begin() + static_cast<long>(cut));
        MUSIC_MODULE* m = musictest::LoadImage(part);
        if (cut < 1084) {
            EXPECT_EQ(nullptr, m);
        } else {
            ASSERT_NE(nullptr, m) << cut;
            MUSIC_PlaySong(m);
            // Twenty ticks reach row 3, so the note from row 0 and the rows after it are played
            // from the shortened data.
            Tick(m, 20);
            MUSIC_FreeSong(m);
        }
    }
    // An order count past the table, sample numbers past the 31 samples and
    // an offset far past every sample.
    sndtest::Bytes hostile = whole;
    // Byte 950 holds the order count; the table at 952 has 128 entries, and the loader is expected
    // to cut 255 to that.
    hostile[950] = 255;
    for (size_t i = 1084; i + 3 < hostile.size() && i < 1084 + 1024; i += 4) {
        // With these three bytes a cell reads as sample 255 (high nibble here, low nibble in the
        // third byte), effect 9 and parameter 255, an offset of 255 x 256 = 65280. The second byte
        // is left alone, so an empty cell gets period 0xF00 = 3840.
        hostile[i] = 0xFF;
        hostile[i + 2] = 0xF9;
        hostile[i + 3] = 0xFF;
    }
    MUSIC_MODULE* m = musictest::LoadImage(hostile);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(128, MUSIC_GetNumOrders(m));
    MUSIC_PlaySong(m);
    Tick(m, 200);
    MUSIC_FreeSong(m);
}

TEST_F(MusicMod, NotesStartAtTheirPeriod) {
    ModWriter w = OneSample();
    // The player keeps periods at four times the file's value: 428 x 4 = 1712. The integer
    // division in the checks below gives 8362 for it and 16725 for 856.
    w.cell(0, 0, 0) = {428, 1, 0, 0};   // C-2: period 1712, 8363 Hz
    w.cell(0, 0, 1) = {214, 1, 0, 0};   // an octave up
    w.cell(0, 0, 2) = {0, 1, 0xC, 20};  // a sample alone starts nothing
    MUSIC_MODULE* m = Play(w);
    ASSERT_NE(nullptr, m);
    Tick(m);
    EXPECT_EQ(1712, m->channels[0].period);
    EXPECT_EQ(14317056 / 1712, musictest::ChannelHz(m, 0));
    EXPECT_EQ(14317056 / 856, musictest::ChannelHz(m, 1));
    // No library channel was taken, yet the volume command in the same cell still sets the module
    // channel's volume to 20.
    EXPECT_EQ(-1, MUSIC_GetRealChannel(m, 2));
    EXPECT_EQ(40, m->channels[0].volume);
    EXPECT_EQ(20, m->channels[2].volume);
}

// Period or volume of channel 0 after a number of ticks, for each effect.
TEST_F(MusicMod, EffectsTable) {
    struct Case {
        const char* name;
        ModCell row0, row1;  // channel 0, rows 0 and 1
        int ticks;           // ticks run
        int period, volume;  // expected channel state (-1: not checked)
    };
    // Slides skip tick 0, so six ticks give five steps: porta up 2 moves 5 x 2 x 4 = 40, and
    // volume slide 0x20 goes from 40 to 50. Fine slides (effect E) step once. For effects on row
    // 1, eight ticks include one step: six for row 0, tick 0 of row 1, then tick 1, which moves 10
    // x 4 = 40 or takes the volume from 40 to 39.
    const Case cases[] = {
        {"porta up 2 over 5 ticks", {428, 1, 1, 2}, {}, 6, 1712 - 5 * 8, -1},
        {"porta up stops at 56", {113, 1, 1, 0xFF}, {}, 6, 56, -1},
        {"porta down", {428, 1, 2, 3}, {}, 6, 1712 + 5 * 12, -1},
        {"fine porta up E12", {428, 1, 0xE, 0x12}, {}, 6, 1712 - 8, -1},
        {"fine porta down E23", {428, 1, 0xE, 0x23}, {}, 6, 1712 + 12, -1},
        {"tone porta reaches its target", {428, 1, 0, 0}, {214, 0, 3, 0xFF}, 12, 856, -1},
        {"tone porta moves 4 x speed", {428, 1, 0, 0}, {214, 0, 3, 10}, 8, 1712 - 40, -1},
        {"volume slide up", {428, 1, 0xA, 0x20}, {}, 6, -1, 50},
        {"volume slide down", {428, 1, 0xA, 0x05}, {}, 6, -1, 15},
        {"volume slide stops at 64", {428, 1, 0xA, 0xF0}, {}, 6, -1, 64},
        {"set volume", {428, 1, 0xC, 33}, {}, 1, -1, 33},
        {"fine volume up EA5", {428, 1, 0xE, 0xA5}, {}, 1, -1, 45},
        {"fine volume down EB9", {428, 1, 0xE, 0xB9}, {}, 1, -1, 31},
        {"note cut EC3 at tick 3", {428, 1, 0xE, 0xC3}, {}, 4, -1, 0},
        {"note cut EC3 before tick 3", {428, 1, 0xE, 0xC3}, {}, 3, -1, 40},
        {"porta + slide with no speed yet only slides", {428, 1, 0, 0}, {214, 0, 5, 0x01}, 8, 1712, 39},
    };
    for (const Case& c : cases) {
        ModWriter w = OneSample();
        w.cell(0, 0, 0) = c.row0;
        w.cell(0, 1, 0) = c.row1;
        // Sets speed 6 from channel 3, which the cases leave free, because their tick counts
        // depend on it.
        w.cell(0, 0, 3) = {0, 0, 0xF, 6};
        if (c.row1.effect == 3 || c.row1.effect == 5) w.cell(0, 0, 0).effect = 0;
        // Loaded directly rather than through Play, so each case frees its own song and the
        // fixture's pointer stays null.
        MUSIC_MODULE* m = musictest::LoadImage(w.Build());
        ASSERT_NE(nullptr, m) << c.name;
        MUSIC_PlaySong(m);
        Tick(m, c.ticks);
        if (c.period >= 0) {
            EXPECT_EQ(c.period, m->channels[0].period) << c.name;
        }
        if (c.volume >= 0) {
            EXPECT_EQ(c.volume, m->channels[0].volume) << c.name;
        }
        MUSIC_FreeSong(m);
    }
}

TEST_F(MusicMod, ArpeggioVibratoAndTremoloOffsets) {
    ModWriter w = OneSample();
    w.cell(0, 0, 0) = {428, 1, 0, 0x47};  // +4 and +7 semitones
    w.cell(0, 0, 1) = {428, 1, 4, 0x88};  // vibrato speed 8 depth 8
    w.cell(0, 0, 2) = {428, 1, 7, 0x8F};  // tremolo speed 8 depth 15
    MUSIC_MODULE* m = Play(w);
    ASSERT_NE(nullptr, m);
    Tick(m);  // row
    EXPECT_EQ(0, m->channels[0].vib_offset);
    Tick(m);  // tick 1: + 4 semitones
    // The arpeggio offset is the difference between two period table entries times four: 339 x 4 =
    // 1356 for four semitones up, and 285 x 4 = 1140 for seven.
    EXPECT_EQ(1356 - 1712, m->channels[0].vib_offset);
    // Vibrato position 0 reads 0 on tick 1, then position 8: sine 180.
    EXPECT_EQ(0, m->channels[1].vib_offset);
    Tick(m);  // tick 2: + 7 semitones
    EXPECT_EQ(1140 - 1712, m->channels[0].vib_offset);
    // Integer steps: 180 x 8 / 128 = 11, times 4 is 44.
    EXPECT_EQ(180 * 8 / 128 * 4, m->channels[1].vib_offset);
    // 255 x 15 / 64 = 59 would take the volume of 40 past 64, so 64 - 40 = 24 remains.
    EXPECT_EQ(255 * 15 / 64 > 24 ? 24 : 0, m->channels[2].trem_offset);  // kept at most 64
    Tick(m);                                                             // tick 3: base
    // The arpeggio repeats every three ticks, so tick 3 is back on the base note.
    EXPECT_EQ(0, m->channels[0].vib_offset);
    EXPECT_EQ(14317056 / 1712, musictest::ChannelHz(m, 0));
}

TEST_F(MusicMod, SampleOffsetStopsAtTheLoopEnd) {
    ModWriter w = OneSample();
    // The parameter counts blocks of 256 frames: 2 x 256 = 512.
    w.cell(0, 0, 0) = {428, 1, 9, 2};     // 512
    w.cell(0, 0, 1) = {428, 1, 9, 0x20};  // 8192: past the end: the last frame
    w.cell(0, 1, 0) = {428, 1, 9, 0};     // memory: 512 again
    MUSIC_MODULE* m = Play(w);
    ASSERT_NE(nullptr, m);
    Tick(m);
    // Nothing calls SND_Update here, so no audio is mixed and the position is still exactly where
    // the note started.
    EXPECT_EQ(512u, SND_GetCurrentPosition(MUSIC_GetRealChannel(m, 0)));
    EXPECT_EQ(999u, SND_GetCurrentPosition(MUSIC_GetRealChannel(m, 1)));
    Tick(m, 6);
    EXPECT_EQ(512u, SND_GetCurrentPosition(MUSIC_GetRealChannel(m, 0)));
}

TEST_F(MusicMod, NoteDelayStartsLate) {
    ModWriter w = OneSample();
    w.cell(0, 0, 0) = {428, 1, 0, 0};
    // Effect E with 0xD3 is command D with a delay of 3 ticks.
    w.cell(0, 1, 0) = {214, 1, 0xE, 0xD3};
    MUSIC_MODULE* m = Play(w);
    ASSERT_NE(nullptr, m);
    Tick(m, 6 + 3);  // row 1, ticks 0-2: the old note goes on
    EXPECT_EQ(14317056 / 1712, musictest::ChannelHz(m, 0));
    Tick(m);  // tick 3
    EXPECT_EQ(14317056 / 856, musictest::ChannelHz(m, 0));
}

TEST_F(MusicMod, OrderFlow) {
    struct Placed {
        int pattern, row;
        ModCell cell;  // on channel 0
    };
    struct Case {
        const char* name;
        std::vector<int> orders;
        std::vector<Placed> cells;
        // Counts the row the song starts on and any repeats. With the loop, rows run 0, 1, 0, 1,
        // 0, 1, so the sixth is row 1 and the seventh row 2.
        int rows;        // rows played
        int order, row;  // where the last of them was
        int finished;
    };
    // The parameter of a pattern break is read as two decimal digits, so 0x12 means row 12. 0x64
    // means 64, past the last row 63, and falls back to row 0.
    const Case cases[] = {
        {"break D64 goes to row 0 of the next order", {0, 1}, {{0, 0, {0, 0, 0xD, 0x64}}}, 2, 1, 0, 0},
        {"break D12 goes to row 12", {0, 1}, {{0, 0, {0, 0, 0xD, 0x12}}}, 2, 1, 12, 0},
        {"break on the last order wraps and finishes", {0}, {{0, 0, {0, 0, 0xD, 0x00}}}, 2, 0, 0, 1},
        {"jump B01", {0, 1, 0}, {{0, 0, {0, 0, 0xB, 1}}}, 2, 1, 0, 0},
        {"jump past the orders finishes", {0, 1}, {{0, 0, {0, 0, 0xB, 9}}}, 2, 0, 0, 1},
        {"pattern loop plays rows 0-1 three times",
         {0},
         {{0, 0, {0, 0, 0xE, 0x60}}, {0, 1, {0, 0, 0xE, 0x62}}},
         6,
         0,
         1,
         0},
        {"pattern loop then goes on", {0}, {{0, 0, {0, 0, 0xE, 0x60}}, {0, 1, {0, 0, 0xE, 0x62}}}, 7, 0, 2, 0},
    };
    for (const Case& c : cases) {
        ModWriter w = OneSample();
        w.orders = c.orders;
        // Called for its side effect: cell() adds patterns up to the index asked for. Build still
        // writes no further than the highest order, so a song with the single order 0 contains one
        // pattern.
        w.cell(1, 0, 0);
        for (const Placed& p : c.cells) w.cell(p.pattern, p.row, 0) = p.cell;
        MUSIC_MODULE* m = musictest::LoadImage(w.Build());
        ASSERT_NE(nullptr, m) << c.name;
        MUSIC_PlaySong(m);
        // Stops on tick 0 of the last counted row, before its own effects can move the song on:
        // two rows take 7 ticks, six take 31.
        Tick(m, 6 * (c.rows - 1) + 1);
        EXPECT_EQ(c.order, m->order) << c.name;
        EXPECT_EQ(c.row, m->row) << c.name;
        EXPECT_EQ(c.finished, MUSIC_IsFinished(m)) << c.name;
        MUSIC_FreeSong(m);
    }
}

TEST_F(MusicMod, SpeedTempoAndTheEnd) {
    ModWriter w = OneSample();
    w.orders = {0};
    // Both cells use effect F; the value decides whether it sets speed (3) or tempo (150).
    w.cell(0, 0, 0) = {0, 0, 0xF, 3};     // speed 3
    w.cell(0, 0, 1) = {0, 0, 0xF, 150};   // tempo 150
    w.cell(0, 2, 0) = {0, 0, 0xE, 0xE2};  // pattern delay 2 x speed
    MUSIC_MODULE* m = Play(w);
    ASSERT_NE(nullptr, m);
    Tick(m);
    EXPECT_EQ(3, MUSIC_GetSpeed(m));
    EXPECT_EQ(150, MUSIC_GetBPM(m));
    // A tick lasts 2.5 / tempo seconds, here 44100 x 5 / 300 = 735 frames.
    EXPECT_EQ(44100 * 5 / 300, m->samples_per_tick);
    // The first tick of row 0 has run, so these six are its other two, three for row 1 and the
    // first of row 2.
    Tick(m, 3 + 3);  // rows 1 and 2 (tick 0)
    EXPECT_EQ(2, m->row);
    // The delay repeats the row twice more, 3 x (1 + 2) = 9 ticks. One has run, so these eight end
    // the row and the next tick opens row 3.
    Tick(m, 2 + 6);  // the delayed row lasts 9 ticks
    EXPECT_EQ(2, m->row);
    Tick(m);
    EXPECT_EQ(3, m->row);
    // Played out, a song that does not loop stops at the next row.
    MUSIC_SetLooping(m, 0);
    // Row 3 has two ticks left and rows 4 to 63 take 60 x 3 = 180, so the 183rd tick is the first
    // past the end of the only order.
    Tick(m, 3 * 61);
    EXPECT_TRUE(MUSIC_IsFinished(m));
    Tick(m, 3);
    EXPECT_FALSE(MUSIC_IsPlaying(m));

    // F00 holds the song where it is and marks it finished.
    ModWriter z = OneSample();
    z.cell(0, 1, 0) = {0, 0, 0xF, 0};
    MUSIC_FreeSong(m);
    // PlayImage frees whatever `song` points to, so the pointer must be cleared after freeing by
    // hand or the song would be freed twice.
    song = nullptr;
    m = Play(z);
    ASSERT_NE(nullptr, m);
    // Six ticks for row 0, then tick 0 of row 1, where F00 is read.
    Tick(m, 7);
    EXPECT_TRUE(MUSIC_IsFinished(m));
    Tick(m, 50);
    EXPECT_EQ(1, m->row);
    EXPECT_EQ(-1, m->tick);
}

}  // namespace
