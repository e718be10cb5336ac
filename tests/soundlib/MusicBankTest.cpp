// Sample banks played as songs, the sample list of a load, and songs loaded
// on the non-blocking loader thread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "MusicModTest.h"
#include "codec/format_sbk.h"
#include "core/snd_sample.h"
#include "core/snd_state.h"

namespace {

using sndtest::BankSample;
using sndtest::Bytes;

BankSample Sound(const char* name, int frames, int step) {
    BankSample s = sndtest::Pcm16Sample(sndtest::Ramp16(static_cast<size_t>(frames), step));
    s.name = name;
    s.loop_start = 0;
    s.loop_end = static_cast<uint32_t>(frames - 1);
    return s;
}

Bytes ThreeSounds() { return sndtest::Bank({Sound("one", 1500, 3), Sound("two", 900, 5), Sound("three", 1200, 7)}); }

MUSIC_MODULE* LoadBytes(const Bytes& b, unsigned int mode = 0, const int* list = nullptr, int count = 0) {
    return MUSIC_LoadSongEx(reinterpret_cast<const char*>(b.data()), 0, static_cast<int>(b.size()),
                            SND_LOADMEMORY | mode, list, count);
}

// Polls a non-blocking load until it leaves -2 (two seconds at most).
int WaitLoaded(MUSIC_MODULE* m) {
    int state = -2;
    for (int i = 0; i < 400 && state == -2; i++) {
        state = MUSIC_GetOpenState(m);
        if (state == -2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return state;
}

class MusicBank : public musictest::ManualOutputTest {
protected:
    // The sample heard on the song's channel after each block, until the
    // song is finished (at most `blocks`).
    static std::vector<SND_SAMPLE*> PlayedSounds(MUSIC_MODULE* m, int blocks) {
        std::vector<SND_SAMPLE*> heard;
        for (int i = 0; i < blocks && !MUSIC_IsFinished(m); i++) {
            SND_Update();
            SND_SAMPLE* s = m->playlist_channel >= 0 ? SND_GetCurrentSample(m->playlist_channel) : nullptr;
            if (s && (heard.empty() || heard.back() != s)) heard.push_back(s);
        }
        return heard;
    }
};

TEST_F(MusicBank, ABankLoadsAsAPlaylistSong) {
    const Bytes bank = ThreeSounds();
    MUSIC_MODULE* m = LoadBytes(bank);
    ASSERT_NE(nullptr, m) << SND_GetError();
    EXPECT_EQ(6, MUSIC_GetType(m));
    EXPECT_STREQ("SoundLib Sample Bank", MUSIC_GetName(m));
    EXPECT_EQ(3, MUSIC_GetNumOrders(m));
    EXPECT_EQ(3, MUSIC_GetNumSamples(m));
    EXPECT_EQ(0, MUSIC_GetNumChannels(m));
    EXPECT_EQ(125, MUSIC_GetBPM(m));
    const struct {
        const char* name;
        int frames;
    } sounds[] = {{"one", 1500}, {"two", 900}, {"three", 1200}};
    for (int i = 0; i < 3; i++) {
        SND_SAMPLE* s = MUSIC_GetSample(m, i);
        ASSERT_NE(nullptr, s) << i;
        EXPECT_STREQ(sounds[i].name, s->name) << i;
        EXPECT_EQ(sounds[i].frames, static_cast<int>(s->length)) << i;
        EXPECT_EQ(32000, s->default_frequency) << i;
    }
    // The pattern queries have no patterns to answer from.
    EXPECT_EQ(0, MUSIC_GetPatternLength(m, 0));
    EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
    EXPECT_TRUE(MUSIC_FreeSong(m));
}

// Long headers carry the 3D distances and the variations of each sound.
TEST_F(MusicBank, LongHeadersGiveDistancesAndVariations) {
    Bytes bank = sndtest::Bank({Sound("near", 500, 3), Sound("far", 400, 5)}, 0, true, SND_SBK_VERSION_LONG);
    // The further fields of the second header: two f32, then three u16.
    const size_t extra = 24 + 80 + 64;
    const float distances[2] = {2.5f, 40.0f};
    std::memcpy(&bank[extra], distances, sizeof(distances));
    const unsigned char variations[6] = {100, 0, 12, 0, 30, 0};
    std::memcpy(&bank[extra + 8], variations, sizeof(variations));
    MUSIC_MODULE* m = LoadBytes(bank);
    ASSERT_NE(nullptr, m) << SND_GetError();
    const SND_SAMPLE* near = MUSIC_GetSample(m, 0);
    const SND_SAMPLE* far = MUSIC_GetSample(m, 1);
    ASSERT_TRUE(near && far);
    EXPECT_FLOAT_EQ(1.0f, near->min_distance);  // zeros leave the defaults
    EXPECT_EQ(0, near->frequency_variation);
    EXPECT_FLOAT_EQ(2.5f, far->min_distance);
    EXPECT_FLOAT_EQ(40.0f, far->max_distance);
    EXPECT_EQ(100, far->frequency_variation);
    EXPECT_EQ(12, far->volume_variation);
    EXPECT_EQ(30, far->pan_variation);
    EXPECT_TRUE(MUSIC_FreeSong(m));
}

TEST_F(MusicBank, EachSoundPlaysOnceThenTheSongIsFinished) {
    const Bytes bank = ThreeSounds();
    for (int looping = 0; looping < 2; looping++) {
        SCOPED_TRACE(looping ? "looping" : "not looping");
        MUSIC_MODULE* m = LoadBytes(bank);
        ASSERT_NE(nullptr, m);
        ASSERT_TRUE(MUSIC_SetLooping(m, looping));
        ASSERT_TRUE(MUSIC_PlaySong(m));
        const std::vector<SND_SAMPLE*> heard = PlayedSounds(m, 400);
        ASSERT_EQ(3u, heard.size());
        for (int i = 0; i < 3; i++) EXPECT_EQ(MUSIC_GetSample(m, i), heard[static_cast<size_t>(i)]);
        EXPECT_TRUE(MUSIC_IsFinished(m));
        // A looping list stays on, silent; the other one stops.
        EXPECT_EQ(looping, MUSIC_IsPlaying(m));
        for (int i = 0; i < 20; i++) SND_Update();
        EXPECT_EQ(0, SND_GetChannelsPlaying());
        // Played again, it starts from its first sound.
        ASSERT_TRUE(MUSIC_PlaySong(m));
        EXPECT_EQ(MUSIC_GetSample(m, 0), PlayedSounds(m, 400).front());
        EXPECT_TRUE(MUSIC_FreeSong(m));
    }
}

TEST_F(MusicBank, TheSampleListChoosesTheSoundsLoaded) {
    const Bytes bank = ThreeSounds();
    const int list[] = {2, 0};
    MUSIC_MODULE* m = LoadBytes(bank, 0, list, 2);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(3, MUSIC_GetNumSamples(m));
    EXPECT_NE(nullptr, MUSIC_GetSample(m, 0));
    EXPECT_EQ(nullptr, MUSIC_GetSample(m, 1));
    EXPECT_NE(nullptr, MUSIC_GetSample(m, 2));
    // The sound left out is passed over, not waited for.
    ASSERT_TRUE(MUSIC_PlaySong(m));
    const std::vector<SND_SAMPLE*> heard = PlayedSounds(m, 400);
    ASSERT_EQ(2u, heard.size());
    EXPECT_EQ(MUSIC_GetSample(m, 2), heard[1]);
    EXPECT_TRUE(MUSIC_IsFinished(m));
    EXPECT_TRUE(MUSIC_StopSong(m));
    EXPECT_TRUE(MUSIC_FreeSong(m));
}

TEST_F(MusicBank, ABrokenBankEndsTheSearchWithItsOwnError) {
    Bytes bank = ThreeSounds();
    // The header block claims more than the file holds.
    bank[8] = 0xFF;
    bank[9] = 0xFF;
    EXPECT_EQ(nullptr, LoadBytes(bank));
    EXPECT_EQ(SND_ERR_FILE_BAD, SND_GetError());
    // Data cut short inside the last sound.
    Bytes cut = ThreeSounds();
    cut.resize(cut.size() - 100);
    EXPECT_EQ(nullptr, LoadBytes(cut));
    EXPECT_EQ(SND_ERR_FILE_BAD, SND_GetError());
}

TEST_F(MusicBank, NonBlockingLoadsFinishOnTheLoaderThread) {
    // A memory image: the caller's copy may go as soon as the call returns.
    Bytes* image = new Bytes(ThreeSounds());
    const int list[] = {1};
    MUSIC_MODULE* m = LoadBytes(*image, SND_NONBLOCKING, list, 1);
    delete image;
    ASSERT_NE(nullptr, m);
    ASSERT_EQ(0, WaitLoaded(m));
    EXPECT_EQ(6, MUSIC_GetType(m));
    EXPECT_EQ(nullptr, MUSIC_GetSample(m, 0));
    EXPECT_NE(nullptr, MUSIC_GetSample(m, 1));
    EXPECT_TRUE(MUSIC_FreeSong(m));

    // A tracker file by name.
    musictest::ModWriter w;
    w.samples[0].length = 200;
    w.orders = {0, 0, 0};
    const std::string path = ::testing::TempDir() + "zibro_nonblocking_" + std::to_string(getpid()) + ".mod";
    const Bytes mod = w.Build();
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(mod.data(), 1, mod.size(), f);
    std::fclose(f);
    m = MUSIC_LoadSongEx(path.c_str(), 0, 0, SND_NONBLOCKING, nullptr, 0);
    ASSERT_NE(nullptr, m);
    ASSERT_EQ(0, WaitLoaded(m));
    EXPECT_EQ(1, MUSIC_GetType(m));
    EXPECT_EQ(3, MUSIC_GetNumOrders(m));
    EXPECT_TRUE(MUSIC_PlaySong(m));
    SND_Update();
    EXPECT_TRUE(MUSIC_FreeSong(m));
    std::remove(path.c_str());

    // A file that is not there: the record stays, reads -3, and is freed.
    m = MUSIC_LoadSongEx("/nonexistent/zibro/song.xm", 0, 0, SND_NONBLOCKING, nullptr, 0);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(-3, WaitLoaded(m));
    EXPECT_FALSE(MUSIC_PlaySong(m));
    EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
    EXPECT_TRUE(MUSIC_FreeSong(m));
}

// A load held up by its source: the song reads -2 and refuses every call
// until the loader has finished with it, then tells its callback once.
std::atomic<int> g_told{0};
void OnLoaded(MUSIC_MODULE*, unsigned char parameter) {
    if (parameter == 0) g_told++;
}

TEST_F(MusicBank, ASongStillLoadingRefusesCalls) {
    // Opening a named pipe for reading waits for a writer: the loader thread
    // stays inside this load until the test opens the other end.
    const std::string fifo = ::testing::TempDir() + "zibro_song_fifo_" + std::to_string(getpid());
    std::remove(fifo.c_str());
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    g_told = 0;
    MUSIC_MODULE* m = MUSIC_LoadSongEx(fifo.c_str(), 0, 0, SND_NONBLOCKING, nullptr, 0);
    ASSERT_NE(nullptr, m);
    m->load_callback = OnLoaded;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(-2, MUSIC_GetOpenState(m));
    EXPECT_FALSE(MUSIC_PlaySong(m));
    EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
    EXPECT_FALSE(MUSIC_FreeSong(m));
    EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
    EXPECT_EQ(-1, MUSIC_GetOrder(m));
    // A pipe is no song file: once it opens, the load fails. Nothing is
    // written, so the loader's early close cannot raise SIGPIPE here.
    int writer = -1;
    for (int i = 0; i < 400 && writer < 0; i++) {
        writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // fails until the loader reads
        if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(writer, 0);
    close(writer);
    EXPECT_EQ(-3, WaitLoaded(m));
    for (int i = 0; i < 100 && g_told.load() == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(1, g_told.load());
    EXPECT_TRUE(MUSIC_FreeSong(m));
    std::remove(fifo.c_str());
}

// Loads queued when the library closes fail instead of waiting for ever.
TEST_F(MusicBank, ClosingTheLibraryFailsQueuedLoads) {
    const Bytes bank = ThreeSounds();
    std::vector<MUSIC_MODULE*> songs;
    for (int i = 0; i < 8; i++) songs.push_back(LoadBytes(bank, SND_NONBLOCKING));
    SND_Close();
    for (MUSIC_MODULE* m : songs) {
        ASSERT_NE(nullptr, m);
        const int state = MUSIC_GetOpenState(m);
        EXPECT_TRUE(state == 0 || state == -3) << state;
        EXPECT_TRUE(MUSIC_FreeSong(m));
    }
}

}  // namespace
