// Channels: handles with generations, stale handles, stealing by priority,
// the -1 and -3 handles, sub-channels and the setters' rules.
#include <chrono>
#include <climits>
#include <cmath>
#include <limits>

#include "SndTestSupport.h"
#include "core/snd_channel.h"
#include "core/snd_sample.h"
#include "core/snd_software.h"
#include "core/snd_state.h"

namespace {

// The library on output type 13 (no threads: SND_Update mixes one block).
class ChannelTest : public ::testing::Test {
protected:
    void Start(int channels) {
        ASSERT_TRUE(SND_SetOutput(SND_OUTPUT_MANUAL));
        ASSERT_TRUE(SND_Init(44100, channels, 0)) << SND_GetError();
    }
    void SetUp() override { Start(8); }
    void TearDown() override {
        SND_Close();
        SND_SetOutput(SND_OUTPUT_NOSOUND);
    }
    // A looping 16-bit mono sample that never ends by itself.
    SND_SAMPLE* Looping(int defpri = 255, unsigned int extra = 0) {
        SND_SAMPLE* s =
            SND_Sample_Alloc(SND_FREE, 1000, SND_16BITS | SND_MONO | SND_LOOP_NORMAL | extra, 44100, 255, 128, defpri);
        EXPECT_NE(nullptr, s);
        return s;
    }
    SND_CHANNEL* Channel(int index) { return &snd_state->channels[index]; }
};

TEST_F(ChannelTest, HandlesCarryGenerationsAndGoStale) {
    SND_SAMPLE* s = Looping();
    const int h = SND_PlaySound(SND_FREE, s);
    ASSERT_GE(h, 0);
    const int index = h & 0xFFF;
    EXPECT_NE(0, h >> 12) << "a handed-out handle carries a generation";
    EXPECT_EQ(1, SND_SetVolume(h, 100));
    EXPECT_EQ(1, SND_IsPlaying(h));

    // Stopped: every setter refuses the old handle with error 14.
    EXPECT_EQ(1, SND_StopSound(h));
    EXPECT_EQ(0, SND_SetVolume(h, 100));
    EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
    EXPECT_EQ(0, SND_StopSound(h));
    EXPECT_EQ(0, SND_IsPlaying(h));
    EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());

    // Reused for another sound: the old handle still does not reach it.
    int again = -1;
    for (int i = 0; i < 8 && (again & 0xFFF) != index; i++) again = SND_PlaySound(index, s);
    ASSERT_EQ(index, again & 0xFFF);
    EXPECT_NE(h, again);
    EXPECT_EQ(0, SND_SetPan(h, 0));
    EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
    EXPECT_EQ(128, Channel(index)->pan);
    // A bare index reaches the channel whatever it plays.
    EXPECT_EQ(1, SND_SetPan(index, 0));
    EXPECT_EQ(0, Channel(index)->pan);
    // Playing on a stale handle may not take the channel over either.
    EXPECT_EQ(-1, SND_PlaySound(h, s));
    EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
    EXPECT_EQ(1, SND_IsPlaying(again));
}

TEST_F(ChannelTest, GenerationWrapsToOneNeverZero) {
    SND_SAMPLE* s = Looping();
    SND_CHANNEL* ch = Channel(3);
    ch->generation = SND_GENERATION_MAX;
    const int h = SND_PlaySound(3, s);
    EXPECT_EQ((SND_GENERATION_MAX << 12) | 3, h);
    EXPECT_EQ(1, ch->generation);
    SND_StopSound(h);
    EXPECT_EQ(2, ch->generation);
    EXPECT_EQ(1 << 12 | 3, ch->handle);  // what the stop made stale
    EXPECT_EQ(0, SND_SetVolume(h, 1));
}

TEST_F(ChannelTest, FailuresAreNeverValidHandles) {
    SND_SAMPLE* s = Looping();
    struct Case {
        const char* what;
        int channel;
        SND_SAMPLE* sample;
        SND_DSPUNIT* unit;
        int error;
    };
    int not_a_unit = 0;
    const Case cases[] = {
        {"no sample", SND_FREE, nullptr, nullptr, SND_ERR_INVALID_PARAM},
        {"index past the channels", 8, s, nullptr, SND_ERR_INVALID_PARAM},
        {"handle below -1", -2, s, nullptr, SND_ERR_INVALID_PARAM},
        {"unit outside the library", SND_FREE, s, reinterpret_cast<SND_DSPUNIT*>(&not_a_unit), SND_ERR_INVALID_PARAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(-1, SND_PlaySoundEx(c.channel, c.sample, c.unit, 0));
        EXPECT_EQ(c.error, SND_GetError());
    }
    SND_Close();
    EXPECT_EQ(-1, SND_PlaySound(SND_FREE, nullptr));
    EXPECT_EQ(SND_ERR_UNINITIALIZED, SND_GetError());
    EXPECT_EQ(0, SND_SetVolume(0, 1));
    EXPECT_EQ(SND_ERR_UNINITIALIZED, SND_GetError());
}

TEST_F(ChannelTest, StealingTakesTheLowestPriorityThenTheQuietest) {
    SND_SAMPLE* s = Looping();
    int handles[8];
    for (int i = 0; i < 8; i++) {
        handles[i] = SND_PlaySound(SND_FREE, s);
        ASSERT_GE(handles[i], 0);
        SND_SetVolume(handles[i], 200 - i * 10);
    }
    // All busy at priority 255: the quietest (the last) is taken.
    const int stolen = SND_PlaySound(SND_FREE, s);
    ASSERT_GE(stolen, 0);
    EXPECT_EQ(handles[7] & 0xFFF, stolen & 0xFFF);
    EXPECT_EQ(0, SND_IsPlaying(handles[7]));

    // A lower priority goes first, whatever its volume.
    Channel(handles[2] & 0xFFF)->priority = 100;
    SND_SetVolume(stolen, 0);
    const int next = SND_PlaySound(SND_FREE, s);
    EXPECT_EQ(handles[2] & 0xFFF, next & 0xFFF);

    // Priority 256 and above is never taken; a newcomer less important than
    // every player gets error 16.
    for (int i = 0; i < 8; i++) Channel(i)->priority = 300;
    EXPECT_EQ(-1, SND_PlaySound(SND_FREE, s));
    EXPECT_EQ(SND_ERR_CHANNEL_ALLOC, SND_GetError());
    for (int i = 0; i < 8; i++) Channel(i)->priority = 200;
    SND_SAMPLE* minor = Looping(100);
    EXPECT_EQ(-1, SND_PlaySound(SND_FREE, minor));
    EXPECT_EQ(SND_ERR_CHANNEL_ALLOC, SND_GetError());
    EXPECT_GE(SND_PlaySound(SND_FREE, s), 0);
}

TEST_F(ChannelTest, GameSizedBankNeverRunsOutOfChannels) {
    SND_Close();
    Start(64);
    // The game's effects: one-shots played on -1, 200 handles kept in a ring.
    SND_SAMPLE* effect = SND_Sample_Alloc(SND_FREE, 4000, SND_NORMAL, 44100, 255, 128, 255);
    ASSERT_NE(nullptr, effect);
    for (int i = 0; i < 65; i++) {
        int h = SND_PlaySound(SND_FREE, effect);
        ASSERT_GE(h, 0) << "effect " << i;
        SND_SetFrequency(h, 44100);
        SND_SetVolume(h, 255);
        SND_SetPan(h, 128);
    }
    EXPECT_EQ(64, SND_GetChannelsPlaying());
    // Each one-shot ends by itself and frees its channel.
    for (int i = 0; i < 5; i++) SND_Update();
    EXPECT_EQ(0, SND_GetChannelsPlaying());
}

TEST_F(ChannelTest, AllChannelsHandleAndReservedChannels) {
    SND_SAMPLE* s = Looping();
    SND_SetReserved(0, 1);
    SND_SetReserved(1, 1);
    int played[6];
    for (int i = 0; i < 6; i++) played[i] = SND_PlaySound(SND_FREE, s) & 0xFFF;
    for (int i : played) EXPECT_GE(i, 2) << "a reserved channel was taken";
    // With the others busy the search steals rather than take a reserved one;
    // an explicit index may take it.
    EXPECT_GE(SND_PlaySound(SND_FREE, s) & 0xFFF, 2);
    EXPECT_EQ(SND_ERR_NONE, SND_GetError());
    EXPECT_EQ(0, SND_PlaySound(0, s) & 0xFFF);

    EXPECT_EQ(1, SND_SetVolume(SND_ALL, 77));
    for (int i = 0; i < 8; i++) EXPECT_EQ(77, Channel(i)->volume) << i;
    float pos[3] = {1, 2, 3};
    EXPECT_EQ(1, SND_3D_SetAttributes(SND_ALL, pos, nullptr));
    for (int i = 0; i < 8; i++) EXPECT_EQ(3.0f, Channel(i)->position3d[2]) << i;
    EXPECT_EQ(1, SND_StopSound(SND_ALL));
    EXPECT_EQ(0, SND_GetChannelsPlaying());

    // -3 on a play call plays on every channel.
    SND_SetReserved(SND_ALL, 0);
    EXPECT_GE(SND_PlaySound(SND_ALL, s), 0);
    EXPECT_EQ(8, SND_GetChannelsPlaying());
}

TEST_F(ChannelTest, SettersFollowTheirRules) {
    SND_SAMPLE* s = Looping();
    const int h = SND_PlaySound(SND_FREE, s);
    SND_CHANNEL* ch = Channel(h & 0xFFF);

    // The frequency operation runs only for a new value.
    static int calls;
    calls = 0;
    auto real = ch->ops.set_frequency;
    static int (*forward)(SND_CHANNEL*, int);
    forward = real;
    ch->ops.set_frequency = [](SND_CHANNEL* c, int hz) {
        calls++;
        return forward(c, hz);
    };
    EXPECT_EQ(1, SND_SetFrequency(h, 44100));
    EXPECT_EQ(0, calls);
    EXPECT_EQ(1, SND_SetFrequency(h, 22050));
    EXPECT_EQ(1, calls);
    EXPECT_EQ(22050, SND_GetFrequency(h));
    ch->ops.set_frequency = real;

    // Volumes and pans are clamped, not refused; -1 stays unpanned.
    struct Pan {
        int asked;
        float separation;
        int stored;
    } pans[] = {{-1, 1.0f, -1}, {-1, 0.5f, -1}, {300, 1.0f, 255}, {-7, 1.0f, 0}, {0, 0.5f, 64}, {255, 0.5f, 191}};
    for (const Pan& p : pans) {
        SND_SetPanSeparation(p.separation);
        EXPECT_EQ(1, SND_SetPan(h, p.asked));
        EXPECT_EQ(p.stored, ch->pan) << p.asked << " at " << p.separation;
    }
    EXPECT_EQ(1, SND_SetPanDirect(h, 0));  // no separation
    EXPECT_EQ(0, ch->pan);
    SND_SetPanSeparation(1.0f);
    EXPECT_EQ(1, SND_SetVolume(h, 999));
    EXPECT_EQ(255, ch->volume);

    // The master volume scales volumes that are not absolute.
    SND_SetSFXMasterVolume(128);
    SND_SetVolume(h, 200);
    EXPECT_EQ(128 * 200 / 255, ch->effective_volume);
    SND_SetVolumeAbsolute(h, 200);
    EXPECT_EQ(200, ch->effective_volume);
    SND_SetSFXMasterVolume(64);
    EXPECT_EQ(200, ch->effective_volume);
    SND_SetSFXMasterVolume(255);

    // Position within the sample only; loop mode bits; distances.
    EXPECT_EQ(1, SND_SetCurrentPosition(h, 999));
    EXPECT_EQ(999u, SND_GetCurrentPosition(h));
    EXPECT_EQ(0, SND_SetCurrentPosition(h, 1000));
    EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
    EXPECT_EQ(1, SND_SetLoopMode(h, SND_LOOP_BIDI | 0x100));
    EXPECT_EQ(SND_LOOP_BIDI, ch->mode & 7u);
    EXPECT_EQ(0, SND_3D_SetMinMaxDistance(h, 5.0f, 1.0f));
    EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
    EXPECT_EQ(1, SND_3D_SetMinMaxDistance(h, 2.0f, 50.0f));
    float mn = 0, mx = 0;
    EXPECT_EQ(1, SND_3D_GetMinMaxDistance(h, &mn, &mx));
    EXPECT_EQ(2.0f, mn);
    EXPECT_EQ(50.0f, mx);

    // Pause and effects (no driver here has effects).
    EXPECT_EQ(1, SND_SetPaused(h, 1));
    EXPECT_EQ(1, SND_GetPaused(h));
    EXPECT_EQ(-1, SND_EnableEffect(h, 2));
    EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
    EXPECT_EQ(0, SND_SetEffectParams(0x00030000 | (h & 0xFFF), 2, nullptr, 0));
    EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
    EXPECT_EQ(0, SND_GetMute(h));
}

TEST_F(ChannelTest, MultichannelSamplesPlayOnSubChannels) {
    SND_SAMPLE* s =
        snd_sample_alloc_multi(SND_FREE, 500, SND_16BITS | SND_MULTICHANNEL | SND_LOOP_NORMAL, 44100, 255, 128, 255, 3);
    ASSERT_NE(nullptr, s);
    const int h = SND_PlaySound(SND_FREE, s);
    ASSERT_GE(h, 0);
    EXPECT_EQ(3, SND_GetSubChannelCount(h));
    const int a = SND_GetSubChannel(h, 1), b = SND_GetSubChannel(h, 2);
    EXPECT_EQ(-1, SND_GetSubChannel(h, 3));
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, h & 0xFFF);
    EXPECT_NE(b, a);
    // Each sub-channel reads its own plane.
    const size_t stride = 500 * 2 + 8;
    EXPECT_EQ(s->data + stride, Channel(a)->data);
    EXPECT_EQ(s->data + 2 * stride, Channel(b)->data);
    // A handle with a generation sets the whole chain; a bare index one channel.
    SND_SetVolume(h, 50);
    EXPECT_EQ(50, Channel(b)->volume);
    SND_SetVolume(h & 0xFFF, 60);
    EXPECT_EQ(50, Channel(b)->volume);
    EXPECT_EQ(60, Channel(h & 0xFFF)->volume);
    // Stopping the head stops the chain.
    SND_StopSound(h);
    EXPECT_EQ(0, SND_GetChannelsPlaying());
    EXPECT_EQ(nullptr, Channel(a)->next_subchannel.load());
}

TEST_F(ChannelTest, PlaybackLimitsAndRingBufferSamples) {
    SND_SAMPLE* s = Looping();
    s->max_playbacks = 2;
    EXPECT_GE(SND_PlaySound(SND_FREE, s), 0);
    EXPECT_GE(SND_PlaySound(SND_FREE, s), 0);
    EXPECT_EQ(-1, SND_PlaySound(SND_FREE, s));
    EXPECT_EQ(SND_ERR_NONE, SND_GetError());  // a limit is no error
    EXPECT_EQ(2, SND_GetChannelsPlaying());
    SND_StopSound(SND_ALL);

    // A ring-buffer sample plays on one channel at a time.
    SND_SAMPLE* ring = Looping(255, SND_RINGBUFFER);
    const int first = SND_PlaySound(SND_FREE, ring);
    const int second = SND_PlaySound(SND_FREE, ring);
    EXPECT_EQ(0, SND_IsPlaying(first));
    EXPECT_EQ(1, SND_IsPlaying(second));
    EXPECT_EQ(1, SND_GetChannelsPlaying());
}

}  // namespace

namespace {

// The level pass and the mix read a channel's sample under the mixer's lock:
// a stop takes the sample away before it lets go of that lock, so that a
// sample freed right after its channels stopped is out of their reach.
TEST_F(ChannelTest, StopTakesTheSampleAwayUnderTheMixersLock) {
    SND_SAMPLE* s = Looping();
    const int h = SND_PlaySound(SND_FREE, s);
    ASSERT_GE(h, 0);
    SND_CHANNEL* ch = Channel(h & 0xFFF);
    ASSERT_EQ(s, ch->current_sample.load());
    ch->ops.stop(ch);
    EXPECT_EQ(nullptr, ch->current_sample.load());
}

// Effects played and freed while the mixer thread meters every channel.
TEST(LevelMeter, SamplesFreedWhileTheMeterRunsAreNeverRead) {
    ASSERT_TRUE(SND_SetOutput(SND_OUTPUT_NOSOUND));
    ASSERT_TRUE(SND_Init(44100, 16, SND_INIT_LEVEL_METERING)) << SND_GetError();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    int n = 0;
    while (std::chrono::steady_clock::now() < until) {
        SND_SAMPLE* s = SND_Sample_Alloc(SND_FREE, 2000, SND_16BITS | SND_MONO | SND_LOOP_NORMAL, 44100, 255, 128, 255);
        ASSERT_NE(nullptr, s);
        void *p1, *p2;
        unsigned int l1, l2;
        SND_Sample_Lock(s, 0, 4000, &p1, &p2, &l1, &l2);
        for (int i = 0; i < 2000; i++) static_cast<int16_t*>(p1)[i] = static_cast<int16_t>(i * 97 % 30000);
        SND_Sample_Unlock(s, p1, p2, l1, l2);
        for (int k = 0; k < 4; k++) SND_PlaySound(SND_FREE, s);
        float l, r;
        SND_GetCurrentLevels(0, &l, &r);
        SND_Sample_Free(s);  // stops its channels first
        n++;
    }
    EXPECT_GT(n, 10);
    SND_Close();
}

}  // namespace

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// What a channel's 3D state must always be, whatever came in.
void ExpectSane3D(const SND_CHANNEL* ch) {
    EXPECT_GE(ch->volume3d, 0);
    EXPECT_LE(ch->volume3d, 255);
    EXPECT_GE(ch->pan3d, 0);
    EXPECT_LE(ch->pan3d, 255);
    EXPECT_TRUE(std::isfinite(ch->doppler_scale));
    EXPECT_GT(ch->doppler_scale, 0.0f);
}

// Numbers that are not finite are refused where they come in; huge finite
// ones (whose distances overflow) are clamped before they become integers.
// The sanitizer build fails any float-to-int conversion out of range.
TEST_F(ChannelTest, NonFiniteAndHugeInputsNeverReachAnInteger) {
    SND_SAMPLE* s = Looping();
    const int h = SND_PlaySound(SND_FREE, s);
    ASSERT_GE(h, 0);
    SND_CHANNEL* ch = Channel(h & 0xFFF);
    const float at[3] = {3, 0, 4}, still[3] = {0, 0, 0};
    ASSERT_EQ(1, SND_3D_SetAttributes(h, at, still));
    const struct {
        const char* what;
        float position[3], velocity[3];
        int accepted;
    } moves[] = {
        {"NaN position", {kNaN, 0, 0}, {0, 0, 0}, 0},
        {"infinite position", {0, -kInf, 0}, {0, 0, 0}, 0},
        {"NaN velocity", {1, 2, 3}, {0, 0, kNaN}, 0},
        {"infinite velocity", {1, 2, 3}, {kInf, 0, 0}, 0},
        {"huge position", {3e38f, 3e38f, 0}, {0, 0, 0}, 1},
        {"huge velocity", {1, 2, 3}, {-3e38f, 3e38f, 3e38f}, 1},
        {"huge position and velocity", {3e38f, 0, -3e38f}, {3e38f, 0, 3e38f}, 1},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.what);
        SND_3D_SetAttributes(h, at, still);
        EXPECT_EQ(m.accepted, SND_3D_SetAttributes(h, m.position, m.velocity));
        if (!m.accepted) {
            EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
            EXPECT_EQ(3.0f, ch->position3d[0]);
            EXPECT_EQ(0.0f, ch->velocity3d[2]);
        }
        ExpectSane3D(ch);
        SND_Update();
    }

    // Distances: an infinite range is a range; NaN is refused.
    const struct {
        float min, max;
        int accepted;
    } ranges[] = {{0, kInf, 1}, {kInf, kInf, 1}, {kNaN, 1, 0}, {1, kNaN, 0}, {1e-30f, 1e-30f, 1}};
    const float far[3] = {3e38f, 0, 0};
    for (const auto& r : ranges) {
        SCOPED_TRACE(::testing::Message() << "range " << r.min << " to " << r.max);
        EXPECT_EQ(r.accepted, SND_3D_SetMinMaxDistance(h, r.min, r.max));
        EXPECT_EQ(r.accepted, SND_Sample_SetMinMaxDistance(s, r.min, r.max));
        for (const float* p : {at, far}) {
            SND_3D_SetAttributes(h, p, still);
            ExpectSane3D(ch);
        }
        SND_3D_SetMinMaxDistance(h, 1, 1000);
    }

    // Pan separation: NaN is refused and the old value stays; infinities clamp.
    EXPECT_EQ(1, SND_SetPanSeparation(0.5f));
    EXPECT_EQ(0, SND_SetPanSeparation(kNaN));
    EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
    EXPECT_EQ(0.5f, snd_state->pan_separation);
    EXPECT_EQ(1, SND_SetPanSeparation(kInf));
    EXPECT_EQ(1.0f, snd_state->pan_separation);
    EXPECT_EQ(1, SND_SetPanSeparation(-kInf));
    EXPECT_EQ(0.0f, snd_state->pan_separation);
    SND_3D_SetAttributes(h, at, still);
    ExpectSane3D(ch);
    SND_SetPanSeparation(1.0f);
}

TEST_F(ChannelTest, HugeSampleVariationsStayInRange) {
    SND_SAMPLE* s = Looping();
    ASSERT_EQ(1, SND_Sample_SetDefaults(s, 2000000000, 255, 255, 255, INT_MAX, INT_MAX, INT_MAX));
    for (int i = 0; i < 64; i++) {
        const int h = SND_PlaySound(SND_FREE, s);
        ASSERT_GE(h, 0);
        const SND_CHANNEL* ch = Channel(h & 0xFFF);
        EXPECT_GE(ch->frequency, 101);
        EXPECT_GE(ch->volume, 0);
        EXPECT_LE(ch->volume, 255);
        EXPECT_GE(ch->pan, 0);
        EXPECT_LE(ch->pan, 255);
        SND_StopSound(h);
    }
}

}  // namespace
