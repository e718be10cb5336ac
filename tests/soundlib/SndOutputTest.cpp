// Output drivers: the audio device layer over SDL (disk and dummy drivers),
// its double buffer, the library surviving a program's SDL_Quit, the no-sound
// driver's mixer thread, recording and the settings block. The threaded
// tests here are also the ThreadSanitizer run's subject (make tsan).
#include <SDL.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "SndTestSupport.h"
#include "core/snd_channel.h"
#include "core/snd_output.h"
#include "core/snd_sample.h"
#include "core/snd_software.h"
#include "core/snd_state.h"

namespace {

constexpr int kRate = 44100;

// Sets environment variables for one test and puts the old values back.
class Env {
public:
    void Set(const char* name, const std::string& value) {
        const char* old = getenv(name);
        saved_.push_back({name, old ? old : "", old != nullptr});
        setenv(name, value.c_str(), 1);
    }
    ~Env() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->had)
                setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                unsetenv(it->name.c_str());
        }
    }

private:
    struct Saved {
        std::string name, value;
        bool had;
    };
    std::vector<Saved> saved_;
};

// A 2D 16-bit mono effect of non-zero values (so its extent shows in the output).
SND_SAMPLE* Effect(int frames, unsigned int seed, int amplitude, unsigned int loop = SND_LOOP_OFF) {
    SND_SAMPLE* s = SND_Sample_Alloc(SND_FREE, frames, SND_NORMAL | SND_2D | loop, kRate, 255, 128, 255);
    if (!s) return nullptr;
    void *p1, *p2;
    unsigned int l1, l2;
    SND_Sample_Lock(s, 0, frames * 2, &p1, &p2, &l1, &l2);
    unsigned int x = seed;
    for (int i = 0; i < frames; i++) {
        x = x * 1664525u + 1013904223u;
        int v = 500 + static_cast<int>((x >> 8) % static_cast<unsigned int>(amplitude - 500));
        static_cast<int16_t*>(p1)[i] = static_cast<int16_t>((x >> 31) ? v : -v);
    }
    SND_Sample_Unlock(s, p1, p2, l1, l2);
    return s;
}

int16_t Sample16(const SND_SAMPLE* s, int i) { return reinterpret_cast<const int16_t*>(s->data)[i]; }

// A copy of a sample's frames (SND_Close frees the sample).
std::vector<int16_t> Frames(const SND_SAMPLE* s) {
    const int16_t* d = reinterpret_cast<const int16_t*>(s->data);
    return std::vector<int16_t>(d, d + s->length);
}

bool WaitUntilSilent(int handle, int ms) {
    for (int t = 0; t < ms; t += 5) {
        if (!SND_IsPlaying(handle)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::vector<int16_t> ReadRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> v(bytes.size() / 2);
    if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * 2);
    return v;
}

// The effect as the mixer puts it out at volume 255 and pan 128.
void ExpectEffectIn(const std::vector<int16_t>& out, const std::vector<int16_t>& effect, const char* what) {
    SCOPED_TRACE(what);
    size_t first = 0;
    while (first < out.size() && out[first] == 0) first++;
    ASSERT_LT(first, out.size()) << "the output file holds only silence";
    ASSERT_EQ(0u, first % 2) << "frames are stereo pairs";
    const size_t frames = effect.size();
    ASSERT_GE(out.size(), first + 2 * frames);
    double energy = 0, expected_energy = 0;
    for (size_t i = 0; i < frames; i++) {
        const int v = effect[i];
        ASSERT_EQ((v * 180) >> 8, out[first + 2 * i]) << "frame " << i;
        ASSERT_EQ((v * 181) >> 8, out[first + 2 * i + 1]) << "frame " << i;
        expected_energy += static_cast<double>((v * 180) >> 8) * ((v * 180) >> 8) +
                           static_cast<double>((v * 181) >> 8) * ((v * 181) >> 8);
    }
    // The length of the sound in the file and all of its energy.
    for (size_t i = first; i < out.size(); i++) energy += static_cast<double>(out[i]) * out[i];
    size_t last = out.size();
    while (last > 0 && out[last - 1] == 0) last--;
    EXPECT_EQ(2 * frames, last - first);
    EXPECT_DOUBLE_EQ(expected_energy, energy);
}

class OutputTest : public ::testing::Test {
protected:
    void TearDown() override {
        SND_Close();
        SND_SetOutput(SND_OUTPUT_NOSOUND);
    }
    // The audio device on SDL's disk driver, writing `name` in the build
    // folder a little faster than real time; returns the file's path.
    std::string UseDiskDriver(Env& env, const char* name) {
        const std::string file = std::string(ZIBRO_BUILD_DIR) + "/" + name;
        env.Set("SDL_AUDIODRIVER", "disk");
        env.Set("SDL_DISKAUDIOFILE", file);
        env.Set("SDL_DISKAUDIODELAY", "5");
        EXPECT_TRUE(SND_SetOutput(SND_OUTPUT_DEFAULT));
        return file;
    }
    // Plays an effect to its end and until the output has caught up with it
    // (two buffers behind the mix); returns its frames.
    std::vector<int16_t> PlayOut(SND_SAMPLE* s) {
        const std::vector<int16_t> frames = Frames(s);
        const int h = SND_PlaySound(SND_FREE, s);
        EXPECT_GE(h, 0);
        EXPECT_TRUE(WaitUntilSilent(h, 3000));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return frames;
    }
};

TEST_F(OutputTest, DiskDriverWritesThePlayedEffect) {
    Env env;
    const std::string file = UseDiskDriver(env, "snd_disk_output.raw");
    ASSERT_TRUE(SND_Init(kRate, 16, 0)) << SND_GetError();
    SND_SAMPLE* s = Effect(4410, 3, 20000);
    ASSERT_NE(nullptr, s);
    const std::vector<int16_t> effect = PlayOut(s);
    SND_Close();
    ExpectEffectIn(ReadRaw(file), effect, "one effect");
    unlink(file.c_str());
}

TEST_F(OutputTest, LibrarySurvivesSdlQuitAndStartsAgain) {
    Env env;
    const std::string file = UseDiskDriver(env, "snd_disk_restart.raw");
    const int threads = sndtest::ProcessThreads();
    ASSERT_TRUE(SND_Init(kRate, 16, 0)) << SND_GetError();
    SND_SAMPLE* early = SND_Sample_Alloc(SND_UNMANAGED, 2000, SND_NORMAL, kRate, 255, 128, 255);

    // The game's restart loop: SDL goes away under the running library, and
    // the next pass plays before it starts the library again.
    SDL_Quit();
    EXPECT_EQ(0u, SDL_WasInit(SDL_INIT_AUDIO));
    const int h = SND_PlaySound(SND_FREE, early);
    EXPECT_GE(h, 0);
    EXPECT_EQ(1, SND_SetVolume(h, 100));
    EXPECT_EQ(1, SND_StopSound(h));
    SND_Sample_Free(early);

    ASSERT_TRUE(SND_Init(kRate, 16, 0)) << SND_GetError();
    EXPECT_NE(0u, SDL_WasInit(SDL_INIT_AUDIO));
    const std::vector<int16_t> effect = PlayOut(Effect(3000, 11, 25000));
    SND_Close();
    EXPECT_EQ(0u, SDL_WasInit(SDL_INIT_AUDIO)) << "the library hands the audio subsystem back";
    EXPECT_EQ(threads, sndtest::ProcessThreadsSettledAt(threads));
    ExpectEffectIn(ReadRaw(file), effect, "after the restart");
    // Closing after an SDL_Quit that came in between is harmless too.
    ASSERT_TRUE(SND_Init(kRate, 16, 0));
    SDL_Quit();
    SND_Close();
    unlink(file.c_str());
}

// Pulls `frames` frames from the audio device's callback, as SDL's thread does.
std::vector<int16_t> Pull(int frames) {
    std::vector<int16_t> buf(static_cast<size_t>(frames) * 2, 12345);
    SDL_LockAudio();
    snd_device_callback(nullptr, reinterpret_cast<unsigned char*>(buf.data()), frames * 4);
    SDL_UnlockAudio();
    return buf;
}

size_t Silent(const std::vector<int16_t>& v, size_t from, size_t to) {
    size_t n = 0;
    for (size_t i = from; i < to; i++) n += v[i] == 0;
    return n;
}

void* CaptureUnit(void*, void* current, int length, void* param) {
    auto* out = static_cast<std::vector<int32_t>*>(param);
    const int32_t* v = static_cast<const int32_t*>(current);
    out->insert(out->end(), v, v + 2 * length);
    return current;
}

TEST_F(OutputTest, DoubleBufferFeedsAnyRequestLengthAndClips) {
    // SDL's dummy driver; its own thread is held off so that this test pulls
    // the stream itself in pieces of odd sizes.
    ASSERT_TRUE(SND_SetOutput(SND_OUTPUT_DEFAULT));
    ASSERT_TRUE(SND_Init(kRate, 16, 0)) << SND_GetError();
    SDL_PauseAudio(1);
    SDL_LockAudio();
    SDL_UnlockAudio();
    std::vector<int32_t> captured;
    SND_DSPUNIT* capture = SND_DSP_Create(CaptureUnit, 950, &captured);
    SND_DSP_SetActive(capture, 1);
    // Three loud sounds: their sum passes the 16-bit range and is clipped.
    for (unsigned int seed : {1u, 2u, 3u}) {
        const int h = SND_PlaySound(SND_FREE, Effect(5000, seed, 30000));
        SND_SetPan(h, -1);
    }
    std::vector<int16_t> stream;
    const int pieces[] = {100, 1024, 1, 2000, 777, 3000, 1024, 4096, 13, 2048};
    for (int frames : pieces) {
        const std::vector<int16_t> piece = Pull(frames);
        stream.insert(stream.end(), piece.begin(), piece.end());
    }
    size_t a = 0, b = 0;
    while (a < stream.size() && stream[a] == 0) a++;
    while (b < captured.size() && captured[b] == 0) b++;
    ASSERT_LT(a, stream.size());
    EXPECT_LE(a, 2u * 2048) << "at most the two buffers filled before the sound";
    EXPECT_EQ(0u, b) << "the sound starts with the first block mixed after it";
    ASSERT_GE(captured.size(), stream.size() - a);
    int clipped = 0;
    for (size_t i = a; i < stream.size(); i++) {
        const int32_t v = captured[i - a];
        const int16_t want = static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
        if (want != v) clipped++;
        ASSERT_EQ(want, stream[i]) << "value " << i;
    }
    EXPECT_GT(clipped, 100);
}

TEST_F(OutputTest, ALateFillPlaysSilenceAndTheSoundGoesOn) {
    ASSERT_TRUE(SND_SetOutput(SND_OUTPUT_DEFAULT));
    ASSERT_TRUE(SND_Init(kRate, 4, 0)) << SND_GetError();
    SDL_PauseAudio(1);
    Pull(0);  // waits out a callback in progress
    const int h = SND_PlaySound(SND_FREE, Effect(3000, 4, 20000, SND_LOOP_NORMAL));
    Pull(2048);  // the two buffers filled before the sound
    // The chain cannot run: the buffers queued play out, then silence comes
    // in 2048-byte pieces instead of a stop.
    SND_CHANNEL* primary = snd_state->primary_channel;
    SND_SAMPLE* ring = primary->current_sample.load();
    primary->current_sample.store(nullptr);
    const unsigned int position = SND_GetCurrentPosition(h);
    const std::vector<int16_t> late = Pull(4096);
    EXPECT_LT(Silent(late, 0, 2 * 2048), 10u) << "the filled buffers play";
    EXPECT_EQ(2u * 2048, Silent(late, 2 * 2048, late.size()));
    EXPECT_EQ(position, SND_GetCurrentPosition(h));
    // Once blocks are mixed again the sound goes on where it was.
    primary->current_sample.store(ring);
    const std::vector<int16_t> after = Pull(2048);
    EXPECT_LT(Silent(after, 0, after.size()), 10u);
    EXPECT_EQ(1, SND_IsPlaying(h));
}

TEST_F(OutputTest, RatesRecordingAndSettings) {
    // The device takes the rates of the double buffer only.
    ASSERT_TRUE(SND_SetOutput(SND_OUTPUT_DEFAULT));
    EXPECT_EQ(0, SND_Init(32000, 64, 0));
    EXPECT_EQ(SND_ERR_INIT, SND_GetError());
    SND_Close();
    for (int rate : {11025, 22050, 48000}) {
        EXPECT_EQ(1, SND_Init(rate, 8, 0)) << rate;
        SND_Close();
    }
    ASSERT_TRUE(SND_SetOutput(SND_OUTPUT_MANUAL));
    EXPECT_EQ(1, SND_Init(32000, 64, 0));

    // Recording: nothing here can record.
    SND_SAMPLE* s16 = SND_Sample_Alloc(SND_FREE, 1000, SND_NORMAL, 44100, 255, 128, 255);
    EXPECT_EQ(0, SND_Record_StartSample(s16, 1));
    EXPECT_EQ(SND_ERR_RECORD, SND_GetError());
    EXPECT_EQ(-1, SND_Record_GetPosition());
    EXPECT_EQ(0, SND_Record_StartSample(nullptr, 0));
    EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
    SND_Close();
    ASSERT_TRUE(SND_SetOutput(SND_OUTPUT_DEFAULT));
    ASSERT_TRUE(SND_Init(kRate, 8, 0));
    s16 = SND_Sample_Alloc(SND_FREE, 1000, SND_NORMAL, 44100, 255, 128, 255);
    SND_SAMPLE* s8 = SND_Sample_Alloc(SND_FREE, 1000, SND_8BITS, 44100, 255, 128, 255);
    EXPECT_EQ(0, SND_Record_StartSample(s16, 0));
    EXPECT_EQ(SND_ERR_RECORD, SND_GetError());
    EXPECT_EQ(0, SND_Record_StartSample(s8, 0));
    EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());  // 16-bit recording only
    EXPECT_EQ(1, SND_Record_Stop());
    EXPECT_EQ(-1, SND_Record_GetPosition());

    // The 120-byte settings block goes through unchanged.
    unsigned char in[SND_OUTPUT_SETTINGS_BYTES], out[SND_OUTPUT_SETTINGS_BYTES] = {};
    for (int i = 0; i < SND_OUTPUT_SETTINGS_BYTES; i++) in[i] = static_cast<unsigned char>(i * 7);
    EXPECT_EQ(1, SND_SetOutputSettings(in));
    EXPECT_EQ(1, SND_GetOutputSettings(out));
    EXPECT_EQ(0, std::memcmp(in, out, sizeof(in)));
    EXPECT_EQ(0, SND_GetOutputSettings(nullptr));
    EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
}

// A recording driver for the test: a ring of 20 chunks of 5 ms.
constexpr int kChunk = 220;
int16_t g_ring[20 * kChunk];
int FakeRecordOk(void) { return 1; }
int FakeRecordStart(unsigned int, int) { return 1; }
int FakeRecordLock(int offset, int length, void** p1, void** p2, unsigned int* l1, unsigned int* l2) {
    const int size = static_cast<int>(sizeof(g_ring));
    *p1 = reinterpret_cast<unsigned char*>(g_ring) + offset;
    *l1 = static_cast<unsigned int>(std::min(length, size - offset));
    *p2 = length > size - offset ? g_ring : nullptr;
    *l2 = length > size - offset ? static_cast<unsigned int>(length - (size - offset)) : 0;
    return 1;
}

TEST_F(OutputTest, RecordedChunksLandInTheSampleAndWrap) {
    ASSERT_TRUE(SND_SetOutput(SND_OUTPUT_MANUAL));
    ASSERT_TRUE(SND_Init(kRate, 4, 0));
    SND_OUTPUT fake = *snd_state->output;
    fake.record_init = FakeRecordOk;
    fake.record_start = FakeRecordStart;
    fake.record_lock = FakeRecordLock;
    SND_OUTPUT* real = snd_state->output;
    snd_state->output = &fake;
    for (int i = 0; i < 20 * kChunk; i++) g_ring[i] = static_cast<int16_t>(i * 3 + 1);

    // Three chunks, the first across the end of the driver's ring, the last
    // past the end of the sample.
    const int offsets[] = {19 * kChunk + kChunk / 2, kChunk / 2, kChunk / 2 + kChunk};
    for (int loop : {1, 0}) {
        SCOPED_TRACE(loop);
        SND_SAMPLE* s = SND_Sample_Alloc(SND_FREE, 500, SND_NORMAL | SND_LOOP_NORMAL, 44100, 255, 128, 255);
        ASSERT_EQ(1, SND_Record_StartSample(s, loop));
        EXPECT_EQ(0, SND_Record_GetPosition());
        std::vector<int16_t> heard;
        for (int offset : offsets) {
            snd_record_chunk(offset, kChunk);
            for (int i = 0; i < kChunk; i++) heard.push_back(g_ring[(offset + i) % (20 * kChunk)]);
        }
        // Frame k of what was heard is at k mod 500 in the sample; the last
        // writes win.
        for (int k = 0; k < static_cast<int>(heard.size()); k++) {
            if (k + 500 < static_cast<int>(heard.size())) continue;
            ASSERT_EQ(heard[k], Sample16(s, k % 500)) << "frame " << k;
        }
        if (loop) {
            EXPECT_EQ(3 * kChunk - 500, SND_Record_GetPosition());
            EXPECT_EQ(1, snd_state->record.recording);
        } else {
            EXPECT_EQ(0, snd_state->record.recording);
        }
        // The loop guard follows what was written.
        EXPECT_EQ(Sample16(s, 0), Sample16(s, 500));
        SND_Record_Stop();
    }
    snd_state->output = real;
}

TEST_F(OutputTest, NoSoundMixerThreadFollowsTheClock) {
    ASSERT_TRUE(SND_SetOutput(SND_OUTPUT_NOSOUND));
    ASSERT_TRUE(SND_Init(kRate, 8, 0));
    SND_SAMPLE* loop = Effect(100000, 5, 1000, SND_LOOP_NORMAL);
    SND_SAMPLE* shot = Effect(2205, 6, 1000);
    const int h = SND_PlaySound(SND_FREE, loop);
    const int one = SND_PlaySound(SND_FREE, shot);
    const auto t0 = std::chrono::steady_clock::now();
    const unsigned int p0 = SND_GetCurrentPosition(h);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const unsigned int p1 = SND_GetCurrentPosition(h);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // Real time, give or take the blocks the thread mixes ahead and behind.
    EXPECT_NEAR(ms * kRate / 1000.0, static_cast<double>(p1 - p0), 3 * 1024 + ms * 10);
    EXPECT_EQ(0, SND_IsPlaying(one)) << "a 50 ms one-shot has ended";
    EXPECT_EQ(1, SND_IsPlaying(h));
}

// The owner thread works the channels while the mixer runs on its thread or
// in SDL's callback.
TEST_F(OutputTest, OwnerCallsWhileTheMixerRuns) {
    for (int output : {SND_OUTPUT_NOSOUND, SND_OUTPUT_DEFAULT}) {
        SCOPED_TRACE(output);
        ASSERT_TRUE(SND_SetOutput(output));
        ASSERT_TRUE(SND_Init(kRate, 8, SND_INIT_LEVEL_METERING));
        SND_SAMPLE* shots[3] = {Effect(900, 1, 9000), Effect(3000, 2, 9000), Effect(20000, 3, 9000, SND_LOOP_BIDI)};
        std::vector<int32_t> sink;
        SND_DSPUNIT* fft = SND_DSP_GetFFTUnit();
        SND_DSP_SetActive(fft, 1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
        int n = 0;
        // At least a quarter of a second and a few hundred rounds of calls,
        // however slow the machine (a sanitizer build on a busy one).
        while (std::chrono::steady_clock::now() < until || n < 200) {
            SND_SAMPLE* s = shots[n % 3];
            const int h = SND_PlaySound(SND_FREE, s);
            SND_SetFrequency(h, 20000 + (n * 977) % 40000 * (n % 5 == 0 ? -1 : 1));
            SND_SetVolume(h, n % 256);
            SND_SetPan(h, (n * 37) % 256);
            if (n % 4 == 0) SND_SetCurrentPosition(h, static_cast<unsigned int>(n % 800));
            if (n % 6 == 0) SND_SetPaused(h, 1);
            if (n % 6 == 3) SND_SetPaused(SND_ALL, 0);
            if (n % 7 == 0) SND_SetLoopMode(h, SND_LOOP_NORMAL);
            float l, r;
            SND_GetCurrentLevels(h, &l, &r);
            SND_GetCurrentPosition(h);
            if (n % 9 == 0) SND_StopSound(h);
            if (n % 25 == 0) {
                SND_DSPUNIT* unit = SND_DSP_Create(CaptureUnit, 950, &sink);
                SND_DSP_SetActive(unit, 0);  // created and freed while blocks are mixed
                SND_DSP_SetPriority(unit, 10);
                SND_DSP_Free(unit);
            }
            if (n % 50 == 0) {
                SND_Sample_Free(shots[1]);  // stops the channels that play it first
                shots[1] = Effect(3000, 2 + n, 9000);
            }
            n++;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        SND_DSP_GetSpectrum();
        SND_GetCPUUsage();
        SND_Close();
    }
}

}  // namespace
