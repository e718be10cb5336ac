// Samples: the table, lock/unlock, conversion on upload, loop guard, defaults.
#include "SndTestSupport.h"
#include "core/snd_sample.h"
#include "core/snd_state.h"

using sndtest::LibraryTest;

// Adds nothing to the shared fixture. The tests below call the sample functions and read snd_state
// without opening the library, so they rely on the base class having done that.
class SndSample : public LibraryTest {};

TEST_F(SndSample, TableGrowsAndSlotsAreReused) {
    std::vector<SND_SAMPLE*> all;
    // A fresh table hands out its slots from the lowest up, so these samples take 0 to 255 and
    // leave no free slot for the next one.
    for (int i = 0; i < 256; i++) {
        SND_SAMPLE* s = SND_Sample_Alloc(SND_FREE, 16, SND_8BITS, 44100, 255, 128, 255);
        ASSERT_NE(nullptr, s);
        ASSERT_EQ(i, s->index);
    }
    // With slots 0 to 255 taken, the table has to grow by 256, and the sample gets the first new
    // slot.
    SND_SAMPLE* extra = SND_Sample_Alloc(SND_FREE, 16, SND_8BITS, 44100, 255, 128, 255);
    ASSERT_NE(nullptr, extra);
    EXPECT_EQ(256, extra->index);
    EXPECT_EQ(512, snd_state->sample_table_size);

    // Loading into an occupied slot frees the sample that was there.
    const unsigned int before = sndtest::PoolBytes();
    // The arguments match those of the sample it replaces, so the byte count comes back to
    // `before` only if the old memory was given back; a leak would raise it.
    SND_SAMPLE* again = SND_Sample_Alloc(5, 16, SND_8BITS, 44100, 255, 128, 255);
    EXPECT_EQ(again, snd_state->samples[5]);
    EXPECT_EQ(before, sndtest::PoolBytes());
    // A freed slot is the next free one.
    SND_Sample_Free(snd_state->samples[7]);
    EXPECT_EQ(nullptr, snd_state->samples[7]);
    // Slots 257 and up are free as well, so getting 7 shows that the search starts from the
    // bottom.
    EXPECT_EQ(7, SND_Sample_Alloc(SND_FREE, 1, 0, 44100, 255, 128, 255)->index);
    // An index beyond the table grows it in steps of 256.
    EXPECT_EQ(1000, SND_Sample_Alloc(1000, 1, 0, 44100, 255, 128, 255)->index);
    // Index 1000 needs at least 1001 entries, and 512 grown in steps of 256 first covers that at
    // 1024.
    EXPECT_EQ(1024, snd_state->sample_table_size);
    // Outside the table, and indexes that name nothing.
    SND_SAMPLE* outside = SND_Sample_Alloc(SND_UNMANAGED, 1, 0, 44100, 255, 128, 255);
    EXPECT_EQ(SND_UNMANAGED, outside->index);
    SND_Sample_Free(outside);
    EXPECT_EQ(nullptr, SND_Sample_Alloc(-7, 1, 0, 44100, 255, 128, 255));
    EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
    EXPECT_EQ(nullptr, SND_Sample_Alloc(SND_FREE, 0, 0, 44100, 255, 128, 255));
    EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
}

TEST_F(SndSample, CreateNormalisesTheMode) {
    struct Case {
        // `has` lists bits that must all be set in the resulting mode, `lacks` bits that must all
        // be clear. In the second row 16-bit wins over 8-bit, and unsigned turns into signed
        // because sample data are stored signed.
        unsigned in, has, lacks;
    } cases[] = {
        {0, SND_MONO | SND_8BITS | SND_LOOP_OFF | SND_SIGNED, SND_UNSIGNED},
        {SND_8BITS | SND_16BITS | SND_UNSIGNED, SND_16BITS | SND_SIGNED, SND_8BITS | SND_UNSIGNED},
        {SND_STEREO | SND_MONO | SND_MULTICHANNEL, SND_STEREO, SND_MONO | SND_MULTICHANNEL},
        {SND_HW3D, 0, SND_HW3D},                            // no hardware 3D channels here
        {SND_ENABLEFX, SND_RINGBUFFER | SND_2D, SND_HW2D},  // no hardware 2D channels either
        {SND_IMAADPCM | SND_8BITS, SND_16BITS, SND_IMAADPCM | SND_8BITS},
    };
    for (const Case& c : cases) {
        SND_SAMPLE* s = SND_Sample_Alloc(SND_UNMANAGED, 4, c.in, 44100, 255, 128, 255);
        ASSERT_NE(nullptr, s) << std::hex << c.in;
        // Comparing the masked mode with the whole mask demands every listed bit; a test for
        // nonzero would pass with just one of them. The row with `has` at 0 rests on the `lacks`
        // check alone.
        EXPECT_EQ(c.has, s->mode & c.has) << std::hex << c.in;
        EXPECT_EQ(0u, s->mode & c.lacks) << std::hex << c.in;
        SND_Sample_Free(s);
    }
}

TEST_F(SndSample, LockChecksItsRangeAndWraps) {
    SND_SAMPLE* s = SND_Sample_Alloc(SND_UNMANAGED, 100, SND_16BITS, 44100, 255, 128, 255);  // 200 bytes
    // Nonzero starting values show that a refused lock clears its results rather than leaving them
    // as they were.
    void *p1 = reinterpret_cast<void*>(1), *p2 = reinterpret_cast<void*>(1);
    unsigned l1 = 9, l2 = 9;
    EXPECT_EQ(0, SND_Sample_Lock(s, 200, 10, &p1, &p2, &l1, &l2));
    EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
    EXPECT_EQ(nullptr, p1);
    EXPECT_EQ(0u, l1 + l2);
    EXPECT_EQ(0, SND_Sample_Lock(s, -2, 10, &p1, &p2, &l1, &l2));
    // Bytes 150 to 199 form the first part; the other 50 of the 100 start again at the beginning
    // of the data as the second part.
    ASSERT_EQ(1, SND_Sample_Lock(s, 150, 100, &p1, &p2, &l1, &l2));  // runs past the end: wraps
    EXPECT_EQ(static_cast<unsigned char*>(s->data) + 150, p1);
    EXPECT_EQ(50u, l1);
    EXPECT_EQ(s->data, p2);
    EXPECT_EQ(50u, l2);
    SND_Sample_Unlock(s, p1, p2, l1, l2);
    // From offset 0 the shortened request fits in one part, so there is no second pointer.
    ASSERT_EQ(1, SND_Sample_Lock(s, 0, 1000, &p1, &p2, &l1, &l2));  // cut to the data size
    EXPECT_EQ(200u, l1);
    EXPECT_EQ(nullptr, p2);
    SND_Sample_Unlock(s, p1, p2, l1, l2);
    EXPECT_EQ(0, SND_Sample_Lock(nullptr, 0, 1, &p1, &p2, &l1, &l2));
    SND_Sample_Free(s);
}

TEST_F(SndSample, UploadConvertsToSignedSampleData) {
    struct Case {
        const char* what;
        unsigned sample_mode, source_mode;
        // 16-bit sources are given low byte first: 0x34, 0x12 is 0x1234, whose high byte 0x12 is
        // what an 8-bit sample keeps.
        std::vector<unsigned char> source;
        // Unsigned bytes lose an offset of 128, so 0xFF becomes 127, and widening multiplies by
        // 256, which gives 0x7F00. Delta sources are running sums: 5, 5, 0xFE (-2), 3 yields 5,
        // 10, 8, 11.
        std::vector<int> expected;  // stored values (signed, sample width)
    } cases[] = {
        {"8-bit unsigned", SND_8BITS, SND_8BITS | SND_UNSIGNED, {0x80, 0x00, 0xFF}, {0, -128, 127}},
        {"8-bit signed", SND_8BITS, SND_8BITS | SND_SIGNED, {0x80, 0x7F, 0x01}, {-128, 127, 1}},
        {"8 to 16 unsigned", SND_16BITS, SND_8BITS | SND_UNSIGNED, {0x80, 0xFF, 0x00}, {0, 0x7F00, -0x8000}},
        {"8 to 16 signed", SND_16BITS, SND_8BITS, {0x01, 0xFF}, {0x100, -0x100}},
        {"16 to 8", SND_8BITS, SND_16BITS, {0x34, 0x12, 0x00, 0x80}, {0x12, -128}},
        {"16 unsigned", SND_16BITS, SND_16BITS | SND_UNSIGNED, {0x00, 0x80, 0xFF, 0xFF}, {0, 0x7FFF}},
        {"8-bit delta", SND_8BITS, SND_8BITS | SND_DELTA, {5, 5, 0xFE, 3}, {5, 10, 8, 11}},
        {"16-bit delta", SND_16BITS, SND_16BITS | SND_DELTA, {0xE8, 0x03, 0xE8, 0x03, 0x18, 0xFC}, {1000, 2000, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int n = static_cast<int>(c.expected.size());
        SND_SAMPLE* s = SND_Sample_Alloc(SND_UNMANAGED, n, c.sample_mode, 44100, 255, 128, 255);
        ASSERT_EQ(1, SND_Sample_Upload(s, const_cast<unsigned char*>(c.source.data()), c.source_mode));
        for (int i = 0; i < n; i++) {
            int v =
                (s->mode & SND_16BITS) ? reinterpret_cast<int16_t*>(s->data)[i] : reinterpret_cast<int8_t*>(s->data)[i];
            EXPECT_EQ(c.expected[i], v) << "value " << i;
        }
        EXPECT_TRUE(s->mode & SND_SIGNED);
        SND_Sample_Free(s);
    }
}

TEST_F(SndSample, LoopGuardWritesTheFrameAfterTheLoop) {
    SND_SAMPLE* s = SND_Sample_Alloc(SND_UNMANAGED, 10, SND_16BITS, 44100, 255, 128, 255);
    // d[10] lies one frame past the ten that hold data; the sample has room there for the guard
    // frame.
    int16_t* d = reinterpret_cast<int16_t*>(s->data);
    // Frame i holds 100 * (i + 1), so each value read below names the frame it came from: 300 is
    // frame 2, 600 is frame 5, 700 is frame 6.
    std::vector<int16_t> ramp = sndtest::Ramp16(10, 100, 100);  // 100..1000
    ASSERT_EQ(1, SND_Sample_Upload(s, ramp.data(), SND_16BITS));
    EXPECT_EQ(0, d[10]);  // loop off: the frame after the data is 0
    // The end point is inclusive: 2 to 5 is four frames, which makes frame 6 the one after the
    // loop.
    ASSERT_EQ(1, SND_Sample_SetLoopPoints(s, 2, 5));
    EXPECT_EQ(2u, s->loop_start);
    EXPECT_EQ(4u, s->loop_length);
    SND_Sample_SetMode(s, SND_LOOP_NORMAL);
    EXPECT_EQ(300, d[6]);  // normal: a copy of the loop start
    EXPECT_EQ(6, s->guard_position);
    SND_Sample_SetMode(s, SND_LOOP_BIDI);
    EXPECT_EQ(600, d[6]);  // bidirectional: a copy of the last loop frame
    void *p1, *p2;
    unsigned l1, l2;
    SND_Sample_Lock(s, 0, 20, &p1, &p2, &l1, &l2);
    EXPECT_EQ(700, d[6]);  // a lock puts the real frame back
    EXPECT_EQ(-1, s->guard_position);
    SND_Sample_Unlock(s, p1, p2, l1, l2);
    // Unlocking writes the guard again from the mode still in force, here bidirectional.
    EXPECT_EQ(600, d[6]);

    // Loop points: the end is clamped to the last frame; bad ranges are refused.
    ASSERT_EQ(1, SND_Sample_SetLoopPoints(s, 0, 10 + 100));
    EXPECT_EQ(10u, s->loop_length);
    // A loop of a single frame is refused, and so is a start past the last frame, although an end
    // out there is clamped.
    EXPECT_EQ(0, SND_Sample_SetLoopPoints(s, 5, 5));
    EXPECT_EQ(0, SND_Sample_SetLoopPoints(s, 10, 12));
    EXPECT_EQ(0, SND_Sample_SetLoopPoints(s, -1, 3));
    EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
    // Mode: 6 is loop normal, not bidirectional; the 2D bit follows the call.
    SND_Sample_SetMode(s, SND_LOOP_NORMAL | SND_LOOP_BIDI | SND_2D);
    EXPECT_EQ(SND_LOOP_NORMAL, s->mode & 7);
    EXPECT_TRUE(s->mode & SND_2D);
    SND_Sample_SetMode(s, SND_LOOP_OFF);
    EXPECT_EQ(SND_LOOP_OFF, s->mode & 7);
    EXPECT_FALSE(s->mode & SND_2D);
    SND_Sample_Free(s);
}

TEST_F(SndSample, DefaultsAndDistances) {
    SND_SAMPLE* s = SND_Sample_Alloc(SND_UNMANAGED, 4, 0, 22050, 200, 64, 100);
    int f, v, p, pr, fv, vv, pv;
    // A frequency of 100 leaves the old value alone, while 101 is taken below; for the other
    // values -1 has that meaning.
    SND_Sample_SetDefaults(s, 100, -1, -1, -1, -1, -1, -1);  // changes nothing
    SND_Sample_GetDefaults(s, &f, &v, &p, &pr, &fv, &vv, &pv);
    EXPECT_EQ(22050, f);
    EXPECT_EQ(200, v);
    EXPECT_EQ(64, p);
    EXPECT_EQ(100, pr);
    EXPECT_EQ(0, fv + vv + pv);
    SND_Sample_SetDefaults(s, 101, 999, 0, 300, 10, 20, 30);
    SND_Sample_GetDefaults(s, &f, &v, nullptr, &pr, &fv, nullptr, &pv);
    EXPECT_EQ(101, f);
    EXPECT_EQ(255, v);
    EXPECT_EQ(255, pr);
    EXPECT_EQ(10, fv);
    EXPECT_EQ(30, pv);
    float lo, hi;
    EXPECT_EQ(0, SND_Sample_SetMinMaxDistance(s, 5.0f, 1.0f));
    EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
    EXPECT_EQ(1, SND_Sample_SetMinMaxDistance(s, 2.0f, 50.0f));
    SND_Sample_GetMinMaxDistance(s, &lo, &hi);
    EXPECT_EQ(2.0f, lo);
    EXPECT_EQ(50.0f, hi);
    EXPECT_EQ(0, SND_Sample_SetDefaults(nullptr, 1, 1, 1, 1, 1, 1, 1));
    SND_Close();
    EXPECT_EQ(0, SND_Sample_GetMinMaxDistance(s, &lo, &hi));  // a sample outside the table survives close
    EXPECT_EQ(SND_ERR_UNINITIALIZED, SND_GetError());
    SND_Sample_Free(s);
}

TEST_F(SndSample, MultichannelPlanesComeFromInterleavedLocks) {
    SND_SAMPLE* s = snd_sample_alloc_multi(SND_UNMANAGED, 4, SND_16BITS | SND_MULTICHANNEL, 44100, 255, 128, 255, 3);
    ASSERT_NE(nullptr, s);
    // 4 frames x 3 channels x 2 bytes; the guard bytes of the planes are not counted.
    EXPECT_EQ(24, snd_sample_data_bytes(s));
    // Frame f of channel k holds f * 10 + k + 1, interleaved as the caller passes it in.
    std::vector<int16_t> frames = {1, 2, 3, 11, 12, 13, 21, 22, 23, 31, 32, 33};
    ASSERT_EQ(1, SND_Sample_Upload(s, frames.data(), SND_16BITS | SND_MULTICHANNEL));
    const int16_t* d = reinterpret_cast<const int16_t*>(s->data);
    // Plane k starts 4 frames + 8 guard bytes after plane k - 1.
    for (int k = 0; k < 3; k++)
        for (int f = 0; f < 4; f++) EXPECT_EQ(f * 10 + k + 1, d[k * 8 + f]) << k << "," << f;
    // A partial lock at an offset only touches its own frames.
    void *p1, *p2;
    unsigned l1, l2;
    // One frame takes 3 x 2 = 6 bytes in the interleaved view, so offset 12 is the start of frame
    // 2.
    ASSERT_EQ(1, SND_Sample_Lock(s, 12, 6, &p1, &p2, &l1, &l2));  // frame 2
    int16_t repl[3] = {-1, -2, -3};
    std::memcpy(p1, repl, 6);
    // The lock handed out interleaved values; unlocking spreads them over the planes, so -3 lands
    // in plane 2 at d[18].
    SND_Sample_Unlock(s, p1, p2, l1, l2);
    EXPECT_EQ(-1, d[2]);
    EXPECT_EQ(-3, d[16 + 2]);
    EXPECT_EQ(11, d[1]);
    EXPECT_EQ(31, d[3]);
    EXPECT_EQ(nullptr, s->staging);  // freed again: not a ring buffer
    SND_Sample_Free(s);
}

TEST_F(SndSample, RawLoadsAndRemakes) {
    // An empty raw file fails with error 11.
    const std::string empty = std::string(ZIBRO_BUILD_DIR) + "/snd_empty.raw";
    std::fclose(std::fopen(empty.c_str(), "wb"));
    EXPECT_EQ(nullptr, SND_Sample_Load(SND_UNMANAGED, empty.c_str(), SND_LOADRAW, 0, 0));
    EXPECT_EQ(SND_ERR_FILE_BAD, SND_GetError());
    // Raw stereo 16-bit from memory, made mono on load: (L + R) >> 1.
    std::vector<int16_t> lr = {100, 200, -7, 0, 32767, 32767, -32768, -32768};
    // With SND_LOADMEMORY the name argument carries the address of the data, and the last argument
    // their size: 16 bytes, four stereo frames.
    SND_SAMPLE* s = SND_Sample_Load(SND_FREE, reinterpret_cast<const char*>(lr.data()),
                                    SND_LOADRAW | SND_LOADMEMORY | SND_16BITS | SND_STEREO | SND_FORCEMONO, 0,
                                    static_cast<int>(lr.size() * 2));
    ASSERT_NE(nullptr, s);
    EXPECT_STREQ("Memory file", s->name);
    EXPECT_EQ(0, s->index);
    EXPECT_EQ(s, snd_state->samples[0]);  // the remade sample takes the old slot
    EXPECT_TRUE(s->mode & SND_MONO);
    ASSERT_EQ(4u, s->length);
    const int16_t* d = reinterpret_cast<const int16_t*>(s->data);
    EXPECT_EQ(150, d[0]);
    EXPECT_EQ(-4, d[1]);  // (-7 + 0) >> 1, arithmetic
    // 32767 + 32767 does not fit in 16 bits, so the sum has to be formed in a wider type before
    // the shift.
    EXPECT_EQ(32767, d[2]);
    EXPECT_EQ(-32768, d[3]);
    // Asked for 8-bit: a 16-bit source keeps its high bytes.
    SND_SAMPLE* small = SND_Sample_Load(SND_UNMANAGED, reinterpret_cast<const char*>(lr.data()),
                                        SND_LOADRAW | SND_LOADMEMORY | SND_16BITS | SND_8BITS | SND_STEREO, 0, 16);
    ASSERT_NE(nullptr, small);
    // For a raw load both width bits together mean a 16-bit source stored as 8-bit, unlike
    // allocation, where 16-bit wins.
    EXPECT_TRUE(small->mode & SND_8BITS);
    EXPECT_EQ(-1, reinterpret_cast<int8_t*>(small->data)[2]);  // -7 >> 8
    EXPECT_EQ(127, reinterpret_cast<int8_t*>(small->data)[4]);
    SND_Sample_Free(small);
    // Nothing to load from.
    EXPECT_EQ(nullptr, SND_Sample_Load(SND_UNMANAGED, nullptr, 0, 0, 0));
    EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
    EXPECT_EQ(nullptr, SND_Sample_Load(SND_UNMANAGED, "/nonexistent/sound.wav", SND_NORMAL, 0, 0));
    EXPECT_EQ(SND_ERR_FILE_NOTFOUND, SND_GetError());
}

TEST(SndSampleUninitialised, LoadNeedsTheLibrary) {
    // There is no fixture here; closing first gives the same state whether or not an earlier test
    // left the library open.
    SND_Close();
    // The check for an open library comes before the search for the file, so the error is not
    // "file not found".
    EXPECT_EQ(nullptr, SND_Sample_Load(SND_UNMANAGED, "x.wav", SND_NORMAL, 0, 0));
    EXPECT_EQ(SND_ERR_UNINITIALIZED, SND_GetError());
}
