// Starting, stopping and querying the library; the error word and its owner.
#include <thread>

#include "SndTestSupport.h"
#include "core/snd_sample.h"
#include "core/snd_state.h"
#include "system/system_thread.h"

// Drives the library through its public calls and checks the return value, the error word and,
// where the calls don't show enough, fields read straight from snd_state. That state is global, so
// what one test stores can reach the next: tests choose their output before SND_Init, since it is
// refused while the library runs, and close the library at the end. The next library call on the
// owner thread clears the error word, so SND_GetError has to follow directly on the call being
// checked.
TEST(SndInterface, InitArgumentsOutsideTheirRangesAreRefused) {
    // Pairs sit on and just past each limit: rates 4000 to 65535 and channels 0 to 1024 are
    // accepted, one step outside is refused.
    struct Case {
        int rate, channels, ok;
    } cases[] = {{3999, 32, 0}, {65536, 32, 0},   {44100, 1025, 0}, {44100, -1, 0},
                 {4000, 0, 1},  {65535, 1024, 1}, {44100, 64, 1}};
    SND_SetOutput(SND_OUTPUT_NOSOUND);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
        EXPECT_EQ(c.ok, SND_Init(c.rate, c.channels, 0));
        EXPECT_EQ(c.ok ? SND_ERR_NONE : SND_ERR_INVALID_PARAM, SND_GetError());
        if (c.ok) {
            EXPECT_EQ(c.rate, SND_GetOutputRate());
        }
        SND_Close();
    }
}

TEST(SndInterface, VersionAndChannelQueriesWithAndWithoutInit) {
    EXPECT_FLOAT_EQ(3.75f, SND_GetVersion());
    SND_Close();
    EXPECT_EQ(0, SND_GetChannelsPlaying());
    // The 0 alone is ambiguous, as an initialised library with nothing playing also returns 0;
    // only the error word tells the two apart.
    EXPECT_EQ(SND_ERR_UNINITIALIZED, SND_GetError());
    SND_SetOutput(SND_OUTPUT_NOSOUND);
    ASSERT_TRUE(SND_Init(44100, 64, 0));
    EXPECT_FLOAT_EQ(3.75f, SND_GetVersion());
    EXPECT_EQ(64, SND_GetMaxChannels());
    EXPECT_EQ(0, SND_GetChannelsPlaying());
    EXPECT_EQ(SND_ERR_NONE, SND_GetError());
    SND_Close();
}

TEST(SndInterface, GameStartUpOnTheDefaultOutput) {
    // The game's calls: the default output, 44100 Hz, 64 channels, no flags.
    ASSERT_TRUE(SND_SetOutput(SND_OUTPUT_DEFAULT));
    ASSERT_TRUE(SND_Init(44100, 64, 0)) << SND_GetError();
    EXPECT_STREQ("SoundManager output driver", SND_GetDriverName(0));
    SND_STATE* st = snd_state;
    ASSERT_NE(nullptr, st->primary_channel);
    ASSERT_NE(nullptr, st->primary_buffer);
    EXPECT_EQ(SND_PRIMARY, st->primary_channel->index);
    EXPECT_TRUE(st->primary_channel->flags & 0x8);  // reserved
    // 44100 / 40 is 1102, and clearing the low 8 bits leaves 1024.
    EXPECT_EQ(1024, st->block_length);              // 44100 / 40 with the low 8 bits cleared
    // 50 ms at 44100 Hz is 2205 samples, which holds two whole blocks of 1024.
    EXPECT_EQ(2048, st->buffer_length);             // 50 ms as whole blocks, at least two
    EXPECT_EQ(50, st->requested_buffer_ms);
    EXPECT_EQ(256, st->sample_table_size);
    EXPECT_EQ(SND_MIXER_QUALITY_C, SND_GetMixer());  // the start value 4 becomes 11
    for (int i = 0; i < 64; i++) {
        const SND_CHANNEL& ch = st->channels[i];
        ASSERT_EQ(i, ch.index);
        EXPECT_EQ(1, ch.generation);
        EXPECT_EQ(255, ch.volume);
        EXPECT_EQ(128, ch.pan);
        EXPECT_EQ(44100, ch.frequency);
    }
    SND_Close();
    // Read through snd_state again, not through st, so the check doesn't rely on the old pointer
    // after the close.
    EXPECT_EQ(nullptr, snd_state->channels);
    EXPECT_EQ(-1, snd_state->buffer_ms);
    SND_SetOutput(SND_OUTPUT_NOSOUND);
}

TEST(SndInterface, ZeroSoftwareChannelsMakeNoPrimaryChannel) {
    SND_SetOutput(SND_OUTPUT_NOSOUND);
    ASSERT_TRUE(SND_Init(22050, 0, 0));
    EXPECT_EQ(nullptr, snd_state->primary_channel);
    EXPECT_EQ(nullptr, snd_state->primary_buffer);
    EXPECT_EQ(0, SND_GetMaxChannels());
    // A missing primary channel doesn't mean a failed init, so code must not use that pointer to
    // test whether the library is running.
    EXPECT_TRUE(snd_initialised());
    SND_Close();
}

TEST(SndInterface, InitCloseLoopLeaksNothingAndLeavesNoThread) {
    // The baseline counts are taken with the library stopped, the same condition in which each
    // pass ends.
    SND_Close();
    const int threads = sndtest::ProcessThreads();
    const unsigned int bytes = sndtest::PoolBytes();
    for (int i = 0; i < 20; i++) {
        // The remainders by 2 and 3 combine so that the first four passes already cover both
        // outputs at both rates.
        SND_SetOutput(i % 2 ? SND_OUTPUT_NOSOUND : SND_OUTPUT_DEFAULT);
        ASSERT_TRUE(SND_Init(i % 3 ? 44100 : 48000, 64, 0));
        SND_SAMPLE* s = SND_Sample_Alloc(SND_FREE, 1000, SND_NORMAL, 44100, 255, 128, 255);
        ASSERT_NE(nullptr, s);                // table samples are freed by SND_Close
        ASSERT_TRUE(SND_Init(44100, 32, 0));  // a second init restarts the library
        SND_Close();
        SND_Close();  // twice in a row is harmless
        EXPECT_EQ(bytes, sndtest::PoolBytes()) << "pass " << i;
        EXPECT_EQ(threads, sndtest::ProcessThreadsSettledAt(threads)) << "pass " << i;
    }
    SND_SetOutput(SND_OUTPUT_NOSOUND);
}

TEST(SndInterface, ErrorWordIsClearedOnlyOnTheOwnerThread) {
    SND_SetOutput(SND_OUTPUT_NOSOUND);
    ASSERT_TRUE(SND_Init(44100, 8, 0));
    EXPECT_EQ(nullptr, SND_Sample_Alloc(SND_FREE, 0, 0, 44100, 255, 128, 255));
    ASSERT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
    std::thread other([] {
        EXPECT_EQ(255, SND_GetSFXMasterVolume());  // a call on another thread...
    });
    // Joining first fixes the order, so the owner reads the error word only after the other
    // thread's call is done.
    other.join();
    EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());  // ...leaves the owner's error
    std::thread setter([] { SND_SetMixer(3); });       // and a library call there may set one
    setter.join();
    // BUSY has replaced INVALID_PARAM, which shows that the threads share one error word.
    EXPECT_EQ(SND_ERR_BUSY, SND_GetError());
    EXPECT_EQ(255, SND_GetSFXMasterVolume());  // the owner's next call clears it
    EXPECT_EQ(SND_ERR_NONE, SND_GetError());
    SND_Close();
}

TEST(SndInterface, SettingsBeforeAndAfterInit) {
    SND_Close();
    // Before init: stored (with their rules).
    EXPECT_EQ(1, SND_SetOutput(SND_OUTPUT_DEFAULT));
    EXPECT_STREQ("SoundManager output driver", SND_GetDriverName(0));
    EXPECT_EQ(1, SND_SetOutput(SND_OUTPUT_NOSOUND));
    EXPECT_STREQ("No Sound Driver", SND_GetDriverName(0));
    // The last accepted value, 9, stays stored; the refused ones below must leave it alone, which
    // the SND_GetMixer check confirms.
    for (int mixer : {0, 4, 8, 9}) EXPECT_EQ(1, SND_SetMixer(mixer)) << mixer;
    for (int mixer : {1, 5, 10, 11, 13, -1}) {
        EXPECT_EQ(0, SND_SetMixer(mixer)) << mixer;
        EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
    }
    EXPECT_EQ(SND_MIXER_QUALITY_MONO, SND_GetMixer());
    struct Buffer {
        int asked, stored;
    } buffers[] = {{10, 25}, {99, 75}, {100, 100}, {-5, 25}};
    // Sizes are rounded down to a multiple of 25 ms but never below 25: 99 gives 75, while 10 and
    // -5 give 25.
    for (const Buffer& b : buffers) {
        SND_SetBufferSize(b.asked);
        EXPECT_EQ(b.stored, snd_state->buffer_ms) << b.asked;
    }
    SND_SetBufferSize(100);
    EXPECT_EQ(0, SND_SetMinHardwareChannels(-1));
    EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
    EXPECT_EQ(1, SND_SetMaxHardwareChannels(8));
    SND_SetPanSeparation(2.0f);
    EXPECT_EQ(1.0f, snd_state->pan_separation);
    SND_SetPanSeparation(-1.0f);
    EXPECT_EQ(0.0f, snd_state->pan_separation);
    SND_SetPanSeparation(1.0f);

    // A mono mixer makes a mono output ring, and the buffer asked for is kept.
    ASSERT_TRUE(SND_Init(44100, 4, 0));
    EXPECT_EQ(100, snd_state->requested_buffer_ms);
    EXPECT_TRUE(snd_state->primary_buffer->mode & SND_MONO);
    // After init: refused with error 1.
    EXPECT_EQ(0, SND_SetOutput(SND_OUTPUT_DEFAULT));
    EXPECT_EQ(SND_ERR_BUSY, SND_GetError());
    EXPECT_EQ(0, SND_SetMixer(0));
    EXPECT_EQ(SND_ERR_BUSY, SND_GetError());
    EXPECT_EQ(0, SND_SetBufferSize(100));
    EXPECT_EQ(0, SND_SetMaxHardwareChannels(1));
    // Out-of-range volumes are clamped to 0 to 255 and still return 1, unlike a bad mixer value,
    // which is refused.
    EXPECT_EQ(1, SND_SetSFXMasterVolume(999));
    EXPECT_EQ(255, SND_GetSFXMasterVolume());
    EXPECT_EQ(1, SND_SetSFXMasterVolume(-4));
    EXPECT_EQ(0, SND_GetSFXMasterVolume());
    SND_Close();
    // Undoes the mono mixer chosen above; otherwise a later test could inherit it, and the default
    // start-up test expects the mixer picked from the start value.
    SND_SetMixer(SND_MIXER_QUALITY_AUTODETECT);
    SND_SetMaxHardwareChannels(9999);
}
