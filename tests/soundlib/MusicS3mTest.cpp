// The S3M loader and player, driven tick by tick, and checked against
// libopenmpt: the row sequence, where notes start and a channel's loudness.
#include "MusicS3mTest.h"
#include "MusicModTest.h"
#include "MusicReference.h"
#include "core/snd_sample.h"

namespace {

using musictest::S3mCell;
using musictest::S3mWriter;
using musictest::Tick;

// High nibble octave, low nibble semitone: C4 + 7 is 0x47, the G of the same octave. Adding 12 or
// more would not give the next octave, so C5 is a constant of its own.
constexpr int C4 = 0x40, C5 = 0x50;
// S3M numbers its effects from 1 for A, so D gives 4; 0 in a cell means no effect. Capital letters
// only.
int Fx(char letter) { return letter - 'A' + 1; }

class MusicS3m : public musictest::ManualOutputTest {};

// The marker 254 and the end mark 255 both drop out of the loaded order list, but the entry after
// 255 is kept: five entries become 0, 1, 2.
TEST_F(MusicS3m, HeaderOrdersAndPans) {
    S3mWriter w;
    w.orders = {0, 254, 1, 255, 2};
    w.cell(2, 0, 0);
    MUSIC_MODULE* m = musictest::LoadImage(w.Build());
    ASSERT_NE(nullptr, m) << SND_GetError();
    EXPECT_EQ(2, MUSIC_GetType(m));
    EXPECT_STREQ("s3m test", MUSIC_GetName(m));
    EXPECT_EQ(3, MUSIC_GetNumOrders(m));
    EXPECT_EQ((std::vector<int>{0, 1, 2}), m->orders);
    EXPECT_EQ(4, MUSIC_GetNumChannels(m));
    EXPECT_EQ(0, m->default_pan[0]);
    EXPECT_EQ(255, m->default_pan[2]);
    MUSIC_FreeSong(m);

    S3mWriter mono;
    // Bit 7 of the master volume is the stereo flag. 0x30 leaves it clear, so the channels sit in
    // the middle at 128 instead of at 0 and 255 as above.
    mono.master = 0x30;
    m = musictest::LoadImage(mono.Build());
    ASSERT_NE(nullptr, m);
    for (int c = 0; c < 4; c++) EXPECT_EQ(128, m->default_pan[c]);
    MUSIC_FreeSong(m);
}

TEST_F(MusicS3m, EffectsTable) {
    // A period or volume of -1 is not checked. Ticks count from the start of the song: at 6 ticks
    // a row, 6 ends on the last tick of row 0, 7 on tick 0 of row 1 and 8 on its tick 1, the first
    // where an ordinary slide moves.
    struct Case {
        const char* name;
        S3mCell row0, row1;
        int ticks;
        int period, volume;
        int created = 0x1320;
    };
    // The sample's own volume is 40. Ordinary slides skip tick 0, so D02 takes 5 x 2 and leaves
    // 30; files marked 0x1300 slide on tick 0 too and leave 28. Period slides move 4 units per
    // step: E03 adds 12 a tick. G10 moves 64 in its one tick, while GFF would move 1020 and must
    // stop at the target, 856. K00 repeats D01: 35 after row 0, then 34. Q acts on tick 3: 40 x
    // 2/3 is 26, and 32 x 3/2 is 48.
    const Case cases[] = {
        {"note C-4 at 8363 Hz", {C4, 1, -1, 0, 0}, {}, 1, 1712, 40},
        {"volume column", {C4, 1, 20, 0, 0}, {}, 1, -1, 20},
        {"note cut byte", {C4, 1, -1, 0, 0}, {254, 0, -1, 0, 0}, 7, -1, 0},
        {"D slide down 2 per tick", {C4, 1, -1, Fx('D'), 0x02}, {}, 6, -1, 30},
        {"D fine up on tick 0 only", {C4, 1, -1, Fx('D'), 0x3F}, {}, 6, -1, 43},
        {"D fine down", {C4, 1, -1, Fx('D'), 0xF4}, {}, 6, -1, 36},
        {"D with fast slides runs on tick 0", {C4, 1, -1, Fx('D'), 0x02}, {}, 6, -1, 28, 0x1300},
        {"E slide down 3", {C4, 1, -1, Fx('E'), 0x03}, {}, 6, 1712 + 5 * 12, -1},
        {"F slide up 3", {C4, 1, -1, Fx('F'), 0x03}, {}, 6, 1712 - 5 * 12, -1},
        {"EF fine", {C4, 1, -1, Fx('E'), 0xF3}, {}, 6, 1712 + 12, -1},
        {"FE extra fine", {C4, 1, -1, Fx('F'), 0xE3}, {}, 6, 1712 - 3, -1},
        {"G reaches the target", {C4, 1, -1, 0, 0}, {C5, 0, -1, Fx('G'), 0xFF}, 8, 856, -1},
        {"G moves 4 x speed", {C4, 1, -1, 0, 0}, {C5, 0, -1, Fx('G'), 0x10}, 8, 1712 - 64, -1},
        {"K memory from D", {C4, 1, -1, Fx('D'), 0x01}, {-1, 0, -1, Fx('K'), 0}, 8, -1, 34},
        {"Q type 6 takes two thirds", {C4, 1, -1, Fx('Q'), 0x63}, {}, 4, -1, 26},
        {"Q type 14 takes half as much again", {C4, 1, 32, Fx('Q'), 0xE3}, {}, 4, -1, 48},
        {"SC2 cuts at tick 2", {C4, 1, -1, Fx('S'), 0xC2}, {}, 3, -1, 0},
    };
    for (const Case& c : cases) {
        // A fresh song for each case, so no effect memory or volume carries over from the one
        // before.
        S3mWriter w;
        w.created = c.created;
        w.cell(0, 0, 0) = c.row0;
        w.cell(0, 1, 0) = c.row1;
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

TEST_F(MusicS3m, TremorGlobalVolumeOffsetAndDelay) {
    S3mWriter w;
    w.cell(0, 0, 0) = {C4, 1, -1, Fx('I'), 0x11};  // 2 ticks on, 2 off
    w.cell(0, 0, 1) = {C4, 1, -1, Fx('O'), 0x10};  // 4096: past the end
    w.cell(0, 0, 2) = {C4, 1, -1, Fx('V'), 0x20};
    w.cell(0, 0, 3) = {C4, 1, -1, Fx('O'), 0x02};
    w.cell(0, 1, 3) = {C5, 1, 10, Fx('S'), 0xD2};
    MUSIC_MODULE* m = musictest::LoadImage(w.Build());
    ASSERT_NE(nullptr, m);
    MUSIC_PlaySong(m);
    Tick(m);
    EXPECT_EQ(0, m->channels[0].trem_offset);
    // The expression gives 0 only when channel 1 has a mixer channel with a sample on it. Having
    // no mixer channel at all counts as silent too.
    EXPECT_EQ(-1, MUSIC_GetRealChannel(m, 1) >= 0 && SND_GetCurrentSample(MUSIC_GetRealChannel(m, 1)) ? 0 : -1);
    EXPECT_EQ(32, MUSIC_GetGlobalVolume(m));
    EXPECT_EQ(512u, SND_GetCurrentPosition(MUSIC_GetRealChannel(m, 3)));
    Tick(m);
    EXPECT_EQ(0, m->channels[0].trem_offset);
    Tick(m);
    // Ticks 0 and 1 were the sounding part; on tick 2 the offset cancels the whole volume of 40,
    // which itself stays as it was.
    EXPECT_EQ(-40, m->channels[0].trem_offset);
    // Three ticks have run: three more finish row 0, and two reach tick 1 of row 1. SD2 starts its
    // note on tick 2, so the channel must still play C4, 8362 Hz after integer division.
    Tick(m, 3 + 2);  // row 1 tick 1: the delayed note waits
    EXPECT_EQ(14317056 / 1712, musictest::ChannelHz(m, 3));
    Tick(m);
    EXPECT_EQ(14317056 / 856, musictest::ChannelHz(m, 3));
    EXPECT_EQ(10, m->channels[3].volume);
    MUSIC_FreeSong(m);
}

TEST_F(MusicS3m, TruncatedAndHostileFilesLoadSafely) {
    S3mWriter w;
    w.cell(0, 0, 0) = {C4, 1, -1, Fx('J'), 0x37};
    w.cell(0, 5, 1) = {C4, 1, -1, Fx('Q'), 0x11};
    const sndtest::Bytes whole = w.Build();
    // Prefixes of 0, 13, 26 and so on bytes end inside different structures. Either outcome of the
    // load is accepted; a module that does load must also get through 50 ticks.
    for (size_t cut = 0; cut < whole.size(); cut += 13) {
        sndtest::Bytes part(whole.begin(), whole.begin() + static_cast<long>(cut));
        MUSIC_MODULE* m = musictest::LoadImage(part);
        if (m) {
            MUSIC_PlaySong(m);
            Tick(m, 50);
            MUSIC_FreeSong(m);
        }
    }
    // Sample and pattern counts far past what is there, a huge pattern size.
    sndtest::Bytes hostile = whole;
    // Offsets 34 and 36 hold the low bytes of the little-endian sample and pattern counts, so both
    // become at least 255.
    hostile[34] = 0xFF;
    hostile[36] = 0xFF;
    MUSIC_MODULE* m = musictest::LoadImage(hostile);
    if (m) {
        MUSIC_PlaySong(m);
        Tick(m, 100);
        MUSIC_FreeSong(m);
    } else {
        EXPECT_EQ(SND_ERR_FILE_BAD, SND_GetError());
    }
}

TEST_F(MusicS3m, RowSequenceMatchesTheReference) {
    S3mWriter w;
    w.orders = {0, 1, 2};
    w.cell(0, 0, 0) = {C4, 1, -1, Fx('A'), 3};
    w.cell(0, 2, 1) = {-1, 0, -1, Fx('T'), 150};
    w.cell(0, 4, 0) = {-1, 0, -1, Fx('S'), 0xB0};
    w.cell(0, 6, 0) = {-1, 0, -1, Fx('S'), 0xB1};
    w.cell(0, 8, 0) = {-1, 0, -1, Fx('S'), 0xE2};
    // The break row is written in decimal digits: 0x30 is row 30. Read as 48, it would pass over
    // the jump in row 40 of the next pattern.
    w.cell(0, 10, 0) = {-1, 0, -1, Fx('C'), 0x30};
    w.cell(1, 40, 2) = {-1, 0, -1, Fx('B'), 2};
    w.cell(2, 63, 3) = {C5, 1, -1, 0, 0};
    musicref::CompareRows(w.Build(), "s3m jumps, loops and delays");
}

TEST_F(MusicS3m, NoteStartsMatchTheReference) {
    S3mWriter w;
    w.sample_length = 60;  // a blip shorter than a tick
    w.sample_volume = 64;
    w.orders = {0, 1};
    // Channel 0: plain notes, a speed change, a note without its instrument
    // and a pattern delay.
    w.cell(0, 0, 0) = {C4, 1, -1, 0, 0};
    w.cell(0, 2, 0) = {C4 + 3, 1, -1, Fx('A'), 3};
    w.cell(0, 3, 0) = {C4, 0, -1, 0, 0};
    w.cell(0, 5, 0) = {C4, 1, -1, Fx('S'), 0xE1};
    w.cell(0, 8, 0) = {C5, 1, 32, 0, 0};
    // Channel 1: note delays, one past the speed.
    w.cell(0, 1, 1) = {C4, 1, -1, Fx('S'), 0xD2};
    w.cell(0, 4, 1) = {C4 + 7, 1, -1, Fx('S'), 0xD1};
    // Speed is 3 since row 2, so tick 5 never comes and this note must not start.
    w.cell(0, 7, 1) = {C4 + 7, 1, -1, Fx('S'), 0xD5};
    // Back to speed 6, without which the delay to tick 4 in the next row would never come due.
    w.cell(0, 10, 1) = {C4, 1, -1, Fx('A'), 6};
    w.cell(0, 11, 1) = {C5, 1, -1, Fx('S'), 0xD4};
    // Channel 2: a retrigger every 3 ticks, a pattern loop and a tone
    // portamento (which starts nothing).
    w.cell(0, 9, 2) = {C4, 1, -1, Fx('Q'), 0x03};
    w.cell(0, 12, 2) = {C4, 1, -1, Fx('S'), 0xB0};
    // Rows 12 and 13 play twice, so the notes in both start twice.
    w.cell(0, 13, 2) = {C4 + 3, 1, -1, Fx('S'), 0xB1};
    w.cell(0, 14, 2) = {C5, 1, -1, Fx('G'), 0x20};
    // Channel 3: a break into the next pattern and notes there.
    w.cell(0, 18, 3) = {C4, 1, -1, Fx('C'), 0x04};
    w.cell(1, 4, 3) = {C4 + 8, 1, -1, 0, 0};
    w.cell(1, 6, 3) = {C4 + 8, 1, -1, Fx('S'), 0xD3};
    w.cell(1, 9, 0) = {C4, 1, -1, Fx('O'), 0x00};
    w.cell(1, 63, 2) = {C4, 1, -1, 0, 0};
    musicref::CompareNoteStarts(w.Build(), "s3m note starts", 15);
}

TEST_F(MusicS3m, LoudnessFollowsTheReference) {
    S3mWriter w;
    w.sample_length = 2000;
    w.sample_volume = 64;
    // A looped sample keeps sounding, so the level changes only through the effects below.
    w.looped = true;
    w.orders = {0};
    w.cell(0, 0, 0) = {C4, 1, -1, 0, 0};
    // Five slides of 4 a row: 64, 44, 24, 4, then held at 0.
    for (int r = 2; r < 6; r++) w.cell(0, r, 0) = {-1, 0, -1, Fx('D'), 0x04};    // down 4 a tick
    w.cell(0, 8, 0) = {-1, 0, 48, 0, 0};                                         // volume column
    // From 48 up 10 a row: 58, then held at 64.
    for (int r = 10; r < 13; r++) w.cell(0, r, 0) = {-1, 0, -1, Fx('D'), 0x20};  // up 2 a tick
    w.cell(0, 15, 0) = {-1, 0, -1, Fx('S'), 0xC3};                               // cut on tick 3
    w.cell(0, 17, 0) = {C4, 1, 40, 0, 0};
    // Fine slides act once a row: 40 falls to 24 over four rows, and D8F then lifts it to 32.
    for (int r = 19; r < 23; r++) w.cell(0, r, 0) = {-1, 0, -1, Fx('D'), 0xF4};  // fine down
    w.cell(0, 24, 0) = {-1, 0, -1, Fx('D'), 0x8F};                               // fine up
    w.cell(0, 26, 0) = {-1, 0, -1, Fx('I'), 0x23};                               // tremor
    // A zero parameter repeats the tremor of the row before.
    w.cell(0, 27, 0) = {-1, 0, -1, Fx('I'), 0x00};
    w.cell(0, 30, 0) = {-1, 0, 0, 0, 0};
    w.cell(0, 32, 0) = {C4 + 5, 1, 50, Fx('K'), 0x02};  // vibrato with a slide
    w.cell(0, 40, 0) = {-1, 0, -1, Fx('C'), 0x00};      // the song ends after row 40
    // Notes with vibrato on the other channels, which must not show in the loudness of channel 0.
    for (int c = 1; c < 4; c++)
        for (int r = 0; r < 32; r += 4) w.cell(0, r, c) = {C4 + c, 1, -1, Fx('H'), 0x48};
    musicref::CompareLoudness(w.Build(), 0, "s3m loudness");
}

}  // namespace
