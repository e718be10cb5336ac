// The music core: timing, the public calls' errors, the mixer driving songs,
// queued callbacks and freeing a song while the mixer plays it.
#include <atomic>
#include <thread>

#include "MusicXmTest.h"
#include "core/snd_channel.h"
#include "core/snd_state.h"

namespace {

using musictest::ModWriter;

class MusicCore : public ::testing::Test {
protected:
    void Start(int output, unsigned int flags = 0) {
        ASSERT_TRUE(SND_SetOutput(output));
        ASSERT_TRUE(SND_Init(44100, 32, flags)) << SND_GetError();
    }
    void TearDown() override {
        SND_Close();
        SND_SetOutput(SND_OUTPUT_NOSOUND);
    }
    static sndtest::Bytes Song() {
        ModWriter w;
        w.samples[0].length = 2000;
        w.samples[0].loop_start = 0;
        w.samples[0].loop_length = 2000;
        w.orders = {0, 1};
        for (int r = 0; r < 64; r += 4) w.cell(0, r, 0) = {428, 1, 0, 0};
        w.cell(1, 0, 1) = {214, 1, 0, 0};
        return w.Build();
    }
};

TEST_F(MusicCore, TempoGivesSamplesPerTick) {
    Start(SND_OUTPUT_MANUAL);
    MUSIC_MODULE* m = musictest::LoadImage(Song());
    ASSERT_NE(nullptr, m);
    ASSERT_TRUE(MUSIC_PlaySong(m));
    EXPECT_EQ(882, m->samples_per_tick);
    music_set_bpm(m, 0);
    EXPECT_EQ(1, MUSIC_GetBPM(m));
    EXPECT_EQ(110250, m->samples_per_tick);
    music_set_bpm(m, 125);
    ASSERT_TRUE(MUSIC_SetMasterSpeed(m, 2.0f));
    EXPECT_EQ(441, m->samples_per_tick);
    // Speed 0 keeps the last figure and the mixer leaves the song alone.
    ASSERT_TRUE(MUSIC_SetMasterSpeed(m, 0.0f));
    EXPECT_EQ(441, m->samples_per_tick);
    const int tick = m->tick, row = m->row;
    for (int i = 0; i < 20; i++) SND_Update();
    EXPECT_EQ(tick, m->tick);
    EXPECT_EQ(row, m->row);
    EXPECT_TRUE(MUSIC_FreeSong(m));
}

TEST_F(MusicCore, TheMixerTicksTheSongBySamples) {
    Start(SND_OUTPUT_MANUAL);
    MUSIC_MODULE* m = musictest::LoadImage(Song());
    ASSERT_NE(nullptr, m);
    ASSERT_TRUE(MUSIC_PlaySong(m));
    const int block = SND_DSP_GetBufferLength();
    ASSERT_GT(block, 0);
    // Speed 6 at 882 samples per tick: a row every 5292 samples.
    const int rows = 20;
    int frames = 0, blocks = 0;
    while (frames + block <= 5292 * rows) {
        SND_Update();
        frames += block;
        blocks++;
    }
    // The ticks that began within the mixed frames.
    const int ticks = (frames + 881) / 882;
    EXPECT_EQ((ticks - 1) / 6, m->row);
    EXPECT_EQ((ticks - 1) % 6 + 1 == 6 ? 0 : (ticks - 1) % 6 + 1, m->tick);
    EXPECT_NEAR(frames * 1000.0 / 44100.0, m->time, 1.0);
    EXPECT_TRUE(MUSIC_IsPlaying(m));
    EXPECT_NE(-1, MUSIC_GetRealChannel(m, 0));
    EXPECT_TRUE(MUSIC_FreeSong(m));
}

// Songs whose one sounding channel is panned hard to one side: a MOD's
// channel 0 (left) or 1 (right), an XM sample at pan 0 or 255.
struct HardPanned {
    const char* what;
    sndtest::Bytes image;
    int silent;  // the side (0 left, 1 right) that must stay silent
};

std::vector<HardPanned> HardPannedSongs() {
    std::vector<HardPanned> songs;
    for (int side : {0, 1}) {
        ModWriter w;
        w.samples[0].length = 3000;
        w.samples[0].loop_length = 3000;
        for (int r = 0; r < 64; r += 8) w.cell(0, r, side) = {r % 16 ? 428 : 320, 1, 0, 0};
        songs.push_back({side ? "MOD, right channel" : "MOD, left channel", w.Build(), 1 - side});
    }
    for (int side : {0, 1}) {
        musictest::XmWriter w;
        w.channels = 2;
        w.instruments[0].samples[0].frames = 3000;
        w.instruments[0].samples[0].sixteen = true;
        w.instruments[0].samples[0].loop = 1;
        w.instruments[0].samples[0].loop_length = 3000;
        w.instruments[0].samples[0].volume = 64;
        w.instruments[0].samples[0].pan = side ? 255 : 0;
        for (int r = 0; r < 64; r += 8) w.cell(0, r, side) = {r % 16 ? 49 : 56, 1, 0, 0, 0};
        songs.push_back({side ? "XM, sample panned right" : "XM, sample panned left", w.Build(), 1 - side});
    }
    return songs;
}

// A song's voices are the music's own: SND_Update gives them no 3D volume
// and pan (which would pull a hard-panned voice to the middle at the start
// of every block), and they are mixed from the song's list, never from the
// sound-effect unit's. A 3D sound effect playing beside them still gets its
// 3D pan.
TEST_F(MusicCore, SongVoicesStayOutOf3DAndOffTheEffectList) {
    Start(SND_OUTPUT_MANUAL);
    const int frames = 3000;
    SND_SAMPLE* effect =
        SND_Sample_Alloc(SND_FREE, frames, SND_16BITS | SND_MONO | SND_LOOP_NORMAL, 44100, 255, 128, 255);
    ASSERT_NE(nullptr, effect);
    void *p1, *p2;
    unsigned int l1, l2;
    ASSERT_TRUE(SND_Sample_Lock(effect, 0, frames * 2, &p1, &p2, &l1, &l2));
    for (int i = 0; i < frames; i++) static_cast<int16_t*>(p1)[i] = static_cast<int16_t>((i * 977) % 16000 - 8000);
    SND_Sample_Unlock(effect, p1, p2, l1, l2);
    // What the effects alone make and what the songs add to it.
    sndtest::Capture effects_only, with_music;
    SND_DSPUNIT* before = SND_DSP_Create(sndtest::CaptureCallback, 150, &effects_only);
    SND_DSPUNIT* after = SND_DSP_Create(sndtest::CaptureCallback, 250, &with_music);
    ASSERT_TRUE(before && after);
    SND_DSP_SetActive(before, 1);
    SND_DSP_SetActive(after, 1);
    for (const HardPanned& song : HardPannedSongs()) {
        SCOPED_TRACE(song.what);
        const int h = SND_PlaySound(SND_FREE, effect);
        ASSERT_GE(h, 0);
        const float right_of_listener[3] = {3, 0, 4};
        ASSERT_TRUE(SND_3D_SetAttributes(h, right_of_listener, nullptr));
        MUSIC_MODULE* m = musictest::LoadImage(song.image);
        ASSERT_NE(nullptr, m) << SND_GetError();
        ASSERT_TRUE(MUSIC_PlaySong(m));
        effects_only.values.clear();
        with_music.values.clear();
        const SND_CHANNEL* effect_channel = &snd_state->channels[h & 0xFFF];
        int voices_seen = 0;
        for (int block = 0; block < 60; block++) {
            SND_Update();
            // 128 + 128 x 3/5 (the listener's right is +x).
            EXPECT_EQ(204, effect_channel->pan3d);
            for (int c = 0; c < MUSIC_GetNumChannels(m); c++) {
                const int real = MUSIC_GetRealChannel(m, c);
                if (real < 0) continue;
                voices_seen++;
                const SND_CHANNEL* voice = &snd_state->channels[real];
                EXPECT_TRUE(voice->flags & SND_CHANNEL_EXCLUDED);
                for (const SND_LINK* l = snd_state->dsp_sfx->channels.next; l != &snd_state->dsp_sfx->channels;
                     l = l->next)
                    ASSERT_NE(&voice->link, l) << "a song voice on the effect list";
            }
        }
        EXPECT_GT(voices_seen, 0);
        ASSERT_EQ(effects_only.values.size(), with_music.values.size());
        int64_t loud = 0;
        int leaks = 0;
        for (size_t i = 0; i < with_music.values.size(); i += 2) {
            const int32_t music[2] = {with_music.values[i] - effects_only.values[i],
                                      with_music.values[i + 1] - effects_only.values[i + 1]};
            loud += std::abs(music[1 - song.silent]);
            if (music[song.silent] != 0 && leaks++ < 3)
                ADD_FAILURE() << "frame " << i / 2 << ": " << music[song.silent] << " on the silent side";
        }
        EXPECT_GT(loud, 0) << "the song never sounded";
        EXPECT_TRUE(MUSIC_FreeSong(m));
        SND_StopSound(h);
        for (int i = 0; i < SND_GetMaxChannels(); i++)
            EXPECT_FALSE(snd_state->channels[i].flags & SND_CHANNEL_EXCLUDED) << "channel " << i << " kept the mark";
    }
    SND_DSP_Free(before);
    SND_DSP_Free(after);
    SND_Sample_Free(effect);
}

std::vector<int> g_rows;
void OnRow(MUSIC_MODULE*, unsigned char row) { g_rows.push_back(row); }
std::vector<int> g_orders;
void OnOrder(MUSIC_MODULE*, unsigned char order) { g_orders.push_back(order); }

TEST_F(MusicCore, QueuedCallbacksFireWhenTheBlockIsHeard) {
    Start(SND_OUTPUT_MANUAL);
    MUSIC_MODULE* m = musictest::LoadImage(Song());
    ASSERT_NE(nullptr, m);
    g_rows.clear();
    g_orders.clear();
    ASSERT_TRUE(MUSIC_SetRowCallback(m, OnRow, 4));
    ASSERT_TRUE(MUSIC_SetOrderCallback(m, OnOrder, 1));
    EXPECT_FALSE(MUSIC_SetRowCallback(m, OnRow, -1));
    EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
    ASSERT_TRUE(MUSIC_PlaySong(m));
    const int block = SND_DSP_GetBufferLength();
    const double latency_ms = (snd_state->buffer_length - block) * 1000.0 / 44100.0;
    // Until the first block is heard nothing is called.
    SND_Update();
    EXPECT_TRUE(g_rows.empty());
    int updates = 1;
    while (g_rows.empty() && updates < 1000) {
        SND_Update();
        updates++;
    }
    ASSERT_FALSE(g_rows.empty());
    EXPECT_EQ(0, g_rows[0]);
    ASSERT_EQ(1u, g_orders.size());
    // The call ran in the first block whose start is at or past the heard time.
    EXPECT_GE(m->time + 0.01, latency_ms);
    EXPECT_LT(m->time - block * 1000.0 / 44100.0, latency_ms + block * 1000.0 / 44100.0);
    // Rows 0, 4, 8 ... only; the order callback once per order.
    for (int i = 0; i < 1500; i++) SND_Update();
    for (int r : g_rows) EXPECT_EQ(0, r % 4);
    EXPECT_GE(g_orders.size(), 2u);
    EXPECT_EQ(1, g_orders[1]);
    EXPECT_TRUE(MUSIC_FreeSong(m));
}

// Over blocks mixed one by one, a row callback runs in the block that starts
// when the block holding its row is heard, a buffer length minus a block
// later; order and row queries answer for that same heard block.
std::vector<int> g_fired_in;
int g_update = 0;
void OnRowHeard(MUSIC_MODULE*, unsigned char) { g_fired_in.push_back(g_update); }

TEST_F(MusicCore, CallbacksAndQueriesFollowTheHeardBlock) {
    // At 20000 Hz the buffer holds three blocks of 256 frames: the lag is two
    // blocks, not one.
    ASSERT_TRUE(SND_SetOutput(SND_OUTPUT_MANUAL));
    ASSERT_TRUE(SND_Init(20000, 32, 0)) << SND_GetError();
    const int block = SND_DSP_GetBufferLength();
    const int blocks = snd_state->buffer_length / block;
    ASSERT_EQ(3, blocks);
    ModWriter w;
    w.samples[0].length = 600;
    w.orders = {0, 1, 0};
    w.cell(0, 0, 0) = {0, 0, 0xF, 1};  // one tick (400 frames) a row: rows begin mid-block
    MUSIC_MODULE* m = musictest::LoadImage(w.Build());
    ASSERT_NE(nullptr, m);
    g_fired_in.clear();
    ASSERT_TRUE(MUSIC_SetRowCallback(m, OnRowHeard, 1));
    ASSERT_TRUE(MUSIC_PlaySong(m));
    std::vector<int> started_in;             // the update in which each row began
    std::vector<std::pair<int, int>> mixed;  // order and row after each update
    std::pair<int, int> last(-1, -1);
    for (g_update = 0; g_update < 300; g_update++) {
        SND_Update();
        const std::pair<int, int> now(m->order, m->row);
        if (now != last) started_in.push_back(g_update);
        mixed.push_back(now);
        last = now;
        if (g_update >= blocks - 1) {
            const std::pair<int, int>& heard = mixed[static_cast<size_t>(g_update - (blocks - 1))];
            ASSERT_EQ(heard.first, MUSIC_GetOrder(m)) << "after update " << g_update;
            ASSERT_EQ(heard.second, MUSIC_GetRow(m)) << "after update " << g_update;
            EXPECT_EQ(static_cast<int>((g_update - (blocks - 1)) * static_cast<double>(block) * 1000.0 / 20000.0),
                      MUSIC_GetTime(m));
        } else {
            EXPECT_EQ(0, MUSIC_GetRow(m));
            EXPECT_EQ(0, MUSIC_GetTime(m));
        }
    }
    ASSERT_GT(g_fired_in.size(), 100u);
    for (size_t i = 0; i < g_fired_in.size(); i++)
        ASSERT_EQ(started_in[i] + blocks - 1, g_fired_in[i]) << "row call " << i;
    EXPECT_TRUE(MUSIC_FreeSong(m));
}

// A step of 0 has no multiple to reach: such callbacks never run, and
// nothing divides by it.
int g_zero_step_calls = 0;
void OnZeroStep(MUSIC_MODULE*, unsigned char) { g_zero_step_calls++; }

TEST_F(MusicCore, StepsOfZeroNeverFire) {
    Start(SND_OUTPUT_MANUAL, SND_INIT_SPECTRUM_CURRENT);  // callbacks run at once
    MUSIC_MODULE* m = musictest::LoadImage(Song());
    ASSERT_NE(nullptr, m);
    g_zero_step_calls = 0;
    ASSERT_TRUE(MUSIC_SetRowCallback(m, OnZeroStep, 0));
    ASSERT_TRUE(MUSIC_SetOrderCallback(m, OnZeroStep, 0));
    ASSERT_TRUE(MUSIC_PlaySong(m));
    musictest::Tick(m, 6 * 70);
    EXPECT_EQ(0, g_zero_step_calls);
    ASSERT_TRUE(MUSIC_SetRowCallback(m, OnZeroStep, 1));
    musictest::Tick(m, 6 * 3);
    EXPECT_EQ(3, g_zero_step_calls);
    // Without a ring the queries answer with the position the ticks reached.
    EXPECT_EQ(m->row, MUSIC_GetRow(m));
    EXPECT_TRUE(MUSIC_FreeSong(m));
}

// A song kept across a new start of the library takes the new buffer's
// number of blocks for its heard position.
TEST_F(MusicCore, ANewStartResizesTheHeardRing) {
    Start(SND_OUTPUT_MANUAL);
    MUSIC_MODULE* m = musictest::LoadImage(Song());
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(2u, m->timing.size());
    SND_Close();
    ASSERT_TRUE(SND_SetOutput(SND_OUTPUT_MANUAL));
    ASSERT_TRUE(SND_Init(20000, 32, 0));
    EXPECT_EQ(3u, m->timing.size());
    ASSERT_TRUE(MUSIC_PlaySong(m));
    for (int i = 0; i < 50; i++) SND_Update();
    EXPECT_GT(MUSIC_GetTime(m), 0);
    EXPECT_TRUE(MUSIC_FreeSong(m));
}

TEST_F(MusicCore, CallsCheckTheirArguments) {
    Start(SND_OUTPUT_MANUAL);
    EXPECT_EQ(0, MUSIC_PlaySong(nullptr));
    EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
    EXPECT_EQ(-1, MUSIC_GetOrder(nullptr));
    EXPECT_EQ(-1, MUSIC_GetOpenState(nullptr));
    EXPECT_EQ(0, MUSIC_GetType(nullptr));

    const char junk[2048] = {1, 2, 3};
    EXPECT_EQ(nullptr, MUSIC_LoadSongEx(junk, 0, sizeof(junk), SND_LOADMEMORY, nullptr, 0));
    EXPECT_EQ(SND_ERR_FILE_FORMAT, SND_GetError());
    EXPECT_EQ(nullptr, MUSIC_LoadSong("/nonexistent/zibro/song.mod"));
    EXPECT_EQ(SND_ERR_FILE_NOTFOUND, SND_GetError());

    MUSIC_MODULE* m = musictest::LoadImage(Song());
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(0, MUSIC_GetOpenState(m));
    EXPECT_EQ(2, MUSIC_GetNumOrders(m));
    // Jumps clamp to the order list.
    const struct { int asked, got; } jumps[] = {{5, 1}, {-3, 0}, {1, 1}};
    for (const auto& j : jumps) {
        EXPECT_TRUE(MUSIC_SetOrder(m, j.asked));
        EXPECT_EQ(j.got, m->next_order) << j.asked;
    }
    EXPECT_TRUE(MUSIC_SetMasterVolume(m, 999));
    EXPECT_EQ(256, MUSIC_GetMasterVolume(m));
    EXPECT_FALSE(MUSIC_SetInstCallback(m, OnRow, 256));
    EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
    EXPECT_EQ(nullptr, MUSIC_GetSample(m, 31));
    EXPECT_EQ(64, MUSIC_GetPatternLength(m, 1));
    EXPECT_TRUE(MUSIC_FreeSong(m));
}

// The mixer thread ticks the songs while this thread plays, jumps, pauses,
// queries and frees them (run under ThreadSanitizer by `make tsan`).
void OnAnyCall(MUSIC_MODULE* m, unsigned char) { MUSIC_GetSpeed(m); }

TEST_F(MusicCore, FreeingWhilePlayingIsSafe) {
    Start(SND_OUTPUT_NOSOUND);
    const sndtest::Bytes bytes = Song();
    for (int i = 0; i < 20; i++) {
        MUSIC_MODULE* m = musictest::LoadImage(bytes);
        ASSERT_NE(nullptr, m);
        ASSERT_TRUE(MUSIC_SetRowCallback(m, OnAnyCall, 1));
        ASSERT_TRUE(MUSIC_PlaySong(m));
        MUSIC_SetMasterSpeed(m, 10.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 5));
        if (i % 3 == 0) MUSIC_SetOrder(m, 1);
        if (i % 4 == 1) MUSIC_SetPaused(m, 1);
        EXPECT_GE(MUSIC_GetRow(m), 0);
        EXPECT_GE(MUSIC_GetOrder(m), 0);
        EXPECT_GE(MUSIC_GetTime(m), 0);
        MUSIC_GetSpeed(m);
        MUSIC_IsFinished(m);
        MUSIC_SetMasterVolume(m, 100 + i);
        MUSIC_SetLooping(m, i & 1);
        if (i % 5 == 2) {
            ASSERT_TRUE(MUSIC_PlaySong(m));
        }
        ASSERT_TRUE(MUSIC_FreeSong(m));
    }
    EXPECT_EQ(0, SND_GetChannelsPlaying());
}

}  // namespace
