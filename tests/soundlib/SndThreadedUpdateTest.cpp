// The owner's calls beside a mixer on its own thread while songs play: the
// owner plays, moves and stops 3D and 2D effects, runs SND_Update's 3D pass,
// calls the setters for every channel (-3) and with bare indices that may
// name a song's channel, the queries, the master volume and pan separation,
// and asks the songs for their channels, while the mixer's thread takes
// voices for two songs and starts their notes. The subject of the
// ThreadSanitizer run (make tsan), which soaks it for ZIBRO_SOAK_SECONDS
// (30 s there); elsewhere it runs until the mixer's thread has mixed a
// second or so of blocks.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "MusicItTest.h"
#include "MusicModTest.h"
#include "core/snd_channel.h"
#include "core/snd_output.h"
#include "core/snd_state.h"

namespace {

// Counts the blocks the mixer's thread runs.
void* CountBlocks(void*, void* current, int, void* param) {
    static_cast<std::atomic<int>*>(param)->fetch_add(1);
    return current;
}

// A MOD whose four channels start a note on every row, at speed 1 and
// 255 BPM (one-shot and looped samples), so that the mixer's thread starts
// notes on every channel all along.
sndtest::Bytes BusyMod() {
    musictest::ModWriter w;
    w.samples[0].length = 600;
    w.samples[1].length = 3000;
    w.samples[1].loop_length = 3000;
    static const int periods[6] = {428, 381, 339, 320, 285, 254};
    for (int r = 0; r < 64; r++)
        for (int c = 0; c < 4; c++) w.cell(0, r, c) = {periods[(r + 2 * c) % 6], 1 + (r + c) % 2, 0, 0};
    w.cell(0, 0, 2).effect = 0xF;  // speed 1
    w.cell(0, 0, 2).parameter = 1;
    w.cell(0, 0, 3).effect = 0xF;  // 255 BPM
    w.cell(0, 0, 3).parameter = 255;
    return w.Build();
}

// An IT with short notes on six channels: its voices go back after every
// note and are taken again for the next.
sndtest::Bytes BusyIt() {
    musictest::ItWriter w;
    w.flags = 1 | 8;
    w.speed = 2;
    w.samples.push_back(musictest::ItWriter::Ramp(400, 40));
    for (int r = 0; r < 64; r++)
        for (int c = 0; c < 6; c++)
            if ((r + c) % 2 == 0) w.cell(0, r, c) = {48 + (r + c) % 24, 1, -1, 0, 0};
    return w.Build();
}

SND_SAMPLE* Tone(unsigned int mode, int frames) {
    SND_SAMPLE* s = SND_Sample_Alloc(SND_FREE, frames, SND_16BITS | SND_MONO | mode, 44100, 200, 128, 100);
    if (!s) return nullptr;
    void *p1, *p2;
    unsigned int l1, l2;
    SND_Sample_Lock(s, 0, frames * 2, &p1, &p2, &l1, &l2);
    for (int i = 0; i < frames; i++) static_cast<int16_t*>(p1)[i] = static_cast<int16_t>((i * 997) % 16000 - 8000);
    SND_Sample_Unlock(s, p1, p2, l1, l2);
    return s;
}

// A setter or a query given the bare index of a channel; the mixer's thread
// may hold it for a song's note at the time.
void IndexCall(int kind, int index, int n) {
    const float position[3] = {static_cast<float>(n % 30), 0.0f, 2.0f}, still[3] = {0, 0, 0};
    switch (kind) {
        case 0: SND_SetVolume(index, n % 256); break;
        case 1: SND_SetPan(index, n % 256); break;
        case 2: SND_SetFrequency(index, 11025 + n % 30000); break;
        case 3: SND_SetPaused(index, 0); break;
        case 4: SND_3D_SetAttributes(index, position, still); break;
        case 5: SND_3D_SetMinMaxDistance(index, 1.0f, 50.0f + static_cast<float>(n % 50)); break;
        case 6: SND_SetVolumeAbsolute(index, n % 256); break;
        case 7: SND_SetPanDirect(index, n % 256); break;
        case 8: SND_SetCurrentPosition(index, 0); break;
        default: SND_SetReserved(index, 0); break;
    }
    float low, high;
    SND_GetFrequency(index);
    SND_IsPlaying(index);
    SND_GetPaused(index);
    SND_GetCurrentPosition(index);
    SND_GetCurrentSample(index);
    SND_3D_GetMinMaxDistance(index, &low, &high);
}

// A setter for every channel; it passes the songs' channels by.
void EveryChannelCall(int kind, int n) {
    const float position[3] = {static_cast<float>(n % 60) - 30.0f, 1.0f, 4.0f}, velocity[3] = {1.0f, 0.0f, 0.0f};
    switch (kind) {
        case 0: SND_SetVolume(SND_ALL, 150 + n % 100); break;
        case 1: SND_3D_SetAttributes(SND_ALL, position, velocity); break;
        case 2: SND_3D_SetMinMaxDistance(SND_ALL, 1.0f + static_cast<float>(n % 3), 200.0f); break;
        case 3: SND_SetPan(SND_ALL, n % 256); break;
        case 4: SND_SetFrequency(SND_ALL, 22050 + n % 22050); break;
        case 5: SND_SetPaused(SND_ALL, 0); break;
        case 6: SND_SetSFXMasterVolume(128 + n % 128); break;
        default: SND_SetPanSeparation(static_cast<float>(n % 11) / 10.0f); break;
    }
}

TEST(SndThreadedUpdate, EffectsAndTheThreeDPassBesideSongsOnTheMixerThread) {
    ASSERT_TRUE(SND_SetOutput(SND_OUTPUT_NOSOUND));
    ASSERT_TRUE(SND_Init(44100, 24, 0)) << SND_GetError();
    ASSERT_NE(nullptr, snd_state->output);
    ASSERT_TRUE(snd_state->output->mixer_thread_wanted) << "the mixer should run on its own thread";
    std::atomic<int> blocks{0};
    SND_DSPUNIT* counter = SND_DSP_Create(CountBlocks, 500, &blocks);
    ASSERT_NE(nullptr, counter);
    SND_DSP_SetActive(counter, 1);

    MUSIC_MODULE* songs[2] = {musictest::LoadImage(BusyMod()), musictest::LoadImage(BusyIt())};
    for (MUSIC_MODULE* m : songs) {
        ASSERT_NE(nullptr, m) << SND_GetError();
        MUSIC_SetLooping(m, 1);
        ASSERT_TRUE(MUSIC_PlaySong(m));
    }
    SND_SAMPLE* sounds[4] = {Tone(SND_LOOP_OFF, 3000), Tone(SND_LOOP_NORMAL, 5000), Tone(SND_2D | SND_LOOP_OFF, 2000),
                             Tone(SND_2D | SND_LOOP_NORMAL, 4000)};
    for (SND_SAMPLE* s : sounds) ASSERT_NE(nullptr, s);

    const char* soak = std::getenv("ZIBRO_SOAK_SECONDS");
    const int seconds = soak ? std::atoi(soak) : 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int handles[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int n = 0;
    while (blocks.load() < 40 || std::chrono::steady_clock::now() < until) {
        const int slot = n % 8;
        if (handles[slot] >= 0 && n % 3 == 0) SND_StopSound(handles[slot]);
        handles[slot] = SND_PlaySoundEx(SND_FREE, sounds[n % 4], nullptr, 1);
        const float x = static_cast<float>((n * 37) % 200) - 100.0f;
        const float position[3] = {x, 1.0f, static_cast<float>(n % 50)};
        const float velocity[3] = {static_cast<float>(n % 7) - 3.0f, 0.0f, 1.0f};
        SND_3D_SetAttributes(handles[slot], position, velocity);
        SND_SetPaused(handles[slot], 0);
        if (n % 5 == 0) SND_SetVolume(handles[(slot + 3) % 8], n % 256);
        if (n % 11 == 0) SND_3D_SetMinMaxDistance(handles[(slot + 5) % 8], 2.0f, 500.0f);
        // The songs' channels first of all: the bare index of a channel a
        // song's voice holds now.
        const int voice = MUSIC_GetRealChannel(songs[n % 2], n % 4);
        const int index = voice >= 0 && n % 2 == 0 ? voice : n % snd_state->total_channels;
        IndexCall(n % 10, index, n);
        EveryChannelCall(n % 8, n);
        // The stop reaches a song's channel too (its next note starts again).
        if (n % 97 == 0) SND_StopSound(SND_ALL);
        if (n % 89 == 0 && voice >= 0) SND_StopSound(voice);
        SND_Update();
        n++;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    for (MUSIC_MODULE* m : songs) EXPECT_TRUE(MUSIC_IsPlaying(m));
    EXPECT_GT(n, 40);
    for (MUSIC_MODULE* m : songs) MUSIC_FreeSong(m);
    SND_DSP_Free(counter);
    SND_Close();
}

}  // namespace
